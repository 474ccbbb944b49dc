// The reader itself is in the decoder module "raw", loaded on the first file
// that needs LibRaw's judgement or development.
#include "formats/raw/rawreader.h"
#include "formats/common/moduleload.h"

IE_MODULE_LOADER(IELoadRAW, "raw", "IEModuleLoadRAW")

bool IEIsCameraRaw(const uint8_t* Data, size_t Size) {
  static const TIEModuleEntry<bool(const uint8_t*, size_t)> entry("raw", "IEModuleIsCameraRaw");
  // Without LibRaw no file is one it could read.
  return entry.Function && entry.Function(Data, Size);
}

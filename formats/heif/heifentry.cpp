// The reader itself is in the decoder module "heif", loaded on the first file.
#include "formats/heif/heifreader.h"
#include "formats/common/moduleload.h"

IE_MODULE_LOADER(IELoadHEIF, "heif", "IEModuleLoadHEIF")

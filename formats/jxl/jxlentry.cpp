// The reader itself is in the decoder module "jxl", loaded on the first file.
#include "formats/jxl/jxlreader.h"
#include "formats/common/moduleload.h"

IE_MODULE_LOADER(IELoadJXL, "jxl", "IEModuleLoadJXL")

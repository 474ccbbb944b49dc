// The reader itself is in the decoder module "exr", loaded on the first file.
#include "formats/exr/exrreader.h"
#include "formats/common/moduleload.h"

IE_MODULE_LOADER(IELoadEXR, "exr", "IEModuleLoadEXR")

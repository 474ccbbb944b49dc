// The reader itself is in the decoder module "svg", loaded on the first file.
#include "formats/svg/svgreader.h"
#include "formats/common/moduleload.h"

// Hands the SVG load, size and render calls on to functions found by name in the "svg" module, so
// this side includes neither librsvg nor cairo.
IE_MODULE_LOADER(IELoadSVG, "svg", "IEModuleLoadSVG")

bool IESVGSize(const uint8_t* Data, size_t Size, const std::string& BaseFile, double& Width,
               double& Height, std::string& Reason) {
  using F = bool(const uint8_t*, size_t, const std::string&, double&, double&, std::string&);
  // Static, so one entry object serves later calls too. F has to match the module function's
  // signature by hand: the function is named by a string, so the compiler cannot compare the two.
  static const TIEModuleEntry<F> entry("svg", "IEModuleSVGSize");
  return IECallModuleOrFail(entry, Reason, Data, Size, BaseFile, Width, Height);
}

bool IERenderSVG(const uint8_t* Data, size_t Size, const std::string& BaseFile, double Scale,
                 int32_t Left, int32_t Top, int32_t Width, int32_t Height, TIEBitmap& Out,
                 std::string& Reason) {
  using F = bool(const uint8_t*, size_t, const std::string&, double, int32_t, int32_t, int32_t,
                 int32_t, TIEBitmap&, std::string&);
  static const TIEModuleEntry<F> entry("svg", "IEModuleRenderSVG");
  return IECallModuleOrFail(entry, Reason, Data, Size, BaseFile, Scale, Left, Top, Width, Height,
                            Out);
}

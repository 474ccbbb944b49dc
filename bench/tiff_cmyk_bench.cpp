// The decode of a 6000 x 4000 8-bit CMYK LZW TIFF in one process, without
// start-up: the reader as the viewer's loader runs it (CMYK through the
// built-in profile into 24-bit RGB), against libtiff's TIFFReadRGBAImage of
// the same file (its plain ink formula into RGBA). The picture is made by
// bench/tiff_cmyk_make.sh in the temporary folder, or taken from
// GS_BENCH_TIFF_CMYK when that names a file.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "formats/tiff/tiffreader.h"
#include "io/ioparams.h"
#include "io/stream.h"

namespace {

std::string Picture() {
  static const std::string path = [] {
    if (const char* given = std::getenv("GS_BENCH_TIFF_CMYK")) return std::string(given);
    const std::string p =
        (std::filesystem::temp_directory_path() / "glidescale_bench_cmyk_lzw.tif").string();
    if (!std::filesystem::exists(p)) {
      const std::string cmd = std::string(GS_SOURCE_DIR) + "/bench/tiff_cmyk_make.sh '" + p + "'";
      if (std::system(cmd.c_str()) != 0) return std::string();
    }
    return p;
  }();
  return path;
}

void Glidescale(benchmark::State& state) {
  const std::string file = Picture();
  if (file.empty()) return state.SkipWithError("the picture could not be made");
  for (auto _ : state) {
    TIEFileStream stream(file);
    TIEBitmap bitmap;
    TIOParams params;
    bool failed = false;
    std::string why;
    TProgressRec progress;
    progress.Aborting = &failed;
    progress.Reason = &why;
    IELoadTIFF(stream, bitmap, params, progress);
    if (failed || bitmap.PixelFormat() != ie24RGB) return state.SkipWithError(why.c_str());
    benchmark::DoNotOptimize(bitmap.GetScanline(0));
  }
}
BENCHMARK(Glidescale)->Unit(benchmark::kMillisecond)->UseRealTime();

void Libtiff(benchmark::State& state) {
  const std::string file = Picture();
  if (file.empty()) return state.SkipWithError("the picture could not be made");
  TIFFSetWarningHandler(nullptr);
  for (auto _ : state) {
    TIFF* t = TIFFOpen(file.c_str(), "r");
    if (!t) return state.SkipWithError("libtiff cannot open the picture");
    uint32_t w = 0, h = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    std::vector<uint32_t> rgba(size_t{w} * h);
    const int ok = TIFFReadRGBAImageOriented(t, w, h, rgba.data(), ORIENTATION_TOPLEFT, 0);
    TIFFClose(t);
    if (!ok) return state.SkipWithError("libtiff failed on the picture");
    benchmark::DoNotOptimize(rgba.data());
  }
}
BENCHMARK(Libtiff)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

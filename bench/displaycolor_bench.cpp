// What colour management adds to opening a photo: the decode of a 6000 x 4000
// (24 MP) quality-90 JPEG carrying an Adobe RGB (1998) profile, against the
// conversion of its pixels to an sRGB display and to a wide-gamut one, and
// the whole step before showing (a quarter turn for orientation 6 as well).
// The conversion should cost at most a tenth of the decode; the ratio is
// printed as a counter of the conversion runs ("of_decode").
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "bitmap/displaycolor.h"
#include "bitmap/iebitmap.h"
#include "io/displaystep.h"
#include "io/ioparams.h"
#include "load/glideio.h"
#include "bench/photojpeg.h"
#include "tests/support/core/iccprofiles.h"

namespace {

constexpr int kW = 6000, kH = 4000;

std::string MakePhoto() {
  gsbench::TPhotoSpec spec;
  spec.Width = kW;
  spec.Height = kH;
  spec.ICCProfile = gstest::AdobeRGBProfile();
  return gsbench::PhotoJPEG("glidescale_bench_displaycolor.jpg", spec);
}

struct Photo {
  TIEBitmap Picture;
  TIOParams Params;
  double DecodeSeconds = 0;
};

Photo& Decoded() {
  static Photo* photo = [] {
    auto* p = new Photo;
    TGlideIO io;
    io.SetIEBitmap(&p->Picture);
    io.LoadFromFile(MakePhoto(), true);
    p->Params.Assign(io.Params());
    return p;
  }();
  return *photo;
}

void BM_DecodeJPEG24MP(benchmark::State& state) {
  const std::string path = MakePhoto();
  TIEBitmap picture;
  TGlideIO io;
  io.SetIEBitmap(&picture);
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!io.LoadFromFile(path, true)) state.SkipWithError("decode failed");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  Decoded().DecodeSeconds = total / double(state.iterations());
}

void Convert(benchmark::State& state, const std::vector<uint8_t>& Display) {
  Photo& photo = Decoded();
  const std::vector<uint8_t> source = IEPictureColorProfile(photo.Params);
  if (source.empty()) state.SkipWithError("the photo carries no profile");
  double total = 0;
  for (auto _ : state) {
    // In place, again and again: the values drift, the work does not.
    const auto t0 = std::chrono::steady_clock::now();
    if (!IEConvertToDisplay(photo.Picture, source, Display)) state.SkipWithError("no conversion");
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  if (photo.DecodeSeconds > 0)
    state.counters["of_decode"] = total / double(state.iterations()) / photo.DecodeSeconds;
}

void BM_ConvertToSRGBDisplay(benchmark::State& state) { Convert(state, {}); }

void BM_ConvertToWideGamutDisplay(benchmark::State& state) {
  // A display of Display P3 primaries: the conversion has real work there too.
  const TIEChromaticities p3{0.3127, 0.3290, 0.680, 0.320, 0.265, 0.690, 0.150, 0.060};
  Convert(state, IEMakeRGBProfile(p3, {ietfSRGB, 1}));
}

void BM_WholeStepWithOrientation6(benchmark::State& state) {
  Photo& photo = Decoded();
  TIEBitmap picture;
  TIOParams params;
  for (auto _ : state) {
    state.PauseTiming();
    picture.Assign(&photo.Picture);
    params.Assign(photo.Params);
    params.SetEXIF_Orientation(6);
    state.ResumeTiming();
    IEPrepareForDisplay(picture, params, {});
  }
}

}  // namespace

BENCHMARK(BM_DecodeJPEG24MP)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ConvertToSRGBDisplay)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ConvertToWideGamutDisplay)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_WholeStepWithOrientation6)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_MAIN();

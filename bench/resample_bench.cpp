// Filtered rendering of a 6000 x 4000 picture into 1920 x 1280 and into a 4K
// target (3840 x 2560), the whole picture shown smaller, as the window draws
// it once the view is still. Each resampling filter of interest, and in the
// same run Qt's smooth scaling of the same picture as RGB32; then the 16-bit
// area reduction and the box of a 1-bit page at the smaller size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bitmap/iebitmap.h"
#include "bitmap/resample.h"
#include "common/settings.h"

#ifdef GS_BENCH_QT
#include <QImage>
#endif

namespace {

constexpr int32_t kPictureW = 6000, kPictureH = 4000;

// A photo-like picture: smooth gradients with some texture.
TIEBitmap& Picture() {
  static std::unique_ptr<TIEBitmap> b = [] {
    auto p = std::make_unique<TIEBitmap>(kPictureW, kPictureH, ie24RGB);
    for (int32_t y = 0; y < kPictureH; ++y) {
      uint8_t* r = p->GetScanline(y);
      for (int32_t x = 0; x < kPictureW; ++x) {
        r[3 * x] = static_cast<uint8_t>(x / 24 + (y & 7));
        r[3 * x + 1] = static_cast<uint8_t>(y / 16 + (x & 3));
        r[3 * x + 2] = static_cast<uint8_t>((x + y) / 40 ^ (x * y & 15));
      }
    }
    return p;
  }();
  return *b;
}

void BM_FilteredRender(benchmark::State& State) {
  const auto filter = static_cast<TResampleFilter>(State.range(0));
  const int32_t dw = static_cast<int32_t>(State.range(1)), dh = static_cast<int32_t>(State.range(2));
  TIEBitmap& src = Picture();
  TIEBitmap dst(dw, dh, ie24RGB, 0);
  for (auto _ : State) {
    int32_t* xlut = nullptr;
    int32_t* ylut = nullptr;
    src.RenderToTIEBitmap(&dst, xlut, ylut, nullptr, 0, 0, dw, dh, 0, 0, kPictureW, kPictureH,
                          true, true, 255, filter, true, ielNormal, 1.0);
    benchmark::DoNotOptimize(dst.GetScanline(0));
  }
}

// The machine is shared: the fastest of the repetitions is the figure that
// other work disturbs least.
double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void Sizes(benchmark::internal::Benchmark* B) {
  for (int f : {rfBilinear, rfFastLinear, rfTriangle, rfLanczos3, rfMitchell, rfBicubic})
    for (auto [w, h] : {std::pair{1920, 1280}, std::pair{3840, 2560}}) B->Args({f, w, h});
  B->ArgNames({"filter", "w", "h"})->Unit(benchmark::kMillisecond)->UseRealTime();
  B->ComputeStatistics("min", Fastest);
}
BENCHMARK(BM_FilteredRender)->Apply(Sizes);

// The area reduction of 16-bit pictures (bilinear, both axes reducing) and the
// box of a black-and-white page, the same sizes: the other callers of the area
// average the view's bilinear smoothing goes through.
TIEBitmap& Picture48() {
  static std::unique_ptr<TIEBitmap> b = [] {
    auto p = std::make_unique<TIEBitmap>(kPictureW, kPictureH, ie48RGB);
    TIEBitmap& s = Picture();
    for (int32_t y = 0; y < kPictureH; ++y) {
      const uint8_t* r = s.GetScanline(y);
      auto* d = reinterpret_cast<uint16_t*>(p->GetScanline(y));
      for (int32_t x = 0; x < 3 * kPictureW; ++x) d[x] = static_cast<uint16_t>(r[x] * 257 + (x & 31));
    }
    return p;
  }();
  return *b;
}

TIEBitmap& Page() {
  static std::unique_ptr<TIEBitmap> b = [] {
    auto p = std::make_unique<TIEBitmap>(kPictureW, kPictureH, ie1g, 1);
    for (int32_t y = 0; y < kPictureH; ++y) {
      uint8_t* r = p->GetScanline(y);
      // Lines of text: runs of ink in bands, with white margins between.
      if (y % 60 < 40)
        for (int32_t x = 0; x < kPictureW / 8; ++x)
          r[x] = static_cast<uint8_t>(((x * 37 + y * 11) & 0x5A) | ((x + y) % 7 == 0 ? 0x81 : 0));
    }
    return p;
  }();
  return *b;
}

void BM_Area16(benchmark::State& State) {
  TIEBitmap& src = Picture48();
  TIEBitmap dst(1920, 1280, ie48RGB, 0);
  for (auto _ : State) {
    IEResampleEx(src, dst, nullptr, nullptr, rfBilinear);
    benchmark::DoNotOptimize(dst.GetScanline(0));
  }
}
BENCHMARK(BM_Area16)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest);

void BM_OneBitBox(benchmark::State& State) {
  TIEBitmap& src = Page();
  TIEBitmap dst(1920, 1280, ie24RGB, 0);
  for (auto _ : State) {
    IEResample1BitBox(src, 0, 0, kPictureW - 1, kPictureH - 1, dst);
    benchmark::DoNotOptimize(dst.GetScanline(0));
  }
}
BENCHMARK(BM_OneBitBox)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest);

#ifdef GS_BENCH_QT
void BM_QtSmoothScaled(benchmark::State& State) {
  const int32_t dw = static_cast<int32_t>(State.range(0)), dh = static_cast<int32_t>(State.range(1));
  static QImage image = [] {
    QImage q(kPictureW, kPictureH, QImage::Format_RGB32);
    TIEBitmap& src = Picture();
    for (int32_t y = 0; y < kPictureH; ++y) {
      const uint8_t* s = src.GetScanline(y);
      auto* d = reinterpret_cast<uint32_t*>(q.scanLine(y));
      for (int32_t x = 0; x < kPictureW; ++x)
        d[x] = 0xFF000000u | (uint32_t(s[3 * x + 2]) << 16) | (uint32_t(s[3 * x + 1]) << 8) |
               s[3 * x];
    }
    return q;
  }();
  for (auto _ : State) {
    QImage scaled = image.scaled(dw, dh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    benchmark::DoNotOptimize(scaled.constBits());
  }
}
BENCHMARK(BM_QtSmoothScaled)
    ->Args({1920, 1280})
    ->Args({3840, 2560})
    ->ArgNames({"w", "h"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Fastest);
#endif

}  // namespace

// GS_BENCH_THREADS=N caps the resamplers' threads (with taskset for the cores).
int main(int argc, char** argv) {
  if (const char* t = std::getenv("GS_BENCH_THREADS")) {
    IEGlobalSettings().ImageProcMaxThreads = std::max(1, std::atoi(t));
    IEGlobalSettings().DefaultCoresCount = std::max(1, std::atoi(t));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

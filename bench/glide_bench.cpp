// One step of the animated zoom, as each 30 ms tick runs it: the zoom change
// about the centre with its two updates, the placement and the coordinate
// tables, then the paint of the whole client area that the step's
// invalidation brings, which rebuilds the back buffer. A 6000 x 4000 picture
// in a full-HD and a 4K client area, at zooms from 30 to 2500 %. The view
// lives on the core's headless host, so no window is involved (the copy of the
// buffer to the screen is the toolkit's and is not measured); the step must
// stay far below the tick for a glide never to lag.
//
// Each iteration alternates between two neighbouring zooms (Z and Z + 1 %), so
// that every step is a real zoom change that rebuilds the tables, as in a
// glide. Besides Google Benchmark's mean, the per-step median and 99th
// percentile are reported as counters (milliseconds).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "view/glideview.h"
#include "view/headlessviewhost.h"

namespace {

constexpr int32_t kPictureWidth = 6000;
constexpr int32_t kPictureHeight = 4000;

// The view as the main window sets it up, holding the picture. The picture
// is not uniform, so that no renderer can take a shortcut through it.
struct TGlideBenchView {
  TIEHeadlessViewHost Host;
  TGlideView View;

  TGlideBenchView(int32_t Width, int32_t Height) : Host(Width, Height), View(Host) {
    Host.Attach(&View);
    View.SetLegacyBitmap(true);
    TIEBitmap* picture = View.IEBitmap();
    picture->Allocate(kPictureWidth, kPictureHeight, ie24RGB);
    for (int32_t y = 0; y < kPictureHeight; ++y) {
      uint8_t* row = picture->GetScanline(y);
      for (int32_t x = 0; x < 3 * kPictureWidth; ++x) row[x] = uint8_t(x * 7 + y * 13);
    }
    View.Update();
  }
};

// One glide step: the zoom change, then the tick's invalidation is answered
// by one paint of the whole client area, which rebuilds the back buffer.
void GlideStep(TIEHeadlessViewHost& Host, TGlideView& View, double Zoom) {
  View.SetZoom(Zoom);
  View.Paint(TRect{0, 0, Host.ClientWidth(), Host.ClientHeight()});
}

double Percentile(std::vector<double>& Samples, double Fraction) {
  if (Samples.empty()) return 0;
  const size_t k = std::min(Samples.size() - 1, size_t(Fraction * double(Samples.size())));
  std::nth_element(Samples.begin(), Samples.begin() + std::ptrdiff_t(k), Samples.end());
  return Samples[k];
}

void BM_GlideStep(benchmark::State& State) {
  const auto width = int32_t(State.range(0));
  const auto height = int32_t(State.range(1));
  const double zoom = double(State.range(2));
  auto bench = std::make_unique<TGlideBenchView>(width, height);
  TGlideView& view = bench->View;
  GlideStep(bench->Host, view, zoom);
  // From the middle of the picture, as after zooming about the centre.
  int32_t mx, my;
  view.GetMaxViewXY(mx, my);
  view.SetViewXY(mx / 2, my / 2);

  std::vector<double> samples;
  samples.reserve(1 << 16);
  bool up = false;
  for (auto _ : State) {
    const auto start = std::chrono::steady_clock::now();
    GlideStep(bench->Host, view, up ? zoom * 1.01 : zoom);
    const auto end = std::chrono::steady_clock::now();
    samples.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    up = !up;
  }
  State.counters["median_ms"] = Percentile(samples, 0.5);
  State.counters["p99_ms"] = Percentile(samples, 0.99);
  State.counters["tables"] = double(view.CoordTableBuilds());
  State.counters["rebuilds"] = double(view.BackBufferRebuilds());
  State.SetLabel(std::to_string(width) + "x" + std::to_string(height) + " at " +
                 std::to_string(int(zoom)) + "%");
}

void GlideStepArgs(benchmark::internal::Benchmark* B) {
  for (const auto& size : {std::pair{1920, 1080}, std::pair{3840, 2160}})
    for (int zoom : {30, 100, 400, 2500}) B->Args({size.first, size.second, zoom});
}

}  // namespace

BENCHMARK(BM_GlideStep)->Apply(GlideStepArgs)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

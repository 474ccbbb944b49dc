// Stepping through a large animation as the window's player does: frame N+1
// loaded as "file::N+1" through one input component that keeps its decoder,
// right after frame N. A 25 fps animation needs each step under 40 ms.
//
// The file: 37 full-screen 1000 x 760 frames of 256-colour noise, about 32 MB
// (noise keeps LZW from shrinking anything, so every frame costs its full
// decode), written to /dev/shm when it is there.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "load/glideio.h"
#include "io/ioparams.h"

namespace {

constexpr int kW = 1000, kH = 760, kFrames = 37;

void PutU16(std::vector<uint8_t>& b, int v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// 9-bit codes with a clear before the table would widen: no compression.
std::vector<uint8_t> RawLZW(const std::vector<uint8_t>& Pixels) {
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int count = 0, since = 0;
  auto put = [&](int code) {
    bits |= static_cast<uint32_t>(code) << count;
    count += 9;
    while (count >= 8) {
      out.push_back(static_cast<uint8_t>(bits));
      bits >>= 8;
      count -= 8;
    }
  };
  put(256);
  for (uint8_t p : Pixels) {
    put(p);
    if (++since == 254) {
      put(256);
      since = 0;
    }
  }
  put(257);
  if (count > 0) out.push_back(static_cast<uint8_t>(bits));
  return out;
}

std::string MakeFile() {
  const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  const std::string path = dir + "/gs_gif_playback_" + std::to_string(getpid()) + ".gif";
  std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a'};
  PutU16(b, kW);
  PutU16(b, kH);
  b.insert(b.end(), {0xF7, 0, 0});
  for (int i = 0; i < 256; ++i) b.insert(b.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
  std::mt19937 rng(1);
  std::vector<uint8_t> pixels(static_cast<size_t>(kW) * kH);
  for (int f = 0; f < kFrames; ++f) {
    for (auto& p : pixels) p = static_cast<uint8_t>(rng());
    b.insert(b.end(), {0x21, 0xF9, 4, 1 << 2, 4, 0, 0, 0});  // 40 ms, keep
    b.push_back(0x2C);
    PutU16(b, 0);
    PutU16(b, 0);
    PutU16(b, kW);
    PutU16(b, kH);
    b.push_back(0);
    b.push_back(8);
    const std::vector<uint8_t> data = RawLZW(pixels);
    for (size_t i = 0; i < data.size(); i += 255) {
      const size_t n = std::min<size_t>(255, data.size() - i);
      b.push_back(static_cast<uint8_t>(n));
      b.insert(b.end(), data.begin() + long(i), data.begin() + long(i + n));
    }
    b.push_back(0);
  }
  b.push_back(0x3B);
  FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(b.data(), 1, b.size(), out);
  std::fclose(out);
  return path;
}

void BM_GifPlaybackStep(benchmark::State& State) {
  const std::string path = MakeFile();
  TGlideIO io;
  io.GIFFrameCaching = iefcAlways;
  if (!io.LoadFromFile(path, true)) State.SkipWithError("the animation did not load");
  int frame = 0;
  for (auto _ : State) {
    frame = (frame + 1) % kFrames;
    io.LoadFromFile(path + "::" + std::to_string(frame), true);
  }
  State.counters["fps"] = benchmark::Counter(static_cast<double>(State.iterations()), benchmark::Counter::kIsRate);
  std::remove(path.c_str());
}
BENCHMARK(BM_GifPlaybackStep)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// A progressive photo opened at an eighth of its size, as the window asks for
// a large one at fit: the reader (which takes the DC scans alone) against the
// JPEG library's own decode at scale 1/8 of the same file. Files are made
// once in the temporary folder: 6000 x 4000 (24 MP) and 12000 x 8000 (96 MP),
// 4:2:0, quality 90, the library's progressive script.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "bench/photojpeg.h"
#include "bitmap/iebitmap.h"
#include "formats/jpeg/jpegreader.h"
#include "io/ioparams.h"
#include "io/stream.h"

namespace {

std::vector<uint8_t> MakePhoto(int W, int H) {
  gsbench::TPhotoSpec spec;
  spec.Width = W;
  spec.Height = H;
  spec.Progressive = true;
  const std::string path =
      gsbench::PhotoJPEG("glidescale_bench_eighth_" + std::to_string(W) + ".jpg", spec);
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

const std::vector<uint8_t>& Photo(int64_t Megapixels) {
  static const std::vector<uint8_t> p24 = MakePhoto(6000, 4000);
  static const std::vector<uint8_t> p96 = MakePhoto(12000, 8000);
  return Megapixels == 24 ? p24 : p96;
}

void BM_Reader(benchmark::State& State) {
  const std::vector<uint8_t>& file = Photo(State.range(0));
  for (auto _ : State) {
    TIEMemoryStream stream(file.data(), int64_t(file.size()));
    TIEBitmap bitmap;
    TIOParams params;
    params.JPEG_Scale = ioJPEG_EIGHTH;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    IELoadJPEG(stream, bitmap, params, progress);
    if (aborting || bitmap.Width() == 0) State.SkipWithError("the reader failed");
    benchmark::DoNotOptimize(bitmap.GetScanline(0));
  }
}

void BM_Library(benchmark::State& State) {
  const std::vector<uint8_t>& file = Photo(State.range(0));
  for (auto _ : State) {
    jpeg_decompress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, file.data(), file.size());
    jpeg_read_header(&c, TRUE);
    c.out_color_space = JCS_EXT_BGR;
    c.scale_num = 1;
    c.scale_denom = 8;
    jpeg_start_decompress(&c);
    std::vector<uint8_t> out(size_t(c.output_width) * 3 * c.output_height);
    while (c.output_scanline < c.output_height) {
      JSAMPROW p = out.data() + size_t(c.output_scanline) * c.output_width * 3;
      jpeg_read_scanlines(&c, &p, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    benchmark::DoNotOptimize(out.data());
  }
}

}  // namespace

BENCHMARK(BM_Reader)->Arg(24)->Arg(96)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Library)->Arg(24)->Arg(96)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();

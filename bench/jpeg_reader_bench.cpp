// The JPEG reader in process against a plain libjpeg decode of the same file,
// to see what the reader adds to the library's own work.
//
//   glidescale_bench_jpeg_reader [benchmark options] NAME=FILE...
//
// Per file, each iteration reads the file from the start (from the page
// cache, as a second look at a picture does):
//   libjpeg/reused   jpeg_stdio_src and jpeg_read_scanlines into one buffer
//                    kept across iterations: the library's floor
//   libjpeg/fresh    the same into a buffer allocated for each picture as the
//                    pixel buffer is (its page faults included)
//   reader           ReadJPEGImage from a file stream into a new TIEBitmap
//   load             the load step as the tool's info command runs it
//                    (content check, dispatch, reader, parameters)
// bench/jpeg_reader.sh makes the files and runs this beside djpeg.
//
// libjpeg is reached through the handle the core already holds, not linked
// here: the core hands libjpeg its own allocator for large blocks, which
// takes effect only when the core comes before libjpeg in the program's
// libraries, as it does in the tool and the window.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "bitmap/iebitmap.h"
#include "bitmap/iememory.h"
#include "formats/jpeg/jpegcodec.h"
#include "formats/jpeg/jpegreader.h"
#include "io/ioparams.h"
#include "io/stream.h"
#include "load/glideio.h"

namespace {

// The library's entry points the plain decode uses.
struct TLibjpeg {
  jpeg_error_mgr* (*std_error)(jpeg_error_mgr*);
  void (*CreateDecompress)(j_decompress_ptr, int, size_t);
  void (*stdio_src)(j_decompress_ptr, FILE*);
  int (*read_header)(j_decompress_ptr, boolean);
  boolean (*start_decompress)(j_decompress_ptr);
  JDIMENSION (*read_scanlines)(j_decompress_ptr, JSAMPARRAY, JDIMENSION);
  boolean (*finish_decompress)(j_decompress_ptr);
  void (*destroy_decompress)(j_decompress_ptr);
  bool Ok = false;
};

const TLibjpeg& Libjpeg() {
  static const TLibjpeg lib = [] {
    TLibjpeg l{};
    void* h = dlopen("libjpeg.so.62", RTLD_NOW | RTLD_NOLOAD);
    if (!h) return l;
    const auto get = [h](auto& f, const char* name) {
      f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(h, name));
      return f != nullptr;
    };
    l.Ok = get(l.std_error, "jpeg_std_error") && get(l.CreateDecompress, "jpeg_CreateDecompress") &&
           get(l.stdio_src, "jpeg_stdio_src") && get(l.read_header, "jpeg_read_header") &&
           get(l.start_decompress, "jpeg_start_decompress") &&
           get(l.read_scanlines, "jpeg_read_scanlines") &&
           get(l.finish_decompress, "jpeg_finish_decompress") &&
           get(l.destroy_decompress, "jpeg_destroy_decompress");
    return l;
  }();
  return lib;
}

struct TJumpError {
  jpeg_error_mgr Pub;
  std::jmp_buf Jump;
};

[[noreturn]] void JumpOut(j_common_ptr c) { std::longjmp(reinterpret_cast<TJumpError*>(c->err)->Jump, 1); }

// One plain decode of File into Buffer (reallocated when null or too small,
// through Alloc). False on any error.
bool PlainDecode(const std::string& File, uint8_t*& Buffer, size_t& Capacity, bool Fresh) {
  const TLibjpeg& j = Libjpeg();
  if (!j.Ok) return false;
  FILE* f = std::fopen(File.c_str(), "rb");
  if (!f) return false;
  jpeg_decompress_struct c;
  TJumpError e;
  c.err = j.std_error(&e.Pub);
  e.Pub.error_exit = JumpOut;
  if (setjmp(e.Jump)) {
    j.destroy_decompress(&c);
    std::fclose(f);
    return false;
  }
  j.CreateDecompress(&c, JPEG_LIB_VERSION, sizeof c);
  j.stdio_src(&c, f);
  j.read_header(&c, TRUE);
  c.out_color_space = JCS_EXT_BGR;
  j.start_decompress(&c);
  const size_t row = (static_cast<size_t>(c.output_width) * 3 + 3) & ~size_t{3};
  const size_t need = row * c.output_height;
  void* block = nullptr;
  if (Fresh || Capacity < need) {
    block = IEAllocBlock(static_cast<int64_t>(need), iemaSystem);
    Buffer = static_cast<uint8_t*>(block);
    Capacity = need;
  }
  while (c.output_scanline < c.output_height) {
    JSAMPROW r = Buffer + row * c.output_scanline;
    j.read_scanlines(&c, &r, 1);
  }
  j.finish_decompress(&c);
  j.destroy_decompress(&c);
  std::fclose(f);
  benchmark::DoNotOptimize(Buffer[need / 2]);
  if (Fresh) {
    IEFreeBlock(block);
    Buffer = nullptr;
    Capacity = 0;
  }
  return true;
}

void Plain(benchmark::State& State, const std::string& File, bool Fresh) {
  uint8_t* buffer = nullptr;
  size_t capacity = 0;
  for (auto _ : State)
    if (!PlainDecode(File, buffer, capacity, Fresh)) State.SkipWithError("libjpeg failed");
  if (!Fresh && buffer) IEFreeBlock(buffer);
}

void Reader(benchmark::State& State, const std::string& File) {
  for (auto _ : State) {
    TIEBitmap bitmap;
    TIOParams params;
    TProgressRec progress;
    std::unique_ptr<TIEGenericJPEG> codec;
    TIEFileStream stream(File);
    const int32_t rows = ReadJPEGImage(stream, nullptr, bitmap, codec, TIEJPEGReadOptions{},
                                       progress, params);
    if (rows != bitmap.Height() || rows == 0) State.SkipWithError("the reader failed");
    benchmark::DoNotOptimize(bitmap.GetScanline(rows / 2));
  }
}

void Load(benchmark::State& State, const std::string& File) {
  for (auto _ : State) {
    TGlideIO io;
    if (!io.LoadFromFile(File, true)) State.SkipWithError(io.LastError().c_str());
    benchmark::DoNotOptimize(io.IEBitmap()->GetScanline(0));
  }
}

// The machine is shared: the fastest of the repetitions is the figure that
// other work disturbs least.
double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "usage: %s [benchmark options] NAME=FILE...\n", argv[0]);
      return 2;
    }
    const std::string name = arg.substr(0, eq), file = arg.substr(eq + 1);
    const auto set = [](benchmark::internal::Benchmark* b) {
      b->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest);
    };
    set(benchmark::RegisterBenchmark(("libjpeg/reused/" + name).c_str(), Plain, file, false));
    set(benchmark::RegisterBenchmark(("libjpeg/fresh/" + name).c_str(), Plain, file, true));
    set(benchmark::RegisterBenchmark(("reader/" + name).c_str(), Reader, file));
    set(benchmark::RegisterBenchmark(("load/" + name).c_str(), Load, file));
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

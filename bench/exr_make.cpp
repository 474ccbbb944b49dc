// Writes the benchmark's OpenEXR input: a W x H half RGB picture of smooth
// gradients with grain, in the compression named.
//   exr_make OUT.exr W H zip|piz|none
#include <ImfRgbaFile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: exr_make OUT.exr W H zip|piz|none\n");
    return 2;
  }
  const int w = std::atoi(argv[2]), h = std::atoi(argv[3]);
  const Imf::Compression c = !std::strcmp(argv[4], "piz")    ? Imf::PIZ_COMPRESSION
                             : !std::strcmp(argv[4], "none") ? Imf::NO_COMPRESSION
                                                             : Imf::ZIP_COMPRESSION;
  std::vector<Imf::Rgba> row(static_cast<size_t>(w));
  Imf::RgbaOutputFile out(argv[1], w, h, Imf::WRITE_RGB, 1, Imath::V2f(0, 0), 1,
                          Imf::INCREASING_Y, c);
  unsigned seed = 12345;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      const float grain = ((seed >> 16) & 0xFF) / 2550.0f;
      const float fx = float(x) / w, fy = float(y) / h;
      row[x] = Imf::Rgba(2.0f * fx * fy + grain, std::sin(6 * fx) * 0.5f + 0.5f + grain,
                         fy * 1.5f + grain, 1);
    }
    out.setFrameBuffer(row.data() - static_cast<size_t>(y) * w, 1, w);
    out.writePixels(1);
  }
  return 0;
}

// Small DICOM files built to make a careless reader hang or allocate without
// bound. Each loads in a child process whose address space is capped at the
// picture's size plus a little, and must finish within 2 seconds.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/iebitmap.h"
#include "formats/common/imagelimits.h"
#include "formats/dicom/dicomreader.h"
#include "io/ioparams.h"
#include "io/stream.h"

#if defined(__SANITIZE_ADDRESS__)
#define GS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GS_SANITIZED 1
#endif
#endif

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint16_t v) { b.push_back(static_cast<uint8_t>(v)), b.push_back(static_cast<uint8_t>(v >> 8)); }
void Put32(Bytes& b, uint32_t v) { Put16(b, v & 0xFFFF), Put16(b, v >> 16); }

// Explicit little-endian elements.
void Element(Bytes& b, uint16_t g, uint16_t e, const char* vr, const Bytes& v) {
  Put16(b, g), Put16(b, e);
  b.push_back(static_cast<uint8_t>(vr[0])), b.push_back(static_cast<uint8_t>(vr[1]));
  const std::string s(vr, 2);
  if (s == "OB" || s == "OW" || s == "SQ" || s == "UN") {
    Put16(b, 0), Put32(b, static_cast<uint32_t>(v.size()));
  } else {
    Put16(b, static_cast<uint16_t>(v.size()));
  }
  b.insert(b.end(), v.begin(), v.end());
}
void US(Bytes& b, uint16_t e, uint16_t v) {
  Bytes x;
  Put16(x, v);
  Element(b, 0x0028, e, "US", x);
}
void CS(Bytes& b, uint16_t g, uint16_t e, std::string s) {
  if (s.size() & 1) s += ' ';
  Element(b, g, e, "CS", Bytes(s.begin(), s.end()));
}

Bytes Meta(std::string syntax) {
  Bytes b(128, 0);
  b.insert(b.end(), {'D', 'I', 'C', 'M'});
  if (syntax.size() & 1) syntax.push_back('\0');
  Element(b, 0x0002, 0x0010, "UI", Bytes(syntax.begin(), syntax.end()));
  return b;
}

void PixelModule(Bytes& b, int w, int h, int spp, int bits, const char* photometric) {
  US(b, 0x0002, static_cast<uint16_t>(spp));
  CS(b, 0x0028, 0x0004, photometric);
  US(b, 0x0010, static_cast<uint16_t>(h));
  US(b, 0x0011, static_cast<uint16_t>(w));
  US(b, 0x0100, static_cast<uint16_t>(bits));
  US(b, 0x0101, static_cast<uint16_t>(bits));
  US(b, 0x0102, static_cast<uint16_t>(bits - 1));
  US(b, 0x0103, 0);
}

int64_t VmSize() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmSize:", 0) == 0) return std::stoll(line.substr(7)) * 1024;
  return 0;
}

// Loads File in a child whose address space may grow by Budget bytes; true
// when it loaded within Seconds.
void ExpectBoundedLoad(const Bytes& File, int64_t Budget, double Seconds = 2) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
#ifndef GS_SANITIZED
    const rlim_t cap = static_cast<rlim_t>(VmSize() + Budget);
    const rlimit rl{cap, cap};
    setrlimit(RLIMIT_AS, &rl);
#endif
    TIEMemoryStream s(File.data(), static_cast<int64_t>(File.size()));
    TIOParams params;
    TIEBitmap bitmap;
    bool aborted = false;
    std::string reason;
    TProgressRec pr;
    pr.Aborting = &aborted;
    pr.Reason = &reason;
    ReadDICOMImage(s, params, bitmap, false, pr);
    if (aborted) fprintf(stderr, "load failed: %s\n", reason.c_str());
    _exit(aborted || bitmap.IsEmpty() ? 1 : 0);
  }
#ifdef GS_SANITIZED
  Seconds *= 15;
#endif
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(Seconds)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "the load took longer than " << Seconds << " s";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the load failed or ran out of memory";
}

constexpr int64_t kLittle = int64_t{24} << 20;

// Big palette tables followed by many small elements: the reading must not
// cost the tables' size per element.
TEST(DicomHostile, ManyElementsAfterBigPalettes) {
  Bytes b = Meta("1.2.840.10008.1.2.1");
  PixelModule(b, 2, 1, 1, 8, "PALETTE COLOR");
  Bytes desc;
  Put16(desc, 0), Put16(desc, 0), Put16(desc, 16);
  Element(b, 0x0028, 0x1101, "US", desc);
  Element(b, 0x0028, 0x1102, "US", desc);
  Element(b, 0x0028, 0x1103, "US", desc);
  for (uint16_t e : {0x1201, 0x1202, 0x1203}) Element(b, 0x0028, e, "OW", Bytes(2 * 65536 * 8, 0x40));
  for (int i = 0; i < 200000; ++i) Element(b, 0x0009, 0x1000, "LO", {});
  Element(b, 0x7FE0, 0x0010, "OB", {1, 2});
  ExpectBoundedLoad(b, kLittle + int64_t{8} * static_cast<int64_t>(b.size()));
}

// A segmented palette of many indirect segments, each pointing far into the
// table: expanding it must not walk the table once per segment.
TEST(DicomHostile, SegmentedPaletteOfManyIndirectSegments) {
  Bytes b = Meta("1.2.840.10008.1.2.1");
  PixelModule(b, 2, 1, 1, 8, "PALETTE COLOR");
  Bytes desc;
  Put16(desc, 0), Put16(desc, 0), Put16(desc, 16);
  for (uint16_t e : {0x1101, 0x1102, 0x1103}) Element(b, 0x0028, e, "US", desc);
  Bytes lut;
  constexpr uint32_t kEmpty = 300000;
  for (uint32_t i = 0; i < kEmpty; ++i) Put16(lut, 0), Put16(lut, 0);  // empty discrete segments
  Put16(lut, 0), Put16(lut, 1), Put16(lut, 0x8000);                      // one entry
  for (int i = 0; i < 65535; ++i) Put16(lut, 2), Put16(lut, 1), Put32(lut, kEmpty);
  for (uint16_t e : {0x1221, 0x1222, 0x1223}) Element(b, 0x0028, e, "OW", lut);
  Element(b, 0x7FE0, 0x0010, "OB", {1, 2});
  ExpectBoundedLoad(b, kLittle + int64_t{8} * static_cast<int64_t>(b.size()));
}

// A deflated data set whose 16 x 16 picture is followed by 256 MiB of zeros:
// only what the picture needs is inflated.
TEST(DicomHostile, DeflatedDataSetInflatesOnlyThePicture) {
  Bytes set;
  PixelModule(set, 16, 16, 1, 8, "MONOCHROME2");
  Element(set, 0x7FE0, 0x0010, "OB", Bytes(256, 7));
  Element(set, 0x0009, 0x1000, "OB", {});
  Bytes packed(1 << 20);
  z_stream z{};
  ASSERT_EQ(deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out;
  auto feed = [&](const uint8_t* p, size_t n, int flush) {
    z.next_in = const_cast<Bytef*>(p);
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = packed.data();
      z.avail_out = static_cast<uInt>(packed.size());
      deflate(&z, flush);
      out.insert(out.end(), packed.data(), packed.data() + (packed.size() - z.avail_out));
    } while (z.avail_out == 0);
  };
  feed(set.data(), set.size(), Z_NO_FLUSH);
  const Bytes zeros(1 << 20, 0);
  for (int i = 0; i < 256; ++i) feed(zeros.data(), zeros.size(), Z_NO_FLUSH);
  feed(nullptr, 0, Z_FINISH);
  deflateEnd(&z);
  Bytes b = Meta("1.2.840.10008.1.2.1.99");
  b.insert(b.end(), out.begin(), out.end());
  ExpectBoundedLoad(b, kLittle);
}

// 32-bit RGB RLE: twelve segments of long runs. The frame must not pass
// through twelve bytes per pixel on its way to three.
TEST(DicomHostile, WideColourRleCostsItsPicture) {
  constexpr int kSide = 2048;
  constexpr int64_t kPixels = int64_t{kSide} * kSide;
  Bytes segment;
  for (int64_t n = 0; n < kPixels; n += 128) segment.push_back(static_cast<uint8_t>(257 - 128)), segment.push_back(0x55);
  Bytes frame(64, 0);
  std::memcpy(frame.data(), "\x0c\0\0\0", 4);
  for (int s = 0; s < 12; ++s) {
    const uint32_t at = static_cast<uint32_t>(64 + s * segment.size());
    std::memcpy(frame.data() + 4 + 4 * s, &at, 4);
  }
  for (int s = 0; s < 12; ++s) frame.insert(frame.end(), segment.begin(), segment.end());
  Bytes b = Meta("1.2.840.10008.1.2.5");
  PixelModule(b, kSide, kSide, 3, 32, "RGB");
  US(b, 0x0006, 0);
  Put16(b, 0x7FE0), Put16(b, 0x0010), b.insert(b.end(), {'O', 'B', 0, 0}), Put32(b, 0xFFFFFFFF);
  Put16(b, 0xFFFE), Put16(b, 0xE000), Put32(b, 0);
  Put16(b, 0xFFFE), Put16(b, 0xE000), Put32(b, static_cast<uint32_t>(frame.size()));
  b.insert(b.end(), frame.begin(), frame.end());
  Put16(b, 0xFFFE), Put16(b, 0xE0DD), Put32(b, 0);
  const int64_t picture = IEImageBufferBytes(kSide, kSide, ie24RGB);
  ExpectBoundedLoad(b, 2 * picture + kLittle);
}

}  // namespace

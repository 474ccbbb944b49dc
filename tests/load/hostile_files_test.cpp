// Small files that claim huge pictures, loaded by the command-line tool at the
// default limits in a process of 512 MB of address space: each must fail
// cleanly or load, and do so within 2 seconds of processor time. The files are made here; with
// GS_HOSTILE_DIR set they are also kept in that folder, for measuring.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "formats/jpeg/jpeg_builder.h"
#include "formats/tiff/tiff_builder.h"
#include "support/core/testfolder.h"

#if defined(__SANITIZE_ADDRESS__)
#define GS_HOSTILE_SKIP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GS_HOSTILE_SKIP 1
#endif
#endif

namespace {

using Bytes = std::vector<uint8_t>;

void Put16BE(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void Put32BE(Bytes& b, uint32_t v) {
  Put16BE(b, v >> 16);
  Put16BE(b, v & 0xFFFF);
}

// Deflates Count copies of Unit into one zlib stream without holding them all.
Bytes Zlib(const Bytes& Unit, int64_t Count) {
  z_stream z{};
  deflateInit(&z, 9);
  Bytes out;
  std::vector<uint8_t> buf(1 << 16);
  for (int64_t i = 0; i <= Count; ++i) {
    const bool last = i == Count;
    z.next_in = last ? nullptr : const_cast<Bytef*>(Unit.data());
    z.avail_in = last ? 0 : static_cast<uInt>(Unit.size());
    do {
      z.next_out = buf.data();
      z.avail_out = static_cast<uInt>(buf.size());
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      out.insert(out.end(), buf.data(), buf.data() + (buf.size() - z.avail_out));
    } while (z.avail_out == 0 || (last && z.avail_in > 0));
  }
  deflateEnd(&z);
  return out;
}

// ---------------------------------------------------------------------------
// TIFF

// One strip (or one tile) of Data for a picture of W x H, Spp samples of Bps bits.
Bytes Tiff(uint32_t W, uint32_t H, int Spp, int Bps, int Compression, const Bytes& Data,
           uint32_t TileSide = 0) {
  using namespace tiffbuild;
  Builder b(true, false);
  const uint64_t off = b.AddData(Data);
  std::vector<Entry> e = {Long(256, {W}), Long(257, {H}),
                          Short(258, std::vector<uint64_t>(Spp, Bps)), Short(259, {uint64_t(Compression)}),
                          Short(262, {Spp == 3 ? 2u : 1u}), Short(277, {uint64_t(Spp)})};
  if (TileSide) {
    e.push_back(Long(322, {TileSide}));
    e.push_back(Long(323, {TileSide}));
    e.push_back(Long(324, {off}));
    e.push_back(Long(325, {Data.size()}));
  } else {
    e.push_back(Long(273, {off}));
    e.push_back(Long(278, {H}));
    e.push_back(Long(279, {Data.size()}));
  }
  b.AddIFD(e);
  return b.Build();
}

Bytes Repeat(std::initializer_list<uint8_t> Unit, size_t Total) {
  Bytes b;
  while (b.size() < Total) b.insert(b.end(), Unit);
  b.resize(Total);
  return b;
}

// A small JPEG whose frame header then claims W x H.
Bytes ClaimingJpeg(int W, int H, bool Progressive, size_t CommentBytes) {
  jpegtest::EncodeSpec s;
  s.Width = s.Height = 16;
  s.Progressive = Progressive;
  while (CommentBytes > 0) {
    const size_t n = std::min<size_t>(CommentBytes, 65000);
    s.Segments.push_back({0xFE, Bytes(n, 'x')});
    CommentBytes -= n;
  }
  Bytes j = jpegtest::Encode(s);
  for (size_t i = 2; i + 9 < j.size(); i += 2 + (j[i + 2] << 8 | j[i + 3])) {
    if (j[i + 1] == 0xC0 || j[i + 1] == 0xC2) {
      j[i + 5] = static_cast<uint8_t>(H >> 8), j[i + 6] = static_cast<uint8_t>(H);
      j[i + 7] = static_cast<uint8_t>(W >> 8), j[i + 8] = static_cast<uint8_t>(W);
      break;
    }
  }
  return j;
}

// A gray progressive JPEG of Side x Side: one DC scan of one bit a block, then
// Scans - 1 AC scans that skip every block in end-of-band runs of 32767.
Bytes ManyScanJpeg(int Side, int Scans) {
  Bytes j = {0xFF, 0xD8};
  auto seg = [&](uint8_t m, const Bytes& body) {
    j.push_back(0xFF), j.push_back(m);
    Put16BE(j, static_cast<uint32_t>(body.size() + 2));
    j.insert(j.end(), body.begin(), body.end());
  };
  Bytes dqt = {0};
  dqt.resize(65, 1);
  seg(0xDB, dqt);
  Bytes sof = {8};
  Put16BE(sof, Side), Put16BE(sof, Side);
  sof.insert(sof.end(), {1, 1, 0x11, 0});
  seg(0xC2, sof);
  // One code of one bit each: DC category 0, and AC end-of-band run class 14.
  Bytes dht = {0x00, 1};
  dht.resize(17, 0);
  dht.push_back(0x00);
  Bytes ac = {0x10, 1};
  ac.resize(17, 0);
  ac.push_back(0xE0);
  dht.insert(dht.end(), ac.begin(), ac.end());
  seg(0xC4, dht);
  const int64_t blocks = int64_t{(Side + 7) / 8} * ((Side + 7) / 8);
  seg(0xDA, {1, 1, 0x00, 0, 0, 0});
  j.insert(j.end(), static_cast<size_t>((blocks + 7) / 8), 0x00);
  for (int s = 1; s < Scans; ++s) {
    seg(0xDA, {1, 1, 0x00, 1, 63, 0});
    // Each run: the code 0 and fourteen extra bits, all ones: 32767 blocks.
    uint64_t acc = 0;
    int bits = 0;
    for (int64_t left = blocks; left > 0; left -= 32767) {
      acc = (acc << 15) | 0x3FFF;
      bits += 15;
      while (bits >= 8) {
        const uint8_t v = static_cast<uint8_t>(acc >> (bits - 8));
        j.push_back(v);
        if (v == 0xFF) j.push_back(0);
        bits -= 8;
      }
    }
    if (bits) {
      const uint8_t v = static_cast<uint8_t>((acc << (8 - bits)) | ((1 << (8 - bits)) - 1));
      j.push_back(v);
      if (v == 0xFF) j.push_back(0);
    }
  }
  j.push_back(0xFF), j.push_back(0xD9);
  return j;
}

// ---------------------------------------------------------------------------
// JPEG 2000

Bytes J2k(uint32_t Side, uint32_t Tile, int Components, size_t CommentBytes) {
  Bytes j = {0xFF, 0x4F, 0xFF, 0x51};
  Put16BE(j, 38 + 3 * Components);
  Put16BE(j, 0);
  for (uint32_t v : {Side, Side, 0u, 0u, Tile, Tile, 0u, 0u}) Put32BE(j, v);
  Put16BE(j, Components);
  for (int c = 0; c < Components; ++c) j.insert(j.end(), {7, 1, 1});
  j.insert(j.end(), {0xFF, 0x52, 0, 12, 0, 0, 0, 1, 0, 5, 4, 4, 0, 1});
  Bytes qcd = {0xFF, 0x5C, 0, 19, 0x40};
  for (int i = 0; i < 16; ++i) qcd.push_back(0x40);
  j.insert(j.end(), qcd.begin(), qcd.end());
  while (CommentBytes > 0) {
    const size_t n = std::min<size_t>(CommentBytes, 65000);
    j.insert(j.end(), {0xFF, 0x64});
    Put16BE(j, static_cast<uint32_t>(n + 4));
    Put16BE(j, 1);
    j.insert(j.end(), n, 'x');
    CommentBytes -= n;
  }
  // One tile-part: SOT, SOD and an empty packet.
  j.insert(j.end(), {0xFF, 0x90, 0, 10, 0, 0});
  Put32BE(j, 15);
  j.insert(j.end(), {0, 1, 0xFF, 0x93, 0x00});
  j.insert(j.end(), {0xFF, 0xD9});
  return j;
}

// ---------------------------------------------------------------------------
// PNG

void Chunk(Bytes& png, const char* Type, const Bytes& Data) {
  Put32BE(png, static_cast<uint32_t>(Data.size()));
  const size_t at = png.size();
  png.insert(png.end(), Type, Type + 4);
  png.insert(png.end(), Data.begin(), Data.end());
  Put32BE(png, static_cast<uint32_t>(crc32(0, png.data() + at, static_cast<uInt>(png.size() - at))));
}

// A 1-bit gray PNG of W x H, all black, with Texts zTXt chunks of Text inflated bytes each.
Bytes Png(uint32_t W, uint32_t H, int Texts, int64_t TextBytes) {
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  Put32BE(ihdr, W), Put32BE(ihdr, H);
  ihdr.insert(ihdr.end(), {1, 0, 0, 0, 0});
  Chunk(png, "IHDR", ihdr);
  if (Texts > 0) {
    Bytes z = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    const Bytes text = Zlib(Bytes(1 << 16, 'a'), TextBytes >> 16);
    z.insert(z.end(), text.begin(), text.end());
    for (int i = 0; i < Texts; ++i) Chunk(png, "zTXt", z);
  }
  Chunk(png, "IDAT", Zlib(Bytes(1 + (W + 7) / 8, 0), H));
  Chunk(png, "IEND", {});
  return png;
}

// An icon of one PNG entry whose directory says 256 x 256.
Bytes IcoWithPng(const Bytes& png) {
  Bytes ico = {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0};
  const uint32_t size = static_cast<uint32_t>(png.size()), off = 22;
  for (uint32_t v : {size, off})
    for (int i = 0; i < 4; ++i) ico.push_back(static_cast<uint8_t>(v >> (8 * i)));
  ico.insert(ico.end(), png.begin(), png.end());
  return ico;
}

struct HostileCase {
  const char* Name;  // also the file name
  std::function<Bytes()> Make;
};

const HostileCase kCases[] = {
    {"g4-180000.tif", [] { return Tiff(180000, 180000, 1, 1, 4, Bytes(100, 0xFF)); }},
    {"lzw-37000.tif",
     [] { return Tiff(37000, 37000, 3, 8, 5, Repeat({0x80, 0x00, 0x20, 0x08}, 884)); }},
    {"packbits-30000.tif", [] { return Tiff(30000, 30000, 3, 8, 32773, Repeat({0x81, 0x00}, 2048)); }},
    {"deflate-30000.tif",
     [] { return Tiff(30000, 30000, 3, 8, 8, Zlib(Bytes(1 << 20, 0), 48)); }},
    {"lzw-tile-65536.tif",
     [] { return Tiff(1, 1, 1, 8, 5, Repeat({0x80, 0x00, 0x20, 0x08}, 884), 65536); }},
    {"jpeg-strip-30000.tif",
     [] { return Tiff(30000, 30000, 3, 8, 7, ClaimingJpeg(30000, 30000, false, 0)); }},
    {"padded-25000.jpg", [] { return ClaimingJpeg(25000, 25000, false, 80000); }},
    {"padded-37000.jpg", [] { return ClaimingJpeg(37000, 37000, false, 90000); }},
    {"progressive-25000.jpg", [] { return ClaimingJpeg(25000, 25000, true, 80000); }},
    {"scans-999.jpg", [] { return ManyScanJpeg(8000, 999); }},
    {"tiles-64x64x64.j2k", [] { return J2k(16000, 64, 64, 0); }},
    {"padded-10000.j2k", [] { return J2k(10000, 10000, 3, 80000); }},
    {"ztxt-40.png", [] { return Png(1, 1, 40, int64_t{16} << 20); }},
    {"png-entry-20000.ico", [] { return IcoWithPng(Png(20000, 20000, 0, 0)); }},
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.Name; }

constexpr rlim_t kAddressSpace = rlim_t{512} << 20;
constexpr auto kTimeLimit = std::chrono::seconds(2);
constexpr auto kHangLimit = std::chrono::seconds(60);

class HostileFiles : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileFiles, FailOrLoadWithinTwoSecondsAnd512MB) {
#ifdef GS_HOSTILE_SKIP
  GTEST_SKIP() << "the address sanitizer cannot run under a 512 MB address space";
#else
  gstest::TTestFolder folder("gs_hostile_");
  const Bytes data = GetParam().Make();
  const std::string file = folder.Write(GetParam().Name, data);
  if (const char* keep = std::getenv("GS_HOSTILE_DIR"))
    std::ofstream(std::string(keep) + "/" + GetParam().Name, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const rlimit lim{kAddressSpace, kAddressSpace};
    setrlimit(RLIMIT_AS, &lim);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execl(GS_TOOL_PATH, GS_TOOL_PATH, "info", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The bound is on the work the file costs, the processor time of the
  // load: a busy machine stretches the wall clock, not that. The wall clock
  // only ends a load that hangs.
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  rusage usage{};
  pid_t done = 0;
  while ((done = wait4(pid, &status, WNOHANG, &usage)) == 0 &&
         std::chrono::steady_clock::now() - start < kHangLimit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << GetParam().Name << " was still loading after " << kHangLimit.count() << " s";
  }
  const auto cpu = std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  EXPECT_LT(cpu, kTimeLimit) << GetParam().Name << " took "
                             << std::chrono::duration<double>(cpu).count() << " s of processor time";
  ASSERT_TRUE(WIFEXITED(status)) << GetParam().Name << " ended by signal " << WTERMSIG(status);
  // 0: loaded; 1: refused or failed with a message.
  EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1)
      << GetParam().Name << " exited with " << WEXITSTATUS(status);
#endif
}

INSTANTIATE_TEST_SUITE_P(AtDefaultLimits, HostileFiles, ::testing::ValuesIn(kCases),
                         [](const auto& Info) {
                           std::string n = Info.param.Name;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace

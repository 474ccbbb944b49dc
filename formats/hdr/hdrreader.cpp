// Radiance picture files: a text header ended by an empty line, a resolution
// line naming the scan order, then scan lines of four bytes per pixel (three
// mantissas and a shared exponent), each flat, run-length coded per component,
// or in the early form where a marker pixel repeats the pixel before it.
#include "formats/hdr/hdrreader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "bitmap/iebitmap.h"
#include "formats/common/bytereader.h"
#include "formats/common/imagelimits.h"
#include "formats/common/lineardisplay.h"
#include "io/ioparams.h"

namespace {

// A real header is a few hundred bytes; a file that goes on for longer than
// this without its empty line is not a picture.
constexpr size_t kMaxHeaderBytes = 64 * 1024;

// Pixels per byte a scan line can yield at most: a run of 127 costs two bytes
// per component, so eight bytes give 127 pixels; the early run form can do
// better, but no file in practice does.
constexpr int64_t kMaxPixelsPerByte = 16;

bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// "-Y 480 +X 640": sign, axis and length twice, the slow axis first.
bool ParseResolution(const std::string& Line, TIEHDRHeader& h) {
  char s1, a1, s2, a2;
  long n1, n2;
  char tail;
  if (std::sscanf(Line.c_str(), " %c%c %ld %c%c %ld %c", &s1, &a1, &n1, &s2, &a2, &n2, &tail) != 6)
    return false;
  auto sign = [](char c) { return c == '+' || c == '-'; };
  if (!sign(s1) || !sign(s2) || a1 == a2 || (a1 != 'X' && a1 != 'Y') || (a2 != 'X' && a2 != 'Y'))
    return false;
  if (n1 <= 0 || n2 <= 0 || n1 > INT32_MAX || n2 > INT32_MAX) return false;
  h.ScanLines = static_cast<int32_t>(n1);
  h.ScanLength = static_cast<int32_t>(n2);
  h.ColumnMajor = a1 == 'X';
  const char sx = h.ColumnMajor ? s1 : s2, sy = h.ColumnMajor ? s2 : s1;
  // Y grows upward in the format, so -Y first is the usual top-down order.
  // Files whose scan lines are columns are written, by the programs that make
  // them, with the opposite sign for Y: +Y runs down a column. The pictures
  // such files are published with show that reading, so it is kept.
  h.FlipX = sx == '-';
  h.FlipY = h.ColumnMajor ? sy == '-' : sy == '+';
  h.Width = static_cast<int32_t>(h.ColumnMajor ? n1 : n2);
  h.Height = static_cast<int32_t>(h.ColumnMajor ? n2 : n1);
  return true;
}

}  // namespace

bool IEReadHDRHeader(const uint8_t* Data, size_t Size, TIEHDRHeader& Out, std::string& Reason) {
  Out = TIEHDRHeader{};
  if (Size < 2 || Data[0] != '#' || Data[1] != '?') {
    Reason = "not a Radiance picture";
    return false;
  }
  size_t pos = 0;
  auto line = [&](std::string& s) {
    const size_t limit = std::min(Size, kMaxHeaderBytes);
    const void* nl = pos < limit ? std::memchr(Data + pos, '\n', limit - pos) : nullptr;
    if (!nl) return false;
    const size_t end = static_cast<const uint8_t*>(nl) - Data;
    s.assign(reinterpret_cast<const char*>(Data + pos), end - pos);
    if (!s.empty() && s.back() == '\r') s.pop_back();
    pos = end + 1;
    return true;
  };
  std::string s;
  bool formatSeen = false;
  if (!line(s)) {
    Reason = "the Radiance header is truncated";
    return false;
  }
  for (;;) {
    if (!line(s)) {
      Reason = "the Radiance header is truncated";
      return false;
    }
    if (s.empty()) break;
    if (StartsWith(s, "FORMAT=")) {
      const std::string f = s.substr(7);
      if (f.rfind("32-bit_rle_rgbe", 0) == 0) {
        Out.XYZ = false;
      } else if (f.rfind("32-bit_rle_xyze", 0) == 0) {
        Out.XYZ = true;
      } else {
        Reason = "the Radiance pixel format is not supported";
        return false;
      }
      formatSeen = true;
    } else if (StartsWith(s, "EXPOSURE=")) {
      const double e = std::strtod(s.c_str() + 9, nullptr);
      if (e > 0 && e < 1e30) Out.Exposure *= e;
    }
  }
  (void)formatSeen;  // files without a FORMAT line are RGBE
  if (!line(s) || !ParseResolution(s, Out)) {
    Reason = "the Radiance resolution line is not valid";
    return false;
  }
  Out.DataOffset = static_cast<int64_t>(pos);
  return true;
}

TIEHDRScanResult IEDecodeHDRScanLine(const uint8_t* Data, size_t Size, size_t& Pos, std::vector<uint8_t>& Out) {
  constexpr auto kOk = TIEHDRScanResult::Ok, kTruncated = TIEHDRScanResult::Truncated,
                 kDamaged = TIEHDRScanResult::Damaged;
  const size_t n = Out.size() / 4;
  uint8_t* out = Out.data();
  if (n >= 8 && n <= 0x7FFF && Size - Pos >= 4 && Data[Pos] == 2 && Data[Pos + 1] == 2 &&
      !(Data[Pos + 2] & 0x80)) {
    const size_t len = static_cast<size_t>(Data[Pos + 2]) << 8 | Data[Pos + 3];
    if (len != n) return kDamaged;
    Pos += 4;
    for (int c = 0; c < 4; ++c) {
      size_t x = 0;
      while (x < n) {
        if (Pos >= Size) return kTruncated;
        const uint8_t code = Data[Pos++];
        if (code > 128) {
          const size_t count = code - 128u;
          if (count > n - x) return kDamaged;
          if (Pos >= Size) return kTruncated;
          const uint8_t v = Data[Pos++];
          for (size_t i = 0; i < count; ++i) out[(x + i) * 4 + c] = v;
          x += count;
        } else {
          const size_t count = code;
          if (count == 0 || count > n - x) return kDamaged;
          if (Size - Pos < count) return kTruncated;
          for (size_t i = 0; i < count; ++i) out[(x + i) * 4 + c] = Data[Pos + i];
          Pos += count;
          x += count;
        }
      }
    }
    return kOk;
  }
  // Flat pixels, where a pixel 1, 1, 1, n repeats the one before n times, and
  // each further such pixel in a row multiplies its count by 256.
  size_t x = 0;
  int shift = 0;
  while (x < n) {
    if (Size - Pos < 4) return kTruncated;
    const uint8_t* p = Data + Pos;
    Pos += 4;
    if (p[0] == 1 && p[1] == 1 && p[2] == 1) {
      if (x == 0 || shift > 24) return kDamaged;
      const size_t count = static_cast<size_t>(p[3]) << shift;
      if (count > n - x) return kDamaged;
      for (size_t i = 0; i < count; ++i) std::memcpy(out + (x + i) * 4, out + (x - 1) * 4, 4);
      x += count;
      shift += 8;
    } else {
      std::memcpy(out + x * 4, p, 4);
      ++x;
      shift = 0;
    }
  }
  return kOk;
}

void IELoadHDR(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress) {
  try {
    TIEByteReader r(Stream);
    std::vector<uint8_t> data;
    r.ReadUpTo(data, r.Remaining());
    TIEHDRHeader h;
    std::string reason;
    if (!IEReadHDRHeader(data.data(), data.size(), h, reason))
      return IEAbortRead(Progress, reason.c_str());
    const int64_t payload = static_cast<int64_t>(data.size()) - h.DataOffset;
    if (!IECheckImageAllocation(h.Width, h.Height, ie24RGB, payload * kMaxPixelsPerByte * 3))
      return IEAbortRead(Progress, "the picture is larger than this viewer allows");
    if (!Bitmap.Allocate(h.Width, h.Height, ie24RGB, 0))
      return IEAbortRead(Progress, "not enough memory");

    IOParams.Width = IOParams.OriginalWidth = h.Width;
    IOParams.Height = IOParams.OriginalHeight = h.Height;
    IOParams.BitsPerSample = 8;
    IOParams.SamplesPerPixel = 3;
    IOParams.SetImageCount(1);
    IOParams.HDR_XYZ = h.XYZ;
    IOParams.HDR_FileExposure = h.Exposure;
    IOParams.HDR_Exposure = IELinearExposure();

    const TIELinearToDisplay display(IOParams.HDR_Exposure);
    // The shared exponent's weight, once per value rather than once per sample.
    float weight[256];
    for (int e = 0; e < 256; ++e) weight[e] = e == 0 ? 0.0f : std::ldexp(1.0f, e - 136);
    std::vector<uint8_t> scan(static_cast<size_t>(h.ScanLength) * 4);
    size_t pos = static_cast<size_t>(h.DataOffset);
    int32_t lastPer = -1;
    for (int32_t i = 0; i < h.ScanLines; ++i) {
      if (!IEProgress(Progress, static_cast<int32_t>(int64_t{i} * 100 / h.ScanLines), lastPer))
        return;
      switch (IEDecodeHDRScanLine(data.data(), data.size(), pos, scan)) {
        case TIEHDRScanResult::Ok:
          break;
        case TIEHDRScanResult::Truncated:
          return IEAbortRead(Progress, "the file is truncated");
        case TIEHDRScanResult::Damaged:
          return IEAbortRead(Progress, "a Radiance scan line is damaged");
      }
      // Where pixel j of this scan line lands: (x0 + j * dx, y0 + j * dy).
      int32_t x0, y0, dx = 0, dy = 0;
      if (h.ColumnMajor) {
        x0 = h.FlipX ? h.Width - 1 - i : i;
        y0 = h.FlipY ? h.Height - 1 : 0;
        dy = h.FlipY ? -1 : 1;
      } else {
        y0 = h.FlipY ? h.Height - 1 - i : i;
        x0 = h.FlipX ? h.Width - 1 : 0;
        dx = h.FlipX ? -1 : 1;
      }
      uint8_t* row = dy == 0 ? Bitmap.GetScanline(y0) : nullptr;
      for (int32_t j = 0; j < h.ScanLength; ++j) {
        const uint8_t* p = &scan[static_cast<size_t>(j) * 4];
        const float w = weight[p[3]];
        float v[3] = {(p[0] + 0.5f) * w, (p[1] + 0.5f) * w, (p[2] + 0.5f) * w};
        if (h.XYZ) {
          // CIE XYZ to linear sRGB primaries (D65 white).
          const float X = v[0], Y = v[1], Z = v[2];
          v[0] = 3.2404542f * X - 1.5371385f * Y - 0.4985314f * Z;
          v[1] = -0.9692660f * X + 1.8760108f * Y + 0.0415560f * Z;
          v[2] = 0.0556434f * X - 0.2040259f * Y + 1.0572252f * Z;
        }
        const int32_t x = x0 + j * dx, y = y0 + j * dy;
        TRGB* px = reinterpret_cast<TRGB*>(row ? row : Bitmap.GetScanline(y)) + x;
        px->r = display(v[0]), px->g = display(v[1]), px->b = display(v[2]);
      }
    }
  } catch (const std::bad_alloc&) {
    IEAbortRead(Progress, "not enough memory");
  }
}

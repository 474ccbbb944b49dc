// The library parses and decompresses; this file keeps it inside the
// allocation bound, reads the part in strips of rows so that a float copy of
// the whole picture is never held, picks the channels to show and maps them
// to the screen.
#include "formats/exr/exrreader.h"
#include "common/codecmodule.h"

#include <ImfChannelList.h>
#include <ImfChromaticities.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputPart.h>
#include <ImfMultiPartInputFile.h>
#include <ImfPartType.h>
#include <ImfRgbaYca.h>
#include <ImfStandardAttributes.h>
#include <ImfThreading.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/iebitmap.h"
#include "formats/common/bytereader.h"
#include "formats/common/imagelimits.h"
#include "formats/common/lineardisplay.h"
#include "io/ioparams.h"

namespace {

// Compressed EXR data of a plain picture (one colour, zip or RLE) shrinks by
// up to about this much; a file that claims more pixels per byte lies.
constexpr int64_t kMaxPixelsPerByte = 1024;
// Rows read at once: enough for the largest compression block (256 rows of
// the DCT codecs), few enough that the float strip stays small.
constexpr int kStripRows = 256;

// The library's stream over the file's bytes held in memory.
class TMemoryIStream : public Imf::IStream {
 public:
  TMemoryIStream(const uint8_t* Data, size_t Size)
      : Imf::IStream("memory"), fData(Data), fSize(Size) {}
  bool isMemoryMapped() const override { return true; }
  bool read(char c[], int n) override {
    if (n < 0 || static_cast<uint64_t>(n) > fSize - fPos)
      throw Iex::InputExc("the file is truncated");
    std::memcpy(c, fData + fPos, static_cast<size_t>(n));
    fPos += static_cast<size_t>(n);
    return fPos < fSize;
  }
  char* readMemoryMapped(int n) override {
    if (n < 0 || static_cast<uint64_t>(n) > fSize - fPos)
      throw Iex::InputExc("the file is truncated");
    char* p = const_cast<char*>(reinterpret_cast<const char*>(fData + fPos));
    fPos += static_cast<size_t>(n);
    return p;
  }
  uint64_t tellg() override { return fPos; }
  void seekg(uint64_t Pos) override {
    if (Pos > fSize) throw Iex::InputExc("the file is truncated");
    fPos = static_cast<size_t>(Pos);
  }
  void clear() override {}

 private:
  const uint8_t* fData;
  size_t fSize;
  size_t fPos = 0;
};

enum class TLayout { RGB, Gray, YC };

// Which channels of the part are shown: the unnamed layer's R, G, B (or Y,
// or luminance and chroma) and A, else the first layer that has them, else
// the part's first channel as gray.
struct TChoice {
  TLayout Layout = TLayout::Gray;
  std::string C[3];  // R G B, or Y RY BY, or the gray channel
  std::string A;     // empty without alpha
  bool Uint = false;
};

bool ChooseChannels(const Imf::ChannelList& List, TChoice& Out) {
  std::vector<std::string> prefixes{""};
  for (auto it = List.begin(); it != List.end(); ++it) {
    const std::string n = it.name();
    const size_t dot = n.rfind('.');
    if (dot == std::string::npos) continue;
    const std::string p = n.substr(0, dot + 1);
    if (std::find(prefixes.begin(), prefixes.end(), p) == prefixes.end()) prefixes.push_back(p);
  }
  auto has = [&](const std::string& n) { return List.findChannel(n) != nullptr; };
  for (const std::string& p : prefixes) {
    if (has(p + "R") && has(p + "G") && has(p + "B")) {
      Out = {TLayout::RGB, {p + "R", p + "G", p + "B"}, has(p + "A") ? p + "A" : ""};
    } else if (has(p + "Y") && has(p + "RY") && has(p + "BY")) {
      Out = {TLayout::YC, {p + "Y", p + "RY", p + "BY"}, has(p + "A") ? p + "A" : ""};
    } else if (has(p + "Y")) {
      Out = {TLayout::Gray, {p + "Y", "", ""}, has(p + "A") ? p + "A" : ""};
    } else {
      continue;
    }
    return true;
  }
  if (List.begin() == List.end()) return false;
  Out = {TLayout::Gray, {List.begin().name(), "", ""}, ""};
  return true;
}

struct TStrip {
  std::vector<float> Plane[4];  // the three colour (or Y, RY, BY) planes and alpha
};

}  // namespace

IE_MODULE_ENTRY void IEModuleLoadEXR(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams, TProgressRec& Progress) {
  try {
    TIEByteReader r(Stream);
    std::vector<uint8_t> data;
    r.ReadUpTo(data, r.Remaining());
    if (data.size() < 8 || data[0] != 0x76 || data[1] != 0x2F || data[2] != 0x31 || data[3] != 0x01)
      return IEAbortRead(Progress, "not an OpenEXR file");
    TMemoryIStream in(data.data(), data.size());
    const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    Imf::MultiPartInputFile file(in, threads);
    const int parts = file.parts();
    const int index = IOParams.ImageIndex();
    IOParams.SetImageCount(parts);
    if (index < 0 || index >= parts) return IEAbortRead(Progress, "there is no such part in the file");
    const Imf::Header& header = file.header(index);
    if (header.hasType() && Imf::isDeepData(header.type()))
      return IEAbortRead(Progress, "deep OpenEXR parts are not supported");

    TChoice ch;
    if (!ChooseChannels(header.channels(), ch))
      return IEAbortRead(Progress, "the OpenEXR part has no channels");
    const Imath::Box2i dw = header.dataWindow(), disp = header.displayWindow();
    const int64_t dispW = int64_t{disp.max.x} - disp.min.x + 1,
                  dispH = int64_t{disp.max.y} - disp.min.y + 1;
    const int64_t dataW = int64_t{dw.max.x} - dw.min.x + 1, dataH = int64_t{dw.max.y} - dw.min.y + 1;
    if (dispW <= 0 || dispH <= 0 || dataW <= 0 || dataH <= 0 || dispW > INT32_MAX ||
        dispH > INT32_MAX)
      return IEAbortRead(Progress, "the OpenEXR windows are not valid");
    // The part of the data window that the display window shows.
    const int64_t x0 = std::max<int64_t>(dw.min.x, disp.min.x),
                  x1 = std::min<int64_t>(dw.max.x, disp.max.x),
                  y0 = std::max<int64_t>(dw.min.y, disp.min.y),
                  y1 = std::min<int64_t>(dw.max.y, disp.max.y);
    const bool gray = ch.Layout == TLayout::Gray;
    const TIEPixelFormat pf = gray ? ie8g : ie24RGB;
    const bool framed = x0 != disp.min.x || x1 != disp.max.x || y0 != disp.min.y || y1 != disp.max.y;
    const bool alpha = !ch.A.empty() || framed;
    const int64_t fillable = static_cast<int64_t>(data.size()) * kMaxPixelsPerByte *
                             (IEBitsPerPixel(pf) / 8 + (alpha ? 1 : 0));
    if (!IECheckImageAllocation(dispW, dispH, pf, fillable, alpha) ||
        !IECheckImageAllocation(dataW, std::min<int64_t>(dataH, kStripRows), ie24RGB, -1, true) ||
        dataW > (int64_t{1} << 26))
      return IEAbortRead(Progress, "the picture is larger than this viewer allows");

    // Every channel shown, with its sampling (luminance-chroma images keep
    // their chroma at a lower resolution).
    const Imf::ChannelList& list = header.channels();
    std::string names[4] = {ch.C[0], ch.C[1], ch.C[2], ch.A};
    int xs[4] = {1, 1, 1, 1}, ys[4] = {1, 1, 1, 1};
    for (int c = 0; c < 4; ++c) {
      if (names[c].empty()) continue;
      const Imf::Channel* info = list.findChannel(names[c]);
      if (info->type == Imf::UINT) ch.Uint = true;
      xs[c] = std::max(1, info->xSampling);
      ys[c] = std::max(1, info->ySampling);
      if (dw.min.x % xs[c] || dw.min.y % ys[c] || kStripRows % ys[c])
        return IEAbortRead(Progress, "the OpenEXR channel sampling is not supported");
    }

    // Integer channels are read whole (see below).
    if (ch.Uint && !IECheckImageAllocation(dataW * 4, dataH, ie32RGB, -1, false))
      return IEAbortRead(Progress, "the picture is larger than this viewer allows");

    if (!Bitmap.Allocate(static_cast<int32_t>(dispW), static_cast<int32_t>(dispH), pf, 0))
      return IEAbortRead(Progress, "not enough memory");
    TIEBitmap* a = alpha ? Bitmap.AlphaChannel() : nullptr;
    if (a) a->Fill(0);

    IOParams.Width = IOParams.OriginalWidth = static_cast<int32_t>(dispW);
    IOParams.Height = IOParams.OriginalHeight = static_cast<int32_t>(dispH);
    const Imf::Channel* first = list.findChannel(ch.C[0]);
    IOParams.BitsPerSample = first->type == Imf::HALF ? 16 : 32;
    IOParams.SamplesPerPixel = (gray ? 1 : 3) + (ch.A.empty() ? 0 : 1);
    IOParams.HDR_Exposure = IELinearExposure();

    // Colour in the file's primaries goes to those of sRGB.
    bool convert = false;
    Imath::M44f toSRGB;
    if (!gray && Imf::hasChromaticities(header)) {
      const Imf::Chromaticities& c = Imf::chromaticities(header);
      const Imf::Chromaticities srgb;
      auto near = [](const Imath::V2f& a, const Imath::V2f& b) {
        return std::abs(a.x - b.x) < 1e-3f && std::abs(a.y - b.y) < 1e-3f;
      };
      // Files written as sRGB often carry its primaries rounded.
      if (!near(c.red, srgb.red) || !near(c.green, srgb.green) || !near(c.blue, srgb.blue) ||
          !near(c.white, srgb.white)) {
        toSRGB = Imf::RGBtoXYZ(c, 1) * Imf::XYZtoRGB(srgb, 1);
        convert = true;
      }
    }
    const Imath::V3f yw = Imf::RgbaYca::computeYw(
        Imf::hasChromaticities(header) ? Imf::chromaticities(header) : Imf::Chromaticities());

    // Integer channels hold counts or labels, not light: they are shown
    // scaled so that the largest value in the picture is white.
    const double stops = IOParams.HDR_Exposure;
    const int strip = ch.Uint ? static_cast<int>(dataH) : kStripRows;
    const TIELinearToDisplay display(stops);
    Imf::InputPart part(file, index);
    TStrip s;
    const int32_t lastRow = static_cast<int32_t>(y1);
    int32_t lastPer = -1;
    for (int64_t sy = dw.min.y; sy <= dw.max.y; sy += strip) {
      const int64_t ey = std::min<int64_t>(sy + strip - 1, dw.max.y);
      if (!IEProgress(Progress, static_cast<int32_t>((sy - dw.min.y) * 100 / dataH), lastPer)) return;
      if (ey < y0) continue;
      if (sy > lastRow) break;
      const int64_t rows = ey - sy + 1;
      Imf::FrameBuffer fb;
      for (int c = 0; c < 4; ++c) {
        if (names[c].empty()) continue;
        const int64_t w = (dataW + xs[c] - 1) / xs[c], h = (rows + ys[c] - 1) / ys[c];
        s.Plane[c].assign(static_cast<size_t>(w * h), c == 3 ? 1.0f : 0.0f);
        fb.insert(names[c], Imf::Slice::Make(Imf::FLOAT, s.Plane[c].data(),
                                             Imath::V2i(dw.min.x, static_cast<int>(sy)), dataW,
                                             rows, sizeof(float), static_cast<size_t>(w) * 4,
                                             xs[c], ys[c], c == 3 ? 1.0 : 0.0));
      }
      part.setFrameBuffer(fb);
      // A damaged block ends the picture there, but the rows before it stay.
      int64_t goodEnd = ey;
      std::string failure;
      try {
        part.readPixels(static_cast<int>(sy), static_cast<int>(ey));
      } catch (const std::exception& e) {
        failure = std::string("OpenEXR: ") + e.what();
        goodEnd = sy - 1;
        // The library does not read on after a failure; a fresh reader takes
        // the strip's rows one at a time up to the damage.
        try {
          TMemoryIStream again(data.data(), data.size());
          Imf::MultiPartInputFile file2(again, 1);
          Imf::InputPart part2(file2, index);
          part2.setFrameBuffer(fb);
          for (int64_t y = sy; y <= ey; ++y) {
            part2.readPixels(static_cast<int>(y), static_cast<int>(y));
            goodEnd = y;
          }
        } catch (const std::exception&) {
        }
      }

      float scale = 1.0f;
      if (ch.Uint) {
        float m = 0;
        for (int c = 0; c < 3; ++c)
          for (float v : s.Plane[c]) m = std::max(m, v);
        if (m > 0) scale = 1.0f / m;
      }
      auto at = [&](int c, int64_t x, int64_t y) {
        const int64_t w = (dataW + xs[c] - 1) / xs[c];
        if (xs[c] == 1 && ys[c] == 1)
          return s.Plane[c][static_cast<size_t>((y - sy) * w + (x - dw.min.x))];
        // Subsampled chroma lies on every second pixel; the pixels between
        // take it bilinearly (the strip's last row repeats its own).
        const int64_t h = (rows + ys[c] - 1) / ys[c];
        const int64_t fx = x - dw.min.x, fy = y - sy;
        const int64_t ix = fx / xs[c], iy = fy / ys[c];
        const float tx = static_cast<float>(fx % xs[c]) / xs[c],
                    ty = static_cast<float>(fy % ys[c]) / ys[c];
        const int64_t ix1 = std::min(ix + 1, w - 1), iy1 = std::min(iy + 1, h - 1);
        const std::vector<float>& pl = s.Plane[c];
        auto v = [&](int64_t i, int64_t j) { return pl[static_cast<size_t>(j * w + i)]; };
        return (v(ix, iy) * (1 - tx) + v(ix1, iy) * tx) * (1 - ty) +
               (v(ix, iy1) * (1 - tx) + v(ix1, iy1) * tx) * ty;
      };
      for (int64_t y = std::max(sy, y0); y <= std::min(goodEnd, y1); ++y) {
        uint8_t* row = Bitmap.GetScanline(static_cast<int32_t>(y - disp.min.y));
        uint8_t* arow = a ? a->GetScanline(static_cast<int32_t>(y - disp.min.y)) : nullptr;
        // The common case, colour at full resolution without alpha, straight
        // from the planes.
        if (ch.Layout == TLayout::RGB && ch.A.empty() && !convert && !ch.Uint &&
            xs[0] == 1 && xs[1] == 1 && xs[2] == 1 && ys[0] == 1 && ys[1] == 1 && ys[2] == 1) {
          const size_t o = static_cast<size_t>((y - sy) * dataW + (x0 - dw.min.x));
          const float *pr = &s.Plane[0][o], *pg = &s.Plane[1][o], *pb = &s.Plane[2][o];
          TRGB* out = reinterpret_cast<TRGB*>(row) + (x0 - disp.min.x);
          for (int64_t i = 0, n = x1 - x0 + 1; i < n; ++i)
            out[i].r = display(pr[i]), out[i].g = display(pg[i]), out[i].b = display(pb[i]);
          if (arow) std::memset(arow + (x0 - disp.min.x), 255, static_cast<size_t>(x1 - x0 + 1));
          continue;
        }
        for (int64_t x = x0; x <= x1; ++x) {
          const int64_t ox = x - disp.min.x;
          const float al = ch.A.empty() ? 1.0f : at(3, x, y);
          // Colour is stored multiplied by alpha; the buffer keeps it apart.
          const float un = al > 0.0f && al < 1.0f ? 1.0f / al : 1.0f;
          if (arow) arow[ox] = static_cast<uint8_t>(std::lround(std::clamp(al, 0.0f, 1.0f) * 255));
          if (gray) {
            row[ox] = display(at(0, x, y) * scale * un);
            continue;
          }
          float v[3];
          if (ch.Layout == TLayout::YC) {
            const float Y = at(0, x, y), ry = at(1, x, y), by = at(2, x, y);
            v[0] = (ry + 1) * Y;
            v[2] = (by + 1) * Y;
            v[1] = (Y - v[0] * yw.x - v[2] * yw.z) / yw.y;
          } else {
            for (int c = 0; c < 3; ++c) v[c] = at(c, x, y) * scale;
          }
          if (convert) {
            const Imath::V3f t = Imath::V3f(v[0], v[1], v[2]) * toSRGB;
            v[0] = t.x, v[1] = t.y, v[2] = t.z;
          }
          TRGB& p = reinterpret_cast<TRGB*>(row)[ox];
          p.r = display(v[0] * un), p.g = display(v[1] * un), p.b = display(v[2] * un);
        }
      }
      if (!failure.empty()) {
        if (a) a->SyncFull();
        return IEAbortRead(Progress, failure.c_str());
      }
    }
    if (a) a->SyncFull();
  } catch (const std::bad_alloc&) {
    IEAbortRead(Progress, "not enough memory");
  } catch (const std::exception& e) {
    const std::string reason = std::string("OpenEXR: ") + e.what();
    IEAbortRead(Progress, reason.c_str());
  }
}

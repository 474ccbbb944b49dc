// Scaled rendering the way the view paints: a 6000 x 4000 picture into a
// 1920 x 1080 ie24RGB back buffer, the visible source part for the zoom,
// coordinate tables built once and kept, SolidBackground on.
//
// References in the same run: a memcpy of the 1920 x 1080 x 3 destination bytes
// (the floor), and QPainter::drawImage without smoothing of the same source
// rectangle into a 1920 x 1080 RGB888 QImage.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bitmap/iebitmap.h"

#ifdef GS_BENCH_QT
#include <QImage>
#include <QPainter>
#endif

namespace {

constexpr int32_t kPictureW = 6000, kPictureH = 4000;
constexpr int32_t kViewW = 1920, kViewH = 1080;

// What the view hands the renderer for one zoom, the picture centred.
struct Geometry {
  int32_t offX, offY, rw, rh;  // where the visible part is drawn, and its size
  int32_t scX, scY, scW, scH;  // the visible source part
  std::vector<int32_t> xlut, ylut;
};

void Axis(double zoom, int32_t picture, int32_t view, int32_t& off, int32_t& drawn, int32_t& sc,
          int32_t& scSize) {
  const double s = zoom / 100;
  const int32_t zoomed = static_cast<int32_t>(picture * s);
  if (zoomed <= view) {
    off = (view - zoomed) / 2;
    drawn = zoomed;
    sc = 0;
    scSize = picture;
    return;
  }
  off = 0;
  scSize = static_cast<int32_t>(view / s + 0.999999);
  sc = (picture - scSize) / 2;
  drawn = std::min(static_cast<int32_t>(scSize * s), view);
}

Geometry ViewGeometry(double zoom) {
  Geometry g;
  Axis(zoom, kPictureW, kViewW, g.offX, g.rw, g.scX, g.scW);
  Axis(zoom, kPictureH, kViewH, g.offY, g.rh, g.scY, g.scH);
  const double inv = 100 / zoom;
  for (int32_t k = 0; k < g.rw; ++k)
    g.xlut.push_back(std::min(g.scX + static_cast<int32_t>(k * inv), kPictureW - 1));
  for (int32_t k = 0; k < g.rh; ++k)
    g.ylut.push_back(std::min(g.scY + static_cast<int32_t>(k * inv), kPictureH - 1));
  return g;
}

uint32_t Noise(uint32_t x, uint32_t y) {
  uint32_t h = x * 374761393u + y * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

// Alpha that varies everywhere, so that every pixel really blends.
uint8_t AlphaAt(int32_t x, int32_t y) { return static_cast<uint8_t>((x * 7 + y * 3) & 255); }

TIEBitmap& Picture(TIEPixelFormat pf) {
  static std::unique_ptr<TIEBitmap> pictures[kPixelFormatCount];
  std::unique_ptr<TIEBitmap>& p = pictures[pf];
  if (!p) {
    p = std::make_unique<TIEBitmap>();
    p->Allocate(kPictureW, kPictureH, pf);
    const int32_t bytes = p->BitCount() / 8;
    for (int32_t y = 0; y < kPictureH; ++y) {
      uint8_t* row = p->GetScanline(y);
      for (int32_t x = 0; x < kPictureW; ++x)
        for (int32_t b = 0; b < bytes; ++b)
          row[x * bytes + b] = static_cast<uint8_t>(Noise(x, y) >> (8 * b));
    }
    if (pf == ie8p)
      for (int i = 0; i < 256; ++i)
        p->SetPalette(i, CreateRGB(uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)));
    if (pf == ie32RGB) {
      TIEBitmap* a = p->AlphaChannel();
      for (int32_t y = 0; y < kPictureH; ++y)
        for (int32_t x = 0; x < kPictureW; ++x) a->GetScanline(y)[x] = AlphaAt(x, y);
      a->SetFull(false);
    }
  }
  return *p;
}

TIEBitmap& BackBuffer() {
  static TIEBitmap b(kViewW, kViewH, ie24RGB, 0xF0F0F0);
  return b;
}

void BM_Render(benchmark::State& state, TIEPixelFormat pf) {
  TIEBitmap& src = Picture(pf);
  TIEBitmap& dst = BackBuffer();
  Geometry g = ViewGeometry(static_cast<double>(state.range(0)));
  int32_t* xlut = g.xlut.data();
  int32_t* ylut = g.ylut.data();
  for (auto _ : state) {
    src.RenderToTIEBitmap(&dst, xlut, ylut, nullptr, g.offX, g.offY, g.rw, g.rh, g.scX, g.scY,
                          g.scW, g.scH, true, true, 255, rfNone, true, ielNormal, 1.0);
    benchmark::DoNotOptimize(dst.GetScanline(0));
    benchmark::ClobberMemory();
  }
  state.counters["painted_px"] = static_cast<double>(g.rw) * g.rh;
}

void BM_MemcpyFloor(benchmark::State& state) {
  const size_t n = static_cast<size_t>(kViewW) * kViewH * 3;
  std::vector<uint8_t> a(n, 1), b(n, 2);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), n);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
}

// The least a reduced view must read: one byte of every source pixel it shows,
// through the same tables. At 25 and 50 % this touches every cache line of the
// source rows shown, which come from main memory, not from cache.
void BM_SourceReadFloor(benchmark::State& state) {
  TIEBitmap& src = Picture(ie24RGB);
  const Geometry g = ViewGeometry(static_cast<double>(state.range(0)));
  for (auto _ : state) {
    uint32_t sum = 0;
    for (int32_t y : g.ylut) {
      const uint8_t* row = src.GetScanline(y);
      for (int32_t x : g.xlut) sum += row[3 * x];
    }
    benchmark::DoNotOptimize(sum);
  }
}

#ifdef GS_BENCH_QT
const QImage& QtPicture(QImage::Format f) {
  static QImage rgb, indexed, argb;
  QImage& img = f == QImage::Format_RGB888 ? rgb : (f == QImage::Format_Indexed8 ? indexed : argb);
  if (img.isNull()) {
    img = QImage(kPictureW, kPictureH, f);
    if (f == QImage::Format_Indexed8) {
      QVector<QRgb> table(256);
      for (int i = 0; i < 256; ++i) table[i] = qRgb(i, 255 - i, (i * 7) & 255);
      img.setColorTable(table);
    }
    const int bytes = img.depth() / 8;
    for (int y = 0; y < kPictureH; ++y) {
      uchar* row = img.scanLine(y);
      for (int x = 0; x < kPictureW; ++x) {
        for (int b = 0; b < bytes; ++b) row[x * bytes + b] = uchar(Noise(x, y) >> (8 * b));
        if (f == QImage::Format_ARGB32_Premultiplied) {
          const QRgb c = reinterpret_cast<QRgb*>(row)[x];
          reinterpret_cast<QRgb*>(row)[x] =
              qPremultiply(qRgba(qRed(c), qGreen(c), qBlue(c), AlphaAt(x, y)));
        }
      }
    }
  }
  return img;
}

void BM_QPainter(benchmark::State& state, QImage::Format f) {
  const QImage& src = QtPicture(f);
  QImage dst(kViewW, kViewH, QImage::Format_RGB888);
  dst.fill(QColor(240, 240, 240));
  const Geometry g = ViewGeometry(static_cast<double>(state.range(0)));
  QPainter painter(&dst);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);  // Qt::FastTransformation
  const QRect target(g.offX, g.offY, g.rw, g.rh), source(g.scX, g.scY, g.scW, g.scH);
  for (auto _ : state) {
    painter.drawImage(target, src, source);
    benchmark::DoNotOptimize(dst.constBits());
    benchmark::ClobberMemory();
  }
}
#endif

BENCHMARK(BM_MemcpyFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SourceReadFloor)->Arg(25)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Render, ie24RGB, ie24RGB)
    ->Arg(25)
    ->Arg(50)
    ->Arg(100)
    ->Arg(400)
    ->Arg(3000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Render, ie8p, ie8p)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Render, ie32RGB_alpha, ie32RGB)
    ->Arg(100)
    ->Arg(400)
    ->Unit(benchmark::kMicrosecond);
#ifdef GS_BENCH_QT
BENCHMARK_CAPTURE(BM_QPainter, RGB888, QImage::Format_RGB888)
    ->Arg(25)
    ->Arg(50)
    ->Arg(100)
    ->Arg(400)
    ->Arg(3000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_QPainter, Indexed8, QImage::Format_Indexed8)
    ->Arg(100)
    ->Arg(400)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_QPainter, ARGB32_Premultiplied, QImage::Format_ARGB32_Premultiplied)
    ->Arg(100)
    ->Arg(400)
    ->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();

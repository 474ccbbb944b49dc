#include "bitmap/quantize.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>

#include "bitmap/convert_internal.h"
#include "bitmap/iebitmap_internal.h"
#include "bitmap/rowlease.h"
#include "common/settings.h"

// ---------------------------------------------------------------------------
// NeuQuant

namespace {

// Fixed-point scales of the network, as the method defines them.
constexpr int32_t kCycles = 100;       // learning cycles over the sample
constexpr int32_t kNetBiasShift = 4;   // colour values are kept times 16
constexpr int32_t kIntBiasShift = 16;  // frequency and bias in 1/65536
constexpr int32_t kIntBias = 1 << kIntBiasShift;
constexpr int32_t kGammaShift = 10;
constexpr int32_t kBetaShift = 10;
constexpr int32_t kBeta = kIntBias >> kBetaShift;  // 1/1024 of the frequency
constexpr int32_t kBetaGamma = kIntBias << (kGammaShift - kBetaShift);
constexpr int32_t kRadiusBiasShift = 6;
constexpr int32_t kRadiusBias = 1 << kRadiusBiasShift;
constexpr int32_t kRadiusDec = 30;  // the radius shrinks by 1/30 per cycle
constexpr int32_t kAlphaBiasShift = 10;
constexpr int32_t kInitAlpha = 1 << kAlphaBiasShift;
constexpr int32_t kRadBiasShift = 8;
constexpr int32_t kRadBias = 1 << kRadBiasShift;
constexpr int32_t kAlphaRadBias = 1 << (kAlphaBiasShift + kRadBiasShift);
// Steps through the sample: a prime that does not divide the sample size
// visits the pixels in an order unrelated to rows and columns.
constexpr int32_t kPrimes[4] = {499, 491, 487, 503};
// Smaller samples are trained on every pixel.
constexpr size_t kMinSample = 503;

void FillRadPower(std::vector<int32_t>& radPower, int32_t rad, int32_t alpha) {
  for (int32_t i = 0; i < rad; ++i)
    radPower[i] = static_cast<int32_t>(
        int64_t{alpha} * ((int64_t{rad} * rad - int64_t{i} * i) * kRadBias) / (int64_t{rad} * rad));
}

}  // namespace

TIENeuQuant::TIENeuQuant(int32_t Colors, int32_t SampleFactor)
    : fSize(std::clamp(Colors, 1, 256)), fSampleFactor(std::clamp(SampleFactor, 1, 30)) {
  fNet.resize(fSize);
  fFreq.assign(fSize, kIntBias / fSize);
  fBias.assign(fSize, 0);
  // The network starts as a gray ramp.
  for (int32_t i = 0; i < fSize; ++i) {
    const int32_t v = (i << (kNetBiasShift + 8)) / fSize;
    fNet[i] = Neuron{v, v, v};
  }
  fRadPower.assign(std::max(1, fSize >> 3), 0);
}

TRGB TIENeuQuant::Color(int32_t Index) const {
  const Neuron& n = fNet[Index];
  return TRGB{static_cast<uint8_t>(n.b), static_cast<uint8_t>(n.g), static_cast<uint8_t>(n.r)};
}

// Finds the neuron nearest to the colour, moves every neuron's frequency
// towards its share and returns the neuron that wins once the bias of the
// frequent winners is counted against them.
int32_t TIENeuQuant::Contest(int32_t b, int32_t g, int32_t r) {
  int32_t bestD = std::numeric_limits<int32_t>::max(), bestBiasD = bestD;
  int32_t bestPos = 0, bestBiasPos = 0;
  for (int32_t i = 0; i < fSize; ++i) {
    const Neuron& n = fNet[i];
    const int32_t dist = std::abs(n.b - b) + std::abs(n.g - g) + std::abs(n.r - r);
    if (dist < bestD) bestD = dist, bestPos = i;
    const int32_t biasDist = dist - (fBias[i] >> (kIntBiasShift - kNetBiasShift));
    if (biasDist < bestBiasD) bestBiasD = biasDist, bestBiasPos = i;
    const int32_t betaFreq = fFreq[i] >> kBetaShift;
    fFreq[i] -= betaFreq;
    fBias[i] += betaFreq << kGammaShift;
  }
  fFreq[bestPos] += kBeta;
  fBias[bestPos] -= kBetaGamma;
  return bestBiasPos;
}

void TIENeuQuant::AlterSingle(int32_t alpha, int32_t i, int32_t b, int32_t g, int32_t r) {
  Neuron& n = fNet[i];
  n.b -= alpha * (n.b - b) / kInitAlpha;
  n.g -= alpha * (n.g - g) / kInitAlpha;
  n.r -= alpha * (n.r - r) / kInitAlpha;
}

void TIENeuQuant::AlterNeighbours(int32_t rad, int32_t i, int32_t b, int32_t g, int32_t r) {
  const int32_t lo = std::max(i - rad, -1), hi = std::min(i + rad, fSize);
  auto pull = [&](Neuron& n, int64_t a) {
    n.b -= static_cast<int32_t>(a * (n.b - b) / kAlphaRadBias);
    n.g -= static_cast<int32_t>(a * (n.g - g) / kAlphaRadBias);
    n.r -= static_cast<int32_t>(a * (n.r - r) / kAlphaRadBias);
  };
  for (int32_t j = i + 1, k = i - 1, m = 1; j < hi || k > lo; ++m) {
    const int64_t a = fRadPower[m];
    if (j < hi) pull(fNet[j++], a);
    if (k > lo) pull(fNet[k--], a);
  }
}

void TIENeuQuant::Learn(const TRGB* Pixels, size_t Count) {
  if (!Pixels || Count == 0) return;
  const int32_t factor = Count < kMinSample ? 1 : fSampleFactor;
  const int32_t alphaDec = 30 + (factor - 1) / 3;
  // Small pictures give too few samples for every neuron to learn: they are
  // gone through more than once, up to 64 steps per neuron.
  const size_t samples = std::max(Count / factor, std::min<size_t>(Count * 8, size_t(64) * fSize));
  const size_t delta = std::max<size_t>(1, samples / kCycles);
  int32_t alpha = kInitAlpha;
  int32_t radius = (fSize >> 3) * kRadiusBias;
  int32_t rad = radius >> kRadiusBiasShift;
  if (rad <= 1) rad = 0;
  FillRadPower(fRadPower, rad, alpha);

  size_t step = static_cast<size_t>(kPrimes[3]);
  for (int32_t p : kPrimes)
    if (Count % static_cast<size_t>(p) != 0) {
      step = static_cast<size_t>(p);
      break;
    }
  step %= Count;
  if (step == 0) step = 1;

  size_t pos = 0;
  for (size_t i = 0; i < samples;) {
    const TRGB& px = Pixels[pos];
    const int32_t b = px.b << kNetBiasShift, g = px.g << kNetBiasShift, r = px.r << kNetBiasShift;
    const int32_t j = Contest(b, g, r);
    AlterSingle(alpha, j, b, g, r);
    if (rad) AlterNeighbours(rad, j, b, g, r);
    pos += step;
    if (pos >= Count) pos -= Count;
    if (++i % delta == 0) {
      alpha -= alpha / alphaDec;
      radius -= radius / kRadiusDec;
      rad = radius >> kRadiusBiasShift;
      if (rad <= 1) rad = 0;
      FillRadPower(fRadPower, rad, alpha);
    }
  }

  for (Neuron& n : fNet) {
    auto unbias = [](int32_t v) {
      return std::clamp((v + (1 << (kNetBiasShift - 1))) >> kNetBiasShift, 0, 255);
    };
    n.b = unbias(n.b), n.g = unbias(n.g), n.r = unbias(n.r);
  }
  BuildIndex();
}

// Sorts the neurons by green and notes where each green value starts, so a
// search can begin at the colour's green and stop once green alone is
// farther than the best match.
void TIENeuQuant::BuildIndex() {
  std::stable_sort(fNet.begin(), fNet.end(),
                   [](const Neuron& a, const Neuron& b) { return a.g < b.g; });
  int32_t i = 0;
  for (int32_t g = 0; g < 256; ++g) {
    while (i < fSize && fNet[i].g < g) ++i;
    fGreenIndex[g] = i;
  }
}

int32_t TIENeuQuant::Map(TRGB c) const {
  int32_t bestD = std::numeric_limits<int32_t>::max(), best = 0;
  // Upwards the greens are at least c.g, downwards below it.
  for (int32_t i = fGreenIndex[c.g]; i < fSize; ++i) {
    const Neuron& n = fNet[i];
    int32_t d = n.g - c.g;
    if (d >= bestD) break;
    d += std::abs(n.b - c.b);
    if (d >= bestD) continue;
    d += std::abs(n.r - c.r);
    if (d < bestD) bestD = d, best = i;
  }
  for (int32_t i = fGreenIndex[c.g] - 1; i >= 0; --i) {
    const Neuron& n = fNet[i];
    int32_t d = c.g - n.g;
    if (d >= bestD) break;
    d += std::abs(n.b - c.b);
    if (d >= bestD) continue;
    d += std::abs(n.r - c.r);
    if (d < bestD) bestD = d, best = i;
  }
  return best;
}

// ---------------------------------------------------------------------------
// Histogram boxes

TIEHistogramQuantizer::TIEHistogramQuantizer() : fCount(32768, 0), fCellBox(32768, 0) {}

void TIEHistogramQuantizer::Add(const TRGB* Pixels, size_t Count) {
  for (size_t i = 0; i < Count; ++i) ++fCount[Cell(Pixels[i])];
}

double TIEHistogramQuantizer::Box::Error() const {
  if (count == 0) return 0;
  double e = 0;
  for (int a = 0; a < 3; ++a) e += sumSq[a] - sum[a] * sum[a] / static_cast<double>(count);
  return e;
}

// Counts the box's pixels and shrinks it to the cells that hold any.
void TIEHistogramQuantizer::Measure(Box& b) const {
  b.count = 0;
  int32_t lo[3] = {32, 32, 32}, hi[3] = {-1, -1, -1};
  std::fill(std::begin(b.sum), std::end(b.sum), 0.0);
  std::fill(std::begin(b.sumSq), std::end(b.sumSq), 0.0);
  for (int32_t r = b.lo[0]; r <= b.hi[0]; ++r)
    for (int32_t g = b.lo[1]; g <= b.hi[1]; ++g)
      for (int32_t bl = b.lo[2]; bl <= b.hi[2]; ++bl) {
        const uint64_t n = fCount[(r << 10) | (g << 5) | bl];
        if (!n) continue;
        const int32_t c[3] = {r, g, bl};
        b.count += n;
        for (int a = 0; a < 3; ++a) {
          b.sum[a] += static_cast<double>(n) * c[a];
          b.sumSq[a] += static_cast<double>(n) * c[a] * c[a];
          lo[a] = std::min(lo[a], c[a]);
          hi[a] = std::max(hi[a], c[a]);
        }
      }
  if (b.count)
    for (int a = 0; a < 3; ++a) b.lo[a] = lo[a], b.hi[a] = hi[a];
}

void TIEHistogramQuantizer::Build(int32_t Colors) {
  Colors = std::clamp(Colors, 1, 256);
  std::vector<Box> boxes(1);
  boxes[0].lo[0] = boxes[0].lo[1] = boxes[0].lo[2] = 0;
  boxes[0].hi[0] = boxes[0].hi[1] = boxes[0].hi[2] = 31;
  Measure(boxes[0]);
  if (boxes[0].count == 0) boxes.clear();

  while (static_cast<int32_t>(boxes.size()) < Colors) {
    // The box with the largest squared error that can still be cut.
    int32_t pick = -1;
    double worst = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      const Box& b = boxes[i];
      const bool cuttable = b.lo[0] < b.hi[0] || b.lo[1] < b.hi[1] || b.lo[2] < b.hi[2];
      const double e = b.Error();
      if (cuttable && (pick < 0 || e > worst)) pick = static_cast<int32_t>(i), worst = e;
    }
    if (pick < 0) break;
    Box& b = boxes[pick];
    int axis = 0;
    double axisVar = -1;
    for (int a = 0; a < 3; ++a) {
      if (b.lo[a] == b.hi[a]) continue;
      const double v = b.sumSq[a] - b.sum[a] * b.sum[a] / static_cast<double>(b.count);
      if (v > axisVar) axisVar = v, axis = a;
    }
    // Count the pixels slice by slice along the axis; the cut follows the
    // slice where half of them is reached, but leaves the last slice (which
    // holds pixels, the box being shrunk) on the far side.
    std::vector<uint64_t> slice(32, 0);
    for (int32_t r = b.lo[0]; r <= b.hi[0]; ++r)
      for (int32_t g = b.lo[1]; g <= b.hi[1]; ++g)
        for (int32_t bl = b.lo[2]; bl <= b.hi[2]; ++bl) {
          const int32_t c[3] = {r, g, bl};
          slice[c[axis]] += fCount[(r << 10) | (g << 5) | bl];
        }
    int32_t cut = b.lo[axis];
    uint64_t below = slice[cut];
    while (cut < b.hi[axis] - 1 && below * 2 < b.count) below += slice[++cut];
    Box upper = b;
    b.hi[axis] = cut;
    upper.lo[axis] = cut + 1;
    Measure(b);
    Measure(upper);
    boxes.push_back(upper);
  }

  fPalette.clear();
  std::fill(fCellBox.begin(), fCellBox.end(), 0);
  for (size_t k = 0; k < boxes.size(); ++k) {
    const Box& b = boxes[k];
    auto mean = [&](int a) {
      const double v = std::nearbyint(b.sum[a] / static_cast<double>(b.count) * 8);
      return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
    };
    fPalette.push_back(CreateRGB(mean(0), mean(1), mean(2)));
    for (int32_t r = b.lo[0]; r <= b.hi[0]; ++r)
      for (int32_t g = b.lo[1]; g <= b.hi[1]; ++g)
        for (int32_t bl = b.lo[2]; bl <= b.hi[2]; ++bl)
          fCellBox[(r << 10) | (g << 5) | bl] = static_cast<uint8_t>(k);
  }
}

// ---------------------------------------------------------------------------
// ie24RGB to ie8p

namespace ieconvert {
namespace {

inline uint32_t Key(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
}
inline TRGB At(const uint8_t* row, int32_t x) {
  return TRGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
}

// The distinct colours of an image with few of them: an open-addressing table
// of 1024 slots, never more than a quarter full.
class TFewColors {
 public:
  TFewColors() { std::fill(std::begin(fKey), std::end(fKey), kEmpty); }
  // The index of the colour, or -1.
  int32_t Find(uint32_t key) const {
    for (uint32_t s = Slot(key);; s = (s + 1) & 1023) {
      if (fKey[s] == key) return fIndex[s];
      if (fKey[s] == kEmpty) return -1;
    }
  }
  void Insert(uint32_t key, int32_t index) {
    uint32_t s = Slot(key);
    while (fKey[s] != kEmpty) s = (s + 1) & 1023;
    fKey[s] = key;
    fIndex[s] = static_cast<uint8_t>(index);
  }

 private:
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;  // no 24-bit colour
  static uint32_t Slot(uint32_t key) { return (key * 2654435761u) >> 22; }
  uint32_t fKey[1024];
  uint8_t fIndex[1024] = {};
};

// Pixels kept for training the network at most; larger pictures are sampled
// evenly before the network samples again by its own factor.
constexpr int64_t kMaxTrainingPixels = int64_t{1} << 21;
// The sampling factor when the global quality gives none.
constexpr int32_t kDefaultSampleFactor = 10;

template <class Q>
void MapRows(TIEBitmap& s, TIEBitmap& t, int32_t w, const Q& q) {
  // Neighbouring pixels often share a colour; a small cache of the last
  // answers spares most searches.
  constexpr uint32_t kCache = 4096;
  std::vector<uint32_t> cacheKey(kCache, 0xFFFFFFFFu);
  std::vector<uint8_t> cacheIndex(kCache, 0);
  for (int32_t y = 0; y < s.Height(); ++y) {
    const TIERowLease srcRow(s, y, iedRead);
    const uint8_t* src = srcRow.Data();
    const TIERowLease dstRow(t, y, iedWrite);
    uint8_t* dst = dstRow.Data();
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t key = Key(src + 3 * x);
      const uint32_t slot = (key * 2654435761u) >> 20;
      if (cacheKey[slot] != key) {
        cacheKey[slot] = key;
        cacheIndex[slot] = static_cast<uint8_t>(q.Map(At(src, x)));
      }
      dst[x] = cacheIndex[slot];
    }
  }
}

}  // namespace

std::vector<TRGB> QuantizeToPalette(TIEBitmap& s, TIEBitmap& t, int32_t Colors) {
  const int32_t n = std::clamp(Colors, 2, 256);
  const int32_t w = s.Width(), h = s.Height();
  std::vector<TRGB> pal(256, TRGB{0, 0, 0});

  if (s.IsGrayScale(0)) {
    for (int32_t i = 0; i < n; ++i) {
      const uint8_t v = static_cast<uint8_t>(i * 255.0 / (n - 1) + 0.5);
      pal[i] = TRGB{v, v, v};
    }
    for (int32_t y = 0; y < h; ++y) {
      const TIERowLease srcRow(s, y, iedRead);
      const uint8_t* src = srcRow.Data();
      const TIERowLease dstRow(t, y, iedWrite);
      uint8_t* dst = dstRow.Data();
      for (int32_t x = 0; x < w; ++x) dst[x] = static_cast<uint8_t>(src[3 * x + 2] * n / 256);
    }
    return pal;
  }

  // At most n colours: each keeps its own entry, in order of appearance.
  TFewColors few;
  int32_t count = 0;
  bool fits = true;
  for (int32_t y = 0; y < h && fits; ++y) {
    const TIERowLease srcRow(s, y, iedRead);
    const uint8_t* src = srcRow.Data();
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t key = Key(src + 3 * x);
      if (few.Find(key) >= 0) continue;
      if (count == n) {
        fits = false;
        break;
      }
      few.Insert(key, count);
      pal[count++] = At(src, x);
    }
  }
  if (fits) {
    for (int32_t y = 0; y < h; ++y) {
      const TIERowLease srcRow(s, y, iedRead);
      const uint8_t* src = srcRow.Data();
      const TIERowLease dstRow(t, y, iedWrite);
      uint8_t* dst = dstRow.Data();
      for (int32_t x = 0; x < w; ++x) dst[x] = static_cast<uint8_t>(few.Find(Key(src + 3 * x)));
    }
    return pal;
  }

  int32_t algorithm = IEGlobalSettings().ColorReductionAlgorithm;
  if (algorithm != 0 && algorithm != 1) algorithm = n < 128 ? 1 : 0;
  if (algorithm == 1) {
    TIEHistogramQuantizer q;
    for (int32_t y = 0; y < h; ++y)
      q.Add(reinterpret_cast<const TRGB*>(TIERowLease(s, y, iedRead).Data()),
            static_cast<size_t>(w));
    q.Build(n);
    for (int32_t i = 0; i < q.Colors(); ++i) pal[i] = q.Color(i);
    MapRows(s, t, w, q);
    return pal;
  }

  const int32_t quality = IEGlobalSettings().ColorReductionQuality;
  const int32_t factor = quality >= 1 ? std::min(quality, 30) : kDefaultSampleFactor;
  const int64_t total = int64_t{w} * h;
  const int64_t stride = (total + kMaxTrainingPixels - 1) / kMaxTrainingPixels;
  std::vector<TRGB> sample;
  sample.reserve(static_cast<size_t>((total + stride - 1) / stride));
  int64_t next = 0;
  for (int32_t y = 0; y < h; ++y) {
    const TIERowLease srcRow(s, y, iedRead);
    const uint8_t* src = srcRow.Data();
    const int64_t base = int64_t{y} * w;
    for (; next < base + w; next += stride)
      sample.push_back(At(src, static_cast<int32_t>(next - base)));
  }
  // Sampled beforehand, the pixels need less sampling by the network.
  TIENeuQuant q(n, static_cast<int32_t>(std::max<int64_t>(1, factor / stride)));
  q.Learn(sample.data(), sample.size());
  std::vector<TRGB>().swap(sample);
  for (int32_t i = 0; i < q.Colors(); ++i) pal[i] = q.Color(i);
  MapRows(s, t, w, q);
  return pal;
}

}  // namespace ieconvert

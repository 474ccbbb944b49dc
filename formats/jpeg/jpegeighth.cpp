/*
 * Walks the markers of a whole JPEG held in memory and keeps one number per block, the DC
 * coefficient, from which each output sample is made. Table segments only update local state, the
 * frame header sizes a coefficient grid per component, and each DC scan is decoded into those
 * grids through the bit reader, first the high bits and then one refinement bit at a time. Other
 * scans are passed over by searching for the next marker. Once the end marker is met, the grids
 * are dequantised into byte planes and the planes are combined into pixels. The output is written
 * only after every check has passed, so a failure leaves it as it was.
 */
#include "formats/jpeg/jpegeighth.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

#include "formats/jpeg/jpeghuffman.h"

namespace {

using iejpeg::THuffman;

// The most DC scans a real file has: a first pass and one refinement per bit.
constexpr int kMaxDCScans = 16;

// The entropy-coded bits of one scan, stuffed zero bytes removed. At a marker
// (or the end) it gives zero bits, as the JPEG library does.
class TBitReader {
 public:
  // Borrows the range, which must hold the entropy-coded data of a single scan and outlive the
  // reader.
  TBitReader(const uint8_t* P, const uint8_t* End) : fP(P), fEnd(End) {}

  // N may be 0, which needs its own exit because a shift by 64 is undefined. Fill leaves at least
  // 57 bits, far more than the 15 a block asks for at most.
  uint32_t Bits(int N) {
    if (N == 0) return 0;
    Fill();
    const uint32_t v = static_cast<uint32_t>(fAcc >> (64 - N));
    fAcc <<= N;
    fCount -= N;
    return v;
  }
  // A negative result means that no code matched; nothing is consumed then, and the block decoder
  // gives up the file.
  int Symbol(const THuffman& H) {
    Fill();
    int length = 0;
    const int v = H.Decode(fAcc, length);
    if (v >= 0) {
      fAcc <<= length;
      fCount -= length;
    }
    return v;
  }
  // At a restart interval's end: the rest of the byte is padding, and the
  // restart marker follows (found by a search, as a damaged file may have
  // lost it).
  void Restart() {
    // Bits read ahead can be dropped without loss: Fill never goes past a marker, so they all
    // belong to the interval that ended. Any of the eight restart numbers is accepted. When none
    // is left the reader stands at the end, and the remaining blocks read zero bits.
    fAcc = 0;
    fCount = 0;
    fMarker = false;
    while (fP + 1 < fEnd) {
      if (fP[0] == 0xFF && fP[1] >= 0xD0 && fP[1] <= 0xD7) {
        fP += 2;
        return;
      }
      ++fP;
    }
    fP = fEnd;
  }

 private:
  // Valid bits sit at the top of fAcc and those below them are zero, which the OR relies on. With
  // 5 bits held, the next byte goes in at shift 51 and the count becomes 13. Stopping above 56
  // keeps the shift from going negative.
  void Fill() {
    while (fCount <= 56) {
      uint64_t b = 0;
      if (fP < fEnd && !fMarker) {
        b = *fP;
        if (b == 0xFF) {
          // FF 00 is a data byte FF. FF before anything else, or as the last byte, freezes the
          // position there, and zeros follow until Restart clears the flag.
          if (fP + 1 < fEnd && fP[1] == 0) {
            fP += 2;
          } else {
            fMarker = true;
            b = 0;
          }
        } else {
          ++fP;
        }
      }
      fAcc |= b << (56 - fCount);
      fCount += 8;
    }
  }

  const uint8_t* fP;
  const uint8_t* fEnd;
  uint64_t fAcc = 0;
  int fCount = 0;
  bool fMarker = false;
};

// DC is laid out row by row with GridWidth as its stride, whatever the scan type. The grid can be
// wider than the component's own blocks: 17 pixels across with H = 2 of 2 give 3 blocks of
// samples, but two MCUs and so a grid of 4.
struct TComponent {
  int Id = 0, H = 1, V = 1, Tq = 0;
  int32_t WidthInBlocks = 0, HeightInBlocks = 0;  // of its own samples
  int32_t GridWidth = 0, GridHeight = 0;          // of the interleaved MCUs
  bool Latched = false;                           // its quantisation table taken
  int32_t Q0 = 0;                                 // the DC quantiser then
  std::vector<int16_t> DC;
};

// Rounds up, for A not negative and B positive: 17 over 8 is 24 / 8 = 3. A is 64 bits wide so that
// a dimension times a sampling factor fits.
int32_t CeilDiv(int64_t A, int64_t B) { return static_cast<int32_t>((A + B - 1) / B); }

// The end of the entropy-coded data that starts at P: the first marker that
// is not a restart marker.
size_t EntropyEnd(const uint8_t* Data, size_t P, size_t Size) {
  // After FF FF the step is one byte, since the second FF may itself begin the marker. The result
  // is the position of the marker's FF, where the main loop resumes.
  while (P + 1 < Size) {
    if (Data[P] == 0xFF) {
      const uint8_t m = Data[P + 1];
      if (m != 0 && m != 0xFF && (m < 0xD0 || m > 0xD7)) return P;
      P += m == 0xFF ? 1 : 2;
      continue;
    }
    ++P;
  }
  return Size;
}

uint8_t Clamp(int32_t V) { return static_cast<uint8_t>(std::clamp(V, 0, 255)); }

// The JPEG library's YCbCr conversion, in its own fixed-point arithmetic.
struct TYCbCrTables {
  // Red and blue offsets are finished integers; the two green ones keep 16 fraction bits, to be
  // added first and shifted once. The rounding half is therefore in CbG alone. For Cr = 255, CrR
  // is (91881 * 127 + 32768) >> 16 = 178.
  std::array<int32_t, 256> CrR, CbB, CrG, CbG;
  TYCbCrTables() {
    constexpr int kScale = 16;
    constexpr int32_t kHalf = int32_t{1} << (kScale - 1);
    auto fix = [](double x) { return static_cast<int32_t>(x * (1 << kScale) + 0.5); };
    for (int i = 0; i < 256; ++i) {
      const int32_t x = i - 128;
      CrR[i] = (fix(1.40200) * x + kHalf) >> kScale;
      CbB[i] = (fix(1.77200) * x + kHalf) >> kScale;
      CrG[i] = -fix(0.71414) * x;
      CbG[i] = -fix(0.34414) * x + kHalf;
    }
  }
};

}  // namespace

// Tables count as they stand when a scan begins, so segments must be handled strictly in file
// order.
bool IEDecodeJPEGEighth(const uint8_t* Data, size_t Size, bool YCbCr, bool BGR, int64_t MaxBlocks,
                        TIEJPEGEighth& Out, std::string& Reason) {
  auto fail = [&](const char* Why) {
    Reason = Why;
    return false;
  };
  if (!Data || Size < 4 || Data[0] != 0xFF || Data[1] != 0xD8) return fail("not a JPEG file");
  THuffman dcTables[4];
  int32_t quant[4][64] = {};
  bool quantPresent[4] = {};
  std::vector<TComponent> comps;
  int32_t width = 0, height = 0, maxH = 1, maxV = 1, restartInterval = 0;
  int dcScans = 0;
  bool frame = false, end = false;
  size_t p = 2;
  while (true) {
    // The next marker; fill bytes before it are allowed.
    while (p < Size && Data[p] != 0xFF) ++p;
    while (p < Size && Data[p] == 0xFF) ++p;
    if (p >= Size) break;
    const uint8_t m = Data[p++];
    if (m == 0xD9) {
      end = true;
      break;
    }
    // These markers stand alone. Reading a length after them would take the following bytes for a
    // segment size.
    if (m == 0xD8 || (m >= 0xD0 && m <= 0xD7) || m == 0x01) continue;
    if (p + 2 > Size) return fail("the JPEG file is truncated");
    // The length counts its own two bytes, so less than 2 is impossible, and the whole segment
    // must lie inside the data before anything in it is read.
    const size_t len = size_t{Data[p]} << 8 | Data[p + 1];
    if (len < 2 || p + len > Size) return fail("the JPEG file is truncated");
    const uint8_t* seg = Data + p + 2;
    const size_t segLen = len - 2;
    const size_t next = p + len;
    // C4, C8 and CC lie in the range of the frame markers but do not start a frame.
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      if (m != 0xC2) return fail("not a progressive Huffman-coded JPEG");
      // A second frame is refused, which also keeps the component list from growing after its
      // grids are allocated.
      if (frame || segLen < 6 || seg[0] != 8) return fail("not an 8-bit JPEG frame");
      height = seg[1] << 8 | seg[2];
      width = seg[3] << 8 | seg[4];
      const int n = seg[5];
      if (width <= 0 || height <= 0 || (n != 1 && n != 3) || segLen < size_t(6 + 3 * n))
        return fail("a JPEG frame this path does not read");
      for (int i = 0; i < n; ++i) {
        TComponent c;
        c.Id = seg[6 + 3 * i];
        c.H = seg[7 + 3 * i] >> 4;
        c.V = seg[7 + 3 * i] & 15;
        c.Tq = seg[8 + 3 * i];
        if (c.H < 1 || c.H > 4 || c.V < 1 || c.V > 4 || c.Tq > 3) return fail("bad sampling");
        maxH = std::max(maxH, c.H);
        maxV = std::max(maxV, c.V);
        comps.push_back(c);
      }
      const int32_t mcuCols = CeilDiv(width, 8 * maxH), mcuRows = CeilDiv(height, 8 * maxV);
      int64_t blocks = 0;
      for (TComponent& c : comps) {
        // Sampling the library would replicate by a whole factor only.
        if (maxH % c.H || maxV % c.V) return fail("sampling this path does not read");
        c.WidthInBlocks = CeilDiv(CeilDiv(int64_t{width} * c.H, maxH), 8);
        c.HeightInBlocks = CeilDiv(CeilDiv(int64_t{height} * c.V, maxV), 8);
        // Whole MCUs, because an interleaved scan also codes the padding blocks at the right and
        // bottom edges and they need a place.
        c.GridWidth = mcuCols * c.H;
        c.GridHeight = mcuRows * c.V;
        blocks += int64_t{c.GridWidth} * c.GridHeight;
      }
      // Tested before the grids are allocated, so a few header bytes cannot claim memory beyond
      // the caller's limit.
      if (blocks > MaxBlocks) return fail("the picture is larger than this viewer allows");
      for (TComponent& c : comps) c.DC.assign(size_t(c.GridWidth) * size_t(c.GridHeight), 0);
      frame = true;
    } else if (m == 0xC4) {
      // One segment may hold several tables, each 16 counts and then that many symbols. AC tables
      // are only measured, to step over them.
      size_t i = 0;
      while (i + 17 <= segLen) {
        const int cls = seg[i] >> 4, id = seg[i] & 15;
        int count = 0;
        for (int k = 0; k < 16; ++k) count += seg[i + 1 + k];
        if (id > 3 || count > 256 || i + 17 + size_t(count) > segLen)
          return fail("a damaged Huffman table");
        if (cls == 0 && !dcTables[id].Build(seg + i + 1, seg + i + 17, count))
          return fail("a damaged Huffman table");
        i += 17 + size_t(count);
      }
    } else if (m == 0xDB) {
      // Entries stay in file order. Only entry 0, the DC step, is used later.
      size_t i = 0;
      while (i < segLen) {
        const int pq = seg[i] >> 4, id = seg[i] & 15;
        const size_t n = pq ? 128 : 64;
        if (id > 3 || pq > 1 || i + 1 + n > segLen) return fail("a damaged quantisation table");
        for (int k = 0; k < 64; ++k)
          quant[id][k] = pq ? (seg[i + 1 + 2 * k] << 8 | seg[i + 2 + 2 * k]) : seg[i + 1 + k];
        quantPresent[id] = true;
        i += 1 + n;
      }
    } else if (m == 0xDD) {
      if (segLen < 2) return fail("a damaged restart interval");
      // Zero switches restarts off. A scan copies the value when it starts.
      restartInterval = seg[0] << 8 | seg[1];
    } else if (m == 0xDA) {
      if (!frame || segLen < 1) return fail("a scan before the frame");
      const int ns = seg[0];
      if (ns < 1 || ns > 4 || segLen < size_t(4 + 2 * ns)) return fail("a damaged scan header");
      // The pointers into comps stay valid, as nothing is added to it during a scan.
      std::vector<std::pair<TComponent*, int>> inScan;  // component, DC table
      for (int i = 0; i < ns; ++i) {
        auto it = std::find_if(comps.begin(), comps.end(),
                               [&](const TComponent& c) { return c.Id == seg[1 + 2 * i]; });
        if (it == comps.end()) return fail("a scan of a component the frame lacks");
        inScan.emplace_back(&*it, seg[2 + 2 * i] >> 4);
      }
      const int ss = seg[1 + 2 * ns], se = seg[2 + 2 * ns];
      const int ah = seg[3 + 2 * ns] >> 4, al = seg[3 + 2 * ns] & 15;
      // The library takes each component's quantisation table at its first scan.
      for (auto& [c, td] : inScan)
        if (!c->Latched) {
          if (!quantPresent[c->Tq]) return fail("a scan without its quantisation table");
          // The value is copied, so a later segment that redefines the same table does not change
          // a component already begun.
          c->Q0 = quant[c->Tq][0];
          c->Latched = true;
        }
      const size_t dataStart = next;
      const size_t dataEnd = EntropyEnd(Data, dataStart, Size);
      if (ss == 0) {
        // The number of scans is bounded because each one visits all its blocks even when its data
        // are a few bytes: the bit reader goes on supplying zeros.
        if (se != 0 || al > 13 || ++dcScans > kMaxDCScans) return fail("a DC scan this path does not read");
        for (auto& [c, td] : inScan)
          if (ah == 0 && (td > 3 || !dcTables[td].Present)) return fail("a scan without its Huffman table");
        TBitReader bits(Data + dataStart, Data + dataEnd);
        // One predictor per position in the scan, starting at zero for every scan and after every
        // restart.
        int32_t pred[4] = {};
        int32_t untilRestart = restartInterval;
        // In a first pass (ah == 0) the symbol s is the bit length of the difference from the
        // previous block. Values in the lower half stand for negatives: with s = 3, bits 101 give
        // 5, and bits 010 give 2 - 8 + 1 = -5. The sum is stored shifted up by al.
        auto block = [&](TComponent& c, int td, int32_t bx, int32_t by, int ci) -> bool {
          int16_t& dc = c.DC[size_t(by) * size_t(c.GridWidth) + size_t(bx)];
          if (ah == 0) {
            const int s = bits.Symbol(dcTables[td]);
            if (s < 0 || s > 15) return false;
            int32_t diff = static_cast<int32_t>(bits.Bits(s));
            if (s && diff < (1 << (s - 1))) diff += (-1 * (1 << s)) + 1;
            // Wrapping, as a damaged file may add up without end.
            pred[ci] = static_cast<int32_t>(static_cast<uint32_t>(pred[ci]) + static_cast<uint32_t>(diff));
            // The library keeps coefficients in 16 bits.
            dc = static_cast<int16_t>(static_cast<uint32_t>(pred[ci]) << al);
          } else if (bits.Bits(1)) {
            // A refinement adds one lower bit and no Huffman code: a 5 sent with al = 1 is held as
            // 10, and a set bit at al = 0 makes it 11. Two's complement makes the OR right for
            // negatives too, -10 becoming -9.
            dc = static_cast<int16_t>(dc | (1 << al));
          }
          return true;
        };
        // Called before each MCU, so no marker is expected after the last one. With an interval of
        // 2, the third call finds the count at 0 and restarts.
        auto restart = [&] {
          if (restartInterval == 0) return;
          if (untilRestart == 0) {
            bits.Restart();
            std::fill(std::begin(pred), std::end(pred), 0);
            untilRestart = restartInterval;
          }
          --untilRestart;
        };
        // A scan of one component codes just the blocks that hold its own samples, one to an MCU,
        // without the padding.
        if (inScan.size() == 1) {
          TComponent& c = *inScan[0].first;
          for (int32_t by = 0; by < c.HeightInBlocks; ++by)
            for (int32_t bx = 0; bx < c.WidthInBlocks; ++bx) {
              restart();
              if (!block(c, inScan[0].second, bx, by, 0)) return fail("damaged JPEG data");
            }
        } else {
          // Each MCU carries H x V blocks of every component in turn; with H = 2, MCU column 3
          // holds block columns 6 and 7.
          const int32_t mcuCols = CeilDiv(width, 8 * maxH), mcuRows = CeilDiv(height, 8 * maxV);
          for (int32_t my = 0; my < mcuRows; ++my)
            for (int32_t mx = 0; mx < mcuCols; ++mx) {
              restart();
              for (size_t ci = 0; ci < inScan.size(); ++ci) {
                TComponent& c = *inScan[ci].first;
                for (int v = 0; v < c.V; ++v)
                  for (int h = 0; h < c.H; ++h)
                    if (!block(c, inScan[ci].second, mx * c.H + h, my * c.V + v, int(ci)))
                      return fail("damaged JPEG data");
              }
            }
        }
      }
      // Resumes at the marker found by the search, not where the bit reader stopped, so skipped
      // scans and leftover bytes need no special care.
      p = dataEnd;
      continue;
    }
    p = next;
  }
  // A truncated file is the library's to report.
  if (!end) return fail("the JPEG file is truncated");
  if (!frame || dcScans == 0) return fail("the JPEG file holds no DC scan");
  for (const TComponent& c : comps)
    if (!c.Latched) return fail("a component without a scan");

  // Each block's 1 x 1 inverse DCT, the library's rounding and range.
  const int32_t ow = CeilDiv(width, 8), oh = CeilDiv(height, 8);
  std::vector<std::vector<uint8_t>> planes(comps.size());
  for (size_t i = 0; i < comps.size(); ++i) {
    const TComponent& c = comps[i];
    planes[i].resize(c.DC.size());
    // The DC term is eight times the block's mean, less 128. A coefficient of 40 with quantiser 16
    // gives (640 + 4) >> 3 = 80, and so 208.
    for (size_t k = 0; k < c.DC.size(); ++k)
      planes[i][k] = Clamp(((int32_t{c.DC[k]} * c.Q0 + 4) >> 3) + 128);
  }
  const int channels = comps.size() == 1 && !BGR ? 1 : 3;
  Out.Width = ow;
  Out.Height = oh;
  Out.Channels = channels;
  Out.Pixels.assign(size_t(ow) * size_t(oh) * size_t(channels), 0);
  static const TYCbCrTables t;
  for (int32_t y = 0; y < oh; ++y) {
    uint8_t* row = Out.Pixels.data() + size_t(y) * size_t(ow) * size_t(channels);
    // The sample of component i under output pixel (x, y). Chroma at half
    // the size both ways is drawn between its neighbours, as a 2 x 2 inverse
    // DCT of those blocks would shade it; other sampling is repeated.
    auto at = [&](size_t i, int32_t x) -> int32_t {
      const TComponent& c = comps[i];
      const int rh = maxH / c.H, rv = maxV / c.V;
      const std::vector<uint8_t>& pl = planes[i];
      const size_t gw = size_t(c.GridWidth);
      const int32_t cx = x / rh, cy = y / rv;
      if (rh != 2 || rv != 2) return pl[size_t(cy) * gw + size_t(cx)];
      // The limits come from the output size, not the grid, so padding blocks never bleed into the
      // edge. At a border the neighbour is the sample itself.
      const int32_t lastX = CeilDiv(ow, 2) - 1, lastY = CeilDiv(oh, 2) - 1;
      const int32_t nx = std::clamp(cx + (x & 1 ? 1 : -1), 0, lastX);
      const int32_t ny = std::clamp(cy + (y & 1 ? 1 : -1), 0, lastY);
      // The weights are 9, 3, 3 and 1 sixteenths: 100 with three neighbours of 200 gives here =
      // 500, side = 800 and (1500 + 800 + 8) >> 4 = 144. Adding 7 at odd x and 8 at even x rounds
      // exact halves down and up in turn, so there is no steady drift.
      const int32_t here = 3 * pl[size_t(cy) * gw + size_t(cx)] + pl[size_t(ny) * gw + size_t(cx)];
      const int32_t side = 3 * pl[size_t(cy) * gw + size_t(nx)] + pl[size_t(ny) * gw + size_t(nx)];
      return (3 * here + side + (x & 1 ? 7 : 8)) >> 4;
    };
    for (int32_t x = 0; x < ow; ++x) {
      if (comps.size() == 1) {
        const uint8_t g = at(0, x);
        if (channels == 1)
          row[x] = g;
        else
          row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = g;
        continue;
      }
      int32_t r = at(0, x), g = at(1, x), b = at(2, x);
      if (YCbCr) {
        const int32_t yy = r, cb = g, cr = b;
        r = yy + t.CrR[cr];
        // The shift must follow the sum, which may be negative: Cb = 128 and Cr = 255 give
        // -5911086 >> 16 = -91.
        g = yy + ((t.CbG[cb] + t.CrG[cr]) >> 16);
        b = yy + t.CbB[cb];
      }
      row[3 * x] = Clamp(b);
      row[3 * x + 1] = Clamp(g);
      row[3 * x + 2] = Clamp(r);
    }
  }
  return true;
}

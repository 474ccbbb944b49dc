// Lossless JPEG decoding: ITU-T T.81 annex H (the predictors and the
// difference coding), annex C (Huffman tables) and annex F.2.2.3 (the
// decoding of a code). One interleaved scan, every component at full size.
#include "formats/jpeg/losslessjpeg.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

struct THuffman {
  bool Defined = false;
  // Canonical decoding tables, T.81 figure F.16: for each code length the
  // largest code and the index of its first value.
  std::array<int32_t, 18> MaxCode{};
  std::array<int32_t, 17> ValPtr{};
  std::array<int32_t, 17> MinCode{};
  std::array<uint8_t, 256> Values{};
};

bool BuildHuffman(const uint8_t* Counts, const uint8_t* Values, int NValues, THuffman& H) {
  H = THuffman{};
  int32_t code = 0, k = 0;
  for (int len = 1; len <= 16; ++len) {
    const int n = Counts[len - 1];
    H.ValPtr[len] = k;
    H.MinCode[len] = code;
    code += n;
    k += n;
    H.MaxCode[len] = n ? code - 1 : -1;
    // More codes of a length than the length can hold: not a prefix code.
    if (code > (1 << len)) return false;
    code <<= 1;
  }
  H.MaxCode[17] = INT32_MAX;
  if (k != NValues) return false;
  std::memcpy(H.Values.data(), Values, static_cast<size_t>(NValues));
  H.Defined = true;
  return true;
}

// Entropy-coded data: bytes with 0xFF 0x00 stuffing, ended by a marker. The
// bits wait in a 64-bit accumulator, so a code costs a peek and a skip rather
// than a call per bit.
class TBitReader {
 public:
  TBitReader(const uint8_t* Data, size_t Size, size_t Pos)
      : fData(Data), fSize(Size), fPos(Pos), fMarkerPos(Pos) {}

  // The next N bits (1 to 16) in the low bits, without using them; bits past
  // the end of the data read as 0.
  uint32_t Peek(int N) {
    if (fCount < N) Fill();
    return static_cast<uint32_t>((fAcc << (64 - fCount)) >> (64 - N));
  }
  // Uses N bits; false when fewer real bits were left.
  bool Skip(int N) {
    if (fCount < N) Fill();
    if (N > fCount - fPadding) return false;
    fCount -= N;
    return true;
  }
  bool Bits(int n, int32_t& v) {
    if (n == 0) {
      v = 0;
      return true;
    }
    v = static_cast<int32_t>(Peek(n));
    return Skip(n);
  }
  // Skips to the next restart marker (discarding the bits in hand).
  bool Restart() {
    fCount = fPadding = 0;
    fAcc = 0;
    fMarker = false;
    fPos = fMarkerPos;
    while (fPos + 1 < fSize) {
      if (fData[fPos] == 0xFF && fData[fPos + 1] >= 0xD0 && fData[fPos + 1] <= 0xD7) {
        fPos += 2;
        fMarkerPos = fPos;
        return true;
      }
      ++fPos;
    }
    return false;
  }

 private:
  // Tops the accumulator up to at least 48 bits, with zero bits standing in
  // (counted in fPadding) once a marker or the end is met.
  void Fill() {
    while (fCount <= 48) {
      uint8_t b = 0;
      if (!fMarker && fPos < fSize) {
        b = fData[fPos];
        if (b == 0xFF) {
          if (fPos + 1 < fSize && fData[fPos + 1] == 0x00) {
            fPos += 2;
          } else {
            fMarker = true;
            b = 0;
          }
        } else {
          ++fPos;
        }
        if (!fMarker) fMarkerPos = fPos;
      } else {
        fMarker = true;
      }
      if (fMarker) fPadding += 8;
      fAcc = (fAcc << 8) | b;
      fCount += 8;
    }
  }

  const uint8_t* fData;
  size_t fSize;
  size_t fPos;
  size_t fMarkerPos;  // where the real data stopped (a restart searches from there)
  uint64_t fAcc = 0;
  int fCount = 0;    // bits in the accumulator, the real ones first
  int fPadding = 0;  // of which zero bits past the data
  bool fMarker = false;
};

// Codes of up to kLookBits bits decode by one table lookup: for each value
// of the next kLookBits bits, the code's length (0: longer) and its symbol.
constexpr int kLookBits = 9;
struct TLookup {
  std::array<uint8_t, 1 << kLookBits> Length{};
  std::array<uint8_t, 1 << kLookBits> Symbol{};
};

TLookup BuildLookup(const THuffman& H) {
  TLookup L;
  for (int len = 1; len <= kLookBits; ++len) {
    if (H.MaxCode[len] < 0) continue;
    for (int32_t code = H.MinCode[len]; code <= H.MaxCode[len]; ++code) {
      const int32_t idx = H.ValPtr[len] + code - H.MinCode[len];
      if (idx < 0 || idx > 255) continue;
      const int shift = kLookBits - len;
      for (int32_t fill = 0; fill < (1 << shift); ++fill) {
        const size_t at = static_cast<size_t>((code << shift) | fill);
        L.Length[at] = static_cast<uint8_t>(len);
        L.Symbol[at] = H.Values[static_cast<size_t>(idx)];
      }
    }
  }
  return L;
}

bool DecodeSymbol(TBitReader& R, const THuffman& H, const TLookup& L, int& Symbol) {
  const uint32_t look = R.Peek(kLookBits);
  if (const int len = L.Length[look]) {
    Symbol = L.Symbol[look];
    return R.Skip(len);
  }
  const uint32_t bits16 = R.Peek(16);
  for (int len = kLookBits + 1; len <= 16; ++len) {
    const int32_t code = static_cast<int32_t>(bits16 >> (16 - len));
    if (H.MaxCode[len] >= 0 && code <= H.MaxCode[len]) {
      const int32_t idx = H.ValPtr[len] + code - H.MinCode[len];
      if (idx < 0 || idx > 255) return false;
      Symbol = H.Values[static_cast<size_t>(idx)];
      return R.Skip(len);
    }
  }
  return false;
}

}  // namespace

bool IEDecodeLosslessJPEG(const uint8_t* Data, size_t Size, int64_t MaxSamples,
                          TIELosslessJPEG& Out, int32_t& Rows, std::string& Reason) {
  Out = TIELosslessJPEG{};
  Rows = 0;
  auto fail = [&Reason](const char* Why) {
    Reason = Why;
    return false;
  };
  if (Size < 4 || Data[0] != 0xFF || Data[1] != 0xD8) return fail("not a JPEG stream");
  THuffman tables[4];
  int32_t restartInterval = 0;
  struct TComp {
    uint8_t Id = 0;
    int Table = 0;
  };
  TComp comps[4];
  int ncomp = 0, precision = 0;
  int32_t width = 0, height = 0;
  bool haveFrame = false;
  size_t pos = 2;
  for (;;) {
    // Fill bytes (0xFF repeated) may precede a marker.
    while (pos < Size && Data[pos] == 0xFF && pos + 1 < Size && Data[pos + 1] == 0xFF) ++pos;
    if (pos + 4 > Size || Data[pos] != 0xFF) return fail("the lossless JPEG data is damaged");
    const uint8_t marker = Data[pos + 1];
    const size_t len = (size_t{Data[pos + 2]} << 8) | Data[pos + 3];
    if (len < 2 || pos + 2 + len > Size) return fail("the lossless JPEG data is truncated");
    const uint8_t* seg = Data + pos + 4;
    const size_t segLen = len - 2;
    pos += 2 + len;
    if (marker == 0xC3) {
      if (segLen < 6) return fail("the lossless JPEG frame header is damaged");
      precision = seg[0];
      height = (seg[1] << 8) | seg[2];
      width = (seg[3] << 8) | seg[4];
      ncomp = seg[5];
      if (precision < 2 || precision > 16 || width < 1 || height < 1 || ncomp < 1 || ncomp > 4 ||
          segLen < 6 + 3 * static_cast<size_t>(ncomp))
        return fail("the lossless JPEG frame header is not valid");
      for (int c = 0; c < ncomp; ++c) {
        comps[c].Id = seg[6 + 3 * c];
        // Every component at full size: DICOM's lossless frames have no subsampling.
        if (seg[7 + 3 * c] != 0x11) return fail("subsampled lossless JPEG is not supported");
      }
      if (int64_t{width} * height * ncomp > MaxSamples)
        return fail("the picture is larger than this viewer allows");
      haveFrame = true;
    } else if ((marker >= 0xC0 && marker <= 0xCF) && marker != 0xC4 && marker != 0xC8 &&
               marker != 0xCC) {
      return fail("the JPEG data is not lossless");
    } else if (marker == 0xC4) {
      size_t i = 0;
      while (i + 17 <= segLen) {
        const int tc = seg[i] >> 4, th = seg[i] & 15;
        int n = 0;
        for (int k = 0; k < 16; ++k) n += seg[i + 1 + k];
        if (tc != 0 || th > 3 || n > 256 || i + 17 + static_cast<size_t>(n) > segLen)
          return fail("a lossless JPEG Huffman table is not valid");
        if (!BuildHuffman(seg + i + 1, seg + i + 17, n, tables[th]))
          return fail("a lossless JPEG Huffman table is not valid");
        i += 17 + static_cast<size_t>(n);
      }
    } else if (marker == 0xDD) {
      if (segLen < 2) return fail("the lossless JPEG data is damaged");
      restartInterval = (seg[0] << 8) | seg[1];
    } else if (marker == 0xDA) {
      if (!haveFrame) return fail("the lossless JPEG data has no frame header");
      if (segLen < 1) return fail("the lossless JPEG scan header is damaged");
      const int ns = seg[0];
      if (ns != ncomp || segLen < 1 + 2 * static_cast<size_t>(ns) + 3)
        return fail("only interleaved lossless JPEG scans are supported");
      for (int c = 0; c < ns; ++c) {
        if (seg[1 + 2 * c] != comps[c].Id) return fail("the lossless JPEG scan header is damaged");
        comps[c].Table = seg[2 + 2 * c] >> 4;
        if (comps[c].Table > 3 || !tables[comps[c].Table].Defined)
          return fail("a lossless JPEG Huffman table is missing");
      }
      const int predictor = seg[1 + 2 * ns];
      const int pt = seg[3 + 2 * ns] & 15;
      if (predictor < 1 || predictor > 7 || pt >= precision)
        return fail("the lossless JPEG scan header is not valid");

      Out.Width = width;
      Out.Height = height;
      Out.Components = ncomp;
      Out.Precision = precision;
      Out.Samples.assign(static_cast<size_t>(width) * height * ncomp, 0);
      TBitReader bits(Data, Size, pos);
      TLookup lookups[4];
      for (int c = 0; c < ncomp; ++c) lookups[comps[c].Table] = BuildLookup(tables[comps[c].Table]);
      const int32_t mask = 0xFFFF;
      const int32_t initial = 1 << (precision - pt - 1);
      uint16_t* out = Out.Samples.data();
      const size_t stride = static_cast<size_t>(width) * ncomp;
      int32_t mcus = 0;
      bool firstRowOfInterval = true;
      for (int32_t y = 0; y < height; ++y) {
        uint16_t* row = out + static_cast<size_t>(y) * stride;
        const uint16_t* above = y > 0 ? row - stride : nullptr;
        for (int32_t x = 0; x < width; ++x) {
          bool firstOfInterval = false;
          if (restartInterval > 0 && mcus == restartInterval) {
            if (!bits.Restart()) {
              Reason = "the lossless JPEG data is truncated";
              return false;
            }
            mcus = 0;
            firstOfInterval = true;
            firstRowOfInterval = true;
          }
          if (restartInterval > 0 && mcus == 0 && y == 0 && x == 0) firstOfInterval = true;
          for (int c = 0; c < ncomp; ++c) {
            int s;
            if (!DecodeSymbol(bits, tables[comps[c].Table], lookups[comps[c].Table], s) || s > 16) {
              Reason = "the lossless JPEG data is truncated";
              return false;
            }
            int32_t diff = 0;
            if (s == 16) {
              diff = 32768;
            } else if (s > 0) {
              int32_t v;
              if (!bits.Bits(s, v)) {
                Reason = "the lossless JPEG data is truncated";
                return false;
              }
              diff = v < (1 << (s - 1)) ? v - (1 << s) + 1 : v;
            }
            // H.1.2.1: the first sample of the image (and of each restart
            // interval) predicts from the middle of the range, the rest of the
            // first line from the left, the first column from above.
            const size_t i = static_cast<size_t>(x) * ncomp + c;
            int32_t pred;
            if ((y == 0 && x == 0) || firstOfInterval) {
              pred = initial;
            } else if (y == 0 || firstRowOfInterval) {
              pred = x > 0 ? row[i - ncomp] >> pt : above[i] >> pt;
            } else if (x == 0) {
              pred = above[i] >> pt;
            } else {
              const int32_t ra = row[i - ncomp] >> pt, rb = above[i] >> pt,
                            rc = above[i - ncomp] >> pt;
              switch (predictor) {
                case 1: pred = ra; break;
                case 2: pred = rb; break;
                case 3: pred = rc; break;
                case 4: pred = ra + rb - rc; break;
                case 5: pred = ra + ((rb - rc) >> 1); break;
                case 6: pred = rb + ((ra - rc) >> 1); break;
                default: pred = (ra + rb) >> 1; break;
              }
            }
            row[i] = static_cast<uint16_t>(((pred + diff) & mask) << pt);
          }
          ++mcus;
          if (restartInterval > 0 && firstRowOfInterval && x == width - 1) firstRowOfInterval = false;
        }
        if (restartInterval == 0) firstRowOfInterval = false;
        Rows = y + 1;
      }
      return true;
    } else if (marker == 0xD9) {
      return fail("the lossless JPEG data has no scan");
    }
  }
}

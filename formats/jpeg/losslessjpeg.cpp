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

// Entropy-coded data: bytes with 0xFF 0x00 stuffing, ended by a marker.
class TBitReader {
 public:
  TBitReader(const uint8_t* Data, size_t Size, size_t Pos) : fData(Data), fSize(Size), fPos(Pos) {}

  // The next bit; false at a marker or at the end of the data.
  bool Bit(int& b) {
    if (fBits == 0 && !Fill()) return false;
    --fBits;
    b = (fByte >> fBits) & 1;
    return true;
  }
  bool Bits(int n, int32_t& v) {
    v = 0;
    for (int i = 0; i < n; ++i) {
      int b;
      if (!Bit(b)) return false;
      v = (v << 1) | b;
    }
    return true;
  }
  // Skips to the next restart marker (discarding the bits of the byte in hand).
  bool Restart() {
    fBits = 0;
    fMarker = false;
    while (fPos + 1 < fSize) {
      if (fData[fPos] == 0xFF && fData[fPos + 1] >= 0xD0 && fData[fPos + 1] <= 0xD7) {
        fPos += 2;
        return true;
      }
      ++fPos;
    }
    return false;
  }

 private:
  bool Fill() {
    if (fMarker || fPos >= fSize) return false;
    const uint8_t b = fData[fPos];
    if (b == 0xFF) {
      if (fPos + 1 >= fSize) return false;
      if (fData[fPos + 1] != 0x00) {
        fMarker = true;
        return false;
      }
      fPos += 2;
    } else {
      ++fPos;
    }
    fByte = b;
    fBits = 8;
    return true;
  }

  const uint8_t* fData;
  size_t fSize;
  size_t fPos;
  uint8_t fByte = 0;
  int fBits = 0;
  bool fMarker = false;
};

bool DecodeSymbol(TBitReader& R, const THuffman& H, int& Symbol) {
  int32_t code = 0;
  for (int len = 1; len <= 16; ++len) {
    int b;
    if (!R.Bit(b)) return false;
    code = (code << 1) | b;
    if (H.MaxCode[len] >= 0 && code <= H.MaxCode[len]) {
      const int32_t idx = H.ValPtr[len] + code - H.MinCode[len];
      if (idx < 0 || idx > 255) return false;
      Symbol = H.Values[static_cast<size_t>(idx)];
      return true;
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
            if (!DecodeSymbol(bits, tables[comps[c].Table], s) || s > 16) {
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

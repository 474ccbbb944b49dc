/*
 * Decodes CCITT fax data into packed rows in which a set bit is white. The code strings are
 * expanded on first use into lookup tables, so one peek at the next bits yields both the meaning
 * and the length of a code. Decoder keeps the current and the reference row as lists of change
 * positions: Row1D or Row2D fills the current list, then Emit paints it and makes it the
 * reference, so Emit has to follow each decoded row. IEDecodeCCITT picks the row method by mode;
 * IECCITTLookup offers the same run tables to callers.
 */
#include "formats/tiff/ccitt.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "formats/common/msbbitreader.h"

namespace {

// kInvalid is zero, so the slots of a value-initialised table that no code claims read as invalid.
enum : uint8_t { kInvalid, kTerm, kMakeup, kEOL };

struct Entry {
  uint16_t Run;
  uint8_t Length;
  uint8_t Type;
};

// Codes are kept as text because their leading zeros count: "0011" and "00011" are different
// codes.
struct Code {
  const char* Bits;
  uint16_t Run;
};

// Terminating codes are listed in run order 0..63, make-up codes after them.
constexpr Code kWhite[] = {
    {"00110101", 0},     {"000111", 1},       {"0111", 2},         {"1000", 3},
    {"1011", 4},         {"1100", 5},         {"1110", 6},         {"1111", 7},
    {"10011", 8},        {"10100", 9},        {"00111", 10},       {"01000", 11},
    {"001000", 12},      {"000011", 13},      {"110100", 14},      {"110101", 15},
    {"101010", 16},      {"101011", 17},      {"0100111", 18},     {"0001100", 19},
    {"0001000", 20},     {"0010111", 21},     {"0000011", 22},     {"0000100", 23},
    {"0101000", 24},     {"0101011", 25},     {"0010011", 26},     {"0100100", 27},
    {"0011000", 28},     {"00000010", 29},    {"00000011", 30},    {"00011010", 31},
    {"00011011", 32},    {"00010010", 33},    {"00010011", 34},    {"00010100", 35},
    {"00010101", 36},    {"00010110", 37},    {"00010111", 38},    {"00101000", 39},
    {"00101001", 40},    {"00101010", 41},    {"00101011", 42},    {"00101100", 43},
    {"00101101", 44},    {"00000100", 45},    {"00000101", 46},    {"00001010", 47},
    {"00001011", 48},    {"01010010", 49},    {"01010011", 50},    {"01010100", 51},
    {"01010101", 52},    {"00100100", 53},    {"00100101", 54},    {"01011000", 55},
    {"01011001", 56},    {"01011010", 57},    {"01011011", 58},    {"01001010", 59},
    {"01001011", 60},    {"00110010", 61},    {"00110011", 62},    {"00110100", 63},
    {"11011", 64},       {"10010", 128},      {"010111", 192},     {"0110111", 256},
    {"00110110", 320},   {"00110111", 384},   {"01100100", 448},   {"01100101", 512},
    {"01101000", 576},   {"01100111", 640},   {"011001100", 704},  {"011001101", 768},
    {"011010010", 832},  {"011010011", 896},  {"011010100", 960},  {"011010101", 1024},
    {"011010110", 1088}, {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280},
    {"011011010", 1344}, {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536},
    {"010011010", 1600}, {"011000", 1664},    {"010011011", 1728},
};

// The 64 terminating codes must stay first here too, as Build tells the two kinds apart by index
// alone.
constexpr Code kBlack[] = {
    {"0000110111", 0},
    {"010", 1},
    {"11", 2},
    {"10", 3},
    {"011", 4},
    {"0011", 5},
    {"0010", 6},
    {"00011", 7},
    {"000101", 8},
    {"000100", 9},
    {"0000100", 10},
    {"0000101", 11},
    {"0000111", 12},
    {"00000100", 13},
    {"00000111", 14},
    {"000011000", 15},
    {"0000010111", 16},
    {"0000011000", 17},
    {"0000001000", 18},
    {"00001100111", 19},
    {"00001101000", 20},
    {"00001101100", 21},
    {"00000110111", 22},
    {"00000101000", 23},
    {"00000010111", 24},
    {"00000011000", 25},
    {"000011001010", 26},
    {"000011001011", 27},
    {"000011001100", 28},
    {"000011001101", 29},
    {"000001101000", 30},
    {"000001101001", 31},
    {"000001101010", 32},
    {"000001101011", 33},
    {"000011010010", 34},
    {"000011010011", 35},
    {"000011010100", 36},
    {"000011010101", 37},
    {"000011010110", 38},
    {"000011010111", 39},
    {"000001101100", 40},
    {"000001101101", 41},
    {"000011011010", 42},
    {"000011011011", 43},
    {"000001010100", 44},
    {"000001010101", 45},
    {"000001010110", 46},
    {"000001010111", 47},
    {"000001100100", 48},
    {"000001100101", 49},
    {"000001010010", 50},
    {"000001010011", 51},
    {"000000100100", 52},
    {"000000110111", 53},
    {"000000111000", 54},
    {"000000100111", 55},
    {"000000101000", 56},
    {"000001011000", 57},
    {"000001011001", 58},
    {"000000101011", 59},
    {"000000101100", 60},
    {"000001011010", 61},
    {"000001100110", 62},
    {"000001100111", 63},
    {"0000001111", 64},
    {"000011001000", 128},
    {"000011001001", 192},
    {"000001011011", 256},
    {"000000110011", 320},
    {"000000110100", 384},
    {"000000110101", 448},
    {"0000001101100", 512},
    {"0000001101101", 576},
    {"0000001001010", 640},
    {"0000001001011", 704},
    {"0000001001100", 768},
    {"0000001001101", 832},
    {"0000001110010", 896},
    {"0000001110011", 960},
    {"0000001110100", 1024},
    {"0000001110101", 1088},
    {"0000001110110", 1152},
    {"0000001110111", 1216},
    {"0000001010010", 1280},
    {"0000001010011", 1344},
    {"0000001010100", 1408},
    {"0000001010101", 1472},
    {"0000001011010", 1536},
    {"0000001011011", 1600},
    {"0000001100100", 1664},
    {"0000001100101", 1728},
};

// Make-up codes of both colours for the widest pages.
constexpr Code kExtended[] = {
    {"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},  {"000000010010", 1984},
    {"000000010011", 2048}, {"000000010100", 2112}, {"000000010101", 2176}, {"000000010110", 2240},
    {"000000010111", 2304}, {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
};

// The longest run code has 13 bits, so one lookup settles any of them.
constexpr int kLookupBits = 13;
using Table = std::array<Entry, 1 << kLookupBits>;

// Fills each slot whose leading bits equal the code, whatever follows it. The black code "11" has
// value 3 and length 2, so it takes the 2048 slots from 6144 to 8191.
void Put(Table& t, const char* bits, uint16_t run, uint8_t type) {
  const int len = static_cast<int>(std::strlen(bits));
  uint32_t v = 0;
  for (int i = 0; i < len; ++i) v = (v << 1) | static_cast<uint32_t>(bits[i] == '1');
  const uint32_t base = v << (kLookupBits - len);
  for (uint32_t j = 0; j < (1u << (kLookupBits - len)); ++j)
    t[base + j] = Entry{run, static_cast<uint8_t>(len), type};
}

template <size_t N>
Table Build(const Code (&codes)[N]) {
  Table t{};
  for (size_t i = 0; i < N; ++i) Put(t, codes[i].Bits, codes[i].Run, i < 64 ? kTerm : kMakeup);
  for (const Code& c : kExtended) Put(t, c.Bits, c.Run, kMakeup);
  // Eleven zeros and a one; its run of 0 is not used.
  Put(t, "000000000001", 0, kEOL);
  return t;
}

// Built once, on the first call; C++ makes the initialisation of a local static thread-safe.
const Table& WhiteTable() {
  static const Table t = Build(kWhite);
  return t;
}
const Table& BlackTable() {
  static const Table t = Build(kBlack);
  return t;
}

enum Mode : uint8_t { mBad, mPass, mHoriz, mV0, mVR1, mVR2, mVR3, mVL1, mVL2, mVL3, mExt, mZero };
struct ModeEntry {
  uint8_t Mode;
  uint8_t Length;
};

// Two-dimensional mode codes, looked up on 7 bits.
const std::array<ModeEntry, 128>& ModeTable() {
  static const auto t = [] {
    std::array<ModeEntry, 128> m{};
    auto put = [&m](const char* bits, uint8_t mode) {
      const int len = static_cast<int>(std::strlen(bits));
      uint32_t v = 0;
      for (int i = 0; i < len; ++i) v = (v << 1) | static_cast<uint32_t>(bits[i] == '1');
      // The same slot filling on 7 bits: "011" takes the 16 slots from 48 to 63. The codes below
      // fill the 128 slots between them.
      for (uint32_t j = 0; j < (1u << (7 - len)); ++j)
        m[(v << (7 - len)) + j] = ModeEntry{mode, static_cast<uint8_t>(len)};
    };
    put("1", mV0);
    put("011", mVR1);
    put("010", mVL1);
    put("001", mHoriz);
    put("0001", mPass);
    put("000011", mVR2);
    put("000010", mVL2);
    put("0000011", mVR3);
    put("0000010", mVL3);
    put("0000001", mExt);
    // Not a mode: seven zeros may be fill or the start of an end-of-line code, and Row2D looks
    // further to tell which.
    put("0000000", mZero);
    return m;
  }();
  return t;
}

// Negative, so that callers can tell them from a run length, which may be zero.
constexpr int32_t kRunEOL = -1, kRunEnd = -2;

// One run of a colour: make-up codes and their terminating code.
int32_t DecodeRun(TIEMsbBitReader& br, const Table& t) {
  int32_t total = 0;
  while (true) {
    if (br.Ended()) return kRunEnd;
    const Entry e = t[br.Peek(kLookupBits)];
    // Bits that match no code are passed one at a time until a code fits again.
    if (e.Type == kInvalid) {
      br.Skip(1);
      continue;
    }
    br.Skip(e.Length);
    if (e.Type == kEOL) return kRunEOL;
    // A make-up code keeps the loop going: 200 white pixels are coded as 192 and then 8. The cap
    // stops a long chain of make-up codes from overflowing the sum.
    total = std::min<int32_t>(total + e.Run, 1 << 30);
    if (e.Type == kTerm) return total;
  }
}

// Clears bits [a, b) of a white row.
void FillBlack(uint8_t* row, int64_t a, int64_t b) {
  if (a >= b) return;
  int64_t ab = a >> 3, bb = b >> 3;
  // Head covers the bits from a to the end of its byte, tail those before b in its byte. For a 3
  // and b 6 they are 0x1F and 0xFC, which together select bits 3 to 5 from the left.
  const uint8_t head = static_cast<uint8_t>(0xFF >> (a & 7));
  const uint8_t tail = static_cast<uint8_t>(0xFF00 >> (b & 7));
  if (ab == bb) {
    row[ab] &= static_cast<uint8_t>(~(head & tail));
    return;
  }
  row[ab] &= static_cast<uint8_t>(~head);
  if (bb - ab > 1) std::memset(row + ab + 1, 0, static_cast<size_t>(bb - ab - 1));
  // When b falls on a byte boundary there is nothing left to clear, and row[bb] may lie past the
  // end of the row.
  if (b & 7) row[bb] &= static_cast<uint8_t>(~tail);
}

// Both lists hold change positions in non-decreasing order, even entries starting black and odd
// ones ending it. Two white, three black and three white pixels give 2, 5, 8.
class Decoder {
 public:
  Decoder(TIEMsbBitReader& br, int64_t width) : fBr(br), fW(width) {
    // The row above the first one counts as white: its changes all lie at the width.
    fRef.assign(4, width);
    fCur.reserve(64);
  }

  // A row coded one-dimensionally into the change list.
  void Row1D() {
    fCur.clear();
    int64_t a0 = 0;
    bool black = false;
    while (a0 < fW) {
      const int32_t run = DecodeRun(fBr, black ? BlackTable() : WhiteTable());
      // Skipped only while the row is still empty; an end of line after the first run ends the
      // row.
      if (run == kRunEOL && a0 == 0 && !black && fCur.empty()) continue;  // leading end of line
      if (run < 0) break;
      a0 = std::min<int64_t>(fW, a0 + run);
      // Rows begin with a white run, possibly of length zero, which keeps black starts on even
      // entries.
      fCur.push_back(a0);
      black = !black;
    }
  }

  // A row coded against the reference row.
  void Row2D() {
    fCur.clear();
    const auto& modes = ModeTable();
    // Starts one before the first pixel, so that a change at position 0 of the reference row still
    // counts as lying to the right.
    int64_t a0 = -1;
    bool black = false;
    size_t i = 0;  // fRef index; even entries start black runs
    // Some codes add a change without moving a0, so the list is bounded as well as the position.
    const size_t maxChanges = static_cast<size_t>(fW) * 2 + 4;
    while (a0 < fW && !fBr.Ended() && fCur.size() < maxChanges) {
      while (fRef[i] <= a0 && fRef[i] < fW) i += 2;
      // b1 is the next reference change right of a0 that leaves the current colour, and b2 the one
      // after it. The scan moves by two to keep that parity, and the width entries at the list's
      // end stop it.
      const int64_t b1 = fRef[i], b2 = fRef[i + 1];
      const ModeEntry m = modes[fBr.Peek(7)];
      int64_t d = 0;
      switch (m.Mode) {
        case mPass:
          fBr.Skip(m.Length);
          // Pass mode moves beyond b2 without a change of colour, so nothing is recorded.
          a0 = b2;
          continue;
        case mHoriz: {
          fBr.Skip(m.Length);
          // Two runs follow, the first in the current colour. a0 may still be -1 here, and runs
          // count from pixel 0.
          const int64_t start = std::max<int64_t>(a0, 0);
          const int32_t r1 = DecodeRun(fBr, black ? BlackTable() : WhiteTable());
          if (r1 < 0) return;
          const int32_t r2 = DecodeRun(fBr, black ? WhiteTable() : BlackTable());
          const int64_t a1 = std::min<int64_t>(fW, start + r1);
          fCur.push_back(a1);
          if (r2 < 0) return;
          const int64_t a2 = std::min<int64_t>(fW, a1 + r2);
          fCur.push_back(a2);
          a0 = a2;
          continue;
        }
        case mV0:
          d = 0;
          break;
        case mVR1:
          d = 1;
          break;
        case mVR2:
          d = 2;
          break;
        case mVR3:
          d = 3;
          break;
        case mVL1:
          d = -1;
          break;
        case mVL2:
          d = -2;
          break;
        case mVL3:
          d = -3;
          break;
        case mZero:
          if (fBr.Peek(12) == 1) {  // end of line: the row stops here
            fBr.Skip(12);
            return;
          }
          fBr.Skip(1);  // fill, or a pattern that is no code
          continue;
        case mExt:
          // Uncompressed mode is not decoded; the rest of the row stays as is.
          fBr.Skip(10);
          return;
        default:
          fBr.Skip(1);
          continue;
      }
      fBr.Skip(m.Length);
      // The new change lies d pixels from b1: with b1 at 10, mVL2 puts it at 8. The clamp keeps
      // the list ordered and inside the row.
      int64_t a1 = std::clamp<int64_t>(b1 + d, std::max<int64_t>(a0, 0), fW);
      fCur.push_back(a1);
      a0 = a1;
      black = !black;
      // The colour has flipped, so i must change parity. It steps back one because a shift to the
      // left can leave an earlier reference change still ahead of a0; the scan at the top skips
      // those already passed.
      i = i > 0 ? i - 1 : i + 1;
    }
  }

  // The row into its bytes, and it becomes the next row's reference.
  void Emit(uint8_t* row, int64_t rowBytes) {
    // The row starts out white, since FillBlack only clears bits.
    std::memset(row, 0xFF, static_cast<size_t>(rowBytes));
    for (size_t k = 0; k < fCur.size(); k += 2) {
      const int64_t a = fCur[k];
      // An odd count means the last black run has no recorded end and reaches the right edge.
      const int64_t b = k + 1 < fCur.size() ? fCur[k + 1] : fW;
      FillBlack(row, a, b);
    }
    fRef.swap(fCur);
    // These entries let Row2D read fRef[i] and fRef[i + 1] without a bounds check, even when the
    // row had no changes.
    fRef.insert(fRef.end(), 4, fW);
  }

 private:
  TIEMsbBitReader& fBr;
  int64_t fW;
  std::vector<int64_t> fRef, fCur;
};

// Consumes the end-of-line codes (fill zeros before them included) at the
// reader's position; true when there was one.
bool SkipEOL(TIEMsbBitReader& br) {
  bool any = false;
  while (!br.Ended()) {
    const uint32_t v = br.Peek(12);
    if (v == 1) {
      br.Skip(12);
      any = true;
    } else if (v == 0) {
      // Fill: no code starts with twelve zeros.
      while (!br.Ended() && br.Peek(1) == 0) {
        // Passes up to 32 fill bits at a time; once a one is in sight, the count of leading zeros
        // stops just before it.
        const uint32_t w = br.Peek(32);
        br.Skip(w == 0 ? 32 : std::countl_zero(w));
      }
      if (br.Ended()) return any;
      // The one that closes the fill completes an end-of-line code.
      br.Skip(1);
      any = true;
    } else {
      return any;
    }
  }
  return any;
}

}  // namespace

TIECCITTCode IECCITTLookup(bool Black, uint32_t Next13Bits) {
  const Entry e = (Black ? BlackTable() : WhiteTable())[Next13Bits & ((1u << kLookupBits) - 1)];
  TIECCITTCode c;
  // For an invalid pattern or an end of line, c goes back with its default values.
  if (e.Type == kTerm || e.Type == kMakeup) {
    c.Run = e.Run;
    c.Length = e.Length;
    c.Makeup = e.Type == kMakeup;
  }
  return c;
}

int64_t IEDecodeCCITT(TIECCITTMode Mode, const uint8_t* In, size_t InSize, int64_t Width,
                      int64_t Rows, int64_t RowBytes, uint8_t* Out) {
  // A row must have room for Width pixels, as Emit writes up to that position. The result is the
  // number of rows written; the rows of Out after them are not touched.
  if (Width <= 0 || Rows <= 0 || RowBytes * 8 < Width) return 0;
  TIEMsbBitReader br(In, InSize);
  Decoder dec(br, Width);
  int64_t y = 0;
  for (; y < Rows; ++y) {
    if (Mode == ieccittGroup3OneD || Mode == ieccittGroup3TwoD) {
      bool twoD = false;
      // In two-dimensional Group 3 a tag bit follows each end of line: 1 announces a
      // one-dimensional row, 0 a row coded against the one above. Without an end of line the row
      // is taken as one-dimensional.
      if (SkipEOL(br) && Mode == ieccittGroup3TwoD) twoD = br.Peek(1) == 0, br.Skip(1);
      // Six end-of-line codes end the page; so do the data.
      while (Mode == ieccittGroup3TwoD && SkipEOL(br)) twoD = br.Peek(1) == 0, br.Skip(1);
      if (br.Ended()) break;
      if (twoD)
        dec.Row2D();
      else
        dec.Row1D();
    } else if (Mode == ieccittGroup4) {
      // The block's end mark begins with an end-of-line code, so twelve bits are enough to
      // recognise it.
      if (br.Ended() || br.Peek(12) == 1) break;  // end of the facsimile block
      dec.Row2D();
    } else {
      if (br.Ended()) break;
      dec.Row1D();
      const uint64_t used = br.Used();
      // In this mode each row starts on a byte boundary: after 13 bits used, 3 are skipped.
      if (used & 7) br.Skip(static_cast<int>(8 - (used & 7)));
    }
    dec.Emit(Out + y * RowBytes, RowBytes);
  }
  return y;
}

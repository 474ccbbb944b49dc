// Markers and the sequential Huffman coding: ITU-T T.81 annexes B, C and F.
//
// libjpeg reports a fatal error by calling error_exit, which must not return;
// it is left with longjmp. DecodeBand is the only frame that the jump
// crosses back to, and it holds nothing with a destructor; the library's own
// frames are C, and our callbacks hold no such objects either.
#include "formats/jpeg/jpegbands.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

#include "formats/jpeg/jpegcodec.h"
#include "formats/jpeg/jpeghuffman.h"

namespace {

using iejpeg::THuffman;

// Room after the unstuffed data, read as zero bits: more than the most one
// MCU can take (ten blocks of 64 codes of at most 31 bits), so that the
// pass over the codes checks its position once an MCU.
constexpr size_t kTailRoom = 4096;
// Bands shorter than this many rows of MCUs cost more in overlap than they save.
constexpr int32_t kMinBandRows = 6;
constexpr size_t kSourceChunk = 65536;
// The most blocks an MCU may hold, as the library has it.
constexpr int32_t kMaxMcuBlocks = 10;

uint64_t LoadBE64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

// The next 57 bits of the data at bit Pos, at the top.
uint64_t Peek(const uint8_t* Bits, uint64_t Pos) { return LoadBE64(Bits + (Pos >> 3)) << (Pos & 7); }

struct TScanComponent {
  int32_t H = 1, V = 1;
  int32_t Dc = 0, Ac = 0;  // table numbers
};

// What the header says, as far as the pass over the codes needs it.
struct TLayout {
  int32_t Width = 0, Height = 0;
  int32_t Components = 0;
  TScanComponent Comp[3];
  THuffman DcTables[4], AcTables[4];
  int32_t McuRows = 0, McuCols = 0, McuHeight = 0;
  // The header each band starts with: everything the library needs of the
  // file's own, up to and including the scan header.
  std::vector<uint8_t> Header;
  size_t HeightAt = 0;  // the frame height's two bytes in Header
  size_t DataStart = 0;
};

// The markers up to the scan, for the files this covers. False for any other.
bool ReadLayout(const std::vector<uint8_t>& F, TLayout& L) {
  const size_t size = F.size();
  if (size < 4 || F[0] != 0xFF || F[1] != 0xD8) return false;
  L.Header = {0xFF, 0xD8};
  bool frame = false;
  int32_t ids[3] = {};
  size_t p = 2;
  for (;;) {
    if (p + 4 > size || F[p] != 0xFF) return false;  // anything between markers: leave it
    while (p < size && F[p] == 0xFF) ++p;
    if (p + 3 > size) return false;
    const uint8_t m = F[p++];
    const size_t len = size_t{F[p]} << 8 | F[p + 1];
    if (len < 2 || p + len > size) return false;
    const uint8_t* seg = F.data() + p + 2;
    const size_t segLen = len - 2;
    const size_t next = p + len;
    bool keep = false;
    if (m == 0xC0 || m == 0xC1) {
      if (frame || segLen < 6 || seg[0] != 8) return false;
      L.Height = seg[1] << 8 | seg[2];
      L.Width = seg[3] << 8 | seg[4];
      L.Components = seg[5];
      if (L.Width <= 0 || L.Height <= 0 || (L.Components != 1 && L.Components != 3) ||
          segLen != size_t(6 + 3 * L.Components))
        return false;
      for (int i = 0; i < L.Components; ++i) {
        ids[i] = seg[6 + 3 * i];
        L.Comp[i].H = seg[7 + 3 * i] >> 4;
        L.Comp[i].V = seg[7 + 3 * i] & 15;
        if (L.Comp[i].H < 1 || L.Comp[i].H > 4 || L.Comp[i].V < 1 || L.Comp[i].V > 4) return false;
      }
      L.HeightAt = L.Header.size() + 5;
      frame = keep = true;
    } else if ((m >= 0xC2 && m <= 0xCF && m != 0xC4 && m != 0xCC) || m == 0xDD) {
      // Progressive, lossless, arithmetic-coded, hierarchical; or a restart
      // interval, whose markers each band would have to meet where the whole
      // picture meets them.
      if (m != 0xDD || segLen != 2 || seg[0] != 0 || seg[1] != 0) return false;
      keep = true;
    } else if (m == 0xC4) {
      size_t i = 0;
      while (i < segLen) {
        if (i + 17 > segLen) return false;
        const int cls = seg[i] >> 4, id = seg[i] & 15;
        int count = 0;
        for (int k = 0; k < 16; ++k) count += seg[i + 1 + k];
        if (cls > 1 || id > 3 || count > 256 || i + 17 + size_t(count) > segLen) return false;
        THuffman& t = cls == 0 ? L.DcTables[id] : L.AcTables[id];
        if (!t.Build(seg + i + 1, seg + i + 17, count)) return false;
        // The library allows no DC category beyond 15.
        if (cls == 0)
          for (int k = 0; k < count; ++k)
            if (seg[i + 17 + k] > 15) return false;
        i += 17 + size_t(count);
      }
      keep = true;
    } else if (m == 0xDB || m == 0xE0 || m == 0xEE) {
      // Quantisation tables; JFIF and Adobe segments say which colour space
      // three components are in.
      keep = true;
    } else if (m == 0xDA) {
      if (!frame || segLen < 1) return false;
      const int ns = seg[0];
      if (ns != L.Components || segLen != size_t(4 + 2 * ns)) return false;
      for (int i = 0; i < ns; ++i) {
        if (seg[1 + 2 * i] != ids[i]) return false;  // the frame's order, which the MCU follows
        L.Comp[i].Dc = seg[2 + 2 * i] >> 4;
        L.Comp[i].Ac = seg[2 + 2 * i] & 15;
        if (L.Comp[i].Dc > 3 || L.Comp[i].Ac > 3 || !L.DcTables[L.Comp[i].Dc].Present ||
            !L.AcTables[L.Comp[i].Ac].Present)
          return false;
      }
      if (seg[1 + 2 * ns] != 0 || seg[2 + 2 * ns] != 63 || seg[3 + 2 * ns] != 0) return false;
      L.DataStart = next;
      keep = true;
    } else if (!((m >= 0xE1 && m <= 0xEF) || m == 0xFE)) {
      return false;  // a marker no baseline file has before its scan
    }
    if (keep) {
      L.Header.push_back(0xFF);
      L.Header.insert(L.Header.end(), F.begin() + static_cast<ptrdiff_t>(p - 1),
                      F.begin() + static_cast<ptrdiff_t>(next));
    }
    if (m == 0xDA) break;
    p = next;
  }
  int32_t maxH = 1, maxV = 1;
  for (int i = 0; i < L.Components; ++i) {
    maxH = std::max(maxH, L.Comp[i].H);
    maxV = std::max(maxV, L.Comp[i].V);
  }
  if (L.Components == 1) {
    // One component is coded block by block whatever its sampling; the
    // library's rows of MCUs are then its sampling's rows of blocks.
    if (L.Comp[0].H != 1 || L.Comp[0].V != 1) return false;
    L.McuHeight = 8;
    L.McuCols = (L.Width + 7) / 8;
  } else {
    int32_t blocks = 0;
    for (int i = 0; i < 3; ++i) {
      if (maxH % L.Comp[i].H || maxV % L.Comp[i].V) return false;
      blocks += L.Comp[i].H * L.Comp[i].V;
    }
    // More, and the library refuses the file; the room after the data
    // holds what an MCU of this many can take.
    if (blocks > kMaxMcuBlocks) return false;
    L.McuHeight = 8 * maxV;
    L.McuCols = (L.Width + 8 * maxH - 1) / (8 * maxH);
  }
  L.McuRows = (L.Height + L.McuHeight - 1) / L.McuHeight;
  return true;
}

// Removes the stuffed zero bytes of the entropy-coded data from Start on, in
// place, up to the marker that ends them. Returns the length of the data
// left; Marker is the ending marker's code (0 when the file ends first).
size_t Unstuff(std::vector<uint8_t>& F, size_t Start, uint8_t& Marker) {
  uint8_t* d = F.data();
  const size_t size = F.size();
  size_t r = Start, w = Start;
  Marker = 0;
  while (r < size) {
    const void* ff = std::memchr(d + r, 0xFF, size - r);
    const size_t n = (ff ? static_cast<const uint8_t*>(ff) - d : static_cast<ptrdiff_t>(size)) - r;
    if (w != r) std::memmove(d + w, d + r, n);
    w += n;
    r += n;
    if (r >= size) break;
    size_t q = r + 1;  // fill bytes before a marker, as the library skips them
    while (q < size && d[q] == 0xFF) ++q;
    if (q >= size) break;
    if (d[q] == 0) {
      d[w++] = 0xFF;
      r = q + 1;
      continue;
    }
    Marker = d[q];
    break;
  }
  return w - Start;
}

struct TCheckpoint {
  uint64_t Bit = 0;
  int32_t Dc[3] = {};
};

// A table of the codes of up to 11 bits by their first 11 bits, each entry
// what the pass needs of it: the bits it takes with the extra bits after it
// (low six bits) and, above, its number (a DC table) or how far it moves
// through the block (an AC table: 0 for the end of the block). 0: a longer
// code, or none.
struct TSkipTable {
  static constexpr int kBits = 11;
  uint16_t Entry[1 << kBits] = {};

  void Build(const THuffman& H, bool Ac) {
    for (uint32_t i = 0; i < (1u << kBits); ++i) {
      int length = 0;
      const int v = H.Decode(uint64_t{i} << (64 - kBits), length);
      if (v < 0 || length > kBits) continue;
      const int extra = v & 15;
      const int move = !Ac ? v : extra ? (v >> 4) + 1 : v == 0xF0 ? 16 : 0;
      Entry[i] = static_cast<uint16_t>((length + (Ac ? extra : v)) | move << 6);
    }
  }
};

// The pass over the codes: where each row of MCUs begins, with the DC
// predictions there, and whether every code is valid and the data end with
// the last MCU. The bits are kept in a register, refilled a few bytes at a
// time; the tables take a code and its extra bits in one step.
class TCodePass {
 public:
  TCodePass(const TLayout& L, const uint8_t* Bits, uint64_t BitLength)
      : fL(L), fBits(Bits), fNext(Bits), fEnd(BitLength) {
    for (int i = 0; i < 4; ++i) {
      if (L.DcTables[i].Present) fDcSkip[i].Build(L.DcTables[i], false);
      if (L.AcTables[i].Present) fAcSkip[i].Build(L.AcTables[i], true);
    }
    Refill();
  }

  // Reads a row of MCUs; false on a bad code or data that run out.
  bool Row() {
    for (int32_t x = 0; x < fL.McuCols; ++x) {
      for (int32_t c = 0; c < fL.Components; ++c) {
        const TScanComponent& k = fL.Comp[c];
        const int blocks = fL.Components == 1 ? 1 : k.H * k.V;
        for (int b = 0; b < blocks; ++b)
          if (!Block(c, k)) return false;
      }
      if (Position() > fEnd) return false;
    }
    return true;
  }
  TCheckpoint Here() const {
    TCheckpoint p;
    p.Bit = Position();
    std::copy(std::begin(fDc), std::end(fDc), p.Dc);
    return p;
  }
  // All the data used up, but for the padding of the last byte.
  bool AtEnd() const { return Position() <= fEnd && fEnd - Position() < 8; }

 private:
  uint64_t Position() const {
    return static_cast<uint64_t>(fNext - fBits) * 8 - static_cast<uint64_t>(fCount);
  }
  // At least 56 bits in the register after it.
  void Refill() {
    fAcc |= LoadBE64(fNext) >> fCount;
    fNext += (63 - fCount) >> 3;
    fCount |= 56;
  }
  void Take(int N) {
    fAcc <<= N;
    fCount -= N;
  }
  // A code longer than the tables hold, read through the whole table.
  int Slow(const THuffman& H) {
    int length = 0;
    const int v = H.Decode(fAcc, length);
    if (v >= 0) Take(length);
    return v;
  }

  bool Block(int32_t C, const TScanComponent& K) {
    if (fCount < 32) Refill();
    const uint16_t e = fDcSkip[K.Dc].Entry[fAcc >> (64 - TSkipTable::kBits)];
    int s;
    if (e) {
      s = e >> 6;
      const int length = (e & 63) - s;
      Take(length);
    } else {
      s = Slow(fL.DcTables[K.Dc]);
      if (s < 0) return false;
    }
    if (s) {
      const int32_t r = static_cast<int32_t>(fAcc >> (64 - s));
      Take(s);
      // The coded difference: values below half the range are negative.
      const int32_t diff = r < (1 << (s - 1)) ? r - (1 << s) + 1 : r;
      fDc[C] = static_cast<int32_t>(static_cast<uint32_t>(fDc[C]) + static_cast<uint32_t>(diff));
    }
    const TSkipTable& ac = fAcSkip[K.Ac];
    for (int k = 1; k < 64;) {
      if (fCount < 32) Refill();
      const uint16_t a = ac.Entry[fAcc >> (64 - TSkipTable::kBits)];
      int move;
      if (a) {
        Take(a & 63);
        move = a >> 6;
      } else {
        const int rs = Slow(fL.AcTables[K.Ac]);
        if (rs < 0) return false;
        if (fCount < 32) Refill();
        Take(rs & 15);
        move = rs & 15 ? (rs >> 4) + 1 : rs == 0xF0 ? 16 : 0;
      }
      if (move == 0) break;  // end of block
      k += move;
    }
    return true;
  }

  const TLayout& fL;
  const uint8_t* fBits;
  const uint8_t* fNext;
  uint64_t fEnd;
  uint64_t fAcc = 0;
  int fCount = 0;
  int32_t fDc[3] = {};
  TSkipTable fDcSkip[4], fAcSkip[4];
};

// Writes a byte in every page of rows First .. First + Count of the output
// (the band's own rows) until Ready says the band can begin. Fresh memory
// costs the system time on first write, more where it has to fetch it back
// first; this spends that time while the band waits anyway. A fault takes
// no lock that the other threads' requests of memory wait for, as asking
// the system for the range would.
void PrefaultRows(const TIEJPEGBandsOutput& Out, int32_t First, int32_t Count,
                  const std::atomic<bool>& Ready) {
  if (Count <= 0) return;
  uint8_t* a = Out.Row0 + int64_t{First} * Out.RowStep;
  uint8_t* b = Out.Row0 + int64_t{First + Count - 1} * Out.RowStep;
  const int64_t rowBytes = int64_t{Out.Width} * (Out.Gray ? 1 : 3);
  volatile uint8_t* p = std::min(a, b);
  volatile uint8_t* const end = std::max(a, b) + rowBytes;
  constexpr uintptr_t kPage = 4096;
  for (int n = 0; p < end; ++n) {
    if ((n & 63) == 0 && Ready.load(std::memory_order_relaxed)) return;
    *p = 0;
    p = reinterpret_cast<volatile uint8_t*>((reinterpret_cast<uintptr_t>(p) | (kPage - 1)) + 1);
  }
}

// --- one band through the library ---------------------------------------------------

struct TBandJob {
  const uint8_t* Header = nullptr;  // with the band's height
  size_t HeaderLength = 0;
  const uint8_t* Bits = nullptr;
  uint64_t BitBegin = 0, BitEnd = 0;
  int32_t Dc[3] = {};
  uint32_t FrameHeight = 0;
  const TIEJPEGBandsOutput* Out = nullptr;
  int32_t SkipRows = 0;   // the overlap above, thrown away
  int32_t KeepRows = 0;   // then these, to the picture's rows from FirstRow
  int32_t FirstRow = 0;
  uint8_t* Scratch = nullptr;  // a row for the rows thrown away
  uint8_t* Work = nullptr;     // 16 rows for the library's, where they are converted
  const std::atomic<bool>* Stop = nullptr;
  // The library's entropy decoder, whose MCUs get the predictions added.
  boolean (*Decode)(j_decompress_ptr, JBLOCKROW*) = nullptr;
};

struct TBandError {
  jpeg_error_mgr Pub;  // first: libjpeg hands back a pointer to it
  std::jmp_buf Jump;
  int32_t Warnings;
};

struct TBandSource {
  jpeg_source_mgr Pub;  // first, as above
  TBandJob* Job;
  int Phase;  // 0: the header next, 1: data, 2: ended
  uint64_t Bit;
  JOCTET Buffer[kSourceChunk + 4];
};

[[noreturn]] void BandErrorExit(j_common_ptr c) {
  std::longjmp(reinterpret_cast<TBandError*>(c->err)->Jump, 1);
}
void BandMessage(j_common_ptr c, int Level) {
  if (Level < 0) ++reinterpret_cast<TBandError*>(c->err)->Warnings;
}
void BandOutput(j_common_ptr) {}

void BandInitSource(j_decompress_ptr) {}
void BandTermSource(j_decompress_ptr) {}

// The header, then the data from the band's first bit, a byte at a time
// realigned and stuffed again, then the end-of-image marker.
boolean BandFill(j_decompress_ptr c) {
  TBandSource* s = reinterpret_cast<TBandSource*>(c->src);
  const TBandJob& j = *s->Job;
  if (s->Phase == 0) {
    s->Phase = 1;
    s->Pub.next_input_byte = j.Header;
    s->Pub.bytes_in_buffer = j.HeaderLength;
    return TRUE;
  }
  JOCTET* out = s->Buffer;
  if (s->Phase == 1) {
    JOCTET* const stop = s->Buffer + kSourceChunk;
    uint64_t bit = s->Bit;
    while (out < stop && bit < j.BitEnd) {
      uint8_t b = static_cast<uint8_t>(Peek(j.Bits, bit) >> 56);
      if (j.BitEnd - bit < 8) {
        b |= static_cast<uint8_t>(0xFF >> (j.BitEnd - bit));  // padding, as encoders write it
        bit = j.BitEnd;
      } else {
        bit += 8;
      }
      *out++ = b;
      if (b == 0xFF) *out++ = 0;
    }
    s->Bit = bit;
    if (bit >= j.BitEnd) {
      *out++ = 0xFF;
      *out++ = JPEG_EOI;
      s->Phase = 2;
    }
    if (out > s->Buffer) {
      s->Pub.next_input_byte = s->Buffer;
      s->Pub.bytes_in_buffer = static_cast<size_t>(out - s->Buffer);
      return TRUE;
    }
  }
  // Past the data: the library wanted more than the band holds.
  WARNMS(c, JWRN_JPEG_EOF);
  s->Buffer[0] = 0xFF;
  s->Buffer[1] = JPEG_EOI;
  s->Pub.next_input_byte = s->Buffer;
  s->Pub.bytes_in_buffer = 2;
  return TRUE;
}

void BandSkip(j_decompress_ptr c, long Count) {
  TBandSource* s = reinterpret_cast<TBandSource*>(c->src);
  while (Count > 0) {
    if (s->Pub.bytes_in_buffer == 0) BandFill(c);
    const size_t n = std::min(static_cast<size_t>(Count), s->Pub.bytes_in_buffer);
    s->Pub.next_input_byte += n;
    s->Pub.bytes_in_buffer -= n;
    Count -= static_cast<long>(n);
  }
}

// The start of libjpeg's entropy decoder, the same in every version of the
// library; the rest of it is the library's own.
struct TEntropyDecoderHead {
  void (*StartPass)(j_decompress_ptr);
  boolean (*DecodeMcu)(j_decompress_ptr, JBLOCKROW*);
};

boolean DecodeMcuWithPredictions(j_decompress_ptr c, JBLOCKROW* Blocks) {
  const TBandJob& j = *static_cast<const TBandJob*>(c->client_data);
  if (!j.Decode(c, Blocks)) return FALSE;
  for (int b = 0; b < c->blocks_in_MCU; ++b) {
    JCOEF& dc = Blocks[b][0][0];
    dc = static_cast<JCOEF>(dc + j.Dc[c->MCU_membership[b]]);
  }
  return TRUE;
}

// The picture's row for the band's output row Row (past the overlap).
uint8_t* PictureRow(const TBandJob& J, int32_t Row) {
  return J.Out->Row0 + int64_t{J.FirstRow + Row - J.SkipRows} * J.Out->RowStep;
}

// Decodes one band into its rows. True when every row came without a
// warning of the library.
bool DecodeBand(TBandJob* Job) {
  jpeg_decompress_struct c;
  TBandError e;
  TBandSource* src = static_cast<TBandSource*>(std::malloc(sizeof(TBandSource)));
  if (!src) return false;
  std::memset(&c, 0, sizeof c);
  std::memset(&e, 0, sizeof e);
  c.err = jpeg_std_error(&e.Pub);
  e.Pub.error_exit = BandErrorExit;
  e.Pub.emit_message = BandMessage;
  e.Pub.output_message = BandOutput;
  if (setjmp(e.Jump) != 0) {
    jpeg_destroy_decompress(&c);
    std::free(src);
    return false;
  }
  jpeg_create_decompress(&c);
  std::memset(src, 0, sizeof *src);
  src->Pub.init_source = BandInitSource;
  src->Pub.fill_input_buffer = BandFill;
  src->Pub.skip_input_data = BandSkip;
  src->Pub.resync_to_restart = jpeg_resync_to_restart;
  src->Pub.term_source = BandTermSource;
  src->Job = Job;
  src->Bit = Job->BitBegin;
  c.src = &src->Pub;
  c.client_data = Job;
  jpeg_read_header(&c, TRUE);
  const TIEJPEGBandsOutput& o = *Job->Out;
  bool ok = static_cast<int32_t>(c.jpeg_color_space) == o.ColorSpace &&
            c.image_height == Job->FrameHeight;
  if (ok) {
    c.out_color_space = o.Gray ? JCS_GRAYSCALE : JCS_EXT_BGR;
    c.dct_method = o.DCTMethod == iejdctIFast   ? JDCT_IFAST
                   : o.DCTMethod == iejdctFloat ? JDCT_FLOAT
                                                : JDCT_ISLOW;
    c.scale_num = 1;
    c.scale_denom = o.ScaleDenominator;
    jpeg_start_decompress(&c);
    auto* head = reinterpret_cast<TEntropyDecoderHead*>(c.entropy);
    ok = head && head->DecodeMcu && static_cast<int32_t>(c.output_width) == o.Width &&
         static_cast<int64_t>(c.output_height) >= int64_t{Job->SkipRows} + Job->KeepRows;
    if (ok) {
      Job->Decode = head->DecodeMcu;
      head->DecodeMcu = DecodeMcuWithPredictions;
    }
  }
  const int32_t warned = e.Warnings;
  const int32_t total = Job->SkipRows + Job->KeepRows;
  while (ok && static_cast<int32_t>(c.output_scanline) < total) {
    if (Job->Stop->load(std::memory_order_relaxed)) {
      ok = false;
      break;
    }
    JSAMPROW rows[16];
    const int32_t at = static_cast<int32_t>(c.output_scanline);
    const int32_t n = std::min(total - at, 16);
    const int64_t workBytes = int64_t{o.Width} * (o.Gray ? 1 : 3);
    for (int32_t i = 0; i < n; ++i)
      rows[i] = at + i < Job->SkipRows ? Job->Scratch
                : o.Convert            ? Job->Work + i * workBytes
                                       : PictureRow(*Job, at + i);
    const int32_t got = static_cast<int32_t>(jpeg_read_scanlines(&c, rows, static_cast<JDIMENSION>(n)));
    if (got == 0) ok = false;
    if (o.Convert)
      for (int32_t i = 0; i < got; ++i)
        if (at + i >= Job->SkipRows) (*o.Convert)(rows[i], PictureRow(*Job, at + i));
  }
  ok = ok && e.Warnings == warned;
  jpeg_destroy_decompress(&c);
  std::free(src);
  return ok;
}

}  // namespace

TIEJPEGBandsResult IEDecodeJPEGInBands(std::vector<uint8_t>& File, const TIEJPEGBandsOutput& Out,
                                       int32_t Bands,
                                       const std::function<bool(double)>& KeepGoing) {
  using R = TIEJPEGBandsResult;
  TLayout L;
  if (Bands < 1 || !Out.Row0 || !ReadLayout(File, L)) return R::NotTaken;
  const uint32_t d = Out.ScaleDenominator;
  if ((d != 1 && d != 2 && d != 4 && d != 8) ||
      Out.Width != static_cast<int32_t>((L.Width + d - 1) / d) ||
      Out.Height != static_cast<int32_t>((L.Height + d - 1) / d) || (Out.Gray && L.Components != 1))
    return R::NotTaken;
  uint8_t marker = 0;
  const size_t length = Unstuff(File, L.DataStart, marker);
  // Only data that end at the end-of-image marker decode without a word
  // from the library.
  if (marker != JPEG_EOI) return R::NotTaken;
  File.resize(L.DataStart + length);
  File.resize(File.size() + kTailRoom, 0);
  const uint8_t* bits = File.data() + L.DataStart;
  const uint64_t bitLength = uint64_t{length} * 8;

  // The bands: each a share of the rows still left, so that they shrink
  // towards the end. A band can begin only once the pass over the codes has
  // reached it, and the last ones are short: the picture is done soon after
  // the pass is.
  const int32_t threads = std::max(1, std::min(Bands, L.McuRows / kMinBandRows));
  if (threads < 2) return R::NotTaken;  // one band would only add the pass
  std::vector<int32_t> starts = {0};  // band k keeps rows Starts[k] .. Starts[k + 1]
  {
    // The first bands begin at once or soon, before their pages could be
    // asked for: they start small and grow to the share.
    const double share = threads > 4 ? 0.25 : threads > 1 ? 0.5 : 1.0;
    int32_t at = 0;
    for (int32_t k = 1; at < L.McuRows; ++k) {
      const double part = std::min(share * (L.McuRows - at), share / 3 * k * L.McuRows);
      int32_t n = std::max(kMinBandRows, static_cast<int32_t>(part));
      if (L.McuRows - at - n < kMinBandRows) n = L.McuRows - at;
      at += n;
      starts.push_back(at);
    }
  }
  Bands = static_cast<int32_t>(starts.size()) - 1;
  const int32_t rowsPerMcu = L.McuHeight / static_cast<int32_t>(d);

  std::vector<TCheckpoint> checkpoints(static_cast<size_t>(Bands));
  std::unique_ptr<std::atomic<bool>[]> ready(new std::atomic<bool>[static_cast<size_t>(Bands)]);
  for (int32_t k = 0; k < Bands; ++k) ready[static_cast<size_t>(k)] = false;
  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<bool> stop{false};
  std::atomic<bool> failed{false};
  std::atomic<int32_t> nextBand{0};
  ready[0] = true;  // the first band starts where the data do
  // Under the lock, so that no band between its look and its wait misses it.
  auto halt = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop.store(true);
    }
    changed.notify_all();
  };

  auto runBands = [&] {
    std::vector<uint8_t> header, scratch(static_cast<size_t>(Out.Width) * (Out.Gray ? 1 : 3));
    std::vector<uint8_t> work(Out.Convert ? scratch.size() * 16 : 0);
    for (;;) {
      const int32_t k = nextBand.fetch_add(1);
      if (k >= Bands) return;
      const size_t kk = static_cast<size_t>(k);
      const int32_t keepFrom = starts[kk];
      const int32_t keepTo = starts[kk + 1];
      const int32_t from = std::max(keepFrom - 1, 0);
      const int32_t to = std::min(keepTo + 1, L.McuRows);
      const uint32_t frameHeight = to == L.McuRows
                                       ? static_cast<uint32_t>(L.Height - from * L.McuHeight)
                                       : static_cast<uint32_t>((to - from) * L.McuHeight);
      TBandJob job;
      job.FrameHeight = frameHeight;
      job.Out = &Out;
      job.SkipRows = (keepFrom - from) * rowsPerMcu;
      job.FirstRow = keepFrom * rowsPerMcu;
      job.KeepRows = (k == Bands - 1 ? Out.Height : keepTo * rowsPerMcu) - job.FirstRow;
      job.Scratch = scratch.data();
      job.Work = work.data();
      job.Stop = &stop;
      PrefaultRows(Out, job.FirstRow, job.KeepRows, ready[kk]);
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return ready[kk].load() || stop.load(); });
      }
      if (stop.load()) return;
      header = L.Header;
      header[L.HeightAt] = static_cast<uint8_t>(frameHeight >> 8);
      header[L.HeightAt + 1] = static_cast<uint8_t>(frameHeight);
      job.Header = header.data();
      job.HeaderLength = header.size();
      job.Bits = bits;
      job.BitBegin = checkpoints[kk].Bit;
      job.BitEnd = bitLength;
      std::copy(std::begin(checkpoints[kk].Dc), std::end(checkpoints[kk].Dc), job.Dc);
      if (!DecodeBand(&job)) {
        failed.store(true);
        halt();
        return;
      }
    }
  };
  bool started = false;  // every thread made: the system's memory map is left alone from then
  auto runBandsOrFail = [&] {
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return started; });
    }
    try {
      runBands();
    } catch (...) {
      // Out of memory for a row: the picture is decoded as usual instead.
      failed.store(true);
      halt();
    }
  };

  std::vector<std::thread> workers;
  try {
    for (int32_t t = 1; t < threads; ++t) workers.emplace_back(runBandsOrFail);
  } catch (...) {
    // Fewer threads: the bands wait for a thread that is free.
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    started = true;
  }
  changed.notify_all();
  // The pass over the codes, on this thread; band by band as their first
  // rows come, a band waiting for its checkpoint begins.
  TCodePass pass(L, bits, bitLength);
  bool good = true, stopped = false;
  int32_t band = 1;
  for (int32_t row = 0; row < L.McuRows && good; ++row) {
    if (band < Bands && row == starts[static_cast<size_t>(band)] - 1) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        checkpoints[static_cast<size_t>(band)] = pass.Here();
        ready[static_cast<size_t>(band)] = true;
      }
      changed.notify_all();
      ++band;
    }
    good = pass.Row() && !stop.load(std::memory_order_relaxed);
    if (good && (row & 31) == 31 && !KeepGoing(0.5 * row / L.McuRows)) stopped = true;
    if (stopped) good = false;
  }
  good = good && pass.AtEnd();
  if (!good) halt();
  runBandsOrFail();
  for (std::thread& t : workers) t.join();
  if (stopped) return R::Stopped;
  if (!good || failed.load()) return R::NotTaken;
  if (!KeepGoing(1.0)) return R::Stopped;
  return R::Done;
}

#include "formats/tiff/tiffdecompress.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "bitmap/iebitmap.h"
#include "formats/common/msbbitreader.h"
#include "formats/common/packbits.h"
#include "formats/gif/giflzw.h"
#include "formats/jpeg/jpegcodec.h"
#include "formats/jpeg/jpegreader.h"
#include "formats/tiff/ccitt.h"
#include "formats/tiff/tiffifd.h"
#include "io/ioparams.h"
#include "io/stream.h"

namespace {


// Only the schemes that store exact sample values can carry a predictor.
bool PredictorApplies(const TIETIFFChunkInfo& Info) {
  return Info.Compression == 5 || Info.Compression == 8 || Info.Compression == 32946;
}

// Trims Out to the bytes produced and undoes the predictor on the whole rows.
void Finish(const TIETIFFChunkInfo& Info, std::vector<uint8_t>& Out, int64_t Produced) {
  Out.resize(static_cast<size_t>(std::max<int64_t>(0, Produced)));
  if (PredictorApplies(Info) && Info.RowBytes > 0)
    UndoTIFFPredictor(Info, Out.data(), Produced / Info.RowBytes);
}

template <typename T>
inline T Load(const uint8_t* p, bool le) {
  return static_cast<T>(IETIFFLoad(p, static_cast<int>(sizeof(T)), le));
}

template <typename T>
inline void Store(uint8_t* p, T v, bool le) {
  for (size_t i = 0; i < sizeof(T); ++i) {
    const size_t at = le ? i : sizeof(T) - 1 - i;
    p[at] = static_cast<uint8_t>(v >> (8 * i));
  }
}

template <typename T>
void UndoHorizontalWords(uint8_t* row, int64_t count, int32_t spp, bool le) {
  constexpr size_t n = sizeof(T);
  for (int64_t i = spp; i < count; ++i) {
    uint8_t* p = row + i * n;
    Store<T>(p, static_cast<T>(Load<T>(p, le) + Load<T>(p - spp * n, le)), le);
  }
}

}  // namespace

void UndoTIFFPredictor(const TIETIFFChunkInfo& Info, uint8_t* Data, int64_t Rows) {
  const int32_t spp = std::max(1, Info.SamplesPerPixel);
  const int64_t count = Info.Width * spp;  // samples of one row
  if (Info.Predictor == 2) {
    if (Info.BitsPerSample == 8) {
      const int64_t n = std::min(count, Info.RowBytes);
      for (int64_t r = 0; r < Rows; ++r) {
        uint8_t* row = Data + r * Info.RowBytes;
        if (spp == 3) {
          uint8_t a = row[0], b = row[1], c = row[2];
          for (int64_t i = 3; i + 2 < n; i += 3) {
            row[i] = a = static_cast<uint8_t>(row[i] + a);
            row[i + 1] = b = static_cast<uint8_t>(row[i + 1] + b);
            row[i + 2] = c = static_cast<uint8_t>(row[i + 2] + c);
          }
        } else {
          for (int64_t i = spp; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - spp]);
        }
      }
    } else if (Info.BitsPerSample == 16 || Info.BitsPerSample == 32 || Info.BitsPerSample == 64) {
      const int64_t bytes = Info.BitsPerSample / 8;
      const int64_t n = std::min(count, Info.RowBytes / bytes);
      for (int64_t r = 0; r < Rows; ++r) {
        uint8_t* row = Data + r * Info.RowBytes;
        if (bytes == 2)
          UndoHorizontalWords<uint16_t>(row, n, spp, Info.LittleEndian);
        else if (bytes == 4)
          UndoHorizontalWords<uint32_t>(row, n, spp, Info.LittleEndian);
        else
          UndoHorizontalWords<uint64_t>(row, n, spp, Info.LittleEndian);
      }
    }
  } else if (Info.Predictor == 3) {
    const int64_t bytes = Info.BitsPerSample / 8;
    if (bytes < 1 || Info.BitsPerSample % 8 != 0) return;
    const int64_t len = count * bytes;
    if (len > Info.RowBytes) return;
    std::vector<uint8_t> tmp(static_cast<size_t>(len));
    for (int64_t r = 0; r < Rows; ++r) {
      uint8_t* row = Data + r * Info.RowBytes;
      for (int64_t i = spp; i < len; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - spp]);
      std::memcpy(tmp.data(), row, static_cast<size_t>(len));
      // The bytes of each value were stored as planes, the most significant
      // plane first; they go back in the file's byte order.
      for (int64_t v = 0; v < count; ++v)
        for (int64_t k = 0; k < bytes; ++k) {
          const int64_t at = Info.LittleEndian ? bytes - 1 - k : k;
          row[v * bytes + at] = tmp[static_cast<size_t>(k * count + v)];
        }
      if (bytes == 4) {
        for (int64_t v = 0; v < count; ++v) {
          uint8_t* p = row + v * 4;
          const uint32_t u = Load<uint32_t>(p, Info.LittleEndian);
          float f;
          std::memcpy(&f, &u, 4);
          if ((u & 0x7F800000u) == 0x7F800000u || f > 1.0f)
            f = 1.0f;
          else if (f < 0.0f)
            f = 0.0f;
          uint32_t w;
          std::memcpy(&w, &f, 4);
          Store<uint32_t>(p, w, Info.LittleEndian);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// PackBits

bool IETIFFDecodePackBits(const TIETIFFChunkInfo& Info, const uint8_t* In, size_t InSize,
                          std::vector<uint8_t>& Out) {
  const int64_t cap = IETIFFDecodedCap(Info, static_cast<int64_t>(InSize));
  Out.resize(static_cast<size_t>(cap));
  const int64_t n = IEDecodePackBits(In, static_cast<int64_t>(InSize), Out.data(), cap);
  Out.resize(static_cast<size_t>(n));
  return true;
}

// ---------------------------------------------------------------------------
// LZW

int64_t IEDecodeTIFFLZW(const uint8_t* In, size_t InSize, uint8_t* Out, int64_t OutSize,
                        int64_t& Produced) {
  // Each table entry is a string already in the output: where it starts and
  // how long it is. Copying from the output is cheaper than walking prefix
  // chains, and a new entry is always the previous string grown by one byte,
  // which the output holds right after it.
  constexpr int kClear = 256, kEnd = 257, kFirst = 258, kTable = 4096;
  std::unique_ptr<int64_t[]> off(new int64_t[kTable]);
  std::unique_ptr<uint32_t[]> len(new uint32_t[kTable]);
  TIEMsbBitReader bits(In, InSize);
  int64_t pos = 0;
  int next = kFirst, width = 9;
  int64_t prevOff = -1;
  uint32_t prevLen = 0;
  // A code cut short by the end of the data is no code.
  auto read = [&](int& code) {
    if (bits.Left() < static_cast<uint64_t>(width)) return false;
    code = static_cast<int>(bits.Peek(width));
    bits.Skip(width);
    return true;
  };
  auto add = [&]() {
    if (next >= kTable) return false;
    off[next] = prevOff;
    len[next] = prevLen + 1;
    ++next;
    if (next == 511)
      width = 10;
    else if (next == 1023)
      width = 11;
    else if (next == 2047)
      width = 12;
    return true;
  };
  auto copy = [&](int64_t from, uint32_t n) {
    uint8_t* d = Out + pos;
    const uint8_t* s = Out + from;
    if (n <= 16 && pos + 16 <= OutSize) {
      // Whole words: the bytes past n are rewritten by the strings that follow.
      uint64_t a, b;
      std::memcpy(&a, s, 8);
      std::memcpy(&b, s + 8, 8);
      std::memcpy(d, &a, 8);
      std::memcpy(d + 8, &b, 8);
    } else {
      std::memcpy(d, s, static_cast<size_t>(std::min<int64_t>(n, OutSize - pos)));
    }
  };
  int64_t result = 0;
  int code;
  while (pos < OutSize && read(code)) {
    if (code == kEnd) break;
    if (code == kClear) {
      next = kFirst, width = 9;
      // Writers may repeat the Clear code; each repeat only clears again.
      bool more;
      while ((more = read(code)) && code == kClear) {
      }
      if (!more || code == kEnd) break;
      if (code >= kFirst) {
        result = -1;
        break;
      }
      Out[pos] = static_cast<uint8_t>(code);
      prevOff = pos++, prevLen = 1;
      continue;
    }
    if (code < 256) {
      if (prevOff >= 0 && !add()) {
        result = -1;
        break;
      }
      Out[pos] = static_cast<uint8_t>(code);
      prevOff = pos++, prevLen = 1;
    } else if (code < next) {
      if (prevOff >= 0 && !add()) {
        result = -1;
        break;
      }
      const uint32_t n = len[code];
      copy(off[code], n);
      prevOff = pos, prevLen = n;
      pos = std::min<int64_t>(OutSize, pos + n);
    } else if (code == next && prevOff >= 0) {
      if (!add()) {
        result = -1;
        break;
      }
      // The previous string and its own first byte.
      const uint32_t n = prevLen + 1;
      const uint8_t first = Out[prevOff];
      copy(prevOff, prevLen);
      if (pos + prevLen < OutSize) Out[pos + prevLen] = first;
      prevOff = pos, prevLen = n;
      pos = std::min<int64_t>(OutSize, pos + n);
    } else {
      break;  // past the table: the data ends here
    }
  }
  Produced = pos;
  return result < 0 ? -1 : pos;
}

bool IETIFFDecodeLZW(const TIETIFFChunkInfo& Info, const uint8_t* In, size_t InSize,
                     std::vector<uint8_t>& Out) {
  const int64_t cap = IETIFFDecodedCap(Info, static_cast<int64_t>(InSize));
  Out.resize(static_cast<size_t>(cap));
  // Old writers packed their codes least significant bit first, as GIF does;
  // their strips start with a clear code that reads as 0x00 0x01 that way.
  if (InSize >= 2 && In[0] == 0 && (In[1] & 1)) {
    const TIELZWStatus s = IEDecodeLZW(In, static_cast<int64_t>(InSize), 8, Out.data(), cap);
    Finish(Info, Out, s.Written);
    return s.Result != ielzwBadCode && s.Result != ielzwBadCodeSize;
  }
  int64_t produced = 0;
  const int64_t r = IEDecodeTIFFLZW(In, InSize, Out.data(), cap, produced);
  Finish(Info, Out, produced);
  return r >= 0;
}

// ---------------------------------------------------------------------------
// Deflate

bool IETIFFDecodeDeflate(const TIETIFFChunkInfo& Info, const uint8_t* In, size_t InSize,
                         std::vector<uint8_t>& Out) {
  const int64_t cap = IETIFFDecodedCap(Info, static_cast<int64_t>(InSize));
  Out.resize(static_cast<size_t>(cap));
  // The stream's header is checked here and its checksum not at all: the
  // checksum costs a tenth of the time and the rows show damage anyway.
  if (InSize < 2 || (In[0] & 0x0F) != 8 || (In[0] >> 4) > 7 || (In[1] & 0x20) ||
      ((In[0] << 8) | In[1]) % 31 != 0)
    return false;
  In += 2, InSize -= 2;
  // libdeflate inflates a whole strip about twice as fast as zlib; damaged
  // data goes on to zlib, which keeps the rows decoded before the damage.
  thread_local std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> fast(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  if (fast) {
    size_t got = 0;
    const libdeflate_result r =
        libdeflate_deflate_decompress(fast.get(), In, InSize, Out.data(), Out.size(), &got);
    if (r == LIBDEFLATE_SUCCESS || r == LIBDEFLATE_INSUFFICIENT_SPACE) {
      Finish(Info, Out, r == LIBDEFLATE_SUCCESS ? static_cast<int64_t>(got) : cap);
      return true;
    }
  }
  z_stream zs{};
  if (inflateInit2(&zs, -15) != Z_OK) return false;
  constexpr size_t kStep = std::numeric_limits<uInt>::max();
  size_t inLeft = InSize, outLeft = static_cast<size_t>(cap);
  zs.next_in = const_cast<Bytef*>(In);
  zs.next_out = Out.data();
  int r = Z_OK;
  while (true) {
    if (zs.avail_in == 0 && inLeft > 0) {
      zs.avail_in = static_cast<uInt>(std::min(inLeft, kStep));
      inLeft -= zs.avail_in;
    }
    if (zs.avail_out == 0 && outLeft > 0) {
      zs.avail_out = static_cast<uInt>(std::min(outLeft, kStep));
      outLeft -= zs.avail_out;
    }
    r = inflate(&zs, Z_NO_FLUSH);
    if (r != Z_OK) break;
    if (zs.avail_out == 0 && outLeft == 0) break;
    if (zs.avail_in == 0 && inLeft == 0) break;
  }
  const int64_t produced = static_cast<int64_t>(zs.total_out);
  inflateEnd(&zs);
  Finish(Info, Out, produced);
  // Damaged data keeps what it gave, and the rows it lacks read as a short
  // strip; data that gives nothing at all is not a zlib stream.
  if (r == Z_STREAM_END || r == Z_OK) return true;
  return produced > 0 && (r == Z_DATA_ERROR || r == Z_BUF_ERROR || r == Z_MEM_ERROR);
}

// ---------------------------------------------------------------------------
// JPEG


bool IETIFFDecodeJPEG(const TIETIFFChunkInfo& Info, const uint8_t* In, size_t InSize,
                      std::vector<uint8_t>& Out) {
  const std::vector<uint8_t>* tables =
      Info.JPEGTables && !Info.JPEGTables->empty() ? Info.JPEGTables : nullptr;
  // RGB data is coded untransformed; the codec must not take it for YCbCr.
  return IETIFFDecodeJPEGStream(Info, In, InSize, tables, Info.Photometric == 2, Out);
}

bool IETIFFDecodeJPEGStream(const TIETIFFChunkInfo& Info, const uint8_t* In, size_t InSize,
                            const std::vector<uint8_t>* Tables, bool Untransformed,
                            std::vector<uint8_t>& Out) {
  Out.clear();
  const int32_t spp = Info.SamplesPerPixel;
  if (Info.BitsPerSample != 8 || (spp != 1 && spp != 3 && spp != 4)) return false;
  const std::vector<uint8_t>* tables = Tables;
  TIEJPEGReadOptions o;
  o.NativePixelFormat = true;
  o.ScanICC = o.ApplyICC = o.ReadMetadata = false;
  o.MaxRows = static_cast<int32_t>(std::min<int64_t>(Info.Rows, INT32_MAX));
  o.RawColor = Untransformed;
  // TIFF stores inks directly whatever markers the stream carries, and the
  // JPEG reader hands back the stored values.
  TIEBitmap jb;
  std::unique_ptr<TIEGenericJPEG> codec;
  TIOParams scratch;
  bool failed = false;
  std::string why;
  TProgressRec pr;
  pr.Aborting = &failed;
  pr.Reason = &why;
  const int32_t rows = ReadJPEGImage(In, InSize, tables ? tables->data() : nullptr,
                                     tables ? tables->size() : 0, jb, codec, o, pr, scratch);
  const TIEPixelFormat want = spp == 1 ? ie8g : spp == 3 ? ie24RGB : ieCMYK;
  if (rows <= 0 || jb.IsEmpty() || jb.PixelFormat() != want) return false;
  const int64_t w = std::min<int64_t>(jb.Width(), Info.Width);
  const int64_t h = std::min<int64_t>(rows, Info.Rows);
  const int64_t rowLen = w * spp;
  if (rowLen > Info.RowBytes) return false;
  const bool swap =
      spp == 3 && !(o.RawColor && scratch.JPEG_ColorSpace == ioJPEG_YCbCr);  // rows come as BGR
  Out.assign(static_cast<size_t>(h * Info.RowBytes), 0);
  for (int64_t y = 0; y < h; ++y) {
    const uint8_t* s = jb.GetScanline(static_cast<int32_t>(y));
    uint8_t* d = Out.data() + y * Info.RowBytes;
    if (swap) {
      for (int64_t x = 0; x < w; ++x, s += 3, d += 3) d[0] = s[2], d[1] = s[1], d[2] = s[0];
    } else {
      std::memcpy(d, s, static_cast<size_t>(rowLen));
    }
  }
  // The codec fills the rows of a stream that ends early with rows of its
  // own, which are not the picture's: such a stream fails like one the codec
  // rejects (the container tells a chunk cut off by the file's end from
  // damage). Either way the rows it gave stay.
  return !failed;
}

// ---------------------------------------------------------------------------
// Fax

bool IETIFFDecodeCCITT(const TIETIFFChunkInfo& Info, const uint8_t* In, size_t InSize,
                       std::vector<uint8_t>& Out) {
  if (Info.BitsPerSample != 1 || Info.SamplesPerPixel != 1) return false;
  TIECCITTMode mode = ieccittModifiedHuffman;
  if (Info.Compression == 3)
    mode = (Info.T4Options & 1) ? ieccittGroup3TwoD : ieccittGroup3OneD;
  else if (Info.Compression == 4)
    mode = ieccittGroup4;
  // Every coded row spends at least one bit.
  const int64_t most = std::min<int64_t>(Info.Rows, static_cast<int64_t>(InSize) * 8 + 1);
  Out.assign(static_cast<size_t>(std::max<int64_t>(most, 0) * Info.RowBytes), 0);
  const int64_t rows =
      IEDecodeCCITT(mode, In, InSize, Info.Width, most, Info.RowBytes, Out.data());
  Out.resize(static_cast<size_t>(rows * Info.RowBytes));
  // The decoder gives 1 for white. The codes' white is a 0 sample whatever
  // the photometric interpretation says, so a black-is-zero page stores its
  // white runs dark, as the writers that produce such pages intend.
  for (uint8_t& b : Out) b = static_cast<uint8_t>(~b);
  return true;
}

#include "load/identify.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats/pnm/pnmreader.h"
#include "formats/raw/rawreader.h"
#include "load/fileformats.h"
#include "io/stream.h"

namespace {

// Bytes of the stream's start kept at hand: enough for every signature but
// the directory walks (TIFF, icons, DCX), which read where they need to.
constexpr int64_t kHeadBytes = 512;

// The stream as the content tests see it: offsets count from where the test
// began, reads never move the caller's position for good.
class TProbe {
 public:
  explicit TProbe(TIEStream& Stream) : fStream(Stream), fStart(Stream.Position()) {
    fSize = std::max<int64_t>(0, Stream.Size() - fStart);
    fHead.resize(static_cast<size_t>(std::min(fSize, kHeadBytes)));
    const int64_t got = Stream.Read(fHead.data(), static_cast<int64_t>(fHead.size()));
    fHead.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
    // The tests index the head wherever their size conditions allow, so the
    // size they see is never more than the head can show.
    if (static_cast<int64_t>(fHead.size()) < std::min(fSize, kHeadBytes))
      fSize = static_cast<int64_t>(fHead.size());
  }

  int64_t Size() const { return fSize; }
  TIEStream& Stream() { return fStream; }
  int64_t Start() const { return fStart; }

  // Count bytes at Offset, from the kept head when they lie there.
  bool At(int64_t Offset, void* Out, int64_t Count) {
    if (Offset < 0 || Count < 0 || Offset > fSize || Count > fSize - Offset) return false;
    if (Offset + Count <= static_cast<int64_t>(fHead.size())) {
      std::memcpy(Out, fHead.data() + Offset, static_cast<size_t>(Count));
      return true;
    }
    return fStream.Seek(fStart + Offset) && fStream.Read(Out, Count) == Count;
  }
  bool Bytes(int64_t Offset, const char* Expected, int64_t Count) {
    std::vector<uint8_t> b(static_cast<size_t>(Count));
    return At(Offset, b.data(), Count) && std::memcmp(b.data(), Expected, Count) == 0;
  }
  bool U8(int64_t Offset, uint8_t& v) { return At(Offset, &v, 1); }
  bool U16(int64_t Offset, bool BigEndian, uint16_t& v) {
    uint8_t b[2];
    if (!At(Offset, b, 2)) return false;
    v = BigEndian ? static_cast<uint16_t>(b[0] << 8 | b[1])
                  : static_cast<uint16_t>(b[1] << 8 | b[0]);
    return true;
  }
  bool U32(int64_t Offset, bool BigEndian, uint32_t& v) {
    uint8_t b[4];
    if (!At(Offset, b, 4)) return false;
    v = 0;
    for (int i = 0; i < 4; ++i)
      v |= static_cast<uint32_t>(b[BigEndian ? i : 3 - i]) << (24 - 8 * i);
    return true;
  }
  bool U64(int64_t Offset, bool BigEndian, uint64_t& v) {
    uint32_t a, b;
    if (!U32(Offset, BigEndian, a) || !U32(Offset + 4, BigEndian, b)) return false;
    v = BigEndian ? (uint64_t{a} << 32 | b) : (uint64_t{b} << 32 | a);
    return true;
  }

  // The first N bytes as characters up to the first zero byte.
  std::string Text(int64_t N) const {
    const size_t n = std::min(static_cast<size_t>(N), fHead.size());
    const auto* p = reinterpret_cast<const char*>(fHead.data());
    return std::string(p, strnlen(p, n));
  }
  const std::vector<uint8_t>& Head() const { return fHead; }

 private:
  TIEStream& fStream;
  int64_t fStart;
  int64_t fSize;
  std::vector<uint8_t> fHead;
};

// --- the TIFF-style first directory ---------------------------------------------------

struct TIfdEntry {
  uint16_t Tag, Type;
  uint64_t Count;
  uint64_t Value;  // the first value, when it is a BYTE, SHORT or LONG stored in the entry
};

// Directory reading stops here: a first directory longer than this is not
// one an image file would have.
constexpr uint64_t kMaxIfdEntries = 4096;

// The entries of the first directory; false when there is no TIFF header or
// the directory cannot be read whole.
bool ReadFirstIfd(TProbe& p, std::vector<TIfdEntry>& Out) {
  const std::string order(reinterpret_cast<const char*>(p.Head().data()),
                          std::min<size_t>(2, p.Head().size()));
  if (order != "II" && order != "MM") return false;
  const bool be = order == "MM";
  uint16_t magic;
  if (!p.U16(2, be, magic)) return false;
  const bool big = magic == 43;
  uint64_t ifd = 0;
  if (magic == 42) {
    uint32_t o;
    if (!p.U32(4, be, o)) return false;
    ifd = o;
  } else if (big) {
    uint16_t bytesize, zero;
    if (!p.U16(4, be, bytesize) || !p.U16(6, be, zero) || bytesize != 8 || zero != 0) return false;
    if (!p.U64(8, be, ifd)) return false;
  } else if (magic == 0x01BC && !be) {
    // HD Photo keeps the TIFF layout under its own version word.
    uint32_t o;
    if (!p.U32(4, be, o)) return false;
    ifd = o;
  } else {
    return false;
  }
  if (ifd > static_cast<uint64_t>(p.Size())) return false;
  uint64_t count;
  const int64_t entryBytes = big ? 20 : 12;
  int64_t pos = static_cast<int64_t>(ifd);
  if (big) {
    if (!p.U64(pos, be, count)) return false;
    pos += 8;
  } else {
    uint16_t c;
    if (!p.U16(pos, be, c)) return false;
    count = c;
    pos += 2;
  }
  if (count == 0 || count > kMaxIfdEntries) return false;
  if (static_cast<int64_t>(count) * entryBytes > p.Size() - pos) return false;
  std::vector<uint8_t> raw(static_cast<size_t>(count * entryBytes));
  if (!p.At(pos, raw.data(), static_cast<int64_t>(raw.size()))) return false;
  auto u16 = [be](const uint8_t* b) {
    return be ? static_cast<uint16_t>(b[0] << 8 | b[1]) : static_cast<uint16_t>(b[1] << 8 | b[0]);
  };
  auto u32 = [be](const uint8_t* b) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(b[be ? i : 3 - i]) << (24 - 8 * i);
    return v;
  };
  Out.clear();
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* e = raw.data() + i * entryBytes;
    TIfdEntry t{u16(e), u16(e + 2), 0, 0};
    const uint8_t* value = e + (big ? 12 : 8);
    if (big) {
      const uint64_t hi = u32(e + (be ? 4 : 8)), lo = u32(e + (be ? 8 : 4));
      t.Count = hi << 32 | lo;
    } else {
      t.Count = u32(e + 4);
    }
    switch (t.Type) {
      case 1:  // BYTE
        t.Value = value[0];
        break;
      case 3:  // SHORT
        t.Value = u16(value);
        break;
      case 4:  // LONG
        t.Value = u32(value);
        break;
      default:
        break;
    }
    Out.push_back(t);
  }
  return true;
}

const TIfdEntry* FindTag(const std::vector<TIfdEntry>& Ifd, uint16_t Tag) {
  for (const TIfdEntry& e : Ifd)
    if (e.Tag == Tag) return &e;
  return nullptr;
}

// --- signature tests, each answering a type or 0 ------------------------------------------

bool CameraRawHeader(TProbe& p) {
  if (p.Size() <= 16) return false;
  const std::string t = p.Text(16);
  const std::vector<uint8_t>& h = p.Head();
  const bool tiffOrder = t.rfind("II", 0) == 0 || t.rfind("MM", 0) == 0;
  if (tiffOrder && t.size() >= 4) {
    const std::string kind = t.substr(2, 2);
    if (kind == "RO" || kind == "OR" || kind == "RS") return true;
  }
  if (t.rfind("FUJIFILM", 0) == 0) return true;
  if (t.size() >= 4 && t.compare(1, 3, "MRM") == 0) return true;
  if (tiffOrder && h[8] == 'C' && h[9] == 'R') return true;
  return tiffOrder && h[6] == 'H' && h[11] == 'C' && h[12] == 'D' && h[13] == 'R';
}

bool IsDicom(TProbe& p) { return p.Bytes(128, "DICM", 4); }

TIOFileType TestJFIF(TProbe& p) { return p.Size() > 12 && p.Text(5) == "JFIF" ? ioJPEG : 0; }
TIOFileType TestGIF(TProbe& p) { return p.Size() > 13 && p.Bytes(0, "GIF", 3) ? ioGIF : 0; }
TIOFileType TestPCX2(TProbe& p) { return p.Size() > 12 && p.Text(5) == "PCX2" ? ioPCX : 0; }
TIOFileType TestPCXHeader(TProbe& p) { return p.Size() > 4 && p.Text(4) == "PCX" ? ioPCX : 0; }
TIOFileType TestPCX(TProbe& p) {
  const std::vector<uint8_t>& h = p.Head();
  return p.Size() > 128 && h[0] == 0x0A && h[1] <= 5 ? ioPCX : 0;
}
TIOFileType TestTIFFHeader(TProbe& p) { return p.Size() > 12 && p.Text(5) == "TIFF" ? ioTIFF : 0; }

TIOFileType TestHDP(TProbe& p) {
  std::vector<TIfdEntry> ifd;
  if (p.Size() <= 8 || !p.Bytes(0, "II", 2) || !ReadFirstIfd(p, ifd)) return 0;
  for (uint16_t tag : {0xBC80, 0xBC81, 0xBC01, 0xBCC0, 0xBCC1})
    if (!FindTag(ifd, tag)) return 0;
  return ioHDP;
}

bool CameraRawTiff(const std::vector<TIfdEntry>& Ifd) {
  const TIfdEntry* dng = FindTag(Ifd, 50706);
  if (dng && dng->Type == 1 && dng->Count == 4) return true;
  const TIfdEntry* photometric = FindTag(Ifd, 262);
  if (photometric && photometric->Type == 3 && photometric->Count == 1 &&
      (photometric->Value == 32803 || photometric->Value == 34892))
    return true;
  if (FindTag(Ifd, 330) && FindTag(Ifd, 37398)) {
    const TIfdEntry* w = FindTag(Ifd, 256);
    const TIfdEntry* h = FindTag(Ifd, 257);
    return w && h && w->Value < 200 && h->Value < 200;
  }
  return false;
}

// Camera raw files are read whole to be judged, but only this far: a bigger
// file is left to its extension.
constexpr int64_t kMaxRawProbeBytes = int64_t{512} << 20;

// LibRaw's own judgement of the whole stream.
bool LibRawTakes(TProbe& p) {
  const int64_t n = p.Stream().Size() - p.Start();
  if (n <= 16 || n > kMaxRawProbeBytes || !p.Stream().Seek(p.Start())) return false;
  std::vector<uint8_t> all(static_cast<size_t>(n));
  if (p.Stream().Read(all.data(), n) != n) return false;
  return IEIsCameraRaw(all.data(), all.size());
}

TIOFileType TestTIFF(TProbe& p) {
  std::vector<TIfdEntry> ifd;
  if (p.Size() <= 20 || !ReadFirstIfd(p, ifd)) return 0;
  uint16_t magic;
  // HD Photo files share the layout but are no TIFF.
  if (!p.U16(2, p.Bytes(0, "MM", 2), magic) || (magic != 42 && magic != 43)) return 0;
  if (!FindTag(ifd, 256) || !FindTag(ifd, 257)) return 0;
  if (IsDicom(p)) return 0;
  if (CameraRawHeader(p)) return ioRAW;
  // A TIFF that looks like a camera's is one when LibRaw takes it; otherwise
  // the search goes on, and its extension may still lead it to the TIFF reader.
  if (CameraRawTiff(ifd)) return LibRawTakes(p) ? ioRAW : 0;
  return ioTIFF;
}

TIOFileType TestPNG(TProbe& p) { return p.Size() > 8 && p.Bytes(0, "\x89PNG", 4) ? ioPNG : 0; }
TIOFileType TestDICOM(TProbe& p) { return IsDicom(p) ? ioDICOM : 0; }

bool IconDirectory(TProbe& p, uint16_t Type) {
  uint16_t reserved, type, count;
  if (p.Size() < 23 || !p.U16(0, false, reserved) || !p.U16(2, false, type) ||
      !p.U16(4, false, count) || reserved != 0 || type != Type || count == 0)
    return false;
  for (int64_t i = 0; i < count; ++i) {
    const int64_t e = 6 + 16 * i;
    uint8_t zero;
    uint32_t size, offset;
    if (!p.U8(e + 3, zero) || !p.U32(e + 8, false, size) || !p.U32(e + 12, false, offset))
      return false;
    if (zero != 0 || size == 0 || offset < e + 16) return false;
  }
  return true;
}
TIOFileType TestICO(TProbe& p) { return IconDirectory(p, 1) ? ioICO : 0; }
TIOFileType TestCUR(TProbe& p) { return IconDirectory(p, 2) ? ioCUR : 0; }

TIOFileType TestTGA(TProbe& p) {
  uint8_t h[18];
  if (!p.At(0, h, 18)) return 0;
  const uint8_t type = h[2], depth = h[16];
  const bool typeOk = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
  const bool depthOk =
      depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
  const uint16_t w = static_cast<uint16_t>(h[12] | h[13] << 8),
                 hh = static_cast<uint16_t>(h[14] | h[15] << 8);
  return typeOk && depthOk && h[1] < 2 && w != 0 && hh != 0 ? ioTGA : 0;
}

TIOFileType TestPNM(TProbe& p) {
  const std::vector<uint8_t>& h = p.Head();
  if (p.Size() <= 2 || h[0] != 'P' || h[1] < '1' || h[1] > '6') return 0;
  if (!p.Stream().Seek(p.Start())) return 0;
  const TIEPXMHeader hdr = IEReadPXMHeader(p.Stream());
  return hdr.Magic >= 1 && hdr.Magic <= 6 && hdr.Width > 0 && hdr.Height > 0 ? ioPXM : 0;
}

TIOFileType TestJP2(TProbe& p) {
  uint32_t a, b, c;
  return p.U32(0, true, a) && p.U32(4, true, b) && p.U32(8, true, c) && a == 12 &&
                 b == 0x6A502020 && c == 0x0D0A870A
             ? ioJP2
             : 0;
}
TIOFileType TestJ2K(TProbe& p) {
  uint16_t a, b;
  return p.U16(0, true, a) && p.U16(2, true, b) && a == 0xFF4F && b == 0xFF51 ? ioJ2K : 0;
}
TIOFileType TestAVI(TProbe& p) {
  return p.Bytes(0, "RIFF", 4) && p.Bytes(8, "AVI ", 4) ? ioAVI : 0;
}

// The page table of a multipage PCX file: at most 1024 offsets, ended by 0.
TIOFileType TestDCX(TProbe& p) {
  uint32_t magic;
  if (!p.U32(0, false, magic) || magic != 0x3ADE68B1) return 0;
  int pages = 0;
  for (int i = 0; i < 1024; ++i) {
    uint32_t offset;
    if (!p.U32(4 + 4 * i, false, offset)) return 0;
    if (offset == 0) break;
    if (offset >= p.Size()) return 0;
    ++pages;
  }
  return pages > 0 ? ioDCX : 0;
}

TIOFileType TestWMF(TProbe& p) {
  uint32_t key;
  if (!p.U32(0, false, key)) return 0;
  // A placeable metafile puts a 22-byte header of its own first.
  const int64_t h = key == 0x9AC6CDD7 ? 22 : 0;
  uint16_t type, size, params;
  return p.U16(h, false, type) && p.U16(h + 2, false, size) && p.U16(h + 16, false, params) &&
                 type == 1 && size == 9 && params == 0
             ? ioWMF
             : 0;
}
TIOFileType TestEMF(TProbe& p) {
  uint32_t type, signature;
  return p.U32(0, false, type) && p.U32(40, false, signature) && type == 1 &&
                 signature == 0x464D4520
             ? ioEMF
             : 0;
}
TIOFileType TestPSD(TProbe& p) {
  uint16_t version, channels, depth, mode;
  if (!p.Bytes(0, "8BPS", 4) || !p.U16(4, true, version) || !p.U16(12, true, channels) ||
      !p.U16(22, true, depth) || !p.U16(24, true, mode))
    return 0;
  const bool depthOk = (depth >= 1 && depth <= 16) || depth == 32;
  return (version == 1 || version == 2) && channels >= 1 && channels <= 24 && depthOk && mode < 10
             ? ioPSD
             : 0;
}

// Formats whose signature is a fixed run of bytes at the start come before
// the JPEG test, which would claim any of them that carries the bytes
// FF D8 FF in its first 150.
TIOFileType TestQOI(TProbe& p) { return p.Size() >= 14 && p.Bytes(0, "qoif", 4) ? ioQOI : 0; }
// An ISO base media file whose file type box names a HEIF brand, as its
// major brand or among the compatible ones (ISO/IEC 23008-12, annex B;
// AV1 Image File Format, section 9).
TIOFileType TestHEIF(TProbe& p) {
  uint32_t size;
  if (p.Size() < 16 || !p.Bytes(4, "ftyp", 4) || !p.U32(0, true, size) || size < 16) return 0;
  static const char* const kBrands[] = {"heic", "heix", "hevc", "heim", "heis", "hevm",
                                        "hevs", "mif1", "msf1", "avif", "avis"};
  const int64_t end = std::min<int64_t>(size, p.Size());
  for (int64_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4)
    for (const char* b : kBrands)
      if (p.Bytes(at, b, 4)) return ioHEIF;
  return 0;
}
// JPEG XL: a bare code stream (FF 0A) or the container's signature box
// (ISO/IEC 18181-2).
TIOFileType TestJXL(TProbe& p) {
  static const char kBox[12] = {0, 0, 0, 12, 'J', 'X', 'L', ' ', 0x0D, 0x0A, '\x87', 0x0A};
  return (p.Size() > 2 && p.Bytes(0, "\xFF\x0A", 2)) || (p.Size() >= 12 && p.Bytes(0, kBox, 12))
             ? ioJXL
             : 0;
}
TIOFileType TestWebP(TProbe& p) {
  return p.Size() > 12 && p.Bytes(0, "RIFF", 4) && p.Bytes(8, "WEBP", 4) ? ioWEBP : 0;
}

// JPEG data may follow up to 149 bytes of something else (a stream header,
// a camera's preamble).
TIOFileType TestJPEG(TProbe& p) {
  if (CameraRawHeader(p)) return 0;
  const std::vector<uint8_t>& h = p.Head();
  for (size_t i = 0; i < 150 && i + 3 <= h.size(); ++i)
    if (h[i] == 0xFF && h[i + 1] == 0xD8 && h[i + 2] == 0xFF) return ioJPEG;
  return 0;
}
TIOFileType TestBMP(TProbe& p) { return p.Size() > 14 && p.Bytes(0, "BM", 2) ? ioBMP : 0; }

TIOFileType TestTable(TProbe& p) {
  for (int32_t i = 0; i < IEFileFormatsCount(); ++i) {
    TIEFileFormatInfo* info = IEFileFormatsItem(i);
    if (!info || !info->TryFunction) continue;
    if (!p.Stream().Seek(p.Start())) return 0;
    if (info->TryFunction(p.Stream(), true)) return info->FileType;
  }
  return 0;
}

TIOFileType TestSVG(TProbe& p) {
  const std::vector<uint8_t>& h = p.Head();
  const size_t n = std::min<size_t>(h.size(), 500);
  const auto* s = reinterpret_cast<const char*>(h.data());
  return std::search(s, s + n, "<svg", "<svg" + 4) != s + n ? ioSVG : 0;
}

// Radiance pictures name themselves on their first line; the magic line's
// program name varies, so a "#?" line is taken when a pixel format follows.
TIOFileType TestHDR(TProbe& p) {
  const std::vector<uint8_t>& h = p.Head();
  if (h.size() < 6 || h[0] != '#' || h[1] != '?') return 0;
  const std::string head(h.begin(), h.end());
  if (head.rfind("#?RADIANCE", 0) == 0 || head.rfind("#?RGBE", 0) == 0) return ioHDR;
  return head.find("\nFORMAT=32-bit_rle_") != std::string::npos ? ioHDR : 0;
}

// Formats without a signature of their own (or with one LibRaw knows better).
TIOFileType TestRAW(TProbe& p) { return LibRawTakes(p) ? ioRAW : 0; }

TIOFileType TestEXR(TProbe& p) { return p.Bytes(0, "\x76\x2F\x31\x01", 4) ? ioEXR : 0; }

using TSignatureTest = TIOFileType (*)(TProbe&);

// In the order that decides between formats that could both claim a file.
// Video, the vector-object and layer files, PDF, the platform imaging
// component and archives have no decoder on this system, so their tests would
// never lead anywhere and are left out. Camera raw by LibRaw comes last, after
// every signature.
constexpr TSignatureTest kTests[] = {
    TestJFIF, TestGIF, TestPCX2,  TestPCXHeader, TestPCX, TestTIFFHeader, TestHDP,
    TestTIFF, TestPNG, TestDICOM, TestICO,       TestCUR, TestTGA,        TestPNM,
    TestJP2,  TestJ2K, TestAVI,   TestDCX,       TestWMF, TestEMF,        TestPSD,
    TestQOI,  TestWebP, TestHEIF, TestJXL,
    TestJPEG, TestBMP, TestTable, TestSVG, TestHDR, TestEXR, TestRAW,
};

}  // namespace

TIOFileType IEIdentifyStreamFormat(TIEStream& Stream) {
  const int64_t start = Stream.Position();
  TIOFileType found = ioUnknown;
  try {
    TProbe probe(Stream);
    if (!probe.Head().empty()) {
      for (TSignatureTest test : kTests) {
        found = test(probe);
        if (found != ioUnknown) break;
      }
    }
  } catch (...) {
    found = ioUnknown;
  }
  Stream.Seek(start);
  return found;
}

TIOFileType IEIdentifyFileFormat(const std::string& FileName, int Mode) {
  TIOFileType content = ioUnknown;
  struct stat st {};
  if (!FileName.empty() && ::stat(FileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    try {
      TIEFileStream fs(FileName);
      content = IEIdentifyStreamFormat(fs);
    } catch (...) {
      content = ioUnknown;
    }
  }
  const std::string ext = IEFileExtension(FileName);
  const TIEFileFormatInfo* info = FormatInfoByExtension(ext);
  if (info && info->FileType == ioRAW) {
    if (content == ioTIFF) return ioRAW;
    if (content == ioWIC && Mode != 0) return ioRAW;
  }
  if (info && !info->InternalFormat) return info->FileType;
  switch (Mode) {
    case 1:
      if (content == ioUnknown) return ioUnknown;
      if (info) {
        if (info->FileType == content) return content;
        return (content == ioICO || content == ioCUR) ? info->FileType : ioUnknown;
      }
      return (content == ioAVI && ext == ".avi") ? content : ioUnknown;
    case 2:
      if (content == ioUnknown && info) return info->FileType;
      return content;
    default:
      return content;
  }
}

/*
 * Turns the directories of a TIFF stream or EXIF block into typed values and copies the EXIF ones
 * into the image parameters. The header supplies the byte order, the layout and the first offset;
 * a caller sets these on a reader, and ReadIFD then fills IFD with raw entries. The tag getters
 * look an entry up in that list, fetch its bytes from the value field or the stream, and pass them
 * through Decode into one 64-bit form that RealOf can turn into a real number. Sub-directories get
 * a reader of their own that shares the parent's stream, so each read seeks first and relies on no
 * earlier position.
 */
#include "formats/tiff/tiffifd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "common/checkedmath.h"
#include "io/ioparams.h"
#include "io/stream.h"

namespace {

// A chain longer than this is a hostile file, not a document.
constexpr int32_t kMaxDirectories = 1 << 16;

uint64_t Load(const uint8_t* p, int n, bool le) { return IETIFFLoad(p, n, le); }

// The range is checked before the seek, and a short read counts as a failure, so on true the whole
// of out has been filled.
bool ReadAt(TIEStream& s, int64_t pos, void* out, int64_t n) {
  if (!iesize::RangeWithin(pos, n, s.Size()) || !s.Seek(pos)) return false;
  return s.Read(out, n) == n;
}

// Expects a code point that is no surrogate and at most 0x10FFFF; ReadWideString replaces stray
// surrogates before calling. Example: 0xE9 takes the two-byte branch and gives C3 A9.
void AppendUTF8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

// Callers test for the 0 of an unknown type before they divide by the size or step through items
// with it. A rational counts 8 bytes because it is two 32-bit halves.
int32_t IETIFFTypeSize(uint16_t Type) {
  switch (Type) {
    case tiffBYTE:
    case tiffASCII:
    case tiffSBYTE:
    case tiffUNDEFINED:
      return 1;
    case tiffSHORT:
    case tiffSSHORT:
      return 2;
    case tiffLONG:
    case tiffSLONG:
    case tiffFLOAT:
    case tiffIFD:
      return 4;
    case tiffRATIONAL:
    case tiffSRATIONAL:
    case tiffDOUBLE:
    case tiffLONG8:
    case tiffSLONG8:
    case tiffIFD8:
      return 8;
    default:
      return 0;
  }
}

bool IEReadTIFFHeader(TIEStream& Stream, int64_t Base, TIETIFFHeaderInfo& Out) {
  uint8_t h[16];
  const int64_t start = Stream.Position();
  // Eight bytes are a whole classic header; the other eight are read only once the version shows
  // BigTIFF, so a short classic block is not refused.
  if (Stream.Read(h, 8) != 8) return false;
  bool le;
  if (h[0] == 'I' && h[1] == 'I')
    le = true;
  else if (h[0] == 'M' && h[1] == 'M')
    le = false;
  else
    return false;
  const uint16_t version = static_cast<uint16_t>(Load(h + 2, 2, le));
  // The result is built in a local copy, so Out stays as it was on every failing path.
  TIETIFFHeaderInfo r;
  r.LittleEndian = le;
  if (version == 43) {
    if (Stream.Read(h + 8, 8) != 8) return false;
    // BigTIFF states its offset size, which must be 8, followed by a reserved word that must be 0.
    if (Load(h + 4, 2, le) != 8 || Load(h + 6, 2, le) != 0) return false;
    r.BigTIFF = true;
    r.FirstIFD = Load(h + 8, 8, le);
  } else {
    // Every version other than 43 is read with the classic layout, a 4-byte offset at byte 4.
    r.FirstIFD = Load(h + 4, 4, le);
  }
  int64_t pos;
  if (r.FirstIFD == 0 || r.FirstIFD > static_cast<uint64_t>(INT64_MAX) ||
      !iesize::Add(Base, static_cast<int64_t>(r.FirstIFD), pos) || pos >= Stream.Size())
    return false;
  (void)start;
  Out = r;
  return true;
}

void TIETIFFIFDReader::InheritFrom(const TIETIFFIFDReader& Source) {
  // The pointer is shared, not the stream: both readers move the same stream position.
  Stream = Source.Stream;
  LittleEndian = Source.LittleEndian;
  IsBigTIFF = Source.IsBigTIFF;
  DataPosSize = Source.DataPosSize;
  StreamBase = Source.StreamBase;
  IFD.clear();
}

bool TIETIFFIFDReader::ReadBytes(int64_t Pos, void* Out, int64_t Count) const {
  return Stream && ReadAt(*Stream, Pos, Out, Count);
}

uint64_t TIETIFFIFDReader::ReadOffsetValue(const uint8_t* p) const {
  return Load(p, DataPosSize, LittleEndian);
}

bool TIETIFFIFDReader::ReadIFD(int32_t ImageIndex, uint64_t Offset, int32_t& ImageCount) {
  IFD.clear();
  ImageCount = 0;
  if (!Stream) return false;
  // Derived here from IsBigTIFF, so callers need to set only that flag. The size of the value
  // field, the offset reads and the test for inline data all depend on it.
  DataPosSize = IsBigTIFF ? 8 : 4;
  const int64_t size = Stream->Size();
  const int countSize = IsBigTIFF ? 8 : 2;
  const int entrySize = IsBigTIFF ? 20 : 12;
  // Position of a relative offset, or -1 when it cannot be inside the stream.
  auto where = [&](uint64_t off) -> int64_t {
    int64_t pos;
    if (off > static_cast<uint64_t>(INT64_MAX) ||
        !iesize::Add(StreamBase, static_cast<int64_t>(off), pos) || pos < 0 || pos >= size)
      return -1;
    return pos;
  };
  std::unordered_set<uint64_t> visited;
  bool found = false;
  uint64_t off = Offset;
  // Counts every step, empty directories included, so a chain of empty ones cannot run past the
  // limit either.
  for (int32_t steps = 0; steps < kMaxDirectories; ++steps) {
    if (!visited.insert(off).second) break;
    const int64_t pos = where(off);
    uint8_t buf[8];
    uint64_t n = 0;
    // A count that cannot be read leaves n at 0 and takes the same path as an empty directory.
    if (pos >= 0 && ReadBytes(pos, buf, countSize)) n = Load(buf, countSize, LittleEndian);
    if (n == 0) {
      // An empty directory is stepped over, not counted.
      if (pos < 0 || !ReadBytes(pos + countSize, buf, DataPosSize)) break;
      const uint64_t next = ReadOffsetValue(buf);
      if (next == 0 || next == off) break;
      off = next;
      continue;
    }
    const int64_t first = pos + countSize;
    // The count is cut to the whole entries that fit before the end of the stream, which also
    // bounds the allocation below. Example: in a classic file of 100 bytes with entries starting
    // at 10, 90 / 12 leaves at most 7.
    n = std::min<uint64_t>(n,
                           static_cast<uint64_t>(std::max<int64_t>(0, size - first)) / entrySize);
    // The walk goes on after the wanted directory has been stored, because ImageCount has to cover
    // the whole chain.
    if (ImageCount == ImageIndex) {
      std::vector<uint8_t> raw(static_cast<size_t>(n) * entrySize);
      // When the cut leaves no entries there is nothing to read, and the directory still counts as
      // found.
      if (!raw.empty() && !ReadBytes(first, raw.data(), static_cast<int64_t>(raw.size()))) break;
      IFD.resize(static_cast<size_t>(n));
      for (size_t i = 0; i < IFD.size(); ++i) {
        const uint8_t* e = raw.data() + i * entrySize;
        TIETIFFEntry& t = IFD[i];
        t.Tag = static_cast<uint16_t>(Load(e, 2, LittleEndian));
        t.Type = static_cast<uint16_t>(Load(e + 2, 2, LittleEndian));
        t.Count = Load(e + 4, IsBigTIFF ? 8 : 4, LittleEndian);
        // The field is kept in file order, since only the type and count tell whether it holds
        // values or an offset. In a classic file the last four bytes stay 0.
        std::memcpy(t.Field, e + (IsBigTIFF ? 12 : 8), static_cast<size_t>(DataPosSize));
      }
      found = true;
    }
    ++ImageCount;
    // A missing link only ends the walk: a directory already stored is still reported as found.
    if (!ReadBytes(first + static_cast<int64_t>(n) * entrySize, buf, DataPosSize)) break;
    const uint64_t next = ReadOffsetValue(buf);
    if (next == 0 || next < 8 || where(next) < 0 || visited.count(next)) break;
    off = next;
  }
  return found;
}

uint64_t TIETIFFIFDReader::GetDataNum(int32_t Index) const {
  return (Index >= 0 && Index < NumTags()) ? IFD[Index].Count : 0;
}

uint16_t TIETIFFIFDReader::GetDataType(int32_t Index) const {
  return (Index >= 0 && Index < NumTags()) ? IFD[Index].Type : 0;
}

// An index of -1 is accepted and gives -1, so the result of FindTAG can be passed in unchecked, as
// ReadRawData does.
int64_t TIETIFFIFDReader::GetDataLengthInBytes(int32_t Index) const {
  if (Index < 0 || Index >= NumTags()) return -1;
  const int32_t s = IETIFFTypeSize(IFD[Index].Type);
  int64_t len;
  if (s == 0 || IFD[Index].Count > static_cast<uint64_t>(INT64_MAX) ||
      !iesize::Mul(static_cast<int64_t>(IFD[Index].Count), s, len))
    return -1;
  return len;
}

int64_t TIETIFFIFDReader::GetDataPos(int32_t Index) const {
  const int64_t len = GetDataLengthInBytes(Index);
  // Data that fits the value field has no position of its own. In a classic file two SHORTs (4
  // bytes) are inline, while three (6 bytes) are stored elsewhere and the field is their offset.
  // Invalid lengths return the same -1, so callers that must tell the two apart ask for the length
  // first.
  if (len < 0 || len <= DataPosSize) return -1;
  const uint64_t off = ReadOffsetValue(IFD[Index].Field);
  int64_t pos;
  if (off > static_cast<uint64_t>(INT64_MAX) ||
      !iesize::Add(StreamBase, static_cast<int64_t>(off), pos))
    return -1;
  return pos;
}

uint64_t TIETIFFIFDReader::Decode(const uint8_t* p, uint16_t Type) const {
  const bool le = LittleEndian;
  switch (Type) {
    case tiffSBYTE:
      // The cast through the signed type copies the sign into all 64 bits: a byte of 0xFF becomes
      // -1 once the result is read as int64_t.
      return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(p[0])));
    case tiffSSHORT:
      return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(Load(p, 2, le))));
    case tiffSLONG:
      return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(Load(p, 4, le))));
    case tiffRATIONAL:
    case tiffSRATIONAL:
      // Each half is loaded separately so that the numerator lands in the low 32 bits in either
      // byte order; a single 8-byte load would swap the halves in a big-endian file.
      return Load(p, 4, le) | (Load(p + 4, 4, le) << 32);
    default:
      return Load(p, IETIFFTypeSize(Type), le);
  }
}

uint64_t TIETIFFIFDReader::GetItem(int32_t Index, uint64_t Item) const {
  // With Item below Count and a length that did not overflow, Item times the item size cannot
  // overflow below.
  if (Index < 0 || Index >= NumTags() || Item >= IFD[Index].Count) return 0;
  const TIETIFFEntry& e = IFD[Index];
  const int32_t s = IETIFFTypeSize(e.Type);
  if (s == 0) return 0;
  const int64_t len = GetDataLengthInBytes(Index);
  if (len < 0) return 0;
  if (len <= DataPosSize) return Decode(e.Field + Item * s, e.Type);
  const int64_t pos = GetDataPos(Index);
  if (pos < 0) return 0;  // an offset beyond any stream
  // Eight bytes hold an item of the largest known type.
  uint8_t buf[8];
  int64_t at;
  if (!iesize::Add(pos, static_cast<int64_t>(Item) * s, at) || !ReadBytes(at, buf, s)) return 0;
  return Decode(buf, e.Type);
}

// The entries are searched in stored order without assuming they are sorted; of duplicate tags the
// first one wins.
int32_t TIETIFFIFDReader::FindTAG(uint16_t Tag) const {
  for (int32_t i = 0; i < NumTags(); ++i)
    if (IFD[i].Tag == Tag) return i;
  return -1;
}

namespace {
// Takes the packed form made by Decode. Example: 72/1 arrives as 0x0000000100000048, the low half
// giving 72 and the high half 1, so the result is 72.0.
double RealOf(uint64_t v, uint16_t type) {
  switch (type) {
    case tiffRATIONAL: {
      const uint32_t den = static_cast<uint32_t>(v >> 32);
      return static_cast<double>(static_cast<uint32_t>(v)) / (den ? den : 1);
    }
    case tiffSRATIONAL: {
      const int32_t den = static_cast<int32_t>(v >> 32);
      return static_cast<double>(static_cast<int32_t>(v)) / (den ? den : 1);
    }
    case tiffFLOAT: {
      float f;
      const uint32_t b = static_cast<uint32_t>(v);
      std::memcpy(&f, &b, 4);
      return f;
    }
    case tiffDOUBLE: {
      double d;
      std::memcpy(&d, &v, 8);
      return d;
    }
    case tiffSBYTE:
    case tiffSSHORT:
    case tiffSLONG:
    case tiffSLONG8:
      return static_cast<double>(static_cast<int64_t>(v));
    default:
      return static_cast<double>(v);
  }
}
// Text and opaque bytes hold no number: a resolution written as the digits
// "72" is not 55 (the code of '7').
bool IsNumericType(uint16_t type) { return type != tiffASCII && type != tiffUNDEFINED; }
int64_t SaturatingTrunc(double d) {
  // Only a NaN differs from itself. The limits lie just inside the int64_t range (about 9.22e18),
  // because converting a double outside that range is undefined.
  if (!(d == d)) return 0;
  if (d >= 9.2e18) return INT64_MAX;
  if (d <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(d);
}
}  // namespace

int64_t TIETIFFIFDReader::ReadInteger(uint16_t Tag, uint64_t Item, int64_t Default) const {
  const int32_t i = FindTAG(Tag);
  if (i < 0) return Default;
  const uint16_t t = IFD[i].Type;
  // Default stands in only for an absent tag; an item beyond the entry's count reads as 0.
  const uint64_t v = GetItem(i, Item);
  switch (t) {
    case tiffRATIONAL:
    case tiffSRATIONAL:
    case tiffFLOAT:
    case tiffDOUBLE:
      return SaturatingTrunc(RealOf(v, t));
    default:
      return static_cast<int64_t>(v);
  }
}

double TIETIFFIFDReader::ReadRational(uint16_t Tag, uint64_t Item, double Default) const {
  const int32_t i = FindTAG(Tag);
  if (i < 0 || !IsNumericType(IFD[i].Type)) return Default;
  // Both rational types are read as signed here, and both as unsigned in ReadURational, whatever
  // the entry says. Example: the halves 0xFFFFFFFF and 2 give -0.5 here and 2147483647.5 there.
  const uint16_t t = IFD[i].Type == tiffRATIONAL ? uint16_t{tiffSRATIONAL} : IFD[i].Type;
  return RealOf(GetItem(i, Item), t);
}

double TIETIFFIFDReader::ReadURational(uint16_t Tag, uint64_t Item, double Default) const {
  const int32_t i = FindTAG(Tag);
  if (i < 0 || !IsNumericType(IFD[i].Type)) return Default;
  const uint16_t t = IFD[i].Type == tiffSRATIONAL ? uint16_t{tiffRATIONAL} : IFD[i].Type;
  return RealOf(GetItem(i, Item), t);
}

std::vector<uint8_t> TIETIFFIFDReader::ReadRawData(uint16_t Tag) const {
  const int32_t i = FindTAG(Tag);
  const int64_t len = GetDataLengthInBytes(i);
  if (len <= 0) return {};
  if (len <= DataPosSize) return std::vector<uint8_t>(IFD[i].Field, IFD[i].Field + len);
  const int64_t pos = GetDataPos(i);
  if (pos < 0 || !Stream || pos >= Stream->Size()) return {};
  // The size comes from what is left of the stream, not from the count alone: an entry claiming
  // 1000 bytes with 40 remaining gives 40.
  std::vector<uint8_t> out(static_cast<size_t>(std::min(len, Stream->Size() - pos)));
  if (!ReadBytes(pos, out.data(), static_cast<int64_t>(out.size()))) return {};
  return out;
}

std::vector<int64_t> TIETIFFIFDReader::ReadArrayIntegers(uint16_t Tag, uint64_t MaxItems) const {
  const int32_t i = FindTAG(Tag);
  if (i < 0) return {};
  const uint16_t t = IFD[i].Type;
  const int32_t s = IETIFFTypeSize(t);
  if (s == 0) return {};
  // One read of the whole array: per-item seeks would make a file of many
  // strips slow to open.
  const std::vector<uint8_t> raw = ReadRawData(Tag);
  // The division drops an item cut off by the end of the stream: 10 remaining bytes of LONG data
  // give 2 items.
  const uint64_t n = std::min<uint64_t>({IFD[i].Count, MaxItems, raw.size() / s});
  std::vector<int64_t> out(static_cast<size_t>(n));
  for (uint64_t k = 0; k < n; ++k) {
    const uint64_t v = Decode(raw.data() + k * s, t);
    out[k] = (t == tiffRATIONAL || t == tiffSRATIONAL || t == tiffFLOAT || t == tiffDOUBLE)
                 ? SaturatingTrunc(RealOf(v, t))
                 : static_cast<int64_t>(v);
  }
  return out;
}

std::string TIETIFFIFDReader::ReadString(uint16_t Tag) const {
  const std::vector<uint8_t> raw = ReadRawData(Tag);
  // Without a zero byte the whole data is the text.
  const auto end = std::find(raw.begin(), raw.end(), 0);
  return std::string(raw.begin(), end);
}

std::string TIETIFFIFDReader::ReadWideString(uint16_t Tag) const {
  const int32_t i = FindTAG(Tag);
  if (i < 0) return {};
  const std::vector<uint8_t> raw = ReadRawData(Tag);
  // 16-bit items follow the file's byte order; byte data (how the Windows text
  // tags are written) is always little-endian.
  const bool le = IFD[i].Type == tiffSHORT || IFD[i].Type == tiffSSHORT ? LittleEndian : true;
  std::string out;
  // An odd last byte is ignored.
  for (size_t k = 0; k + 1 < raw.size(); k += 2) {
    uint32_t c = static_cast<uint32_t>(Load(raw.data() + k, 2, le));
    if (c == 0) break;
    if (c >= 0xD800 && c < 0xDC00 && k + 3 < raw.size()) {
      const uint32_t lo = static_cast<uint32_t>(Load(raw.data() + k + 2, 2, le));
      if (lo >= 0xDC00 && lo < 0xE000) {
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
        // extra step of k then skips the low half.
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        k += 2;
      } else {
        // The unit after a lone high surrogate is not consumed; the next round decodes it by
        // itself.
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    AppendUTF8(out, c);
  }
  return out;
}

// ---------------------------------------------------------------------------
// EXIF fields

namespace {

// Appends in directory order and clears nothing, so the list grows with each directory passed in.
void AddTags(const TIETIFFIFDReader& r, TIOParams& p) {
  for (const TIETIFFEntry& e : r.IFD) p.EXIF_Tags.push_back(e.Tag);
}

// Degrees, minutes and seconds as three rationals; -1 when absent.
double GPSDegrees(const TIETIFFIFDReader& gps, uint16_t Tag, uint16_t RefTag, char Negative) {
  const int32_t i = gps.FindTAG(Tag);
  if (i < 0 || gps.GetDataNum(i) < 1) return -1;
  // Items beyond the count read as 0, so an entry with degrees alone still works. Example: 40, 26
  // and 46 give 40 + 0.4333 + 0.0128 = 40.4461, made negative when the reference letter matches.
  double v = gps.ReadURational(Tag, 0, 0) + gps.ReadURational(Tag, 1, 0) / 60.0 +
             gps.ReadURational(Tag, 2, 0) / 3600.0;
  const std::string ref = gps.ReadString(RefTag);
  if (!ref.empty() && ref[0] == Negative) v = -v;
  return v;
}

bool ReadSubIFD(const TIETIFFIFDReader& parent, uint16_t Tag, TIETIFFIFDReader& out) {
  const int64_t off = parent.ReadInteger(Tag, 0, 0);
  // This refuses a missing tag and also an 8-byte offset above INT64_MAX, which ReadInteger
  // returns as a negative number.
  if (off <= 0) return false;
  out.InheritFrom(parent);
  int32_t count = 0;
  return out.ReadIFD(0, static_cast<uint64_t>(off), count);
}

}  // namespace

void IEReadEXIFFields(const TIETIFFIFDReader& Main, TIOParams& Params) {
  AddTags(Main, Params);
  auto text = [&](uint16_t tag, std::string& field) {
    // A field is overwritten only when its tag is present, so a value set earlier survives an
    // absent tag.
    if (Main.FindTAG(tag) >= 0) field = Main.ReadString(tag);
  };
  text(270, Params.EXIF_ImageDescription);
  text(271, Params.EXIF_Make);
  text(272, Params.EXIF_Model);
  text(306, Params.EXIF_DateTime);
  if (Main.FindTAG(296) >= 0)
    Params.EXIF_ResolutionUnit = static_cast<int32_t>(Main.ReadInteger(296, 0, 2));

  TIETIFFIFDReader exif;
  if (ReadSubIFD(Main, 34665, exif)) {
    Params.EXIF_HasEXIFData = true;
    AddTags(exif, Params);
    if (exif.FindTAG(33434) >= 0) Params.EXIF_ExposureTime = exif.ReadURational(33434, 0, -1);
    if (exif.FindTAG(33437) >= 0) Params.EXIF_FNumber = exif.ReadURational(33437, 0, -1);
    if (exif.FindTAG(34855) >= 0)
      Params.EXIF_ISOSpeedRatings = static_cast<int32_t>(exif.ReadInteger(34855, 0, -1));
    if (exif.FindTAG(36867) >= 0) Params.EXIF_DateTimeOriginal = exif.ReadString(36867);
    if (exif.FindTAG(37386) >= 0) Params.EXIF_FocalLength = exif.ReadURational(37386, 0, -1);
    if (exif.FindTAG(42036) >= 0) Params.EXIF_LensModel = exif.ReadString(42036);
    if (exif.FindTAG(37500) >= 0) Params.EXIF_MakerNote = exif.ReadRawData(37500);
    TIETIFFIFDReader interop;
    // The interoperability directory hangs off the EXIF directory, not the main one. Its tags are
    // not added to the list.
    if (ReadSubIFD(exif, 40965, interop)) {
      Params.EXIF_InteropIndex = interop.ReadString(1);
      const std::vector<uint8_t> v = interop.ReadRawData(2);
      Params.EXIF_InteropVersion.assign(v.begin(), v.end());
    }
  }
  TIETIFFIFDReader gps;
  if (ReadSubIFD(Main, 34853, gps)) {
    AddTags(gps, Params);
    // Both are set whenever the GPS directory is readable; a missing coordinate becomes -1. Each
    // value tag is paired with the reference tag numbered one below it.
    Params.EXIF_GPSLatitude = GPSDegrees(gps, 2, 1, 'S');
    Params.EXIF_GPSLongitude = GPSDegrees(gps, 4, 3, 'W');
  }
}

int32_t IEReadEXIFBlock(const uint8_t* Data, size_t Size, TIOParams& Params) {
  if (!Data) return 0;
  // Skipping the prefix puts the TIFF header at position 0, which is what the offsets in the block
  // and the base of 0 passed below count from.
  if (Size >= 6 && std::memcmp(Data, "Exif\0\0", 6) == 0) Data += 6, Size -= 6;
  if (Size < 8 || Size > static_cast<size_t>(INT64_MAX)) return 0;
  // Lives only for this call, as do the readers that point to it; what is kept has to be copied
  // into Params.
  TIEMemoryStream stream(Data, static_cast<int64_t>(Size));
  TIETIFFHeaderInfo h;
  if (!IEReadTIFFHeader(stream, 0, h)) return 0;
  TIETIFFIFDReader main;
  main.Stream = &stream;
  main.LittleEndian = h.LittleEndian;
  main.IsBigTIFF = h.BigTIFF;
  int32_t count = 0;
  if (!main.ReadIFD(0, h.FirstIFD, count)) return 0;
  Params.EXIF_HasEXIFData = true;
  IEReadEXIFFields(main, Params);
  // Resolution is kept per inch, as everywhere else in the parameters.
  const double f = main.ReadInteger(296, 0, 2) == 3 ? 2.54 : 1.0;
  if (main.FindTAG(282) >= 0) Params.SetEXIF_XResolution(main.ReadURational(282, 0, 0) * f);
  if (main.FindTAG(283) >= 0) Params.SetEXIF_YResolution(main.ReadURational(283, 0, 0) * f);
  const int64_t o = main.ReadInteger(274, 0, 0);
  // An absent orientation reads as 0 and ends here too, so a return of 0 does not mean that Params
  // was left unchanged.
  if (o < 1 || o > 8) return 0;
  Params.SetEXIF_Orientation(static_cast<int32_t>(o));
  return static_cast<int32_t>(o);
}

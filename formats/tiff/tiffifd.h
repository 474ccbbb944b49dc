#pragma once
// TIETIFFIFDReader: one image file directory of a TIFF or BigTIFF file (or of
// an EXIF block, which is a small TIFF file), with typed, bounds-checked
// access to its entries. Every offset and count comes from the file, so each
// read checks it against the stream first; a bad entry reads as absent or 0,
// never out of bounds, and nothing is allocated beyond what the stream holds.
//
// IEReadEXIFBlock is the entry point for readers that find an EXIF block in
// their own container (JPEG APP1, PNG eXIf): it fills the EXIF fields of the
// image parameters from the block.
#include <cstdint>
#include <string>
#include <vector>

// N bytes at p as an unsigned number in the file's byte order: the one
// loader of directory entries, sample words and predictor words.
inline uint64_t IETIFFLoad(const uint8_t* p, int N, bool LittleEndian) {
  uint64_t v = 0;
  if (LittleEndian)
    for (int i = N - 1; i >= 0; --i) v = (v << 8) | p[i];
  else
    for (int i = 0; i < N; ++i) v = (v << 8) | p[i];
  return v;
}

class TIEStream;
class TIOParams;

// TIFF field types.
enum TIETIFFType : uint16_t {
  tiffBYTE = 1,
  tiffASCII = 2,
  tiffSHORT = 3,
  tiffLONG = 4,
  tiffRATIONAL = 5,
  tiffSBYTE = 6,
  tiffUNDEFINED = 7,
  tiffSSHORT = 8,
  tiffSLONG = 9,
  tiffSRATIONAL = 10,
  tiffFLOAT = 11,
  tiffDOUBLE = 12,
  tiffIFD = 13,
  tiffLONG8 = 16,
  tiffSLONG8 = 17,
  tiffIFD8 = 18,
};

// Bytes of one item of Type; 0 for a type this reader does not know.
int32_t IETIFFTypeSize(uint16_t Type);

struct TIETIFFEntry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint64_t Count = 0;
  uint8_t Field[8] = {};  // the value field as stored in the file (4 or 8 bytes used)
};

// The byte order and layout of a TIFF stream, read from its header.
struct TIETIFFHeaderInfo {
  bool LittleEndian = true;
  bool BigTIFF = false;
  uint64_t FirstIFD = 0;  // relative to the stream base
};

// Reads the 8- or 16-byte header at Stream's current position. False for a
// byte order other than "II"/"MM", a bad BigTIFF header, or a first IFD
// offset of 0 or not inside the stream (offsets are relative to Base).
bool IEReadTIFFHeader(TIEStream& Stream, int64_t Base, TIETIFFHeaderInfo& Out);

class TIETIFFIFDReader {
 public:
  // Set before ReadIFD; the stream must outlive the reader's use.
  TIEStream* Stream = nullptr;
  bool LittleEndian = true;
  bool IsBigTIFF = false;
  int32_t DataPosSize = 4;  // bytes of an offset and of the value field: 4, or 8 in BigTIFF
  int64_t StreamBase = 0;   // every offset of the file is relative to this position
  std::vector<TIETIFFEntry> IFD;

  int32_t NumTags() const { return static_cast<int32_t>(IFD.size()); }
  void Clear() { IFD.clear(); }
  void Assign(const TIETIFFIFDReader& Source) { *this = Source; }
  // Uses Stream, byte order and layout of Source, with no entries yet.
  void InheritFrom(const TIETIFFIFDReader& Source);

  // Walks the IFD chain from Offset and keeps the entries of directory number
  // ImageIndex (0 based). ImageCount receives the number of directories in the
  // chain; the walk ends at a loop, an offset below 8, or one outside the
  // stream. True when the wanted directory was found.
  bool ReadIFD(int32_t ImageIndex, uint64_t Offset, int32_t& ImageCount);

  // Entry access by entry index (0 .. NumTags - 1).
  uint64_t GetDataNum(int32_t Index) const;
  uint16_t GetDataType(int32_t Index) const;
  // Absolute stream position of the entry's data, or -1 when the data is held
  // in the value field itself.
  int64_t GetDataPos(int32_t Index) const;
  // Count x item size, or -1 on overflow or an unknown type.
  int64_t GetDataLengthInBytes(int32_t Index) const;
  // Item Item of the entry in the machine's byte order: integers widened
  // (signed types sign-extended), FLOAT and DOUBLE as their bit patterns, a
  // RATIONAL as numerator | denominator << 32. 0 beyond the count or when the
  // data is not in the stream.
  uint64_t GetItem(int32_t Index, uint64_t Item) const;

  // Entry index of Tag, or -1.
  int32_t FindTAG(uint16_t Tag) const;
  // Item of Tag as an integer (rationals and reals truncated), Default when
  // the tag is absent.
  int64_t ReadInteger(uint16_t Tag, uint64_t Item, int64_t Default) const;
  // Item of Tag as a real number (rationals divided, a zero denominator
  // counting as 1; SRATIONAL signed, RATIONAL unsigned), Default when absent.
  double ReadRational(uint16_t Tag, uint64_t Item, double Default) const;
  double ReadURational(uint16_t Tag, uint64_t Item, double Default) const;
  // Every item of Tag as integers, at most MaxItems (and never more than the
  // stream holds); empty when the tag is absent.
  std::vector<int64_t> ReadArrayIntegers(uint16_t Tag, uint64_t MaxItems = UINT32_MAX) const;
  // The entry's bytes as stored (no byte swapping), cut to what the stream holds.
  std::vector<uint8_t> ReadRawData(uint16_t Tag) const;
  // ASCII text up to the first zero byte.
  std::string ReadString(uint16_t Tag) const;
  // UTF-16 text in the file's byte order (or as BYTE data, as the Windows
  // text tags store it), up to the first zero character, as UTF-8.
  std::string ReadWideString(uint16_t Tag) const;

 private:
  bool ReadBytes(int64_t Pos, void* Out, int64_t Count) const;
  uint64_t Decode(const uint8_t* p, uint16_t Type) const;
  uint64_t ReadOffsetValue(const uint8_t* p) const;
};

// Fills the EXIF fields of Params (EXIF_HasEXIFData, orientation, resolution,
// camera, exposure and GPS fields, the list of tags present, the maker note)
// from an EXIF block held in memory: a TIFF header and its directories, with
// or without the "Exif\0\0" prefix of JPEG files. Offsets inside the block are
// relative to its TIFF header. Returns the orientation value of the block (1
// to 8), or 0 when the block is unreadable or holds none; a bad block changes
// nothing but what was read before the damage.
int32_t IEReadEXIFBlock(const uint8_t* Data, size_t Size, TIOParams& Params);

// The same for directories already located: Main is the first directory of
// the block (or a TIFF file's main IFD). Also used by the TIFF reader.
void IEReadEXIFFields(const TIETIFFIFDReader& Main, TIOParams& Params);

// DICOM decoding. The file and data set layout, the value representations and
// the transfer syntaxes: DICOM PS3.5 (data structures and encoding, annex A
// for the transfer syntaxes, annex G for RLE) and PS3.10 (the file format);
// the pixel module and windowing: PS3.3 C.7.6.3 and C.11.2.
#include "formats/dicom/dicomreader.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "common/settings.h"
#include "formats/common/bytereader.h"
#include "common/checkedmath.h"
#include "formats/common/imagelimits.h"
#include "formats/common/packbits.h"
#include "formats/dicom/jpegls.h"
#include "formats/jpeg/losslessjpeg.h"
#include "formats/jp2/jp2reader.h"
#include "formats/jpeg/jpeg12.h"
#include "formats/jpeg/jpegcodec.h"
#include "formats/jpeg/jpegreader.h"
#include "io/ioparams.h"
#include "io/stream.h"

namespace {

// Marks a number that is missing or unreadable. It is tested with ==, so code that passes such a
// value on must not do arithmetic on it first.
constexpr double kNotGiven = 10000000.0;
// A length field with all bits set: the value has no stated length and runs until a delimiter
// item.
constexpr uint32_t kUndefined = 0xFFFFFFFFu;
// ReadDataSet and ReadSequence call each other once per nesting level, so this bounds the stack a
// file can use.
constexpr int kMaxNesting = 32;
constexpr uint32_t kPixelDataTag = 0x7FE00010u;

// Group in the high half, element in the low half: Tag(0x0028, 0x0010) is 0x00280010. Being
// constexpr, it can serve as a case label.
constexpr uint32_t Tag(uint16_t g, uint16_t e) { return (uint32_t{g} << 16) | e; }

// Value representations whose explicit encoding has a 32-bit length (PS3.5 7.1.2).
bool HasLongLength(const char* vr) {
  // A code with a wrong answer here would make ReadDataSet take the length from the wrong bytes
  // and lose its place in every element that follows.
  static const char* const kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                      "SV", "UC", "UN", "UR", "UT", "UV"};
  for (const char* l : kLong)
    if (vr[0] == l[0] && vr[1] == l[1]) return true;
  return false;
}

// Tests for two capital letters and not for a known code, so an unlisted pair still counts as
// explicit and gets the 16-bit length form.
bool IsVRText(const uint8_t* v) {
  return v[0] >= 'A' && v[0] <= 'Z' && v[1] >= 'A' && v[1] <= 'Z';
}

// The value representations of the elements an implicit file leaves unnamed
// that this reader needs to interpret: the pixel module and the sequences
// that nest window values (PS3.6, the data dictionary).
const char* ImplicitVR(uint32_t t) {
  switch (t) {
    case Tag(0x0028, 0x0002): case Tag(0x0028, 0x0006): case Tag(0x0028, 0x0010):
    case Tag(0x0028, 0x0011): case Tag(0x0028, 0x0100): case Tag(0x0028, 0x0101):
    case Tag(0x0028, 0x0102): case Tag(0x0028, 0x0103): case Tag(0x0028, 0x0106):
    case Tag(0x0028, 0x0107): case Tag(0x0028, 0x1101): case Tag(0x0028, 0x1102):
    case Tag(0x0028, 0x1103):
      return "US";
    case Tag(0x0028, 0x0004): case Tag(0x0008, 0x0060): case Tag(0x0002, 0x0010):
      return "CS";
    case Tag(0x0028, 0x0008): return "IS";
    case Tag(0x0028, 0x1050): case Tag(0x0028, 0x1051): case Tag(0x0028, 0x1052):
    case Tag(0x0028, 0x1053): case Tag(0x0018, 0x1063):
      return "DS";
    case Tag(0x0028, 0x1201): case Tag(0x0028, 0x1202): case Tag(0x0028, 0x1203):
    case Tag(0x0028, 0x1221): case Tag(0x0028, 0x1222): case Tag(0x0028, 0x1223):
    case Tag(0x7FE0, 0x0010):
      return "OW";
    case Tag(0x7FE0, 0x0008): return "OF";
    case Tag(0x7FE0, 0x0009): return "OD";
    case Tag(0x0028, 0x3110): case Tag(0x0028, 0x9132): case Tag(0x0028, 0x9145):
    case Tag(0x5200, 0x9229): case Tag(0x5200, 0x9230): case Tag(0x0008, 0x1140):
    case Tag(0x0008, 0x1115): case Tag(0x0040, 0x0275): case Tag(0x0008, 0x9215):
      return "SQ";
    default:
      return "UN";
  }
}

struct TContext {
  TIEByteReader* R = nullptr;
  TIOParams* P = nullptr;
  bool Implicit = false;
  bool Little = true;
  bool MetaDone = false;
  std::string TransferSyntax = "1.2.840.10008.1.2";
  std::string Photometric = "MONOCHROME2";
  int32_t SamplesPerPixel = 1, PlanarConfiguration = 0, FrameCount = 1, PixelRepresentation = 0;
  int32_t Width = 0, Height = 0, BitsAllocated = 0, BitsStored = 0, HighBit = -1;
  double WindowCenter = kNotGiven, WindowWidth = kNotGiven;
  double NestedCenter = kNotGiven, NestedWidth = kNotGiven;
  double RescaleIntercept = 0, RescaleSlope = 1;
  bool HaveRescale = false;
  double NestedIntercept = 0, NestedSlope = 1;
  bool HaveNestedRescale = false;
  int32_t Smallest = INT32_MAX, Largest = INT32_MAX;
  uint16_t SmallestRaw = 0, LargestRaw = 0;
  bool HaveSmallest = false, HaveLargest = false;
  int32_t PaletteEntries = 0, PaletteFirst = 0, PaletteBits = 16;
  std::vector<uint16_t> Maps[3];
  std::vector<uint8_t> SegmentedMaps[3];
  bool FloatData = false;
  int FloatBits = 32;  // 64 for double float pixel data
  int64_t ImagePos = -1;
  int64_t ImageLen = 0;
  bool Encapsulated = false;
  // Byte samples in 16-bit words of a big-endian file come swapped in pairs.
  bool PixelWords = false;
  bool HaveTransferSyntax = false;
  // Where a deflated data set starts (its transfer syntax compresses all
  // that follows the meta group).
  int64_t DeflatedFrom = -1;
  std::string Reason;
  // Overlay planes, groups 6000 to 601E (PS3.3 C.9.2).
  struct TOverlay {
    int32_t Rows = 0, Columns = 0;
    int32_t OriginRow = 1, OriginColumn = 1;  // 1-based, may be negative
    int32_t BitsAllocated = 1, BitPosition = 0;
    int32_t Frames = 1, FrameOrigin = 1;
    std::vector<uint8_t> Data;
  };
  TOverlay Overlays[16];
};

uint16_t Get16(bool Little, const uint8_t* p) {
  return Little ? static_cast<uint16_t>(p[0] | (p[1] << 8))
                : static_cast<uint16_t>((p[0] << 8) | p[1]);
}
uint32_t Get32(bool Little, const uint8_t* p) {
  return Little ? IELoadU32LE(p)
                : (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t Get16(const TContext& C, const uint8_t* p) { return Get16(C.Little, p); }
uint32_t Get32(const TContext& C, const uint8_t* p) { return Get32(C.Little, p); }

// Takes the first of several values separated by backslashes, so a window centre of "40\400" gives
// 40. The copy into a string supplies the terminating zero that strtod needs, and trailing padding
// is ignored because strtod stops at it.
double TextNumber(const std::vector<uint8_t>& v) {
  std::string s(v.begin(), v.end());
  const size_t bs = s.find('\\');
  if (bs != std::string::npos) s.resize(bs);
  char* end = nullptr;
  const double d = std::strtod(s.c_str(), &end);
  if (end == s.c_str() || !std::isfinite(d)) return kNotGiven;
  return d;
}

// DICOM pads text to an even length with a space or a zero byte. The 19-character UID
// 1.2.840.10008.1.2.1 is stored with 20 bytes, and the string comparisons on transfer syntaxes
// would fail without this trimming.
std::string Text(const std::vector<uint8_t>& v) {
  std::string s(v.begin(), v.end());
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}

// Applies the transfer syntax to the data set that follows the file meta
// information (PS3.5 annex A).
void ApplyTransferSyntax(TContext& C) {
  const std::string& ts = C.TransferSyntax;
  // Just two syntaxes differ from explicit little-endian: the implicit one and the big-endian one.
  // The compressed syntaxes need no case of their own, because their data sets are explicit
  // little-endian too.
  C.Implicit = ts == "1.2.840.10008.1.2";
  C.Little = ts != "1.2.840.10008.1.2.2";
}

// One element of group 0028 (and the few others the picture needs).
void Interpret(TContext& C, uint32_t T, const std::vector<uint8_t>& V, int Depth,
               uint32_t Parent) {
  const bool nestedWindow = Depth > 0 && (Parent == Tag(0x0028, 0x3110) ||
                                          Parent == Tag(0x0028, 0x9132));
  const bool nestedRescale = Depth > 0 && Parent == Tag(0x0028, 0x9145);
  auto us = [&]() -> int32_t { return V.size() >= 2 ? Get16(C, V.data()) : 0; };
  switch (T) {
    case Tag(0x0002, 0x0010):
      C.TransferSyntax = Text(V);
      C.HaveTransferSyntax = true;
      break;
    case Tag(0x0028, 0x0002): if (Depth == 0) C.SamplesPerPixel = us(); break;
    case Tag(0x0028, 0x0004): if (Depth == 0) C.Photometric = Text(V); break;
    case Tag(0x0028, 0x0006): if (Depth == 0) C.PlanarConfiguration = us(); break;
    case Tag(0x0028, 0x0008):
      if (Depth == 0) {
        const double n = TextNumber(V);
        C.FrameCount = n >= 1 && n < INT32_MAX ? static_cast<int32_t>(n) : 1;
      }
      break;
    case Tag(0x0028, 0x0010): if (Depth == 0) C.Height = us(); break;
    case Tag(0x0028, 0x0011): if (Depth == 0) C.Width = us(); break;
    case Tag(0x0028, 0x0100): if (Depth == 0) C.BitsAllocated = us(); break;
    case Tag(0x0028, 0x0101): if (Depth == 0) C.BitsStored = us(); break;
    case Tag(0x0028, 0x0102): if (Depth == 0) C.HighBit = us(); break;
    case Tag(0x0028, 0x0103): if (Depth == 0) C.PixelRepresentation = us(); break;
    case Tag(0x0028, 0x0106):
      if (Depth == 0 && V.size() >= 2) C.SmallestRaw = Get16(C, V.data()), C.HaveSmallest = true;
      break;
    case Tag(0x0028, 0x0107):
      if (Depth == 0 && V.size() >= 2) C.LargestRaw = Get16(C, V.data()), C.HaveLargest = true;
      break;
    case Tag(0x0028, 0x1050):
      (nestedWindow ? C.NestedCenter : C.WindowCenter) = TextNumber(V);
      break;
    case Tag(0x0028, 0x1051):
      (nestedWindow ? C.NestedWidth : C.WindowWidth) = TextNumber(V);
      break;
    case Tag(0x0028, 0x1052): {
      const double v = TextNumber(V);
      if (v == kNotGiven) break;
      if (nestedRescale) {
        C.NestedIntercept = v, C.HaveNestedRescale = true;
      } else if (Depth == 0) {
        C.RescaleIntercept = v, C.HaveRescale = true;
      }
      break;
    }
    case Tag(0x0028, 0x1053): {
      const double v = TextNumber(V);
      if (v == kNotGiven) break;
      if (nestedRescale) {
        C.NestedSlope = v, C.HaveNestedRescale = true;
      } else if (Depth == 0) {
        C.RescaleSlope = v, C.HaveRescale = true;
      }
      break;
    }
    case Tag(0x0028, 0x1101):
      if (Depth == 0 && V.size() >= 6) {
        const int32_t n = Get16(C, V.data());
        C.PaletteEntries = n == 0 ? 65536 : n;
        C.PaletteFirst = Get16(C, V.data() + 2);
        C.PaletteBits = Get16(C, V.data() + 4);
      }
      break;
    case Tag(0x0028, 0x1201): case Tag(0x0028, 0x1202): case Tag(0x0028, 0x1203):
      if (Depth == 0) {
        std::vector<uint16_t>& m = C.Maps[T - Tag(0x0028, 0x1201)];
        m.resize(V.size() / 2);
        for (size_t i = 0; i < m.size(); ++i) m[i] = Get16(C, V.data() + 2 * i);
      }
      break;
    case Tag(0x0028, 0x1221): case Tag(0x0028, 0x1222): case Tag(0x0028, 0x1223):
      if (Depth == 0) C.SegmentedMaps[T - Tag(0x0028, 0x1221)] = V;
      break;
    case Tag(0x0018, 0x1063): {
      const double v = TextNumber(V);
      if (Depth == 0 && v != kNotGiven) C.P->DICOM_FrameTime = v;
      break;
    }
    default:
      if (Depth == 0 && (T >> 16) >= 0x6000 && (T >> 16) <= 0x601E && ((T >> 16) & 1) == 0) {
        TContext::TOverlay& o = C.Overlays[((T >> 16) - 0x6000) / 2];
        const auto ss = [&](size_t at) { return V.size() >= at + 2 ? static_cast<int16_t>(Get16(C, V.data() + at)) : 0; };
        switch (T & 0xFFFF) {
          case 0x0010: o.Rows = us(); break;
          case 0x0011: o.Columns = us(); break;
          case 0x0015: {
            const double n = TextNumber(V);
            o.Frames = n >= 1 && n < INT32_MAX ? static_cast<int32_t>(n) : 1;
            break;
          }
          case 0x0050:
            if (V.size() >= 4) o.OriginRow = ss(0), o.OriginColumn = ss(2);
            break;
          case 0x0051: o.FrameOrigin = std::max(1, us()); break;
          case 0x0100: o.BitsAllocated = us(); break;
          case 0x0102: o.BitPosition = us(); break;
          case 0x3000:
            o.Data = V;
            // Bits come in 16-bit words, which a big-endian file stores swapped.
            if (!C.Little)
              for (size_t i = 0; i + 1 < o.Data.size(); i += 2) std::swap(o.Data[i], o.Data[i + 1]);
            break;
          default:
            break;
        }
      }
      break;
  }
}

// Declared ahead because sequences contain data sets and data sets contain sequences. Stop is set
// when the walk should end early although nothing is wrong: at the pixel data, or where a deflated
// data set begins.
bool ReadDataSet(TContext& C, int64_t End, int Depth, uint32_t Parent,
                 std::vector<TIEDicomTag>& Out, bool& Stop);

// A sequence's items until its length is used up or its delimiter is met.
bool ReadSequence(TContext& C, uint32_t Length, int Depth, uint32_t Parent, TIEDicomTag& Seq) {
  TIEByteReader& r = *C.R;
  // An undefined length may reach to the end of the stream, but then the sequence delimiter has to
  // turn up; see the return at the end.
  const int64_t end = Length == kUndefined ? r.Size() : r.Position() + Length;
  if (end > r.Size()) return false;
  while (r.Position() + 8 <= end) {
    uint8_t h[8];
    if (!r.Read(h, 8)) return false;
    const uint16_t g = Get16(C, h), e = Get16(C, h + 2);
    const uint32_t len = Get32(C, h + 4);
    if (g != 0xFFFE) return false;
    if (e == 0xE0DD) return true;  // end of the sequence
    if (e != 0xE000) return false;
    // An item of undefined length is bounded by its sequence and ends at its own delimiter, which
    // ReadDataSet consumes.
    const int64_t itemEnd = len == kUndefined ? end : r.Position() + len;
    if (itemEnd > end) return false;
    Seq.Items.emplace_back();
    bool stop = false;
    if (!ReadDataSet(C, itemEnd, Depth + 1, Parent, Seq.Items.back(), stop)) return false;
    // With a stated length the next item starts at itemEnd wherever the inner walk stopped, for
    // example after leaving a tail of fewer than eight bytes.
    if (len != kUndefined && !r.Seek(itemEnd)) return false;
  }
  // Reaching this point means that no delimiter was seen. That is normal for a stated length and
  // damage for an undefined one.
  return Length != kUndefined;
}

// Elements until End, a delimiter or the pixel data. False on a damaged
// element (the reason is in the context).
bool ReadDataSet(TContext& C, int64_t End, int Depth, uint32_t Parent,
                 std::vector<TIEDicomTag>& Out, bool& Stop) {
  TIEByteReader& r = *C.R;
  if (Depth > kMaxNesting) {
    C.Reason = "the DICOM sequences nest too deeply";
    return false;
  }
  while (r.Position() + 8 <= End) {
    uint8_t h[8];
    if (!r.Read(h, 8)) break;
    // The file meta group is explicit little-endian whatever the data set uses.
    if (Depth == 0 && !C.MetaDone && IELoadU16LE(h) != 0x0002) {
      C.MetaDone = true;
      if (C.TransferSyntax == "1.2.840.10008.1.2.1.99") {
        C.DeflatedFrom = r.Position() - 8;
        Stop = true;
        return true;
      }
      if (C.HaveTransferSyntax) {
        ApplyTransferSyntax(C);
      } else {
        // No transfer syntax in the meta group: the data set tells by itself.
        C.Implicit = !IsVRText(h + 4);
        C.Little = !(h[0] == 0 && h[1] != 0);
        C.TransferSyntax = !C.Little   ? "1.2.840.10008.1.2.2"
                           : C.Implicit ? "1.2.840.10008.1.2"
                                        : "1.2.840.10008.1.2.1";
      }
    }
    const bool meta = IELoadU16LE(h) == 0x0002 && !C.MetaDone;
    // The element's own coding; the context (palettes and all) stays put.
    const bool eLittle = meta || C.Little, eImplicit = !meta && C.Implicit;
    const uint16_t g = Get16(eLittle, h), el = Get16(eLittle, h + 2);
    const uint32_t t = Tag(g, el);
    if (g == 0xFFFE) {
      // An item or sequence delimiter ends the enclosing item.
      if (el == 0xE00D || el == 0xE0DD) return true;
      C.Reason = "a DICOM item lies outside a sequence";
      return false;
    }
    TIEDicomTag tag;
    tag.Group = g;
    tag.Element = el;
    uint32_t len;
    // Some writers leave explicit files' value representations out or
    // damaged; such an element is read as an implicit one.
    if (!eImplicit && IsVRText(h + 4)) {
      tag.VR.assign(reinterpret_cast<const char*>(h + 4), 2);
      if (HasLongLength(tag.VR.c_str())) {
        uint8_t l[4];
        if (!r.Read(l, 4)) break;
        len = Get32(eLittle, l);
      } else {
        len = Get16(eLittle, h + 6);
      }
    } else {
      tag.VR = ImplicitVR(t);
      len = Get32(eLittle, h + 4);
    }
    const int64_t valuePos = r.Position();
    if (t == kPixelDataTag || t == Tag(0x7FE0, 0x0008) || t == Tag(0x7FE0, 0x0009)) {
      if (Depth == 0) {
        C.FloatData = t != kPixelDataTag;
        C.FloatBits = t == Tag(0x7FE0, 0x0009) ? 64 : 32;
        C.Encapsulated = len == kUndefined;
        // A JPEG thumbnail put where the picture goes (JFIF at its start) is
        // skipped, and the walk looks for the real picture.
        uint8_t first[4] = {};
        const bool peeked = r.Read(first, 4) && r.Seek(valuePos);
        const bool jfif = peeked && !C.Encapsulated &&
                          ((first[0] == 0xFF && first[1] == 0xD8 && first[2] == 0xFF &&
                            first[3] == 0xE0) ||
                           (first[0] == 0xD8 && first[1] == 0xFF && first[2] == 0xE0 &&
                            first[3] == 0xFF));
        if (!jfif) {
          C.PixelWords = tag.VR == "OW";
          C.ImagePos = valuePos;
          C.ImageLen = C.Encapsulated ? r.Size() - valuePos : len;
          Out.push_back(std::move(tag));
          if (!IEGlobalSettings().DICOMReadTagsAfterImage) {
            Stop = true;
            return true;
          }
        }
      }
      if (len == kUndefined) {
        // Walk the fragments to their sequence delimiter.
        TIEDicomTag skip;
        while (r.Position() + 8 <= r.Size()) {
          uint8_t ih[8];
          if (!r.Read(ih, 8)) break;
          const uint16_t ie = Get16(C, ih + 2);
          const uint32_t il = Get32(C, ih + 4);
          if (Get16(C, ih) != 0xFFFE || ie == 0xE0DD) break;
          if (il == kUndefined || !r.Skip(il)) break;
        }
      } else if (!r.Seek(valuePos + len)) {
        break;
      }
      continue;
    }
    const bool sequence =
        tag.VR == "SQ" ||
        (len == kUndefined && (tag.VR == "UN" || eImplicit));
    if (sequence) {
      tag.VR = "SQ";
      if (!ReadSequence(C, len, Depth, t, tag)) {
        if (C.Reason.empty()) C.Reason = "a DICOM sequence is damaged";
        return false;
      }
      Out.push_back(std::move(tag));
      continue;
    }
    if (len == kUndefined || !iesize::RangeWithin(valuePos, len, r.Size())) {
      C.Reason = "a DICOM element is longer than the file";
      return false;
    }
    if (r.ReadUpTo(tag.Data, len) != len) break;
    Interpret(C, t, tag.Data, Depth, Parent);
    Out.push_back(std::move(tag));
    if (meta && t == Tag(0x0002, 0x0010)) C.TransferSyntax = Text(Out.back().Data);
  }
  return true;
}

// Palette lookup tables in the segmented form (PS3.3 C.7.9.2): discrete
// segments copied, linear segments interpolated from the last value, indirect
// segments replaying earlier segments. Where each segment starts is found once,
// so a table of many indirect segments costs no more than its entries.
struct TSegmentedLUT {
  std::vector<uint16_t> W;
  std::vector<size_t> Starts;  // word index of each segment
  size_t Entries = 0;
  std::vector<uint16_t> Out;

  static size_t Length(const std::vector<uint16_t>& w, size_t p) {
    if (p + 1 >= w.size()) return w.size() - p;
    const uint16_t op = w[p];
    return 2 + (op == 0 ? w[p + 1] : op == 1 ? 1 : op == 2 ? 2 : 0);
  }
  bool Full() const { return Out.size() >= Entries; }
  // Segment by segment from word From up to word To; Indirect counts nesting.
  void Run(size_t From, size_t To, int Nesting) {
    size_t i = From;
    while (i + 1 < To && !Full()) {
      const uint16_t op = W[i], n = W[i + 1];
      i += 2;
      if (op == 0) {
        for (size_t k = 0; k < n && i < To && !Full(); ++k) Out.push_back(W[i++]);
      } else if (op == 1) {
        if (i >= To || Out.empty()) return;
        const double y0 = Out.back(), y1 = W[i++];
        for (size_t k = 1; k <= n && !Full(); ++k)
          Out.push_back(static_cast<uint16_t>(std::lround(y0 + (y1 - y0) * k / n)));
      } else if (op == 2) {
        if (i + 1 >= To || Nesting > 4) return;
        const size_t first = W[i] | (size_t{W[i + 1]} << 16);
        i += 2;
        if (first >= Starts.size()) return;
        for (size_t k = 0; k < n && first + k < Starts.size() && !Full(); ++k) {
          const size_t p = Starts[first + k];
          const size_t before = Out.size();
          Run(p, std::min(W.size(), p + Length(W, p)), Nesting + 1);
          if (Out.size() == before) return;
        }
      } else {
        return;
      }
    }
  }
};

std::vector<uint16_t> ExpandSegmented(const TContext& C, const std::vector<uint8_t>& Data,
                                      size_t Entries) {
  TSegmentedLUT t;
  t.W.resize(Data.size() / 2);
  for (size_t i = 0; i < t.W.size(); ++i) t.W[i] = Get16(C, Data.data() + 2 * i);
  for (size_t p = 0; p + 1 < t.W.size(); p += TSegmentedLUT::Length(t.W, p)) t.Starts.push_back(p);
  t.Entries = Entries;
  t.Out.reserve(Entries);
  t.Run(0, t.W.size(), 0);
  t.Out.resize(Entries, t.Out.empty() ? 0 : t.Out.back());
  return std::move(t.Out);
}

// The samples of one frame in the layout the rest of the reader turns into
// pixels: every coding is brought here (little-endian unless native data says
// otherwise, interleaved unless Planar).
struct TSamples {
  std::vector<uint8_t> Data;
  int Bits = 8;
  bool Little = true;
  int Planar = 0;
  bool ColorIsRGB = false;  // a decoder has already turned the colour into RGB
  bool Signed = false;
  bool Truncated = false;
};

// DICOM RLE (PS3.5 annex G): a 64-byte header of up to 15 segment offsets,
// each segment PackBits-coded; segment k holds byte k of every sample, most
// significant byte first. Colour samples over 8 bits are reduced on the way to
// the 8 bits the picture shows, so a frame costs one byte per sample however
// wide its samples are.
bool DecodeRLEFrame(TContext& C, const std::vector<uint8_t>& Frame, TSamples& Out,
                    std::string& Reason) {
  const int64_t pixels = int64_t{C.Width} * C.Height;
  const bool bitPlane = C.BitsAllocated == 1;
  const int bytes = bitPlane ? 1 : C.BitsAllocated / 8;
  const int segments = C.SamplesPerPixel * bytes;
  if (Frame.size() < 64 || bytes < 1 || (!bitPlane && C.BitsAllocated % 8 != 0) || segments > 15) {
    Reason = "the DICOM RLE data is not valid";
    return false;
  }
  const uint32_t n = IELoadU32LE(Frame.data());
  if (static_cast<int>(n) != segments) {
    Reason = "the DICOM RLE data has the wrong number of segments";
    return false;
  }
  // A 1-bit frame is one segment of the frame's bits, packed as native data.
  const int64_t planeBytes = bitPlane ? (pixels + 7) / 8 : pixels;
  const bool reduce = C.SamplesPerPixel > 1 && bytes > 1;
  const int shift = std::max(0, C.HighBit + 1 - C.BitsStored);
  const int down = std::max(0, C.BitsStored - 8);
  const int lo = shift + down, keep = std::min(8, C.BitsStored);
  const int signBit = shift + C.BitsStored - 1;
  const bool isSigned = C.PixelRepresentation == 1;
  Out.Data.assign(static_cast<size_t>(reduce ? pixels * C.SamplesPerPixel : planeBytes * segments), 0);
  std::vector<uint8_t> plane(static_cast<size_t>(planeBytes)), negative;
  if (reduce && isSigned) negative.resize(static_cast<size_t>(pixels));
  bool complete = true;
  const size_t spp = static_cast<size_t>(C.SamplesPerPixel);
  for (int s = 0; s < segments; ++s) {
    const uint32_t start = IELoadU32LE(Frame.data() + 4 + 4 * s);
    const uint32_t end = s + 1 < segments ? IELoadU32LE(Frame.data() + 8 + 4 * s)
                                          : static_cast<uint32_t>(Frame.size());
    if (start < 64 || start > Frame.size() || end < start || end > Frame.size()) {
      Reason = "the DICOM RLE data is damaged";
      return false;
    }
    std::fill(plane.begin(), plane.end(), 0);
    if (IEDecodePackBits(Frame.data() + start, end - start, plane.data(), planeBytes) < planeBytes)
      complete = false;
    const int sample = s / bytes, significance = bytes - 1 - s % bytes;
    if (!reduce) {
      uint8_t* dst = Out.Data.data() + static_cast<size_t>(sample * bytes + significance);
      const size_t step = static_cast<size_t>(segments);
      for (int64_t i = 0; i < planeBytes; ++i) dst[static_cast<size_t>(i) * step] = plane[static_cast<size_t>(i)];
      continue;
    }
    // This byte's share of the shown bits [lo, lo + keep).
    const int at = 8 * significance - lo;
    const uint8_t mask = static_cast<uint8_t>((1u << keep) - 1);
    uint8_t* dst = Out.Data.data() + sample;
    if (at > -8 && at < keep) {
      for (int64_t i = 0; i < pixels; ++i) {
        const uint32_t v = plane[static_cast<size_t>(i)];
        dst[static_cast<size_t>(i) * spp] |= static_cast<uint8_t>((at >= 0 ? v << at : v >> -at) & mask);
      }
    }
    if (!negative.empty() && signBit >= 8 * significance && signBit < 8 * significance + 8) {
      const int b = signBit - 8 * significance;
      for (int64_t i = 0; i < pixels; ++i)
        negative[static_cast<size_t>(i)] = (plane[static_cast<size_t>(i)] >> b) & 1;
    }
    if (!negative.empty() && s % bytes == bytes - 1) {
      // Negative colour samples show as 0, as they do from native data.
      for (int64_t i = 0; i < pixels; ++i)
        if (negative[static_cast<size_t>(i)]) dst[static_cast<size_t>(i) * spp] = 0;
    }
  }
  Out.Bits = reduce ? 8 : C.BitsAllocated;
  Out.Little = true;
  Out.Planar = 0;
  Out.Signed = isSigned && !reduce;
  if (reduce) C.BitsStored = 8, C.HighBit = 7;
  Out.Truncated = !complete;
  return true;
}

// The frame's bytes as stored: for native data the frame's slice of the pixel
// element, never past the element's own length; for encapsulated data its
// fragments joined.
bool ReadFrame(TContext& C, int32_t Index, int64_t FrameBytes, std::vector<uint8_t>& Out,
               bool& Truncated) {
  TIEByteReader& r = *C.R;
  Truncated = false;
  if (!C.Encapsulated) {
    int64_t offset;
    if (!iesize::Mul(FrameBytes, Index, offset) || offset >= C.ImageLen) {
      C.Reason = "the DICOM pixel data ends before the frame";
      return false;
    }
    // Byte samples in the 16-bit words of a big-endian file are swapped in
    // pairs over the whole element, so a frame of odd size starts or ends
    // inside a word: read whole words, swap, then cut the frame out.
    const bool swapWords = !C.Little && C.PixelWords && C.BitsAllocated <= 8;
    const int64_t from = swapWords ? offset & ~int64_t{1} : offset;
    int64_t to = std::min(C.ImageLen, offset + FrameBytes);
    if (swapWords) to = std::min(C.ImageLen, (to + 1) & ~int64_t{1});
    if (!r.Seek(C.ImagePos) || !r.Skip(from)) {
      C.Reason = "the DICOM pixel data ends before the frame";
      return false;
    }
    r.ReadUpTo(Out, to - from);
    if (swapWords) {
      for (size_t i = 0; i + 1 < Out.size(); i += 2) std::swap(Out[i], Out[i + 1]);
      Out.erase(Out.begin(), Out.begin() + std::min<int64_t>(offset - from, static_cast<int64_t>(Out.size())));
    }
    if (static_cast<int64_t>(Out.size()) > FrameBytes) Out.resize(static_cast<size_t>(FrameBytes));
    Truncated = static_cast<int64_t>(Out.size()) < FrameBytes;
    if (Out.empty()) {
      C.Reason = "the DICOM pixel data ends before the frame";
      return false;
    }
    return true;
  }
  const int64_t elementEnd = std::min(r.Size(), C.ImagePos + C.ImageLen);
  if (!r.Seek(C.ImagePos)) return false;
  struct TFragment {
    int64_t Offset, Pos, Len;
  };
  std::vector<uint32_t> offsets;
  std::vector<TFragment> fragments;
  bool first = true;
  int64_t firstItem = -1;
  while (r.Position() + 8 <= elementEnd) {
    uint8_t ih[8];
    const int64_t itemPos = r.Position();
    if (!r.Read(ih, 8)) break;
    const uint16_t g = Get16(C, ih), e = Get16(C, ih + 2);
    const uint32_t len = Get32(C, ih + 4);
    if (g != 0xFFFE || (e != 0xE000 && e != 0xE0DD)) {
      C.Reason = "an item of the DICOM pixel data is missing";
      return false;
    }
    if (e == 0xE0DD) break;
    if (len == kUndefined || !iesize::RangeWithin(r.Position(), len, elementEnd)) {
      // The last fragment may be cut off by the end of the file.
      if (len != kUndefined && !first) {
        fragments.push_back({itemPos - firstItem, r.Position(), elementEnd - r.Position()});
        Truncated = true;
      }
      break;
    }
    if (first) {
      // The basic offset table: where each frame's first fragment starts.
      std::vector<uint8_t> bot;
      r.ReadUpTo(bot, len);
      for (size_t i = 0; i + 4 <= bot.size(); i += 4) offsets.push_back(Get32(C, bot.data() + i));
      first = false;
      firstItem = r.Position();
      continue;
    }
    fragments.push_back({itemPos - firstItem, r.Position(), len});
    if (!r.Skip(len)) break;
  }
  if (fragments.empty()) {
    C.Reason = "the DICOM pixel data holds no frame";
    return false;
  }
  size_t from = 0, to = 0;
  if (C.FrameCount == 1) {
    from = 0, to = fragments.size();
  } else if (offsets.size() == static_cast<size_t>(C.FrameCount)) {
    const int64_t lo = offsets[static_cast<size_t>(Index)];
    const int64_t hi = Index + 1 < C.FrameCount ? offsets[static_cast<size_t>(Index) + 1]
                                                : std::numeric_limits<int64_t>::max();
    from = fragments.size();
    for (size_t i = 0; i < fragments.size(); ++i) {
      if (fragments[i].Offset >= lo && from == fragments.size()) from = i;
      if (fragments[i].Offset < hi) to = i + 1;
    }
  } else if (fragments.size() == static_cast<size_t>(C.FrameCount)) {
    from = static_cast<size_t>(Index), to = from + 1;
  }
  if (from >= to || to > fragments.size()) {
    C.Reason = "the frame's DICOM fragments cannot be found";
    return false;
  }
  int64_t total = 0;
  for (size_t i = from; i < to; ++i) total += fragments[i].Len;
  if (total > r.Size()) return false;
  Out.clear();
  Out.reserve(static_cast<size_t>(total));
  for (size_t i = from; i < to; ++i) {
    if (!r.Seek(fragments[i].Pos)) return false;
    const size_t at = Out.size();
    Out.resize(at + static_cast<size_t>(fragments[i].Len));
    Out.resize(at + static_cast<size_t>(r.ReadUpTo(Out.data() + at, fragments[i].Len)));
  }
  return true;
}

// A stored sample as the number it stands for: BitsStored bits ending at
// HighBit, two's complement when the data is signed.
struct TSampleDecoder {
  int Shift = 0;
  // Mask covers BitsStored bits after the shift, and SignBit is the highest of them. Both must be
  // set for the same bit count.
  uint32_t Mask = 0xFFFF;
  bool Signed = false;
  uint32_t SignBit = 0;
  int32_t operator()(uint32_t raw) const { return static_cast<int32_t>(Wide(raw)); }
  // The same without narrowing, for unsigned 32-bit samples.
  int64_t Wide(uint32_t raw) const {
    const uint32_t v = (raw >> Shift) & Mask;
    // Fills the bits above the sample with ones. A signed 12-bit 0xFFE has bit 0x800 set, becomes
    // 0xFFFFFFFE and so stands for -2.
    if (Signed && (v & SignBit)) return static_cast<int32_t>(v | ~Mask);
    return v;
  }
};

// Windowing of gray values into 0..MaxOut (round half to even, as the
// display values are).
struct TWindow {
  // Lower and Upper are in rescaled units and Range is their distance. It must not be 0, since Map
  // divides by it.
  double Lower = 0, Upper = 0, Range = 2;
  double Slope = 1, Intercept = 0;
  bool Invert = false;
  double MaxOut = 65535;
  uint32_t Map(int64_t v) const {
    // Rescales first and clamps afterwards, because the window is given in rescaled units, such as
    // Hounsfield units, and not in stored ones.
    const double f = std::clamp(v * Slope + Intercept, Lower, Upper);
    const double o = std::nearbyint((f - Lower) / Range * MaxOut);
    const uint32_t u = static_cast<uint32_t>(std::clamp(o, 0.0, MaxOut));
    // Mirrors the result for MONOCHROME1, in which the lowest value is shown as white.
    return Invert ? static_cast<uint32_t>(MaxOut) - u : u;
  }
};

// Get(i) gives pixel i's value; called twice per pixel (range, then mapping),
// inlined for each sample layout.
template <class TGet>
void WindowGray(TContext& C, const TGet& Get, TIEBitmap& Bitmap, bool Wide) {
  TIOParams& P = *C.P;
  const int32_t w = C.Width, h = C.Height;
  const size_t pixels = static_cast<size_t>(w) * h;
  const double maxOut = Wide ? 65535 : 255;
  int32_t mn = INT32_MAX, mx = INT32_MIN;
  for (size_t i = 0; i < pixels; ++i) {
    const int32_t v = Get(i);
    mn = std::min(mn, v), mx = std::max(mx, v);
  }
  if (pixels == 0) mn = mx = 0;
  const double slope = C.RescaleSlope, intercept = C.RescaleIntercept;
  double wc = C.WindowCenter, ww = C.WindowWidth;
  if (C.NestedCenter != kNotGiven && C.NestedWidth != kNotGiven) wc = C.NestedCenter, ww = C.NestedWidth;
  bool given = wc != kNotGiven && ww != kNotGiven;
  if (given && ww == 0) given = false;
  const TIEDICOMWindowingStrategy strategy = IEGlobalSettings().DICOMWindowingStrategy;
  if (!Wide && strategy == iewsCalculateFromActualPixels) given = false;
  // The viewer's own window, where it asks for one, stands over everything.
  if (P.DICOM_WindowOverride && P.DICOM_OverrideWidth > 0) {
    wc = P.DICOM_OverrideCenter, ww = P.DICOM_OverrideWidth;
    given = true;
  }
  if (!given && strategy == iewsUseProvidedPixelRanges && C.HaveSmallest && C.HaveLargest) {
    wc = (double(C.Smallest) + C.Largest + 1) / 2;
    ww = double(C.Largest) - C.Smallest + 1;
    given = true;
  }
  if (!given && strategy == iewsCalculateFromBitsStored) {
    wc = std::ldexp(1.0, C.BitsStored - 1);
    ww = std::ldexp(1.0, C.BitsStored);
    given = true;
  }
  if (!given || (wc == 0 && ww == 0)) {
    const double low = intercept + slope * mn;
    ww = (mx * slope + intercept) - low + 1;
    wc = low + ww / 2;
  }
  P.DICOM_WindowCenter = wc;
  P.DICOM_WindowWidth = ww;
  P.DICOM_RescaleIntercept = intercept;
  P.DICOM_RescaleSlope = slope;
  const bool mono1 = C.Photometric == "MONOCHROME1";

  if (P.DICOM_Range == iedrSetBlackWhite && Wide) {
    // The values keep their stored scale; the buffer's black and white
    // points carry the window to the display.
    const double half = std::ldexp(1.0, C.BitsStored - 1);
    const bool shift = C.PixelRepresentation == 1 || slope != 1;
    const double offset = C.PixelRepresentation == 1 ? half - intercept : -intercept;
    const double top = std::ldexp(1.0, C.BitsStored) - 1;
    for (int32_t y = 0; y < h; ++y) {
      uint16_t* row = reinterpret_cast<uint16_t*>(Bitmap.GetScanline(y));
      const size_t base = static_cast<size_t>(y) * w;
      for (int32_t x = 0; x < w; ++x) {
        double v = Get(base + x);
        if (mono1) v = top - v;
        if (shift) v = (v + (C.PixelRepresentation == 1 ? half : 0)) * slope;
        row[x] = static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
      }
    }
    P.DICOM_WindowCenterOffset = offset;
    const double centre = wc + offset;
    Bitmap.SetBlackValue(centre - ww / 2);
    Bitmap.SetWhiteValue(centre + ww / 2 - 1);
    return;
  }

  TWindow win;
  win.Slope = slope, win.Intercept = intercept, win.MaxOut = maxOut, win.Invert = mono1;
  if (P.DICOM_Range == iedrNone) {
    // The stored range as it stands.
    win.Lower = mn * slope + intercept, win.Upper = mx * slope + intercept;
    if (win.Lower > win.Upper) std::swap(win.Lower, win.Upper);
  } else {
    win.Lower = std::nearbyint(wc - 0.5 - (ww - 1) / 2);
    win.Upper = std::nearbyint((ww - 1) / 2 + wc - 0.5);
    P.DICOM_RangeAdjusted = true;
  }
  win.Range = win.Upper - win.Lower;
  if (win.Range == 0) win.Range = 2;
  // Most pictures span far fewer values than pixels: map each value once.
  const int64_t span = int64_t{mx} - mn + 1;
  std::vector<uint16_t> lut;
  if (span <= (int64_t{1} << 20)) {
    lut.resize(static_cast<size_t>(span));
    for (int64_t i = 0; i < span; ++i) lut[static_cast<size_t>(i)] = static_cast<uint16_t>(win.Map(mn + i));
  }
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = Bitmap.GetScanline(y);
    const size_t base = static_cast<size_t>(y) * w;
    if (lut.empty()) {
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t o = win.Map(Get(base + x));
        if (Wide)
          reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(o);
        else
          row[x] = static_cast<uint8_t>(o);
      }
    } else if (Wide) {
      uint16_t* out = reinterpret_cast<uint16_t*>(row);
      for (int32_t x = 0; x < w; ++x) out[x] = lut[static_cast<size_t>(Get(base + x) - mn)];
    } else {
      for (int32_t x = 0; x < w; ++x)
        row[x] = static_cast<uint8_t>(lut[static_cast<size_t>(Get(base + x) - mn)]);
    }
  }
}

// Reads sample i of a native frame (interleaved or planar, any width).
struct TNativeFrame {
  // Borrowed bytes. The reader points this at the decoded buffer once that no longer changes size.
  const uint8_t* Data;
  size_t Size;
  int Bits;
  bool Little;
  uint32_t Raw(size_t i) const {
    switch (Bits) {
      case 8:
        // Each width yields 0 when the sample lies beyond the data, so the missing part of a
        // truncated frame can be read like the rest.
        return i < Size ? Data[i] : 0;
      case 16:
        if (2 * i + 1 >= Size) return 0;
        return Little ? (Data[2 * i] | (Data[2 * i + 1] << 8)) : ((Data[2 * i] << 8) | Data[2 * i + 1]);
      case 32:
        if (4 * i + 3 >= Size) return 0;
        return Little ? IELoadU32LE(Data + 4 * i)
                      : (uint32_t{Data[4 * i]} << 24) | (uint32_t{Data[4 * i + 1]} << 16) |
                            (uint32_t{Data[4 * i + 2]} << 8) | Data[4 * i + 3];
      case 12: {
        // Two samples in three bytes, the second's low nibble first.
        const size_t b = i / 2 * 3;
        // Bytes 12 34 56 (hex) hold the samples 412 and 563: the middle byte gives its low nibble
        // to the first sample and its high nibble to the second.
        if (b + 2 >= Size) return 0;
        return (i & 1) ? (Data[b + 2] << 4) | (Data[b + 1] >> 4)
                       : Data[b] | ((Data[b + 1] & 0x0F) << 8);
      }
      case 1: {
        const size_t b = i / 8;
        // The first pixel is the lowest bit of a byte: sample 10 is bit 2 of byte 1.
        return b < Size ? (Data[b] >> (i & 7)) & 1 : 0;
      }
      default:
        return 0;
    }
  }
};

// Adds a half before the cut to a whole number, so values round to the nearest. The clamp comes
// first because converting an out-of-range double to a byte is undefined.
inline uint8_t ClampByte(double v) { return static_cast<uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); }

// Full-range YCbCr (PS3.3 C.7.6.3.1.2, the JFIF equations).
inline TRGB YbrToRgb(int y, int cb, int cr) {
  // A chroma value of 128 means no colour, so Cb = Cr = 128 returns Y in all three channels.
  return CreateRGB(ClampByte(y + 1.402 * (cr - 128)),
                   ClampByte(y - 0.344136 * (cb - 128) - 0.714136 * (cr - 128)),
                   ClampByte(y + 1.772 * (cb - 128)));
}

// The transfer syntaxes by how their frames are coded (PS3.5 annex A).
enum class TCoding { Native, Rle, LosslessJpeg, Jpeg, Jpeg2000, JpegLS, DeflatedFrames, Mpeg, Unknown };

TCoding CodingOf(const std::string& ts) {
  if (ts == "1.2.840.10008.1.2" || ts == "1.2.840.10008.1.2.1" || ts == "1.2.840.10008.1.2.2" ||
      ts == "1.2.840.10008.1.2.1.99")
    return TCoding::Native;
  if (ts == "1.2.840.10008.1.2.5") return TCoding::Rle;
  if (ts == "1.2.840.10008.1.2.4.57" || ts == "1.2.840.10008.1.2.4.70") return TCoding::LosslessJpeg;
  if (ts == "1.2.840.10008.1.2.4.50" || ts == "1.2.840.10008.1.2.4.51") return TCoding::Jpeg;
  // JPEG 2000 and its high-throughput profile (.201 to .203), which the same
  // decoder reads.
  if (ts == "1.2.840.10008.1.2.4.90" || ts == "1.2.840.10008.1.2.4.91" ||
      ts == "1.2.840.10008.1.2.4.201" || ts == "1.2.840.10008.1.2.4.202" ||
      ts == "1.2.840.10008.1.2.4.203")
    return TCoding::Jpeg2000;
  if (ts == "1.2.840.10008.1.2.4.80" || ts == "1.2.840.10008.1.2.4.81") return TCoding::JpegLS;
  if (ts == "1.2.840.10008.1.2.8.1") return TCoding::DeflatedFrames;
  if (ts.rfind("1.2.840.10008.1.2.4.10", 0) == 0) return TCoding::Mpeg;
  return TCoding::Unknown;
}

// Raw deflate (RFC 1951), or a zlib stream, into Out, never beyond Limit bytes.
// Returns false only when nothing could be inflated.
struct TInflater {
  z_stream Z{};
  bool Open = false;
  bool Ended = false;
  bool Damaged = false;
  explicit TInflater(const uint8_t* In, size_t Size) {
    // A zlib header is two bytes whose big-endian value is a multiple of 31.
    const bool zlibHeader =
        Size >= 2 && (In[0] & 0x0F) == 8 && ((In[0] << 8) | In[1]) % 31 == 0;
    Open = inflateInit2(&Z, zlibHeader ? MAX_WBITS : -MAX_WBITS) == Z_OK;
    Z.next_in = const_cast<Bytef*>(In);
    Z.avail_in = static_cast<uInt>(std::min<size_t>(Size, UINT32_MAX));
  }
  ~TInflater() {
    if (Open) inflateEnd(&Z);
  }
  // Inflates until Out holds Limit bytes or the data ends.
  void To(std::vector<uint8_t>& Out, int64_t Limit) {
    while (Open && !Ended && !Damaged && static_cast<int64_t>(Out.size()) < Limit) {
      const size_t at = Out.size();
      const size_t step = static_cast<size_t>(std::min<int64_t>(Limit - static_cast<int64_t>(at), 1 << 20));
      Out.resize(at + step);
      Z.next_out = Out.data() + at;
      Z.avail_out = static_cast<uInt>(step);
      const int rc = inflate(&Z, Z_NO_FLUSH);
      Out.resize(at + (step - Z.avail_out));
      if (rc == Z_STREAM_END) Ended = true;
      else if (rc != Z_OK && rc != Z_BUF_ERROR) Damaged = true;
      else if (Z.avail_in == 0 && Z.avail_out != 0) Ended = true;  // the data ran out
    }
  }
};

// Bytes of native data the pixel module describes (all frames), or -1 when the
// description is not usable yet.
int64_t PixelModuleBytes(const TContext& C) {
  int64_t bits;
  if (C.Width < 1 || C.Height < 1 || C.BitsAllocated < 1 || C.SamplesPerPixel < 1 ||
      !iesize::Mul3(int64_t{C.Width} * C.Height, C.SamplesPerPixel, C.BitsAllocated, bits) ||
      !iesize::Mul(bits, C.FrameCount, bits))
    return -1;
  return (bits + 7) / 8;
}

// The elements of a deflated data set (PS3.5 A.5). What the data set inflates
// to is bounded by what its pixel module needs: the elements are read again
// from each doubling of the inflated data until the pixel data is found, then
// only that element's bytes are inflated, so a small file that inflates to
// gigabytes of nothing costs its header and picture only.
struct TInflatedDataSet {
  std::vector<uint8_t> Data;
  std::unique_ptr<TIEMemoryStream> Stream;
  std::unique_ptr<TIEByteReader> Reader;
};

bool ReadDeflatedDataSet(TContext& C, TIEByteReader& r, TInflatedDataSet& D,
                         std::vector<TIEDicomTag>& Tags, std::string& Reason) {
  std::vector<uint8_t> packed;
  if (!r.Seek(C.DeflatedFrom)) {
    Reason = "the file is truncated";
    return false;
  }
  r.ReadUpTo(packed, r.Remaining());
  TInflater z(packed.data(), packed.size());
  const int64_t maxBytes = IEGlobalSettings().MaxImageBytes;
  // Real headers are far smaller; past this the data set is not read on.
  constexpr int64_t kHeaderLimit = int64_t{64} << 20;
  const TContext base = C;
  int64_t limit = int64_t{1} << 20;
  for (;;) {
    z.To(D.Data, limit);
    TContext c = base;
    TIEMemoryStream ms(D.Data.data(), static_cast<int64_t>(D.Data.size()));
    TIEByteReader mr(ms);
    c.R = &mr;
    c.TransferSyntax = "1.2.840.10008.1.2.1";
    ApplyTransferSyntax(c);
    c.DeflatedFrom = -1;
    std::vector<TIEDicomTag> tags;
    bool stop = false;
    const bool ok = ReadDataSet(c, mr.Size(), 0, 0, tags, stop);
    const bool more = !z.Ended && !z.Damaged && static_cast<int64_t>(D.Data.size()) >= limit;
    if (c.ImagePos >= 0) {
      // The pixel data's own length, cut to what the pixel module needs.
      int64_t need = c.Encapsulated ? maxBytes : c.ImageLen;
      const int64_t module = PixelModuleBytes(c);
      if (module >= 0) need = std::min(need, module + 1);
      int64_t end;
      if (!iesize::Add(c.ImagePos, need, end)) end = maxBytes;
      z.To(D.Data, std::min(end, maxBytes));
      break;
    }
    if (!more) {
      if (!ok && D.Data.empty()) {
        Reason = "the deflated DICOM data set is damaged";
        return false;
      }
      break;
    }
    if (limit >= kHeaderLimit) break;
    limit *= 2;
  }
  if (D.Data.empty()) {
    Reason = "the deflated DICOM data set is damaged";
    return false;
  }
  D.Data.shrink_to_fit();
  D.Stream = std::make_unique<TIEMemoryStream>(D.Data.data(), static_cast<int64_t>(D.Data.size()));
  D.Reader = std::make_unique<TIEByteReader>(*D.Stream);
  C.R = D.Reader.get();
  C.TransferSyntax = "1.2.840.10008.1.2.1";
  ApplyTransferSyntax(C);
  C.DeflatedFrom = -1;
  bool stop = false;
  if (!ReadDataSet(C, C.R->Size(), 0, 0, Tags, stop)) {
    // Elements cut off by the bound end the walk; the picture may still be whole.
    if (C.ImagePos < 0) {
      Reason = C.Reason.empty() ? "the DICOM file is damaged" : C.Reason;
      return false;
    }
  }
  return true;
}

// Stage 1: the elements, from the preamble (or a bare data set) to the pixel
// data, into the tag list and the context.
bool ReadElements(TIEByteReader& r, TContext& C, TInflatedDataSet& Inflated, std::string& Reason) {
  // Part 10 files: a 128-byte preamble and "DICM", then the meta group.
  uint8_t pre[132];
  const bool part10 = r.Read(pre, 132) && std::memcmp(pre + 128, "DICM", 4) == 0;
  if (!part10) {
    // A bare data set: implicit little-endian unless its first element
    // spells a value representation, or its group reads big-endian.
    uint8_t h[6];
    if (!r.Seek(0) || !r.Read(h, 6) || !r.Seek(0)) {
      Reason = "not a DICOM file";
      return false;
    }
    C.MetaDone = true;
    C.Implicit = !IsVRText(h + 4);
    C.Little = !(h[0] == 0 && h[1] != 0);
    if (!C.Little) C.TransferSyntax = "1.2.840.10008.1.2.2";
    else if (!C.Implicit) C.TransferSyntax = "1.2.840.10008.1.2.1";
  }
  auto tags = std::make_unique<std::vector<TIEDicomTag>>();
  bool stop = false;
  bool ok = ReadDataSet(C, r.Size(), 0, 0, *tags, stop);
  if (ok && C.DeflatedFrom >= 0) {
    if (!ReadDeflatedDataSet(C, r, Inflated, *tags, Reason)) return false;
    C.TransferSyntax = "1.2.840.10008.1.2.1.99";
  }
  if (!part10 && tags->empty()) {
    Reason = "not a DICOM file";
    return false;
  }
  C.P->DICOM_Tags = std::move(tags);
  if (!ok) {
    Reason = C.Reason.empty() ? "the DICOM file is damaged" : C.Reason;
    return false;
  }
  if (C.HaveNestedRescale && !C.HaveRescale)
    C.RescaleIntercept = C.NestedIntercept, C.RescaleSlope = C.NestedSlope;
  if (!(C.RescaleSlope != 0 && std::isfinite(C.RescaleSlope))) C.RescaleSlope = 1;
  if (C.PixelRepresentation == 1) {
    C.Smallest = static_cast<int16_t>(C.SmallestRaw), C.Largest = static_cast<int16_t>(C.LargestRaw);
  } else {
    C.Smallest = C.SmallestRaw, C.Largest = C.LargestRaw;
  }
  if (C.FloatData) C.BitsAllocated = C.FloatBits;
  if (C.BitsStored <= 0 || C.BitsStored > C.BitsAllocated) C.BitsStored = C.BitsAllocated;
  if (C.HighBit < 0 || C.HighBit >= C.BitsAllocated) C.HighBit = C.BitsStored - 1;
  return true;
}

// Stage 2: what the frame looks like once decoded.
struct TLayout {
  TCoding Coding = TCoding::Native;
  int32_t Index = 0;
  bool Palette = false, Gray = false, Wide = false;
  TIEPixelFormat Format = ie8g;
  int64_t FrameBytes = 0;  // of native data
  bool Native422 = false;
};

bool DescribeFrame(TContext& C, TLayout& L, std::string& Reason) {
  TIOParams& P = *C.P;
  const int32_t w = C.Width, h = C.Height, spp = C.SamplesPerPixel;
  const int bitsA = C.BitsAllocated;
  const bool bitsOk = C.FloatData ? (bitsA == 32 || bitsA == 64) && spp == 1
                                  : bitsA == 1 || bitsA == 8 || bitsA == 12 || bitsA == 16 || bitsA == 32;
  if (w < 1 || h < 1 || (spp != 1 && spp != 3) || !bitsOk || (bitsA == 1 && spp != 1)) {
    Reason = "the DICOM picture description is not valid";
    return false;
  }
  if (P.ImageIndex() >= C.FrameCount) {
    Reason = "there is no such DICOM frame";
    return false;
  }
  L.Index = std::clamp(P.ImageIndex(), 0, C.FrameCount - 1);
  const std::string& pi = C.Photometric;
  L.Palette = pi == "PALETTE COLOR" && spp == 1;
  L.Gray = spp == 1 && !L.Palette;
  L.Wide = L.Gray && C.BitsStored > 8 && !C.FloatData;
  L.Format = bitsA == 1 ? ie1g : C.FloatData ? ie32f : L.Gray ? (L.Wide ? ie16g : ie8g) : ie24RGB;
  int64_t frameBits;
  if (!iesize::Mul3(int64_t{w} * h, spp, bitsA, frameBits)) {
    Reason = "the DICOM picture size is not valid";
    return false;
  }
  // 1-bit frames follow each other bit for bit, not byte for byte.
  if (bitsA == 1 && L.Index > 0 && (frameBits * L.Index) % 8 != 0) {
    Reason = "this DICOM frame does not start on a byte";
    return false;
  }
  // YBR_FULL_422 keeps one Cb and one Cr per two pixels.
  L.Native422 = pi == "YBR_FULL_422" && bitsA == 8 && spp == 3 &&
                (L.Coding == TCoding::Native || L.Coding == TCoding::DeflatedFrames);
  L.FrameBytes = L.Native422 ? int64_t{w} * h * 2 : (frameBits + 7) / 8;
  const TIEByteReader& px = *C.R;
  // What the file's data can produce at most: native data is itself, RLE
  // expands up to 128 times, the other codings far less than 1032.
  const int64_t fillable = L.Coding == TCoding::Native ? px.Size() - C.ImagePos
                           : L.Coding == TCoding::Rle  ? px.Size() * 128
                           : L.Coding == TCoding::DeflatedFrames ? px.Size() * 1032
                                                                 : px.Size() * 64;
  if (!IECheckImageAllocation(w, h, L.Format, fillable) ||
      !IECheckImageAllocation(w, h, ie32f, fillable * 4)) {
    Reason = "the picture is larger than this viewer allows";
    return false;
  }
  return true;
}

// Stage 3: each coding's decoder brings the frame to native samples.
bool DecodeLossless(TContext& C, const std::vector<uint8_t>& Frame, TSamples& S, std::string& Reason) {
  const int32_t w = C.Width, h = C.Height, spp = C.SamplesPerPixel;
  TIELosslessJPEG lj;
  int32_t rows = 0;
  const bool done = IEDecodeLosslessJPEG(Frame.data(), Frame.size(), int64_t{w} * h * spp, lj, rows, Reason);
  if (!done && rows == 0) return false;
  if (lj.Width != w || lj.Height != h || lj.Components != spp) {
    Reason = "the lossless JPEG frame does not match the DICOM picture";
    return false;
  }
  S.Truncated = !done;
  const int bytes = C.BitsAllocated > 8 ? 2 : 1;
  S.Bits = bytes * 8;
  S.Data.resize(lj.Samples.size() * bytes);
  for (size_t i = 0; i < lj.Samples.size(); ++i) {
    if (bytes == 1) {
      S.Data[i] = static_cast<uint8_t>(lj.Samples[i]);
    } else {
      S.Data[2 * i] = static_cast<uint8_t>(lj.Samples[i]);
      S.Data[2 * i + 1] = static_cast<uint8_t>(lj.Samples[i] >> 8);
    }
  }
  S.ColorIsRGB = true;
  S.Signed = C.PixelRepresentation == 1;
  return true;
}

bool DecodeJPEG2000(TContext& C, const std::vector<uint8_t>& Frame, TSamples& S, std::string& Reason) {
  const int32_t w = C.Width, h = C.Height, spp = C.SamplesPerPixel;
  TIEJ2KImage img;
  if (!IEDecodeJPEG2000(Frame.data(), Frame.size(), img, Reason)) return false;
  if (img.Width != w || img.Height != h || static_cast<int>(img.Components.size()) < spp) {
    Reason = "the JPEG 2000 frame does not match the DICOM picture";
    return false;
  }
  const int bytes = C.BitsAllocated > 8 ? (C.BitsAllocated > 16 ? 4 : 2) : 1;
  S.Bits = bytes * 8;
  S.Data.resize(static_cast<size_t>(w) * h * spp * bytes);
  for (int64_t i = 0; i < int64_t{w} * h; ++i)
    for (int c = 0; c < spp; ++c) {
      const uint32_t v = static_cast<uint32_t>(img.Components[static_cast<size_t>(c)][static_cast<size_t>(i)]);
      uint8_t* d = S.Data.data() + (static_cast<size_t>(i) * spp + c) * bytes;
      for (int k = 0; k < bytes; ++k) d[k] = static_cast<uint8_t>(v >> (8 * k));
    }
  S.ColorIsRGB = true;
  // Signed when either says so: writers that mark the data set signed often
  // leave the code stream unsigned, and the bits are the same two's complement.
  S.Signed = img.Signed || C.PixelRepresentation == 1;
  return true;
}

bool DecodeJPEGLS(TContext& C, const std::vector<uint8_t>& Frame, TSamples& S, std::string& Reason) {
  const int32_t w = C.Width, h = C.Height, spp = C.SamplesPerPixel;
  const int bytes = C.BitsAllocated > 8 ? 2 : 1;
  TIEJPEGLSImage img;
  if (!IEDecodeJPEGLS(Frame.data(), Frame.size(), int64_t{w} * h * spp * bytes, img, Reason)) return false;
  if (img.Width != w || img.Height != h || img.Components != spp || (img.Bits > 8) != (bytes == 2)) {
    Reason = "the JPEG-LS frame does not match the DICOM picture";
    return false;
  }
  S.Data.swap(img.Data);
  S.Bits = bytes * 8;
  S.Planar = img.Planar ? 1 : 0;
  S.Signed = C.PixelRepresentation == 1;
  return true;
}

bool DecodeJPEGFrame(TContext& C, const std::vector<uint8_t>& Frame, TSamples& S, std::string& Reason) {
  // Baseline and extended JPEG through the JPEG reader. Colour frames
  // marked RGB hold their components untransformed; the others are YCbCr,
  // which the reader turns into RGB.
  const int32_t w = C.Width, h = C.Height, spp = C.SamplesPerPixel;
  const std::string& pi = C.Photometric;
  TIEJPEGFrameHeader fh;
  if (IEFindJPEGFrameHeader(Frame.data(), Frame.size(), fh) && fh.Precision > 8) {
    // 12-bit frames: YBR data sets are converted to RGB, RGB ones kept as coded.
    TIEJPEG12Image img;
    const bool ybr = pi.rfind("YBR", 0) == 0;
    if (!IEDecodeJPEG12(Frame.data(), Frame.size(), int64_t{w} * h * spp, ybr, img, Reason)) return false;
    if (img.Width != w || img.Height != h || img.Components != spp) {
      Reason = "the JPEG frame does not match the DICOM picture";
      return false;
    }
    S.Bits = 16;
    S.Data.resize(img.Samples.size() * 2);
    for (size_t i = 0; i < img.Samples.size(); ++i) {
      S.Data[2 * i] = static_cast<uint8_t>(img.Samples[i]);
      S.Data[2 * i + 1] = static_cast<uint8_t>(img.Samples[i] >> 8);
    }
    S.ColorIsRGB = true;
    S.Signed = C.PixelRepresentation == 1;
    if (C.BitsStored > img.Precision) C.BitsStored = img.Precision, C.HighBit = img.Precision - 1;
    return true;
  }
  TIEBitmap jb;
  std::unique_ptr<TIEGenericJPEG> codec;
  TIEJPEGReadOptions o;
  o.NativePixelFormat = true;
  o.ScanICC = o.ApplyICC = o.ReadMetadata = false;
  o.RawColor = spp == 3 && pi == "RGB";
  TIOParams scratch;
  bool failed = false;
  std::string why;
  TProgressRec pr;
  pr.Aborting = &failed;
  pr.Reason = &why;
  const int32_t rows = ReadJPEGImage(Frame.data(), Frame.size(), nullptr, 0, jb, codec, o, pr, scratch);
  if (failed && rows <= 0) {
    Reason = why.empty() ? "the JPEG frame is damaged" : why;
    return false;
  }
  if (jb.Width() != w || jb.Height() != h || jb.PixelFormat() != (spp == 1 ? ie8g : ie24RGB)) {
    Reason = "the JPEG frame does not match the DICOM picture";
    return false;
  }
  S.Truncated = failed;
  S.Bits = 8;
  S.Data.resize(static_cast<size_t>(w) * h * spp);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* src = jb.GetScanline(y);
    uint8_t* dst = S.Data.data() + static_cast<size_t>(y) * w * spp;
    // Raw rows hold the components as coded only where the data was coded
    // as YCbCr; data coded as RGB comes converted to the buffer's order.
    if (spp == 1 || (o.RawColor && scratch.JPEG_ColorSpace == ioJPEG_YCbCr)) {
      std::memcpy(dst, src, static_cast<size_t>(w) * spp);
    } else {
      for (int32_t x = 0; x < w; ++x)
        dst[3 * x] = src[3 * x + 2], dst[3 * x + 1] = src[3 * x + 1], dst[3 * x + 2] = src[3 * x];
    }
  }
  S.ColorIsRGB = true;
  C.BitsStored = 8;
  C.HighBit = 7;
  return true;
}

// Deflated image frames: each frame is its native samples deflated, inflated
// here to the frame's size and no further.
bool DecodeDeflatedFrame(TContext& C, const TLayout& L, const std::vector<uint8_t>& Frame,
                         TSamples& S, std::string& Reason) {
  TInflater z(Frame.data(), Frame.size());
  z.To(S.Data, L.FrameBytes);
  if (S.Data.empty()) {
    Reason = "the deflated DICOM frame is damaged";
    return false;
  }
  S.Truncated = static_cast<int64_t>(S.Data.size()) < L.FrameBytes;
  S.Bits = C.BitsAllocated;
  S.Planar = C.PlanarConfiguration;
  S.Signed = C.PixelRepresentation == 1;
  return true;
}

bool DecodeFrame(TContext& C, const TLayout& L, std::vector<uint8_t>& Frame, TSamples& S,
                 std::string& Reason) {
  switch (L.Coding) {
    case TCoding::Rle: return DecodeRLEFrame(C, Frame, S, Reason);
    case TCoding::LosslessJpeg: return DecodeLossless(C, Frame, S, Reason);
    case TCoding::Jpeg2000: return DecodeJPEG2000(C, Frame, S, Reason);
    case TCoding::JpegLS: return DecodeJPEGLS(C, Frame, S, Reason);
    case TCoding::Jpeg: return DecodeJPEGFrame(C, Frame, S, Reason);
    case TCoding::DeflatedFrames: return DecodeDeflatedFrame(C, L, Frame, S, Reason);
    default:
      S.Data.swap(Frame);
      S.Bits = C.BitsAllocated;
      S.Little = C.Little;
      S.Planar = C.PlanarConfiguration;
      S.Signed = C.PixelRepresentation == 1;
      return true;
  }
}

// Stage 4: samples into pixels, one routine per layout.
void RenderBits(const TContext& C, const TNativeFrame& nf, TIEBitmap& Bitmap) {
  const int32_t w = C.Width, h = C.Height;
  const bool invert = C.Photometric == "MONOCHROME1";
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = Bitmap.GetScanline(y);
    std::memset(row, 0, static_cast<size_t>(Bitmap.RowLen()));
    for (int32_t x = 0; x < w; ++x) {
      const bool on = (nf.Raw(static_cast<size_t>(int64_t{y} * w + x)) != 0) != invert;
      if (on) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  }
}

// Float pictures: rescaled, then stretched over the range they use.
void RenderFloat(const TContext& C, const TSamples& S, TIEBitmap& Bitmap) {
  const int32_t w = C.Width, h = C.Height;
  const int64_t pixels = int64_t{w} * h;
  const size_t bytes = S.Bits == 64 ? 8 : 4;
  std::vector<float> v(static_cast<size_t>(pixels));
  float lo = std::numeric_limits<float>::max(), hi = -lo;
  for (int64_t i = 0; i < pixels; ++i) {
    const size_t at = static_cast<size_t>(i) * bytes;
    double f = 0;
    if (at + bytes <= S.Data.size()) {
      uint8_t b[8];
      for (size_t k = 0; k < bytes; ++k) b[k] = S.Data[at + (S.Little ? k : bytes - 1 - k)];
      if (bytes == 8) {
        std::memcpy(&f, b, 8);
      } else {
        float g;
        std::memcpy(&g, b, 4);
        f = g;
      }
    }
    if (!std::isfinite(f)) f = 0;
    const float r = static_cast<float>(std::clamp(f * C.RescaleSlope + C.RescaleIntercept,
                                                  -3.0e38, 3.0e38));
    v[static_cast<size_t>(i)] = r;
    lo = std::min(lo, r), hi = std::max(hi, r);
  }
  float range = hi - lo;
  if (!(range > 0) || !std::isfinite(range)) range = 2;
  for (int32_t y = 0; y < h; ++y) {
    float* row = reinterpret_cast<float*>(Bitmap.GetScanline(y));
    for (int32_t x = 0; x < w; ++x) row[x] = (v[static_cast<size_t>(int64_t{y} * w + x)] - lo) / range;
  }
  C.P->DICOM_RangeAdjusted = true;
}

void RenderGray(TContext& C, const TLayout& L, const TNativeFrame& nf, const TSampleDecoder& dec,
                TIEBitmap& Bitmap) {
  // The common layouts read their samples directly; the rest go through
  // the general accessor.
  const uint8_t* d = nf.Data;
  const size_t n = nf.Size;
  const size_t pixels = static_cast<size_t>(C.Width) * C.Height;
  if (nf.Bits == 16 && n >= pixels * 2) {
    if (nf.Little)
      WindowGray(C, [&](size_t i) { return dec(static_cast<uint32_t>(d[2 * i] | (d[2 * i + 1] << 8))); },
                 Bitmap, L.Wide);
    else
      WindowGray(C, [&](size_t i) { return dec(static_cast<uint32_t>((d[2 * i] << 8) | d[2 * i + 1])); },
                 Bitmap, L.Wide);
  } else if (nf.Bits == 8 && n >= pixels) {
    WindowGray(C, [&](size_t i) { return dec(d[i]); }, Bitmap, L.Wide);
  } else {
    WindowGray(C, [&](size_t i) { return dec(nf.Raw(i)); }, Bitmap, L.Wide);
  }
}

bool RenderPalette(const TContext& C, const TNativeFrame& nf, const TSampleDecoder& dec,
                   TIEBitmap& Bitmap, std::string& Reason) {
  const int32_t w = C.Width, h = C.Height;
  std::vector<uint16_t> maps[3];
  const size_t entries = static_cast<size_t>(std::max(1, C.PaletteEntries));
  for (int c = 0; c < 3; ++c) {
    maps[c] = !C.SegmentedMaps[c].empty() ? ExpandSegmented(C, C.SegmentedMaps[c], entries) : C.Maps[c];
    if (maps[c].empty()) {
      Reason = "the DICOM palette is missing";
      return false;
    }
  }
  // 8-bit tables may come two entries to a word.
  const bool packed8 = C.PaletteBits == 8 && maps[0].size() * 2 == entries;
  auto lut = [&](int c, int64_t i) -> uint8_t {
    const std::vector<uint16_t>& m = maps[c];
    if (packed8) {
      const size_t k = static_cast<size_t>(std::clamp<int64_t>(i, 0, int64_t(entries) - 1));
      return static_cast<uint8_t>(m[k / 2] >> (8 * (k & 1)));
    }
    const uint16_t v = m[static_cast<size_t>(std::clamp<int64_t>(i, 0, int64_t(m.size()) - 1))];
    return static_cast<uint8_t>(C.PaletteBits == 8 ? v & 0xFF : v >> 8);
  };
  for (int32_t y = 0; y < h; ++y) {
    TRGB* row = reinterpret_cast<TRGB*>(Bitmap.GetScanline(y));
    for (int32_t x = 0; x < w; ++x) {
      const int64_t idx = int64_t{dec(nf.Raw(static_cast<size_t>(int64_t{y} * w + x)))} - C.PaletteFirst;
      row[x] = CreateRGB(lut(0, idx), lut(1, idx), lut(2, idx));
    }
  }
  return true;
}

bool RenderColour(const TContext& C, const TLayout& L, const TSamples& S, const TNativeFrame& nf,
                  const TSampleDecoder& dec, TIEBitmap& Bitmap, TProgressRec& Progress,
                  int32_t& LastPer) {
  const int32_t w = C.Width, h = C.Height, spp = C.SamplesPerPixel;
  const int64_t pixels = int64_t{w} * h;
  const std::string& pi = C.Photometric;
  const int down = std::max(0, C.BitsStored - 8);
  const bool ybr422 = !S.ColorIsRGB && L.Native422;
  const bool ybr = !S.ColorIsRGB && !ybr422 && pi.rfind("YBR_FULL", 0) == 0;
  const int planar = S.Planar;
  const bool plainRGB8 = !ybr && !ybr422 && nf.Bits == 8 && planar == 0 && C.BitsStored == 8 &&
                         C.HighBit == 7 && nf.Size >= static_cast<size_t>(pixels) * 3;
  for (int32_t y = 0; y < h; ++y) {
    if (!IEProgress(Progress, static_cast<int32_t>(y * Progress.per1), LastPer)) return false;
    TRGB* row = reinterpret_cast<TRGB*>(Bitmap.GetScanline(y));
    if (ybr422) {
      // Two pixels share their chroma: Y0 Y1 Cb Cr.
      const uint8_t* s = nf.Data + static_cast<size_t>(y) * w * 2;
      for (int32_t x = 0; x < w; ++x) {
        const size_t pair = static_cast<size_t>(x / 2) * 4;
        if (static_cast<size_t>(y) * w * 2 + pair + 3 >= nf.Size) break;
        row[x] = YbrToRgb(s[pair + (x & 1)], s[pair + 2], s[pair + 3]);
      }
      continue;
    }
    if (plainRGB8) {
      // Interleaved 8-bit RGB: the common case goes straight to the row.
      const uint8_t* src = nf.Data + static_cast<size_t>(y) * w * 3;
      for (int32_t x = 0; x < w; ++x) row[x] = CreateRGB(src[3 * x], src[3 * x + 1], src[3 * x + 2]);
      continue;
    }
    for (int32_t x = 0; x < w; ++x) {
      const int64_t pix = int64_t{y} * w + x;
      int v[3];
      for (int c = 0; c < 3; ++c) {
        const size_t at = static_cast<size_t>(planar ? c * pixels + pix : pix * spp + c);
        const int64_t s = dec.Wide(nf.Raw(at));
        v[c] = static_cast<int>(std::clamp<int64_t>(s >> down, 0, 255));
      }
      row[x] = ybr ? YbrToRgb(v[0], v[1], v[2])
                   : CreateRGB(static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]),
                               static_cast<uint8_t>(v[2]));
    }
  }
  return true;
}

// Overlay planes drawn as the toolkit draws them by default: every set bit
// replaces its pixel with white, on the frames the plane belongs to.
void DrawOverlays(const TContext& C, int32_t Frame, TIEBitmap& Bitmap) {
  const TIEPixelFormat pf = Bitmap.PixelFormat();
  if (pf != ie8g && pf != ie16g) return;
  for (const TContext::TOverlay& o : C.Overlays) {
    if (o.Rows < 1 || o.Columns < 1 || o.Data.empty() || o.BitsAllocated != 1) continue;
    const int64_t inPlane = int64_t{Frame} - (o.FrameOrigin - 1);
    if (inPlane < 0 || inPlane >= o.Frames) continue;
    const int64_t planeBits = int64_t{o.Rows} * o.Columns;
    const int64_t first = inPlane * planeBits;
    if ((first + planeBits + 7) / 8 > static_cast<int64_t>(o.Data.size())) continue;
    for (int32_t r = 0; r < o.Rows; ++r) {
      const int64_t y = int64_t{o.OriginRow} - 1 + r;
      if (y < 0 || y >= Bitmap.Height()) continue;
      uint8_t* row = Bitmap.GetScanline(static_cast<int32_t>(y));
      for (int32_t c = 0; c < o.Columns; ++c) {
        const int64_t bit = first + int64_t{r} * o.Columns + c;
        if (!((o.Data[static_cast<size_t>(bit / 8)] >> (bit % 8)) & 1)) continue;
        const int64_t x = int64_t{o.OriginColumn} - 1 + c;
        if (x < 0 || x >= Bitmap.Width()) continue;
        if (pf == ie16g)
          reinterpret_cast<uint16_t*>(row)[x] = 65535;
        else
          row[x] = 255;
      }
    }
  }
}

void ReadDICOMImageImpl(TIEStream& Stream, TIOParams& P, TIEBitmap& Bitmap, bool ParamsOnly,
                        TProgressRec& Progress) {
  TIEByteReader r(Stream);
  TContext C;
  C.R = &r;
  C.P = &P;
  int32_t lastPer = -1;
  IEProgress(Progress, 0, lastPer);
  std::string why;
  TInflatedDataSet inflated;
  P.DICOM_FrameTime = 0;
  if (!ReadElements(r, C, inflated, why)) return IEAbortRead(Progress, why.c_str());

  TLayout L;
  L.Coding = CodingOf(C.TransferSyntax);
  P.DICOM_Compression = L.Coding == TCoding::Rle            ? iedcRLE
                        : L.Coding == TCoding::LosslessJpeg ? iedcLSJPEG
                        : L.Coding == TCoding::Jpeg         ? iedcJPEG
                        : L.Coding == TCoding::Jpeg2000     ? iedcJPEG2000
                                                            : iedcUncompressed;
  P.Width = P.OriginalWidth = C.Width;
  P.Height = P.OriginalHeight = C.Height;
  P.BitsPerSample = C.BitsStored;
  P.SamplesPerPixel = C.SamplesPerPixel;
  P.SetImageCount(C.FrameCount);
  P.DICOM_ContainsImage = C.ImagePos >= 0;
  P.DICOM_RescaleIntercept = C.RescaleIntercept;
  P.DICOM_RescaleSlope = C.RescaleSlope;
  P.DICOM_HasWindow = false;
  // Frames play as cine, at the file's frame time or 10 a second.
  P.ResetAnimation();
  if (C.FrameCount > 1) {
    P.AnimationFrameCount = C.FrameCount;
    const double ms = P.DICOM_FrameTime;
    P.AnimationDelays = {ms >= 1 && ms < 60000 ? static_cast<int32_t>(std::lround(ms)) : 100};
    P.AnimationPlays = 0;
  }
  if (ParamsOnly) return;
  if (C.ImagePos < 0) return IEAbortRead(Progress, "the DICOM file holds no picture");
  if (L.Coding == TCoding::Mpeg) return IEAbortRead(Progress, "DICOM video (MPEG) is not decoded");
  if (L.Coding == TCoding::Unknown)
    return IEAbortRead(Progress, "this DICOM transfer syntax is not supported");
  if (!DescribeFrame(C, L, why)) return IEAbortRead(Progress, why.c_str());

  std::vector<uint8_t> frame;
  bool truncated = false;
  if (!ReadFrame(C, L.Index, L.FrameBytes, frame, truncated))
    return IEAbortRead(Progress, C.Reason.empty() ? "the DICOM pixel data is damaged" : C.Reason.c_str());
  TSamples S;
  if (!DecodeFrame(C, L, frame, S, why)) return IEAbortRead(Progress, why.c_str());
  truncated = truncated || S.Truncated;
  std::vector<uint8_t>().swap(frame);

  if (!Bitmap.Allocate(C.Width, C.Height, L.Format)) return IEAbortRead(Progress, "not enough memory");
  TNativeFrame nf{S.Data.data(), S.Data.size(), S.Bits, S.Little};
  TSampleDecoder dec;
  dec.Shift = std::max(0, C.HighBit + 1 - C.BitsStored);
  dec.Mask = C.BitsStored >= 32 ? 0xFFFFFFFFu : (1u << C.BitsStored) - 1;
  dec.Signed = S.Signed;
  dec.SignBit = C.BitsStored >= 32 ? 0x80000000u : 1u << (C.BitsStored - 1);
  Progress.per1 = 100.0 / C.Height;

  if (L.Format == ie1g) {
    RenderBits(C, nf, Bitmap);
  } else if (L.Format == ie32f) {
    RenderFloat(C, S, Bitmap);
  } else if (L.Gray) {
    RenderGray(C, L, nf, dec, Bitmap);
    P.DICOM_HasWindow = P.DICOM_Range != iedrSetBlackWhite;
    if (P.DICOM_ShowOverlays) DrawOverlays(C, L.Index, Bitmap);
  } else if (L.Palette) {
    if (!RenderPalette(C, nf, dec, Bitmap, why)) return IEAbortRead(Progress, why.c_str());
  } else if (!RenderColour(C, L, S, nf, dec, Bitmap, Progress, lastPer)) {
    return;
  }
  IEProgress(Progress, 100, lastPer);
  // The rows the file holds stay; the rest of the frame is black.
  if (truncated) IEAbortRead(Progress, "the file is truncated");
}

}  // namespace

void ReadDICOMImage(TIEStream& Stream, TIOParams& IOParams, TIEBitmap& Bitmap, bool ParamsOnly,
                    TProgressRec& Progress) {
  // Many buffers are vectors sized from values in the file. When one cannot be allocated, the
  // exception becomes an ordinary read error and does not reach the caller.
  try {
    ReadDICOMImageImpl(Stream, IOParams, Bitmap, ParamsOnly, Progress);
  } catch (const std::bad_alloc&) {
    IEAbortRead(Progress, "not enough memory");
  }
}

void IELoadDICOM(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams,
                 TProgressRec& Progress) {
  ReadDICOMImage(Stream, IOParams, Bitmap, false, Progress);
}

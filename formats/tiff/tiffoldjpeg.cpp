#include "formats/tiff/tiffoldjpeg.h"

#include <algorithm>

#include "common/checkedmath.h"
#include "formats/tiff/tiffdecompress.h"
#include "formats/tiff/tiffifd.h"
#include "io/stream.h"

namespace {

constexpr uint8_t kSOF0 = 0xC0, kDHT = 0xC4, kSOI = 0xD8, kEOI = 0xD9, kSOS = 0xDA, kDQT = 0xDB,
                  kDRI = 0xDD;

// Reads N bytes at Off (relative to the TIFF header) of Dir's stream.
bool ReadAt(const TIETIFFIFDReader& Dir, int64_t Off, uint8_t* Out, int64_t N) {
  int64_t pos;
  return Dir.Stream && Off >= 0 && iesize::Add(Dir.StreamBase, Off, pos) && Dir.Stream->Seek(pos) &&
         Dir.Stream->Read(Out, N) == N;
}

void Segment(std::vector<uint8_t>& h, uint8_t Marker, size_t Len) {
  h.insert(h.end(),
           {0xFF, Marker, static_cast<uint8_t>((Len + 2) >> 8), static_cast<uint8_t>(Len + 2)});
}

// The head from the table tags: one table of each kind per component, the
// frame and scan headers made for them.
bool HeadFromTags(const TIETIFFIFDReader& Dir, TIETIFFOldJPEGHead& Out) {
  const std::vector<int64_t> q = Dir.ReadArrayIntegers(519, 4), dc = Dir.ReadArrayIntegers(520, 4),
                             ac = Dir.ReadArrayIntegers(521, 4);
  const int64_t spp = Dir.ReadInteger(277, 0, 1);
  if (spp < 1 || spp > 4 || static_cast<int64_t>(q.size()) < spp ||
      static_cast<int64_t>(dc.size()) < spp || static_cast<int64_t>(ac.size()) < spp)
    return false;
  std::vector<uint8_t>& h = Out.Bytes;
  h = {0xFF, kSOI};
  for (int64_t i = 0; i < spp; ++i) {
    uint8_t t[64];
    if (!ReadAt(Dir, q[i], t, 64)) return false;
    Segment(h, kDQT, 65);
    h.push_back(static_cast<uint8_t>(i));
    h.insert(h.end(), t, t + 64);
  }
  for (int cls = 0; cls < 2; ++cls)
    for (int64_t i = 0; i < spp; ++i) {
      uint8_t counts[16];
      const int64_t off = (cls ? ac : dc)[i];
      if (!ReadAt(Dir, off, counts, 16)) return false;
      size_t n = 0;
      for (uint8_t c : counts) n += c;
      if (n > 256) return false;
      std::vector<uint8_t> values(n);
      if (n && !ReadAt(Dir, off + 16, values.data(), static_cast<int64_t>(n))) return false;
      Segment(h, kDHT, 17 + n);
      h.push_back(static_cast<uint8_t>(cls << 4 | i));
      h.insert(h.end(), counts, counts + 16);
      h.insert(h.end(), values.begin(), values.end());
    }
  const int64_t restart = Dir.ReadInteger(515, 0, 0);
  if (restart > 0 && restart < 65536) {
    Segment(h, kDRI, 2);
    h.push_back(static_cast<uint8_t>(restart >> 8));
    h.push_back(static_cast<uint8_t>(restart));
  }
  const bool ycc = Dir.ReadInteger(262, 0, 2) == 6 && spp == 3;
  const int64_t sh = ycc ? Dir.ReadInteger(530, 0, 2) : 1,
                sv = ycc ? Dir.ReadInteger(530, 1, 2) : 1;
  if (sh < 1 || sh > 4 || sv < 1 || sv > 4) return false;
  Out.FrameAt = h.size();
  Out.MCURows = static_cast<int32_t>(8 * sv);
  Segment(h, kSOF0, 6 + 3 * static_cast<size_t>(spp));
  h.insert(h.end(), {8, 0, 0, 0, 0, static_cast<uint8_t>(spp)});
  for (int64_t i = 0; i < spp; ++i)
    h.insert(h.end(),
             {static_cast<uint8_t>(i + 1), static_cast<uint8_t>(i == 0 ? (sh << 4 | sv) : 0x11),
              static_cast<uint8_t>(i)});
  Out.ScanAt = h.size();
  Segment(h, kSOS, 4 + 2 * static_cast<size_t>(spp));
  h.push_back(static_cast<uint8_t>(spp));
  for (int64_t i = 0; i < spp; ++i)
    h.insert(h.end(), {static_cast<uint8_t>(i + 1), static_cast<uint8_t>(i << 4 | i)});
  h.insert(h.end(), {0, 63, 0});
  return true;
}

// The head from an interchange stream: its segments up to the scan header,
// which the first strip may hold instead.
bool HeadFromStream(const TIETIFFIFDReader& Dir, TIETIFFOldJPEGHead& Out) {
  const int64_t off = Dir.ReadInteger(513, 0, 0);
  int64_t len = Dir.ReadInteger(514, 0, 0);
  int64_t start;
  if (!Dir.Stream || off <= 0 || !iesize::Add(Dir.StreamBase, off, start) ||
      start >= Dir.Stream->Size())
    return false;
  // A length of 0, or past the end, means the rest of the file.
  if (len <= 0 || len > Dir.Stream->Size() - start) len = Dir.Stream->Size() - start;
  Out.Interchange = true;
  Out.StreamAt = off;
  Out.StreamBytes = len;
  std::vector<uint8_t> data(static_cast<size_t>(len));
  if (!ReadAt(Dir, off, data.data(), len)) return false;
  if (data.size() >= 4 && data[data.size() - 2] == 0xFF && data.back() == kEOI) {
    Out.Whole = true;
    return true;
  }
  // The frame and the scan header, the only segments a chunk needs to know
  // of: the frame takes each chunk's size, the scan header may be the chunk's own.
  size_t frame = 0, scan = 0;
  int vmax = 1;
  size_t i = 2;
  while (i + 4 <= data.size() && data[i] == 0xFF) {
    const uint8_t m = data[i + 1];
    const size_t seg = static_cast<size_t>(data[i + 2] << 8 | data[i + 3]);
    if (seg < 2 || i + 2 + seg > data.size()) break;
    if (m == kSOS) {
      scan = i;
      i += 2 + seg;
      break;
    }
    const bool sof = m >= kSOF0 && m <= 0xCF && m != kDHT && m != 0xC8 && m != 0xCC;
    if (sof && seg >= 8) {
      frame = i;
      const size_t n = data[i + 9];
      for (size_t k = 0; k < n && i + 12 + 3 * k <= i + 2 + seg; ++k)
        vmax = std::max(vmax, data[i + 11 + 3 * k] & 15);
    }
    i += 2 + seg;
  }
  if (!frame) return false;
  data.resize(i);
  if (!scan) {
    // The scan header opens the first strip: it is every strip's.
    scan = data.size();
    const int64_t first = Dir.ReadInteger(273, 0, 0);
    uint8_t sos[4];
    if (first > 0 && ReadAt(Dir, first, sos, 4) && sos[0] == 0xFF && sos[1] == kSOS) {
      const size_t seg = static_cast<size_t>(sos[2] << 8 | sos[3]);
      if (seg < 2) return false;
      data.resize(scan + 2 + seg);
      if (!ReadAt(Dir, first, data.data() + scan, static_cast<int64_t>(2 + seg))) return false;
    }
  }
  Out.Bytes = std::move(data);
  Out.FrameAt = frame;
  Out.ScanAt = scan;
  Out.MCURows = 8 * vmax;
  return true;
}

}  // namespace

bool IETIFFReadOldJPEGHead(const TIETIFFIFDReader& Dir, TIETIFFOldJPEGHead& Out) {
  Out = TIETIFFOldJPEGHead{};
  // Where both are present the stream is the writer's own: the table tags
  // of such files are often left over or wrong. A stream says its process
  // itself; the tags are made into a baseline head, which the lossless
  // process (JPEGProc 14) cannot use.
  if (Dir.FindTAG(513) >= 0) return HeadFromStream(Dir, Out);
  if (Dir.ReadInteger(512, 0, 1) >= 2) return false;
  return HeadFromTags(Dir, Out);
}

bool IETIFFDecodeOldJPEG(const TIETIFFChunkInfo& Info, const uint8_t* In, size_t InSize,
                         std::vector<uint8_t>& Out) {
  Out.clear();
  const TIETIFFOldJPEGHead* head = Info.OldJPEG;
  if (!head) return false;
  if (head->Whole) return IETIFFDecodeJPEGStream(Info, In, InSize, nullptr, false, Out);
  const std::vector<uint8_t>& h = head->Bytes;
  if (Info.Width > 65535 || Info.Rows > 65535 || head->FrameAt + 9 > head->ScanAt ||
      head->ScanAt > h.size())
    return false;
  const bool ownScan = InSize >= 2 && In[0] == 0xFF && In[1] == kSOS;
  std::vector<uint8_t> stream(
      h.begin(), h.begin() + static_cast<std::ptrdiff_t>(ownScan ? head->ScanAt : h.size()));
  uint8_t* size = stream.data() + head->FrameAt + 5;
  size[0] = static_cast<uint8_t>(Info.Rows >> 8), size[1] = static_cast<uint8_t>(Info.Rows);
  size[2] = static_cast<uint8_t>(Info.Width >> 8), size[3] = static_cast<uint8_t>(Info.Width);
  // No end marker after the data: the codec then finds out itself whether
  // the chunk held every coding unit of its frame, or ran out first.
  stream.insert(stream.end(), In, In + InSize);
  // A head built from the tags has no markers to tell RGB from YCbCr.
  const bool untransformed = !head->Interchange && Info.Photometric == 2;
  return IETIFFDecodeJPEGStream(Info, stream.data(), stream.size(), nullptr, untransformed, Out);
}

#include "formats/gif/gifreader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "bitmap/iebitmap.h"
#include "formats/common/bytereader.h"
#include "common/checkedmath.h"
#include "formats/common/imagelimits.h"
#include "formats/gif/gifblocks.h"
#include "formats/gif/giflzw.h"
#include "io/readerhost.h"
#include "io/iemask.h"
#include "io/ioparams.h"
#include "io/stream.h"

namespace {

constexpr const char* kTruncated = "the file is truncated";
constexpr const char* kDamaged = "the GIF image data is damaged";

// A colour table as the buffer stores colours (blue, green, red), always 256
// entries long so that an index beyond a short table, which only malformed
// data produces, reads black instead of outside the table.
struct TGIFTable {
  TRGB Entries[256] = {};
  int32_t SizeCode = 0;  // 2^(SizeCode + 1) entries in the file
  int32_t Count() const { return 2 << SizeCode; }
};

bool ReadTable(TIEByteReader& Reader, int32_t SizeCode, TGIFTable& Table) {
  Table = TGIFTable{};
  Table.SizeCode = SizeCode;
  uint8_t raw[256 * 3];
  const int32_t n = Table.Count();
  if (!Reader.Read(raw, n * 3)) return false;
  for (int32_t i = 0; i < n; ++i) Table.Entries[i] = TRGB{raw[i * 3 + 2], raw[i * 3 + 1], raw[i * 3]};
  return true;
}

// A file without any colour table still has to show something: a grey ramp,
// which for two colours is black and white.
void DefaultTable(int32_t SizeCode, TGIFTable& Table) {
  Table = TGIFTable{};
  Table.SizeCode = SizeCode;
  const int32_t n = Table.Count();
  for (int32_t i = 0; i < n; ++i) {
    const auto v = static_cast<uint8_t>(i * 255 / (n - 1));
    Table.Entries[i] = TRGB{v, v, v};
  }
}

// Comments are 8-bit text in the file; the parameters hold UTF-8.
std::string Latin1ToUtf8(const uint8_t* Text, size_t Length) {
  std::string s;
  s.reserve(Length);
  for (size_t i = 0; i < Length; ++i) {
    const uint8_t c = Text[i];
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else {
      s += static_cast<char>(0xC0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return s;
}

// Reads sub-blocks one at a time for the extensions whose block boundaries
// mean something. False when the stream ends first.
template <typename F>
bool ForEachSubBlock(TIEByteReader& Reader, F&& Block) {
  uint8_t data[255];
  for (int32_t index = 0;; ++index) {
    uint8_t len;
    if (!Reader.U8(len)) return false;
    if (len == 0) return true;
    if (!Reader.Read(data, len)) return false;
    Block(index, data, static_cast<int32_t>(len));
  }
}

// The most pixels a run of LZW codes can produce. Each code adds at most one
// byte to the longest string so far and the table holds 4096 entries, so n
// codes give at most n (n + 1) / 2 bytes and never more than 4096 per code.
int64_t LZWFillableBytes(int64_t DataBytes, int32_t MinCodeSize) {
  const int64_t codes = DataBytes * 8 / (MinCodeSize + 1);
  int64_t tri;
  if (!iesize::Mul(codes, codes + 1, tri)) return INT64_MAX;
  return std::min(tri / 2, codes > INT64_MAX / 4096 ? INT64_MAX : codes * 4096);
}

}  // namespace

// One image of the file as the one-pass walk finds it: enough to decode it
// later without walking again.
struct TGIFFrameEntry {
  int64_t Offset = 0;     // of its image descriptor, just past the 0x2C
  int64_t DataBytes = 0;  // its LZW data, sub-block lengths left out
  uint8_t Control[4] = {0, 0, 0, 0};  // its control block: flags, delay, transparent index
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  bool BlackWhite = false;  // its table is exactly black and white: it loads as ie1g
  int32_t Disposal() const { return (Control[0] >> 2) & 7; }
};

namespace {

struct TImageDescriptor {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  bool HasLocal = false;
  bool Interlaced = false;
  int32_t LocalSizeCode = 0;
};

class TGIFWalk {
 public:
  TGIFWalk(TIEStream& Stream, TIEBitmap& Bitmap, int32_t& ImageCount, bool IgnoreTransparency,
           std::unique_ptr<TIEMask>& Mask, bool ParamsOnly, TProgressRec& Progress,
           TIOParams& Params)
      : fReader(Stream),
        fBitmap(Bitmap),
        fImageCount(ImageCount),
        fIgnoreTransparency(IgnoreTransparency),
        fMask(Mask),
        fParamsOnly(ParamsOnly),
        fProgress(Progress),
        fParams(Params) {}

  void Run();
  // Walks the whole file once without decoding, recording each image in
  // Index. A file that ends early keeps the images before the damage.
  void RunIndex(std::vector<TGIFFrameEntry>& Index);
  // Decodes the image recorded in Entry, the file's header read before by
  // RunIndex and its global table given.
  void RunFrame(const TGIFFrameEntry& Entry, bool HasGlobal, const TGIFTable& Global);
  // True when the wanted image was met and its pixels (all or some) written.
  bool Decoded() const { return fDecoded; }
  bool HasGlobal() const { return fHasGlobal; }
  const TGIFTable& Global() const { return fGlobal; }

 private:
  bool Aborted() const { return fProgress.Aborting && *fProgress.Aborting; }
  void Fail(const char* Reason) { IEAbortRead(fProgress, Reason); }
  // The file ended inside a block. Once the wanted image is in, the rest only
  // counts images, so a damaged tail costs the count, not the picture.
  void Truncated() {
    if (!fWantedDone && !fIndex) Fail(kTruncated);
    fTruncated = true;
    fStop = true;
  }
  bool ReadHeader();
  void Extension();
  void Image();
  void DecodeWanted(const TImageDescriptor& D, const TGIFTable& Table);
  void WriteRows(const TImageDescriptor& D, const TGIFTable& Table, const uint8_t* Index,
                 int64_t Written, bool Failed);

  TIEByteReader fReader;
  TIEBitmap& fBitmap;
  int32_t& fImageCount;
  bool fIgnoreTransparency;
  std::unique_ptr<TIEMask>& fMask;
  bool fParamsOnly;
  TProgressRec& fProgress;
  TIOParams& fParams;

  int32_t fLastPer = -1;
  int32_t fWanted = 0;
  bool fHasGlobal = false;
  TGIFTable fGlobal;
  uint8_t fControl[4] = {0, 0, 0, 0};  // flags, delay (2), transparent index
  uint8_t fPending[4] = {0, 0, 0, 0};  // the control block of the next image
  std::vector<TGIFFrameEntry>* fIndex = nullptr;
  int64_t fDataHint = -1;  // the wanted image's data bytes, when known
  bool fWantedDone = false;
  bool fDecoded = false;
  bool fStop = false;
  bool fTruncated = false;
};

bool TGIFWalk::ReadHeader() {
  uint8_t h[13] = {};
  const int64_t got = fReader.ReadUpTo(h, sizeof h);
  if (got >= 3 && std::memcmp(h, "GIF", 3) != 0) {
    Fail("not a GIF file");
    return false;
  }
  if (got < static_cast<int64_t>(sizeof h)) {
    Fail("the GIF header is truncated");
    return false;
  }
  fParams.GIF_Version = Latin1ToUtf8(h, 6);
  fParams.GIF_WinWidth = IELoadU16LE(h + 6);
  fParams.GIF_WinHeight = IELoadU16LE(h + 8);
  fParams.GIF_Ratio = h[12];
  fParams.GIF_LoopCount = -1;
  fParams.UpdateDpi(dpiResetToDefault);
  fParams.SamplesPerPixel = 1;
  const int32_t sizeCode = h[10] & 7;
  fHasGlobal = (h[10] & 0x80) != 0;
  if (fHasGlobal) {
    if (!ReadTable(fReader, sizeCode, fGlobal)) {
      Fail(kTruncated);
      return false;
    }
    fParams.GIF_Background = fGlobal.Entries[h[11]];
  } else {
    DefaultTable(sizeCode, fGlobal);
  }
  if (fReader.Remaining() == 0) {
    Fail("the GIF file holds no image");
    return false;
  }
  return true;
}

void TGIFWalk::Extension() {
  uint8_t label;
  if (!fReader.U8(label)) return Truncated();
  bool complete = true;
  if (label == 0xF9) {
    bool first = true;
    const bool wanted = fImageCount == fWanted;
    complete = ForEachSubBlock(fReader, [&](int32_t, const uint8_t* d, int32_t n) {
      if (first && n >= 4) {
        if (wanted) std::memcpy(fControl, d, 4);
        std::memcpy(fPending, d, 4);
      }
      first = false;
    });
  } else if (label == 0xFE) {
    complete = ForEachSubBlock(fReader, [&](int32_t, const uint8_t* d, int32_t n) {
      const size_t len = strnlen(reinterpret_cast<const char*>(d), static_cast<size_t>(n));
      if (len > 0) fParams.GIF_Comments.push_back(Latin1ToUtf8(d, len));
    });
  } else if (label == 0xFF) {
    // The looping block: "NETSCAPE2.0" (or the older "ANIMEXTS1.0"), then a
    // sub-block 1, count (little-endian); 0 means for ever.
    bool looping = false;
    complete = ForEachSubBlock(fReader, [&](int32_t i, const uint8_t* d, int32_t n) {
      if (i == 0)
        looping = n == 11 && (std::memcmp(d, "NETSCAPE2.0", 11) == 0 ||
                              std::memcmp(d, "ANIMEXTS1.0", 11) == 0);
      else if (looping && n >= 3 && d[0] == 1)
        fParams.GIF_LoopCount = IELoadU16LE(d + 1);
    });
  } else {
    complete = IEReadGIFSubBlocks(fReader, nullptr);
  }
  if (!complete) Truncated();
}

void TGIFWalk::Image() {
  uint8_t d[9];
  if (!fReader.Read(d, sizeof d)) return Truncated();
  TImageDescriptor desc;
  desc.Left = IELoadU16LE(d);
  desc.Top = IELoadU16LE(d + 2);
  desc.Width = IELoadU16LE(d + 4);
  desc.Height = IELoadU16LE(d + 6);
  desc.HasLocal = (d[8] & 0x80) != 0;
  desc.Interlaced = (d[8] & 0x40) != 0;
  desc.LocalSizeCode = d[8] & 7;
  TGIFTable local;
  if (desc.HasLocal && !ReadTable(fReader, desc.LocalSizeCode, local)) return Truncated();
  const bool wanted = fImageCount == fWanted;
  ++fImageCount;
  fParams.AnimationDelays.push_back(IELoadU16LE(fPending + 1) * 10);
  TGIFFrameEntry entry;
  if (fIndex) {
    const TGIFTable& t = desc.HasLocal ? local : fGlobal;
    entry.Offset = fReader.Position() - 9 - (desc.HasLocal ? local.Count() * 3 : 0);
    std::memcpy(entry.Control, fPending, 4);
    entry.Left = desc.Left;
    entry.Top = desc.Top;
    entry.Width = desc.Width;
    entry.Height = desc.Height;
    entry.BlackWhite = t.SizeCode == 0 && t.Entries[0] == TRGB{0, 0, 0} &&
                       t.Entries[1] == TRGB{255, 255, 255};
  }
  std::memset(fPending, 0, sizeof fPending);
  if (!wanted) {
    uint8_t codeSize;
    const bool complete = fReader.U8(codeSize) && IEReadGIFSubBlocks(fReader, nullptr, &entry.DataBytes);
    if (fIndex) fIndex->push_back(entry);
    if (!complete) Truncated();
    return;
  }
  if (!IEProgress(fProgress, 30, fLastPer)) {
    fStop = true;
    return;
  }
  const TGIFTable& table = desc.HasLocal ? local : fGlobal;
  fParams.GIF_XPos = desc.Left;
  fParams.GIF_YPos = desc.Top;
  fParams.Width = fParams.OriginalWidth = desc.Width;
  fParams.Height = fParams.OriginalHeight = desc.Height;
  fParams.GIF_DelayTime = IELoadU16LE(fControl + 1);
  fParams.GIF_FlagTranspColor = (fControl[0] & 1) != 0;
  fParams.GIF_TranspColor = table.Entries[fControl[3]];
  fParams.GIF_Interlaced = desc.Interlaced;
  fParams.GIF_Action = static_cast<TIOGIFAction>((fControl[0] >> 2) & 7);
  fParams.BitsPerSample = table.SizeCode + 1;
  fParams.InitColorMap(table.Count(), table.Entries);
  if (fParamsOnly) {
    uint8_t codeSize;
    if (!fReader.U8(codeSize) || !IEReadGIFSubBlocks(fReader, nullptr)) return Truncated();
    fWantedDone = true;
    return;
  }
  DecodeWanted(desc, table);
}

void TGIFWalk::DecodeWanted(const TImageDescriptor& D, const TGIFTable& Table) {
  if (D.Width == 0 || D.Height == 0) {
    Fail("the GIF image has no pixels");
    fStop = true;
    return;
  }
  uint8_t minCodeSize;
  if (!fReader.U8(minCodeSize)) return Truncated();
  std::vector<uint8_t> data;
  data.reserve(static_cast<size_t>(
      std::min<int64_t>(fReader.Remaining(), fDataHint >= 0 ? fDataHint : int64_t{64} << 20)));
  const bool complete = IEReadGIFSubBlocks(fReader, &data);

  const bool bw = Table.SizeCode == 0 && Table.Entries[0] == TRGB{0, 0, 0} &&
                  Table.Entries[1] == TRGB{255, 255, 255};
  const TIEPixelFormat format = bw ? ie1g : fParams.NativePixelFormat ? ie8p : ie24RGB;
  const int64_t pixels = static_cast<int64_t>(D.Width) * D.Height;
  int64_t fillable = LZWFillableBytes(static_cast<int64_t>(data.size()), minCodeSize);
  const int64_t perPixel = format == ie24RGB ? 3 : 1;
  fillable = fillable > INT64_MAX / perPixel ? INT64_MAX : fillable * perPixel;
  // The index bytes (one per pixel) and a possible mask come on top of the
  // picture, so a 1-bit picture is bounded as if it had 8 bits.
  const TIEPixelFormat bound = format == ie24RGB ? ie24RGB : ie8p;
  if (!IECheckImageAllocation(D.Width, D.Height, bound, fillable, true)) {
    Fail("the GIF image is too large");
    fStop = true;
    return;
  }
  std::unique_ptr<uint8_t[]> index(new (std::nothrow) uint8_t[static_cast<size_t>(pixels)]);
  if (!index) {
    Fail("not enough memory for the GIF image");
    fStop = true;
    return;
  }
  const TIELZWStatus status = IEDecodeLZW(data.data(), static_cast<int64_t>(data.size()),
                                          minCodeSize, index.get(), pixels);
  std::vector<uint8_t>().swap(data);
  bool failed = false;
  if (status.Result == ielzwBadCode || status.Result == ielzwBadCodeSize) {
    Fail(kDamaged);
    failed = true;
  } else if (!complete) {
    Fail(kTruncated);
    failed = true;
  }
  if (!fBitmap.Allocate(D.Width, D.Height, format)) {
    Fail("not enough memory for the GIF image");
    fStop = true;
    return;
  }
  WriteRows(D, Table, index.get(), status.Written, failed);
  fWantedDone = true;
  fDecoded = true;
  if (failed) fStop = true;
  if (!IEProgress(fProgress, 70, fLastPer)) fStop = true;
}

// Row i of the decoded bytes belongs to image row Map(i). Pixels the data did
// not reach are black in a failed load (the damage shows where it starts) and
// transparent in a file that merely ends its image early, which is what such
// files look like wherever they are shown.
void TGIFWalk::WriteRows(const TImageDescriptor& D, const TGIFTable& Table, const uint8_t* Index,
                         int64_t Written, bool Failed) {
  const int32_t w = D.Width, h = D.Height;
  const bool transparent = fParams.GIF_FlagTranspColor && !fIgnoreTransparency;
  const bool shortData = Written < static_cast<int64_t>(w) * h;
  const bool holes = shortData && !Failed && !fIgnoreTransparency;
  const uint8_t transIndex = fControl[3];
  TIEMask* mask = nullptr;
  if (transparent || holes) {
    if (!fMask) fMask = std::make_unique<TIEMask>();
    if (fMask->AllocateBits(w, h, 8, 255, true)) mask = fMask.get();
  }
  const TIEPixelFormat format = fBitmap.PixelFormat();
  if (format == ie8p) {
    for (int32_t i = 0; i < 256; ++i) fBitmap.SetPalette(i, Table.Entries[i]);
    fBitmap.SetPaletteUsed(Table.Count());
  }
  for (int32_t i = 0; i < h; ++i) {
    const int32_t y = D.Interlaced ? IEGIFInterlacedRow(i, h) : i;
    const int64_t start = static_cast<int64_t>(i) * w;
    const int32_t reached =
        static_cast<int32_t>(std::clamp<int64_t>(Written - start, 0, static_cast<int64_t>(w)));
    const uint8_t* src = Index + start;
    uint8_t* dst = fBitmap.GetScanline(y);
    switch (format) {
      case ie1g: {
        std::memset(dst, 0, static_cast<size_t>((w + 7) / 8));
        for (int32_t x = 0; x < reached; ++x)
          if (src[x] == 1) dst[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        break;
      }
      case ie8p:
        std::memcpy(dst, src, static_cast<size_t>(reached));
        std::memset(dst + reached, 0, static_cast<size_t>(w - reached));
        break;
      default: {
        const TRGB* pal = Table.Entries;
        for (int32_t x = 0; x < reached; ++x) {
          const TRGB c = pal[src[x]];
          dst[0] = c.b;
          dst[1] = c.g;
          dst[2] = c.r;
          dst += 3;
        }
        std::memset(dst, 0, static_cast<size_t>(w - reached) * 3);
        break;
      }
    }
    if (mask) {
      uint8_t* m = mask->GetScanline(y);
      if (transparent)
        for (int32_t x = 0; x < reached; ++x)
          if (src[x] == transIndex) m[x] = 0;
      if (holes && reached < w) std::memset(m + reached, 0, static_cast<size_t>(w - reached));
    }
  }
  if (fMask && (!mask || fMask->SyncFull())) fMask.reset();
}

void TGIFWalk::Run() {
  fImageCount = 0;
  if (!IEProgress(fProgress, 0, fLastPer)) return;
  fWanted = fParams.GIF_ImageIndex();
  fParams.ResetAnimation();
  if (!ReadHeader()) return;
  while (!Aborted() && !fStop) {
    uint8_t b;
    if (!fReader.U8(b) || fReader.Remaining() == 0) break;
    if (b == 0x21)
      Extension();
    else if (b == 0x2C)
      Image();
    else if (b == 0x3B)
      break;
  }
  fParams.SetImageCount(fImageCount);
  if (fImageCount > 1) {
    fParams.AnimationFrameCount = fImageCount;
    // The looping block counts the repeats after the first play, as browsers
    // read it; without the block the animation plays once.
    const int32_t loop = fParams.GIF_LoopCount;
    fParams.AnimationPlays = loop < 0 ? 1 : loop == 0 ? 0 : loop + 1;
  } else {
    fParams.AnimationDelays.clear();
  }
  if (fProgress.OnProgress && !Aborted()) IEProgress(fProgress, 100, fLastPer);
}

void TGIFWalk::RunIndex(std::vector<TGIFFrameEntry>& Index) {
  fIndex = &Index;
  fParams.GIF_Comments.clear();
  fParams.SetImageIndex(-1);
  Run();
  fIndex = nullptr;
  if (Index.empty() && !Aborted()) Fail(fTruncated ? kTruncated : "the GIF file holds no image");
}

void TGIFWalk::RunFrame(const TGIFFrameEntry& Entry, bool HasGlobal, const TGIFTable& Global) {
  fImageCount = 0;
  fWanted = 0;
  fHasGlobal = HasGlobal;
  fGlobal = Global;
  std::memcpy(fPending, Entry.Control, 4);
  std::memcpy(fControl, Entry.Control, 4);
  fDataHint = Entry.DataBytes;
  // The file-wide parameters (comments, delays) came from the walk that
  // found this image; this decode keeps them as they are.
  std::vector<int32_t> delays;
  delays.swap(fParams.AnimationDelays);
  if (!IEProgress(fProgress, 0, fLastPer)) return;
  if (!fReader.Seek(Entry.Offset)) {
    Fail(kTruncated);
  } else {
    Image();
  }
  delays.swap(fParams.AnimationDelays);
  if (fProgress.OnProgress && !Aborted()) IEProgress(fProgress, 100, fLastPer);
}

}  // namespace

void ReadGIFImage(TIEStream& Stream, TIEBitmap& Bitmap, int32_t& ImageCount, bool IgnoreTransparency,
                  std::unique_ptr<TIEMask>& Mask, bool ParamsOnly, TProgressRec& Progress,
                  TIOParams& Params) {
  TGIFWalk(Stream, Bitmap, ImageCount, IgnoreTransparency, Mask, ParamsOnly, Progress, Params).Run();
}


// --- composition ---------------------------------------------------------------------

namespace {

void FillRGB(TIEBitmap& Canvas, const TRect& R, TRGB Colour, uint8_t Alpha) {
  const int32_t l = std::max(R.Left, 0), t = std::max(R.Top, 0);
  const int32_t r = std::min(R.Right, Canvas.Width()), b = std::min(R.Bottom, Canvas.Height());
  if (l >= r || t >= b) return;
  TIEBitmap* alpha = Canvas.AlphaChannel();
  for (int32_t y = t; y < b; ++y) {
    uint8_t* p = Canvas.GetScanline(y) + static_cast<int64_t>(l) * 3;
    for (int32_t x = l; x < r; ++x, p += 3) {
      p[0] = Colour.b;
      p[1] = Colour.g;
      p[2] = Colour.r;
    }
    std::memset(alpha->GetScanline(y) + l, Alpha, static_cast<size_t>(r - l));
  }
}

// The canvas at least W x H (grown at the bottom and right, keeping what it
// holds), in 24 bits with an alpha channel.
void PrepareCanvas(TIEBitmap& Canvas, int32_t W, int32_t H, TRGB Background) {
  if (Canvas.IsEmpty()) {
    if (!Canvas.Allocate(W, H, ie24RGB)) return;
    FillRGB(Canvas, TRect{0, 0, W, H}, Background, 0);
    return;
  }
  if (Canvas.PixelFormat() != ie24RGB) Canvas.SetPixelFormat(ie24RGB);
  if (Canvas.Width() >= W && Canvas.Height() >= H) return;
  TIEBitmap grown;
  const int32_t nw = std::max(W, Canvas.Width()), nh = std::max(H, Canvas.Height());
  if (!grown.Allocate(nw, nh, ie24RGB)) return;
  FillRGB(grown, TRect{0, 0, nw, nh}, Background, 255);
  TIEBitmap* from = Canvas.AlphaChannel();
  TIEBitmap* to = grown.AlphaChannel();
  for (int32_t y = 0; y < Canvas.Height(); ++y) {
    std::memcpy(grown.GetScanline(y), Canvas.GetScanline(y), static_cast<size_t>(Canvas.Width()) * 3);
    std::memcpy(to->GetScanline(y), from->GetScanline(y), static_cast<size_t>(Canvas.Width()));
  }
  Canvas.Swap(grown);
}

// Draws Frame (24 bits, with or without alpha) at (X, Y), blending by its
// alpha; the canvas alpha keeps the larger of the two.
void DrawFrame(TIEBitmap& Canvas, TIEBitmap& Frame, int32_t X, int32_t Y) {
  TIEBitmap* fa = Frame.AlphaChannelOpt();
  TIEBitmap* ca = Canvas.AlphaChannel();
  const int32_t x0 = std::max(X, 0), x1 = std::min<int64_t>(int64_t{X} + Frame.Width(), Canvas.Width());
  const int32_t y0 = std::max(Y, 0), y1 = std::min<int64_t>(int64_t{Y} + Frame.Height(), Canvas.Height());
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* s = Frame.GetScanline(y - Y) + static_cast<int64_t>(x0 - X) * 3;
    const uint8_t* sa = fa ? fa->GetScanline(y - Y) + (x0 - X) : nullptr;
    uint8_t* d = Canvas.GetScanline(y) + static_cast<int64_t>(x0) * 3;
    uint8_t* da = ca->GetScanline(y) + x0;
    for (int32_t x = x0; x < x1; ++x, s += 3, d += 3, ++da) {
      const uint32_t a = sa ? *sa++ : 255;
      if (a == 255) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
      } else if (a != 0) {
        for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((s[c] * a + d[c] * (255 - a) + 127) / 255);
      }
      if (a > *da) *da = static_cast<uint8_t>(a);
    }
  }
  Canvas.SetFull(false);
  ca->SetFull(false);
}

// The canvas in the pixel format of its frames. Frames that are all black
// and white leave only pure black and white on the canvas, mapped here
// exactly: a generic conversion to one bit thresholds at the picture's own
// level, and an all-black picture would come out white.
void CopyCanvas(TIEBitmap& Canvas, TIEBitmap& Target, TIEPixelFormat Format) {
  Target.Assign(&Canvas);
  if (Format == ie1g) {
    TIEBitmap mono;
    if (!mono.Allocate(Canvas.Width(), Canvas.Height(), ie1g)) return;
    for (int32_t y = 0; y < Canvas.Height(); ++y) {
      const uint8_t* s = Canvas.GetScanline(y);
      uint8_t* d = mono.GetScanline(y);
      std::memset(d, 0, static_cast<size_t>((Canvas.Width() + 7) / 8));
      for (int32_t x = 0; x < Canvas.Width(); ++x, s += 3)
        if (s[1] >= 128) d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    if (TIEBitmap* a = Canvas.AlphaChannelOpt()) {
      auto alpha = std::make_unique<TIEBitmap>();
      alpha->Assign(a);
      mono.ReplaceAlphaChannel(std::move(alpha));
    }
    Target.Swap(mono);
    return;
  }
  if (Format != ieNull && Format != ie24RGB) Target.SetPixelFormat(Format);
}

// A composed frame: the canvas after frame Index was drawn, before its
// disposal, with what that disposal needs.
struct TGIFCanvasState {
  int32_t Index = -1;
  TIEBitmap Canvas;
  std::unique_ptr<TIEBitmap> Saved;  // the canvas a restore-previous frame returns to
  int32_t Action = ioGIF_None;       // disposal of frame Index
  TRect Rect;                        // its rectangle

  int64_t Bytes() {
    const int64_t one = static_cast<int64_t>(Canvas.Width()) * Canvas.Height() * 4;
    return Saved ? one * 2 : one;
  }
  void CopyFrom(TGIFCanvasState& From) {
    Index = From.Index;
    Canvas.Assign(&From.Canvas);
    Saved.reset();
    if (From.Saved) {
      Saved = std::make_unique<TIEBitmap>();
      Saved->Assign(From.Saved.get());
    }
    Action = From.Action;
    Rect = From.Rect;
  }
};

// What the checkpoints may hold together; the last canvas asked for comes on top.
constexpr int64_t kCheckpointBudget = int64_t{64} << 20;

}  // namespace

struct TGIFFrameDecoder::TState {
  bool Indexed = false;
  bool IndexFailed = false;
  std::string IndexReason;
  std::vector<TGIFFrameEntry> Frames;
  TIOParams File;  // the file-wide parameters the walk found
  bool HasGlobal = false;
  TGIFTable Global;
  int64_t FramesDecoded = 0;
  TGIFCanvasState Last;
  std::vector<std::unique_ptr<TGIFCanvasState>> Checkpoints;  // in frame order
  int64_t CheckpointBytes = 0;
  int32_t CheckpointEvery = 0;
};

TGIFFrameDecoder::TGIFFrameDecoder() : fState(std::make_unique<TState>()) {}
TGIFFrameDecoder::~TGIFFrameDecoder() = default;
int64_t TGIFFrameDecoder::FramesDecoded() const { return fState->FramesDecoded; }
int32_t TGIFFrameDecoder::KeptFrames() const {
  return static_cast<int32_t>(fState->Checkpoints.size()) + (fState->Last.Index >= 0 ? 1 : 0);
}

namespace {

// The parameters a walk of the whole file gives, copied to the load's own.
void ApplyFileParams(const TIOParams& File, TIOParams& Params) {
  Params.GIF_Version = File.GIF_Version;
  Params.GIF_WinWidth = File.GIF_WinWidth;
  Params.GIF_WinHeight = File.GIF_WinHeight;
  Params.GIF_Ratio = File.GIF_Ratio;
  Params.GIF_Background = File.GIF_Background;
  Params.GIF_LoopCount = File.GIF_LoopCount;
  Params.GIF_Comments = File.GIF_Comments;
  Params.UpdateDpi(dpiResetToDefault);
  Params.SamplesPerPixel = 1;
  Params.SetImageCount(File.ImageCount());
  Params.AnimationFrameCount = File.AnimationFrameCount;
  Params.AnimationDelays = File.AnimationDelays;
  Params.AnimationPlays = File.AnimationPlays;
}

}  // namespace

int32_t ComposeGIFFrames(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params,
                         TProgressRec& Progress, TGIFFrameDecoder* Decoder) {
  // A frame without transparency must not inherit the alpha of an earlier picture.
  Bitmap.RemoveAlphaChannel(false);
  int32_t count = 0;
  if (Params.GIF_RAWLoad) {
    std::unique_ptr<TIEMask> mask;
    ReadGIFImage(Stream, Bitmap, count, false, mask, false, Progress, Params);
    if (mask) IECopyMaskToAlpha(*mask, Bitmap);
    return count;
  }
  auto aborted = [&] { return Progress.Aborting && *Progress.Aborting; };
  TGIFFrameDecoder temporary;
  TGIFFrameDecoder::TState& st = *(Decoder ? Decoder : &temporary)->fState;
  const int32_t wanted = std::max(Params.GIF_ImageIndex(), 0);

  if (!st.Indexed) {
    st.Indexed = true;
    TIEBitmap none;
    std::unique_ptr<TIEMask> mask;
    bool failed = false;
    std::string reason;
    TProgressRec walkProgress;
    walkProgress.Aborting = &failed;
    walkProgress.Reason = &reason;
    TGIFWalk walk(Stream, none, count, false, mask, true, walkProgress, st.File);
    walk.RunIndex(st.Frames);
    st.HasGlobal = walk.HasGlobal();
    st.Global = walk.Global();
    st.IndexFailed = failed;
    st.IndexReason = reason;
  }
  ApplyFileParams(st.File, Params);
  if (st.IndexFailed) {
    IEAbortRead(Progress, st.IndexReason.c_str());
    return 0;
  }
  count = static_cast<int32_t>(st.Frames.size());
  const int32_t target = std::min(wanted, count - 1);

  // Decodes frame I into Frame with its mask as alpha; Params receive its
  // parameters. Only the frame asked for reports progress; the ones before
  // it are silent but share the abort flag.
  TProgressRec silent;
  silent.Aborting = Progress.Aborting;
  silent.Reason = Progress.Reason;
  auto decode = [&](int32_t I, TIEBitmap& Frame) {
    std::unique_ptr<TIEMask> mask;
    int32_t ignored = 0;
    TGIFWalk walk(Stream, Frame, ignored, false, mask, false, I == target ? Progress : silent, Params);
    walk.RunFrame(st.Frames[static_cast<size_t>(I)], st.HasGlobal, st.Global);
    ++st.FramesDecoded;
    if (!walk.Decoded()) return false;
    if (mask) IECopyMaskToAlpha(*mask, Frame);
    return true;
  };
  auto finish = [&] {
    Params.SetImageIndex(wanted);
    return count;
  };

  if (count == 1) {
    // A single image is the whole load, at its own size and with no canvas.
    if (!decode(0, Bitmap) && !aborted()) IEAbortRead(Progress, "the GIF file holds no image");
    return finish();
  }

  const TIEPixelFormat nativeFormat = Params.NativePixelFormat ? ie8p : ie24RGB;
  TIEPixelFormat format = ie1g;
  for (int32_t i = 0; i <= target; ++i)
    if (!st.Frames[static_cast<size_t>(i)].BlackWhite) format = nativeFormat;

  // The screen size is only a header's claim: a canvas far larger than
  // anything the file's data could paint is refused like any picture.
  const int64_t canvasFillable = [&] {
    const int64_t px = LZWFillableBytes(Stream.Size(), 2);
    return px > INT64_MAX / 4 ? INT64_MAX : px * 4;
  }();

  // The nearest kept canvas at or before the target.
  TGIFCanvasState* from = nullptr;
  if (st.Last.Index >= 0 && st.Last.Index <= target) from = &st.Last;
  for (const auto& c : st.Checkpoints)
    if (c->Index <= target && (!from || c->Index > from->Index)) from = c.get();

  TGIFCanvasState work;
  if (from == &st.Last) {
    // Playing forward: the last canvas moves on instead of being copied.
    work.Index = st.Last.Index;
    work.Canvas.Swap(st.Last.Canvas);
    work.Saved = std::move(st.Last.Saved);
    work.Action = st.Last.Action;
    work.Rect = st.Last.Rect;
    st.Last.Index = -1;
  } else if (from) {
    work.CopyFrom(*from);
  }
  const int32_t fromIndex = work.Index;
  int32_t lastPer = -1;
  if (st.CheckpointEvery == 0) st.CheckpointEvery = 8;
  bool ok = true;
  for (int32_t a = work.Index + 1; a <= target; ++a) {
    TIEBitmap frame;
    if (!decode(a, frame)) {
      if (!aborted()) IEAbortRead(Progress, "the GIF file holds no image");
      ok = false;
      break;
    }
    if (work.Action == ioGIF_RestorePrev) {
      if (work.Saved) work.Canvas.Assign(work.Saved.get());
    } else if (work.Action == ioGIF_DrawBackground) {
      FillRGB(work.Canvas, work.Rect, Params.GIF_Background, 0);
    }
    if (Params.GIF_Action == ioGIF_RestorePrev) {
      work.Saved = std::make_unique<TIEBitmap>();
      work.Saved->Assign(&work.Canvas);
    }
    // A canvas grows to hold every frame so far: a wide frame after a tall
    // one makes it both wide and tall.
    const int32_t cw = std::max({Params.GIF_WinWidth, frame.Width(), work.Canvas.Width()});
    const int32_t ch = std::max({Params.GIF_WinHeight, frame.Height(), work.Canvas.Height()});
    if (!IECheckImageAllocation(cw, ch, ie24RGB, canvasFillable, true)) {
      IEAbortRead(Progress, "the GIF image is too large");
      ok = false;
      break;
    }
    PrepareCanvas(work.Canvas, cw, ch, Params.GIF_Background);
    if (work.Canvas.IsEmpty()) {
      IEAbortRead(Progress, "not enough memory for the GIF image");
      ok = false;
      break;
    }
    if (frame.PixelFormat() != ie24RGB) frame.SetPixelFormat(ie24RGB);
    DrawFrame(work.Canvas, frame, Params.GIF_XPos, Params.GIF_YPos);
    work.Index = a;
    work.Rect = TRect{Params.GIF_XPos, Params.GIF_YPos, Params.GIF_XPos + frame.Width(),
                      Params.GIF_YPos + frame.Height()};
    work.Action = Params.GIF_Action;
    if (aborted()) {
      ok = false;
      break;
    }
    if (Decoder && a < target && a % st.CheckpointEvery == 0 &&
        (st.Checkpoints.empty() || st.Checkpoints.back()->Index < a)) {
      // Checkpoints thin out as they fill their budget: every other one goes
      // and the spacing doubles, so any frame stays a bounded replay away.
      if (st.CheckpointBytes + work.Bytes() > kCheckpointBudget) {
        st.CheckpointEvery *= 2;
        std::vector<std::unique_ptr<TGIFCanvasState>> kept;
        st.CheckpointBytes = 0;
        for (auto& c : st.Checkpoints)
          if (c->Index % st.CheckpointEvery == 0) {
            st.CheckpointBytes += c->Bytes();
            kept.push_back(std::move(c));
          }
        st.Checkpoints.swap(kept);
      }
      if (a % st.CheckpointEvery == 0 && st.CheckpointBytes + work.Bytes() <= kCheckpointBudget) {
        auto c = std::make_unique<TGIFCanvasState>();
        c->CopyFrom(work);
        st.CheckpointBytes += c->Bytes();
        st.Checkpoints.push_back(std::move(c));
      }
    }
    IEProgress(Progress, static_cast<int32_t>(int64_t{a} * 100 / (target + 1)), lastPer);
  }
  if (work.Index == target && ok) {
    // Frame parameters of a kept canvas come from its image, read without decoding.
    if (fromIndex == target) {
      // Nothing was decoded: the target's own parameters are still to be read.
      TIEBitmap none;
      std::unique_ptr<TIEMask> mask;
      int32_t ignored = 0;
      TGIFWalk walk(Stream, none, ignored, false, mask, true, Progress, Params);
      walk.RunFrame(st.Frames[static_cast<size_t>(target)], st.HasGlobal, st.Global);
    }
    CopyCanvas(work.Canvas, Bitmap, format);
    Params.Width = Params.OriginalWidth = work.Canvas.Width();
    Params.Height = Params.OriginalHeight = work.Canvas.Height();
    if (Decoder) {
      st.Last.Index = work.Index;
      st.Last.Canvas.Swap(work.Canvas);
      st.Last.Saved = std::move(work.Saved);
      st.Last.Action = work.Action;
      st.Last.Rect = work.Rect;
    }
  } else if (!work.Canvas.IsEmpty()) {
    // The animation up to the damage.
    CopyCanvas(work.Canvas, Bitmap, format);
    Params.Width = Params.OriginalWidth = work.Canvas.Width();
    Params.Height = Params.OriginalHeight = work.Canvas.Height();
  }
  Params.GIF_Action = ioGIF_DrawBackground;
  Params.GIF_XPos = Params.GIF_YPos = 0;
  return finish();
}

void IELoadGIF(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& Params, TProgressRec& Progress) {
  TIEReaderHost* host = Params.AttachedIO();
  TIEFileIdentity id;
  const bool keep = host && Stream.Identity(id) &&
                    (host->GIFFrameCachingMode() == iefcAlways ||
                     host->GIFFrameCachingMode() == iefcAllFrames);
  if (!keep) {
    if (host) host->FrameDecoders().Drop();
    ComposeGIFFrames(Stream, Bitmap, Params, Progress, nullptr);
    return;
  }
  TIEFrameDecoderSlot& slot = host->FrameDecoders();
  TGIFFrameDecoder* decoder = slot.Find<TGIFFrameDecoder>(id);
  if (!decoder) decoder = slot.Keep(id, std::make_unique<TGIFFrameDecoder>());
  ComposeGIFFrames(Stream, Bitmap, Params, Progress, decoder);
}

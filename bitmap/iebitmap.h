#pragma once
// TIEBitmap: the one raster type of the system. A rectangle of pixels in one of
// eleven formats, an optional 256-entry palette, an optional separate 8-bit
// alpha channel (itself a TIEBitmap), and the storage that holds the rows:
// process memory (ieMemory), a temporary file (ieFile) or a TBitmap (ieTBitmap).
//
// Row 0 is always the top row, and pixels are reached only through GetScanline:
// how rows are laid out depends on the storage and stays hidden behind it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/pixelformat.h"
#include "common/color.h"
#include "common/rect.h"

class TBitmap;
class TIEICC;
class TIOParams;
namespace iebitmap_detail {
class TIEPixelStorage;
}

// Resampling filters (ordinal order matters: tables are indexed by it).
enum TResampleFilter : int32_t {
  rfNone,
  rfTriangle,
  rfHermite,
  rfBell,
  rfBSpline,
  rfLanczos3,
  rfMitchell,
  rfNearest,
  rfLinear,
  rfFastLinear,
  rfBilinear,
  rfBicubic,
  rfProjectBW,
  rfProjectWB,
  rfWICNearestNeighbor,
  rfWICLinear,
  rfWICCubic,
  rfWICFant,
  rfWICCubicHQ
};

// How a rendered source pixel is combined with the destination pixel.
enum TIERenderOperation : int32_t {
  ielNormal,
  ielAdd,
  ielSub,
  ielDiv,
  ielMul,
  ielOR,
  ielAND,
  ielXOR,
  ielMAX,
  ielMIN,
  ielAverage,
  ielScreen,
  ielNegation,
  ielExclusion,
  ielOverlay,
  ielHardLight,
  ielSoftLight,
  ielXFader,
  ielColorEdge,
  ielColorBurn,
  ielInverseColorDodge,
  ielInverseColorBurn,
  ielSoftDodge,
  ielSoftBurn,
  ielReflect,
  ielGlow,
  ielFreeze,
  ielEat,
  ielSubtractive,
  ielInterpolation,
  ielStamp,
  ielRed,
  ielGreen,
  ielBlue,
  ielHue,
  ielSaturation,
  ielColor,
  ielLuminosity,
  ielStereoBW,
  ielStereoColor,
  ielStereoColorDubois,
  ielStereoEven,
  ielStereoOdd,
  ielLuminosity2,
  ielStereoRedGreen
};

// The fill value that stands for "no colour": white pixels and a transparent alpha.
constexpr double kIENoColorFill = 536870911.0;

// The abstract raster: what every bitmap class answers.
class TIEBaseBitmap {
 public:
  virtual ~TIEBaseBitmap() = default;

  virtual uint8_t* GetScanline(int32_t Row) = 0;
  virtual int32_t GetBitCount() = 0;
  virtual int32_t GetHeight() = 0;
  virtual int32_t GetWidth() = 0;
  virtual void SetWidth(int32_t Value) = 0;
  virtual void SetHeight(int32_t Value) = 0;
  virtual TIEPixelFormat GetPixelFormat() = 0;
  virtual int64_t GetRowLen() = 0;

  TIEDataAccess Access() const { return fAccess; }
  virtual void SetAccess(TIEDataAccess Value) { fAccess = Value; }

 protected:
  TIEDataAccess fAccess = iedRead | iedWrite;
};

class TIEBitmap : public TIEBaseBitmap {
 public:
  // An empty bitmap: 0 x 0, ieNull, location ieFile (memory unless larger than
  // MinFileSize), no alpha channel.
  TIEBitmap();
  // Create followed by the matching Allocate; Modified is false afterwards.
  TIEBitmap(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat,
            double FillValue = -1, int32_t Alpha = 255);
  // Create followed by Assign(Image).
  explicit TIEBitmap(TIEBitmap* Image);
  ~TIEBitmap() override;
  TIEBitmap(const TIEBitmap&) = delete;
  TIEBitmap& operator=(const TIEBitmap&) = delete;

  // An ie8g bitmap marked as alpha channel, filled with 255. ieTBitmap becomes ieMemory.
  static std::unique_ptr<TIEBitmap> CreateAsAlphaChannel(int32_t ImageWidth, int32_t ImageHeight,
                                                         TIELocation ImageLocation);

  // --- geometry and storage -------------------------------------------------
  // Callers that want neither fill nor transparency pass FillValue -1 and Alpha 255.
  // False when the image cannot be stored; the bitmap is then empty.
  bool Allocate(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat,
                double FillValue = -1, int32_t Alpha = 255);
  // The colour form of the original (ie24RGB filled with a TColor) is
  // Allocate(w, h, ie24RGB, colour): an overload on TColor would silently take
  // a pixel format for a colour.

  int32_t Width() { return GetWidth(); }
  int32_t Height() { return GetHeight(); }
  TIEPixelFormat PixelFormat() { return GetPixelFormat(); }
  int64_t RowLen() { return GetRowLen(); }
  int32_t BitCount() { return GetBitCount(); }
  int32_t ChannelCount();
  int32_t GetWidth() override;
  int32_t GetHeight() override;
  int32_t GetBitCount() override;
  int64_t GetRowLen() override;
  TIEPixelFormat GetPixelFormat() override;
  // Keep the pixels of the overlapping top-left part; new pixels are whatever the
  // storage delivers. A negative size raises EIEException "Invalid size".
  void SetWidth(int32_t Value) override;
  void SetHeight(int32_t Value) override;
  // Converts the pixels to the new format. In TBitmap storage only the formats a
  // TBitmap holds are accepted (ie16g becoming ie8g); others leave the bitmap as it is.
  void SetPixelFormat(TIEPixelFormat Value);

  // The storage preference; allocation re-decides it (ieFile and ieMemory by
  // size against MinFileSize, with the fallbacks memory -> fragments -> file).
  // Setting it moves the pixels; when the new storage cannot be had the image
  // stays where it was.
  TIELocation Location() const { return fLocation; }
  void SetLocation(TIELocation Value);
  // Row alignment in bits, a positive multiple of 8 (other values are ignored).
  int32_t BitAlignment() const { return fBitAlignment; }
  void SetBitAlignment(int32_t Value);
  TIEBitmapOrigin Origin() const { return fOrigin; }
  int64_t MinFileSize() const { return fMinFileSize; }
  void SetMinFileSize(int64_t Value) { fMinFileSize = Value; }
  TIEMemoryAllocator MemoryAllocator() const { return fMemoryAllocator; }
  void SetMemoryAllocator(TIEMemoryAllocator Value) { fMemoryAllocator = Value; }
  // Fragmented memory storage: number of blocks and rows per block (0 when the
  // pixels are in one block or elsewhere).
  int32_t FragmentsCount() const;
  int32_t RowsPerFragment() const;

  void FreeImage(bool FreeAlpha);
  void Clear();
  bool IsEmpty();
  // Moves the whole image into Target and leaves this bitmap empty.
  void SwitchTo(TIEBitmap& Target);
  void Swap(TIEBitmap& Target);
  bool IsSize(int32_t W, int32_t H, TIEPixelFormat PF) {
    return Width() == W && Height() == H && PixelFormat() == PF;
  }

  void Resize(int32_t NewWidth, int32_t NewHeight, double BackgroundValue, int32_t FillAlpha,
              TIEHAlign HorizAlign, TIEVAlign VertAlign);
  void Resize(int32_t AddLeft, int32_t AddTop, int32_t AddRight, int32_t AddBottom,
              double BackgroundValue, int32_t FillAlpha);
  // The first form with an integer background (a TColor or an index): without
  // it such a call matches both forms equally well.
  void Resize(int32_t NewWidth, int32_t NewHeight, int32_t BackgroundValue, int32_t FillAlpha,
              TIEHAlign HorizAlign, TIEVAlign VertAlign) {
    Resize(NewWidth, NewHeight, static_cast<double>(BackgroundValue), FillAlpha, HorizAlign,
           VertAlign);
  }

  // Caller-owned storage, never freed by the bitmap. Without DoFreeImage the
  // alpha channel is kept (storage the bitmap owned is released either way).
  // A TBitmap's format is read as UpdateFromTBitmap reads it. FreeImage empties
  // an encapsulated TBitmap but keeps using it; destroying the bitmap leaves it alone.
  void EncapsulateTBitmap(TBitmap* Obj, bool DoFreeImage);
  void EncapsulateMemory(void* Mem, int32_t BmpWidth, int32_t BmpHeight,
                         TIEPixelFormat BmpPixelFormat, bool DoFreeImage,
                         TIEBitmapOrigin Origin = ieboBOTTOMLEFT);
  bool EncapsulatedFromTBitmap() const { return fEncapsulatedFromTBitmap; }
  bool EncapsulatedFromMemory() const { return fEncapsulatedFromMemory; }
  // Moves the image to TBitmap storage and returns that TBitmap; nullptr when the
  // format is one a TBitmap cannot hold or its storage cannot be had.
  TBitmap* VclBitmap();
  // Resynchronises with the TBitmap after outside code changed it.
  void UpdateFromTBitmap();

  // --- row access -------------------------------------------------------------
  // First byte of row Row (0 = top). In file storage valid only until the next
  // GetScanline on this bitmap; otherwise until the geometry or storage changes.
  uint8_t* GetScanline(int32_t Row) override;
  // Like GetScanline, but in file storage each row stays mapped until FreeRow.
  // A row held this way is also what GetScanline returns for it.
  uint8_t* GetRow(int32_t Row);
  void FreeRow(int32_t Row);
  // GetScanline(Row) + Col * (BitCount / 8); for formats of 8 bits or more.
  uint8_t* GetSegment(int32_t Row, int32_t Col, int32_t Width);

  // --- per-pixel accessors (no bounds checks; not for bulk work) ---------------
  bool GetPixels_ie1g(int32_t x, int32_t y);
  void SetPixels_ie1g(int32_t x, int32_t y, bool Value);
  uint8_t GetPixels_ie8(int32_t x, int32_t y);
  void SetPixels_ie8(int32_t x, int32_t y, uint8_t Value);
  uint16_t GetPixels_ie16g(int32_t x, int32_t y);
  void SetPixels_ie16g(int32_t x, int32_t y, uint16_t Value);
  TRGB GetPixels_ie24RGB(int32_t x, int32_t y);
  void SetPixels_ie24RGB(int32_t x, int32_t y, TRGB Value);
  TRGBA GetPixels_ie32RGB(int32_t x, int32_t y);
  void SetPixels_ie32RGB(int32_t x, int32_t y, TRGBA Value);
  float GetPixels_ie32f(int32_t x, int32_t y);
  void SetPixels_ie32f(int32_t x, int32_t y, float Value);
  TCMYK GetPixels_ieCMYK(int32_t x, int32_t y);
  void SetPixels_ieCMYK(int32_t x, int32_t y, TCMYK Value);
  TCIELab GetPixels_ieCIELab(int32_t x, int32_t y);
  void SetPixels_ieCIELab(int32_t x, int32_t y, TCIELab Value);
  TRGB48 GetPixels_ie48RGB(int32_t x, int32_t y);
  void SetPixels_ie48RGB(int32_t x, int32_t y, TRGB48 Value);
  TRGB* GetPPixels_ie24RGB(int32_t x, int32_t y);
  TRGBA* GetPPixels_ie32RGB(int32_t x, int32_t y);
  TRGB48* GetPPixels_ie48RGB(int32_t x, int32_t y);
  // Format-independent: the pixel as RGB, converted as the pixel format conversions do.
  TRGB GetPixels(int32_t x, int32_t y);
  void SetPixels(int32_t x, int32_t y, TRGB Value);
  uint8_t GetAlpha(int32_t x, int32_t y);
  void SetAlpha(int32_t x, int32_t y, uint8_t v);

  // --- palette ----------------------------------------------------------------
  // Out-of-range indexes are ignored (the getter returns black).
  TRGB GetPalette(int32_t Index);
  void SetPalette(int32_t Index, TRGB Value);
  int32_t PaletteLength() const { return static_cast<int32_t>(fRGBPalette.size()); }
  int32_t PaletteUsed() const { return fPaletteUsed; }
  void SetPaletteUsed(int32_t Value) { fPaletteUsed = Value; }
  TRGB* PaletteBuffer() { return fRGBPalette.empty() ? nullptr : fRGBPalette.data(); }
  void CopyPaletteTo(TIEBitmap& Dest);
  bool IsPaletteNull();

  // --- alpha channel ----------------------------------------------------------
  // Sets AlphaLocation to iaAlphaChannel and returns the alpha channel, creating it
  // (all 255) when there is none. nullptr on a bitmap that is itself an alpha channel.
  TIEBitmap* AlphaChannel();
  // The alpha channel or nullptr; never creates one.
  TIEBitmap* AlphaChannelOpt() { return fAlphaChannel.get(); }
  bool HasAlphaChannel(bool Validate = false);
  void RemoveAlphaChannel(bool Merge = false, TColor BackgroundColor = clWhite);
  void ReplaceAlphaChannel(std::unique_ptr<TIEBitmap> Value);
  std::unique_ptr<TIEBitmap> DetachAlphaChannel(bool CreateIfNotExists);
  void SyncAlphaChannel(bool AntiAlias = false, bool ClearHiddenContent = false);
  bool SyncFull();
  bool Full() const { return fFull; }
  void SetFull(bool Value) { fFull = Value; }
  TIEAlphaLocation AlphaLocation();
  void SetAlphaLocation(TIEAlphaLocation Value);
  bool IsAlpha() const { return fIsAlpha; }

  // --- copying ----------------------------------------------------------------
  void Assign(TIEBitmap* Source) { AssignEx(Source, true); }
  void AssignEx(TIEBitmap* Source, bool AssignParams);
  // Pixels, geometry and palette only; the alpha channel is kept when it still
  // fits the new size and dropped otherwise.
  void AssignImage(TIEBitmap* Source);
  // Copies the rectangle (Left..Right-1, Top..Bottom-1) of Source.
  void AssignRect(TIEBitmap* Source, const TRect& SourceRect, bool AssignParams = false);
  void CopyFromMemory(const void* SrcBuffer, int32_t SrcWidth, int32_t SrcHeight,
                      TIEPixelFormat SrcPixelFormat, TIEBitmapOrigin SrcOrigin, int64_t SrcRowLen);
  // Copies the pixels of (SrcX, SrcY, RectWidth x RectHeight), clipped to both
  // bitmaps, to (DstX, DstY) of Dest, which must have the same pixel format.
  void CopyRectTo(TIEBitmap* Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY,
                  int32_t RectWidth, int32_t RectHeight);
  // From and to our TBitmap: 1 bit ie1g, 8 bits ie8g (gray ramp table) or ie8p,
  // 24 bits ie24RGB, 32 bits ie32RGB. CopyToTBitmap fails for the formats a
  // TBitmap cannot hold (ie16g, ie32f, ieCMYK, ie48RGB, ieCIELab).
  bool CopyFromTBitmap(TBitmap* Source);
  bool CopyToTBitmap(TBitmap* Dest);

  // --- filling ----------------------------------------------------------------
  void Fill(double Value);
  // Fill's value rules on the rectangle x1..x2, y1..y2 (inclusive, clipped).
  void FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Value);

  // --- pixel format conversion ------------------------------------------------
  // Fills this bitmap (already in its target format and of Source's size) from
  // Source. Pairs that go through ie24RGB convert Source itself first.
  void CopyAndConvertFormat(TIEBitmap* Source);
  bool IsGrayScale(int32_t Tolerance = 0);
  void ConvertToGray();
  TIEDitherMethod DefaultDitherMethod() const { return fDefaultDitherMethod; }
  void SetDefaultDitherMethod(TIEDitherMethod Value) { fDefaultDitherMethod = Value; }

  // --- scaled rendering -------------------------------------------------------
  // Draws (xSrc, ySrc, dxSrc x dySrc) of this bitmap into (xDst, yDst, dxDst x dyDst)
  // of Dest (which must be ie24RGB), limited to UpdRect (right and bottom inclusive)
  // when given. XLUT/YLUT: a caller's table when non-null, used unchanged; when null
  // a table is computed and, with FreeTables false, handed to the caller (free it
  // with IEFreeLUT).
  void RenderToTIEBitmap(TIEBitmap* Dest, int32_t*& XLUT, int32_t*& YLUT, const TRect* UpdRect,
                         int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc,
                         int32_t ySrc, int32_t dxSrc, int32_t dySrc, bool EnableAlpha,
                         bool SolidBackground, int32_t Transparency, TResampleFilter Filter,
                         bool FreeTables, TIERenderOperation RenderOperation, double Opacity);
  void RenderToTIEBitmapEx(TIEBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst,
                           int32_t dyDst, int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc,
                           bool EnableAlpha, int32_t Transparency, TResampleFilter Filter,
                           TIERenderOperation RenderOperation, double Opacity);
  void DrawToTIEBitmap(TIEBitmap* Dest, int32_t XDest, int32_t YDest);

  // --- resampling (resample_bitmap.cpp) ---------------------------------------
  // Resizes the image in place with a filter; its alpha channel follows with
  // the same filter. -1 for one size derives it from the other with the old
  // aspect ratio, 0 keeps the old size, a negative size counts as its absolute
  // value; MaintainAspectRatio fits the old size into the new one; ShrinkOnly
  // resizes only when both sizes shrink. A filtered resize of an ie1g image
  // gives ie24RGB gray (ie1g for the projections).
  void Resample(int32_t NewWidth, int32_t NewHeight, TResampleFilter FilterType = rfNone,
                bool MaintainAspectRatio = false, bool ShrinkOnly = false);
  void Resample(double ScaleBy, TResampleFilter FilterType = rfNone);
  // Copies (xSrc, ySrc, dxSrc x dySrc) into (xDst, yDst, dxDst x dyDst) of Dest,
  // which takes this bitmap's pixel format, and writes Dest's alpha channel:
  // the source alpha (or 255) limited to Transparency and scaled by Opacity.
  void StretchRectTo(TIEBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                     int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc,
                     TResampleFilter Filter, int32_t Transparency = 255, double Opacity = 1.0);

  // --- display adjustments (applied by the renderer) ---------------------------
  double BlackValue() const { return fBlackValue; }
  void SetBlackValue(double v) { fBlackValue = v; }
  double WhiteValue() const { return fWhiteValue; }
  void SetWhiteValue(double v) { fWhiteValue = v; }
  int32_t GetChannelOffset(int32_t Channel) const { return fChannelOffset[Channel]; }
  void SetChannelOffset(int32_t Channel, int32_t Value) { fChannelOffset[Channel] = Value; }
  bool EnableChannelOffset() const { return fEnableChannelOffset; }
  void SetEnableChannelOffset(bool v) { fEnableChannelOffset = v; }
  int32_t Contrast() const { return fContrast; }
  void SetContrast(int32_t v) { fContrast = v; }
  const std::vector<TRGB>& ColorMap() const { return fColorMap; }
  void AssignColorMap(const std::vector<TRGB>& Map) { fColorMap = Map; }

  // --- colour profiles --------------------------------------------------------
  // The image's embedded profile (cleared with the image); may be null.
  TIEICC* ColorProfile() { return fColorProfile.get(); }
  void SetColorProfile(std::unique_ptr<TIEICC> Profile);

  // --- change notification -----------------------------------------------------
  // Sets Modified and raises OnChanged. Every operation that alters pixels,
  // geometry, palette or alpha ends with it.
  void Changed();
  bool Modified() const { return fModified; }
  void SetModified(bool Value);
  std::function<void(TIEBitmap* Sender)> OnChanged;

  // Name and type of the file the image came from (informational).
  std::string Filename;
  int32_t FileType = 0;

 private:
  // Storage helpers live in the implementation.
  friend class TIEBitmapAccess;

  bool DoAllocate(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat,
                  double FillValue, int32_t Alpha);
  void DoFill(double Value);
  void DeriveGeometry();
  bool AllocateImage();
  bool AllocateTBitmapStorage();
  // Memory to TBitmap storage by handing the block over instead of copying it.
  bool MoveBlockToTBitmap();
  void ReleaseStorage(bool KeepEncapsulatedTBitmap);
  void ReleaseWorkingRow();
  void SwapImage(TIEBitmap& Other);
  void MoveImageTo(TIEBitmap& Target);
  bool ChangeLayout(int32_t NewWidth, int32_t NewHeight, int32_t NewAlignment, bool KeepOnFailure);
  bool TakeImageForRebuild(TIEBitmap& Old);
  void ResizeCanvas(int32_t NewWidth, int32_t NewHeight, int32_t OffsetX, int32_t OffsetY,
                    double BackgroundValue, int32_t FillAlpha);
  void SyncTBitmapIfChanged();
  bool RebuildScanlineCache();
  void PushPaletteToTBitmap();
  void CopyPaletteFrom(TIEBitmap& Source);
  void CopyExtrasFrom(const TIEBitmap& Source);
  void AssignInternal(TIEBitmap* Source, bool WithAlpha);
  std::unique_ptr<TIEBitmap> NewAlphaChannel(int32_t W, int32_t H, bool Filled);
  void CopyRGBAToAlphaChannel();
  void CopyAlphaChannelToRGBA();
  void FitAlphaChannelToImage(bool AntiAlias);
  void ConvertPixelsFrom(TIEBitmap& Source);

  // Where the rows are; null when there are none. fMemory is the block of
  // block storage, read directly: the common storage's rows cost no call.
  std::unique_ptr<iebitmap_detail::TIEPixelStorage> fStorage;
  uint8_t* fMemory = nullptr;
  std::vector<TRGB> fRGBPalette;
  int32_t fPaletteUsed = 256;
  std::unique_ptr<TIEBitmap> fAlphaChannel;
  TBitmap* fBitmap = nullptr;
  TIEBitmapOrigin fOrigin = ieboBOTTOMLEFT;
  int32_t fWidth = 0;
  int32_t fHeight = 0;
  int32_t fBitCount = 0;
  int32_t fChannelCount = 0;
  int64_t fRowLen = 0;
  TIEPixelFormat fPixelFormat = ieNull;
  bool fIsAlpha = false;
  TIELocation fLocation = ieFile;
  bool fFull = false;
  bool fEncapsulatedFromTBitmap = false;
  bool fEncapsulatedFromMemory = false;
  int64_t fMinFileSize = 0;
  TIEDitherMethod fDefaultDitherMethod = ieThreshold;
  std::unique_ptr<TIEICC> fColorProfile;
  double fBlackValue = 0;
  double fWhiteValue = 0;
  int32_t fChannelOffset[3] = {0, 0, 0};
  bool fEnableChannelOffset = false;
  int32_t fContrast = 0;
  std::vector<TRGB> fColorMap;
  int32_t fBitAlignment = 32;
  TIEMemoryAllocator fMemoryAllocator = iemaAuto;
  bool fFullReallocate = true;
  bool fModified = false;
  TIEAlphaLocation fAlphaLocation = iaAlphaChannel;
  uint64_t fBitmapGeneration = 0;    // fBitmap's generation the row cache was built for
  bool fHasBitmapGeneration = false;
};

// Frees a lookup table that RenderToTIEBitmap handed to its caller.
void IEFreeLUT(int32_t*& Table);

// Row length in bytes of Width pixels of BitsPerPixel with Alignment bits.
int64_t IEBitmapRowLen(int32_t Width, int32_t BitsPerPixel, int32_t Alignment);

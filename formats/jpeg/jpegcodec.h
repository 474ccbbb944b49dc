#pragma once
// The JPEG codec behind the reader: an abstract interface over one
// decompression record, and its implementation over IJG libjpeg (the 6b
// interface, as libjpeg-turbo provides it). The reader never touches libjpeg
// itself, so another engine could stand behind the same operations.
//
// Error model: an operation that meets a fatal codec error sets the abort flag
// given to CreateErrorManager and throws EIEJpegException (its what() is the
// codec's own message). Warnings, corrupt data the codec can skip, are only
// counted. The codec's complaint that the caller read fewer rows than the
// image has is not fatal: it sets the abort flag and the codec carries on.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

class TIEStream;

class EIEJpegException : public std::runtime_error {
 public:
  explicit EIEJpegException(const std::string& Message) : std::runtime_error(Message) {}
};

// Colour spaces in the codec's numbering.
enum : int32_t {
  iejcsUnknown = 0,
  iejcsGrayscale = 1,
  iejcsRGB = 2,
  iejcsYCbCr = 3,
  iejcsCMYK = 4,
  iejcsYCCK = 5,
  // Output only: the three bytes of a pixel in blue, green, red order.
  iejcsBGR = 100
};
// DCT methods in the codec's numbering.
enum : int32_t { iejdctISlow = 0, iejdctIFast = 1, iejdctFloat = 2 };

// An opaque saved marker (walk with GetMarkerNext).
using TIEJpegMarkerHandle = const void*;

class TIEGenericJPEG {
 public:
  virtual ~TIEGenericJPEG() = default;

  // --- decompression set-up ----------------------------------------------------
  virtual void Decomp_AllocDecompStruct() = 0;
  virtual void Decomp_FreeDecompStruct() = 0;
  // Aborting: the flag that fatal errors set; it must outlive the codec's use
  // or be detached with DisableAbortings.
  virtual void CreateErrorManager(bool* Aborting) = 0;
  virtual void FreeErrorManager() = 0;
  virtual void Decomp_SetErrorManager() = 0;
  virtual void DisableAbortings() = 0;
  virtual int32_t GetNumWarnings() = 0;
  // The message code of the last warning or error (0 when none).
  virtual int32_t GetErrMsgCode() = 0;
  // The text of the last fatal error (empty when none).
  virtual std::string GetErrorMessage() = 0;
  virtual void Decomp_CreateDecompress() = 0;
  virtual void Decomp_DestroyDecompress() = 0;
  // Back to the state before a header: what a picture left half read needs
  // before the next one. Tables already read stay.
  virtual void Decomp_Abort() = 0;
  // Reads from Stream's current position through a 64 KiB buffer. When the
  // stream ends, the codec sees an end-of-image marker; an empty stream sets
  // Aborting.
  virtual void Decomp_SetupReadStream(TIEStream& Stream, bool* Aborting) = 0;
  virtual void Decomp_CleanupReadStream() = 0;
  // True when the stream ran out and the end was supplied in its place.
  virtual bool Decomp_InputEnded() = 0;
  // True when, after the stream ran out, the codec met the supplied end
  // inside data it still needed: the picture is not complete.
  virtual bool Decomp_InputCutShort() = 0;
  // Returns the codec's result (1 header with image, 2 tables only).
  virtual int32_t Decomp_ReadHeader(bool RequireImage) = 0;
  virtual void Decomp_SaveMarkers(int32_t MarkerCode, uint32_t LengthLimit) = 0;
  virtual void Decomp_StartDecompress() = 0;
  // The most memory the codec may take for its own buffers; beyond it the
  // codec fails instead of allocating.
  virtual void Decomp_SetMaxMemory(int64_t Bytes) = 0;
  // Ends decoding when the file has more scans than this (a file of many
  // tiny scans would otherwise make the codec pass over the picture each time).
  virtual void Decomp_SetMaxScans(int32_t Scans) = 0;
  // The most blocks all scans together may visit (0: no limit). A scan that
  // skips its blocks by end-of-band runs costs a few bytes of the file but a
  // pass over every block of its components.
  virtual void Decomp_SetMaxScanWork(int64_t Blocks) = 0;
  // The output size that StartDecompress will give, from the settings so far.
  virtual void Decomp_CalcOutputDimensions() = 0;

  // --- decompression state -----------------------------------------------------
  virtual int32_t Decomp_GetOutputWidth() = 0;
  virtual int32_t Decomp_GetOutputHeight() = 0;
  virtual int32_t Decomp_GetOutputComponents() = 0;
  virtual int32_t Decomp_GetOutputScanline() = 0;
  virtual int32_t Decomp_ReadScanlines(uint8_t** Rows, int32_t Count) = 0;
  virtual void Decomp_FinishDecompress() = 0;
  virtual void Decomp_SetOutColorSpace(int32_t ColorSpace) = 0;
  virtual int32_t Decomp_GetOutColorSpace() = 0;
  virtual int32_t Decomp_GetJpegColorSpace() = 0;
  virtual int32_t Decomp_GetNumComponents() = 0;
  virtual void Decomp_SetDCTMethod(int32_t Method) = 0;
  virtual int32_t Decomp_GetDensityUnit() = 0;
  virtual int32_t Decomp_GetXDensity() = 0;
  virtual int32_t Decomp_GetYDensity() = 0;
  virtual bool Decomp_GetProgressiveMode() = 0;
  // True when the data comes in several scans (progressive, or sequential
  // with components in separate scans): the codec then keeps every
  // coefficient of the picture.
  virtual bool Decomp_HasMultipleScans() = 0;
  virtual bool Decomp_SawAdobeMarker() = 0;
  virtual int32_t Decomp_GetImageWidth() = 0;
  virtual int32_t Decomp_GetImageHeight() = 0;
  virtual void Decomp_SetScale(uint32_t Numerator, uint32_t Denominator) = 0;
  // Picture pixels per coded block, over all components: every block costs
  // at least one bit of entropy-coded data in some scan, so this times the
  // bits of those data bounds how much of the picture a file can fill.
  virtual double Decomp_PixelsPerBlock() = 0;
  // Blocks of the whole picture, all components.
  virtual int64_t Decomp_TotalBlocks() = 0;

  // --- saved markers -------------------------------------------------------------
  virtual TIEJpegMarkerHandle Decomp_GetMarkerList() = 0;
  virtual int32_t GetMarkerID(TIEJpegMarkerHandle Marker) = 0;
  virtual const uint8_t* GetMarkerData(TIEJpegMarkerHandle Marker) = 0;
  virtual uint32_t GetMarkerLength(TIEJpegMarkerHandle Marker) = 0;
  virtual TIEJpegMarkerHandle GetMarkerNext(TIEJpegMarkerHandle Marker) = 0;
  virtual bool HasMarkers() = 0;
};

// The codec of the built-in engine.
std::unique_ptr<TIEGenericJPEG> IECreateNativeJPEG();

// Fresh memory costs a page fault and a cleared page on first write; for the
// tens of megabytes of a large picture that is a sizeable share of decoding
// it, and more where the system has to fetch the memory back first. This
// asks for the pages of Begin .. Begin + Bytes on other threads (one for
// every 16 MiB, at most four, a core always left), in the order given (from
// the low end, or from the high end down), so that the decoder writing into
// them meets them ready. The contents are never
// touched, so the decoder may write while it runs. Does nothing for less
// than a few megabytes or where the system cannot do it; the destructor
// stops early and waits.
class TIEPagesAhead {
 public:
  TIEPagesAhead(void* Begin, size_t Bytes, bool FromHighEnd);
  ~TIEPagesAhead();
  TIEPagesAhead(const TIEPagesAhead&) = delete;
  TIEPagesAhead& operator=(const TIEPagesAhead&) = delete;

 private:
  struct TJob;
  TJob* fJob = nullptr;
};

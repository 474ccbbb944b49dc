#pragma once
// The shared vocabulary of the input component and its readers: file type
// identifiers, job kinds, the progress record and the reader routine shape.
#include <cstdint>
#include <functional>
#include <string>

class TGlideIO;
class TIEBitmap;
class TIEStream;
class TIOParams;

// File type identifiers (the values of TIOParams::FileType and of every
// FileFormat argument). External registrations may use other values.
using TIOFileType = int32_t;
constexpr TIOFileType ioUnknown = 0;
constexpr TIOFileType ioTIFF = 1;
constexpr TIOFileType ioGIF = 2;
constexpr TIOFileType ioJPEG = 3;
constexpr TIOFileType ioPCX = 4;
constexpr TIOFileType ioBMP = 5;
constexpr TIOFileType ioICO = 6;
constexpr TIOFileType ioCUR = 7;
constexpr TIOFileType ioPNG = 8;
constexpr TIOFileType ioWMF = 9;
constexpr TIOFileType ioEMF = 10;
constexpr TIOFileType ioTGA = 11;
constexpr TIOFileType ioPXM = 12;
constexpr TIOFileType ioJP2 = 13;
constexpr TIOFileType ioJ2K = 14;
constexpr TIOFileType ioAVI = 15;
constexpr TIOFileType ioWBMP = 16;
constexpr TIOFileType ioPS = 17;
constexpr TIOFileType ioPDF = 18;
constexpr TIOFileType ioDCX = 19;
constexpr TIOFileType ioRAW = 20;
constexpr TIOFileType ioBMPRAW = 21;
constexpr TIOFileType ioWMV = 22;
constexpr TIOFileType ioMPEG = 23;
constexpr TIOFileType ioPSD = 24;
constexpr TIOFileType ioIEV = 25;
constexpr TIOFileType ioIEN = 26;
constexpr TIOFileType ioALL = 27;
constexpr TIOFileType ioDICOM = 28;
constexpr TIOFileType ioHDP = 29;
constexpr TIOFileType ioSVG = 31;
constexpr TIOFileType ioDDS = 32;
constexpr TIOFileType ioHEIF = 33;
constexpr TIOFileType ioWEBP = 34;
constexpr TIOFileType ioEXR = 40;
constexpr TIOFileType ioHDR = 41;
constexpr TIOFileType ioJXL = 42;
constexpr TIOFileType ioQOI = 43;
constexpr TIOFileType ioWIC = 99;
constexpr TIOFileType ioZIP = 8292;

// Job notifications of the input component.
enum TIEIOWorkType : int32_t {
  ieftBeforeLoad,
  ieftAfterLoad,
  ieftBeforeSave,
  ieftAfterSave,
  ieftBeforeAcquire,
  ieftAfterAcquire,
  ieftBeforeOther,
  ieftAfterOther,
  ieftAborted
};

// What a component is busy with.
enum TIETask : int32_t {
  ietUnknown,
  ietLoading,
  ietSaving,
  ietOtherIO,
  ietAcquisition,
  ietPrinting,
  ietFilling,
  ietProcessing,
  ietAnalysis,
  ietResampling,
  ietRotating,
  ietLayers,
  ietSearching
};

// How much of a composed GIF animation the input component keeps between loads.
enum TIEGIFFrameCaching : int32_t {
  iefcNever,
  iefcAuto,  // only while seeking through the frames, which nothing here does
  iefcAlways,
  // Every frame read once into the platform's multi-image list; without that
  // list it caches like iefcAlways.
  iefcAllFrames
};

// A progress handler: the sender and a percentage 0..100.
using TIEProgressEvent = std::function<void(TGlideIO* Sender, int32_t per)>;

// Passed by reference to every reader.
struct TProgressRec {
  TIEProgressEvent OnProgress;
  TGlideIO* Sender = nullptr;
  int32_t val = 0;
  int32_t tot = 0;
  double per1 = 0;
  double per2 = 0;
  bool* Aborting = nullptr;
  // Where a reader that aborts may leave a short English reason for the user
  // ("the BMP header is truncated"); may be null.
  std::string* Reason = nullptr;
};

// Calls Progress.OnProgress with Per when it differs from LastPer (then
// remembers it); an exception from the handler is swallowed. False when the
// abort flag is set: the reader should stop.
bool IEProgress(TProgressRec& Progress, int32_t Per, int32_t& LastPer);

// Marks the read as failed and records Reason unless one was already given.
void IEAbortRead(TProgressRec& Progress, const char* Reason);

// The reader routine shape: decode Stream into Bitmap, fill IOParams, report
// through Progress; with ParamsOnly read only the header. A bad file sets
// *Progress.Aborting and returns; a reader never throws on bad data.
using TIEReadImageStream =
    std::function<void(TIEStream& Stream, TIEBitmap& Bitmap, TIOParams& IOParams,
                       TProgressRec& Progress, bool ParamsOnly)>;
using TIEWriteImageStream = std::function<void(TIEStream& Stream, TIEBitmap& Bitmap,
                                               TIOParams& IOParams, TProgressRec& Progress)>;
// Content test: does the stream hold this format?
using TIETryImageStream = std::function<bool(TIEStream& Stream, bool TryingFormat)>;
// Number of images in a stream.
using TIECountImageStream = std::function<int32_t(TIEStream& Stream)>;

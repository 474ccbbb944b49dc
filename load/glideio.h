#pragma once
// TGlideIO: the input component. Turns a file name into pixels in a pixel
// buffer (its own, a caller's, or the attached view's picture): it picks the
// reader by extension first and by content second, runs it on a file stream,
// stamps the image parameters and tells the view that a new picture arrived.
//
// Failures: a load that fails returns false and leaves Aborting() true, with a
// short English reason in LastError() for the window to show. A file that
// cannot be opened throws EIEFileError (io/stream.h) from the per-format
// loader; a missing target buffer throws EIEException.
#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "io/framedecoder.h"
#include "io/iotypes.h"
#include "io/readerhost.h"

class TIEBitmap;
class TIEIOViewLink;
class TIEStream;
struct TIELoader;
class TIOParams;

class TGlideIO : public TIEReaderHost {
 public:
  // A component with a buffer of its own.
  TGlideIO();
  virtual ~TGlideIO();
  TGlideIO(const TGlideIO&) = delete;
  TGlideIO& operator=(const TGlideIO&) = delete;

  // --- target ----------------------------------------------------------------
  // The buffer loads fill: the attached view's picture when attached, else the
  // buffer set with SetIEBitmap, else the component's own.
  TIEBitmap* IEBitmap() const override;
  // Works on a caller's buffer (not owned, never freed); nullptr returns to the own one.
  void SetIEBitmap(TIEBitmap* Bitmap);
  TIEIOViewLink* AttachedView() const { return fAttachedView; }
  // Attaches to a view (nullptr detaches); the view keeps owning its picture.
  void SetAttachedView(TIEIOViewLink* View) { fAttachedView = View; }

  TIOParams& Params() { return *fParams; }

  // --- state -----------------------------------------------------------------
  // True while a job runs and after a load that failed.
  bool Aborting() const { return fAborting; }
  void SetAborting(bool Value) { fAborting = Value; }
  // Why the last load failed ("no reader for this file type", "the file is
  // damaged", ...); empty after a load that succeeded.
  std::string LastError() const;
  TIETask ProgressTask() const { return fProgressTask.load(); }

  TIEProgressEvent OnProgress;
  std::function<void(TGlideIO* Sender)> OnFinishWork;
  // Per-format loads run on a worker thread when the component works on a
  // buffer it does not own; notifications then reach the view through
  // TIEIOViewLink::PostToViewThread. Stream loads always run on the caller's thread.
  bool AsyncMode = false;
  bool AutoAdjustDPI = false;
  bool StreamHeaders = false;
  // Kept for callers; this system has no platform imaging component, so the
  // built-in readers serve JPEG and PNG either way.
  bool WicFastLoading = false;
  // Whether a GIF load keeps the composed canvas, so that the next frame of
  // the same animation is drawn on it instead of replaying every frame.
  TIEGIFFrameCaching GIFFrameCaching = iefcAuto;
  TIEGIFFrameCaching GIFFrameCachingMode() const override { return GIFFrameCaching; }
  // Where a reader of frames keeps its decoder between loads of one file
  // (see io/framedecoder.h).
  TIEFrameDecoderSlot& FrameDecoders() override { return fFrameDecoders; }

  // --- loading ---------------------------------------------------------------
  // The main entry: type by extension, then (bCheckUnknown) by content. A
  // "::N" suffix selects image N of a multi-image file.
  bool LoadFromFile(const std::string& FileName, bool bCheckUnknown);
  // Load with a known type, or with 0 for the content's type.
  bool LoadFromFile(const std::string& FileName, TIOFileType FileFormat);
  bool LoadFromFileAuto(const std::string& FileName);
  // Fails (Aborting true, nothing touched) when FileFormat is 0.
  bool LoadFromFileFormat(const std::string& FileName, TIOFileType FileFormat);
  bool LoadFromStream(TIEStream& Stream, TIOFileType FileFormat);
  bool LoadFromStreamFormat(TIEStream& Stream, TIOFileType FileFormat) {
    return LoadFromStream(Stream, FileFormat);
  }

  bool LoadFromFileBMP(const std::string& FileName);
  bool LoadFromStreamBMP(TIEStream& Stream);
  // Each runs its type's row of the loader table (load/loaders.h); a type
  // without a reader yet fails with "no reader for this file type".
  bool LoadFromFilePCX(const std::string& FileName);
  bool LoadFromStreamPCX(TIEStream& Stream);
  bool LoadFromFileDCX(const std::string& FileName);
  bool LoadFromStreamDCX(TIEStream& Stream);
  bool LoadFromFileTGA(const std::string& FileName);
  bool LoadFromStreamTGA(TIEStream& Stream);
  bool LoadFromFileICO(const std::string& FileName);
  bool LoadFromStreamICO(TIEStream& Stream);
  bool LoadFromFileCUR(const std::string& FileName);
  bool LoadFromStreamCUR(TIEStream& Stream);
  bool LoadFromFilePXM(const std::string& FileName);
  bool LoadFromStreamPXM(TIEStream& Stream);
  bool LoadFromFileWBMP(const std::string& FileName);
  bool LoadFromStreamWBMP(TIEStream& Stream);
  bool LoadFromFilePNG(const std::string& FileName);
  bool LoadFromStreamPNG(TIEStream& Stream);
  bool LoadFromFileJpeg(const std::string& FileName);
  bool LoadFromStreamJpeg(TIEStream& Stream);
  bool LoadFromFileDICOM(const std::string& FileName);
  bool LoadFromStreamDICOM(TIEStream& Stream);
  bool LoadFromFilePSD(const std::string& FileName);
  bool LoadFromStreamPSD(TIEStream& Stream);
  // Number of frames read; success when above 0.
  int32_t LoadFromFileGIF(const std::string& FileName);
  int32_t LoadFromStreamGIF(TIEStream& Stream);
  // Success when not negative.
  int32_t LoadFromFileTIFF(const std::string& FileName);
  int32_t LoadFromStreamTIFF(TIEStream& Stream);

  // Tells the attached view that its buffer changed.
  void Update();
  // Resamples the buffer so that horizontal and vertical resolution agree.
  void AdjustDPI();
  // Waits for every worker thread of this component.
  void WaitThreads();

  // Type by extension alone (through an archive's own name when the path
  // passes through an existing archive).
  static TIOFileType FileTypeFromExtension(const std::string& FileName);

 protected:
  // Job notifications; overridable.
  virtual void DoStartWork(TIEIOWorkType Kind);
  virtual void DoFinishWork(TIEIOWorkType Kind);

  TIOFileType IdentifyStreamFormat(TIEStream& Stream);
  TIOFileType IdentifyFileFormat(const std::string& FileName, int Mode);

 private:
  // A reader as the load step calls it: stream, buffer, progress.
  using TReaderStep = std::function<void(TIEStream&, TIEBitmap&, TProgressRec&)>;

  TIEBitmap* PrepareTarget();
  bool LoadFileWith(const std::string& FileName, TIOFileType Type, TReaderStep Step);
  bool LoadStreamWith(TIEStream& Stream, const std::string& FileName, TIOFileType Type,
                      const TReaderStep& Step);
  bool LoadWithTableEntry(const std::string& FileName, TIOFileType Type);
  // Runs a loader table row (or fails with its reason).
  bool LoadFileWith(const std::string& FileName, const TIELoader& Loader);
  bool LoadStreamWith(TIEStream& Stream, const std::string& FileName, const TIELoader& Loader);
  bool LoadFileOfType(const std::string& FileName, TIOFileType Type);
  bool LoadStreamOfType(TIEStream& Stream, TIOFileType Type);
  TReaderStep StepFor(const TIELoader& Loader);
  bool FailUnavailable(const TIELoader& Loader);
  // Ends a load that never reached a reader.
  bool FailWithoutReader(const std::string& Reason);
  bool ReaderMissing() { return FailWithoutReader("no reader for this file type"); }
  void SetLastError(const std::string& Reason);

  void DoIntProgress(int32_t Per);
  // Runs Task here, or on the view's thread when called from a worker.
  void RunOnViewThread(std::function<void()> Task);
  bool IsWorkerThread();
  bool MustRunAsync();
  void StartThread(std::function<void()> Job);

  std::unique_ptr<TIEBitmap> fOwnBitmap;
  TIEBitmap* fIEBitmap = nullptr;
  bool fIEBitmapCreated = true;
  TIEIOViewLink* fAttachedView = nullptr;
  std::unique_ptr<TIOParams> fParams;
  // Both are written by a load on a worker thread while the window reads them.
  std::atomic<bool> fAborting = false;
  std::atomic<TIETask> fProgressTask = ietUnknown;

  mutable std::mutex fErrorLock;
  std::string fLastError;

  std::mutex fAsyncThreadsCS;
  std::vector<std::thread> fAsyncThreads;
  std::vector<std::thread::id> fWorkerIds;  // workers still running
  // Posted notifications check it so that none reaches a destroyed component.
  std::shared_ptr<int> fAlive = std::make_shared<int>(0);
  TIEFrameDecoderSlot fFrameDecoders;
};

/*
 * Loads pictures from files and streams into a bitmap: the attached view's when there is a view,
 * otherwise the object's own or one the caller set. A file load takes its type from the name, the
 * content or the caller, finds a reader in the format and loader tables, and wraps it in a step
 * that runs here or on a worker thread. File and stream loads meet in LoadStreamWith, which resets
 * the old state, reads, notifies and publishes the outcome in fAborting and the last error.
 * Workers share the bitmap and parameters with the caller, so LoadFromFile joins earlier workers
 * before an asynchronous load.
 */
#include "load/glideio.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "bitmap/colorprofile.h"
#include "bitmap/iebitmap.h"
#include "common/exception.h"
#include "common/settings.h"
#include "formats/gif/gifreader.h"
#include "load/fileformats.h"
#include "load/identify.h"
#include "io/iemask.h"
#include "load/loaders.h"
#include "io/ioparams.h"
#include "io/stream.h"
#include "load/viewlink.h"

namespace {

constexpr const char* kNoReader = "no reader for this file type";

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The prefix must be given in lower case, since only s is folded before the comparison.
bool StartsWithNoCase(const std::string& s, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return s.size() >= n && Lower(s.substr(0, n)) == prefix;
}

bool IsURL(const std::string& name) {
  return StartsWithNoCase(name, "http://") || StartsWithNoCase(name, "https://") ||
         StartsWithNoCase(name, "ftp://");
}

// Portable-device names: "WPD:..." or "\\?\" not followed by a drive letter and colon.
bool IsPortableDevice(const std::string& name) {
  if (StartsWithNoCase(name, "wpd:")) return true;
  if (name.rfind("\\\\?\\", 0) != 0) return false;
  // The prefix takes indices 0 to 3, so a drive letter sits at 4 and its colon at 5.
  // "\\?\C:\a.png" is therefore an ordinary file, while a name too short to hold both counts as a
  // device.
  return !(name.size() >= 6 && std::isalpha(static_cast<unsigned char>(name[4])) && name[5] == ':');
}

// Splits "name::N" into the name and N (0 when N is not a number); Index is -1
// without a suffix.
std::string SplitImageIndex(const std::string& name, int32_t& Index) {
  Index = -1;
  const size_t p = name.find("::");
  if (p == std::string::npos) return name;
  const std::string digits = name.substr(p + 2);
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(digits.c_str(), &end, 10);
  // The whole suffix has to be a number that fits int32_t: "a.tif::3" gives 3, while "a.tif::3x",
  // "a.tif::" and an overflowing number give 0. The range test is needed because long can be wider
  // than 32 bits.
  const bool ok =
      !digits.empty() && end && *end == '\0' && errno == 0 && v >= INT32_MIN && v <= INT32_MAX;
  Index = ok ? static_cast<int32_t>(v) : 0;
  return name.substr(0, p);
}

// Expects the form IEFileExtension returns: lower case, with the dot.
bool IsMediaExtension(const std::string& ext) {
  return ext == ".mpeg" || ext == ".mpg" || ext == ".mp4" || ext == ".mkv" || ext == ".wmv";
}

// Why a file that no reader took could not be loaded.
std::string UnknownTypeReason(const std::string& name) {
  // Asking the file system separates a file that is missing or out of reach, reported with the
  // system's own message, from one that exists but has no reader. errno is read straight after
  // stat, before another call can change it.
  struct stat st {};
  if (!name.empty() && ::stat(name.c_str(), &st) != 0)
    return std::string("cannot open file: ") + std::strerror(errno);
  return kNoReader;
}

}  // namespace

// --- construction and target -----------------------------------------------------

TGlideIO::TGlideIO() : fOwnBitmap(std::make_unique<TIEBitmap>()) {
  fIEBitmap = fOwnBitmap.get();
  fParams = std::make_unique<TIOParams>(this);
}

TGlideIO::~TGlideIO() {
  // Workers use this object's members, so they are joined first. Dropping fAlive then turns tasks
  // still queued for the view thread into no-ops, because RunOnViewThread gave them only a weak
  // reference to it.
  WaitThreads();
  fAlive.reset();
}


// May return null when the attached view has no bitmap to offer; PrepareTarget is the variant that
// throws instead.
TIEBitmap* TGlideIO::IEBitmap() const {
  if (fAttachedView) return fAttachedView->IOTargetBitmap();
  return fIEBitmap;
}

// Null switches back to the object's own bitmap, which stays allocated all along. A bitmap passed
// in is kept as a plain pointer, so it must stay alive while it is set here.
void TGlideIO::SetIEBitmap(TIEBitmap* Bitmap) {
  fIEBitmap = Bitmap ? Bitmap : fOwnBitmap.get();
  fIEBitmapCreated = Bitmap == nullptr;
}

// Returns a copy made under the lock, because a worker may replace the text at any moment.
std::string TGlideIO::LastError() const {
  std::lock_guard lock(fErrorLock);
  return fLastError;
}

void TGlideIO::SetLastError(const std::string& Reason) {
  std::lock_guard lock(fErrorLock);
  fLastError = Reason;
}

TIEBitmap* TGlideIO::PrepareTarget() {
  if (fAttachedView) {
    TIEBitmap* b = fAttachedView->IOTargetBitmap();
    if (!b) throw EIEException("Active layer does not contain a bitmap");
    return b;
  }
  if (!fIEBitmap) throw EIEException("Bitmap is not valid");
  return fIEBitmap;
}

// --- dispatch --------------------------------------------------------------------

TIOFileType TGlideIO::IdentifyStreamFormat(TIEStream& Stream) {
  // Exceptions during identification become ioUnknown, so callers have one failure value to test.
  try {
    return IEIdentifyStreamFormat(Stream);
  } catch (...) {
    return ioUnknown;
  }
}

TIOFileType TGlideIO::IdentifyFileFormat(const std::string& FileName, int Mode) {
  try {
    return IEIdentifyFileFormat(FileName, Mode);
  } catch (...) {
    return ioUnknown;
  }
}

TIOFileType TGlideIO::FileTypeFromExtension(const std::string& FileName) {
  std::string name = FileName;
  static const char* const archives[] = {".zip", ".zipx", ".epub", ".7z",  ".bzip2",
                                         ".bz2", ".gzip", ".cab",  ".rar", ".tar",
                                         ".iso", ".chm",  ".lzh"};
  const std::string lower = Lower(FileName);
  for (const char* a : archives) {
    const std::string marker = std::string(a) + "/";
    const size_t p = lower.find(marker);
    if (p == std::string::npos) continue;
    // Cuts just before the slash: in "pics.zip/a.png" the marker ".zip/" starts at 4 and has 5
    // characters, so the first 8 remain, "pics.zip". The type then comes from the archive's
    // extension, not from the entry inside. A folder with such a name fails the regular-file test
    // and the full name is used.
    const std::string archive = FileName.substr(0, p + marker.size() - 1);
    struct stat st {};
    if (::stat(archive.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      name = archive;
      break;
    }
  }
  const std::string ext = IEFileExtension(name);
  if (const TIEFileFormatInfo* info = FormatInfoByExtension(ext)) return info->FileType;
  if (ext == ".wmv") return ioWMV;
  if (IsMediaExtension(ext)) return ioMPEG;
  return ioUnknown;
}

// The flag and the reason are set before DoFinishWork, so that an OnFinishWork handler already
// finds the outcome. The constant false lets callers return this call directly.
bool TGlideIO::FailWithoutReader(const std::string& Reason) {
  fAborting = true;
  SetLastError(Reason);
  DoFinishWork(ieftAborted);
  return false;
}

bool TGlideIO::LoadFromFile(const std::string& FileName, bool bCheckUnknown) {
  // Failure is assumed from the start; LoadStreamWith clears the flag once a reader is about to
  // run, so the early exits below need not set it.
  fAborting = true;
  SetLastError("");
  int32_t index;
  const std::string name = SplitImageIndex(FileName, index);
  if (index >= 0 || FileName.find("::") != std::string::npos) fParams->SetImageIndex(index);
  // Pictures named by URL are not fetched: the viewer reads local files only.
  if (IsURL(name)) return FailWithoutReader("pictures named by a URL are not downloaded");
  if (IsPortableDevice(name)) return FailWithoutReader("portable devices are not supported");

  const TIOFileType byExtension =
      IEFileExtension(name) == ".avi" ? ioAVI : FileTypeFromExtension(name);
  bool result = false;
  // The name is passed without its "::N" suffix, so the inner overload leaves the image index set
  // above alone. An exception from the reader leaves this method at once; only a false result
  // leads on to the content check.
  if (byExtension != ioUnknown) result = LoadFromFile(name, byExtension);
  TIOFileType byContent = ioUnknown;
  if (!result && bCheckUnknown) {
    const std::string firstReason = LastError();
    byContent = IdentifyFileFormat(name, 0);
    // A PNG file named "photo.bmp" fails as ioBMP, is identified as ioPNG and is loaded again.
    // When content and extension agree, a second attempt would only repeat the first and is
    // skipped.
    if (byContent != byExtension) {
      result = LoadFromFile(name, byContent);
      // The content said nothing: the extension's reader knew best why it failed.
      if (!result && byContent == ioUnknown && byExtension != ioUnknown) SetLastError(firstReason);
    }
  }
  // On this path no reader was tried, so neither the view nor OnFinishWork has been told anything
  // yet.
  if (byExtension == ioUnknown && (!bCheckUnknown || byContent == ioUnknown)) {
    SetLastError(UnknownTypeReason(name));
    DoFinishWork(ieftAborted);
  }
  // A load that succeeded has cleared the reason itself; clearing it here
  // would wipe the reason of an asynchronous load that has already failed.
  return result;
}

bool TGlideIO::LoadFromFile(const std::string& FileName, TIOFileType FileFormat) {
  if (!fAttachedView && !fIEBitmap) return false;
  int32_t index;
  const std::string name = SplitImageIndex(FileName, index);
  if (FileName.find("::") != std::string::npos) fParams->SetImageIndex(index);
  if (name.empty()) return FailWithoutReader("no file name");
  if (IsURL(name)) return FailWithoutReader("pictures named by a URL are not downloaded");
  if (IsPortableDevice(name)) return FailWithoutReader("portable devices are not supported");

  TIOFileType type = FileFormat;
  if (type == ioUnknown) type = IdentifyFileFormat(name, 0);
  if (type == ioUnknown) return FailWithoutReader(UnknownTypeReason(name));
  if (type != ioIEN) PrepareTarget();

  // Video frames, the platform imaging component and media files are not
  // available on this system.
  if (type == ioAVI) return ReaderMissing();
  // Entries registered under these two type numbers take over SVG loading, 8214 before 4118. With
  // neither in the table, ioSVG itself is used.
  if (type == ioSVG) {
    if (FormatInfoByType(8214))
      type = 8214;
    else if (FormatInfoByType(4118))
      type = 4118;
  }
  const TIEFileFormatInfo* info = FormatInfoByType(type);
  if (!info) return ReaderMissing();

  const bool savedAsync = AsyncMode;
  // Puts AsyncMode back on every way out, exceptions included. By then MustRunAsync has already
  // made its choice, so a worker that was started is not affected.
  struct RestoreAsync {
    TGlideIO* io;
    bool saved;
    ~RestoreAsync() { io->AsyncMode = saved; }
  } restore{this, savedAsync};
  // A view that asks for asynchronous loading forces the mode for this call. Earlier workers are
  // joined first, as two loads would write the same bitmap and parameters. A worker must skip the
  // wait, since it could end up joining itself.
  if (fAttachedView && fAttachedView->IOAsyncLoading()) {
    if (!IsWorkerThread()) WaitThreads();
    AsyncMode = true;
  } else if (AsyncMode && !IsWorkerThread()) {
    WaitThreads();
  }

  // External entries bring their own reader and bypass the loader table. A built-in entry without
  // a loader row goes the same way, but LoadWithTableEntry refuses it and reports the failure.
  if (!info->InternalFormat) return LoadWithTableEntry(name, type);
  const TIELoader* loader = IEFindLoader(type);
  if (!loader) return LoadWithTableEntry(name, type);
  return LoadFileWith(name, *loader);
}

bool TGlideIO::LoadWithTableEntry(const std::string& FileName, TIOFileType Type) {
  const TIEFileFormatInfo* info = FormatInfoByType(Type);
  fAborting = true;
  fParams->ResetInfo(0);
  fParams->Filename.clear();
  fParams->FileType = ioUnknown;
  // Built-in entries are refused although their ReadFunction is set: that routine is an empty
  // placeholder, and running it would report success without reading a picture.
  if (!info || !info->ReadFunction || info->InternalFormat)
    return FailWithoutReader("this file type cannot be read");
  // A copy of the function goes into the step, so a worker does not depend on the table entry
  // staying registered.
  TIEReadImageStream read = info->ReadFunction;
  return LoadFileWith(FileName, Type,
                      [this, read, FileName, Type](TIEStream& s, TIEBitmap& b, TProgressRec& p) {
                        fParams->Filename = FileName;
                        fParams->FileType = Type;
                        read(s, b, *fParams, p, false);
                      });
}

bool TGlideIO::LoadFromFileAuto(const std::string& FileName) {
  return LoadFromFile(FileName, IdentifyFileFormat(FileName, 2));
}

bool TGlideIO::LoadFromFileFormat(const std::string& FileName, TIOFileType FileFormat) {
  if (FileFormat == ioUnknown) {
    fAborting = true;
    SetLastError(kNoReader);
    return false;
  }
  return LoadFromFile(FileName, FileFormat);
}

bool TGlideIO::LoadFromStream(TIEStream& Stream, TIOFileType FileFormat) {
  // Streams are read on the calling thread: this path does not ask MustRunAsync, so Stream need
  // only live until the call returns.
  SetLastError("");
  TIOFileType type = FileFormat == ioUnknown ? IdentifyStreamFormat(Stream) : FileFormat;
  if (const TIELoader* loader = IEFindLoader(type)) return LoadStreamWith(Stream, "", *loader);
  const TIEFileFormatInfo* info = FormatInfoByType(type);
  if (!info || info->InternalFormat || !info->ReadFunction) return ReaderMissing();
  TIEReadImageStream read = info->ReadFunction;
  return LoadStreamWith(Stream, "", type, [this, read](TIEStream& s, TIEBitmap& b, TProgressRec& p) {
    read(s, b, *fParams, p, false);
  });
}

// --- per-format loaders --------------------------------------------------------------
// Thin calls into the loader table, kept for callers that know the type.

bool TGlideIO::LoadFileOfType(const std::string& FileName, TIOFileType Type) {
  return LoadFileWith(FileName, *IEFindLoader(Type));
}

bool TGlideIO::LoadStreamOfType(TIEStream& Stream, TIOFileType Type) {
  return LoadStreamWith(Stream, "", *IEFindLoader(Type));
}

bool TGlideIO::LoadFromFileBMP(const std::string& FileName) { return LoadFileOfType(FileName, ioBMP); }
bool TGlideIO::LoadFromStreamBMP(TIEStream& Stream) { return LoadStreamOfType(Stream, ioBMP); }
bool TGlideIO::LoadFromFilePCX(const std::string& FileName) { return LoadFileOfType(FileName, ioPCX); }
bool TGlideIO::LoadFromStreamPCX(TIEStream& Stream) { return LoadStreamOfType(Stream, ioPCX); }
bool TGlideIO::LoadFromFileDCX(const std::string& FileName) { return LoadFileOfType(FileName, ioDCX); }
bool TGlideIO::LoadFromStreamDCX(TIEStream& Stream) { return LoadStreamOfType(Stream, ioDCX); }
bool TGlideIO::LoadFromFileTGA(const std::string& FileName) { return LoadFileOfType(FileName, ioTGA); }
bool TGlideIO::LoadFromStreamTGA(TIEStream& Stream) { return LoadStreamOfType(Stream, ioTGA); }
bool TGlideIO::LoadFromFileICO(const std::string& FileName) { return LoadFileOfType(FileName, ioICO); }
bool TGlideIO::LoadFromStreamICO(TIEStream& Stream) { return LoadStreamOfType(Stream, ioICO); }
bool TGlideIO::LoadFromFileCUR(const std::string& FileName) { return LoadFileOfType(FileName, ioCUR); }
bool TGlideIO::LoadFromStreamCUR(TIEStream& Stream) { return LoadStreamOfType(Stream, ioCUR); }
bool TGlideIO::LoadFromFilePXM(const std::string& FileName) { return LoadFileOfType(FileName, ioPXM); }
bool TGlideIO::LoadFromStreamPXM(TIEStream& Stream) { return LoadStreamOfType(Stream, ioPXM); }
bool TGlideIO::LoadFromFileWBMP(const std::string& FileName) {
  return LoadFileOfType(FileName, ioWBMP);
}
bool TGlideIO::LoadFromStreamWBMP(TIEStream& Stream) { return LoadStreamOfType(Stream, ioWBMP); }
bool TGlideIO::LoadFromFilePNG(const std::string& FileName) { return LoadFileOfType(FileName, ioPNG); }
bool TGlideIO::LoadFromStreamPNG(TIEStream& Stream) { return LoadStreamOfType(Stream, ioPNG); }
bool TGlideIO::LoadFromFileJpeg(const std::string& FileName) {
  return LoadFileOfType(FileName, ioJPEG);
}
bool TGlideIO::LoadFromStreamJpeg(TIEStream& Stream) { return LoadStreamOfType(Stream, ioJPEG); }
bool TGlideIO::LoadFromFileDICOM(const std::string& FileName) {
  return LoadFileOfType(FileName, ioDICOM);
}
bool TGlideIO::LoadFromStreamDICOM(TIEStream& Stream) { return LoadStreamOfType(Stream, ioDICOM); }
bool TGlideIO::LoadFromFilePSD(const std::string& FileName) { return LoadFileOfType(FileName, ioPSD); }
bool TGlideIO::LoadFromStreamPSD(TIEStream& Stream) { return LoadStreamOfType(Stream, ioPSD); }
// Zero stands for failure, so a successful load whose image count is zero is raised to 1.
int32_t TGlideIO::LoadFromFileGIF(const std::string& FileName) {
  return LoadFileOfType(FileName, ioGIF) ? std::max(1, fParams->GIF_ImageCount()) : 0;
}
int32_t TGlideIO::LoadFromStreamGIF(TIEStream& Stream) {
  return LoadStreamOfType(Stream, ioGIF) ? std::max(1, fParams->GIF_ImageCount()) : 0;
}
// Unlike the GIF calls, zero means success here and -1 failure.
int32_t TGlideIO::LoadFromFileTIFF(const std::string& FileName) {
  return LoadFileOfType(FileName, ioTIFF) ? 0 : -1;
}
int32_t TGlideIO::LoadFromStreamTIFF(TIEStream& Stream) {
  return LoadStreamOfType(Stream, ioTIFF) ? 0 : -1;
}

// --- the load step ---------------------------------------------------------------------

// A table row: its reader, or the reason it has none.
bool TGlideIO::LoadFileWith(const std::string& FileName, const TIELoader& Loader) {
  if (!Loader.Load) return FailUnavailable(Loader);
  return LoadFileWith(FileName, Loader.FileType, StepFor(Loader));
}

bool TGlideIO::LoadStreamWith(TIEStream& Stream, const std::string& FileName,
                              const TIELoader& Loader) {
  if (!Loader.Load) return FailUnavailable(Loader);
  return LoadStreamWith(Stream, FileName, Loader.FileType, StepFor(Loader));
}

TGlideIO::TReaderStep TGlideIO::StepFor(const TIELoader& Loader) {
  // The routine is copied out of Loader, so the step holds no reference to the row. fParams is
  // looked up when the step runs.
  const TIELoadStep load = Loader.Load;
  return [this, load](TIEStream& s, TIEBitmap& b, TProgressRec& p) { load(s, b, *fParams, p); };
}

// Raises decides how the caller learns of the missing reader: a false result or an exception. The
// reason is stored and the finish notification sent in both cases.
bool TGlideIO::FailUnavailable(const TIELoader& Loader) {
  if (!Loader.Raises) return FailWithoutReader(Loader.Unavailable);
  fAborting = true;
  SetLastError(Loader.Unavailable);
  DoFinishWork(ieftAborted);
  throw EIEException(Loader.Unavailable);
}

bool TGlideIO::LoadFileWith(const std::string& FileName, TIOFileType Type, TReaderStep Step) {
  // Checked before a thread is started, so that a missing target throws to the caller instead of
  // ending inside the worker.
  PrepareTarget();
  if (MustRunAsync()) {
    // The worker calls this same method again. MustRunAsync answers false on a worker, so the
    // second pass opens the file and reads it. FileName and Step are captured by value because the
    // caller has returned by then; true means started, not loaded.
    StartThread([this, FileName, Type, Step] { LoadFileWith(FileName, Type, Step); });
    return true;
  }
  fAborting = true;
  std::unique_ptr<TIEFileStream> stream;
  try {
    stream = std::make_unique<TIEFileStream>(FileName);
  } catch (const EIEFileError& e) {
    // fAborting is still true from above, so a file that cannot be opened counts as a failed load.
    // On a worker the rethrown exception ends in StartThread's handler.
    SetLastError(e.what());
    throw;
  }
  return LoadStreamWith(*stream, FileName, Type, Step);
}

bool TGlideIO::LoadStreamWith(TIEStream& Stream, const std::string& FileName, TIOFileType Type,
                              const TReaderStep& Step) {
  fAborting = false;
  std::string reason;
  // The reader's abort flag belongs to the thread that runs it; the shared
  // flag is published once the load ends. A caller that sets Aborting while
  // the load runs reaches the reader through its next progress report.
  bool aborting = false;
  TProgressRec progress;
  // Capturing the local flag by reference is sound because progress, and with it this callback,
  // ends with the load.
  progress.OnProgress = [this, &aborting](TGlideIO*, int32_t per) {
    if (fAborting) aborting = true;
    DoIntProgress(per);
  };
  progress.Sender = this;
  progress.Aborting = &aborting;
  progress.Reason = &reason;

  TIEBitmap* bitmap = PrepareTarget();
  DoStartWork(ieftBeforeLoad);
  try {
    // Everything left from the previous picture goes before the reader runs, so a reader that sets
    // no alpha channel, animation or image information does not inherit the old one.
    fParams->ResetInfo(0);
    fParams->ResetAnimation();
    bitmap->RemoveAlphaChannel(false);
    // A profile belongs to the picture it came with, not to the next one.
    bitmap->SetColorProfile(nullptr);
    // Readers that resolve references (SVG) need to know where the file is.
    fParams->Filename = FileName;
    // A reader that gives up through its abort flag returns normally. The steps below then run as
    // well, and the view shows whatever was decoded so far.
    Step(Stream, *bitmap, progress);
    if (AutoAdjustDPI) AdjustDPI();
    fParams->Filename = FileName;
    fParams->FileType = Type;
    Update();
    // Comes after the DPI adjustment, whose resampling is part of loading and should not leave the
    // picture marked as changed.
    bitmap->SetModified(false);
    RunOnViewThread([this] {
      if (fAttachedView) fAttachedView->IOClearModified();
    });
  } catch (...) {
    fAborting = true;
    // The reader's own reason takes precedence over the general text. Flag and reason are in place
    // before the finish notification goes out, and the exception still reaches the caller.
    SetLastError(reason.empty() ? "the reader failed" : reason);
    DoFinishWork(ieftAfterLoad);
    throw;
  }
  // Catches a request that came after the reader's last progress report: the load then counts as
  // aborted even though the reader finished.
  if (fAborting) aborting = true;
  fAborting = aborting;
  SetLastError(aborting ? (reason.empty() ? "the file is damaged" : reason) : "");
  DoFinishWork(ieftAfterLoad);
  return !aborting;
}

// --- view, notifications, progress -------------------------------------------------------

void TGlideIO::Update() {
  RunOnViewThread([this] {
    if (!fAttachedView) return;
    fAttachedView->IOUpdateView();
    fAttachedView->IOImageChanged();
  });
}

// Makes the pixels square by resampling one side when the two resolutions differ. Equal values
// need no change, and values below 1 give no usable ratio; in both cases the picture stays as it
// is.
void TGlideIO::AdjustDPI() {
  TIEBitmap* b = IEBitmap();
  const int32_t dx = fParams->DpiX(), dy = fParams->DpiY();
  if (!b || b->IsEmpty() || dx == dy || dx < 1 || dy < 1) return;
  const int32_t w = b->Width(), h = b->Height();
  // The default filter smooths the stretched axis; a black-and-white picture
  // (a fax, a scanned page) stays black and white.
  const TResampleFilter filter =
      b->PixelFormat() == ie1g ? rfNone
                               : static_cast<TResampleFilter>(IEGlobalSettings().DefaultResampleFilter);
  if (w > h) {
    // The smaller side is recomputed and takes the other side's resolution. A 200 x 100 picture at
    // 200 x 100 DPI becomes 100 / 100 * 200 = 200 rows at 200 DPI; at 100 x 200 DPI it shrinks to
    // 50 rows.
    const double nh = std::trunc(static_cast<double>(h) / dy * dx);
    // One row at 100 x 200 DPI would give 0.5, truncated to 0. Such a size, or one too large for
    // int32_t, leaves both the picture and its DPI values unchanged.
    if (nh < 1 || nh > INT32_MAX) return;
    b->Resample(w, static_cast<int32_t>(nh), filter);
    fParams->SetDpiY(dx);
  } else {
    // Square pictures take this branch too, so their width is the side that changes.
    const double nw = std::trunc(static_cast<double>(w) / dx * dy);
    if (nw < 1 || nw > INT32_MAX) return;
    b->Resample(static_cast<int32_t>(nw), h, filter);
    fParams->SetDpiX(dy);
  }
  fParams->Width = b->Width();
  fParams->Height = b->Height();
}

// Accepts only the "before" kinds, each of which maps to a progress task; any other kind throws
// before the view is told.
void TGlideIO::DoStartWork(TIEIOWorkType Kind) {
  switch (Kind) {
    case ieftBeforeLoad:
      fProgressTask = ietLoading;
      break;
    case ieftBeforeSave:
      fProgressTask = ietSaving;
      break;
    case ieftBeforeAcquire:
      fProgressTask = ietAcquisition;
      break;
    case ieftBeforeOther:
      fProgressTask = ietOtherIO;
      break;
    default:
      throw EIEException("Unexpected Error (#11021)");
  }
  RunOnViewThread([this, Kind] {
    if (fAttachedView) fAttachedView->IOStartWork(Kind);
  });
}

// The order is fixed: the view hears first, then progress reaches 100, then OnFinishWork is
// called. Progress therefore ends at 100 after a failure as well, and handlers have to look at the
// outcome, not at the percentage.
void TGlideIO::DoFinishWork(TIEIOWorkType Kind) {
  RunOnViewThread([this, Kind] {
    if (fAttachedView) fAttachedView->IOFinishWork(Kind);
  });
  DoIntProgress(100);
  RunOnViewThread([this] {
    if (OnFinishWork) OnFinishWork(this);
  });
  fProgressTask = ietUnknown;
}

void TGlideIO::DoIntProgress(int32_t Per) {
  RunOnViewThread([this, Per] {
    if (OnProgress) OnProgress(this, Per);
  });
}

// Tasks from a worker are posted when a view is attached and may run after the caller has
// returned, so they must capture their values by copy. Without a view, or on a thread that is not
// a worker, the task runs at once on the calling thread; OnProgress can thus arrive on a worker.
void TGlideIO::RunOnViewThread(std::function<void()> Task) {
  if (fAttachedView && IsWorkerThread()) {
    std::weak_ptr<int> alive = fAlive;
    fAttachedView->PostToViewThread([alive, Task = std::move(Task)] {
      // Once the destructor has released fAlive, lock() gives null and the task, which uses the
      // destroyed object, is skipped.
      if (alive.lock()) Task();
    });
    return;
  }
  Task();
}

// --- worker threads ------------------------------------------------------------------------

bool TGlideIO::IsWorkerThread() {
  std::lock_guard lock(fAsyncThreadsCS);
  return std::find(fWorkerIds.begin(), fWorkerIds.end(), std::this_thread::get_id()) !=
         fWorkerIds.end();
}

// The worker test comes first, otherwise a worker would start another worker for its own load. The
// object's own bitmap, put back by SetIEBitmap(nullptr) and used without a view, is loaded
// synchronously even in AsyncMode.
bool TGlideIO::MustRunAsync() {
  if (IsWorkerThread()) return false;
  const bool ownsBuffer = !fAttachedView && fIEBitmapCreated;
  return AsyncMode && !ownsBuffer;
}

void TGlideIO::StartThread(std::function<void()> Job) {
  // The lock is held until the worker is listed, so the worker, which asks
  // IsWorkerThread first, sees itself.
  std::lock_guard lock(fAsyncThreadsCS);
  fAsyncThreads.emplace_back([this, Job = std::move(Job)] {
    // An exception that escaped a thread function would end the process, so it is turned into the
    // abort flag and a reason here, where no caller is left to receive it.
    try {
      Job();
    } catch (const std::exception& e) {
      fAborting = true;
      SetLastError(e.what());
    } catch (...) {
      fAborting = true;
      SetLastError("the reader failed");
    }
    std::lock_guard done(fAsyncThreadsCS);
    // The system may give the id of a finished thread to a new one, which would then pass for a
    // worker. The thread object itself stays in fAsyncThreads until WaitThreads joins it.
    std::erase(fWorkerIds, std::this_thread::get_id());
  });
  fWorkerIds.push_back(fAsyncThreads.back().get_id());
}

// The list is moved out under the lock, but the joins happen without it: a finishing worker needs
// the same lock to remove its id, and holding it here would block both forever. Must not be called
// from a worker.
void TGlideIO::WaitThreads() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(fAsyncThreadsCS);
    threads.swap(fAsyncThreads);
  }
  for (std::thread& t : threads)
    if (t.joinable()) t.join();
}

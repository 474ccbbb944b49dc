#pragma once
// TAsyncLoad: reads one picture file on a thread of its own, into a buffer
// and parameters of its own, and makes it ready to show there too (the
// window's own step for decoded pictures, then the storage the view keeps
// its picture in), so the window only swaps a finished picture in and keeps
// the old one until then. Progress and the end arrive on the thread that
// started the load. Cancel asks the reader to stop at its next progress
// report; a cancelled load reports nothing more.
//
// TPictureCache: pictures decoded ahead of time (the browse list's
// neighbours), each on a TAsyncLoad of its own, keyed by path, size and
// modification time, within a memory budget.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "bitmap/pixelformat.h"

class TIEBitmap;
class TIOParams;

class TAsyncLoad : public QObject {
  Q_OBJECT

 public:
  struct TResult {
    bool Loaded = false;  // what the load returned
    QString Reason;       // the loader's reason, or the system's for a file error
    TIEBitmap* Picture;   // what the reader decoded (empty when it allocated nothing)
    TIOParams* Params;    // what it read about the file
    // A JPEG decoded at a reduced scale (or a camera raw file developed at
    // half size) for a first view stands in for the picture of this size
    // (0 x 0: Picture is the picture at its own size).
    int32_t FullWidth = 0;
    int32_t FullHeight = 0;
  };
  using TProgress = std::function<void(int Percent)>;
  using TFinished = std::function<void(TResult& Result)>;
  // What the window does to a decoded picture before it shows it; runs on
  // the worker, after the reader and before the move to the view's storage.
  using TPrepare = std::function<void(TIEBitmap& Picture, TIOParams& Params)>;

  struct TRequest {
    QString Path;  // a "::N" suffix selects an image
    TIELocation Location = ieMemory;
    TPrepare Prepare;
    // A JPEG is decoded at the smallest reduced scale (1/2, 1/4, 1/8) that
    // still covers this box, when that is below half its size, and a developed
    // camera raw file at half size on the same terms; 0: full size.
    int32_t FitWidth = 0;
    int32_t FitHeight = 0;
    // Or, without a box, at 1 / ScaleDenominator (1: full size).
    int32_t ScaleDenominator = 1;
    // The parameters the reader starts from (a DICOM window chosen for the
    // picture shown, say); none: a fresh set.
    std::shared_ptr<const TIOParams> Seed;
  };

  explicit TAsyncLoad(QObject* Parent = nullptr);
  ~TAsyncLoad() override;

  // Starts the load; a load already running is cancelled first.
  void Start(const TRequest& Request, TProgress OnProgress, TFinished OnFinished);
  void Start(const QString& Path, TIELocation Location, TProgress OnProgress,
             TFinished OnFinished) {
    Start(TRequest{Path, Location, {}, 0, 0, 1, nullptr}, std::move(OnProgress),
          std::move(OnFinished));
  }
  void Cancel();
  bool Running() const { return bool(fJob); }
  QString Path() const { return fPath; }
  // The reports of the load running now go to these instead (the window
  // takes over a load that was started ahead of time).
  void Redirect(TProgress OnProgress, TFinished OnFinished);
  // The first picture of a process, started from main before the
  // application and its window are made, so that its decode overlaps their
  // making. Its terms (the box or scale) are the window's guess of what it
  // will ask for; the window's own step for decoded pictures and the storage
  // are not known yet, so the worker waits for them after the decode. The
  // first Start for the same path takes the load over when it asks for the
  // same terms, and cancels it otherwise; DropEarly cancels a load nobody
  // took. No-op for an empty path.
  static void StartEarly(const TRequest& Request);
  static void DropEarly();
  // A load still running when its TAsyncLoad goes is left to finish alone,
  // so that nobody waits for a reader. When the process ends, that thread
  // must not outlive what it uses: from this call on, a TAsyncLoad that goes
  // waits up to Milliseconds for its cancelled reader first.
  static void WaitForReadersWhenDestroyed(int Milliseconds);

 private:
  struct TJob;
  struct TMailbox;
  // Joins the threads that are done; with All, lets the others go on alone.
  void Reap(bool All);
  // Start's part for an early load of Request's file: true when this object
  // took it over.
  bool TakeOverEarly(const TRequest& Request);
  struct TEarly;
  static TEarly& Early();
  static std::shared_ptr<TJob> NewJob(const TRequest& Request,
                                      const std::shared_ptr<TMailbox>& Mailbox);
  static std::thread Launch(const std::shared_ptr<TJob>& Job,
                            const std::shared_ptr<TMailbox>& Mailbox);
  static void CancelJob(TJob& Job);
  // Workers post their reports through this, never to the object directly.
  std::shared_ptr<TMailbox> fMailbox;
  // The mailbox of an early load this object took over.
  std::shared_ptr<TMailbox> fEarlyMailbox;
  std::shared_ptr<TJob> fJob;
  std::vector<std::pair<std::shared_ptr<TJob>, std::thread>> fThreads;
  QString fPath;
  TProgress fOnProgress;
  TFinished fOnFinished;
};

class TPictureCache : public QObject {
  Q_OBJECT

 public:
  // A file as it is now: a picture decoded from it earlier is good only while
  // all three still hold.
  struct TKey {
    QString Path;
    qint64 Size = -1;
    qint64 Modified = 0;  // ms since the epoch
    bool operator==(const TKey&) const = default;
  };
  static TKey KeyOf(const QString& Path);

  struct TEntry {
    TKey Key;
    std::unique_ptr<TAsyncLoad> Load;  // while it decodes
    bool Done = false;
    bool Loaded = false;
    QString Reason;
    std::unique_ptr<TIEBitmap> Picture;
    std::unique_ptr<TIOParams> Params;
    int32_t FullWidth = 0, FullHeight = 0;
    int64_t Bytes = 0;
    // Decoded, but larger than the budget left: nothing is kept, and the
    // file is not tried again ahead of time while the entry stays.
    bool OverBudget = false;
  };

  explicit TPictureCache(QObject* Parent = nullptr);
  ~TPictureCache() override;

  // At most this many bytes of decoded pictures are kept (and at most
  // MaxEntries pictures); one that comes out larger is dropped.
  void SetBudget(int64_t Bytes, int MaxEntries) {
    fBudget = Bytes;
    fMaxEntries = MaxEntries;
  }
  int64_t Budget() const { return fBudget; }
  // Starts decoding Request's file unless it is there already or decoding.
  // OnDone runs (on this thread) when a decode started here ends.
  void Prefetch(const TAsyncLoad::TRequest& Request);
  std::function<void()> OnDone;
  // Drops every entry whose path is not in Keep (cancelling its decode).
  void KeepOnly(const QStringList& Keep);
  void Clear();
  // The entry of the file as it is now; nullptr when there is none (an
  // entry of the file as it was before is dropped).
  TEntry* Find(const QString& Path);
  // Hands the entry over to the caller and forgets it.
  std::unique_ptr<TEntry> Take(TEntry* Entry);
  bool Decoding() const;
  int Count() const { return int(fEntries.size()); }
  int64_t Bytes() const;

 private:
  void Finished(TEntry* Entry, TAsyncLoad::TResult& Result);
  std::vector<std::unique_ptr<TEntry>> fEntries;
  int64_t fBudget = 0;
  int fMaxEntries = 2;
};

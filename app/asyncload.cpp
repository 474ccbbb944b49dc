#include "app/asyncload.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>

#include "bitmap/iebitmap.h"
#include "load/glideio.h"
#include "io/ioparams.h"
#include "io/stream.h"
#include "view/glideview.h"

// A worker may finish while its TAsyncLoad is being destroyed on the
// window's thread; posting to it then would reach freed memory. The
// destructor empties the mailbox under its lock first, so a post either
// lands before the object starts to go (and Qt drops it with the object) or
// finds nobody. An early load's mailbox has nobody until it is taken over.
struct TAsyncLoad::TMailbox {
  std::mutex Lock;
  TAsyncLoad* Target = nullptr;
  // Fn(TAsyncLoad*) runs on the target's thread, if the target is still there.
  template <class F>
  void Post(F Fn) {
    std::lock_guard lock(Lock);
    if (TAsyncLoad* t = Target)
      QMetaObject::invokeMethod(t, [t, Fn] { Fn(t); }, Qt::QueuedConnection);
  }
};

struct TAsyncLoad::TJob {
  TGlideIO IO;
  TIEBitmap Picture;
  std::atomic<bool> Cancelled = false;
  std::atomic<bool> Done = false;
  TResult Result;
  TRequest Request;
  // The window's step and storage, which an early load learns only when it
  // is taken over: its worker waits for them after the decode.
  std::mutex TermsLock;
  std::condition_variable TermsSet;
  bool HasTerms = true;
};

namespace {

// The size a picture decoded at 1/d of Original stands for, after the
// window's own step: when that step turned the picture a quarter, the full
// size turns with it.
void StandInSize(TIEBitmap& Picture, int32_t d, int32_t OriginalW, int32_t OriginalH,
                 int32_t& W, int32_t& H) {
  const double pw = double(Picture.Width()) * d;
  const bool turned = std::abs(pw - OriginalW) > std::abs(pw - OriginalH) && OriginalW != OriginalH;
  W = turned ? OriginalH : OriginalW;
  H = turned ? OriginalW : OriginalH;
}

// Runs Step, turning what it throws into the result's reason.
template <class F>
bool Guarded(TAsyncLoad::TResult& r, F Step) {
  try {
    Step();
    return true;
  } catch (const EIEFileError& e) {
    r.Reason = QString::fromLocal8Bit(std::strerror(e.ErrorCode()));
  } catch (const std::bad_alloc&) {
    r.Reason = "not enough memory";
  } catch (const std::exception& e) {
    r.Reason = QString::fromStdString(e.what());
  } catch (...) {
    r.Reason = "the reader failed";
  }
  return false;
}

// False when the reader threw: what it left is not prepared for showing.
bool Decode(const TAsyncLoad::TRequest& Request, TGlideIO& IO, TAsyncLoad::TResult& r) {
  TIOParams& params = IO.Params();
  // A camera raw file that is developed (not shown from its preview) is
  // developed at half size on the same terms, which halves the wait too.
  params.RAW_HalfSize = (Request.FitWidth > 0 && Request.FitHeight > 0) || Request.ScaleDenominator >= 2;
  if (Request.FitWidth > 0 && Request.FitHeight > 0) {
    params.JPEG_Scale = ioJPEG_AUTOCALC;
    params.LoadToWidth = Request.FitWidth;
    params.LoadToHeight = Request.FitHeight;
  } else if (Request.ScaleDenominator >= 8) {
    params.JPEG_Scale = ioJPEG_EIGHTH;
  } else if (Request.ScaleDenominator >= 4) {
    params.JPEG_Scale = ioJPEG_QUARTER;
  } else if (Request.ScaleDenominator >= 2) {
    params.JPEG_Scale = ioJPEG_HALF;
  }
  const std::string name = QFile::encodeName(Request.Path).toStdString();
  return Guarded(r, [&] {
    r.Loaded = IO.LoadFromFile(name, true);
    r.Reason = QString::fromStdString(IO.LastError());
  });
}

// The window's step and the move to the view's storage, after the decode.
void Prepare(const TAsyncLoad::TRequest& Request, TGlideIO& IO, TIEBitmap& Picture,
             TAsyncLoad::TResult& r) {
  TIOParams& params = IO.Params();
  Guarded(r, [&] {
    if (Picture.IsEmpty()) return;
    const int32_t d = params.FileType == ioJPEG  ? params.JPEG_Scale_Used
                      : params.FileType == ioRAW ? (params.RAW_HalfSizeUsed ? 2 : 1)
                                                 : 1;
    const int32_t ow = params.OriginalWidth, oh = params.OriginalHeight;
    if (Request.Prepare) Request.Prepare(Picture, params);
    if (d > 1 && ow > 0 && oh > 0) StandInSize(Picture, d, ow, oh, r.FullWidth, r.FullHeight);
    TGlideView::PrepareForStorage(Picture, Request.Location);
  });
}

// What the scale settings were is no concern of whoever reads the result.
void ForgetScale(TIOParams& Params) {
  Params.JPEG_Scale = ioJPEG_FULLSIZE;
  Params.RAW_HalfSize = false;
  Params.LoadToWidth = Params.LoadToHeight = 0;
}

}  // namespace

TAsyncLoad::TAsyncLoad(QObject* Parent)
    : QObject(Parent), fMailbox(std::make_shared<TMailbox>()) {
  fMailbox->Target = this;
}

TAsyncLoad::~TAsyncLoad() {
  for (const std::shared_ptr<TMailbox>& m : {fMailbox, fEarlyMailbox}) {
    if (!m) continue;
    std::lock_guard lock(m->Lock);
    m->Target = nullptr;
  }
  Cancel();
  Reap(true);
}

std::shared_ptr<TAsyncLoad::TJob> TAsyncLoad::NewJob(const TRequest& Request,
                                                     const std::shared_ptr<TMailbox>& Mailbox) {
  auto job = std::make_shared<TJob>();
  job->Request = Request;
  if (Request.Seed) job->IO.Params().Assign(*Request.Seed);
  job->Picture.SetLocation(ieMemory);
  // Readers allocate what the header claims; a picture bound for the view is
  // large, and in memory it can be handed over to the view's storage whole.
  job->Picture.SetMinFileSize(int64_t{1} << 62);
  job->IO.SetIEBitmap(&job->Picture);
  // Reports come from the worker: each one is queued to the target's thread
  // and dropped there when its load was cancelled meanwhile.
  // The job must not own itself through its own callback: the worker side
  // holds it by address (the thread list keeps it alive meanwhile), the
  // queued side by a weak reference.
  TJob* raw = job.get();
  std::weak_ptr<TJob> weak = job;
  job->IO.OnProgress = [Mailbox, raw, weak](TGlideIO*, int32_t Percent) {
    if (raw->Cancelled) {
      raw->IO.SetAborting(true);
      return;
    }
    Mailbox->Post([weak, Percent](TAsyncLoad* self) {
      const std::shared_ptr<TJob> j = weak.lock();
      if (j && self->fJob == j && self->fOnProgress) self->fOnProgress(Percent);
    });
  };
  return job;
}

std::thread TAsyncLoad::Launch(const std::shared_ptr<TJob>& Job,
                               const std::shared_ptr<TMailbox>& Mailbox) {
  return std::thread([Mailbox, job = Job] {
    const bool decoded = Decode(job->Request, job->IO, job->Result);
    {
      std::unique_lock lock(job->TermsLock);
      job->TermsSet.wait(lock, [&] { return job->HasTerms || job->Cancelled; });
    }
    if (decoded && !job->Cancelled) Prepare(job->Request, job->IO, job->Picture, job->Result);
    ForgetScale(job->IO.Params());
    job->Result.Picture = &job->Picture;
    job->Result.Params = &job->IO.Params();
    job->Done = true;
    Mailbox->Post([job](TAsyncLoad* target) {
      if (target->fJob != job || job->Cancelled) return;
      const QPointer<TAsyncLoad> self(target);
      self->fJob.reset();
      self->fPath.clear();
      // The handler may start the next load on this object, or destroy it.
      const TFinished finished = self->fOnFinished;
      if (finished) finished(job->Result);
      if (self) self->Reap(false);
    });
  });
}

void TAsyncLoad::CancelJob(TJob& Job) {
  {
    std::lock_guard lock(Job.TermsLock);
    Job.Cancelled = true;
  }
  Job.TermsSet.notify_all();
  Job.IO.SetAborting(true);
}

void TAsyncLoad::Start(const TRequest& Request, TProgress OnProgress, TFinished OnFinished) {
  Cancel();
  Reap(false);
  Redirect(std::move(OnProgress), std::move(OnFinished));
  if (TakeOverEarly(Request)) return;
  std::shared_ptr<TJob> job = NewJob(Request, fMailbox);
  fJob = job;
  fPath = Request.Path;
  fThreads.emplace_back(job, Launch(job, fMailbox));
}

struct TAsyncLoad::TEarly {
  std::mutex Lock;
  std::shared_ptr<TJob> Job;
  std::shared_ptr<TMailbox> Mailbox;
  std::thread Thread;
};

TAsyncLoad::TEarly& TAsyncLoad::Early() {
  // Never destroyed: a load nobody took may still run when the process ends.
  static TEarly* early = new TEarly;
  return *early;
}

void TAsyncLoad::StartEarly(const TRequest& Request) {
  if (Request.Path.isEmpty()) return;
  TEarly& e = Early();
  std::lock_guard lock(e.Lock);
  if (e.Job) return;
  e.Mailbox = std::make_shared<TMailbox>();
  e.Job = NewJob(Request, e.Mailbox);
  e.Job->HasTerms = false;
  e.Thread = Launch(e.Job, e.Mailbox);
}

void TAsyncLoad::DropEarly() {
  TEarly& e = Early();
  std::lock_guard lock(e.Lock);
  if (!e.Job) return;
  CancelJob(*e.Job);
  e.Thread.detach();
  e.Job.reset();
  e.Mailbox.reset();
}

bool TAsyncLoad::TakeOverEarly(const TRequest& Request) {
  TEarly& e = Early();
  std::lock_guard lock(e.Lock);
  if (!e.Job || e.Job->Request.Path != Request.Path) return false;
  std::shared_ptr<TJob> job = std::move(e.Job);
  std::shared_ptr<TMailbox> mailbox = std::move(e.Mailbox);
  std::thread thread = std::move(e.Thread);
  const TRequest& guess = job->Request;
  if (guess.FitWidth != Request.FitWidth || guess.FitHeight != Request.FitHeight ||
      guess.ScaleDenominator != Request.ScaleDenominator) {
    // Decoded for another box than the window has: of no use to it.
    CancelJob(*job);
    thread.detach();
    return false;
  }
  {
    std::lock_guard m(mailbox->Lock);
    mailbox->Target = this;
  }
  fEarlyMailbox = mailbox;
  fJob = job;
  fPath = Request.Path;
  {
    std::lock_guard terms(job->TermsLock);
    job->Request.Prepare = Request.Prepare;
    job->Request.Location = Request.Location;
    job->HasTerms = true;
  }
  job->TermsSet.notify_all();
  fThreads.emplace_back(job, std::move(thread));
  return true;
}

void TAsyncLoad::Redirect(TProgress OnProgress, TFinished OnFinished) {
  fOnProgress = std::move(OnProgress);
  fOnFinished = std::move(OnFinished);
}

void TAsyncLoad::Cancel() {
  if (!fJob) return;
  CancelJob(*fJob);
  fJob.reset();
  fPath.clear();
}

namespace {
std::atomic<int> gDestroyWaitMs = 0;
}

void TAsyncLoad::WaitForReadersWhenDestroyed(int Milliseconds) { gDestroyWaitMs = Milliseconds; }

void TAsyncLoad::Reap(bool All) {
  if (All && gDestroyWaitMs > 0) {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(gDestroyWaitMs.load());
    for (const auto& t : fThreads)
      while (!t.first->Done && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (auto it = fThreads.begin(); it != fThreads.end();) {
    if (it->first->Done) {
      if (it->second.joinable()) it->second.join();
      it = fThreads.erase(it);
    } else if (All) {
      // A reader that has not yet seen the cancel may take its time (a
      // hostile file need not report progress at all): the window never
      // waits for it. The thread owns its job and reports to nobody now.
      it->second.detach();
      it = fThreads.erase(it);
    } else {
      ++it;
    }
  }
}

// --- the cache ----------------------------------------------------------------------

TPictureCache::TKey TPictureCache::KeyOf(const QString& Path) {
  QString file = Path;
  if (const qsizetype p = file.indexOf("::"); p >= 0) file = file.left(p);
  const QFileInfo info(file);
  TKey key;
  key.Path = Path;
  if (info.isFile()) {
    key.Size = info.size();
    key.Modified = info.lastModified().toMSecsSinceEpoch();
  }
  return key;
}

TPictureCache::TPictureCache(QObject* Parent) : QObject(Parent) {}

TPictureCache::~TPictureCache() = default;

int64_t TPictureCache::Bytes() const {
  int64_t n = 0;
  for (const auto& e : fEntries) n += e->Bytes;
  return n;
}

bool TPictureCache::Decoding() const {
  for (const auto& e : fEntries)
    if (!e->Done) return true;
  return false;
}

void TPictureCache::Prefetch(const TAsyncLoad::TRequest& Request) {
  if (Find(Request.Path) || int(fEntries.size()) >= fMaxEntries) return;
  const TKey key = KeyOf(Request.Path);
  // A file larger than the budget is no picture that fits in it either.
  if (key.Size < 0 || key.Size > fBudget) return;
  auto entry = std::make_unique<TEntry>();
  entry->Key = key;
  entry->Load = std::make_unique<TAsyncLoad>();
  TEntry* raw = entry.get();
  fEntries.push_back(std::move(entry));
  raw->Load->Start(Request, nullptr, [this, raw](TAsyncLoad::TResult& Result) {
    Finished(raw, Result);
  });
}

void TPictureCache::Finished(TEntry* Entry, TAsyncLoad::TResult& Result) {
  Entry->Done = true;
  Entry->Loaded = Result.Loaded;
  Entry->Reason = Result.Reason;
  Entry->Picture = std::make_unique<TIEBitmap>();
  Entry->Picture->SetLocation(Result.Picture->Location());
  Result.Picture->SwitchTo(*Entry->Picture);
  Entry->Params = std::make_unique<TIOParams>();
  Entry->Params->Assign(*Result.Params);
  Entry->FullWidth = Result.FullWidth;
  Entry->FullHeight = Result.FullHeight;
  Entry->Bytes = Entry->Picture->IsEmpty()
                     ? 0
                     : Entry->Picture->RowLen() * int64_t{Entry->Picture->Height()};
  // The load's thread is reaped by the TAsyncLoad itself after this returns.
  if (Bytes() > fBudget) {
    // Over budget: the picture goes, but the entry stays as a marker that
    // this file need not be tried again until the list moves on.
    Entry->Picture.reset();
    Entry->Bytes = 0;
    Entry->OverBudget = true;
  }
  if (OnDone) OnDone();
}

TPictureCache::TEntry* TPictureCache::Find(const QString& Path) {
  for (auto it = fEntries.begin(); it != fEntries.end(); ++it) {
    if ((*it)->Key.Path != Path) continue;
    if ((*it)->Key == KeyOf(Path)) return it->get();
    // The file changed since: what was decoded of it is not what it holds.
    fEntries.erase(it);
    return nullptr;
  }
  return nullptr;
}

std::unique_ptr<TPictureCache::TEntry> TPictureCache::Take(TEntry* Entry) {
  for (auto it = fEntries.begin(); it != fEntries.end(); ++it) {
    if (it->get() != Entry) continue;
    std::unique_ptr<TEntry> e = std::move(*it);
    fEntries.erase(it);
    return e;
  }
  return nullptr;
}

void TPictureCache::KeepOnly(const QStringList& Keep) {
  std::erase_if(fEntries, [&](const std::unique_ptr<TEntry>& e) {
    return !Keep.contains(e->Key.Path);
  });
}

void TPictureCache::Clear() { fEntries.clear(); }

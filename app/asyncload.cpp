#include "app/asyncload.h"

#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <atomic>
#include <cstring>
#include <exception>
#include <new>

#include "bitmap/iebitmap.h"
#include "load/glideio.h"
#include "io/ioparams.h"
#include "io/stream.h"

struct TAsyncLoad::TJob {
  TGlideIO IO;
  TIEBitmap Picture;
  std::atomic<bool> Cancelled = false;
  std::atomic<bool> Done = false;
  TResult Result;
};

TAsyncLoad::TAsyncLoad(QObject* Parent) : QObject(Parent) {}

TAsyncLoad::~TAsyncLoad() {
  Cancel();
  Reap(true);
}

void TAsyncLoad::Start(const QString& Path, TIELocation Location, TProgress OnProgress,
                       TFinished OnFinished) {
  Cancel();
  Reap(false);
  auto job = std::make_shared<TJob>();
  job->Picture.SetLocation(Location);
  job->IO.SetIEBitmap(&job->Picture);
  fJob = job;
  fPath = Path;
  QPointer<TAsyncLoad> self(this);
  // Reports come from the worker: each one is queued to this object's thread
  // and dropped there when its load was cancelled meanwhile.
  // The job must not own itself through its own callback: the worker side
  // holds it by address (the thread list keeps it alive meanwhile), the
  // queued side by a weak reference.
  TJob* raw = job.get();
  std::weak_ptr<TJob> weak = job;
  job->IO.OnProgress = [self, raw, weak, OnProgress](TGlideIO*, int32_t Percent) {
    if (raw->Cancelled) {
      raw->IO.SetAborting(true);
      return;
    }
    QMetaObject::invokeMethod(
        self.data(),
        [self, weak, OnProgress, Percent] {
          const std::shared_ptr<TJob> j = weak.lock();
          if (self && j && self->fJob == j && OnProgress) OnProgress(Percent);
        },
        Qt::QueuedConnection);
  };
  const std::string name = QFile::encodeName(Path).toStdString();
  std::thread worker([self, job, name, OnFinished] {
    TResult& r = job->Result;
    try {
      r.Loaded = job->IO.LoadFromFile(name, true);
      r.Reason = QString::fromStdString(job->IO.LastError());
    } catch (const EIEFileError& e) {
      r.Reason = QString::fromLocal8Bit(std::strerror(e.ErrorCode()));
    } catch (const std::bad_alloc&) {
      r.Reason = "not enough memory";
    } catch (const std::exception& e) {
      r.Reason = QString::fromStdString(e.what());
    } catch (...) {
      r.Reason = "the reader failed";
    }
    r.Picture = &job->Picture;
    r.Params = &job->IO.Params();
    job->Done = true;
    QMetaObject::invokeMethod(
        self.data(),
        [self, job, OnFinished] {
          if (!self || self->fJob != job || job->Cancelled) return;
          self->fJob.reset();
          if (OnFinished) OnFinished(job->Result);
          self->Reap(false);
        },
        Qt::QueuedConnection);
  });
  fThreads.emplace_back(job, std::move(worker));
}

void TAsyncLoad::Cancel() {
  if (!fJob) return;
  fJob->Cancelled = true;
  fJob->IO.SetAborting(true);
  fJob.reset();
  fPath.clear();
}

void TAsyncLoad::Reap(bool All) {
  for (auto it = fThreads.begin(); it != fThreads.end();) {
    if (All || it->first->Done) {
      if (it->second.joinable()) it->second.join();
      it = fThreads.erase(it);
    } else {
      ++it;
    }
  }
}

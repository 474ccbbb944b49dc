#pragma once
// TAsyncLoad: reads one picture file on a thread of its own, into a buffer
// and parameters of its own, so the window stays responsive and keeps the
// old picture until the new one is complete. Progress and the end arrive on
// the thread that started the load. Cancel asks the reader to stop at its
// next progress report; a cancelled load reports nothing more.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <thread>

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
  };
  using TProgress = std::function<void(int Percent)>;
  using TFinished = std::function<void(TResult& Result)>;

  explicit TAsyncLoad(QObject* Parent = nullptr);
  ~TAsyncLoad() override;

  // Starts reading Path (a "::N" suffix selects an image) into storage of
  // Location; a load already running is cancelled first.
  void Start(const QString& Path, TIELocation Location, TProgress OnProgress, TFinished OnFinished);
  void Cancel();
  bool Running() const { return bool(fJob); }
  QString Path() const { return fPath; }

 private:
  struct TJob;
  // Waits for threads whose loads were cancelled.
  void Reap(bool All);
  std::shared_ptr<TJob> fJob;
  std::vector<std::pair<std::shared_ptr<TJob>, std::thread>> fThreads;
  QString fPath;
};

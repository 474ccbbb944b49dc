#pragma once
// The folder as a grid of thumbnails. The grid shows at once with a
// placeholder per file; worker threads make the thumbnails (through the shared
// cache) and the cells fill in as they arrive, those in sight first. Arrow
// keys and the mouse select, Enter or a double click opens, Escape returns.
#include <QListView>
#include <QStringList>
#include <functional>
#include <memory>

class QStandardItemModel;
class QThreadPool;
struct TThumbnailQueue;

class TThumbnailGallery : public QListView {
  Q_OBJECT

 public:
  explicit TThumbnailGallery(QWidget* Parent = nullptr);
  ~TThumbnailGallery() override;

  // Shows Files (full paths) with Current selected, and starts making their
  // thumbnails. Replacing the list drops the work left for the old one.
  void SetFiles(const QStringList& Files, int Current);
  const QStringList& Files() const { return fFiles; }
  int CurrentIndex() const;
  // Stops the workers' remaining work (the gallery keeps what it has).
  void StopWork();
  // How many thumbnails have arrived, and whether all have.
  int Finished() const { return fFinished; }
  bool Complete() const { return fFinished >= fFiles.size(); }
  // True when cell Index shows its thumbnail (not the placeholder).
  bool HasThumbnail(int Index) const;

  std::function<void(int Index)> OnOpen;
  std::function<void()> OnClose;
  // Called once each time every thumbnail of the list has arrived.
  std::function<void()> OnComplete;

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void scrollContentsBy(int dx, int dy) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void Arrived(quint64 Generation, int Index, const QImage& Image);
  // Tells the workers which cells are in sight.
  void PublishVisibleRange();
  void StartWorkers();

  QStandardItemModel* fModel;
  QStringList fFiles;
  std::shared_ptr<TThumbnailQueue> fQueue;
  std::unique_ptr<QThreadPool> fPool;
  int fFinished = 0;
  std::vector<bool> fHasThumbnail;
  int fThumbSize = 128;
  // Thumbnails of an earlier list that arrive late are dropped by this.
  quint64 fGeneration = 0;
};

#include "app/thumbnailgallery.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QStandardItemModel>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <mutex>

#include "app/thumbnailcache.h"

// The work shared with the workers: which files still need a thumbnail and
// which cells are in sight. A worker takes the first pending file in sight,
// else the first pending one, so scrolling moves the work along.
struct TThumbnailQueue {
  std::mutex Lock;
  QStringList Files;
  std::vector<bool> Taken;
  int NextPending = 0;
  int VisibleFirst = 0;
  int VisibleLast = -1;
  std::atomic<bool> Stopped = false;
  TThumbnailSize Size = ttsNormal;

  // -1 when nothing is left.
  int Take() {
    std::lock_guard<std::mutex> guard(Lock);
    if (Stopped) return -1;
    const int n = int(Files.size());
    for (int i = std::max(0, VisibleFirst); i <= std::min(VisibleLast, n - 1); ++i)
      if (!Taken[size_t(i)]) return Mark(i);
    while (NextPending < n && Taken[size_t(NextPending)]) ++NextPending;
    return NextPending < n ? Mark(NextPending) : -1;
  }
  int Mark(int i) {
    Taken[size_t(i)] = true;
    return i;
  }
};

namespace {

QIcon Placeholder(int Size) {
  QPixmap p(Size, Size);
  p.fill(Qt::transparent);
  QPainter painter(&p);
  painter.setPen(QColor(160, 160, 160));
  painter.drawRect(Size / 4, Size / 4, Size / 2 - 1, Size / 2 - 1);
  return QIcon(p);
}

}  // namespace

TThumbnailGallery::TThumbnailGallery(QWidget* Parent) : QListView(Parent) {
  fModel = new QStandardItemModel(this);
  setModel(fModel);
  setViewMode(QListView::IconMode);
  setMovement(QListView::Static);
  setResizeMode(QListView::Adjust);
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // A folder of thousands lays out in slices, so the grid shows at once.
  setLayoutMode(QListView::Batched);
  setBatchSize(200);
  setIconSize(QSize(fThumbSize, fThumbSize));
  setGridSize(QSize(fThumbSize + 24, fThumbSize + 36));
  setWordWrap(false);
  setTextElideMode(Qt::ElideMiddle);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  connect(this, &QListView::activated, this, [this](const QModelIndex& i) {
    if (OnOpen && i.isValid()) OnOpen(i.row());
  });
}

TThumbnailGallery::~TThumbnailGallery() {
  StopWork();
  // The workers report to this object: they must be gone before it is.
  if (fPool) fPool->waitForDone();
}

void TThumbnailGallery::StopWork() {
  // Workers finish the file in hand (a huge one may take a while) without
  // holding up the window; what they bring is dropped by its generation.
  if (fQueue) fQueue->Stopped = true;
  if (fPool) fPool->clear();
}

void TThumbnailGallery::SetFiles(const QStringList& Files, int Current) {
  StopWork();
  ++fGeneration;
  fFiles = Files;
  fFinished = 0;
  fHasThumbnail.assign(size_t(Files.size()), false);
  fModel->clear();
  const QIcon placeholder = Placeholder(fThumbSize);
  QList<QStandardItem*> items;
  items.reserve(Files.size());
  for (const QString& f : Files) {
    auto* item = new QStandardItem(placeholder, QFileInfo(f).fileName());
    item->setToolTip(f);
    item->setEditable(false);
    items << item;
  }
  // One insertion, one layout.
  fModel->invisibleRootItem()->appendRows(items);
  if (Current >= 0 && Current < Files.size()) {
    const QModelIndex i = fModel->index(Current, 0);
    setCurrentIndex(i);
    scrollTo(i, QAbstractItemView::PositionAtCenter);
  }
  fQueue = std::make_shared<TThumbnailQueue>();
  fQueue->Files = Files;
  fQueue->Taken.assign(size_t(Files.size()), false);
  fQueue->Size = devicePixelRatioF() > 1.25 ? ttsLarge : ttsNormal;
  PublishVisibleRange();
  StartWorkers();
  if (Files.isEmpty() && OnComplete) OnComplete();
}

void TThumbnailGallery::StartWorkers() {
  if (!fPool) {
    fPool = std::make_unique<QThreadPool>();
    // One core stays with the window.
    fPool->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
  }
  const std::shared_ptr<TThumbnailQueue> queue = fQueue;
  const quint64 generation = fGeneration;
  QPointer<TThumbnailGallery> self(this);
  for (int w = 0; w < fPool->maxThreadCount(); ++w) {
    fPool->start([queue, generation, self] {
      for (int i = queue->Take(); i >= 0; i = queue->Take()) {
        // Read only: a non-const index would detach the list the window
        // shares with the workers, on several threads at once.
        const TThumbnailResult r = LoadThumbnail(queue->Files.at(i), queue->Size);
        if (queue->Stopped) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation, i, image = r.Image] {
              if (self) self->Arrived(generation, i, image);
            },
            Qt::QueuedConnection);
      }
    });
  }
}

void TThumbnailGallery::Arrived(quint64 Generation, int Index, const QImage& Image) {
  if (Generation != fGeneration) return;
  if (Index < 0 || Index >= fFiles.size()) return;
  QStandardItem* item = fModel->item(Index);
  if (!Image.isNull()) {
    QPixmap pixmap = QPixmap::fromImage(Image);
    // A large thumbnail on a dense screen covers the cell in device pixels.
    const int side = std::max(Image.width(), Image.height());
    if (side > fThumbSize) pixmap.setDevicePixelRatio(double(side) / fThumbSize);
    item->setIcon(QIcon(pixmap));
    fHasThumbnail[size_t(Index)] = true;
  } else {
    item->setToolTip(fFiles[Index] + "\n(cannot be read)");
  }
  ++fFinished;
  if (fFinished == fFiles.size() && OnComplete) OnComplete();
}

bool TThumbnailGallery::HasThumbnail(int Index) const {
  return Index >= 0 && size_t(Index) < fHasThumbnail.size() && fHasThumbnail[size_t(Index)];
}

int TThumbnailGallery::CurrentIndex() const {
  const QModelIndex i = currentIndex();
  return i.isValid() ? i.row() : -1;
}

void TThumbnailGallery::PublishVisibleRange() {
  if (!fQueue) return;
  const QModelIndex first = indexAt(QPoint(gridSize().width() / 2, gridSize().height() / 2));
  // A screenful past the first cell in sight covers what is visible.
  const int perScreen =
      std::max(1, (viewport()->width() / std::max(1, gridSize().width())) *
                      (viewport()->height() / std::max(1, gridSize().height()) + 1));
  const int from = first.isValid() ? first.row() : std::max(0, CurrentIndex() - perScreen / 2);
  std::lock_guard<std::mutex> guard(fQueue->Lock);
  fQueue->VisibleFirst = from;
  fQueue->VisibleLast = from + perScreen;
}

void TThumbnailGallery::scrollContentsBy(int dx, int dy) {
  QListView::scrollContentsBy(dx, dy);
  PublishVisibleRange();
}

void TThumbnailGallery::resizeEvent(QResizeEvent* Event) {
  QListView::resizeEvent(Event);
  PublishVisibleRange();
}

void TThumbnailGallery::keyPressEvent(QKeyEvent* Event) {
  switch (Event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_G:
      if (Event->key() == Qt::Key_G && Event->modifiers() != Qt::NoModifier) break;
      Event->accept();
      if (OnClose) OnClose();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      Event->accept();
      if (OnOpen && CurrentIndex() >= 0) OnOpen(CurrentIndex());
      return;
    default:
      break;
  }
  QListView::keyPressEvent(Event);
}

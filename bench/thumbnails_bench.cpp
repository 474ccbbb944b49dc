// Thumbnails a second for the gallery, on a folder of 2,000 camera-sized
// JPEGs (1600 x 1200) written once per run:
//   - Cold: every thumbnail made from its file (DCT-scaled decode, smooth
//     scale to 128, PNG written to the cache), on the gallery's worker pool;
//     the cache is emptied before each pass.
//   - Warm: every thumbnail read back from the cache.
//   - QtScaledJpeg: the same files decoded by Qt's own reader with a scaled
//     size (also libjpeg's DCT scaling), no cache, same pool: a reference.
//   - GalleryOpen: the time from handing the gallery 2,000 files to the grid
//     being laid out with placeholders, before any thumbnail arrives.
// Counters: items_per_second is thumbnails a second.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QThreadPool>
#include <atomic>
#include <memory>

#include "app/thumbnailcache.h"
#include "app/thumbnailgallery.h"

namespace {

constexpr int kFiles = 2000;

struct TFolder {
  QTemporaryDir Dir;
  QStringList Files;
  TFolder() {
    qputenv("XDG_CACHE_HOME", Dir.filePath("cache").toLocal8Bit());
    QDir().mkpath(Dir.filePath("pics"));
    // A photo-like picture: smooth gradients and some detail, so that the
    // JPEGs are of ordinary size (about 200 KB).
    QImage photo(1600, 1200, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(photo.scanLine(y));
      for (int x = 0; x < photo.width(); ++x)
        row[x] = qRgb((x * 255) / 1600, (y * 255) / 1200, ((x ^ y) * 7) & 255);
    }
    const QString first = Dir.filePath("pics/0000.jpg");
    photo.save(first, "jpg", 90);
    for (int i = 0; i < kFiles; ++i) {
      const QString name = Dir.filePath(QString("pics/%1.jpg").arg(i, 4, 10, QChar('0')));
      if (i > 0) QFile::copy(first, name);
      Files << name;
    }
  }
  void EmptyCache() { QDir(Dir.filePath("cache")).removeRecursively(); }
};

TFolder& Folder() {
  static TFolder folder;
  return folder;
}

template <typename F>
void OnPool(const QStringList& Files, F Make) {
  QThreadPool pool;
  pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
  std::atomic<int> next = 0;
  for (int w = 0; w < pool.maxThreadCount(); ++w)
    pool.start([&] {
      for (int i = next++; i < Files.size(); i = next++) Make(Files[i]);
    });
  pool.waitForDone();
}

void BM_ThumbnailsCold(benchmark::State& State) {
  TFolder& f = Folder();
  for (auto _ : State) {
    State.PauseTiming();
    f.EmptyCache();
    State.ResumeTiming();
    OnPool(f.Files, [](const QString& File) {
      benchmark::DoNotOptimize(LoadThumbnail(File, ttsNormal).Image.width());
    });
  }
  State.SetItemsProcessed(State.iterations() * f.Files.size());
  State.counters["threads"] = std::max(1, QThread::idealThreadCount() - 1);
}
BENCHMARK(BM_ThumbnailsCold)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_ThumbnailsWarm(benchmark::State& State) {
  TFolder& f = Folder();
  OnPool(f.Files, [](const QString& File) { LoadThumbnail(File, ttsNormal); });
  for (auto _ : State)
    OnPool(f.Files, [](const QString& File) {
      benchmark::DoNotOptimize(LoadThumbnail(File, ttsNormal).FromCache);
    });
  State.SetItemsProcessed(State.iterations() * f.Files.size());
}
BENCHMARK(BM_ThumbnailsWarm)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_QtScaledJpeg(benchmark::State& State) {
  TFolder& f = Folder();
  for (auto _ : State)
    OnPool(f.Files, [](const QString& File) {
      QImageReader reader(File);
      const QSize size = reader.size();
      reader.setScaledSize(size.scaled(128, 128, Qt::KeepAspectRatio));
      benchmark::DoNotOptimize(reader.read().width());
    });
  State.SetItemsProcessed(State.iterations() * f.Files.size());
}
BENCHMARK(BM_QtScaledJpeg)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_GalleryOpen(benchmark::State& State) {
  TFolder& f = Folder();
  f.EmptyCache();
  TThumbnailGallery gallery;
  gallery.resize(1280, 800);
  gallery.show();
  for (auto _ : State) {
    gallery.SetFiles(f.Files, 1000);
    // The first slice of the layout and a paint: what the user sees at once.
    QApplication::processEvents();
    gallery.repaint();
    State.PauseTiming();
    gallery.StopWork();
    State.ResumeTiming();
  }
}
BENCHMARK(BM_GalleryOpen)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

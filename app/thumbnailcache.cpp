#include "app/thumbnailcache.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QUrl>
#include <exception>

#include "app/bitmapimage.h"
#include "bitmap/iebitmap.h"
#include "load/glideio.h"
#include "io/ioparams.h"

namespace {

// The program name under fail/, as the standard asks: each program records
// its own failures.
const char kFailFolder[] = "fail/glidescale-1";

QString SizeFolder(TThumbnailSize Size) { return Size == ttsLarge ? "large" : "normal"; }

QString MTimeText(const QFileInfo& Info) {
  return QString::number(Info.lastModified().toSecsSinceEpoch());
}

bool MakePrivateFolder(const QString& Path) {
  if (!QDir().mkpath(Path)) return false;
  // Thumbnails show what the user's pictures hold: only the user may read them.
  QFile::setPermissions(Path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return true;
}

bool Store(const QString& Path, const QImage& Image, const QString& URI, const QFileInfo& Info,
           int Width, int Height) {
  if (!MakePrivateFolder(QFileInfo(Path).absolutePath())) return false;
  QImage out = Image;
  out.setText("Thumb::URI", URI);
  out.setText("Thumb::MTime", MTimeText(Info));
  out.setText("Thumb::Size", QString::number(Info.size()));
  if (Width > 0 && Height > 0) {
    out.setText("Thumb::Image::Width", QString::number(Width));
    out.setText("Thumb::Image::Height", QString::number(Height));
  }
  out.setText("Software", "Glidescale");
  QSaveFile file(Path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  QImageWriter writer(&file, "png");
  // The lightest deflate: a thumbnail is small anyway, and writing it at the
  // default level costs as much as decoding the photo at an eighth.
  writer.setQuality(80);
  if (!writer.write(out)) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

// The image at Path when its text says it belongs to this URI and this
// modification time.
QImage ValidEntry(const QString& Path, const QString& URI, const QFileInfo& Info) {
  // Read whole: QImageReader's text() splits keys at their first colon, and
  // every key here has two.
  QImageReader reader(Path, "png");
  QImage image = reader.read();
  if (image.text("Thumb::URI") != URI || image.text("Thumb::MTime") != MTimeText(Info)) return {};
  return image;
}

}  // namespace

QString ThumbnailCacheFolder() {
  const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
  if (!cache.isEmpty() && QDir::isAbsolutePath(cache)) return cache + "/thumbnails";
  return QDir::homePath() + "/.cache/thumbnails";
}

QString ThumbnailURI(const QString& AbsolutePath) {
  return QString::fromLatin1(QUrl::fromLocalFile(AbsolutePath).toEncoded());
}

QString ThumbnailFileName(const QString& URI) {
  return QString::fromLatin1(
             QCryptographicHash::hash(URI.toUtf8(), QCryptographicHash::Md5).toHex()) +
         ".png";
}

QString ThumbnailPath(const QString& File, TThumbnailSize Size) {
  return ThumbnailCacheFolder() + "/" + SizeFolder(Size) + "/" +
         ThumbnailFileName(ThumbnailURI(QFileInfo(File).absoluteFilePath()));
}

QImage CachedThumbnail(const QString& File, TThumbnailSize Size) {
  const QFileInfo info(File);
  if (!info.isFile()) return {};
  return ValidEntry(ThumbnailPath(File, Size), ThumbnailURI(info.absoluteFilePath()), info);
}

TThumbnailResult LoadThumbnail(const QString& File, TThumbnailSize Size) {
  TThumbnailResult result;
  const QFileInfo info(File);
  if (!info.isFile()) {
    result.Error = "the file does not exist";
    return result;
  }
  const QString absolute = info.absoluteFilePath();
  const QString uri = ThumbnailURI(absolute);
  const QString name = ThumbnailFileName(uri);
  const QString cache = ThumbnailCacheFolder();
  const QString path = cache + "/" + SizeFolder(Size) + "/" + name;
  if (QImage cached = ValidEntry(path, uri, info); !cached.isNull()) {
    result.Image = cached;
    result.FromCache = true;
    return result;
  }
  const QString failPath = cache + "/" + kFailFolder + "/" + name;
  if (QFileInfo::exists(failPath) && !ValidEntry(failPath, uri, info).isNull()) {
    result.Error = "the picture could not be read";
    return result;
  }
  // The cache never holds thumbnails of its own thumbnails.
  const bool inCache = absolute.startsWith(QDir(cache).absolutePath() + "/");

  TIEBitmap picture;
  picture.SetLocation(ieMemory);
  TGlideIO io;
  io.SetIEBitmap(&picture);
  TIOParams& params = io.Params();
  bool loaded = false;
  try {
    params.JPEG_Scale = ioJPEG_AUTOCALC;
    params.LoadToWidth = params.LoadToHeight = int32_t(Size);
    params.JPEG_EnableAdjustOrientation = true;
    params.TIFF_EnableAdjustOrientation = true;
    loaded = io.LoadFromFile(QFile::encodeName(absolute).toStdString(), true);
    if (!loaded) result.Error = QString::fromStdString(io.LastError());
  } catch (const std::exception& e) {
    result.Error = QString::fromStdString(e.what());
  } catch (...) {
    result.Error = "the reader failed";
  }
  // A damaged picture still gets the thumbnail of what could be read.
  QImage image = picture.IsEmpty() ? QImage() : IEBitmapToQImage(picture);
  if (image.isNull()) {
    if (result.Error.isEmpty()) result.Error = "the picture is empty";
    if (!inCache) {
      QImage marker(1, 1, QImage::Format_ARGB32);
      marker.fill(Qt::transparent);
      Store(failPath, marker, uri, info, 0, 0);
    }
    return result;
  }
  // The size of the picture, not of the reduced decode.
  const int fullWidth = params.OriginalWidth > 0 ? params.OriginalWidth : image.width();
  const int fullHeight = params.OriginalHeight > 0 ? params.OriginalHeight : image.height();
  if (image.width() > int(Size) || image.height() > int(Size))
    image = image.scaled(int(Size), int(Size), Qt::KeepAspectRatio, Qt::SmoothTransformation);
  result.Image = image;
  if (!inCache) Store(path, image, uri, info, fullWidth, fullHeight);
  return result;
}

#pragma once
// Thumbnails shared with the rest of the desktop, as the freedesktop.org
// Thumbnail Managing Standard keeps them: $XDG_CACHE_HOME/thumbnails/normal
// (at most 128 pixels a side) and large (256), each a PNG named after the MD5
// of the file's URI, carrying Thumb::URI and Thumb::MTime so that a reader
// can tell whether it still shows the file. Pictures that cannot be read get
// an entry under fail/, so that nobody tries them again until they change.
#include <QImage>
#include <QString>

enum TThumbnailSize { ttsNormal = 128, ttsLarge = 256 };

// $XDG_CACHE_HOME/thumbnails, or ~/.cache/thumbnails.
QString ThumbnailCacheFolder();
// The file's URI as the standard asks for it: file:// and the absolute path,
// percent-encoded.
QString ThumbnailURI(const QString& AbsolutePath);
// The MD5 of the URI in lower-case hex, with ".png".
QString ThumbnailFileName(const QString& URI);
// Where the thumbnail of File of that size lives.
QString ThumbnailPath(const QString& File, TThumbnailSize Size);

struct TThumbnailResult {
  QImage Image;           // null when the picture could not be read
  bool FromCache = false;
  QString Error;
};

// The cached thumbnail when it is still that of the file, else made from the
// file (JPEGs decoded straight at a reduced scale) and stored. Thread-safe:
// files are written under a temporary name and renamed into place, so that
// readers never see half a PNG.
TThumbnailResult LoadThumbnail(const QString& File, TThumbnailSize Size);
// The cached thumbnail if it is valid for File, else a null image.
QImage CachedThumbnail(const QString& File, TThumbnailSize Size);

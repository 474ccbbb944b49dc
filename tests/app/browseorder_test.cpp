// The browse list's orders: by name, date taken, modification time and size,
// reversed, with subfolders; and the date taken read from EXIF headers.
#include "app/browseorder.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A little-endian TIFF header whose first directory holds DateTime (306) and
// an EXIF directory with DateTimeOriginal (36867) when Original is given.
Bytes ExifTiff(const std::string& DateTime, const std::string& Original) {
  Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto u16 = [&](uint16_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
  const auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  const bool exif = !Original.empty();
  const uint16_t entries = exif ? 2 : 1;
  const uint32_t after = 8 + 2 + 12 * entries + 4;  // where the values start
  u16(entries);
  u16(306), u16(2), u32(20), u32(after);
  if (exif) u16(34665), u16(4), u32(1), u32(after + 20);
  u32(0);
  std::string v = DateTime;
  v.resize(20, '\0');
  b.insert(b.end(), v.begin(), v.end());
  if (exif) {
    u16(1);
    u16(36867), u16(2), u32(20), u32(after + 20 + 2 + 12 + 4);
    u32(0);
    std::string o = Original;
    o.resize(20, '\0');
    b.insert(b.end(), o.begin(), o.end());
  }
  return b;
}

// The same block in a JPEG's APP1 segment, after an APP0.
Bytes ExifJpeg(const Bytes& Tiff) {
  Bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  const size_t length = 2 + 6 + Tiff.size();
  b.insert(b.end(), {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length)});
  b.insert(b.end(), {'E', 'x', 'i', 'f', 0, 0});
  b.insert(b.end(), Tiff.begin(), Tiff.end());
  b.insert(b.end(), {0xFF, 0xDA, 0, 2, 0xFF, 0xD9});
  return b;
}

class BrowseOrderTest : public ::testing::Test {
 protected:
  std::string Write(const QString& Name, const Bytes& Data, int AgeSeconds) {
    const QString path = dir.filePath(Name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(Data.data()), qint64(Data.size()));
    f.flush();  // a write after the time would set it anew
    f.setFileTime(QDateTime::currentDateTime().addSecs(-AgeSeconds),
                  QFileDevice::FileModificationTime);
    return QFile::encodeName(path).toStdString();
  }
  std::vector<std::string> Names(const std::vector<std::string>& Files) {
    std::vector<std::string> out;
    const std::string root = QFile::encodeName(dir.path()).toStdString() + "/";
    for (const std::string& f : Files) out.push_back(f.substr(root.size()));
    return out;
  }
  QTemporaryDir dir;
};

TEST_F(BrowseOrderTest, ReadsTheDateTakenFromJpegAndTiffHeaders) {
  const struct {
    Bytes Data;
    std::string Date;
  } cases[] = {
      {ExifJpeg(ExifTiff("2020:01:01 00:00:00", "2019:05:06 07:08:09")), "2019:05:06 07:08:09"},
      {ExifJpeg(ExifTiff("2020:01:01 00:00:00", "")), "2020:01:01 00:00:00"},
      {ExifTiff("2001:02:03 04:05:06", "2000:01:01 10:00:00"), "2000:01:01 10:00:00"},
      {Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0, 2}, ""},
      {Bytes{'B', 'M', 0, 0}, ""},
      // A segment length that runs past the data ends the walk.
      {Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I'}, ""},
  };
  int n = 0;
  for (const auto& c : cases)
    EXPECT_EQ(PhotoTakenDate(Write(QString("f%1.bin").arg(n++), c.Data, 0)), c.Date) << n;
}

TEST_F(BrowseOrderTest, EachOrderEachWayRound) {
  // Names, dates taken, ages and sizes all disagree with each other.
  Write("10.jpg", ExifJpeg(ExifTiff("", "2021:01:01 00:00:00")), 30);
  Write("2.jpg", ExifJpeg(ExifTiff("", "2019:01:01 00:00:00")), 10);
  Bytes big(5000, 0);
  big[0] = 0xFF, big[1] = 0xD8;
  Write("b.jpg", big, 20);
  Write("A.jpg", Bytes{0xFF, 0xD8}, 40);
  const std::string folder = QFile::encodeName(dir.path()).toStdString();
  using V = std::vector<std::string>;
  const struct {
    TBrowseOrder Order;
    bool Reversed;
    V Expected;
  } cases[] = {
      {TBrowseOrder::Name, false, V{"2.jpg", "10.jpg", "A.jpg", "b.jpg"}},
      {TBrowseOrder::Name, true, V{"b.jpg", "A.jpg", "10.jpg", "2.jpg"}},
      // Dated photos first; the undated after them, oldest file first.
      {TBrowseOrder::Taken, false, V{"2.jpg", "10.jpg", "A.jpg", "b.jpg"}},
      {TBrowseOrder::Modified, false, V{"A.jpg", "10.jpg", "b.jpg", "2.jpg"}},
      {TBrowseOrder::Modified, true, V{"2.jpg", "b.jpg", "10.jpg", "A.jpg"}},
      {TBrowseOrder::Size, true, V{"b.jpg", "10.jpg", "2.jpg", "A.jpg"}},
  };
  for (const auto& c : cases) {
    TBrowseArrangement how;
    how.Order = c.Order;
    how.Reversed = c.Reversed;
    EXPECT_EQ(Names(ArrangedBrowseFiles(folder, how)), c.Expected)
        << int(c.Order) << " " << c.Reversed;
  }
}

TEST_F(BrowseOrderTest, SubfoldersJoinInFolderOrderAndHiddenOnesStayOut) {
  Write("b.png", {1}, 0);
  Write("sub/a.png", {1}, 0);
  Write("sub/deeper/c.png", {1}, 0);
  Write(".hidden/d.png", {1}, 0);
  Write("sub/notes.txt", {1}, 0);
  const std::string folder = QFile::encodeName(dir.path()).toStdString();
  TBrowseArrangement how;
  EXPECT_EQ(Names(ArrangedBrowseFiles(folder, how)), std::vector<std::string>{"b.png"});
  how.Subfolders = true;
  EXPECT_EQ(Names(ArrangedBrowseFiles(folder, how)),
            (std::vector<std::string>{"b.png", "sub/a.png", "sub/deeper/c.png"}));
}

}  // namespace

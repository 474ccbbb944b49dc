#pragma once
// Writes Data to Path for a test (a fixture file it made itself); fails the
// test when the file cannot be written.
#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <cstdint>
#include <vector>

namespace gstest {

inline QString WriteFile(const QString& Path, const std::vector<uint8_t>& Data) {
  QFile f(Path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << Path.toStdString();
  f.write(reinterpret_cast<const char*>(Data.data()), qint64(Data.size()));
  return Path;
}

}  // namespace gstest

#pragma once
// Shared set-up for the pixel buffer tests: every process-wide knob the buffer
// reads is restored after each test, and file storage goes to a private
// directory that the test can inspect.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap/iebitmap.h"
#include "bitmap/iememory.h"
#include "common/platform.h"
#include "common/settings.h"

class BitmapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = IEGlobalSettings();
    char tmpl[] = "/tmp/gs-bitmap-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    IEGlobalSettings().TempPath = dir_;
    // Large enough that tests choose file storage explicitly.
    IEGlobalSettings().DefMinFileSize = int64_t{1} << 40;
  }
  void TearDown() override {
    IEGlobalSettings() = saved_;
    platform::SetTotalPhysicalMemoryOverride(-1);
    IESetMaxBlockSizeForTesting(-1);
    for (const std::string& f : DirEntries()) unlink((dir_ + "/" + f).c_str());
    rmdir(dir_.c_str());
  }

  std::vector<std::string> DirEntries() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }

  // Open descriptors of this process whose target lies in the test directory.
  std::vector<std::string> OpenFilesInDir() const {
    std::vector<std::string> targets;
    if (DIR* d = opendir("/proc/self/fd")) {
      while (dirent* e = readdir(d)) {
        char buf[4096];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
        if (n <= 0) continue;
        const std::string target(buf, static_cast<size_t>(n));
        if (target.rfind(dir_ + "/", 0) == 0) targets.push_back(target);
      }
      closedir(d);
    }
    return targets;
  }

  TIEGlobalSettings saved_;
  std::string dir_;
};

// Whether Path is Dir + "/" + Descriptor + "-" + eight upper-case hex digits +
// ".tmp" + Tail.
inline bool IsTempFileName(const std::string& Path, const std::string& Dir,
                           const std::string& Descriptor, const std::string& Tail = "") {
  const std::string head = Dir + "/" + Descriptor + "-";
  const std::string tail = ".tmp" + Tail;
  if (Path.size() != head.size() + 8 + tail.size()) return false;
  if (Path.compare(0, head.size(), head) != 0) return false;
  if (Path.compare(head.size() + 8, tail.size(), tail) != 0) return false;
  for (size_t i = head.size(); i < head.size() + 8; ++i)
    if (!std::isdigit(static_cast<unsigned char>(Path[i])) && (Path[i] < 'A' || Path[i] > 'F'))
      return false;
  return true;
}

// A recognisable byte for (x, y, channel) so misplaced rows or columns show.
inline uint8_t Pattern(int32_t x, int32_t y, int c = 0) {
  return static_cast<uint8_t>(x * 7 + y * 31 + c * 101 + 1);
}

// Writes Pattern into every pixel byte of every row.
inline void PaintPattern(TIEBitmap& b) {
  const int64_t bytes = IEBitmapRowLen(b.Width(), b.BitCount(), 8);
  for (int32_t y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int64_t i = 0; i < bytes; ++i) row[i] = Pattern(static_cast<int32_t>(i), y);
  }
}

// True when every pixel byte of the (w x h) top-left part matches Pattern at
// (x + dx, y + dy) of the pattern; reports the first difference.
inline ::testing::AssertionResult HasPattern(TIEBitmap& b, int32_t w, int32_t h,
                                             int32_t dxBytes = 0, int32_t dy = 0,
                                             int32_t x0Bytes = 0, int32_t y0 = 0) {
  const int64_t bytes = IEBitmapRowLen(w, b.BitCount(), 8);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = b.GetScanline(y0 + y);
    for (int64_t i = 0; i < bytes; ++i) {
      const uint8_t want = Pattern(static_cast<int32_t>(i + dxBytes), y + dy);
      if (row[x0Bytes + i] != want)
        return ::testing::AssertionFailure()
               << "byte " << (x0Bytes + i) << " of row " << (y0 + y) << " is "
               << int(row[x0Bytes + i]) << ", want " << int(want);
    }
  }
  return ::testing::AssertionSuccess();
}

#pragma once
// A folder of its own for each test, named after it and removed when the test
// ends, and the files a test writes there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace gstest {

class TTestFolder {
 public:
  explicit TTestFolder(const std::string& Prefix)
      : fDir(std::filesystem::temp_directory_path() /
             (Prefix + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    std::filesystem::create_directories(fDir);
  }
  ~TTestFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(fDir, ignored);
  }
  TTestFolder(const TTestFolder&) = delete;
  TTestFolder& operator=(const TTestFolder&) = delete;

  const std::filesystem::path& Dir() const { return fDir; }
  std::string Path(const std::string& Name) const { return (fDir / Name).string(); }
  // Writes Bytes to Name in the folder and returns its path.
  std::string Write(const std::string& Name, const std::vector<uint8_t>& Bytes) const {
    const std::filesystem::path p = fDir / Name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(Bytes.data()),
               static_cast<std::streamsize>(Bytes.size()));
    return p.string();
  }

 private:
  std::filesystem::path fDir;
};

}  // namespace gstest

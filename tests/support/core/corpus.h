#pragma once
// The third-party test images live beside the repository, not in it. A
// checkout without them skips the tests that read them, and says so.
#include <gtest/gtest.h>

#include <filesystem>

inline std::filesystem::path CorpusDir() { return std::filesystem::path(GS_CORPUS_DIR); }

#define GS_SKIP_WITHOUT_CORPUS(Sub)                                                     \
  do {                                                                                  \
    if (!std::filesystem::is_directory(CorpusDir() / (Sub)))                            \
      GTEST_SKIP() << "test images not found at " << (CorpusDir() / (Sub)).string();    \
  } while (false)

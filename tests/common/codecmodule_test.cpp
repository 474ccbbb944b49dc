// Decoder modules: the large codec libraries reach a process only with the
// first file that needs them, and a module that cannot be loaded fails the
// read with its name instead of taking the process down.
#include "common/codecmodule.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <vector>

#include "formats/common/moduleload.h"
#include "bitmap/iebitmap.h"
#include "io/ioparams.h"
#include "io/stream.h"

namespace {

// The shared objects the tool maps while it reads File, as the dynamic
// loader reports them (LD_DEBUG=files).
std::string LibrariesLoadedReading(const std::string& File) {
  int out[2];
  if (pipe(out) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    // The loader writes its report to stderr, which goes into the pipe; the tool's own output on
    // stdout is dropped.
    dup2(out[1], 2);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(out[0]);
    setenv("LD_DEBUG", "files", 1);
    // Returns only if the tool could not be started. _exit then ends the child without running the
    // exit handlers it inherited from the test process.
    execl(GS_TOOL_PATH, GS_TOOL_PATH, "info", File.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // While the parent holds a write end, read never reports the end of the data and the loop below
  // would hang.
  close(out[1]);
  std::string text;
  char buf[4096];
  // The pipe is emptied before waiting for the child. The other way round, a report larger than
  // the pipe's buffer would block the child while the parent waits for it.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, n);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return text;
}

// Matches the beginning of a library name, so version suffixes do not matter: "libOpenEXR-" finds
// the library whatever follows the dash.
bool Maps(const std::string& Log, const char* Library) {
  return Log.find(std::string("file=") + Library) != std::string::npos;
}

constexpr const char* kHeavy[] = {"libjxl.so", "libheif.so", "librsvg-2.so", "libraw.so",
                                  "libOpenEXR-", "libdcmjpeg.so"};

struct TCase {
  const char* File;     // below the test data folder
  const char* Library;  // the one heavy library reading it needs; nullptr: none
};

class CodecModules : public testing::TestWithParam<TCase> {};

TEST_P(CodecModules, AFileMapsOnlyTheCodecLibraryItNeeds) {
  const TCase c = GetParam();
  const std::string log = LibrariesLoadedReading(std::string(GS_TEST_DATA_DIR) + "/" + c.File);
  // The loader prints this when it runs the finalizers at a regular exit; a tool killed by a
  // signal leaves it out.
  EXPECT_NE(log.find("calling fini"), std::string::npos) << "the tool did not end normally";
  // With an empty report, every check for an absent library would pass without proving anything.
  ASSERT_NE(log.find("file="), std::string::npos) << "the loader reported nothing";
  for (const char* lib : kHeavy) {
    // Compares the text, not the pointers. A null Library makes this false for the whole list, so
    // no heavy library may show up.
    const bool wanted = c.Library && std::string(lib) == c.Library;
    EXPECT_EQ(Maps(log, lib), wanted) << c.File << ": " << lib;
  }
}

INSTANTIATE_TEST_SUITE_P(
    ByFile, CodecModules,
    testing::Values(TCase{"../../fuzz/corpus/png/c2d08.png", nullptr},
                    TCase{"jxl/good/anim3.jxl", "libjxl.so"},
                    TCase{"heif/good/alpha.avif", "libheif.so"}),
    [](const testing::TestParamInfo<TCase>& i) {
      // Test names may hold only letters, digits and underscores: "jxl/good/anim3.jxl" becomes
      // "jxl_good_anim3_jxl".
      std::string n = i.param.File;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(CodecModule, OneThatCannotBeLoadedFailsTheReadWithItsName) {
  std::string reason;
  EXPECT_EQ(IEModuleSymbol("no-such-decoder", "IEModuleLoad", reason), nullptr);
  EXPECT_NE(reason.find("libglidescale-no-such-decoder.so"), std::string::npos) << reason;

  const TIEModuleEntry<TIEModuleLoad> entry("no-such-decoder", "IEModuleLoad");
  std::vector<uint8_t> bytes(64, 0);
  TIEMemoryStream stream(bytes.data(), bytes.size());
  TIEBitmap bitmap;
  TIOParams params;
  bool aborting = false;
  std::string why;
  TProgressRec progress;
  // The load has no return value to check here; failure comes back through these two pointers, so
  // both locals must outlive the call.
  progress.Aborting = &aborting;
  progress.Reason = &why;
  IELoadThroughModule(entry, stream, bitmap, params, progress);
  EXPECT_TRUE(aborting);
  EXPECT_NE(why.find("libglidescale-no-such-decoder.so"), std::string::npos) << why;
}

TEST(CodecModule, AnEntryTheModuleLacksIsNamed) {
  std::string reason;
  EXPECT_EQ(IEModuleSymbol("jxl", "IEModuleNoSuchEntry", reason), nullptr);
  EXPECT_NE(reason.find("IEModuleNoSuchEntry"), std::string::npos) << reason;
  // Emptied so that a failure of the next lookup does not print the previous message. That lookup
  // succeeds in the same module, which shows that the first one failed for its entry and not for
  // the library.
  reason.clear();
  EXPECT_NE(IEModuleSymbol("jxl", "IEModuleLoadJXL", reason), nullptr) << reason;
}

}  // namespace

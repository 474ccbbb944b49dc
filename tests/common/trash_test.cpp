// The trash in a temporary XDG data folder: where a file and its record go,
// what the record says, unique names, putting a file back, and the trash of
// another mount.
#include "common/trash.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/support/core/testfolder.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, so the caller's comparison fails instead of
// an exception being thrown.
std::string ReadText(const std::string& Path) {
  std::ifstream in(Path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The trash of /dev/shm is one for every process on the machine: tests that
// use it take turns, whichever build or checkout runs them.
class TShmTrashTurn {
 public:
  TShmTrashTurn() : fFd(::open("/dev/shm/gs_trash_tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    // Blocks until the current holder closes its descriptor. The kernel also drops the lock when a
    // process dies, so a crashed run does not stall the next one.
    if (fFd >= 0) ::flock(fFd, LOCK_EX);
  }
  ~TShmTrashTurn() {
    if (fFd >= 0) ::close(fFd);
  }

 private:
  // Owns the descriptor and with it the lock; -1 when the lock file could not be opened.
  int fFd;
};

// Different device numbers mean that a rename between the two places cannot work, which is the
// situation the mount tests need. The numbers are compared only after both stat calls have filled
// their structures.
bool SecondFileSystemAtShm(const std::filesystem::path& Home) {
  struct stat home, shm;
  return ::stat(Home.c_str(), &home) == 0 && ::stat("/dev/shm", &shm) == 0 &&
         home.st_dev != shm.st_dev && ::access("/dev/shm", W_OK) == 0;
}

// Points XDG_DATA_HOME at a temporary folder for the length of one test, so the user's real home
// trash is not touched. The variable belongs to the whole process, hence the restore in the
// destructor.
class TrashTest : public ::testing::Test {
 protected:
  TrashTest() : folder("gs_trash_") {
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    if (old) savedData = old;
    hadData = old != nullptr;
    ::setenv("XDG_DATA_HOME", folder.Path("data").c_str(), 1);
  }
  ~TrashTest() override {
    if (hadData)
      ::setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
  }
  std::string Trash() const { return folder.Path("data") + "/Trash"; }

  gstest::TTestFolder folder;
  std::string savedData;
  // Tells a variable that was unset from one set to an empty text, so that each is restored as it
  // was.
  bool hadData = false;
};

TEST_F(TrashTest, FileAndRecordGoWhereTheTrashStandardSays) {
  fs::create_directories(folder.Path("my pics"));
  // The space and the percent sign must survive unchanged in the file names, while the record
  // holds them as %20 and %25.
  const std::string path = folder.Write("my pics/cat 50%.png", {1, 2, 3});
  TIETrashEntry entry;
  std::string error;
  ASSERT_TRUE(IEMoveToTrash(path, entry, error)) << error;

  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(entry.TrashedPath, Trash() + "/files/cat 50%.png");
  EXPECT_EQ(entry.InfoPath, Trash() + "/info/cat 50%.png.trashinfo");
  EXPECT_EQ(fs::file_size(entry.TrashedPath), 3u);
  const std::string info = ReadText(entry.InfoPath);
  // regex_match has to cover the whole text and the dot does not match a line break, so the record
  // must be exactly these three lines in this order.
  const std::regex shape(
      "\\[Trash Info\\]\nPath=(.*)\nDeletionDate=(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(info, m, shape)) << info;
  EXPECT_EQ(m[1].str(), IETrashEncodePath(path));
  EXPECT_NE(m[1].str().find("my%20pics/cat%2050%25.png"), std::string::npos) << m[1];
  // Only its owner may look into the trash.
  struct stat st;
  ASSERT_EQ(::stat((Trash() + "/files").c_str(), &st), 0);
  // Masks the group and other bits: mode 0700 gives 0, while 0750 would leave 050.
  EXPECT_EQ(st.st_mode & 077, 0u);
}

// The three files have 1, 2 and 3 bytes, so a size tells which one came back. Numbering starts at
// 2 and goes before the extension, and the record takes the name of the trashed file, not the
// original one.
TEST_F(TrashTest, SameNamesAreMadeUniqueAndComeBackToTheirOwnPlaces) {
  fs::create_directories(folder.Path("a"));
  fs::create_directories(folder.Path("b"));
  const std::string first = folder.Write("a/photo.jpg", {1});
  const std::string second = folder.Write("b/photo.jpg", {2, 2});
  const std::string third = folder.Write("photo.jpg", {3, 3, 3});
  TIETrashEntry e1, e2, e3;
  std::string error;
  ASSERT_TRUE(IEMoveToTrash(first, e1, error)) << error;
  ASSERT_TRUE(IEMoveToTrash(second, e2, error)) << error;
  ASSERT_TRUE(IEMoveToTrash(third, e3, error)) << error;
  EXPECT_EQ(fs::path(e1.TrashedPath).filename(), "photo.jpg");
  EXPECT_EQ(fs::path(e2.TrashedPath).filename(), "photo.2.jpg");
  EXPECT_EQ(fs::path(e3.TrashedPath).filename(), "photo.3.jpg");
  EXPECT_EQ(fs::path(e2.InfoPath).filename(), "photo.2.jpg.trashinfo");

  // The middle one is restored first, which shows that an entry leads to its own place whatever
  // the order of deletion.
  ASSERT_TRUE(IERestoreFromTrash(e2, error)) << error;
  EXPECT_EQ(fs::file_size(second), 2u);
  EXPECT_FALSE(fs::exists(e2.TrashedPath));
  EXPECT_FALSE(fs::exists(e2.InfoPath));

  // A new file took the old name meanwhile: nothing is overwritten.
  folder.Write("a/photo.jpg", {9, 9, 9, 9});
  EXPECT_FALSE(IERestoreFromTrash(e1, error));
  // Four bytes belong to the new file; the trashed one had a single byte. The refused restore also
  // keeps the trashed file and its record, so nothing is lost.
  EXPECT_EQ(fs::file_size(first), 4u);
  EXPECT_TRUE(fs::exists(e1.TrashedPath));
  EXPECT_TRUE(fs::exists(e1.InfoPath));
}

TEST_F(TrashTest, AMissingFileIsRefusedWithoutARecord) {
  TIETrashEntry entry;
  std::string error;
  EXPECT_FALSE(IEMoveToTrash(folder.Path("nothing.png"), entry, error));
  EXPECT_FALSE(error.empty());
  // The info folder may exist or not, but it must not hold a record for a file that was never
  // moved.
  EXPECT_TRUE(!fs::exists(Trash() + "/info") || fs::is_empty(Trash() + "/info"));
}

// Slashes stay as separators. Other text is encoded byte by byte, so the two UTF-8 bytes of an
// accented letter become two escapes, %C3%A9.
TEST(TrashNames, PathsArePercentEncodedBothWays) {
  const struct {
    const char* Plain;
    const char* Encoded;
  } cases[] = {
      {"/home/u/a.png", "/home/u/a.png"},
      {"/p/with space.jpg", "/p/with%20space.jpg"},
      {"/p/100%.gif", "/p/100%25.gif"},
      {"/p/#?&=+.png", "/p/%23%3F%26%3D%2B.png"},
      {"/p/caf\xC3\xA9.tif", "/p/caf%C3%A9.tif"},
      {"/p/new\nline", "/p/new%0Aline"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IETrashEncodePath(c.Plain), c.Encoded);
    EXPECT_EQ(IETrashDecodePath(c.Encoded), c.Plain);
  }
  // An escape cut short at the end of the text is kept as it stands.
  EXPECT_EQ(IETrashDecodePath("/cut%2"), "/cut%2");
}

// In POSIX TZ strings the sign is reversed, so "UTC-2" is ahead of UTC. Each change of the
// variable needs tzset to take effect.
TEST(TrashNames, DeletionDateIsLocalTimeToTheSecond) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  ::setenv("TZ", "UTC-2", 1);  // two hours east of UTC
  ::tzset();
  EXPECT_EQ(IETrashDeletionDate(0), "1970-01-01T02:00:00");
  // This is 22:13:20 UTC on 14 November, so the two hours also carry the date into the next day.
  EXPECT_EQ(IETrashDeletionDate(1700000000), "2023-11-15T00:13:20");
  if (old)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

// A file on a mount other than the home folder's goes to that mount's own
// trash, by rename, with a Path relative to the mount.
TEST_F(TrashTest, AFileOnAnotherMountGoesToThatMountsTrash) {
  if (!SecondFileSystemAtShm(folder.Dir()))
    GTEST_SKIP() << "no second writable file system at /dev/shm";
  // Taken before the look at the trash folder below, so that another test cannot create or remove
  // it in between.
  TShmTrashTurn turn;
  const std::string trash = "/dev/shm/.Trash-" + std::to_string(::getuid());
  // Decides the cleanup: a trash that was there before may hold other files and is left in place.
  const bool trashExisted = fs::exists(trash);
  const std::string sub = "/dev/shm/gs_trash_" + std::to_string(::getpid());
  fs::create_directories(sub);
  const std::string path = sub + "/on shm.png";
  // The temporary stream closes at the end of the statement, so the byte is on the file before the
  // move.
  std::ofstream(path) << "x";

  TIETrashEntry entry;
  std::string error;
  ASSERT_TRUE(IEMoveToTrash(path, entry, error)) << error;
  EXPECT_EQ(fs::path(entry.TrashedPath).parent_path(), fs::path(trash) / "files");
  const std::string info = ReadText(entry.InfoPath);
  EXPECT_NE(info.find("\nPath=gs_trash_" + std::to_string(::getpid()) + "/on%20shm.png\n"),
            std::string::npos)
      << info;
  EXPECT_FALSE(fs::exists(Trash() + "/files/on shm.png"));
  ASSERT_TRUE(IERestoreFromTrash(entry, error)) << error;
  EXPECT_TRUE(fs::exists(path));

  std::error_code ignored;
  fs::remove_all(sub, ignored);
  if (!trashExisted) fs::remove_all(trash, ignored);
}

// When the mount's own trash cannot be made (here a plain file stands where
// it would go), the file is copied to the home trash, keeping its time, and
// the original removed; restoring copies it back.
TEST_F(TrashTest, WithoutAUsableMountTrashTheFileIsCopiedHome) {
  if (!SecondFileSystemAtShm(folder.Dir()))
    GTEST_SKIP() << "no second writable file system at /dev/shm";
  TShmTrashTurn turn;
  const std::string blocker = "/dev/shm/.Trash-" + std::to_string(::getuid());
  // An existing trash would be used instead of the fallback, and the blocker could not take its
  // place.
  if (fs::exists("/dev/shm/.Trash") || fs::exists(blocker))
    GTEST_SKIP() << "/dev/shm already has a trash";
  std::ofstream(blocker) << "not a folder";
  const std::string sub = "/dev/shm/gs_trash_copy_" + std::to_string(::getpid());
  fs::create_directories(sub);
  const std::string path = sub + "/photo.png";
  std::ofstream(path) << "pixels";
  // Five hours back, so a copy that merely got the current time cannot pass for one that kept the
  // original's.
  const fs::file_time_type written = fs::last_write_time(path) - std::chrono::hours(5);
  fs::last_write_time(path, written);

  TIETrashEntry entry;
  std::string error;
  // Kept in a variable instead of an ASSERT, which would leave the test here and skip the cleanup.
  // The blocking file would then stay in /dev/shm and make later runs skip this test.
  const bool trashed = IEMoveToTrash(path, entry, error);
  EXPECT_TRUE(trashed) << error;
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(entry.TrashedPath, Trash() + "/files/photo.png");
  if (trashed) {
    EXPECT_EQ(fs::file_size(entry.TrashedPath), 6u);
    EXPECT_EQ(fs::last_write_time(entry.TrashedPath), written);
    // In the home trash the record holds the absolute path, unlike the mount's own trash, where it
    // is relative to the mount.
    EXPECT_NE(ReadText(entry.InfoPath).find("\nPath=" + path + "\n"), std::string::npos);
    EXPECT_TRUE(IERestoreFromTrash(entry, error)) << error;
    EXPECT_EQ(ReadText(path), "pixels");
    EXPECT_FALSE(fs::exists(entry.TrashedPath));
  }
  // The error_code overloads do not throw, so a failed removal neither fails the test nor stops
  // the next step.
  std::error_code ignored;
  fs::remove_all(sub, ignored);
  fs::remove(blocker, ignored);
}

}  // namespace

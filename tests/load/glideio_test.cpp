/*
 * Drives TGlideIO through whole loads, from files in a temporary folder or from memory streams,
 * and checks what reaches the picture, the parameters, the error text and the attached view. A
 * load normally announces its start to the view, decodes into the view's bitmap and then announces
 * the update and the finish. In asynchronous mode a worker decodes while the notifications wait in
 * the fake view's queue, so a test calls WaitThreads first and RunPosted second. The last two
 * tests run without a view, where the component uses a bitmap of its own or one handed to it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bitmap/colorprofile.h"
#include "bitmap/iebitmap.h"
#include "common/exception.h"
#include "load/fileformats.h"
#include "load/glideio.h"
#include "io/ioparams.h"
#include "io/stream.h"
#include "load/viewlink.h"
#include "tests/formats/bmp/bmp_builder.h"
#include "support/core/testfolder.h"

namespace fs = std::filesystem;

namespace {

// A view as the input component sees it: records every notification and
// queues what a worker thread posts until the test runs it.
class FakeView : public TIEIOViewLink {
 public:
  TIEBitmap Picture;
  // Set to false, this makes IOTargetBitmap return nullptr, as for a view whose active layer holds
  // no bitmap.
  bool HasPicture = true;
  bool Async = false;
  int Updates = 0;
  int ImageChanges = 0;
  int ClearModified = 0;
  // The kinds are kept in order of arrival, so a test can compare the exact sequence and notice a
  // doubled or missing notification.
  std::vector<int> Started, Finished;
  std::deque<std::function<void()>> Posted;
  // Guards Posted alone, because a worker may append to it while the test thread takes tasks out.
  std::mutex Lock;

  TIEBitmap* IOTargetBitmap() override { return HasPicture ? &Picture : nullptr; }
  void IOUpdateView() override { ++Updates; }
  void IOImageChanged() override { ++ImageChanges; }
  void IOClearModified() override { ++ClearModified; }
  void IOStartWork(int Kind) override { Started.push_back(Kind); }
  void IOFinishWork(int Kind) override { Finished.push_back(Kind); }
  bool IOAsyncLoading() override { return Async; }
  void PostToViewThread(std::function<void()> Task) override {
    std::lock_guard l(Lock);
    Posted.push_back(std::move(Task));
  }
  void RunPosted() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard l(Lock);
      // The queue is emptied under the lock but run without it: a task that posts again would
      // otherwise deadlock on the non-recursive mutex. Such a new task waits for the next
      // RunPosted.
      tasks.swap(Posted);
    }
    for (auto& t : tasks) t();
  }
};

class GlideIOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    io_.SetAttachedView(&view_);
    // The starting picture is 5 wide and the sample file 3, so a width of 5 after a load shows
    // that the picture was left alone.
    ASSERT_TRUE(view_.Picture.Allocate(5, 5, ie24RGB, 0));
  }

  std::string Write(const std::string& name, const bmptest::Bytes& bytes) {
    return folder_.Write(name, bytes);
  }
  std::string WriteText(const std::string& name, const std::string& text) {
    return Write(name, bmptest::Bytes(text.begin(), text.end()));
  }
  static bmptest::Bytes SmallBmp() {
    bmptest::BmpSpec s;
    s.Width = 3;
    s.Height = 2;
    s.Pixels = bmptest::Rows(3, 24, {{1, 2, 3}, {4, 5, 6}});
    return bmptest::BuildBmp(s);
  }

  gstest::TTestFolder folder_{"gs_glideio_"};
  // A reference into folder_, which therefore has to be declared first.
  const fs::path& dir_ = folder_.Dir();
  FakeView view_;
  // Declared after view_ so that it is destroyed before it: the destructor waits for a running
  // worker, which still needs the view and its picture.
  TGlideIO io_;
};

TEST_F(GlideIOTest, BmpByExtensionLoadsIntoTheViewsPicture) {
  const std::string name = Write("picture.bmp", SmallBmp());
  std::vector<int> progress;
  io_.OnProgress = [&](TGlideIO* sender, int per) {
    EXPECT_EQ(sender, &io_);
    progress.push_back(per);
  };
  int finished = 0;
  io_.OnFinishWork = [&](TGlideIO*) {
    ++finished;
    // The finish event fires while the task is still ietLoading; the reset to ietUnknown, checked
    // at the end of the test, comes after it.
    EXPECT_EQ(io_.ProgressTask(), ietLoading);
  };
  ASSERT_TRUE(io_.LoadFromFile(name, true)) << io_.LastError();
  EXPECT_FALSE(io_.Aborting());
  EXPECT_EQ(io_.LastError(), "");
  EXPECT_EQ(view_.Picture.Width(), 3);
  EXPECT_EQ(view_.Picture.Height(), 2);
  // BMP stores its rows bottom up, so the second row given in SmallBmp, which begins with 4,
  // becomes scanline 0.
  EXPECT_EQ(view_.Picture.GetScanline(0)[0], 4);
  EXPECT_FALSE(view_.Picture.Modified());
  EXPECT_EQ(io_.Params().Filename, name);
  EXPECT_EQ(io_.Params().FileType, ioBMP);
  EXPECT_EQ(view_.Updates, 1);
  EXPECT_EQ(view_.ImageChanges, 1);
  EXPECT_EQ(view_.ClearModified, 1);
  EXPECT_EQ(view_.Started, (std::vector<int>{ieftBeforeLoad}));
  EXPECT_EQ(view_.Finished, (std::vector<int>{ieftAfterLoad}));
  EXPECT_EQ(finished, 1);
  // Fatal, since back() on an empty vector is undefined.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  EXPECT_EQ(io_.ProgressTask(), ietUnknown);
}

// The colour profile of the picture shown before must not colour the next.
TEST_F(GlideIOTest, ALoadDropsThePreviousPicturesProfile) {
  const std::string name = Write("picture.bmp", SmallBmp());
  // The old picture already has the 3 x 2 size of the file, so the profile must be dropped even
  // when the dimensions do not change.
  view_.Picture.Allocate(3, 2, ie24RGB);
  auto profile = std::make_unique<TIEICC>();
  profile->Raw = {1, 2, 3};
  view_.Picture.SetColorProfile(std::move(profile));
  ASSERT_TRUE(io_.LoadFromFile(name, true)) << io_.LastError();
  EXPECT_EQ(view_.Picture.ColorProfile(), nullptr);
}

TEST_F(GlideIOTest, AnUnknownExtensionFallsBackToTheContent) {
  const std::string name = Write("picture.data", SmallBmp());
  EXPECT_TRUE(io_.LoadFromFile(name, true)) << io_.LastError();
  EXPECT_EQ(io_.Params().FileType, ioBMP);
  EXPECT_EQ(view_.Picture.Width(), 3);
  // Without the content fallback the extension alone decides.
  view_.Picture.Allocate(5, 5, ie24RGB, 0);
  EXPECT_FALSE(io_.LoadFromFile(name, false));
  EXPECT_EQ(io_.LastError(), "no reader for this file type");
  EXPECT_EQ(view_.Picture.Width(), 5);
}

TEST_F(GlideIOTest, PlainTextFileLoadsNothing) {
  const std::string name = WriteText("notes.txt", "hello, world\n");
  // A marker value: when no reader is found, the load must leave the earlier file name in place.
  io_.Params().Filename = "before";
  EXPECT_FALSE(io_.LoadFromFile(name, true));
  EXPECT_TRUE(io_.Aborting());
  EXPECT_EQ(io_.LastError(), "no reader for this file type");
  EXPECT_EQ(view_.Picture.Width(), 5);
  EXPECT_EQ(io_.Params().Filename, "before");
  EXPECT_TRUE(view_.Started.empty());
  // No reader was chosen, so the view hears of the abort without a preceding ieftBeforeLoad. A
  // reader that starts and then fails reports ieftAfterLoad instead, as the damaged BMP shows.
  EXPECT_EQ(view_.Finished, (std::vector<int>{ieftAborted}));
  EXPECT_EQ(view_.Updates, 0);
}

TEST_F(GlideIOTest, DamagedBmpFailsWithAReasonAfterAFullLoadStep) {
  bmptest::Bytes file = SmallBmp();
  // Twenty bytes keep the 14-byte file header with its BM signature and cut the info header after
  // 6 bytes, so the file is still recognised as a BMP but cannot be decoded.
  file.resize(20);
  const std::string name = Write("broken.bmp", file);
  EXPECT_FALSE(io_.LoadFromFile(name, true));
  EXPECT_TRUE(io_.Aborting());
  EXPECT_EQ(io_.LastError(), "the BMP header is damaged");
  EXPECT_EQ(io_.Params().Filename, name);  // stamped also on failure
  EXPECT_EQ(io_.Params().FileType, ioBMP);
  EXPECT_EQ(view_.Started, (std::vector<int>{ieftBeforeLoad}));
  // The content says BMP too, so no second reader runs.
  EXPECT_EQ(view_.Finished, (std::vector<int>{ieftAfterLoad}));
  // A successful load afterwards clears the reason.
  ASSERT_TRUE(io_.LoadFromFile(Write("good.bmp", SmallBmp()), true));
  EXPECT_EQ(io_.LastError(), "");
}

TEST_F(GlideIOTest, ImageIndexSuffix) {
  const std::string name = Write("picture.bmp", SmallBmp());
  // The part after the double colon sets the image index and is cut off before the file is opened
  // and its name stored. The index is not checked against this single-picture file: 2 loads as
  // well.
  ASSERT_TRUE(io_.LoadFromFile(name + "::2", true));
  EXPECT_EQ(io_.Params().ImageIndex(), 2);
  EXPECT_EQ(io_.Params().Filename, name);
  ASSERT_TRUE(io_.LoadFromFile(name, true));
  EXPECT_EQ(io_.Params().ImageIndex(), 2);  // kept for later loads
  ASSERT_TRUE(io_.LoadFromFile(name + "::x", true));
  // A suffix that is not a number sets the index to 0, whereas a missing suffix leaves the old
  // index standing.
  EXPECT_EQ(io_.Params().ImageIndex(), 0);
  ASSERT_TRUE(io_.LoadFromFile(name + "::7", ioBMP));
  EXPECT_EQ(io_.Params().ImageIndex(), 7);
}

TEST_F(GlideIOTest, EmptyNameAndUnknownFormat) {
  EXPECT_FALSE(io_.LoadFromFile("", true));
  EXPECT_TRUE(io_.Aborting());
  EXPECT_EQ(view_.Finished, (std::vector<int>{ieftAborted}));
  view_.Finished.clear();
  EXPECT_FALSE(io_.LoadFromFile("", ioBMP));
  EXPECT_EQ(view_.Finished, (std::vector<int>{ieftAborted}));
  view_.Finished.clear();

  const std::string name = Write("picture.bmp", SmallBmp());
  // The failures above left the flag set; clearing it shows that the next call sets it by itself.
  io_.SetAborting(false);
  EXPECT_FALSE(io_.LoadFromFileFormat(name, ioUnknown));
  EXPECT_TRUE(io_.Aborting());
  // Unlike the empty name, an unknown format is turned down without any notification to the view.
  EXPECT_TRUE(view_.Finished.empty());
  EXPECT_EQ(view_.Picture.Width(), 5);
  EXPECT_EQ(io_.Params().Filename, "");
  EXPECT_TRUE(io_.LoadFromFileFormat(name, ioBMP));
}

TEST_F(GlideIOTest, FileThatCannotBeOpened) {
  const std::string missing = (dir_ / "missing.bmp").string();
  try {
    io_.LoadFromFile(missing, true);
    // FAIL returns from the test at once, so the checks after the try block run only when the
    // exception was thrown.
    FAIL() << "no exception";
  } catch (const EIEFileError& e) {
    EXPECT_STREQ(e.what(), "cannot open file: No such file or directory");
    EXPECT_EQ(e.FileName(), missing);
  }
  EXPECT_EQ(io_.LastError(), "cannot open file: No such file or directory");
  // Opening comes before the start notification, so a view never sees work begin on a file that
  // could not be opened.
  EXPECT_TRUE(view_.Started.empty());
  // Without a known extension nothing is opened; the reason still says why.
  EXPECT_FALSE(io_.LoadFromFile((dir_ / "missing.xyz").string(), true));
  EXPECT_EQ(io_.LastError(), "cannot open file: No such file or directory");
  // folder.bmp does not exist, so the path cannot be resolved although it reads like the folder
  // itself.
  EXPECT_THROW(io_.LoadFromFile(dir_.string() + "/folder.bmp/..", ioBMP), EIEFileError);
}

TEST_F(GlideIOTest, TypesWithoutADecoderFail) {
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {
      {"a.emf", "no reader for this file type"},
      {"a.wmf", "no reader for this file type"}, {"a.pdf", "no reader for this file type"},
      {"a.avi", "no reader for this file type"}, {"a.mp4", "no reader for this file type"},
      {"a.ien", "no reader for this file type"}, {"a.eps", "this file type cannot be read"}};
  for (const auto& c : cases) {
    // The text matches no known signature, so the content check cannot rescue a load that the
    // extension has already failed.
    const std::string name = WriteText(c.name, "content");
    view_.Finished.clear();
    EXPECT_FALSE(io_.LoadFromFile(name, true)) << c.name;
    EXPECT_TRUE(io_.Aborting()) << c.name;
    EXPECT_EQ(io_.LastError(), c.reason) << c.name;
    EXPECT_EQ(view_.Picture.Width(), 5) << c.name;
    // Asks just for some closing notification, not for a particular kind.
    EXPECT_FALSE(view_.Finished.empty()) << c.name;
  }
}

// Vector-object and layer files are a misuse without their component: the
// window reports the exception.
TEST_F(GlideIOTest, VectorFilesRaise) {
  for (const char* name : {"a.iev", "a.all"}) {
    const std::string file = WriteText(name, "content");
    view_.Finished.clear();
    try {
      io_.LoadFromFile(file, true);
      // Unlike FAIL this does not leave the test, so the second file name is still tried.
      ADD_FAILURE() << name << ": no exception";
    } catch (const EIEException& e) {
      EXPECT_STREQ(e.what(), "Vector objects are unavailable") << name;
    }
    // The exception does not skip the bookkeeping: the flag, the reason and the closing
    // notification are in place by the time the caller catches it.
    EXPECT_TRUE(io_.Aborting()) << name;
    EXPECT_EQ(io_.LastError(), "Vector objects are unavailable") << name;
    EXPECT_EQ(view_.Picture.Width(), 5) << name;
    EXPECT_FALSE(view_.Finished.empty()) << name;
  }
}

// The scheme is recognised in either case and wins over the .bmp extension. The .invalid domain is
// reserved and does not resolve, so the outcome cannot depend on a network.
TEST_F(GlideIOTest, UrlsAreNotDownloaded) {
  for (const char* url : {"http://example.invalid/a.bmp", "HTTPS://example.invalid/a.bmp",
                          "ftp://example.invalid/a.bmp"}) {
    EXPECT_FALSE(io_.LoadFromFile(url, true)) << url;
    EXPECT_TRUE(io_.Aborting());
    EXPECT_EQ(io_.LastError(), "pictures named by a URL are not downloaded");
  }
}

TEST_F(GlideIOTest, MissingTargetBuffer) {
  view_.HasPicture = false;
  const std::string name = Write("picture.bmp", SmallBmp());
  try {
    io_.LoadFromFile(name, true);
    FAIL();
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Active layer does not contain a bitmap");
  }
}

// A stream has no name, so Filename stays empty. Each load gets a fresh stream because the
// previous one has already been read.
TEST_F(GlideIOTest, StreamLoads) {
  TIEMemoryStream s(SmallBmp());
  ASSERT_TRUE(io_.LoadFromStream(s, ioBMP));
  EXPECT_EQ(io_.Params().Filename, "");
  EXPECT_EQ(io_.Params().FileType, ioBMP);
  EXPECT_EQ(view_.Picture.Width(), 3);
  // Without a type the content decides.
  TIEMemoryStream t(SmallBmp());
  EXPECT_TRUE(io_.LoadFromStream(t, ioUnknown));
  EXPECT_EQ(io_.Params().FileType, ioBMP);
  TIEMemoryStream u(bmptest::Bytes{'x', 'y', 'z'});
  EXPECT_FALSE(io_.LoadFromStream(u, ioUnknown));
  EXPECT_TRUE(io_.Aborting());
}

TEST_F(GlideIOTest, AlphaOfA32BitFileBecomesTheAlphaChannel) {
  bmptest::BmpSpec s;
  s.Width = 2;
  s.BitCount = 32;
  // One row of two pixels in the order blue, green, red, alpha; the first alpha value is 0x40 and
  // the second 0xFF.
  s.Pixels = {1, 2, 3, 0x40, 4, 5, 6, 0xFF};
  ASSERT_TRUE(io_.LoadFromFile(Write("alpha.bmp", bmptest::BuildBmp(s)), true));
  ASSERT_TRUE(view_.Picture.HasAlphaChannel());
  EXPECT_EQ(view_.Picture.AlphaChannel()->GetScanline(0)[0], 0x40);
  EXPECT_TRUE(io_.Params().BMP_HandleTransparency);
  // The next load removes it again.
  ASSERT_TRUE(io_.LoadFromFile(Write("plain.bmp", SmallBmp()), true));
  EXPECT_FALSE(view_.Picture.HasAlphaChannel());
  EXPECT_FALSE(io_.Params().BMP_HandleTransparency);
}

TEST_F(GlideIOTest, ExternalFormatRunsItsOwnReader) {
  auto info = std::make_unique<TIEFileFormatInfo>();
  info->FileType = 9100;
  info->FullName = "Test Pictures";
  info->Extensions = "GSX";
  std::string seenName;
  // The reader captures seenName by reference, and the table outlives this test, so the entry has
  // to be removed before the function returns.
  info->ReadFunction = [&](TIEStream& s, TIEBitmap& b, TIOParams& p, TProgressRec& pr, bool) {
    seenName = p.Filename;  // stamped before the reader runs
    uint8_t v = 0;
    s.Read(&v, 1);
    b.Allocate(1, 1, ie8g, v);
    // A reader reports failure by setting this flag. It gives no reason of its own here, so the
    // component supplies "the file is damaged".
    if (v == 0) *pr.Aborting = true;
  };
  IERegisterExternalFormat(std::move(info));
  const std::string name = WriteText("x.gsx", "\x07");
  EXPECT_TRUE(io_.LoadFromFile(name, true));
  EXPECT_EQ(seenName, name);
  EXPECT_EQ(io_.Params().FileType, 9100);
  EXPECT_EQ(view_.Picture.GetScanline(0)[0], 7);
  // The string is built from a count and a character because a "\0" literal would convert to an
  // empty string and the file would hold no byte at all.
  EXPECT_FALSE(io_.LoadFromFile(WriteText("y.gsx", std::string(1, '\0')), true));
  EXPECT_EQ(io_.LastError(), "the file is damaged");
  // The checks after the registration are all EXPECT, so a failed one still reaches this removal.
  IEUnregisterFormat(9100);
}

TEST_F(GlideIOTest, FileTypeFromExtension) {
  // The file must really exist: a path that runs through an existing archive is judged by the
  // archive's extension, while the same shape with absent.zip is judged by its last part and gives
  // ioBMP. The two bytes of content are enough, as no valid archive is needed.
  const std::string archive = WriteText("pictures.zip", "PK");
  const struct {
    std::string name;
    TIOFileType type;
  } cases[] = {{"a.BMP", ioBMP},
               {"/x/y.dib", ioBMP},
               {"clip.MPG", ioMPEG},
               {"clip.mkv", ioMPEG},
               {"clip.wmv", ioWMV},
               {"clip.avi", ioUnknown},
               {"notes.txt", ioUnknown},
               {"/dir.bmp/file", ioUnknown},
               {archive + "/inside.bmp", ioUnknown},  // the archive's own name counts
               {(dir_ / "absent.zip/inside.bmp").string(), ioBMP}};
  for (const auto& c : cases) EXPECT_EQ(TGlideIO::FileTypeFromExtension(c.name), c.type) << c.name;
}

TEST_F(GlideIOTest, AsynchronousLoadPostsToTheView) {
  const std::string name = Write("picture.bmp", SmallBmp());
  // The view's answer selects the background load; the test does not set AsyncMode itself.
  view_.Async = true;
  ASSERT_TRUE(io_.LoadFromFile(name, true));
  // The worker writes to the picture and the component's state, so neither may be read before this
  // returns.
  io_.WaitThreads();
  EXPECT_FALSE(io_.AsyncMode);  // restored after the load
  // The worker decoded into the picture but told the view nothing directly.
  EXPECT_EQ(view_.Picture.Width(), 3);
  EXPECT_EQ(view_.Updates, 0);
  EXPECT_TRUE(view_.Finished.empty());
  // Stands in for the view's own thread: the notifications counted below are delivered during this
  // call.
  view_.RunPosted();
  EXPECT_EQ(view_.Updates, 1);
  EXPECT_EQ(view_.ImageChanges, 1);
  EXPECT_EQ(view_.Started, (std::vector<int>{ieftBeforeLoad}));
  EXPECT_EQ(view_.Finished, (std::vector<int>{ieftAfterLoad}));
  EXPECT_FALSE(io_.Aborting());
}

TEST_F(GlideIOTest, AsynchronousFailuresKeepTheirReason) {
  view_.Async = true;
  // The result is ignored because the outcome is known only once the worker is done. The exception
  // that the synchronous load throws for a missing file must not escape here; its text survives in
  // LastError.
  io_.LoadFromFile((dir_ / "missing.bmp").string(), true);
  io_.WaitThreads();
  EXPECT_TRUE(io_.Aborting());
  EXPECT_EQ(io_.LastError(), "cannot open file: No such file or directory");
}

TEST_F(GlideIOTest, PostedTasksOutlivingTheComponentDoNothing) {
  const std::string name = Write("picture.bmp", SmallBmp());
  view_.Async = true;
  {
    // A local component instead of io_, so that it is gone while its tasks still sit in the view's
    // queue. Those tasks have to notice this and leave the view untouched.
    TGlideIO io;
    io.SetAttachedView(&view_);
    ASSERT_TRUE(io.LoadFromFile(name, true));
  }  // the destructor waits for the worker
  view_.RunPosted();
  EXPECT_EQ(view_.Updates, 0);
}

TEST(GlideIOOwnBuffer, LoadsIntoItsOwnBufferWithoutAView) {
  TGlideIO io;
  bmptest::BmpSpec s;
  s.Width = 4;
  s.Pixels = bmptest::Rows(4, 24, {{}});
  TIEMemoryStream stream(bmptest::BuildBmp(s));
  io.AsyncMode = true;  // ignored: the component owns its buffer
  ASSERT_TRUE(io.LoadFromStreamBMP(stream));
  EXPECT_EQ(io.IEBitmap()->Width(), 4);
  TIEBitmap mine;
  // From here on loads go into the caller's bitmap instead of the component's own.
  io.SetIEBitmap(&mine);
  TIEMemoryStream again(bmptest::BuildBmp(s));
  ASSERT_TRUE(io.LoadFromStreamBMP(again));
  EXPECT_EQ(mine.Width(), 4);
}

TEST(GlideIOOwnBuffer, AdjustDpiEqualisesTheResolution) {
  TGlideIO io;
  bmptest::BmpSpec s;
  s.Width = 4;
  s.Height = 2;
  s.Pixels = bmptest::Rows(4, 24, {{}, {}});
  bmptest::Bytes file = bmptest::BuildBmp(s);
  // 100 dpi across (3937 pixels per metre), 50 dpi down.
  const uint32_t x = 3937, y = 1969;
  // The resolution fields lie 24 and 28 bytes into the info header, which follows the 14-byte file
  // header. They are little-endian, so copying the integers as they are assumes a little-endian
  // host.
  std::memcpy(&file[14 + 24], &x, 4);
  std::memcpy(&file[14 + 28], &y, 4);
  io.AutoAdjustDPI = true;
  TIEMemoryStream stream(file);
  ASSERT_TRUE(io.LoadFromStreamBMP(stream));
  EXPECT_EQ(io.IEBitmap()->Width(), 4);
  // The lower resolution is raised to the higher one by stretching that axis: 2 rows at 50 dpi
  // become 2 * 100 / 50 = 4 rows at 100 dpi, while the width stays as it was.
  EXPECT_EQ(io.IEBitmap()->Height(), 4);
  EXPECT_EQ(io.Params().DpiY(), 100);
}

}  // namespace

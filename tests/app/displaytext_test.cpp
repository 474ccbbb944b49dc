/*
 * Checks the text helpers of the main window: grouping digits, splitting a path and turning a
 * filter list into Qt name filters. They are plain functions from input to result, so the tests
 * need no window and mostly run through tables of cases, naming the failing input in the message.
 * The filter list is a string of description and pattern fields separated by bars.
 */
#include "app/displaytext.h"

#include <gtest/gtest.h>

#include <limits>

#include "app/form1.h"

// The sign is not a digit to group: -123 must not turn into "-,123".
TEST(DisplayText, FormatThousandsGroupsByThreeFromTheRight) {
  struct Case {
    qint64 n;
    const char* expected;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {3000, "3,000"},
      {999999, "999,999"},
      {1234567, "1,234,567"},
      {-1234, "-1,234"},
      {-123, "-123"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatThousands(c.n, ","), c.expected) << c.n;
  EXPECT_EQ(FormatThousands(1234567, "."), "1.234.567");
  EXPECT_EQ(FormatThousands(1234567, ""), "1234567");
  // The smallest qint64 has no positive counterpart, so negating it first would overflow.
  EXPECT_EQ(FormatThousands(std::numeric_limits<qint64>::min(), ","), "-9,223,372,036,854,775,808");
}

// A file in the root keeps "/" as its folder, while a bare name has an empty one. A trailing slash
// means an empty name.
TEST(DisplayText, PathPartsSplitAtTheLastSlash) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
  } cases[] = {
      {"/pics/cat.png", "/pics", "cat.png"},
      {"/home/ann/My Pictures/a.b.jpg", "/home/ann/My Pictures", "a.b.jpg"},
      {"/cat.png", "/", "cat.png"},
      {"cat.png", "", "cat.png"},
      {"/pics/", "/pics", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathFolder(c.path), c.folder) << c.path;
    EXPECT_EQ(PathFileName(c.path), c.name) << c.path;
  }
}

TEST(DisplayText, FilterListBecomesNameFiltersThatKeepEachDescription) {
  const QStringList filters = NameFiltersFromFilterList(kOpenImageDialogFilter);
  ASSERT_EQ(filters.size(), 28);
  EXPECT_TRUE(filters[0].startsWith("Common Graphic Files (*.tif;*.gif;*.jpg;*.pcx;"));
  EXPECT_TRUE(
      filters[0].endsWith("*.mpg;*.wmv) (*.tif *.gif *.jpg *.pcx *.bmp *.ico *.cur *.png "
                          "*.dcm *.wmf *.emf *.tga *.pxm *.wbmp *.jp2 *.j2k *.dcx *.crw "
                          "*.psd *.iev *.lyr *.all *.wdp *.avi *.mpg *.wmv)"));
  // The pattern "*.*" becomes "*", which also matches names without a dot.
  EXPECT_EQ(filters[1], "All Files (*.*) (*)");
  EXPECT_EQ(filters[2], "JPEG Bitmap (*.jpg;*.jpeg;*.jpe;*.jif) (*.jpg *.jpeg *.jpe *.jif)");
  EXPECT_EQ(filters[14],
            "Portable Pixmap, GrayMap, BitMap (*.pxm;*.ppm;*.pgm;*.pbm) "
            "(*.pxm *.ppm *.pgm *.pbm)");
  EXPECT_EQ(filters.last(), "Windows Media Video (*.wmv) (*.wmv)");
}

TEST(DisplayText, FilterListSkipsPairsWithoutPatterns) {
  // "Empty" has an empty pattern field and "Dangling" has none, so both are dropped.
  EXPECT_EQ(NameFiltersFromFilterList("A (*.a)|*.a|Empty||Dangling"), QStringList{"A (*.a) (*.a)"});
  EXPECT_TRUE(NameFiltersFromFilterList("").isEmpty());
}

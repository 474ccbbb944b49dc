// Natural name order and the browse list's choice of files to try.
#include "load/browselist.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(NaturalOrder, SortsNamesAsTheyAreRead) {
  struct Case {
    const char* Less;
    const char* More;
  };
  const Case cases[] = {
      {"2.png", "10.png"},
      {"img9", "img10"},
      {"img2b", "img10a"},
      {"a.png", "B.png"},   // case does not split the alphabet
      {"7.png", "07.png"},  // equal values: the shorter run first, never a tie
      {"B.png", "b.png"},   // equal but for case: bytes decide
      {"x", "x1"},
      {"x99999999999999999999", "x100000000000000000000"},  // beyond any integer type
      {"a 1", "a1"},
  };
  for (const Case& c : cases) {
    // Each pair is tried both ways round, which catches a comparison that answers "less" whatever
    // the order of its arguments.
    EXPECT_LT(IENaturalCompare(c.Less, c.More), 0) << c.Less << " < " << c.More;
    EXPECT_GT(IENaturalCompare(c.More, c.Less), 0) << c.More << " > " << c.Less;
  }
  EXPECT_EQ(IENaturalCompare("10.png", "10.png"), 0);
}

TEST(NaturalOrder, IsAStrictOrderForSorting) {
  std::vector<std::string> names = {"10.png", "1.png", "01.png", "2.png", "b.png", "A.png",
                                    "a.png",  "a10",   "a2",     "a02",   "",      "0"};
  // A fixed seed, so a failing shuffle can be repeated.
  std::mt19937 rng(7);
  std::vector<std::string> first;
  for (int round = 0; round < 5; ++round) {
    std::shuffle(names.begin(), names.end(), rng);
    std::sort(names.begin(), names.end(), IENaturalLess);
    // Neighbours must be strictly less, not equal. With no ties among the names there is one
    // sorted order, so each round has to match the first whatever the shuffle.
    for (size_t i = 1; i < names.size(); ++i)
      EXPECT_LT(IENaturalCompare(names[i - 1], names[i]), 0) << names[i - 1] << ", " << names[i];
    if (round == 0) first = names;
    EXPECT_EQ(names, first);
  }
}

class BrowseListTest : public ::testing::Test {
 protected:
  BrowseListTest() {
    // The process id keeps test programs running side by side out of each other's folder. An
    // earlier run with the same id may have left one behind, so it is removed first.
    dir = fs::temp_directory_path() / ("gs_browse_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "sub.png");  // a folder is no picture, whatever its name
    for (const char* name : {"10.bmp", "2.BMP", "1.png", "notes.txt", "a.dcm", "noext"})
      std::ofstream(dir / name) << "x";
  }
  ~BrowseListTest() override { fs::remove_all(dir); }
  std::string P(const char* Name) const { return (dir / Name).string(); }
  fs::path dir;
};

TEST_F(BrowseListTest, ListsKnownTypesInNaturalOrder) {
  // The digits sort by value, 1, 2, 10, and the upper-case .BMP counts as known. The text file,
  // the name without an extension and the folder are left out.
  EXPECT_EQ(IEListBrowsableFiles(dir.string()),
            (std::vector<std::string>{P("1.png"), P("2.BMP"), P("10.bmp"), P("a.dcm")}));
  // A folder that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(IEListBrowsableFiles((dir / "missing").string()).empty());
}

TEST_F(BrowseListTest, FolderOfAFileKeepsItsPlace) {
  TIEBrowseList list;
  list.SetFolderOf(P("2.BMP"));
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Index(), 1);
  // A file the table does not know, opened by content, still has its place.
  list.SetFolderOf(P("noext"));
  EXPECT_EQ(list.Count(), 5);
  EXPECT_EQ(list.Files()[list.Index()], P("noext"));
  // The unknown file is added where its name sorts, after "a.dcm", and so comes last of five.
  EXPECT_EQ(list.Index(), 4);
}

TEST(BrowseList, CandidatesGoFromTheTargetAndStopAtTheEnds) {
  using V = std::vector<int32_t>;
  TIEBrowseList list;
  list.SetFiles({"a", "b", "c", "d"}, "b");
  // Candidates are indices, with the one to try first in front. From "b" at index 1, Next gives 2
  // and then 3, so a file that fails to open can be passed over.
  EXPECT_EQ(list.Candidates(TIEBrowseList::Next), (V{2, 3}));
  EXPECT_EQ(list.Candidates(TIEBrowseList::Previous), (V{0}));
  EXPECT_EQ(list.Candidates(TIEBrowseList::First), (V{0}));
  // Last works backwards from the end and stops before the current file: 3, then 2. At the last
  // file itself it gives nothing.
  EXPECT_EQ(list.Candidates(TIEBrowseList::Last), (V{3, 2}));
  list.SetIndex(3);
  EXPECT_EQ(list.Candidates(TIEBrowseList::Next), V{});
  EXPECT_EQ(list.Candidates(TIEBrowseList::Last), V{});
  list.SetIndex(0);
  EXPECT_EQ(list.Candidates(TIEBrowseList::First), V{});
  EXPECT_EQ(list.Candidates(TIEBrowseList::Previous), V{});
  // No current file: Next starts at the top.
  list.SetFiles({"a", "b"}, "zz");
  // A name that is not in the list leaves the index at -1, so "after the current one" starts at 0
  // and nothing comes before it.
  EXPECT_EQ(list.Index(), -1);
  EXPECT_EQ(list.Candidates(TIEBrowseList::Next), (V{0, 1}));
  EXPECT_EQ(list.Candidates(TIEBrowseList::Previous), V{});
  EXPECT_EQ(list.Candidates(TIEBrowseList::First), (V{0, 1}));
}

}  // namespace

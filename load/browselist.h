#pragma once
// The pictures of one folder in the order people expect to step through them:
// names compared the way they are read, so "2.png" comes before "10.png" and
// "b.png" before "C.png", whatever the byte values of the letters.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Less than zero, zero or more than zero as A sorts before, with or after B.
// Runs of digits compare by value ("007" equals "7" there, the shorter run
// first), everything else by its ASCII letters without regard to case; names
// that tie that way fall back to their bytes, so distinct names never tie.
int IENaturalCompare(std::string_view A, std::string_view B);
inline bool IENaturalLess(std::string_view A, std::string_view B) {
  return IENaturalCompare(A, B) < 0;
}

// The regular files of Folder (full paths) whose extension the format table
// knows, in natural order of their names. A folder that cannot be read gives
// an empty list.
std::vector<std::string> IEListBrowsableFiles(const std::string& Folder);

// A browse list: the files one steps through and the one shown. The list
// does not open anything; it names the candidates in the order to try them,
// so that a viewer can skip those that fail.
class TIEBrowseList {
 public:
  void SetFiles(std::vector<std::string> Files, const std::string& Current);
  // The folder of Path, with Path as the current file (added when its type is
  // unknown to the table, so the open picture always has its place).
  void SetFolderOf(const std::string& Path);
  const std::vector<std::string>& Files() const { return fFiles; }
  int32_t Count() const { return int32_t(fFiles.size()); }
  // -1 when the current file is not in the list.
  int32_t Index() const { return fIndex; }
  void SetIndex(int32_t Index);
  // Makes Path current when it is in the list; false otherwise.
  bool Select(const std::string& Path);

  enum TMove { First, Last, Next, Previous };
  // The indices to try, in order, for a move: from the target onwards in the
  // direction of travel (First walks forward, Last backward) up to the
  // current file, which is never among them; no wrap at either end. Without
  // a current file, Next starts at the first and Previous has nothing.
  std::vector<int32_t> Candidates(TMove Move) const;

 private:
  std::vector<std::string> fFiles;
  int32_t fIndex = -1;
};

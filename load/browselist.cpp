#include "load/browselist.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "load/glideio.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Fold(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

int IENaturalCompare(std::string_view A, std::string_view B) {
  size_t i = 0, j = 0;
  while (i < A.size() && j < B.size()) {
    if (IsDigit(A[i]) && IsDigit(B[j])) {
      // Leading zeros carry no value; after them the longer run is larger,
      // which holds for numbers of any length without converting them.
      size_t si = i, sj = j;
      while (si < A.size() && A[si] == '0') ++si;
      while (sj < B.size() && B[sj] == '0') ++sj;
      size_t ei = si, ej = sj;
      while (ei < A.size() && IsDigit(A[ei])) ++ei;
      while (ej < B.size() && IsDigit(B[ej])) ++ej;
      if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
      if (const int c = A.substr(si, ei - si).compare(B.substr(sj, ej - sj)); c != 0)
        return c < 0 ? -1 : 1;
      // Equal values: "7" before "07", so the order stays total.
      if (ei - i != ej - j) return ei - i < ej - j ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    const char a = Fold(A[i]), b = Fold(B[j]);
    if (a != b) return static_cast<unsigned char>(a) < static_cast<unsigned char>(b) ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < A.size() || j < B.size()) return i < A.size() ? 1 : -1;
  const int c = A.compare(B);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::vector<std::string> IEListBrowsableFiles(const std::string& Folder) {
  namespace fs = std::filesystem;
  std::vector<std::pair<std::string, std::string>> named;  // name, path
  std::error_code ec;
  fs::directory_iterator it(Folder.empty() ? fs::path(".") : fs::path(Folder), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    const std::string path = it->path().string();
    if (TGlideIO::FileTypeFromExtension(path) == ioUnknown) continue;
    named.emplace_back(it->path().filename().string(), path);
  }
  std::sort(named.begin(), named.end(),
            [](const auto& a, const auto& b) { return IENaturalLess(a.first, b.first); });
  std::vector<std::string> files;
  files.reserve(named.size());
  for (auto& n : named) files.push_back(std::move(n.second));
  return files;
}

void TIEBrowseList::SetFiles(std::vector<std::string> Files, const std::string& Current) {
  fFiles = std::move(Files);
  fIndex = -1;
  Select(Current);
}

void TIEBrowseList::SetFolderOf(const std::string& Path) {
  const std::filesystem::path p(Path);
  std::vector<std::string> files = IEListBrowsableFiles(p.parent_path().string());
  const std::string name = p.filename().string();
  if (std::find(files.begin(), files.end(), Path) == files.end()) {
    // Its place among the others by the same order, so stepping on from it
    // goes where the user expects.
    const auto at = std::lower_bound(
        files.begin(), files.end(), name, [](const std::string& f, const std::string& n) {
          return IENaturalLess(std::filesystem::path(f).filename().string(), n);
        });
    files.insert(at, Path);
  }
  SetFiles(std::move(files), Path);
}

void TIEBrowseList::SetIndex(int32_t Index) { fIndex = Index >= 0 && Index < Count() ? Index : -1; }

bool TIEBrowseList::Select(const std::string& Path) {
  const auto it = std::find(fFiles.begin(), fFiles.end(), Path);
  if (it == fFiles.end()) return false;
  fIndex = int32_t(it - fFiles.begin());
  return true;
}

std::vector<int32_t> TIEBrowseList::Candidates(TMove Move) const {
  std::vector<int32_t> out;
  const int32_t n = Count();
  // First and Last stop short of the current file: when everything before
  // (after) it fails, it already is the first (last) picture that opens.
  switch (Move) {
    case First:
      for (int32_t i = 0; i < (fIndex < 0 ? n : fIndex); ++i) out.push_back(i);
      break;
    case Last:
      for (int32_t i = n - 1; i > fIndex; --i) out.push_back(i);
      break;
    case Next:
      for (int32_t i = fIndex + 1; i < n; ++i) out.push_back(i);
      break;
    case Previous:
      for (int32_t i = fIndex - 1; i >= 0; --i) out.push_back(i);
      break;
  }
  return out;
}

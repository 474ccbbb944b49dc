/*
 * Lists a folder's picture files, with those of its subfolders on request, and sorts the list. The
 * sort lays down natural path order first, then orders by a key gathered once per file: file time,
 * size, or the date in the EXIF data. For that date the start of the file is read, and either the
 * whole head of a TIFF or the Exif segment of a JPEG goes to the EXIF reader.
 */
#include "app/browseorder.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "formats/tiff/tiffifd.h"
#include "load/browselist.h"
#include "io/ioparams.h"

namespace fs = std::filesystem;

namespace {

// Enough for the EXIF block of every camera's JPEG (APP1 is at most 64 KB).
constexpr size_t kHeaderBytes = 70 * 1024;
// A folder tree this large is not something one steps through picture by picture.
constexpr size_t kMaxFiles = 200000;

std::vector<uint8_t> Head(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::vector<uint8_t> data(kHeaderBytes);
  in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()));
  // Cut to what was really read: a short file gives a short buffer and an unopened one an empty
  // buffer, which the size checks on the header then turn down.
  data.resize(size_t(std::max<std::streamsize>(0, in.gcount())));
  return data;
}

// The APP1 "Exif" segment of a JPEG, walking the markers before the scan.
bool FindJPEGExif(const std::vector<uint8_t>& d, size_t& At, size_t& Size) {
  if (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
  size_t p = 2;
  while (p + 4 <= d.size() && d[p] == 0xFF) {
    const uint8_t marker = d[p + 1];
    if (marker == 0xDA || marker == 0xD9) return false;
    const size_t length = size_t(d[p + 2]) << 8 | d[p + 3];
    if (length < 2) return false;
    if (marker == 0xE1 && length >= 8 && p + 10 <= d.size() &&
        std::memcmp(&d[p + 4], "Exif\0\0", 6) == 0) {
      At = p + 4;
      // The segment length counts its own two bytes, hence the minus 2; a segment that runs past
      // the bytes read is cut at their end.
      Size = std::min(length - 2, d.size() - At);
      return true;
    }
    // Two marker bytes plus the length: a segment at 2 with length 16 puts the next marker at 20.
    p += 2 + length;
  }
  return false;
}

}  // namespace

std::string PhotoTakenDate(const std::string& Path) {
  const std::vector<uint8_t> head = Head(Path);
  size_t at = 0, size = 0;
  const bool tiff = head.size() >= 8 && ((head[0] == 'I' && head[1] == 'I' && head[2] == 42) ||
                                         (head[0] == 'M' && head[1] == 'M' && head[3] == 42));
  if (!tiff && !FindJPEGExif(head, at, size)) return {};
  if (tiff) size = head.size();
  TIOParams params;
  try {
    IEReadEXIFBlock(head.data() + at, size, params);
  } catch (...) {
    // A block the reader throws on counts as no date, so one bad file does not stop the sort.
    return {};
  }
  return params.EXIF_DateTimeOriginal.empty() ? params.EXIF_DateTime
                                              : params.EXIF_DateTimeOriginal;
}

void SortBrowseFiles(std::vector<std::string>& Files, const TBrowseArrangement& How) {
  // Natural order of the paths first (within one folder, of the names; with
  // subfolders, folder by folder): it is what ties fall back to.
  std::sort(Files.begin(), Files.end(),
            [](const std::string& a, const std::string& b) { return IENaturalLess(a, b); });
  if (How.Order != TBrowseOrder::Name) {
    struct TKeyed {
      std::string Key;
      int64_t Number = 0;
      size_t Natural = 0;
    };
    std::vector<TKeyed> keys(Files.size());
    for (size_t i = 0; i < Files.size(); ++i) {
      std::error_code ec;
      keys[i].Natural = i;
      const fs::file_time_type t = fs::last_write_time(Files[i], ec);
      const int64_t mtime = ec ? 0 : int64_t(t.time_since_epoch().count());
      switch (How.Order) {
        case TBrowseOrder::Taken:
          // Photos without a date go by their file time, after the dated ones.
          keys[i].Key = PhotoTakenDate(Files[i]);
          // "~" sorts above the digits a date starts with, so "2021:05:01 10:00:00" comes before
          // it.
          if (keys[i].Key.empty()) keys[i].Key = "~";
          keys[i].Number = mtime;
          break;
        case TBrowseOrder::Modified:
          keys[i].Number = mtime;
          break;
        case TBrowseOrder::Size: {
          const uintmax_t s = fs::file_size(Files[i], ec);
          keys[i].Number = ec ? 0 : int64_t(s);
          break;
        }
        default:
          break;
      }
    }
    std::vector<size_t> order(Files.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // By Modified and Size the keys are all empty, so Number decides; by Taken it separates equal
    // dates. Full ties keep their natural order because the sort is stable.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      if (keys[a].Key != keys[b].Key) return keys[a].Key < keys[b].Key;
      return keys[a].Number < keys[b].Number;
    });
    std::vector<std::string> sorted;
    sorted.reserve(Files.size());
    for (size_t i : order) sorted.push_back(std::move(Files[i]));
    Files = std::move(sorted);
  }
  // Turns round the whole list, ties and undated photos included: those without a date now come
  // first.
  if (How.Reversed) std::reverse(Files.begin(), Files.end());
}

std::vector<std::string> ArrangedBrowseFiles(const std::string& Folder,
                                             const TBrowseArrangement& How) {
  std::vector<std::string> files = IEListBrowsableFiles(Folder);
  if (How.Subfolders) {
    std::error_code ec;
    fs::recursive_directory_iterator it(Folder, fs::directory_options::skip_permission_denied, ec);
    // The limit is checked between folders, so the last one listed can take the count past
    // kMaxFiles.
    for (; !ec && it != fs::recursive_directory_iterator() && files.size() < kMaxFiles;
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
      if (!name.empty() && name[0] == '.') {
        // Skipping the entry alone would still let the iterator descend into the dot folder.
        it.disable_recursion_pending();
        continue;
      }
      for (std::string& f : IEListBrowsableFiles(it->path().string())) files.push_back(std::move(f));
    }
  }
  SortBrowseFiles(files, How);
  return files;
}

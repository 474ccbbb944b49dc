#pragma once
// The order of the browse list as the preferences ask for it: by name (the
// natural order), by the date a photo was taken, by modification time or by
// size, each way round, and optionally with the pictures of subfolders.
#include <string>
#include <vector>

enum class TBrowseOrder { Name, Taken, Modified, Size };

struct TBrowseArrangement {
  TBrowseOrder Order = TBrowseOrder::Name;
  bool Reversed = false;
  bool Subfolders = false;
};

// The browsable files of Folder (and of its subfolders, hidden ones left out,
// when asked), in the arrangement's order; ties keep the natural name order.
std::vector<std::string> ArrangedBrowseFiles(const std::string& Folder,
                                             const TBrowseArrangement& How);
// Sorts Files in place.
void SortBrowseFiles(std::vector<std::string>& Files, const TBrowseArrangement& How);
// The EXIF date a photo was taken ("YYYY:MM:DD hh:mm:ss"), read from the
// file's first EXIF block without decoding the picture; "" when it has none.
std::string PhotoTakenDate(const std::string& Path);

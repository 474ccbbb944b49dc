#pragma once
// Moving files to the desktop's trash and back, as the freedesktop.org Trash
// standard lays it out: a trashed file goes to TRASH/files/NAME and its
// record to TRASH/info/NAME.trashinfo, NAME made unique within that trash.
// Files on the home file system go to the home trash ($XDG_DATA_HOME/Trash);
// files on another mount go to that mount's own trash ($topdir/.Trash/$uid
// when the administrator set up a sticky .Trash, else $topdir/.Trash-$uid),
// and to the home trash by copying only when neither can be used.
#include <ctime>
#include <string>

// Where one trashed file went, enough to bring it back.
struct TIETrashEntry {
  std::string OriginalPath;  // absolute
  std::string TrashedPath;   // TRASH/files/NAME
  std::string InfoPath;      // TRASH/info/NAME.trashinfo
};

// Moves Path to the trash. False with a reason in Error ("the file does not
// exist", the system's text) when nothing was moved; the file is then where
// it was.
bool IEMoveToTrash(const std::string& Path, TIETrashEntry& Entry, std::string& Error);

// Puts a trashed file back where it came from and drops its record. Refuses,
// leaving both where they are, when a file of that name exists there again.
bool IERestoreFromTrash(const TIETrashEntry& Entry, std::string& Error);

// The home trash: $XDG_DATA_HOME/Trash, with $HOME/.local/share standing in
// for an unset or relative XDG_DATA_HOME.
std::string IEHomeTrashFolder();

// The Path value of a .trashinfo record: every byte outside the URI's
// unreserved characters and "/" percent-encoded (RFC 2396, as the
// Trash standard asks).
std::string IETrashEncodePath(const std::string& Path);
std::string IETrashDecodePath(const std::string& Encoded);
// A DeletionDate value: local time as YYYY-MM-DDThh:mm:ss.
std::string IETrashDeletionDate(std::time_t When);

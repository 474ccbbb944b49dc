#include "common/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string SystemText(int Code) { return std::strerror(Code); }

bool LStat(const std::string& Path, struct stat& St) { return ::lstat(Path.c_str(), &St) == 0; }

bool MakeFolders(const std::string& Path) {
  std::error_code ec;
  fs::create_directories(Path, ec);
  struct stat st;
  return LStat(Path, st) && S_ISDIR(st.st_mode);
}

// A trash folder that holds files/ and info/ ready for use.
struct TTrashRoot {
  std::string Folder;
  std::string Top;  // the mount's top directory, "" for the home trash
};

bool PrepareRoot(const TTrashRoot& Root) {
  // Other users must not see what was thrown away.
  const mode_t old = ::umask(077);
  const bool ok = MakeFolders(Root.Folder + "/files") && MakeFolders(Root.Folder + "/info");
  ::umask(old);
  return ok;
}

// The highest folder above Path on the same file system as Path.
std::string TopDirectory(const fs::path& Path, dev_t Device) {
  fs::path top = Path.parent_path();
  for (fs::path up = top.parent_path(); !up.empty(); up = up.parent_path()) {
    struct stat st;
    if (!LStat(up.string(), st) || st.st_dev != Device) break;
    top = up;
    if (up == up.root_path()) break;
  }
  return top.string();
}

// The mount's own trash, as the Trash standard orders them: the
// administrator's $topdir/.Trash (a real folder with the sticky bit, so users
// cannot remove each other's entries) holding $uid, else $topdir/.Trash-$uid.
std::optional<TTrashRoot> TopDirectoryTrash(const std::string& Top) {
  const std::string uid = std::to_string(::getuid());
  const std::string base = Top == "/" ? "" : Top;
  struct stat st;
  const std::string shared = base + "/.Trash";
  if (LStat(shared, st) && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
    TTrashRoot root{shared + "/" + uid, Top};
    const mode_t old = ::umask(077);
    ::mkdir(root.Folder.c_str(), 0700);
    ::umask(old);
    struct stat own;
    if (LStat(root.Folder, own) && S_ISDIR(own.st_mode) && own.st_uid == ::getuid() &&
        PrepareRoot(root))
      return root;
  }
  TTrashRoot root{base + "/.Trash-" + uid, Top};
  if (::mkdir(root.Folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat own;
  if (!LStat(root.Folder, own) || !S_ISDIR(own.st_mode) || own.st_uid != ::getuid())
    return std::nullopt;
  if (!PrepareRoot(root)) return std::nullopt;
  return root;
}

// NAME, then NAME.2.EXT, NAME.3.EXT and so on: the first name free in both
// files/ and info/. The record is created exclusively, which reserves the name
// against another program trashing a file of the same name at the same time.
int ReserveName(const TTrashRoot& Root, const std::string& Name, std::string& Chosen) {
  const std::string::size_type dot = Name.rfind('.');
  const bool hasExt = dot != std::string::npos && dot > 0;
  const std::string stem = hasExt ? Name.substr(0, dot) : Name;
  const std::string ext = hasExt ? Name.substr(dot) : "";
  for (int n = 1; n < 100000; ++n) {
    const std::string candidate = n == 1 ? Name : stem + "." + std::to_string(n) + ext;
    const std::string info = Root.Folder + "/info/" + candidate + ".trashinfo";
    const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -errno;
    }
    struct stat st;
    if (LStat(Root.Folder + "/files/" + candidate, st)) {
      ::close(fd);
      ::unlink(info.c_str());
      continue;
    }
    Chosen = candidate;
    return fd;
  }
  return -EEXIST;
}

bool WriteAll(int Fd, const std::string& Text) {
  size_t done = 0;
  while (done < Text.size()) {
    const ssize_t n = ::write(Fd, Text.data() + done, Text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// A move across file systems: a copy that keeps the permissions and the
// modification time, then the original removed. A failed copy leaves no half
// file behind and the original untouched.
bool CopyAndRemove(const std::string& From, const std::string& To, std::string& Error) {
  std::error_code ec;
  struct stat st;
  if (!LStat(From, st)) {
    Error = SystemText(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode))
    fs::copy(From, To, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  else if (S_ISLNK(st.st_mode))
    fs::copy_symlink(From, To, ec);
  else
    fs::copy_file(From, To, fs::copy_options::none, ec);
  if (!ec && !S_ISLNK(st.st_mode)) {
    ::chmod(To.c_str(), st.st_mode & 07777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, To.c_str(), times, 0);
  }
  if (ec) {
    Error = ec.message();
    std::error_code ignored;
    fs::remove_all(To, ignored);
    return false;
  }
  fs::remove_all(From, ec);
  if (ec) {
    Error = ec.message();
    std::error_code ignored;
    fs::remove_all(To, ignored);
    return false;
  }
  return true;
}

bool MoveFile(const std::string& From, const std::string& To, std::string& Error) {
  if (::rename(From.c_str(), To.c_str()) == 0) return true;
  if (errno != EXDEV) {
    Error = SystemText(errno);
    return false;
  }
  return CopyAndRemove(From, To, Error);
}

bool TrashInto(const TTrashRoot& Root, const std::string& Path, TIETrashEntry& Entry,
               std::string& Error) {
  std::string name;
  const int fd = ReserveName(Root, fs::path(Path).filename().string(), name);
  if (fd < 0) {
    Error = SystemText(-fd);
    return false;
  }
  const std::string info = Root.Folder + "/info/" + name + ".trashinfo";
  // Entries of a mount's own trash name their file relative to the mount, so
  // that they stay right wherever the medium is mounted next.
  std::string recorded = Path;
  if (!Root.Top.empty()) recorded = fs::path(Path).lexically_relative(Root.Top).string();
  const std::string text = "[Trash Info]\nPath=" + IETrashEncodePath(recorded) +
                           "\nDeletionDate=" + IETrashDeletionDate(std::time(nullptr)) + "\n";
  const bool written = WriteAll(fd, text);
  const int writeError = errno;
  ::close(fd);
  if (!written) {
    ::unlink(info.c_str());
    Error = SystemText(writeError);
    return false;
  }
  const std::string target = Root.Folder + "/files/" + name;
  if (!MoveFile(Path, target, Error)) {
    ::unlink(info.c_str());
    return false;
  }
  Entry = TIETrashEntry{Path, target, info};
  return true;
}

// The device of Folder, or of its nearest existing parent.
std::optional<dev_t> DeviceOf(fs::path Folder) {
  for (; !Folder.empty(); Folder = Folder.parent_path()) {
    struct stat st;
    if (::stat(Folder.c_str(), &st) == 0) return st.st_dev;
    if (Folder == Folder.root_path()) break;
  }
  return std::nullopt;
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~' || c == '/';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string IEHomeTrashFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return std::string(data) + "/Trash";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.local/share/Trash";
}

std::string IETrashEncodePath(const std::string& Path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(Path.size());
  for (const unsigned char c : Path) {
    if (IsUnreserved(c)) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string IETrashDecodePath(const std::string& Encoded) {
  std::string out;
  for (size_t i = 0; i < Encoded.size(); ++i) {
    const bool room = i + 2 < Encoded.size();
    const int hi = room ? HexValue(Encoded[i + 1]) : -1;
    const int lo = room ? HexValue(Encoded[i + 2]) : -1;
    if (Encoded[i] == '%' && hi >= 0 && lo >= 0) {
      out += char(hi * 16 + lo);
      i += 2;
    } else {
      out += Encoded[i];
    }
  }
  return out;
}

std::string IETrashDeletionDate(std::time_t When) {
  struct tm local {};
  ::localtime_r(&When, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

bool IEMoveToTrash(const std::string& Path, TIETrashEntry& Entry, std::string& Error) {
  const std::string abs = fs::absolute(Path).lexically_normal().string();
  struct stat st;
  if (!LStat(abs, st)) {
    Error = SystemText(errno);
    return false;
  }
  const TTrashRoot home{IEHomeTrashFolder(), ""};
  const std::optional<dev_t> homeDevice = DeviceOf(home.Folder);
  if (!homeDevice || *homeDevice != st.st_dev) {
    if (const std::optional<TTrashRoot> top =
            TopDirectoryTrash(TopDirectory(fs::path(abs), st.st_dev))) {
      std::string topError;
      if (TrashInto(*top, abs, Entry, topError)) return true;
    }
  }
  // The home trash, by rename when it shares the file system, else by copy.
  if (!PrepareRoot(home)) {
    Error = "the trash folder " + home.Folder + " cannot be made";
    return false;
  }
  return TrashInto(home, abs, Entry, Error);
}

bool IERestoreFromTrash(const TIETrashEntry& Entry, std::string& Error) {
  struct stat st;
  if (LStat(Entry.OriginalPath, st)) {
    Error = "a file of that name is there again";
    return false;
  }
  if (!LStat(Entry.TrashedPath, st)) {
    Error = "it is no longer in the trash";
    return false;
  }
  if (!MoveFile(Entry.TrashedPath, Entry.OriginalPath, Error)) return false;
  ::unlink(Entry.InfoPath.c_str());
  return true;
}

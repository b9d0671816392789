/*
 * Finds and deletes the hidden temporaries that a killed command leaves beside a table. A command
 * marks each of its temporaries by holding an open-file-description read lock on one far-off byte
 * through holdInUse. heldInUse probes for that lock through a fresh descriptor. removeStale lists
 * the table's folder and keeps the entries isLeftoverOf recognises by name. It removes only those
 * whose probe plainly says that no lock is held, and a held or unanswerable build folder stops the
 * whole sweep.
 */
#include "engine/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "engine/fileio.h"

namespace dbf::leftovers {

namespace {

// Far past the end of any file, and past every byte xBase programs lock.
constexpr off_t kInUseByte = off_t(1) << 62;

// Lowers ASCII letters only; bytes outside A-Z, UTF-8 bytes among them, compare as they are.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool startsWithNoCase(const std::string& s, const std::string& prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (lowerAscii(s[i]) != lowerAscii(prefix[i])) return false;
  return true;
}

// True when the six bytes from `from` on are all ASCII letters or digits, as in "Ab12Cd"; fewer
// than six bytes left gives false.
bool isRandom(const std::string& s, size_t from) {
  if (s.size() < from + 6) return false;
  for (size_t i = from; i < from + 6; ++i) {
    const char c = s[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// The extension with its dot, taken from the last dot: "T.dbf.bak" gives ".bak". No dot, or a dot
// only in first place (".x"), gives an empty string.
std::string extensionOf(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
}

// What follows the name of the file a temporary stands for: ".tmpXXXXXX"
// (a file written under a temporary name), ".newXXXXXX" (the folder a
// table is built in) or ".newXXXXXX" and the file's extension (a staged
// index copy).
bool isTail(const std::string& tail, const std::string& ext, bool isFolder) {
  // Example: ".newAb12Cd.cdx" with ext ".cdx" and not a folder passes, because the rest equals ext
  // exactly. ".tmpAb12Cd" passes only with nothing after it, and a folder needs ".new" with
  // nothing after.
  const bool tmp = tail.compare(0, 4, ".tmp") == 0, fresh = tail.compare(0, 4, ".new") == 0;
  if (!(tmp || fresh) || !isRandom(tail, 4)) return false;
  const std::string rest = tail.substr(10);
  if (isFolder) return fresh && rest.empty();
  return rest.empty() ? tmp : fresh && rest == ext;
}

// Deletes path and, for a folder, everything under it; lstat keeps symbolic links from being
// followed. An entry already gone counts as removed, and the first failure stops the walk with the
// system's reason in *why.
bool removeTree(const std::string& path, std::string* why) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* dir = ::opendir(path.c_str())) {
      while (dirent* e = ::readdir(dir)) {
        const std::string n = e->d_name;
        if (n != "." && n != ".." && !removeTree(path + "/" + n, why)) {
          ::closedir(dir);
          return false;
        }
      }
      ::closedir(dir);
    }
    // A folder that could not be listed is still given to rmdir, whose failure then supplies the
    // reason.
    if (::rmdir(path.c_str()) == 0 || errno == ENOENT) return true;
  } else if (::unlink(path.c_str()) == 0 || errno == ENOENT) {
    return true;
  }
  *why = fileio::systemText(errno);
  return false;
}

}  // namespace

void holdInUse(int fd) {
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  // A read lock, so several descriptors may all hold it at once. The fcntl result is dropped, so
  // on a file system without these locks nothing is marked.
  fl.l_start = kInUseByte;
  fl.l_len = 1;
  (void)::fcntl(fd, F_OFD_SETLK, &fl);
}

std::optional<bool> heldInUse(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct flock fl {};
  // Asking about a write lock reports any read lock that another open file description holds on
  // the byte, even one in this same process, since this descriptor is a new one.
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kInUseByte;
  fl.l_len = 1;
  const int r = ::fcntl(fd, F_OFD_GETLK, &fl);
  ::close(fd);
  if (r != 0) return std::nullopt;
  return fl.l_type != F_UNLCK;
}

bool isLeftoverOf(const std::string& name, const std::string& tableName, bool isFolder) {
  if (name.size() < 2 || name[0] != '.') return false;
  const std::string rest = name.substr(1);
  // A staged copy is itself written under a temporary name.
  if (!isFolder && rest[0] == '.' && rest.size() > 10 && rest.compare(rest.size() - 10, 4, ".tmp") == 0 &&
      isRandom(rest, rest.size() - 6) && isLeftoverOf(rest.substr(0, rest.size() - 10), tableName, false))
    return true;
  const std::string tableExt = extensionOf(tableName);
  const std::string stem = tableName.substr(0, tableName.size() - tableExt.size());
  // The empty entry stands for the table's own extension, so a table with any other extension is
  // matched too; a table without one adds nothing.
  for (const char* ext : {".dbf", ".fpt", ".dbt", ".cdx", ".ntx", ".idx", ""}) {
    const std::string e = *ext ? std::string(ext) : tableExt;
    if (e.empty()) continue;
    for (const char* bak : {"", ".bak"}) {
      const std::string inner = stem + e + bak;
      // The prefix ignores ASCII case, but the extension handed to isTail is spelled as in the
      // entry, so a staged copy must repeat it exactly.
      if (!startsWithNoCase(rest, inner)) continue;
      if (isTail(rest.substr(inner.size()), extensionOf(rest.substr(0, inner.size())), isFolder)) return true;
    }
  }
  return false;
}

Sweep removeStale(const std::string& tablePath) {
  Sweep sweep;
  const std::string folder = fileio::folderOf(tablePath), table = fileio::baseOf(tablePath);
  struct Found {
    std::string path;
    bool isFolder;
  };
  std::vector<Found> found;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      const std::string n = e->d_name;
      if (n.empty() || n[0] != '.' || n == "." || n == "..") continue;
      struct stat st {};
      const std::string p = folder + "/" + n;
      // Entries that vanish meanwhile, symbolic links and anything but folders and regular files
      // are passed over.
      if (::lstat(p.c_str(), &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) continue;
      if (isLeftoverOf(n, table, S_ISDIR(st.st_mode))) found.push_back({p, S_ISDIR(st.st_mode)});
    }
    ::closedir(dir);
  }
  // A command building this table's files anywhere holds its folder the
  // whole time: then its other temporaries are in use as well.
  for (const Found& f : found)
    if (f.isFolder && heldInUse(f.path) != std::optional<bool>(false)) return sweep;
  for (const Found& f : found) {
    // Each entry is probed again just before removal; only a plain "not held" lets it go.
    if (heldInUse(f.path) != std::optional<bool>(false)) continue;
    std::string why;
    if (removeTree(f.path, &why)) sweep.removed.push_back(f.path);
    else sweep.left.push_back(f.path + " (" + why + ")");
  }
  return sweep;
}

}  // namespace dbf::leftovers

#include "engine/fileio.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "engine/error.h"
#include "engine/leftovers.h"

namespace dbf::fileio {

namespace {

std::function<void(IoOp)>& hookRef() {
  static std::function<void(IoOp)> hook;
  return hook;
}

void check(IoOp op) {
  if (hookRef()) hookRef()(op);
}

constexpr size_t kBufferSize = 1 << 20;

}  // namespace

namespace {

// A new empty file from tempPattern(path, ".tmp"); its name goes to name.
int makeTempFile(const std::string& path, std::string& name) {
  check(IoOp::Open);
  std::string pattern = tempPattern(path, ".tmp");
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) throwIo("Не удалось создать временный файл рядом с", path, errno);
  name = std::move(pattern);
  return fd;
}

}  // namespace

// A table shared with a group, or kept for another user, stays so when it
// is written anew: the superuser gives the new file the old owner, another
// user at least the old group when it is one of theirs. The owner goes
// first, as a change of owner clears the set-user-ID and set-group-ID bits.
// A new file gets the usual permissions: mkstemp alone would make it
// private to its owner.
void takeAttributes(int fd, const std::string& finalPath) {
  struct stat st {}, mine {};
  mode_t mode;
  if (::stat(finalPath.c_str(), &st) == 0) {
    const bool same = ::fstat(fd, &mine) == 0 && mine.st_uid == st.st_uid && mine.st_gid == st.st_gid;
    if (!same && ::fchown(fd, st.st_uid, st.st_gid) != 0 && ::fchown(fd, uid_t(-1), st.st_gid) != 0) {
      // Left with this user's group: nothing more is theirs to give.
    }
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd, mode) != 0) throwIo("Не удалось задать права доступа к файлу", finalPath, errno);
}

namespace {

// The folder entry of a renamed file reaches the disk only when the folder
// itself is synced.
void syncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

struct FullDisk {
  long writesLeft = -1;  // negative: no full disk
  bool noReserve = false;
  long seen = 0;
  // Space set aside past the end of a file (fallocate keeping the size),
  // by file: writes into it go through on a full disk, as on a real one.
  std::map<std::pair<dev_t, ino_t>, uint64_t> reserved;
};
FullDisk& fullDisk() {
  static FullDisk disk;
  return disk;
}

// The end of what a file holds on the disk: its length, or the end of the
// space set aside for it when that lies further.
uint64_t heldEnd(const struct stat& st) {
  const FullDisk& d = fullDisk();
  auto it = d.reserved.find({st.st_dev, st.st_ino});
  const uint64_t size = uint64_t(st.st_size);
  return it == d.reserved.end() ? size : std::max(size, it->second);
}

// Whether a write of size bytes at offset (negative: the file's position)
// meets the full disk.
bool diskRefuses(int fd, size_t size, int64_t offset) {
  FullDisk& d = fullDisk();
  if (d.writesLeft < 0) return false;
  ++d.seen;
  if (d.writesLeft > 0) {
    --d.writesLeft;
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (offset < 0) offset = ::lseek(fd, 0, SEEK_CUR);
  return uint64_t(offset) + size > heldEnd(st);
}

}  // namespace

bool writeBitsOff(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool mayWrite(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  return ::access(path.c_str(), W_OK) == 0;
}

void requireWritable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    throwIo("Нельзя изменить файл", path, errno);
  }
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    throw EngineError(ErrAccess, "Нельзя изменить файл «" + path + "»: он только для чтения.");
  }
  if (::access(path.c_str(), W_OK) != 0) {
    const int err = errno;
    throw EngineError(ErrAccess, "Нельзя изменить файл «" + path + "»: " + (err == EACCES ? "нет права на запись в него" : systemText(err)) + ".");
  }
}

void requireWritable(const std::vector<std::string>& paths) {
  for (const std::string& p : paths) requireWritable(p);
}

bool openElsewhere(const std::string& path) {
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) return false;
  // A lock of another process: F_GETLK never reports this process's own.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    const bool locked = ::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    if (locked) return true;
  }
  // The open files of every process this user may look at.
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  const std::string self = std::to_string(::getpid());
  bool found = false;
  while (!found) {
    const dirent* p = ::readdir(proc);
    if (!p) break;
    if (p->d_name[0] < '0' || p->d_name[0] > '9' || self == p->d_name) continue;
    const std::string fds = std::string("/proc/") + p->d_name + "/fd/";
    DIR* dir = ::opendir(fds.c_str());
    if (!dir) continue;
    while (const dirent* f = ::readdir(dir)) {
      struct stat st {};
      if (f->d_name[0] != '.' && ::stat((fds + f->d_name).c_str(), &st) == 0 && st.st_dev == target.st_dev &&
          st.st_ino == target.st_ino) {
        found = true;
        break;
      }
    }
    ::closedir(dir);
  }
  ::closedir(proc);
  return found;
}

void setFullDisk(long writesBefore, bool noReserve) {
  fullDisk() = FullDisk{writesBefore, noReserve && writesBefore >= 0, 0, {}};
}

long writesSeen() { return fullDisk().seen; }

ssize_t sysWrite(int fd, const void* data, size_t size) {
  if (diskRefuses(fd, size, -1)) {
    errno = ENOSPC;
    return -1;
  }
  return ::write(fd, data, size);
}

ssize_t sysPwrite(int fd, const void* data, size_t size, uint64_t offset) {
  if (diskRefuses(fd, size, int64_t(offset))) {
    errno = ENOSPC;
    return -1;
  }
  return ::pwrite(fd, data, size, off_t(offset));
}

int sysFallocate(int fd, int mode, uint64_t offset, uint64_t length) {
  FullDisk& d = fullDisk();
  if (d.noReserve) {
    errno = EOPNOTSUPP;
    return -1;
  }
  struct stat st {};
  const bool watched = d.writesLeft >= 0 && ::fstat(fd, &st) == 0;
  // A full disk has no space to set aside beyond what the file holds.
  if (watched && d.writesLeft == 0 && !(mode & FALLOC_FL_PUNCH_HOLE) && offset + length > heldEnd(st)) {
    errno = ENOSPC;
    return -1;
  }
  const int r = ::fallocate(fd, mode, off_t(offset), off_t(length));
  if (r == 0 && watched && (mode & FALLOC_FL_KEEP_SIZE)) {
    uint64_t& end = d.reserved[{st.st_dev, st.st_ino}];
    if (mode & FALLOC_FL_PUNCH_HOLE) end = std::min(end, offset);
    else end = std::max(end, offset + length);
  }
  return r;
}

int sysFtruncate(int fd, uint64_t length) {
  FullDisk& d = fullDisk();
  struct stat st {};
  // Cutting a file gives back the space set aside past its new end too.
  if (d.writesLeft >= 0 && ::fstat(fd, &st) == 0) d.reserved.erase({st.st_dev, st.st_ino});
  return ::ftruncate(fd, off_t(length));
}

void setFailureHook(std::function<void(IoOp)> hook) { hookRef() = std::move(hook); }

std::string folderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool sameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string tempPattern(const std::string& path, const char* tag) {
  return folderOf(path) + "/." + baseOf(path) + tag + "XXXXXX";
}

void throwIo(const std::string& what, const std::string& path, int err) {
  int code = ErrIo;
  if (err == ENOENT) code = ErrNotFound;
  if (err == EACCES || err == EPERM || err == EROFS) code = ErrAccess;
  throw EngineError(code, what + " «" + path + "»: " + systemText(err));
}

AtomicFile::AtomicFile(std::string finalPath) : finalPath_(std::move(finalPath)) {
  requireWritable(finalPath_);
  fd_ = makeTempFile(finalPath_, tempPath_);
  try {
    takeAttributes(fd_, finalPath_);
  } catch (...) {
    ::close(fd_);
    ::unlink(tempPath_.c_str());
    throw;
  }
  // Told from what a killed writer left for as long as it is written.
  leftovers::holdInUse(fd_);
  buffer_.reserve(kBufferSize);
}

AtomicFile::~AtomicFile() {
  if (!done_) {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(tempPath_.c_str());
  }
}

void AtomicFile::writeOut(const char* data, size_t size) {
  size_t pos = 0;
  while (pos < size) {
    check(IoOp::Write);
    ssize_t n = sysWrite(fd_, data + pos, size - pos);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwIo("Не удалось записать файл", finalPath_, errno);
    }
    pos += static_cast<size_t>(n);
  }
  written_ += size;
}

void AtomicFile::flushBuffer() {
  writeOut(buffer_.data(), buffer_.size());
  buffer_.clear();
}

void AtomicFile::write(const void* data, size_t size) {
  if (done_) throw EngineError(ErrInternal, "Запись в закрытый файл «" + finalPath_ + "»");
  synced_ = false;
  const char* p = static_cast<const char*>(data);
  if (buffer_.size() + size > kBufferSize) flushBuffer();
  // A block as large as the buffer goes out as it is, without a copy.
  if (size >= kBufferSize) {
    writeOut(p, size);
    return;
  }
  buffer_.append(p, size);
}

void AtomicFile::writeAt(uint64_t offset, const void* data, size_t size) {
  if (done_) throw EngineError(ErrInternal, "Запись в закрытый файл «" + finalPath_ + "»");
  synced_ = false;
  if (offset + size > this->size()) {
    throw EngineError(ErrInternal, "Запись за концом файла «" + finalPath_ + "»");
  }
  // The part still in the buffer is patched there, the rest on disk.
  const char* p = static_cast<const char*>(data);
  while (size > 0 && offset < written_) {
    size_t part = static_cast<size_t>(std::min<uint64_t>(size, written_ - offset));
    check(IoOp::Write);
    ssize_t n = sysPwrite(fd_, p, part, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      throwIo("Не удалось записать файл", finalPath_, errno);
    }
    p += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
  if (size > 0) std::memcpy(buffer_.data() + (offset - written_), p, size);
}

void AtomicFile::sync() {
  if (synced_) return;
  flushBuffer();
  check(IoOp::Sync);
  if (::fsync(fd_) != 0) throwIo("Не удалось сохранить на диск файл", finalPath_, errno);
  synced_ = true;
}

void AtomicFile::commit() {
  sync();
  check(IoOp::Rename);
  if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
    throwIo("Не удалось заменить файл", finalPath_, errno);
  }
  ::close(fd_);
  fd_ = -1;
  done_ = true;
  syncFolder(folderOf(finalPath_));
}

void AtomicFile::abandon() {
  if (done_) return;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(tempPath_.c_str());
  done_ = true;
}

namespace {

void syncPath(const std::string& path) {
  check(IoOp::Sync);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throwIo("Не удалось открыть файл", path, errno);
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    throwIo("Не удалось сохранить на диск файл", path, err);
  }
  ::close(fd);
}

// Renames every temporary file over its final name. Before the first rename
// each file about to be replaced gets a second name, so a failed rename
// further on can give the earlier files their old contents back.
void renameAll(const std::vector<Replacement>& files, const std::function<void(size_t)>& renamed) {
  std::vector<std::string> backups(files.size());  // empty: there was no old file
  auto dropBackups = [&] {
    for (auto& b : backups) {
      if (!b.empty()) ::unlink(b.c_str());
    }
  };
  // One file needs no second name: its rename either happens or not.
  for (size_t i = 0; i < files.size() && files.size() > 1; ++i) {
    const std::string& target = files[i].finalPath;
    if (::access(target.c_str(), F_OK) != 0) continue;
    std::string backup = files[i].tempPath + ".old";
    try {
      check(IoOp::Link);
      if (::link(target.c_str(), backup.c_str()) != 0) {
        // Disks without hard links (FAT flash drives, some network shares)
        // get a copy instead.
        int err = errno;
        if (err != EPERM && err != ENOTSUP && err != EOPNOTSUPP && err != EXDEV && err != EMLINK) {
          throwIo("Не удалось сохранить прежнюю версию файла", target, err);
        }
        copyFile(target, backup);
      }
    } catch (...) {
      dropBackups();
      throw;
    }
    backups[i] = backup;
  }
  size_t done = 0;
  try {
    for (; done < files.size(); ++done) {
      check(IoOp::Rename);
      if (::rename(files[done].tempPath.c_str(), files[done].finalPath.c_str()) != 0) {
        throwIo("Не удалось заменить файл", files[done].finalPath, errno);
      }
      renamed(done);
    }
  } catch (...) {
    std::string kept;  // old versions that could not be put back
    for (size_t i = 0; i < done; ++i) {
      const std::string& target = files[i].finalPath;
      if (backups[i].empty()) {
        ::unlink(target.c_str());
      } else if (::rename(backups[i].c_str(), target.c_str()) == 0) {
        backups[i].clear();
      } else {
        kept += (kept.empty() ? "«" : ", «") + backups[i] + "»";
        backups[i].clear();  // never remove the only old copy
      }
    }
    // Old versions not yet renamed over are still in place; their second
    // names go.
    dropBackups();
    if (!kept.empty()) {
      std::string text = "Не удалось заменить файлы таблицы";
      try {
        throw;
      } catch (const EngineError& e) {
        text = e.text();
      } catch (...) {
      }
      throw EngineError(ErrIo, text + " Прежние версии файлов сохранены как " + kept + ".");
    }
    throw;
  }
  dropBackups();
  std::vector<std::string> folders;
  for (const auto& f : files) {
    std::string folder = folderOf(f.finalPath);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  for (const auto& folder : folders) syncFolder(folder);
}

}  // namespace

void AtomicFile::markRenamed() {
  ::close(fd_);
  fd_ = -1;
  done_ = true;
}

void commitGroup(const std::vector<AtomicFile*>& files) {
  for (AtomicFile* f : files) f->sync();
  std::vector<Replacement> list;
  for (AtomicFile* f : files) list.push_back({f->tempPath(), f->finalPath()});
  renameAll(list, [&](size_t i) { files[i]->markRenamed(); });
}

std::string reserveTempPath(const std::string& path) {
  std::string name;
  ::close(makeTempFile(path, name));
  return name;
}

void replaceFiles(const std::vector<Replacement>& files) {
  try {
    for (const auto& f : files) requireWritable(f.finalPath);
    for (const auto& f : files) {
      // Written by another driver under a private temporary name: the file
      // takes the owner and permissions of the one it replaces before it is
      // seen there.
      const int fd = ::open(f.tempPath.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) throwIo("Не удалось открыть файл", f.tempPath, errno);
      try {
        takeAttributes(fd, f.finalPath);
      } catch (...) {
        ::close(fd);
        throw;
      }
      ::close(fd);
      syncPath(f.tempPath);
    }
    renameAll(files, [](size_t) {});
  } catch (...) {
    for (const auto& f : files) ::unlink(f.tempPath.c_str());
    throw;
  }
}

void checkpoint(IoOp op) { check(op); }

void removeFile(const std::string& path) {
  check(IoOp::Remove);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    throwIo("Не удалось удалить файл", path, errno);
  }
}

bool fileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::string readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throwIo("Не удалось открыть файл", path, errno);
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throwIo("Не удалось прочитать файл", path, err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

void appendFile(const std::string& from, AtomicFile& out) {
  int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throwIo("Не удалось открыть файл", from, errno);
  try {
    std::vector<char> buf(1 << 20);
    for (;;) {
      ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        throwIo("Не удалось прочитать файл", from, errno);
      }
      if (n == 0) break;
      out.write(buf.data(), static_cast<size_t>(n));
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}

void copyFile(const std::string& from, const std::string& to) {
  const bool fresh = !fileExists(to);
  AtomicFile out(to);
  // A new copy (a backup, a second name) is no more open to others than the
  // file it copies.
  struct stat st {};
  if (fresh && ::stat(from.c_str(), &st) == 0) ::chmod(out.tempPath().c_str(), st.st_mode & 07777);
  appendFile(from, out);
  out.commit();
}

}  // namespace dbf::fileio

/*
 * Supplies the table and memo drivers with their file primitives: whole-buffer reads and writes at
 * an offset that retry after EINTR, opening with failures mapped to engine error kinds, and
 * replacing a file through a flushed temporary file beside it that is then renamed over it.
 * prepareFile must come before commitFile; create in dbf_create.cpp prepares both the table and
 * the memo file before it commits either. Range locks are open-file-description locks
 * (F_OFD_SETLK), so two descriptors conflict even inside one process. todayBytes caches the
 * broken-down local time per thread, keyed on the current second.
 */
#include "engine/dbf_io.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "engine/fileio.h"

namespace dbf::io {

// Only a dot after the last slash starts an extension: "dir.v2/table" has none and gets ".fpt"
// appended. An extension with upper-case and no lower-case letters ("A.DBF") gives ".FPT", while a
// mixed one ("a.Dbf") gives ".fpt".
std::string siblingPath(const std::string& path, const char* lowerExt) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  std::string base = hasExt ? path.substr(0, dot) : path;
  std::string ext = hasExt ? path.substr(dot) : std::string();
  bool upper = std::any_of(ext.begin(), ext.end(), [](char c) { return c >= 'A' && c <= 'Z'; }) &&
               std::none_of(ext.begin(), ext.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  std::string e = lowerExt;
  if (upper)
    for (char& c : e)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return base + e;
}

void todayBytes(uint8_t out[3], bool vfp) {
  // Every record written asks for the date; the local time (which reads the
  // time zone file each call) is taken again only when the second changes.
  static thread_local std::time_t lastSecond = -1;
  static thread_local std::tm lastTm{};
  std::time_t t = std::time(nullptr);
  if (t != lastSecond) {
    localtime_r(&t, &lastTm);
    lastSecond = t;
  }
  const std::tm& tm = lastTm;
  const int year = tm.tm_year + 1900;
  // The non-VFP byte is clamped to 0..255, so it can hold the years 1900 to 2155.
  out[0] = uint8_t(vfp ? year % 100 : std::clamp(year - 1900, 0, 255));
  out[1] = uint8_t(tm.tm_mon + 1);
  out[2] = uint8_t(tm.tm_mday);
}

void throwIo(const std::string& what, const std::string& path) {
  // errno is saved first because building the message strings may change it.
  int e = errno;
  std::string text = what + " «" + path + "»";
  if (e != 0) text += ": " + fileio::systemText(e);
  throw EngineError(ErrIo, text);
}

// Errors other than EINTR are not thrown. The loop returns the bytes read so far, as it does at
// end of file, so a short count covers both cases.
size_t preadFull(int fd, void* buf, size_t n, uint64_t off) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd, static_cast<char*>(buf) + done, n - done, off_t(off + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return done;
    }
    if (r == 0) break;
    done += size_t(r);
  }
  return done;
}

void pwriteFull(int fd, const void* buf, size_t n, uint64_t off, const std::string& path) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = fileio::sysPwrite(fd, static_cast<const char*>(buf) + done, n - done, off + done);
    if (r < 0) {
      if (errno == EINTR) continue;
      throwIo("Ошибка записи в файл", path);
    }
    done += size_t(r);
  }
}

uint64_t fileSize(int fd, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) throwIo("Не могу узнать размер файла", path);
  return uint64_t(st.st_size);
}

void syncFile(int fd, const std::string& path) {
  // A file system that cannot sync (EINVAL) or is read-only (EROFS) does not fail the write.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) throwIo("Ошибка сброса на диск файла", path);
}

int openFile(const std::string& path, int flags, int mode) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd >= 0 && (flags & O_ACCMODE) != O_RDONLY && fileio::writeBitsOff(fd)) {
    // No write bit for anyone: read-only to this program whoever runs it,
    // the superuser too, whom the system would let write it.
    ::close(fd);
    throw EngineError(ErrAccess, "Нет доступа к файлу: " + path);
  }
  if (fd >= 0) return fd;
  if (errno == ENOENT) throw EngineError(ErrNotFound, "Файл не найден: " + path);
  if (errno == EACCES || errno == EPERM || errno == EROFS)
    throw EngineError(ErrAccess, "Нет доступа к файлу: " + path);
  throwIo("Не могу открыть файл", path);
}

std::string prepareFile(const std::string& path, const std::string& bytes) {
  // The temporary file sits beside the target, so the later rename stays within one directory.
  std::string tmp = path + ".orv-new";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM || errno == EROFS)
      throw EngineError(ErrAccess, "Нет доступа к файлу: " + path);
    throwIo("Не могу создать файл", path);
  }
  try {
    // A file written anew over an older one keeps that one's owner and permissions.
    if (fileio::fileExists(path)) fileio::takeAttributes(fd, path);
    // Errors name the file the user asked for, not its temporary name.
    pwriteFull(fd, bytes.data(), bytes.size(), 0, path);
    syncFile(fd, path);
  } catch (...) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw;
  }
  ::close(fd);
  return tmp;
}

void commitFile(const std::string& tmp, const std::string& path) {
  // The temporary file is removed and errno restored, so throwIo reports the rename's error, not
  // the unlink's.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    errno = e;
    throwIo("Не могу записать файл", path);
  }
}

void writeFileAtomically(const std::string& path, const std::string& bytes) {
  commitFile(prepareFile(path, bytes), path);
}

// Returns true when the lock is taken, and also when fcntl fails for any reason other than EAGAIN,
// EACCES or EINTR. With wait, it makes about 300 tries 10 ms apart before returning false.
bool rangeLock(int fd, uint64_t start, uint64_t len, bool exclusive, bool wait) {
  struct flock fl {};
  fl.l_type = short(exclusive ? F_WRLCK : F_RDLCK);
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(start);
  fl.l_len = off_t(len);
  for (int tries = 0;; ++tries) {
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return true;  // no lock support: go on
    if (!wait || tries >= 300) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void rangeUnlock(int fd, uint64_t start, uint64_t len) {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(start);
  fl.l_len = off_t(len);
  ::fcntl(fd, F_OFD_SETLK, &fl);
}

}  // namespace dbf::io

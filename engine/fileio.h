#pragma once
// Safe rewriting of table files. A file that replaces another is written beside
// it under a temporary name, flushed to the disk and only then renamed into
// place, so a failure at any point leaves the old file as it was. Several files
// that belong together (a table, its memo, its indexes) are committed as one
// group: all of them are written and flushed before the first rename, and a
// failing rename puts the files already replaced back.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dbf::fileio {

// Operations of this module that can fail; a test hook sees each of them
// before it runs and may throw in its place to simulate a failing disk.
enum class IoOp { Open, Write, Sync, Rename, Link, Remove };

// Installed by tests only. The hook is called before every operation above;
// it simulates a failure by throwing (usually an EngineError with ErrIo).
// An empty function removes the hook.
void setFailureHook(std::function<void(IoOp)> hook);

// A full disk, for tests: after writesBefore writes by the engine, every
// write that would make a file longer fails with ENOSPC, while writes inside
// a file's present length (or inside space set aside for it past its end)
// still go through, as on a disk that has filled up; setting aside more
// space then fails with ENOSPC too. With noReserve, space cannot be set
// aside at all (fallocate answers EOPNOTSUPP, as on the network shares
// tables often live on). A negative writesBefore takes the full disk away.
void setFullDisk(long writesBefore, bool noReserve);
// The engine's writes since setFullDisk: a run that did not fail tells which
// numbers reach the last write of a command.
long writesSeen();

// Every write and every reservation of disk space by the engine goes through
// these, so that the full disk above stands in front of all of them. They
// answer as the system calls do: -1 with errno set on failure.
ssize_t sysWrite(int fd, const void* data, size_t size);
ssize_t sysPwrite(int fd, const void* data, size_t size, uint64_t offset);
int sysFallocate(int fd, int mode, uint64_t offset, uint64_t length);
// Sets a file's length; the space set aside past the new end goes too.
int sysFtruncate(int fd, uint64_t length);

// Whether this program may change the file at path, in place or by a new
// file renamed over it: the file must carry a write bit for someone (one with
// none is read-only to this program for every user, the superuser too, as
// the read-only attribute of other systems is) and this user must be let
// write it. A path that names nothing may be written (created).
bool mayWrite(const std::string& path);
// Refuses, naming the file, what mayWrite refuses: EngineError(ErrAccess).
// Every command that replaces a file asks this of each file it would
// replace before it writes anything: a folder the user may write lets a
// rename over any file in it, so the file's own protection is seen only here.
void requireWritable(const std::string& path);
void requireWritable(const std::vector<std::string>& paths);
// Whether the file open as fd has no write bit for anyone.
bool writeBitsOff(int fd);
// Gives a file open as fd, written to replace finalPath, the owner (where
// this user may give it) and permissions of the file there; a new file gets
// the usual permissions.
void takeAttributes(int fd, const std::string& finalPath);

// Whether a process other than this one has the file open, as far as this
// user may look (the superuser sees every process, another user their own),
// or holds a lock on it. A command that replaces a table's files asks this
// too: a program that does not take this engine's lock on the table would
// go on writing into the old files, and an index built meanwhile would lack
// what it writes.
bool openElsewhere(const std::string& path);

// The system error in the user's words ("нет места на диске").
std::string systemText(int err);
// Throws EngineError(ErrIo, Russian text) naming the file and the system error.
[[noreturn]] void throwIo(const std::string& what, const std::string& path, int err);

// A new file written under a temporary name beside finalPath. Nothing is
// visible at finalPath until commit(); destroying an uncommitted AtomicFile
// removes the temporary file. A finalPath this user may not write is refused
// before anything is written (requireWritable); the new file takes the owner
// (where this user may give it) and the permissions of the one it replaces.
class AtomicFile {
 public:
  explicit AtomicFile(std::string finalPath);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  const std::string& finalPath() const { return finalPath_; }
  const std::string& tempPath() const { return tempPath_; }

  // Appends bytes at the end (buffered).
  void write(const void* data, size_t size);
  void write(const std::string& bytes) { write(bytes.data(), bytes.size()); }
  // Overwrites bytes already written (a header patched at the end).
  void writeAt(uint64_t offset, const void* data, size_t size);
  uint64_t size() const { return written_ + buffer_.size(); }

  // Writes out the buffer and forces the file to the disk.
  void sync();
  // sync(), then renames the file over finalPath and syncs the folder.
  void commit();
  // Removes the temporary file; nothing changes at finalPath.
  void abandon();

 private:
  friend void commitGroup(const std::vector<AtomicFile*>& files);
  void flushBuffer();
  void writeOut(const char* data, size_t size);
  void markRenamed();

  std::string finalPath_;
  std::string tempPath_;
  int fd_ = -1;
  std::string buffer_;
  uint64_t written_ = 0;
  bool synced_ = false;
  bool done_ = false;
};

// Commits files that belong together: every file is synced first (a failure
// leaves all the old files untouched), then each is renamed into place; when a
// rename fails, the files replaced before it get their old contents back and
// the failure is thrown.
void commitGroup(const std::vector<AtomicFile*>& files);

// A file already written and closed under tempPath that is to replace
// finalPath (a memo file written by its own driver, for one).
struct Replacement {
  std::string tempPath;
  std::string finalPath;
};
// A free name beside path for such a file (the file is created empty).
std::string reserveTempPath(const std::string& path);
// Like commitGroup for files written elsewhere: each temporary file is synced,
// then all are renamed into place; a failing rename undoes the earlier ones.
// A final file this user may not write refuses the whole group before any
// is touched. Each file takes the owner and permissions of the one it
// replaces. The temporary files are removed when the replacement fails.
void replaceFiles(const std::vector<Replacement>& files);
// Calls the failure hook as a write would: long loops that write through
// other drivers call it so tests can stop them halfway.
void checkpoint(IoOp op);

// Removes a file when it exists; a missing file is not an error.
void removeFile(const std::string& path);
// Copies a file through an AtomicFile: the target appears complete or not at all.
void copyFile(const std::string& from, const std::string& to);
// Appends the whole contents of a file to out, a piece at a time.
void appendFile(const std::string& from, AtomicFile& out);
bool fileExists(const std::string& path);
// Whole contents of a file (throws ErrNotFound / ErrIo).
std::string readFile(const std::string& path);

// The folder of a path ("." for a bare name, "/" for one at the root) and the
// name after its last "/".
std::string folderOf(const std::string& path);
std::string baseOf(const std::string& path);
// Whether two paths name one file: the same path, a link, another spelling.
// False for an empty path or one that names nothing.
bool sameFile(const std::string& a, const std::string& b);
// A mkstemp/mkdtemp pattern for a hidden temporary beside path:
// "<folder>/.<name><tag>XXXXXX".
std::string tempPattern(const std::string& path, const char* tag);

}  // namespace dbf::fileio

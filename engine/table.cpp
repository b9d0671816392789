#include "engine/table.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "engine/casemap.h"
#include "engine/codepage.h"
#include "engine/dbf_io.h"
#include "engine/dbf_value.h"
#include "engine/fieldlist.h"
#include "engine/fileio.h"
#include "engine/memo_file.h"

namespace dbf {

namespace {

constexpr size_t kCacheBytes = 256 * 1024;
constexpr size_t kJumpBytes = 4 * 1024;
constexpr size_t kAppendChunk = 4 * 1024 * 1024;

const char* const kExclusiveRefused = "Не могу получить монопольный доступ к БД...";

[[noreturn]] void corrupt(const std::string& path, const std::string& why) {
  throw EngineError(ErrCorrupt, "Файл таблицы повреждён: " + why + " (" + path + ")");
}

bool isVfpVersion(uint8_t v) { return v == 0x30 || v == 0x31 || v == 0x32; }

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool fileExists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Finds the memo file beside the table whatever the case of its extension.
std::string findMemoFile(const std::string& dbfPath, const char* lowerExt) {
  std::string first = io::siblingPath(dbfPath, lowerExt);
  if (fileExists(first)) return first;
  std::string base = first.substr(0, first.size() - std::strlen(lowerExt));
  std::string lower = base + lowerExt, upper = base;
  for (const char* c = lowerExt; *c; ++c) upper += upperAscii(*c);
  if (fileExists(lower)) return lower;
  if (fileExists(upper)) return upper;
  return first;
}

}  // namespace

struct Table::Impl {
  Table* self = nullptr;
  std::string path;
  std::string memoPath;
  int fd = -1;
  bool readOnly = false;
  bool exclusive = false;
  TableKind kind = TableKind::CDX;
  CharType charType = CharType::OEM;
  TableHeader hdr;
  FieldList fields;
  bool vfp = false;
  uint32_t recLen = 0;
  uint32_t hdrLen = 0;
  uint32_t count = 0;       // records, those waiting in `pending` included
  uint32_t diskCount = 0;   // records already in the file
  std::string pending;      // appended records not yet written (exclusive use)
  std::vector<uint8_t> cache;
  uint32_t cacheFirst = 0, cacheN = 0;
  std::vector<uint8_t> cur;
  uint32_t recno = 0;
  bool appending = false;
  bool modified = false;
  bool headerDirty = false;
  bool appended = false;
  // A bulk write in shared use: every record up to bulkCount is locked for
  // this program at once, as an xBase file lock does.
  bool bulk = false;
  uint32_t bulkCount = 0;
  uint64_t bulkLockStart = 0, bulkLockLen = 0;
  // The record held locked while it is edited (shared use), 0 when none.
  uint32_t heldRecord = 0;
  // An append run in shared use: the header lock is held for the whole run,
  // so appends are buffered and the count written once, as in exclusive use.
  bool appendRun = false;
  // Disk space set aside (past the end of the file) for buffered appends.
  uint64_t reservedEnd = 0;
  bool reserveUnsupported = false;
  // The records a caller said it is about to append (0: not said), counted
  // from the record count then: what is set aside ahead stays within them.
  uint64_t expected = 0;
  uint32_t expectedFrom = 0;
  // The observers hold the keys of the buffered records (beginHold).
  bool holding = false;
  // Buffered records dropped when an observer left and they could not be
  // written: told by the next close.
  std::string lostError;
  // Where the memo file ended when the records in the file were last
  // written (for buffered records given up) and when the append run began
  // (for a run taken back whole): the values written for records given up
  // lie after it, and their space is given back. Forgotten when a record in
  // the file changes, since its new memo value may lie after them too.
  std::optional<MemoFile::Mark> flushMark;
  // What the table was when the append run began: its records, where the
  // memo file ended, the header's last-update date and the next
  // autoincrement values. A run given up whole gives all of it back (a
  // failed import leaves the table as it found it); forgotten, with
  // flushMark, when a record in the file changes.
  struct RunStart {
    uint32_t count = 0;
    MemoFile::Mark memo;
    uint8_t date[3] = {};
    std::vector<uint32_t> autoInc;
  };
  std::optional<RunStart> runMark;
  // The next autoincrement values as the records in the file left them:
  // buffered records given up give back the values they took.
  std::vector<uint32_t> diskAutoInc;
  std::vector<RecordObserver*> observers;
  std::unique_ptr<MemoFile> memo;
  std::string memoError;
  bool hasMemoFields = false;
  std::vector<size_t> autoInc;
  RecordCountCheck countCheck;

  ~Impl() {
    if (fd >= 0) ::close(fd);
  }

  void checkOpen() const {
    if (fd < 0) throw EngineError(ErrState, "Таблица не открыта");
  }
  void checkWritable() const {
    checkOpen();
    if (readOnly) throw EngineError(ErrState, "Таблица открыта только для чтения: " + path);
  }
  void checkField(size_t i) const {
    if (i >= fields.size()) throw EngineError(ErrNoField, "Нет поля с номером " + std::to_string(i + 1));
  }
  void checkRecno(uint32_t r) const {
    if (r < 1 || r > count)
      throw EngineError(ErrRecord, "Нет записи с номером " + std::to_string(r) + " (всего записей " +
                                       std::to_string(count) + ")");
  }

  // ---- lock offsets of the classic schemes ----
  uint64_t headerLockOffset() const {
    if (kind == TableKind::NTX) return 1000000000ull;
    return (hdr.flags & 0x01) ? 0x7FFFFFFEull : 0x40000000ull;
  }
  uint64_t recordLockOffset(uint32_t r) const {
    if (kind == TableKind::NTX) return 1000000000ull + r;
    if (hdr.flags & 0x01) return 0x7FFFFFFEull - r;
    return 0x40000000ull + hdrLen + uint64_t(r - 1) * recLen;
  }

  uint64_t recordOffset(uint32_t r) const { return uint64_t(hdrLen) + uint64_t(r - 1) * recLen; }

  // The header's count weighed against a file of `size` bytes.
  RecordCountCheck checkCount(uint64_t size) const {
    RecordCountCheck c;
    c.headerCount = hdr.recordCount;
    c.recordLength = recLen;
    const uint64_t data = size > hdrLen ? size - hdrLen : 0;
    const uint64_t end = uint64_t(hdrLen) + uint64_t(hdr.recordCount) * recLen;
    uint8_t mark = 0x1A;
    // Bytes after an end-of-file byte where the count ends are someone's
    // junk, not records.
    if (end <= size && !(size - end >= recLen && io::preadFull(fd, &mark, 1, end) == 1 && mark != 0x1A)) {
      c.wholeRecords = hdr.recordCount;
      return c;
    }
    c.wholeRecords = data / recLen;
    c.partialBytes = uint32_t(data % recLen);
    uint8_t last = 0;
    if (c.partialBytes == 1 && io::preadFull(fd, &last, 1, size - 1) == 1 && last == 0x1A) c.partialBytes = 0;
    return c;
  }

  void readRaw(uint32_t r, uint8_t* out) {
    if (r > diskCount) {
      std::memcpy(out, pending.data() + size_t(r - diskCount - 1) * recLen, recLen);
      return;
    }
    if (r >= cacheFirst && r < cacheFirst + cacheN) {
      std::memcpy(out, cache.data() + size_t(r - cacheFirst) * recLen, recLen);
      return;
    }
    // A scan (the record next to the window) reads a big window in its
    // direction; a jump (index order, a seek) reads only a few kilobytes.
    uint32_t first, n;
    const uint32_t big = uint32_t(std::max<size_t>(1, kCacheBytes / recLen));
    const uint32_t small = uint32_t(std::max<size_t>(1, kJumpBytes / recLen));
    if (cacheN > 0 && r == cacheFirst + cacheN) {
      first = r;
      n = big;
    } else if (cacheN > 0 && r + 1 == cacheFirst) {
      first = r >= big ? r - big + 1 : 1;
      n = r - first + 1;
    } else {
      first = ((r - 1) / small) * small + 1;
      n = small;
    }
    n = std::min(n, diskCount - first + 1);
    cache.resize(size_t(n) * recLen);
    size_t got = io::preadFull(fd, cache.data(), cache.size(), recordOffset(first));
    cacheFirst = first;
    cacheN = uint32_t(got / recLen);
    if (r >= cacheFirst + cacheN) {
      cacheN = 0;
      throw EngineError(ErrIo, "Не могу прочитать запись " + std::to_string(r) + " из файла " + path);
    }
    std::memcpy(out, cache.data() + size_t(r - cacheFirst) * recLen, recLen);
  }

  void updateCache(uint32_t r, const uint8_t* buf) {
    if (r >= cacheFirst && r < cacheFirst + cacheN)
      std::memcpy(cache.data() + size_t(r - cacheFirst) * recLen, buf, recLen);
  }

  void touch() {
    uint8_t ymd[3];
    io::todayBytes(ymd, vfp);
    hdr.updateYY = ymd[0];
    hdr.updateMM = ymd[1];
    hdr.updateDD = ymd[2];
    headerDirty = true;
  }

  // Whether this program alone may write the record count now.
  bool ownsCount() const { return exclusive || appendRun; }

  // Buffered records reach the file only later; their keys go to the
  // observers at once, which hold them in memory (readers there see them)
  // and write them only after the records are in the file. So no index on
  // the disk ever has a key of a record that is not in the table, whether
  // the disk fills at the records or at the keys.
  //
  // Disk space is set aside for the buffered records as they come, so a
  // full disk shows itself at the record that does not fit rather than at
  // the write of a whole batch. It stays within what the run still means to
  // append (expectAppends), one batch at most, and half the free space at
  // most: the memo blocks and the index pages of these records need the
  // rest. Where space cannot be set aside (network shares), nothing is.
  void reserveFor(uint32_t r) {
    const uint64_t end = recordOffset(r + 1) + 1;
    if (end <= reservedEnd || reserveUnsupported) return;
    fileio::checkpoint(fileio::IoOp::Write);
    const uint64_t from = recordOffset(r);
    const uint64_t one = end - from;
    uint64_t want = kAppendChunk + recLen;
    // (A run that goes on past what it said is set aside for batch by batch.)
    const uint64_t done = count >= expectedFrom ? count - expectedFrom : 0;
    if (expected > done) want = std::min(want, (expected - done) * recLen + 1);
    struct statvfs fs {};
    if (::fstatvfs(fd, &fs) == 0) want = std::min(want, uint64_t(fs.f_bavail) * fs.f_frsize / 2);
    want = std::max(want, one);
    for (uint64_t len : {want, one}) {
      if (fileio::sysFallocate(fd, FALLOC_FL_KEEP_SIZE, from, len) == 0) {
        reservedEnd = from + len;
        return;
      }
      if (errno == EOPNOTSUPP || errno == ENOSYS) {
        reserveUnsupported = true;
        return;
      }
      if (errno != ENOSPC && errno != EDQUOT && errno != EINTR) break;
    }
    io::throwIo("Нет места на диске для новых записей", path);
  }

  // Gives back the space set aside past the end of the file: a hole punched
  // there, and the file cut at its own length (what ext4 needs to let go of
  // space past the end).
  void releaseReserve() {
    const uint64_t reserved = reservedEnd;
    if (reserved == 0) return;
    reservedEnd = 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    const uint64_t end = uint64_t(st.st_size);
    if (reserved > end)
      (void)fileio::sysFallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, end, reserved - end);
    (void)fileio::sysFtruncate(fd, end);
  }

  std::optional<MemoFile::Mark> memoMark() const {
    if (!memo || !memo->isOpen() || readOnly) return std::nullopt;
    try {
      return memo->mark();
    } catch (...) {
      return std::nullopt;
    }
  }
  // After the records past n were given up (or none were added): the space
  // of memo values written since the run began with n records, or since the
  // records in the file were last written, goes back; no record refers to
  // those values now.
  void giveBackMemo(uint32_t n) {
    if (runMark && runMark->count == n) cutMemoBack(runMark->memo);
    else if (pending.empty() && count == diskCount) cutMemoBack(flushMark);
    flushMark = memoMark();
  }

  std::vector<uint32_t> autoIncValues() const {
    std::vector<uint32_t> out;
    for (size_t i : autoInc) out.push_back(fields[i].autoIncNext);
    return out;
  }
  void setAutoIncValues(const std::vector<uint32_t>& v) {
    for (size_t k = 0; k < autoInc.size() && k < v.size(); ++k) fields[autoInc[k]].autoIncNext = v[k];
  }
  void markRunStart() {
    RunStart m;
    m.count = count;
    m.memo = memoMark().value_or(MemoFile::Mark{});
    m.date[0] = hdr.updateYY;
    m.date[1] = hdr.updateMM;
    m.date[2] = hdr.updateDD;
    m.autoInc = autoIncValues();
    runMark = std::move(m);
  }
  // When the table holds again just the records it held when the run
  // began, its header gets back the date and the autoincrement values of
  // then (to be written with the count; the run may have written today's).
  bool backToRunStart(uint32_t n) {
    if (!runMark || runMark->count != n) return false;
    hdr.updateYY = runMark->date[0];
    hdr.updateMM = runMark->date[1];
    hdr.updateDD = runMark->date[2];
    setAutoIncValues(runMark->autoInc);
    diskAutoInc = runMark->autoInc;
    headerDirty = true;
    // The next record appended is a change of today again.
    appended = false;
    return true;
  }
  void forgetMemoMarks() {
    flushMark.reset();
    runMark.reset();
  }
  // Gives back the memo space of values written after a mark for records
  // now given up; never while a record being typed in may refer to one.
  void cutMemoBack(const std::optional<MemoFile::Mark>& m) {
    if (m && !appending && memo) memo->cutBack(*m);
  }

  // The observers start holding the keys of buffered records.
  void hold() {
    if (holding) return;
    const std::vector<RecordObserver*> os(observers);
    size_t i = 0;
    try {
      for (; i < os.size(); ++i) os[i]->beginHold();
    } catch (...) {
      for (size_t k = 0; k < i; ++k) {
        try {
          os[k]->dropHeld();
        } catch (...) {
        }
      }
      throw;
    }
    holding = true;
  }

  void dropHolds() {
    holding = false;
    for (RecordObserver* o : std::vector<RecordObserver*>(observers)) {
      try {
        o->dropHeld();
      } catch (...) {
      }
    }
  }

  // The buffered records are given up, with the keys held for them. After a
  // write of them (wrote) the file ends again where they were to start:
  // the end mark goes there first (a write inside the file, which a full
  // disk allows, and which keeps a reader from taking what follows for
  // records), then the rest is cut off.
  void dropPending(bool wrote) {
    const uint64_t at = recordOffset(diskCount + 1);
    dropHolds();
    pending.clear();
    count = diskCount;
    setAutoIncValues(diskAutoInc);
    backToRunStart(count);
    cutMemoBack(flushMark);
    flushMark = memoMark();
    if (wrote) {
      struct stat st {};
      if (::fstat(fd, &st) == 0 && uint64_t(st.st_size) > at) {
        const char eof = '\x1A';
        (void)fileio::sysPwrite(fd, &eof, 1, at);
        (void)fileio::sysFtruncate(fd, at + 1);
      }
    }
    releaseReserve();
  }

  // The buffered records go to the file, then the keys held for them to
  // the observers' files. A failure of either drops them all (the table
  // then has the records it had before them) and is thrown.
  void flushPending() {
    if (pending.empty()) return;
    pending.push_back('\x1A');
    try {
      fileio::checkpoint(fileio::IoOp::Write);
      io::pwriteFull(fd, pending.data(), pending.size(), recordOffset(diskCount + 1), path);
    } catch (...) {
      pending.pop_back();
      dropPending(true);
      throw;
    }
    pending.pop_back();
    try {
      for (RecordObserver* o : std::vector<RecordObserver*>(observers)) o->writeHeld();
    } catch (...) {
      dropPending(true);
      throw;
    }
    holding = false;
    pending.clear();
    diskCount = count;
    diskAutoInc = autoIncValues();
    flushMark = memoMark();
    // Only writes over what the index files hold already: a full disk lets
    // them through.
    std::exception_ptr err;
    for (RecordObserver* o : std::vector<RecordObserver*>(observers)) {
      try {
        o->settleHeld();
      } catch (...) {
        if (!err) err = std::current_exception();
      }
    }
    if (err) std::rethrow_exception(err);
  }

  // Observers are told of a change to a buffered record (or of a new one)
  // inside their hold; a refusal drops every buffered record.
  void notifyHeld(uint32_t r, const uint8_t* oldBuf, const uint8_t* newBuf) {
    try {
      hold();
      notify(r, oldBuf, newBuf);
    } catch (...) {
      dropPending(false);
      throw;
    }
  }

  // withCount: the record count too. A shared user writes the count only
  // under the header lock right after its own append; otherwise it could put
  // back a count older than another program's appends.
  void writeHeader(bool withCount) {
    hdr.raw[1] = hdr.updateYY;
    hdr.raw[2] = hdr.updateMM;
    hdr.raw[3] = hdr.updateDD;
    if (withCount) {
      hdr.recordCount = count;
      io::putLe32(hdr.raw + 4, count);
      io::pwriteFull(fd, hdr.raw, 8, 0, path);
    } else {
      io::pwriteFull(fd, hdr.raw + 1, 3, 1, path);
    }
    if (withCount) {
      for (size_t i : autoInc) {
        // The field's descriptor: next value at 19, step at 23.
        uint8_t b[4];
        io::putLe32(b, fields[i].autoIncNext);
        io::pwriteFull(fd, b, 4, 32 + 32 * uint64_t(i) + 19, path);
      }
    }
    headerDirty = false;
  }

  void notify(uint32_t r, const uint8_t* oldBuf, const uint8_t* newBuf) {
    if (observers.empty()) return;
    BufferRecord nr(*self, newBuf, r);
    if (oldBuf) {
      BufferRecord orr(*self, oldBuf, r);
      for (RecordObserver* o : std::vector<RecordObserver*>(observers)) o->recordChanging(r, &orr, nr);
    } else {
      for (RecordObserver* o : std::vector<RecordObserver*>(observers)) o->recordChanging(r, nullptr, nr);
    }
  }

  void write(uint32_t r, const uint8_t* buf) {
    checkWritable();
    checkRecno(r);
    // A record in the file changes only after the buffered ones are there
    // too: its keys must not join what the observers hold for them.
    if (!pending.empty() && r <= diskCount) flushPending();
    if (r <= diskCount) forgetMemoMarks();
    std::vector<uint8_t> old(recLen);
    // Under a bulk lock no other program can change the record: the image
    // read since the lock was taken is the one in the file.
    if (r > diskCount || exclusive || (bulk && r <= bulkCount) || r == heldRecord) {
      // A held record is read from the file: it is ours since the lock was
      // taken, and the image there is the one observers must be shown.
      if (r == heldRecord && r <= diskCount && !(bulk && r <= bulkCount) && !exclusive) {
        if (io::preadFull(fd, old.data(), recLen, recordOffset(r)) != recLen)
          throw EngineError(ErrIo, "Не могу прочитать запись " + std::to_string(r) + " из файла " + path);
      } else {
        readRaw(r, old.data());
      }
      if (r > diskCount) {
        notifyHeld(r, old.data(), buf);
        std::memcpy(pending.data() + size_t(r - diskCount - 1) * recLen, buf, recLen);
      } else {
        notify(r, old.data(), buf);
        io::pwriteFull(fd, buf, recLen, recordOffset(r), path);
      }
    } else {
      uint64_t lockAt = recordLockOffset(r);
      if (!io::rangeLock(fd, lockAt, 1, true, true))
        throw EngineError(ErrLocked, "Запись " + std::to_string(r) + " заблокирована другим приложением");
      try {
        // Under the lock the record is read from the file, not the cache:
        // another program may have changed it, and observers must be shown
        // the image they are replacing.
        if (io::preadFull(fd, old.data(), recLen, recordOffset(r)) != recLen)
          throw EngineError(ErrIo, "Не могу прочитать запись " + std::to_string(r) + " из файла " + path);
        notify(r, old.data(), buf);
        io::pwriteFull(fd, buf, recLen, recordOffset(r), path);
      } catch (...) {
        io::rangeUnlock(fd, lockAt, 1);
        throw;
      }
      io::rangeUnlock(fd, lockAt, 1);
    }
    updateCache(r, buf);
    touch();
  }

  // reserve: set disk space aside for the record (a bulk append; a record
  // posted alone goes to the file at once).
  uint32_t append(const uint8_t* buf, uint8_t* stored, bool reserve) {
    checkWritable();
    std::vector<uint8_t> rec(buf, buf + recLen);
    if (!ownsCount()) {
      uint64_t lockAt = headerLockOffset();
      if (!io::rangeLock(fd, lockAt, 1, true, true))
        throw EngineError(ErrLocked, "Не могу добавить запись: таблица заблокирована другим приложением");
      try {
        // Another program may have appended since we last looked.
        uint8_t h[32];
        if (io::preadFull(fd, h, 32, 0) == 32) {
          uint32_t diskN = io::le32(h + 4);
          uint64_t size = io::fileSize(fd, path);
          if (diskN > count && hdrLen + uint64_t(diskN) * recLen <= size) count = diskCount = diskN;
          if (vfp)
            for (size_t i : autoInc) {
              uint8_t d[4];
              if (io::preadFull(fd, d, 4, 32 + 32 * uint64_t(i) + 19) == 4)
                fields[i].autoIncNext = std::max(fields[i].autoIncNext, io::le32(d));
            }
        }
        uint32_t r = count + 1;
        std::vector<uint32_t> next = assignAutoInc(rec.data());
        // The record goes to the file before its keys go into the indexes:
        // when either fails, the file is put back as it was and no index
        // holds a key of a record that is not there. The count written
        // last makes the record part of the table.
        std::string out(reinterpret_cast<const char*>(rec.data()), recLen);
        out.push_back('\x1A');
        const uint64_t oldSize = io::fileSize(fd, path);
        try {
          fileio::checkpoint(fileio::IoOp::Write);
          io::pwriteFull(fd, out.data(), out.size(), recordOffset(r), path);
          notify(r, nullptr, rec.data());
        } catch (...) {
          takeBackTail(r, oldSize);
          throw;
        }
        count = diskCount = r;
        // The record is the table's now, and so are the memo values it
        // refers to: no take-back may give their space back.
        flushMark.reset();
        commitAutoInc(next);
        diskAutoInc = next;
        touch();
        writeHeader(true);
      } catch (...) {
        io::rangeUnlock(fd, lockAt, 1);
        throw;
      }
      io::rangeUnlock(fd, lockAt, 1);
    } else {
      uint32_t r = count + 1;
      std::vector<uint32_t> next = assignAutoInc(rec.data());
      if (reserve) reserveFor(r);
      notifyHeld(r, nullptr, rec.data());
      pending.append(reinterpret_cast<const char*>(rec.data()), recLen);
      count = r;
      commitAutoInc(next);
      if (!appended || hdr.updateYY == 0) touch();
      headerDirty = true;
      appended = true;
      if (pending.size() >= kAppendChunk) flushPending();
    }
    if (stored) std::memcpy(stored, rec.data(), recLen);
    return count;
  }

  // After a failed append in shared use: the file gets its old length and
  // the end-of-file mark after the last record back.
  void takeBackTail(uint32_t r, uint64_t oldSize) {
    if (fileio::sysFtruncate(fd, oldSize) != 0) return;
    if (oldSize > recordOffset(r)) {
      const char eof = '\x1A';
      (void)fileio::sysPwrite(fd, &eof, 1, recordOffset(r));
    }
  }

  std::vector<uint32_t> assignAutoInc(uint8_t* rec) {
    std::vector<uint32_t> next;
    for (size_t i : autoInc) {
      FieldDef& f = fields[i];
      detail::encodeInt(fields, rec, i, int64_t(int32_t(f.autoIncNext)));
      next.push_back(f.autoIncNext + f.autoIncStep);
    }
    return next;
  }
  void commitAutoInc(const std::vector<uint32_t>& next) {
    for (size_t k = 0; k < autoInc.size(); ++k) fields[autoInc[k]].autoIncNext = next[k];
  }

  MemoFile& openMemo() const {
    if (!memo || !memo->isOpen()) throw EngineError(ErrMemo, memoError.empty() ? "Мемо-файл не открыт" : memoError);
    return *memo;
  }

  ByteString readMemo(const uint8_t* buf, size_t i) const {
    const FieldDef& f = fields.at(i);
    if (!f.isMemo()) return {};
    uint32_t block = detail::memoBlock(f, buf);
    if (block == 0) return {};
    return openMemo().read(block);
  }

  void putMemo(uint8_t* buf, size_t i, ByteView value) {
    checkWritable();
    checkField(i);
    const FieldDef& f = fields[i];
    if (!f.isMemo()) {
      detail::encodeString(fields, buf, i, value);
      return;
    }
    uint32_t block = 0;
    if (!value.empty()) {
      uint32_t type = f.type == 'M' ? MemoText : f.type == 'G' ? MemoObject : MemoPicture;
      block = openMemo().write(value, type);
    }
    detail::putMemoBlock(f, buf, block);
    detail::setBit(fields, buf, f.nullBit, false);
  }

  // A change to a record in shared use starts from the record as it is in
  // the file now, so another program's change to other fields of it is not
  // overwritten with a cached image.
  void readForEdit(uint32_t r, uint8_t* out) {
    // Under a bulk lock nothing can have changed since the lock dropped the cache.
    if (!exclusive && r <= diskCount && !(bulk && r <= bulkCount)) {
      std::vector<uint8_t> fresh(recLen);
      if (io::preadFull(fd, fresh.data(), recLen, recordOffset(r)) == recLen) {
        updateCache(r, fresh.data());
        std::memcpy(out, fresh.data(), recLen);
        return;
      }
    }
    readRaw(r, out);
  }
  void beginEdit() {
    if (modified || appending || exclusive || recno == 0 || recno > diskCount) return;
    readForEdit(recno, cur.data());
  }

  void ensureCurrent() const {
    checkOpen();
    if (recno == 0 && !appending) throw EngineError(ErrState, "Нет текущей записи");
  }

  // Sets the deleted flag of the current record; the caller posts it.
  void markCurrent(char flag) {
    ensureCurrent();
    checkWritable();
    beginEdit();
    cur[0] = uint8_t(flag);
    modified = true;
  }
};

// ---- BufferRecord --------------------------------------------------------------

BufferRecord::BufferRecord(const Table& table, const uint8_t* buffer, uint32_t recno)
    : table_(table), buf_(buffer), recno_(recno) {}
const FieldList& BufferRecord::fields() const { return table_.fields(); }
ByteString BufferRecord::memoValue(size_t fieldIndex) const { return table_.readMemo(buf_, fieldIndex); }
CharType BufferRecord::charType() const { return table_.charType(); }

// ---- Open ------------------------------------------------------------------------

Table::Table() : d(std::make_unique<Impl>()) { d->self = this; }

Table::~Table() {
  try {
    close();
  } catch (...) {
  }
}

std::unique_ptr<Table> Table::open(const std::string& path, const OpenOptions& options) {
  std::unique_ptr<Table> t(new Table());
  Impl& d = *t->d;
  d.path = path;
  d.readOnly = options.readOnly;
  d.exclusive = options.exclusive;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw EngineError(ErrNotFound, "Это папка, а не файл таблицы: " + path);
  try {
    d.fd = io::openFile(path, d.readOnly ? O_RDONLY : O_RDWR);
  } catch (const EngineError& e) {
    if (e.code() != ErrAccess || d.readOnly) throw;
    // A file we may only read opens read-only rather than not at all.
    d.fd = io::openFile(path, O_RDONLY);
    d.readOnly = true;
  }
  if (::flock(d.fd, (d.exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    if (d.exclusive) throw EngineError(ErrLocked, kExclusiveRefused);
    throw EngineError(ErrLocked, "Таблица открыта монопольно другим приложением: " + path);
  }

  // The header before the size: a program appending in shared use writes
  // the record first and the count after it, so a size taken after the
  // count always holds the records it names. Taken the other way round, an
  // append in between made a sound table read as damaged.
  uint8_t h[32];
  if (io::preadFull(d.fd, h, 32, 0) != 32) corrupt(path, "файл короче заголовка");
  const uint64_t size = io::fileSize(d.fd, path);
  TableHeader& hdr = d.hdr;
  std::memcpy(hdr.raw, h, 32);
  hdr.version = h[0];
  hdr.updateYY = h[1];
  hdr.updateMM = h[2];
  hdr.updateDD = h[3];
  hdr.recordCount = io::le32(h + 4);
  hdr.headerLength = io::le16(h + 8);
  hdr.recordLength = io::le16(h + 10);
  hdr.flags = h[28];
  hdr.codePageMark = h[29];
  d.hdrLen = hdr.headerLength;
  d.recLen = hdr.recordLength;
  d.vfp = isVfpVersion(hdr.version);
  TableKind k = TableKind::CDX;
  kindFromVersion(hdr.version, k);
  d.kind = options.kind.value_or(k);

  // dBase 7 (level 4 in the low bits) has 48-byte descriptors, and dBase II
  // (0x02, which FoxBASE also wrote the classic way) a header of its own with
  // 16-byte descriptors from offset 8; a file with such a version byte that
  // does not read the classic way is refused by its kind, not called damaged.
  auto bad = [&](const std::string& why) {
    const char* kind = (hdr.version & 0x07) == 0x04 ? "dBase 7" : hdr.version == 0x02 ? "dBase II" : nullptr;
    if (kind) {
      char v[8];
      std::snprintf(v, sizeof v, "0x%02X", hdr.version);
      throw EngineError(ErrBadVersion,
                        std::string("Таблицы ") + kind + " (версия " + v + ") не поддерживаются: " + path);
    }
    corrupt(path, why);
  };
  if (d.hdrLen < 32 + 32 + 1) bad("длина заголовка " + std::to_string(d.hdrLen) + " слишком мала");
  if (d.hdrLen > size) bad("заголовок длиннее файла");
  if (d.recLen < 2) bad("неверная длина записи " + std::to_string(d.recLen));

  std::string area(d.hdrLen - 32, '\0');
  if (io::preadFull(d.fd, area.data(), area.size(), 32) != area.size()) bad("описания полей обрезаны");
  const auto* a = reinterpret_cast<const uint8_t*>(area.data());
  struct Raw {
    FieldDef f;
    uint8_t lo, hi;
  };
  std::vector<Raw> raws;
  size_t off = 0;
  for (; off + 32 <= area.size(); off += 32) {
    const uint8_t* p = a + off;
    if (p[0] == 0x0D || p[0] == 0x00) break;
    Raw r;
    size_t n = 0;
    while (n < 11 && p[n] != 0) ++n;
    std::string name(reinterpret_cast<const char*>(p), n);
    while (!name.empty() && uint8_t(name.back()) <= ' ') name.pop_back();
    r.f.name = name;
    r.f.type = char(p[11]);
    r.lo = p[16];
    r.hi = p[17];
    if (d.vfp) {
      r.f.flags = p[18];
      r.f.autoIncNext = io::le32(p + 19);
      r.f.autoIncStep = p[23];
    }
    raws.push_back(r);
  }
  if (raws.empty()) bad("в таблице нет описаний полей");

  // Length of C fields over 255 lives in the decimals byte (Clipper, FoxPro);
  // some files have junk there, so the extended reading is used only when
  // it, and not the plain one, adds up to the record length.
  uint64_t plain = 1, extended = 1;
  for (const Raw& r : raws) {
    plain += r.lo;
    extended += (r.f.type == 'C') ? r.lo + 256u * r.hi : r.lo;
  }
  bool useExt = plain != d.recLen && extended == d.recLen;
  if (plain != d.recLen && !useExt)
    bad("длина записи " + std::to_string(d.recLen) + " не совпадает с суммой длин полей " +
                      std::to_string(plain));
  uint32_t pos = 1;
  int bit = 0;
  for (Raw& r : raws) {
    FieldDef& f = r.f;
    if (f.type == 'C' && useExt) {
      f.length = r.lo + 256u * r.hi;
      f.decimals = 0;
    } else {
      f.length = r.lo;
      f.decimals = f.type == 'C' ? 0 : r.hi;
    }
    if (f.length == 0) bad("поле №" + std::to_string(d.fields.size() + 1) + " «" + f.name + "» нулевой ширины");
    f.offset = pos;
    pos += f.length;
    if (d.vfp) {
      if (f.type == 'V' || f.type == 'Q') f.varLengthBit = bit++;
      if (f.flags & 0x02) f.nullBit = bit++;
    } else {
      f.flags = 0;
      f.autoIncNext = 0;
      f.autoIncStep = 0;
    }
    d.fields.push_back(f);
  }
  int nf = detail::nullFlagsIndex(d.fields);
  if (nf < 0 || uint32_t(bit) > d.fields[size_t(nf)].length * 8u) {
    // No room for the bits: read these fields as plain ones.
    for (FieldDef& f : d.fields) f.nullBit = f.varLengthBit = -1;
  }
  for (size_t i = 0; i < d.fields.size(); ++i) {
    const FieldDef& f = d.fields[i];
    if (d.vfp && f.type == 'I' && (f.flags & 0x08) && f.autoIncStep > 0) d.autoInc.push_back(i);
    if (f.isMemo()) d.hasMemoFields = true;
  }

  // The records the table shows: those the header counts, or, when the
  // file ends before them, the whole records it holds (what is there is
  // read; a write stopped half-way is what usually leaves it so).
  d.countCheck = d.checkCount(size);
  d.count = d.diskCount = d.countCheck.countPastFile() ? uint32_t(d.countCheck.wholeRecords) : hdr.recordCount;

  // Unless the caller knows better, the code page is the program's one
  // decision, so the grid, the import, the export and dbftool see one text.
  if (options.charType) {
    d.charType = *options.charType;
  } else {
    d.charType = chooseCharType(sampleDataArea(d.fd, d.hdrLen, size), hdr.codePageMark, [&] {
      return std::optional<ByteString>(sampleFieldText(d.fd, d.hdrLen, d.recLen, d.fields, size));
    });
  }

  // The memo file.
  const uint8_t v = hdr.version;
  std::optional<MemoKind> mk;
  if (v == 0x83 || v == 0x87) mk = MemoKind::DbtIII;
  else if (v == 0x8B || v == 0xCB || v == 0x8C || v == 0x8E) mk = MemoKind::DbtIV;
  else if (v == 0xF5 || v == 0xFB || v == 0xF8 || d.vfp) mk = MemoKind::Fpt;
  if (!mk && d.hasMemoFields) {
    if (fileExists(findMemoFile(path, ".fpt"))) mk = MemoKind::Fpt;
    else mk = (v & 0x08) ? MemoKind::DbtIV : MemoKind::DbtIII;
  }
  if (mk) {
    d.memoPath = findMemoFile(path, *mk == MemoKind::Fpt ? ".fpt" : ".dbt");
    if (d.hasMemoFields || fileExists(d.memoPath)) {
      d.memo = std::make_unique<MemoFile>();
      try {
        d.memo->open(d.memoPath, *mk, d.readOnly);
        d.memo->setShared(!d.exclusive);
      } catch (const EngineError& e) {
        d.memoError = e.text();
        d.memo.reset();
      }
    }
  }
  if (!d.hasMemoFields && !d.memo) d.memoPath.clear();
  d.cur.assign(d.recLen, ' ');
  d.flushMark = d.memoMark();
  d.diskAutoInc = d.autoIncValues();
  return t;
}

bool Table::beginBulkWrite() {
  d->checkOpen();
  if (d->exclusive || d->bulk || d->readOnly) return d->exclusive;
  const uint32_t n = d->count <= d->diskCount ? d->count : d->diskCount;
  if (n == 0) return false;
  const uint64_t a = d->recordLockOffset(1), b = d->recordLockOffset(n);
  const uint64_t start = std::min(a, b), len = std::max(a, b) - start + 1;
  if (!io::rangeLock(d->fd, start, len, true, false)) return false;
  d->bulk = true;
  d->bulkCount = n;
  d->bulkLockStart = start;
  d->bulkLockLen = len;
  // Records read before the lock may have changed since; from now on none can.
  d->cacheN = 0;
  return true;
}

void Table::endBulkWrite() {
  if (!d->bulk) return;
  d->bulk = false;
  if (d->fd < 0) return;
  const uint64_t start = d->bulkLockStart, end = start + d->bulkLockLen;
  const uint32_t r = d->heldRecord;
  const uint64_t held = r && r <= d->bulkCount ? d->recordLockOffset(r) : 0;
  if (held && held >= start && held < end) {
    // A record held for an edit inside the run stays held: its byte never
    // leaves our lock, so no other program can take it in between.
    if (held > start) io::rangeUnlock(d->fd, start, held - start);
    if (held + 1 < end) io::rangeUnlock(d->fd, held + 1, end - held - 1);
    return;
  }
  io::rangeUnlock(d->fd, start, d->bulkLockLen);
  if (held && !io::rangeLock(d->fd, held, 1, true, false)) d->heldRecord = 0;
}

void Table::lockRecord(uint32_t recno) {
  d->checkOpen();
  d->checkRecno(recno);
  if (d->exclusive || d->readOnly || recno > d->diskCount) return;
  if (recno == d->heldRecord) return;
  unlockRecord();
  const bool covered = d->bulk && recno <= d->bulkCount;
  if (!covered) {
    // Another program's own write holds the byte only for a moment: a few
    // short tries tell that from an edit in progress there.
    bool got = false;
    for (int tries = 0; tries < 20 && !got; ++tries) {
      got = io::rangeLock(d->fd, d->recordLockOffset(recno), 1, true, false);
      if (!got) ::usleep(10000);
    }
    if (!got)
      throw EngineError(ErrLocked, "Запись " + std::to_string(recno) +
                                       " сейчас изменяется в другой программе (она заблокирована). "
                                       "Изменить ее можно, когда там закончат.");
  }
  d->heldRecord = recno;
  if (covered) return;
  // Under the lock the record is read from the file: the edit starts from
  // what another program may have posted a moment ago.
  std::vector<uint8_t> fresh(d->recLen);
  if (io::preadFull(d->fd, fresh.data(), d->recLen, d->recordOffset(recno)) == d->recLen) {
    d->updateCache(recno, fresh.data());
    if (recno == d->recno && !d->appending && !d->modified) std::memcpy(d->cur.data(), fresh.data(), d->recLen);
  }
}

void Table::unlockRecord() {
  const uint32_t r = d->heldRecord;
  if (!r) return;
  d->heldRecord = 0;
  // Inside a bulk run the byte belongs to the bulk lock: it stays.
  if (d->fd >= 0 && !(d->bulk && r <= d->bulkCount)) io::rangeUnlock(d->fd, d->recordLockOffset(r), 1);
}

uint32_t Table::lockedRecord() const { return d->heldRecord; }

bool Table::inBulkWrite() const { return d->bulk; }

bool Table::beginAppendRun() {
  d->checkWritable();
  if (d->appendRun) return true;
  if (d->exclusive) {
    if (d->pending.empty()) d->markRunStart();
    return true;
  }
  if (!d->pending.empty()) return false;
  const uint64_t lockAt = d->headerLockOffset();
  if (!io::rangeLock(d->fd, lockAt, 1, true, true)) return false;
  // Another program may have appended since we last looked; from now on
  // none can.
  uint8_t h[32];
  if (io::preadFull(d->fd, h, 32, 0) == 32) {
    const uint32_t diskN = io::le32(h + 4);
    const uint64_t size = io::fileSize(d->fd, d->path);
    if (diskN > d->count && d->hdrLen + uint64_t(diskN) * d->recLen <= size) d->count = d->diskCount = diskN;
    if (d->vfp)
      for (size_t i : d->autoInc) {
        uint8_t b[4];
        if (io::preadFull(d->fd, b, 4, 32 + 32 * uint64_t(i) + 19) == 4)
          d->fields[i].autoIncNext = std::max(d->fields[i].autoIncNext, io::le32(b));
      }
  }
  d->cacheN = 0;
  d->appendRun = true;
  d->diskAutoInc = d->autoIncValues();
  d->markRunStart();
  return true;
}

void Table::endAppendRun() {
  if (!d->appendRun) {
    d->runMark.reset();
    return;
  }
  std::exception_ptr err;
  // Records that cannot be written are dropped (with their keys) rather
  // than kept in memory for a later try that other programs' appends would
  // overwrite; the count written then is that of the records in the file
  // (and when none of the run's are, the header the run found).
  try {
    d->flushPending();
  } catch (...) {
    err = std::current_exception();
  }
  d->runMark.reset();
  try {
    if (d->headerDirty) d->writeHeader(true);
  } catch (...) {
    if (!err) err = std::current_exception();
  }
  d->releaseReserve();
  d->expected = 0;
  d->appendRun = false;
  d->cacheN = 0;
  if (d->fd >= 0) io::rangeUnlock(d->fd, d->headerLockOffset(), 1);
  if (err) std::rethrow_exception(err);
}

bool Table::inAppendRun() const { return d->appendRun; }

Table::MemoEnd Table::memoEnd() const {
  const std::optional<MemoFile::Mark> m = d->memoMark();
  return m ? MemoEnd{m->size, m->next, true} : MemoEnd{};
}

void Table::giveBackMemo(const MemoEnd& end) {
  if (end.known) d->cutMemoBack(MemoFile::Mark{end.size, end.next});
}

void Table::expectAppends(uint64_t n) {
  d->expected = n;
  d->expectedFrom = d->count;
}

void Table::close() {
  if (d->fd < 0) return;
  endBulkWrite();
  unlockRecord();
  std::exception_ptr err;
  try {
    endAppendRun();
  } catch (...) {
    err = std::current_exception();
  }
  try {
    if (!d->readOnly) {
      d->appending = false;
      d->modified = false;
      bool wrote = d->headerDirty || !d->pending.empty();
      try {
        d->flushPending();
      } catch (...) {
        // Dropped: the header below gets the count of what is in the file.
        if (!err) err = std::current_exception();
      }
      d->releaseReserve();
      if (d->headerDirty) d->writeHeader(d->exclusive);
      if (d->appended && d->exclusive) {
        // Nothing may follow the end-of-file byte.
        uint64_t end = uint64_t(d->hdrLen) + uint64_t(d->count) * d->recLen + 1;
        if (io::fileSize(d->fd, d->path) > end) {
          if (fileio::sysFtruncate(d->fd, end) != 0) io::throwIo("Не могу усечь файл", d->path);
        }
      }
      if (wrote) {
        io::syncFile(d->fd, d->path);
        if (d->memo) d->memo->flush();
      }
    }
  } catch (...) {
    if (!err) err = std::current_exception();
  }
  if (d->memo) d->memo->close();
  ::close(d->fd);
  d->fd = -1;
  d->recno = 0;
  d->expected = 0;
  if (err) std::rethrow_exception(err);
  if (!d->lostError.empty()) {
    const std::string lost = std::move(d->lostError);
    d->lostError.clear();
    throw EngineError(ErrIo, lost);
  }
}

bool Table::isOpen() const { return d->fd >= 0; }
const std::string& Table::path() const { return d->path; }
const std::string& Table::memoPath() const { return d->memoPath; }
bool Table::hasMemoFile() const { return d->memo && d->memo->isOpen(); }
uint32_t Table::memoBlockSize() const { return d->memo ? d->memo->blockSize() : 0; }
const TableHeader& Table::header() const { return d->hdr; }
TableKind Table::kind() const { return d->kind; }
CharType Table::charType() const { return d->charType; }
void Table::setCharType(CharType ct) { d->charType = ct; }
bool Table::isExclusive() const { return d->exclusive; }
bool Table::isReadOnly() const { return d->readOnly; }
const FieldList& Table::fields() const { return d->fields; }

std::vector<size_t> Table::visibleFields() const {
  std::vector<size_t> out;
  for (size_t i = 0; i < d->fields.size(); ++i)
    if (!d->fields[i].isSystem() && d->fields[i].type != '0') out.push_back(i);
  return out;
}

int Table::fieldIndex(ByteView name) const { return findFieldByName(d->fields, name, d->charType); }

size_t Table::fieldIndexOrThrow(ByteView name) const {
  int i = fieldIndex(name);
  if (i < 0) throw EngineError(ErrNoField, "Нет поля с именем " + casemap::toUtf8(name, d->charType));
  return size_t(i);
}

int Table::fieldType(size_t i) const {
  d->checkField(i);
  return fieldTypeCode(d->fields[i], d->kind);
}

uint32_t Table::recordCount() const { return d->count; }
const RecordCountCheck& Table::countCheck() const { return d->countCheck; }

void Table::settleRecordCount(bool keepRecordsPastCount) {
  d->checkWritable();
  if (!d->exclusive)
    throw EngineError(ErrState, "Количество записей исправляется только в монопольном режиме: " + d->path);
  if (!d->pending.empty() || d->appending) throw EngineError(ErrState, "Есть незаписанные записи: " + d->path);
  // An xBase program that takes no lock of the whole file still takes this
  // one for each append: while it is held, records past the count may be
  // that program's, on their way in.
  const uint64_t lockAt = d->headerLockOffset();
  if (!io::rangeLock(d->fd, lockAt, 1, true, false))
    throw EngineError(ErrLocked, "Таблица «" + d->path + "» сейчас изменяется другой программой.");
  struct Unlock {
    Impl& d;
    uint64_t at;
    ~Unlock() { io::rangeUnlock(d.fd, at, 1); }
  } unlock{*d, lockAt};
  RecordCountCheck c = d->checkCount(io::fileSize(d->fd, d->path));
  if (c.settled()) {
    d->countCheck = c;
    return;
  }
  const uint64_t whole = std::min<uint64_t>(c.wholeRecords, 0xFFFFFFFFull);
  const uint32_t n = keepRecordsPastCount || c.countPastFile() ? uint32_t(whole) : c.headerCount;
  if (d->vfp && n > c.headerCount) {
    // The counters were to be written with the count: the kept records may
    // hold values past them.
    std::vector<uint8_t> rec(d->recLen);
    for (uint32_t r = c.headerCount + 1; r <= n; ++r) {
      if (io::preadFull(d->fd, rec.data(), d->recLen, d->recordOffset(r)) != d->recLen) break;
      BufferRecord b(*this, rec.data(), r);
      for (size_t i : d->autoInc) {
        const int64_t v = fieldInt(b, i);
        FieldDef& f = d->fields[i];
        if (v >= int64_t(f.autoIncNext) && v < int64_t(0xFFFFFFFFll) - f.autoIncStep)
          f.autoIncNext = uint32_t(v + f.autoIncStep);
      }
    }
    for (size_t i : d->autoInc) {
      uint8_t b[4];
      io::putLe32(b, d->fields[i].autoIncNext);
      io::pwriteFull(d->fd, b, 4, 32 + 32 * uint64_t(i) + 19, d->path);
    }
  }
  // The count first, then the file cut to it: stopped in between, the file
  // still holds every record the header counts.
  uint8_t cnt[4];
  io::putLe32(cnt, n);
  io::pwriteFull(d->fd, cnt, 4, 4, d->path);
  d->hdr.recordCount = n;
  io::putLe32(d->hdr.raw + 4, n);
  const uint64_t end = d->recordOffset(n + 1);
  if (fileio::sysFtruncate(d->fd, end) != 0) io::throwIo("Не могу усечь файл", d->path);
  const char eof = '\x1A';
  io::pwriteFull(d->fd, &eof, 1, end, d->path);
  io::syncFile(d->fd, d->path);
  d->count = d->diskCount = n;
  d->cacheN = 0;
  d->countCheck = d->checkCount(io::fileSize(d->fd, d->path));
}

namespace {

// "запись", "записи" or "записей" for n.
const char* pluralForm(uint64_t n, const char* one, const char* few, const char* many) {
  const uint64_t tens = n % 100, units = n % 10;
  if (tens >= 11 && tens <= 14) return many;
  if (units == 1) return one;
  if (units >= 2 && units <= 4) return few;
  return many;
}

std::string counted(uint64_t n, const char* one, const char* few, const char* many) {
  return std::to_string(n) + " " + pluralForm(n, one, few, many);
}

}  // namespace

std::string describeRecordCount(const RecordCountCheck& c) {
  if (c.settled()) return {};
  std::string text = "в заголовке " + counted(c.headerCount, "запись", "записи", "записей") + ", а в файле ";
  if (c.countPastFile())
    text += "только " + counted(c.wholeRecords, "целая запись", "целые записи", "целых записей");
  else if (c.headerCount == 0)
    text += counted(c.recordsPastCount(), "целая запись", "целые записи", "целых записей");
  else
    text += "за ними ещё " + counted(c.recordsPastCount(), "целая запись", "целые записи", "целых записей");
  if (c.partialBytes > 0)
    text += " и в конце неполная запись (" + counted(c.partialBytes, "байт", "байта", "байт") + " из " +
            std::to_string(c.recordLength) + ")";
  return text;
}

void requireSettledCount(const Table& t, const char* what) {
  const RecordCountCheck& c = t.countCheck();
  if (c.settled()) return;
  throw EngineError(ErrCorrupt, std::string(what) + ": в таблице «" + t.path() + "» " + describeRecordCount(c) +
                                    ". Сначала нужно исправить количество записей в заголовке.");
}
uint32_t Table::recordLength() const { return d->recLen; }

void Table::refresh() {
  d->checkOpen();
  d->cacheN = 0;
  if (d->exclusive || !d->pending.empty()) return;
  uint8_t h[8];
  if (io::preadFull(d->fd, h, 8, 0) != 8) return;
  uint32_t n = io::le32(h + 4);
  uint64_t size = io::fileSize(d->fd, d->path);
  if (uint64_t(d->hdrLen) + uint64_t(n) * d->recLen <= size) d->count = d->diskCount = n;
}

void Table::goTo(uint32_t recno) {
  d->checkOpen();
  if ((recno < 1 || recno > d->count) && !d->exclusive) refresh();
  d->checkRecno(recno);
  d->readRaw(recno, d->cur.data());
  d->recno = recno;
  d->appending = false;
  d->modified = false;
}

uint32_t Table::recordNumber() const { return d->appending ? d->count + 1 : d->recno; }
const uint8_t* Table::recordBuffer() const { return d->cur.data(); }
ByteString Table::memoValue(size_t i) const { return d->readMemo(d->cur.data(), i); }

ByteString Table::blankRecord() const {
  ByteString b(d->recLen, ' ');
  auto* p = reinterpret_cast<uint8_t*>(b.data());
  for (size_t i = 0; i < d->fields.size(); ++i) detail::encodeBlank(d->fields, p, i);
  int nf = detail::nullFlagsIndex(d->fields);
  if (nf >= 0) {
    const FieldDef& f = d->fields[size_t(nf)];
    std::memset(p + f.offset, 0, f.length);
    for (const FieldDef& g : d->fields) {
      detail::setBit(d->fields, p, g.varLengthBit, true);
      detail::setBit(d->fields, p, g.nullBit, true);
    }
  }
  return b;
}

void Table::readRecord(uint32_t recno, uint8_t* buffer) const {
  d->checkOpen();
  d->checkRecno(recno);
  d->readRaw(recno, buffer);
}

void Table::readRecords(uint32_t first, uint32_t n, uint8_t* buffer) const {
  if (n == 0) return;
  d->checkOpen();
  d->checkRecno(first);
  d->checkRecno(first + n - 1);
  // Appended records still held back are not in the file yet.
  if (first + n - 1 > d->diskCount) {
    for (uint32_t i = 0; i < n; ++i) d->readRaw(first + i, buffer + size_t(i) * d->recLen);
    return;
  }
  const size_t want = size_t(n) * d->recLen;
  if (io::preadFull(d->fd, buffer, want, d->recordOffset(first)) != want)
    throw EngineError(ErrIo, "Не могу прочитать запись " + std::to_string(first) + " из файла " + d->path);
}

void Table::writeRecord(uint32_t recno, const uint8_t* buffer) {
  d->write(recno, buffer);
  if (recno == d->recno && !d->appending) {
    std::memcpy(d->cur.data(), buffer, d->recLen);
    d->modified = false;
  }
}

uint32_t Table::appendRecord(const uint8_t* buffer) { return d->append(buffer, nullptr, true); }

void Table::setDeleted(uint32_t recno, bool deleted) {
  d->checkOpen();
  d->checkRecno(recno);
  std::vector<uint8_t> b(d->recLen);
  d->readForEdit(recno, b.data());
  uint8_t flag = deleted ? '*' : ' ';
  if (b[0] == flag) return;
  b[0] = flag;
  writeRecord(recno, b.data());
}

bool Table::isDeletedRecord(uint32_t recno) const {
  std::vector<uint8_t> b(d->recLen);
  readRecord(recno, b.data());
  return b[0] == '*';
}

void Table::appendBlank() {
  d->checkWritable();
  ByteString b = blankRecord();
  std::memcpy(d->cur.data(), b.data(), d->recLen);
  d->appending = true;
  d->modified = true;
}

bool Table::isAppending() const { return d->appending; }
bool Table::isModified() const { return d->modified; }

void Table::post() {
  d->checkOpen();
  if (d->appending) {
    uint32_t r = d->append(d->cur.data(), d->cur.data(), false);
    // A record typed in by hand goes to the file at once; only bulk
    // appends through appendRecord wait in the buffer.
    if (d->exclusive) {
      d->flushPending();
      d->releaseReserve();
    }
    d->appending = false;
    d->recno = r;
  } else if (d->modified && d->recno != 0) {
    d->write(d->recno, d->cur.data());
  }
  d->modified = false;
}

void Table::cancel() {
  d->checkOpen();
  bool wasAppending = d->appending;
  d->appending = false;
  d->modified = false;
  if (d->recno != 0 && d->recno <= d->count)
    d->readRaw(d->recno, d->cur.data());
  else if (wasAppending)
    d->recno = 0;
}

void Table::deleteCurrent() {
  d->markCurrent('*');
  post();
}

void Table::recallCurrent() {
  d->markCurrent(' ');
  post();
}

#define view() detail::RecView{d->fields, d->cur.data(), this}
ByteString Table::getString(size_t i) const { d->checkField(i); return detail::v_Text(view(), i); }
double Table::getDouble(size_t i) const { d->checkField(i); return detail::v_Double(view(), i); }
int64_t Table::getInt(size_t i) const { d->checkField(i); return detail::v_Int(view(), i); }
int32_t Table::getDate(size_t i) const { d->checkField(i); return detail::v_Date(view(), i); }
bool Table::getBool(size_t i) const { d->checkField(i); return detail::v_Bool(view(), i); }
bool Table::isNull(size_t i) const { d->checkField(i); return detail::v_IsNull(view(), i); }
bool Table::isBlank(size_t i) const { d->checkField(i); return detail::v_IsBlank(view(), i); }
#undef view
ByteString Table::getMemo(size_t i) const { d->checkField(i); return d->readMemo(d->cur.data(), i); }

#define ORV_EDIT(call)                                 \
  detail::MessageCodePage messageCodePage_(d->charType); \
  d->ensureCurrent();        \
  d->checkWritable();        \
  d->checkField(i);          \
  d->beginEdit();            \
  call;                      \
  d->modified = true

void Table::setString(size_t i, ByteView v) {
  if (i < d->fields.size() && d->fields[i].isMemo()) {
    setMemo(i, v);
    return;
  }
  ORV_EDIT(detail::encodeString(d->fields, d->cur.data(), i, v));
}
void Table::setDouble(size_t i, double v) { ORV_EDIT(detail::encodeDouble(d->fields, d->cur.data(), i, v)); }
void Table::setInt(size_t i, int64_t v) { ORV_EDIT(detail::encodeInt(d->fields, d->cur.data(), i, v)); }
void Table::setDate(size_t i, int32_t jd) { ORV_EDIT(detail::encodeDate(d->fields, d->cur.data(), i, jd)); }
void Table::setDate(size_t i, int y, int m, int dd) {
  int32_t jd = julianDay(y, m, dd);
  if (jd == 0 && !(y == 0 && m == 0 && dd == 0))
    throw EngineError(ErrFieldValue, "Неверная дата " + std::to_string(dd) + "." + std::to_string(m) + "." +
                                         std::to_string(y));
  setDate(i, jd);
}
void Table::setDateTime(size_t i, int32_t jd, int32_t ms) {
  ORV_EDIT(detail::encodeDateTime(d->fields, d->cur.data(), i, jd, ms));
}
void Table::setBool(size_t i, bool v) { ORV_EDIT(detail::encodeBool(d->fields, d->cur.data(), i, v)); }
void Table::setNull(size_t i) { ORV_EDIT(detail::encodeNull(d->fields, d->cur.data(), i)); }
void Table::setBlank(size_t i) { ORV_EDIT(detail::encodeBlank(d->fields, d->cur.data(), i)); }
void Table::setMemo(size_t i, ByteView v) {
  // A record in the file gets a value after the marks: they no longer hold.
  if (!d->appending) d->forgetMemoMarks();
  ORV_EDIT(d->putMemo(d->cur.data(), i, v));
}
#undef ORV_EDIT

#define ORV_PUT(call)                                  \
  detail::MessageCodePage messageCodePage_(d->charType); \
  d->checkOpen();       \
  d->checkField(i);     \
  call

void Table::putString(uint8_t* b, size_t i, ByteView v) {
  if (i < d->fields.size() && d->fields[i].isMemo()) {
    putMemo(b, i, v);
    return;
  }
  ORV_PUT(detail::encodeString(d->fields, b, i, v));
}
void Table::putDouble(uint8_t* b, size_t i, double v) { ORV_PUT(detail::encodeDouble(d->fields, b, i, v)); }
void Table::putInt(uint8_t* b, size_t i, int64_t v) { ORV_PUT(detail::encodeInt(d->fields, b, i, v)); }
void Table::putDate(uint8_t* b, size_t i, int32_t jd) { ORV_PUT(detail::encodeDate(d->fields, b, i, jd)); }
void Table::putDateTime(uint8_t* b, size_t i, int32_t jd, int32_t ms) {
  ORV_PUT(detail::encodeDateTime(d->fields, b, i, jd, ms));
}
void Table::putBool(uint8_t* b, size_t i, bool v) { ORV_PUT(detail::encodeBool(d->fields, b, i, v)); }
void Table::putNull(uint8_t* b, size_t i) { ORV_PUT(detail::encodeNull(d->fields, b, i)); }
void Table::putBlank(uint8_t* b, size_t i) { ORV_PUT(detail::encodeBlank(d->fields, b, i)); }
void Table::putMemo(uint8_t* b, size_t i, ByteView v) { d->putMemo(b, i, v); }
#undef ORV_PUT

ByteString Table::readMemo(const uint8_t* buffer, size_t i) const {
  d->checkField(i);
  return d->readMemo(buffer, i);
}

void Table::addObserver(RecordObserver* o) {
  if (o && std::find(d->observers.begin(), d->observers.end(), o) == d->observers.end()) d->observers.push_back(o);
}
void Table::removeObserver(RecordObserver* o) {
  // An observer holding keys of buffered records leaves only once they are
  // written (or dropped with them): later they would go to the file without.
  if (!d->pending.empty() && std::find(d->observers.begin(), d->observers.end(), o) != d->observers.end()) {
    try {
      d->flushPending();
    } catch (const EngineError& e) {
      if (d->lostError.empty()) d->lostError = e.text();
    } catch (const std::exception& e) {
      if (d->lostError.empty()) d->lostError = e.what();
    }
  }
  d->observers.erase(std::remove(d->observers.begin(), d->observers.end(), o), d->observers.end());
}
void Table::notifyRewritten() {
  for (RecordObserver* o : std::vector<RecordObserver*>(d->observers)) o->tableRewritten();
}

void Table::cutBack(uint32_t n) {
  d->checkWritable();
  if (n > d->count)
    throw EngineError(ErrRecord, "Нельзя оставить " + std::to_string(n) + " записей: в таблице только " +
                                     std::to_string(d->count));
  d->appending = false;
  d->modified = false;
  if (d->recno > n) d->recno = 0;
  if (n == d->count) {
    if (d->pending.empty()) {
      d->giveBackMemo(n);
      d->backToRunStart(n);
    }
    return;
  }
  // Buffered records never reached the file: when all of them go, they go
  // with the keys held for them; when some stay, they are written first.
  if (!d->pending.empty()) {
    if (n <= d->diskCount) d->dropPending(false);
    else d->flushPending();
  }
  d->cacheN = 0;
  if (n == d->count) {
    d->giveBackMemo(n);
    d->backToRunStart(n);
    return;
  }
  // An append run holds the header lock already (taking it again here
  // would let it go at the end).
  const bool shared = !d->exclusive && !d->appendRun;
  const uint64_t lockAt = d->headerLockOffset();
  if (shared && !io::rangeLock(d->fd, lockAt, 1, true, true))
    throw EngineError(ErrLocked, "Не могу удалить добавленные записи: таблица заблокирована другим приложением");
  const uint32_t oldCount = d->count;
  // What the header says while the records are still there, for a take-back that fails.
  const uint8_t oldDate[3] = {d->hdr.updateYY, d->hdr.updateMM, d->hdr.updateDD};
  const std::vector<uint32_t> oldAutoInc = d->autoIncValues(), oldDiskAutoInc = d->diskAutoInc;
  const bool oldAppended = d->appended;
  bool headerWritten = false;
  try {
    if (shared) {
      uint8_t h[8];
      if (io::preadFull(d->fd, h, 8, 0) == 8 && io::le32(h + 4) > d->count)
        throw EngineError(ErrLocked, "Не могу удалить добавленные записи: другое приложение добавило записи после них");
    }
    // The keys of the records to go are taken out in memory first; what of
    // that needs new space in an index file is written before the table
    // changes. Then the count (a crash after it leaves surplus bytes after
    // the last record, which readers ignore, never a count that runs past
    // the end of the file), and only then the keys leave the index files:
    // until the count is on the disk every record still has its keys.
    d->hold();
    std::vector<uint8_t> block;
    const uint32_t per = std::max<uint32_t>(1, uint32_t((64u << 10) / d->recLen));
    for (uint32_t last = oldCount; last > n;) {
      const uint32_t first = last - std::min(per, last - n);
      const uint32_t k = last - first;
      block.resize(size_t(k) * d->recLen);
      if (io::preadFull(d->fd, block.data(), block.size(), d->recordOffset(first + 1)) != block.size())
        throw EngineError(ErrIo, "Не могу прочитать запись " + std::to_string(first + 1) + " из файла " + d->path);
      for (uint32_t r = last; r > first; --r) {
        BufferRecord rec(*this, block.data() + size_t(r - first - 1) * d->recLen, r);
        for (RecordObserver* o : std::vector<RecordObserver*>(d->observers)) o->recordRemoving(r, rec);
      }
      last = first;
    }
    for (RecordObserver* o : std::vector<RecordObserver*>(d->observers)) o->writeHeld();
    fileio::checkpoint(fileio::IoOp::Write);
    d->count = n;
    // Back to where the run began: the date and autoincrement values of
    // then; otherwise the table changed today.
    if (!d->backToRunStart(n)) d->touch();
    headerWritten = true;
    d->writeHeader(true);
    io::syncFile(d->fd, d->path);
    fileio::checkpoint(fileio::IoOp::Write);
  } catch (...) {
    // Every record is still in the file with its keys: the table goes on
    // with all of them.
    d->dropHolds();
    d->count = oldCount;
    d->hdr.updateYY = oldDate[0];
    d->hdr.updateMM = oldDate[1];
    d->hdr.updateDD = oldDate[2];
    d->setAutoIncValues(oldAutoInc);
    d->diskAutoInc = oldDiskAutoInc;
    d->appended = oldAppended;
    if (headerWritten) {
      try {
        d->writeHeader(true);
      } catch (...) {
        d->headerDirty = true;
      }
    }
    d->cacheN = 0;
    if (shared) io::rangeUnlock(d->fd, lockAt, 1);
    throw;
  }
  d->holding = false;
  std::exception_ptr err;
  for (RecordObserver* o : std::vector<RecordObserver*>(d->observers)) {
    try {
      o->settleHeld();
    } catch (...) {
      if (!err) err = std::current_exception();
    }
  }
  // The end-of-file byte goes after the last record (a write inside the
  // file, which a full disk allows), then the rest is cut off.
  const uint64_t end = d->recordOffset(n + 1);
  const char eof = '\x1A';
  d->diskCount = n;
  d->cacheN = 0;
  try {
    io::pwriteFull(d->fd, &eof, 1, end, d->path);
    if (fileio::sysFtruncate(d->fd, end + 1) != 0) io::throwIo("Не могу усечь файл", d->path);
    io::syncFile(d->fd, d->path);
  } catch (...) {
    if (!err) err = std::current_exception();
  }
  d->releaseReserve();
  // The whole run taken back: the memo values written for it go too.
  if (!err) d->giveBackMemo(n);
  else d->flushMark = d->memoMark();
  if (shared) io::rangeUnlock(d->fd, lockAt, 1);
  if (err) std::rethrow_exception(err);
}

void Table::flush() {
  d->checkOpen();
  if (d->readOnly) return;
  std::exception_ptr err;
  try {
    d->flushPending();
  } catch (...) {
    // Dropped: the count written below is that of the records in the file.
    err = std::current_exception();
  }
  d->releaseReserve();
  if (d->headerDirty) d->writeHeader(d->ownsCount());
  io::syncFile(d->fd, d->path);
  if (d->memo) d->memo->flush();
  if (err) std::rethrow_exception(err);
}

}  // namespace dbf

#include "engine/index_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "engine/error.h"
#include "engine/fileio.h"

namespace dbf::ixstore {

namespace {

[[noreturn]] void ioError(const std::string& what, const std::string& path) {
  throw EngineError(ErrIo, what + " «" + path + "»: " + fileio::systemText(errno));
}

// Reads whole pages and keeps them; index walks revisit the upper levels of a
// tree all the time. The cache is dropped whole when it grows past its bound.
class FileStore : public PageStore {
 public:
  FileStore(int fd, std::string path, bool writable, uint32_t pageSize)
      : fd_(fd), path_(std::move(path)), writable_(writable), page_(pageSize) {
    struct stat st {};
    if (fstat(fd_, &st) != 0) ioError("Не удалось прочитать сведения о файле", path_);
    size_ = fileSize_ = uint64_t(st.st_size);
  }
  ~FileStore() override { ::close(fd_); }

  const uint8_t* read(uint64_t offset, uint32_t len) override {
    if (offset > size_ || len > size_ - offset) damaged(path_);
    uint64_t pageNo = offset / page_;
    if (held_) return heldRead(offset, len);
    if ((offset + len + page_ - 1) / page_ - pageNo == 1) return cachedPage(pageNo) + (offset - pageNo * page_);
    scratch_.resize(len);
    readAt(offset, scratch_.data(), len);
    return scratch_.data();
  }

  void write(uint64_t offset, const uint8_t* data, uint32_t len) override {
    if (!writable_) throw EngineError(ErrState, "Индексный файл открыт только для чтения: «" + path_ + "»");
    if (held_) {
      for (uint64_t p = offset / page_; p * page_ < offset + len; ++p) {
        uint8_t* page = heldPage(p);
        const uint64_t ps = p * page_;
        const uint64_t from = std::max<uint64_t>(ps, offset), to = std::min<uint64_t>(ps + page_, offset + len);
        std::memcpy(page + (from - ps), data + (from - offset), size_t(to - from));
      }
      if (offset + len > size_) size_ = offset + len;
      return;
    }
    fileio::checkpoint(fileio::IoOp::Write);
    ++traffic().writes;
    size_t done = 0;
    while (done < len) {
      ssize_t n = fileio::sysPwrite(fd_, data + done, len - done, offset + done);
      if (n < 0) {
        if (errno == EINTR) continue;
        ioError("Ошибка записи индексного файла", path_);
      }
      done += size_t(n);
    }
    if (offset + len > size_) size_ = offset + len;
    fileSize_ = size_;
    // Keep cached pages equal to the file.
    for (uint64_t p = offset / page_; p * page_ < offset + len; ++p) {
      uint8_t* cached = find(p);
      if (!cached) continue;
      uint64_t ps = p * page_;
      uint64_t from = std::max<uint64_t>(ps, offset), to = std::min<uint64_t>(ps + page_, offset + len);
      std::memcpy(cached + (from - ps), data + (from - offset), size_t(to - from));
    }
  }

  void beginChange() override {
    if (!writable_) return;
    held_ = true;
    grown_ = false;
    heldPages_.clear();
  }

  void growChange() override {
    if (!held_) return;
    // A failing disk is simulated here: this is the write that can fail.
    fileio::checkpoint(fileio::IoOp::Write);
    if (size_ <= fileSize_) return;
    grown_ = true;
    try {
      writeHeldRange(order(), fileSize_, size_);
    } catch (...) {
      cutBack();
      throw;
    }
  }

  void finishChange() override {
    if (!held_) return;
    held_ = false;
    const std::vector<uint64_t> pages = order();
    writeHeldRange(pages, 0, std::min(fileSize_, size_));
    for (uint64_t p : pages)
      if (uint8_t* cached = find(p)) std::memcpy(cached, heldPages_[p].data(), page_);
    fileSize_ = size_;
    grown_ = false;
    heldPages_.clear();
  }

  void abandonChange() override {
    if (!held_) return;
    held_ = false;
    if (grown_) cutBack();
    size_ = fileSize_;
    heldPages_.clear();
  }

  uint64_t size() const override { return size_; }
  bool writable() const override { return writable_; }
  void readFresh(uint64_t offset, uint8_t* out, uint32_t len) override {
    if (!held_) {
      readAt(offset, out, len);
      return;
    }
    for (uint64_t p = offset / page_; p * page_ < offset + len; ++p) {
      const uint64_t ps = p * page_;
      const uint64_t from = std::max<uint64_t>(ps, offset), to = std::min<uint64_t>(ps + page_, offset + len);
      auto it = heldPages_.find(p);
      if (it != heldPages_.end()) std::memcpy(out + (from - offset), it->second.data() + (from - ps), size_t(to - from));
      else readAt(from, out + (from - offset), uint32_t(to - from));
    }
  }
  void dropCache() override {
    clearCache();
    struct stat st {};
    if (fstat(fd_, &st) == 0) size_ = fileSize_ = uint64_t(st.st_size);
  }
  bool lock(uint64_t offset, bool exclusive) override {
    struct flock fl {};
    fl.l_type = short(exclusive ? F_WRLCK : F_RDLCK);
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(offset);
    fl.l_len = 1;
    for (int attempt = 0; attempt < 500; ++attempt) {
      if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) return true;
      if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
      ::usleep(10000);
    }
    return false;
  }
  void unlock(uint64_t offset) override {
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(offset);
    fl.l_len = 1;
    ::fcntl(fd_, F_OFD_SETLK, &fl);
  }
  void flush() override {
    if (writable_ && ::fsync(fd_) != 0) ioError("Ошибка записи индексного файла", path_);
  }

 private:
  // The cache: an open-addressing table of page numbers over one arena of
  // page images, so a hit costs one probe and no pointer chasing. When the
  // arena is full the cache starts over.
  struct Slot {
    uint64_t key = 0;  // page number + 1; 0 = empty
    uint32_t index = 0;
  };
  size_t slotOf(uint64_t pageNo) const { return size_t((pageNo * 0x9E3779B97F4A7C15ull) >> shift_); }

  // Held pages in file order: the file grows from its old end onwards.
  std::vector<uint64_t> order() const {
    std::vector<uint64_t> pages;
    pages.reserve(heldPages_.size());
    for (const auto& [p, bytes] : heldPages_) pages.push_back(p);
    std::sort(pages.begin(), pages.end());
    return pages;
  }

  // The bytes of held pages (in file order) that lie in [lo, hi): a run of
  // adjacent pages goes out in one write, since a change of many keys
  // touches hundreds of pages and the new ones lie one after another.
  void writeHeldRange(const std::vector<uint64_t>& pages, uint64_t lo, uint64_t hi) {
    constexpr size_t kRun = 256 << 10;
    std::vector<uint8_t> run;
    uint64_t runAt = 0;
    const auto out = [&] {
      if (!run.empty()) writeOut(runAt, run.data(), run.size());
      run.clear();
    };
    for (uint64_t p : pages) {
      const uint64_t ps = p * page_;
      const uint64_t from = std::max(ps, lo), to = std::min<uint64_t>(ps + page_, hi);
      if (from >= to) continue;
      if (!run.empty() && (runAt + run.size() != from || run.size() >= kRun)) out();
      if (run.empty()) runAt = from;
      const uint8_t* d = heldPages_[p].data() + (from - ps);
      run.insert(run.end(), d, d + (to - from));
    }
    out();
  }

  void writeOut(uint64_t offset, const uint8_t* data, uint64_t len) {
    ++traffic().writes;
    size_t done = 0;
    while (done < len) {
      ssize_t n = fileio::sysPwrite(fd_, data + done, size_t(len - done), offset + done);
      if (n < 0) {
        if (errno == EINTR) continue;
        ioError("Ошибка записи индексного файла", path_);
      }
      done += size_t(n);
    }
  }

  // Takes the file back to its length before the held change.
  void cutBack() {
    if (fileio::sysFtruncate(fd_, fileSize_) == 0) grown_ = false;
  }

  // The image of a page as the held change sees it, made on first write.
  uint8_t* heldPage(uint64_t p) {
    auto it = heldPages_.find(p);
    if (it != heldPages_.end()) return it->second.data();
    std::vector<uint8_t> page(page_, 0);
    if (p * page_ < fileSize_) std::memcpy(page.data(), cachedPage(p), page_);
    return heldPages_.emplace(p, std::move(page)).first->second.data();
  }

  const uint8_t* heldRead(uint64_t offset, uint32_t len) {
    const uint64_t first = offset / page_;
    if ((offset + len + page_ - 1) / page_ - first == 1) {
      auto it = heldPages_.find(first);
      if (it != heldPages_.end()) return it->second.data() + (offset - first * page_);
      if (first * page_ < fileSize_) return cachedPage(first) + (offset - first * page_);
    }
    scratch_.assign(len, 0);
    for (uint64_t p = first; p * page_ < offset + len; ++p) {
      const uint64_t ps = p * page_;
      const uint64_t from = std::max<uint64_t>(ps, offset), to = std::min<uint64_t>(ps + page_, offset + len);
      const uint8_t* src = nullptr;
      auto it = heldPages_.find(p);
      if (it != heldPages_.end()) src = it->second.data();
      else if (ps < fileSize_) src = cachedPage(p);
      if (src) std::memcpy(scratch_.data() + (from - offset), src + (from - ps), size_t(to - from));
    }
    return scratch_.data();
  }

  uint8_t* find(uint64_t pageNo) {
    if (slots_.empty()) return nullptr;
    const size_t mask = slots_.size() - 1;
    for (size_t i = slotOf(pageNo);; i = (i + 1) & mask) {
      if (slots_[i].key == pageNo + 1) return arena_.get() + size_t(slots_[i].index) * page_;
      if (slots_[i].key == 0) return nullptr;
    }
  }

  void clearCache() {
    std::fill(slots_.begin(), slots_.end(), Slot{});
    used_ = 0;
  }

  const uint8_t* cachedPage(uint64_t pageNo) {
    if (uint8_t* hit = find(pageNo)) return hit;
    if (used_ >= capacity_) {
      // Room for the whole file and some growth, up to the bound, reached
      // in steps: a file opened for a look at its header (a new index after
      // its build, say) costs a few pages, not megabytes. Growing the arena
      // drops what it held, as a full cache does anyway.
      const uint64_t room = std::min<uint64_t>(kCacheBytes / page_, size_ / page_ * 2 + 256);
      const uint64_t want = std::min<uint64_t>(room, std::max<uint64_t>(64, uint64_t(capacity_) * 4));
      if (want > capacity_) {
        capacity_ = uint32_t(want);
        size_t n = 1;
        int bits = 0;
        while (n < size_t(capacity_) * 2) {
          n <<= 1;
          ++bits;
        }
        slots_.assign(n, Slot{});
        shift_ = 64 - bits;
        arena_.reset(new uint8_t[size_t(capacity_) * page_]);
      }
      clearCache();
    }
    ++traffic().pageReads;
    uint8_t* buf = arena_.get() + size_t(used_) * page_;
    uint64_t off = pageNo * page_;
    uint32_t avail = uint32_t(std::min<uint64_t>(page_, fileSize_ - off));
    std::memset(buf + avail, 0, page_ - avail);
    readAt(off, buf, avail);
    const size_t mask = slots_.size() - 1;
    size_t i = slotOf(pageNo);
    while (slots_[i].key != 0) i = (i + 1) & mask;
    slots_[i] = {pageNo + 1, used_++};
    return buf;
  }

  void readAt(uint64_t offset, uint8_t* dst, uint32_t len) {
    size_t done = 0;
    while (done < len) {
      ssize_t n = ::pread(fd_, dst + done, len - done, off_t(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        ioError("Ошибка чтения индексного файла", path_);
      }
      if (n == 0) damaged(path_);
      done += size_t(n);
    }
  }

  // Enough for the whole tree of a million-key index; beyond that the cache
  // starts over rather than keep an LRU list per page.
  static constexpr size_t kCacheBytes = size_t(64) << 20;
  int fd_;
  std::string path_;
  bool writable_;
  uint32_t page_;
  uint64_t size_ = 0;       // as the trees see it, held writes included
  uint64_t fileSize_ = 0;   // of the file itself
  bool held_ = false;
  bool grown_ = false;
  std::unordered_map<uint64_t, std::vector<uint8_t>> heldPages_;
  std::vector<Slot> slots_;
  std::unique_ptr<uint8_t[]> arena_;  // allocated on first use; the OS commits pages as they are touched
  uint32_t capacity_ = 0;
  uint32_t used_ = 0;
  int shift_ = 64;
  std::vector<uint8_t> scratch_;
};

class MemoryStore : public PageStore {
 public:
  explicit MemoryStore(ByteString bytes) : bytes_(std::move(bytes)) {}
  const uint8_t* read(uint64_t offset, uint32_t len) override {
    if (offset > bytes_.size() || len > bytes_.size() - offset) damaged("");
    return reinterpret_cast<const uint8_t*>(bytes_.data()) + offset;
  }
  void write(uint64_t offset, const uint8_t* data, uint32_t len) override {
    if (offset + len > bytes_.size()) bytes_.resize(size_t(offset + len), '\0');
    std::memcpy(bytes_.data() + offset, data, len);
  }
  uint64_t size() const override { return bytes_.size(); }
  bool writable() const override { return true; }
  void readFresh(uint64_t offset, uint8_t* out, uint32_t len) override { std::memcpy(out, read(offset, len), len); }

 private:
  ByteString bytes_;
};

}  // namespace

Traffic& traffic() {
  static Traffic t;
  return t;
}

void damaged(const std::string& path) {
  throw EngineError(ErrIndex, path.empty() ? std::string("Индексный файл повреждён")
                                           : "Индексный файл повреждён: «" + path + "»");
}

void foreign(const std::string& path) {
  throw EngineError(ErrIndexForeign, path.empty() ? std::string("Чужой индексный файл")
                                                  : "Индексный файл не относится к этой таблице или записан неизвестной программой: «" + path + "»");
}

std::unique_ptr<PageStore> openFileStore(const std::string& path, bool writable, uint32_t pageSize) {
  int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  // An index file without any write bit is kept as it is whoever runs the
  // program, the superuser too: it opens read-only as for any other user.
  if (fd >= 0 && writable && fileio::writeBitsOff(fd)) {
    ::close(fd);
    fd = -1;
    errno = EACCES;
  }
  if (fd < 0 && writable && (errno == EACCES || errno == EROFS)) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    writable = false;
  }
  if (fd < 0) {
    if (errno == ENOENT) throw EngineError(ErrNotFound, "Файл не найден: «" + path + "»");
    if (errno == EACCES) throw EngineError(ErrAccess, "Нет доступа к файлу: «" + path + "»");
    ioError("Не удалось открыть файл", path);
  }
  return std::make_unique<FileStore>(fd, path, writable, pageSize);
}

std::unique_ptr<PageStore> memoryStore(ByteString bytes) { return std::make_unique<MemoryStore>(std::move(bytes)); }

void replaceFile(const std::string& path, const ByteString& bytes) {
  fileio::AtomicFile out(path);
  out.write(bytes);
  out.commit();
}

}  // namespace dbf::ixstore

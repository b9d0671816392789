#include "engine/index_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/error.h"
#include "engine/fileio.h"

namespace dbf::ixstore {

namespace {

[[noreturn]] void ioError(const std::string& what, const std::string& path) {
  throw EngineError(ErrIo, what + " «" + path + "»: " + std::strerror(errno));
}

// Reads whole pages and keeps them; index walks revisit the upper levels of a
// tree all the time. The cache is dropped whole when it grows past its bound.
class FileStore : public PageStore {
 public:
  FileStore(int fd, std::string path, bool writable, uint32_t pageSize)
      : fd_(fd), path_(std::move(path)), writable_(writable), page_(pageSize) {
    struct stat st {};
    if (fstat(fd_, &st) != 0) ioError("Не удалось прочитать сведения о файле", path_);
    size_ = uint64_t(st.st_size);
  }
  ~FileStore() override { ::close(fd_); }

  const uint8_t* read(uint64_t offset, uint32_t len) override {
    if (offset > size_ || len > size_ - offset) damaged(path_);
    uint64_t pageNo = offset / page_;
    if ((offset + len + page_ - 1) / page_ - pageNo == 1) {
      const auto& buf = cachedPage(pageNo);
      return buf.data() + (offset - pageNo * page_);
    }
    scratch_.resize(len);
    readAt(offset, scratch_.data(), len);
    return scratch_.data();
  }

  void write(uint64_t offset, const uint8_t* data, uint32_t len) override {
    if (!writable_) throw EngineError(ErrState, "Индексный файл открыт только для чтения: «" + path_ + "»");
    ++traffic().writes;
    size_t done = 0;
    while (done < len) {
      ssize_t n = ::pwrite(fd_, data + done, len - done, off_t(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        ioError("Ошибка записи индексного файла", path_);
      }
      done += size_t(n);
    }
    if (offset + len > size_) size_ = offset + len;
    // Keep cached pages equal to the file.
    for (uint64_t p = offset / page_; p * page_ < offset + len; ++p) {
      auto it = cache_.find(p);
      if (it == cache_.end()) continue;
      uint64_t ps = p * page_;
      uint64_t from = std::max<uint64_t>(ps, offset), to = std::min<uint64_t>(ps + page_, offset + len);
      std::memcpy(it->second.data() + (from - ps), data + (from - offset), size_t(to - from));
    }
  }

  uint64_t size() const override { return size_; }
  bool writable() const override { return writable_; }
  void readFresh(uint64_t offset, uint8_t* out, uint32_t len) override {
    struct stat st {};
    if (fstat(fd_, &st) == 0) size_ = uint64_t(st.st_size);
    if (offset > size_ || len > size_ - offset) damaged(path_);
    readAt(offset, out, len);
  }
  void dropCache() override {
    cache_.clear();
    struct stat st {};
    if (fstat(fd_, &st) == 0) size_ = uint64_t(st.st_size);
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
  const std::vector<uint8_t>& cachedPage(uint64_t pageNo) {
    auto it = cache_.find(pageNo);
    if (it != cache_.end()) return it->second;
    if (cache_.size() >= kCacheBytes / page_) cache_.clear();
    ++traffic().pageReads;
    std::vector<uint8_t> buf(page_, 0);
    uint64_t off = pageNo * page_;
    uint32_t avail = uint32_t(std::min<uint64_t>(page_, size_ - off));
    readAt(off, buf.data(), avail);
    return cache_.emplace(pageNo, std::move(buf)).first->second;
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
  uint64_t size_ = 0;
  std::unordered_map<uint64_t, std::vector<uint8_t>> cache_;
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

#include "engine/memo_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/dbf_io.h"
#include "engine/error.h"
#include "engine/fileio.h"

namespace dbf {

namespace {

constexpr uint32_t kDbtHeader = 512;
constexpr uint32_t kFptHeader = 512;

[[noreturn]] void memoError(const std::string& text) { throw EngineError(ErrMemo, text); }

std::string pastEnd(uint32_t block, const std::string& path) {
  return "Ссылка на мемо-блок " + std::to_string(block) + " указывает за конец мемо-файла " + path;
}

}  // namespace

MemoFile::~MemoFile() { close(); }

void MemoFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void MemoFile::open(const std::string& path, MemoKind kind, bool readOnly) {
  close();
  path_ = path;
  kind_ = kind;
  readOnly_ = readOnly;
  try {
    fd_ = io::openFile(path, readOnly ? O_RDONLY : O_RDWR);
  } catch (const EngineError& e) {
    if (e.code() == ErrNotFound) memoError("Не найден мемо-файл " + path);
    if (e.code() == ErrAccess && !readOnly) {
      fd_ = io::openFile(path, O_RDONLY);
      readOnly_ = true;
    } else {
      memoError("Не могу открыть мемо-файл " + path + ": " + e.text());
    }
  }
  uint8_t h[32] = {};
  size_t got = io::preadFull(fd_, h, sizeof h, 0);
  if (got < 8) {
    close();
    memoError("Мемо-файл повреждён (короче заголовка): " + path);
  }
  if (kind == MemoKind::Fpt) {
    uint32_t bs = io::be16(h + 6);
    // Some writers leave junk in bytes 4..5; the size lives in 6..7.
    if (bs == 0) {
      close();
      memoError("Мемо-файл повреждён (размер блока 0): " + path);
    }
    blockSize_ = bs;
    nextFree_ = io::be32(h);
  } else if (kind == MemoKind::DbtIV) {
    uint32_t bs = got >= 22 ? io::le16(h + 20) : 0;
    blockSize_ = bs >= 64 ? bs : 512;
    nextFree_ = io::le32(h);
  } else {
    blockSize_ = 512;
    nextFree_ = io::le32(h);
  }
}

void MemoFile::create(const std::string& path, MemoKind kind, uint32_t blockSize) {
  io::writeFileAtomically(path, emptyFile(kind, blockSize));
}

std::string MemoFile::emptyFile(MemoKind kind, uint32_t blockSize) {
  std::string bytes;
  if (kind == MemoKind::Fpt) {
    uint32_t bs = blockSize ? blockSize : 64;
    if (bs > 0xFFFF) throw EngineError(ErrField, "Недопустимый размер мемо-блока: " + std::to_string(bs));
    bytes.assign(kFptHeader, '\0');
    auto* p = reinterpret_cast<uint8_t*>(bytes.data());
    io::putBe32(p, (kFptHeader + bs - 1) / bs);
    io::putBe16(p + 6, uint16_t(bs));
  } else if (kind == MemoKind::DbtIV) {
    uint32_t bs = blockSize ? blockSize : 512;
    if (bs < 64 || bs % 64 != 0 || bs > 0xFFFF)
      throw EngineError(ErrField, "Недопустимый размер мемо-блока: " + std::to_string(bs));
    bytes.assign(bs, '\0');
    auto* p = reinterpret_cast<uint8_t*>(bytes.data());
    io::putLe32(p, 1);
    io::putLe16(p + 20, uint16_t(bs));
  } else {
    bytes.assign(kDbtHeader, '\0');
    auto* p = reinterpret_cast<uint8_t*>(bytes.data());
    io::putLe32(p, 1);
    p[16] = 0x03;
  }
  return bytes;
}

uint32_t MemoFile::readNextFree() const {
  uint8_t h[4];
  if (io::preadFull(fd_, h, 4, 0) != 4) memoError("Мемо-файл повреждён: " + path_);
  return kind_ == MemoKind::Fpt ? io::be32(h) : io::le32(h);
}

void MemoFile::writeNextFree(uint32_t next) {
  uint8_t h[4];
  if (kind_ == MemoKind::Fpt)
    io::putBe32(h, next);
  else
    io::putLe32(h, next);
  io::pwriteFull(fd_, h, 4, 0, path_);
  nextFree_ = next;
}

ByteString MemoFile::read(uint32_t block) const {
  if (block == 0) return {};
  if (fd_ < 0) memoError("Мемо-файл не открыт: " + path_);
  const uint64_t size = io::fileSize(fd_, path_);
  const uint64_t start = uint64_t(block) * blockSize_;
  if (start >= size) memoError(pastEnd(block, path_));

  if (kind_ == MemoKind::Fpt) {
    uint8_t h[8];
    if (io::preadFull(fd_, h, 8, start) != 8) memoError(pastEnd(block, path_));
    uint32_t len = io::be32(h + 4);
    if (start + 8 + uint64_t(len) > size) memoError(pastEnd(block, path_));
    ByteString out(len, '\0');
    if (io::preadFull(fd_, out.data(), len, start + 8) != len) memoError(pastEnd(block, path_));
    return out;
  }

  // DBT: a block with the dBase IV header carries its length; otherwise the
  // text runs to the first 0x1A (dBase III form, also found in 0x8B files).
  uint8_t h[8] = {};
  size_t got = io::preadFull(fd_, h, 8, start);
  if (got == 8 && h[0] == 0xFF && h[1] == 0xFF && h[2] == 0x08 && h[3] == 0x00) {
    uint32_t len = io::le32(h + 4);
    // Writers disagree on whether the length counts the 8-byte header; the
    // dBase form counts it.
    uint32_t data = len >= 8 ? len - 8 : len;
    uint64_t avail = size - (start + 8);
    if (data > avail) data = uint32_t(avail);
    ByteString out(data, '\0');
    size_t r = io::preadFull(fd_, out.data(), data, start + 8);
    out.resize(r);
    return out;
  }
  ByteString out;
  std::vector<char> chunk(64 * 1024);
  uint64_t off = start;
  while (off < size) {
    size_t want = size_t(std::min<uint64_t>(chunk.size(), size - off));
    size_t r = io::preadFull(fd_, chunk.data(), want, off);
    if (r == 0) break;
    const void* end = std::memchr(chunk.data(), 0x1A, r);
    if (end) {
      out.append(chunk.data(), static_cast<const char*>(end) - chunk.data());
      return out;
    }
    out.append(chunk.data(), r);
    off += r;
  }
  // No terminator before the end of the file: what is there is the text.
  return out;
}

uint32_t MemoFile::write(ByteView data, uint32_t type) {
  if (data.empty()) return 0;
  if (fd_ < 0) memoError("Мемо-файл не открыт: " + path_);
  if (readOnly_) throw EngineError(ErrState, "Мемо-файл открыт только для чтения: " + path_);
  if (!shared_) return writeLocked(data, type);
  // Other programs append to the same memo file: byte 0 guards the header.
  if (!io::rangeLock(fd_, 0, 1, true, true))
    throw EngineError(ErrLocked, "Мемо-файл заблокирован другим приложением: " + path_);
  try {
    nextFree_ = readNextFree();
    uint32_t b = writeLocked(data, type);
    io::rangeUnlock(fd_, 0, 1);
    return b;
  } catch (...) {
    io::rangeUnlock(fd_, 0, 1);
    throw;
  }
}

uint32_t MemoFile::writeLocked(ByteView data, uint32_t type) {
  // A new value never starts below the end of the file: a next-free pointer
  // that a damaged header (or another program's free chain, dBase IV) puts
  // lower would send it over values still in use.
  const uint64_t size = io::fileSize(fd_, path_);
  const uint64_t end = (size + blockSize_ - 1) / blockSize_;
  std::string buf;
  uint64_t block = 0;
  if (kind_ == MemoKind::Fpt) {
    const uint32_t first = (kFptHeader + blockSize_ - 1) / blockSize_;
    block = std::max<uint64_t>({nextFree_, first, end});
    if (data.size() > 0xFFFFFFFFull - 8) memoError("Слишком длинное мемо-значение");
    buf.assign(8, '\0');
    io::putBe32(reinterpret_cast<uint8_t*>(buf.data()), type);
    io::putBe32(reinterpret_cast<uint8_t*>(buf.data()) + 4, uint32_t(data.size()));
    buf.append(data);
  } else if (kind_ == MemoKind::DbtIV) {
    block = std::max<uint64_t>(end, 1);
    buf.assign(8, '\0');
    auto* p = reinterpret_cast<uint8_t*>(buf.data());
    p[0] = 0xFF; p[1] = 0xFF; p[2] = 0x08; p[3] = 0x00;
    io::putLe32(p + 4, uint32_t(data.size() + 8));
    buf.append(data);
  } else {
    if (data.find('\x1A') != ByteView::npos)
      throw EngineError(ErrFieldValue, "Текст мемо-поля этого формата не может содержать символ 0x1A");
    block = std::max<uint64_t>({nextFree_, 1, end});
    buf.assign(data);
    buf.append("\x1A\x1A", 2);
  }
  // Whole blocks, zero-filled, so the file never ends inside a memo.
  size_t blocks = (buf.size() + blockSize_ - 1) / blockSize_;
  buf.resize(blocks * blockSize_, '\0');
  if (block + blocks > 0xFFFFFFFFull) memoError("Мемо-файл переполнен: " + path_);
  const uint64_t at = block * blockSize_;
  try {
    io::pwriteFull(fd_, buf.data(), buf.size(), at, path_);
  } catch (...) {
    // Part of the value may be there (a disk that filled halfway): the file
    // gets its length back, so no space stays taken by a value nothing
    // refers to.
    (void)fileio::sysFtruncate(fd_, size);
    throw;
  }
  // A value right after the last one written here continues the run of
  // ours; anything else (a first value, another program's in between)
  // starts a new one.
  if (at != lastEnd_ || size > lastEnd_ || oursFrom_ == UINT64_MAX) oursFrom_ = std::min(at, size);
  lastEnd_ = at + buf.size();
  uint32_t next = uint32_t(block + blocks);
  if (kind_ == MemoKind::DbtIV) {
    // The header pointer is moved only when it meant "append at the end".
    uint32_t head = readNextFree();
    if (head >= block) writeNextFree(next);
  } else {
    writeNextFree(next);
  }
  return uint32_t(block);
}

MemoFile::Mark MemoFile::mark() const {
  Mark m;
  if (fd_ < 0) return m;
  m.size = io::fileSize(fd_, path_);
  m.next = shared_ ? readNextFree() : nextFree_;
  return m;
}

bool MemoFile::cutBack(const Mark& m) {
  if (fd_ < 0 || readOnly_ || m.size == 0) return false;
  if (oursFrom_ == UINT64_MAX || m.size < oursFrom_ || m.size > lastEnd_) return false;
  if (shared_ && !io::rangeLock(fd_, 0, 1, true, true)) return false;
  bool done = false;
  try {
    // Nobody wrote after our last value: the file still ends where it did.
    if (io::fileSize(fd_, path_) == lastEnd_ && (!shared_ || readNextFree() == nextFree_)) {
      if (fileio::sysFtruncate(fd_, m.size) == 0) {
        writeNextFree(m.next);
        lastEnd_ = m.size;
        done = true;
      }
    }
  } catch (...) {
  }
  if (shared_) io::rangeUnlock(fd_, 0, 1);
  return done;
}

void MemoFile::flush() {
  if (fd_ >= 0 && !readOnly_) io::syncFile(fd_, path_);
}

}  // namespace dbf

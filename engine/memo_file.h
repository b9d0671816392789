#pragma once
// Memo files beside a table: DBT in the dBase III / Clipper form (512-byte
// blocks, text ended by 0x1A), DBT in the dBase IV form (block header with a
// length) and FPT (FoxPro / Visual FoxPro, typed blocks, big-endian header).
//
// Writes always go to fresh blocks at the end of the used area (DBT III and
// FPT: at the header's next-free block; DBT IV: at the end of the file, so a
// free-block chain written by another program is never disturbed). Replaced
// values leave dead blocks until the memo file is packed.
#include <cstdint>
#include <string>

#include "engine/bytes.h"

namespace dbf {

enum class MemoKind { DbtIII, DbtIV, Fpt };

// FPT block types.
enum MemoBlockType : uint32_t { MemoPicture = 0, MemoText = 1, MemoObject = 2 };

class MemoFile {
 public:
  MemoFile() = default;
  ~MemoFile();
  MemoFile(const MemoFile&) = delete;
  MemoFile& operator=(const MemoFile&) = delete;

  // Opens an existing memo file. Throws ErrMemo (ErrNotFound for a missing
  // file) with a Russian text.
  void open(const std::string& path, MemoKind kind, bool readOnly);
  // Writes a new, empty memo file at path (through a file beside it, renamed
  // into place). blockSize 0 = the default of the kind.
  static void create(const std::string& path, MemoKind kind, uint32_t blockSize);
  // The bytes of such an empty memo file.
  static std::string emptyFile(MemoKind kind, uint32_t blockSize);
  void close();
  bool isOpen() const { return fd_ >= 0; }

  MemoKind kind() const { return kind_; }
  uint32_t blockSize() const { return blockSize_; }
  const std::string& path() const { return path_; }

  // Contents of the memo starting at block (block 0 = no memo: empty).
  // A block past the end of the file or a damaged block header: ErrMemo.
  ByteString read(uint32_t block) const;
  // Stores data in new blocks and returns the first one (0 for empty data).
  uint32_t write(ByteView data, uint32_t type);
  // Re-reads the next-free pointer before each write (other writers).
  void setShared(bool shared) { shared_ = shared; }
  void flush();

  // Where the file ends now, to give the space of values written after it
  // back when the records they were written for are given up.
  struct Mark {
    uint64_t size = 0;
    uint32_t next = 0;
  };
  Mark mark() const;
  // Cuts the file back to a mark when every value after it was written
  // here, one after another, and nothing after the last of them (another
  // program's values are never touched); false when it cannot be done. The
  // caller vouches that no record refers to those values.
  bool cutBack(const Mark& m);

 private:
  uint32_t writeLocked(ByteView data, uint32_t type);
  uint32_t readNextFree() const;
  void writeNextFree(uint32_t next);

  int fd_ = -1;
  std::string path_;
  MemoKind kind_ = MemoKind::Fpt;
  uint32_t blockSize_ = 64;
  uint32_t nextFree_ = 0;
  bool readOnly_ = false;
  bool shared_ = false;
  // Everything from oursFrom_ to lastEnd_ (the end after the last value
  // written here) was written here, one value after another.
  uint64_t oursFrom_ = UINT64_MAX;
  uint64_t lastEnd_ = 0;
};

}  // namespace dbf

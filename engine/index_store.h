#pragma once
// Page storage under the index trees: a file (read through a page cache) or
// a byte buffer (index bytes handed in whole, as the fuzzer does).
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/bytes.h"

namespace dbf::ixstore {

class PageStore {
 public:
  virtual ~PageStore() = default;
  // Reads `len` bytes at `offset`; throws ErrIndex when they lie past the end.
  // The returned pointer is valid until the next call on the store.
  virtual const uint8_t* read(uint64_t offset, uint32_t len) = 0;
  virtual void write(uint64_t offset, const uint8_t* data, uint32_t len) = 0;
  virtual uint64_t size() const = 0;
  virtual bool writable() const = 0;
  virtual void flush() {}
  // Reads bytes from the file itself, past the cache (shared use: another
  // program may have written them).
  virtual void readFresh(uint64_t offset, uint8_t* out, uint32_t len) = 0;
  virtual void dropCache() {}
  // A one-byte lock at offset for exclusive or shared use, waited for a few
  // seconds; false when another program keeps it.
  virtual bool lock(uint64_t, bool) { return true; }
  virtual void unlock(uint64_t) {}

  // One change of the trees made whole or not at all. Writes between
  // beginChange() and finishChange() are held in memory, and reads see them.
  // growChange() writes the pages that lie past the old end of the file,
  // the only writes a full disk can refuse, and cuts the file back when one
  // fails (nothing the trees read has changed then). finishChange() writes
  // the rest over pages the file already has. abandonChange() forgets the
  // held writes and cuts back what growChange() added; the trees must then
  // be read again.
  virtual void beginChange() {}
  virtual void growChange() {}
  virtual void finishChange() {}
  virtual void abandonChange() {}
};

// Page traffic of every file store since the program started: pages read
// from the file (cache misses) and writes made to it. Benchmarks report it
// per operation.
struct Traffic {
  uint64_t pageReads = 0;
  uint64_t writes = 0;
};
Traffic& traffic();

// Opens a file; read-only when writable is false. Throws ErrNotFound,
// ErrAccess or ErrIo.
std::unique_ptr<PageStore> openFileStore(const std::string& path, bool writable, uint32_t pageSize);
std::unique_ptr<PageStore> memoryStore(ByteString bytes);

// Writes bytes as a whole new file beside `path`, syncs it and renames it
// into place, so a failure never leaves a half-written index under the name.
void replaceFile(const std::string& path, const ByteString& bytes);

// Little helpers for byte fields.
inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
inline uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]); }
inline void putLe16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void putLe32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }
inline void putBe32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i)); }

// A zero-ended text field of at most max bytes.
inline ByteString cString(const uint8_t* p, size_t max) {
  size_t n = 0;
  while (n < max && p[n]) ++n;
  return ByteString(reinterpret_cast<const char*>(p), n);
}

[[noreturn]] void damaged(const std::string& path);
[[noreturn]] void foreign(const std::string& path);

}  // namespace dbf::ixstore

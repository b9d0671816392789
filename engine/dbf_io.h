#pragma once
// Low-level file helpers shared by the table and memo drivers: whole reads
// and writes at an offset, little/big-endian numbers, Russian error texts.
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/error.h"

namespace dbf::io {

inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32); }
inline uint32_t be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline void putLe16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void putLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
inline void putLe64(uint8_t* p, uint64_t v) { putLe32(p, uint32_t(v)); putLe32(p + 4, uint32_t(v >> 32)); }
inline void putBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}
inline void putBe16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }

// Reads exactly n bytes at off; returns the number read (short at end of file).
size_t preadFull(int fd, void* buf, size_t n, uint64_t off);
// Writes exactly n bytes at off or throws ErrIo.
void pwriteFull(int fd, const void* buf, size_t n, uint64_t off, const std::string& path);
uint64_t fileSize(int fd, const std::string& path);
void syncFile(int fd, const std::string& path);
// Opens a file, throwing ErrNotFound / ErrAccess / ErrIo with a Russian text.
int openFile(const std::string& path, int flags, int mode = 0644);
// Writes a whole file beside path, flushes it and renames it into place.
void writeFileAtomically(const std::string& path, const std::string& bytes);
// The two halves of it, for files that must be replaced together: the new
// file written and flushed beside path (returns its name), then renamed.
std::string prepareFile(const std::string& path, const std::string& bytes);
void commitFile(const std::string& tmp, const std::string& path);
// Advisory byte-range locks (per open file, so two opens in one process
// exclude each other like two programs). wait: retry for about 3 seconds.
// A file system without lock support counts as locked by us.
bool rangeLock(int fd, uint64_t start, uint64_t len, bool exclusive, bool wait);
void rangeUnlock(int fd, uint64_t start, uint64_t len);
// path with its extension replaced by lowerExt (".fpt"), upper-cased when
// the path's own extension is ("A.DBF" gives "A.FPT"): the memo file beside
// a table.
std::string siblingPath(const std::string& path, const char* lowerExt);
// Today as the header's last-update bytes 1..3. The year byte is year % 100
// in Visual FoxPro tables and year - 1900 in the others.
void todayBytes(uint8_t out[3], bool vfp);
[[noreturn]] void throwIo(const std::string& what, const std::string& path);

}  // namespace dbf::io

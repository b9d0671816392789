#pragma once
// Reader of compound documents (the container of XLS workbooks and of the
// other binary office files): the header, the sector allocation table with
// its continuation sectors, the mini table of small streams and the
// directory. Qt-free, so it can be fuzzed alone.
//
// Every sector number, chain, size and directory link is checked against
// the bytes actually present: a chain that leaves the file, runs in a ring,
// ends before its stream's size or a stream larger than the file is damage,
// reported by CfbError with a Russian text, never read past.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dbf_io.h"

namespace orv::cfb {

// Little-endian numbers at b[at]; the caller has checked that they are there.
inline uint32_t le16(std::string_view b, size_t at) {
  return dbf::io::le16(reinterpret_cast<const uint8_t*>(b.data() + at));
}
inline uint32_t le32(std::string_view b, size_t at) {
  return dbf::io::le32(reinterpret_cast<const uint8_t*>(b.data() + at));
}

class CfbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether the bytes begin with the compound document signature.
bool isCompoundFile(std::string_view file);

class CompoundFile {
 public:
  // Reads the header, the allocation tables and the directory of `file`,
  // which must outlive this object. Throws CfbError.
  explicit CompoundFile(std::string_view file);

  // The whole stream of that name (ASCII letters in any case) directly in
  // the root storage; nothing when there is none. Throws CfbError when the
  // stream's sectors are damaged.
  std::optional<std::string> rootStream(std::string_view name) const;

 private:
  struct Entry {
    std::u16string name;
    uint8_t type = 0;  // 1 storage, 2 stream, 5 root
    uint32_t left = 0, right = 0, child = 0, start = 0;
    uint64_t size = 0;
  };

  std::string_view sector(uint32_t n) const;
  std::vector<uint32_t> chainOf(const std::vector<uint32_t>& fat, uint32_t start, uint64_t wanted,
                                const std::string& what) const;
  std::string readChain(uint32_t start, uint64_t size, const std::string& what) const;
  std::string readMini(uint32_t start, uint64_t size) const;

  std::string_view file_;
  uint32_t sectorSize_ = 512;
  uint32_t sectorCount_ = 0;  // whole sectors present after the header
  uint32_t miniCutoff_ = 4096;
  std::vector<uint32_t> fat_;
  mutable std::vector<uint32_t> miniFat_;
  mutable bool miniFatRead_ = false;
  std::vector<Entry> dir_;
  uint32_t miniFatStart_ = 0;
};

}  // namespace orv::cfb

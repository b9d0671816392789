#pragma once
// FoxPro compact index trees: the tags of a CDX file and the compact IDX
// file. B+ trees of 512-byte nodes with prefix-compressed leaves; every
// pointer is a byte offset in the file.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/bytes.h"
#include "engine/index_store.h"
#include "engine/index_tree.h"

namespace dbf::fileio {
class AtomicFile;
}

namespace dbf::cdx {

constexpr uint32_t kNode = 512;
constexpr uint32_t kHeader = 1024;

enum : uint8_t { OptUnique = 0x01, OptFor = 0x08, OptCompact = 0x20, OptCompound = 0x40, OptDirectory = 0x80 };

struct TagHeader {
  uint32_t root = 0;
  uint32_t freeHead = 0;
  uint16_t keyLength = 0;
  uint8_t options = OptCompact | OptCompound;
  uint8_t signature = 1;
  bool descending = false;
  ByteString keyExpr;
  ByteString forExpr;
};

// Throws ErrIndexForeign when the header is not a compact index header we
// know, ErrIndex when its pointers do not fit the file.
TagHeader parseTagHeader(const uint8_t* b, uint64_t fileSize, const std::string& path);
void encodeTagHeader(uint8_t* b, const TagHeader& h);

// The tree of the tag whose header is at headerOffset. pad is the byte that
// fills keys (blank for character keys, 0 for the others).
std::unique_ptr<ix::Tree> openTree(ixstore::PageStore& store, uint32_t headerOffset, const TagHeader& h, char pad,
                                   const std::string& path);

// The old non-compact IDX tree (header of 512 bytes at 0, root given).
std::unique_ptr<ix::Tree> openPlainTree(ixstore::PageStore& store, uint32_t root, size_t keyLength, char pad,
                                        const std::string& path);
// Lays out a non-compact tree from offset `next` on; returns the root.
uint32_t layoutPlain(const ix::KeyBatch& keys, uint32_t& next, std::string& out);

struct DirEntry {
  std::string name;
  uint32_t headerOffset = 0;
};
// The tags listed in a compound file's directory, in creation (offset) order.
std::vector<DirEntry> readDirectory(ixstore::PageStore& store, const std::string& path);

struct TagBuild {
  std::string name;
  TagHeader header;       // expressions, options, descending; the rest is computed
  const ix::KeyBatch* keys = nullptr;  // sorted ascending
  char pad = ' ';
};
ByteString buildCompound(const std::vector<TagBuild>& tags);
// The same file written node by node into `file` (not committed).
void writeCompound(const std::vector<TagBuild>& tags, fileio::AtomicFile& file);
ByteString buildCompactIdx(const TagBuild& tag);

}  // namespace dbf::cdx

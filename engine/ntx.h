#pragma once
// Clipper NTX index files: one key order per file, a B-tree of 1024-byte
// pages whose interior keys are real entries.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/bytes.h"
#include "engine/index_store.h"
#include "engine/index_tree.h"

namespace dbf::fileio {
class AtomicFile;
}

namespace dbf::ntx {

constexpr uint32_t kPage = 1024;

struct Header {
  uint16_t signature = 0x0006;
  uint16_t version = 0;
  uint32_t root = 0;
  uint32_t freeHead = 0;
  uint16_t itemSize = 0;
  uint16_t keySize = 0;
  uint16_t decimals = 0;
  uint16_t maxItems = 0;
  uint16_t halfPage = 0;
  ByteString keyExpr;
  ByteString forExpr;
  bool unique = false;
  bool descending = false;
};

// Reads the header page; throws ErrIndexForeign when it is not an NTX header
// we know, ErrIndex when its numbers do not fit the file.
Header parseHeader(const uint8_t* page, uint64_t fileSize, const std::string& path);
// Page capacity for a key size, as the classic writers choose it.
uint16_t maxItemsFor(uint16_t keySize);

std::unique_ptr<ix::Tree> openTree(ixstore::PageStore& store, const Header& header, const std::string& path);

// A whole index file holding the sorted keys (header fields taken from h;
// item size, capacity, root and free list are computed).
ByteString build(Header h, const ix::KeyBatch& sorted);
// The same file written page by page into `file` (not committed).
void buildInto(Header h, const ix::KeyBatch& sorted, fileio::AtomicFile& file);

}  // namespace dbf::ntx

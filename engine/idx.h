#pragma once
// The old non-compact IDX index (FoxBASE, FoxPro 1.x): a 512-byte header
// and a B+ tree of 512-byte nodes holding whole keys. The compact IDX is a
// single compact tag (engine/cdx.h).
#include <cstdint>
#include <memory>
#include <string>

#include "engine/bytes.h"
#include "engine/index_store.h"
#include "engine/index_tree.h"

namespace dbf::idx {

struct Header {
  uint32_t root = 0;
  uint32_t freeHead = 0xFFFFFFFFu;
  uint32_t fileEnd = 0;
  uint16_t keyLength = 0;
  bool unique = false;
  ByteString keyExpr;
  ByteString forExpr;
};

// Throws ErrIndexForeign when the header is not one we know, ErrIndex when
// its pointers do not fit the file.
Header parseHeader(const uint8_t* b, uint64_t fileSize, const std::string& path);
std::unique_ptr<ix::Tree> openTree(ixstore::PageStore& store, const Header& h, char pad, const std::string& path);
// A whole file holding the sorted keys.
ByteString build(Header h, const ix::KeyBatch& sorted, char pad);

}  // namespace dbf::idx

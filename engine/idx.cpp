/*
 * Reads and builds the header of the old non-compact IDX index; its tree is opened and laid out by
 * the plain-tree code of cdx, with the same 512-byte nodes. parseHeader checks the header against
 * the file size before openTree trusts its root, and build lays the keys out after a zeroed header
 * node, then fills that node in.
 */
#include "engine/idx.h"

#include <cstring>

#include "engine/cdx.h"
#include "engine/error.h"

namespace dbf::idx {

using namespace ixstore;

using cdx::kNode;  // the same 512-byte nodes

Header parseHeader(const uint8_t* b, uint64_t fileSize, const std::string& path) {
  Header h;
  h.root = le32(b);
  h.freeHead = le32(b + 4);
  h.fileEnd = le32(b + 8);
  h.keyLength = le16(b + 12);
  uint8_t options = b[14];
  // Only the unique and FOR bits belong to this format.
  if (options & ~uint8_t(0x01 | 0x08)) foreign(path);
  if (h.keyLength == 0 || h.keyLength > 100) foreign(path);
  // An empty key expression starts with a zero byte and is refused here.
  if (b[16] < 0x20) foreign(path);
  h.unique = options & 0x01;
  h.keyExpr = cString(b + 16, 220);
  h.forExpr = cString(b + 236, 220);
  // The root must be a whole node past the header and inside the file: in a 1536-byte file, root
  // 1024 passes (1024 + 512 = 1536), 1100 does not.
  if (h.root % kNode != 0 || h.root < kNode || uint64_t(h.root) + kNode > fileSize) damaged(path);
  return h;
}

std::unique_ptr<ix::Tree> openTree(PageStore& store, const Header& h, char pad, const std::string& path) {
  return cdx::openPlainTree(store, h.root, h.keyLength, pad, path);
}

ByteString build(Header h, const ix::KeyBatch& sorted, char) {
  std::string out(kNode, '\0');
  uint32_t next = kNode;
  h.keyLength = uint16_t(sorted.keyLength);
  // Nodes are appended to out from offset 512, after the header node.
  h.root = cdx::layoutPlain(sorted, next, out);
  h.fileEnd = uint32_t(out.size());
  uint8_t* b = reinterpret_cast<uint8_t*>(out.data());
  putLe32(b, h.root);
  putLe32(b + 4, 0xFFFFFFFFu);
  putLe32(b + 8, h.fileEnd);
  putLe16(b + 12, h.keyLength);
  b[14] = uint8_t((h.unique ? 0x01 : 0) | (h.forExpr.empty() ? 0 : 0x08));
  b[15] = 0;
  // At most 219 bytes go in, so each 220-byte expression field keeps a closing zero.
  std::memcpy(b + 16, h.keyExpr.data(), std::min<size_t>(h.keyExpr.size(), 219));
  std::memcpy(b + 236, h.forExpr.data(), std::min<size_t>(h.forExpr.size(), 219));
  return out;
}

}  // namespace dbf::idx

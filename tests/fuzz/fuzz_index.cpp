// Index readers (and the in-place updates) over arbitrary bytes: must not
// crash, hang or read out of bounds; refusing with EngineError is fine.
// The first input byte picks the format: 0 NTX, 1 CDX, 2 IDX.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/cdx.h"
#include "engine/error.h"
#include "engine/idx.h"
#include "engine/index.h"
#include "engine/index_store.h"
#include "engine/ntx.h"

namespace {

void walkAll(dbf::IndexFile& f) {
  for (size_t i = 0; i < f.tagCount(); ++i) {
    dbf::IndexTag& t = f.tag(i);
    size_t steps = 0;
    for (uint32_t r = t.first(); r && steps < 100000; r = t.next()) ++steps;
    steps = 0;
    for (uint32_t r = t.last(); r && steps < 100000; r = t.prior()) ++steps;
    t.seekText("A", true);
    t.seekText("\x8f\x80", false);
    t.keyCount();
  }
}

// Inserts and removes a few keys in the first tree of the file.
void update(const std::string& bytes, int format) {
  auto st = dbf::ixstore::memoryStore(bytes);
  std::unique_ptr<dbf::ix::Tree> tree;
  if (format == 0) {
    if (st->size() < 1024) return;
    auto h = dbf::ntx::parseHeader(st->read(0, 1024), st->size(), "");
    tree = dbf::ntx::openTree(*st, h, "");
  } else if (format == 1) {
    auto dir = dbf::cdx::readDirectory(*st, "");
    if (dir.empty()) return;
    auto h = dbf::cdx::parseTagHeader(st->read(dir[0].headerOffset, 1024), st->size(), "");
    tree = dbf::cdx::openTree(*st, dir[0].headerOffset, h, ' ', "");
  } else {
    if (st->size() < 512) return;
    auto h = dbf::idx::parseHeader(st->read(0, 512), st->size(), "");
    tree = dbf::idx::openTree(*st, h, ' ', "");
  }
  std::string key(size_t(tree->keyLength()), 'K');
  for (uint32_t r = 1; r <= 40; ++r) {
    key[0] = char('A' + r % 7);
    tree->insert(key, r);
  }
  for (uint32_t r = 1; r <= 40; r += 2) {
    key[0] = char('A' + r % 7);
    tree->remove(key, r);
  }
  tree->check([](dbf::ByteView, uint32_t) {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  const int format = data[0] % 3;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const dbf::IndexFormat f = format == 0 ? dbf::IndexFormat::NTX : format == 1 ? dbf::IndexFormat::CDX : dbf::IndexFormat::IDX;
  try {
    auto file = dbf::openIndexBytes(bytes, f);
    walkAll(*file);
  } catch (const dbf::EngineError&) {
  }
  try {
    update(bytes, format);
  } catch (const dbf::EngineError&) {
  }
  return 0;
}

// An index of another table or from an unknown writer is told apart from a
// damaged one, and neither crashes nor hangs a walk.
#include <gtest/gtest.h>

#include "fixture_guard.h"

#include <random>

#include "engine/index.h"
#include "engine/index_store.h"
#include "engine/table.h"
#include "test_table_util.h"

using namespace dbf;
using tabletest::TempDir;
using tabletest::readAll;
using tabletest::writeAll;

namespace {

// Writes v little-endian, low byte first, over the two bytes at `at`; the string is never grown,
// so `at + 1` must already be inside b.
void put16(std::string& b, size_t at, uint16_t v) {
  b[at] = char(v & 0xFF);
  b[at + 1] = char(v >> 8);
}
// Writes v little-endian over four existing bytes: byte i gets bits 8i to 8i+7.
void put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(v >> (8 * i));
}
// Reads a big-endian word, the form the compound-index interior entries below use for their child
// node offsets.
uint32_t get32be(const std::string& b, size_t at) { return ixstore::be32(reinterpret_cast<const uint8_t*>(b.data()) + at); }
// Mirror of get32be, most significant byte first: 0x00000A00 is written as 00 00 0A 00.
void put32be(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(v >> (24 - 8 * i));
}
// Reads a little-endian word, used for the NTX root offset at header byte 4 and for a compound tag
// header's root.
uint32_t get32(const std::string& b, size_t at) { return ixstore::le32(reinterpret_cast<const uint8_t*>(b.data()) + at); }

// Opens `bytes` as an index of the table and walks every tag both ways;
// returns the error code (ErrNone when all went well).
int openAndWalk(Table& table, const std::string& path, const std::string& bytes) {
  // Each case writes its own bytes to the one path before opening, so no case sees the previous
  // case's file.
  writeAll(path, bytes);
  // A fresh set per call, so nothing opened by an earlier case stays open.
  IndexSet set(table);
  try {
    set.open(path);
    for (auto& ref : set.tags()) {
      // Steps are capped at 200000; a walk past that returns -1, which is not an error code, so a
      // looping tree fails the caller's check instead of hanging the test.
      size_t steps = 0;
      for (uint32_t r = ref.tag->first(); r; r = ref.tag->next())
        if (++steps > 200000) return -1;  // a walk that does not end
      steps = 0;
      // The backward walk is counted separately because last and prior are driven on their own and
      // can loop where the forward walk does not.
      for (uint32_t r = ref.tag->last(); r; r = ref.tag->prior())
        if (++steps > 200000) return -1;
      // The seek and the count run only for any EngineError they throw; their results are ignored.
      ref.tag->seekText("\x8f", true);
      ref.tag->keyCount();
    }
  } catch (const EngineError& e) {
    // The first EngineError ends the whole open-and-walk and its code is the result; other
    // exception types are not caught here.
    return e.code();
  }
  return ErrNone;
}

struct Tables {
  TempDir dir;
  std::unique_ptr<Table> ntx, cdx, vfp, shortName;
  Tables() {
    // NAME is C(10) here, C(20) in the peer tables.
    Table::create(dir.file("short.dbf"), TableKind::NTX, {tabletest::field("NAME", 'C', 10)}, CharType::OEM);
    // Opened with its NAME at 10 bytes, so an index built over a 20-byte NAME is foreign to it.
    shortName = Table::open(dir.file("short.dbf"));
    // Memo companions are copied before their tables are opened.
    dir.copy("peer/ntx_test.dbt");
    dir.copy("peer/cdx_test.fpt");
    dir.copy("peer/vfp_test.fpt");
    ntx = Table::open(dir.copy("peer/ntx_test.dbf"));
    cdx = Table::open(dir.copy("peer/cdx_test.dbf"));
    vfp = Table::open(dir.copy("peer/vfp_test.dbf"));
  }
};

TEST(IndexDamaged, ForeignAndDamagedAreTwoErrors) {
  ORV_NEED_FIXTURES();
  Tables t;
  const std::string ntxName = readAll(tabletest::fixture("peer/ntx_name.ntx"));
  const std::string ntxAmt = readAll(tabletest::fixture("peer/ntx_amt.ntx"));
  const std::string cdx = readAll(tabletest::fixture("peer/cdx_test.cdx"));
  const std::string n = t.dir.file("x.ntx"), c = t.dir.file("x.cdx");

  // Both unaltered fixtures must open and walk cleanly, so any error in the cases below comes from
  // the change each one makes.
  EXPECT_EQ(openAndWalk(*t.ntx, n, ntxName), ErrNone);
  EXPECT_EQ(openAndWalk(*t.cdx, c, cdx), ErrNone);

  // Bytes are built lazily per case; code is ErrIndexForeign where the header does not fit this
  // table or a known layout, ErrIndex where a plausible file is damaged.
  struct Mutation {
    const char* what;
    bool isCdx;
    Table* table;
    std::function<std::string()> bytes;
    int code;
  };
  const uint32_t ntxRoot = get32(ntxName, 4);
  // The NAME tag header sits at 1536 in this fixture; its first four bytes are the tag's root node
  // offset.
  const uint32_t cdxNameRoot = get32(cdx, 1536);
  std::vector<Mutation> cases = {
      {"unknown signature", false, t.ntx.get(), [&] { auto b = ntxName; put16(b, 0, 0x1234); return b; }, ErrIndexForeign},
      {"item size not key size + 8", false, t.ntx.get(), [&] { auto b = ntxName; put16(b, 12, 40); return b; }, ErrIndexForeign},
      {"capacity past the page", false, t.ntx.get(), [&] { auto b = ntxName; put16(b, 18, 400); return b; }, ErrIndexForeign},
      {"key of a field the table lacks", false, t.vfp.get(), [&] { return ntxAmt; }, ErrIndexForeign},
      {"key length of another table", false, t.shortName.get(), [&] { return ntxName; }, ErrIndexForeign},
      {"not an index at all", false, t.ntx.get(), [&] { return std::string(4096, 'x'); }, ErrIndexForeign},
      {"empty file", false, t.ntx.get(), [&] { return std::string(); }, ErrIndex},
      {"truncated", false, t.ntx.get(), [&] { return ntxName.substr(0, 3000); }, ErrIndex},
      {"root past the end", false, t.ntx.get(), [&] { auto b = ntxName; put32(b, 4, 1 << 30); return b; }, ErrIndex},
      {"root page loops to itself", false, t.ntx.get(),
       [&] {
         auto b = ntxName;
         // Reads the first entry of the root page's offset table, two bytes after the key count.
         uint16_t slot = ixstore::le16(reinterpret_cast<const uint8_t*>(b.data()) + ntxRoot + 2);
         // Writes the root's own offset into the first four bytes of the item that slot points at,
         // so that item leads back to the root page.
         put32(b, ntxRoot + slot, ntxRoot);
         return b;
       },
       ErrIndex},
      {"key count past capacity", false, t.ntx.get(), [&] { auto b = ntxName; put16(b, ntxRoot, 999); return b; }, ErrIndex},
      {"compound file of another table", true, t.ntx.get(), [&] { return readAll(tabletest::fixture("peer/vfp_test.cdx")); },
       ErrIndexForeign},
      {"tag key longer than a node holds", true, t.cdx.get(), [&] { auto b = cdx; put16(b, 1536 + 12, 300); return b; }, ErrIndexForeign},
      {"not compact", true, t.cdx.get(), [&] { auto b = cdx; b[14] = 0; return b; }, ErrIndexForeign},
      {"truncated compound", true, t.cdx.get(), [&] { return cdx.substr(0, 700); }, ErrIndex},
      {"tag root loops to itself", true, t.cdx.get(),
       [&] {
         // Interior entry layout: a 12-byte node header, then per entry a 20-byte key, four more
         // bytes, and a big-endian child offset at key length + 4.
         auto b = cdx;
         // The root is an interior node: point its first child back at it.
         b[cdxNameRoot + 12 + 20 + 4] = char(cdxNameRoot >> 24);
         b[cdxNameRoot + 12 + 20 + 5] = char(cdxNameRoot >> 16);
         b[cdxNameRoot + 12 + 20 + 6] = char(cdxNameRoot >> 8);
         b[cdxNameRoot + 12 + 20 + 7] = char(cdxNameRoot);
         return b;
       },
       ErrIndex},
      {"leaf entries past the node", true, t.cdx.get(),
       [&] {
         auto b = cdx;
         // 0xA00 is the first leaf of the NAME tag; its count at +2 set to 400 claims more entries
         // than a 512-byte node holds.
         put16(b, 0xA00 + 2, 400);
         return b;
       },
       ErrIndex},
      {"interior nodes leading round one empty leaf", true, t.cdx.get(),
       [&] {
         // Every entry of the root leads to one interior node whose every
         // entry leads to one emptied leaf: a walk meets it hundreds of times.
         auto b = cdx;
         // Entry size 28, so (512 - 12) / 28 = 17 entries fill a node.
         const uint32_t kl = 20, es = kl + 8, full = (512 - 12) / es;
         auto child = [&](uint32_t node, uint32_t i) { return get32be(b, node + 12 + i * es + kl + 4); };
         // The root's first child is taken as the leaf and its second as the hub, both read before
         // anything is rewritten.
         const uint32_t leaf = child(cdxNameRoot, 0), hub = child(cdxNameRoot, 1);
         // The leaf's key count becomes 0.
         put16(b, leaf + 2, 0);
         for (uint32_t node : {cdxNameRoot, hub}) {
           // Bit value 2 stays clear on both, so each still reads as an interior node; the root
           // keeps value 1 and the hub 0.
           put16(b, node, node == cdxNameRoot ? 1 : 0);
           put16(b, node + 2, uint16_t(full));
           for (uint32_t i = 0; i < full; ++i) {
             const size_t e = node + 12 + i * es;
             // Each key and the four bytes after it become 0xFF, leaving only the child offset to
             // steer a walk.
             std::fill(b.begin() + long(e), b.begin() + long(e + kl + 4), '\xFF');
             // All 17 root entries lead to the hub and all 17 hub entries to the leaf: a walk
             // reaches the empty leaf 17 × 17 = 289 times.
             put32be(b, e + kl + 4, node == cdxNameRoot ? hub : leaf);
           }
         }
         return b;
       },
       ErrIndex},
      {"leaf entry widths of 64 bits", true, t.cdx.get(),
       [&] {
         auto b = cdx;
         // Bytes 20 and 21 of the leaf are among the width bytes at 14 to 23; 32 + 32 makes an
         // entry 64 bits wide.
         b[0xA00 + 20] = 32;  // record bits
         b[0xA00 + 21] = 32;  // duplicate-count bits
         return b;
       },
       ErrIndex},
  };
  // The mutations treat the NAME root as interior; this checks bit value 2 is clear before any
  // case runs.
  ASSERT_EQ(uint16_t(cdx[cdxNameRoot] & 2), 0) << "the NAME root of the fixture is an interior node";
  for (auto& m : cases) {
    SCOPED_TRACE(m.what);
    EXPECT_EQ(openAndWalk(*m.table, m.isCdx ? c : n, m.bytes()), m.code);
  }
}

// Interior nodes that all lead to the same few nodes make a walk go round:
// counting the keys must end with an error, not run on and on.
TEST(IndexDamaged, CountingAWalkThatGoesRoundEnds) {
  ORV_NEED_FIXTURES();
  Tables t;
  std::string b = readAll(tabletest::fixture("peer/cdx_test.cdx"));
  const uint32_t root = get32(b, 1536), kl = 20, es = kl + 8, full = (512 - 12) / es;
  auto child = [&](uint32_t node, uint32_t i) { return get32be(b, node + 12 + i * es + kl + 4); };
  // Root -> hub -> hub -> hub -> one leaf, every entry of each.
  std::vector<uint32_t> chain = {root, child(root, 1), child(root, 2), child(root, 3), child(root, 0)};
  for (size_t level = 0; level + 1 < chain.size(); ++level) {
    const uint32_t node = chain[level];
    // Only the first level keeps value 1; every level has bit value 2 clear, so each reads as
    // interior.
    put16(b, node, level == 0 ? 1 : 0);
    put16(b, node + 2, uint16_t(full));
    for (uint32_t i = 0; i < full; ++i) {
      const size_t e = node + 12 + i * es;
      std::fill(b.begin() + long(e), b.begin() + long(e + kl + 4), '\xFF');
      // Each level's 17 entries all lead to the next node, so the count would meet the leaf 17^4 =
      // 83521 times.
      put32be(b, e + kl + 4, chain[level + 1]);
    }
  }
  const std::string path = t.dir.file("round.cdx");
  writeAll(path, b);
  IndexSet set(*t.cdx);
  // Opening must still succeed; the error is expected only once keys are counted.
  IndexTag* tag = set.open(path).findTag("NAME");
  ASSERT_NE(tag, nullptr);
  try {
    tag->keyCount();
    ADD_FAILURE() << "counted a walk that goes round";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code(), ErrIndex);
  }
}

TEST(IndexDamaged, RandomByteDamageNeverCrashesOrHangs) {
  ORV_NEED_FIXTURES();
  Tables t;
  // A fixed seed makes every damaged file reproducible from its fixture name and case number.
  std::mt19937 rng(7);
  struct Src {
    const char* fixture;
    Table* table;
    const char* ext;
  };
  std::vector<Src> srcs = {{"peer/ntx_name.ntx", t.ntx.get(), ".ntx"},
                           {"peer/ntx_amt.ntx", t.ntx.get(), ".ntx"},
                           {"peer/cdx_test.cdx", t.cdx.get(), ".cdx"},
                           {"peer/vfp_test.cdx", t.vfp.get(), ".cdx"}};
  for (auto& s : srcs) {
    const std::string orig = readAll(tabletest::fixture(s.fixture));
    for (int i = 0; i < 150; ++i) {
      std::string b = orig;
      // 1 to 12 bytes overwritten at random positions; the same position can be hit twice.
      int flips = 1 + int(rng() % 12);
      for (int f = 0; f < flips; ++f) b[rng() % b.size()] = char(rng());
      int code = openAndWalk(*s.table, t.dir.file(std::string("r") + s.ext), b);
      // Only a clean walk or one of the two index errors is accepted; -1 from a runaway walk or
      // any other code fails.
      EXPECT_TRUE(code == ErrNone || code == ErrIndex || code == ErrIndexForeign) << s.fixture << " #" << i << " code " << code;
    }
  }
}

}  // namespace

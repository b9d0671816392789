// Indexes built here: over the peer tables they walk in the peer's orders,
// and their headers and pages carry the bytes the classic readers expect.
#include <gtest/gtest.h>

#include "fixture_guard.h"

#include <fstream>
#include <set>

#include "engine/cdx.h"
#include "engine/fileio.h"
#include "engine/index.h"
#include "engine/index_store.h"
#include "engine/table.h"
#include "test_table_util.h"

using namespace dbf;
using tabletest::TempDir;
using tabletest::readAll;

namespace {

std::vector<uint32_t> readOrder(const std::string& rel) {
  std::ifstream in(tabletest::fixture(rel));
  std::vector<uint32_t> v;
  uint32_t x;
  while (in >> x) v.push_back(x);
  return v;
}

std::vector<uint32_t> walk(IndexTag& t) {
  std::vector<uint32_t> v;
  for (uint32_t r = t.first(); r; r = t.next()) v.push_back(r);
  return v;
}

uint16_t le16(const std::string& b, size_t at) { return ixstore::le16(reinterpret_cast<const uint8_t*>(b.data()) + at); }
uint32_t le32(const std::string& b, size_t at) { return ixstore::le32(reinterpret_cast<const uint8_t*>(b.data()) + at); }

struct Fixture {
  TempDir dir;
  std::unique_ptr<Table> table;
  std::unique_ptr<IndexSet> set;
  Fixture(const char* table, const char* memo) {
    std::string t = dir.copy(std::string("peer/") + table);
    dir.copy(std::string("peer/") + memo);
    this->table = Table::open(t);
    set = std::make_unique<IndexSet>(*this->table);
  }
};

TEST(IndexBuild, NtxOverPeerTableWalksInPeerOrder) {
  ORV_NEED_FIXTURES();
  Fixture f("ntx_test.dbf", "ntx_test.dbt");
  IndexFile& name = f.set->createNtx(f.dir.file("name.ntx"), "NAME", "", false, false);
  IndexFile& amt = f.set->createNtx(f.dir.file("amt.ntx"), "AMOUNT", "", false, false);
  EXPECT_EQ(walk(name.tag(0)), readOrder("peer/ntx_name.order"));
  EXPECT_EQ(walk(amt.tag(0)), readOrder("peer/ntx_amt.order"));
  EXPECT_EQ(f.set->verify(), "");

  // The header matches the peer's field for field, apart from the root and
  // the change counter.
  for (auto [ours, peer] : {std::pair{"name.ntx", "peer/ntx_name.ntx"}, std::pair{"amt.ntx", "peer/ntx_amt.ntx"}}) {
    std::string a = readAll(f.dir.file(ours)), b = readAll(tabletest::fixture(peer));
    SCOPED_TRACE(ours);
    EXPECT_EQ(le16(a, 0), 0x0006);
    EXPECT_EQ(a.substr(12, 10), b.substr(12, 10));    // item size, key size, decimals, capacity, half
    EXPECT_EQ(a.substr(22, 256), b.substr(22, 256));  // key expression
    EXPECT_EQ(a[278], 0);
    EXPECT_EQ(a[280], 0);
    EXPECT_EQ(a.size() % 1024, 0u);
    EXPECT_EQ(le32(a, 4) % 1024, 0u);
    EXPECT_EQ(le32(a, 8), 0u);
  }
}

TEST(IndexBuild, NtxFlagsAndPageLayoutBytes) {
  ORV_NEED_FIXTURES();
  Fixture f("ntx_test.dbf", "ntx_test.dbt");
  f.set->createNtx(f.dir.file("u.ntx"), "NAME", "ACTIVE", true, true);
  std::string a = readAll(f.dir.file("u.ntx"));
  EXPECT_EQ(le16(a, 0), 0x0007);  // FOR condition present
  EXPECT_EQ(a[278], 1);
  EXPECT_EQ(a[280], 1);
  EXPECT_EQ(a.substr(282, 7), std::string("ACTIVE\0", 7));
  // Every page: a key count, a full offset table pointing at item slots
  // inside the page, each slot once.
  const uint16_t maxItems = le16(a, 18), itemSize = le16(a, 12);
  for (size_t p = 1024; p < a.size(); p += 1024) {
    EXPECT_LE(le16(a, p), maxItems);
    std::set<uint16_t> slots;
    for (int i = 0; i <= maxItems; ++i) {
      uint16_t s = le16(a, p + 2 + 2 * size_t(i));
      EXPECT_GE(s, 2 * (maxItems + 2));
      EXPECT_LE(s + itemSize, 1024);
      slots.insert(s);
    }
    EXPECT_EQ(slots.size(), size_t(maxItems) + 1);
  }
  EXPECT_EQ(f.set->verify(), "");
}

TEST(IndexBuild, CdxTagsOverPeerTableWalkInPeerOrder) {
  ORV_NEED_FIXTURES();
  Fixture f("cdx_test.dbf", "cdx_test.fpt");
  std::string path = f.dir.file("ours.cdx");
  IndexTag& name = f.set->createCdxTag(path, "NAME", "NAME", "ACTIVE", false, false);
  EXPECT_EQ(walk(name), readOrder("peer/cdx_test.NAME.order"));
  IndexTag& amtd = f.set->createCdxTag(path, "amtd", "AMOUNT", "", false, true);
  EXPECT_EQ(walk(amtd), readOrder("peer/cdx_test.AMTD.order"));
  // Adding a tag rewrote the file: the first tag is still whole.
  EXPECT_EQ(walk(*f.set->findTag("NAME")), readOrder("peer/cdx_test.NAME.order"));
  EXPECT_EQ(f.set->verify(), "");

  std::string a = readAll(path), peer = readAll(tabletest::fixture("peer/cdx_test.cdx"));
  EXPECT_EQ(a.size() % 512, 0u);
  // Directory header: key length 10, compact + compound + directory.
  EXPECT_EQ(le16(a, 12), 10);
  EXPECT_EQ(uint8_t(a[14]), 0xE0);
  EXPECT_EQ(a[15], 1);
  // The tags as a separate reader finds them.
  auto st = ixstore::memoryStore(a);
  auto dir = cdx::readDirectory(*st, "");
  ASSERT_EQ(dir.size(), 2u);
  EXPECT_EQ(dir[0].name, "NAME");
  EXPECT_EQ(dir[1].name, "AMTD");
  const uint32_t nameHdr = dir[0].headerOffset, amtHdr = dir[1].headerOffset;
  EXPECT_EQ(le16(a, nameHdr + 12), 20);
  EXPECT_EQ(uint8_t(a[nameHdr + 14]), 0x68);  // compact, compound, FOR
  EXPECT_EQ(le16(a, nameHdr + 502), 0);
  EXPECT_EQ(a.substr(nameHdr + 512, 12), std::string("NAME\0ACTIVE\0", 12));
  EXPECT_EQ(le16(a, nameHdr + 504), 5);
  EXPECT_EQ(le16(a, nameHdr + 506), 7);
  EXPECT_EQ(le16(a, nameHdr + 508), 0);
  EXPECT_EQ(le16(a, nameHdr + 510), 5);
  EXPECT_EQ(le16(a, amtHdr + 12), 8);
  EXPECT_EQ(uint8_t(a[amtHdr + 14]), 0x60);
  EXPECT_EQ(le16(a, amtHdr + 502), 1);
  // Leaf widths for a 20-byte key are the ones the peer wrote (record bits,
  // duplicate and trailing bits, entry bytes); the first leaf of the peer's
  // NAME tag is at 0xA00.
  const uint32_t rootOff = le32(a, nameHdr);
  uint32_t leaf = rootOff;
  while (!(le16(a, leaf) & 2)) leaf = ixstore::be32(reinterpret_cast<const uint8_t*>(a.data()) + leaf + 12 + 20 + 4);
  EXPECT_EQ(a.substr(leaf + 14, 10), peer.substr(0xA00 + 14, 10));
  EXPECT_EQ(le32(a, leaf + 4), 0xFFFFFFFFu);  // leftmost leaf
}

TEST(IndexBuild, UniqueTagKeepsTheFirstRecordOfEachKey) {
  ORV_NEED_FIXTURES();
  Fixture f("cdx_test.dbf", "cdx_test.fpt");
  // A unique tag keeps the first record of each key.
  IndexTag& u = f.set->createCdxTag(f.dir.file("u.cdx"), "ACT", "ACTIVE", "", true, false);
  auto recs = walk(u);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(f.set->verify(), "");
  f.table->goTo(recs[0]);
  EXPECT_FALSE(f.table->getBool(f.table->fieldIndexOrThrow("ACTIVE")));
  EXPECT_EQ(u.seekText("T", false), recs[1]);
  EXPECT_EQ(uint8_t(readAll(f.dir.file("u.cdx"))[14]), 0xE0);
}

TEST(IndexBuild, KeyTypesAndExpressions) {
  ORV_NEED_FIXTURES();
  Fixture f("cdx_test.dbf", "cdx_test.fpt");
  std::string path = f.dir.file("k.cdx");
  IndexTag& d = f.set->createCdxTag(path, "BD", "BDATE", "", false, false);
  EXPECT_EQ(d.info().keyType, 'D');
  EXPECT_EQ(d.info().keyLength, 8);
  IndexTag& mix = f.set->createCdxTag(path, "MIX", "UPPER(NAME)+DTOS(BDATE)", "!DELETED()", false, false);
  EXPECT_EQ(mix.info().keyLength, 28);
  f.set->createNtx(f.dir.file("d.ntx"), "BDATE", "", false, true);
  EXPECT_EQ(f.set->verify(), "");
  // Date seeks by DTOS text and by the display form.
  f.table->goTo(5);
  ByteString bd = f.table->getString(f.table->fieldIndexOrThrow("BDATE"));
  ASSERT_EQ(bd.size(), 8u);
  uint32_t r = d.seekText(bd, false);
  ASSERT_NE(r, 0u);
  f.table->goTo(r);
  EXPECT_EQ(f.table->getString(f.table->fieldIndexOrThrow("BDATE")), bd);
  ByteString disp = bd.substr(6, 2) + "." + bd.substr(4, 2) + "." + bd.substr(0, 4);
  EXPECT_EQ(d.seekText(disp, false), r);
  // Bad expressions are refused and leave nothing behind.
  EXPECT_THROW(f.set->createNtx(f.dir.file("bad.ntx"), "NOSUCH", "", false, false), EngineError);
  EXPECT_FALSE(tabletest::fs::exists(f.dir.file("bad.ntx")));
  EXPECT_THROW(f.set->createCdxTag(path, "BAD", "NAME", "AMOUNT", false, false), EngineError);
  EXPECT_THROW(f.set->createCdxTag(path, "TOO LONG NAME", "NAME", "", false, false), EngineError);
  EXPECT_EQ(f.set->findTag("BAD"), nullptr);
  EXPECT_NE(f.set->findTag("mix"), nullptr);
  // Removing a tag keeps the others.
  f.set->setOrder("BD");
  f.set->deleteCdxTag(path, "BD");
  EXPECT_EQ(f.set->order(), nullptr);
  EXPECT_EQ(f.set->findTag("BD"), nullptr);
  EXPECT_EQ(f.set->verify(), "");
  EXPECT_THROW(f.set->setOrder("BD"), EngineError);
}

TEST(IndexBuild, ReindexAndReopenKeepTheOrders) {
  ORV_NEED_FIXTURES();
  Fixture f("cdx_test.dbf", "cdx_test.fpt");
  std::string cdxPath = f.dir.file("r.cdx"), ntxPath = f.dir.file("r.ntx");
  f.set->createCdxTag(cdxPath, "NAME", "NAME", "ACTIVE", false, false);
  f.set->createCdxTag(cdxPath, "AMTD", "AMOUNT", "", false, true);
  f.set->createNtx(ntxPath, "NAME", "", false, false);
  f.set->setOrder("AMTD");
  IndexTag* before = f.set->order();
  f.set->reindex();
  EXPECT_EQ(f.set->order(), before);  // the chosen order survives a rebuild
  EXPECT_EQ(walk(*f.set->findTag("AMTD")), readOrder("peer/cdx_test.AMTD.order"));
  EXPECT_EQ(f.set->verify(), "");
  f.set->closeAll();
  f.set->open(cdxPath);
  f.set->open(ntxPath);
  EXPECT_THROW(f.set->open(ntxPath), EngineError);
  EXPECT_EQ(walk(*f.set->findTag("NAME")), readOrder("peer/cdx_test.NAME.order"));
  EXPECT_EQ(f.set->tags().size(), 3u);
  EXPECT_EQ(f.set->verify(), "");
}

TEST(IndexBuild, FailedWriteLeavesTheOldIndexWholeAndUsable) {
  ORV_NEED_FIXTURES();
  Fixture f("cdx_test.dbf", "cdx_test.fpt");
  std::string ntxPath = f.dir.file("f.ntx"), cdxPath = f.dir.file("f.cdx");
  f.set->createNtx(ntxPath, "NAME", "", false, false);
  f.set->createCdxTag(cdxPath, "AMTD", "AMOUNT", "", false, true);
  const std::string ntxBefore = readAll(ntxPath), cdxBefore = readAll(cdxPath);
  for (auto op : {fileio::IoOp::Write, fileio::IoOp::Sync, fileio::IoOp::Rename}) {
    fileio::setFailureHook([op](fileio::IoOp o) {
      if (o == op) throw EngineError(ErrIo, "disk full");
    });
    EXPECT_THROW(f.set->reindex(), EngineError);
    EXPECT_THROW(f.set->createNtx(ntxPath, "AMOUNT", "", false, false), EngineError);
    EXPECT_THROW(f.set->createCdxTag(cdxPath, "NAME", "NAME", "", false, false), EngineError);
    fileio::setFailureHook(nullptr);
    EXPECT_EQ(readAll(ntxPath), ntxBefore);
    EXPECT_EQ(readAll(cdxPath), cdxBefore);
    EXPECT_EQ(f.set->tags().size(), 2u);
    EXPECT_EQ(walk(*f.set->findTag("AMTD")), readOrder("peer/cdx_test.AMTD.order"));
    EXPECT_EQ(f.set->verify(), "");
  }
  // No temporary file is left beside the index.
  size_t files = 0;
  for (auto& e : tabletest::fs::directory_iterator(f.dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 4u);
}

}  // namespace

// A key that is a character field by itself is copied from the records a
// block at a time. Several blocks, records still held back by an exclusive
// append, deleted records and equal keys must come out as the evaluated key
// of the same field gives them.
TEST(IndexBuild, FieldKeyTakenInBlocksMatchesTheEvaluatedKey) {
  TempDir dir;
  const std::string path = dir.file("blocks.dbf");
  Table::create(path, TableKind::NTX,
                {tabletest::field("CODE", 'C', 5), tabletest::field("NAME", 'C', 20), tabletest::field("N", 'N', 6)},
                CharType::OEM, 0);
  auto t = Table::open(path, tabletest::exclusive());
  const size_t name = t->fieldIndexOrThrow("NAME");
  std::vector<std::pair<std::string, uint32_t>> expected;
  auto append = [&](uint32_t from, uint32_t to) {
    std::string rec = t->blankRecord();
    auto* buf = reinterpret_cast<uint8_t*>(rec.data());
    for (uint32_t i = from; i <= to; ++i) {
      std::string key = "K" + std::to_string(i * 7919 % 1000);  // every key a few times
      t->putString(buf, name, key);
      rec[0] = i % 97 == 0 ? '*' : ' ';
      t->appendRecord(buf);
      expected.emplace_back(key + std::string(20 - key.size(), ' '), i);
    }
  };
  append(1, 4000);
  t->flush();
  append(4001, 6000);  // held back in memory, not yet in the file
  std::sort(expected.begin(), expected.end());

  IndexSet set(*t);
  IndexTag& field = set.createNtx(dir.file("field.ntx"), "NAME", "", false, false).tag(0);
  IndexTag& evaluated = set.createNtx(dir.file("eval.ntx"), "NAME+''", "", false, false).tag(0);
  IndexTag& tag = set.createCdxTag(dir.file("blocks.cdx"), "NAME", "NAME", "", false, false);
  const std::vector<uint32_t> order = walk(field);
  ASSERT_EQ(order.size(), expected.size());
  for (size_t i = 0; i < order.size(); ++i) ASSERT_EQ(order[i], expected[i].second) << "position " << i;
  EXPECT_EQ(walk(evaluated), order);
  EXPECT_EQ(walk(tag), order);
  EXPECT_EQ(field.seekText("K999", false), expected[expected.size() - 6].second);
  EXPECT_EQ(set.verify(), "");
}

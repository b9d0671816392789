// IDX files, compact and the old form: header bytes, walking, seeking and
// staying current as records change.
#include <gtest/gtest.h>

#include "fixture_guard.h"

#include "engine/cdx.h"
#include "engine/idx.h"
#include "engine/index.h"
#include "engine/index_store.h"
#include "engine/table.h"
#include "test_table_util.h"

using namespace dbf;
using tabletest::TempDir;
using tabletest::readAll;

namespace {

uint16_t le16(const std::string& b, size_t at) { return ixstore::le16(reinterpret_cast<const uint8_t*>(b.data()) + at); }
uint32_t le32(const std::string& b, size_t at) { return ixstore::le32(reinterpret_cast<const uint8_t*>(b.data()) + at); }

struct Idx {
  TempDir dir;
  std::unique_ptr<Table> table;
  std::unique_ptr<IndexSet> set;
  Idx() {
    dir.copy("peer/cdx_test.fpt");
    table = Table::open(dir.copy("peer/cdx_test.dbf"));
    set = std::make_unique<IndexSet>(*table);
  }
  // Writes an empty index of the given form over NAME and fills it by a rebuild.
  IndexTag& make(bool compact, const ByteString& expr, int keyLength, const std::string& name) {
    ix::KeyBatch none;
    none.keyLength = size_t(keyLength);
    std::string path = dir.file(name);
    if (compact) {
      cdx::TagBuild b;
      b.header.keyExpr = expr;
      b.header.options = cdx::OptCompact;
      b.keys = &none;
      ixstore::replaceFile(path, cdx::buildCompactIdx(b));
    } else {
      idx::Header h;
      h.keyExpr = expr;
      ixstore::replaceFile(path, idx::build(h, none, ' '));
    }
    IndexFile& f = set->open(path);
    set->reindex();
    return f.tag(0);
  }
};

std::vector<uint32_t> walk(IndexTag& t) {
  std::vector<uint32_t> v;
  for (uint32_t r = t.first(); r; r = t.next()) v.push_back(r);
  return v;
}

TEST(Idx, BothFormsWalkAndSeekLikeTheNtxOrder) {
  ORV_NEED_FIXTURES();
  for (bool compact : {true, false}) {
    SCOPED_TRACE(compact ? "compact" : "old form");
    Idx x;
    IndexTag& t = x.make(compact, "NAME", 20, compact ? "c.idx" : "o.idx");
    IndexFile& n = x.set->createNtx(x.dir.file("n.ntx"), "NAME", "", false, false);
    EXPECT_EQ(walk(t), walk(n.tag(0)));
    EXPECT_EQ(t.info().name, compact ? "C" : "O");
    EXPECT_EQ(t.keyExpression(), "NAME");
    EXPECT_EQ(t.keyCount(), 1200u);
    EXPECT_EQ(x.set->verify(), "");
    for (const char* k : {"Ов", "Овчинников Ясон", "Ю", "Zz"}) {
      EXPECT_EQ(t.seekText(k, true), n.tag(0).seekText(k, true)) << k;
      EXPECT_EQ(t.found(), n.tag(0).found()) << k;
    }
    // Edits through the table reach the index.
    x.table->goTo(7);
    x.table->setString(x.table->fieldIndexOrThrow("NAME"), "!!!");
    x.table->post();
    EXPECT_EQ(t.first(), 7u);
    EXPECT_EQ(x.set->verify(), "");
  }
}

TEST(Idx, HeaderBytes) {
  ORV_NEED_FIXTURES();
  Idx x;
  x.make(true, "NAME", 20, "c.idx");
  x.make(false, "NAME", 20, "o.idx");
  std::string c = readAll(x.dir.file("c.idx")), o = readAll(x.dir.file("o.idx"));
  // Compact: one tag header of 1024 bytes, compact but not compound.
  EXPECT_EQ(le16(c, 12), 20);
  EXPECT_EQ(uint8_t(c[14]), 0x20);
  EXPECT_EQ(c.substr(512, 5), std::string("NAME\0", 5));
  EXPECT_EQ(c.size() % 512, 0u);
  EXPECT_EQ(le32(c, 0) % 512, 0u);
  // Old form: 512-byte header, expression at 16, end-of-file pointer, no free list.
  EXPECT_EQ(le32(o, 4), 0xFFFFFFFFu);
  EXPECT_EQ(le32(o, 8), o.size());
  EXPECT_EQ(le16(o, 12), 20);
  EXPECT_EQ(uint8_t(o[14]), 0);
  EXPECT_EQ(o.substr(16, 5), std::string("NAME\0", 5));
  // Old-form leaves: whole keys with big-endian record numbers.
  uint32_t leaf = le32(o, 0);
  while (!(le16(o, leaf) & 2)) leaf = ixstore::be32(reinterpret_cast<const uint8_t*>(o.data()) + leaf + 12 + 20);
  uint32_t firstRec = ixstore::be32(reinterpret_cast<const uint8_t*>(o.data()) + leaf + 12 + 20);
  IndexTag* t = x.set->findTag("O");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(firstRec, t->first());
}

TEST(Idx, StructuralIndexOpensWithItsTable) {
  ORV_NEED_FIXTURES();
  TempDir d;
  d.copy("peer/cdx_test.fpt");
  d.copy("peer/cdx_test.cdx");
  auto t = Table::open(d.copy("peer/cdx_test.dbf"));
  auto set = openStructuralIndex(*t);
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->tags().size(), 2u);
  set->setOrder("NAME");
  // Changes made through the table keep the structural tags current.
  t->goTo(3);
  t->setBool(t->fieldIndexOrThrow("ACTIVE"), false);
  t->post();
  t->appendBlank();
  t->setString(t->fieldIndexOrThrow("NAME"), "!!!");
  t->setBool(t->fieldIndexOrThrow("ACTIVE"), true);
  t->post();
  EXPECT_EQ(set->order()->first(), t->recordCount());
  EXPECT_EQ(set->verify(), "");
  set.reset();

  // No structural flag, or a Clipper table: nothing to open.
  d.copy("peer/ntx_test.dbt");
  auto n = Table::open(d.copy("peer/ntx_test.dbf"));
  EXPECT_EQ(openStructuralIndex(*n), nullptr);
  // Flag set but the file gone: the table still opens, without the index.
  std::remove(d.file("cdx_test.cdx").c_str());
  EXPECT_EQ(openStructuralIndex(*t), nullptr);
}

TEST(Idx, FirstTagInTheTablesOwnCdxMakesItStructural) {
  ORV_NEED_FIXTURES();
  TempDir d;
  std::string path = d.file("own.dbf");
  Table::create(path, TableKind::CDX, {tabletest::field("NAME", 'C', 8)}, CharType::OEM);
  {
    auto t = Table::open(path, tabletest::exclusive());
    EXPECT_EQ(t->header().flags & 1, 0);
    t->appendBlank();
    t->setString(0, "B");
    t->post();
    IndexSet set(*t);
    set.createCdxTag(d.file("other.cdx"), "N", "NAME", "", false, false);
    EXPECT_EQ(readAll(path)[28] & 1, 0);  // another file is not the table's own
    set.createCdxTag(d.file("own.cdx"), "N", "NAME", "", false, false);
    EXPECT_EQ(readAll(path)[28] & 1, 1);
  }
  auto t = Table::open(path);
  auto set = openStructuralIndex(*t);
  ASSERT_NE(set, nullptr);
  t->appendBlank();
  t->setString(0, "A");
  t->post();
  EXPECT_EQ(set->setOrder("N")->first(), 2u);
  EXPECT_EQ(set->verify(), "");
}

}  // namespace

// Random appends, edits, deletes and recalls through the table with several
// indexes of every format open; after each round every tree is checked
// whole against the records (order, keys, presence, links, page fill).
#include <gtest/gtest.h>

#include <random>

#include "engine/cdx.h"
#include "engine/dbf_value.h"
#include "engine/idx.h"
#include "engine/index.h"
#include "engine/index_store.h"
#include "engine/table.h"
#include "test_table_util.h"

using namespace dbf;
using tabletest::TempDir;
using tabletest::field;

namespace {

struct World {
  TempDir dir;
  std::unique_ptr<Table> table;
  std::unique_ptr<IndexSet> set;
  std::mt19937 rng{12345};
  size_t name = 0, amt = 0, date = 0, flag = 0;

  explicit World(uint32_t records) {
    std::string path = dir.file("t.dbf");
    Table::create(path, TableKind::CDX,
                  {field("NAME", 'C', 6), field("AMT", 'N', 8, 2), field("D", 'D', 8), field("FLAG", 'L', 1)},
                  CharType::OEM);
    table = Table::open(path, tabletest::exclusive());
    name = table->fieldIndexOrThrow("NAME");
    amt = table->fieldIndexOrThrow("AMT");
    date = table->fieldIndexOrThrow("D");
    flag = table->fieldIndexOrThrow("FLAG");
    for (uint32_t i = 0; i < records; ++i) {
      table->appendBlank();
      fill();
      table->post();
    }
    set = std::make_unique<IndexSet>(*table);
  }

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

  void fill() {
    // A small alphabet and short values: many equal keys, blanks, negatives.
    static const char* letters = "AB\x80\x8f ";
    int len = pick(7);
    ByteString s;
    for (int i = 0; i < len; ++i) s += letters[pick(5)];
    if (pick(3)) table->setString(name, s);
    if (pick(3)) table->setDouble(amt, (pick(4001) - 2000) / 4.0);
    if (pick(4)) table->setDate(date, 2440000 + pick(20000));
    else table->setBlank(date);
    table->setBool(flag, pick(2));
  }

  // The same values through the bulk path, as import and paste append.
  uint32_t appendRaw() {
    static const char* letters = "AB\x80\x8f ";
    ByteString rec = table->blankRecord();
    auto* b = reinterpret_cast<uint8_t*>(rec.data());
    const FieldList& fl = table->fields();
    ByteString s;
    for (int i = pick(7); i > 0; --i) s += letters[pick(5)];
    using namespace dbf::detail;
    if (pick(3)) encodeString(fl, b, name, s);
    if (pick(3)) encodeDouble(fl, b, amt, (pick(4001) - 2000) / 4.0);
    if (pick(4)) encodeDate(fl, b, date, 2440000 + pick(20000));
    encodeBool(fl, b, flag, pick(2));
    return table->appendRecord(b);
  }

  void randomStep() {
    const uint32_t n = table->recordCount();
    int op = pick(100);
    if (op < 20) {
      table->appendBlank();
      fill();
      table->post();
    } else if (op < 65) {
      table->goTo(1 + uint32_t(pick(int(n))));
      fill();
      table->post();
    } else if (op < 80) {
      table->goTo(1 + uint32_t(pick(int(n))));
      table->deleteCurrent();
    } else {
      table->goTo(1 + uint32_t(pick(int(n))));
      table->recallCurrent();
    }
  }

  void openAll() {
    set->createNtx(dir.file("name.ntx"), "NAME", "", false, false);
    set->createNtx(dir.file("amtd.ntx"), "AMT", "", false, true);
    set->createNtx(dir.file("wide.ntx"), "UPPER(NAME)+STR(AMT,8,2)+DTOS(D)", "", false, false);
    set->createNtx(dir.file("uniq.ntx"), "NAME", "FLAG", true, false);
    std::string cdx = dir.file("t.cdx");
    set->createCdxTag(cdx, "NAME", "NAME", "", false, false);
    set->createCdxTag(cdx, "AMT", "AMT", "FLAG", false, false);
    set->createCdxTag(cdx, "D", "D", "", false, true);
    set->createCdxTag(cdx, "WIDE", "NAME+STR(AMT,8,2)+DTOS(D)", "!DELETED()", false, false);
    set->createCdxTag(cdx, "UN", "UPPER(NAME)", "", true, false);
    // The two IDX forms start empty on disk and are filled by a rebuild.
    ix::KeyBatch none;
    none.keyLength = 6;
    idx::Header h;
    h.keyExpr = "NAME";
    ixstore::replaceFile(dir.file("old.idx"), idx::build(h, none, ' '));
    set->open(dir.file("old.idx"));
    cdx::TagBuild tb;
    tb.header.keyExpr = "STR(AMT,8,2)+NAME";
    tb.header.options = cdx::OptCompact;
    ix::KeyBatch none14;
    none14.keyLength = 14;
    tb.keys = &none14;
    ixstore::replaceFile(dir.file("compact.idx"), cdx::buildCompactIdx(tb));
    set->open(dir.file("compact.idx"));
    set->reindex();
  }
};

TEST(IndexProperty, RandomChangesKeepEveryTreeWhole) {
  World w(2500);
  w.openAll();
  ASSERT_EQ(w.set->verify(), "");
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < 700; ++i) w.randomStep();
    ASSERT_EQ(w.set->verify(), "") << "round " << round;
  }
  // What is on disk is as whole as what we kept in hand.
  std::vector<std::string> paths;
  for (size_t i = 0; i < w.set->fileCount(); ++i) paths.push_back(w.set->file(i).path());
  w.set->closeAll();
  for (auto& p : paths) w.set->open(p);
  EXPECT_EQ(w.set->verify(), "");
  for (auto& ref : w.set->tags()) {
    std::vector<uint32_t> fwd, back;
    for (uint32_t r = ref.tag->first(); r; r = ref.tag->next()) fwd.push_back(r);
    for (uint32_t r = ref.tag->last(); r; r = ref.tag->prior()) back.insert(back.begin(), r);
    EXPECT_EQ(fwd, back) << ref.tag->info().name;
    EXPECT_EQ(ref.tag->keyCount(), fwd.size());
  }
}

TEST(IndexProperty, TreesEmptyAndRefill) {
  World w(600);
  for (uint32_t r = 1; r <= 600; ++r) {
    w.table->goTo(r);
    w.table->setBool(w.flag, true);
    w.table->post();
  }
  w.openAll();
  ASSERT_EQ(w.set->findTag("AMT")->keyCount(), 600u);
  // Every key of the FOR tags leaves, pages are joined and freed...
  for (uint32_t r = 1; r <= 600; ++r) {
    w.table->goTo(r);
    w.table->setBool(w.flag, false);
    w.table->post();
    if (r % 150 == 0) {
      ASSERT_EQ(w.set->verify(), "") << r;
    }
  }
  EXPECT_EQ(w.set->findTag("AMT")->keyCount(), 0u);
  EXPECT_EQ(w.set->findTag("AMT")->first(), 0u);
  EXPECT_EQ(w.set->findTag("UNIQ")->first(), 0u);
  // ...and come back into recycled pages without the file growing much.
  uint64_t before = tabletest::fs::file_size(w.dir.file("t.cdx"));
  for (uint32_t r = 600; r >= 1; --r) {
    w.table->goTo(r);
    w.table->setBool(w.flag, true);
    w.table->post();
  }
  EXPECT_EQ(w.set->verify(), "");
  EXPECT_EQ(w.set->findTag("AMT")->keyCount(), 600u);
  EXPECT_LE(tabletest::fs::file_size(w.dir.file("t.cdx")), before + 8 * 512);
}

// Appended records' keys wait in the trees and go in sorted, many to a leaf
// at once: runs into an empty and a full tree, keys long enough that a leaf
// takes few of them, seeks in the middle of a run (which put in what waits),
// changes to records still buffered, and a take-back of the last run.
TEST(IndexProperty, AppendRunsGoInWholeInEveryFormat) {
  World w(0);
  w.openAll();
  w.set->createCdxTag(w.dir.file("t.cdx"), "LONG", "NAME+SPACE(100)+STR(AMT,8,2)", "", false, false);
  w.set->createCdxTag(w.dir.file("t.cdx"), "LONGD", "STR(AMT,8,2)+REPLICATE(NAME,30)", "FLAG", false, true);
  const auto tag = [&](const char* n) { return w.set->findTag(n); };
  for (int round = 0; round < 5; ++round) {
    w.table->expectAppends(3000);
    const uint32_t from = w.table->recordCount();
    for (int i = 0; i < 3000; ++i) {
      w.appendRaw();
      if (i % 997 == 500) tag("WIDE")->seekText("A", true);
      if (i % 400 == 399) {
        // A record appended in this run changes while it is still buffered.
        w.table->goTo(from + 1 + uint32_t(w.pick(i)));
        w.fill();
        w.table->post();
      }
    }
    ASSERT_EQ(w.set->verify(), "") << "round " << round;
    if (round == 3) {
      w.table->cutBack(from);
      ASSERT_EQ(w.set->verify(), "") << "taken back";
    }
  }
  EXPECT_EQ(tag("LONG")->keyCount(), w.table->recordCount());
  w.table->flush();
  std::vector<std::string> paths;
  for (size_t i = 0; i < w.set->fileCount(); ++i) paths.push_back(w.set->file(i).path());
  w.set->closeAll();
  for (auto& p : paths) w.set->open(p);
  EXPECT_EQ(w.set->verify(), "");
}

TEST(IndexProperty, PackRebuildsThroughTheObserver) {
  World w(300);
  w.openAll();
  for (int i = 0; i < 200; ++i) w.randomStep();
  w.table->notifyRewritten();
  EXPECT_EQ(w.set->verify(), "");
}

}  // namespace

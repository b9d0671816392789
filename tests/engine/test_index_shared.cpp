// Two programs sharing a table and its indexes (two opens in one process
// stand for them): each sees the other's index updates and neither damages
// the files.
#include <gtest/gtest.h>

#include "fixture_guard.h"

#include <chrono>
#include <optional>
#include <random>
#include <thread>

#include "engine/cdx.h"
#include "engine/idx.h"
#include "engine/index.h"
#include "engine/index_store.h"
#include "engine/table.h"
#include "test_table_util.h"

using namespace dbf;
using tabletest::TempDir;

namespace {

void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

// The records of a table seen through the narrow seam, as a data-set layer
// over the engine may hold them.
class Records : public RecordSet {
 public:
  explicit Records(Table& t) : t_(t), buf_(t.recordLength()) {}
  uint32_t recordCount() const override { return t_.recordCount(); }
  const FieldList& fields() const override { return t_.fields(); }
  CharType charType() const override { return t_.charType(); }
  const RecordSource& record(uint32_t recno) override {
    t_.readRecord(recno, buf_.data());
    rec_.emplace(t_, buf_.data(), recno);
    return *rec_;
  }

 private:
  Table& t_;
  std::vector<uint8_t> buf_;
  std::optional<BufferRecord> rec_;
};

struct User {
  std::unique_ptr<Table> table;
  std::unique_ptr<Records> records;
  std::unique_ptr<IndexSet> set;
  // Either a set over the table itself or one over a record seam that
  // follows the table's mode.
  User(const std::string& path, const std::vector<std::string>& indexes, bool seam) {
    table = Table::open(path);  // shared
    if (seam) {
      records = std::make_unique<Records>(*table);
      set = std::make_unique<IndexSet>(*records);
      set->useTableMode(*table);
      table->addObserver(set.get());
    } else {
      set = std::make_unique<IndexSet>(*table);
    }
    for (auto& i : indexes) set->open(i);
  }
  ~User() {
    if (records) table->removeObserver(set.get());
  }
};

TEST(IndexShared, EachUserSeesTheOtherUsersChanges) {
  ORV_NEED_FIXTURES();
  TempDir d;
  std::string path = d.copy("peer/cdx_test.dbf");
  d.copy("peer/cdx_test.fpt");
  {
    auto t = Table::open(path);
    IndexSet s(*t);
    s.createNtx(d.file("name.ntx"), "NAME", "", false, false);
    s.createCdxTag(d.file("tags.cdx"), "NAME", "NAME", "ACTIVE", false, false);
    s.createCdxTag(d.file("tags.cdx"), "AMTD", "AMOUNT", "", false, true);
  }
  std::vector<std::string> files = {d.file("name.ntx"), d.file("tags.cdx")};
  User a(path, files, false), b(path, files, true);
  // Both have read the trees (and cached their pages).
  for (User* u : {&a, &b})
    for (auto& ref : u->set->tags()) ref.tag->keyCount();

  a.table->goTo(10);
  a.table->setString(0, "!first");
  a.table->setBool(3, true);
  a.table->post();
  // Readers look at the disk again once a few milliseconds have passed since
  // their last look; writers always do.
  settle();
  EXPECT_EQ(b.set->file(0).tag(0).first(), 10u);        // name.ntx
  EXPECT_EQ(b.set->file(1).findTag("NAME")->first(), 10u);  // the CDX tag

  std::mt19937 rng(3);
  for (int i = 0; i < 400; ++i) {
    User& u = (rng() % 2) ? a : b;
    u.table->goTo(1 + rng() % 1200);
    char name[16];
    std::snprintf(name, sizeof name, "N%03u", unsigned(rng() % 500));
    u.table->setString(0, name);
    u.table->setDouble(1, double(rng() % 2000) - 1000);
    u.table->setBool(3, rng() % 2);
    u.table->post();
  }
  EXPECT_EQ(a.set->verify(), "");
  EXPECT_EQ(b.set->verify(), "");
  settle();
  for (size_t i = 0; i < a.set->tags().size(); ++i) {
    std::vector<uint32_t> wa, wb;
    IndexTag* ta = a.set->tags()[i].tag;
    IndexTag* tb = b.set->tags()[i].tag;
    for (uint32_t r = ta->first(); r; r = ta->next()) wa.push_back(r);
    for (uint32_t r = tb->first(); r; r = tb->next()) wb.push_back(r);
    EXPECT_EQ(wa, wb) << ta->info().name;
  }
}


// IDX files have no version word of their own: an update that changes only a
// leaf must still reach the other user.
TEST(IndexShared, IdxUpdatesReachTheOtherUser) {
  ORV_NEED_FIXTURES();
  for (bool compact : {true, false}) {
    SCOPED_TRACE(compact ? "compact" : "old form");
    TempDir d;
    std::string path = d.copy("peer/cdx_test.dbf");
    d.copy("peer/cdx_test.fpt");
    const std::string idx = d.file("name.idx");
    {
      ix::KeyBatch none;
      none.keyLength = 20;
      if (compact) {
        cdx::TagBuild b;
        b.header.keyExpr = "NAME";
        b.header.options = cdx::OptCompact;
        b.keys = &none;
        ixstore::replaceFile(idx, cdx::buildCompactIdx(b));
      } else {
        idx::Header h;
        h.keyExpr = "NAME";
        ixstore::replaceFile(idx, idx::build(h, none, ' '));
      }
      auto t = Table::open(path);
      IndexSet s(*t);
      s.open(idx);
      s.reindex();
    }
    User a(path, {idx}, false), b(path, {idx}, false);
    IndexTag& tb = b.set->file(0).tag(0);
    ASSERT_NE(tb.first(), 0u);
    const uint32_t second = tb.next();
    ASSERT_NE(second, 0u);
    // The second key is renamed to sort first: it stays in the leaf the
    // other user has cached, and nothing in the file header moves.
    a.table->goTo(second);
    a.table->setString(0, "!first");
    a.table->post();
    settle();
    EXPECT_EQ(tb.seekText("!first", false), second);
    EXPECT_EQ(tb.first(), second);
    EXPECT_EQ(b.set->verify(), "");
  }
}

}  // namespace

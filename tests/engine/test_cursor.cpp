/*
 * Tests the cursor that walks a table in natural order or in an Order's key order, hides deleted
 * records and records a filter expression rejects, and maps view rows to record numbers and back.
 * Each test builds a MemTable, sometimes with an Order over a fixed key list, and checks
 * navigation, counts and row lookups. The walk helpers call first/next or last/prior until they
 * get 0, the value that ends the view at either side. The table's load count shows how many
 * records the cursor read, which is how the tests check that the row map is filled lazily.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/cursor.h"
#include "engine/error.h"
#include "test_expr_support.h"

using dbf::Cursor;
using dbf::EngineError;
using orvtest::MemTable;

namespace {

// Ten records, N = 1..10; records 3 and 8 deleted.
MemTable makeTen() {
  MemTable t;
  t.field("N", 'N', 4).field("NAME", 'C', 10);
  // The last argument marks records 3 and 8 deleted; odd N gets NAME "odd", even N gets "even".
  for (int i = 1; i <= 10; ++i) t.add({std::to_string(i), i % 2 ? "odd" : "even"}, i == 3 || i == 8);
  return t;
}

// An index order over a fixed list of records (a FOR order leaves some out).
class ListOrder : public dbf::Order {
 public:
  explicit ListOrder(std::vector<uint32_t> keys) : keys_(std::move(keys)) {}
  uint32_t first() override { pos_ = 0; return at(); }
  // On an empty list pos_ becomes 0, which at() turns into 0, so last() reports no record.
  uint32_t last() override { pos_ = keys_.empty() ? 0 : keys_.size() - 1; return at(); }
  // pos_ stops at the list's size, so every next() past the end keeps returning 0.
  uint32_t next() override { if (pos_ < keys_.size()) ++pos_; return at(); }
  uint32_t prior() override {
    // Stepping back from the first key, or from past the end, parks pos_ at the size so the result
    // is 0 and a later next() stays at 0.
    if (pos_ == 0 || pos_ > keys_.size()) { pos_ = keys_.size(); return 0; }
    --pos_;
    return at();
  }
  bool gotoRecord(uint32_t recno) override {
    ++seeks;
    // A linear search; on a miss pos_ is left where it was.
    auto it = std::find(keys_.begin(), keys_.end(), recno);
    if (it == keys_.end()) return false;
    pos_ = size_t(it - keys_.begin());
    return true;
  }
  uint64_t keyCount() override { return keys_.size(); }
  int seeks = 0;

 private:
  // Record numbers start at 1, so 0 serves as "no record" both past the end and before the start.
  uint32_t at() const { return pos_ < keys_.size() ? keys_[pos_] : 0; }
  std::vector<uint32_t> keys_;
  size_t pos_ = 0;
};

std::vector<uint32_t> walkForward(Cursor& c) {
  std::vector<uint32_t> out;
  for (uint32_t r = c.first(); r; r = c.next()) out.push_back(r);
  return out;
}

std::vector<uint32_t> walkBackward(Cursor& c) {
  std::vector<uint32_t> out;
  for (uint32_t r = c.last(); r; r = c.prior()) out.push_back(r);
  return out;
}

using V = std::vector<uint32_t>;

TEST(Cursor, NaturalOrderWithDeletedShownNeedsNoMap) {
  MemTable t = makeTen();
  Cursor c(t);
  // With no filter and deleted records shown, row r is record r + 1, so no map is built and no
  // record is read.
  EXPECT_TRUE(c.isIdentityView());
  EXPECT_EQ(c.count(), 10u);
  EXPECT_EQ(c.recordAtRow(9), 10u);
  EXPECT_EQ(c.recordAtRow(10), 0u);
  EXPECT_EQ(c.rowOfRecord(8), 7);
  EXPECT_EQ(c.rowOfRecord(11), -1);
  EXPECT_EQ(walkForward(c), (V{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(c.mappedRows(), 0u);
  EXPECT_EQ(t.loads, 0u);
}

TEST(Cursor, DeletedHiddenAndFilterNavigation) {
  MemTable t = makeTen();
  Cursor c(t);
  c.setShowDeleted(false);
  EXPECT_EQ(walkForward(c), (V{1, 2, 4, 5, 6, 7, 9, 10}));
  EXPECT_TRUE(c.eof());
  // Running off the end sets eof but leaves the cursor on the last record of the view.
  EXPECT_EQ(c.recno(), 10u);  // stays on the last record
  EXPECT_EQ(walkBackward(c), (V{10, 9, 7, 6, 5, 4, 2, 1}));
  EXPECT_TRUE(c.bof());
  EXPECT_EQ(c.count(), 8u);
  // count(false) ignores the deleted setting and gives all ten records.
  EXPECT_EQ(c.count(false), 10u);

  c.setFilter("N > 2 .AND. NAME = 'odd'");
  EXPECT_EQ(walkForward(c), (V{5, 7, 9}));
  EXPECT_EQ(c.count(), 3u);
  c.setShowDeleted(true);
  EXPECT_EQ(walkForward(c), (V{3, 5, 7, 9}));
  EXPECT_EQ(c.filterText(), "N > 2 .AND. NAME = 'odd'");

  // Position, skip and goto.
  EXPECT_TRUE(c.gotoRecord(5));
  EXPECT_EQ(c.currentRow(), 1);
  // The view is {3, 5, 7, 9}; from record 5 at row 1, skipping 2 reaches row 3, which is record 9,
  // and skipping -3 from there reaches row 0, which is record 3.
  EXPECT_EQ(c.skip(2), 9u);
  EXPECT_EQ(c.skip(-3), 3u);
  // A skip past either end returns 0 and keeps the last record reached (9 here, 3 below).
  EXPECT_EQ(c.skip(10), 0u);
  EXPECT_TRUE(c.eof());
  EXPECT_EQ(c.recno(), 9u);
  EXPECT_EQ(c.skip(-10), 0u);
  EXPECT_TRUE(c.bof());
  EXPECT_EQ(c.recno(), 3u);
  EXPECT_FALSE(c.gotoRecord(4));  // not in the view: position kept
  EXPECT_EQ(c.recno(), 3u);
  EXPECT_EQ(c.rowOfRecord(4), -1);
  EXPECT_EQ(c.rowOfRecord(9), 3);
  EXPECT_EQ(c.recordAtRow(3), 9u);
  EXPECT_EQ(c.recordAtRow(4), 0u);

  c.clearFilter();
  EXPECT_TRUE(c.isIdentityView());
}

TEST(Cursor, EmptyViewAndFilterThatKeepsNothing) {
  MemTable t = makeTen();
  Cursor c(t);
  c.setFilter("N > 100");
  EXPECT_EQ(c.first(), 0u);
  EXPECT_TRUE(c.eof() && c.bof());
  EXPECT_EQ(c.last(), 0u);
  EXPECT_EQ(c.next(), 0u);
  EXPECT_EQ(c.count(), 0u);
  MemTable empty;
  empty.field("N", 'N', 4);
  Cursor e(empty);
  EXPECT_EQ(e.first(), 0u);
  EXPECT_EQ(e.count(), 0u);
  EXPECT_EQ(e.rowOfRecord(1), -1);
}

TEST(Cursor, BadFilterLeavesTheViewAsItWas) {
  MemTable t = makeTen();
  Cursor c(t);
  c.setFilter("N > 5");
  try {
    // A syntax error gives ErrExpr; the bare character field NAME below parses but is not a
    // condition, so it gives ErrExprType.
    c.setFilter("N > ");
    ADD_FAILURE();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code(), dbf::ErrExpr);
  }
  try {
    c.setFilter("NAME");
    ADD_FAILURE();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code(), dbf::ErrExprType);
  }
  // Five records means the earlier filter N > 5 (records 6 to 10) survived both failures.
  EXPECT_EQ(c.count(), 5u);
  // A filter of only blanks clears the filter.
  c.setFilter("   ");
  EXPECT_FALSE(c.filtered());
}

TEST(Cursor, RowMapIsBuiltLazily) {
  MemTable t;
  t.field("N", 'N', 6);
  for (int i = 1; i <= 50000; ++i) t.add({std::to_string(i)});
  Cursor c(t);
  c.setFilter("N % 2 = 0");
  // Row 0 needs only the first chunk of the map, not the whole table.
  EXPECT_EQ(c.recordAtRow(0), 2u);
  EXPECT_LT(t.loads, 20000u);  // only a chunk, not the table
  EXPECT_LT(c.mappedRows(), 10000u);
  uint64_t before = t.loads;
  // Record 100 is the 50th even number, so it sits at row 49; it already lies in the mapped chunk.
  EXPECT_EQ(c.rowOfRecord(100), 49);
  EXPECT_EQ(t.loads, before);  // already mapped
  EXPECT_EQ(c.last(), 50000u);
  EXPECT_EQ(c.currentRow(), 24999);
  EXPECT_EQ(c.count(), 25000u);
  // Going to the last row and counting read each record once.
  EXPECT_EQ(t.loads, 50000u);  // one pass over the table, whatever was asked
  EXPECT_EQ(c.rowOfRecord(30001), -1);
  EXPECT_EQ(c.rowOfRecord(30000), 14999);
}

// Finding the row of a record near the top of a view that keeps few records
// reads the records up to it, not the table until a chunk of rows is found.
TEST(Cursor, RowOfRecordInNaturalOrderReadsOnlyUpToIt) {
  MemTable t;
  t.field("N", 'N', 6);
  for (int i = 1; i <= 50000; ++i) t.add({std::to_string(i)});
  Cursor c(t);
  c.setFilter("N % 1000 = 0 .OR. N = 7");
  EXPECT_EQ(c.rowOfRecord(7), 0);
  EXPECT_EQ(c.rowOfRecord(8), -1);
  // The row of record 7 is found after reading records 1 to 8, the first not kept, rather than
  // scanning on for a full chunk.
  EXPECT_LE(t.loads, 8u);
  ASSERT_TRUE(c.gotoRecord(7));
  EXPECT_EQ(c.next(), 1000u);
  EXPECT_EQ(c.currentRow(), 1);
}

TEST(Cursor, IndexOrderWithFilterAndDeleted) {
  MemTable t = makeTen();
  // Key order: descending; a FOR condition left out record 6.
  ListOrder order({10, 9, 8, 7, 5, 4, 3, 2, 1});
  Cursor c(t);
  c.setOrder(&order);
  // With an order set and no filter, the count is the order's key count, 9.
  EXPECT_EQ(c.count(), 9u);  // the order's key count
  EXPECT_EQ(walkForward(c), (V{10, 9, 8, 7, 5, 4, 3, 2, 1}));
  EXPECT_EQ(walkBackward(c), (V{1, 2, 3, 4, 5, 7, 8, 9, 10}));
  EXPECT_EQ(c.rowOfRecord(6), -1);
  EXPECT_EQ(c.rowOfRecord(7), 3);
  EXPECT_FALSE(c.gotoRecord(6));
  c.setShowDeleted(false);
  c.setFilter("N >= 4");
  // Records 8 and 3 are hidden as deleted, and N >= 4 drops 3, 2 and 1.
  EXPECT_EQ(walkForward(c), (V{10, 9, 7, 5, 4}));
  EXPECT_EQ(c.count(), 5u);
  EXPECT_TRUE(c.gotoRecord(7));
  EXPECT_EQ(c.next(), 5u);
  EXPECT_EQ(c.prior(), 7u);
  EXPECT_EQ(c.currentRow(), 2);
  c.setOrder(nullptr);
  // Back in natural order the filter and hidden deletions still hold: 8 is gone and 1 to 3 fail N
  // >= 4.
  EXPECT_EQ(walkForward(c), (V{4, 5, 6, 7, 9, 10}));
}

TEST(Cursor, LargeScatteredOrderAgreesWithDirectWalk) {
  MemTable t;
  t.field("N", 'N', 6);
  const uint32_t n = 100000;
  for (uint32_t i = 1; i <= n; ++i) t.add({std::to_string(i)}, i % 7 == 0);
  std::vector<uint32_t> keys;
  uint64_t x = 12345;
  for (uint32_t i = 1; i <= n; ++i)
    if (i % 11) keys.push_back(i);  // a FOR condition left some out
  // A shuffle driven by a 64-bit linear congruential step with a fixed seed, so every run sees the
  // same order; the high bits (x >> 33) choose the swap slot.
  for (size_t i = keys.size(); i > 1; --i) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    std::swap(keys[i - 1], keys[size_t(x >> 33) % i]);
  }
  ListOrder order(keys);
  std::vector<uint32_t> want;
  for (uint32_t r : keys)
    if (r % 7 != 0 && r % 3 == 0) want.push_back(r);
  Cursor c(t);
  c.setOrder(&order);
  c.setShowDeleted(false);
  c.setFilter("N % 3 = 0");
  EXPECT_EQ(c.recordAtRow(0), want[0]);
  EXPECT_EQ(c.recordAtRow(5000), want[5000]);
  EXPECT_LT(c.mappedRows(), want.size());  // still lazy
  EXPECT_EQ(walkForward(c), want);
  EXPECT_EQ(c.count(), want.size());
  EXPECT_EQ(c.rowOfRecord(want[1234]), 1234);
  // 7 is deleted and 33 is a multiple of 11, so neither appears in the view.
  EXPECT_EQ(c.rowOfRecord(7), -1);
  EXPECT_EQ(c.rowOfRecord(33), -1);
}

TEST(Cursor, DamagedOrderThatLoopsDoesNotHang) {
  MemTable t = makeTen();
  // next() never reaches the end: the same records over and over.
  class Looping : public dbf::Order {
   public:
    uint32_t first() override { return k_ = 1; }
    uint32_t last() override { return 1; }
    // next() cycles through 1, 2, 3, 1 and so on and never returns 0.
    uint32_t next() override { return k_ = k_ % 3 + 1; }
    uint32_t prior() override { return 0; }
    bool gotoRecord(uint32_t r) override { k_ = r; return true; }
    uint64_t keyCount() override { return 3; }
   private:
    uint32_t k_ = 1;
  } loop;
  Cursor c(t);
  c.setOrder(&loop);
  c.setFilter("N > 0");
  // Counting must stop although the order never ends; the result stays within the table's ten
  // records.
  EXPECT_LE(c.count(), 10u);
}

TEST(Cursor, RefreshAfterChanges) {
  MemTable t = makeTen();
  Cursor c(t);
  c.setShowDeleted(false);
  EXPECT_EQ(c.count(), 8u);
  EXPECT_TRUE(c.gotoRecord(5));
  // Record 5 is deleted by the user: the view is refreshed and the cursor
  // moves on from where that record stood.
  t.setDeleted(5, true);
  c.refresh();
  EXPECT_EQ(c.count(), 7u);
  // After the refresh, next() moves on from the place record 5 held and gives record 6.
  EXPECT_EQ(c.next(), 6u);
  EXPECT_TRUE(c.gotoRecord(6));
  t.setDeleted(6, true);
  c.refresh();
  // prior() steps back from the place the deleted record 6 held to record 4.
  EXPECT_EQ(c.prior(), 4u);
  // Appended records are seen after refresh.
  t.add({"11", "odd"});
  c.refresh();
  EXPECT_EQ(c.last(), 11u);
  // Eight records visible, minus deleted 5 and 6, plus appended 11, gives seven.
  EXPECT_EQ(c.count(), 7u);
}

}  // namespace

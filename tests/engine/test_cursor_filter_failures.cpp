// A filter that fails on a record must never cost that record its place in
// the view: the failure is reported every time the record is reached.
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

// Reading record `failAt` fails once (a read error, a lock held elsewhere);
// every later read of it succeeds.
class FlakySource : public dbf::CursorSource {
 public:
  // Serves records from the wrapped table, failing once on one record. failed_ belongs to this
  // instance, so a test that wants the failure again in a second pass must build a fresh
  // FlakySource.
  FlakySource(MemTable& t, uint32_t failAt) : t_(t), failAt_(failAt) {}
  uint32_t recordCount() override { return t_.recordCount(); }
  const dbf::RecordSource& loadRecord(uint32_t recno) override {
    // failed_ is set before the throw, so the very next request for the same record passes through
    // to the table.
    if (recno == failAt_ && !failed_) {
      failed_ = true;
      throw EngineError(dbf::ErrIo, "read failed");
    }
    return t_.loadRecord(recno);
  }
  const dbf::FieldList& fields() const override { return t_.fields(); }
  dbf::CharType charType() const override { return t_.charType(); }

 private:
  MemTable& t_;
  uint32_t failAt_;
  bool failed_ = false;
};

// Walks record numbers from n_ down to 1, with 0 as the off-the-end value in both directions. For
// example, with n_ = 3, first gives 3 and next gives 2, 1, 0, then keeps giving 0. prior from 1
// gives 2, but from 3 it gives 0.
class ReverseOrder : public dbf::Order {
 public:
  explicit ReverseOrder(uint32_t n) : n_(n) {}
  uint32_t first() override { pos_ = n_; return pos_; }
  uint32_t last() override { pos_ = 1; return pos_; }
  uint32_t next() override { pos_ = pos_ > 0 ? pos_ - 1 : 0; return pos_; }
  uint32_t prior() override { pos_ = pos_ < n_ && pos_ > 0 ? pos_ + 1 : 0; return pos_; }
  bool gotoRecord(uint32_t recno) override {
    if (recno == 0 || recno > n_) return false;
    pos_ = recno;
    return true;
  }
  uint64_t keyCount() override { return n_; }

 private:
  uint32_t n_;
  uint32_t pos_ = 0;
};

// Builds a table with a single N(5) field where record i holds i. The one exception is record
// zeroAt, which holds 0. Since i starts at 1, zeroAt = 0 replaces nothing.
MemTable numbers(uint32_t n, uint32_t zeroAt) {
  MemTable t;
  t.field("N", 'N', 5);
  for (uint32_t i = 1; i <= n; ++i) t.add({i == zeroAt ? "0" : std::to_string(i)});
  return t;
}

}  // namespace

// 10/N divides by zero only where N is 0, which here is record 4000. The filter is counted twice
// in natural order and twice in reverse. Each count must throw, so a record whose filter failed is
// never remembered as excluded.
TEST(CursorFilterFailure, EvaluationErrorIsRaisedAgainNotSwallowed) {
  // 10/N > 1 divides by zero on record 4000 of 6000.
  MemTable t = numbers(6000, 4000);
  ReverseOrder reverse(6000);
  for (bool ordered : {false, true}) {
    Cursor c(t);
    if (ordered) c.setOrder(&reverse);
    c.setFilter(dbf::ByteView("10/N>1"));
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        c.count(true);
        // Reached only if count returned, meaning the error on record 4000 was absorbed instead of
        // raised.
        FAIL() << "ordered=" << ordered << " attempt " << attempt << ": the failing record was skipped";
      } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), dbf::ErrExprEval);
      }
    }
  }
}

// Every N is positive, since zeroAt is 0, so N>0 accepts all 10000 records. The first count hits
// the one-time read failure of record 7000 and must throw. The second count must then see all
// records, and record 7000 must still have a row.
TEST(CursorFilterFailure, RecordWhoseReadFailedIsJudgedAgainLater) {
  MemTable t = numbers(10000, 0);
  for (bool ordered : {false, true}) {
    // A new source in each pass makes the read failure happen again in ordered mode.
    FlakySource src(t, 7000);
    ReverseOrder reverse(10000);
    Cursor c(src);
    if (ordered) c.setOrder(&reverse);
    c.setFilter(dbf::ByteView("N>0"));
    EXPECT_THROW(c.count(true), EngineError);
    EXPECT_EQ(c.count(true), 10000u) << "ordered=" << ordered;
    EXPECT_GE(c.rowOfRecord(7000), 0) << "ordered=" << ordered;
  }
}

// Filters, counts and the grid's row map on the shared 1,000,000-record table.
#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "bench/bench_table_gen.h"
#include "engine/casemap.h"
#include "engine/cursor.h"
#include "engine/expr.h"

namespace {

constexpr uint32_t kRecords = 1000000;

// The filter text is written here in UTF-8; the engine compiles table bytes.
dbf::ByteString oem(const char* utf8) { return dbf::casemap::fromUtf8(utf8, dbf::CharType::OEM); }

void countWith(benchmark::State& state, const char* filter) {
  const std::string path = orvbench::benchTablePath(kRecords);
  dbf::OpenOptions o;
  o.readOnly = true;
  auto t = dbf::Table::open(path, o);
  dbf::TableCursorSource source(*t);
  const dbf::ByteString text = oem(filter);
  uint64_t n = 0;
  for (auto _ : state) {
    dbf::Cursor c(source);
    c.setFilter(text);
    n = c.count();
    benchmark::DoNotOptimize(n);
  }
  state.counters["matched"] = double(n);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_CountContainsOrAmount(benchmark::State& state) { countWith(state, "'ов' $ NAME .OR. AMOUNT > 500000"); }
BENCHMARK(BM_CountContainsOrAmount)->Unit(benchmark::kMillisecond);

void BM_CountUpperName(benchmark::State& state) { countWith(state, "UPPER(NAME) = 'ИВАНОВ'"); }
BENCHMARK(BM_CountUpperName)->Unit(benchmark::kMillisecond);

void BM_CountDialogLine(benchmark::State& state) {
  countWith(state, "NAME='*ров*'.and.AMOUNT>=100.or.BDATE=ctod(\"01.02.2003\")");
}
BENCHMARK(BM_CountDialogLine)->Unit(benchmark::kMillisecond);

// The grid jumps to the last row of a filter that keeps half the records:
// the whole row map is built.
void BM_RowMapHalfToLastRow(benchmark::State& state) {
  const std::string path = orvbench::benchTablePath(kRecords);
  dbf::OpenOptions o;
  o.readOnly = true;
  auto t = dbf::Table::open(path, o);
  dbf::TableCursorSource source(*t);
  uint64_t rows = 0;
  for (auto _ : state) {
    dbf::Cursor c(source);
    c.setFilter("AMOUNT > 0");
    benchmark::DoNotOptimize(c.last());
    rows = c.rowCount();
  }
  state.counters["rows"] = double(rows);
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_RowMapHalfToLastRow)->Unit(benchmark::kMillisecond);

// An index order whose keys are scattered over the file, as a name order is.
class ShuffledOrder : public dbf::Order {
 public:
  explicit ShuffledOrder(uint32_t n) : keys_(n), where_(n + 1) {
    for (uint32_t i = 0; i < n; ++i) keys_[i] = i + 1;
    uint64_t x = 7;
    for (size_t i = n; i > 1; --i) {
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      std::swap(keys_[i - 1], keys_[size_t(x >> 33) % i]);
    }
    for (uint32_t i = 0; i < n; ++i) where_[keys_[i]] = i;
  }
  uint32_t first() override { pos_ = 0; return at(); }
  uint32_t last() override { pos_ = keys_.size() - 1; return at(); }
  uint32_t next() override { ++pos_; return at(); }
  uint32_t prior() override { if (pos_ == 0) return 0; --pos_; return at(); }
  bool gotoRecord(uint32_t r) override {
    if (r == 0 || r >= where_.size()) return false;
    pos_ = where_[r];
    return true;
  }
  uint64_t keyCount() override { return keys_.size(); }

 private:
  uint32_t at() const { return pos_ < keys_.size() ? keys_[pos_] : 0; }
  std::vector<uint32_t> keys_;
  std::vector<uint32_t> where_;
  size_t pos_ = 0;
};

// The same jump in an index order with the filter: records are read in
// batches sorted by record number.
void BM_RowMapHalfOrderedToLastRow(benchmark::State& state) {
  const std::string path = orvbench::benchTablePath(kRecords);
  dbf::OpenOptions o;
  o.readOnly = true;
  auto t = dbf::Table::open(path, o);
  dbf::TableCursorSource source(*t);
  ShuffledOrder order(t->recordCount());
  uint64_t rows = 0;
  for (auto _ : state) {
    dbf::Cursor c(source);
    c.setOrder(&order);
    c.setFilter("AMOUNT > 0");
    benchmark::DoNotOptimize(c.last());
    rows = c.rowCount();
  }
  state.counters["rows"] = double(rows);
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_RowMapHalfOrderedToLastRow)->Unit(benchmark::kMillisecond);

// Compiling is done once per filter, but should stay trivial.
void BM_Compile(benchmark::State& state) {
  const dbf::FieldList fields = orvbench::benchFields();
  dbf::FieldList laid = fields;
  uint32_t off = 1;
  for (auto& f : laid) {
    f.offset = off;
    off += f.length;
  }
  const dbf::ByteString text = oem("NAME='*ров*'.and.AMOUNT>=100.or.BDATE=ctod(\"01.02.2003\").and.UPPER(NAME)<>'ИВАНОВ'");
  for (auto _ : state) benchmark::DoNotOptimize(dbf::Expression::compile(text, laid, dbf::CharType::OEM).type());
}
BENCHMARK(BM_Compile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// Filters, counts and the grid's row map on the shared 1,000,000-record table.
#include <benchmark/benchmark.h>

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

// Whole-table commands on the one-million-record table: code-page
// conversion, appending a same-structure table, the column sum, and the row
// copy and paste of 100,000 selected rows through the scratch table.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "bench/bench_table_gen.h"
#include "components/QStrings.h"
#include "editor/DecimalSum.h"
#include "engine/cursor.h"
#include "engine/ops.h"
#include "engine/recode.h"
#include "engine/table.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRecords = 1000000;

fs::path workDir() {
  static fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("orv_bench_whole_" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

std::string emptyLike(const std::string& source, const std::string& name) {
  const std::string to = (workDir() / name).string();
  fs::remove(to);
  dbf::OpenOptions o;
  o.readOnly = true;
  auto t = dbf::Table::open(source, o);
  dbf::copyStructure(*t, to);
  return to;
}

// Target 0.5 s, the rename included.
void BM_RecodeMillionRecords(benchmark::State& state) {
  const std::string source = orvbench::benchTablePath(kRecords);
  const std::string work = (workDir() / "recode.dbf").string();
  dbf::ByteMap map;
  for (size_t i = 0; i < 256; ++i) map[i] = QTable866To1251[i];
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file(source, work, fs::copy_options::overwrite_existing);
    state.ResumeTiming();
    benchmark::DoNotOptimize(dbf::recodeTable(work, map, dbf::CharType::ANSI));
  }
}
BENCHMARK(BM_RecodeMillionRecords)->Unit(benchmark::kMillisecond)->Iterations(5);

// The read that precedes every conversion (the page the program decides and
// the characters the way back would not restore). Target: well under the
// conversion itself, 0.25 s.
void BM_RecodeCheckMillionRecords(benchmark::State& state) {
  const std::string source = orvbench::benchTablePath(kRecords);
  for (auto _ : state)
    benchmark::DoNotOptimize(dbf::checkRecode(source, QTable866To1251, QTable1251To866, dbf::CharType::ANSI).replaced);
}
BENCHMARK(BM_RecodeCheckMillionRecords)->Unit(benchmark::kMillisecond)->Iterations(5);

// Target 1.5 s. The command takes the table for exclusive use while it
// appends (argument 1); when another program holds it, each record is
// appended under the shared locks (argument 0).
void BM_AppendMillionRecords(benchmark::State& state) {
  const std::string source = orvbench::benchTablePath(kRecords);
  std::vector<uint32_t> recnos(kRecords);
  std::iota(recnos.begin(), recnos.end(), 1u);
  for (auto _ : state) {
    state.PauseTiming();
    const std::string target = emptyLike(source, "append.dbf");
    dbf::OpenOptions ro;
    ro.readOnly = true;
    auto src = dbf::Table::open(source, ro);
    dbf::OpenOptions mode;
    mode.exclusive = state.range(0) != 0;
    auto dst = dbf::Table::open(target, mode);
    state.ResumeTiming();
    benchmark::DoNotOptimize(dbf::appendByPosition(*src, *dst, recnos));
    dst->close();
  }
}
BENCHMARK(BM_AppendMillionRecords)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

// Target 0.1 s: AMOUNT N(10,2) over the whole view, in exact decimals.
void BM_SumNumericColumn(benchmark::State& state) {
  const std::string source = orvbench::benchTablePath(kRecords);
  auto t = dbf::Table::open(source);
  dbf::TableCursorSource src(*t);
  for (auto _ : state) {
    dbf::Cursor view(src);
    orv::DecimalSum sum;
    if (!orv::SumColumn(*t, view, 1, sum)) state.SkipWithError("sum failed");
    benchmark::DoNotOptimize(sum.scaled());
  }
}
BENCHMARK(BM_SumNumericColumn)->Unit(benchmark::kMillisecond)->Iterations(10);

// Target 1 s for both halves: every tenth record selected, copied into the
// scratch table, then pasted into another open table.
void BM_CopyPasteHundredThousandRows(benchmark::State& state) {
  const std::string source = orvbench::benchTablePath(kRecords);
  std::vector<uint32_t> selected;
  for (uint32_t r = 10; r <= kRecords; r += 10) selected.push_back(r);
  for (auto _ : state) {
    state.PauseTiming();
    const std::string target = emptyLike(source, "paste.dbf");
    auto src = dbf::Table::open(source);
    auto dst = dbf::Table::open(target);
    state.ResumeTiming();
    const std::string scratch = emptyLike(source, "copyall.dbf");
    {
      dbf::OpenOptions o;
      o.exclusive = true;
      auto copy = dbf::Table::open(scratch, o);
      dbf::appendByPosition(*src, *copy, selected);
    }
    dbf::OpenOptions ro;
    ro.readOnly = true;
    auto copy = dbf::Table::open(scratch, ro);
    std::vector<uint32_t> all(copy->recordCount());
    std::iota(all.begin(), all.end(), 1u);
    dbf::appendByPosition(*copy, *dst, all);
    dst->close();
  }
}
BENCHMARK(BM_CopyPasteHundredThousandRows)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

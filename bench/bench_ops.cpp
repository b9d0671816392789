// Pack of the one-million-record table with every tenth record deleted.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bench/bench_table_gen.h"
#include "engine/ops.h"
#include "engine/table.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRecords = 1000000;

// The shared benchmark table (NAME C(20), AMOUNT N(10,2), BDATE D, ACTIVE L,
// CODE C(10)) copied here with every tenth record marked deleted. Built once
// per run.
const std::string& sourceTable() {
  static std::string path;
  if (!path.empty()) return path;
  fs::path dir = fs::temp_directory_path() / ("orv_bench_ops_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  path = (dir / "source.dbf").string();
  fs::copy_file(orvbench::benchTablePath(kRecords), path, fs::copy_options::overwrite_existing);
  dbf::OpenOptions o;
  o.exclusive = true;
  auto t = dbf::Table::open(path, o);
  for (uint32_t i = 10; i <= kRecords; i += 10) t->setDeleted(i, true);
  t->close();
  return path;
}

// A fresh working copy of the table (and its memo, if any) for each run.
void freshCopy(const std::string& source, const std::string& work) {
  fs::copy_file(source, work, fs::copy_options::overwrite_existing);
  const fs::path memo = fs::path(source).replace_extension(".dbt");
  if (fs::exists(memo)) fs::copy_file(memo, fs::path(work).replace_extension(".dbt"), fs::copy_options::overwrite_existing);
}

void BM_PackMillionRecords(benchmark::State& state) {
  const std::string& source = sourceTable();
  const std::string work = fs::path(source).replace_filename("work.dbf").string();
  for (auto _ : state) {
    state.PauseTiming();
    freshCopy(source, work);
    state.ResumeTiming();
    dbf::packTable(work);
  }
  dbf::OpenOptions o;
  o.readOnly = true;
  state.counters["records_left"] = double(dbf::Table::open(work, o)->recordCount());
}
BENCHMARK(BM_PackMillionRecords)->Unit(benchmark::kMillisecond)->Iterations(5);

// Not a target, a figure to watch: every record goes through the driver.
void BM_RestructureMillionRecords(benchmark::State& state) {
  const std::string& source = sourceTable();
  const std::string work = fs::path(source).replace_filename("work.dbf").string();
  for (auto _ : state) {
    state.PauseTiming();
    freshCopy(source, work);
    state.ResumeTiming();
    dbf::restructureTable(work, "EXTRA,NUMERIC,5,0,(1)", "", "CODE,CODE,CHARACTER,12,0");
  }
}
BENCHMARK(BM_RestructureMillionRecords)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(fs::path(sourceTable()).parent_path());
  return 0;
}

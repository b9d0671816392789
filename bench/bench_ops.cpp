// Pack of the one-million-record table with every tenth record deleted.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/ops.h"
#include "engine/table.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRecords = 1000000;

// NAME C(20), AMOUNT N(10,2), BDATE D, ACTIVE L, CODE C(10); every tenth
// record marked deleted. Built once per run.
const std::string& sourceTable() {
  static std::string path;
  if (!path.empty()) return path;
  fs::path dir = fs::temp_directory_path() / ("orv_bench_ops_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  path = (dir / "source.dbf").string();
  dbf::createTableFromText(path, dbf::TableKind::NTX,
                           "NAME,CHARACTER,20,0;AMOUNT,NUMERIC,10,2;BDATE,DATE,8,0;ACTIVE,LOGICAL,1,0;CODE,CHARACTER,10,0",
                           dbf::CharType::OEM);
  dbf::OpenOptions o;
  o.exclusive = true;
  auto t = dbf::Table::open(path, o);
  std::string buf = t->blankRecord();
  auto* b = reinterpret_cast<uint8_t*>(buf.data());
  for (uint32_t i = 1; i <= kRecords; ++i) {
    t->putString(b, 0, "Name " + std::to_string(i));
    t->putDouble(b, 1, (i % 100000) / 100.0 - 50.0);
    t->putDate(b, 2, dbf::julianDay(1950 + int(i % 60), 1 + int(i % 12), 1 + int(i % 28)));
    t->putBool(b, 3, i % 3 == 0);
    t->putString(b, 4, std::to_string(i * 7919u % 1000000u));
    b[0] = (i % 10 == 0) ? '*' : ' ';
    t->appendRecord(b);
  }
  t->close();
  return path;
}

void BM_PackMillionRecords(benchmark::State& state) {
  const std::string& source = sourceTable();
  const std::string work = fs::path(source).replace_filename("work.dbf").string();
  const std::string memo = fs::path(source).replace_filename("source.dbt").string();
  const std::string workMemo = fs::path(source).replace_filename("work.dbt").string();
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file(source, work, fs::copy_options::overwrite_existing);
    if (fs::exists(memo)) fs::copy_file(memo, workMemo, fs::copy_options::overwrite_existing);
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
  const std::string memo = fs::path(source).replace_filename("source.dbt").string();
  const std::string workMemo = fs::path(source).replace_filename("work.dbt").string();
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file(source, work, fs::copy_options::overwrite_existing);
    if (fs::exists(memo)) fs::copy_file(memo, workMemo, fs::copy_options::overwrite_existing);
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

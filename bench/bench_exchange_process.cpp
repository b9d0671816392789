// CSV export and import as a user runs them: whole `dbftool export` and
// `dbftool import` processes on the 1,000,000-record benchmark table,
// start-up, reading, converting, writing and syncing included. The import
// reads the file the export wrote into an empty table of the same structure,
// opened shared as the tool opens it. Each iteration's time is the process's
// wall time; the import's `x_export` counter is its time over the export's
// (target: at most 3). The tool is found beside this program's folder
// (build/dbftool) or through ORV_DBFTOOL.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_process.h"
#include "bench/bench_table_gen.h"
#include "engine/ops.h"

namespace {

using orvbench::toolPath;

// Runs the command with its output thrown away; returns its wall seconds.
bool run(const std::vector<std::string>& argv, double& seconds) {
  long peakKiB = 0;
  return orvbench::runProcess(argv, seconds, peakKiB);
}

const std::string& scratch() {
  static const std::string dir = [] {
    auto p = std::filesystem::temp_directory_path() / ("orv_bench_exchange_" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    return p.string();
  }();
  return dir;
}

std::string csvPath() { return scratch() + "/t.csv"; }
double exportSeconds = 0;

void BM_DbftoolExportCsv1M(benchmark::State& state) {
  const std::string table = orvbench::benchTablePath(1000000);
  double total = 0;
  for (auto _ : state) {
    std::remove(csvPath().c_str());
    double s = 0;
    if (!run({toolPath(), "export", table, "--format", "csv", "-o", csvPath()}, s)) {
      state.SkipWithError("dbftool export failed");
      break;
    }
    state.SetIterationTime(s);
    total += s;
  }
  exportSeconds = total / double(state.iterations());
}

void BM_DbftoolImportCsv1M(benchmark::State& state) {
  const std::string source = orvbench::benchTablePath(1000000);
  const std::string table = scratch() + "/in.dbf";
  if (!std::filesystem::exists(csvPath())) {
    double s = 0;
    run({toolPath(), "export", source, "--format", "csv", "-o", csvPath()}, s);
  }
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      dbf::OpenOptions o;
      o.readOnly = true;
      dbf::copyStructure(*dbf::Table::open(source, o), table);
    }
    state.ResumeTiming();
    double s = 0;
    if (!run({toolPath(), "import", table, "--format", "csv", "--from", csvPath()}, s)) {
      state.SkipWithError("dbftool import failed");
      break;
    }
    state.SetIterationTime(s);
    total += s;
  }
  if (exportSeconds > 0) state.counters["x_export"] = total / double(state.iterations()) / exportSeconds;
}

BENCHMARK(BM_DbftoolExportCsv1M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DbftoolImportCsv1M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

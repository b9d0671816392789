// CSV export and import as a user runs them: whole `dbftool export` and
// `dbftool import` processes on the 1,000,000-record benchmark table,
// start-up, reading, converting, writing and syncing included. The import
// reads the file the export wrote into an empty table of the same structure,
// opened shared as the tool opens it. Each iteration's time is the process's
// wall time; both run five times, one after the other in one run, and the
// import's `x_export` counter is its median time over the export's median
// (target: at most 3; a loaded machine moves single runs, the medians much
// less). The tool is found beside this program's folder (build/dbftool) or
// through ORV_DBFTOOL.
//
// Measured on a shared 8-core machine under load (whole processes, import
// and export taking turns, medians): before the CSV reader took runs of
// characters at once and reused its cells, and before the import read
// numbers, dates and date forms without building strings for each cell,
// the import took 3.38 s against the export's 0.78 s (4.3 times); after,
// 1.21 s against 0.97 s (1.4 times), and this program gave 1.14 s against
// 0.77 s (x_export 1.47). Instructions (callgrind, whole dbftool-qt runs on
// these 1,000,000 rows): import 25.4 billion before, 7.9 billion after;
// export 5.9 billion.
//
// Into a table keeping two CDX tags (idle machine, medians of five): the
// keys of a batch of appended records once went into the trees one by one,
// each decoding and re-encoding its leaf: 9.23 s against the export's
// 0.53 s (17 times). Now they wait for the batch's end and go in sorted, a
// leaf taking all of its keys at once, and the pages a batch changed go out
// in runs: 1.86 s against 0.51 s (3.6 times; the import without indexes
// 0.68 s, 1.34 times).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_process.h"
#include "bench/bench_table_gen.h"
#include "engine/index.h"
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
double exportSeconds = 0;  // the export's median

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_DbftoolExportCsv1M(benchmark::State& state) {
  const std::string table = orvbench::benchTablePath(1000000);
  std::vector<double> times;
  for (auto _ : state) {
    std::remove(csvPath().c_str());
    double s = 0;
    if (!run({toolPath(), "export", table, "--format", "csv", "-o", csvPath()}, s)) {
      state.SkipWithError("dbftool export failed");
      break;
    }
    state.SetIterationTime(s);
    times.push_back(s);
  }
  exportSeconds = median(times);
  state.counters["median_s"] = exportSeconds;
}

// Imports the exported file into an empty table of the benchmark table's
// structure, made afresh before each run; withTags gives it a CDX keeping
// two tags current (NAME FOR a logical field, AMOUNT descending), as a
// user's table usually has.
void timeImports(benchmark::State& state, const std::string& name, bool withTags) {
  const std::string source = orvbench::benchTablePath(1000000);
  const std::string table = scratch() + "/" + name + ".dbf", cdx = scratch() + "/" + name + ".cdx";
  if (!std::filesystem::exists(csvPath())) {
    double s = 0;
    run({toolPath(), "export", source, "--format", "csv", "-o", csvPath()}, s);
  }
  std::vector<double> times;
  for (auto _ : state) {
    state.PauseTiming();
    {
      dbf::OpenOptions o;
      o.readOnly = true;
      dbf::copyStructure(*dbf::Table::open(source, o), table);
      std::remove(cdx.c_str());
      if (withTags) {
        dbf::OpenOptions x;
        x.exclusive = true;
        auto t = dbf::Table::open(table, x);
        dbf::IndexSet set(*t);
        set.createCdxTag(cdx, "NAME", "NAME", "ACTIVE", false, false);
        set.createCdxTag(cdx, "AMTD", "AMOUNT", "", false, true);
      }
    }
    state.ResumeTiming();
    double s = 0;
    if (!run({toolPath(), "import", table, "--format", "csv", "--from", csvPath()}, s)) {
      state.SkipWithError("dbftool import failed");
      break;
    }
    state.SetIterationTime(s);
    times.push_back(s);
  }
  state.counters["median_s"] = median(times);
  if (exportSeconds > 0) state.counters["x_export"] = median(times) / exportSeconds;
}

void BM_DbftoolImportCsv1M(benchmark::State& state) { timeImports(state, "in", false); }
void BM_DbftoolImportCsv1MKeepingTwoTags(benchmark::State& state) { timeImports(state, "ix", true); }

BENCHMARK(BM_DbftoolExportCsv1M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DbftoolImportCsv1M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DbftoolImportCsv1MKeepingTwoTags)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

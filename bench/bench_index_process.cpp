// Index builds as a user runs them: a whole `dbftool index` process on the
// 1,000,000-record benchmark table (NAME C(20) and four more fields, 50-byte
// records), start-up, reading, sorting, writing and syncing included. Each
// iteration's wall time is the process's, from start to exit; peak_MiB is the
// largest resident size of the child. The tool is found beside this program's
// folder (build/dbftool) or through ORV_DBFTOOL.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_process.h"
#include "bench/bench_table_gen.h"

namespace {

using orvbench::runProcess;
using orvbench::toolPath;

void wholeProcess(benchmark::State& state, bool ntx) {
  const std::string table = orvbench::benchTablePath(1000000);
  const std::string out = "/tmp/orv_bench_index_process_" + std::to_string(::getpid()) + (ntx ? ".ntx" : ".cdx");
  std::vector<std::string> argv = {toolPath(), "index", table};
  if (ntx) argv.insert(argv.end(), {"--ntx", out});
  else argv.insert(argv.end(), {"--cdx", out, "--tag", "NAME"});
  argv.insert(argv.end(), {"--expr", "NAME"});
  long peak = 0;
  for (auto _ : state) {
    std::remove(out.c_str());  // a new CDX each time, not a tag replaced in an old one
    double seconds = 0;
    long kib = 0;
    if (!runProcess(argv, seconds, kib)) {
      state.SkipWithError(("dbftool failed: " + argv[0]).c_str());
      break;
    }
    state.SetIterationTime(seconds);
    peak = std::max(peak, kib);
  }
  std::remove(out.c_str());
  state.counters["peak_MiB"] = double(peak) / 1024.0;
}

void BM_DbftoolIndexNtxOnName(benchmark::State& state) { wholeProcess(state, true); }
void BM_DbftoolIndexCdxTagOnName(benchmark::State& state) { wholeProcess(state, false); }

BENCHMARK(BM_DbftoolIndexNtxOnName)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_DbftoolIndexCdxTagOnName)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace

BENCHMARK_MAIN();

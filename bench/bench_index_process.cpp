// Index builds as a user runs them: a whole `dbftool index` process on the
// 1,000,000-record benchmark table (NAME C(20) and four more fields, 50-byte
// records), start-up, reading, sorting, writing and syncing included. Each
// iteration's wall time is the process's, from start to exit; peak_MiB is the
// largest resident size of the child. The tool is found beside this program's
// folder (build/dbftool) or through ORV_DBFTOOL.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_table_gen.h"

extern char** environ;

namespace {

std::string toolPath() {
  if (const char* p = std::getenv("ORV_DBFTOOL"); p && *p) return p;
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (self.parent_path().parent_path() / "dbftool").string();
}

// Runs the command; returns its wall seconds and peak resident KiB.
bool run(const std::vector<std::string>& argv, double& seconds, long& peakKiB) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  struct rusage ru {};
  if (::wait4(pid, &status, 0, &ru) != pid) return false;
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  peakKiB = ru.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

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
    if (!run(argv, seconds, kib)) {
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

// CSV export and import as a user runs them: whole `dbftool export` and
// `dbftool import` processes on the 1,000,000-record benchmark table,
// start-up, reading, converting, writing and syncing included. The import
// reads the file the export wrote into an empty table of the same structure,
// opened shared as the tool opens it. Each iteration's time is the process's
// wall time; the import's `x_export` counter is its time over the export's
// (target: at most 3). The tool is found beside this program's folder
// (build/dbftool) or through ORV_DBFTOOL.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_table_gen.h"
#include "engine/ops.h"

extern char** environ;

namespace {

std::string toolPath() {
  if (const char* p = std::getenv("ORV_DBFTOOL"); p && *p) return p;
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (self.parent_path().parent_path() / "dbftool").string();
}

// Runs the command with its output thrown away; returns its wall seconds.
bool run(const std::vector<std::string>& argv, double& seconds) {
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
  if (::waitpid(pid, &status, 0) != pid) return false;
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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

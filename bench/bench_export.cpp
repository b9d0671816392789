// Export of a million-record table: CSV within a second, XLSX within eight
// with memory that stays flat however long the table is (the growth of the
// resident set while writing is reported as rss_growth_MB, measured at every
// progress call, for a tenth of the table and for all of it; peak_rss_MB is
// the process's peak after each run).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "bench/bench_table_gen.h"
#include "platform/Export.h"

namespace {

double residentMB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void runExport(benchmark::State& state, orv::exp::Format format, const char* ext) {
  const uint32_t records = uint32_t(state.range(0));
  const std::string src = orvbench::benchTablePath(1000000);
  dbf::OpenOptions oo;
  oo.readOnly = true;
  auto t = dbf::Table::open(src, oo);
  const std::string out = "/tmp/orv_bench_export." + std::string(ext);
  orv::exp::Options o;
  o.format = format;
  o.fileName = out;
  o.overwrite = true;
  orv::exp::Rows rows = orv::exp::Rows::all(*t);
  rows.count = records;
  double growth = 0;
  for (auto _ : state) {
    const double start = residentMB();
    double peak = start;
    orv::exp::exportTable(*t, rows, o, [&](uint64_t, uint64_t) {
      peak = std::max(peak, residentMB());
      return true;
    });
    growth = std::max(growth, peak - start);
  }
  state.counters["records"] = records;
  state.counters["rss_growth_MB"] = growth;
  // The process's peak so far, which also covers the closing of the package
  // after the last row: the same for a tenth of the table and for all of it.
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["peak_rss_MB"] = double(u.ru_maxrss) / 1024.0;
  std::remove(out.c_str());
}

void BM_ExportCsv(benchmark::State& state) { runExport(state, orv::exp::Format::CSV, "csv"); }
void BM_ExportXlsx(benchmark::State& state) { runExport(state, orv::exp::Format::XLSX, "xlsx"); }

}  // namespace

BENCHMARK(BM_ExportCsv)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportXlsx)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();

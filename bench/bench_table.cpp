// Table driver speed on the shared 1,000,000-record benchmark table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <utility>
#include <vector>
#include <unistd.h>

#include "bench/bench_table_gen.h"

namespace {

constexpr uint32_t kRecords = 1000000;

void BM_CreateByAppending(benchmark::State& state) {
  // The process id keeps runs that go at the same time from sharing one file, and the file is
  // removed after the last iteration.
  const std::string path = "/tmp/orv_bench_create_" + std::to_string(::getpid()) + ".dbf";
  // Each iteration builds the whole table again through makeBenchTable, so the time covers
  // creation and all kRecords appends.
  for (auto _ : state) orvbench::makeBenchTable(path, kRecords);
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_CreateByAppending)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadEveryField(benchmark::State& state) {
  const std::string path = orvbench::benchTablePath(kRecords);
  // The table is opened once, outside the timed loop, with default options.
  auto t = dbf::Table::open(path);
  double sum = 0;
  size_t chars = 0;
  for (auto _ : state) {
    const uint32_t n = t->recordCount();
    // Record numbers start at 1, and field indices 0 to 4 follow the benchFields order: NAME,
    // AMOUNT, BDATE, ACTIVE, CODE.
    for (uint32_t r = 1; r <= n; ++r) {
      t->goTo(r);
      chars += t->getString(0).size();
      sum += t->getDouble(1);
      sum += t->getDate(2);
      sum += t->getBool(3);
      chars += t->getString(4).size();
    }
  }
  // Using the totals keeps the reads from being optimised away.
  benchmark::DoNotOptimize(sum);
  benchmark::DoNotOptimize(chars);
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ReadEveryField)->Unit(benchmark::kMillisecond);

// Jumps as an index order makes them: every record once, in a shuffled order.
void BM_ReadInRandomOrder(benchmark::State& state) {
  const std::string path = orvbench::benchTablePath(kRecords);
  auto t = dbf::Table::open(path);
  std::vector<uint32_t> order(kRecords);
  for (uint32_t i = 0; i < kRecords; ++i) order[i] = i + 1;
  uint64_t x = 12345;
  // A Fisher-Yates shuffle driven by a fixed-seed generator, so every run visits the records in
  // the same order; (x >> 33) % (i + 1) picks a slot from 0 to i.
  for (uint32_t i = kRecords - 1; i > 0; --i) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    std::swap(order[i], order[(x >> 33) % (i + 1)]);
  }
  double sum = 0;
  for (auto _ : state) {
    for (uint32_t r : order) {
      t->goTo(r);
      sum += t->getDouble(1);
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ReadInRandomOrder)->Unit(benchmark::kMillisecond);

void BM_Open(benchmark::State& state) {
  const std::string path = orvbench::benchTablePath(kRecords);
  for (auto _ : state) {
    // Each timed iteration opens the table afresh and reads its record count.
    auto t = dbf::Table::open(path);
    benchmark::DoNotOptimize(t->recordCount());
  }
}
BENCHMARK(BM_Open)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

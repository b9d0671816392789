// Index speed on the shared benchmark table: building an NTX file and a CDX
// tag on NAME C(20), random seeks, and the cost of keeping three indexes
// current on an edit at two table sizes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <random>

#include "bench/bench_table_gen.h"
#include "engine/fileio.h"
#include "engine/index.h"
#include "engine/index_store.h"

namespace {

constexpr uint32_t kRecords = 1000000;

std::string scratch(const std::string& name) {
  return "/tmp/orv_bench_index_" + std::to_string(::getpid()) + "_" + name;
}

void BM_BuildNtxOnName(benchmark::State& state) {
  auto t = dbf::Table::open(orvbench::benchTablePath(kRecords));
  dbf::IndexSet set(*t);
  const std::string out = scratch("name.ntx");
  for (auto _ : state) {
    set.closeAll();
    set.createNtx(out, "NAME", "", false, false);
  }
  std::remove(out.c_str());
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_BuildNtxOnName)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BuildCdxTagOnName(benchmark::State& state) {
  auto t = dbf::Table::open(orvbench::benchTablePath(kRecords));
  dbf::IndexSet set(*t);
  const std::string out = scratch("name.cdx");
  for (auto _ : state) {
    set.closeAll();
    std::remove(out.c_str());
    set.createCdxTag(out, "NAME", "NAME", "", false, false);
  }
  std::remove(out.c_str());
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_BuildCdxTagOnName)->Unit(benchmark::kMillisecond)->Iterations(3);

// 100,000 seeks of names taken from random records, per iteration.
void seeks(benchmark::State& state, bool ntx) {
  auto t = dbf::Table::open(orvbench::benchTablePath(kRecords));
  dbf::IndexSet set(*t);
  const std::string out = scratch(ntx ? "seek.ntx" : "seek.cdx");
  std::remove(out.c_str());
  dbf::IndexTag* tag = ntx ? &set.createNtx(out, "NAME", "", false, false).tag(0)
                           : &set.createCdxTag(out, "NAME", "NAME", "", false, false);
  std::mt19937 rng(1);
  std::vector<dbf::ByteString> keys;
  for (int i = 0; i < 100000; ++i) {
    t->goTo(1 + rng() % kRecords);
    keys.push_back(t->getString(0));
  }
  uint64_t found = 0;
  for (auto _ : state) {
    for (const auto& k : keys) {
      dbf::KeyValue v;
      v.type = dbf::ExprType::Character;
      v.text = k;
      tag->seek(v, false);
      found += tag->found();
    }
  }
  if (found != state.iterations() * keys.size()) state.SkipWithError("a seek missed its key");
  set.closeAll();
  std::remove(out.c_str());
  state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}
void BM_Seek100kNtx(benchmark::State& state) { seeks(state, true); }
void BM_Seek100kCdx(benchmark::State& state) { seeks(state, false); }
BENCHMARK(BM_Seek100kNtx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Seek100kCdx)->Unit(benchmark::kMillisecond);

// One edit of NAME and AMOUNT with an NTX file and two CDX tags open (or,
// as the baseline, none): the index part of an edit should not depend on
// the table's size. The counters give the index page traffic per edit.
void BM_EditWithThreeIndexes(benchmark::State& state) {
  const uint32_t records = uint32_t(state.range(0));
  const bool withIndexes = state.range(1) != 0;
  const std::string table = scratch("edit_" + std::to_string(records) + ".dbf");
  dbf::fileio::copyFile(orvbench::benchTablePath(records), table);
  {
    dbf::OpenOptions o;
    o.exclusive = true;
    auto t = dbf::Table::open(table, o);
    dbf::IndexSet set(*t);
    if (withIndexes) {
      set.createNtx(scratch("e.ntx"), "NAME", "", false, false);
      std::remove(scratch("e.cdx").c_str());
      set.createCdxTag(scratch("e.cdx"), "NAME", "UPPER(NAME)", "", false, false);
      set.createCdxTag(scratch("e.cdx"), "AMOUNT", "AMOUNT", "", false, true);
    }
    std::mt19937 rng(2);
    char text[32];
    const auto before = dbf::ixstore::traffic();
    for (auto _ : state) {
      t->goTo(1 + rng() % records);
      int n = std::snprintf(text, sizeof text, "Z%08u", unsigned(rng()));
      t->setString(0, std::string_view(text, size_t(n)));
      t->setDouble(1, double(rng() % 1000000) / 100.0);
      t->post();
    }
    const auto after = dbf::ixstore::traffic();
    const double n = double(state.iterations());
    state.counters["idx_page_reads"] = double(after.pageReads - before.pageReads) / n;
    state.counters["idx_writes"] = double(after.writes - before.writes) / n;
  }
  std::remove(table.c_str());
  std::remove(scratch("e.ntx").c_str());
  std::remove(scratch("e.cdx").c_str());
}
BENCHMARK(BM_EditWithThreeIndexes)
    ->Args({10000, 0})
    ->Args({1000000, 0})
    ->Args({10000, 1})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(20000);

}  // namespace

BENCHMARK_MAIN();

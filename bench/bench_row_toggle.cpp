// The multi-row delete of the grid: each selected record is made current,
// deleted (or recalled) and the table refreshed, as the Delete key does on a
// selection. Deleted records shown and hidden, at two sizes, to show how the
// time grows with the selection; and hidden with the loop run over all
// records and the view rebuilt once, as the command does it.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "bench/bench_table_gen.h"
#include "platform/AdsTable.h"

namespace {

void toggleAll(benchmark::State& state) {
  const uint32_t records = static_cast<uint32_t>(state.range(0));
  // 1: deleted records shown; 0: hidden; 2: hidden, but the loop runs with
  // them shown and the view hides them once at the end (the command's way).
  const bool showDeleted = state.range(1) != 0;
  const bool hideAtEnd = state.range(1) == 2;
  const QString source = QString::fromStdString(orvbench::benchTablePath(records));
  TAdsSettings settings;
  settings.SetShowDeleted(showDeleted);
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir dir;
    const QString path = dir.filePath("t.dbf");
    QFile::copy(source, path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    TAdsTable table;
    table.SetTableName(path);
    table.SetTableType(ttAdsNTX);
    table.AdsTableOptions.AdsCharType = OEM;
    table.AdsTableOptions.AdsFilterOptions = RESPECT_WHEN_COUNTING;
    table.Open();
    table.DisableControls();
    state.ResumeTiming();
    for (uint32_t b = 1; b <= records; ++b) {
      table.GotoBookmark(b);
      if (table.AdsIsRecordDeleted()) table.AdsRecallRecord();
      else table.Delete();
      table.Refresh();
    }
    if (hideAtEnd) settings.SetShowDeleted(false);
    state.PauseTiming();
    if (hideAtEnd) settings.SetShowDeleted(true);
    table.EnableControls();
    table.Close();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(toggleAll)
    ->Name("BM_SelectionDeleteToggle")
    ->ArgNames({"records", "shown"})
    ->Args({2000, 1})
    ->Args({8000, 1})
    ->Args({2000, 0})
    ->Args({8000, 0})
    ->Args({8000, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

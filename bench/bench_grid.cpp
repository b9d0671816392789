// The grid over a generated table of a million records: open and first
// paint, a jump to the last row, and the memory the open view costs per
// record (heap growth from before the open to after the first paint).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

#include "bench/bench_qt_main.h"
#include "platform/AdsTable.h"
#include "platform/DBGridEh.h"
#include "tests/platform/big_table.h"

namespace {

constexpr uint32_t kRecords = 1000000;

const QString& bigTable() {
  static QTemporaryDir dir;
  static QString path = [] {
    QString p = dir.filePath("big.dbf");
    writeBigTable(p.toStdString(), kRecords);
    return p;
  }();
  return path;
}

size_t heapInUse() {
  struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

// A grid of 1000 x 700 pixels showing the big table, opened as each case asks.
struct ShownGrid {
  TAdsTable table;
  TDataSource source;
  TDBGridEh grid;

  explicit ShownGrid(TAdsCharType charType, const char* filter = nullptr) {
    grid.resize(1000, 700);
    source.SetDataSet(&table);
    grid.SetDataSource(&source);
    table.SetTableName(bigTable());
    table.SetTableType(ttAdsNTX);
    table.AdsTableOptions.AdsCharType = charType;
    if (filter) {
      table.SetFilter(filter);
      table.SetFiltered(true);
    }
    table.Open();
    grid.show();
  }

  void paint() {
    QImage shot = grid.grab().toImage();
    benchmark::DoNotOptimize(shot.constBits());
  }
};

void BM_OpenAndFirstPaint(benchmark::State& state) {
  bigTable();
  double bytesPerRecord = 0;
  for (auto _ : state) {
    const size_t before = heapInUse();
    ShownGrid g(OEM);
    g.paint();
    state.PauseTiming();
    bytesPerRecord = static_cast<double>(heapInUse() - before) / kRecords;
    state.ResumeTiming();
  }
  state.counters["heap_bytes_per_record"] = bytesPerRecord;
}
BENCHMARK(BM_OpenAndFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_JumpToLastRowAndPaint(benchmark::State& state) {
  ShownGrid g(OEM);
  g.paint();
  for (auto _ : state) {
    g.table.Last();
    g.paint();
    g.table.First();
    g.paint();
  }
}
BENCHMARK(BM_JumpToLastRowAndPaint)->Unit(benchmark::kMillisecond);

void BM_EditAndPostOneCellShown(benchmark::State& state) {
  // One cell edited and posted while the grid shows the table (the grid
  // follows every post).
  ShownGrid g(OEM);
  g.paint();
  g.table.SetRecNo(500000);
  int i = 0;
  for (auto _ : state) {
    g.table.Edit();
    g.table.FieldByName("NAME")->SetAsString("Edited " + std::to_string(++i));
    g.table.Post();
    g.paint();
  }
}
BENCHMARK(BM_EditAndPostOneCellShown)->Unit(benchmark::kMillisecond);

void BM_FilteredOpenAndFirstPaint(benchmark::State& state) {
  // A filter on: the grid maps only the rows it shows.
  bigTable();
  for (auto _ : state) {
    ShownGrid g(ANSI, "ID % 2 = 0");
    g.paint();
  }
}
BENCHMARK(BM_FilteredOpenAndFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_HiddenDeletedView(benchmark::State& state) {
  // Deleted records hidden: the view keeps a row map, built as far as asked.
  bigTable();
  TAdsSettings settings;
  settings.SetShowDeleted(false);
  double bytesPerRecord = 0;
  for (auto _ : state) {
    const size_t before = heapInUse();
    ShownGrid g(ANSI);
    g.table.Last();
    g.paint();
    state.PauseTiming();
    bytesPerRecord = static_cast<double>(heapInUse() - before) / kRecords;
    state.ResumeTiming();
  }
  state.counters["heap_bytes_per_record"] = bytesPerRecord;
}
BENCHMARK(BM_HiddenDeletedView)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return RunWidgetBenchmarks(argc, argv); }

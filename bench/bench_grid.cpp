// The grid over a generated table of a million records: open and first
// paint, a jump to the last row, and the memory the open view costs per
// record (heap growth from before the open to after the first paint).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>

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

void BM_OpenAndFirstPaint(benchmark::State& state) {
  const QString path = bigTable();
  double bytesPerRecord = 0;
  for (auto _ : state) {
    const size_t before = heapInUse();
    TAdsTable table;
    TDataSource source;
    TDBGridEh grid;
    grid.resize(1000, 700);
    source.SetDataSet(&table);
    grid.SetDataSource(&source);
    table.SetTableName(path);
    table.SetTableType(ttAdsNTX);
    table.AdsTableOptions.AdsCharType = OEM;
    table.Open();
    grid.show();
    QImage shot = grid.grab().toImage();
    benchmark::DoNotOptimize(shot.constBits());
    state.PauseTiming();
    bytesPerRecord = static_cast<double>(heapInUse() - before) / kRecords;
    state.ResumeTiming();
  }
  state.counters["heap_bytes_per_record"] = bytesPerRecord;
}
BENCHMARK(BM_OpenAndFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_JumpToLastRowAndPaint(benchmark::State& state) {
  const QString path = bigTable();
  TAdsTable table;
  TDataSource source;
  TDBGridEh grid;
  grid.resize(1000, 700);
  source.SetDataSet(&table);
  grid.SetDataSource(&source);
  table.SetTableName(path);
  table.SetTableType(ttAdsNTX);
  table.AdsTableOptions.AdsCharType = OEM;
  table.Open();
  grid.show();
  grid.grab();
  for (auto _ : state) {
    table.Last();
    QImage last = grid.grab().toImage();
    table.First();
    QImage first = grid.grab().toImage();
    benchmark::DoNotOptimize(last.constBits());
    benchmark::DoNotOptimize(first.constBits());
  }
}
BENCHMARK(BM_JumpToLastRowAndPaint)->Unit(benchmark::kMillisecond);

void BM_EditAndPostOneCellShown(benchmark::State& state) {
  // One cell edited and posted while the grid shows the table (the grid
  // follows every post).
  const QString path = bigTable();
  TAdsTable table;
  TDataSource source;
  TDBGridEh grid;
  grid.resize(1000, 700);
  source.SetDataSet(&table);
  grid.SetDataSource(&source);
  table.SetTableName(path);
  table.SetTableType(ttAdsNTX);
  table.AdsTableOptions.AdsCharType = OEM;
  table.Open();
  grid.show();
  grid.grab();
  table.SetRecNo(500000);
  int i = 0;
  for (auto _ : state) {
    table.Edit();
    table.FieldByName("NAME")->SetAsString("Edited " + std::to_string(++i));
    table.Post();
    QImage shot = grid.grab().toImage();
    benchmark::DoNotOptimize(shot.constBits());
  }
}
BENCHMARK(BM_EditAndPostOneCellShown)->Unit(benchmark::kMillisecond);

void BM_FilteredOpenAndFirstPaint(benchmark::State& state) {
  // A filter on: the grid maps only the rows it shows.
  const QString path = bigTable();
  for (auto _ : state) {
    TAdsTable table;
    TDataSource source;
    TDBGridEh grid;
    grid.resize(1000, 700);
    source.SetDataSet(&table);
    grid.SetDataSource(&source);
    table.SetTableName(path);
    table.SetTableType(ttAdsNTX);
    table.SetFilter("ID % 2 = 0");
    table.SetFiltered(true);
    table.Open();
    grid.show();
    QImage shot = grid.grab().toImage();
    benchmark::DoNotOptimize(shot.constBits());
  }
}
BENCHMARK(BM_FilteredOpenAndFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_HiddenDeletedView(benchmark::State& state) {
  // Deleted records hidden: the view keeps a row map, built as far as asked.
  const QString path = bigTable();
  TAdsSettings settings;
  settings.SetShowDeleted(false);
  double bytesPerRecord = 0;
  for (auto _ : state) {
    const size_t before = heapInUse();
    TAdsTable table;
    TDataSource source;
    TDBGridEh grid;
    grid.resize(1000, 700);
    source.SetDataSet(&table);
    grid.SetDataSource(&source);
    table.SetTableName(path);
    table.SetTableType(ttAdsNTX);
    table.Open();
    grid.show();
    table.Last();
    QImage shot = grid.grab().toImage();
    benchmark::DoNotOptimize(shot.constBits());
    state.PauseTiming();
    bytesPerRecord = static_cast<double>(heapInUse() - before) / kRecords;
    state.ResumeTiming();
  }
  state.counters["heap_bytes_per_record"] = bytesPerRecord;
}
BENCHMARK(BM_HiddenDeletedView)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

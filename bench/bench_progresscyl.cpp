// The cylinder bar in a record loop: one StepBy per record over a large
// table (most steps change nothing on screen), and one full composition.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include "components/ProgressCylModel.h"

namespace {

void BM_StepByOverLargeTable(benchmark::State& state) {
  const int records = int(state.range(0));
  for (auto _ : state) {
    orv::ProgressCylModel bar;
    bar.setProEffect(orv::peGlassCyan);
    bar.setMax(records);
    bar.setPosition(0);
    for (int i = 0; i < records; ++i) bar.StepBy(1);
    benchmark::DoNotOptimize(bar.Position());
    state.counters["repaints"] = bar.repaintCount();
  }
  state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_StepByOverLargeTable)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_PaintDialogBar(benchmark::State& state) {
  orv::ProgressCylModel bar;
  bar.setProEffect(orv::peGlassCyan);
  bar.setSize(int(state.range(0)), 22);
  bar.setPosition(37);
  for (auto _ : state) {
    bar.Paint();
    benchmark::DoNotOptimize(bar.offscreenImage().constBits());
  }
}
BENCHMARK(BM_PaintDialogBar)->Arg(150)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}

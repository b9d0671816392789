// Deleting (and recalling) a selection of every record of the one-million-
// record table from the grid, as the user does it: the main window open on a
// copy of the table, every row selected, the Delete key sent to the grid.
// One iteration marks all records deleted, the next recalls them.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>

#include "bench/bench_qt_main.h"
#include "bench/bench_table_gen.h"
#include "components/zProgress.h"
#include "editor/AppFiles.h"
#include "editor/Unit1.h"
#include "platform/AdsTable.h"
#include "platform/DBGridEh.h"
#include "platform/Dialogs.h"

namespace fs = std::filesystem;

namespace {

void BM_DeleteSelectionOfMillionRows(benchmark::State& state) {
  QTemporaryDir settings, data;
  orv::SetSettingsDirOverride(settings.path());
  qputenv("ORVENTA_REGISTRY_FILE", QFile::encodeName(settings.filePath("registry.ini")));
  const std::string path = data.filePath("work.dbf").toStdString();
  fs::copy_file(orvbench::benchTablePath(1000000), path, fs::copy_options::overwrite_existing);
  DialogRecorder messages;
  {
    TForm1 form(QStringList{QString::fromStdString(path)});
    form.zProgress1->FinishSound = false;
    for (auto _ : state) {
      state.PauseTiming();
      form.Grid->SelectedRows().SelectAll();
      state.ResumeTiming();
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
      QApplication::sendEvent(form.Grid, &press);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
      QApplication::sendEvent(form.Grid, &release);
    }
    state.counters["messages"] = double(messages.shown.size());
  }
  orv::SetSettingsDirOverride(QString());
  state.SetItemsProcessed(state.iterations() * 1000000);
}

}  // namespace

BENCHMARK(BM_DeleteSelectionOfMillionRows)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) { return RunWidgetBenchmarks(argc, argv); }

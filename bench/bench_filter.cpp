// Search, replace, constant, filter by value and the temporary sort index
// on the one-million-record table, through the main window and its dialogs
// (offscreen), as a user runs them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_qt_main.h"
#include "bench/bench_table_gen.h"
#include "editor/AppFiles.h"
#include "editor/Modal.h"
#include "editor/Unit1.h"
#include "editor/Unit13.h"
#include "editor/Unit17.h"
#include "editor/Unit19.h"
#include "editor/Unit8.h"
#include "engine/table.h"
#include "platform/AdsTable.h"
#include "platform/DBGridEh.h"
#include "platform/Dialogs.h"

namespace fs = std::filesystem;

namespace {

// One million records, so the "X" in every tenth record gives 100,000 rows, the number the replace
// summary and the filtered-records panel are checked against.
constexpr uint32_t kRecords = 1000000;

// A working copy of the shared table in which CODE is "X" in every tenth
// record and "Y" elsewhere, opened in the main window once per run.
struct Session {
  // The settings folder and the registry file set from it in the constructor are temporary, so the
  // window reads and writes its settings there for the run.
  QTemporaryDir settings;
  QTemporaryDir data;
  std::unique_ptr<TForm1> form;
  std::unique_ptr<DialogRecorder> messages;
  std::string path;

  // The settings override and ORVENTA_REGISTRY_FILE are set before TForm1 is built so that the
  // window picks them up. The copy is rewritten through an exclusive open and closed before the
  // window opens the same file.
  Session() {
    orv::SetSettingsDirOverride(settings.path());
    qputenv("ORVENTA_REGISTRY_FILE", QFile::encodeName(settings.filePath("registry.ini")));
    path = data.filePath("work.dbf").toStdString();
    fs::copy_file(orvbench::benchTablePath(kRecords), path, fs::copy_options::overwrite_existing);
    {
      dbf::OpenOptions o;
      o.exclusive = true;
      auto t = dbf::Table::open(path, o);
      // Field 4 is CODE: records 10, 20, …, 1,000,000 get "X" (100,000 of them), the rest "Y".
      for (uint32_t r = 1; r <= t->recordCount(); ++r) {
        t->goTo(r);
        t->setString(4, r % 10 == 0 ? "X" : "Y");
        t->post();
      }
      t->close();
    }
    messages = std::make_unique<DialogRecorder>();
    form = std::make_unique<TForm1>(QStringList{QString::fromStdString(path)});
  }
  // The modal hook is cleared before the window is destroyed, so no captured drive lambda outlives
  // the benchmark that set it.
  ~Session() {
    orv::SetModalHook({});
    form.reset();
    orv::SetSettingsDirOverride(QString());
  }
  TAdsTable* t() { return form->T1; }
  // Moves to the record by its number as a bookmark and selects the field's grid column, which is
  // the field's index plus one.
  void cell(uint32_t recno, const char* field) {
    t()->GotoBookmark(recno);
    form->Grid->SetCol(t()->FieldByName(QString::fromLatin1(field))->Index() + 1);
  }
};

// Every benchmark below shares this one window and table, and their changes carry over. The
// replace runs an even number of times, so CODE is back to "X" in every tenth record for the value
// filter. The exclusive case reopens the table shared when it is done.
Session& session() {
  static Session* s = new Session;
  return *s;
}

// Each call replaces the hook. Every modal dialog passes through it, but only a D is driven. The
// dialog's own result goes back to the caller, so the action goes on as if the user had pressed
// the buttons drive pressed.
template <class D, class F>
void hook(F drive) {
  orv::SetModalHook([drive](QDialog& d) {
    if (auto* x = dynamic_cast<D*>(&d)) drive(*x);
    return d.result();
  });
}

void BM_SearchOneFieldNoMatch(benchmark::State& state) {
  Session& s = session();
  s.cell(1, "NAME");
  for (auto _ : state) {
    hook<TForm13>([](TForm13& d) {
      d.sFind->setEditText(QStringLiteral("нет такого"));
      d.btnFindClick();
    });
    s.form->action("Search")->trigger();
  }
  state.counters["messages"] = double(s.messages->shown.size());
}
BENCHMARK(BM_SearchOneFieldNoMatch)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReplaceEveryTenthRecord(benchmark::State& state) {
  Session& s = session();
  s.cell(1, "CODE");
  bool forth = true;
  for (auto _ : state) {
    // Alternates X→Z and Z→X: with 4 iterations it runs X→Z, Z→X, X→Z, Z→X, each time changing
    // 100,000 records.
    hook<TForm8>([forth](TForm8& d) {
      d.P1->setEditText(forth ? "X" : "Z");
      d.P2->setEditText(forth ? "Z" : "X");
      d.RbButton3->click();
    });
    s.form->action("Replace")->trigger();
    forth = !forth;
  }
  // 1 when the last message the window showed, the replace summary, ends with the count 100,000.
  state.counters["last_summary_is_100000"] = s.messages->shown.back().text.endsWith(" 100000") ? 1 : 0;
}
BENCHMARK(BM_ReplaceEveryTenthRecord)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_ConstantAllRecords(benchmark::State& state) {
  Session& s = session();
  s.cell(1, "AMOUNT");
  for (auto _ : state) {
    hook<TForm17>([](TForm17& d) {
      // A comma as the decimal separator, as the dialog takes it.
      d.eMen->setText("12,5");
      d.btnFindClick();
    });
    s.form->action("actZam")->trigger();
  }
}
BENCHMARK(BM_ConstantAllRecords)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same on the table opened for exclusive use: no record lock per write.
void BM_ConstantAllRecordsExclusive(benchmark::State& state) {
  Session& s = session();
  // Without exclusive use the loop still runs but the run is marked skipped.
  if (!s.form->ExclusiveReopen()) state.SkipWithError("exclusive use refused");
  s.cell(1, "AMOUNT");
  for (auto _ : state) {
    hook<TForm17>([](TForm17& d) {
      d.eMen->setText("7");
      d.btnFindClick();
    });
    s.form->action("actZam")->trigger();
  }
  s.form->SharedReopen();
}
BENCHMARK(BM_ConstantAllRecordsExclusive)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ValueFilterFirstScreenAndCount(benchmark::State& state) {
  Session& s = session();
  for (auto _ : state) {
    state.PauseTiming();
    // Record 10 holds "X". Placing the cursor there is left out of the timing.
    s.cell(10, "CODE");  // "X": every tenth record
    state.ResumeTiming();
    s.form->action("aFiltr1")->trigger();
    // The first screen: the texts of the first 40 rows under the filter.
    for (uint64_t row = 0; row < 40; ++row) benchmark::DoNotOptimize(s.t()->CellText(s.t()->RecordAtRow(row), 0));
    state.PauseTiming();
    // Expected 100,000. The filter goes off again untimed, so the next iteration starts on the
    // whole table.
    state.counters["shown"] = double(s.t()->RowCount());
    s.form->action("aFiltr1")->trigger();  // off again
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ValueFilterFirstScreenAndCount)->Unit(benchmark::kMillisecond)->Iterations(5);

// An edit posted under the value filter that keeps every tenth record: the
// post, and the record and filtered-records panels taking the view's count
// again (a pass over the table) once the change is over.
void BM_PostUnderValueFilterAndItsCount(benchmark::State& state) {
  Session& s = session();
  s.cell(10, "CODE");
  s.form->action("aFiltr1")->trigger();
  int n = 0;
  for (auto _ : state) {
    s.t()->Edit();
    s.t()->FieldByName(QStringLiteral("NAME"))->SetText(QString::number(++n));
    s.t()->Post();
    // Lets the panels take their count again after the post.
    QApplication::processEvents();
  }
  state.counters["shown"] = double(s.t()->RowCount());
  // The panel must show the 100,000 records the filter keeps.
  if (s.form->panelText(2) != QStringLiteral(" Отфильтровано записей - 100000")) state.SkipWithError("panel not counted");
  s.form->action("aFiltr1")->trigger();  // off again
}
BENCHMARK(BM_PostUnderValueFilterAndItsCount)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TemporarySortIndexTwoFields(benchmark::State& state) {
  Session& s = session();
  for (auto _ : state) {
    hook<TForm19>([](TForm19& d) {
      d.Polebd->item(0)->setSelected(true);  // NAME
      d.Polebd->item(1)->setSelected(true);  // AMOUNT
      d.btnFindClick();
      d.RbButton5Click();
    });
    s.form->action("sortAsc")->trigger();
    state.PauseTiming();
    // The sort button reads "Убрать" only while the temporary index is on.
    if (s.form->toolButton("btnSort")->text() != QStringLiteral("Убрать")) state.SkipWithError("no sort index");
    s.form->action("sortAsc")->trigger();  // off, the file removed
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TemporarySortIndexTwoFields)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return RunWidgetBenchmarks(argc, argv); }

// CSV import of 100,000 rows into an empty table, as the import wizard and
// dbftool import run it: a file in the export's shape (";", quoting, UTF-8
// with Cyrillic text, dates dd.MM.yyyy). Target: at most 1 s.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <filesystem>
#include <string>

#include "engine/ops.h"
#include "engine/table.h"
#include "platform/Import.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRows = 100000;
// Each field as name, type, length, decimals, separated by ";".
const char* kFields = "NAME,CHARACTER,20,0;AMOUNT,NUMERIC,10,2;BDATE,DATE,8,0;ACTIVE,LOGICAL,1,0;CODE,CHARACTER,10,0";

// A folder per process, named by its pid, made on the first call.
const fs::path& benchDir() {
  static fs::path dir;
  if (dir.empty()) {
    dir = fs::temp_directory_path() / ("orv_bench_import_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  return dir;
}

// Written once per process. Row i=10, for example, gives "Покупатель 10;15.00;11.11.1960;true;"
// and a quoted CODE holding ";" and doubled quotes. Odd i get negative amounts, i*0.25.
const QString& csvFile() {
  static QString path;
  if (!path.isEmpty()) return path;
  path = QString::fromStdString((benchDir() / "in.csv").string());
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  QByteArray out = "NAME;AMOUNT;BDATE;ACTIVE;CODE\r\n";
  for (int i = 0; i < kRows; ++i) {
    out += QString::fromUtf8("Покупатель %1;").arg(i).toUtf8();
    out += QByteArray::number(i % 2 ? -(i * 0.25) : i * 1.5, 'f', 2) + ';';
    out += QString::asprintf("%02d.%02d.%04d;", 1 + i % 28, 1 + i % 12, 1950 + i % 70).toUtf8();
    out += i % 3 ? "true;" : "false;";
    out += i % 10 == 0 ? "\"К;\"\"д\"\"\"\r\n" : "C" + QByteArray::number(i) + "\r\n";
  }
  f.write(out);
  return path;
}

void importInto(benchmark::State& state, bool exclusive) {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  // A single QCoreApplication is made if none exists. argc and argv are static because it keeps
  // them for its whole life.
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  orv::imp::ImportOptions o;
  o.source.format = orv::imp::SourceFormat::CSV;
  o.source.path = csvFile();
  const std::string table = (benchDir() / "t.dbf").string();
  for (auto _ : state) {
    state.PauseTiming();
    // A new empty table for each run, made outside the timing.
    dbf::createTableFromText(table, dbf::TableKind::CDX, kFields, dbf::CharType::OEM);
    dbf::OpenOptions oo;
    oo.exclusive = exclusive;
    auto t = dbf::Table::open(table, oo);
    state.ResumeTiming();
    orv::imp::ImportResult r = orv::imp::runImport(*t, o);
    t->close();
    // Any failure, or a count other than 100,000 rows added, marks the run skipped.
    if (r.failed || r.added != kRows) state.SkipWithError("import failed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}

void BM_ImportCsv100kExclusive(benchmark::State& state) { importInto(state, true); }
void BM_ImportCsv100kShared(benchmark::State& state) { importInto(state, false); }

}  // namespace

BENCHMARK(BM_ImportCsv100kExclusive)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportCsv100kShared)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();

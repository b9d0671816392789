// dbftool import FILE --format xls|dbf|xml|txt|csv --from SRC [options]:
// adds the rows of SRC to the table FILE through the same importer as the
// import wizard. Either every acceptable row is added or, on an error, none.
//
// Options: --map FIELD=COL[,FIELD=COL...] (COL a column name or #n),
// --template T.imp (options from a wizard template; later options win),
// --separator C (or "tab"), --quote C (or "" for none), --encoding
// UTF-8|1251|866|UTF-16LE|UTF-16BE (without it, and without a template, a
// text source's encoding is found from its start, as the wizard finds it), --skip N, --no-header, --columns 0,10,25 (fixed column
// starts), --sheet N (from 1), --date-format F, --error-log PATH (the
// refused rows; a relative PATH is taken from the current folder, as every
// command takes its files; a log that cannot be written is said on stderr
// and the rows stay), --index X (an index file kept current besides the
// structural one, as an NTX of a Clipper table; repeatable).
//
// Exit status: 0 every row added; 1 an error, nothing added (unless the
// added rows could not be taken back: stderr says how many stay); 2 usage;
// 3 rows refused (said on stderr; the acceptable rows are added).
#include <QCoreApplication>
#include <QFileInfo>
#include <QString>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/index.h"
#include "engine/table.h"
#include "platform/Import.h"
#include "tools/dbftool/commands.h"

namespace {

int importUsage() {
  std::fprintf(stderr,
               "usage: dbftool import FILE --format xls|dbf|xml|txt|csv --from SRC [--map FIELD=COL,...]\n"
               "       [--template T.imp] [--separator C|tab] [--quote C]\n"
               "       [--encoding UTF-8|1251|866|UTF-16LE|UTF-16BE]\n"
               "       [--skip N] [--no-header] [--columns N,N,...] [--sheet N] [--date-format F]\n"
               "       [--error-log PATH] [--index X]...\n");
  return 2;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

int runImport(const dbftool::Args& args) {
  std::unique_ptr<QCoreApplication> app;
  static int argc = 1;
  static char name[] = "dbftool";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);

  using namespace orv::imp;
  std::string file;
  ImportOptions o;
  bool haveFormat = false, haveFrom = false, haveTemplate = false, haveEncoding = false;
  std::vector<std::string> indexes;
  // The template first, so the options given beside it override it.
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--template") {
      try {
        o = loadTemplate(q(args[i + 1]));
        haveFormat = haveFrom = !o.source.path.isEmpty();
        haveTemplate = true;
      } catch (const ImportError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
      }
    }
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--template" && hasValue) {
      ++i;
    } else if (a == "--format" && hasValue) {
      if (!formatFromName(q(args[++i]), o.source.format)) return importUsage();
      haveFormat = true;
    } else if (a == "--from" && hasValue) {
      o.source.path = q(args[++i]);
      haveFrom = true;
    } else if (a == "--map" && hasValue) {
      o.map.clear();
      for (const QString& pair : q(args[++i]).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq <= 0) return importUsage();
        o.map.emplace_back(pair.left(eq).trimmed(), pair.mid(eq + 1).trimmed());
      }
    } else if (a == "--separator" && hasValue) {
      const QString s = q(args[++i]);
      if (s.compare("tab", Qt::CaseInsensitive) == 0) o.source.separator = QLatin1Char('\t');
      else if (s.size() == 1) o.source.separator = s[0];
      else return importUsage();
    } else if (a == "--quote" && hasValue) {
      const QString s = q(args[++i]);
      if (s.size() > 1) return importUsage();
      o.source.quote = s.isEmpty() ? QChar() : s[0];
    } else if (a == "--encoding" && hasValue) {
      if (!encodingFromName(q(args[++i]), o.source.encoding)) return importUsage();
      haveEncoding = true;
    } else if (a == "--skip" && hasValue) {
      bool ok = false;
      o.source.skipRows = q(args[++i]).toInt(&ok);
      if (!ok || o.source.skipRows < 0) return importUsage();
    } else if (a == "--no-header") {
      o.source.headerRow = false;
    } else if (a == "--columns" && hasValue) {
      o.source.columnStarts.clear();
      for (const QString& s : q(args[++i]).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int v = s.trimmed().toInt(&ok);
        if (!ok || v < 0) return importUsage();
        o.source.columnStarts.push_back(v);
      }
    } else if (a == "--sheet" && hasValue) {
      bool ok = false;
      o.source.sheet = q(args[++i]).toInt(&ok) - 1;
      if (!ok || o.source.sheet < 0) return importUsage();
    } else if (a == "--date-format" && hasValue) {
      o.dateFormat = q(args[++i]);
    } else if (a == "--index" && hasValue) {
      indexes.push_back(args[++i]);
    } else if (a == "--error-log" && hasValue) {
      o.writeErrorLog = true;
      o.errorLogPath = QFileInfo(q(args[++i])).absoluteFilePath();
    } else if (a.rfind("--", 0) == 0 || !file.empty()) {
      return importUsage();
    } else {
      file = a;
    }
  }
  if (file.empty() || !haveFormat || !haveFrom) return importUsage();
  if (!haveEncoding && !haveTemplate &&
      (o.source.format == SourceFormat::CSV || o.source.format == SourceFormat::TXT)) {
    try {
      o.source.encoding = detectTextEncoding(o.source.path);
    } catch (const ImportError& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }

  try {
    std::unique_ptr<dbf::Table> t = dbf::Table::open(file);
    // The structural index and the index files named follow the new records
    // while they are open; an index left closed would be behind its table.
    std::unique_ptr<dbf::IndexSet> ix = dbf::openStructuralIndex(*t);
    if (!indexes.empty() && !ix) ix = std::make_unique<dbf::IndexSet>(*t);
    // The structural index named as well is the one already open.
    for (const std::string& path : indexes)
      if (!ix->findFile(path)) ix->open(path);
    const ImportResult r = orv::imp::runImport(*t, o);
    ix.reset();
    t->close();
    if (r.failed) {
      std::fprintf(stderr, "%s\n", failureText(r).toUtf8().constData());
      return 1;
    }
    if (r.cancelled) {
      std::fprintf(stderr, "Импорт прерван, записи не добавлены\n");
      return 1;
    }
    std::printf("добавлено %lld, отвергнуто %lld\n", static_cast<long long>(r.added), static_cast<long long>(r.refused));
    if (!r.errorLog.isEmpty()) std::printf("журнал ошибок: %s\n", r.errorLog.toUtf8().constData());
    std::fflush(stdout);
    if (!r.logError.isEmpty()) std::fprintf(stderr, "dbftool: %s\n", r.logError.toUtf8().constData());
    if (r.refused > 0) {
      const std::string why = !r.errorLog.isEmpty()   ? ", причины в журнале ошибок " + r.errorLog.toStdString()
                              : !r.logError.isEmpty() ? std::string(", журнал ошибок не записан")
                                                      : std::string(", причины пишет --error-log ФАЙЛ");
      std::fprintf(stderr, "dbftool: отвергнуто строк: %lld из %lld%s\n", static_cast<long long>(r.refused),
                   static_cast<long long>(r.rowsRead), why.c_str());
      return 3;
    }
    return 0;
  } catch (const dbf::EngineError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dbftool: импорт не выполнен: %s\n", e.what());
    return 1;
  }
}

}  // namespace

DBFTOOL_COMMAND("import", "import FILE --format xls|dbf|xml|txt|csv --from SRC [--map FIELD=COL,...]", runImport);

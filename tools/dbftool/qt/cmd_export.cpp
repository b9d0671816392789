// dbftool export FILE --format F -o OUT [--fields A,B] [--encoding UTF-8|1251|866]
//                [--kind CDX|NTX|VFP] [--no-header]:
// writes every record of the table (natural order, deleted ones too, as the
// editor shows them) through the same exporter the export dialog uses.
// An existing OUT is never replaced. For DBF the encoding is the copy's code
// page (866 or 1251; its text converted, its header marked); other formats
// start from the export dialog's encoding. What had to change in the values
// (texts cut to a cell, characters the code page lacks) is said on stderr.
// Exit status: 0 written, 1 an error (said on stderr, OUT untouched), 2 usage.
#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "engine/casemap.h"
#include "engine/table.h"
#include "platform/Export.h"
#include "tools/dbftool/commands.h"

namespace {

int exportUsage() {
  std::fprintf(stderr,
               "usage: dbftool export FILE --format F -o OUT [--fields A,B] [--encoding UTF-8|1251|866] "
               "[--kind CDX|NTX|VFP] [--no-header]\nformats:");
  for (const auto& f : orv::exp::formats())
    if (f.format != orv::exp::Format::Clipboard) std::fprintf(stderr, " %s", f.key);
  std::fprintf(stderr, "\n");
  return 2;
}

int runExport(const dbftool::Args& args) {
  std::string file, out, fields, format;
  orv::exp::Options o;
  std::optional<dbf::TableKind> kind;  // the source's own kind unless asked
  bool encodingGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool more = i + 1 < args.size();
    if (a == "--format" && more) {
      format = args[++i];
    } else if ((a == "-o" || a == "--output") && more) {
      out = args[++i];
    } else if (a == "--fields" && more) {
      fields = args[++i];
    } else if (a == "--encoding" && more) {
      auto e = orv::exp::encodingByKey(args[++i]);
      if (!e) return exportUsage();
      o.encoding = *e;
      encodingGiven = true;
    } else if (a == "--kind" && more) {
      const std::string k = args[++i];
      if (k == "CDX" || k == "cdx") kind = dbf::TableKind::CDX;
      else if (k == "NTX" || k == "ntx") kind = dbf::TableKind::NTX;
      else if (k == "VFP" || k == "vfp") kind = dbf::TableKind::VFP;
      else return exportUsage();
    } else if (a == "--no-header") {
      o.headerRow = false;
    } else if (a.rfind("-", 0) == 0 || !file.empty()) {
      return exportUsage();
    } else {
      file = a;
    }
  }
  if (file.empty() || out.empty() || format.empty()) return exportUsage();
  auto f = orv::exp::formatByKey(format);
  if (!f || *f == orv::exp::Format::Clipboard) {
    std::fprintf(stderr, "dbftool: неизвестный формат «%s»\n", format.c_str());
    return exportUsage();
  }
  o.format = *f;
  o.fileName = out;
  if (!encodingGiven) o.encoding = orv::exp::defaultEncoding(o.format);
  if (encodingGiven && !orv::exp::formatInfo(o.format).hasEncoding) {
    if (o.format != orv::exp::Format::DBF) {
      std::fprintf(stderr, "dbftool: у формата «%s» нет выбора кодировки\n", format.c_str());
      return 2;
    }
    if (o.encoding == orv::exp::Encoding::Utf8) {
      std::fprintf(stderr, "dbftool: таблица DBF хранит текст в кодировке 866 или 1251, не в UTF-8\n");
      return 2;
    }
    o.dbfCharType = o.encoding == orv::exp::Encoding::Cp1251 ? dbf::CharType::ANSI : dbf::CharType::OEM;
  }

  // PDF draws text, which needs Qt's font machinery; nothing is shown.
  std::unique_ptr<QCoreApplication> app;
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "dbftool";
    static char* argv[] = {name, nullptr};
    if (o.format == orv::exp::Format::PDF) {
      if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
      app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
      app = std::make_unique<QCoreApplication>(argc, argv);
    }
  }

  auto t = dbftool::openForReading(file);
  if (!t) return 1;
  o.dbfKind = kind.value_or(t->kind());
  try {
    if (!fields.empty()) {
      size_t p = 0;
      while (p <= fields.size()) {
        size_t c = fields.find(',', p);
        if (c == std::string::npos) c = fields.size();
        const std::string name = fields.substr(p, c - p);
        int i = t->fieldIndex(dbf::casemap::fromUtf8(name, t->charType()));
        if (i < 0 || t->fields()[size_t(i)].isSystem()) {
          std::fprintf(stderr, "dbftool: нет поля «%s»\n", name.c_str());
          return 1;
        }
        o.columns.push_back({size_t(i), std::string()});
        p = c + 1;
      }
    }
    orv::exp::Changes changes;
    uint64_t n = orv::exp::exportTable(*t, orv::exp::Rows::all(*t), o, {}, &changes);
    std::printf("%llu\n", static_cast<unsigned long long>(n));
    for (const std::string& line : orv::exp::changesText(changes, o))
      std::fprintf(stderr, "dbftool: предупреждение: %s\n", line.c_str());
  } catch (const dbf::EngineError& e) {
    std::fprintf(stderr, "dbftool: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dbftool: экспорт не выполнен: %s\n", e.what());
    return 1;
  }
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "dbftool: не могу вывести результат\n");
    return 1;
  }
  return 0;
}

}  // namespace

DBFTOOL_COMMAND("export", "export FILE --format F -o OUT [--fields A,B] [--encoding E] [--kind K] [--no-header]", runExport);

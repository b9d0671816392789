// dbftool count FILE [--filter EXPR] [--cp 866|1251] [--hide-deleted]:
// prints the number of records, or of those that meet the filter.
// dump gets --filter EXPR here as well.
//
// EXPR is typed in the terminal's UTF-8 and turned into the table's code page
// before it is compiled, so Cyrillic literals compare with the table's bytes.
#include <cstdio>
#include <cstdlib>

#include "engine/casemap.h"
#include "engine/cursor.h"
#include "engine/expr.h"
#include "engine/table.h"
#include "tools/dbftool/commands.h"

namespace {

dbf::CharType textCharType(const dbf::Table& t, int codePage) {
  if (codePage == 866) return dbf::CharType::OEM;
  if (codePage == 1251) return dbf::CharType::ANSI;
  return t.charType();
}

// A filter condition; one that is not logical is refused before any record is read.
dbf::Expression compileFilter(const dbf::Table& t, const std::string& utf8, int codePage) {
  dbf::CharType ct = textCharType(t, codePage);
  dbf::Expression e = dbf::Expression::compile(dbf::casemap::fromUtf8(utf8, ct), t.fields(), ct);
  if (e.type() != dbf::ExprType::Logical)
    throw dbf::EngineError(dbf::ErrExprType, "Условие фильтра должно быть логическим выражением (сравнением, .T. или .F.)");
  return e;
}

int countUsage() {
  std::fprintf(stderr, "usage: dbftool count FILE [--filter EXPR] [--cp 866|1251] [--hide-deleted]\n");
  return 2;
}

int runCount(const dbftool::Args& args) {
  std::string file, filter;
  bool haveFilter = false, hideDeleted = false;
  int codePage = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--filter" && i + 1 < args.size()) {
      filter = args[++i];
      haveFilter = true;
    } else if (a == "--cp" && i + 1 < args.size()) {
      codePage = std::atoi(args[++i].c_str());
      if (codePage != 866 && codePage != 1251) return countUsage();
    } else if (a == "--hide-deleted") {
      hideDeleted = true;
    } else if (a.rfind("--", 0) == 0 || !file.empty()) {
      return countUsage();
    } else {
      file = a;
    }
  }
  if (file.empty()) return countUsage();
  auto t = dbftool::openForReading(file);
  if (!t) return 1;
  try {
    dbf::TableCursorSource source(*t);
    dbf::Cursor cursor(source);
    cursor.setShowDeleted(!hideDeleted);
    if (haveFilter) cursor.setFilter(compileFilter(*t, filter, codePage));
    std::printf("%llu\n", static_cast<unsigned long long>(cursor.count(true)));
  } catch (const dbf::EngineError& e) {
    std::fprintf(stderr, "dbftool: %s\n", e.what());
    return 1;
  }
  return 0;
}

// dump --filter EXPR: the same expression decides which records are shown.
dbftool::FilterFactory dumpFilter = [](dbf::Table& t, const dbftool::DumpOptions& o) -> std::function<bool(dbf::Table&)> {
  auto it = o.extra.find("--filter");
  if (it == o.extra.end()) return {};
  // Compiled here, so a bad expression stops dump before any record is shown.
  auto e = std::make_shared<dbf::Expression>(compileFilter(t, it->second, o.codePage));
  return [e](dbf::Table& table) { return e->matches(table); };
};

}  // namespace

DBFTOOL_COMMAND("count", "count FILE [--filter EXPR] [--cp 866|1251] [--hide-deleted]", runCount);
DBFTOOL_DUMP_OPTION("--filter", true, "only the records that meet the xBase expression EXPR");
DBFTOOL_DUMP_FILTER(dumpFilter);

// dbftool recode FILE --to 866|1251 [--index FILE]... [--force]: converts the
// stored text of a table to the other Cyrillic code page through the
// program's own page tables (the ones the editor's conversion uses), and
// rebuilds its structural index and the index files named. A conversion that
// would destroy text (the program reads the table in the target page
// already, or characters would be replaced for good) is refused, with the
// reason, unless --force is given: there is no one to ask.
#include <cstdio>
#include <cstdlib>

#include "components/QStrings.h"
#include "engine/recode.h"
#include "tools/dbftool/commands.h"

namespace {

int recodeUsage() {
  std::fprintf(stderr, "usage: dbftool recode FILE --to 866|1251 [--index FILE]... [--force]\n");
  return 2;
}

int runRecode(const dbftool::Args& args) {
  std::string file;
  int to = 0;
  std::vector<std::string> indexes;
  bool force = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--force") {
      force = true;
    } else if (a == "--to" && i + 1 < args.size()) {
      to = std::atoi(args[++i].c_str());
    } else if (a == "--index" && i + 1 < args.size()) {
      indexes.push_back(args[++i]);
    } else if (a.rfind("--", 0) == 0 || !file.empty()) {
      return recodeUsage();
    } else {
      file = a;
    }
  }
  if (file.empty() || (to != 866 && to != 1251)) return recodeUsage();
  const dbf::ByteMap& map = to == 1251 ? QTable866To1251 : QTable1251To866;
  const dbf::ByteMap& back = to == 1251 ? QTable1251To866 : QTable866To1251;
  const dbf::CharType target = to == 1251 ? dbf::CharType::ANSI : dbf::CharType::OEM;
  try {
    if (!force) {
      const dbf::RecodeCheck check = dbf::checkRecode(file, map, back, target);
      if (check.againstDecision)
        std::fprintf(stderr, "dbftool: программа читает текст таблицы %s в кодировке %d: перекодировка из %d в %d испортит его.\n",
                     file.c_str(), to, to == 1251 ? 866 : 1251, to);
      if (check.replaced)
        std::fprintf(stderr, "dbftool: знаков, которые будут заменены другими (обратная перекодировка их не вернёт): %llu.\n",
                     static_cast<unsigned long long>(check.replaced));
      if (check.againstDecision || check.replaced) {
        std::fprintf(stderr, "dbftool: таблица не изменена; чтобы перекодировать её всё равно, добавьте --force.\n");
        return 1;
      }
    }
    const uint32_t n = dbf::recodeTable(file, map, target, {}, indexes);
    std::printf("%u\n", n);
  } catch (const dbf::AfterCommitError& e) {
    // The text is converted; an index that did not even open was not
    // rebuilt and has left its name.
    std::fprintf(stderr, "dbftool: предупреждение: %s\n", e.what());
    return 3;
  } catch (const dbf::EngineError& e) {
    std::fprintf(stderr, "dbftool: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace

DBFTOOL_COMMAND("recode", "recode FILE --to 866|1251 [--index FILE]... [--force]", runRecode);

// dbftool recode FILE --to 866|1251 [--index FILE]...: converts the stored
// text of a table to the other Cyrillic code page through the program's own
// page tables (the ones the editor's conversion uses), and rebuilds its
// structural index and the index files named.
#include <cstdio>
#include <cstdlib>

#include "components/QStrings.h"
#include "engine/recode.h"
#include "tools/dbftool/commands.h"

namespace {

int recodeUsage() {
  std::fprintf(stderr, "usage: dbftool recode FILE --to 866|1251 [--index FILE]...\n");
  return 2;
}

int runRecode(const dbftool::Args& args) {
  std::string file;
  int to = 0;
  std::vector<std::string> indexes;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--to" && i + 1 < args.size()) {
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
  dbf::ByteMap map;
  const auto& table = to == 1251 ? QTable866To1251 : QTable1251To866;
  for (size_t i = 0; i < 256; ++i) map[i] = table[i];
  try {
    const uint32_t n = dbf::recodeTable(file, map, to == 1251 ? dbf::CharType::ANSI : dbf::CharType::OEM, {}, indexes);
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

DBFTOOL_COMMAND("recode", "recode FILE --to 866|1251 [--index FILE]...", runRecode);

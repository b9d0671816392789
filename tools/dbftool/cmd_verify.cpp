// dbftool verify FILE [--index X]...: walks every tag of the table's
// structural index and of the index files given, checks each against the
// records (order, keys equal to their records' keys, every record that
// belongs present once, links and page fill) and prints one line a tag:
// "TAG keys N". Exit status 0 when the table's record count agrees with its
// file and every tag is sound, 1 with the faults on stderr otherwise, 2 for
// usage.
#include <cstdio>

#include "engine/index.h"
#include "engine/table.h"
#include "tools/dbftool/commands.h"

namespace {

int verifyUsage() {
  std::fprintf(stderr, "usage: dbftool verify FILE [--index X]...\n");
  return 2;
}

int runVerify(const dbftool::Args& args) {
  std::string file;
  std::vector<std::string> indexes;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--index" && i + 1 < args.size()) indexes.push_back(args[++i]);
    else if (args[i].rfind("--", 0) == 0 || !file.empty()) return verifyUsage();
    else file = args[i];
  }
  if (file.empty()) return verifyUsage();
  auto t = dbftool::openForReading(file);
  if (!t) return 1;
  try {
    dbf::IndexSet set(*t);
    if (t->header().flags & 0x01) set.openStructural(file);
    // The structural index named as well is the one already open.
    for (const std::string& x : indexes)
      if (!set.findFile(x)) set.open(x);
    std::printf("records: %u\n", t->recordCount());
    // A count that does not agree with the file is a fault of the table even
    // when its indexes agree with the records counted.
    const std::string count = dbf::describeRecordCount(t->countCheck());
    if (!count.empty()) std::fprintf(stderr, "dbftool: %s: %s\n", file.c_str(), count.c_str());
    for (const dbf::TagRef& r : set.tags())
      std::printf("%s keys %llu\n", r.tag->info().name.c_str(), static_cast<unsigned long long>(r.tag->keyCount()));
    const std::string fault = set.verify();
    if (!fault.empty()) {
      std::fprintf(stderr, "dbftool: %s\n", fault.c_str());
      return 1;
    }
    if (!count.empty()) return 1;
  } catch (const dbf::EngineError& e) {
    std::fprintf(stderr, "dbftool: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace

DBFTOOL_COMMAND("verify", "verify FILE [--index X]...", runVerify);

// dbftool: command-line access to the table engine, one command per file.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tools/dbftool/commands.h"

namespace dbftool {

std::vector<Command>& commands() {
  static std::vector<Command> list;
  return list;
}
std::vector<DumpOption>& dumpOptions() {
  static std::vector<DumpOption> list;
  return list;
}
std::vector<SequenceFactory>& dumpSources() {
  static std::vector<SequenceFactory> list;
  return list;
}
std::vector<FilterFactory>& dumpFilters() {
  static std::vector<FilterFactory> list;
  return list;
}

}  // namespace dbftool

static void usage() {
  std::fprintf(stderr, "usage: dbftool COMMAND [ARGS]\ncommands:\n");
  for (const auto& c : dbftool::commands()) std::fprintf(stderr, "  dbftool %s\n", c.usage);
}

#ifndef ORV_DBFTOOL_WHOLE
// The commands that need the Qt layer are in dbftool-qt beside this program;
// it knows every command, so it also answers for help. Returns only when
// there is no such program.
static void runWhole(char** argv) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return;
  self[n] = '\0';
  std::string whole(self);
  const size_t slash = whole.rfind('/');
  whole = (slash == std::string::npos ? std::string() : whole.substr(0, slash + 1)) + "dbftool-qt";
  if (::access(whole.c_str(), X_OK) != 0) return;
  ::execv(whole.c_str(), argv);
}
#endif

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0) {
#ifndef ORV_DBFTOOL_WHOLE
    runWhole(argv);
#endif
    usage();
    return argc < 2 ? 2 : 0;
  }
  for (const auto& c : dbftool::commands()) {
    if (std::strcmp(c.name, argv[1]) == 0) {
      dbftool::Args args(argv + 2, argv + argc);
      return c.run(args);
    }
  }
#ifndef ORV_DBFTOOL_WHOLE
  runWhole(argv);
#endif
  std::fprintf(stderr, "dbftool: unknown command %s\n", argv[1]);
  usage();
  return 2;
}

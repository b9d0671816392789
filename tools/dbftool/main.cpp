// dbftool: command-line access to the table engine, one command per file.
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

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0) {
    usage();
    return argc < 2 ? 2 : 0;
  }
  for (const auto& c : dbftool::commands()) {
    if (std::strcmp(c.name, argv[1]) == 0) {
      dbftool::Args args(argv + 2, argv + argc);
      return c.run(args);
    }
  }
  std::fprintf(stderr, "dbftool: unknown command %s\n", argv[1]);
  usage();
  return 2;
}

#pragma once
// Command registry of dbftool. Each command lives in its own cmd_*.cpp and
// registers itself with DBFTOOL_COMMAND; main.cpp only dispatches.
//
// dump is built to be extended from other files without touching it:
//  - DBFTOOL_DUMP_OPTION registers an option ("--index", "--filter"...); its
//    value lands in DumpOptions::extra under the option's name;
//  - a record source registered with DBFTOOL_DUMP_SOURCE may replace the
//    natural order (first one that returns non-null wins);
//  - a filter registered with DBFTOOL_DUMP_FILTER may skip records.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace dbf {
class Table;
}

namespace dbftool {

using Args = std::vector<std::string>;

struct Command {
  const char* name;
  const char* usage;   // one line: "info FILE"
  int (*run)(const Args& args);  // args after the command name; returns the exit code
};

std::vector<Command>& commands();

struct CommandRegistrar {
  explicit CommandRegistrar(const Command& c) { commands().push_back(c); }
};

#define DBFTOOL_CAT2(a, b) a##b
#define DBFTOOL_CAT(a, b) DBFTOOL_CAT2(a, b)
#define DBFTOOL_COMMAND(name, usage, fn) \
  static ::dbftool::CommandRegistrar DBFTOOL_CAT(dbftoolCommand_, __LINE__)({name, usage, fn})

// ---- dump extensions ----
struct DumpOptions {
  std::string file;
  int codePage = 0;          // 866 or 1251; 0 = the table's own
  int64_t limit = -1;        // -1 = all records
  std::map<std::string, std::string> extra;  // registered options by name ("--tag" -> "NAME")
};

struct DumpOption {
  const char* name;          // "--index"
  bool takesValue;
  const char* help;
};

// Yields record numbers in the order to dump; 0 ends.
class RecordSequence {
 public:
  virtual ~RecordSequence() = default;
  virtual uint32_t next() = 0;
};

using SequenceFactory =
    std::function<std::unique_ptr<RecordSequence>(dbf::Table& table, const DumpOptions& options)>;
// Returns an empty function when the filter does not apply to these options.
using FilterFactory =
    std::function<std::function<bool(dbf::Table& table)>(dbf::Table& table, const DumpOptions& options)>;

std::vector<DumpOption>& dumpOptions();
std::vector<SequenceFactory>& dumpSources();
std::vector<FilterFactory>& dumpFilters();

struct DumpOptionRegistrar {
  explicit DumpOptionRegistrar(const DumpOption& o) { dumpOptions().push_back(o); }
};
struct DumpSourceRegistrar {
  explicit DumpSourceRegistrar(SequenceFactory f) { dumpSources().push_back(std::move(f)); }
};
struct DumpFilterRegistrar {
  explicit DumpFilterRegistrar(FilterFactory f) { dumpFilters().push_back(std::move(f)); }
};

#define DBFTOOL_DUMP_OPTION(name, takesValue, help) \
  static ::dbftool::DumpOptionRegistrar DBFTOOL_CAT(dbftoolDumpOpt_, __LINE__)({name, takesValue, help})
#define DBFTOOL_DUMP_SOURCE(factory) \
  static ::dbftool::DumpSourceRegistrar DBFTOOL_CAT(dbftoolDumpSrc_, __LINE__)(factory)
#define DBFTOOL_DUMP_FILTER(factory) \
  static ::dbftool::DumpFilterRegistrar DBFTOOL_CAT(dbftoolDumpFlt_, __LINE__)(factory)

// Shared helpers for commands.
// Opens a table read-only and shared; prints the error and returns null on failure.
std::unique_ptr<dbf::Table> openForReading(const std::string& path);
// A field's value as one line of UTF-8: code page converted, tab, newline,
// carriage return and backslash escaped (\t \n \r \\), NULL as \N, binary
// values as 0x hex, an unreadable memo as [ошибка: text].
std::string fieldForOutput(dbf::Table& table, size_t fieldIndex, int codePage);
std::string escapeText(const std::string& utf8);

}  // namespace dbftool

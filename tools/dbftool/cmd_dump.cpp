// dbftool dump FILE [--cp 866|1251] [--limit N]: one record a line,
// tab-separated UTF-8: record number, "*" for a deleted record or a blank,
// then every visible field as text (see fieldForOutput).
#include <cstdio>
#include <cstring>

#include "engine/table.h"
#include "tools/dbftool/commands.h"

namespace {

// Gives the record numbers 1, 2, … count in file order, then 0 on every later call. For count 3 it
// gives 1, 2, 3, 0, 0; for an empty table it gives 0 at once.
class NaturalOrder : public dbftool::RecordSequence {
 public:
  explicit NaturalOrder(uint32_t count) : count_(count) {}
  uint32_t next() override { return next_ <= count_ ? next_++ : 0; }

 private:
  uint32_t count_;
  // Starts at 1 because record numbers begin at 1 and 0 is reserved to end the sequence.
  uint32_t next_ = 1;
};

// Lists the options other files have registered, so help grows with them. Returns 2, the usage
// exit status.
int dumpUsage() {
  std::string extra;
  for (const auto& o : dbftool::dumpOptions()) {
    extra += " [";
    extra += o.name;
    if (o.takesValue) extra += " VALUE";
    extra += "]";
  }
  std::fprintf(stderr, "usage: dbftool dump FILE [--cp 866|1251] [--limit N]%s\n", extra.c_str());
  return 2;
}

int runDump(const dbftool::Args& args) {
  dbftool::DumpOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--cp" && i + 1 < args.size()) {
      o.codePage = std::atoi(args[++i].c_str());
      if (o.codePage != 866 && o.codePage != 1251) return dumpUsage();
    } else if (a == "--limit" && i + 1 < args.size()) {
      char* end = nullptr;
      o.limit = std::strtoll(args[++i].c_str(), &end, 10);
      // Rejects trailing characters such as "10x" and negative counts.
      if (!end || *end || o.limit < 0) return dumpUsage();
    } else if (a.rfind("--", 0) == 0) {
      bool known = false;
      // Options are matched by exact name. A repeated option overwrites the earlier value in
      // extra.
      for (const auto& opt : dbftool::dumpOptions()) {
        if (a != opt.name) continue;
        known = true;
        if (opt.takesValue) {
          if (i + 1 >= args.size()) return dumpUsage();
          o.extra[a] = args[++i];
        } else {
          o.extra[a] = "";
        }
      }
      if (!known) return dumpUsage();
    } else if (o.file.empty()) {
      o.file = a;
    } else {
      return dumpUsage();
    }
  }
  if (o.file.empty()) return dumpUsage();
  auto t = dbftool::openForReading(o.file);
  if (!t) return 1;
  try {
    std::unique_ptr<dbftool::RecordSequence> seq;
    // The first source that returns non-null decides the order; the others are not asked.
    for (const auto& make : dbftool::dumpSources())
      if ((seq = make(*t, o))) break;
    if (!seq) seq = std::make_unique<NaturalOrder>(t->recordCount());
    std::vector<std::function<bool(dbf::Table&)>> filters;
    for (const auto& make : dbftool::dumpFilters())
      if (auto f = make(*t, o)) filters.push_back(std::move(f));
    const std::vector<size_t> visible = t->visibleFields();
    std::string line;
    int64_t shown = 0;
    // The limit is tested before next(), so the sequence is not advanced past the last record
    // shown, and --limit 0 prints nothing.
    for (uint32_t r; (o.limit < 0 || shown < o.limit) && (r = seq->next()) != 0;) {
      t->goTo(r);
      bool keep = true;
      for (auto& f : filters)
        if (!f(*t)) {
          keep = false;
          break;
        }
      // Records a filter skips do not count towards the limit.
      if (!keep) continue;
      line = std::to_string(r);
      line += '\t';
      // The first byte of a record is its deletion mark.
      line += t->recordBuffer()[0] == '*' ? '*' : ' ';
      for (size_t i : visible) {
        line += '\t';
        line += dbftool::fieldForOutput(*t, i, o.codePage);
      }
      line += '\n';
      std::fwrite(line.data(), 1, line.size(), stdout);
      ++shown;
    }
  } catch (const dbf::EngineError& e) {
    // Flushes the lines already written before the error goes to stderr.
    std::fflush(stdout);
    std::fprintf(stderr, "dbftool: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace

DBFTOOL_COMMAND("dump", "dump FILE [--cp 866|1251] [--limit N]", runDump);

// dbftool index / seek, and the --index / --tag options of dump:
//   dbftool index FILE --ntx OUT --expr E [--for F] [--unique] [--descending]
//   dbftool index FILE --cdx OUT --tag T --expr E [--for F] [--unique] [--descending]
//   dbftool dump FILE --index X [--tag T]        records in index order
//   dbftool seek FILE --index X [--tag T] [--soft] KEY
// Expressions and keys are given in UTF-8 and turned into the table's code
// page before the engine sees them.
#include <cstdio>
#include <cstring>

#include "engine/index.h"
#include "engine/table.h"
#include "engine/table_rewrite.h"
#include "tools/dbftool/codepage.h"
#include "tools/dbftool/commands.h"

namespace {

// UTF-8 to the table's code page; characters the code page lacks become '?'.
std::string toTable(const std::string& utf8, dbf::CharType ct) {
  const char16_t* table = ct == dbf::CharType::ANSI ? dbftool::kCp1251 : dbftool::kCp866;
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    uint8_t c = uint8_t(utf8[i]);
    char32_t u;
    size_t n;
    if (c < 0x80) {
      u = c;
      n = 1;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      u = char32_t(((c & 0x1F) << 6) | (uint8_t(utf8[i + 1]) & 0x3F));
      n = 2;
    } else if ((c & 0xF0) == 0xE0 && i + 2 < utf8.size()) {
      u = char32_t(((c & 0x0F) << 12) | ((uint8_t(utf8[i + 1]) & 0x3F) << 6) | (uint8_t(utf8[i + 2]) & 0x3F));
      n = 3;
    } else {
      // A character beyond the code page's reach (or a broken sequence)
      // becomes one '?', not one per byte.
      out += '?';
      do ++i;
      while (i < utf8.size() && (uint8_t(utf8[i]) & 0xC0) == 0x80);
      continue;
    }
    i += n;
    if (u < 0x80) {
      out += char(u);
      continue;
    }
    char mapped = '?';
    for (int k = 0; k < 128; ++k)
      if (table[k] == u) {
        mapped = char(0x80 + k);
        break;
      }
    out += mapped;
  }
  return out;
}

int indexUsage() {
  std::fprintf(stderr,
               "usage: dbftool index FILE --ntx OUT --expr E [--for F] [--unique] [--descending]\n"
               "       dbftool index FILE --cdx OUT --tag T --expr E [--for F] [--unique] [--descending]\n");
  return 2;
}

int runIndex(const dbftool::Args& args) {
  std::string file, ntx, cdx, tag, expr, cond;
  bool unique = false, descending = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& dst) {
      if (i + 1 >= args.size()) return false;
      dst = args[++i];
      return true;
    };
    if (a == "--ntx") {
      if (!value(ntx)) return indexUsage();
    } else if (a == "--cdx") {
      if (!value(cdx)) return indexUsage();
    } else if (a == "--tag") {
      if (!value(tag)) return indexUsage();
    } else if (a == "--expr") {
      if (!value(expr)) return indexUsage();
    } else if (a == "--for") {
      if (!value(cond)) return indexUsage();
    } else if (a == "--unique") {
      unique = true;
    } else if (a == "--descending") {
      descending = true;
    } else if (a.rfind("--", 0) == 0 || !file.empty()) {
      return indexUsage();
    } else {
      file = a;
    }
  }
  if (file.empty() || expr.empty() || ntx.empty() == cdx.empty() || (!cdx.empty() && tag.empty())) return indexUsage();
  try {
    // The keys are taken from the records as they are: another program that
    // has the table open could append or change records meanwhile, and the
    // index would lack their keys. Nothing of the table is written.
    dbf::OpenOptions o;
    o.readOnly = true;
    std::unique_ptr<dbf::Table> t = dbf::openExclusive(file, o);
    dbf::IndexSet set(*t);
    std::string e = toTable(expr, t->charType()), f = toTable(cond, t->charType());
    uint64_t keys;
    if (!ntx.empty()) keys = set.createNtx(ntx, e, f, unique, descending).tag(0).keyCount();
    else keys = set.createCdxTag(cdx, tag, e, f, unique, descending).keyCount();
    std::printf("keys: %llu\n", static_cast<unsigned long long>(keys));
  } catch (const dbf::EngineError& e) {
    std::fprintf(stderr, "dbftool: %s\n", e.what());
    return 1;
  }
  return 0;
}

// Opens the index for a table and chooses the tag (the first one by default).
dbf::IndexTag* chooseTag(dbf::IndexSet& set, const std::string& index, const std::string& tag) {
  dbf::IndexFile& f = set.open(index);
  if (tag.empty()) {
    if (f.tagCount() == 0) throw dbf::EngineError(dbf::ErrIndexTag, "В индексном файле нет ни одного индекса");
    return set.setOrder(f.tag(0).info().name);
  }
  dbf::IndexTag* t = f.findTag(tag);
  if (!t) throw dbf::EngineError(dbf::ErrIndexTag, "Нет индекса с именем " + tag);
  return set.setOrder(t->info().name);
}

class IndexOrder : public dbftool::RecordSequence {
 public:
  IndexOrder(dbf::Table& t, const std::string& index, const std::string& tag) : set_(t) {
    tag_ = chooseTag(set_, index, tag);
  }
  uint32_t next() override {
    if (done_) return 0;
    uint32_t r = started_ ? tag_->next() : tag_->first();
    started_ = true;
    if (!r) done_ = true;
    return r;
  }

 private:
  dbf::IndexSet set_;
  dbf::IndexTag* tag_ = nullptr;
  bool started_ = false, done_ = false;
};

DBFTOOL_DUMP_OPTION("--index", true, "index file to dump the records in its order");
DBFTOOL_DUMP_OPTION("--tag", true, "tag of the index file (the first one by default)");
DBFTOOL_DUMP_SOURCE([](dbf::Table& t, const dbftool::DumpOptions& o) -> std::unique_ptr<dbftool::RecordSequence> {
  auto it = o.extra.find("--index");
  if (it == o.extra.end()) return nullptr;
  auto tag = o.extra.find("--tag");
  return std::make_unique<IndexOrder>(t, it->second, tag == o.extra.end() ? std::string() : tag->second);
});

int seekUsage() {
  std::fprintf(stderr, "usage: dbftool seek FILE --index X [--tag T] [--soft] KEY\n");
  return 2;
}

// Prints "found RECNO", "not found RECNO" (soft seek: the next key's record)
// or "not found" (no record).
int runSeek(const dbftool::Args& args) {
  std::string file, index, tag, key;
  bool soft = false, haveKey = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--index" && i + 1 < args.size()) index = args[++i];
    else if (a == "--tag" && i + 1 < args.size()) tag = args[++i];
    else if (a == "--soft") soft = true;
    else if (a.rfind("--", 0) == 0 && a != "--") return seekUsage();
    else if (file.empty()) file = a;
    else if (!haveKey) {
      key = a;
      haveKey = true;
    } else return seekUsage();
  }
  if (file.empty() || index.empty() || !haveKey) return seekUsage();
  auto t = dbftool::openForReading(file);
  if (!t) return 1;
  try {
    dbf::IndexSet set(*t);
    dbf::IndexTag* tg = chooseTag(set, index, tag);
    uint32_t r = tg->seekText(toTable(key, t->charType()), soft);
    if (tg->found()) std::printf("found %u\n", r);
    else if (r) std::printf("not found %u\n", r);
    else std::printf("not found\n");
    return tg->found() ? 0 : 3;
  } catch (const dbf::EngineError& e) {
    std::fprintf(stderr, "dbftool: %s\n", e.what());
    return 1;
  }
}

}  // namespace

DBFTOOL_COMMAND("index", "index FILE (--ntx OUT | --cdx OUT --tag T) --expr E [--for F] [--unique] [--descending]",
                runIndex);
DBFTOOL_COMMAND("seek", "seek FILE --index X [--tag T] [--soft] KEY", runSeek);

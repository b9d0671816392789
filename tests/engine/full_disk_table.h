#pragma once
// The table the full-disk tests of the engine and of the editor start from,
// and how they look at what a failure left: every file's bytes, every record,
// every tag walked against the records.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/expr.h"
#include "engine/fileio.h"
#include "engine/index.h"
#include "engine/table.h"
#include "tests/disk_limit.h"
#include "tests/engine/test_table_util.h"

namespace fulldisk {

namespace fs = std::filesystem;
using namespace dbf;
using tabletest::field;

using orvtest::DiskGuard;

inline const char* kindName(TableKind k) { return k == TableKind::NTX ? "NTX" : "CDX"; }

// The NTX files of the Clipper table; a FoxPro table has its structural CDX.
inline std::vector<std::string> indexFilesOf(const std::string& folder, TableKind kind) {
  if (kind != TableKind::NTX) return {};
  return {folder + "/name.ntx", folder + "/amt.ntx"};
}

// NAME C(20), AMOUNT N(10,2), BDATE D, ACTIVE L, NOTES M; `records` records
// with Cyrillic names (code page 866), memos on every fourth, every sixth deleted;
// tags NAME (NAME FOR ACTIVE) and AMTD (AMOUNT DESCENDING), in the
// structural CDX or in name.ntx and amt.ntx.
inline void buildTable(const std::string& folder, TableKind kind, int records = 40) {
  const std::string path = folder + "/t.dbf";
  Table::create(path, kind,
                {field("NAME", 'C', 20), field("AMOUNT", 'N', 10, 2), field("BDATE", 'D', 8), field("ACTIVE", 'L', 1),
                 field("NOTES", 'M', 10)},
                CharType::OEM);
  auto t = Table::open(path, {kind, CharType::OEM, true, false});
  const char* names[] = {"\x88\xA2\xA0\xAD\xAE\xA2", "\x8F\xA5\xE2\xE0\xAE\xA2", "\x91\xA8\xA4\xAE\xE0\xAE\xA2",
                         "\x8A\xAE\xA7\xAB\xAE\xA2"};
  for (int i = 1; i <= records; ++i) {
    t->appendBlank();
    t->setString(0, std::string(names[i % 4]) + " " + std::to_string(i * 7 % 40));
    t->setString(1, std::to_string(i * 137 % 1000) + "." + std::to_string(10 + i % 90));
    t->setString(2, "2024" + std::string(i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1) + "15");
    t->setBool(3, i % 3 != 0);
    if (i % 4 == 0) t->setMemo(4, std::string(size_t(i) * 9, char('a' + i % 26)));
    t->post();
    if (i % 6 == 0) t->deleteCurrent();
  }
  IndexSet set(*t);
  if (kind == TableKind::NTX) {
    set.createNtx(folder + "/name.ntx", "NAME", "ACTIVE", false, false);
    set.createNtx(folder + "/amt.ntx", "AMOUNT", "", false, true);
  } else {
    set.createCdxTag(folder + "/t.cdx", "NAME", "NAME", "ACTIVE", false, false);
    set.createCdxTag(folder + "/t.cdx", "AMTD", "AMOUNT", "", false, true);
  }
}

// Every file of the folder with its bytes, hidden temporary files included;
// the restructure's copies of the old table (".bak") left out.
inline std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bak") == 0) continue;
    out[name] = e.is_directory() ? std::string("<folder>") : fileio::readFile(e.path().string());
  }
  return out;
}

// The names of the files that differ between two snapshots ("" when none):
// short enough to read in a failed check.
inline std::string differences(const std::map<std::string, std::string>& a,
                               const std::map<std::string, std::string>& b) {
  std::string out;
  for (const auto& [name, bytes] : a) {
    auto it = b.find(name);
    if (it == b.end()) out += " -" + name;
    else if (it->second != bytes) out += " ~" + name;
  }
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) out += " +" + name;
  return out;
}

inline std::vector<std::string> namesOf(const std::map<std::string, std::string>& files) {
  std::vector<std::string> out;
  for (const auto& [name, bytes] : files) out.push_back(name);
  return out;
}

// Every record as text, field by field (memo contents included), with its mark.
inline std::vector<std::vector<std::string>> dump(const std::string& path, TableKind kind) {
  auto t = Table::open(path, {kind, CharType::OEM, false, true});
  std::vector<std::vector<std::string>> out;
  std::vector<uint8_t> buf(t->recordLength());
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    t->readRecord(r, buf.data());
    BufferRecord rec(*t, buf.data(), r);
    std::vector<std::string> row{rec.isDeleted() ? "*" : " "};
    for (size_t i = 0; i < t->fields().size(); ++i) row.push_back(fieldText(rec, i));
    out.push_back(std::move(row));
  }
  return out;
}

inline std::unique_ptr<IndexSet> openIndexes(Table& t, const std::string& folder) {
  std::unique_ptr<IndexSet> set = openStructuralIndex(t);
  if (!set) set = std::make_unique<IndexSet>(t);
  for (const std::string& f : indexFilesOf(folder, t.kind()))
    if (fs::exists(f)) set->open(f);
  return set;
}

// Walks every tag of the table's indexes from the files: each must hold
// exactly one key for every record its condition takes. Returns the tag names.
inline std::vector<std::string> walkTags(const std::string& folder, TableKind kind) {
  auto t = Table::open(folder + "/t.dbf", {kind, CharType::OEM, false, true});
  std::unique_ptr<IndexSet> set = openIndexes(*t, folder);
  EXPECT_EQ(set->verify(), "");
  std::vector<std::string> names;
  std::vector<uint8_t> buf(t->recordLength());
  for (TagRef ref : set->tags()) {
    const TagInfo& info = ref.tag->info();
    names.push_back(info.name);
    uint64_t matching = t->recordCount();
    if (!info.condition.empty()) {
      const Expression cond = Expression::compile(info.condition, t->fields(), t->charType());
      matching = 0;
      for (uint32_t r = 1; r <= t->recordCount(); ++r) {
        t->readRecord(r, buf.data());
        if (cond.matches(BufferRecord(*t, buf.data(), r))) ++matching;
      }
    }
    EXPECT_EQ(ref.tag->keyCount(), matching) << info.name;
  }
  return names;
}

}  // namespace fulldisk

// Appending the records of one table to another by field position: values
// that the target cannot take whole stop the run with the field named, and a
// write that fails at any point leaves the table and its indexes in step.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/fileio.h"
#include "engine/index.h"
#include "engine/ops.h"
#include "engine/table.h"
#include "tests/engine/test_table_util.h"

using namespace dbf;
using tabletest::field;
using tabletest::heldPastEnd;

namespace {

struct HookGuard {
  ~HookGuard() { fileio::setFailureHook({}); }
};

void fill(Table& t, const std::vector<std::vector<std::string>>& rows) {
  for (const auto& row : rows) {
    t.appendBlank();
    for (size_t i = 0; i < row.size(); ++i) t.setString(i, row[i]);
    t.post();
  }
}

std::string make(const tabletest::TempDir& dir, const char* name, TableKind kind, const FieldList& fields,
                 const std::vector<std::vector<std::string>>& rows) {
  const std::string p = dir.file(name);
  Table::create(p, kind, fields, CharType::OEM);
  auto t = Table::open(p, {kind, CharType::OEM, true, false});
  fill(*t, rows);
  t->close();
  return p;
}

std::vector<std::string> column(const Table& t, size_t field) {
  std::vector<std::string> out;
  std::vector<uint8_t> buf(t.recordLength());
  for (uint32_t r = 1; r <= t.recordCount(); ++r) {
    t.readRecord(r, buf.data());
    out.push_back(fieldText(BufferRecord(t, buf.data(), r), field));
  }
  return out;
}

// "" when the bytes are the same, else where they part (short enough for a
// failed check to read).
std::string firstDifference(const std::string& now, const std::string& was) {
  size_t at = 0;
  while (at < now.size() && at < was.size() && now[at] == was[at]) ++at;
  if (at == now.size() && at == was.size()) return "";
  return "differ from byte " + std::to_string(at) + " (" + std::to_string(was.size()) + " bytes, now " +
         std::to_string(now.size()) + ")";
}

std::vector<uint32_t> all(const Table& t) {
  std::vector<uint32_t> r(t.recordCount());
  for (uint32_t i = 0; i < r.size(); ++i) r[i] = i + 1;
  return r;
}

// ---- Values the target cannot take whole -------------------------------------

TEST(AppendValues, AValueThatDoesNotFitStopsTheRunAtItsRecord) {
  tabletest::TempDir dir;
  struct Case {
    const char* what;
    FieldDef from, to;
    std::string fits, refused, stored;
  } cases[] = {
      {"number too wide", field("AMOUNT", 'N', 15, 2), field("AMOUNT", 'N', 10, 2), "1234567.89", "123456789012.34",
       "1234567.89"},
      {"number with more decimals", field("AMOUNT", 'N', 10, 3), field("AMOUNT", 'N', 10, 2), "1.250", "1.255", "1.25"},
      {"float too wide", field("RATE", 'F', 12, 1), field("RATE", 'F', 5, 1), "99.5", "123456.5", "99.5"},
      {"text too long", field("NAME", 'C', 20), field("NAME", 'C', 5), "Bob  ", "Alexander", "Bob"},
      {"integer from a fraction", field("QTY", 'N', 6, 1), field("QTY", 'I', 4), "12.0", "12.5", "12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string src = make(dir, "src.dbf", TableKind::VFP, {field("ID", 'N', 3), c.from},
                                 {{"1", c.fits}, {"2", c.refused}, {"3", c.fits}});
    const std::string dst = make(dir, "dst.dbf", TableKind::VFP, {field("ID", 'N', 3), c.to}, {{"0", ""}});
    auto s = Table::open(src, {TableKind::VFP, CharType::OEM, false, true});
    auto d = Table::open(dst, {TableKind::VFP, CharType::OEM, true, false});
    try {
      appendByPosition(*s, *d, all(*s));
      ADD_FAILURE() << "the run went through";
    } catch (const FieldWriteError& e) {
      EXPECT_EQ(e.code(), ErrFieldValue);
      EXPECT_EQ(e.sourceField(), 1u);
      EXPECT_EQ(e.targetField(), 1u);
    }
    d->close();
    auto back = Table::open(dst);
    // The record before stays, the refused one and those after it are not there.
    EXPECT_EQ(column(*back, 0), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(column(*back, 1).back(), c.stored);
  }
}

TEST(AppendValues, NarrowerFieldsTakeValuesThatFitUnchanged) {
  tabletest::TempDir dir;
  const std::string src = make(dir, "src.dbf", TableKind::CDX,
                               {field("AMOUNT", 'N', 15, 2), field("NAME", 'C', 20), field("DAY", 'D', 8)},
                               {{"-12345.60", "\x88\xA2\xA0\xAD   ", "20261212"}, {"", "", ""}, {"0.5", "abcde", "19991231"}});
  const std::string dst = make(dir, "dst.dbf", TableKind::CDX,
                               {field("AMOUNT", 'N', 9, 2), field("NAME", 'C', 5), field("DAY", 'D', 8)}, {});
  auto s = Table::open(src, {TableKind::CDX, CharType::OEM, false, true});
  auto d = Table::open(dst, {TableKind::CDX, CharType::OEM, true, false});
  EXPECT_EQ(appendByPosition(*s, *d, all(*s)), 3u);
  EXPECT_EQ(column(*d, 0), (std::vector<std::string>{"-12345.60", "", "0.50"}));
  EXPECT_EQ(column(*d, 1), (std::vector<std::string>{"\x88\xA2\xA0\xAD", "", "abcde"}));
  EXPECT_EQ(column(*d, 2), (std::vector<std::string>{"20261212", "", "19991231"}));
}

// ---- A write that fails partway -----------------------------------------------

// What a disk that fails at the n-th write looks like to the engine: a
// write that throws (the test hook), or a disk that fills there, with space
// set aside ahead or where it cannot be (a network share).
enum class Disk { Failing, Full, FullNoReserve };

struct DiskOff {
  ~DiskOff() {
    fileio::setFailureHook({});
    fileio::setFullDisk(-1, false);
  }
};

void failAt(Disk disk, int n) {
  if (disk == Disk::Failing) {
    auto writes = std::make_shared<int>(0);
    fileio::setFailureHook([writes, n](fileio::IoOp op) {
      if (op == fileio::IoOp::Write && ++*writes == n) throw EngineError(ErrIo, "Нет места на диске");
    });
  } else {
    fileio::setFullDisk(n, disk == Disk::FullNoReserve);
  }
}

void diskWhole() {
  fileio::setFailureHook({});
  fileio::setFullDisk(-1, false);
}

// The table and every tag of its indexes in step: each tag walks with as many
// keys as records it takes, each key its record's.
void expectInStep(Table& t, IndexSet& set, uint32_t records) {
  EXPECT_EQ(t.recordCount(), records);
  EXPECT_EQ(set.verify(), "");
  uint32_t active = 0;
  std::vector<uint8_t> buf(t.recordLength());
  for (uint32_t r = 1; r <= t.recordCount(); ++r) {
    t.readRecord(r, buf.data());
    active += fieldBool(BufferRecord(t, buf.data(), r), 2) ? 1 : 0;
  }
  for (const TagRef& ref : set.tags()) {
    const bool filtered = !ref.tag->info().condition.empty();
    EXPECT_EQ(ref.tag->keyCount(), filtered ? active : records) << ref.tag->info().name;
  }
}

// The records of a table with a memo field and two indexes (a structural
// CDX with a FOR tag, or two NTX files) get the records of another table
// appended, with memo values; the disk fails at the n-th write, for every n
// until the run gets through, in exclusive and shared use. Whatever n, the
// table keeps a prefix of the appended records, its memo values readable,
// every index holds exactly their keys, and no space stays set aside past
// the end of the table. Nothing else stays: when no record was appended,
// every file is as it was, byte for byte (the last-update date and the memo
// file's free block too); otherwise the table and its memo file are those
// the same prefix appended without a failure gives.
TEST(AppendFailure, EveryWriteThatFailsLeavesTableAndIndexesInStep) {
  tabletest::TempDir dir;
  DiskOff off;
  const FieldList fields = {field("ID", 'N', 6), field("NAME", 'C', 24), field("ACTIVE", 'L', 1), field("NOTES", 'M', 10)};
  std::vector<std::vector<std::string>> base, more;
  for (int i = 0; i < 40; ++i)
    base.push_back({std::to_string(i), "base " + std::to_string(i * 7919 % 1000), i % 3 ? "T" : "F", "b" + std::to_string(i)});
  for (int i = 0; i < 30; ++i)
    more.push_back({std::to_string(1000 + i), "more " + std::to_string(i * 104729 % 997), i % 4 ? "T" : "F",
                    i % 3 ? "" : std::string(150 + i, char('a' + i % 26))});
  const struct {
    const char* name;
    TableKind kind;
  } kinds[] = {{"cdx", TableKind::CDX}, {"ntx", TableKind::NTX}};
  const struct {
    const char* name;
    Disk disk;
  } disks[] = {{"failing", Disk::Failing}, {"full", Disk::Full}, {"full, no reserve", Disk::FullNoReserve}};
  for (const auto& k : kinds) {
    tabletest::TempDir kd;
    const std::string src = make(kd, "src.dbf", k.kind, fields, more);
    const std::string orig = make(kd, "orig.dbf", k.kind, fields, base);
    std::vector<std::string> ntx;
    {
      auto t = Table::open(orig, {k.kind, CharType::OEM, true, false});
      IndexSet set(*t);
      if (k.kind == TableKind::CDX) {
        set.createCdxTag(kd.file("orig.cdx"), "NAME", "NAME", "ACTIVE", false, false);
        set.createCdxTag(kd.file("orig.cdx"), "ID", "STR(ID,6)+NAME", "", false, true);
      } else {
        set.createNtx(kd.file("name.ntx"), "UPPER(NAME)", "", false, false);
        set.createNtx(kd.file("id.ntx"), "ID", "", false, true);
        ntx = {"name.ntx", "id.ntx"};
      }
    }
    // Last changed on 3 February 2001, not today.
    {
      std::string b = tabletest::readAll(orig);
      b.replace(1, 3, "\x65\x02\x03");
      tabletest::writeAll(orig, b);
    }
    const std::string memoExt = k.kind == TableKind::CDX ? ".fpt" : ".dbt";
    auto filesOf = [&](const tabletest::TempDir& d, const char* stem) {
      std::map<std::string, std::string> out;
      for (const std::string ext : {".dbf", ".cdx", memoExt.c_str()}) {
        const std::string f = d.file(std::string(stem) + ext);
        if (std::filesystem::exists(f)) out[ext] = tabletest::readAll(f);
      }
      for (const std::string& x : ntx) out[x] = tabletest::readAll(d.file(x));
      return out;
    };
    const std::map<std::string, std::string> original = filesOf(kd, "orig");
    // The table and memo file of the first `n` records appended whole.
    std::map<uint32_t, std::pair<std::string, std::string>> prefixes;
    auto prefix = [&](uint32_t n) {
      if (!prefixes.count(n)) {
        tabletest::TempDir pd;
        copyTable(orig, pd.file("p.dbf"));
        auto s = Table::open(src, {k.kind, CharType::OEM, false, true});
        auto t = Table::open(pd.file("p.dbf"), {k.kind, CharType::OEM, true, false});
        std::vector<uint32_t> first = all(*s);
        first.resize(n);
        appendByPosition(*s, *t, first);
        t->close();
        prefixes[n] = {tabletest::readAll(pd.file("p.dbf")), tabletest::readAll(pd.file("p" + memoExt))};
      }
      return prefixes[n];
    };
    const std::string tablePath = dir.file("t.dbf");
    auto openIndexes = [&](Table& t) {
      std::unique_ptr<IndexSet> set = k.kind == TableKind::CDX ? openStructuralIndex(t) : std::make_unique<IndexSet>(t);
      for (const std::string& n : ntx) set->open(dir.file(n));
      return set;
    };
    for (const auto& d : disks) {
      for (bool exclusive : {true, false}) {
        bool failed = true;
        int n = d.disk == Disk::Failing ? 1 : 0;
        for (; failed && n < 5000; ++n) {
          SCOPED_TRACE(std::string(k.name) + ", " + d.name + (exclusive ? ", exclusive" : ", shared") + ", write " +
                       std::to_string(n));
          for (const char* ext : {".dbf", ".cdx", ".fpt", ".dbt"}) {
            const std::string from = kd.file(std::string("orig") + ext);
            if (std::filesystem::exists(from))
              std::filesystem::copy_file(from, dir.file(std::string("t") + ext),
                                         std::filesystem::copy_options::overwrite_existing);
          }
          for (const std::string& x : ntx)
            std::filesystem::copy_file(kd.file(x), dir.file(x), std::filesystem::copy_options::overwrite_existing);
          failed = false;
          {
            auto s = Table::open(src, {k.kind, CharType::OEM, false, true});
            auto t = Table::open(tablePath, {k.kind, CharType::OEM, exclusive, false});
            auto set = openIndexes(*t);
            ASSERT_TRUE(set);
            failAt(d.disk, n);
            try {
              appendByPosition(*s, *t, all(*s));
            } catch (const EngineError& e) {
              failed = true;
              if (d.disk == Disk::Failing) EXPECT_EQ(e.code(), ErrIo) << e.text();
              else EXPECT_NE(e.text().find("нет места на диске"), std::string::npos) << e.text();
            }
            diskWhole();
            expectInStep(*t, *set, t->recordCount());
            set.reset();
            t->close();
          }
          // Read back from the files.
          auto t = Table::open(tablePath);
          ASSERT_GE(t->recordCount(), 40u);
          const uint32_t appended = t->recordCount() - 40;
          const std::vector<std::string> ids = column(*t, 0), notes = column(*t, 3);
          for (uint32_t i = 0; i < appended; ++i) {
            ASSERT_EQ(ids[40 + i], more[i][0]);
            ASSERT_EQ(notes[40 + i], more[i][3]);
          }
          auto set = openIndexes(*t);
          expectInStep(*t, *set, 40 + appended);
          EXPECT_LE(heldPastEnd(tablePath), 0) << "space set aside stays past the end of the table";
          if (!failed) {
            EXPECT_EQ(appended, 30u);
          }
          set.reset();
          t.reset();
          if (appended == 0) {
            const auto now = filesOf(dir, "t");
            for (const auto& [name, bytes] : original) EXPECT_EQ(firstDifference(now.at(name), bytes), "") << name;
          } else {
            const auto [table, memo] = prefix(appended);
            EXPECT_EQ(firstDifference(tabletest::readAll(tablePath), table), "");
            EXPECT_EQ(firstDifference(tabletest::readAll(dir.file("t" + memoExt)), memo), "")
                << "memo values of no record stay";
          }
          if (::testing::Test::HasFailure()) return;
        }
        EXPECT_FALSE(failed) << "the run never got through";
        EXPECT_GT(n, 3) << "the run failed at too few writes to say anything";
      }
    }
  }
}

// A Visual FoxPro table with an autoincrement field, a memo and a
// structural index gets 40 records appended on a disk that fails at the
// n-th write, for every n until the run gets through: the next value in the
// header counts only the records that stay, and when none stays every file
// is as it was, its last-update date and next value included.
TEST(AppendFailure, AVisualFoxProCounterCountsOnlyTheRecordsThatStay) {
  tabletest::TempDir dir, kd;
  DiskOff off;
  FieldList fields = {field("ID", 'I', 4, 0, 0x0C), field("NAME", 'C', 20), field("NOTES", 'M', 4)};
  fields[0].autoIncNext = 1;
  fields[0].autoIncStep = 1;
  std::vector<std::vector<std::string>> base, more;
  for (int i = 0; i < 5; ++i) base.push_back({"", "base " + std::to_string(i), "b"});
  for (int i = 0; i < 40; ++i) more.push_back({"", "more " + std::to_string(i * 37 % 40), i % 3 ? "" : "memo " + std::to_string(i)});
  const std::string src = make(kd, "src.dbf", TableKind::VFP, fields, more);
  const std::string orig = make(kd, "orig.dbf", TableKind::VFP, fields, base);
  {
    auto t = Table::open(orig, {TableKind::VFP, CharType::OEM, true, false});
    IndexSet(*t).createCdxTag(kd.file("orig.cdx"), "NAME", "NAME", "", false, false);
  }
  {
    std::string b = tabletest::readAll(orig);
    b.replace(1, 3, "\x65\x02\x03");
    tabletest::writeAll(orig, b);
  }
  auto nextValue = [](const std::string& table) {
    const std::string b = tabletest::readAll(table);
    return uint32_t(uint8_t(b[32 + 19])) | uint32_t(uint8_t(b[32 + 20])) << 8;
  };
  ASSERT_EQ(nextValue(orig), 6u);
  for (const Disk disk : {Disk::Failing, Disk::Full, Disk::FullNoReserve}) {
    for (bool exclusive : {true, false}) {
      bool failed = true;
      int n = disk == Disk::Failing ? 1 : 0;
      for (; failed && n < 2000; ++n) {
        SCOPED_TRACE(std::string(disk == Disk::Failing ? "failing" : disk == Disk::Full ? "full" : "full, no reserve") +
                     (exclusive ? ", exclusive" : ", shared") + ", write " + std::to_string(n));
        for (const char* ext : {".dbf", ".cdx", ".fpt"})
          std::filesystem::copy_file(kd.file(std::string("orig") + ext), dir.file(std::string("t") + ext),
                                     std::filesystem::copy_options::overwrite_existing);
        uint32_t count = 0;
        {
          auto s = Table::open(src, {TableKind::VFP, CharType::OEM, false, true});
          auto t = Table::open(dir.file("t.dbf"), {TableKind::VFP, CharType::OEM, exclusive, false});
          auto set = openStructuralIndex(*t);
          failAt(disk, n);
          failed = false;
          try {
            appendByPosition(*s, *t, all(*s));
          } catch (const EngineError&) {
            failed = true;
          }
          diskWhole();
          count = t->recordCount();
          set.reset();
          t->close();
        }
        EXPECT_EQ(nextValue(dir.file("t.dbf")), 1 + count) << count << " records";
        if (count == 5) {
          for (const char* ext : {".dbf", ".cdx", ".fpt"})
            EXPECT_EQ(firstDifference(tabletest::readAll(dir.file(std::string("t") + ext)),
                                      tabletest::readAll(kd.file(std::string("orig") + ext))),
                      "")
                << ext;
        }
        if (::testing::Test::HasFailure()) return;
      }
      EXPECT_FALSE(failed) << "the run never got through";
      EXPECT_GT(n, 3) << "the run failed at too few writes to say anything";
    }
  }
}

// Space set aside ahead for buffered records stays within what the run
// still means to append, and is given back however the run ends: written,
// taken back, closed, or in shared use at the end of the run.
TEST(AppendSpace, SetAsideWithinTheRunAndGivenBackHoweverItEnds) {
  tabletest::TempDir dir;
  const FieldList fields = {field("ID", 'N', 6), field("NAME", 'C', 24)};
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 10; ++i) rows.push_back({std::to_string(i), "row " + std::to_string(i)});
  const std::string src = make(dir, "src.dbf", TableKind::CDX, fields, rows);
  const std::string p = dir.file("t.dbf");
  auto appendFive = [](Table& t) {
    std::string b = t.blankRecord();
    for (int i = 0; i < 5; ++i) t.appendRecord(reinterpret_cast<const uint8_t*>(b.data()));
  };
  const struct {
    const char* name;
    bool exclusive;
    std::function<void(Table&)> end;
  } cases[] = {
      {"taken back, exclusive", true, [](Table& t) { t.cutBack(10); }},
      {"taken back in a run", false, [](Table& t) { t.cutBack(10); t.endAppendRun(); }},
      {"written", true, [](Table& t) { t.flush(); }},
      {"end of a run", false, [](Table& t) { t.endAppendRun(); }},
      {"closed", true, [](Table& t) { t.close(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    copyTable(src, p);
    auto t = Table::open(p, {TableKind::CDX, CharType::OEM, c.exclusive, false});
    if (!c.exclusive) {
      ASSERT_TRUE(t->beginAppendRun());
    }
    appendFive(*t);
    c.end(*t);
    EXPECT_LE(heldPastEnd(p), 0);
    t->close();
    EXPECT_LE(heldPastEnd(p), 0);
  }
  // A run that says how many records it appends sets aside no more.
  copyTable(src, p);
  auto s = Table::open(src, {TableKind::CDX, CharType::OEM, false, true});
  auto t = Table::open(p, {TableKind::CDX, CharType::OEM, true, false});
  long long most = 0;
  appendByPosition(*s, *t, all(*s), [&](uint32_t) {
    most = std::max(most, heldPastEnd(p));
    return true;
  });
  EXPECT_LE(most, 64 * 1024) << "set aside for ten records";
  t->close();
  EXPECT_LE(heldPastEnd(p), 0);
}

// A record appended alone in shared use (a typed new row) whose write fails:
// neither the record nor its key is there, and the file reads as before.
TEST(AppendFailure, ASharedAppendThatFailsLeavesNoRecordAndNoKey) {
  tabletest::TempDir dir;
  HookGuard hooks;
  const FieldList fields = {field("ID", 'N', 6), field("NAME", 'C', 24)};
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 30; ++i) rows.push_back({std::to_string(i), "name " + std::to_string(i)});
  const std::string p = make(dir, "t.dbf", TableKind::CDX, fields, rows);
  {
    auto t = Table::open(p);
    IndexSet(*t).createCdxTag(dir.file("t.cdx"), "NAME", "NAME", "", false, false);
  }
  const std::string before = tabletest::readAll(p);
  for (int n : {1, 2}) {
    SCOPED_TRACE(n);
    auto t = Table::open(p);
    auto set = openStructuralIndex(*t);
    ASSERT_TRUE(set);
    int writes = 0;
    fileio::setFailureHook([&](fileio::IoOp op) {
      if (op == fileio::IoOp::Write && ++writes == n) throw EngineError(ErrIo, "Нет места на диске");
    });
    t->appendBlank();
    t->setString(1, "new one");
    EXPECT_THROW(t->post(), EngineError);
    fileio::setFailureHook({});
    t->cancel();
    EXPECT_EQ(t->recordCount(), 30u);
    EXPECT_EQ(set->verify(), "");
    EXPECT_EQ(set->findTag("NAME")->keyCount(), 30u);
    set.reset();
    t->close();
    EXPECT_EQ(tabletest::readAll(p), before);
  }
}

}  // namespace

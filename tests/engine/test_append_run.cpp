// Appending the records of one table to another by field position: values
// that the target cannot take whole stop the run with the field named, and a
// write that fails at any point leaves the table and its indexes in step.
#include <gtest/gtest.h>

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

// A table with a structural index of two tags (and, for shared use, an NTX
// file too) gets the records of another table appended; the disk fails at
// the n-th write. Whatever n, the table keeps a prefix of the appended
// records and every index holds exactly their keys.
TEST(AppendFailure, EveryWriteThatFailsLeavesTableAndIndexesInStep) {
  tabletest::TempDir dir;
  HookGuard hooks;
  const FieldList fields = {field("ID", 'N', 6), field("NAME", 'C', 24)};
  std::vector<std::vector<std::string>> base, more;
  for (int i = 0; i < 40; ++i) base.push_back({std::to_string(i), "base " + std::to_string(i * 7919 % 1000)});
  for (int i = 0; i < 60; ++i) more.push_back({std::to_string(1000 + i), "more " + std::to_string(i * 104729 % 997)});
  const std::string src = make(dir, "src.dbf", TableKind::CDX, fields, more);
  const std::string orig = make(dir, "orig.dbf", TableKind::CDX, fields, base);
  {
    auto t = Table::open(orig, {TableKind::CDX, CharType::OEM, true, false});
    IndexSet set(*t);
    set.createCdxTag(dir.file("orig.cdx"), "NAME", "NAME", "", false, false);
    set.createCdxTag(dir.file("orig.cdx"), "ID", "STR(ID,6)+NAME", "", false, true);
  }
  const std::string tablePath = dir.file("t.dbf");
  for (bool exclusive : {true, false}) {
    bool failed = true;
    for (int n = 1; failed && n < 2000; ++n) {
      SCOPED_TRACE((exclusive ? "exclusive, write " : "shared, write ") + std::to_string(n));
      copyTable(orig, tablePath);
      if (!exclusive) {
        auto t = Table::open(tablePath);
        IndexSet set(*t);
        set.createNtx(dir.file("t.ntx"), "UPPER(NAME)", "", false, false);
      }
      uint32_t appended = 0;
      failed = false;
      {
        auto s = Table::open(src, {TableKind::CDX, CharType::OEM, false, true});
        auto t = Table::open(tablePath, {TableKind::CDX, CharType::OEM, exclusive, false});
        auto set = openStructuralIndex(*t);
        ASSERT_TRUE(set);
        if (!exclusive) set->open(dir.file("t.ntx"));
        int writes = 0;
        fileio::setFailureHook([&](fileio::IoOp op) {
          if (op == fileio::IoOp::Write && ++writes == n) throw EngineError(ErrIo, "Нет места на диске");
        });
        try {
          appended = appendByPosition(*s, *t, all(*s), [&](uint32_t done) {
            appended = done;
            return true;
          });
        } catch (const EngineError& e) {
          failed = true;
          EXPECT_EQ(e.code(), ErrIo) << e.text();
        }
        fileio::setFailureHook({});
        EXPECT_EQ(t->recordCount(), 40 + appended);
        EXPECT_EQ(set->verify(), "");
        set.reset();
        t->close();
      }
      // Read back from the files.
      auto t = Table::open(tablePath);
      ASSERT_EQ(t->recordCount(), 40 + appended);
      const std::vector<std::string> ids = column(*t, 0);
      for (uint32_t i = 0; i < appended; ++i) ASSERT_EQ(ids[40 + i], std::to_string(1000 + i));
      IndexSet set(*t);
      set.openStructural(tablePath);
      if (!exclusive) set.open(dir.file("t.ntx"));
      EXPECT_EQ(set.verify(), "");
      EXPECT_EQ(set.findTag("NAME")->keyCount(), 40 + appended);
      if (!failed) {
        EXPECT_EQ(appended, 60u);
      }
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_FALSE(failed) << "the run never got through";
  }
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

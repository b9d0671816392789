// Filters over a table another xBase program wrote: the counts the cursor
// gives must agree with counts taken from the record bytes directly.
#include <gtest/gtest.h>

#include "fixture_guard.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/casemap.h"
#include "engine/cursor.h"
#include "engine/table.h"

namespace {

// One record decoded straight from its bytes, without the expression engine, to serve as the
// reference.
struct Row {
  bool deleted;
  std::string name;  // 866 bytes, trailing blanks kept
  double amount;
  std::string bdate;  // "YYYYMMDD" or blanks
  bool active;
  std::string notes;
};

// Expected strings are written in UTF-8 and converted here to 866 bytes so they can be compared
// with raw field bytes.
std::string oem(const char* utf8) { return dbf::casemap::fromUtf8(utf8, dbf::CharType::OEM); }

// Upper case of 866 written out by ranges, independent of the engine's tables.
std::string upper866(std::string s) {
  for (char& ch : s) {
    uint8_t c = uint8_t(ch);
    if (c >= 'a' && c <= 'z') c -= 32;
    else if (c >= 0xA0 && c <= 0xAF) c -= 0x20;
    else if (c >= 0xE0 && c <= 0xEF) c -= 0x50;
    else if (c == 0xF1) c = 0xF0;
    ch = char(c);
  }
  return s;
}

std::string rtrim(const std::string& s) {
  size_t n = s.find_last_not_of(' ');
  // A string of only blanks becomes empty.
  return n == std::string::npos ? std::string() : s.substr(0, n + 1);
}

// Reads all 1200 records raw into rows. For every filter, the cursor's count must equal a count
// from a hand-written predicate. This is checked both with deleted records shown and with them
// hidden.
TEST(ExprFixture, FilterCountsAgreeWithDirectReading) {
  ORV_NEED_FIXTURES();
  const std::string path = std::string(ORV_FIXTURES_DIR) + "/peer/cdx_test.dbf";
  dbf::OpenOptions opts;
  opts.readOnly = true;
  auto table = dbf::Table::open(path, opts);
  ASSERT_EQ(table->recordCount(), 1200u);
  const dbf::FieldList& f = table->fields();
  auto idx = [&](const char* n) { return size_t(table->fieldIndexOrThrow(n)); };
  const size_t iName = idx("NAME"), iAmount = idx("AMOUNT"), iDate = idx("BDATE"), iActive = idx("ACTIVE"),
               iNotes = idx("NOTES");
  std::vector<Row> rows;
  std::vector<uint8_t> buf(table->recordLength());
  for (uint32_t r = 1; r <= table->recordCount(); ++r) {
    table->readRecord(r, buf.data());
    auto bytes = [&](size_t i) { return std::string(reinterpret_cast<const char*>(buf.data()) + f[i].offset, f[i].length); };
    Row row;
    // The first byte of a record is its deletion mark.
    row.deleted = buf[0] == '*';
    row.name = bytes(iName);
    // strtod on a field of blanks gives 0.
    row.amount = std::strtod(bytes(iAmount).c_str(), nullptr);
    row.bdate = bytes(iDate);
    // Only an exact "T" counts as active, so "?", blank and "F" are all inactive.
    row.active = bytes(iActive) == "T";
    row.notes = table->readMemo(buf.data(), iNotes);
    rows.push_back(row);
  }

  struct FilterCase {
    const char* text;
    std::function<bool(const Row&)> direct;
  };
  const std::string ov = oem("ов"), ivanov = oem("Иванов"), yozh = oem("Ёж"), yozhikov = oem("ЁЖИКОВ");
  // The NAME = predicates compare only the length of the literal, following the engine's prefix
  // rule for =.
  const FilterCase cases[] = {
      {"AMOUNT > 500000", [](const Row& r) { return r.amount > 500000; }},
      {"AMOUNT < 0", [](const Row& r) { return r.amount < 0; }},
      {"AMOUNT = 243271.03", [](const Row& r) { return r.amount == 243271.03; }},
      {"ACTIVE", [](const Row& r) { return r.active; }},
      {".NOT. ACTIVE .AND. AMOUNT >= 100000", [](const Row& r) { return !r.active && r.amount >= 100000; }},
      {"'ов' $ NAME .OR. AMOUNT > 500000",
       [&](const Row& r) { return r.name.find(ov) != std::string::npos || r.amount > 500000; }},
      {"NAME = 'Иванов'", [&](const Row& r) { return r.name.compare(0, ivanov.size(), ivanov) == 0; }},
      {"UPPER(NAME) = 'ЁЖИКОВ'", [&](const Row& r) { return upper866(r.name).compare(0, yozhikov.size(), yozhikov) == 0; }},
      {"NAME='*Ёж*'", [&](const Row& r) { return r.name.find(yozh) != std::string::npos; }},
      {"EMPTY(BDATE)", [](const Row& r) { return r.bdate == "        "; }},
      {"YEAR(BDATE) >= 2000", [](const Row& r) { return r.bdate != "        " && r.bdate >= "2000"; }},
      {"BDATE<ctod(\"01.01.1960\").and..not.EMPTY(BDATE)",
       [](const Row& r) { return r.bdate != "        " && r.bdate < "19600101"; }},
      {"SUBSTR(DTOS(BDATE), 5, 2) = '12'", [](const Row& r) { return r.bdate.substr(4, 2) == "12"; }},
      {"DELETED()", [](const Row& r) { return r.deleted; }},
      {"'abc' $ NOTES", [](const Row& r) { return r.notes.find("abc") != std::string::npos; }},
      {"LEN(TRIM(NOTES)) > 1000", [](const Row& r) { return rtrim(r.notes).size() > 1000; }},
  };

  dbf::TableCursorSource source(*table);
  dbf::Cursor cursor(source);
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.text);
    // want counts every match, while wantLive leaves out deleted records, matching the two
    // showDeleted settings.
    uint64_t want = 0, wantLive = 0;
    for (const Row& r : rows) {
      if (!c.direct(r)) continue;
      ++want;
      if (!r.deleted) ++wantLive;
    }
    cursor.setShowDeleted(true);
    // The filter text is written in UTF-8 but the table holds 866 bytes, so the text is converted
    // before parsing.
    cursor.setFilter(dbf::casemap::fromUtf8(c.text, dbf::CharType::OEM));
    EXPECT_EQ(cursor.count(), want);
    cursor.setShowDeleted(false);
    EXPECT_EQ(cursor.count(), wantLive);
  }
  // The filters are not all trivially empty or full.
  cursor.setShowDeleted(true);
  // Without this check, a filter that matched nothing, or everything, in both the cursor and the
  // direct count would still pass.
  cursor.setFilter(oem("UPPER(NAME) = 'ЁЖИКОВ'"));
  uint64_t n = cursor.count();
  EXPECT_GT(n, 0u);
  EXPECT_LT(n, 1200u);
}

// Runs a command, returns its stdout; the exit status goes to status.
std::string run(const std::string& cmd, int& status) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  status = pclose(p);
  return out;
}

// The cursor's own count is the reference. The tool's count must print it followed by a newline,
// and dump must print one line per matching record. A type error must give a non-zero status and
// the Russian message, with stderr merged into the output by 2>&1. Without a filter the count is
// the full 1200.
TEST(ExprFixture, DbftoolCountAndDumpTakeUtf8Filters) {
  ORV_NEED_FIXTURES();
  const std::string table = std::string(ORV_FIXTURES_DIR) + "/peer/cdx_test.dbf";
  const std::string tool = ORV_DBFTOOL;
  dbf::OpenOptions opts;
  opts.readOnly = true;
  auto t = dbf::Table::open(table, opts);
  dbf::TableCursorSource source(*t);
  dbf::Cursor c(source);
  c.setFilter(oem("UPPER(NAME) = 'ЁЖИКОВ' .OR. AMOUNT < -90000"));
  const uint64_t want = c.count();
  ASSERT_GT(want, 0u);

  int status = -1;
  // The table path is in single quotes and the filter in double quotes, so the shell passes the
  // single quotes inside the filter through unchanged.
  std::string out = run(tool + " count '" + table + "' --filter \"UPPER(NAME) = 'ЁЖИКОВ' .OR. AMOUNT < -90000\"", status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, std::to_string(want) + "\n");

  out = run(tool + " dump '" + table + "' --filter \"UPPER(NAME) = 'ЁЖИКОВ' .OR. AMOUNT < -90000\"", status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(uint64_t(std::count(out.begin(), out.end(), '\n')), want);

  out = run(tool + " count '" + table + "' --filter \"NAME = 15\" 2>&1", status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("нельзя сравнивать"), std::string::npos) << out;

  out = run(tool + " count '" + table + "'", status);
  EXPECT_EQ(out, "1200\n");
}

}  // namespace

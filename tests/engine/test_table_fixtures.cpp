// Tables written by other xBase programs open, and read back what their
// writers put in them (the expected values are the fixtures' own listings).
#include <gtest/gtest.h>

#include "fixture_guard.h"

#include <fstream>
#include <regex>

#include "test_table_util.h"
#include "tools/dbftool/codepage.h"

using namespace tabletest;

namespace {

// Raw field bytes become UTF-8 through the tool's own converter, as 866 unless another code page
// is given.
std::string utf8(const std::string& bytes, int cp = 866) { return dbftool::toUtf8(bytes, cp); }

// The listing shows control characters escaped.
std::string escaped(const std::string& s) {
  // Only CR, LF and TAB become two-character escapes; every other byte is copied as it is.
  std::string out;
  for (char c : s) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out;
}

// A text value the way the listings show it: longer than 24 characters as
// [length]'first 40 characters...'.
std::string shownText(const std::string& bytes) {
  // The 24 and 40 limits count raw bytes before conversion. A 30-byte value shows as [30]'all 30'
  // with no dots. A 50-byte value shows as [50]'first 40...'.
  if (bytes.size() <= 24) return "'" + escaped(utf8(bytes)) + "'";
  std::string head = bytes.substr(0, 40);
  return "[" + std::to_string(bytes.size()) + "]'" + escaped(utf8(head)) + (bytes.size() > 40 ? "...'" : "'");
}

// Each byte becomes two uppercase hex digits after "0x", so "\x0A\xFF" gives 0x0AFF and an empty
// value gives just 0x.
std::string hexOf(const std::string& b) {
  static const char* d = "0123456789ABCDEF";
  std::string out = "0x";
  for (char c : b) out += d[uint8_t(c) >> 4], out += d[uint8_t(c) & 15];
  return out;
}

// The null test comes before the type switch, so a null of any type shows as NULL. Text types are
// quoted or shortened, Q and W print as hex, and an empty date prints as (empty). Other types
// print getString's text unchanged.
std::string shown(dbf::Table& t, size_t i) {
  const dbf::FieldDef& f = t.fields()[i];
  if (t.isNull(i)) return "NULL";
  switch (f.type) {
    case 'C': case 'V': case 'M': return shownText(t.getString(i));
    case 'Q': case 'W': return hexOf(t.getString(i));
    case 'D': {
      std::string s = t.getString(i);
      return s.empty() ? "(empty)" : s;
    }
    case 'T': {
      std::string s = t.getString(i);
      char ms[8];
      // The milliseconds, zero-padded to three digits, go after getString's text: 45 ms gives
      // "045".
      std::snprintf(ms, sizeof ms, "%03d", t.fields()[i].type == 'T' ? dbf::fieldTimeMs(t, i) % 1000 : 0);
      return s + ms;
    }
    default: return t.getString(i);
  }
}

// Pairs a fixture table with the listing written by the program that made it.
struct PeerCase {
  const char* table;
  const char* listing;
};

class PeerTables : public ::testing::TestWithParam<PeerCase> {};

// One stream is read in three passes: the header line, then the field lines, then the record
// lines. Each pass starts on the line the previous one stopped at.
TEST_P(PeerTables, StructureAndEveryRecordAgreeWithTheListing) {
  ORV_NEED_FIXTURES();
  const PeerCase& c = GetParam();
  std::ifstream in(fixture(c.listing));
  ASSERT_TRUE(in) << c.listing;
  // The table is opened read-only.
  auto t = dbf::Table::open(fixture(c.table), [] { dbf::OpenOptions o; o.readOnly = true; return o; }());

  std::string line;
  std::getline(in, line);
  std::smatch m;
  // The first line must match, or the test stops. Groups 1 to 8 are: version, date bytes, record
  // count, header length, record length and flag byte.
  ASSERT_TRUE(std::regex_search(line, m, std::regex(
      R"(version=0x([0-9A-Fa-f]+) date\(YY,MM,DD bytes\)=(\d+),(\d+),(\d+) reccount=(\d+) headerlen=(\d+) reclen=(\d+) flags\[28\]=0x([0-9A-Fa-f]+))")));
  const dbf::TableHeader& h = t->header();
  EXPECT_EQ(h.version, std::stoi(m[1], nullptr, 16));
  EXPECT_EQ(h.updateYY, std::stoi(m[2]));
  EXPECT_EQ(h.updateMM, std::stoi(m[3]));
  EXPECT_EQ(h.updateDD, std::stoi(m[4]));
  EXPECT_EQ(t->recordCount(), std::stoul(m[5]));
  EXPECT_EQ(h.headerLength, std::stoi(m[6]));
  EXPECT_EQ(h.recordLength, std::stoi(m[7]));
  EXPECT_EQ(h.flags, std::stoi(m[8], nullptr, 16));

  // Field lines: "  field NAME  C:N  10  0"; the listing's writer names
  // varchar Q and datetime @, and marks autoincrement :+, nullable :N,
  // binary :B.
  std::vector<size_t> visible = t->visibleFields();
  // fi walks visibleFields in order, so listing fields are matched to table fields by position.
  size_t fi = 0;
  std::regex fieldRe(R"(^\s+field (\S+)\s+(\S+)\s+(\d+)\s+(\d+))");
  while (std::getline(in, line)) {
    if (!std::regex_search(line, m, fieldRe)) {
      // Lines before the first field line are skipped. After one field has matched, the first line
      // without "field" ends the section. That line stays in line, and the do-while below checks
      // it first.
      if (line.find("field") == std::string::npos && fi > 0) break;
      continue;
    }
    ASSERT_LT(fi, visible.size());
    const dbf::FieldDef& f = t->fields()[visible[fi++]];
    std::string type = m[2];
    EXPECT_EQ(f.name, m[1].str());
    // The listing writes datetime as '@'. It writes varchar as Q, so Q is accepted when the table
    // holds V.
    char letter = type[0] == '@' ? 'T' : type[0];
    if (letter == 'Q' && f.type == 'V') letter = 'V';
    EXPECT_EQ(f.type, letter) << f.name;
    EXPECT_EQ(f.length, std::stoul(m[3])) << f.name;
    EXPECT_EQ(f.decimals, std::stoi(m[4])) << f.name;
    // Bit 0x08 of the field flags marks autoincrement. A nullBit of 0 or more marks a nullable
    // field.
    EXPECT_EQ(type.find(":+") != std::string::npos, (f.flags & 0x08) != 0) << f.name;
    EXPECT_EQ(type.find(":N") != std::string::npos, f.nullBit >= 0) << f.name;
  }
  EXPECT_EQ(fi, visible.size());

  // Records: "   1 rec    1 * NAME='..' AMOUNT=.. ...".
  std::regex recRe(R"(^\s*(\d+) rec\s+(\d+) (.) (.*)$)");
  // seen must end equal to recordCount, so every record is listed exactly once.
  uint32_t seen = 0;
  do {
    // continue in a do-while jumps to its condition, so a line that does not match just moves on
    // to the next one.
    if (!std::regex_match(line, m, recRe)) continue;
    uint32_t recno = uint32_t(std::stoul(m[2]));
    t->goTo(recno);
    ++seen;
    // The deletion mark is byte 0 of the record buffer.
    EXPECT_EQ(t->recordBuffer()[0] == '*', m[3] == "*") << "record " << recno;
    std::string expected;
    // The line is rebuilt as NAME=value pairs joined by single spaces, matching the listing's
    // layout.
    for (size_t i : visible) {
      if (!expected.empty()) expected += ' ';
      expected += t->fields()[i].name + "=" + shown(*t, i);
    }
    EXPECT_EQ(expected, m[4].str()) << "record " << recno;
  } while (std::getline(in, line));
  EXPECT_EQ(seen, t->recordCount());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PeerTables,
                         ::testing::Values(PeerCase{"peer/ntx_test.dbf", "peer/ntx_test.records.txt"},
                                           PeerCase{"peer/cdx_test.dbf", "peer/cdx_test.records.txt"},
                                           PeerCase{"peer/vfp_test.dbf", "peer/vfp_test.records.txt"}));

// memoReadable false means at least one memo read must fail.
struct RealCase {
  const char* table;
  const char* summary;
  dbf::TableKind kind;
  bool memoReadable;
};

class RealWorldTables : public ::testing::TestWithParam<RealCase> {};

TEST_P(RealWorldTables, OpenWithTheSummarisedStructureAndReadEveryValue) {
  ORV_NEED_FIXTURES();
  const RealCase& c = GetParam();
  std::ifstream in(fixture(c.summary));
  ASSERT_TRUE(in);
  dbf::OpenOptions ro;
  ro.readOnly = true;
  auto t = dbf::Table::open(fixture(c.table), ro);
  EXPECT_EQ(t->kind(), c.kind);
  std::string line;
  std::smatch m;
  std::vector<size_t> visible = t->visibleFields();
  size_t fi = 0;
  bool inFields = false;
  // The summary gives "Type: (hex)", "Records: n", then a dashed line. Field rows are parsed only
  // after the dashed line, so earlier lines cannot be taken for fields.
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, std::regex(R"(^Type: \(([0-9A-Fa-f]+)\))")))
      EXPECT_EQ(t->header().version, std::stoi(m[1], nullptr, 16));
    else if (std::regex_search(line, m, std::regex(R"(^Records: (\d+))")))
      EXPECT_EQ(t->recordCount(), std::stoul(m[1]));
    else if (line.rfind("-----", 0) == 0)
      inFields = true;
    else if (inFields && std::regex_search(line, m, std::regex(R"(^(\S+)\s+(\S)\s+(\d+)\s+(\d+))"))) {
      ASSERT_LT(fi, visible.size());
      const dbf::FieldDef& f = t->fields()[visible[fi++]];
      EXPECT_EQ(f.name, m[1].str());
      EXPECT_EQ(std::string(1, f.type), m[2].str()) << f.name;
      EXPECT_EQ(f.length, std::stoul(m[3])) << f.name;
      EXPECT_EQ(f.decimals, std::stoi(m[4])) << f.name;
    }
  }
  EXPECT_EQ(fi, visible.size());

  // Every value of every record reads; memo values fail cleanly only when
  // the memo file is missing.
  size_t memoErrors = 0;
  // Every visible value of every record is read. ErrMemo is the only error tolerated; any other
  // code stops the test through ASSERT_EQ.
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    t->goTo(r);
    for (size_t i : visible) {
      try {
        (void)t->getString(i);
      } catch (const dbf::EngineError& e) {
        ASSERT_EQ(e.code(), dbf::ErrMemo) << e.what();
        ++memoErrors;
      }
    }
  }
  if (c.memoReadable)
    EXPECT_EQ(memoErrors, 0u);
  else
    EXPECT_GT(memoErrors, 0u);
}

// The missing-memo table reuses dbase_83's summary because the structure it is checked against is
// the same. Only memoReadable differs.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, RealWorldTables,
    ::testing::Values(RealCase{"realworld/dbase_03.dbf", "realworld/dbase_03_summary.txt", dbf::TableKind::CDX, true},
                      RealCase{"realworld/dbase_03_cyrillic.dbf", "realworld/dbase_03_cyrillic_summary.txt",
                               dbf::TableKind::CDX, true},
                      RealCase{"realworld/dbase_30.dbf", "realworld/dbase_30_summary.txt", dbf::TableKind::VFP, true},
                      RealCase{"realworld/dbase_83.dbf", "realworld/dbase_83_summary.txt", dbf::TableKind::NTX, true},
                      RealCase{"realworld/dbase_83_missing_memo.dbf", "realworld/dbase_83_summary.txt",
                               dbf::TableKind::NTX, false},
                      RealCase{"realworld/dbase_f5.dbf", "realworld/dbase_f5_summary.txt", dbf::TableKind::CDX, true},
                      RealCase{"realworld/cp1251.dbf", "realworld/cp1251_summary.txt", dbf::TableKind::VFP, true}));

// cp1251.dbf is expected to read as ANSI from its own mark; its bytes are converted with code page
// 1251.
TEST(RealWorldValues, SpotValues) {
  ORV_NEED_FIXTURES();
  dbf::OpenOptions ro;
  ro.readOnly = true;
  auto t = dbf::Table::open(fixture("realworld/cp1251.dbf"), ro);
  EXPECT_EQ(t->charType(), dbf::CharType::ANSI);
  t->goTo(4);
  EXPECT_EQ(utf8(t->getString(1), 1251), "образовательное медицинское учреждение");
  EXPECT_EQ(t->getInt(0), 4);

  auto f5 = dbf::Table::open(fixture("realworld/dbase_f5.dbf"), ro);
  EXPECT_EQ(f5->memoBlockSize(), 64u);
  auto d83 = dbf::Table::open(fixture("realworld/dbase_83.dbf"), ro);
  d83->goTo(1);
  size_t desc = d83->fieldIndexOrThrow("desc");
  EXPECT_FALSE(d83->getMemo(desc).empty());
}

}  // namespace

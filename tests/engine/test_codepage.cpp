// The one decision on a table's code page: the sample of the data area when
// it tells 866 from 1251, else the header's mark, else 1251; and the engine
// makes it whenever a caller opens a table without naming the page.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "engine/casemap.h"
#include "engine/codepage.h"
#include "engine/table.h"
#include "fixture_guard.h"
#include "test_table_util.h"

using dbf::CharType;

namespace {

// A dBase III table with one field TEXT C(width), its records as given
// (bytes of whatever page), and the code page mark given: as another program
// leaves one.
std::string tableBytes(uint8_t mark, const std::vector<std::string>& records, int width = 20) {
  const int recLen = width + 1;
  std::string b(32, '\0');
  b[0] = 0x03;
  b[1] = 124, b[2] = 5, b[3] = 6;
  const uint32_t n = uint32_t(records.size());
  for (int i = 0; i < 4; ++i) b[size_t(4 + i)] = char((n >> (8 * i)) & 0xFF);
  b[8] = char(65), b[9] = 0;
  b[10] = char(recLen), b[11] = 0;
  b[29] = char(mark);
  std::string d(32, '\0');
  d.replace(0, 4, "TEXT");
  d[11] = 'C';
  d[16] = char(width);
  b += d;
  b += '\x0D';
  for (const std::string& r : records) {
    std::string rec = " " + r;
    rec.resize(size_t(recLen), ' ');
    b += rec;
  }
  b += '\x1A';
  return b;
}

// Russian words in each page.
const std::string kWin = "\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0";   // "Привет мир" in 1251
const std::string kDos = "\x8F\xE0\xA8\xA2\xA5\xE2 \xAC\xA8\xE0";   // the same in 866

std::vector<std::string> many(const std::string& text) { return std::vector<std::string>(40, text); }

// Runs dbftool; its output and error text, then "rc=" and its exit status.
std::string runTool(const std::string& args) {
  std::string out;
  if (FILE* p = ::popen((std::string(ORV_DBFTOOL) + " " + args + " 2>&1").c_str(), "r")) {
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    const int rc = ::pclose(p);
    out += "\nrc=" + std::to_string(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1);
  }
  return out;
}

}  // namespace

TEST(CodePageChoice, SampleThenMarkThenWindows) {
  struct Case {
    const char* what;
    std::optional<std::string> sample;
    uint8_t mark;
    CharType want;
  };
  const Case cases[] = {
      {"866 text, no mark", kDos, 0x00, CharType::OEM},
      {"1251 text, no mark", kWin, 0x00, CharType::ANSI},
      {"866 text under a 1251 mark: the text wins", kDos, 0xC9, CharType::OEM},
      {"1251 text under an 866 mark: the text wins", kWin, 0x65, CharType::ANSI},
      {"Latin text: the FoxPro 866 mark", std::string("ABC"), 0x65, CharType::OEM},
      {"Latin text: the dBase 866 mark", std::string("ABC"), 0x26, CharType::OEM},
      {"nothing sampled: the 1251 mark", std::nullopt, 0xC9, CharType::ANSI},
      {"nothing sampled: the Windows ANSI mark", std::nullopt, 0x03, CharType::ANSI},
      {"nothing sampled, a mark of another page", std::nullopt, 0x01, CharType::ANSI},
      {"nothing sampled, no mark", std::nullopt, 0x00, CharType::ANSI},
      // One letter lower case in 866 and in 1251 alike (0xE2: т and в).
      {"a letter of either page: the FoxPro 866 mark", std::string("\xE2"), 0x65, CharType::OEM},
      {"a letter of either page: the dBase 866 mark", std::string("\xE2"), 0x26, CharType::OEM},
      {"a letter of either page: the 1251 mark", std::string("\xE2"), 0xC9, CharType::ANSI},
      {"a letter of either page, no mark: the detector's first choice", std::string("\xE2"), 0x00, CharType::ANSI},
      // Ten е of 866, 1251 and ISO, then П of 866 alone: 866 and 1251 tie at ten.
      {"a tie of 866 and 1251: the mark", std::string(10, '\xE5') + "\x8F", 0x65, CharType::OEM},
      // ц of 1251 and і of ISO, no letter of 866: a tie that leaves 866 out tells.
      {"a tie without 866: the text wins", std::string("\xF6"), 0x65, CharType::ANSI},
  };
  for (const Case& c : cases) EXPECT_EQ(dbf::chooseCharType(c.sample, c.mark), c.want) << c.what;
  // The text of the fields is the last word, read only when it is needed.
  int asked = 0;
  auto text = [&]() -> std::optional<std::string> {
    ++asked;
    return kDos;
  };
  EXPECT_EQ(dbf::chooseCharType(std::nullopt, 0x00, text), CharType::OEM);
  EXPECT_EQ(dbf::chooseCharType(std::nullopt, 0xC9, text), CharType::ANSI);
  EXPECT_EQ(dbf::chooseCharType(kWin, 0x00, text), CharType::ANSI);
  EXPECT_EQ(asked, 1);
}

// A table another xBase engine wrote without a mark opens in the page its
// text is in, whoever opens it without naming one: before, every such table
// opened as 866 and its 1251 text came out garbled.
TEST(CodePageChoice, TablesOpenedWithoutAPageGetTheDecision) {
  tabletest::TempDir dir;
  struct Case {
    const char* name;
    uint8_t mark;
    std::vector<std::string> records;
    CharType want;
  };
  const Case cases[] = {
      {"win_nomark.dbf", 0x00, many(kWin), CharType::ANSI},
      {"dos_nomark.dbf", 0x00, many(kDos), CharType::OEM},
      {"latin_nomark.dbf", 0x00, many("ABC"), CharType::ANSI},
      {"empty_dos_mark.dbf", 0x65, {}, CharType::OEM},
      {"empty_win_mark.dbf", 0xC9, {}, CharType::ANSI},
      {"empty_nomark.dbf", 0x00, {}, CharType::ANSI},
      {"dos_under_win_mark.dbf", 0xC9, many(kDos), CharType::OEM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    tabletest::writeAll(path, tableBytes(c.mark, c.records));
    EXPECT_EQ(dbf::Table::open(path)->charType(), c.want);
    // The file-name form of the sample is the one the editor reads before its open.
    EXPECT_EQ(dbf::chooseCharType(dbf::sampleDataArea(path, 65), c.mark), c.want);
    // A caller that knows the page keeps it.
    dbf::OpenOptions o;
    o.charType = c.want == CharType::OEM ? CharType::ANSI : CharType::OEM;
    EXPECT_EQ(dbf::Table::open(path, o)->charType(), *o.charType);
  }
  bool cannotOpen = false;
  EXPECT_FALSE(dbf::sampleDataArea(dir.file("none.dbf"), 65, &cannotOpen).has_value());
  EXPECT_TRUE(cannotOpen);
}

// A table without a mark whose first field is an integer: its zero bytes end
// the spread sample at once (27-byte records put the second sample on the
// integer), and the text of its character fields decides.
TEST(CodePageChoice, TheTextOfTheFieldsDecidesWhenSampleAndMarkCannot) {
  tabletest::TempDir dir;
  for (const auto& [name, text, want] : {std::tuple{"dos.dbf", kDos, CharType::OEM}, {"win.dbf", kWin, CharType::ANSI},
                                         {"latin.dbf", std::string("Smith"), CharType::ANSI}}) {
    SCOPED_TRACE(name);
    const std::string path = dir.file(name);
    dbf::Table::create(path, dbf::TableKind::VFP, {tabletest::field("ID", 'I', 4), tabletest::field("NAME", 'C', 22)},
                       CharType::ANSI);
    {
      auto t = dbf::Table::open(path, {std::nullopt, CharType::ANSI, true, false});
      for (int i = 0; i < 6; ++i) {
        t->appendBlank();
        t->setString(1, text);
        t->post();
      }
    }
    std::string bytes = tabletest::readAll(path);
    bytes[29] = 0;  // no mark
    tabletest::writeAll(path, bytes);
    EXPECT_EQ(dbf::Table::open(path)->charType(), want);
  }
}

// Three 866 names over 41-byte records: the samples that are not blanks hold
// one letter, ц (0xE6), which is ж in 1251. The table's 866 mark decides, so
// every reader sees the names, and text added comes in as 866.
TEST(CodePageChoice, AnUndecidedSampleLeavesItToTheMarkForEveryReader) {
  tabletest::TempDir dir;
  auto names = [](CharType ct) {
    std::vector<std::string> v;
    for (const char* n : {"Бухгалтерия", "Склад готовой продукции", "Отдел кадров"})
      v.push_back(dbf::casemap::fromUtf8(n, ct));
    return v;
  };
  struct Case {
    const char* name;
    uint8_t mark;
    CharType page;  // the page the names are written in
    CharType want;
  };
  const Case cases[] = {
      {"dos_65.dbf", 0x65, CharType::OEM, CharType::OEM},
      {"dos_26.dbf", 0x26, CharType::OEM, CharType::OEM},
      {"dos_nomark.dbf", 0x00, CharType::OEM, CharType::ANSI},  // no mark: as before
      // The same names in 1251 give ц (0xF6), not a letter of 866: the text tells.
      {"win_65.dbf", 0x65, CharType::ANSI, CharType::ANSI},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    tabletest::writeAll(path, tableBytes(c.mark, names(c.page), 40));
    auto t = dbf::Table::open(path);
    EXPECT_EQ(t->charType(), c.want);
    if (c.want == c.page) {
      t->goTo(1);
      EXPECT_EQ(dbf::casemap::toUtf8(t->getString(0), t->charType()).substr(0, 22), "Бухгалтерия");
    }
  }

  // The command-line tool and the importer come to the same answer.
  const std::string path = dir.file("dos_65.dbf");
  EXPECT_NE(runTool("info " + path).find("char type: OEM\n"), std::string::npos);
  tabletest::writeAll(dir.file("in.csv"), "NAME\nКасса\n");
  const std::string out = runTool("import " + path + " --format csv --from " + dir.file("in.csv"));
  ASSERT_NE(out.find("rc=0"), std::string::npos) << out;
  auto t = dbf::Table::open(path);
  ASSERT_EQ(t->recordCount(), 4u);
  t->goTo(4);
  EXPECT_EQ(t->getString(0).substr(0, 5), dbf::casemap::fromUtf8("Касса", CharType::OEM));

  // The export to 866 marks its copy so; two of the names over 53-byte
  // records put one letter of either page (т, 0xE2) into its sample.
  const std::string win = dir.file("win.dbf"), copy = dir.file("copy866.dbf");
  tabletest::writeAll(win, tableBytes(0xC9, {names(CharType::ANSI)[0], names(CharType::ANSI)[1]}, 52));
  const std::string exported = runTool("export " + win + " --format dbf -o " + copy + " --encoding 866");
  ASSERT_NE(exported.find("rc=0"), std::string::npos) << exported;
  auto c = dbf::Table::open(copy);
  EXPECT_EQ(c->header().codePageMark, 0x65);
  EXPECT_EQ(c->charType(), CharType::OEM);
  c->goTo(2);
  EXPECT_EQ(c->getString(0).substr(0, 23), names(CharType::OEM)[1]);
}

TEST(CodePageChoice, FixtureTablesOfOtherPrograms) {
  ORV_NEED_FIXTURES();
  dbf::OpenOptions ro;
  ro.readOnly = true;
  EXPECT_EQ(dbf::Table::open(tabletest::fixture("peer/ntx_test.dbf"), ro)->charType(), CharType::OEM);  // no mark, 866 text
  EXPECT_EQ(dbf::Table::open(tabletest::fixture("peer/vfp_test.dbf"), ro)->charType(), CharType::OEM);  // no mark, integer first
  EXPECT_EQ(dbf::Table::open(tabletest::fixture("realworld/cp1251.dbf"), ro)->charType(), CharType::ANSI);
}

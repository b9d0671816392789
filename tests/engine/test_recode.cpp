// Whole-table code-page conversion: what changes (character fields, text
// memos, the code page mark, index keys), what never does (numbers, dates,
// deleted marks, binary data), and that a failure changes nothing.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/fileio.h"
#include "engine/index.h"
#include "engine/recode.h"
#include "engine/table.h"
#include "test_table_util.h"

namespace {

using tabletest::TempDir;

// What the system's converter makes of each byte: -1 where the byte has no
// counterpart in the other page (those go through the program's own choice).
std::vector<int> iconvBytes(const char* from, const char* to) {
  std::vector<int> out(256, -1);
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1)) return out;
  for (int b = 0; b < 256; ++b) {
    char in = char(b), res[8];
    char* ip = &in;
    char* op = res;
    size_t il = 1, ol = sizeof res;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) != size_t(-1) && op - res == 1) out[size_t(b)] = uint8_t(res[0]);
  }
  iconv_close(cd);
  return out;
}

// The conversion map: iconv where it knows the byte, '?' elsewhere.
dbf::ByteMap mapFrom(const std::vector<int>& conv) {
  dbf::ByteMap m{};
  for (int b = 0; b < 256; ++b) m[size_t(b)] = conv[size_t(b)] >= 0 ? uint8_t(conv[size_t(b)]) : uint8_t('?');
  return m;
}

bool haveFixtures() { return std::filesystem::exists(tabletest::fixture("peer/ntx_test.dbf")); }

struct Snapshot {
  std::vector<std::string> raw;                     // record images
  std::vector<std::vector<std::string>> memos;      // memo values per record and field ("" for others)
};

Snapshot snapshot(const std::string& path) {
  dbf::OpenOptions o;
  o.readOnly = true;
  auto t = dbf::Table::open(path, o);
  Snapshot s;
  std::vector<uint8_t> buf(t->recordLength());
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    t->readRecord(r, buf.data());
    s.raw.emplace_back(reinterpret_cast<const char*>(buf.data()), buf.size());
    std::vector<std::string> m(t->fields().size());
    for (size_t i = 0; i < t->fields().size(); ++i)
      if (t->fields()[i].isMemo()) m[i] = t->readMemo(buf.data(), i);
    s.memos.push_back(std::move(m));
  }
  return s;
}

// Every byte of `after` is what the system converter gives for the same
// byte of `before`, wherever it gives one.
void expectConverted(const std::string& before, const std::string& after, const std::vector<int>& conv,
                     const std::string& where) {
  ASSERT_EQ(before.size(), after.size()) << where;
  for (size_t k = 0; k < before.size(); ++k) {
    const int want = conv[uint8_t(before[k])];
    if (want >= 0) {
      ASSERT_EQ(uint8_t(after[k]), want) << where << " byte " << k;
    }
  }
}

std::string runTool(const std::string& args) {
  std::string cmd = std::string(ORV_DBFTOOL) + " " + args + " 2>&1";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int rc = ::pclose(p);
    out += "\nrc=" + std::to_string(WEXITSTATUS(rc));
  }
  return out;
}

bool toolHasRecode() { return runTool("help").find("recode FILE") != std::string::npos; }

struct KindCase {
  const char* table;
  std::vector<const char*> companions;
  std::vector<const char*> indexArgs;
};

// Converts a copy of a fixture (through `convert`) and checks it field by
// field against the original and iconv: text converted, numbers, dates and
// deleted marks unchanged, text memos converted, binary memos untouched,
// the code page mark set, every index in the new key order.
void checkKind(const KindCase& c, const std::function<void(const std::string&, const TempDir&)>& convert) {
  TempDir dir;
  const std::string path = dir.copy(std::string("peer/") + c.table);
  for (const char* f : c.companions) dir.copy(std::string("peer/") + f);
  const Snapshot before = snapshot(path);
  const auto to1251 = iconvBytes("CP866", "CP1251");
  convert(path, dir);

  const Snapshot after = snapshot(path);
  dbf::OpenOptions o;
  o.readOnly = true;
  auto t = dbf::Table::open(path, o);
  if (t->kind() == dbf::TableKind::NTX) {
    EXPECT_EQ(t->header().codePageMark, 0) << "a Clipper table without a mark gets none";
  } else {
    EXPECT_EQ(t->header().codePageMark, 0xC9) << "the header now says 1251";
  }
  ASSERT_EQ(after.raw.size(), before.raw.size());
  for (size_t r = 0; r < before.raw.size(); ++r) {
    const std::string where = std::string(c.table) + " record " + std::to_string(r + 1);
    EXPECT_EQ(after.raw[r][0], before.raw[r][0]) << where << ": deleted mark";
    for (size_t i = 0; i < t->fields().size(); ++i) {
      const dbf::FieldDef& f = t->fields()[i];
      const std::string b = before.raw[r].substr(f.offset, f.length), a = after.raw[r].substr(f.offset, f.length);
      const std::string fw = where + " field " + f.name;
      if (f.isMemo()) {
        if (dbf::isRecodedField(f, t->kind())) {
          expectConverted(before.memos[r][i], after.memos[r][i], to1251, fw);
        } else {
          EXPECT_EQ(after.memos[r][i], before.memos[r][i]) << fw << ": binary memo untouched";
        }
      } else if (f.type == 'C' && dbf::isRecodedField(f, t->kind())) {
        expectConverted(b, a, to1251, fw);
      } else if (f.type != 'V') {
        EXPECT_EQ(a, b) << fw << ": not text, not changed";
      }
    }
  }
  t.reset();
  auto tw = dbf::Table::open(path);
  auto set = dbf::openStructuralIndex(*tw);
  if (!set) set = std::make_unique<dbf::IndexSet>(*tw);
  for (const char* i : c.indexArgs) set->open(dir.file(i));
  ASSERT_GT(set->tags().size(), 0u);
  EXPECT_EQ(set->verify(), "");
}

class RecodeKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(RecodeKinds, EngineConvertsTextOnlyAndRebuildsIndexes) {
  if (!haveFixtures()) GTEST_SKIP() << "fixtures not found in " << ORV_FIXTURES_DIR;
  const KindCase& c = GetParam();
  checkKind(c, [&](const std::string& path, const TempDir& dir) {
    std::vector<std::string> idx;
    for (const char* i : c.indexArgs) idx.push_back(dir.file(i));
    dbf::recodeTable(path, mapFrom(iconvBytes("CP866", "CP1251")), dbf::CharType::ANSI, {}, idx);
  });
}

// The tool converts through the program's own page tables, which agree with
// iconv for every character both pages have.
TEST_P(RecodeKinds, ToolAgreesWithIconv) {
  if (!haveFixtures()) GTEST_SKIP() << "fixtures not found in " << ORV_FIXTURES_DIR;
  if (!toolHasRecode()) GTEST_SKIP() << "this dbftool is built without the recode command";
  const KindCase& c = GetParam();
  checkKind(c, [&](const std::string& path, const TempDir& dir) {
    std::string args = "recode " + path + " --to 1251";
    for (const char* i : c.indexArgs) args += std::string(" --index ") + dir.file(i);
    const std::string out = runTool(args);
    ASSERT_NE(out.find("rc=0"), std::string::npos) << out;
  });
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RecodeKinds,
    ::testing::Values(KindCase{"ntx_test.dbf", {"ntx_test.dbt", "ntx_name.ntx", "ntx_amt.ntx"}, {"ntx_name.ntx", "ntx_amt.ntx"}},
                      KindCase{"cdx_test.dbf", {"cdx_test.fpt", "cdx_test.cdx"}, {}},
                      KindCase{"vfp_test.dbf", {"vfp_test.fpt", "vfp_test.cdx"}, {}}),
    [](const auto& info) { return std::string(info.param.table).substr(0, 3); });

// Visual FoxPro: a varchar keeps its stored length byte, a character field
// flagged binary keeps its bytes.
TEST(Recode, VarcharLengthAndBinaryFlaggedFields) {
  TempDir dir;
  const std::string path = dir.file("v.dbf");
  dbf::FieldList fl = {tabletest::field("NAME", 'C', 6), tabletest::field("BIN", 'C', 4, 0, 0x04),
                       tabletest::field("VV", 'V', 8), tabletest::field("NOTE", 'M', 4),
                       tabletest::field("BLOB", 'W', 4)};
  dbf::Table::create(path, dbf::TableKind::VFP, fl, dbf::CharType::OEM);
  {
    auto t = dbf::Table::open(path);
    t->appendBlank();
    t->setString(0, "\x8F\xE0\xA8");  // "При" in 866
    t->setString(1, "\x8F\xE0\xA8\x01");
    t->setString(2, "\xA0\xA1");      // two letters: the length byte (2) must stay 2
    t->setMemo(3, "\x8F\xA0\xAC\xEF\xE2\xEC");
    t->setMemo(4, std::string("\x8F\x00\xA0", 3));
    t->post();
  }
  const auto conv = iconvBytes("CP866", "CP1251");
  dbf::recodeTable(path, mapFrom(conv), dbf::CharType::ANSI);
  auto t = dbf::Table::open(path);
  t->goTo(1);
  EXPECT_EQ(t->getString(0), "\xCF\xF0\xE8");
  EXPECT_EQ(t->getString(1), "\x8F\xE0\xA8\x01");
  EXPECT_EQ(t->getString(2), "\xE0\xE1");
  EXPECT_EQ(t->getMemo(3), "\xCF\xE0\xEC\xFF\xF2\xFC");
  EXPECT_EQ(t->getMemo(4), std::string("\x8F\x00\xA0", 3));
  EXPECT_EQ(t->header().codePageMark, 0xC9);
}

// Before anything is written: the page the program reads the table in, and
// how many characters of the text (fields and text memos) the way back
// would not restore.
TEST(Recode, CheckTellsADirectionAgainstThePageAndTheCharactersLost) {
  TempDir dir;
  const auto to1251 = mapFrom(iconvBytes("CP866", "CP1251")), to866 = mapFrom(iconvBytes("CP1251", "CP866"));
  struct Case {
    const char* what;
    dbf::CharType page;  // the table is created and marked so
    std::string text, memo;
    dbf::CharType target;
    bool against;
    uint64_t replaced;
  };
  const Case cases[] = {
      // "НИИ" of 1251 taken for 866 box lines, which 1251 lacks.
      {"1251 text to 1251", dbf::CharType::ANSI, "\xCD\xC8\xC8", "", dbf::CharType::ANSI, true, 3},
      {"1251 text to 866", dbf::CharType::ANSI, "\xCD\xC8\xC8", "", dbf::CharType::OEM, false, 0},
      // "А═а" of 866 and a memo with one more double line.
      {"866 text with lines to 1251", dbf::CharType::OEM, "\x80\xCD\xA0", "\xCD\x80", dbf::CharType::ANSI, false, 2},
      // "рс" of 866 reads as "аб" of 1251, which 866 has.
      {"866 text to 866", dbf::CharType::OEM, "\xE0\xE1", "", dbf::CharType::OEM, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file(std::string(c.what) + ".dbf");
    dbf::Table::create(path, dbf::TableKind::CDX, {tabletest::field("NAME", 'C', 4), tabletest::field("NOTE", 'M', 4)},
                       c.page);
    {
      auto t = dbf::Table::open(path);
      t->appendBlank();
      t->setString(0, c.text);
      if (!c.memo.empty()) t->setMemo(1, c.memo);
      t->post();
    }
    const std::string before = tabletest::readAll(path);
    const auto& map = c.target == dbf::CharType::ANSI ? to1251 : to866;
    const auto& back = c.target == dbf::CharType::ANSI ? to866 : to1251;
    const dbf::RecodeCheck check = dbf::checkRecode(path, map, back, c.target);
    EXPECT_EQ(check.decided, c.page);
    EXPECT_EQ(check.againstDecision, c.against);
    EXPECT_EQ(check.replaced, c.replaced);
    EXPECT_EQ(tabletest::readAll(path), before) << "the check writes nothing";
  }
}

// The tool has no one to ask: it refuses such a conversion with its reason
// and leaves the table as it was, unless told --force.
TEST(Recode, ToolRefusesWhatWouldDestroyTextUnlessForced) {
  if (!toolHasRecode()) GTEST_SKIP() << "this dbftool is built without the recode command";
  TempDir dir;
  struct Case {
    const char* what;
    dbf::CharType page;
    std::string text;
    const char* to;
    const char* says;
    std::string forced;  // the text after --force
  };
  const Case cases[] = {
      {"1251 to 1251", dbf::CharType::ANSI, "\xCD\xC8\xC8", "1251", "в кодировке 1251: перекодировка из 866 в 1251",
       "=LL"},
      {"866 lines to 1251", dbf::CharType::OEM, "\x80\xCD\xA0", "1251", "(обратная перекодировка их не вернёт): 1.",
       "\xC0=\xE0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file(std::string(c.what) + ".dbf");
    dbf::Table::create(path, dbf::TableKind::CDX, {tabletest::field("NAME", 'C', 4)}, c.page);
    {
      auto t = dbf::Table::open(path);
      t->appendBlank();
      t->setString(0, c.text);
      t->post();
    }
    const std::string before = tabletest::readAll(path);
    const std::string refused = runTool("recode '" + path + "' --to " + c.to);
    EXPECT_NE(refused.find("rc=1"), std::string::npos) << refused;
    EXPECT_NE(refused.find(c.says), std::string::npos) << refused;
    EXPECT_NE(refused.find("--force"), std::string::npos) << refused;
    EXPECT_EQ(tabletest::readAll(path), before);
    const std::string forced = runTool("recode '" + path + "' --force --to " + c.to);
    EXPECT_NE(forced.find("rc=0"), std::string::npos) << forced;
    dbf::OpenOptions ro;
    ro.readOnly = true;
    auto t = dbf::Table::open(path, ro);
    t->goTo(1);
    EXPECT_EQ(t->getString(0), c.forced);
  }
}

// A failure anywhere before the files are renamed, or a progress callback
// that stops the work, leaves every file byte for byte as it was.
TEST(Recode, FailureOrStopLeavesTheFilesAsTheyWere) {
  if (!haveFixtures()) GTEST_SKIP() << "fixtures not found in " << ORV_FIXTURES_DIR;
  const auto map = mapFrom(iconvBytes("CP866", "CP1251"));
  for (dbf::fileio::IoOp failAt : {dbf::fileio::IoOp::Write, dbf::fileio::IoOp::Sync, dbf::fileio::IoOp::Rename}) {
    TempDir dir;
    const std::string path = dir.copy("peer/cdx_test.dbf");
    dir.copy("peer/cdx_test.fpt");
    dir.copy("peer/cdx_test.cdx");
    const std::string dbf0 = tabletest::readAll(path), fpt0 = tabletest::readAll(dir.file("cdx_test.fpt"));
    int seen = 0;
    dbf::fileio::setFailureHook([&](dbf::fileio::IoOp op) {
      if (op == failAt && ++seen == 2) throw dbf::EngineError(dbf::ErrIo, "сбой диска");
    });
    EXPECT_THROW(dbf::recodeTable(path, map, dbf::CharType::ANSI), dbf::EngineError) << int(failAt);
    dbf::fileio::setFailureHook({});
    EXPECT_EQ(tabletest::readAll(path), dbf0) << int(failAt);
    EXPECT_EQ(tabletest::readAll(dir.file("cdx_test.fpt")), fpt0) << int(failAt);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3) << "no temporary left behind";
  }
  TempDir dir;
  const std::string path = dir.copy("peer/ntx_test.dbf");
  dir.copy("peer/ntx_test.dbt");
  const std::string dbf0 = tabletest::readAll(path);
  uint32_t lastDone = 0;
  EXPECT_THROW(dbf::recodeTable(path, map, dbf::CharType::ANSI, {}, {},
                                [&](uint32_t done, uint32_t) {
                                  lastDone = done;
                                  if (done >= 1000) throw std::runtime_error("stop");
                                }),
               std::runtime_error);
  EXPECT_GE(lastDone, 1000u);
  EXPECT_EQ(tabletest::readAll(path), dbf0);
}

// An index that cannot be rebuilt after the files are in place is reported
// as such: the text is converted, nothing is rolled back.
TEST(Recode, IndexFailureAfterTheRenameIsAWarning) {
  if (!haveFixtures()) GTEST_SKIP() << "fixtures not found in " << ORV_FIXTURES_DIR;
  TempDir dir;
  const std::string path = dir.copy("peer/ntx_test.dbf");
  dir.copy("peer/ntx_test.dbt");
  const auto conv = iconvBytes("CP866", "CP1251");
  const Snapshot before = snapshot(path);
  EXPECT_THROW(dbf::recodeTable(path, mapFrom(conv), dbf::CharType::ANSI, {}, {dir.file("missing.ntx")}),
               dbf::AfterCommitError);
  const Snapshot after = snapshot(path);
  expectConverted(before.raw[0], after.raw[0], conv, "record 1");
  EXPECT_NE(before.raw[0], after.raw[0]);
}

}  // namespace

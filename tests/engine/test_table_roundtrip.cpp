// Tables created here, filled and edited, read back exactly; the header and
// the file shape stay right; bad structures and values are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "engine/dbf_io.h"
#include "engine/ops.h"
#include "engine/dbf_value.h"
#include "engine/expr.h"
#include "test_table_util.h"

using namespace tabletest;
using dbf::FieldDef;
using dbf::Table;
using dbf::TableKind;

namespace {

// Includes a memo field, so each kind also creates its memo file.
dbf::FieldList basicFields() {
  return {field("NAME", 'C', 20), field("AMOUNT", 'N', 10, 2), field("BDATE", 'D', 8), field("ACTIVE", 'L', 1),
          field("NOTES", 'M', 10)};
}

// The bytes and memo layout expected from one table kind and character type: version byte, code
// page mark, memo extension and memo block size.
struct KindCase {
  TableKind kind;
  dbf::CharType cp;
  uint8_t version;
  uint8_t mark;
  const char* memoExt;
  uint32_t memoBlock;
};

class CreateEachKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(CreateEachKind, FillEditReopenReadsBackExactly) {
  const KindCase& c = GetParam();
  TempDir dir;
  std::string path = dir.file("t.dbf");
  // A block size of 0 lets the kind pick its own: 64 for FPT memos and 512 for DBT memos, as the
  // cases expect.
  Table::create(path, c.kind, basicFields(), c.cp, 0);

  // OEM "Привет" in 866, ANSI in 1251: the bytes go through untouched.
  const std::string name866 = "\x8F\xE0\xA8\xA2\xA5\xE2";
  const std::string name1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";
  // The name is chosen to match the table's code page; the test only checks that the bytes come
  // back unchanged.
  const std::string name = c.cp == dbf::CharType::OEM ? name866 : name1251;
  std::string longMemo;
  for (int i = 0; i < 300; ++i) longMemo += "line " + std::to_string(i) + "\r\n";

  {
    auto t = Table::open(path);
    EXPECT_EQ(t->header().version, c.version);
    EXPECT_EQ(t->header().codePageMark, c.mark);
    TableKind back = TableKind::CDX;
    // The version byte must map back to the kind it was created as.
    ASSERT_TRUE(dbf::kindFromVersion(t->header().version, back));
    EXPECT_EQ(back, c.kind);
    EXPECT_EQ(t->charType(), c.cp);
    EXPECT_EQ(t->recordCount(), 0u);
    EXPECT_TRUE(t->hasMemoFile());
    EXPECT_EQ(t->memoPath(), dir.file(std::string("t") + c.memoExt));
    EXPECT_EQ(t->memoBlockSize(), c.memoBlock);

    t->appendBlank();
    t->setString(0, name);
    // setDouble rounds to the field's 2 decimals (read back as "-1234.57"), whereas number text
    // given to setString is refused if it does not fit exactly.
    t->setDouble(1, -1234.567);
    t->setDate(2, 1999, 12, 31);
    t->setBool(3, true);
    t->setMemo(4, longMemo);
    t->post();
    t->appendBlank();
    t->setString(0, "Second");
    // Text "42" is stored with the field's two decimals and reads back as "42.00".
    t->setString(1, "42");
    t->post();
    // The third record is posted with every field left blank.
    t->appendBlank();
    t->post();
    EXPECT_EQ(t->recordCount(), 3u);
    t->close();
  }
  std::string bytes = readAll(path);
  {
    auto t = Table::open(path);
    const auto& h = t->header();
    EXPECT_EQ(t->recordCount(), 3u);
    // The file holds the header, three records and one end mark.
    EXPECT_EQ(bytes.size(), size_t(h.headerLength) + 3u * h.recordLength + 1);
    EXPECT_EQ(bytes.back(), '\x1A');
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    // The header's update date is expected to be today's local date.
    localtime_r(&now, &tm);
    EXPECT_EQ(h.updateYear(), tm.tm_year + 1900);
    EXPECT_EQ(h.updateMM, tm.tm_mon + 1);
    EXPECT_EQ(h.updateDD, tm.tm_mday);

    t->goTo(1);
    EXPECT_EQ(t->getString(0), name);
    EXPECT_EQ(t->getString(1), "-1234.57");
    EXPECT_DOUBLE_EQ(t->getDouble(1), -1234.57);
    EXPECT_EQ(t->getString(2), "19991231");
    EXPECT_EQ(t->getDate(2), dbf::julianDay(1999, 12, 31));
    EXPECT_TRUE(t->getBool(3));
    EXPECT_EQ(t->getMemo(4), longMemo);
    t->goTo(2);
    EXPECT_EQ(t->getString(0), "Second");
    EXPECT_EQ(t->getString(1), "42.00");
    // The date field that record 2 never set reads as blank.
    EXPECT_TRUE(t->isBlank(2));
    EXPECT_TRUE(t->isBlank(4));
    EXPECT_EQ(t->getMemo(4), "");
    t->goTo(3);
    // All five fields of the untouched third record are blank.
    for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(t->isBlank(i)) << i;

    // Edit: a new name and memo in record 2, a blank memo in record 1.
    t->goTo(2);
    t->setString(0, "Edited");
    t->setMemo(4, "short memo");
    t->post();
    t->goTo(1);
    // Setting an empty memo to record 1 must read back as empty after reopening.
    t->setMemo(4, "");
    t->post();
    t->goTo(3);
    // The record is only marked as deleted: the count is still 3 after reopening.
    t->deleteCurrent();
    t->close();
  }
  {
    auto t = Table::open(path);
    t->goTo(1);
    EXPECT_EQ(t->getString(0), name);
    EXPECT_EQ(t->getMemo(4), "");
    t->goTo(2);
    EXPECT_EQ(t->getString(0), "Edited");
    EXPECT_EQ(t->getMemo(4), "short memo");
    EXPECT_TRUE(t->isDeletedRecord(3));
    // A deleted mark can be cleared again on a later open.
    t->setDeleted(3, false);
    EXPECT_FALSE(t->isDeletedRecord(3));
    EXPECT_EQ(t->recordCount(), 3u);
  }
}

// Each of the three kinds is tried with both character types.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CreateEachKind,
    ::testing::Values(KindCase{TableKind::CDX, dbf::CharType::OEM, 0xF5, 0x65, ".fpt", 64},
                      KindCase{TableKind::CDX, dbf::CharType::ANSI, 0xF5, 0xC9, ".fpt", 64},
                      KindCase{TableKind::NTX, dbf::CharType::OEM, 0x83, 0x65, ".dbt", 512},
                      KindCase{TableKind::NTX, dbf::CharType::ANSI, 0x83, 0xC9, ".dbt", 512},
                      KindCase{TableKind::VFP, dbf::CharType::OEM, 0x30, 0x65, ".fpt", 64},
                      KindCase{TableKind::VFP, dbf::CharType::ANSI, 0x30, 0xC9, ".fpt", 64}));

// The version byte depends on the kind and the fields: CDX without memo is 0x03, NTX is 0x83 and
// gets a memo file even with no memo field, and VFP is 0x30, 0x31 with an autoincrement field, or
// 0x32 with a varchar field.
TEST(CreateTable, VersionByteFollowsTheFieldsAndMapsBackToTheKind) {
  struct Case {
    TableKind kind;
    dbf::FieldList fields;
    uint8_t version;
    bool memoFile;
  };
  const std::vector<Case> cases = {
      {TableKind::CDX, {field("A", 'C', 5)}, 0x03, false},
      {TableKind::NTX, {field("A", 'C', 5)}, 0x83, true},
      {TableKind::VFP, {field("A", 'C', 5)}, 0x30, false},
      {TableKind::VFP, {field("ID", 'I', 4, 0, 0x0C), field("A", 'C', 5)}, 0x31, false},
      {TableKind::VFP, {field("A", 'V', 5)}, 0x32, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Table::create(dir.file("x.dbf"), c.kind, c.fields, dbf::CharType::OEM, 0);
    auto t = Table::open(dir.file("x.dbf"));
    EXPECT_EQ(t->header().version, c.version);
    TableKind back = TableKind::CDX;
    EXPECT_TRUE(dbf::kindFromVersion(t->header().version, back));
    EXPECT_EQ(back, c.kind);
    EXPECT_EQ(fs::exists(dir.file("x.dbt")) || fs::exists(dir.file("x.fpt")), c.memoFile);
    // 32 header bytes, 32 per descriptor, 1 terminator, plus 263 for VFP; fields() counts every
    // descriptor in the file. For example, VFP with ID and A needs 32 + 64 + 1 + 263 = 360 bytes.
    EXPECT_EQ(t->header().headerLength,
              32 + 32 * t->fields().size() + 1 + (c.kind == TableKind::VFP ? 263 : 0));
  }
}

TEST(CreateTable, MemoBlockSizeAndUpperCaseExtension) {
  TempDir dir;
  // An upper-case table name yields an upper-case memo extension, and the block size of 512 is
  // used as given.
  Table::create(dir.file("BIG.DBF"), TableKind::VFP, {field("N", 'M')}, dbf::CharType::OEM, 512);
  EXPECT_TRUE(fs::exists(dir.file("BIG.FPT")));
  auto t = Table::open(dir.file("BIG.DBF"));
  EXPECT_EQ(t->memoBlockSize(), 512u);
  EXPECT_EQ(t->fields()[0].length, 4u);  // VFP memo references are 4 bytes
  // Bit 0x02 of the header's flags is set for this table with a memo.
  EXPECT_EQ(t->header().flags & 0x02, 0x02);
}

// Every structure here is refused with ErrField and a message, and no file is left behind. The
// cases cover an 11-character name, punctuation, a blank, non-Latin bytes, a leading digit, an
// empty name, names that differ only in case, no fields, widths of 0 and 300, N wider than 20,
// decimals that leave no room, and types the kind lacks.
TEST(CreateTable, RefusesBadStructures) {
  struct Case {
    TableKind kind;
    dbf::FieldList fields;
  };
  const std::vector<Case> cases = {
      {TableKind::CDX, {field("ELEVENCHARS", 'C', 5)}},
      {TableKind::CDX, {field("BAD-NAME", 'C', 5)}},
      {TableKind::CDX, {field("SP ACE", 'C', 5)}},
      {TableKind::CDX, {field("\x88\xAC\xEF", 'C', 5)}},  // Cyrillic bytes
      {TableKind::CDX, {field("1ST", 'C', 5)}},
      {TableKind::CDX, {field("", 'C', 5)}},
      {TableKind::CDX, {field("ID", 'C', 5), field("id", 'N', 5)}},
      {TableKind::CDX, {}},
      {TableKind::CDX, {field("A", 'C', 0)}},
      {TableKind::CDX, {field("A", 'C', 300)}},
      {TableKind::CDX, {field("A", 'N', 25)}},
      {TableKind::CDX, {field("A", 'N', 5, 4)}},
      {TableKind::CDX, {field("A", 'I', 4)}},
      {TableKind::NTX, {field("A", 'T', 8)}},
      {TableKind::NTX, {field("A", 'G', 10)}},
      {TableKind::VFP, {field("A", 'X', 4)}},
      {TableKind::VFP, {field("A", 'V', 255)}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    TempDir dir;
    try {
      Table::create(dir.file("x.dbf"), cases[i].kind, cases[i].fields, dbf::CharType::OEM, 0);
      ADD_FAILURE() << "case " << i << " was accepted";
    } catch (const dbf::EngineError& e) {
      EXPECT_EQ(e.code(), dbf::ErrField) << "case " << i;
      EXPECT_FALSE(e.text().empty());
    }
    // A refused structure leaves no partly written table.
    EXPECT_FALSE(fs::exists(dir.file("x.dbf"))) << "case " << i;
  }
}

// The names of a table that already has them (a copy, Save As, an export)
// go over as they are, Cyrillic included; only what a descriptor cannot give
// back is refused.
TEST(CreateTable, NamesOfAnExistingTableAreKeptAsTheyAre) {
  const std::string dos = "\x88\x8c\x9f";  // ИМЯ in 866
  // AsTheyAre accepts names that the default mode refuses: non-Latin bytes, a hyphen, a leading
  // digit, an inner blank.
  for (const std::string& name : {dos, std::string("A-B"), std::string("1ST"), std::string("SP ACE")}) {
    TempDir dir;
    Table::create(dir.file("x.dbf"), TableKind::CDX, {field(name, 'C', 5)}, dbf::CharType::OEM, 0,
                  Table::FieldNames::AsTheyAre);
    EXPECT_EQ(Table::open(dir.file("x.dbf"))->fields()[0].name, name);
  }
  // Still refused in that mode: an empty name, eleven characters, a tab, and a trailing blank.
  for (const std::string& name : {std::string(), std::string("ELEVENCHARS"), std::string("A\tB"), std::string("AB ")}) {
    TempDir dir;
    EXPECT_THROW(Table::create(dir.file("x.dbf"), TableKind::CDX, {field(name, 'C', 5)}, dbf::CharType::OEM, 0,
                               Table::FieldNames::AsTheyAre),
                 dbf::EngineError)
        << name;
    EXPECT_FALSE(fs::exists(dir.file("x.dbf")));
  }

  // A table another program wrote with a Cyrillic name: its copies keep it.
  TempDir dir;
  const std::string p = dir.file("t.dbf");
  Table::create(p, TableKind::CDX, {field("ABC", 'C', 5)}, dbf::CharType::OEM);
  std::string bytes = readAll(p);
  // Offset 32 is the first descriptor's name field, so the table now carries a name that create
  // would refuse in default mode.
  bytes.replace(32, 3, dos);
  writeAll(p, bytes);
  auto t = Table::open(p);
  t->appendBlank();
  t->setString(0, "x");
  t->post();
  // Both the empty copy of the structure and the full copy keep the patched name.
  dbf::copyStructure(*t, dir.file("empty.dbf"));
  dbf::saveAs(*t, dir.file("copy.dbf"));
  EXPECT_EQ(Table::open(dir.file("empty.dbf"))->fields()[0].name, dos);
  auto copy = Table::open(dir.file("copy.dbf"));
  EXPECT_EQ(copy->fields()[0].name, dos);
  copy->goTo(1);
  EXPECT_EQ(copy->getString(0), "x");
}

TEST(FieldNames, AreFoundAsStoredWithoutTrimming) {
  // Byte 0xA0 ends the first name: a no-break space in 1251, the letter "а"
  // in 866 (upper case 0x80). The last name differs from the third in letter
  // case only: each is its own field.
  for (dbf::CharType ct : {dbf::CharType::OEM, dbf::CharType::ANSI}) {
    TempDir dir;
    const std::string p = dir.file("t.dbf");
    Table::create(p, TableKind::CDX, {field("NAME\xA0", 'C', 5), field("NAME", 'C', 5), field("CODE", 'C', 5),
                                      field("CODF", 'C', 5)},
                  ct, 0, Table::FieldNames::AsTheyAre);
    std::string bytes = readAll(p);
    // Descriptor n starts at 32 * n, so offset 128 is the fourth descriptor: CODF becomes "code".
    // The fields are then 0 NAME+byte, 1 NAME, 2 CODE, 3 code.
    bytes.replace(4 * 32, 4, "code");
    writeAll(p, bytes);
    auto t = Table::open(p);
    const bool oem = ct == dbf::CharType::OEM;
    // Expected index for each name looked up; -1 means no field. An exact match wins over a
    // case-blind one ("code" gives 3, "Code" gives 2), and blanks are never trimmed.
    const struct {
      std::string name;
      int index;
    } cases[] = {
        {"NAME\xA0", 0}, {"name\xA0", 0}, {"NAME\x80", oem ? 0 : -1}, {"NAME", 1}, {"Name", 1},
        {"NAME ", -1},   {" NAME", -1},    {"code", 3},                  {"CODE", 2}, {"Code", 2},
    };
    t->appendBlank();
    // Field i holds "v<i>", so a value read through an expression shows which field was found.
    for (size_t i = 0; i < 4; ++i) t->setString(i, "v" + std::to_string(i));
    t->post();
    for (const auto& c : cases) {
      EXPECT_EQ(t->fieldIndex(c.name), c.index) << c.name << (oem ? " 866" : " 1251");
      // An expression names fields the same way.
      if (c.index < 0 || c.name.front() == ' ') continue;
      // The expression is compiled against the same fields and character type; a 5-wide C field
      // reads "v0" plus 3 blanks.
      const auto e = dbf::Expression::compile(c.name, t->fields(), ct);
      EXPECT_EQ(e.evalString(*t), "v" + std::to_string(c.index) + "   ") << c.name;
    }
  }
}

// create overwrites an existing table. A refused create leaves it alone, and a table held open in
// exclusive use cannot be replaced.
TEST(CreateTable, ReplacesAnExistingTableButNotOneInUse) {
  TempDir dir;
  std::string path = dir.file("x.dbf");
  Table::create(path, TableKind::CDX, {field("A", 'C', 5)}, dbf::CharType::OEM, 0);
  {
    auto t = Table::open(path);
    t->appendBlank();
    t->post();
  }
  Table::create(path, TableKind::CDX, {field("B", 'N', 5)}, dbf::CharType::OEM, 0);
  // A refused creation leaves the old table alone.
  const std::string old = readAll(path);
  // A memo block size of 70000 is refused before anything is written: the old table stays and no
  // memo file appears.
  EXPECT_THROW(Table::create(path, TableKind::CDX, {field("M", 'M')}, dbf::CharType::OEM, 70000), dbf::EngineError);
  EXPECT_EQ(readAll(path), old);
  EXPECT_FALSE(fs::exists(dir.file("x.fpt")));
  // This handle holds the table exclusively, so the next create must fail with ErrLocked.
  auto t = Table::open(path, exclusive());
  EXPECT_EQ(t->recordCount(), 0u);
  EXPECT_EQ(t->fields()[0].name, "B");
  try {
    Table::create(path, TableKind::CDX, {field("C", 'N', 5)}, dbf::CharType::OEM, 0);
    ADD_FAILURE();
  } catch (const dbf::EngineError& e) {
    EXPECT_EQ(e.code(), dbf::ErrLocked);
  }
  // The open handle still sees the structure it opened.
  EXPECT_EQ(t->fields()[0].name, "B");
}

TEST(ClipperTable, CharacterFieldWiderThan255) {
  TempDir dir;
  std::string path = dir.file("wide.dbf");
  // NTX accepts a character field of 1000; record length 1 + 1000 + 3 = 1004.
  Table::create(path, TableKind::NTX, {field("TEXT", 'C', 1000), field("N", 'N', 3)}, dbf::CharType::OEM, 0);
  std::string text(999, 'x');
  // A different last byte shows that the full width is stored and read, not cut to 255.
  text += 'y';
  {
    auto t = Table::open(path);
    EXPECT_EQ(t->fields()[0].length, 1000u);
    EXPECT_EQ(t->recordLength(), 1004u);
    t->appendBlank();
    t->setString(0, text);
    t->setInt(1, 7);
    t->post();
  }
  auto t = Table::open(path);
  t->goTo(1);
  EXPECT_EQ(t->getString(0), text);
  EXPECT_EQ(t->getInt(1), 7);
}

TEST(VisualFoxProTable, EveryFieldTypeNullsVarcharAndAutoincrement) {
  TempDir dir;
  std::string path = dir.file("vfp.dbf");
  // Sixteen fields of every VFP type; the engine appends a _NullFlags descriptor that
  // visibleFields leaves out.
  dbf::FieldList fl = {
      field("ID", 'I', 4, 0, 0x0C), field("NAME", 'C', 10),      field("VNAME", 'V', 10, 0, 0x02),
      field("VBIN", 'Q', 6),        field("PRICE", 'Y', 8),      field("QTY", 'I', 4),
      field("RATIO", 'B', 8, 3),    field("STAMP", 'T', 8),      field("BDATE", 'D', 8),
      field("FLAG", 'L', 1),        field("NUM", 'N', 8, 3),     field("FLT", 'F', 12, 4),
      field("NOTE", 'M', 4),        field("BLOB", 'W', 4),       field("PIC", 'G', 4),
      field("NULLC", 'C', 5, 0, 0x02),
  };
  Table::create(path, TableKind::VFP, fl, dbf::CharType::ANSI, 0);
  // Built with an explicit length, so the NUL and end-mark bytes are part of the 9-byte memo; it
  // must come back whole.
  const std::string blob("\x00\x1A\x1A\xFF\x00rest", 9);
  {
    auto t = Table::open(path);
    ASSERT_EQ(t->fields().back().name, "_NullFlags");
    EXPECT_EQ(t->visibleFields().size(), fl.size());
    // Bits: VNAME length + null, VBIN length, NULLC null.
    EXPECT_EQ(t->fields()[2].varLengthBit, 0);
    EXPECT_EQ(t->fields()[2].nullBit, 1);
    EXPECT_EQ(t->fields()[3].varLengthBit, 2);
    EXPECT_EQ(t->fields()[15].nullBit, 3);

    t->appendBlank();
    EXPECT_TRUE(t->isNull(2));   // a new record's nullable fields are NULL
    EXPECT_TRUE(t->isNull(15));
    t->setString(1, "abc");
    t->setString(2, "short");
    t->setString(3, std::string("\x00\x01\x02", 3));
    t->setString(4, "-1234.5678");
    t->setInt(5, -42);
    t->setDouble(6, 3.14159);
    // ((1 * 60 + 45) * 60 + 30) * 1000 + 250 = 6330250 ms, i.e. 01:45:30.250; getString later
    // shows the seconds but not the milliseconds.
    t->setDateTime(7, dbf::julianDay(2024, 5, 19), ((1 * 60 + 45) * 60 + 30) * 1000 + 250);
    t->setDate(8, 2000, 1, 1);
    t->setBool(9, false);
    t->setDouble(10, -1.25);
    t->setString(11, "2.5");
    t->setMemo(12, "memo text");
    t->setMemo(13, blob);
    t->setMemo(14, std::string("ole", 3));
    t->setString(15, "val");
    t->post();
    // Posting assigns the autoincrement ID, 1 for the first record.
    EXPECT_EQ(t->getInt(0), 1);

    t->appendBlank();
    t->setString(2, "01234567  ");  // fills the slot: no length byte; blanks kept
    t->setString(3, "");
    t->post();
    EXPECT_EQ(t->getInt(0), 2);

    t->appendBlank();
    t->setString(2, "x");
    // setNull after a value leaves the field NULL.
    t->setNull(2);
    t->setString(1, "ab  ");
    t->setString(3, "ab  ");
    t->setString(15, "y");
    t->setNull(15);
    t->post();
  }
  auto t = Table::open(path);
  ASSERT_EQ(t->recordCount(), 3u);
  // Three posts moved the counter stored in the descriptor to 4.
  EXPECT_EQ(t->fields()[0].autoIncNext, 4u);  // kept in the descriptor
  t->goTo(1);
  EXPECT_EQ(t->getInt(0), 1);
  EXPECT_EQ(t->getString(1), "abc");
  EXPECT_FALSE(t->isNull(2));
  EXPECT_EQ(t->getString(2), "short");
  EXPECT_EQ(t->getString(3), std::string("\x00\x01\x02", 3));
  EXPECT_EQ(t->getString(4), "-1234.5678");
  EXPECT_DOUBLE_EQ(t->getDouble(4), -1234.5678);
  EXPECT_EQ(t->getInt(5), -42);
  EXPECT_DOUBLE_EQ(t->getDouble(6), 3.14159);
  // B with 3 decimals formats 3.14159 as "3.142".
  EXPECT_EQ(t->getString(6), "3.142");
  EXPECT_EQ(t->getDate(7), dbf::julianDay(2024, 5, 19));
  EXPECT_EQ(dbf::fieldTimeMs(*t, 7), ((1 * 60 + 45) * 60 + 30) * 1000 + 250);
  EXPECT_EQ(t->getString(7), "20240519014530");
  EXPECT_EQ(t->getString(8), "20000101");
  EXPECT_EQ(t->getString(9), "F");
  EXPECT_EQ(t->getString(10), "-1.250");
  // F(12,4) pads "2.5" to four decimals.
  EXPECT_EQ(t->getString(11), "2.5000");
  EXPECT_EQ(t->getMemo(12), "memo text");
  EXPECT_EQ(t->getMemo(13), blob);
  EXPECT_EQ(t->getMemo(14), "ole");
  EXPECT_EQ(t->getString(15), "val");
  t->goTo(2);
  EXPECT_EQ(t->getInt(0), 2);
  EXPECT_EQ(t->getString(2), "01234567  ");
  EXPECT_EQ(t->getString(3), "");
  EXPECT_TRUE(t->isNull(15));
  t->goTo(3);
  EXPECT_EQ(t->getInt(0), 3);
  EXPECT_TRUE(t->isNull(2));
  EXPECT_TRUE(t->isNull(15));
  // A NULL field reads as empty text.
  EXPECT_EQ(t->getString(15), "");
  EXPECT_FALSE(t->isNull(1));
  EXPECT_EQ(t->getString(1), "ab");                  // C is padded
  EXPECT_EQ(t->getString(3), "ab  ");                // Q keeps every byte
  // Setting a value clears NULL again.
  t->setString(15, "back");
  // Posting saves the value that cleared NULL, as the reread below confirms.
  t->post();
  t->goTo(3);
  EXPECT_FALSE(t->isNull(15));
  EXPECT_EQ(t->getString(15), "back");
}

// Each bad value throws ErrFieldValue and leaves the record buffer byte for byte as it was.
TEST(FieldValues, RefusedValuesLeaveTheRecordUnchanged) {
  TempDir dir;
  std::string path = dir.file("v.dbf");
  Table::create(path, TableKind::CDX,
                {field("NAME", 'C', 5), field("AMT", 'N', 6, 2), field("D", 'D'), field("L", 'L')},
                dbf::CharType::OEM, 0);
  auto t = Table::open(path);
  t->appendBlank();
  t->setString(0, "abc");
  t->setDouble(1, 12.5);
  t->post();
  // The buffer after the post; every refusal is compared against it.
  const std::string before(reinterpret_cast<const char*>(t->recordBuffer()), t->recordLength());
  struct Case {
    size_t field;
    std::string value;
  };
  // "toolong" exceeds C(5); "1000.00" needs 7 characters in N(6,2); "12abc" and "--1" are not
  // numbers; month 13 and a 4-digit date are not dates; "maybe" is not a logical.
  const std::vector<Case> cases = {
      {0, "toolong"}, {1, "1000.00"}, {1, "12abc"}, {1, "--1"}, {2, "20231301"}, {2, "2023"}, {3, "maybe"},
  };
  for (const Case& c : cases) {
    try {
      t->setString(c.field, c.value);
      ADD_FAILURE() << c.value << " accepted";
    } catch (const dbf::EngineError& e) {
      EXPECT_EQ(e.code(), dbf::ErrFieldValue) << c.value;
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t->recordBuffer()), t->recordLength()), before) << c.value;
  }
  // 1e6 does not fit N(6,2) even as a double.
  EXPECT_THROW(t->setDouble(1, 1e6), dbf::EngineError);
  // A CDX field cannot be NULL.
  EXPECT_THROW(t->setNull(0), dbf::EngineError);
  // Trailing blanks past the width are padding, not lost text.
  t->setString(0, "abcde   ");
  EXPECT_EQ(t->getString(0), "abcde");
}

// A number text is stored as written or refused: never rounded to the
// field's decimals. Trailing zeros and exponents that land within them are
// exact.
TEST(FieldValues, NumbersAreStoredExactlyOrRefused) {
  TempDir dir;
  const std::string path = dir.file("n.dbf");
  Table::create(path, TableKind::VFP,
                {field("AMT", 'N', 10, 2), field("WHOLE", 'N', 5), field("FLT", 'F', 12, 3), field("PRICE", 'Y', 8),
                 field("QTY", 'I', 4), field("RATIO", 'B', 8)},
                dbf::CharType::ANSI, 0);
  auto t = Table::open(path);
  t->appendBlank();
  struct Case {
    size_t field;
    const char* value;
    const char* stored;  // as getString reads it; nullptr: refused
  };
  // Exponents are applied before the fit: "12.5e-1" is 1.25 and fits two decimals, "1.25e-1" is
  // 0.125 and does not. A comma is read as the decimal point. The B cases rest on 2^53 =
  // 9007199254740992: one more has no exact double.
  const Case cases[] = {
      {0, "1.23", "1.23"},
      {0, "1.2300", "1.23"},
      {0, "-0.50", "-0.50"},
      {0, "12.5e-1", "1.25"},
      {0, "1e3", "1000.00"},
      {0, "1,5", "1.50"},
      {0, "1.2345", nullptr},
      {0, "0.005", nullptr},
      {0, "10.005", nullptr},
      {0, "-0.004", nullptr},
      {0, "1e-3", nullptr},
      {0, "1.25e-1", nullptr},
      {1, "12.000", "12"},
      {1, "12.5", nullptr},
      {2, "0.125", "0.125"},
      {2, "0.1255", nullptr},
      {3, "1.2345", "1.2345"},
      {3, "1.23456", nullptr},
      {4, "7.0", "7"},
      {4, "1.0000000000000001", nullptr},
      {5, "0.1", "0.1"},
      {5, "9007199254740992", "9007199254740992"},
      {5, "9007199254740993", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(t->fields()[c.field].name) + " <- " + c.value);
    // Blanking first makes the snapshot independent of earlier cases.
    t->setBlank(c.field);
    const std::string before(reinterpret_cast<const char*>(t->recordBuffer()), t->recordLength());
    if (!c.stored) {
      try {
        t->setString(c.field, c.value);
        ADD_FAILURE() << "accepted as " << t->getString(c.field);
      } catch (const dbf::EngineError& e) {
        EXPECT_EQ(e.code(), dbf::ErrFieldValue);
        EXPECT_NE(std::string(e.text()).find("не помещается в поле " + t->fields()[c.field].name), std::string::npos)
            << e.text();
      }
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(t->recordBuffer()), t->recordLength()), before);
      // A record buffer written directly (appends, imports) takes the same check.
      std::string rec = t->blankRecord();
      // putString into a separate blank record applies the same refusal as setString.
      EXPECT_THROW(t->putString(reinterpret_cast<uint8_t*>(rec.data()), c.field, c.value), dbf::EngineError);
      continue;
    }
    t->setString(c.field, c.value);
    // For the B field the stored double is compared, not its text.
    if (c.field == 5) {
      EXPECT_EQ(t->getDouble(c.field), std::strtod(c.stored, nullptr));
    } else {
      EXPECT_EQ(t->getString(c.field), c.stored);
    }
  }
  // cancel discards the appended record left unposted.
  t->cancel();
}

// Unlike the stored-value checks, formatNumber rounds: "12.345" into 8,2 is "   12.35". It fails
// only when the rounded number does not fit: "999.995" becomes 1000.00, 7 characters for a width
// of 6. A leading zero is dropped to fit (".50"), and a value that rounds to zero loses its sign
// ("  0.00").
TEST(FieldValues, NumberFormatting) {
  struct Case {
    const char* text;
    uint32_t len, dec;
    const char* out;  // nullptr: does not fit
  };
  const Case cases[] = {
      {"12.345", 8, 2, "   12.35"}, {"-12.344", 8, 2, "  -12.34"}, {"-0.004", 6, 2, "  0.00"},
      {"0.5", 3, 2, ".50"},          {"999.995", 6, 2, nullptr},   {"999.994", 6, 2, "999.99"},
      {"1e3", 7, 1, " 1000.0"},      {"  7 ", 3, 0, "  7"},         {"9.99", 4, 1, "10.0"},
      {"123456", 5, 0, nullptr},     {"0012", 4, 0, "  12"},       {"-5", 2, 0, "-5"},
      // Exponents move the point on the digits: no digit of a long number changes.
      {"123456789012345678e0", 20, 0, "  123456789012345678"}, {"-1.5e-3", 6, 2, "  0.00"},
      {"9.995e2", 7, 2, " 999.50"},  {"5e-3", 4, 2, "0.01"},
  };
  for (const Case& c : cases) {
    char buf[32];
    // Only the first len bytes of buf are compared.
    bool ok = dbf::detail::formatNumber(c.text, c.len, c.dec, buf);
    if (!c.out) {
      EXPECT_FALSE(ok) << c.text;
      continue;
    }
    ASSERT_TRUE(ok) << c.text;
    EXPECT_EQ(std::string(buf, c.len), c.out) << c.text;
  }
}

TEST(Dates, JulianDayNumbers) {
  // Year 1, January 1 is day 1721426; 1970-01-01 is 2440588 and 2000-01-01 is 2451545.
  EXPECT_EQ(dbf::julianDay(1, 1, 1), 1721426);
  EXPECT_EQ(dbf::julianDay(1899, 12, 30), 2415019);
  EXPECT_EQ(dbf::julianDay(1970, 1, 1), 2440588);
  EXPECT_EQ(dbf::julianDay(2000, 1, 1), 2451545);
  // An impossible date, such as February 29 in a non-leap year, gives 0.
  EXPECT_EQ(dbf::julianDay(2023, 2, 29), 0);
  EXPECT_EQ(dbf::julianDay(2024, 2, 29), dbf::julianDay(2024, 3, 1) - 1);
  for (int32_t jd : {1721426, 2415021, 2451545, 2460000, 5373484}) {
    // Each day number survives conversion to 8-digit text and back.
    EXPECT_EQ(dbf::stod(dbf::dtos(jd)), jd);
  }
  // Day 0 is an empty date, written as eight blanks.
  EXPECT_EQ(dbf::dtos(0), "        ");
  EXPECT_EQ(dbf::stod("        "), 0);
  // There is no year 0: such a stored date is empty, as expressions read it.
  EXPECT_EQ(dbf::julianDay(0, 1, 1), 0);
  EXPECT_EQ(dbf::stod("00000101"), 0);
  // Years past 9999 give 0 as well.
  EXPECT_EQ(dbf::julianDay(10000, 1, 1), 0);
}

// Records each change an observer is told of and counts whole-table rewrites; with refuse set, it
// throws and so stops the change.
class Recorder : public dbf::RecordObserver {
 public:
  struct Change {
    uint32_t recno;
    bool hadOld;
    std::string oldName, newName;
  };
  std::vector<Change> changes;
  bool refuse = false;
  int rewritten = 0;
  // oldRecord is null when the change is an append.
  void recordChanging(uint32_t recno, const dbf::RecordSource* oldRecord,
                      const dbf::RecordSource& newRecord) override {
    if (refuse) throw dbf::EngineError(dbf::ErrIndexUnique, "duplicate");
    changes.push_back({recno, oldRecord != nullptr, oldRecord ? dbf::fieldText(*oldRecord, 0) : "",
                       dbf::fieldText(newRecord, 0)});
  }
  void tableRewritten() override { ++rewritten; }
};

// An append, an edit and a delete are each reported before they happen; a refusal stops a post and
// an appendRecord; after removal the observer is no longer called.
TEST(Observers, SeeEveryChangeBeforeItAndCanStopIt) {
  TempDir dir;
  std::string path = dir.file("o.dbf");
  Table::create(path, TableKind::CDX, {field("NAME", 'C', 8)}, dbf::CharType::OEM, 0);
  auto t = Table::open(path, exclusive());
  Recorder rec;
  t->addObserver(&rec);
  t->appendBlank();
  t->setString(0, "first");
  t->post();
  t->goTo(1);
  t->setString(0, "second");
  t->post();
  t->deleteCurrent();
  ASSERT_EQ(rec.changes.size(), 3u);
  EXPECT_FALSE(rec.changes[0].hadOld);
  EXPECT_EQ(rec.changes[0].newName, "first");
  EXPECT_EQ(rec.changes[1].oldName, "first");
  EXPECT_EQ(rec.changes[1].newName, "second");
  // Deleting the record is reported as a change to record 1.
  EXPECT_EQ(rec.changes[2].recno, 1u);

  rec.refuse = true;
  t->goTo(1);
  t->setString(0, "third");
  // The refused post throws; cancel then restores the last saved name.
  EXPECT_THROW(t->post(), dbf::EngineError);
  t->cancel();
  EXPECT_EQ(t->getString(0), "second");
  std::vector<uint8_t> blank(t->recordLength(), ' ');
  EXPECT_THROW(t->appendRecord(blank.data()), dbf::EngineError);
  // The refused appendRecord left the count at 1.
  EXPECT_EQ(t->recordCount(), 1u);
  t->notifyRewritten();
  EXPECT_EQ(rec.rewritten, 1);
  t->removeObserver(&rec);
  t->goTo(1);
  t->setString(0, "fourth");
  t->post();
  EXPECT_EQ(t->getString(0), "fourth");
}

// Covers going out of range, cancel on a new and on an edited record, field lookup, and a
// read-only open that refuses edits and leaves the file untouched.
TEST(Records, RangeReadOnlyAndCancel) {
  TempDir dir;
  std::string path = dir.file("r.dbf");
  Table::create(path, TableKind::CDX, {field("NAME", 'C', 8)}, dbf::CharType::OEM, 0);
  {
    auto t = Table::open(path);
    for (const char* n : {"a", "b"}) {
      t->appendBlank();
      t->setString(0, n);
      t->post();
    }
    try {
      // With 2 records, record 3 is refused with ErrRecord; record 0 is refused too.
      t->goTo(3);
      ADD_FAILURE();
    } catch (const dbf::EngineError& e) {
      EXPECT_EQ(e.code(), dbf::ErrRecord);
    }
    EXPECT_THROW(t->goTo(0), dbf::EngineError);
    t->appendBlank();
    t->setString(0, "c");
    // Canceling an append drops the pending record: the count stays 2.
    t->cancel();
    EXPECT_EQ(t->recordCount(), 2u);
    t->goTo(2);
    t->setString(0, "changed");
    t->cancel();
    EXPECT_EQ(t->getString(0), "b");
    // Field lookup ignores case; an unknown name gives -1, and the OrThrow form throws instead.
    EXPECT_EQ(t->fieldIndex("name"), 0);
    EXPECT_EQ(t->fieldIndex("none"), -1);
    EXPECT_THROW(t->fieldIndexOrThrow("none"), dbf::EngineError);
  }
  std::string before = readAll(path);
  dbf::OpenOptions ro;
  ro.readOnly = true;
  auto t = Table::open(path, ro);
  t->goTo(1);
  try {
    t->setString(0, "x");
    ADD_FAILURE();
  } catch (const dbf::EngineError& e) {
    // A read-only open refuses edits as a state error.
    EXPECT_EQ(e.code(), dbf::ErrState);
  }
  EXPECT_THROW(t->appendBlank(), dbf::EngineError);
  t->close();
  EXPECT_EQ(readAll(path), before);
}

TEST(Records, SharedOpensSeeEachOthersAppends) {
  TempDir dir;
  std::string path = dir.file("s.dbf");
  Table::create(path, TableKind::NTX, {field("NAME", 'C', 8)}, dbf::CharType::OEM, 0);
  auto a = Table::open(path);
  auto b = Table::open(path);
  a->appendBlank();
  a->setString(0, "from a");
  a->post();
  b->appendBlank();
  b->setString(0, "from b");
  b->post();
  // b's append was placed after a's record, so b saw the file's count rather than its own from
  // open time.
  EXPECT_EQ(b->recordNumber(), 2u);  // b saw a's record before appending
  // a only sees b's record after refresh.
  a->refresh();
  EXPECT_EQ(a->recordCount(), 2u);
  a->goTo(2);
  EXPECT_EQ(a->getString(0), "from b");
}

TEST(Records, ManyAppendsInExclusiveUseLandInTheFile) {
  TempDir dir;
  std::string path = dir.file("m.dbf");
  Table::create(path, TableKind::CDX, {field("N", 'N', 8)}, dbf::CharType::OEM, 0);
  // 200000 records of 9 bytes each span more than one write chunk.
  const uint32_t n = 200000;  // more than one write chunk
  {
    auto t = Table::open(path, exclusive());
    std::string rec = t->blankRecord();
    for (uint32_t i = 1; i <= n; ++i) {
      t->putInt(reinterpret_cast<uint8_t*>(rec.data()), 0, i);
      t->appendRecord(reinterpret_cast<const uint8_t*>(rec.data()));
    }
    // The last record is readable before the table is closed.
    t->goTo(n);  // still buffered or not, it reads
    EXPECT_EQ(t->getInt(0), int64_t(n));
  }
  auto t = Table::open(path);
  ASSERT_EQ(t->recordCount(), n);
  // Forward, backward and jumping reads go through different read windows.
  bool allRight = true;
  for (uint32_t i = 1; i <= n; ++i) {
    t->goTo(i);
    // One flag collects all 405000 reads, so a failure gives one report rather than one per
    // record.
    allRight = allRight && t->getInt(0) == int64_t(i);
  }
  for (uint32_t i = n; i >= 1; --i) {
    t->goTo(i);
    allRight = allRight && t->getInt(0) == int64_t(i);
  }
  // i stays within 1..n; i * 7919 is at most about 1.58e9, below 2^32, so uint32 does not
  // overflow. From i = 1 the next is (7919 + 13) % 200000 + 1 = 7933.
  for (uint32_t k = 0, i = 1; k < 5000; ++k, i = (i * 7919u + 13u) % n + 1) {
    t->goTo(i);
    allRight = allRight && t->getInt(0) == int64_t(i);
  }
  EXPECT_TRUE(allRight);
  // The file holds exactly n records and one end mark.
  EXPECT_EQ(readAll(path).size(), size_t(t->header().headerLength) + size_t(n) * t->recordLength() + 1);
}

}  // namespace

namespace {

TEST(Records, SharedEditDoesNotHideAnotherUsersAppends) {
  TempDir dir;
  std::string path = dir.file("h.dbf");
  Table::create(path, TableKind::CDX, {field("NAME", 'C', 8)}, dbf::CharType::OEM, 0);
  auto a = Table::open(path);
  a->appendBlank();
  a->post();
  auto b = Table::open(path);
  b->appendBlank();
  b->post();
  b->appendBlank();
  b->post();
  // a still believes there is one record; its edit and close must not put
  // that count back into the header.
  a->goTo(1);
  a->setString(0, "edited");
  a->post();
  a->close();
  b->close();
  auto t = Table::open(path);
  // The final count includes b's two appends; a's stale count of 1 did not overwrite the header.
  EXPECT_EQ(t->recordCount(), 3u);
  t->goTo(1);
  EXPECT_EQ(t->getString(0), "edited");
}

TEST(Records, SharedDeleteMarkKeepsAnotherUsersChangeToTheRecord) {
  TempDir dir;
  std::string path = dir.file("d.dbf");
  Table::create(path, TableKind::CDX, {field("NAME", 'C', 8)}, dbf::CharType::OEM, 0);
  auto a = Table::open(path);
  a->appendBlank();
  a->setString(0, "old");
  a->post();
  a->goTo(1);  // a has the record cached
  auto b = Table::open(path);
  b->goTo(1);
  b->setString(0, "new");
  b->post();
  // a marks the record deleted without writing back its stale image of it.
  a->setDeleted(1, true);
  EXPECT_TRUE(a->isDeletedRecord(1));
  a->close();
  b->close();
  auto t = Table::open(path);
  t->goTo(1);
  EXPECT_EQ(t->getString(0), "new");
  // The record's first byte is the delete flag, and b's name is kept.
  EXPECT_EQ(t->recordBuffer()[0], '*');
}

}  // namespace

namespace {

TEST(FieldValues, NumericTextReadsAsTheNearestDouble) {
  TempDir dir;
  std::string path = dir.file("n.dbf");
  Table::create(path, TableKind::CDX, {field("N", 'N', 20, 4)}, dbf::CharType::OEM, 0);
  auto t = Table::open(path);
  std::string rec = t->blankRecord();
  // A raw record buffer read through BufferRecord, without posting.
  auto* buf = reinterpret_cast<uint8_t*>(rec.data());
  const char* texts[] = {"243271.03", "-94280.76", "0.1", "0.7", "123456789.0123", "-0.0001", "99999999999.9999",
                         "1", "  -5", "3.3"};
  for (const char* text : texts) {
    t->putString(buf, 0, text);
    dbf::BufferRecord r(*t, buf, 0);
    // Each text must give exactly the double strtod gives, not a sum of digits with rounding
    // error.
    EXPECT_EQ(dbf::fieldDouble(r, 0), std::strtod(text, nullptr)) << text;
  }
  // Not a number (a full field of asterisks, as some writers leave): 0.
  std::memset(buf + 1, '*', 20);
  EXPECT_EQ(dbf::fieldDouble(dbf::BufferRecord(*t, buf, 0), 0), 0.0);
}

}  // namespace

namespace {

TEST(FoxProTable, PictureAndGeneralFieldsKeepBinaryBytes) {
  TempDir dir;
  std::string path = dir.file("p.dbf");
  Table::create(path, TableKind::CDX, {field("PIC", 'P'), field("OLE", 'G'), field("NOTE", 'M')},
                dbf::CharType::OEM, 0);
  const std::string png("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR", 16);
  {
    auto t = Table::open(path);
    EXPECT_EQ(t->header().version, 0xF5);
    // A CDX memo reference takes 10 characters.
    EXPECT_EQ(t->fields()[0].length, 10u);
    t->appendBlank();
    t->setMemo(0, png);
    // 1000 NUL bytes check that memo data is not cut at the first zero.
    t->setMemo(1, std::string(1000, '\0'));
    t->setMemo(2, "text");
    t->post();
  }
  auto t = Table::open(path);
  t->goTo(1);
  EXPECT_EQ(t->getMemo(0), png);
  EXPECT_EQ(t->getMemo(1), std::string(1000, '\0'));
  EXPECT_EQ(t->getMemo(2), "text");
  // The FPT block types: picture 0, object 2, text 1.
  std::string fpt = readAll(dir.file("p.fpt"));
  // Reads the field's 10-character block number from the record, multiplies it by the 64-byte
  // block size to find the block in the FPT, and returns the big-endian type word there.
  auto blockType = [&](size_t field) {
    uint32_t b = uint32_t(std::stoul(std::string(reinterpret_cast<const char*>(t->recordBuffer()) +
                                                 t->fields()[field].offset, 10)));
    return dbf::io::be32(reinterpret_cast<const uint8_t*>(fpt.data()) + size_t(b) * 64);
  };
  EXPECT_EQ(blockType(0), 0u);
  EXPECT_EQ(blockType(1), 2u);
  EXPECT_EQ(blockType(2), 1u);
}

TEST(FieldTypes, EngineTypeCodes) {
  struct Case {
    char type;
    uint32_t len;
    int code;
  };
  // B maps to FtImage at length 10 and to FtDouble at length 8, so the code depends on the length
  // as well as the letter; M is a memo at either length.
  const Case cases[] = {{'L', 1, dbf::FtLogical},  {'N', 10, dbf::FtNumeric},  {'F', 10, dbf::FtNumeric},
                        {'D', 8, dbf::FtDate},     {'C', 10, dbf::FtCharacter}, {'V', 10, dbf::FtCharacter},
                        {'M', 10, dbf::FtMemo},    {'M', 4, dbf::FtMemo},       {'G', 4, dbf::FtBinary},
                        {'W', 4, dbf::FtBinary},   {'P', 10, dbf::FtImage},     {'B', 10, dbf::FtImage},
                        {'B', 8, dbf::FtDouble},   {'I', 4, dbf::FtInteger},    {'Y', 8, dbf::FtCurrency},
                        {'T', 8, dbf::FtDateTime}, {'Q', 8, dbf::FtVarBinary},  {'0', 1, dbf::FtNullFlags},
                        {'X', 3, dbf::FtUnknown}};
  for (const Case& c : cases) {
    FieldDef f = field("F", c.type, c.len);
    EXPECT_EQ(dbf::fieldTypeCode(f, TableKind::VFP), c.code) << c.type << c.len;
  }
  // The codes the editor shows as keywords.
  EXPECT_EQ(dbf::FtLogical, 0);
  EXPECT_EQ(dbf::FtNumeric, 1);
  EXPECT_EQ(dbf::FtDate, 2);
  EXPECT_EQ(dbf::FtCharacter, 3);
  EXPECT_EQ(dbf::FtMemo, 4);
  EXPECT_EQ(dbf::FtImage, 6);
}

}  // namespace

namespace {

// a had a stale image of the record; its edit must start from the one b wrote, both for the
// observer and for the stored data.
TEST(Observers, SharedWriteShowsTheImageInTheFileNotAStaleOne) {
  TempDir dir;
  std::string path = dir.file("so.dbf");
  Table::create(path, TableKind::CDX, {field("NAME", 'C', 8), field("N", 'N', 3)}, dbf::CharType::OEM, 0);
  auto a = Table::open(path);
  a->appendBlank();
  a->setString(0, "one");
  a->post();
  a->goTo(1);  // a has the record cached
  auto b = Table::open(path);
  b->goTo(1);
  b->setString(0, "two");
  b->setInt(1, 5);
  b->post();
  Recorder rec;
  a->addObserver(&rec);
  a->goTo(1);
  a->setString(0, "three");
  a->post();
  ASSERT_EQ(rec.changes.size(), 1u);
  // The observer is given the record as b left it in the file, not a's stale "one".
  EXPECT_EQ(rec.changes[0].oldName, "two");
  // a's edit started from the record in the file: b's number survives.
  a->refresh();
  a->goTo(1);
  // b's number 5 is still there after a's edit of the name.
  EXPECT_EQ(a->getInt(1), 5);
  EXPECT_EQ(a->getString(0), "three");
}

}  // namespace

// A refused value names its field (and shows the value) in the table's own
// code page, as the grid shows them: an 866 or 1251 name must not come out as
// broken characters in the message.
TEST(FieldValueRefusals, NameTheFieldInTheTablesCodePage) {
  const struct {
    dbf::CharType ct;
    std::string name, value;  // ИМЯ and "Иванов Иван" in that code page
  } cases[] = {
      {dbf::CharType::OEM, "\x88\x8c\x9f", "\x88\xa2\xa0\xad\xae\xa2 \x88\xa2\xa0\xad"},
      {dbf::CharType::ANSI, "\xc8\xcc\xdf", "\xc8\xe2\xe0\xed\xee\xe2 \xc8\xe2\xe0\xed"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string p = dir.file("t.dbf");
    // New tables take Latin names only, and the refusal shows the name.
    std::string text;
    // Creating a table with this name is refused; the message is expected to show the name
    // converted from the table's code page.
    try {
      Table::create(p, TableKind::CDX, {field(c.name, 'C', 5)}, c.ct);
    } catch (const dbf::EngineError& e) {
      text = e.what();
    }
    EXPECT_NE(text.find("\"ИМЯ\""), std::string::npos) << text;
    // Other programs write such names: the first descriptor's name is patched in.
    Table::create(p, TableKind::CDX, {field("ABC", 'C', 5), field("N", 'N', 3)}, c.ct);
    std::string bytes = readAll(p);
    // The first descriptor's name is replaced with the non-Latin bytes.
    bytes.replace(32, 3, c.name);
    writeAll(p, bytes);
    auto t = Table::open(p);
    t->appendBlank();
    text.clear();
    try {
      // An 11-byte value does not fit C(5); the message must show both the field's name and the
      // value, converted.
      t->setString(0, c.value);
    } catch (const dbf::EngineError& e) {
      text = e.what();
    }
    EXPECT_NE(text.find("ИМЯ"), std::string::npos) << text;
    EXPECT_NE(text.find("Иванов Иван"), std::string::npos) << text;
    text.clear();
    try {
      // 12345 does not fit N(3); the message names the field N.
      t->setDouble(1, 12345);
    } catch (const dbf::EngineError& e) {
      text = e.what();
    }
    EXPECT_NE(text.find("поле N"), std::string::npos) << text;
  }
}

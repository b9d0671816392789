// Restructure to a final field list in one rewrite: fields land in the order
// and with the types the list gives, values follow their fields, what would
// be lost is counted beforehand, and indexes the change breaks are refused or
// dropped before anything is written.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/fieldlist.h"
#include "engine/fileio.h"
#include "engine/index.h"
#include "engine/ops.h"
#include "engine/table.h"
#include "test_table_util.h"

using namespace dbf;
using namespace tabletest;

namespace {

// Builds a FinalField from a source name alone, with a default FieldEntry;
// FieldsWithoutKeywordKeepTypeAndValue relies on such an entry carrying the field over with its
// own type and value.
FinalField keep(const std::string& name) { return {name, FieldEntry{}}; }

// An empty source makes a new, blank field, as "delete, add in the middle" does. Decimals default
// to 0, so as("SUM", "SUM", "NUMERIC", 4) is N(4,0).
FinalField as(const std::string& source, const std::string& name, const std::string& keyword, uint32_t len,
              uint32_t dec = 0) {
  FinalField f;
  f.sourceName = source;
  f.entry.name = name;
  f.entry.keyword = keyword;
  f.entry.length = len;
  f.entry.decimals = dec;
  return f;
}

// A table with fields A..D of C(4); record r holds "a<r>", "b<r>"...
std::string makeAbcd(const TempDir& dir, TableKind kind = TableKind::CDX) {
  const std::string path = dir.file("t.dbf");
  Table::create(path, kind, {field("A", 'C', 4), field("B", 'C', 4), field("C", 'C', 4), field("D", 'C', 4)},
                CharType::OEM);
  auto t = Table::open(path, exclusive());
  for (int r = 1; r <= 3; ++r) {
    t->appendBlank();
    // Field f of record r gets letter 'a'+f followed by r, so record 2 reads a2, b2, c2, d2 and
    // each value shows which source field it came from.
    for (size_t f = 0; f < 4; ++f) t->setString(f, std::string(1, char('a' + f)) + std::to_string(r));
    t->post();
  }
  t->close();
  return path;
}

std::vector<std::string> names(Table& t) {
  std::vector<std::string> out;
  // Collects names in the order visibleFields gives, which is how the tests check the order the
  // rewrite produced.
  for (size_t i : t.visibleFields()) out.push_back(t.fields()[i].name);
  return out;
}

std::string row(Table& t, uint32_t recno) {
  t.goTo(recno);
  std::string out;
  // Each value is followed by "|", so a blank field shows as an empty slot: "a2||c2|" means A,
  // then a blank X, then C.
  for (size_t i : t.visibleFields()) out += fieldText(t, i) + "|";
  return out;
}

}  // namespace

TEST(RestructureFinal, FieldsLandAsListedWithTheirValues) {
  struct Case {
    const char* what;
    std::vector<FinalField> list;
    std::vector<std::string> names;
    std::string row2;
  };
  // In "swap of two names" the names trade places but row2 stays a2|b2, so values follow the
  // source field, not the name. In "a name inside another name" A becomes AA and a new, blank A is
  // added at the end.
  const std::vector<Case> cases = {
      {"moves", {keep("C"), keep("A"), keep("D"), keep("B")}, {"C", "A", "D", "B"}, "c2|a2|d2|b2|"},
      {"swap of two names",
       {as("A", "B", "CHARACTER", 4), as("B", "A", "CHARACTER", 4), keep("C"), keep("D")},
       {"B", "A", "C", "D"},
       "a2|b2|c2|d2|"},
      {"delete, add in the middle, widen",
       {keep("A"), as("", "X", "NUMERIC", 5), as("C", "C", "CHARACTER", 10)},
       {"A", "X", "C"},
       "a2||c2|"},
      {"a name inside another name", {as("A", "AA", "CHARACTER", 4), keep("D"), as("", "A", "LOGICAL", 1)},
       {"AA", "D", "A"}, "a2|d2||"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = makeAbcd(dir);
    // The empty braces are default open options and no separate index files; false means a tag the
    // change breaks refuses the whole rewrite rather than being dropped.
    restructureTable(path, c.list, {}, {}, false);
    auto t = Table::open(path);
    EXPECT_EQ(names(*t), c.names) << c.what;
    EXPECT_EQ(t->recordCount(), 3u) << c.what;
    EXPECT_EQ(row(*t, 2), c.row2) << c.what;
  }
}

TEST(RestructureFinal, BadListsChangeNothing) {
  struct Case {
    const char* what;
    std::vector<FinalField> list;
  };
  const std::vector<Case> cases = {
      {"unknown source", {keep("A"), keep("Z")}},
      {"source twice", {keep("A"), as("A", "E", "CHARACTER", 4)}},
      {"same name twice", {keep("A"), as("B", "A", "CHARACTER", 4)}},
      {"bad new name", {keep("A"), as("", "1X", "CHARACTER", 4)}},
      {"new field without type", {keep("A"), as("", "X", "", 4)}},
      {"unknown keyword", {as("A", "A", "STRING", 4)}},
      {"width out of range", {as("A", "A", "NUMERIC", 21)}},
      {"nothing left", {}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = makeAbcd(dir);
    // A byte snapshot taken before the call proves that a refused list leaves the file untouched.
    const std::string before = readAll(path);
    EXPECT_THROW(restructureTable(path, c.list, {}, {}, false), EngineError) << c.what;
    EXPECT_EQ(readAll(path), before) << c.what;
    // No backup file exists either, so every list is checked before anything is written.
    EXPECT_FALSE(fs::exists(restructureBackupPath(path))) << c.what;
  }
}

TEST(RestructureFinal, BackupIsTheOriginalTableWithItsMemo) {
  TempDir dir;
  const std::string path = dir.file("m.dbf");
  Table::create(path, TableKind::NTX, {field("NAME", 'C', 8), field("NOTE", 'M', 10)}, CharType::OEM);
  {
    auto t = Table::open(path, exclusive());
    t->appendBlank();
    t->setString(0, "one");
    t->setMemo(1, "memo text");
    t->post();
  }
  {
    // No code page mark, as many old programs left it; read as 1251 here.
    std::string bytes = readAll(path);
    // Byte 29 of a dBase header is the code page mark; zeroing it makes the table unmarked, so the
    // charType given in the options decides how it is read.
    bytes[29] = '\0';
    writeAll(path, bytes);
  }
  const std::string dbf = readAll(path), dbt = readAll(dir.file("m.dbt"));
  OpenOptions ansi;
  ansi.charType = CharType::ANSI;
  // A new numeric X goes first and NAME is dropped, so NOTE moves from field 1 to field 1 of a new
  // layout and its memo must be copied across.
  restructureTable(path, {as("", "X", "NUMERIC", 3), keep("NOTE")}, ansi, {}, false);
  // The backup holds the exact bytes from before the rewrite, the zeroed mark included.
  EXPECT_EQ(readAll(restructureBackupPath(path)), dbf);
  // The rewritten file keeps the zero mark instead of taking the ANSI reading option as its mark.
  EXPECT_EQ(readAll(path)[29], dbf[29]) << "the code page mark stays as it was";
  EXPECT_EQ(readAll(restructureBackupPath(dir.file("m.dbt"))), dbt);
  auto t = Table::open(path);
  t->goTo(1);
  // Field 1 is now NOTE, after X, and its memo text survived the move into a new memo file.
  EXPECT_EQ(t->getMemo(1), "memo text");
}

TEST(RestructureFinal, FieldsWithoutKeywordKeepTypeAndValue) {
  TempDir dir;
  const std::string path = dir.file("v.dbf");
  Table::create(path, TableKind::VFP,
                {field("NAME", 'C', 6), field("QTY", 'I', 4), field("PRICE", 'Y', 8, 4), field("STAMP", 'T', 8)},
                CharType::ANSI);
  {
    auto t = Table::open(path, exclusive());
    t->appendBlank();
    t->setString(0, "bolt");
    t->setInt(1, -123456);
    t->setDouble(2, 12.3456);
    t->setDateTime(3, 2451545, 3600000);
    t->post();
  }
  auto before = Table::open(path);
  // The row text is taken before the rewrite; after the fields are reversed only its length can be
  // compared, since the slots are in another order.
  const std::string expect = row(*before, 1);
  before->close();
  restructureTable(path, {keep("STAMP"), keep("PRICE"), keep("QTY"), keep("NAME")}, {}, {}, false);
  auto t = Table::open(path);
  std::vector<char> types;
  for (size_t i : t->visibleFields()) types.push_back(t->fields()[i].type);
  // Keeping fields in reverse order gives types T, Y, I, C, with no keyword needed to preserve
  // them.
  EXPECT_EQ(types, (std::vector<char>{'T', 'Y', 'I', 'C'}));
  t->goTo(1);
  // After the reversal QTY is field 2 and PRICE field 1; both read back the values stored before.
  EXPECT_EQ(t->getInt(2), -123456);
  EXPECT_DOUBLE_EQ(t->getDouble(1), 12.3456);
  EXPECT_EQ(row(*t, 1).size(), expect.size());
}

TEST(RestructureFinal, NameKeptAsStoredSurvivesAMoveByteForByte) {
  TempDir dir;
  const std::string path = dir.file("c.dbf");
  const std::string cyr = "\x8f\x8e\x8b\x85";  // ПОЛЕ in code page 866
  Table::create(path, TableKind::NTX, {field("A", 'C', 4)}, CharType::OEM);
  // The engine's create refuses such names; old programs wrote them anyway.
  std::string bytes = readAll(path);
  // Offset 32 is the first field descriptor, right after the 32-byte header, so this writes the
  // name byte directly instead of going through create.
  bytes.replace(32, 1, "Z");
  writeAll(path, bytes);
  // A new B is inserted first, which pushes Z into the second descriptor at offset 64.
  restructureTable(path, {as("", "B", "CHARACTER", 2), keep("Z")}, {}, {}, false);
  bytes = readAll(path);
  const size_t second = 64;  // second descriptor
  ASSERT_EQ(bytes[second], 'Z');
  // The raw bytes overwrite the name in place; the rest of the descriptor's name area keeps the
  // zeros that followed 'Z'.
  bytes.replace(second, cyr.size(), cyr);
  writeAll(path, bytes);
  // The field is selected by its raw stored bytes, so the lookup must not translate or upper-case
  // them.
  restructureTable(path, {keep(cyr), keep("B")}, {}, {}, false);
  bytes = readAll(path);
  // The name comes back first byte for byte, still ended by a zero byte.
  EXPECT_EQ(bytes.substr(32, cyr.size() + 1), cyr + std::string(1, '\0'));
  EXPECT_EQ(bytes[64], 'B');
}

TEST(RestructureFinal, NamesDifferingInLetterCaseOnlyKeepTheirOwnFields) {
  TempDir dir;
  const std::string path = dir.file("c.dbf");
  Table::create(path, TableKind::CDX, {field("CODE", 'C', 4), field("CODF", 'C', 4)}, CharType::OEM);
  std::string bytes = readAll(path);
  // Offset 64 is the second descriptor's name, so the table now has CODE and code, names that
  // differ only in case.
  bytes.replace(64, 4, "code");  // as another program wrote it
  writeAll(path, bytes);
  {
    auto t = Table::open(path);
    t->appendBlank();
    t->setString(0, "big");
    t->setString(1, "low");
    t->post();
  }
  // keep("code") must pick the second field, holding "low", and not CODE; CODE is renamed KOD and
  // moved last, giving "low|big|".
  restructureTable(path, {keep("code"), as("CODE", "KOD", "CHARACTER", 4)}, {}, {}, false);
  auto t = Table::open(path);
  EXPECT_EQ(names(*t).back(), "KOD");
  EXPECT_EQ(row(*t, 1), "low|big|");
}

TEST(RestructureFinal, LossesAreCountedBeforeWriting) {
  TempDir dir;
  const std::string path = dir.file("l.dbf");
  Table::create(path, TableKind::CDX, {field("NAME", 'C', 10), field("SUM", 'N', 10, 2)}, CharType::OEM);
  {
    auto t = Table::open(path, exclusive());
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"abcdef", "1.25"}, {"ab", "12345.50"}, {"abc", ""}, {"", "3"}};
    for (auto& [n, s] : rows) {
      t->appendBlank();
      t->setString(0, n);
      if (!s.empty()) t->setString(1, s);
      t->post();
    }
  }
  const std::string before = readAll(path);
  RestructureCheck c = checkRestructure(path, {as("NAME", "NAME", "CHARACTER", 3), as("SUM", "SUM", "NUMERIC", 4, 0)});
  EXPECT_EQ(c.losses.cut, 1u);      // "abcdef"
  EXPECT_EQ(c.losses.blanked, 1u);  // 12345.50 does not fit 4 digits
  EXPECT_TRUE(c.conflicts.empty());
  EXPECT_EQ(readAll(path), before);
  RestructureCheck moves = checkRestructure(path, {keep("SUM"), keep("NAME")});
  // A list that only reorders fields loses nothing.
  EXPECT_EQ(moves.losses.cut + moves.losses.blanked, 0u);
}

TEST(RestructureFinal, BrokenTagsAreRefusedOrDropped) {
  TempDir dir;
  const std::string path = makeAbcd(dir);
  {
    auto t = Table::open(path, exclusive());
    IndexSet set(*t);
    // The last argument is the descending flag, as WidenedKeyFieldKeepsItsIndexesWhole shows.
    set.createCdxTag(dir.file("t.cdx"), "BYB", "B", "", false, false);
    set.createCdxTag(dir.file("t.cdx"), "BYC", "C+D", "", false, false);
  }
  // Deleting B breaks BYB, whose key is B, but not BYC, whose key C+D uses only kept fields.
  const std::vector<FinalField> list = {keep("A"), keep("C"), keep("D")};  // B deleted
  const std::string dbf = readAll(path), cdx = readAll(dir.file("t.cdx"));
  RestructureCheck c = checkRestructure(path, list);
  ASSERT_EQ(c.conflicts.size(), 1u);
  EXPECT_EQ(c.conflicts[0].tag, "BYB");
  try {
    restructureTable(path, list, {}, {}, false);
    FAIL() << "a broken tag must refuse the change";
  } catch (const EngineError& e) {
    // The refusal carries ErrIndex and names the tag, so a caller can say which index blocks the
    // change.
    EXPECT_EQ(e.code(), ErrIndex);
    EXPECT_NE(e.text().find("BYB"), std::string::npos) << e.text();
  }
  EXPECT_EQ(readAll(path), dbf);
  EXPECT_EQ(readAll(dir.file("t.cdx")), cdx);

  // With the last argument true, the broken tag is dropped and the change goes ahead.
  restructureTable(path, list, {}, {}, true);
  auto t = Table::open(path);
  auto set = openStructuralIndex(*t);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->findTag("BYB"), nullptr);
  ASSERT_NE(set->findTag("BYC"), nullptr);
  set->setOrder("BYC");
  // BYC is rebuilt over the new records: "c1d1" is the smallest key, so record 1 comes first.
  EXPECT_EQ(set->order()->first(), 1u);
}

TEST(RestructureFinal, AFailedChangeKeepsTheTagsItWouldHaveDropped) {
  // Whatever write fails, a table left as it was keeps every tag it had.
  int unchangedRuns = 0;
  for (int nth = 1; nth <= 12; ++nth) {
    SCOPED_TRACE(nth);
    TempDir dir;
    const std::string path = makeAbcd(dir);
    {
      auto t = Table::open(path, exclusive());
      IndexSet set(*t);
      set.createCdxTag(dir.file("t.cdx"), "BYB", "B", "", false, false);
      set.createCdxTag(dir.file("t.cdx"), "BYC", "C+D", "", false, false);
    }
    const std::string dbf = readAll(path);
    int seen = 0;
    fileio::setFailureHook([&](fileio::IoOp op) {
      // Only the nth rename throws; every other file operation runs normally.
      if (op == fileio::IoOp::Rename && ++seen == nth) throw EngineError(ErrIo, "нет места на диске");
    });
    bool failed = false;
    try {
      restructureTable(path, {keep("A"), keep("C"), keep("D")}, {}, {}, true);
    } catch (const EngineError&) {
      failed = true;
    }
    // The hook is cleared before the files are read back, so the checks themselves cannot trip it.
    fileio::setFailureHook({});
    // Runs where the failure came after the table was already replaced are skipped. Only a failure
    // that left the table as it was must also keep both tags.
    if (!failed || readAll(path) != dbf) continue;
    ++unchangedRuns;
    auto t = Table::open(path);
    auto set = openStructuralIndex(*t);
    ASSERT_TRUE(set);
    EXPECT_NE(set->findTag("BYB"), nullptr);
    EXPECT_NE(set->findTag("BYC"), nullptr);
  }
  // At least one failure point has to leave the table unchanged, so the loop cannot pass with
  // nothing checked.
  EXPECT_GT(unchangedRuns, 0);
}

TEST(RestructureFinal, BrokenNtxFileIsLeftOutOfTheRebuild) {
  TempDir dir;
  const std::string path = makeAbcd(dir, TableKind::NTX);
  {
    auto t = Table::open(path, exclusive());
    IndexSet set(*t);
    set.createNtx(dir.file("byb.ntx"), "B", "", false, false);
    set.createNtx(dir.file("bya.ntx"), "A", "", false, false);
  }
  // NTX indexes are separate files, so the caller passes them in for the rewrite to check and
  // rebuild.
  const std::vector<std::string> files = {dir.file("byb.ntx"), dir.file("bya.ntx")};
  OpenOptions o;
  o.kind = TableKind::NTX;
  const std::string stale = readAll(dir.file("byb.ntx"));
  // Refused: the file stays where it is, as it was.
  EXPECT_THROW(restructureTable(path, {keep("D"), keep("A")}, o, files, false), EngineError);
  EXPECT_EQ(readAll(dir.file("byb.ntx")), stale);
  // The return value lists the index files that survived, here only bya.ntx.
  std::vector<std::string> kept = restructureTable(path, {keep("D"), keep("A")}, o, files, true);
  EXPECT_EQ(kept, (std::vector<std::string>{dir.file("bya.ntx")}));
  // No index with keys of the old records is left under its own name for
  // another program to open with the table; its bytes are kept beside.
  EXPECT_FALSE(fileio::fileExists(dir.file("byb.ntx")));
  // The dropped file's old bytes are kept at droppedIndexPath, unchanged.
  EXPECT_EQ(readAll(droppedIndexPath(dir.file("byb.ntx"))), stale);
  auto t = Table::open(path, exclusive());
  IndexSet set(*t);
  set.open(dir.file("bya.ntx"));
  // An empty verify string means the rebuilt bya.ntx matches the rewritten records.
  EXPECT_EQ(set.verify(), "");
}

// A tag whose key survives but whose FOR condition does not is named by the
// condition, not by the key that is fine.
TEST(RestructureFinal, ABrokenForConditionIsNamedAsTheBrokenPart) {
  TempDir dir;
  const std::string path = makeAbcd(dir);
  {
    auto t = Table::open(path, exclusive());
    IndexSet set(*t);
    // The key A survives the change, but the FOR condition refers to B, which is deleted.
    set.createCdxTag(dir.file("t.cdx"), "AFORB", "A", "B = 'b1'", false, false);
    set.createCdxTag(dir.file("t.cdx"), "BYB", "B", "", false, false);
  }
  RestructureCheck c = checkRestructure(path, {keep("A"), keep("C"), keep("D")});
  ASSERT_EQ(c.conflicts.size(), 2u);
  struct Expect {
    const char* tag;
    bool inCondition;
    const char* named;
  };
  // brokenPart gives "FOR" plus the condition when the condition breaks, and the key text when the
  // key breaks.
  for (const Expect& e : {Expect{"AFORB", true, "FOR B = 'b1'"}, Expect{"BYB", false, "B"}}) {
    SCOPED_TRACE(e.tag);
    auto it = std::find_if(c.conflicts.begin(), c.conflicts.end(), [&](const TagConflict& x) { return x.tag == e.tag; });
    ASSERT_NE(it, c.conflicts.end());
    EXPECT_EQ(it->inCondition, e.inCondition);
    EXPECT_EQ(it->brokenPart(), e.named);
    EXPECT_FALSE(it->wholeFile);
  }
  try {
    restructureTable(path, {keep("A"), keep("C"), keep("D")}, {}, {}, false);
    FAIL() << "a broken condition must refuse the change";
  } catch (const EngineError& e) {
    // The refusal message names the tag with its broken part in parentheses.
    EXPECT_NE(e.text().find("AFORB (FOR B = 'b1')"), std::string::npos) << e.text();
  }
}

TEST(RestructureFinal, WidenedKeyFieldKeepsItsIndexesWhole) {
  for (TableKind kind : {TableKind::CDX, TableKind::NTX}) {
    TempDir dir;
    const std::string path = makeAbcd(dir, kind);
    const std::string index = dir.file(kind == TableKind::CDX ? "t.cdx" : "bya.ntx");
    {
      auto t = Table::open(path, exclusive());
      IndexSet set(*t);
      if (kind == TableKind::CDX) {
        // The last true makes the tag descending, so the largest A comes first.
        set.createCdxTag(index, "BYA", "A", "", false, true);
      } else {
        set.createNtx(index, "A", "", false, true);
      }
      t->goTo(1);
      // Record 1's A becomes "zzzz", so before the change record 1 leads the descending order.
      t->setString(0, "zzzz");
      t->post();
    }
    OpenOptions o;
    o.kind = kind;
    // CDX tags live in the structural file found with the table; NTX needs its file named.
    restructureTable(path, {as("A", "A", "CHARACTER", 12), keep("B")}, o, kind == TableKind::NTX ? std::vector<std::string>{index} : std::vector<std::string>{}, false);
    auto t = Table::open(path, exclusive());
    IndexSet set(*t);
    if (kind == TableKind::CDX) {
      ASSERT_NE(set.openStructural(path), nullptr);
    } else {
      set.open(index);
    }
    EXPECT_EQ(set.verify(), "") << int(kind);
    t->goTo(2);
    // "zzzz-longer" has 11 characters, which fits only because A was widened to 12, and it sorts
    // above "zzzz".
    t->setString(0, "zzzz-longer");  // kept current by the set
    t->post();
    EXPECT_EQ(set.verify(), "") << int(kind);
    set.setOrder(set.tags()[0].tag->info().name);
    EXPECT_EQ(set.order()->first(), 2u) << "descending: the longer key first";
    // The rebuilt key length follows the new width of 12, not the old 4.
    EXPECT_EQ(set.tags()[0].tag->info().keyLength, 12) << int(kind);
  }
}

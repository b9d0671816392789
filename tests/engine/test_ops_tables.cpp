/*
 * Tests the whole-table operations: creation from a text field list, pack, zap, restructure, Save
 * As, the copy operations, and how file permissions survive a rewrite. Each test works in its own
 * TempDir. It builds tables with makeTable or copies fixtures, snapshots every record as text with
 * dump or dumpFile, runs an operation, then compares snapshots, raw header bytes, file sizes and
 * directory listings. The in-place calls take an exclusively opened table and report to a
 * CountingObserver. The path-based forms (packTable, zapTable, restructureTable, recodeTable) open
 * the file themselves. Every refused or failed call is checked to leave the file bytes as they
 * were.
 */
#include <gtest/gtest.h>

#include "fixture_guard.h"
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/fileio.h"
#include "engine/index.h"
#include "engine/ops.h"
#include "engine/recode.h"
#include "engine/table.h"

namespace fs = std::filesystem;
using namespace dbf;

namespace {

// A working copy of a fixture: writable even where the fixtures are kept read-only.
void copyFixture(const std::string& rel, const fs::path& to) {
  // copy_file with default options throws if the target exists, so each target must be a fresh
  // name in a fresh TempDir.
  fs::copy_file(std::string(ORV_FIXTURES_DIR) + "/" + rel, to);
  // perm_options::add only sets the owner bits and keeps any others the fixture had, so a
  // read-only fixture becomes editable.
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
}

// Per-test scratch directory named from the process id, suite and test name, so concurrent test
// processes and different tests never share one.
struct TempDir {
  fs::path path;
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path = fs::temp_directory_path() /
           ("orv_ops_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
    // Clears a directory with the same name left behind by an earlier run that did not reach the
    // destructor.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string file(const std::string& name) const { return (path / name).string(); }
  // Sorted so tests can compare against a fixed vector whatever order the directory iterator
  // yields.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(path)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Every record as text: deleted mark, then each visible field's value.
std::vector<std::string> dump(const Table& t) {
  // Records are numbered from 1 to recordCount inclusive and read raw, deleted ones included. For
  // a live record with one field holding x the row is " |x".
  std::vector<std::string> rows;
  std::vector<uint8_t> buf(t.recordLength());
  for (uint32_t r = 1; r <= t.recordCount(); ++r) {
    t.readRecord(r, buf.data());
    BufferRecord rec(t, buf.data(), r);
    // The first byte of a record image is its deleted mark, '*' when deleted.
    std::string row = buf[0] == '*' ? "*" : " ";
    for (size_t i : t.visibleFields()) {
      row += "|" + (fieldIsNull(rec, i) ? std::string("NULL") : fieldText(rec, i));
    }
    rows.push_back(row);
  }
  return rows;
}

// Opened read-only so taking a snapshot can never alter the file; the table is released at the end
// of the statement.
std::vector<std::string> dumpFile(const std::string& path) {
  OpenOptions o;
  o.readOnly = true;
  return dump(*Table::open(path, o));
}

// Pack, zap and restructure refuse a shared open (see RefusesSharedAndReadOnlyTables), so tables
// that will be rewritten are opened this way.
std::unique_ptr<Table> openExclusive(const std::string& path) {
  OpenOptions o;
  o.exclusive = true;
  return Table::open(path, o);
}

const char* kCyr866 = "\x8f\xe0\xa8\xa2\xa5\xe2";   // "Привет" in 866
const char* kCyr1251 = "\xcf\xf0\xe8\xe2\xe5\xf2";  // "Привет" in 1251

// A table of the kind with NAME C(20), AMOUNT N(10,2), BDATE D, ACTIVE L,
// NOTES M and `count` records; every third record is deleted, memos of
// different sizes, some empty, and each memo rewritten once (dead blocks).
void makeTable(const std::string& path, TableKind kind, CharType ct, int count) {
  // Each entry is NAME,TYPE,length,decimals, with entries separated by ';'.
  createTableFromText(path, kind, "NAME,CHARACTER,20,0;AMOUNT,NUMERIC,10,2;BDATE,DATE,8,0;ACTIVE,LOGICAL,1,0;NOTES,MEMO,10,0",
                      ct);
  auto t = openExclusive(path);
  const char* cyr = ct == CharType::OEM ? kCyr866 : kCyr1251;
  for (int i = 1; i <= count; ++i) {
    t->appendBlank();
    t->setString(0, std::string(cyr) + " " + std::to_string(i));
    // AMOUNT starts negative: i=1 gives -490.25 and i=3 gives -470.25.
    t->setString(1, std::to_string(i * 10 - 500) + ".25");
    // Every fourth record keeps a blank date; i=5 gives 2005-06-06.
    if (i % 4) t->setDate(2, 2000 + i % 30, 1 + i % 12, 1 + i % 28);
    t->setBool(3, i % 2 == 0);
    // The memo is first written as "draft" and posted, then replaced by a longer value, so the
    // draft's blocks become dead space for pack to drop. Records with i divisible by 5 keep an
    // empty memo.
    if (i % 5) t->setMemo(4, "draft");
    t->post();
    if (i % 5) {
      // Memo length grows with i (37*i letters plus the Cyrillic word), giving memos of many block
      // counts.
      t->setMemo(4, std::string(size_t(i) * 37, char('a' + i % 26)) + cyr);
      t->post();
    }
  }
  // Deletes records 1, 4, 7 and so on; for count 40 that is 14 records.
  for (int i = 1; i <= count; i += 3) t->setDeleted(uint32_t(i), true);
  t->close();
}

// Expected pack result: the snapshot rows whose mark is not '*', in the same order.
std::vector<std::string> withoutDeleted(const std::vector<std::string>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) {
    if (r[0] != '*') out.push_back(r);
  }
  return out;
}

// Counts only whole-table rewrites; per-record change notices are ignored.
struct CountingObserver : RecordObserver {
  int rewritten = 0;
  void recordChanging(uint32_t, const RecordSource*, const RecordSource&) override {}
  void tableRewritten() override { ++rewritten; }
};

// NTX tables keep memos in .dbt, CDX and VFP tables in .fpt.
struct KindCase {
  TableKind kind;
  CharType ct;
  const char* memoExt;
};
const KindCase kKinds[] = {
    {TableKind::NTX, CharType::OEM, ".dbt"},
    {TableKind::CDX, CharType::ANSI, ".fpt"},
    {TableKind::VFP, CharType::OEM, ".fpt"},
};

}  // namespace

TEST(CreateFromText, EachKindAndCodePage) {
  TempDir dir;
  for (const KindCase& k : kKinds) {
    for (CharType ct : {CharType::OEM, CharType::ANSI}) {
      const std::string path = dir.file("t.dbf");
      // Creating over the same path on each pass replaces the previous table.
      createTableFromText(path, k.kind, "NAME,CHARACTER,20,0;SUM,NUMERIC,10,2;D,DATE,8,0;NOTES,MEMO,4,0", ct);
      auto t = Table::open(path);
      EXPECT_EQ(t->kind(), k.kind);
      EXPECT_EQ(t->charType(), ct);
      EXPECT_EQ(t->recordCount(), 0u);
      ASSERT_EQ(t->visibleFields().size(), 4u);
      EXPECT_EQ(t->fields()[1].length, 10u);
      EXPECT_EQ(t->fields()[1].decimals, 2);
      EXPECT_TRUE(fs::exists(dir.file(std::string("t") + k.memoExt)));
    }
  }
  // The entry lacks its decimals part, so creation throws, and no partial file may remain.
  EXPECT_THROW(createTableFromText(dir.file("bad.dbf"), TableKind::NTX, "NAME,CHARACTER,20", CharType::OEM), EngineError);
  EXPECT_FALSE(fs::exists(dir.file("bad.dbf")));
}

TEST(Pack, RemovesDeletedRecordsKeepsValuesAndCompactsMemo) {
  for (const KindCase& k : kKinds) {
    TempDir dir;
    const std::string path = dir.file("t.dbf");
    const std::string memo = dir.file(std::string("t") + k.memoExt);
    makeTable(path, k.kind, k.ct, 40);
    const auto before = dumpFile(path);
    // Snapshot of the 32-byte fixed header, compared after the pack.
    const std::string headerBefore = fileio::readFile(path).substr(0, 32);
    const auto memoSizeBefore = fs::file_size(memo);

    auto t = openExclusive(path);
    CountingObserver obs;
    pack(t, {&obs});
    EXPECT_EQ(obs.rewritten, 1);
    EXPECT_TRUE(t->isOpen());
    EXPECT_TRUE(t->isExclusive());
    EXPECT_EQ(dump(*t), withoutDeleted(before));
    // 40 records minus the 14 deleted by makeTable leave 26.
    EXPECT_EQ(t->recordCount(), 26u);
    // the table stays usable: an edit after the pack reads back
    t->goTo(1);
    t->setMemo(4, "after pack");
    t->post();
    EXPECT_EQ(t->getMemo(4), "after pack");
    t->close();

    const std::string header = fileio::readFile(path).substr(0, 32);
    // These are the dBASE header bytes for version (0), header length (8-9), record length
    // (10-11), table flags (28) and code page mark (29). The date and record count bytes in
    // between may change.
    for (size_t i : {0, 8, 9, 10, 11, 28, 29}) EXPECT_EQ(header[i], headerBefore[i]) << i;
    const auto memoSizePacked = fs::file_size(memo);
    EXPECT_LT(memoSizePacked, memoSizeBefore);
    // Only the table and its memo file remain.
    EXPECT_EQ(dir.names().size(), 2u);  // no temporary files left
    // Only the values still referenced were written: a second pack (of the
    // one record edited above) finds just that memo's old blocks to drop.
    packTable(path);
    EXPECT_LT(fs::file_size(memo), memoSizePacked);
    // Record 1 is now the original record 2, whose edited memo's old blocks are the only garbage,
    // so the second pack shrinks the file by at most 1024 bytes.
    EXPECT_GE(fs::file_size(memo) + 1024, memoSizePacked);
  }
}

TEST(Pack, TableWithoutDeletedOrWithoutRecords) {
  TempDir dir;
  const std::string path = dir.file("t.dbf");
  createTableFromText(path, TableKind::NTX, "A,CHARACTER,3,0", CharType::OEM);
  packTable(path);
  EXPECT_TRUE(dumpFile(path).empty());
  {
    // The scope closes the table before packTable opens the file by path.
    auto t = openExclusive(path);
    for (const char* v : {"x", "y"}) {
      t->appendBlank();
      t->setString(0, v);
      t->post();
    }
  }
  packTable(path);
  EXPECT_EQ(dumpFile(path), (std::vector<std::string>{" |x", " |y"}));
  {
    auto t = openExclusive(path);
    t->setDeleted(1, true);
    t->setDeleted(2, true);
  }
  packTable(path);
  EXPECT_TRUE(dumpFile(path).empty());
  // One field gives 32 + 32 + 1 header bytes plus the end-of-file byte, 66 in all, and 66 % 32 =
  // 2.
  EXPECT_EQ(fs::file_size(path) % 32, 2u);  // header (33 + 32n) and the end-of-file byte
}

TEST(Pack, RefusesSharedAndReadOnlyTables) {
  TempDir dir;
  const std::string path = dir.file("t.dbf");
  makeTable(path, TableKind::NTX, CharType::OEM, 5);
  const std::string bytes = fileio::readFile(path);
  auto shared = Table::open(path);
  try {
    // A shared open must be refused with ErrLocked; the message is checked by a fragment of its
    // text.
    pack(shared);
    FAIL();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code(), ErrLocked);
    EXPECT_NE(e.text().find("монопольно"), std::string::npos);
  }
  shared->close();
  OpenOptions ro;
  ro.readOnly = true;
  auto readOnly = Table::open(path, ro);
  // A read-only open is refused as well, and neither refusal may touch the file.
  EXPECT_THROW(zap(readOnly), EngineError);
  EXPECT_EQ(fileio::readFile(path), bytes);
}

TEST(Pack, FixtureTablesOfOtherPrograms) {
  ORV_NEED_FIXTURES();
  struct Fixture {
    const char* dbf;
    const char* memo;
    size_t deleted;
    std::vector<std::string> ntx;
  } fixtures[] = {
      {"peer/ntx_test.dbf", "peer/ntx_test.dbt", 2, {"ntx_name.ntx", "ntx_amt.ntx"}},
      {"peer/cdx_test.dbf", "peer/cdx_test.fpt", 2, {}},
      {"peer/vfp_test.dbf", "peer/vfp_test.fpt", 0, {}},
      {"realworld/dbase_83.dbf", "realworld/dbase_83.dbt", 0, {}},
  };
  for (const Fixture& f : fixtures) {
    TempDir dir;
    const std::string path = dir.file(fs::path(f.dbf).filename().string());
    copyFixture(f.dbf, path);
    copyFixture(f.memo, dir.file(fs::path(f.memo).filename().string()));
    // The fixture's own .cdx, if any, is looked up beside the fixture and copied next to the
    // working table.
    const std::string cdx = fs::path(f.dbf).replace_extension(".cdx").string();
    if (fs::exists(std::string(ORV_FIXTURES_DIR) + "/" + cdx)) copyFixture(cdx, fs::path(path).replace_extension(".cdx"));
    std::vector<std::string> ntx;
    for (const std::string& n : f.ntx) {
      ntx.push_back(dir.file(n));
      copyFixture("peer/" + n, ntx.back());
    }
    const auto before = dumpFile(path);
    // The NTX index paths are passed so pack rebuilds them for the moved records; set.verify()
    // must then return an empty string.
    packTable(path, {}, ntx);
    const auto after = dumpFile(path);
    if (!ntx.empty()) {
      auto t = Table::open(path);
      IndexSet set(*t);
      for (const auto& n : ntx) set.open(n);
      EXPECT_EQ(set.verify(), "") << f.dbf;
    }
    EXPECT_EQ(after, withoutDeleted(before)) << f.dbf;
    // The number of rows pack dropped must match the fixture's known count of deleted records.
    EXPECT_EQ(before.size() - after.size(), f.deleted) << f.dbf;
    if (fs::exists(cdx)) {
      // the structural index the table opens with follows the moved records
      auto t = Table::open(path);
      auto set = openStructuralIndex(*t);
      ASSERT_TRUE(set) << f.dbf;
      EXPECT_EQ(set->verify(), "") << f.dbf;
    }
  }
}

TEST(Pack, MissingMemoFileRefusedWithoutChange) {
  ORV_NEED_FIXTURES();
  TempDir dir;
  const std::string path = dir.file("t.dbf");
  copyFixture("realworld/dbase_83_missing_memo.dbf", path);
  const std::string bytes = fileio::readFile(path);
  try {
    // The table names a memo file that is absent, so pack must fail with ErrMemo before writing
    // anything or leaving a temporary file.
    packTable(path);
    FAIL();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code(), ErrMemo);
    EXPECT_NE(e.text().find("нет файла примечаний"), std::string::npos);
  }
  EXPECT_EQ(fileio::readFile(path), bytes);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"t.dbf"});
}

TEST(Zap, EmptiesTableAndMemo) {
  for (const KindCase& k : kKinds) {
    TempDir dir;
    const std::string path = dir.file("t.dbf");
    makeTable(path, k.kind, k.ct, 10);
    auto t = openExclusive(path);
    const FieldList fields = t->fields();
    CountingObserver obs;
    // Zap keeps the field list but empties the records and the memo file, which the test then
    // bounds at 1024 bytes after one new memo.
    zap(t, {&obs});
    EXPECT_EQ(obs.rewritten, 1);
    EXPECT_EQ(t->recordCount(), 0u);
    EXPECT_EQ(t->fields().size(), fields.size());
    t->appendBlank();
    t->setMemo(4, "new");
    t->post();
    EXPECT_EQ(dump(*t).size(), 1u);
    EXPECT_EQ(t->getMemo(4), "new");
    t->close();
    EXPECT_LE(fs::file_size(dir.file(std::string("t") + k.memoExt)), 1024u);
  }
}

TEST(Restructure, AddDeleteChangeAndMoveKeepData) {
  for (const KindCase& k : kKinds) {
    TempDir dir;
    const std::string path = dir.file("t.dbf");
    makeTable(path, k.kind, k.ct, 12);
    const std::string original = fileio::readFile(path);
    const auto before = dumpFile(path);
    auto t = openExclusive(path);
    CountingObserver obs;
    // the dialog's four steps, one call each
    restructure(t, "", "ACTIVE;", "", {&obs});
    restructure(t, "CODE,CHARACTER,5,0;FIRST,NUMERIC,3,0,(1)", "", "", {&obs});
    restructure(t, "", "", "NAME,FIO,CHARACTER,30,0", {&obs});
    restructure(t, "", "", "NOTES,NOTES,MEMO,10,0,(2)", {&obs});
    EXPECT_EQ(obs.rewritten, 4);
    std::vector<std::string> names;
    for (size_t i : t->visibleFields()) names.push_back(t->fields()[i].name);
    EXPECT_EQ(names, (std::vector<std::string>{"FIRST", "NOTES", "FIO", "AMOUNT", "BDATE", "CODE"}));
    const auto after = dump(*t);
    ASSERT_EQ(after.size(), before.size());
    for (size_t r = 0; r < before.size(); ++r) {
      // before: flag|NAME|AMOUNT|BDATE|ACTIVE|NOTES
      std::vector<std::string> b;
      // Skips the mark and the first '|', then splits on '|' into NAME, AMOUNT, BDATE, ACTIVE,
      // NOTES.
      size_t start = 2;
      for (size_t bar; (bar = before[r].find('|', start)) != std::string::npos; start = bar + 1) {
        b.push_back(before[r].substr(start, bar - start));
      }
      b.push_back(before[r].substr(start));
      // Expected order is mark, blank FIRST, NOTES, FIO (old NAME), AMOUNT, BDATE, blank CODE. The
      // new fields show as empty text, not NULL.
      EXPECT_EQ(after[r], before[r].substr(0, 1) + "||" + b[4] + "|" + b[0] + "|" + b[1] + "|" + b[2] + "|") << r;
    }
    t->close();
    // the backup is the table file as it was before the last restructure
    EXPECT_TRUE(fs::exists(restructureBackupPath(path)));
    EXPECT_TRUE(fs::exists(restructureBackupPath(dir.file(std::string("t") + k.memoExt))));
  }
}

TEST(Restructure, FirstBackupIsTheOriginalFile) {
  TempDir dir;
  const std::string path = dir.file("t.dbf");
  makeTable(path, TableKind::CDX, CharType::OEM, 5);
  const std::string original = fileio::readFile(path);
  const std::string originalMemo = fileio::readFile(dir.file("t.fpt"));
  restructureTable(path, "X,LOGICAL,1,0", "", "");
  // Backup names append ".bak" to the full file name, for example t.fpt.bak.
  EXPECT_EQ(fileio::readFile(path + ".bak"), original);
  EXPECT_EQ(fileio::readFile(dir.file("t.fpt.bak")), originalMemo);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"t.dbf", "t.dbf.bak", "t.fpt", "t.fpt.bak"}));
}

TEST(Restructure, ValueConversions) {
  struct Case {
    const char* type;   // the field's create entry after the name
    const char* value;  // set through setString on the old field
    const char* change; // new type part of the change entry
    const char* result; // value read back
  } cases[] = {
      {"CHARACTER,10,0", "abcdefghij", "CHARACTER,4,0", "abcd"},
      {"CHARACTER,10,0", "ab", "CHARACTER,20,0", "ab"},
      {"CHARACTER,10,0", " 12.5", "NUMERIC,8,2", "12.50"},
      {"CHARACTER,10,0", "12,5", "NUMERIC,8,2", "12.50"},
      {"CHARACTER,10,0", "abc", "NUMERIC,8,2", ""},
      {"CHARACTER,10,0", "31.12.1999", "DATE,8,0", "19991231"},
      {"CHARACTER,10,0", "20240229", "DATE,8,0", "20240229"},
      {"CHARACTER,10,0", "01.02.05", "DATE,8,0", "20050201"},
      {"CHARACTER,10,0", "30.02.2001", "DATE,8,0", ""},
      {"CHARACTER,10,0", "Y", "LOGICAL,1,0", "T"},
      {"CHARACTER,10,0", "n", "LOGICAL,1,0", "F"},
      {"CHARACTER,10,0", "?", "LOGICAL,1,0", ""},
      {"CHARACTER,10,0", "text", "MEMO,10,0", "text"},
      {"NUMERIC,10,2", "-1234.56", "NUMERIC,12,3", "-1234.560"},
      {"NUMERIC,10,2", "-1234.56", "NUMERIC,6,0", "-1235"},
      {"NUMERIC,10,2", "-1234.56", "NUMERIC,4,0", ""},  // does not fit: blank, not stars
      {"NUMERIC,10,2", "-1234.56", "CHARACTER,10,0", "-1234.56"},
      {"NUMERIC,10,2", "-1234.56", "CHARACTER,3,0", ""},
      {"NUMERIC,10,2", "", "NUMERIC,5,0", ""},  // blank stays blank, not 0
      {"DATE,8,0", "20240115", "CHARACTER,10,0", "15.01.2024"},
      {"DATE,8,0", "20240115", "CHARACTER,8,0", "20240115"},
      {"DATE,8,0", "20240115", "NUMERIC,8,0", ""},
      {"LOGICAL,1,0", "T", "CHARACTER,3,0", "T"},
      {"MEMO,10,0", "long memo text", "CHARACTER,9,0", "long memo"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.file("t.dbf");
    // Each case gets a two-field table: K as a marker and V with the type under test.
    createTableFromText(path, TableKind::CDX, std::string("K,CHARACTER,2,0;V,") + c.type, CharType::OEM);
    {
      auto t = openExclusive(path);
      t->appendBlank();
      t->setString(0, "k");
      // An empty value leaves V blank, to check that blank stays blank.
      if (*c.value) t->setString(1, c.value);
      t->post();
    }
    // A change entry is old name, new name, then the new type; keeping "V" changes only the type.
    restructureTable(path, "", "", std::string("V,V,") + c.change);
    EXPECT_EQ(dumpFile(path), std::vector<std::string>{std::string(" |k|") + c.result}) << c.type << " → " << c.change;
  }
}

TEST(Restructure, BadListsChangeNothing) {
  TempDir dir;
  const std::string path = dir.file("t.dbf");
  makeTable(path, TableKind::NTX, CharType::OEM, 3);
  const std::string bytes = fileio::readFile(path);
  auto t = openExclusive(path);
  // An unknown field to delete, an added name that already exists, and a change entry without its
  // decimals part must each throw.
  EXPECT_THROW(restructure(t, "", "NOPE;", ""), EngineError);
  EXPECT_THROW(restructure(t, "NAME,CHARACTER,5,0", "", ""), EngineError);
  EXPECT_THROW(restructure(t, "", "", "NAME,NAME,CHARACTER,5"), EngineError);
  EXPECT_TRUE(t->isOpen());
  EXPECT_EQ(t->recordCount(), 3u);
  t->close();
  EXPECT_EQ(fileio::readFile(path), bytes);
  // Failed restructures leave no backup files.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"t.dbf", "t.dbt"}));
}

TEST(Restructure, VisualFoxProFieldsKeepNullsVarcharsAndCounters) {
  ORV_NEED_FIXTURES();
  TempDir dir;
  const std::string path = dir.file("vfp_test.dbf");
  copyFixture("peer/vfp_test.dbf", path);
  copyFixture("peer/vfp_test.fpt", dir.file("vfp_test.fpt"));
  const auto before = dumpFile(path);
  uint32_t nextId;
  {
    auto t = Table::open(path);
    // The auto-increment counter of the fixture's first field must survive the rewrite.
    nextId = t->fields()[0].autoIncNext;
  }
  restructureTable(path, "EXTRA,CHARACTER,3,0", "", "");
  auto after = dumpFile(path);
  ASSERT_EQ(after.size(), before.size());
  // The added CHARACTER field is blank, so each row only gains a trailing "|".
  for (size_t r = 0; r < before.size(); ++r) EXPECT_EQ(after[r], before[r] + "|") << r;
  auto t = openExclusive(path);
  EXPECT_EQ(t->fields()[0].autoIncNext, nextId);
  t->appendBlank();
  t->post();
  // The first record appended after the restructure takes the saved counter value.
  EXPECT_EQ(t->getInt(0), int64_t(nextId));
}

TEST(CopyOps, SaveAsWithFilterCopyStructureAndCopyTable) {
  TempDir dir;
  const std::string path = dir.file("src.dbf");
  makeTable(path, TableKind::CDX, CharType::OEM, 9);
  OpenOptions o;
  auto src = Table::open(path, o);
  const auto all = dump(*src);

  // Save As through a filter: only live records with an even AMOUNT integer part
  uint32_t n = saveAs(*src, dir.file("out.dbf"), [](const RecordSource& r) { return !r.isDeleted() && fieldBool(r, 3); });
  std::vector<std::string> expected;
  for (const auto& row : all) {
    // The same selection worked out on the text rows: live mark and a "|T|" ACTIVE value.
    if (row[0] == ' ' && row.find("|T|") != std::string::npos) expected.push_back(row);
  }
  EXPECT_EQ(n, expected.size());
  EXPECT_EQ(dumpFile(dir.file("out.dbf")), expected);
  EXPECT_TRUE(fs::exists(dir.file("out.fpt")));

  // No filter: everything, deleted marks included
  saveAs(*src, dir.file("all.dbf"));
  EXPECT_EQ(dumpFile(dir.file("all.dbf")), all);

  // Never onto the source itself
  try {
    saveAs(*src, path);
    FAIL();
  } catch (const EngineError& e) {
    EXPECT_NE(e.text().find("поверх неё самой"), std::string::npos);
  }
  // Copying the structure over the source is refused like Save As.
  EXPECT_THROW(copyStructure(*src, path), EngineError);

  copyStructure(*src, dir.file("empty.dbf"));
  {
    auto e = Table::open(dir.file("empty.dbf"));
    EXPECT_EQ(e->recordCount(), 0u);
    EXPECT_EQ(e->fields().size(), src->fields().size());
    EXPECT_EQ(e->charType(), CharType::OEM);
  }

  // copyContents into an open table of another layout: matched by name
  createTableFromText(dir.file("other.dbf"), TableKind::CDX, "NOTES,MEMO,10,0;NAME,CHARACTER,5,0", CharType::OEM);
  {
    auto other = openExclusive(dir.file("other.dbf"));
    CountingObserver obs;
    // Fields are matched by name: source NOTES (index 4) goes to target index 0 and NAME to index
    // 1, cut to 5 characters. All 9 records are counted, deleted ones included.
    EXPECT_EQ(copyContents(*src, *other), 9u);
    EXPECT_EQ(other->recordCount(), 9u);
    other->goTo(2);
    src->goTo(2);
    EXPECT_EQ(other->getMemo(0), src->getMemo(4));
    EXPECT_EQ(other->getString(1), src->getString(0).substr(0, 5));
  }
  {
    auto self = Table::open(path);
    // A second handle on the source file is refused as a target, and its record count stays 9.
    EXPECT_THROW(copyContents(*src, *self), EngineError);
    EXPECT_EQ(self->recordCount(), 9u);
  }
  src->close();

  copyTable(path, dir.file("copy.dbf"));
  EXPECT_EQ(dumpFile(dir.file("copy.dbf")), all);
  // The memo file is copied byte for byte beside the table copy.
  EXPECT_EQ(fileio::readFile(dir.file("copy.fpt")), fileio::readFile(dir.file("src.fpt")));
  // A copy is an ordinary file others may read, not a private temporary.
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(dir.file("copy.dbf")).permissions(), fs::status(path).permissions());
  // Copying a table onto its own path is refused.
  EXPECT_THROW(copyTable(path, path), EngineError);
}

// What the driver does not write itself, the code page mark and the
// structural-index flag, is carried into a rebuilt or copied table.
TEST(CopyOps, RebuiltTablesKeepCodePageMarkAndIndexFlag) {
  auto headerByte = [](const std::string& path, size_t at) { return uint8_t(fileio::readFile(path).at(at)); };
  TempDir dir;
  const std::string path = dir.file("src.dbf");
  makeTable(path, TableKind::CDX, CharType::OEM, 3);
  {
    std::string bytes = fileio::readFile(path);
    bytes[29] = char(0x65);  // code page 866
    // Written through AtomicFile and committed so the whole file is replaced with the edited
    // header.
    fileio::AtomicFile out(path);
    out.write(bytes);
    out.commit();
  }
  // Byte 28 holds the table flags; bit 0 is the structural-index flag compared at the end.
  const uint8_t flags = headerByte(path, 28);
  {
    auto src = Table::open(path);
    copyStructure(*src, dir.file("empty.dbf"));
    saveAs(*src, dir.file("saved.dbf"));
  }
  restructureTable(path, "EXTRA,CHARACTER,3,0", "", "");
  for (const char* name : {"empty.dbf", "saved.dbf", "src.dbf"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(headerByte(dir.file(name), 29), 0x65);
  }
  EXPECT_EQ(headerByte(path, 28) & 0x01, flags & 0x01);
}

// Every operation that writes a table's files anew keeps the permissions of
// the files it replaces: a table shared with a group stays so, a private one
// stays private.
TEST(Rewrites, KeepThePermissionsOfTheFilesTheyReplace) {
  const fs::perms groupRead = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  const fs::perms privateOnly = fs::perms::owner_read | fs::perms::owner_write;
  const fs::perms everyone = groupRead | fs::perms::others_read;
  // An identity map makes recode a full rewrite that changes no text, so only its effect on
  // permissions is tested.
  ByteMap identity{};
  for (int i = 0; i < 256; ++i) identity[size_t(i)] = uint8_t(i);
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> run;
  };
  const std::vector<Case> cases = {
      {"pack", [](const std::string& p) { packTable(p); }},
      {"zap", [](const std::string& p) { zapTable(p); }},
      {"restructure", [](const std::string& p) { restructureTable(p, "EXTRA,CHARACTER,3,0", "", ""); }},
      {"recode", [&](const std::string& p) { recodeTable(p, identity, CharType::ANSI); }},
      {"create over", [](const std::string& p) {
         createTableFromText(p, TableKind::NTX, "NAME,CHARACTER,20,0;NOTES,MEMO,10,0", CharType::OEM);
       }},
      {"save as over", [](const std::string& p) {
         // Save As writes from a separate 4-record table over t.dbf, so replacing an existing
         // table's files is what is checked.
         const std::string other = fs::path(p).parent_path() / "other.dbf";
         makeTable(other, TableKind::NTX, CharType::OEM, 4);
         saveAs(*Table::open(other), p);
       }},
  };
  for (const Case& c : cases) {
    for (fs::perms mode : {groupRead, privateOnly, everyone}) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(int(mode)));
      TempDir dir;
      const std::string path = dir.file("t.dbf"), memo = dir.file("t.dbt");
      makeTable(path, TableKind::NTX, CharType::OEM, 7);
      // Modes are set after makeTable so they differ from whatever defaults creation used.
      fs::permissions(path, mode);
      fs::permissions(memo, mode);
      c.run(path);
      EXPECT_EQ(fs::status(path).permissions(), mode);
      EXPECT_EQ(fs::status(memo).permissions(), mode);
      // The restructure's copy of the old table is no more open than the table.
      if (fs::exists(restructureBackupPath(path))) {
        EXPECT_EQ(fs::status(restructureBackupPath(path)).permissions(), mode);
      }
    }
  }
}

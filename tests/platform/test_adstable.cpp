// The table component over copies of tables other programs wrote.
#include <gtest/gtest.h>

#include "fixture_guard.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include "components/QStrings.h"
#include "engine/error.h"
#include "engine/field.h"
#include "engine/index.h"
#include "platform/AdsTable.h"
#include "qt_app.h"
#include "table_fixture.h"

namespace {

// Reads one record number per nonblank line. A file that cannot be opened gives an empty list,
// which the callers' size checks then catch; a line that is not a number becomes 0.
std::vector<uint32_t> readOrder(const char* rel) {
  std::vector<uint32_t> out;
  QFile f(fixturePath(rel));
  if (!f.open(QIODevice::ReadOnly)) return out;
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (!line.trimmed().isEmpty()) out.push_back(line.trimmed().toUInt());
  }
  return out;
}

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Adds a helper that puts the NTX fixture in place and opens it.
class AdsTableTest : public AdsFolderTest {
 protected:
  // Copies the table with its .dbt memo into the temporary folder and opens it by bare name, so
  // the connection's folder supplies the rest of the path, as the FullPath check shows. The
  // character type must be set before Open.
  void openNtx(TAdsCharType ct = OEM) {
    copyFixture(dir, "peer/ntx_test.dbf", {".dbt"});
    t.SetTableName("ntx_test.dbf");
    t.SetTableType(ttAdsNTX);
    t.AdsTableOptions.AdsCharType = ct;
    t.Open();
  }
};

TEST_F(AdsTableTest, NavigationWithBofEofAndEvents) {
  ORV_NEED_FIXTURES();
  std::vector<std::string> events;
  t.BeforeOpen = [&](TAdsTable*) { events.push_back("BeforeOpen"); };
  t.AfterOpen = [&](TAdsTable* s) { events.push_back("AfterOpen:" + std::to_string(s->RecNo())); };
  t.AfterScroll = [&](TAdsTable*) { events.push_back("AfterScroll"); };
  t.BeforeClose = [&](TAdsTable*) { events.push_back("BeforeClose"); };
  t.AfterClose = [&](TAdsTable*) { events.push_back("AfterClose"); };
  openNtx();
  ASSERT_TRUE(t.Active());
  EXPECT_EQ(t.State(), dsBrowse);
  // On open the events come in this order, with AfterOpen already seeing record 1.
  EXPECT_EQ(events, (std::vector<std::string>{"BeforeOpen", "AfterOpen:1", "AfterScroll"}));
  EXPECT_EQ(t.FullPath(), dir.path() + "/ntx_test.dbf");
  EXPECT_TRUE(t.Bof());
  EXPECT_FALSE(t.Eof());
  EXPECT_EQ(t.RecordCount(), 1200);
  ASSERT_EQ(t.FieldCount(), 5);
  EXPECT_EQ(t.FieldDefs()[1].Name, QString("AMOUNT"));
  EXPECT_EQ(t.FieldDefs()[1].Size, 10);
  EXPECT_EQ(t.FieldDefs()[1].Precision, 2);
  EXPECT_EQ(t.AdsGetFieldName(2), QString("AMOUNT"));
  EXPECT_EQ(t.AdsGetFieldType("bdate"), dbf::FtDate);
  EXPECT_EQ(t.Fields(0)->Text(), QString("Овчинников Ясон"));
  EXPECT_EQ(t.FieldByName("amount")->AsFloat(), 243271.03);
  EXPECT_EQ(t.FieldByName("AMOUNT")->AsString(), "243271.03");
  EXPECT_EQ(t.FieldByName("BDATE")->AsString(), "18.06.1959");
  EXPECT_EQ(t.FieldByName("BDATE")->AsDateTime().date(), QDate(1959, 6, 18));
  EXPECT_TRUE(t.FieldByName("ACTIVE")->AsBoolean());
  EXPECT_EQ(t.FieldByName("NOTES")->AsBytes().size(), 1353u);

  t.Prior();  // already on the first record
  EXPECT_TRUE(t.Bof());
  EXPECT_EQ(t.RecNo(), 1);
  t.Next();
  EXPECT_FALSE(t.Bof());
  EXPECT_EQ(t.RecNo(), 2);
  // MoveBy returns the distance actually moved: from record 10, -20 can only reach record 1, which
  // is 9 steps, and sets Bof.
  EXPECT_EQ(t.MoveBy(8), 8);
  EXPECT_EQ(t.RecNo(), 10);
  EXPECT_EQ(t.MoveBy(-20), -9);
  EXPECT_TRUE(t.Bof());
  t.Last();
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(t.RecNo(), 1200);
  t.Next();
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(t.RecNo(), 1200);  // stays on the last record
  t.Prior();
  EXPECT_EQ(t.RecNo(), 1199);
  EXPECT_FALSE(t.Eof());
  // A loop to the end visits every record once.
  int visited = 0;
  // Next onto record 1200 must leave Eof clear, or this loop would count 1199; only the Next that
  // finds no further record sets it, while Last sets it at once.
  for (t.First(); !t.Eof(); t.Next()) ++visited;
  EXPECT_EQ(visited, 1200);
  events.clear();
  t.Close();
  EXPECT_FALSE(t.Active());
  EXPECT_EQ(t.State(), dsInactive);
  EXPECT_EQ(events, (std::vector<std::string>{"BeforeClose", "AfterClose"}));
}

TEST_F(AdsTableTest, EditPostCancelAndReopen) {
  ORV_NEED_FIXTURES();
  int posts = 0;
  t.AfterPost = [&](TAdsTable*) { ++posts; };
  openNtx();
  t.SetRecNo(3);
  // Field writes are refused outside Edit or Insert.
  EXPECT_THROW(t.FieldByName("NAME")->SetText("x"), dbf::EngineError);  // not editing
  t.Edit();
  EXPECT_EQ(t.State(), dsEdit);
  t.FieldByName("NAME")->SetText("Отменённое");
  EXPECT_EQ(t.FieldByName("NAME")->Text(), QString("Отменённое"));
  t.Cancel();
  EXPECT_EQ(t.State(), dsBrowse);
  // Cancel brings back the value stored in the file.
  EXPECT_EQ(t.FieldByName("NAME")->Text(), QString("ёжиков Константин"));
  EXPECT_EQ(posts, 0);

  t.Edit();
  t.FieldByName("NAME")->SetText("Петров Пётр");
  // Read back as 12.5 after the reopen below.
  t.FieldByName("AMOUNT")->SetAsString("12,5");  // a decimal comma is accepted
  t.FieldByName("BDATE")->SetAsString("01.02.2003");
  t.FieldByName("ACTIVE")->SetAsBoolean(false);
  t.Post();
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(t.State(), dsBrowse);
  // Moving while editing posts too.
  t.Next();
  t.Edit();
  t.FieldByName("AMOUNT")->SetAsFloat(7);
  // Next while in dsEdit posts first, which is why AfterPost has now fired twice.
  t.Next();
  EXPECT_EQ(posts, 2);
  // A bad date leaves the record unchanged.
  t.Edit();
  // 31.02 is no date, so conversion fails before the field changes, and the Cancel drops the edit.
  EXPECT_THROW(t.FieldByName("BDATE")->SetAsString("31.02.2001"), EConvertError);
  t.Cancel();
  t.Close();

  // The reopen shows the posted values reached the file, not only the record buffer.
  t.Open();
  t.SetRecNo(3);
  EXPECT_EQ(t.FieldByName("NAME")->Text(), QString("Петров Пётр"));
  EXPECT_DOUBLE_EQ(t.FieldByName("AMOUNT")->AsFloat(), 12.5);
  EXPECT_EQ(t.FieldByName("BDATE")->AsString(), "01.02.2003");
  EXPECT_FALSE(t.FieldByName("ACTIVE")->AsBoolean());
  t.Next();
  EXPECT_DOUBLE_EQ(t.FieldByName("AMOUNT")->AsFloat(), 7.0);
}

TEST_F(AdsTableTest, InsertAppendAndAbandonedAppend) {
  ORV_NEED_FIXTURES();
  int inserts = 0;
  t.AfterInsert = [&](TAdsTable*) { ++inserts; };
  openNtx();
  t.Append();
  EXPECT_EQ(t.State(), dsInsert);
  // Append enters dsInsert and fires AfterInsert right away, before any field is set.
  EXPECT_EQ(inserts, 1);
  t.FieldByName("NAME")->SetText("Новый");
  t.FieldByName("NOTES")->SetAsBytes("memo text");
  t.Post();
  // The new record goes at the end, so both the count and its physical number are 1201.
  EXPECT_EQ(t.RecordCount(), 1201);
  EXPECT_EQ(t.AdsGetRecordNum(), 1201u);
  EXPECT_EQ(t.FieldByName("NOTES")->AsBytes(), "memo text");
  // An append left without typing anything adds no record.
  t.Append();
  t.First();
  EXPECT_EQ(t.State(), dsBrowse);
  EXPECT_EQ(t.RecordCount(), 1201);
  // Insert in the middle, then cancel: back on the record we came from.
  t.SetRecNo(10);
  t.Insert();
  t.FieldByName("NAME")->SetText("нет");
  t.Cancel();
  // Cancelling an insert returns to the record the insert started from.
  EXPECT_EQ(t.RecNo(), 10);
  EXPECT_EQ(t.RecordCount(), 1201);
  t.Close();
  t.Open();
  t.Last();
  EXPECT_EQ(t.FieldByName("NAME")->Text(), QString("Новый"));
}

TEST_F(AdsTableTest, DeleteRecallAndShowDeleted) {
  ORV_NEED_FIXTURES();
  int deletes = 0;
  t.AfterDelete = [&](TAdsTable*) { ++deletes; };
  openNtx();
  t.SetRecNo(500);
  // Record 500 is already deleted in the fixture.
  EXPECT_TRUE(t.AdsIsRecordDeleted());
  t.SetRecNo(2);
  EXPECT_FALSE(t.AdsIsRecordDeleted());
  t.Delete();
  EXPECT_EQ(deletes, 1);
  EXPECT_TRUE(t.AdsIsRecordDeleted());
  EXPECT_EQ(t.RecNo(), 2);  // shown deleted records keep the cursor in place

  // With deleted records shown, RESPECT_WHEN_COUNTING still counts all 1200.
  t.AdsTableOptions.AdsFilterOptions = RESPECT_WHEN_COUNTING;
  EXPECT_EQ(t.RecordCount(), 1200);
  // settings is the latest TAdsSettings created, so it is the current one, and changing it affects
  // the already open table.
  settings->SetShowDeleted(false);  // open tables follow at once
  // 1200 minus records 500, 1000 and the just-deleted 2 gives 1197.
  EXPECT_EQ(t.RecordCount(), 1197);
  EXPECT_EQ(t.RecNo(), 3);  // the hidden record gave way to the next one
  t.SetRecNo(499);
  t.Next();
  // Next from 499 skips the hidden record 500.
  EXPECT_EQ(t.RecNo(), 501);
  EXPECT_FALSE(t.BookmarkValid(500));
  // IGNORE_WHEN_COUNTING gives the physical count whatever is hidden.
  t.AdsTableOptions.AdsFilterOptions = IGNORE_WHEN_COUNTING;
  EXPECT_EQ(t.RecordCount(), 1200);

  // Deleting with deleted records hidden moves on to the next record.
  t.SetRecNo(10);
  // With deleted records hidden, the cursor leaves the deleted record 10 for 11.
  t.Delete();
  EXPECT_EQ(t.RecNo(), 11);

  settings->SetShowDeleted(true);
  t.SetRecNo(2);
  t.AdsRecallRecord();
  // Refresh rereads the record so the recalled flag shows.
  t.Refresh();
  EXPECT_FALSE(t.AdsIsRecordDeleted());
  t.Close();
  t.Open();
  t.SetRecNo(2);
  EXPECT_FALSE(t.AdsIsRecordDeleted());
  t.SetRecNo(10);
  // Only record 2 was recalled; record 10 stays deleted after the reopen.
  EXPECT_TRUE(t.AdsIsRecordDeleted());
}

TEST_F(AdsTableTest, FilterWithBothCountingOptions) {
  ORV_NEED_FIXTURES();
  openNtx();
  int negative = 0;
  // A full unfiltered scan counts the negative amounts, as the expected value for the filter.
  for (t.First(); !t.Eof(); t.Next()) {
    if (t.FieldByName("AMOUNT")->AsFloat() < 0) ++negative;
  }
  ASSERT_GT(negative, 0);
  t.SetFilter("AMOUNT < 0");
  // Setting the text alone does not filter; SetFiltered(true) applies it and moves to the first
  // match.
  EXPECT_FALSE(t.Filtered());
  t.SetFiltered(true);
  EXPECT_TRUE(t.Bof());
  EXPECT_LT(t.FieldByName("AMOUNT")->AsFloat(), 0);
  t.AdsTableOptions.AdsFilterOptions = RESPECT_WHEN_COUNTING;
  EXPECT_EQ(t.RecordCount(), negative);
  t.AdsTableOptions.AdsFilterOptions = IGNORE_WHEN_COUNTING;
  EXPECT_EQ(t.RecordCount(), 1200);
  int seen = 0;
  for (t.First(); !t.Eof(); t.Next()) {
    EXPECT_LT(t.FieldByName("AMOUNT")->AsFloat(), 0);
    ++seen;
  }
  EXPECT_EQ(seen, negative);
  // A bad filter fails with the engine's code and leaves the old one working.
  try {
    // An expression that fails to compile throws a code in the ErrExpr..ErrExprEval range and
    // keeps the previous Filter text.
    t.SetFilter("AMOUNT <");
    FAIL() << "no error";
  } catch (const dbf::EngineError& e) {
    EXPECT_GE(e.code(), dbf::ErrExpr);
    EXPECT_LE(e.code(), dbf::ErrExprEval);
  }
  EXPECT_EQ(t.Filter(), "AMOUNT < 0");
  t.SetFiltered(false);
  // Once the filter is cleared, even RESPECT_WHEN_COUNTING counts all 1200 again.
  t.SetFilter("");
  t.AdsTableOptions.AdsFilterOptions = RESPECT_WHEN_COUNTING;
  EXPECT_EQ(t.RecordCount(), 1200);
}

TEST_F(AdsTableTest, BookmarksAndRecNoUnderAnIndex) {
  ORV_NEED_FIXTURES();
  openNtx();
  // The index file is only copied here; it is attached later through IndexFiles().Add and picked
  // up by IndexDefs().Update.
  QFile::copy(fixturePath("peer/ntx_name.ntx"), dir.filePath("ntx_name.ntx"));
  QFile::setPermissions(dir.filePath("ntx_name.ntx"), QFile::ReadOwner | QFile::WriteOwner);
  t.SetRecNo(77);
  // The bookmark holds physical record 77 and stays valid after Last.
  TBookmark b = t.GetBookmark();
  t.Last();
  EXPECT_TRUE(t.BookmarkValid(b));
  t.GotoBookmark(b);
  EXPECT_EQ(t.RecNo(), 77);
  // 5000 is past the 1200 records, so the bookmark is invalid and going to it throws.
  EXPECT_FALSE(t.BookmarkValid(5000));
  EXPECT_THROW(t.GotoBookmark(5000), dbf::EngineError);

  const std::vector<uint32_t> order = readOrder("peer/ntx_name.order");
  ASSERT_EQ(order.size(), 1200u);
  t.IndexFiles().Add(dir.filePath("ntx_name.ntx"));
  t.IndexDefs().Update();
  ASSERT_EQ(t.IndexDefs().Count(), 1);
  EXPECT_EQ(t.IndexDefs()[0].Expression, "NAME");
  t.SetIndexName(t.IndexDefs()[0].Name);
  EXPECT_EQ(t.AdsGetIndexExpr(t.IndexDefs()[0].Name), "NAME");
  t.First();
  EXPECT_EQ(t.RecNo(), 1);
  EXPECT_EQ(t.AdsGetRecordNum(), order[0]);
  // Under an index, RecNo is the 1-based position in key order and AdsGetRecordNum the physical
  // number: position 5 is order[4].
  t.SetRecNo(5);  // a relative position in index order
  EXPECT_EQ(t.AdsGetRecordNum(), order[4]);
  EXPECT_EQ(t.RecNo(), 5);
  t.Next();
  EXPECT_EQ(t.AdsGetRecordNum(), order[5]);
  t.GotoBookmark(b);
  EXPECT_EQ(t.AdsGetRecordNum(), 77u);
  // After the bookmark, RecNo is 1 plus the index of 77 in the order list.
  EXPECT_EQ(t.RecNo(), static_cast<int>(std::find(order.begin(), order.end(), 77u) - order.begin()) + 1);
  t.SetIndexName("");
  // With no index active, RecNo is physical again, so 77.
  EXPECT_EQ(t.RecNo(), 77);
  EXPECT_THROW(t.SetIndexName("NOSUCHTAG"), dbf::EngineError);
  t.IndexFiles().Clear();
  EXPECT_EQ(t.IndexFiles().Count(), 0);
}

TEST_F(AdsTableTest, AddIndexDescendingAndSemicolonKeys) {
  ORV_NEED_FIXTURES();
  openNtx();
  // A bare name puts amtdesc.ntx in the table's folder; the tag is known in upper case as AMTDESC.
  t.AddIndex("amtdesc", "AMOUNT", ixDescending);
  t.SetIndexName("AMTDESC");
  t.First();
  double prev = t.FieldByName("AMOUNT")->AsFloat();
  for (int i = 0; i < 50; ++i) {
    t.Next();
    double v = t.FieldByName("AMOUNT")->AsFloat();
    EXPECT_LE(v, prev);
    prev = v;
  }
  EXPECT_TRUE(QFile::exists(dir.filePath("amtdesc.ntx")));
  // The sort dialog joins fields with ";": indexed as a concatenation.
  t.AddIndex(dir.filePath("byname.ntx"), "NAME;DTOS(BDATE)", ixNone);
  EXPECT_EQ(t.AdsGetIndexExpr("BYNAME"), "NAME+DTOS(BDATE)");
  t.Reindex();
  // Reindex rebuilds every open index; the test expects verify to report nothing, with the active
  // order still AMTDESC.
  EXPECT_EQ(t.engineIndexes()->verify(), "");
  EXPECT_EQ(t.IndexName(), QString("AMTDESC"));

  // An index of another table is refused and not listed.
  const QString other = dir.filePath("other.dbf");
  TAdsTable::AdsCreateTable(other, ttAdsNTX, "ZZZ,CHARACTER,5,0", 0, OEM);
  {
    TAdsTable o;
    o.SetTableName(other);
    o.SetTableType(ttAdsNTX);
    o.Open();
    // This index belongs to other.dbf, which t does not use.
    o.AddIndex("zzz", "ZZZ");
  }
  try {
    t.IndexFiles().Add(dir.filePath("zzz.ntx"));
    FAIL() << "a foreign index was accepted";
  } catch (const dbf::EngineError& e) {
    // A refused add leaves the file off the list, as the IndexOf check that follows confirms.
    EXPECT_EQ(e.code(), dbf::ErrIndexForeign);
  }
  EXPECT_EQ(t.IndexFiles().IndexOf(dir.filePath("zzz.ntx")), -1);
}

TEST_F(AdsTableTest, OemAndAnsiRoundTripsKeepTheBytes) {
  ORV_NEED_FIXTURES();
  openNtx(OEM);
  const QString path = dir.filePath("ntx_test.dbf");
  t.SetRecNo(1);
  // AsString gives the stored bytes, here the 866 encoding of the name.
  const dbf::ByteString raw = t.FieldByName("NAME")->AsString();
  EXPECT_EQ(raw, QStringToBytes("Овчинников Ясон", QCodePage::Dos866));
  t.Edit();
  t.FieldByName("NAME")->SetText("Щукин Ёжик");
  t.Post();
  EXPECT_EQ(t.FieldByName("NAME")->AsString(), QStringToBytes("Щукин Ёжик", QCodePage::Dos866));
  t.Close();
  const QByteArray before = fileBytes(path);

  // The same bytes read as ANSI show 1251 letters; writing that text back
  // under ANSI gives the very same bytes.
  t.AdsTableOptions.AdsCharType = ANSI;
  t.Open();
  const QString shown = t.FieldByName("NAME")->Text();
  EXPECT_EQ(shown, QBytesToString(QStringToBytes("Щукин Ёжик", QCodePage::Dos866), QCodePage::Win1251));
  t.Edit();
  t.FieldByName("NAME")->SetText(shown);
  t.Post();
  t.Close();
  QByteArray after = fileBytes(path);
  // Only the header's last-update date may differ.
  ASSERT_EQ(before.size(), after.size());
  // Bytes 1..3 hold the header's last-update date and are left out; everything else must match
  // byte for byte.
  EXPECT_EQ(before.mid(4), after.mid(4));
  EXPECT_EQ(before.left(1), after.left(1));
}

TEST_F(AdsTableTest, EngineErrorsArriveWithTheirCode) {
  ORV_NEED_FIXTURES();
  t.SetTableName("missing.dbf");
  t.SetTableType(ttAdsNTX);
  try {
    // A missing file raises EADSDatabaseError with ErrNotFound and leaves the table inactive.
    t.Open();
    FAIL() << "opened a missing file";
  } catch (const EADSDatabaseError& e) {
    EXPECT_EQ(e.code(), dbf::ErrNotFound);
    EXPECT_FALSE(QString::fromUtf8(e.what()).isEmpty());
  }
  EXPECT_FALSE(t.Active());
  openNtx();
  try {
    t.FieldByName("NOPE");
    FAIL();
  } catch (const dbf::EngineError& e) {
    EXPECT_EQ(e.code(), dbf::ErrNoField);
  }
  // The exclusive flag can only change while the table is closed.
  EXPECT_THROW(t.SetExclusive(true), dbf::EngineError);  // only while closed
  // A second exclusive open of the same file is refused.
  TAdsTable other;
  // The second component is given the full path to the same file.
  other.SetTableName(dir.filePath("ntx_test.dbf"));
  other.SetTableType(ttAdsNTX);
  t.Close();
  t.SetExclusive(true);
  t.Open();
  try {
    other.Open();
    FAIL() << "second open of an exclusive table";
  } catch (const dbf::EngineError& e) {
    EXPECT_EQ(e.code(), dbf::ErrLocked);
  }
}

TEST_F(AdsTableTest, StructuralCdxOpensWithTheTable) {
  ORV_NEED_FIXTURES();
  // A .cdx with the table's stem opens with the table without being added, and gives two tags.
  copyFixture(dir, "peer/cdx_test.dbf", {".fpt", ".cdx"});
  t.SetTableName("cdx_test.dbf");
  t.SetTableType(ttAdsCDX);
  t.AdsTableOptions.AdsCharType = OEM;
  t.Open();
  t.IndexDefs().Update();
  ASSERT_EQ(t.IndexDefs().Count(), 2);
  EXPECT_GE(t.IndexDefs().IndexOf("AMTD"), 0);
  const std::vector<uint32_t> order = readOrder("peer/cdx_test.AMTD.order");
  t.SetIndexName("AMTD");
  t.First();
  EXPECT_EQ(t.AdsGetRecordNum(), order.at(0));
  t.Last();
  EXPECT_EQ(t.AdsGetRecordNum(), order.back());
  // The last position in AMTD order equals the number of entries in the order file.
  EXPECT_EQ(t.RecNo(), static_cast<int>(order.size()));
  // Editing keeps the tag current.
  t.First();
  t.Edit();
  // Last finding the edited record proves that posting moved its key within the tag.
  t.FieldByName("AMOUNT")->SetAsFloat(-999999.99);
  t.Post();
  t.Last();
  EXPECT_DOUBLE_EQ(t.FieldByName("AMOUNT")->AsFloat(), -999999.99);
}

}  // namespace

namespace {

TEST_F(AdsTableTest, PackZapAndRestructureNeedExclusiveUse) {
  ORV_NEED_FIXTURES();
  openNtx();
  try {
    // Packing a table opened shared throws ErrState.
    t.AdsPackTable();
    FAIL() << "packed a shared table";
  } catch (const dbf::EngineError& e) {
    EXPECT_EQ(e.code(), dbf::ErrState);
  }
  t.Close();
  t.SetExclusive(true);
  t.Open();
  t.AdsPackTable();
  EXPECT_EQ(t.RecordCount(), 1198);  // records 500 and 1000 were deleted
  // After the pack the cursor is back on the first record.
  EXPECT_TRUE(t.Bof());
  t.SetRecNo(500);
  // Record 500 is now the old 501, which is not deleted.
  EXPECT_FALSE(t.AdsIsRecordDeleted());

  // The restructure adds EXTRA and keeps the records and their values.
  t.AdsRestructureTable("EXTRA,CHARACTER,5,0", "", "");
  ASSERT_EQ(t.FieldCount(), 6);
  EXPECT_EQ(t.Fields(5)->FieldName(), QString("EXTRA"));
  EXPECT_EQ(t.RecordCount(), 1198);
  EXPECT_EQ(t.Fields(0)->Text(), QString("Овчинников Ясон"));

  // Zap empties the table; the reopen shared below shows the empty table keeps all six fields.
  t.AdsZapTable();
  EXPECT_EQ(t.RecordCount(), 0);
  EXPECT_TRUE(t.Eof());
  EXPECT_TRUE(t.IsEmpty());
  t.Close();
  t.SetExclusive(false);
  t.Open();
  EXPECT_EQ(t.RecordCount(), 0);
  EXPECT_EQ(t.FieldCount(), 6);
}

TEST_F(AdsTableTest, PackKeepsAnOpenIndexCurrent) {
  ORV_NEED_FIXTURES();
  copyFixture(dir, "peer/ntx_test.dbf", {".dbt"});
  QFile::copy(fixturePath("peer/ntx_name.ntx"), dir.filePath("ntx_name.ntx"));
  QFile::setPermissions(dir.filePath("ntx_name.ntx"), QFile::ReadOwner | QFile::WriteOwner);
  t.SetTableName("ntx_test.dbf");
  t.SetTableType(ttAdsNTX);
  t.AdsTableOptions.AdsCharType = OEM;
  // Exclusive mode, the index file and the active tag are all set before Open, so the index opens
  // with the table.
  t.SetExclusive(true);
  t.IndexFiles().Add(dir.filePath("ntx_name.ntx"));
  t.SetIndexName("NTX_NAME");
  int opens = 0;
  t.AfterOpen = [&](TAdsTable*) { ++opens; };
  t.Open();
  t.AdsPackTable();
  // The pack does not fire AfterOpen again.
  EXPECT_EQ(opens, 1);  // the table never looked closed
  EXPECT_EQ(t.IndexName(), QString("NTX_NAME"));
  EXPECT_EQ(t.RecordCount(), 1198);
  EXPECT_EQ(t.engineIndexes()->verify(), "");
  QString prev;
  int n = 0;
  for (t.First(); !t.Eof(); t.Next(), ++n) {
    QByteArray cur = QByteArray::fromStdString(t.FieldByName("NAME")->AsString());
    // Names are compared as raw bytes through a Latin-1 round trip, so the test checks byte order;
    // prev starts empty.
    EXPECT_LE(prev.toLatin1(), cur) << n;
    prev = QString::fromLatin1(cur);
  }
  EXPECT_EQ(n, 1198);
}

TEST_F(AdsTableTest, CopyStructureAndContentsRespectTheFilterWhenAsked) {
  ORV_NEED_FIXTURES();
  openNtx();
  t.SetFilter("AMOUNT < 0");
  t.SetFiltered(true);
  t.AdsTableOptions.AdsFilterOptions = RESPECT_WHEN_COUNTING;
  // The number of records that pass the filter, for comparing with the copy.
  const int shown = t.RecordCount();
  t.AdsCopyTableStructure(dir.filePath("copy.dbf"));
  TAdsTable target;
  target.SetTableName(dir.filePath("copy.dbf"));
  target.SetTableType(ttAdsNTX);
  target.AdsTableOptions.AdsCharType = OEM;
  target.Open();
  EXPECT_EQ(target.RecordCount(), 0);
  EXPECT_EQ(target.FieldCount(), 5);
  // With RESPECT_WHEN_COUNTING only filtered records are copied; with IGNORE_WHEN_COUNTING all
  // 1200 are appended after them.
  t.AdsCopyTableContents(&target);
  EXPECT_EQ(target.RecordCount(), shown);
  target.First();
  EXPECT_LT(target.FieldByName("AMOUNT")->AsFloat(), 0);
  t.AdsTableOptions.AdsFilterOptions = IGNORE_WHEN_COUNTING;
  t.AdsCopyTableContents(&target);
  EXPECT_EQ(target.RecordCount(), shown + 1200);
  // Whole-file copy, as the backup on open makes it.
  t.AdsCopyTable(dir.filePath("ntx_test.dbf.bak"));
  EXPECT_TRUE(QFile::exists(dir.filePath("ntx_test.dbf.bak")));
}

TEST_F(AdsTableTest, CreateTableFromFieldList) {
  ORV_NEED_FIXTURES();
  const QString path = dir.filePath("new.dbf");
  // Each field is "name,type,length,decimals", with fields separated by ";".
  TAdsTable::AdsCreateTable(path, ttAdsCDX, "NAME,CHARACTER,20,0;SUMMA,NUMERIC,12,2;D,DATE,8,0;MEMO1,MEMO,10,0", 0, ANSI);
  t.SetTableName(path);
  t.SetTableType(ttAdsCDX);
  t.Open();
  ASSERT_EQ(t.FieldCount(), 4);
  EXPECT_EQ(t.FieldDefs()[3].DataType, dbf::FtMemo);
  EXPECT_TRUE(t.IsEmpty());
  // An unknown type name makes creation throw.
  EXPECT_THROW(TAdsTable::AdsCreateTable(dir.filePath("bad.dbf"), ttAdsCDX, "NAME,NOSUCHTYPE,5,0", 0, ANSI), dbf::EngineError);
}

}  // namespace

// Current returns the most recently created settings that are still alive, and the defaults again
// once that one is destroyed.
TEST(AdsSettings, LatestCreatedIsCurrentAndDefaultsNeverTakeOver) {
  ensureApp();
  TAdsSettings* defaults = TAdsSettings::Current();
  EXPECT_TRUE(defaults->ShowDeleted());
  EXPECT_EQ(defaults->DateFormat(), QString("dd.MM.yyyy"));
  {
    TAdsSettings mine;
    EXPECT_EQ(TAdsSettings::Current(), &mine);
    EXPECT_EQ(TAdsSettings::Current(), &mine);  // asking again keeps it
  }
  EXPECT_EQ(TAdsSettings::Current(), defaults);
}

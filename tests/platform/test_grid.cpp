// The data grid, offscreen: a generated table of a million records and a
// copy of a fixture for selection, sums, search and the cell events.
#include <gtest/gtest.h>

#include "fixture_guard.h"

#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <set>
#include <QTemporaryDir>
#include <QTest>

#include "big_table.h"
#include "platform/AdsTable.h"
#include "platform/DBGridEh.h"
#include "platform/Dialogs.h"
#include "qt_app.h"

namespace {

// As a base class, AppFirst is constructed before any member of GridFixture, so ensureApp runs
// before the TDBGridEh member creates a widget.
struct AppFirst {
  AppFirst() { ensureApp(); }
};

// Members are destroyed in reverse order, so grid goes before source and table, and the temporary
// folder is removed last.
struct GridFixture : AppFirst {
  QTemporaryDir dir;
  TAdsSettings settings;
  TAdsTable table;
  TDataSource source;
  TDBGridEh grid;

  // The chain is grid → source → table; each test opens the table afterwards.
  GridFixture() {
    grid.resize(900, 600);
    source.SetDataSet(&table);
    grid.SetDataSource(&source);
  }
  // processEvents handles the show, layout and paint events, so geometry such as visualRect is
  // valid once show() returns.
  void show() {
    grid.show();
    QApplication::processEvents();
  }
};

TEST(GridBig, MillionRecordsOpenPaintJumpEditWithoutReadingAll) {
  ensureApp();
  GridFixture f;
  const QString path = f.dir.filePath("big.dbf");
  ASSERT_TRUE(writeBigTable(path.toStdString(), 1000000));
  f.table.SetTableName(path);
  f.table.SetTableType(ttAdsNTX);
  f.table.AdsTableOptions.AdsCharType = OEM;
  f.table.Open();
  f.show();
  QImage shot = f.grid.grab().toImage();  // the first screen is drawn
  EXPECT_FALSE(shot.isNull());
  // The row count matches the table, yet under 200 records are read: only the rows on the first
  // screen are fetched.
  EXPECT_EQ(f.grid.model()->rowCount(), 1000000);
  EXPECT_EQ(f.grid.model()->columnCount(), 5);  // indicator + 4 fields
  EXPECT_EQ(f.grid.model()->data(f.grid.model()->index(0, 2)).toString(), QString("Name 1"));
  EXPECT_LT(f.table.RecordsRead(), 200u);

  // Jump to the last row.
  f.grid.setFocus();
  QTest::keyClick(&f.grid, Qt::Key_End, Qt::ControlModifier);
  QApplication::processEvents();
  // Ctrl+End lands on record 1,000,000, which is model row 999999 because rows are zero-based.
  EXPECT_EQ(f.table.RecNo(), 1000000);
  EXPECT_EQ(f.grid.Row(), 999999);
  f.grid.grab();

  // Edit a cell of the last row and post it with Enter.
  f.grid.SetCol(2);
  // Model column 2 maps to field NAME because column 0 is the record indicator.
  ASSERT_EQ(f.grid.SelectedField()->FieldName(), QString("NAME"));
  // F2 opens an inline QLineEdit; Return posts the value, and the table returns to dsBrowse.
  QTest::keyClick(&f.grid, Qt::Key_F2);
  auto* editor = f.grid.findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setText("Последняя");
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(f.table.State(), dsBrowse);
  EXPECT_EQ(f.table.FieldByName("NAME")->Text(), QString("Последняя"));
  // Even after the jump and the edit, fewer than 1000 records are read in total.
  EXPECT_LT(f.table.RecordsRead(), 1000u);  // never the whole table

  // A fresh TAdsTable reopens the file to show that the value reached disk. The unchanged record
  // count shows the edit changed the last record rather than appending one.
  f.table.Close();
  TAdsTable check;
  check.SetTableName(path);
  check.SetTableType(ttAdsNTX);
  check.AdsTableOptions.AdsCharType = OEM;
  check.Open();
  check.Last();
  EXPECT_EQ(check.FieldByName("NAME")->Text(), QString("Последняя"));
  EXPECT_EQ(check.RecordCount(), 1000000);
}

class GridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ORV_NEED_FIXTURES();
    ensureApp();
    // The fixture is copied with its .dbt companion into the temporary folder, so edits never
    // touch the original.
    copyFixture(f.dir, "peer/ntx_test.dbf", {".dbt"});
    f.table.SetTableName(f.dir.filePath("ntx_test.dbf"));
    f.table.SetTableType(ttAdsNTX);
    f.table.AdsTableOptions.AdsCharType = OEM;
    f.table.Open();
    f.show();
  }
  // Returns viewport coordinates, which is what mouse clicks on viewport() expect.
  QRect cellRect(int row, int col) { return f.grid.visualRect(f.grid.model()->index(row, col)); }
  GridFixture f;
};

TEST_F(GridTest, ColumnsFollowFieldsAndCurrentFieldIsColumnMinusOne) {
  ORV_NEED_FIXTURES();
  EXPECT_EQ(f.grid.model()->headerData(1, Qt::Horizontal).toString(), QString("NAME"));
  f.grid.SetCol(3);
  EXPECT_EQ(f.grid.Col(), 3);
  // Column 0 is the indicator, so field index is Col() - 1: column 3 is field 2.
  EXPECT_EQ(f.grid.SelectedField()->FieldName(), f.table.Fields(f.grid.Col() - 1)->FieldName());
  // Explicit columns, as the editor builds them when the table opens.
  f.grid.Columns().Clear();
  for (const TFieldDef& d : f.table.FieldDefs()) {
    TColumnEh* c = f.grid.Columns().Add();
    c->FieldName = d.Name;
    // Each width is at least 11 px per character of the field name plus 10, so "AMOUNT" gives 11 *
    // 6 + 10 = 76. The count of 6 columns is the indicator plus five fields.
    c->Width = std::max(c->Width, 11 * static_cast<int>(d.Name.size()) + 10);
  }
  EXPECT_EQ(f.grid.model()->columnCount(), 6);
  EXPECT_EQ(f.grid.columnWidth(2), 76);  // "AMOUNT": 11 * 6 + 10
  // Columns()[1] holds the grid's own columns, without the indicator, so it is model column 2.
  f.grid.Columns()[1]->SetVisible(false);
  EXPECT_TRUE(f.grid.isColumnHidden(2));
  f.grid.Columns()[1]->SetVisible(true);
  EXPECT_FALSE(f.grid.isColumnHidden(2));
  // Closing the table empties the grid.
  f.table.Close();
  EXPECT_EQ(f.grid.model()->rowCount(), 0);
}

TEST_F(GridTest, SelectionAsBookmarksSelectAllAndClear) {
  ORV_NEED_FIXTURES();
  // Row r of the view holds record r + 1 here, so clicking row 1 moves to record 2.
  QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, Qt::NoModifier, cellRect(1, 1).center());
  EXPECT_EQ(f.table.RecNo(), 2);
  EXPECT_EQ(f.grid.SelectedRows().Count(), 0);  // a plain click selects nothing
  QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, Qt::ControlModifier, cellRect(3, 1).center());
  QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, Qt::ControlModifier, cellRect(5, 1).center());
  ASSERT_EQ(f.grid.SelectedRows().Count(), 2);
  // SelectedRows keeps bookmarks (record numbers): rows 3 and 5 are stored as 4 and 6.
  EXPECT_EQ(f.grid.SelectedRows()[0], 4u);
  EXPECT_EQ(f.grid.SelectedRows()[1], 6u);
  f.table.GotoBookmark(f.grid.SelectedRows()[0]);
  EXPECT_EQ(f.table.RecNo(), 4);
  EXPECT_TRUE(f.grid.SelectedRows().CurrentRowSelected());
  QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, Qt::ControlModifier, cellRect(3, 1).center());
  EXPECT_EQ(f.grid.SelectedRows().Count(), 1);  // toggled off again
  f.grid.SelectedRows().SelectAll();
  // 1200 is the number of records in the fixture.
  EXPECT_EQ(f.grid.SelectedRows().Count(), 1200);
  f.grid.SelectedRows().Clear();
  EXPECT_EQ(f.grid.SelectedRows().Count(), 0);
  // Shift with a click, then with the arrows, selects the rows from the anchor.
  QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, Qt::NoModifier, cellRect(1, 1).center());
  // The earlier plain click made row 1 (record 2) the anchor, so Shift+click on row 4 selects
  // records 2 through 5.
  QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, Qt::ShiftModifier, cellRect(4, 1).center());
  ASSERT_EQ(f.grid.SelectedRows().Count(), 4);
  EXPECT_EQ(f.grid.SelectedRows()[0], 2u);
  EXPECT_EQ(f.grid.SelectedRows()[3], 5u);
  QTest::keyClick(&f.grid, Qt::Key_Down, Qt::ShiftModifier);
  ASSERT_EQ(f.grid.SelectedRows().Count(), 5);
  EXPECT_EQ(f.grid.SelectedRows()[4], 6u);
  QTest::keyClick(&f.grid, Qt::Key_Up, Qt::ShiftModifier);
  QTest::keyClick(&f.grid, Qt::Key_Up, Qt::ShiftModifier);
  // Shift+Down extends the range to record 6. Two Shift+Up presses shrink it to records 2–4,
  // leaving 3.
  EXPECT_EQ(f.grid.SelectedRows().Count(), 3);
}

TEST_F(GridTest, SumListOverTheView) {
  ORV_NEED_FIXTURES();
  double expected = 0;
  // The expected sum comes from walking every record; this leaves the cursor at Eof before the sum
  // item is added.
  for (f.table.First(); !f.table.Eof(); f.table.Next()) expected += f.table.FieldByName("AMOUNT")->AsFloat();
  EXPECT_FALSE(f.grid.FooterShown());
  TSumItemEh* item = f.grid.SumList().Add();
  item->SetFieldName("AMOUNT");
  EXPECT_NEAR(item->SumValue(), expected, 0.005);
  // The footer is shown only while SumList has items: adding one shows it, and Clear hides it.
  EXPECT_TRUE(f.grid.FooterShown());  // the sum under its column
  f.grid.grab();
  f.grid.SumList().Clear();
  EXPECT_FALSE(f.grid.FooterShown());
  EXPECT_EQ(f.grid.SumList().Count(), 0);
  // A text column with words in it cannot be summed.
  EXPECT_THROW(f.grid.SumList().Add()->SetFieldName("NAME"), std::exception);
}

TEST_F(GridTest, FindNextAndIncrementalSearch) {
  ORV_NEED_FIXTURES();
  f.grid.SetCol(1);
  ASSERT_TRUE(f.grid.FindNext("ёжиков", 1, false));
  EXPECT_EQ(f.table.RecNo(), 3);
  EXPECT_FALSE(f.grid.FindNext("никто не найдётся", -1, true));
  // A failed search leaves the cursor on the record the previous search found.
  EXPECT_EQ(f.table.RecNo(), 3);
  f.grid.SetReadOnly(true);
  f.table.First();
  for (QChar c : QString("Юдин")) {
    // Key_unknown with text makes the character, not a key code, drive the search. In a read-only
    // grid, typing moves to the first match ("Юдин", record 6) and does not start an edit.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(&f.grid, &press);
  }
  EXPECT_EQ(f.table.RecNo(), 6);
  EXPECT_EQ(f.table.State(), dsBrowse);  // typing searched instead of editing
}

TEST_F(GridTest, CellEventsSeeTheRowBeingDrawnAndKeyUpGetsVirtualKeys) {
  ORV_NEED_FIXTURES();
  std::set<uint32_t> drawn;
  bool sawDeleted = false;
  f.grid.OnGetCellParams = [&](TDBGridEh*, TColumnEh*, const TGridCellInfo& cell, QFont&, QColor& bg, TGridDrawState) {
    drawn.insert(cell.RecordNumber);
    // Records each drawn RecordNumber and alternates the background by the parity of RecNo.
    bg = cell.RecNo % 2 ? Qt::yellow : Qt::cyan;
  };
  f.grid.OnDrawColumnCell = [&](TDBGridEh* g, QPainter* p, const QRect& r, int, TColumnEh*, const TGridCellInfo& cell,
                                TGridDrawState st) {
    if (cell.Deleted && !st.Selected) {
      sawDeleted = true;
      p->setBrush(Qt::red);
      p->fillRect(r, Qt::red);
      // Deleted, unselected cells are filled red before the default drawing adds their content.
      g->DefaultDrawColumnCell(p, r, cell, cell.Col, st);
    }
  };
  f.table.SetRecNo(500);  // a deleted record comes into view
  QImage img = f.grid.grab().toImage();
  EXPECT_TRUE(drawn.count(500));
  EXPECT_TRUE(sawDeleted);
  // cellRect is in viewport coordinates, but grab() images the whole grid, so the rectangle is
  // shifted by the viewport's offset. The sample 2 px inside the cell's top-right corner is
  // expected to stay red.
  QRect r = cellRect(static_cast<int>(f.table.CurrentRow()), 2).translated(f.grid.viewport()->mapTo(&f.grid, QPoint(0, 0)));
  EXPECT_EQ(QColor(img.pixel(r.right() - 2, r.top() + 2)), QColor(Qt::red));

  std::vector<int> keys;
  f.grid.OnKeyUp = [&](TDBGridEh*, int& key, Qt::KeyboardModifiers) { keys.push_back(key); };
  QTest::keyRelease(&f.grid, Qt::Key_Insert);
  QTest::keyRelease(&f.grid, Qt::Key_Delete);
  QTest::keyRelease(&f.grid, Qt::Key_Down);
  // Qt keys reach OnKeyUp as Windows virtual-key values: Insert 45, Delete 46, Down 40.
  EXPECT_EQ(keys, (std::vector<int>{45, 46, 40}));
}

TEST_F(GridTest, AppendedRowShowsAfterTheLastAndPostsOnEnter) {
  ORV_NEED_FIXTURES();
  f.table.Append();
  // The new row appears after the 1200 existing ones, at zero-based row 1200.
  EXPECT_EQ(f.grid.model()->rowCount(), 1201);
  EXPECT_EQ(f.grid.Row(), 1200);
  ASSERT_TRUE(f.grid.model()->setData(f.grid.model()->index(1200, 1), "Добавленный"));
  EXPECT_EQ(f.table.State(), dsInsert);
  f.grid.setFocus();
  QTest::keyClick(&f.grid, Qt::Key_Return);
  EXPECT_EQ(f.table.State(), dsBrowse);
  // Return posts the insert, and the new record gets number 1201.
  EXPECT_EQ(f.table.AdsGetRecordNum(), 1201u);
  EXPECT_EQ(f.grid.model()->rowCount(), 1201);
  EXPECT_EQ(f.grid.model()->data(f.grid.model()->index(1200, 1)).toString(), QString("Добавленный"));
  // An append left without typing disappears when the user moves up.
  f.table.Append();
  EXPECT_EQ(f.grid.model()->rowCount(), 1202);
  QTest::keyClick(&f.grid, Qt::Key_Up);
  QApplication::processEvents();
  EXPECT_EQ(f.table.State(), dsBrowse);
  // The second append was never typed into, so moving up cancels it and the row count returns to
  // 1201.
  EXPECT_EQ(f.grid.model()->rowCount(), 1201);
}

TEST_F(GridTest, LeavingTheColumnOrRowPostsTheEdit) {
  ORV_NEED_FIXTURES();
  int colExits = 0;
  f.grid.OnColExit = [&](TDBGridEh*) { ++colExits; };
  f.grid.setFocus();
  f.grid.SetCol(1);
  ASSERT_TRUE(f.grid.model()->setData(f.grid.model()->index(0, 1), "Первый"));
  EXPECT_EQ(f.table.State(), dsEdit);
  f.grid.SetCol(2);
  // Moving to another column fires OnColExit once and posts the pending edit.
  EXPECT_EQ(colExits, 1);
  EXPECT_EQ(f.table.State(), dsBrowse);
  // "1,5" uses a comma as the decimal separator and is stored as 1.5. Moving down to record 2
  // posts it.
  ASSERT_TRUE(f.grid.model()->setData(f.grid.model()->index(0, 2), "1,5"));
  QTest::keyClick(&f.grid, Qt::Key_Down);
  EXPECT_EQ(f.table.State(), dsBrowse);
  EXPECT_EQ(f.table.RecNo(), 2);
  f.table.First();
  EXPECT_EQ(f.table.FieldByName("NAME")->Text(), QString("Первый"));
  EXPECT_DOUBLE_EQ(f.table.FieldByName("AMOUNT")->AsFloat(), 1.5);
  // A value the table refuses is reported and nothing is written.
  DialogRecorder rec;
  // Day 32 and month 13 are refused, so setData returns false and exactly one error dialog is
  // recorded.
  EXPECT_FALSE(f.grid.model()->setData(f.grid.model()->index(0, 3), "32.13.2020"));
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_EQ(rec.shown[0].icon, TMsgDlgType::mtError);
  // Read-only grid: no cell is editable.
  f.grid.SetReadOnly(true);
  // Once the grid is read-only, the model no longer reports any cell as editable.
  EXPECT_FALSE(f.grid.model()->flags(f.grid.model()->index(0, 1)) & Qt::ItemIsEditable);
}

}  // namespace

namespace {

TEST(GridEmpty, TitlesOnlyThenAFirstRecordTypedIn) {
  GridFixture f;
  const QString path = f.dir.filePath("empty.dbf");
  // The field list makes NAME a CHARACTER field of width 11 and N a NUMERIC field of width 5.
  // Together with the indicator they give three columns.
  TAdsTable::AdsCreateTable(path, ttAdsCDX, "NAME,CHARACTER,11,0;N,NUMERIC,5,0", 0, ANSI);
  f.table.SetTableName(path);
  f.table.SetTableType(ttAdsCDX);
  f.table.Open();
  f.show();
  f.grid.grab();
  EXPECT_EQ(f.grid.model()->rowCount(), 0);
  EXPECT_EQ(f.grid.model()->columnCount(), 3);
  EXPECT_EQ(f.table.RecNo(), 0);
  EXPECT_TRUE(f.table.Eof());
  // With no records, Edit starts an insert, so one editable row appears.
  f.table.Edit();  // on an empty table this starts a new record
  EXPECT_EQ(f.table.State(), dsInsert);
  EXPECT_EQ(f.grid.model()->rowCount(), 1);
  ASSERT_TRUE(f.grid.model()->setData(f.grid.model()->index(0, 1), "первая"));
  f.grid.setFocus();
  QTest::keyClick(&f.grid, Qt::Key_Return);
  EXPECT_EQ(f.table.State(), dsBrowse);
  EXPECT_EQ(f.table.RecordCount(), 1);
  EXPECT_EQ(f.grid.model()->data(f.grid.model()->index(0, 1)).toString(), QString("первая"));
}

}  // namespace

namespace {

TEST(GridBig, FilteredMillionShowsWithoutScanningAll) {
  GridFixture f;
  const QString path = f.dir.filePath("big.dbf");
  ASSERT_TRUE(writeBigTable(path.toStdString(), 1000000));
  f.table.SetTableName(path);
  f.table.SetTableType(ttAdsNTX);
  // The filter keeps only even IDs, so the first visible row shows ID 2 in column 1.
  f.table.SetFilter("ID % 2 = 0");
  f.table.SetFiltered(true);
  f.table.Open();
  f.show();
  f.grid.grab();
  EXPECT_EQ(f.grid.model()->data(f.grid.model()->index(0, 1)).toString(), QString("2"));
  // Only a few chunks of rows are scanned, not the whole table: under 50000 reads.
  EXPECT_LT(f.table.RecordsRead(), 50000u);  // a few chunks of rows, not the table
  // Scrolling to the end fetches more rows; Ctrl+End goes to the real last row.
  f.grid.setFocus();
  QTest::keyClick(&f.grid, Qt::Key_End, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_EQ(f.table.AdsGetRecordNum(), 1000000u);
  // Half of 1,000,000 records pass the filter, so the last row is 499999 and holds record
  // 1,000,000.
  EXPECT_EQ(f.grid.model()->rowCount(), 500000);
  EXPECT_EQ(f.grid.Row(), 499999);
  f.grid.grab();
  QTest::keyClick(&f.grid, Qt::Key_Home, Qt::ControlModifier);
  // Ctrl+Home returns to the first even record, number 2.
  EXPECT_EQ(f.table.AdsGetRecordNum(), 2u);
}

}  // namespace

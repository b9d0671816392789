// The text grid of the structure and index dialogs: row operations keep the
// cells with their rows, the editors shape what is typed, HTML output.
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/ColumnGrid.h"
#include "qt_app.h"

namespace {

// Lists the name column (column 1) of each data row; row 0 is the header, so rows run from 1 to
// RowCount()-1.
QStringList names(const TAdvColumnGrid& g) {
  QStringList out;
  for (int r = 1; r < g.RowCount(); ++r) out << g.Cells(1, r);
  return out;
}

// Sizes the grid to one header row plus one row per entry and puts each entry in column 1;
// RenumberRows then writes 1, 2, … into column 0.
void fill(TAdvColumnGrid& g, const QStringList& rows) {
  g.SetRowCount(int(rows.size()) + 1);
  for (int r = 0; r < rows.size(); ++r) g.SetCells(1, r + 1, rows[r]);
  g.RenumberRows();
}

}  // namespace

TEST(ColumnGrid, RowOperationsMoveWholeRowsAndKeepOneRow) {
  ensureApp();
  TAdvColumnGrid g;
  fill(g, {"A", "B", "C"});
  // Marks rows with 10, 20 and 30 so the swap can be traced: after the insert and SwapRows(1, 4),
  // row 1 holds C's 30 and row 4 holds A's 10.
  for (int r = 1; r <= 3; ++r) g.SetRowData(r, 10 * r);
  g.SetRow(3);
  // A blank row at index 2 pushes B and C down to rows 3 and 4, while the current row stays at
  // index 3.
  g.InsertRows(2, 1);
  EXPECT_EQ(names(g), (QStringList{"A", "", "B", "C"}));
  EXPECT_EQ(g.Row(), 3) << "the current row keeps its index";
  g.SwapRows(1, 4);
  EXPECT_EQ(names(g), (QStringList{"C", "", "B", "A"}));
  EXPECT_EQ(g.Cells(0, 1), "3") << "the number cell moves with its row until renumbered";
  EXPECT_EQ(g.RowData(1), 30);
  EXPECT_EQ(g.RowData(2), -1) << "an inserted row has no mark";
  EXPECT_EQ(g.RowData(4), 10);
  g.RenumberRows();
  EXPECT_EQ(g.Cells(0, 1), "1");
  g.RemoveRows(4, 5);  // past the end: only what is there
  EXPECT_EQ(names(g), (QStringList{"C", "", "B"}));
  EXPECT_EQ(g.Row(), 3);
  // Asking for more rows than exist still leaves one blank data row.
  g.RemoveRows(1, 10);
  EXPECT_EQ(g.RowCount(), 2) << "a grid always keeps one data row";
  EXPECT_EQ(g.Cells(1, 1), "");
  g.SwapRows(1, 1);
  g.RemoveRows(0, 1);  // the header row is never removed
  EXPECT_EQ(g.RowCount(), 2);
}

TEST(ColumnGrid, EditorsShapeTypedText) {
  ensureApp();
  TAdvColumnGrid g;
  g.SetColumnEditor(1, TAdvColumnGrid::edUpperText, 10);
  g.SetColumnEditor(2, TAdvColumnGrid::edComboList, 0, {"CHARACTER", "NUMERIC"});
  g.SetColumnEditor(3, TAdvColumnGrid::edNumeric, 3);
  g.resize(400, 200);
  g.show();
  QSignalSpy edited(&g, &TAdvColumnGrid::cellEdited);

  // Model index (0, 0) is grid cell (1, 1): model rows and columns start after the header row and
  // the number column, so index (0, 2) below is Cells(3, 1).
  g.setCurrentIndex(g.model()->index(0, 0));
  g.edit(g.currentIndex());
  auto* name = g.findChild<QLineEdit*>();
  ASSERT_NE(name, nullptr);
  // Fifteen characters are typed; the upper-text editor with limit 10 keeps "SUMMA_LONG".
  QTest::keyClicks(name, "summa_long_name");
  QTest::keyClick(name, Qt::Key_Return);
  QApplication::processEvents();  // the delegate commits on the next turn
  EXPECT_EQ(g.Cells(1, 1), "SUMMA_LONG") << "upper case, at most 10 characters";

  g.setCurrentIndex(g.model()->index(0, 2));
  g.edit(g.currentIndex());
  // The newest editor (the one closed before may still await deletion).
  auto* len = g.viewport()->findChildren<QLineEdit*>().last();
  ASSERT_NE(len, nullptr);
  // The numeric editor with limit 3 drops the "x" and takes 1, 2, 3; it refuses 4 and 5 once full.
  QTest::keyClicks(len, "1x2345");
  QTest::keyClick(len, Qt::Key_Return);
  QApplication::processEvents();  // the delegate commits on the next turn
  EXPECT_EQ(g.Cells(3, 1), "123") << "digits only, at most 3";

  g.setCurrentIndex(g.model()->index(0, 1));
  g.edit(g.currentIndex());
  auto* type = g.findChild<QComboBox*>();
  ASSERT_NE(type, nullptr);
  type->setCurrentIndex(1);
  QTest::keyClick(type, Qt::Key_Return);
  QApplication::processEvents();  // the delegate commits on the next turn
  EXPECT_EQ(g.Cells(2, 1), "NUMERIC");
  // The last cellEdited signal is the combo edit, sent as grid column 2, row 1.
  ASSERT_GE(edited.size(), 3);
  EXPECT_EQ(edited.last().at(0).toInt(), 2);
  EXPECT_EQ(edited.last().at(1).toInt(), 1);

  g.SetEditable(false);
  EXPECT_FALSE(g.model()->flags(g.model()->index(0, 0)) & Qt::ItemIsEditable);
}

TEST(ColumnGrid, HtmlHoldsEveryCellEscaped) {
  ensureApp();
  TAdvColumnGrid g;
  g.SetCells(1, 0, "Имя поля");
  fill(g, {"A<B", "Ж"});
  const QString html = g.ToHTML();
  EXPECT_TRUE(html.contains("<th>Имя поля</th>"));
  EXPECT_TRUE(html.contains("<td>A&lt;B</td>"));
  // Row 2's number cell, written by RenumberRows in fill, comes before its name cell.
  EXPECT_TRUE(html.contains("<td>2</td><td>Ж</td>"));
  QTemporaryDir dir;
  const QString path = dir.path() + "/s.html";
  ASSERT_TRUE(g.SaveToHTML(path));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(f.readAll()), html);
  // A directory that does not exist makes SaveToHTML return false.
  EXPECT_FALSE(g.SaveToHTML(dir.path() + "/no/such/dir/s.html"));
}

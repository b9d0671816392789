// The record panel and the filtered-records panel under a filter: after
// every command both tell what the view now holds, and one never
// contradicts the other.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <memory>

#include "components/zProgress.h"
#include "editor_fixture.h"
#include "window_keys.h"
#include "editor/Modal.h"
#include "editor/Unit1.h"
#include "platform/AdsTable.h"
#include "platform/DBGridEh.h"
#include "platform/Dialogs.h"

#include <QToolButton>

namespace {

using orvtest::key;
using orvtest::type;
using orvtest::waitFor;

class StatusPanels : public orvtest::EditorTest {
 protected:
  // NAME C(10), ACTIVE L: four records with F, two with T.
  QString flags(const char* file) {
    testdbf::Layout s;
    s.fields = {{"NAME", 'C', 10}, {"ACTIVE", 'L', 1}};
    s.records = {"ONE       F", "TWO       T", "THREE     F", "FOUR      F", "FIVE      T", "SIX       F"};
    return table(file, s);
  }
  std::unique_ptr<TForm1> start(const QString& path) {
    auto f = std::make_unique<TForm1>(QStringList{path});
    f->show();
    QApplication::setActiveWindow(f.get());
    EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == f->Grid; }));
    f->zProgress1->FinishSound = false;
    return f;
  }
  // Deleted records hidden, then the filter by the value of ACTIVE on the
  // first record (F): four records.
  void hideDeletedAndFilter(TForm1& f) {
    f.menuEntry("N78")->trigger();
    ASSERT_FALSE(f.AdsSet->ShowDeleted());
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == f.Grid; }));
    f.Grid->SetCol(2);
    key(Qt::Key_F7, Qt::ControlModifier);
    ASSERT_TRUE(f.T1->Filtered());
    expectPanels(f, 1, 4);
  }
  static void expectPanels(TForm1& f, int position, int total) {
    QApplication::processEvents();
    EXPECT_EQ(f.panelText(1).toStdString(), QStringLiteral(" Запись %1 из %2").arg(position).arg(total).toStdString());
    EXPECT_EQ(f.panelText(2).toStdString(), QStringLiteral(" Отфильтровано записей - %1").arg(total).toStdString());
  }
};

}  // namespace

// Every row of the filtered view selected and deleted, deleted records
// hidden: the view is empty and both panels say so.
TEST_F(StatusPanels, DeletingTheWholeFilteredViewEmptiesIt) {
  auto f = start(flags("all.dbf"));
  hideDeletedAndFilter(*f);
  key(Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
  ASSERT_EQ(f->Grid->SelectedRows().Count(), 4);
  ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == f->Grid; }));
  key(Qt::Key_Delete);
  ASSERT_TRUE(waitFor([&] { return !f->zProgress1->IsShowing(); }));
  EXPECT_EQ(f->T1->RowCount(), 0u);
  expectPanels(*f, 0, 0);
}

// A record edited out of the filter, one deleted, then a sort: each step
// leaves the panels with the view's own count.
TEST_F(StatusPanels, RecordsLeavingTheFilterAndASortAfterThem) {
  auto f = start(flags("leave.dbf"));
  hideDeletedAndFilter(*f);
  // ONE's ACTIVE becomes T: it leaves the view.
  type(QStringLiteral("T"));
  key(Qt::Key_Return);
  ASSERT_EQ(f->T1->State(), dsBrowse);
  ASSERT_EQ(f->T1->RowCount(), 3u);
  expectPanels(*f, int(f->T1->CurrentRow()) + 1, 3);
  // The record under the cursor deleted, deleted records hidden.
  ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == f->Grid; }));
  key(Qt::Key_Delete);
  ASSERT_EQ(f->T1->RowCount(), 2u);
  expectPanels(*f, int(f->T1->CurrentRow()) + 1, 2);
  orvtest::sortBy(*f, {0});  // NAME
  ASSERT_EQ(f->toolButton("btnSort")->text(), "Убрать");
  expectPanels(*f, 1, 2);
  // Deleted records shown again: the deleted one is back in the view.
  f->menuEntry("N78")->trigger();
  ASSERT_TRUE(f->T1->Filtered());
  ASSERT_EQ(f->T1->RowCount(), 3u);
  expectPanels(*f, int(f->T1->CurrentRow()) + 1, 3);
  // The filter switched off: the whole table again, the panel one blank.
  key(Qt::Key_F7, Qt::ControlModifier);
  ASSERT_FALSE(f->T1->Filtered());
  EXPECT_EQ(f->panelText(2), " ");
}

// Without a filter the position is a record number: with deleted records
// hidden the total beside it is never smaller than it.
TEST_F(StatusPanels, WithDeletedRecordsHiddenThePositionNeverPassesTheTotal) {
  testdbf::Layout s;
  s.fields = {{"NAME", 'C', 10}, {"ACTIVE", 'L', 1}};
  s.records = {"ONE       F", "TWO       T", "THREE     F", "FOUR      F", "FIVE      T", "SIX       F"};
  QByteArray bytes = testdbf::build(s);
  const int headerSize = 32 + 32 * 2 + 1, recLen = 12;
  for (int r : {1, 3}) bytes[headerSize + r * recLen] = '*';  // TWO and FOUR deleted
  auto f = start(tableFile("hidden.dbf", bytes));
  f->menuEntry("N78")->trigger();
  ASSERT_FALSE(f->AdsSet->ShowDeleted());
  ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == f->Grid; }));
  key(Qt::Key_End, Qt::ControlModifier);
  ASSERT_EQ(f->T1->RecNo(), 6);
  EXPECT_EQ(f->panelText(1).toStdString(), QStringLiteral(" Запись 6 из 6").toStdString());
  EXPECT_EQ(f->panelText(2).toStdString(), "");
}

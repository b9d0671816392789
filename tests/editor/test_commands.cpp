// The command boundary, the record-loop guard and the write test every
// command of the main window shares.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include "components/mxStatusBar.h"
#include "components/zWait.h"
#include "dbf_builder.h"
#include "editor_fixture.h"
#include "editor/AppFiles.h"
#include "editor/Commands.h"
#include "editor/QtTranslations.h"
#include "editor/Unit1.h"
#include "platform/AdsTable.h"
#include "platform/DBGridEh.h"
#include "platform/Dialogs.h"

namespace {

// Fixture whose table helper builds a table with one character field NAME of width 10 and the
// records ONE and TWO, so the tests can check whether a record still reads ONE after an edit.
class Commands : public orvtest::EditorTest {
 protected:
  QString table(const char* name) {
    testdbf::Layout s;
    s.fields = {{"NAME", 'C', 10}};
    s.records = {"ONE", "TWO"};
    return EditorTest::table(name, s);
  }
};

}  // namespace

// The command edits the first record and then throws an engine I/O error before posting, as a
// failed disk write would.
TEST_F(Commands, AFailureNeverLeavesTheBoundaryAndDropsTheHalfEditedRecord) {
  const QString p = table("b.dbf");
  TForm1 f({p});
  DialogRecorder rec;
  const bool finished = orv::RunCommand(&f, [&] {
    f.T1->Edit();
    f.T1->Fields(0)->SetText("CHANGED");
    throw dbf::EngineError(dbf::ErrIo, "Не могу записать файл b.dbf: нет места на устройстве");
  });
  EXPECT_FALSE(finished);
  // Back in browse state with the old text: the boundary cancels the pending edit instead of
  // posting it.
  EXPECT_EQ(f.T1->State(), dsBrowse);
  EXPECT_EQ(f.T1->Fields(0)->Text().trimmed(), "ONE");
  // The running flag is cleared even though the body threw; otherwise the command after this would
  // be refused as a second one.
  EXPECT_FALSE(orv::CommandRunning());
  // A failed write never passes for success: its text is shown as an error.
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_EQ(rec.shown[0].icon, TMsgDlgType::mtError);
  EXPECT_EQ(rec.shown[0].text, "Не могу записать файл b.dbf: нет места на устройстве");
  // The window is usable afterwards: the next command runs.
  EXPECT_TRUE(orv::RunCommand(&f, [] {}));
}

// EAbort ends a command with no dialog, while any other thrown value, even a plain int, gives one
// dialog with the generic unknown-error text.
TEST_F(Commands, OnlyTheDeliberateAbortEndsACommandSilently) {
  TForm1 f;
  DialogRecorder rec;
  EXPECT_FALSE(orv::RunCommand(&f, [] { throw orv::EAbort(); }));
  EXPECT_TRUE(rec.shown.empty());
  EXPECT_FALSE(orv::RunCommand(&f, [] { throw 42; }));
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_EQ(rec.shown[0].text, "Неизвестная ошибка");
}

TEST_F(Commands, NoSecondCommandStartsWhileOneRuns) {
  TForm1 f;
  int inner = 0;
  // The inner call comes while the outer body is still running, so it returns false and its body
  // never runs; inner stays 0 until the outer command has returned.
  const bool outer = orv::RunCommand(&f, [&] {
    EXPECT_TRUE(orv::CommandRunning());
    // A shortcut pressed while a record loop lets the event loop run.
    EXPECT_FALSE(orv::RunCommand(&f, [&] { ++inner; }));
  });
  EXPECT_TRUE(outer);
  EXPECT_EQ(inner, 0);
  EXPECT_TRUE(orv::RunCommand(&f, [&] { ++inner; }));
  EXPECT_EQ(inner, 1);
}

// The guard is set up halfway and the loop then throws; once the boundary has caught it, the
// guard's scope has ended and every change is undone. The second disableControls call shows that
// repeated calls need no matching restores.
TEST_F(Commands, TheLoopGuardRestoresTheWindowHoweverTheLoopEnds) {
  const QString p = table("g.dbf");
  TForm1 f({p});
  f.show();
  DialogRecorder rec;
  orv::RunCommand(&f, [&] {
    orv::TRecordLoopGuard guard(&f);
    guard.disableControls();
    guard.disableControls();
    guard.hideGrid();
    guard.showWait("Ждем", "Идет процесс...");
    guard.setLedBusy();
    EXPECT_TRUE(f.T1->ControlsDisabled());
    EXPECT_FALSE(f.gridVisible());
    EXPECT_TRUE(f.ledBusy());
    throw std::runtime_error("middle of the loop");
  });
  EXPECT_FALSE(f.T1->ControlsDisabled());
  EXPECT_TRUE(f.gridVisible());
  EXPECT_FALSE(f.ledBusy());
  EXPECT_FALSE(f.zWait1->IsShown());
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_EQ(rec.shown[0].text, "middle of the loop");
}

// readOnly holds paths the fixture treats as read-only. Write permission is not regained through
// the exclusive reopen or through the shared reopen after it, and a writable table keeps it
// through an exclusive reopen.
TEST_F(Commands, ReadOnlySurvivesAnExclusiveReopen) {
  const QString p = table("ro.dbf");
  readOnly << p;
  DialogRecorder rec;
  TForm1 f({p});
  EXPECT_FALSE(f.mayWrite());
  ASSERT_TRUE(f.ExclusiveReopen());
  EXPECT_TRUE(f.T1->Exclusive());
  EXPECT_FALSE(f.mayWrite());
  EXPECT_THROW(f.T1->Edit(), dbf::EngineError);
  ASSERT_TRUE(f.SharedReopen());
  EXPECT_FALSE(f.mayWrite());
  readOnly.clear();
  const QString q = table("rw.dbf");
  TForm1 g({q});
  EXPECT_TRUE(g.mayWrite());
  ASSERT_TRUE(g.ExclusiveReopen());
  EXPECT_TRUE(g.mayWrite());
}

TEST(QtTranslations, QtsOwnButtonsSpeakRussian) {
  orvtest::app();
  // Fails with the package name when the Qt translation files cannot be loaded.
  ASSERT_TRUE(orv::LoadQtTranslations(*qApp)) << "qt6-translations-l10n is not installed";
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Отмена");
}

TEST_F(Commands, ATableWhoseStructuralIndexCannotBeReadOpensWithAWarning) {
  testdbf::Layout s;
  s.version = 0x03;
  s.fields = {{"NAME", 'C', 10}};
  s.records = {"ONE", "TWO"};
  QByteArray bytes = testdbf::build(s);
  bytes[28] = char(0x01);  // the table says it has a structural index
  const QString p = data.filePath("spoiled.dbf");
  ASSERT_TRUE(testdbf::write(p, bytes));
  QFile cdx(data.filePath("spoiled.cdx"));
  ASSERT_TRUE(cdx.open(QIODevice::WriteOnly));
  cdx.write(QByteArray(700, '\x7F'));  // no index could be read from this
  cdx.close();
  // The table still opens with both records, and the broken index gives only one warning dialog,
  // whose text equals IndexWarning().
  DialogRecorder rec;
  TForm1 f({p});
  ASSERT_TRUE(f.T1->Active());
  EXPECT_EQ(f.T1->RecordCount(), 2);
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_EQ(rec.shown[0].icon, TMsgDlgType::mtWarning);
  EXPECT_EQ(rec.shown[0].text, f.T1->IndexWarning());
}

TEST_F(Commands, TheWindowNeitherClosesNorTakesEscWhileARecordLoopRuns) {
  const QString p = table("loop.dbf");
  TForm1 f({p});
  ASSERT_TRUE(f.T1->Active());
  {
    // While the guard lives, Esc and a close request leave the table open. Once its scope ends,
    // RecordLoopRunning is false again.
    orv::TRecordLoopGuard guard(&f);
    EXPECT_TRUE(orv::RecordLoopRunning());
    f.FormKeyDown(Qt::Key_Escape);  // the table is browsing: outside a loop this closes
    EXPECT_TRUE(f.T1->Active());
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(f.T1->Active());
  }
  EXPECT_FALSE(orv::RecordLoopRunning());
}

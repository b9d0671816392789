// Grid editing on the main window: the Delete/Insert/Down keys, posting, the
// one-value clipboard, go to record, and what a refused write leaves behind.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>

#include "components/zProgress.h"
#include "dbf_builder.h"
#include "editor_fixture.h"
#include "editor/AppFiles.h"
#include "editor/Unit1.h"
#include "platform/AdsTable.h"
#include "platform/DBGridEh.h"
#include "platform/Dialogs.h"

namespace {

// The deletion flags of a table file, read from its bytes.
std::string deletionFlags(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray b = f.readAll();
  // The header is read little-endian: bytes 4 to 7 hold the record count, 8 and 9 the header size,
  // 10 and 11 the record length. If the file cannot be opened, an empty string comes back, so any
  // later flag comparison fails.
  const int headerSize = uint8_t(b[8]) | (uint8_t(b[9]) << 8);
  const int recLen = uint8_t(b[10]) | (uint8_t(b[11]) << 8);
  const uint32_t n = uint8_t(b[4]) | (uint8_t(b[5]) << 8) | (uint8_t(b[6]) << 16) | (uint32_t(uint8_t(b[7])) << 24);
  std::string flags;
  // Each record starts with its flag byte, so record i is found at headerSize + i * recLen. For
  // fiveRecords the header is 32 + 2 * 32 + 1 = 97 and a record is 1 + 5 + 10 = 16 bytes, so
  // record 2's flag sits at 113. The result has one character per record in file order, blank or
  // '*'.
  for (uint32_t i = 0; i < n; ++i) flags += b[headerSize + int(i) * recLen];
  return flags;
}

// Only the first 8 bytes are read, and the count comes from bytes 4 to 7. It gives 0 when the file
// cannot be opened. Because it reads the disk rather than the table object, it shows what was
// actually written.
uint32_t recordCountInFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QByteArray b = f.read(8);
  return uint8_t(b[4]) | (uint8_t(b[5]) << 8) | (uint8_t(b[6]) << 16) | (uint32_t(uint8_t(b[7])) << 24);
}

class GridEditing : public orvtest::EditorTest {
 protected:
  // CellClipboard is shared across forms and tests, so it is cleared here. Without that, a copy in
  // one test could satisfy a paste check in the next.
  void SetUp() override {
    EditorTest::SetUp();
    CellClipboard.clear();
  }

  // deleted lists one-based record numbers as single digits, and each one gets '*' written into
  // that record's flag byte. For example, "3" gives index 2, at offset 97 + 2 * 16 = 129 for
  // fiveRecords. The header size here is worked out the same way deletionFlags reads it, one
  // 32-byte descriptor per field plus a terminator byte. Only records 1 to 9 can be marked.
  QString table(const char* name, const testdbf::Layout& layout, const char* deleted = "") {
    QByteArray b = testdbf::build(layout);
    int recLen = 1;
    for (const auto& f : layout.fields) recLen += f.length;
    const int headerSize = 32 + 32 * int(layout.fields.size()) + 1;
    for (const char* d = deleted; *d; ++d) b[headerSize + (*d - '1') * recLen] = '*';
    return tableFile(name, b);
  }
  // Expected flag strings for these tables are five characters long, one per record.
  QString fiveRecords(const char* name, const char* deleted = "") {
    testdbf::Layout s;
    s.fields = {{"ID", 'N', 5}, {"NAME", 'C', 10}};
    s.records = {"    1ONE", "    2TWO", "    3THREE", "    4FOUR", "    5FIVE"};
    return table(name, s, deleted);
  }

  // The press and the release go straight to the grid through sendEvent and are handled at once.
  // Queued follow-up events are not processed here.
  static void key(TForm1& f, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, k, mods);
    QApplication::sendEvent(f.Grid, &press);
    QKeyEvent release(QEvent::KeyRelease, k, mods);
    QApplication::sendEvent(f.Grid, &release);
  }
  // The record number is used directly as the bookmark. processEvents lets queued grid updates run
  // before the test looks at the cursor.
  static void goRecord(TForm1& f, int recno) {
    f.T1->GotoBookmark(static_cast<TBookmark>(recno));
    QApplication::processEvents();
  }
};

}  // namespace

TEST_F(GridEditing, DeleteMarksAndRecallsTheCurrentRecord) {
  const QString p = fiveRecords("del.dbf");
  TForm1 f({p});
  f.show();
  goRecord(f, 2);
  key(f, Qt::Key_Delete);
  EXPECT_EQ(deletionFlags(p), " *   ");
  // Deleted records are shown: the cursor moves on to the next record.
  EXPECT_EQ(f.T1->RecNo(), 3);
  // The second Delete on the same record recalls it, and the cursor moves on to record 3 again.
  goRecord(f, 2);
  key(f, Qt::Key_Delete);
  EXPECT_EQ(deletionFlags(p), "     ");
  EXPECT_EQ(f.T1->RecNo(), 3);
}

TEST_F(GridEditing, DeleteWhileEditingDoesNothing) {
  const QString p = fiveRecords("edit.dbf");
  TForm1 f({p});
  f.show();
  f.T1->Edit();
  key(f, Qt::Key_Delete);
  EXPECT_EQ(f.T1->State(), dsEdit);
  // The edit is cancelled before the file is read, so nothing could have been posted by leaving
  // edit state.
  f.T1->Cancel();
  EXPECT_EQ(deletionFlags(p), "     ");
}

TEST_F(GridEditing, MultiRowDeleteTogglesEachRowByItsOwnState) {
  // Record 3 starts out deleted, so the selection 2, 3, 4 holds both states. Each row is flipped:
  // 2 and 4 are marked and 3 is recalled, which gives " * * ".
  const QString p = fiveRecords("multi.dbf", "3");
  TForm1 f({p});
  f.show();
  for (int r : {2, 3, 4}) {
    goRecord(f, r);
    f.Grid->SelectedRows().SetCurrentRowSelected(true);
  }
  ASSERT_EQ(f.Grid->SelectedRows().Count(), 3);
  int maxSeen = 0;
  // The finish sound is turned off so the run stays silent. The progress maximum must equal the
  // three selected rows.
  f.zProgress1->FinishSound = false;
  key(f, Qt::Key_Delete);
  maxSeen = f.zProgress1->Max();
  EXPECT_EQ(deletionFlags(p), " * * ");
  EXPECT_EQ(maxSeen, 3);
  EXPECT_EQ(f.zProgress1->Position(), 3);
  EXPECT_EQ(f.Grid->SelectedRows().Count(), 0);
  // The progress window closes by itself shortly after it reached its end.
  QElapsedTimer t;
  t.start();
  while (f.zProgress1->IsShowing() && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_FALSE(f.zProgress1->IsShowing());
  EXPECT_FALSE(f.T1->ControlsDisabled());
  EXPECT_TRUE(f.gridVisible());
}

TEST_F(GridEditing, DownOnTheLastRowAppendsOnceAndInsertEscLeavesNothing) {
  const QString p = fiveRecords("append.dbf");
  TForm1 f({p});
  f.show();
  f.Grid->setFocus();
  goRecord(f, 4);
  // Only a Down pressed while already on the last row starts an insert.
  key(f, Qt::Key_Down);  // from the fourth row to the last: no append yet
  EXPECT_EQ(f.T1->State(), dsBrowse);
  EXPECT_EQ(f.T1->RecNo(), 5);
  key(f, Qt::Key_Down);
  EXPECT_EQ(f.T1->State(), dsInsert);
  // Held down: the repeats on the new row append nothing more.
  for (int i = 0; i < 3; ++i) {
    // The final true marks these events as auto-repeats, the way a held key sends them.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(f.Grid, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(f.Grid, &release);
  }
  // Field 1 is NAME. Return posts the new row, and the file count rising from 5 to 6 shows exactly
  // one record was appended.
  f.T1->Fields(1)->SetText("SIX");
  key(f, Qt::Key_Return);
  EXPECT_EQ(f.T1->State(), dsBrowse);
  EXPECT_EQ(recordCountInFile(p), 6u);

  goRecord(f, 2);
  key(f, Qt::Key_Insert);
  EXPECT_EQ(f.T1->State(), dsInsert);
  key(f, Qt::Key_Escape);
  EXPECT_EQ(f.T1->State(), dsBrowse);
  // Close flushes the table, so a count that is still 6 shows the cancelled insert left no record
  // behind.
  f.T1->Close();
  EXPECT_EQ(recordCountInFile(p), 6u);
}

TEST_F(GridEditing, WritingKeysDoNothingOnAReadOnlyFile) {
  const QString p = fiveRecords("ro.dbf");
  // Dialogs shown while opening are discarded here. The later empty check then covers only what
  // the writing keys and actions produced, so those must be ignored without a message.
  readOnly << p;
  DialogRecorder rec;
  TForm1 f({p});
  f.show();
  rec.shown.clear();
  goRecord(f, 5);
  key(f, Qt::Key_Delete);
  key(f, Qt::Key_Insert);
  key(f, Qt::Key_Down);
  key(f, Qt::Key_Down);
  EXPECT_EQ(f.T1->State(), dsBrowse);
  // The clipboard is filled so that Paste would have something to write if it were not blocked.
  CellClipboard = "X";
  f.action("aPaste")->trigger();
  f.action("aCut")->trigger();
  f.T1->Close();
  EXPECT_EQ(deletionFlags(p), "     ");
  EXPECT_EQ(recordCountInFile(p), 5u);
  EXPECT_TRUE(rec.shown.empty());
}

TEST_F(GridEditing, ReadOnlyFollowsThePermissionBitsWhoeverRunsTheProgram) {
  // The real test of the file, not the list of the fixture: the superuser,
  // whom the system lets write anything, must still leave a read-only file alone.
  orv::SetWriteProbe({});
  // Each case gives a permission set to apply and whether the form must then treat the file as
  // read-only.
  struct Case {
    const char* name;
    QFileDevice::Permissions perms;
    bool readOnly;
  } cases[] = {
      {"r444.dbf", QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther, true},
      {"r400.dbf", QFileDevice::ReadOwner, true},
      {"w644.dbf", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString p = fiveRecords(c.name);
    ASSERT_TRUE(QFile::setPermissions(p, c.perms));
    DialogRecorder rec;
    {
      TForm1 f({p});
      f.show();
      ASSERT_TRUE(f.T1->Active());
      EXPECT_EQ(f.mayWrite(), !c.readOnly);
      // Only the first dialog is checked for the warning phrase. It must carry the phrase exactly
      // in the read-only cases.
      const bool warned = !rec.shown.empty() && rec.shown[0].text.contains("только для чтения");
      EXPECT_EQ(warned, c.readOnly);
      goRecord(f, 2);
      key(f, Qt::Key_Delete);
      f.T1->Close();
    }
    // Delete on record 2 must mark it only when the file is writable.
    EXPECT_EQ(deletionFlags(p), c.readOnly ? "     " : " *   ");
    EXPECT_EQ(QFile::permissions(p) & QFileDevice::Permissions(0x7077), c.perms);  // left as it was
    // The owner gets read and write access back before the next case.
    QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }
}

// Two opens of one file, as two programs on one table: while one edits a
// record, the other's edit of that record is refused with a message and
// nothing of it is written; once the first has posted, the second may edit.
TEST_F(GridEditing, ARecordEditedInOneWindowIsRefusedToTheOther) {
  const QString p = fiveRecords("shared.dbf");
  DialogRecorder rec;
  TForm1 a({p});
  TForm1 b({p});
  a.show();
  b.show();
  ASSERT_TRUE(a.T1->Active());
  ASSERT_TRUE(b.T1->Active());
  // Dialogs from opening the two forms are dropped, so the next count covers only the refused
  // edit.
  rec.shown.clear();
  // Keys go where the user's keys would: to the cell editor once one is open.
  auto editor = [](TForm1& f) { return f.Grid->indexWidget(f.Grid->currentIndex()); };
  auto type = [&](TForm1& f, Qt::Key k, const QString& text = QString()) {
    QWidget* w = editor(f) ? editor(f) : static_cast<QWidget*>(f.Grid);
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
    QApplication::processEvents();
  };
  // The offset is header 32 + 64 + 1 = 97, then two 16-byte records to reach record 3, then 1 flag
  // byte and the 5-byte ID. What is left is record 3's 10-byte NAME field, read straight from
  // disk.
  auto nameOf3 = [&] {
    QFile file(p);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll().mid(32 + 64 + 1 + 2 * 16 + 1 + 5, 10);
  };
  for (TForm1* f : {&a, &b}) {
    goRecord(*f, 3);
    // Column 0 is the record indicator, so column 2 is NAME in both windows.
    f->Grid->SetCol(2);
  }

  // The first keystroke opens the cell editor with "X" and the second is typed into it, which
  // gives "Xx".
  type(a, Qt::Key_X, "X");
  type(a, Qt::Key_X, "x");
  ASSERT_NE(editor(a), nullptr);
  EXPECT_EQ(a.T1->State(), dsEdit);

  // b asks to edit the record that a is still holding. It must get exactly one error naming record
  // 3, and it must not end up with an editor or edit state.
  type(b, Qt::Key_Y, "Y");
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_EQ(rec.shown[0].icon, TMsgDlgType::mtError);
  EXPECT_TRUE(rec.shown[0].text.contains("Запись 3")) << rec.shown[0].text.toStdString();
  EXPECT_EQ(editor(b), nullptr);
  EXPECT_EQ(b.T1->State(), dsBrowse);
  // Return in b has nothing to post, and the file still holds the original name.
  type(b, Qt::Key_Return);
  EXPECT_EQ(nameOf3(), QByteArray("THREE     "));  // nothing of the refused edit reached the file

  type(a, Qt::Key_Return);
  EXPECT_EQ(a.T1->State(), dsBrowse);
  EXPECT_EQ(nameOf3(), QByteArray("Xx        "));

  // Posted: the record is free again, and the other window edits it from
  // what the file holds now.
  rec.shown.clear();
  // The typed key replaces the cell's content, so the file ends up holding just "Y" padded with
  // blanks.
  type(b, Qt::Key_Y, "Y");
  ASSERT_NE(editor(b), nullptr);
  type(b, Qt::Key_Return);
  EXPECT_TRUE(rec.shown.empty());
  EXPECT_EQ(nameOf3(), QByteArray("Y         "));

  // An edit given up with Esc lets the record go as well.
  type(a, Qt::Key_Z, "Z");
  ASSERT_EQ(a.T1->State(), dsEdit);
  type(a, Qt::Key_Escape);
  EXPECT_EQ(a.T1->State(), dsBrowse);
  type(b, Qt::Key_W, "W");
  type(b, Qt::Key_Return);
  EXPECT_TRUE(rec.shown.empty());
  EXPECT_EQ(nameOf3(), QByteArray("W         "));
  a.T1->Close();
  b.T1->Close();
}

TEST_F(GridEditing, ARefusedPostCancelsTheEditAndShowsTheMessage) {
  const QString p = fiveRecords("full.dbf");
  TForm1 f({p});
  f.show();
  f.Grid->setFocus();
  goRecord(f, 5);
  key(f, Qt::Key_Down);
  key(f, Qt::Key_Down);
  ASSERT_EQ(f.T1->State(), dsInsert);
  f.T1->Fields(1)->SetText("SIX");
  // The disk takes no more bytes: the new record cannot be written.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tight = old;
  tight.rlim_cur = static_cast<rlim_t>(QFileInfo(p).size());
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
  DialogRecorder rec;
  // Both the limit and the signal handler are restored right after the key and before any
  // assertion, so a failed check cannot leave them in force.
  key(f, Qt::Key_Return);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_EQ(rec.shown[0].icon, TMsgDlgType::mtError);
  // Nothing half-edited is left for a later move to post or drop.
  EXPECT_EQ(f.T1->State(), dsBrowse);
  // Moving away must not bring up a second dialog, since no pending insert is left to post.
  goRecord(f, 1);
  EXPECT_EQ(rec.shown.size(), 1u);
  f.T1->Close();
  EXPECT_EQ(recordCountInFile(p), 5u);
}

TEST_F(GridEditing, GoToRecord) {
  const QString p = fiveRecords("goto.dbf");
  TForm1 f({p});
  f.show();
  const struct {
    const char* typed;
    const char* message;  // "" = moves
    // Each case starts from record 1, so the failing inputs must leave the cursor there.
    int recno;
  } cases[] = {
      {"abc", "Вы ввели не целое число!", 1},
      {"1.5", "Вы ввели не целое число!", 1},
      {"99999999999", "Вы ввели не целое число!", 1},
      {"0", "Вы хотите перейти на запись, которой нет в базе данных!", 1},
      {"-1", "Вы хотите перейти на запись, которой нет в базе данных!", 1},
      {"6", "Вы хотите перейти на запись, которой нет в базе данных!", 1},
      {"4", "", 4},
      {" 5 ", "", 5},
  };
  for (const auto& c : cases) {
    goRecord(f, 1);
    DialogRecorder rec;
    // The recorder answers the input prompt with OK and the typed text. The prompt is shown[0],
    // and any message after it is shown[1].
    rec.answer(mrOk, QString::fromUtf8(c.typed));
    // "99999999999" is beyond the int range and gets the same message as "abc". "0", "-1" and "6"
    // fall outside records 1 to 5 and get the other message. The blanks around " 5 " are accepted.
    f.menuEntry("N84")->trigger();
    ASSERT_GE(rec.shown.size(), 1u) << c.typed;
    EXPECT_EQ(rec.shown[0].caption, "Переход к записи №");
    if (*c.message) {
      ASSERT_EQ(rec.shown.size(), 2u) << c.typed;
      EXPECT_EQ(rec.shown[1].text, QString::fromUtf8(c.message)) << c.typed;
    } else {
      EXPECT_EQ(rec.shown.size(), 1u) << c.typed;
    }
    EXPECT_EQ(f.T1->RecNo(), c.recno) << c.typed;
  }
  // When the prompt is cancelled, only the prompt itself appears.
  DialogRecorder cancel(mrCancel);
  f.menuEntry("N84")->trigger();
  EXPECT_EQ(cancel.shown.size(), 1u);
}

TEST_F(GridEditing, CutAndPasteWriteTheFieldUnderTheCursorWithAHiddenColumn) {
  testdbf::Layout s;
  s.fields = {{"A", 'C', 5}, {"B", 'C', 5}, {"C", 'C', 5}};
  s.records = {"a1   b1   c1", "a2   b2   c2"};
  const QString p = table("hidden.dbf", s);
  TForm1 f({p});
  f.show();
  f.Grid->Columns()[1]->SetVisible(false);  // B hidden
  goRecord(f, 1);
  // Col still counts the hidden column. With the indicator at 0, A at 1 and B at 2, C is 3, as the
  // assertion confirms.
  f.Grid->SetCol(3);  // the column of C
  ASSERT_EQ(f.currentField()->FieldName(), "C");
  // Cut puts C's value into CellClipboard and blanks the field in record 1. The checks after it
  // show B untouched in both records.
  f.action("aCut")->trigger();
  EXPECT_EQ(CellClipboard, "c1");
  goRecord(f, 2);
  f.Grid->SetCol(3);
  f.action("aPaste")->trigger();
  goRecord(f, 1);
  // The values are trimmed because the fields are padded with blanks to their width of 5.
  EXPECT_EQ(f.T1->FieldByName("C")->Text().trimmed(), "");
  EXPECT_EQ(f.T1->FieldByName("B")->Text().trimmed(), "b1");
  goRecord(f, 2);
  EXPECT_EQ(f.T1->FieldByName("C")->Text().trimmed(), "c1");
  EXPECT_EQ(f.T1->FieldByName("B")->Text().trimmed(), "b2");
}

TEST_F(GridEditing, CopyFromADosTablePastesAsTextIntoAWindowsTable) {
  testdbf::Layout dos;
  dos.fields = {{"NAME", 'C', 10}};
  dos.records = {"\x8f\xe0\xa8\xa2\xa5\xe2"};  // "Привет" in 866
  const QString pDos = table("dos.dbf", dos);
  testdbf::Layout win;
  win.fields = {{"NAME", 'C', 10}};
  win.records = {"\xcc\xe8\xf0"};  // "Мир" in 1251
  const QString pWin = table("win.dbf", win);
  {
    TForm1 f({pDos});
    // The character type is set while the table is closed, so it takes effect on reopen.
    f.T1->Close();
    f.T1->AdsTableOptions.AdsCharType = OEM;
    f.T1->Open();
    f.show();
    f.Grid->SetCol(1);
    f.action("aCopy")->trigger();
    // The clipboard holds decoded text, not the file's bytes.
    EXPECT_EQ(CellClipboard, "Привет");
  }
  TForm1 f({pWin});
  f.T1->Close();
  f.T1->AdsTableOptions.AdsCharType = ANSI;
  f.T1->Open();
  f.show();
  f.Grid->SetCol(1);
  f.action("aPaste")->trigger();
  f.T1->Close();
  QFile file(pWin);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray b = file.readAll();
  // The offset is header 32 + 32 + 1 = 65 plus the flag byte, which is the start of record 1's
  // NAME. Only the first 6 of its 10 bytes are compared.
  EXPECT_EQ(b.mid(32 + 32 + 1 + 1, 6), QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2"));  // "Привет" in 1251
}

TEST_F(GridEditing, AZeroDateIsBlankedWhenACommandFailsToReadIt) {
  testdbf::Layout s;
  s.fields = {{"D", 'D', 8}, {"E", 'D', 8}};
  // Field D holds eight zeros and field E holds a date with month 13.
  s.records = {"0000000020241301"};
  const QString p = table("zero.dbf", s);
  TForm1 f({p});
  f.show();
  DialogRecorder rec;
  f.Grid->SetCol(1);
  // Copy on the all-zero date gives no message and leaves the field's text empty.
  f.action("aCopy")->trigger();
  EXPECT_TRUE(rec.shown.empty());
  EXPECT_EQ(f.T1->Fields(0)->Text(), "");
  // Any other impossible date is not taken for an empty one: the user is told.
  f.Grid->SetCol(2);
  f.action("aCopy")->trigger();
  EXPECT_EQ(rec.shown.size(), 1u);
  f.T1->Close();
  QFile file(p);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // After close, record 1 starts at byte 98. D has been written back as 8 blanks, and E is
  // unchanged.
  EXPECT_EQ(file.readAll().mid(32 + 64 + 1 + 1, 16), QByteArray("        20241301"));
}

TEST_F(GridEditing, DamagedValuesPaintAsTheirBytes) {
  testdbf::Layout s;
  s.version = 0x83;
  s.fields = {{"N", 'N', 5}, {"M", 'M', 10}, {"D", 'D', 8}, {"L", 'L', 1}};
  s.records = {"  1x2abcdefgh  20241399?"};
  const QString p = table("bad.dbf", s);
  // A 512-byte memo file is written next to the table, with only its first byte set.
  QFile memo(data.filePath("bad.dbt"));
  ASSERT_TRUE(memo.open(QIODevice::WriteOnly));
  QByteArray block(512, '\0');
  block[0] = 1;
  memo.write(block);
  memo.close();
  TForm1 f({p});
  f.show();
  ASSERT_TRUE(f.T1->Active());
  // repaint runs the grid's painting of the damaged values before the model is queried.
  f.Grid->viewport()->repaint();
  QAbstractItemModel* m = f.Grid->model();
  // Model column 2 is the memo field and column 3 the date field. Both show their raw bytes
  // instead of being rejected.
  EXPECT_EQ(m->data(m->index(0, 2)).toString(), "abcdefgh  ");
  EXPECT_EQ(m->data(m->index(0, 3)).toString(), "20241399");
  // A command that reads a damaged value says so, and copies nothing.
  for (int col : {2, 3}) {
    DialogRecorder rec;
    // The clipboard is preset so the test can show that a failed copy leaves it untouched.
    CellClipboard = "before";
    f.Grid->SetCol(col);
    f.action("aCopy")->trigger();
    EXPECT_EQ(rec.shown.size(), 1u) << col;
    EXPECT_EQ(CellClipboard, "before") << col;
  }
}

TEST_F(GridEditing, CyrillicFieldNamesShowAndFindTheirColumns) {
  testdbf::Layout s;
  // "ЕД_ИЗМ" and "ПРИМЕЧАНИЕ" in 866: the first begins, the second ends with
  // a byte that Latin-1 takes for a blank.
  s.fields = {{"\x85\x84_\x88\x87\x8c", 'C', 4}, {"\x8f\x90\x88\x8c\x85\x97\x80\x8d\x88\x85", 'C', 6}};
  s.records = {"\xaa\xa3  abcdef"};
  const QString p = table("names.dbf", s);
  TForm1 f({p});
  // The table is reopened with the OEM character type so that both field names and values are
  // decoded that way.
  f.T1->Close();
  f.T1->AdsTableOptions.AdsCharType = OEM;
  f.T1->Open();
  f.show();
  ASSERT_EQ(f.T1->FieldCount(), 2);
  EXPECT_EQ(f.T1->Fields(0)->FieldName(), "ЕД_ИЗМ");
  EXPECT_EQ(f.T1->Fields(1)->FieldName(), "ПРИМЕЧАНИЕ");
  QAbstractItemModel* m = f.Grid->model();
  // Model column 2 is the second field, because column 0 is the record indicator. Its header and
  // value must both be found.
  EXPECT_EQ(m->headerData(2, Qt::Horizontal).toString(), "ПРИМЕЧАНИЕ");
  EXPECT_EQ(m->data(m->index(0, 2)).toString(), "abcdef");
  // The first field's value must show something, not come out empty.
  EXPECT_FALSE(m->data(m->index(0, 1)).toString().isEmpty());
}

TEST_F(GridEditing, SelectAllAndRefresh) {
  const QString p = fiveRecords("all.dbf");
  TForm1 f({p});
  f.show();
  goRecord(f, 3);
  f.action("actSelectAll")->trigger();
  // All five rows are selected while the cursor stays on record 3 and the controls are enabled
  // again.
  EXPECT_EQ(f.Grid->SelectedRows().Count(), 5);
  EXPECT_EQ(f.T1->RecNo(), 3);
  EXPECT_FALSE(f.T1->ControlsDisabled());
  f.action("MyRefresh")->trigger();
  EXPECT_EQ(f.T1->RecNo(), 3);
}

TEST_F(GridEditing, TypingIntoTheRowAppendedByDownPostsOnEnter) {
  const QString p = fiveRecords("typed.dbf");
  DialogRecorder rec;
  TForm1 f({p});
  f.show();
  QApplication::setActiveWindow(&f);
  f.Grid->setFocus();
  // Keys go to whichever widget has focus, so once a cell editor opens they follow into it. Only
  // the digit keys carry text.
  auto click = [](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QWidget* w = QApplication::focusWidget();
    QKeyEvent press(QEvent::KeyPress, k, m, k >= Qt::Key_0 && k <= Qt::Key_9 ? QString(QChar(k)) : QString());
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, m, press.text());
    QApplication::sendEvent(w, &release);
    QApplication::processEvents();
  };
  // Ctrl+End goes to the last row, and Home goes to its first data column, the ID field.
  click(Qt::Key_End, Qt::ControlModifier);
  click(Qt::Key_Home);  // the first data column, never the record indicator
  EXPECT_EQ(f.Grid->Col(), 1);
  click(Qt::Key_Down);
  ASSERT_EQ(f.T1->State(), dsInsert);
  click(Qt::Key_7);
  click(Qt::Key_7);
  click(Qt::Key_Return);
  EXPECT_EQ(f.T1->State(), dsBrowse);
  EXPECT_TRUE(rec.shown.empty());
  f.T1->Close();
  EXPECT_EQ(recordCountInFile(p), 6u);
  QFile file(p);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The new sixth record starts at 97 + 5 * 16 = 177. Its flag byte and the right-aligned 5-digit
  // ID "   77" together read "    77".
  EXPECT_EQ(file.readAll().mid(32 + 64 + 1 + 5 * 16, 6), QByteArray("    77"));
}

TEST_F(GridEditing, AnImpossibleTypedDateIsRefusedWithAMessage) {
  testdbf::Layout s;
  s.fields = {{"D", 'D', 8}};
  s.records = {"20240309"};
  const QString p = table("date.dbf", s);
  TForm1 f({p});
  f.show();
  DialogRecorder rec;
  QAbstractItemModel* m = f.Grid->model();
  // setData reports the refusal through its return value and one dialog, and it leaves the table
  // in browse state.
  EXPECT_FALSE(m->setData(m->index(0, 1), "32.13.2024"));
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_EQ(f.T1->State(), dsBrowse);
  // The valid date is accepted, and Return posts it.
  EXPECT_TRUE(m->setData(m->index(0, 1), "10.03.2024"));
  key(f, Qt::Key_Return);
  f.T1->Close();
  QFile file(p);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The date is stored as eight digits at 32 + 32 + 1 + 1 = 66, just after record 1's flag.
  EXPECT_EQ(file.readAll().mid(32 + 32 + 1 + 1, 8), QByteArray("20240310"));
}

TEST_F(GridEditing, MultiRowDeleteWithDeletedRecordsHidden) {
  const QString p = fiveRecords("hidden.dbf");
  TForm1 f({p});
  f.show();
  // This menu entry hides deleted records, and the assertion confirms the setting took effect.
  f.menuEntry("N78")->trigger();
  ASSERT_FALSE(f.AdsSet->ShowDeleted());
  for (int r : {1, 3, 4}) {
    goRecord(f, r);
    f.Grid->SelectedRows().SetCurrentRowSelected(true);
  }
  f.zProgress1->FinishSound = false;
  key(f, Qt::Key_Delete);
  EXPECT_EQ(deletionFlags(p), "* ** ");
  // The setting is the user's: still hidden, the rows gone from the grid.
  EXPECT_FALSE(f.AdsSet->ShowDeleted());
  EXPECT_FALSE(f.menuEntry("N78")->isChecked());
  // Only records 2 and 5 remain visible, and the cursor has landed on a record that is not
  // deleted.
  EXPECT_EQ(f.Grid->model()->rowCount(), 2);
  EXPECT_FALSE(f.T1->AdsIsRecordDeleted());
  EXPECT_FALSE(f.T1->ControlsDisabled());
}

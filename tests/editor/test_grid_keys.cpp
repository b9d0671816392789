// The grid under real keys, as a user meets it: keys go to whatever has the
// keyboard (the grid or its open cell editor), and the file is read back
// afterwards by another reader.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPaintEvent>
#include <QProcess>
#include <QPushButton>
#include <QRegion>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "components/zProgress.h"
#include "editor_fixture.h"
#include "window_keys.h"
#include "fixture_guard.h"
#include "editor/Modal.h"
#include "editor/Unit1.h"
#include "editor/Unit13.h"
#include "editor/Unit3.h"
#include "editor/Unit19.h"
#include "platform/AdsTable.h"
#include "platform/DBGridEh.h"
#include "platform/Dialogs.h"

namespace {

using orvtest::sortBy;
using orvtest::type;
using orvtest::viewOrder;

// Record `recno` (of the first few) as `dbftool dump` shows it, "" when the
// tool does not show it.
QString dumpRecord(const QString& path, int recno) {
  QProcess p;
  p.start(QStringLiteral(ORV_DBFTOOL), {QStringLiteral("dump"), path, QStringLiteral("--cp"), QStringLiteral("866"),
                                        QStringLiteral("--limit"), QString::number(recno)});
  p.waitForFinished(60000);
  const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
  for (const QString& l : lines)
    if (l.startsWith(QString::number(recno) + QLatin1Char('\t'))) return l;
  return {};
}

class GridKeys : public orvtest::EditorTest {
 protected:
  // Opens the editor on `path`, shown and active, the keyboard on the grid.
  std::unique_ptr<TForm1> open(const QString& path) {
    auto f = std::make_unique<TForm1>(QStringList{path});
    f->show();
    QApplication::setActiveWindow(f.get());
    f->Grid->setFocus();
    QApplication::processEvents();
    return f;
  }

  static QLineEdit* cellEditor(TForm1& f) {
    auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    return e && f.Grid->isAncestorOf(e) ? e : nullptr;
  }

  // NAME C(20), AMOUNT N(10,2): five records.
  QString amounts(const char* name) {
    testdbf::Layout s;
    s.fields = {{"NAME", 'C', 20}, {"AMOUNT", 'N', 10}};
    s.records = {"ONE                       1.00", "TWO                       2.00", "THREE                     3.00",
                 "FOUR                      4.00", "FIVE                      5.00"};
    QByteArray b = testdbf::build(s);
    b[32 + 32 + 17] = 2;  // AMOUNT has two decimals
    return tableFile(name, b);
  }
  // The bytes of record `recno` (1-based, without the deletion flag).
  static QByteArray recordBytes(const QString& path, int recno) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = file.readAll();
    const int headerSize = uint8_t(b[8]) | (uint8_t(b[9]) << 8);
    const int recLen = uint8_t(b[10]) | (uint8_t(b[11]) << 8);
    return b.mid(headerSize + (recno - 1) * recLen + 1, recLen - 1);
  }
  static uint32_t recordCount(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray b = f.read(8);
    return uint8_t(b[4]) | (uint8_t(b[5]) << 8) | (uint8_t(b[6]) << 16) | (uint32_t(uint8_t(b[7])) << 24);
  }
};

}  // namespace

// Tab and Shift+Tab from an open cell editor post the record and move along
// the same record, never to another one.
TEST_F(GridKeys, TabFromAnOpenEditorStaysOnTheRecord) {
  const struct {
    const char* name;
    int startCol;
    Qt::KeyboardModifiers mods;
    Qt::Key key;
    const char* first;   // typed before the key
    const char* second;  // typed after it
    const char* record;  // record 3 in the file afterwards
  } cases[] = {
      {"tab", 1, Qt::NoModifier, Qt::Key_Tab, "Xx", "777", "Xx                      777.00"},
      {"backtab", 2, Qt::ShiftModifier, Qt::Key_Backtab, "55", "Yy", "Yy                       55.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString p = amounts((std::string(c.name) + ".dbf").c_str());
    DialogRecorder rec;
    auto f = open(p);
    f->Grid->SetCol(c.startCol);
    orvtest::key(Qt::Key_Down);
    orvtest::key(Qt::Key_Down);
    type(QString::fromLatin1(c.first));
    ASSERT_NE(cellEditor(*f), nullptr);
    orvtest::key(c.key, c.mods);
    // The first value is written, and the cursor is on the other field of
    // the same record.
    EXPECT_EQ(f->T1->RecNo(), 3);
    EXPECT_EQ(f->Grid->Col(), 3 - c.startCol);
    EXPECT_EQ(f->Grid->currentIndex().row(), 2);
    type(QString::fromLatin1(c.second));
    orvtest::key(Qt::Key_Return);
    EXPECT_EQ(f->T1->State(), dsBrowse);
    EXPECT_EQ(f->T1->RecNo(), 3);
    EXPECT_TRUE(rec.shown.empty());
    f.reset();
    EXPECT_EQ(recordBytes(p, 3), QByteArray(c.record));
    EXPECT_EQ(recordBytes(p, 1), QByteArray("ONE                       1.00"));
    EXPECT_EQ(recordBytes(p, 2), QByteArray("TWO                       2.00"));
  }
}

// Tab from the last cell of the last record posts and stays there, never
// wraps round to the first record.
TEST_F(GridKeys, TabFromTheLastCellStaysOnTheLastRecord) {
  const QString p = amounts("last.dbf");
  DialogRecorder rec;
  auto f = open(p);
  orvtest::key(Qt::Key_End, Qt::ControlModifier);
  ASSERT_EQ(f->T1->RecNo(), 5);
  ASSERT_EQ(f->Grid->Col(), 2);
  type(QStringLiteral("9"));
  orvtest::key(Qt::Key_Tab);
  EXPECT_EQ(f->T1->RecNo(), 5);
  EXPECT_EQ(f->T1->State(), dsBrowse);
  type(QStringLiteral("8"));
  orvtest::key(Qt::Key_Return);
  EXPECT_TRUE(rec.shown.empty());
  f.reset();
  EXPECT_EQ(recordBytes(p, 5), QByteArray("FIVE                      8.00"));
  EXPECT_EQ(recordBytes(p, 1), QByteArray("ONE                       1.00"));
}

// The same keys on a table written by another program, with its structural
// index kept by the edit; another reader sees the values.
TEST_F(GridKeys, TabOnAnIndexedTableOfAnotherProgram) {
  ORV_NEED_FIXTURES();
  const QDir src(QStringLiteral(ORV_FIXTURES_DIR "/peer"));
  for (const char* ext : {"dbf", "cdx", "fpt"}) {
    const QString name = QStringLiteral("cdx_test.") + QLatin1String(ext);
    ASSERT_TRUE(QFile::copy(src.filePath(name), data.filePath(name))) << name.toStdString();
    QFile::setPermissions(data.filePath(name), QFile::ReadOwner | QFile::WriteOwner);
  }
  const QString p = data.filePath(QStringLiteral("cdx_test.dbf"));
  const QString before1 = dumpRecord(p, 1);
  ASSERT_FALSE(before1.isEmpty());
  DialogRecorder rec;
  auto f = open(p);
  f->Grid->SetCol(1);
  orvtest::key(Qt::Key_Down);
  orvtest::key(Qt::Key_Down);
  type(QStringLiteral("Xx"));
  orvtest::key(Qt::Key_Tab);
  type(QStringLiteral("777"));
  orvtest::key(Qt::Key_Return);
  EXPECT_EQ(f->T1->RecNo(), 3);
  EXPECT_TRUE(rec.shown.empty());
  f.reset();
  const QString third = dumpRecord(p, 3);
  EXPECT_TRUE(third.contains(QStringLiteral("Xx"))) << third.toStdString();
  EXPECT_TRUE(third.contains(QStringLiteral("777.00"))) << third.toStdString();
  EXPECT_EQ(dumpRecord(p, 1), before1);
}

// A table without records gets its first one from the grid as a filled
// table gets a new one: by Insert, by Down, or by typing.
TEST_F(GridKeys, AnEmptyTableGetsItsFirstRecordFromTheKeys) {
  const struct {
    const char* name;
    std::vector<Qt::Key> keys;  // before the value is typed
  } cases[] = {
      {"insert", {Qt::Key_Insert}},
      {"down", {Qt::Key_Down}},
      {"typing", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testdbf::Layout s;
    s.fields = {{"NAME", 'C', 10}, {"N", 'N', 4}};
    const QString p = table((std::string(c.name) + ".dbf").c_str(), s);
    DialogRecorder rec;
    auto f = open(p);
    ASSERT_TRUE(f->T1->Active());
    f->Grid->SetCol(1);
    for (Qt::Key k : c.keys) orvtest::key(k);
    type(QStringLiteral("abc"));
    orvtest::key(Qt::Key_Tab);
    type(QStringLiteral("12"));
    orvtest::key(Qt::Key_Return);
    EXPECT_EQ(f->T1->State(), dsBrowse);
    EXPECT_TRUE(rec.shown.empty());
    // The total taken at open was 0: the new first record must not read
    // as "Запись 1 из 0" (or keep "Запись 0 из 0").
    EXPECT_EQ(f->panelText(1), QStringLiteral(" Запись 1 из 1"));
    f.reset();
    EXPECT_EQ(recordCount(p), 1u);
    EXPECT_EQ(recordBytes(p, 1), QByteArray("abc         12"));
  }
}

// After the table was emptied the grid takes a first record again.
TEST_F(GridKeys, AfterEmptyingTheTableTypingAddsARecord) {
  const QString p = amounts("emptied.dbf");
  auto f = open(p);
  {
    DialogRecorder yes(mrYes);
    orvtest::key(Qt::Key_F8, Qt::ControlModifier);
    ASSERT_EQ(yes.shown.size(), 1u);
  }
  ASSERT_EQ(recordCount(p), 0u);
  DialogRecorder rec;
  f->Grid->SetCol(1);
  type(QStringLiteral("New"));
  orvtest::key(Qt::Key_Return);
  EXPECT_TRUE(rec.shown.empty());
  orvtest::key(Qt::Key_Down);  // and Down on that one record appends the next
  EXPECT_EQ(f->T1->State(), dsInsert);
  f.reset();
  EXPECT_EQ(recordCount(p), 1u);
  EXPECT_EQ(recordBytes(p, 1).left(4), QByteArray("New "));
}

// The cell editor takes no more than the field holds: what was typed is
// what is written, never refused or cut after Enter.
TEST_F(GridKeys, TheCellEditorTakesWhatTheFieldHolds) {
  testdbf::Layout s;
  s.fields = {{"C", 'C', 20}, {"N", 'N', 10}, {"W", 'N', 5}, {"L", 'L', 1}};
  s.records = {"old                        1.00    1T"};
  QByteArray b = testdbf::build(s);
  b[32 + 32 + 17] = 2;  // N(10,2); W is N(5,0)
  const QString p = tableFile("limits.dbf", b);
  const struct {
    int col;
    const char* typed;
    const char* shown;  // in the editor before Enter
    int offset, length;
    const char* stored;
  } cases[] = {
      {1, "abcdefghijklmnopqrstuvwxyz0123456789", "abcdefghijklmnopqrst", 0, 20, "abcdefghijklmnopqrst"},
      {2, "123456789", "1234567", 20, 10, "1234567.00"},
      {2, "-12345678.123", "-123456.12", 20, 10, "-123456.12"},
      {2, "12,5x", "12,5", 20, 10, "     12.50"},
      {3, "1234567", "12345", 30, 5, "12345"},
      {3, "-7.5", "-75", 30, 5, "  -75"},
      {4, "FT", "F", 35, 1, "F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    DialogRecorder rec;
    auto f = open(p);
    f->Grid->SetCol(c.col);
    type(QString::fromLatin1(c.typed));
    QLineEdit* e = cellEditor(*f);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->text(), QString::fromLatin1(c.shown));
    orvtest::key(Qt::Key_Return);
    EXPECT_TRUE(rec.shown.empty());
    f.reset();
    EXPECT_EQ(recordBytes(p, 1).mid(c.offset, c.length), QByteArray(c.stored));
  }
}

// Ctrl+X, Ctrl+C, Ctrl+V and Ctrl+Del on the grid do what the pop-up's
// entries do on the current cell; Ctrl+Del marks no record deleted.
TEST_F(GridKeys, ClipboardKeysActOnTheCurrentCell) {
  const QString p = amounts("clip.dbf");
  CellClipboard.clear();
  DialogRecorder rec;
  auto f = open(p);
  f->Grid->SetCol(1);
  orvtest::key(Qt::Key_X, Qt::ControlModifier);  // record 1: ONE cut
  EXPECT_EQ(CellClipboard, "ONE");
  orvtest::key(Qt::Key_Down);
  orvtest::key(Qt::Key_V, Qt::ControlModifier);  // record 2: TWO replaced by ONE
  orvtest::key(Qt::Key_Down);
  orvtest::key(Qt::Key_C, Qt::ControlModifier);  // record 3: THREE copied
  EXPECT_EQ(CellClipboard, "THREE");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "THREE");  // for other programs too
  orvtest::key(Qt::Key_Down);
  orvtest::key(Qt::Key_Delete, Qt::ControlModifier);  // record 4: FOUR emptied
  EXPECT_EQ(CellClipboard, "THREE");
  EXPECT_EQ(f->T1->RecNo(), 4);
  EXPECT_TRUE(rec.shown.empty());
  f.reset();
  EXPECT_EQ(recordBytes(p, 1).left(5), QByteArray("     "));
  EXPECT_EQ(recordBytes(p, 2).left(5), QByteArray("ONE  "));
  EXPECT_EQ(recordBytes(p, 3).left(5), QByteArray("THREE"));
  EXPECT_EQ(recordBytes(p, 4), QByteArray("                          4.00"));
  QFile file(p);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray all = file.readAll();
  for (int r = 0; r < 5; ++r) EXPECT_EQ(all[32 + 64 + 1 + r * 31], ' ') << "record " << r + 1 << " marked deleted";
}

// A value with more decimals than the field keeps reaches the field by no
// key: the constant dialog (Ctrl+Alt+Z, the value typed, Enter) refuses it
// before any record is written, a cell pasted with Ctrl+V is refused too.
// Trailing zeros are no decimals: 1.2300 is taken.
TEST_F(GridKeys, ValuesThatWouldBeRoundedAreRefusedFromTheKeys) {
  const QString p = amounts("exact.dbf");
  QFile file(p);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray before = file.readAll();
  file.close();
  DialogRecorder rec;
  auto f = open(p);
  f->Grid->SetCol(2);  // AMOUNT
  bool stayedOpen = false;
  orv::SetModalHook([&](QDialog& d) {
    QTimer::singleShot(0, &d, [&] {
      orvtest::waitFor([&] { return d.isAncestorOf(QApplication::focusWidget()); });
      type(QStringLiteral("1.2345"));
      orvtest::key(Qt::Key_Return);
      stayedOpen = d.isVisible();
      orvtest::key(Qt::Key_Escape);
    });
    return d.exec();
  });
  orvtest::key(Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
  orv::SetModalHook({});
  EXPECT_TRUE(stayedOpen);
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_EQ(rec.shown[0].text,
            QStringLiteral("Значение \"1.2345\" не помещается в поле AMOUNT (N, 10, 2). Ничего не изменено."));

  // The one-value clipboard: refused on the cell, the record left as it was.
  CellClipboard = QStringLiteral("7.125");
  orvtest::key(Qt::Key_Down);
  orvtest::key(Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(rec.shown.size(), 2u);
  EXPECT_TRUE(rec.shown[1].text.contains(QStringLiteral("\"7.125\" не помещается в поле AMOUNT")))
      << rec.shown[1].text.toStdString();
  f.reset();
  QFile after(p);
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  EXPECT_EQ(after.readAll().mid(32 * 3 + 1), before.mid(32 * 3 + 1)) << "a record changed";

  // Trailing zeros: exact, taken.
  f = open(p);
  f->Grid->SetCol(2);
  CellClipboard = QStringLiteral("1.2300");
  orvtest::key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(rec.shown.size(), 2u);
  f.reset();
  EXPECT_EQ(recordBytes(p, 1).mid(20), QByteArray("      1.23"));
}

// A Ctrl+Del whose release went elsewhere (a message box its command showed)
// must not swallow the release of the next plain Delete.
TEST_F(GridKeys, DeleteAfterACtrlDelWhoseReleaseWentElsewhereStillMarks) {
  const QString p = amounts("lost.dbf");
  DialogRecorder rec;
  auto f = open(p);
  f->Grid->SetCol(1);
  QTest::sendKeyEvent(QTest::Press, f->Grid, Qt::Key_Delete, QString(), Qt::ControlModifier);
  QApplication::processEvents();
  orvtest::key(Qt::Key_Delete);
  f.reset();
  QFile file(p);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll()[32 + 64 + 1], '*');
}

// Select all, then Delete from the keyboard: the window gives the grid the
// keyboard back after the wait window, so the key reaches the rows.
TEST_F(GridKeys, TheGridHasTheKeyboardAfterSelectAll) {
  const QString p = amounts("all.dbf");
  auto f = open(p);
  orvtest::key(Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
  ASSERT_EQ(f->Grid->SelectedRows().Count(), 5);
  EXPECT_EQ(QApplication::focusWidget(), f->Grid);
  f->zProgress1->FinishSound = false;
  orvtest::key(Qt::Key_Delete);
  EXPECT_EQ(f->Grid->SelectedRows().Count(), 0);
  // The progress window closes by itself a moment after its end; then the
  // keys work on the grid again.
  QElapsedTimer t;
  t.start();
  while (f->zProgress1->IsShowing() && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_FALSE(f->zProgress1->IsShowing());
  // The activation comes back through the window system, a moment later
  // (longer under the sanitizers).
  t.restart();
  while (QApplication::focusWidget() != f->Grid && t.elapsed() < 10000)
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(QApplication::focusWidget(), f->Grid);
  orvtest::key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(f->T1->RecNo(), 5);
  f.reset();
  QFile file(p);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray all = file.readAll();
  for (int r = 0; r < 5; ++r) EXPECT_EQ(all[32 + 64 + 1 + r * 31], '*') << "record " << r + 1;
}

// A jump to another record (search, go to record) moves the record marker
// and the row highlight with it: both rows are painted anew, not only the
// two current cells.
TEST_F(GridKeys, AJumpRepaintsTheMarkerOfBothRows) {
  struct PaintSpy : QObject {
    QRegion region;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(e)->region();
      return false;
    }
  };
  const struct {
    const char* name;
    std::function<void(TForm1&)> jump;
  } cases[] = {
      {"search",
       [](TForm1&) {
         orv::SetModalHook([](QDialog& d) {
           if (auto* s = dynamic_cast<TForm13*>(&d)) {
             s->FPole->setCurrentText(QStringLiteral("NAME"));
             s->sFind->setEditText(QStringLiteral("four"));
             s->btnFind->click();
           }
           return int(QDialog::Accepted);
         });
         orvtest::key(Qt::Key_F4);
         orv::SetModalHook({});
       }},
      {"go to record",
       [](TForm1& f) {
         DialogRecorder rec;
         rec.answer(mrOk, QStringLiteral("4"));
         f.menuEntry("N84")->trigger();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString p = amounts((std::string(c.name) + ".dbf").c_str());
    auto f = open(p);
    orvtest::key(Qt::Key_Down);
    ASSERT_EQ(f->T1->RecNo(), 2);
    PaintSpy spy;
    f->Grid->viewport()->installEventFilter(&spy);
    QApplication::processEvents();
    spy.region = QRegion();
    c.jump(*f);
    QApplication::processEvents();
    EXPECT_EQ(f->T1->RecNo(), 4);
    EXPECT_EQ(f->Grid->currentIndex().row(), 3);
    QAbstractItemModel* m = f->Grid->model();
    for (int row : {1, 3}) {
      for (int col : {0, 2}) {
        const QRect r = f->Grid->visualRect(m->index(row, col));
        EXPECT_TRUE(spy.region.contains(r.center())) << "row " << row << " column " << col << " not repainted";
      }
    }
    f->Grid->viewport()->removeEventFilter(&spy);
  }
}

// A sort chosen in its dialog (shown for real, modal) leaves the keyboard on
// the grid: Down moves in the new order at once.
TEST_F(GridKeys, TheGridHasTheKeyboardAfterTheSortDialog) {
  const QString p = amounts("sort.dbf");
  auto f = open(p);
  orv::SetModalHook([](QDialog& d) {
    if (auto* s = dynamic_cast<TForm19*>(&d)) {
      QTimer::singleShot(0, s, [s] {
        s->Polebd->item(0)->setSelected(true);  // NAME
        s->btnFindClick();
        s->RbButton5Click();
      });
    }
    return d.exec();
  });
  f->action("sortAsc")->trigger();
  orv::SetModalHook({});
  QApplication::processEvents();
  ASSERT_EQ(f->toolButton("btnSort")->text(), "Убрать");
  EXPECT_EQ(QApplication::focusWidget(), f->Grid);
  // FIVE, FOUR, ONE, THREE, TWO: the second row is record 4.
  orvtest::key(Qt::Key_Down);
  EXPECT_EQ(f->T1->RecNo(), 2);
  EXPECT_EQ(f->T1->FieldByName("NAME")->Text().trimmed(), "FOUR");
}

namespace {

// NAME C(10), AMOUNT N(10,2), BDATE D, ACTIVE L: the keys of the cases below
// move between these, and a value typed for one record must never land on
// another.
class GridMoves : public GridKeys {
 protected:
  static constexpr int kName = 1, kAmount = 2, kDate = 3, kActive = 4, kCode = 5;

  QString people(const char* name) {
    testdbf::Layout s;
    s.fields = {{"NAME", 'C', 10}, {"AMOUNT", 'N', 10}, {"BDATE", 'D', 8}, {"ACTIVE", 'L', 1}, {"CODE", 'C', 3}};
    s.records = {"Dan             1.0019800101Ta1", "Bob             2.0019810202Fb2", "Eve             3.0019820303Tc3",
                 "Amy            70.0019830404Td4", "Cid             5.0019840505Te5"};
    QByteArray b = testdbf::build(s);
    b[32 + 32 + 17] = 2;  // AMOUNT has two decimals
    return tableFile(name, b);
  }
  static constexpr int kRecords = 5;
  static std::vector<QByteArray> records(const QString& path) {
    std::vector<QByteArray> all;
    for (int r = 1; r <= kRecords; ++r) all.push_back(recordBytes(path, r));
    return all;
  }
  // Every record but those in `changed` reads as before, and none is marked
  // deleted.
  static void onlyChanged(const std::vector<QByteArray>& before, const QString& path, std::vector<int> changed) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray all = file.readAll();
    const int headerSize = uint8_t(all[8]) | (uint8_t(all[9]) << 8);
    const int recLen = uint8_t(all[10]) | (uint8_t(all[11]) << 8);
    for (int r = 1; r <= kRecords; ++r) EXPECT_EQ(all[headerSize + (r - 1) * recLen], ' ') << "record " << r << " deleted";
    const std::vector<QByteArray> after = records(path);
    for (int r = 1; r <= kRecords; ++r) {
      if (std::find(changed.begin(), changed.end(), r) == changed.end()) {
        EXPECT_EQ(after[size_t(r - 1)], before[size_t(r - 1)]) << "record " << r << " changed";
      }
    }
  }
  static void clickCell(TForm1& f, int row, int col) {
    const QRect r = f.Grid->visualRect(f.Grid->model()->index(row, col));
    ASSERT_TRUE(r.isValid());
    QTest::mouseClick(f.Grid->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    QApplication::processEvents();
  }
};

// The lock byte of a record as the engine and the other programs of the
// table's kind take it.
uint64_t recordLockByte(TAdsTable& t, const QString& path, uint32_t recno) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  const QByteArray h = file.read(32);
  const uint64_t headerSize = uint8_t(h[8]) | (uint8_t(h[9]) << 8);
  const uint64_t recLen = uint8_t(h[10]) | (uint8_t(h[11]) << 8);
  if (t.TableType() == ttAdsNTX) return 1000000000ull + recno;
  if (uint8_t(h[28]) & 0x01) return 0x7FFFFFFEull - recno;
  return 0x40000000ull + headerSize + (recno - 1) * recLen;
}

}  // namespace

// A key refused because another program holds the record is used up: the
// cursor stays on the record, no search runs on the column and no editor
// opens; once the lock is gone the value goes to that record.
TEST_F(GridMoves, AKeyRefusedByAnotherProgramsLockIsUsedUp) {
  const QString p = people("locked.dbf");
  const auto before = records(p);
  DialogRecorder rec;
  auto f = open(p);
  f->T1->GotoBookmark(3);
  f->Grid->SetCol(kAmount);
  QApplication::processEvents();
  // Another program's record lock: one byte, taken through a file of its own.
  const int fd = ::open(QFile::encodeName(p).constData(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(recordLockByte(*f->T1, p, 3));
  fl.l_len = 1;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
  type(QStringLiteral("7"));  // record 4's AMOUNT starts with 7
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_TRUE(rec.shown[0].text.contains(QStringLiteral("Запись 3"))) << rec.shown[0].text.toStdString();
  EXPECT_EQ(f->T1->GetBookmark(), 3u);
  EXPECT_EQ(f->Grid->currentIndex().row(), 2);
  EXPECT_EQ(f->Grid->Col(), kAmount);
  EXPECT_EQ(cellEditor(*f), nullptr);
  EXPECT_EQ(f->T1->State(), dsBrowse);
  ::close(fd);  // the other program is done
  type(QStringLiteral("7000"));
  orvtest::key(Qt::Key_Return);
  EXPECT_EQ(rec.shown.size(), 1u);
  f.reset();
  EXPECT_EQ(recordBytes(p, 3).mid(10, 10), QByteArray("   7000.00"));
  onlyChanged(before, p, {3});
}

// Tab, Shift+Tab and Enter as Tab after a value that takes the record out
// of the filter: the record is written, and the next value typed goes to no
// other record.
TEST_F(GridMoves, AMoveAlongARecordThatLeftTheFilterGivesNoOtherRecordTheNextValue) {
  const auto valueFilter = [](TForm1& f) {
    f.Grid->SetCol(kActive);
    orvtest::key(Qt::Key_F7, Qt::ControlModifier);  // filter by value: ACTIVE = T
    ASSERT_TRUE(f.T1->Filtered());
    ASSERT_EQ(viewOrder(f), (std::vector<uint32_t>{1, 3, 4, 5}));
  };
  const auto conditionAndSort = [](TForm1& f) {
    orv::SetModalHook([](QDialog& d) {
      if (auto* x = dynamic_cast<TForm3*>(&d)) {
        x->Str->setEditText(QStringLiteral("NAME < 'M'"));
        x->RbButton3->click();
      }
      return d.result();
    });
    f.action("aFiltr")->trigger();
    orv::SetModalHook({});
    ASSERT_TRUE(f.T1->Filtered());
    sortBy(f, {0});  // NAME
    ASSERT_EQ(viewOrder(f), (std::vector<uint32_t>{4, 2, 5, 1, 3}));
  };
  const struct {
    const char* name;
    std::function<void(TForm1&)> view;
    int col;             // where the first value is typed, on the first row
    const char* first;   // takes the record out of the view
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    bool enterAsTab;
    const char* second;  // typed after the key
    int changed;         // the record on the first row
    int offset;          // where the first value lands in it
    const char* stored;
  } cases[] = {
      {"shift tab", valueFilter, kActive, "F", Qt::Key_Backtab, Qt::ShiftModifier, false, "01.01.2000", 1, 28, "F"},
      {"tab", valueFilter, kActive, "F", Qt::Key_Tab, Qt::NoModifier, false, "zz", 1, 28, "F"},
      {"enter as tab", valueFilter, kActive, "F", Qt::Key_Return, Qt::NoModifier, true, "zz", 1, 28, "F"},
      {"condition and sort", conditionAndSort, kName, "Zed", Qt::Key_Tab, Qt::NoModifier, false, "55", 4, 0,
       "Zed       "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString p = people((std::string(c.name) + ".dbf").c_str());
    const auto before = records(p);
    DialogRecorder rec;
    auto f = open(p);
    f->Grid->SetOptionsEh(f->Grid->OptionsEh() | (c.enterAsTab ? dghEnterAsTab : 0));
    c.view(*f);
    const std::vector<uint32_t> shown = viewOrder(*f);
    f->Grid->SetCol(c.col);
    ASSERT_EQ(f->T1->GetBookmark(), uint32_t(c.changed));
    type(QString::fromLatin1(c.first));
    ASSERT_NE(cellEditor(*f), nullptr);
    orvtest::key(c.key, c.mods);
    EXPECT_EQ(f->T1->State(), dsBrowse);
    EXPECT_EQ(viewOrder(*f), std::vector<uint32_t>(shown.begin() + 1, shown.end()));
    // The cursor rests on a record the view shows, and the panel says which.
    EXPECT_NE(f->T1->GetBookmark(), uint32_t(c.changed));
    EXPECT_EQ(f->Grid->currentIndex().row(), f->T1->CurrentRow());
    EXPECT_TRUE(f->panelText(1).startsWith(QStringLiteral(" Запись %1 из").arg(f->T1->CurrentRow() + 1)))
        << f->panelText(1).toStdString();
    type(QString::fromLatin1(c.second));
    // Keys that edit a value or a record, in the middle of the value (the
    // keypad's point is Delete without Num Lock), are not for the record
    // under the cursor either.
    orvtest::key(Qt::Key_Delete);
    orvtest::key(Qt::Key_Backspace);
    orvtest::key(Qt::Key_Insert);
    orvtest::key(Qt::Key_Return);
    EXPECT_EQ(f->T1->State(), dsBrowse);
    for (const auto& m : rec.shown) ADD_FAILURE() << m.text.toStdString();
    // A move is the user's own choice: typing works again there.
    orvtest::key(Qt::Key_Down);
    ASSERT_EQ(f->T1->State(), dsBrowse);
    const uint32_t chosen = f->T1->GetBookmark();
    f->Grid->SetCol(kCode);
    type(QStringLiteral("ok"));
    orvtest::key(Qt::Key_Return);
    f.reset();
    EXPECT_EQ(recordCount(p), uint32_t(kRecords));
    EXPECT_EQ(recordBytes(p, c.changed).mid(c.offset, int(strlen(c.stored))), QByteArray(c.stored));
    EXPECT_EQ(recordBytes(p, int(chosen)).mid(29, 2), QByteArray("ok"));
    onlyChanged(before, p, {c.changed, int(chosen)});
  }
}

// A post that moves the edited record in a sorted view: the move that
// posted it goes to the record that stood where the key or the click
// pointed, wherever that record stands now; the posted record still takes
// its place in the sort order.
TEST_F(GridMoves, AMoveAfterAPostThatReordersGoesToTheRecordPointedAt) {
  // Sorted by NAME: Amy (4), Bob (2), Cid (5), Dan (1), Eve (3).
  const struct {
    const char* name;
    int startRow;
    const char* first;  // typed into NAME of the start row
    std::function<void(TForm1&)> move;
    uint32_t target;    // the record the move pointed at
    int col;            // and its column
    const char* second;
    int offset;         // where the second value lands in the target
    const char* stored;
    std::vector<uint32_t> order;  // the view afterwards
  } cases[] = {
      {"down", 0, "Zzz", [](TForm1&) { orvtest::key(Qt::Key_Down); }, 2, kName, "Qqq", 0, "Qqq       ", {5, 1, 3, 2, 4}},
      {"up", 2, "Aaa", [](TForm1&) { orvtest::key(Qt::Key_Up); }, 2, kName, "Qqq", 0, "Qqq       ", {5, 4, 1, 3, 2}},
      {"click", 0, "Zzz", [](TForm1& f) { clickCell(f, 2, kAmount); }, 5, kAmount, "9", 10, "      9.00",
       {2, 5, 1, 3, 4}},
      {"tab", 0, "Zzz", [](TForm1&) { orvtest::key(Qt::Key_Tab); }, 4, kAmount, "9", 10, "      9.00", {2, 5, 1, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString p = people((std::string(c.name) + ".dbf").c_str());
    const auto before = records(p);
    DialogRecorder rec;
    auto f = open(p);
    sortBy(*f, {0});  // NAME
    ASSERT_EQ(f->toolButton("btnSort")->text(), "Убрать");
    for (int i = 0; i < c.startRow; ++i) orvtest::key(Qt::Key_Down);
    f->Grid->SetCol(kName);
    const uint32_t edited = f->T1->GetBookmark();
    type(QString::fromLatin1(c.first));
    ASSERT_NE(cellEditor(*f), nullptr);
    c.move(*f);
    EXPECT_EQ(f->T1->State(), dsBrowse);
    EXPECT_EQ(f->T1->GetBookmark(), c.target);
    EXPECT_EQ(f->Grid->currentIndex().row(), f->T1->CurrentRow());
    EXPECT_EQ(f->Grid->Col(), c.col);
    type(QString::fromLatin1(c.second));
    orvtest::key(Qt::Key_Return);
    EXPECT_EQ(f->T1->State(), dsBrowse);
    EXPECT_EQ(viewOrder(*f), c.order);
    for (const auto& m : rec.shown) ADD_FAILURE() << m.text.toStdString();
    f.reset();
    EXPECT_EQ(recordBytes(p, int(edited)).left(3), QByteArray(c.first));
    EXPECT_EQ(recordBytes(p, int(c.target)).mid(c.offset, int(strlen(c.stored))), QByteArray(c.stored));
    onlyChanged(before, p, {int(edited), int(c.target)});
  }
}

// Tab on the last cell of the last record and Shift+Tab on the first cell
// of the first stay where they are, with or without a cell editor open.
TEST_F(GridMoves, TabNeverWrapsRoundTheTable) {
  const struct {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    bool last;
    bool typed;  // a value typed before the key
  } cases[] = {
      {"tab", Qt::Key_Tab, Qt::NoModifier, true, false},
      {"tab from an editor", Qt::Key_Tab, Qt::NoModifier, true, true},
      {"shift tab", Qt::Key_Backtab, Qt::ShiftModifier, false, false},
      {"shift tab from an editor", Qt::Key_Backtab, Qt::ShiftModifier, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString p = people((std::string(c.name) + ".dbf").c_str());
    const auto before = records(p);
    DialogRecorder rec;
    auto f = open(p);
    if (c.last) orvtest::key(Qt::Key_End, Qt::ControlModifier);
    else orvtest::key(Qt::Key_Home, Qt::ControlModifier);
    const uint32_t at = c.last ? kRecords : 1;
    const int col = c.last ? kCode : kName;
    ASSERT_EQ(f->T1->GetBookmark(), at);
    ASSERT_EQ(f->Grid->Col(), col);
    if (c.typed) type(QStringLiteral("x"));
    orvtest::key(c.key, c.mods);
    EXPECT_EQ(f->T1->GetBookmark(), at);
    EXPECT_EQ(f->Grid->currentIndex().row(), int(at) - 1);
    EXPECT_EQ(f->Grid->Col(), col);
    type(QStringLiteral("y"));
    orvtest::key(Qt::Key_Return);
    for (const auto& m : rec.shown) ADD_FAILURE() << m.text.toStdString();
    f.reset();
    EXPECT_EQ(recordBytes(p, int(at)).mid(c.last ? 29 : 0, 1), QByteArray("y"));
    onlyChanged(before, p, {int(at)});
  }
}

// Where the keyboard goes after an open, a dialog or a menu, with the keys
// sent as the window system sends them (window_keys.h).
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

#include <functional>
#include <memory>

#include "editor_fixture.h"
#include "window_keys.h"
#include "editor/AppFiles.h"
#include "editor/Modal.h"
#include "editor/Unit1.h"
#include "editor/Unit2.h"
#include "editor/Unit3.h"
#include "editor/Unit9.h"
#include "platform/AdsTable.h"
#include "platform/ColumnGrid.h"
#include "platform/DBGridEh.h"
#include "platform/Dialogs.h"

namespace {

using orvtest::key;
using orvtest::keyWindow;
using orvtest::type;
using orvtest::waitFor;

// Runs `keys` once a file dialog is up with the keyboard, from inside its
// modal loop; a dialog that never gets the keyboard is closed, so the test
// ends instead of waiting for ever.
void inOpenDialog(std::function<void()> keys) {
  auto* poll = new QTimer;
  auto* started = new QElapsedTimer;
  started->start();
  poll->setInterval(20);
  QObject::connect(poll, &QTimer::timeout, [poll, started, keys = std::move(keys)] {
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    const bool ready = d && QGuiApplication::focusWindow() == d->windowHandle();
    if (!ready && started->elapsed() < 5000) return;
    poll->stop();
    poll->deleteLater();
    delete started;
    if (!ready) {
      if (auto* m = qobject_cast<QDialog*>(QApplication::activeModalWidget())) m->reject();
      ADD_FAILURE() << "the file dialog never got the keyboard";
      return;
    }
    keys();
  });
  poll->start();
}

// Pop-up windows still on screen (completion lists, combo lists, menus).
int visiblePopups() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowType() == Qt::Popup) ++n;
  return n;
}

// Record `recno`'s first field as the file holds it, trailing blanks cut.
QString nameOf(const QString& path, int recno) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("(no file)");
  const QByteArray b = file.readAll();
  const int headerSize = uint8_t(b[8]) | (uint8_t(b[9]) << 8);
  const int recLen = uint8_t(b[10]) | (uint8_t(b[11]) << 8);
  const int fieldLen = uint8_t(b[32 + 16]);
  return QString::fromLatin1(b.mid(headerSize + (recno - 1) * recLen + 1, fieldLen)).trimmed();
}

class Focus : public orvtest::EditorTest {
 protected:
  // NAME C(20): five records.
  QString names(const char* file) {
    testdbf::Layout s;
    s.fields = {{"NAME", 'C', 20}};
    s.records = {"ONE", "TWO", "THREE", "FOUR", "FIVE"};
    return table(file, s);
  }
  std::unique_ptr<TForm1> start(const QStringList& args) {
    auto f = std::make_unique<TForm1>(args);
    f->show();
    QApplication::setActiveWindow(f.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(f.get()));
    return f;
  }
};

}  // namespace

// However a table is opened, the keyboard ends on its grid: Down moves the
// cursor, typing goes into the cell. Before, the grid hidden during the open
// had passed the keyboard to the folder tree or a tool button (where Space
// pressed "Новый"), and the file dialog left its completion list on screen
// to take the next keys.
TEST_F(Focus, EveryOpenEndsWithTheKeyboardOnTheGrid) {
  const struct {
    const char* name;
    bool otherTableFirst;
    std::function<void(TForm1&, const QString&)> open;
  } cases[] = {
      {"open dialog, a table shown", true,
       [](TForm1&, const QString& path) {
         bool popupSeen = false;
         inOpenDialog([&] {
           type(path);
           // The completion list shows the name typed; Enter is pressed
           // while it is on screen, as a quick typist does.
           popupSeen = waitFor([] { return visiblePopups() > 0; });
           key(Qt::Key_Return);
         });
         key(Qt::Key_O, Qt::ControlModifier);
         EXPECT_TRUE(popupSeen);
       }},
      {"open dialog, no table", false,
       [](TForm1&, const QString& path) {
         inOpenDialog([&] {
           type(path);
           waitFor([] { return visiblePopups() > 0; });
           key(Qt::Key_Return);
         });
         key(Qt::Key_O, Qt::ControlModifier);
       }},
      {"recent entry", true,
       [](TForm1& f, const QString&) {
         // F10 opens the File menu; Up goes round to "Выход", Up again to
         // the oldest recent entry, the table to open.
         key(Qt::Key_F10);
         ASSERT_EQ(QApplication::activePopupWidget(), static_cast<QWidget*>(f.N10));
         key(Qt::Key_Up);
         key(Qt::Key_Up);
         key(Qt::Key_Return);
       }},
      {"file list, double click", true,
       [](TForm1& f, const QString& path) {
         const auto items = f.Sp2->findItems(QFileInfo(path).fileName(), Qt::MatchExactly);
         ASSERT_EQ(items.size(), 1);
         const QPoint at = f.Sp2->visualItemRect(items[0]).center();
         QTest::mouseClick(f.Sp2->viewport(), Qt::LeftButton, {}, at);
         QTest::mouseDClick(f.Sp2->viewport(), Qt::LeftButton, {}, at);
         QApplication::processEvents();
       }},
      {"file list, Enter", true,
       [](TForm1& f, const QString& path) {
         const auto items = f.Sp2->findItems(QFileInfo(path).fileName(), Qt::MatchExactly);
         ASSERT_EQ(items.size(), 1);
         QTest::mouseClick(f.Sp2->viewport(), Qt::LeftButton, {}, f.Sp2->visualItemRect(items[0]).center());
         key(Qt::Key_Return);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString other = names("other.dbf");
    const QString target = dir.filePath("target.dbf");
    ASSERT_TRUE(QFile::copy(names("target.dbf"), target));
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_TRUE(QFile::copy(other, dir.filePath("other.dbf")));
    orv::WriteTextLines(orv::MenuCfgPath(), {target});
    DialogRecorder rec;
    auto f = start(c.otherTableFirst ? QStringList{dir.filePath("other.dbf")} : QStringList{});
    // The user has been in the folder tree before choosing the table.
    const QRect folder = f->Sp1->visualRect(f->Sp1->currentIndex()).intersected(f->Sp1->viewport()->rect());
    QTest::mouseClick(f->Sp1->viewport(), Qt::LeftButton, {}, folder.center());
    ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(f->Sp1));
    c.open(*f, target);
    ASSERT_EQ(f->T1->TableName(), "target.dbf");
    EXPECT_EQ(visiblePopups(), 0);
    if (!waitFor([&] { return QApplication::focusWidget() == f->Grid; })) {
      ADD_FAILURE() << "the keyboard is on "
                    << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                                    : std::string("nothing"));
      while (QWidget* p = QApplication::activePopupWidget()) p->close();
      continue;
    }
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    type(QStringLiteral("Zz"));
    key(Qt::Key_Return);
    EXPECT_TRUE(f->T1->Active());
    EXPECT_EQ(f->T1->TableName(), "target.dbf");
    EXPECT_TRUE(rec.shown.empty());
    f.reset();
    const char* expected[] = {"ONE", "TWO", "Zz", "FOUR", "FIVE"};
    for (int r = 1; r <= 5; ++r) EXPECT_EQ(nameOf(target, r), expected[r - 1]) << "record " << r;
  }
}

// A table named on the command line, or made by "Создать", has the keyboard
// on its grid as soon as it shows.
TEST_F(Focus, CommandLineAndNewTableEndOnTheGrid) {
  {
    const QString p = names("cmd.dbf");
    auto f = start({p});
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == f->Grid; }));
    key(Qt::Key_Down);
    type(QStringLiteral("Qq"));
    key(Qt::Key_Return);
    f.reset();
    EXPECT_EQ(nameOf(p, 2), "Qq");
  }
  const QString made = data.filePath("made.dbf");
  auto f = start({names("before.dbf")});
  orv::SetModalHook([&](QDialog& d) {
    if (auto* fd = qobject_cast<QFileDialog*>(&d)) {
      fd->selectFile(made);
      return int(QDialog::Accepted);
    }
    auto* dlg = qobject_cast<TForm2*>(&d);
    if (!dlg) return int(QDialog::Rejected);
    dlg->dbTyp->setCurrentIndex(0);
    dlg->T2->model()->setData(dlg->T2->model()->index(0, 0), QStringLiteral("NAME"));
    dlg->T2->model()->setData(dlg->T2->model()->index(0, 1), QStringLiteral("CHARACTER"));
    dlg->ChangeStr->trigger();  // "Создать"
    return dlg->result();
  });
  key(Qt::Key_N, Qt::ControlModifier);
  orv::SetModalHook({});
  ASSERT_EQ(f->T1->TableName(), "made.dbf");
  ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == f->Grid; }));
  type(QStringLiteral("Ww"));
  key(Qt::Key_Return);
  f.reset();
  EXPECT_EQ(nameOf(made, 1), "Ww");
}

// Keys that press what they point at: Enter on the filter dialog's
// "Добавить" once the value's Enter has moved there, Shift+F10 on the grid
// for its pop-up menu (as the Menu key), and Return on "О программе" reached
// with F10 and the arrows.
TEST_F(Focus, KeysPressWhatTheyPointAt) {
  auto f = start({names("keys.dbf")});
  ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == f->Grid; }));

  // The filter dialog, shown for real.
  QString line;
  auto* poll = new QTimer;
  poll->setInterval(20);
  QObject::connect(poll, &QTimer::timeout, [&, poll] {
    auto* d = qobject_cast<TForm3*>(QApplication::activeModalWidget());
    if (!d) return;
    if (QGuiApplication::focusWindow() != d->windowHandle()) {
      // On a busy machine the window system's activation of the dialog can
      // be lost: asked again, as a user's click on it would.
      d->activateWindow();
      return;
    }
    poll->stop();
    QLineEdit* value = d->Znach->lineEdit();
    QTest::mouseClick(value, Qt::LeftButton, {}, value->rect().center());
    type(QStringLiteral("TWO"));
    key(Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(d->RbButton1));
    key(Qt::Key_Return);
    line = d->Str->currentText();
    key(Qt::Key_Escape);
    if (QApplication::activeModalWidget() == d) d->reject();
  });
  poll->start();
  key(Qt::Key_F7, Qt::ShiftModifier);
  delete poll;
  EXPECT_TRUE(line.contains("NAME") && line.contains("'TWO'")) << line.toStdString();
  EXPECT_FALSE(f->T1->Filtered());

  // Shift+F10 opens the grid's pop-up menu.
  ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == f->Grid; }));
  key(Qt::Key_F10, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::activePopupWidget(), static_cast<QWidget*>(f->JvPopupMenu1));
  key(Qt::Key_Escape);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  // The offscreen platform hands the activation back after a pop-up menu
  // only when asked, as a window system does by itself.
  f->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(f.get()));

  // F10, Left (round to the last entry of the bar), Return: the about box.
  int about = 0;
  orv::SetModalHook([&](QDialog& d) {
    if (qobject_cast<TForm9*>(&d)) ++about;
    return int(QDialog::Accepted);
  });
  ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == f->Grid; }));
  key(Qt::Key_F10);
  key(Qt::Key_Left);
  key(Qt::Key_Return);
  orv::SetModalHook({});
  EXPECT_EQ(about, 1);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_EQ(f->menuBar()->activeAction(), nullptr);

  // From there Right goes back round to "Файл" and opens it; Left again and
  // Esc leave the bar, and the keys are the grid's again.
  ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == f->Grid; }));
  key(Qt::Key_F10);
  key(Qt::Key_Left);
  key(Qt::Key_Right);
  EXPECT_EQ(QApplication::activePopupWidget(), static_cast<QWidget*>(f->N10));
  key(Qt::Key_Left);
  ASSERT_NE(f->menuBar()->activeAction(), nullptr);
  key(Qt::Key_Escape);
  EXPECT_EQ(f->menuBar()->activeAction(), nullptr);
  EXPECT_TRUE(f->isVisible());
  const int before = f->T1->RecNo();
  key(Qt::Key_Down);
  EXPECT_EQ(f->T1->RecNo(), before + 1);
}

// The settings menu after one click each, the row-colour dialog and the
// header editor on real files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolButton>

#include "dbf_builder.h"
#include "editor_fixture.h"
#include "editor/AppFiles.h"
#include "editor/Modal.h"
#include "editor/Unit1.h"
#include "editor/Unit16.h"
#include "editor/Unit20.h"
#include "platform/AdsTable.h"
#include "platform/DBGridEh.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/PrintDBGridEh.h"

namespace {

// Reads a whole file; a file that cannot be opened gives an empty array, so a later comparison
// fails rather than throwing.
QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class Settings : public orvtest::EditorTest {
 protected:
  // Builds a table with fields ID N(5) and NAME C(10) and n records; deleted is a string of
  // one-digit record numbers whose deletion flag is set.
  QString records(const char* name, int n, const char* deleted = "") {
    testdbf::Layout s;
    s.fields = {{"ID", 'N', 5}, {"NAME", 'C', 10}};
    // ID is right-aligned in five characters, so i = 3 gives "    3NAME3".
    for (int i = 1; i <= n; ++i) s.records.push_back(QString("%1NAME%2").arg(i, 5).arg(i).toStdString());
    QByteArray b = testdbf::build(s);
    // The header is 32 bytes plus two 32-byte field descriptors plus a terminator, 97 bytes, and a
    // record is 1 flag byte + 5 + 10 = 16 bytes; the digit '2' marks byte 97 + 16 = 113, the flag
    // of the second record. Only digits 1 to 9 fit this scheme.
    for (const char* d = deleted; *d; ++d) b[32 + 64 + 1 + (*d - '1') * 16] = '*';
    return tableFile(name, b);
  }
  // Answers the header editor with `drive`, which returns its result; any
  // other dialog is refused.
  static void onHeaderEditor(std::function<int(TForm20*)> drive) {
    orv::SetModalHook([drive](QDialog& d) {
      auto* dlg = qobject_cast<TForm20*>(&d);
      return dlg ? drive(dlg) : int(QDialog::Rejected);
    });
  }
  QString ini(const char* section, const char* key) {
    TIniFile f(orv::IniFilePath());
    return f.ReadString(section, key, "<none>");
  }
};

}  // namespace

TEST_F(Settings, EachEntryEndsInItsStateAfterOneClick) {
  const QString p = records("s.dbf", 5, "2");
  TForm1 f({p});
  f.show();
  // The position is moved away from the first record so that later checks can tell whether a
  // toggle moved it.
  f.T1->GotoBookmark(3);

  ASSERT_TRUE(f.menuEntry("N9")->isChecked());
  f.menuEntry("N9")->trigger();
  EXPECT_FALSE(f.menuEntry("N9")->isChecked());
  // Each toggle is written to the ini at once, here as 0 or 1, and the record position stays at 3.
  EXPECT_EQ(ini("WINDOW", "Paint_Checked"), "0");
  EXPECT_EQ(f.T1->RecNo(), 3);
  f.menuEntry("N9")->trigger();
  EXPECT_TRUE(f.menuEntry("N9")->isChecked());
  EXPECT_EQ(ini("WINDOW", "Paint_Checked"), "1");

  ASSERT_TRUE(f.menuEntry("N78")->isChecked());
  f.menuEntry("N78")->trigger();
  EXPECT_FALSE(f.menuEntry("N78")->isChecked());
  EXPECT_FALSE(f.AdsSet->ShowDeleted());
  ASSERT_TRUE(f.T1->Active());
  // Hiding deleted records moves to the first record; with record 2 deleted, the grid drops from
  // five rows to four, and showing them again brings back five.
  EXPECT_EQ(f.T1->RecNo(), 1);
  EXPECT_EQ(f.Grid->model()->rowCount(), 4);
  f.menuEntry("N78")->trigger();
  EXPECT_TRUE(f.menuEntry("N78")->isChecked());
  EXPECT_TRUE(f.AdsSet->ShowDeleted());
  EXPECT_EQ(f.Grid->model()->rowCount(), 5);

  f.menuEntry("bak1")->trigger();
  EXPECT_TRUE(f.menuEntry("bak1")->isChecked());
  // This entry is stored as true or false text, unlike the 0 or 1 of Paint_Checked.
  EXPECT_EQ(ini("OPTION", "bak1_Checked"), "true");
  f.menuEntry("bak1")->trigger();
  EXPECT_FALSE(f.menuEntry("bak1")->isChecked());
  EXPECT_EQ(ini("OPTION", "bak1_Checked"), "false");

  // The options expected after the Enter entry is toggled: the incremental search that is on at
  // start is dropped by the first toggle and not restored by the second.
  const int plain = dghFixed3D | dghHighlightFocus | dghClearSelection;
  EXPECT_TRUE(f.Grid->OptionsEh() & dghIncSearch);
  f.menuEntry("EnterTab1")->trigger();
  EXPECT_TRUE(f.menuEntry("EnterTab1")->isChecked());
  EXPECT_EQ(f.Grid->OptionsEh(), plain | dghEnterAsTab);
  EXPECT_TRUE(f.Grid->EnterAsTab);
  f.menuEntry("EnterTab1")->trigger();
  EXPECT_FALSE(f.menuEntry("EnterTab1")->isChecked());
  EXPECT_EQ(f.Grid->OptionsEh(), plain);  // incremental search stays off
  EXPECT_FALSE(f.Grid->EnterAsTab);

  f.menuEntry("Escape1")->trigger();
  EXPECT_TRUE(f.menuEntry("Escape1")->isChecked());
  // The tooltip carries the key name only while the entry is checked.
  EXPECT_EQ(f.toolButton("btnExit")->toolTip(), "Выход из программы (Esc)");
  f.menuEntry("Escape1")->trigger();
  EXPECT_EQ(f.toolButton("btnExit")->toolTip(), "Выход из программы");

  // The two style entries act as a radio pair: clicking the checked one keeps it checked, and
  // checking the other clears it.
  f.menuEntry("WindowsXP1")->trigger();
  EXPECT_TRUE(f.menuEntry("WindowsXP1")->isChecked());
  EXPECT_FALSE(f.menuEntry("StandartStyle")->isChecked());
  f.menuEntry("WindowsXP1")->trigger();  // a second click keeps the one style
  EXPECT_TRUE(f.menuEntry("WindowsXP1")->isChecked());
  f.menuEntry("StandartStyle")->trigger();
  EXPECT_TRUE(f.menuEntry("StandartStyle")->isChecked());
  EXPECT_FALSE(f.menuEntry("WindowsXP1")->isChecked());
}

TEST_F(Settings, ColourDialogWritesSignedColours) {
  TForm1 f;
  f.Color1 = 0x00FF00;
  // The hook answers only the colour dialog; it checks the colours passed in from Color1 and the
  // default second colour, picks new ones, confirms with RbButton5Click and returns whatever
  // result that click set.
  orv::SetModalHook([](QDialog& d) {
    auto* dlg = qobject_cast<TForm16*>(&d);
    if (!dlg) return int(QDialog::Rejected);
    EXPECT_EQ(dlg->B1->SelectedColor(), 0x00FF00u);
    EXPECT_EQ(dlg->b2->SelectedColor(), 0xF0FBFFu);
    dlg->B1->SetSelectedColor(clWindow);
    dlg->b2->SetSelectedColor(0x123456);
    dlg->RbButton5Click();
    return d.result();
  });
  f.action("Raskras")->trigger();
  // The chosen first colour comes back as a negative number, and the ini holds the same signed
  // decimal text.
  EXPECT_EQ(f.Color1, -16777211);
  EXPECT_EQ(f.Color2, 0x123456);
  EXPECT_EQ(ini("OPTION", "Color1"), "-16777211");
  EXPECT_EQ(ini("OPTION", "Color2"), QString::number(0x123456));

  // Here RbButton1Click closes the dialog without taking the new colour, so Color1 keeps the value
  // saved above; this hook casts without a check because only the colour dialog is expected.
  orv::SetModalHook([](QDialog& d) {
    auto* dlg = qobject_cast<TForm16*>(&d);
    dlg->B1->SetSelectedColor(0x777777);
    dlg->RbButton1Click();
    return d.result();
  });
  f.action("Raskras")->trigger();
  EXPECT_EQ(f.Color1, -16777211);
}

TEST_F(Settings, HeaderEditorWritesOnlyTheHeaderOfALargeTable) {
  // A thousand records make the file much larger than its header, so any rewrite of the records
  // would show in the byte comparison.
  const QString p = records("big.dbf", 1000);
  const QByteArray before = fileBytes(p);
  TForm1 f({p});
  f.show();
  f.T1->GotoBookmark(500);
  onHeaderEditor([](TForm20* dlg) {
    // Row 5 shows the record count as eight hex digits: 3E8 = 3 × 256 + 14 × 16 + 8 = 1000.
    EXPECT_EQ(dlg->hexText(5), "000003E8");
    EXPECT_EQ(dlg->decText(5), "1000");
    // OK stays off until cEdit puts the dialog into edit mode.
    EXPECT_FALSE(dlg->btnOk->isEnabled());
    dlg->cEdit->click();
    EXPECT_TRUE(dlg->btnOk->isEnabled());
    dlg->setHexText(2, "1f");  // the day; typed in lower case
    EXPECT_EQ(dlg->hexText(2), "1F");
    EXPECT_EQ(dlg->decText(2), "31");
    dlg->btnOk->click();
    return dlg->result();
  });
  f.action("actHead")->trigger();
  const QByteArray after = fileBytes(p);
  // Same size, byte 3 changed and every byte from 4 on equal: only the header byte that was typed
  // was written, and HeaderBuffer holds the new value too.
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(uint8_t(after[3]), 0x1F);
  EXPECT_EQ(after.mid(4), before.mid(4));
  EXPECT_EQ(HeaderBuffer[3], 0x1F);
  ASSERT_TRUE(f.T1->Active());
  // The table is open again afterwards, with its count and the record position of 500 kept.
  EXPECT_EQ(f.T1->RecordCount(), 1000);
  EXPECT_EQ(f.T1->RecNo(), 500);
}

TEST_F(Settings, HeaderEditorShowsTheRecordCountAfterAppends) {
  const QString p = records("grow.dbf", 3);
  TForm1 f({p});
  f.show();
  for (int i = 0; i < 2; ++i) {
    f.T1->Append();
    f.T1->Fields(1)->SetText("NEW");
    f.T1->Post();
  }
  QString shown;
  orv::SetModalHook([&shown](QDialog& d) {
    if (auto* dlg = qobject_cast<TForm20*>(&d)) shown = dlg->hexText(5);
    return int(QDialog::Rejected);
  });
  f.action("actHead")->trigger();
  // The count shown includes the two appended records, 3 + 2 = 5, so the header is read after the
  // appends have been written.
  EXPECT_EQ(shown, "00000005");
  EXPECT_TRUE(f.T1->Active());
}

TEST_F(Settings, HeaderEditorKeepsOkOffWhileACellIsInvalid) {
  const QString p = records("cells.dbf", 3);
  const QByteArray before = fileBytes(p);
  TForm1 f({p});
  f.show();
  onHeaderEditor([](TForm20* dlg) {
    dlg->cEdit->click();
    dlg->setHexText(5, "1000003E8");  // nine digits: one too many
    EXPECT_FALSE(dlg->btnOk->isEnabled());
    EXPECT_EQ(dlg->hexText(5), "1000003E8");
    // An invalid cell no longer shows its normal description.
    EXPECT_NE(dlg->descriptionText(5), "Количество записей в таблице");
    dlg->setHexText(5, "0000003E8");  // the ninth is a leading zero
    EXPECT_TRUE(dlg->btnOk->isEnabled());
    EXPECT_EQ(dlg->decText(5), "1000");
    dlg->setHexText(6, "ZZ");
    EXPECT_FALSE(dlg->btnOk->isEnabled());
    EXPECT_EQ(dlg->descriptionText(6), "Вы ввели не шестнадцатиричное число!!!");
    // A cell that is not hex shows 0 as its decimal value.
    EXPECT_EQ(dlg->decText(6), "0");
    dlg->btnOk->click();  // refused while invalid
    // Clicking OK while a cell is invalid leaves the result at 0, so the dialog stays open until
    // RbButton1Click closes it.
    EXPECT_EQ(dlg->result(), 0);
    dlg->RbButton1Click();
    return dlg->result();
  });
  f.action("actHead")->trigger();
  // Leaving through RbButton1Click writes nothing, and the file still matches the bytes read
  // before the open.
  EXPECT_EQ(fileBytes(p), before);
  EXPECT_TRUE(f.T1->Active());
}

TEST_F(Settings, HeaderEditorRefusesEditModeOnAReadOnlyFile) {
  const QString p = records("ro.dbf", 3);
  readOnly << p;
  DialogRecorder rec;
  TForm1 f({p});
  f.show();
  rec.shown.clear();  // the read-only notice of the open
  onHeaderEditor([](TForm20* dlg) {
    dlg->cEdit->click();
    EXPECT_FALSE(dlg->cEdit->isChecked());
    EXPECT_FALSE(dlg->btnOk->isEnabled());
    EXPECT_FALSE(dlg->HeaderEditMode);
    return int(QDialog::Rejected);
  });
  f.action("actHead")->trigger();
  // Exactly one message follows the attempt to enter edit mode: an error whose text starts with
  // the notice about the file attribute.
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_EQ(rec.shown[0].caption, "Ошибка");
  EXPECT_TRUE(rec.shown[0].text.startsWith("Файл имеет атрибут"));
}

TEST_F(Settings, AFailedReopenAfterTheHeaderEditIsReported) {
  const QString p = records("broken.dbf", 3);
  TForm1 f({p});
  f.show();
  onHeaderEditor([](TForm20* dlg) {
    dlg->cEdit->click();
    dlg->setHexText(6, "0005");  // a header size no table can have
    dlg->btnOk->click();
    return dlg->result();
  });
  DialogRecorder rec;
  f.action("actHead")->trigger();
  // The header was written but the table could not be reopened, so the grid is hidden and one
  // message reports the failure.
  EXPECT_FALSE(f.T1->Active());
  EXPECT_FALSE(f.gridVisible());
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_TRUE(rec.shown[0].text.startsWith("Не удалось открыть таблицу")) << rec.shown[0].text.toStdString();
}

TEST_F(Settings, HeaderHelpIsOurOwnPage) {
  const QString p = records("help.dbf", 1);
  TForm1 f({p});
  QString text;
  orv::SetModalHook([&text](QDialog& d) {
    if (auto* dlg = qobject_cast<TForm20*>(&d)) {
      dlg->RbButton2->click();
      return int(QDialog::Rejected);
    }
    // The help opens as a second modal dialog through the same hook, and its text is read from the
    // HelpText browser.
    if (auto* browser = d.findChild<QTextBrowser*>("HelpText")) text = browser->toPlainText();
    return int(QDialog::Accepted);
  });
  f.action("actHead")->trigger();
  EXPECT_TRUE(text.contains("Структура заголовка DBF-файла")) << text.toStdString();
}

TEST_F(Settings, PrintPreviewOfTheShownGrid) {
  int shown = 0;
  // ExecHook is static, so it is cleared at the end to keep it out of other tests; each preview
  // opened adds one to shown.
  TPrintDBGridEh::ExecHook = [&shown](QDialog& d) {
    EXPECT_NE(qobject_cast<QPrintPreviewDialog*>(&d), nullptr);
    ++shown;
    return int(QDialog::Rejected);
  };
  {
    TForm1 f;  // no table: the grid is hidden and F9 does nothing
    f.action("aPrint")->trigger();
    EXPECT_EQ(shown, 0);
  }
  const QString p = records("print.dbf", 3);
  TForm1 f({p});
  f.show();
  // With a table open, the grid is visible and the print action opens exactly one preview.
  f.action("aPrint")->trigger();
  EXPECT_EQ(shown, 1);
  TPrintDBGridEh::ExecHook = {};
}

TEST_F(Settings, OneShortcutPerCommandAndMenuEscIsTheMenus) {
  TForm1 f;
  f.show();
  // Only the actions own shortcuts: a second owner would make Qt call both ambiguous.
  for (QMenu* m : f.menuBar()->findChildren<QMenu*>())
    for (QAction* a : m->actions()) EXPECT_TRUE(a->shortcut().isEmpty()) << a->text().toStdString();
  // Ctrl+O belongs to the OpenFile action alone.
  EXPECT_EQ(f.action("OpenFile")->shortcut(), QKeySequence("Ctrl+O"));
  // No table is open, so an Esc meant for the window would close it.
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(f.menuBar(), &esc);
  EXPECT_TRUE(f.isVisible());
  // The same Esc sent to the menu bar and to N10 must leave the window open.
  QApplication::sendEvent(f.N10, &esc);
  EXPECT_TRUE(f.isVisible());
}

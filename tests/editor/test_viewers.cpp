// The memo and picture viewers, the visible-columns dialog and the about box,
// driven through the main window as a user would open them; and the main
// window's hint window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHelpEvent>
#include <QToolButton>
#include <QImage>
#include <QPrintDialog>
#include <QPrinter>
#include <QKeyEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include "components/EDBImage.h"
#include "components/mxStatusBar.h"
#include "components/zHint.h"
#include "editor/AppFiles.h"
#include "editor_fixture.h"
#include "tests/disk_limit.h"
#include "editor/Modal.h"
#include "editor/Unit1.h"
#include "editor/Unit14.h"
#include "editor/Unit15.h"
#include "editor/Unit4.h"
#include "editor/Unit9.h"
#include "platform/AdsTable.h"
#include "platform/DBGridEh.h"
#include "platform/DBRichEdit.h"
#include "platform/Dialogs.h"

namespace {

// Reads the whole file. A file that can't be opened gives an empty array, so a missing file
// compares equal to an empty one.
QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates and rewrites the file. ASSERT_TRUE in a void helper only returns from this helper on
// failure, and the calling test then carries on.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// Sends one key press per character, with key code 0 and the character as the event text, straight
// to w rather than to the focus widget. No key releases are sent.
void typeText(QWidget* w, const QString& text) {
  for (const QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &press);
  }
}

// Builds a 4×3 solid-colour PNG in memory. The image control can decode it, and tests compare
// stored and saved bytes against it.
QByteArray pngBytes() {
  QImage img(4, 3, QImage::Format_RGB32);
  img.fill(QColor(10, 200, 30));
  QByteArray png;
  QBuffer b(&png);
  b.open(QIODevice::WriteOnly);
  img.save(&b, "png");
  return png;
}

// Fixture whose tables and files live under the base fixture's data directory. openViewer answers
// the modal dialogs that a grid double-click raises.
class Viewers : public orvtest::EditorTest {
 protected:

  // A FoxPro table: NAME, NOTE (memo), PIC (picture), N (general, no keyword).
  QString makeTable(TAdsCharType cp, const std::vector<std::pair<QString, QString>>& rows) {
    // Always v.dbf in the data directory, so memoFile gives v.fpt for it.
    const QString path = data.filePath("v.dbf");
    // The field order here fixes the grid columns named by the constants below: NAME is column 1,
    // NOTE 2, PIC 3 and N 4.
    TAdsTable::AdsCreateTable(path, ttAdsCDX, "NAME,CHARACTER,20,0;NOTE,MEMO,10,0;PIC,IMAGE,10,0;N,GENERAL,10,0",
                              0, cp);
    TAdsTable t;
    t.SetTableName(path);
    t.SetTableType(ttAdsCDX);
    // The table is opened with the code page it was created with, so the texts appended below are
    // stored in that code page.
    t.AdsTableOptions.AdsCharType = cp;
    t.Open();
    for (const auto& [name, memo] : rows) {
      t.Append();
      t.FieldByName("NAME")->SetText(name);
      // An empty memo string leaves NOTE untouched rather than writing an empty value. A row given
      // "" therefore has no memo at all.
      if (!memo.isEmpty()) t.FieldByName("NOTE")->SetText(memo);
      t.Post();
    }
    t.Close();
    return path;
  }
  // Replaces the last three characters, so "v.dbf" becomes "v.fpt"; this relies on a three-letter
  // extension.
  static QString memoFile(const QString& table) { return table.left(table.size() - 3) + "fpt"; }

  // Runs the viewer of the field at grid column col with `drive` acting on
  // the dialog; file dialogs are answered with `*file` ("" cancels).
  template <class Dialog>
  int openViewer(TForm1& f, int col, const std::function<void(Dialog&)>& drive, const QString* file = nullptr) {
    // Counts only dialogs of type Dialog. File dialogs and any other dialogs are not counted, so a
    // return of 1 means exactly one viewer ran.
    int shown = 0;
    // Every modal dialog run during the double-click reaches this hook, and the hook's return
    // value stands in for the dialog's result.
    orv::SetModalHook([&](QDialog& d) {
      if (auto* fd = qobject_cast<QFileDialog*>(&d)) {
        // A null or empty file answer cancels the file dialog, just as a user pressing Cancel
        // would.
        if (!file || file->isEmpty()) return int(QDialog::Rejected);
        // *file is read when the file dialog comes up. A drive callback can change it between a
        // load and a save in one viewer session.
        fd->selectFile(*file);
        return int(QDialog::Accepted);
      }
      auto* v = qobject_cast<Dialog*>(&d);
      // Any dialog that is neither a file dialog nor the expected viewer is rejected without being
      // driven.
      if (!v) return int(QDialog::Rejected);
      ++shown;
      drive(*v);
      // If drive left the viewer open, or its result is still 0 (Rejected, also the value before
      // any done()), the hook closes it as accepted so a definite result is returned.
      if (v->isVisible() || v->result() == 0) v->done(QDialog::Accepted);
      return v->result();
    });
    // The viewer opens for the field in the selected grid column on the table's current record.
    f.Grid->SetCol(col);
    f.GridDblClick();
    // Clears the hook before returning, because it captures shown, drive and file by reference and
    // these go out of scope here.
    orv::SetModalHook({});
    return shown;
  }
};

// Grid column numbers follow makeTable's field order.
constexpr int kNoteCol = 2, kPicCol = 3, kNameCol = 1, kIntCol = 4;

}  // namespace

TEST_F(Viewers, MemoOpenedAndClosedWithoutEditingLeavesFilesAlone) {
  // Row one is plain text with CRLF line ends. Row two holds RTF source whose rendered form the
  // test expects to be a single character.
  const QString p = makeTable(ANSI, {{"first", QString::fromUtf8("простой\r\nтекст")},
                                     {"second", QStringLiteral("{\\rtf1\\ansi\\ansicpg1251{\\*\\x y}{\\b \\'e6}\\par}")}});
  // Both files are snapshotted before the window opens, to prove that viewing alone writes
  // nothing.
  const QByteArray dbf = fileBytes(p), memo = fileBytes(memoFile(p));
  DialogRecorder rec;
  TForm1 f({p});
  ASSERT_TRUE(f.T1->Active());
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(openViewer<TForm14>(f, kNoteCol, [&](TForm14& v) {
                EXPECT_EQ(v.windowTitle(), QString::fromUtf8("Просмотр/редактирование  BLOB-полей"));
                EXPECT_TRUE(v.asText->isChecked());
                // Toggling RTF display on and back off must change only how Blob3 shows the value.
                // The record stays in browse state and the files stay byte-identical.
                v.asRtf->setChecked(true);
                if (row == 1) {
                  EXPECT_EQ(v.Blob3->toPlainText(), QString::fromUtf8("ж"));
                }
                v.asText->setChecked(true);
                if (row == 1) {
                  EXPECT_TRUE(v.Blob3->toPlainText().startsWith("{\\rtf1"));
                }
                // RbButton3 closes the viewer in every test here.
                v.RbButton3->click();
              }),
              1);
    f.T1->Next();
  }
  EXPECT_EQ(f.T1->State(), dsBrowse);
  f.T1->Close();
  EXPECT_EQ(fileBytes(p), dbf);
  EXPECT_EQ(fileBytes(memoFile(p)), memo);
  // rec.shown collects the message boxes shown; empty means none came up.
  EXPECT_TRUE(rec.shown.empty());
}

TEST_F(Viewers, EditedMemoOfA866TableIsStoredIn866AndPostedOnClose) {
  // DOS text in the data makes the window open the table as 866.
  std::vector<std::pair<QString, QString>> rows = {{QString::fromUtf8("Иванов Пётр"), QString::fromUtf8("Привет")}};
  for (const char* name : {"Сидорова Анна", "Петров Иван", "Кузнецова Мария", "Смирнов Олег", "Фёдоров Юрий",
                           "Васильева Ольга", "Морозов Глеб", "Новикова Жанна"})
    rows.push_back({QString::fromUtf8(name), QString()});
  const QString p = makeTable(OEM, rows);
  DialogRecorder rec;
  TForm1 f({p});
  ASSERT_TRUE(f.T1->Active());
  // Confirms the window chose OEM from the data rather than keeping ANSI.
  ASSERT_EQ(f.T1->AdsTableOptions.AdsCharType, OEM);
  openViewer<TForm14>(f, kNoteCol, [](TForm14& v) {
    EXPECT_EQ(v.Blob3->toPlainText(), QString::fromUtf8("Привет"));
    v.Blob3->moveCursor(QTextCursor::End);
    typeText(v.Blob3, QString::fromUtf8(", мир"));
    v.RbButton3->click();  // the record is still being edited: closing posts it
  });
  EXPECT_EQ(f.T1->State(), dsBrowse);
  // The expected value is compared as raw stored bytes, not as text, so a conversion on reading
  // cannot hide which code page was written.
  EXPECT_EQ(f.T1->FieldByName("NOTE")->AsBytes(), std::string("\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0"));
  f.T1->Close();
  // The same bytes must reach the memo file once the table is closed.
  EXPECT_TRUE(fileBytes(memoFile(p)).contains("\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0"));
}

TEST_F(Viewers, PostFailingOnCloseIsReportedAndCancelled) {
  const QString p = makeTable(ANSI, {{"one", QString::fromUtf8("старое")}});
  DialogRecorder rec;
  TForm1 f({p});
  // Every post now throws an engine error. The returned id is kept so the handler can be removed
  // afterwards.
  const int failing = f.T1->AddBeforePost([] { throw dbf::EngineError(dbf::ErrIo, "Диск переполнен"); });
  openViewer<TForm14>(f, kNoteCol, [](TForm14& v) {
    v.Blob3->moveCursor(QTextCursor::End);
    typeText(v.Blob3, QString::fromUtf8(" и новое"));
    v.RbButton3->click();
  });
  // Removed once the viewer has closed, so later posts by this test are not refused.
  f.T1->RemoveBeforePost(failing);
  ASSERT_EQ(rec.shown.size(), 1u);
  // The message is a fixed prefix followed by the engine error's own text.
  EXPECT_EQ(rec.shown[0].text, QString::fromUtf8("Запись не сохранена: Диск переполнен"));
  EXPECT_EQ(f.T1->State(), dsBrowse);
  // The failed post was cancelled, and the field is back to its value before the typing.
  EXPECT_EQ(f.T1->FieldByName("NOTE")->Text(), QString::fromUtf8("старое"));
}

TEST_F(Viewers, MemoLoadSaveAndClear) {
  const QString p = makeTable(ANSI, {{"one", QString::fromUtf8("старое")}});
  DialogRecorder rec;
  TForm1 f({p});
  const QString txt = data.filePath("in.txt");
  // Written with LF line ends. The field then holds CRLF, and saving writes LF again.
  writeFile(txt, QString::fromUtf8("из файла\nвторая").toUtf8());
  // Loading posts at once.
  QString file = txt;
  openViewer<TForm14>(f, kNoteCol, [&](TForm14& v) {
    // RbButton4 loads the file that the hook picks, and the field is posted before the click
    // returns.
    v.RbButton4->click();
    EXPECT_EQ(f.T1->State(), dsBrowse);
    EXPECT_EQ(f.T1->FieldByName("NOTE")->Text(), QString::fromUtf8("из файла\r\nвторая"));
    v.RbButton3->click();
  }, &file);
  // A file that cannot be read: "Косяк!" with the file and why, and nothing changes.
  file = data.filePath("no-such.txt");
  openViewer<TForm14>(f, kNoteCol, [&](TForm14& v) {
    v.RbButton4->click();
    v.RbButton3->click();
  }, &file);
  ASSERT_EQ(rec.shown.size(), 1u);
  // The message is "Косяк!", a newline, the path in guillemets, then the reason.
  EXPECT_EQ(rec.shown[0].text, "Косяк!\nНе удалось открыть файл «" + file + "»: файл или папка не найдены");
  EXPECT_EQ(f.T1->State(), dsBrowse);
  EXPECT_EQ(f.T1->FieldByName("NOTE")->Text(), QString::fromUtf8("из файла\r\nвторая"));
  // Saving under a name without an extension writes exactly that name.
  file = data.filePath("noext");
  openViewer<TForm14>(f, kNoteCol, [&](TForm14& v) {
    // RbButton2 saves the memo to the file chosen in the save dialog.
    v.RbButton2->click();
    v.RbButton3->click();
  }, &file);
  EXPECT_EQ(fileBytes(file), QString::fromUtf8("из файла\nвторая").toUtf8());
  // No extension is appended to the name that was chosen.
  EXPECT_FALSE(QFile::exists(file + ".txt"));
  // Clearing empties the field at once.
  openViewer<TForm14>(f, kNoteCol, [&](TForm14& v) {
    v.btnClear->click();
    EXPECT_EQ(f.T1->State(), dsBrowse);
    EXPECT_TRUE(f.T1->FieldByName("NOTE")->AsBytes().empty());
    v.RbButton3->click();
  });
  // Still the one message from the unreadable file; saving and clearing showed none.
  EXPECT_EQ(rec.shown.size(), 1u);
}

// Loading a memo on a full disk: the old word, then the file that could not
// take the value and why; the field and the memo file stay as they were.
TEST_F(Viewers, MemoLoadOnAFullDiskSaysWhichFileAndWhy) {
  const QString p = makeTable(ANSI, {{"one", QString::fromUtf8("старое")}});
  DialogRecorder rec;
  TForm1 f({p});
  QString file = data.filePath("big.txt");
  // A 200000-byte text that, once loaded, has to be written to the memo file.
  writeFile(file, QByteArray(200000, 'x'));
  const QByteArray memo = fileBytes(memoFile(p));
  {
    // The inner block limits the guard to the viewer run, so the checks below run with the disk
    // back to normal.
    orvtest::DiskGuard guard;
    // Turns on the file layer's full-disk condition for the loading that follows.
    dbf::fileio::setFullDisk(0, true);
    openViewer<TForm14>(f, kNoteCol, [&](TForm14& v) {
      v.RbButton4->click();
      v.RbButton3->click();
    }, &file);
  }
  ASSERT_EQ(rec.shown.size(), 1u);
  const QString text = rec.shown[0].text;
  EXPECT_TRUE(text.startsWith("Косяк!\n")) << text.toStdString();
  // The message names the memo file that could not take the value, not the text file being loaded.
  EXPECT_TRUE(text.contains("«" + memoFile(p) + "»")) << text.toStdString();
  EXPECT_TRUE(text.contains("нет места на диске")) << text.toStdString();
  EXPECT_EQ(f.T1->State(), dsBrowse);
  EXPECT_EQ(f.T1->FieldByName("NOTE")->Text(), QString::fromUtf8("старое"));
  EXPECT_EQ(fileBytes(memoFile(p)), memo);
}

TEST_F(Viewers, MemoPrintsWhenThePrintDialogIsConfirmed) {
  const QString p = makeTable(ANSI, {{"one", QString::fromUtf8("Печатный текст")}});
  DialogRecorder rec;
  TForm1 f({p});
  const QString pdf = data.filePath("memo.pdf");
  int printDialogs = 0;
  // A custom hook is used here instead of openViewer, because the print dialog must be answered
  // differently on its two showings.
  orv::SetModalHook([&](QDialog& d) {
    if (auto* pd = qobject_cast<QPrintDialog*>(&d)) {
      ++printDialogs;
      pd->printer()->setOutputFormat(QPrinter::PdfFormat);
      // The first print dialog gets no output file and is rejected; the second writes to memo.pdf
      // and is accepted.
      pd->printer()->setOutputFileName(printDialogs == 1 ? QString() : pdf);
      return int(printDialogs == 1 ? QDialog::Rejected : QDialog::Accepted);
    }
    auto* v = qobject_cast<TForm14*>(&d);
    if (!v) return int(QDialog::Rejected);
    v->RbButton1->click();  // cancelled: nothing printed
    // The rejected print produced no file.
    EXPECT_FALSE(QFile::exists(pdf));
    v->RbButton1->click();
    v->RbButton3->click();
    return v->result();
  });
  f.Grid->SetCol(kNoteCol);
  f.GridDblClick();
  orv::SetModalHook({});
  // One print dialog per click of RbButton1.
  EXPECT_EQ(printDialogs, 2);
  // Only the PDF header is checked, which shows the accepted print wrote a PDF.
  EXPECT_TRUE(fileBytes(pdf).startsWith("%PDF"));
  EXPECT_TRUE(rec.shown.empty());
}

TEST_F(Viewers, PictureLoadedAndSavedBackIsByteIdentical) {
  // Neither row gets a memo; only the picture field is exercised.
  const QString p = makeTable(ANSI, {{"one", ""}, {"two", ""}});
  DialogRecorder rec;
  TForm1 f({p});
  const QByteArray png = pngBytes();
  const QString in = data.filePath("in.png");
  writeFile(in, png);
  QString file = in;
  openViewer<TForm15>(f, kPicCol, [&](TForm15& v) {
    EXPECT_TRUE(v.EDBImage1->isVisibleTo(&v));
    EXPECT_TRUE(v.EDBImage1->ZoomToFit());
    // Loading posts at once, so the record is back in browse state inside the viewer.
    v.RbButton4->click();
    EXPECT_EQ(f.T1->State(), dsBrowse);
    // The hook reads file when the save dialog appears, so the save goes to out.bin while the load
    // used in.png.
    file = data.filePath("out.bin");  // any extension: the picture's own format
    v.RbButton2->click();
    v.RbButton3->click();
  }, &file);
  // The saved file and the field both equal the original PNG bytes, so the picture is kept as read
  // and not re-encoded.
  EXPECT_EQ(fileBytes(data.filePath("out.bin")), png);
  EXPECT_EQ(QByteArray::fromStdString(f.T1->FieldByName("PIC")->AsBytes()), png);
  EXPECT_TRUE(rec.shown.empty());

  // A file that is no picture: a message, the field keeps its value, the
  // record is not left in edit mode.
  const QString junk = data.filePath("junk.png");
  writeFile(junk, "not a picture at all");
  file = junk;
  openViewer<TForm15>(f, kPicCol, [&](TForm15& v) {
    v.RbButton4->click();
    v.RbButton3->click();
  }, &file);
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_EQ(f.T1->State(), dsBrowse);
  EXPECT_EQ(QByteArray::fromStdString(f.T1->FieldByName("PIC")->AsBytes()), png);

  // Stored bytes the control cannot show are saved as they are.
  f.T1->Edit();
  f.T1->FieldByName("PIC")->SetAsBytes(std::string("\x01\x02\x03 undecodable", 16));
  f.T1->Post();
  file = data.filePath("raw.bin");
  openViewer<TForm15>(f, kPicCol, [&](TForm15& v) {
    // The control holds no graphic for these bytes, yet saving must still write them.
    EXPECT_FALSE(v.EDBImage1->Picture.HasGraphic());
    v.RbButton2->click();
    v.btnClear->click();  // and clearing empties the field at once
    EXPECT_TRUE(f.T1->FieldByName("PIC")->AsBytes().empty());
    v.RbButton3->click();
  }, &file);
  EXPECT_EQ(fileBytes(file), QByteArray("\x01\x02\x03 undecodable", 16));
  // Still only the message about the junk file.
  EXPECT_EQ(rec.shown.size(), 1u);
}

TEST_F(Viewers, ReadOnlyTableShowsButDoesNotEdit) {
  const QString p = makeTable(ANSI, {{"one", QString::fromUtf8("текст")}});
  // Marks the table read-only before the window opens it, which is expected to set ReadOnlyFile.
  readOnly << p;
  DialogRecorder rec;
  TForm1 f({p});
  ASSERT_TRUE(ReadOnlyFile);
  openViewer<TForm14>(f, kNoteCol, [&](TForm14& v) {
    EXPECT_EQ(v.Blob3->toPlainText(), QString::fromUtf8("текст"));
    EXPECT_TRUE(v.Blob3->isReadOnly());
    EXPECT_FALSE(v.RbButton4->isEnabled());
    EXPECT_FALSE(v.btnClear->isEnabled());
    EXPECT_TRUE(v.RbButton2->isEnabled());
    typeText(v.Blob3, "x");
    v.btnClearClick();  // reached without the button: still refused
    v.RbButton3->click();
  });
  EXPECT_EQ(f.T1->State(), dsBrowse);
  // Neither the typed character nor the clear call changed the field.
  EXPECT_EQ(f.T1->FieldByName("NOTE")->Text(), QString::fromUtf8("текст"));
  openViewer<TForm15>(f, kPicCol, [&](TForm15& v) {
    EXPECT_FALSE(v.RbButton4->isEnabled());
    EXPECT_FALSE(v.btnClear->isEnabled());
    // Clearing the control directly must not put the record into edit state.
    v.EDBImage1->ClearPicture();
    v.RbButton3->click();
  });
  EXPECT_EQ(f.T1->State(), dsBrowse);
}

// A table whose memo file is gone: one warning at the open naming the file,
// and a viewer that marks the memo as missing and writes nothing, so no
// empty value can take the place of what the lost file held.
TEST_F(Viewers, MissingMemoFileIsSaidOnceAndItsMemosCannotBeWritten) {
  const QString p = makeTable(ANSI, {{"one", QString::fromUtf8("текст")}, {"two", QString()}});
  // The memo file is deleted after the table was written, leaving the .dbf pointing at memos that
  // are gone.
  ASSERT_TRUE(QFile::remove(memoFile(p)));
  const QByteArray dbf = fileBytes(p);
  DialogRecorder rec;
  TForm1 f({p});
  ASSERT_TRUE(f.T1->Active());
  ASSERT_EQ(rec.shown.size(), 1u);
  // The single warning names the missing memo file and says it was not found.
  EXPECT_TRUE(rec.shown[0].text.contains("v.fpt")) << rec.shown[0].text.toStdString();
  EXPECT_TRUE(rec.shown[0].text.contains(QString::fromUtf8("не найден"))) << rec.shown[0].text.toStdString();
  // Checked on a row with a memo and on one without; both must be refused alike.
  for (int row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    openViewer<TForm14>(f, kNoteCol, [&](TForm14& v) {
      EXPECT_TRUE(v.windowTitle().contains(QString::fromUtf8("файл примечаний не найден")));
      EXPECT_TRUE(v.Blob3->isReadOnly());
      // A placeholder text stands in for the memo that can't be read.
      EXPECT_FALSE(v.Blob3->placeholderText().isEmpty());
      EXPECT_FALSE(v.RbButton4->isEnabled());
      EXPECT_FALSE(v.btnClear->isEnabled());
      typeText(v.Blob3, "x");
      v.btnClearClick();  // reached without the button: still refused
      v.RbButton3->click();
    });
    EXPECT_EQ(f.T1->State(), dsBrowse);
    openViewer<TForm15>(f, kPicCol, [&](TForm15& v) {
      EXPECT_FALSE(v.RbButton4->isEnabled());
      EXPECT_FALSE(v.btnClear->isEnabled());
      v.RbButton3->click();
    });
    f.T1->Next();
  }
  // Moving about the table says nothing more.
  f.T1->First();
  EXPECT_EQ(rec.shown.size(), 1u);
  f.T1->Close();
  // The .dbf is unchanged and no memo file was created in its place.
  EXPECT_EQ(fileBytes(p), dbf);
  EXPECT_FALSE(QFile::exists(memoFile(p)));
}

TEST_F(Viewers, OnlyMemoAndPictureFieldsOpenAViewer) {
  const QString p = makeTable(ANSI, {{"one", "m"}});
  DialogRecorder rec;
  TForm1 f({p});
  const std::function<void(QDialog&)> none = [](QDialog&) {};
  int shown = 0;
  // Counts every dialog of any kind, so zero below means the NAME and N columns opened nothing.
  orv::SetModalHook([&](QDialog&) {
    ++shown;
    return int(QDialog::Rejected);
  });
  for (int col : {kNameCol, kIntCol}) {
    f.Grid->SetCol(col);
    f.GridDblClick();
  }
  EXPECT_EQ(shown, 0);
  // openViewer installs its own hook; memo and picture columns each run exactly one viewer.
  EXPECT_EQ(openViewer<TForm14>(f, kNoteCol, [](TForm14&) {}), 1);
  EXPECT_EQ(openViewer<TForm15>(f, kPicCol, [](TForm15&) {}), 1);
}

TEST_F(Viewers, ColumnsDialogActsOnTheTickedItem) {
  const QString p = makeTable(ANSI, {{"one", ""}});
  DialogRecorder rec;
  TForm1 f({p});
  // Shown so that the grid is visible, since aStolb does nothing while the grid is hidden (checked
  // at the end).
  f.show();
  ASSERT_TRUE(f.gridVisible());
  int shown = 0;
  orv::SetModalHook([&](QDialog& d) {
    auto* dlg = qobject_cast<TForm4*>(&d);
    if (!dlg) return int(QDialog::Rejected);
    ++shown;
    EXPECT_EQ(dlg->windowTitle(), QString::fromUtf8(" Видимые столбцы"));
    // One list item per table field.
    EXPECT_EQ(dlg->Pokaz->count(), 4);
    // The selected row differs from the item toggled, so the dialog must act on the item whose
    // check changed.
    dlg->Pokaz->setCurrentRow(0);  // the current row is not the one ticked
    // Unticking applies at once, while the dialog is still open, to both the field and its grid
    // column.
    dlg->Pokaz->item(2)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(f.T1->Fields(2)->Visible());
    EXPECT_FALSE(f.Grid->Columns()[2]->Visible());
    EXPECT_TRUE(f.T1->Fields(0)->Visible());
    EXPECT_TRUE(f.Grid->Columns()[0]->Visible());
    dlg->Pokaz->item(2)->setCheckState(Qt::Checked);
    EXPECT_TRUE(f.T1->Fields(2)->Visible());
    EXPECT_TRUE(f.Grid->Columns()[2]->Visible());
    dlg->Pokaz->item(1)->setCheckState(Qt::Unchecked);
    // RbButton5 closes the dialog, keeping field 1 hidden.
    dlg->RbButton5->click();
    return dlg->result();
  });
  f.action("aStolb")->trigger();
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(f.T1->Fields(1)->Visible());
  // Opened again, the list shows the hidden field unticked.
  orv::SetModalHook([&](QDialog& d) {
    auto* dlg = qobject_cast<TForm4*>(&d);
    ++shown;
    EXPECT_EQ(dlg->Pokaz->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(dlg->Pokaz->item(0)->checkState(), Qt::Checked);
    return int(QDialog::Accepted);
  });
  f.action("aStolb")->trigger();
  EXPECT_EQ(shown, 2);
  // F3 with the grid hidden does nothing.
  f.action("CloseAll")->trigger();
  ASSERT_FALSE(f.gridVisible());
  f.action("aStolb")->trigger();
  EXPECT_EQ(shown, 2);
}

TEST_F(Viewers, AboutBoxShowsVersionAndReadme) {
  DialogRecorder rec;
  TForm1 f;
  // ExeDir is saved and pointed at the data directory, where the about box looks for readme.txt,
  // and it is restored at the end.
  const QString oldExeDir = ExeDir;
  ExeDir = data.path();
  // Opens the about box once from menu entry N37 and hands the box to check.
  auto about = [&](const std::function<void(TForm9&)>& check) {
    int shown = 0;
    orv::SetModalHook([&](QDialog& d) {
      auto* dlg = qobject_cast<TForm9*>(&d);
      if (!dlg) return int(QDialog::Rejected);
      ++shown;
      check(*dlg);
      return int(QDialog::Accepted);
    });
    f.menuEntry("N37")->trigger();
    EXPECT_EQ(shown, 1);
  };
  about([&](TForm9& d) {
    EXPECT_EQ(d.windowTitle(), QString::fromUtf8("О программе ..."));
    ASSERT_GE(d.Head1->Lines.size(), 2);
    // The first header line is the program name plus the build's version macro.
    EXPECT_EQ(d.Head1->Lines[0], QString::fromUtf8("Орвента ") + QStringLiteral(ORV_VERSION));
    EXPECT_TRUE(d.Head2->toPlainText().isEmpty());  // no readme: empty, no message
  });
  // The readme is written between two openings; the second box must show it, so the file is read
  // anew for each box.
  writeFile(data.filePath("readme.txt"), QString::fromUtf8("Прочти меня").toUtf8());
  about([](TForm9& d) { EXPECT_EQ(d.Head2->toPlainText(), QString::fromUtf8("Прочти меня")); });
  EXPECT_TRUE(rec.shown.empty());
  ExeDir = oldExeDir;
}

TEST_F(Viewers, AboutBoxShowsTheReadmeTheBuildPutsBesideTheProgram) {
  // Test programs are built one folder below the program.
  const QString programDir = QDir(QCoreApplication::applicationDirPath() + "/..").absolutePath();
  // Checks that this folder really is the program's build folder before relying on its readme.
  ASSERT_TRUE(QFileInfo::exists(programDir + "/orventa") || QFileInfo::exists(programDir + "/CMakeCache.txt"));
  DialogRecorder rec;
  TForm1 f;
  const QString oldExeDir = ExeDir;
  ExeDir = programDir;
  QString text;
  orv::SetModalHook([&](QDialog& d) {
    // Keeps Head2's text from any about box and accepts every dialog.
    if (auto* dlg = qobject_cast<TForm9*>(&d)) text = dlg->Head2->toPlainText();
    return int(QDialog::Accepted);
  });
  f.menuEntry("N37")->trigger();
  ExeDir = oldExeDir;
  // The users' section of README, in Russian, as plain text.
  EXPECT_TRUE(text.startsWith(QString::fromUtf8("Для пользователей"))) << text.left(200).toStdString();
  for (const char* part : {"Что программа открывает и записывает", "Как запустить", "Где хранятся настройки",
                           "Чего программа не делает", "orventa.ini"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part;
  // No backticks or "## " headings, so markdown markup was removed.
  EXPECT_FALSE(text.contains(QLatin1Char('`')));
  EXPECT_FALSE(text.contains(QStringLiteral("## ")));
  EXPECT_TRUE(rec.shown.empty());
}

// The readme fills the about box: each paragraph is wrapped to the box at
// word ends, and no line runs out of it.
TEST_F(Viewers, AboutBoxWrapsTheReadmeToItsWidth) {
  const QString programDir = QDir(QCoreApplication::applicationDirPath() + "/..").absolutePath();
  // The build must have placed readme.txt beside the program.
  ASSERT_TRUE(QFileInfo::exists(programDir + "/readme.txt"));
  TForm1 f;
  const QString oldExeDir = ExeDir;
  ExeDir = programDir;
  // ExeDir is restored before the box is shown, so the readme must already be read while the box
  // is constructed.
  TForm9 box(&f);
  ExeDir = oldExeDir;
  box.show();
  // Waits until the box is on screen, so the layout has real widths.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  QPlainTextEdit* text = box.Head2;
  // A horizontal scroll range of 0 means no line is wider than the viewport.
  EXPECT_EQ(text->horizontalScrollBar()->maximum(), 0);
  const int width = text->viewport()->width();
  // The first paragraph, written over four lines in the file, is one
  // paragraph here, broken into lines at blanks.
  QTextBlock first;
  // Finds the paragraph by its opening words; if several blocks match, the last one is kept.
  for (QTextBlock b = text->document()->begin(); b.isValid(); b = b.next())
    if (b.text().startsWith(QString::fromUtf8("Орвента — редактор таблиц DBF"))) first = b;
  ASSERT_TRUE(first.isValid());
  // The four file lines were joined into one block that ends with the paragraph's last words.
  EXPECT_TRUE(first.text().endsWith(QString::fromUtf8("загружать из них."))) << first.text().toStdString();
  QTextLayout* layout = first.layout();
  ASSERT_GT(layout->lineCount(), 1);
  for (int i = 0; i < layout->lineCount(); ++i) {
    const QTextLine line = layout->lineAt(i);
    // Every wrapped line fits within the viewport width.
    EXPECT_LE(line.naturalTextWidth(), width) << "line " << i;
    if (i > 0) {
      // The character before each following line is a blank, so every break falls between words.
      EXPECT_EQ(first.text().at(line.textStart() - 1), QLatin1Char(' ')) << "line " << i << " starts mid-word";
    }
  }
}

TEST_F(Viewers, MainWindowOwnsTheHintWindow) {
  TForm1 f;
  f.show();
  ASSERT_NE(f.zHint1, nullptr);
  // The window's zHint1 is the hint component that is installed, and it is also the one
  // FindSettings returns.
  EXPECT_EQ(TzHint::Installed(), f.zHint1);
  EXPECT_EQ(f.zHint1->ColorBackground(), 16776176);
  EXPECT_EQ(f.zHint1->MaxHintWidth, 400);
  EXPECT_EQ(TzHintWindow::FindSettings(), f.zHint1);
  // A tool button's hint shows in the hint window.
  QToolButton* b = f.toolButton("btnOpen");
  ASSERT_NE(b, nullptr);
  ASSERT_FALSE(b->toolTip().isEmpty());
  // A synthetic tooltip event at (2,2) inside the button, with the matching global position.
  QHelpEvent e(QEvent::ToolTip, QPoint(2, 2), b->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(b, &e);
  ASSERT_NE(TzHint::HintWindow(), nullptr);
  EXPECT_TRUE(TzHint::HintWindow()->isVisible());
  // The hint window shows the button's tooltip, using the main window's hint settings.
  EXPECT_EQ(TzHint::HintWindow()->Caption(), b->toolTip());
  EXPECT_EQ(TzHint::HintWindow()->Settings(), f.zHint1);
  // So does a status panel's own hint.
  f.Stat->Panels()->Items(1)->setHint(QString::fromUtf8("Число записей"));
  // Aims at the centre of status panel 1, so the panel's own hint is picked.
  const QPoint at = f.Stat->PartRect(1).center();
  QHelpEvent pe(QEvent::ToolTip, at, f.Stat->mapToGlobal(at));
  QApplication::sendEvent(f.Stat, &pe);
  // The same hint window now shows the panel's hint text.
  EXPECT_EQ(TzHint::HintWindow()->Caption(), QString::fromUtf8("Число записей"));
}

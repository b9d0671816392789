// The export command of the main window and the export dialog it opens:
// what is exported (the view, the selected rows), the question before a file
// is replaced, option files, and the record the window returns to.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "disk_limit.h"
#include "editor/AppFiles.h"
#include "editor_fixture.h"
#include "editor/Modal.h"
#include "editor/Unit1.h"
#include "engine/casemap.h"
#include "engine/table.h"
#include "platform/AdsTable.h"
#include "platform/DBGridEh.h"
#include "platform/Dialogs.h"
#include "platform/ExportDialog.h"

namespace {

// Returns the file's bytes unchanged, or "<missing>" when it cannot be opened, so a failed export
// shows up as a plain mismatch in the expectation rather than an exception; the expected texts are
// UTF-8 literals compared byte for byte.
std::string readAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return "<missing>";
  return f.readAll().toStdString();
}

// Every test starts from a fresh clients.dbf in the fixture's data directory: four records, ID 1
// to 4 in record order, named Альфа, Бета, Гамма and Дельта.
class ExportCommand : public orvtest::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    // After a fatal failure in the base setup there is no directory to build the table in, so the
    // table is not created.
    if (HasFatalFailure()) return;
    path = data.filePath("clients.dbf");
    dbf::FieldList fl = {{"ID", 'N', 0, 5}, {"NAME", 'C', 0, 20}};
    dbf::Table::create(path.toStdString(), dbf::TableKind::CDX, fl, dbf::CharType::ANSI);
    auto t = dbf::Table::open(path.toStdString());
    // The names are UTF-8 literals converted to the table's ANSI code page before they are stored;
    // the expected export texts are UTF-8 again, so each test also checks the conversion back.
    const char* names[] = {"Альфа", "Бета", "Гамма", "Дельта"};
    for (int i = 0; i < 4; ++i) {
      t->appendBlank();
      t->setInt(0, i + 1);
      t->setString(1, dbf::casemap::fromUtf8(names[i], dbf::CharType::ANSI));
      t->post();
    }
  }
  // Answers the export form: `fill` sets its controls, then Экспорт is pressed.
  void answerExport(const std::function<void(TQExportForm&)>& fill, int* shown = nullptr) {
    // Only export forms are answered, and any other dialog reaching this hook is rejected at once.
    // The hook returns the form's own result after ExportClick, so a refused export never looks
    // accepted to the command; `shown` counts the export forms that opened.
    orv::SetModalHook([fill, shown](QDialog& d) {
      auto* form = qobject_cast<TQExportForm*>(&d);
      if (!form) return int(QDialog::Rejected);
      if (shown) ++*shown;
      fill(*form);
      form->ExportClick();
      return form->result();
    });
  }
  static void chooseCsv(TQExportForm& f, const QString& file) {
    // The format is picked by the enum value kept as item data, not by its position in the list.
    f.Format->setCurrentIndex(f.Format->findData(int(orv::exp::Format::CSV)));
    f.FileName->setText(file);
  }

  QString path;
};

}  // namespace

TEST_F(ExportCommand, ExportsTheViewAndReturnsToTheRecord) {
  TForm1 f({path});
  ASSERT_TRUE(f.T1->Active());
  // The filter hides record 3, and First then Next puts the cursor on ID 2, whose record number
  // must be current again after both exports.
  f.T1->SetFilter("ID <> 3");
  f.T1->SetFiltered(true);
  f.T1->First();
  f.T1->Next();
  const uint32_t before = f.T1->AdsGetRecordNum();
  const QString out = data.filePath("out.csv");
  answerExport([&](TQExportForm& form) {
    // Nothing is selected in the grid yet, so the selected-rows choice is unavailable.
    EXPECT_FALSE(form.SelectedRows->isEnabled());
    chooseCsv(form, out);
    // The second field first, under a caption of its own.
    form.Fields->setCurrentCell(1, 0);
    form.MoveField(-1);
    form.Fields->item(0, 1)->setText(QStringLiteral("Имя"));
  });
  f.action("aExport")->trigger();
  EXPECT_EQ(readAll(out), "Имя;ID\r\nАльфа;1\r\nБета;2\r\nДельта;4\r\n");

  // A bare file name lands beside the table.
  answerExport([&](TQExportForm& form) { chooseCsv(form, QStringLiteral("bare.csv")); });
  f.action("aExport")->trigger();
  EXPECT_TRUE(QFile::exists(data.filePath("bare.csv")));
  // Both exports ran, yet the cursor is back on the record it stood on before the first one.
  EXPECT_EQ(f.T1->AdsGetRecordNum(), before);
}

// Records 1 and 4 are selected in the grid before the form opens; the form ticks the selected-rows
// choice by itself, shows their count, and writes only those two records.
TEST_F(ExportCommand, SelectedRowsOnlyWhenChosen) {
  TForm1 f({path});
  f.T1->First();
  f.Grid->SelectedRows().SetCurrentRowSelected(true);
  f.T1->Last();
  f.Grid->SelectedRows().SetCurrentRowSelected(true);
  const QString out = data.filePath("sel.csv");
  answerExport([&](TQExportForm& form) {
    EXPECT_TRUE(form.SelectedRows->isChecked());
    EXPECT_EQ(form.SelectedRows->text(), QStringLiteral("Выделенные строки (2)"));
    chooseCsv(form, out);
  });
  f.action("aExport")->trigger();
  EXPECT_EQ(readAll(out), "ID;NAME\r\n1;Альфа\r\n4;Дельта\r\n");
}

TEST_F(ExportCommand, AnExistingFileIsReplacedOnlyAfterYes) {
  TForm1 f({path});
  // A file with known content stands where the export will write.
  const QString out = data.filePath("old.csv");
  {
    QFile q(out);
    ASSERT_TRUE(q.open(QIODevice::WriteOnly));
    q.write("keep me");
  }
  bool accepted = true;
  orv::SetModalHook([&](QDialog& d) {
    auto* form = qobject_cast<TQExportForm*>(&d);
    if (!form) return int(QDialog::Rejected);
    chooseCsv(*form, out);
    form->ExportClick();
    // The result after ExportClick tells whether the form closed as accepted; the hook passes it
    // on as well.
    accepted = form->result() == QDialog::Accepted;
    return form->result();
  });
  {
    // The recorder answers the replace question with No; exactly one question, with Yes and No
    // buttons, must appear.
    DialogRecorder no(mrNo);
    f.action("aExport")->trigger();
    ASSERT_EQ(no.shown.size(), 1u);
    EXPECT_TRUE(no.shown[0].text.contains(QStringLiteral("уже существует")));
    EXPECT_EQ(no.shown[0].buttons, mbYesNo);
  }
  EXPECT_FALSE(accepted);  // the form stays open for another name
  // After No the old content is kept whole.
  EXPECT_EQ(readAll(out), "keep me");
  {
    // On the second run Yes is answered: the form is accepted and the file begins with the header,
    // since rfind from position 0 is a starts-with test.
    DialogRecorder yes(mrYes);
    f.action("aExport")->trigger();
  }
  EXPECT_TRUE(accepted);
  EXPECT_EQ(readAll(out).rfind("ID;NAME\r\n", 0), 0u);
}

TEST_F(ExportCommand, WriteErrorsAreShownAndTheFormStays) {
  TForm1 f({path});
  DialogRecorder rec;
  bool accepted = true;
  orv::SetModalHook([&](QDialog& d) {
    auto* form = qobject_cast<TQExportForm*>(&d);
    if (!form) return int(QDialog::Rejected);
    // The folder below the data directory does not exist and is not created, so the write fails.
    chooseCsv(*form, data.filePath("no/such/folder/out.csv"));
    form->ExportClick();
    accepted = form->result() == QDialog::Accepted;
    // No field ticked: refused before anything is written.
    for (int r = 0; r < form->Fields->rowCount(); ++r) form->Fields->item(r, 0)->setCheckState(Qt::Unchecked);
    form->ExportClick();
    // The hook rejects the form itself, so `accepted` reflects only the first ExportClick.
    return int(QDialog::Rejected);
  });
  f.action("aExport")->trigger();
  EXPECT_FALSE(accepted);
  // Exactly two messages appear: the write error first, then the one for the empty field list,
  // whose text is compared whole.
  ASSERT_EQ(rec.shown.size(), 2u);
  EXPECT_TRUE(rec.shown[0].text.startsWith(QStringLiteral("Экспорт не выполнен")));
  EXPECT_EQ(rec.shown[1].text, QStringLiteral("Не выбрано ни одного поля для экспорта"));
}

// An export that does not fit the disk: the form says the export failed,
// which file the user chose and the system's reason, stays open, and no
// file cut short is left.
TEST_F(ExportCommand, AnExportThatDoesNotFitTheDiskIsReportedAndNotLeft) {
  TForm1 f({path});
  // Each format gets its own output file, recorder and hook; SCOPED_TRACE names the format in any
  // failure.
  for (auto format : {orv::exp::Format::PDF, orv::exp::Format::XLSX, orv::exp::Format::ODS, orv::exp::Format::DBF}) {
    SCOPED_TRACE(orv::exp::formatInfo(format).key);
    DialogRecorder rec;
    const QString out = data.filePath(QStringLiteral("out.") + QString::fromUtf8(orv::exp::formatInfo(format).extension));
    bool accepted = true;
    orv::SetModalHook([&](QDialog& d) {
      auto* form = qobject_cast<TQExportForm*>(&d);
      if (!form) return int(QDialog::Rejected);
      form->Format->setCurrentIndex(form->Format->findData(int(format)));
      form->FileName->setText(out);
      {
        // The disk limit lives only while ExportClick runs, so the message checks and the
        // directory listing below see the disk as it is.
        orvtest::DiskLimit full(128);
        form->ExportClick();
      }
      accepted = form->result() == QDialog::Accepted;
      return int(QDialog::Rejected);
    });
    f.action("aExport")->trigger();
    EXPECT_FALSE(accepted);
    ASSERT_EQ(rec.shown.size(), 1u);
    const QString& text = rec.shown[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("Экспорт не выполнен:\n"))) << text.toStdString();
    // The message quotes, in «», the full path that was typed, followed by the reason.
    EXPECT_TRUE(text.contains(QStringLiteral("«%1»: файл слишком велик").arg(out))) << text.toStdString();
    // The listing also takes hidden files and directories, so a leftover partial or temporary
    // file, or the output of an earlier format in the loop, would differ from the table alone.
    EXPECT_EQ(QDir(data.path()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{"clients.dbf"});
  }
}

TEST_F(ExportCommand, OptionFilesRestoreTheForm) {
  TForm1 f({path});
  const QString cfg = data.filePath("mine.cfg");
  orv::SetModalHook([&](QDialog& d) {
    auto* form = qobject_cast<TQExportForm*>(&d);
    if (!form) return int(QDialog::Rejected);
    // AskOptionFile is replaced so the path comes back without a file dialog; its flag is ignored.
    form->AskOptionFile = [&](bool) { return cfg; };
    form->Format->setCurrentIndex(form->Format->findData(int(orv::exp::Format::TXT)));
    // Row 0 is ID, so only NAME stays ticked; encoding index 2 is the DOS entry, which the second
    // form reports as Cp866.
    form->Fields->item(0, 0)->setCheckState(Qt::Unchecked);
    form->Encoding->setCurrentIndex(2);
    form->SaveOptionsClick();
    return int(QDialog::Rejected);
  });
  f.action("aExport")->trigger();
  ASSERT_TRUE(QFile::exists(cfg));
  orv::SetModalHook([&](QDialog& d) {
    auto* form = qobject_cast<TQExportForm*>(&d);
    if (!form) return int(QDialog::Rejected);
    form->AskOptionFile = [&](bool) { return cfg; };
    // A new form starts at XLSX, not at the saved TXT, so whatever follows is restored by the load
    // alone.
    EXPECT_EQ(orv::exp::Format(form->Format->currentData().toInt()), orv::exp::Format::XLSX);
    form->LoadOptionsClick();
    const auto o = form->options();
    EXPECT_EQ(o.format, orv::exp::Format::TXT);
    EXPECT_EQ(o.encoding, orv::exp::Encoding::Cp866);
    EXPECT_EQ(o.columns.size(), 1u);
    // After loading, row 0 holds NAME, although ID is row 0 when the form opens.
    EXPECT_EQ(form->Fields->item(0, 0)->text(), QStringLiteral("NAME"));
    return int(QDialog::Rejected);
  });
  f.action("aExport")->trigger();
}

TEST_F(ExportCommand, NothingWithoutAnOpenTable) {
  // No table is given, so the command must not open the form at all.
  TForm1 f;
  int shown = 0;
  answerExport([](TQExportForm&) {}, &shown);
  f.action("aExport")->trigger();
  EXPECT_EQ(shown, 0);
}

TEST_F(ExportCommand, AMemoFileInTheWayIsAskedAboutToo) {
  const QString memoTable = data.filePath("notes.dbf");
  {
    dbf::FieldList fl = {{"TEXT", 'M', 0, 10}};
    dbf::Table::create(memoTable.toStdString(), dbf::TableKind::CDX, fl, dbf::CharType::ANSI);
    auto t = dbf::Table::open(memoTable.toStdString());
    t->appendBlank();
    t->setMemo(0, "memo text");
    t->post();
  }
  // copy.fpt is the memo file beside copy.dbf; it is written beforehand with content of its own,
  // while copy.dbf does not exist.
  const QString out = data.filePath("copy.dbf"), memo = data.filePath("copy.fpt");
  {
    QFile q(memo);
    ASSERT_TRUE(q.open(QIODevice::WriteOnly));
    q.write("stray memo");
  }
  TForm1 f({memoTable});
  answerExport([&](TQExportForm& form) {
    form.Format->setCurrentIndex(form.Format->findData(int(orv::exp::Format::DBF)));
    form.FileName->setText(out);
  });
  {
    DialogRecorder no(mrNo);
    f.action("aExport")->trigger();
    ASSERT_EQ(no.shown.size(), 1u);
    // The question names the memo file, not only the table.
    EXPECT_TRUE(no.shown[0].text.contains(QStringLiteral("copy.fpt")));
  }
  // After No neither file is touched: the stray memo is intact and no table was written.
  EXPECT_EQ(readAll(memo), "stray memo");
  EXPECT_FALSE(QFile::exists(out));
  {
    DialogRecorder yes(mrYes);
    f.action("aExport")->trigger();
  }
  // After Yes the written table reopens, and record 1 carries the memo text.
  auto t = dbf::Table::open(out.toStdString());
  t->goTo(1);
  EXPECT_EQ(t->getMemo(0), "memo text");
}

TEST_F(ExportCommand, ClipboardTakesTheRowsWithoutAFile) {
  TForm1 f({path});
  // Clearing first keeps earlier clipboard text from passing the check.
  QGuiApplication::clipboard()->clear();
  answerExport([&](TQExportForm& form) {
    form.Format->setCurrentIndex(form.Format->findData(int(orv::exp::Format::Clipboard)));
    EXPECT_FALSE(form.FileName->isEnabled());
  });
  f.action("aExport")->trigger();
  // The clipboard text is tab-separated with LF line ends, and with no filter set it holds all
  // four records.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("ID\tNAME\n1\tАльфа\n2\tБета\n3\tГамма\n4\tДельта\n"));
}

TEST_F(ExportCommand, CancelDuringTheExportKeepsTheFormAndWritesNothing) {
  TForm1 f({path});
  const QString out = data.filePath("cancelled.csv");
  bool wasRunning = false, exportDisabled = false, accepted = true;
  orv::SetModalHook([&](QDialog& d) {
    auto* form = qobject_cast<TQExportForm*>(&d);
    if (!form) return int(QDialog::Rejected);
    chooseCsv(*form, out);
    // Pressed while the rows are being written (the export lets events through).
    QTimer::singleShot(0, form, [&, form] {
      wasRunning = form->running();
      exportDisabled = !form->ExportButton->isEnabled();
      form->CancelClick();
    });
    form->ExportClick();
    accepted = form->result() == QDialog::Accepted;
    EXPECT_TRUE(form->ExportButton->isEnabled());  // usable again
    return int(QDialog::Rejected);
  });
  f.action("aExport")->trigger();
  EXPECT_TRUE(wasRunning);
  EXPECT_TRUE(exportDisabled);
  EXPECT_FALSE(accepted);
  // Cancelling leaves no output file, not even a partial one.
  EXPECT_FALSE(QFile::exists(out));
}

// The end of an export says what the format or the encoding could not take as
// it was; an export that changed nothing ends without a word. The Export
// button is clicked with the mouse.
TEST_F(ExportCommand, TheEndMessageSaysWhatTheExportHadToChange) {
  const QString win = data.filePath("prices.dbf");
  {
    dbf::FieldList fl = {{"NAME", 'C', 0, 40}, {"NOTES", 'M', 0, 10}};
    dbf::Table::create(win.toStdString(), dbf::TableKind::CDX, fl, dbf::CharType::ANSI);
    auto t = dbf::Table::open(win.toStdString());
    t->appendBlank();
    // The name holds €, «, », — and ‰, five characters that Windows-1251 has and DOS 866 lacks; a
    // 40000-character memo is longer than one XLSX cell can hold.
    t->setString(0, dbf::casemap::fromUtf8("Цена 5€ «скидка» — 3‰", dbf::CharType::ANSI));
    t->setMemo(1, std::string(40000, 'z'));
    t->post();
  }
  TForm1 f({win});
  struct Case {
    orv::exp::Format format;
    int encoding;  // index in the encoding list: 0 UTF-8, 1 Windows, 2 DOS
    const char* file;
    QString message;  // "" when none is expected
  };
  const QString head = QStringLiteral("Экспорт выполнен, но не всё записано как было:\n");
  // The Windows CSV case is the one where nothing changes, so it expects no message.
  const Case cases[] = {
      {orv::exp::Format::CSV, 2, "dos.csv",
       head + QStringLiteral("Знаков, которых нет в кодировке DOS (866), записано знаком «?» или похожим: 5")},
      {orv::exp::Format::XLSX, 0, "long.xlsx",
       head + QStringLiteral("Ячеек, текст которых обрезан до 32767 знаков (больше ячейка XLSX не вмещает): 1")},
      {orv::exp::Format::CSV, 1, "win.csv", QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    bool accepted = false;
    orv::SetModalHook([&](QDialog& d) {
      auto* form = qobject_cast<TQExportForm*>(&d);
      if (!form) return int(QDialog::Rejected);
      form->Format->setCurrentIndex(form->Format->findData(int(c.format)));
      form->FileName->setText(data.filePath(QString::fromUtf8(c.file)));
      // The encoding is set only where the format leaves the box enabled.
      if (form->Encoding->isEnabled()) form->Encoding->setCurrentIndex(c.encoding);
      // The form is shown, and the Export button is pressed by a mouse event instead of a call to
      // ExportClick.
      form->show();
      QTest::mouseClick(form->ExportButton, Qt::LeftButton);
      accepted = form->result() == QDialog::Accepted;
      return form->result();
    });
    // A fresh recorder per case keeps a message from one case from counting for the next.
    DialogRecorder rec;
    f.action("aExport")->trigger();
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(QFile::exists(data.filePath(QString::fromUtf8(c.file))));
    if (c.message.isEmpty()) {
      EXPECT_TRUE(rec.shown.empty());
    } else {
      ASSERT_EQ(rec.shown.size(), 1u);
      EXPECT_EQ(rec.shown[0].text, c.message);
      EXPECT_EQ(rec.shown[0].icon, TMsgDlgType::mtWarning);
    }
  }
}

// DIF starts in Windows (1251), the encoding its readers take; the command
// line tool starts there too.
TEST_F(ExportCommand, DifStartsInTheEncodingItsReadersTake) {
  TForm1 f({path});
  orv::SetModalHook([&](QDialog& d) {
    auto* form = qobject_cast<TQExportForm*>(&d);
    if (!form) return int(QDialog::Rejected);
    // A fresh form starts in UTF-8; choosing DIF switches the encoding to that format's default,
    // which must be Windows-1251.
    EXPECT_EQ(form->options().encoding, orv::exp::Encoding::Utf8);
    form->Format->setCurrentIndex(form->Format->findData(int(orv::exp::Format::DIF)));
    EXPECT_EQ(form->options().encoding, orv::exp::defaultEncoding(orv::exp::Format::DIF));
    EXPECT_EQ(form->options().encoding, orv::exp::Encoding::Cp1251);
    return int(QDialog::Rejected);
  });
  f.action("aExport")->trigger();
}

// Tab leaves the field list for the options beside it: every part of the
// form can be reached from the keyboard.
TEST_F(ExportCommand, TabLeavesTheFieldList) {
  TForm1 f({path});
  bool seen = false;
  orv::SetModalHook([&](QDialog& d) {
    auto* form = qobject_cast<TQExportForm*>(&d);
    if (!form) return int(QDialog::Rejected);
    seen = true;
    // Focus moves only within a shown, active window; processEvents lets the focus change settle
    // before the key is sent.
    form->show();
    form->activateWindow();
    form->Fields->setFocus();
    QApplication::processEvents();
    // A table widget normally keeps Tab for moving between its cells; here Tab must leave it and
    // land on the Up button.
    QTest::keyClick(form->Fields, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), form->Fields);
    EXPECT_EQ(QApplication::focusWidget(), form->Up);
    return int(QDialog::Rejected);
  });
  f.action("aExport")->trigger();
  EXPECT_TRUE(seen);
}

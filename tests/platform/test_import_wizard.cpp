// The import wizard driven as a user would: choose the file, read it,
// check the mapping, import; templates from its buttons; a source that
// cannot be read keeps the wizard on its page.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QTemporaryDir>

#include "components/QStrings.h"
#include "engine/ops.h"
#include "engine/table.h"
#include "platform/AdsTable.h"
#include "platform/Dialogs.h"
#include "platform/Export.h"
#include "platform/ImportWizard.h"
#include "platform/xls_build.h"
#include "qt_app.h"
#include "table_fixture.h"

using namespace orv::imp;

namespace {

// Fixture for the wizard tests: before each test a fresh t.dbf is created in the AdsFolderTest
// folder dir and opened through t. Its fields are NAME (character 20), SUMMA (numeric 10 with 2
// decimals) and BDATE (date), so every test imports into an empty table.
class ImportWizardTest : public AdsFolderTest {
 protected:
  void SetUp() override {
    // The base SetUp runs first, before file() builds paths under dir and before t is configured.
    AdsFolderTest::SetUp();
    // Each field is given as name, type, width and decimals, separated by ';'. SUMMA is 10 wide
    // with 2 decimals, so values such as 12.5, -1 and 1000000.25 fit.
    dbf::createTableFromText(file("t.dbf").toStdString(), dbf::TableKind::CDX,
                             "NAME,CHARACTER,20,0;SUMMA,NUMERIC,10,2;BDATE,DATE,8,0", dbf::CharType::ANSI);
    t.SetTableName("t.dbf");
    // The table is opened with the same ANSI char type it was created with.
    t.AdsTableOptions.AdsCharType = ANSI;
    t.Open();
  }
  // Only joins the folder and the name, without touching the disk, so tests also use it for paths
  // that must not exist, such as none.imp or no/such/folder/error.log.
  QString file(const QString& name) const { return dir.path() + "/" + name; }
  // Writes the bytes as given, with no text conversion, so a test controls the exact encoding the
  // wizard sees. A failed open stops only this helper, not the calling test.
  void write(const QString& name, const QByteArray& bytes) {
    QFile f(file(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // Finds a widget by its objectName anywhere under w. A missing one is recorded as a non-fatal
  // failure naming it, and findChild's result is returned as is.
  template <class W>
  W* child(QWidget& w, const char* name) {
    W* c = w.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  // The first page as a user fills it: a click on the kind of file, the
  // path typed into its box, a click on "Далее".
  void chooseSource(TImportWizardForm& w, const char* format, const QString& path) {
    QTest::mouseClick(child<QRadioButton>(w, format), Qt::LeftButton);
    QLineEdit* name = child<QLineEdit>(w, "fileName");
    // The click gives the box focus, and selectAll makes the typed path replace whatever was
    // there.
    QTest::mouseClick(name, Qt::LeftButton);
    name->selectAll();
    // One key a character, with its text: the folder may have Cyrillic in it.
    for (QChar c : path) {
      // With Key_unknown the line edit inserts the event's text, so each character arrives
      // exactly, whatever the keyboard layout.
      QTest::sendKeyEvent(QTest::Press, name, Qt::Key_unknown, QString(c), Qt::NoModifier);
      QTest::sendKeyEvent(QTest::Release, name, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    QTest::mouseClick(w.button(QWizard::NextButton), Qt::LeftButton);
  }
};

}  // namespace

// The header names summa and Name differ in case from the table's fields; junk matches no field.
// The first data row uses a decimal comma, 12,5.
TEST_F(ImportWizardTest, ImportsThroughThePages) {
  write("in.csv", "summa;Name;junk\n12,5;Пётр;x\n-3;Анна;y\n");
  ImportOptions d;
  TImportWizardForm w(&t, d, true, true);
  w.show();
  // Collects the message dialogs shown while it lives; the tests read them back from rec.shown.
  DialogRecorder rec;
  child<QRadioButton>(w, "format_csv")->setChecked(true);
  child<QLineEdit>(w, "fileName")->setText(file("in.csv"));
  // setChecked and setText stand in for the mouse here. Each next() moves one page, from
  // SourcePage to ReadPage and then to MapPage.
  w.next();
  ASSERT_EQ(w.currentId(), TImportWizardForm::ReadPage);
  w.next();
  ASSERT_EQ(w.currentId(), TImportWizardForm::MapPage);
  // The default mapping: names regardless of case; BDATE has no column.
  auto* map = child<QTableWidget>(w, "mapping");
  ASSERT_EQ(map->rowCount(), 3);
  // The rows are the table fields in order. In each combo, index 0 means no column and index k
  // means the k-th file column. NAME takes Name (2), SUMMA takes summa (1) and BDATE gets 0.
  EXPECT_EQ(qobject_cast<QComboBox*>(map->cellWidget(0, 1))->currentIndex(), 2);
  EXPECT_EQ(qobject_cast<QComboBox*>(map->cellWidget(1, 1))->currentIndex(), 1);
  EXPECT_EQ(qobject_cast<QComboBox*>(map->cellWidget(2, 1))->currentIndex(), 0);
  // A choice on the mapping page survives a trip back to the reading options.
  qobject_cast<QComboBox*>(map->cellWidget(1, 1))->setCurrentIndex(0);
  w.back();
  w.next();
  ASSERT_EQ(w.currentId(), TImportWizardForm::MapPage);
  EXPECT_EQ(qobject_cast<QComboBox*>(map->cellWidget(1, 1))->currentIndex(), 0);
  // SUMMA is put back on summa so that the import fills it.
  qobject_cast<QComboBox*>(map->cellWidget(1, 1))->setCurrentIndex(1);
  w.next();
  ASSERT_EQ(w.currentId(), TImportWizardForm::OptionsPage);
  EXPECT_EQ(child<QLineEdit>(w, "dateFormat")->text(), "MM/dd/yyyy");
  // No date column is mapped, so the default date format is never used here.
  w.button(QWizard::FinishButton)->click();
  EXPECT_FALSE(w.isVisible());  // closes after the import
  ASSERT_EQ(rec.shown.size(), 1u);
  // Two data rows, both added, and the count appears in the single message.
  EXPECT_TRUE(rec.shown[0].text.contains("Добавлено записей: 2")) << rec.shown[0].text.toStdString();
  EXPECT_EQ(t.RecordCount(), 2);
  t.First();
  EXPECT_EQ(t.FieldByName("NAME")->Text(), "Пётр");
  // The decimal comma in 12,5 is read as 12.5.
  EXPECT_DOUBLE_EQ(t.FieldByName("SUMMA")->AsFloat(), 12.5);
}

// A log that cannot be written is said beside what the import did: its
// rows are in the table.
TEST_F(ImportWizardTest, ALogThatCannotBeWrittenIsSaidAndTheRowsStay) {
  // The second row's SUMMA is not a number, so it is rejected while the first row is added.
  write("in.csv", "NAME;SUMMA\nПётр;1\nАнна;не число\n");
  TImportWizardForm w(&t, ImportOptions(), true, true);
  w.show();
  DialogRecorder rec;
  child<QRadioButton>(w, "format_csv")->setChecked(true);
  child<QLineEdit>(w, "fileName")->setText(file("in.csv"));
  // Three next() calls go from SourcePage through ReadPage and MapPage to OptionsPage.
  for (int page = 0; page < 3; ++page) w.next();
  ASSERT_EQ(w.currentId(), TImportWizardForm::OptionsPage);
  child<QCheckBox>(w, "errorLog")->setChecked(true);
  // The folder does not exist, so the log file cannot be opened.
  child<QLineEdit>(w, "errorLogFile")->setText(file("no/such/folder/error.log"));
  w.button(QWizard::FinishButton)->click();
  ASSERT_EQ(rec.shown.size(), 1u);
  const QString said = rec.shown[0].text;
  // A warning, not an error: the message reports one row added and one rejected, then names the
  // log it could not write.
  EXPECT_EQ(rec.shown[0].icon, TMsgDlgType::mtWarning);
  EXPECT_TRUE(said.startsWith("Добавлено записей: 1.\nОтвергнуто строк: 1.\nНе могу записать журнал ошибок «" +
                              file("no/such/folder/error.log") + "»"))
      << said.toStdString();
  EXPECT_EQ(t.RecordCount(), 1);
}

// The closing tag does not match the opening one, so the XML cannot be read.
TEST_F(ImportWizardTest, UnreadableSourceStaysOnItsPage) {
  write("bad.xml", "<table><fields><field name=\"A\"/></fieldz>");
  TImportWizardForm w(&t, ImportOptions(), true, true);
  w.show();
  DialogRecorder rec;
  // No file yet: the first page refuses.
  w.next();
  EXPECT_EQ(w.currentId(), TImportWizardForm::SourcePage);
  child<QRadioButton>(w, "format_xml")->setChecked(true);
  child<QLineEdit>(w, "fileName")->setText(file("bad.xml"));
  // The first next() reaches ReadPage. The second tries to read the file, fails and stays.
  w.next();
  w.next();
  EXPECT_EQ(w.currentId(), TImportWizardForm::ReadPage);
  // Two dialogs: the refusal from the empty file name, then the read error.
  ASSERT_EQ(rec.shown.size(), 2u);
  EXPECT_EQ(rec.shown[1].icon, TMsgDlgType::mtError);
  EXPECT_EQ(t.RecordCount(), 0);
}

TEST_F(ImportWizardTest, TemplatesFromTheButtons) {
  write("in.csv", "a,b\nx,1\n");
  TImportWizardForm w(&t, ImportOptions(), true, true);
  child<QRadioButton>(w, "format_csv")->setChecked(true);
  child<QLineEdit>(w, "fileName")->setText(file("in.csv"));
  // The options are set before show(), and the template saved below must still carry them.
  child<QComboBox>(w, "separator")->setCurrentIndex(1);  // ","
  child<QLineEdit>(w, "trueText")->setText("Да");
  w.show();
  w.next();
  w.next();
  ASSERT_EQ(w.currentId(), TImportWizardForm::MapPage);
  // No name matches: by position, NAME <- a, SUMMA <- b.
  ASSERT_TRUE(w.saveTemplateTo(file("my.imp")));
  // Reads the template back independently of the wizard, to check what saveTemplateTo stored.
  ImportOptions back = loadTemplate(file("my.imp"));
  EXPECT_EQ(back.source.separator, QChar(','));
  EXPECT_EQ(back.trueText, "Да");
  // A positional mapping is stored as "#" plus the 1-based column number.
  EXPECT_EQ(back.map, (std::vector<std::pair<QString, QString>>{{"NAME", "#1"}, {"SUMMA", "#2"}}));

  TImportWizardForm w2(&t, ImportOptions(), true, true);
  w2.show();
  // The template restores the source path and the mapping into a new wizard.
  ASSERT_TRUE(w2.loadTemplateFrom(file("my.imp")));
  EXPECT_EQ(w2.options().source.path, file("in.csv"));
  EXPECT_EQ(w2.options().map, back.map);
  DialogRecorder rec;
  // A template that does not exist returns false and shows exactly one dialog.
  EXPECT_FALSE(w2.loadTemplateFrom(file("none.imp")));
  EXPECT_EQ(rec.shown.size(), 1u);
}

TEST_F(ImportWizardTest, FixedColumnsMarkedOnTheSample) {
  // NAME starts at character 0 and SUMMA at character 10 of every line.
  write("in.txt", "NAME      SUMMA\nАнна      12.5\nБорис     -1\n");
  TImportWizardForm w(&t, ImportOptions(), true, true);
  w.show();
  child<QRadioButton>(w, "format_txt")->setChecked(true);
  child<QLineEdit>(w, "fileName")->setText(file("in.txt"));
  w.next();
  ASSERT_EQ(w.currentId(), TImportWizardForm::ReadPage);
  auto* preview = child<QPlainTextEdit>(w, "preview");
  // Under the ruler, the sample lines as they are in the file.
  EXPECT_TRUE(preview->toPlainText().contains(QString::fromUtf8("Анна      12.5")));
  // A double click on the sample at character 10 marks a column start there.
  QTextCursor c(preview->document()->findBlockByNumber(2));
  // Character 10 of this sample line is where its SUMMA value starts.
  c.setPosition(c.block().position() + 10);
  // cursorRect is the thin caret rectangle just before character 10. One pixel right of its
  // centre, the double click lands on that character.
  const QPoint at = preview->cursorRect(c).center() + QPoint(1, 0);
  QTest::mouseDClick(preview->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_EQ(child<QLineEdit>(w, "columnStarts")->text(), "10");
  w.next();
  ASSERT_EQ(w.currentId(), TImportWizardForm::MapPage);
  w.next();
  DialogRecorder rec;
  w.button(QWizard::FinishButton)->click();
  // The header line is not imported, so two records are added. Борис is last, with -1.
  EXPECT_EQ(t.RecordCount(), 2);
  t.Last();
  EXPECT_EQ(t.FieldByName("NAME")->Text(), QString::fromUtf8("Борис"));
  EXPECT_DOUBLE_EQ(t.FieldByName("SUMMA")->AsFloat(), -1.0);
}

TEST_F(ImportWizardTest, WorkbookSheetsListedByName) {
  const QString xls = fixturePath("exchange/people.xls");
  // The workbook is an external fixture; without it the test is skipped rather than failed.
  if (!QFile::exists(xls)) GTEST_SKIP() << "fixtures/exchange/people.xls is not here";
  EXPECT_GE(workbookSheets(xls).size(), 1);
  // A workbook that does not exist gives an empty sheet list, not an error.
  EXPECT_TRUE(workbookSheets(file("none.xls")).isEmpty());
  TImportWizardForm w(&t, ImportOptions(), true, true);
  w.show();
  child<QRadioButton>(w, "format_xls")->setChecked(true);
  child<QLineEdit>(w, "fileName")->setText(xls);
  w.next();
  auto* sheet = child<QComboBox>(w, "sheet");
  // The sheet box lists every sheet, and the first one is selected.
  EXPECT_EQ(sheet->count(), workbookSheets(xls).size());
  EXPECT_EQ(sheet->currentText(), workbookSheets(xls).front());
  w.next();
  w.next();
  DialogRecorder rec;
  w.button(QWizard::FinishButton)->click();
  EXPECT_EQ(t.RecordCount(), 5);
  t.Last();
  EXPECT_EQ(t.FieldByName("NAME")->Text(), "Smith John");
  EXPECT_DOUBLE_EQ(t.FieldByName("SUMMA")->AsFloat(), 1000000.25);
}

// Workbooks chosen and read with the mouse: the program's own workbook of
// a 40,000-letter memo lists its sheet and adds its record; a damaged one
// and an XLSX package keep the wizard on the reading page with the reason.
TEST_F(ImportWizardTest, WorkbooksReadThroughThePages) {
  {
    // m exists only inside this block, so it is gone before the exported files are read below.
    const std::string src = file("memo.dbf").toStdString();
    dbf::createTableFromText(src, dbf::TableKind::CDX, "NAME,CHARACTER,20,0;NOTE,MEMO,10,0", dbf::CharType::ANSI);
    auto m = dbf::Table::open(src);
    std::string b = m->blankRecord();
    m->putString(reinterpret_cast<uint8_t*>(b.data()), 0, "long");
    // A 40,000-character memo beside the NAME value "long".
    m->putMemo(reinterpret_cast<uint8_t*>(b.data()), 1, std::string(40000, 'z'));
    m->appendRecord(reinterpret_cast<uint8_t*>(b.data()));
    // The same table is exported twice: once as XLS, which must be read, and once as XLSX, which
    // must be refused.
    for (orv::exp::Format f : {orv::exp::Format::XLS, orv::exp::Format::XLSX}) {
      orv::exp::Options o;
      o.format = f;
      o.fileName = file(f == orv::exp::Format::XLS ? "memo.xls" : "memo.xlsx").toStdString();
      orv::exp::exportTable(*m, orv::exp::Rows::all(*m), o);
    }
  }
  QFile own(file("memo.xls"));
  ASSERT_TRUE(own.open(QIODevice::ReadOnly));
  // The first damaged variant that damagedExports builds from the XLS export becomes ring.xls.
  write("ring.xls", QByteArray::fromStdString(xlstest::damagedExports(own.readAll().toStdString()).front().second));

  auto click = [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center()); };
  auto choose = [&](TImportWizardForm& w, const QString& path) {
    QRadioButton* xls = child<QRadioButton>(w, "format_xls");
    QTest::mouseClick(xls, Qt::LeftButton, Qt::NoModifier, QPoint(6, xls->height() / 2));  // on its circle
    ASSERT_TRUE(xls->isChecked());
    child<QLineEdit>(w, "fileName")->setText(path);
    click(w.button(QWizard::NextButton));
  };
  {
    TImportWizardForm w(&t, ImportOptions(), true, true);
    w.show();
    choose(w, file("memo.xls"));
    ASSERT_EQ(w.currentId(), TImportWizardForm::ReadPage);
    // The sheet name comes from the program's own XLS export.
    EXPECT_EQ(child<QComboBox>(w, "sheet")->currentText(), "Sheet 1");
    click(w.button(QWizard::NextButton));
    ASSERT_EQ(w.currentId(), TImportWizardForm::MapPage);
    click(w.button(QWizard::NextButton));
    DialogRecorder rec;
    click(w.button(QWizard::FinishButton));
    ASSERT_EQ(rec.shown.size(), 1u);
    EXPECT_TRUE(rec.shown[0].text.contains("Добавлено записей: 1")) << rec.shown[0].text.toStdString();
    EXPECT_EQ(t.RecordCount(), 1);
    EXPECT_EQ(t.FieldByName("NAME")->Text(), "long");
  }
  // Each refused file is paired with the text that the error message must contain.
  const struct {
    const char* name;
    const char* reason;
  } refused[] = {{"ring.xls", "книга повреждена"}, {"memo.xlsx", "XLSX не поддерживается"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    TImportWizardForm w(&t, ImportOptions(), true, true);
    w.show();
    choose(w, file(c.name));
    ASSERT_EQ(w.currentId(), TImportWizardForm::ReadPage);
    DialogRecorder rec;
    // The read is tried on Next; it fails, so the wizard stays on ReadPage.
    click(w.button(QWizard::NextButton));
    EXPECT_EQ(w.currentId(), TImportWizardForm::ReadPage);
    ASSERT_EQ(rec.shown.size(), 1u);
    EXPECT_EQ(rec.shown[0].icon, TMsgDlgType::mtError);
    EXPECT_TRUE(rec.shown[0].text.contains(QString::fromUtf8(c.reason))) << rec.shown[0].text.toStdString();
  }
  // Neither refused workbook added anything; only the memo record is there.
  EXPECT_EQ(t.RecordCount(), 1);
}

// A CSV in 1251 is read as 1251 without the user choosing it, and the first
// rows show on the reading page as they will be imported.
TEST_F(ImportWizardTest, CsvEncodingIsFoundAndItsFirstRowsShown) {
  // Nine names, several with letters such as Ё and Щ, so that a wrong code page shows in the text.
  const QStringList names = {"Пётр", "Анна", "Ёжик", "Юрий", "Щука", "Эмма", "Жанна", "Фёдор", "Цезарь"};
  QString text = "NAME;SUMMA\n";
  for (int i = 0; i < names.size(); ++i) text += names[i] + ";" + QString::number(i + 1) + "\n";
  // Converts the whole CSV to code page 1251; the text has no zero bytes, so c_str() keeps all of
  // it.
  write("w.csv", QByteArray(QStringToBytes(text, QCodePage::Win1251).c_str()));
  TImportWizardForm w(&t, ImportOptions(), true, true);  // UTF-8 by default
  w.show();
  chooseSource(w, "format_csv", file("w.csv"));
  ASSERT_EQ(w.currentId(), TImportWizardForm::ReadPage);
  auto* encoding = child<QComboBox>(w, "encoding");
  // The encoding is detected from the bytes, even though the wizard starts at UTF-8.
  EXPECT_EQ(encoding->currentData().toInt(), int(TextEncoding::Cp1251));
  auto* preview = child<QTableWidget>(w, "csvPreview");
  // The header line becomes the column headers, and the nine data rows follow.
  ASSERT_EQ(preview->rowCount(), 9);
  EXPECT_EQ(preview->horizontalHeaderItem(0)->text(), "NAME");
  EXPECT_EQ(preview->item(0, 0)->text(), "Пётр");
  EXPECT_EQ(preview->item(8, 1)->text(), "9");
  // Another encoding chosen from the keyboard: the sample follows it.
  encoding->setFocus();
  // Cp866 is the entry right after Cp1251 in the box. The preview re-decodes the same bytes with
  // it, so Пётр no longer appears.
  QTest::keyClick(encoding, Qt::Key_Down);
  EXPECT_EQ(encoding->currentData().toInt(), int(TextEncoding::Cp866));
  EXPECT_NE(preview->item(0, 0)->text(), "Пётр");
  QTest::keyClick(encoding, Qt::Key_Up);
  EXPECT_EQ(preview->item(0, 0)->text(), "Пётр");
  // A separator that does not split the rows shows them whole.
  auto* separator = child<QComboBox>(w, "separator");
  separator->setFocus();
  // The file has no commas, so each line stays in one column.
  QTest::keyClick(separator, Qt::Key_Down);  // ","
  EXPECT_EQ(preview->columnCount(), 1);
  QTest::keyClick(separator, Qt::Key_Up);
  EXPECT_EQ(preview->columnCount(), 2);

  QTest::mouseClick(w.button(QWizard::NextButton), Qt::LeftButton);
  ASSERT_EQ(w.currentId(), TImportWizardForm::MapPage);
  QTest::mouseClick(w.button(QWizard::NextButton), Qt::LeftButton);
  DialogRecorder rec;
  QTest::mouseClick(w.button(QWizard::FinishButton), Qt::LeftButton);
  ASSERT_EQ(rec.shown.size(), 1u);
  // The message is exactly the added-records count, with nothing rejected.
  EXPECT_EQ(rec.shown[0].text, "Добавлено записей: 9.");
  ASSERT_EQ(t.RecordCount(), 9);
  t.Last();
  EXPECT_EQ(t.FieldByName("NAME")->Text(), "Цезарь");
}

// A file chosen with a template keeps the template's encoding; UTF-16 with
// its mark is found as UTF-16; UTF-32 is refused on the first page.
TEST_F(ImportWizardTest, EncodingOfATemplateStaysAndUnicodeIsNamed) {
  // The bytes are code page 1251, but the template below names Cp866.
  write("w.csv", QByteArray(QStringToBytes("NAME\nПётр\n", QCodePage::Win1251).c_str()));
  ImportOptions o;
  o.source.format = SourceFormat::CSV;
  o.source.path = file("w.csv");
  o.source.encoding = TextEncoding::Cp866;
  saveTemplate(file("t.imp"), o);
  TImportWizardForm w(&t, ImportOptions(), true, true);
  w.show();
  // The template also sets the format and the path, so one Next reaches ReadPage with no source
  // chosen by hand. Detection does not override the template's Cp866.
  ASSERT_TRUE(w.loadTemplateFrom(file("t.imp")));
  QTest::mouseClick(w.button(QWizard::NextButton), Qt::LeftButton);
  ASSERT_EQ(w.currentId(), TImportWizardForm::ReadPage);
  EXPECT_EQ(child<QComboBox>(w, "encoding")->currentData().toInt(), int(TextEncoding::Cp866));

  const QString text = QStringLiteral("NAME\nПётр\n");
  // A two-byte mark, then each character written high byte first.
  write("u.csv", QByteArray("\xFE\xFF", 2) + [&] {
    QByteArray b;
    for (QChar c : text) b.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    return b;
  }());
  // u32.csv is a short file that the wizard must refuse on the first page with a message naming
  // UTF-32.
  write("u32.csv", QByteArray("\xFF\xFE\x00\x00N\x00\x00\x00", 8));
  TImportWizardForm w2(&t, ImportOptions(), true, true);
  w2.show();
  chooseSource(w2, "format_csv", file("u.csv"));
  ASSERT_EQ(w2.currentId(), TImportWizardForm::ReadPage);
  // Detected from the mark, and the preview decodes Пётр correctly.
  EXPECT_EQ(child<QComboBox>(w2, "encoding")->currentData().toInt(), int(TextEncoding::Utf16BE));
  EXPECT_EQ(child<QTableWidget>(w2, "csvPreview")->item(0, 0)->text(), "Пётр");

  TImportWizardForm w3(&t, ImportOptions(), true, true);
  w3.show();
  DialogRecorder rec;
  chooseSource(w3, "format_csv", file("u32.csv"));
  // The refusal happens on Next from the first page, with one dialog.
  EXPECT_EQ(w3.currentId(), TImportWizardForm::SourcePage);
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_TRUE(rec.shown[0].text.contains("UTF-32")) << rec.shown[0].text.toStdString();
}

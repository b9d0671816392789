// The import and calculator commands of the main window: the wizard adds
// records to the open table and the status bar follows; a read-only table
// gets no wizard; a table with Cyrillic field names comes back whole through
// the wizard; the grid reads a table in the code page every other reader
// takes; the calculator opens with its title.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "components/QStrings.h"
#include "dbf_builder.h"
#include "editor_fixture.h"
#include "editor/AppFiles.h"
#include "editor/Modal.h"
#include "editor/Unit1.h"
#include "platform/AdsTable.h"
#include "platform/Calculator.h"
#include "platform/Dialogs.h"
#include "platform/DBGridEh.h"
#include "platform/Export.h"
#include "platform/ImportWizard.h"
#include "platform/cyrillic_table.h"
#include "engine/table.h"

namespace {

using Exchange = orvtest::EditorTest;

}  // namespace

TEST_F(Exchange, ImportAddsRecordsAndTheStatusBarFollows) {
  const QString p = plainTable("t.dbf");
  const QString csv = data.filePath("in.csv");
  {
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("ID;NAME\n4;DELTA\n5;EPSILON\n");
  }
  TForm1 f({p});
  ASSERT_TRUE(f.T1->Active());
  int shown = 0;
  orv::SetModalHook([&](QDialog& d) {
    ++shown;
    auto* w = qobject_cast<TImportWizardForm*>(&d);
    if (!w) return int(QDialog::Rejected);
    w->findChild<QRadioButton*>("format_csv")->setChecked(true);
    w->findChild<QLineEdit*>("fileName")->setText(csv);
    w->show();
    w->next();
    w->next();
    w->next();
    w->button(QWizard::FinishButton)->click();
    return w->result();
  });
  DialogRecorder rec;
  f.action("aImport")->trigger();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(f.T1->RecordCount(), 5);
  EXPECT_TRUE(f.panelText(1).endsWith(" из 5")) << f.panelText(1).toStdString();
}

TEST_F(Exchange, ReadOnlyTableGetsNoWizard) {
  const QString p = plainTable("ro.dbf");
  readOnly << p;
  DialogRecorder rec;
  TForm1 f({p});
  ASSERT_TRUE(f.T1->Active());
  int shown = 0;
  orv::SetModalHook([&](QDialog&) {
    ++shown;
    return int(QDialog::Rejected);
  });
  f.action("aImport")->trigger();  // the shortcut reaches it with the button disabled
  EXPECT_EQ(shown, 0);
  EXPECT_EQ(f.T1->RecordCount(), 3);
}

TEST_F(Exchange, CalculatorOpensWithItsTitle) {
  TForm1 f;
  QString title, result;
  orv::SetModalHook([&](QDialog& d) {
    auto* c = qobject_cast<TCalculatorForm*>(&d);
    if (!c) return int(QDialog::Rejected);
    title = c->windowTitle();
    c->show();
    QTest::keyClicks(c, "7*6=");
    result = c->displayText();
    return int(QDialog::Accepted);
  });
  f.action("eCalc")->trigger();
  EXPECT_EQ(title, QString::fromUtf8("Про") + QLatin1Char('c') + QString::fromUtf8("тенький калькулятор"));
  EXPECT_EQ(result, "42");
}

// A DOS table with Cyrillic field names, exported to CSV and imported back
// into an empty copy of itself through the wizard, driven by the keyboard and
// the mouse: the mapping page shows the names as the grid does, and every
// value comes back into its own field.
TEST_F(Exchange, CyrillicFieldNamesComeBackThroughTheWizard) {
  const QString src = data.filePath("src.dbf"), dst = data.filePath("dst.dbf"), csv = data.filePath("src.csv");
  ASSERT_TRUE(cyrtable::write(src));
  ASSERT_TRUE(cyrtable::write(dst, false));
  {
    auto t = dbf::Table::open(src.toStdString());
    orv::exp::Options o;
    o.format = orv::exp::Format::CSV;
    o.fileName = csv.toStdString();
    orv::exp::exportTable(*t, orv::exp::Rows::all(*t), o);
  }
  auto f = std::make_unique<TForm1>(QStringList{dst});
  ASSERT_TRUE(f->T1->Active());
  f->show();
  QApplication::setActiveWindow(f.get());
  f->Grid->setFocus();
  QApplication::processEvents();
  QStringList mapping;
  int shown = 0;
  orv::SetModalHook([&](QDialog& d) {
    auto* w = qobject_cast<TImportWizardForm*>(&d);
    if (!w) return int(QDialog::Rejected);
    ++shown;
    w->show();
    QTest::mouseClick(w->findChild<QRadioButton*>("format_csv"), Qt::LeftButton);
    auto* name = w->findChild<QLineEdit*>("fileName");
    QTest::mouseClick(name, Qt::LeftButton);
    // One key a character, with its text: the folder may have Cyrillic in it.
    for (QChar c : csv) {
      QTest::sendKeyEvent(QTest::Press, name, Qt::Key_unknown, QString(c), Qt::NoModifier);
      QTest::sendKeyEvent(QTest::Release, name, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    QTest::mouseClick(w->button(QWizard::NextButton), Qt::LeftButton);
    QTest::mouseClick(w->button(QWizard::NextButton), Qt::LeftButton);
    auto* map = w->findChild<QTableWidget*>("mapping");
    for (int r = 0; r < map->rowCount(); ++r)
      mapping << map->item(r, 0)->text() + " <- " + qobject_cast<QComboBox*>(map->cellWidget(r, 1))->currentText();
    QTest::mouseClick(w->button(QWizard::NextButton), Qt::LeftButton);
    QTest::mouseClick(w->button(QWizard::FinishButton), Qt::LeftButton);
    return w->result();
  });
  DialogRecorder rec;
  QTest::keyClick(f->Grid, Qt::Key_I, Qt::ControlModifier);
  ASSERT_EQ(shown, 1);
  EXPECT_EQ(mapping, (QStringList{"ИМЯ <- 1. ИМЯ", "ПРИМЕЧАНИЕ <- 2. ПРИМЕЧАНИЕ", "ЕД_ИЗМ <- 3. ЕД_ИЗМ",
                                  "СУММа <- 4. СУММа", "CODE <- 5. CODE"}));
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_EQ(rec.shown[0].text, "Добавлено записей: 3.");
  EXPECT_EQ(f->T1->RecordCount(), 3);
  f.reset();

  auto a = dbf::Table::open(src.toStdString()), b = dbf::Table::open(dst.toStdString());
  ASSERT_EQ(b->recordCount(), a->recordCount());
  for (uint32_t r = 1; r <= a->recordCount(); ++r) {
    a->goTo(r);
    b->goTo(r);
    for (size_t i = 0; i < a->fields().size(); ++i) EXPECT_EQ(b->getString(i), a->getString(i)) << r << " " << i;
  }
}

// The editor and every other reader take a table's code page by one rule:
// the grid shows the text as the import and the export read it.
TEST_F(Exchange, TheGridAndTheOtherReadersTakeOneCodePage) {
  auto table = [&](const char* name, uint8_t mark, const QByteArray& text) {
    testdbf::Layout s;
    s.fields = {{"NAME", 'C', 20}};
    for (int i = 0; i < 30; ++i) s.records.push_back(text.toStdString());
    QByteArray b = testdbf::build(s);
    b[29] = char(mark);
    return tableFile(name, b);
  };
  const QString word = QStringLiteral("Привет мир");
  const QByteArray win(QStringToBytes(word, QCodePage::Win1251).c_str()), dos(QStringToBytes(word, QCodePage::Dos866).c_str());
  for (const QString& p : {table("win.dbf", 0x00, win), table("dos.dbf", 0x00, dos), table("latin.dbf", 0x65, "ABC"),
                           table("dos_marked_win.dbf", 0xC9, dos)}) {
    SCOPED_TRACE(p.toStdString());
    TForm1 f({p});
    ASSERT_TRUE(f.T1->Active());
    EXPECT_EQ(f.T1->engineTable()->charType(), dbf::Table::open(p.toStdString())->charType());
    if (!p.endsWith("latin.dbf")) {
      EXPECT_EQ(f.T1->FieldByName("NAME")->Text(), word);
    }
  }
}

// Filters, sort, search, replace, constant and numbering through the main
// window's commands and their dialogs, on real table files. Each case
// checks the file afterwards: which records changed and which did not.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "components/ProgressCyl.h"
#include "components/QStrings.h"
#include "dbf_builder.h"
#include "editor_fixture.h"
#include "editor/AppFiles.h"
#include "editor/Modal.h"
#include "editor/Unit1.h"
#include "editor/Unit13.h"
#include "editor/Unit17.h"
#include "editor/Unit19.h"
#include "editor/Unit21.h"
#include "editor/Unit3.h"
#include "editor/Unit8.h"
#include "engine/table.h"
#include "platform/AdsTable.h"
#include "platform/DBGridEh.h"
#include "platform/Dialogs.h"

namespace {

using orvtest::sortBy;
using orvtest::viewOrder;

// Fixture for the tests below, which build a table file, open it in a TForm1, script the dialog a
// command opens through the modal hook, and then read the file back to check which records
// changed. The onDialog hook has to be installed before the command is triggered, because the
// command runs its dialog modally.
class FindReplace : public orvtest::EditorTest {
 protected:
  // NAME C(10), N N(5): one record per name, N = its record number.
  QString names(const char* file, const std::vector<std::string>& values, unsigned char version = 0x03) {
    // Each record is one fixed-width string: NAME padded with blanks to 10 characters, then the
    // 1-based position right-aligned in 5. For example, "ab" at index 0 becomes "ab        "
    // followed by "    1".
    testdbf::Layout s;
    s.version = version;
    s.fields = {{"NAME", 'C', 10}, {"N", 'N', 5}};
    for (size_t i = 0; i < values.size(); ++i) {
      std::string rec = values[i];
      // resize both pads short names and cuts names longer than the C(10) field.
      rec.resize(10, ' ');
      std::string n = std::to_string(i + 1);
      rec += std::string(5 - n.size(), ' ') + n;
      s.records.push_back(rec);
    }
    return table(file, s);
  }

  // The values of a field in record order, read from the file.
  static std::vector<std::string> column(const QString& path, const char* field) {
    // Opens a second, read-only dbf::Table on the path, so the values come from the file on disk
    // and not from the form's open dataset. The expectations compare against unpadded text, such
    // as "1" for a stored "    1".
    dbf::OpenOptions o;
    o.readOnly = true;
    auto t = dbf::Table::open(QFile::encodeName(path).toStdString(), o);
    std::vector<std::string> out;
    const size_t i = t->fieldIndexOrThrow(field);
    // Record numbers start at 1. The loop also visits records marked deleted, which is why the
    // deleted-record test still sees record 3.
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      t->goTo(r);
      out.push_back(t->getString(i));
    }
    return out;
  }

  // Puts the grid cursor on a record and a field.
  static void cellAt(TForm1& f, uint32_t recno, const char* field) {
    // GotoBookmark takes a physical record number. The grid column is the field index plus one, so
    // field 0 is grid column 1.
    f.T1->GotoBookmark(recno);
    f.Grid->SetCol(f.T1->FieldByName(QString::fromLatin1(field))->Index() + 1);
  }

  // Filters by a condition typed whole into the condition dialog.
  void filterBy(TForm1& f, const char* condition) {
    // The whole condition is typed into Str, and RbButton3 then applies it. The tests treat this
    // as the way to accept the condition dialog.
    onDialog<TForm3>([condition](TForm3& d) {
      d.Str->setEditText(QString::fromUtf8(condition));
      d.RbButton3->click();
    });
    f.action("aFiltr")->trigger();
  }

  // Answers the next dialog of type D with `drive`.
  template <class D>
  void onDialog(std::function<void(D&)> drive, int* seen = nullptr) {
    // The lambda copies drive and seen, so the hook outlives this call. It drives only dialogs of
    // type D and counts them in seen when one is given. Every other dialog passes through
    // untouched.
    orv::SetModalHook([drive, seen](QDialog& d) {
      if (auto* x = dynamic_cast<D*>(&d)) {
        if (seen) ++*seen;
        drive(*x);
      }
      // The hook returns the dialog's result as it stands after drive has run, and the modal call
      // reports that result to the command.
      return d.result();
    });
  }
};

// Builds n copies of one value. The runs below use it to make 99999-record tables.
std::vector<std::string> repeat(const std::string& v, size_t n) { return std::vector<std::string>(n, v); }

}  // namespace

// ---- Filter by value ------------------------------------------------------

TEST_F(FindReplace, ValueFilterKeepsExactlyTheCellsValue) {
  // Tricky cell values: a single quote, a wildcard-like "a*", a condition-like string, two empty
  // names (records 6 and 8), "Ivanov" twice (records 4 and 9) and "Ivanovich" as a longer prefix
  // match. Each case names the cell and the exact records the value filter must keep.
  const QString p = names("v.dbf", {"O'Brien", "a*", "abc", "Ivanov", "Ivanovich", "", "x' .OR. 'a'='a", "", "Ivanov"});
  DialogRecorder rec;
  TForm1 f({p});
  ASSERT_TRUE(f.T1->Active());
  const struct {
    uint32_t at;
    std::vector<uint32_t> shown;
  } cases[] = {
      {1, {1}}, {2, {2}}, {7, {7}}, {4, {4, 9}}, {6, {6, 8}},
  };
  // Each case toggles the value filter on at the cell and off again, so every case starts from an
  // unfiltered table.
  for (const auto& c : cases) {
    cellAt(f, c.at, "NAME");
    f.action("aFiltr1")->trigger();
    ASSERT_TRUE(f.T1->Filtered()) << c.at;
    std::vector<uint32_t> shown;
    // RecordAtRow maps a view row to its record number. For the cell of record 4 this yields {4,
    // 9}: "Ivanovich" at record 5 is not an exact match.
    for (uint64_t r = 0; r < f.T1->RowCount(); ++r) shown.push_back(f.T1->RecordAtRow(r));
    EXPECT_EQ(shown, c.shown) << "cell of record " << c.at;
    EXPECT_EQ(f.panelText(2), " Отфильтровано записей - " + QString::number(c.shown.size()));
    EXPECT_EQ(f.toolButton("btnFilZn")->text(), "Убрать фильтр");
    EXPECT_TRUE(f.toolButton("btnFilZn")->isChecked());
    EXPECT_TRUE(f.menuEntry("N62")->isChecked());
    // Off again: the cursor stays on the record it was on.
    f.action("aFiltr1")->trigger();
    EXPECT_FALSE(f.T1->Filtered());
    // After the value filter is switched off, panel 2 holds a single blank. The condition-filter
    // path below leaves it empty instead.
    EXPECT_EQ(f.panelText(2), " ");
    EXPECT_EQ(f.T1->GetBookmark(), c.at);
    EXPECT_FALSE(f.toolButton("btnFilZn")->isChecked());
  }
  // No case may raise a message box.
  EXPECT_TRUE(rec.shown.empty());
}

// ---- Filter by condition --------------------------------------------------

TEST_F(FindReplace, ConditionThatFailsOnOneRecordIsRefusedAndTheTableShownWhole) {
  // 6000 records with N = its record number, except record 4321, which holds 0. So 10/N fails only
  // at one record deep in the table.
  testdbf::Layout s;
  s.fields = {{"N", 'N', 5}};
  for (int i = 1; i <= 6000; ++i) {
    std::string n = i == 4321 ? "0" : std::to_string(i);
    s.records.push_back(std::string(5 - n.size(), ' ') + n);
  }
  const QString p = table("div.dbf", s);
  DialogRecorder rec;
  TForm1 f({p});
  // The condition has to be judged over every record. Failing at record 4321 refuses the whole
  // filter with one message and leaves all 6000 rows shown.
  filterBy(f, "10/N>1");
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_EQ(rec.shown[0].text, "Неверное условие фильтра");
  EXPECT_FALSE(f.T1->Filtered());
  EXPECT_EQ(f.T1->RowCount(), 6000u);
  EXPECT_EQ(f.toolButton("btnFiltr")->text(), "Фильтр");
  EXPECT_FALSE(f.toolButton("btnFiltr")->isChecked());
}

// Worked numbers: 10/N for N = 1..4 gives 10, 5, 3.33 and 2.5, all above 1, so the filter keeps
// every record. Setting record 2 to 0 makes 10/0 unjudgeable.
TEST_F(FindReplace, AnEditThatTheFilterCannotJudgeIsKeptAndTheFilterSwitchedOff) {
  // N = 1..4; 10/N>1 keeps them all until one N becomes 0.
  const QString p = names("edit.dbf", {"a", "b", "c", "d"});
  DialogRecorder rec;
  TForm1 f({p});
  filterBy(f, "10/N>1");
  ASSERT_TRUE(f.T1->Filtered());
  ASSERT_EQ(f.toolButton("btnFiltr")->text(), "Убрать");
  // Clears the record of messages so that only the message caused by the edit is counted.
  rec.shown.clear();
  cellAt(f, 2, "N");
  f.T1->Edit();
  f.T1->FieldByName("N")->SetText("0");
  // Character 13 is Enter, which posts the edit from the grid.
  f.GridKeyPress(QChar(13));
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_TRUE(rec.shown[0].text.contains("Фильтр снят")) << rec.shown[0].text.toStdString();
  EXPECT_EQ(column(p, "N")[1], "0");  // the edit is in the file
  EXPECT_FALSE(f.T1->Filtered());
  EXPECT_EQ(f.T1->RowCount(), 4u);
  EXPECT_EQ(f.toolButton("btnFiltr")->text(), "Фильтр");
  EXPECT_FALSE(f.toolButton("btnFiltr")->isChecked());
  // Panel 2 is an empty string here, not the single blank the value filter leaves.
  EXPECT_EQ(f.panelText(2), QString());
}

// "~" with value abc builds 'abc'$NAME. The second clause is joined by the "и" choice as .and.
// Only record 3 ("xabcx", N = 3) meets both parts: record 2 "abc" has N = 2.
TEST_F(FindReplace, ConditionDialogBuildsQuotedConditionsAndCountsWithTheFilter) {
  const QString p = names("c.dbf", {"O'Brien", "abc", "xabcx", "Ivanov"});
  DialogRecorder rec;
  TForm1 f({p});
  cellAt(f, 1, "NAME");
  // The dialog opens on the field under the cursor. Each RbButton1 click appends the clause built
  // from Pole, Usl and Znach to Str.
  onDialog<TForm3>([](TForm3& d) {
    EXPECT_EQ(d.Pole->currentText(), "NAME");  // the field under the cursor
    d.Usl->setEditText("~");
    d.Znach->setEditText("abc");
    d.RbButton1->click();
    d.Pole->setCurrentIndex(1);  // N
    d.Usl->setEditText(">");
    d.Znach->setEditText("2");
    d.Log->setCurrentText("и");
    d.RbButton1->click();
    EXPECT_EQ(d.Str->currentText(), "'abc'$NAME.and.N>2");
    d.RbButton3->click();
  });
  f.action("aFiltr")->trigger();
  EXPECT_TRUE(rec.shown.empty());
  ASSERT_TRUE(f.T1->Filtered());
  EXPECT_EQ(f.T1->RowCount(), 1u);
  EXPECT_EQ(f.panelText(2), " Отфильтровано записей - 1");
  EXPECT_EQ(f.toolButton("btnFiltr")->text(), "Убрать");
  EXPECT_TRUE(f.menuEntry("N61")->isChecked());
  // ConditionFilterText keeps the condition that was last applied.
  EXPECT_EQ(ConditionFilterText, "'abc'$NAME.and.N>2");

  // A condition no record meets: told so, and the table stays unfiltered.
  f.action("aFiltr")->trigger();  // off
  filterBy(f, "N>100");
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_EQ(rec.shown[0].text, "Нет записей, удовлетворяющих условиям фильтра");
  EXPECT_FALSE(f.T1->Filtered());
  EXPECT_EQ(f.toolButton("btnFiltr")->text(), "Фильтр");

  // A typed name that is no field never reaches the engine.
  onDialog<TForm3>([](TForm3& d) {
    d.Pole->setEditText("NOPE");
    d.Usl->setEditText("=");
    d.RbButton1->click();
    EXPECT_EQ(d.Str->currentText(), "");
    d.reject();
  });
  f.action("aFiltr")->trigger();
  ASSERT_EQ(rec.shown.size(), 2u);
  EXPECT_EQ(rec.shown[1].text, "В таблице нет поля \"NOPE\"");
}

// ---- Constant -------------------------------------------------------------

TEST_F(FindReplace, ConstantUnderAFilterThatExcludesTheNewValue) {
  // The value filter at record 1 keeps records 1, 3 and 5 (NAME = a). Writing z makes each of them
  // fail that filter as it is written.
  const QString p = names("k.dbf", {"a", "b", "a", "c", "a"});
  DialogRecorder rec;
  TForm1 f({p});
  cellAt(f, 1, "NAME");
  f.action("aFiltr1")->trigger();  // NAME = a
  ASSERT_EQ(f.T1->RowCount(), 3u);
  onDialog<TForm17>([](TForm17& d) {
    // The dialog's field caption names the type of the field under the cursor.
    EXPECT_EQ(d.cPole->title(), "Поле (тип данных - CHARACTER):");
    d.eMen->setText("z");
    d.btnFind->click();
  });
  f.action("actZam")->trigger();
  EXPECT_TRUE(rec.shown.empty());
  // Every record of the view got the value, none twice, none outside it.
  EXPECT_EQ(column(p, "NAME"), (std::vector<std::string>{"z", "b", "z", "c", "z"}));
}

// Each case must produce exactly one message and keep the dialog open, with the run button still
// enabled. The message text is checked only for the non-numeric input.
TEST_F(FindReplace, ConstantRefusalsChangeNothing) {
  const QString p = names("r.dbf", {"one", "two", "three"});
  TForm1 f({p});
  const struct {
    const char* field;
    const char* text;
    const char* message;
  } cases[] = {
      {"NAME", "abcdefghijk", nullptr},        // longer than C(10)
      {"N", "12a", "Вы ввели не числовое значение!!!"},
      {"N", "123456", nullptr},                // wider than N(5)
      {"NAME", "日", nullptr},                 // not in the table's code page
  };
  for (const auto& c : cases) {
    // A fresh recorder per case, so each case counts only its own messages.
    DialogRecorder rec;
    cellAt(f, 1, c.field);
    bool open = false;
    onDialog<TForm17>([&](TForm17& d) {
      d.eMen->setText(QString::fromUtf8(c.text));
      d.btnFind->click();
      // This is read right after the click: the dialog has not been accepted, and its button can
      // still be used.
      open = d.result() != QDialog::Accepted && d.btnFind->isEnabled();
    });
    f.action("actZam")->trigger();
    ASSERT_EQ(rec.shown.size(), 1u) << c.text;
    if (c.message) {
      EXPECT_EQ(rec.shown[0].text, QString::fromUtf8(c.message));
    }
    EXPECT_TRUE(open) << c.text;
  }
  // No case may write anything, so both columns still hold the original values.
  EXPECT_EQ(column(p, "NAME"), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(column(p, "N"), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(FindReplace, EscAndASecondRunAreRefusedWhileTheConstantIsWritten) {
  // 99999 records keep the run going long enough for the zero-delay timer to fire while it is
  // still writing. stillRunning confirms that the timer did fire mid-run.
  const QString p = names("big.dbf", repeat("x", 99999));
  DialogRecorder rec;
  TForm1 f({p});
  cellAt(f, 1, "NAME");
  bool triedDuringRun = false, stillRunning = false;
  onDialog<TForm17>([&](TForm17& d) {
    d.eMen->setText("y");
    // This fires from the event loop during the run and tries every way to end it or start it
    // again. The run must ignore them all and still finish accepted.
    QTimer::singleShot(0, &d, [&] {
      triedDuringRun = true;
      stillRunning = d.running();
      d.reject();          // Esc
      d.close();           // the close box
      d.btnFindClick();    // Enter in the value box
    });
    d.btnFind->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
  });
  f.action("actZam")->trigger();
  EXPECT_TRUE(triedDuringRun);
  EXPECT_TRUE(stillRunning);
  EXPECT_TRUE(rec.shown.empty());
  const auto v = column(p, "NAME");
  // Every record gets the constant exactly once, even after the interruption attempts.
  EXPECT_EQ(std::count(v.begin(), v.end(), "y"), 99999);
}

TEST_F(FindReplace, ReplaceAndNumberingCannotBeClosedOrRestartedWhileTheyWrite) {
  const QString p = names("big2.dbf", repeat("x", 99999));
  DialogRecorder rec;
  TForm1 f({p});
  bool replaceTried = false, numberTried = false;
  cellAt(f, 1, "NAME");
  // Same pattern as the constant test, for replace (TForm8, started by RbButton3) and for
  // numbering (TForm21). Each records whether it was still running when the timer fired.
  onDialog<TForm8>([&](TForm8& d) {
    d.P1->setEditText("x");
    d.P2->setEditText("y");
    QTimer::singleShot(0, &d, [&] {
      replaceTried = d.running();
      d.reject();
      d.close();
      d.BI_GradientButton1Click();
    });
    d.RbButton3->click();
  });
  f.action("Replace")->trigger();
  // Numbering goes to the N field from record 1, after the replace has finished.
  cellAt(f, 1, "N");
  onDialog<TForm21>([&](TForm21& d) {
    d.eMen->setText("1");
    QTimer::singleShot(0, &d, [&] {
      numberTried = d.running();
      d.reject();
      d.btnFindClick();
    });
    d.btnFind->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
  });
  f.menuEntry("MenuInc")->trigger();
  EXPECT_TRUE(replaceTried);
  EXPECT_TRUE(numberTried);
  // The replace reports its summary. The numbering run adds no message, so exactly one message is
  // recorded.
  ASSERT_EQ(rec.shown.size(), 1u);  // the replace summary only
  EXPECT_EQ(rec.shown[0].text, "Всего замен произведено - 99999");
  const auto names = column(p, "NAME");
  EXPECT_EQ(std::count(names.begin(), names.end(), "y"), 99999);
  const auto n = column(p, "N");
  // Numbering from 1 upward over 99999 records puts 1 in the first record and 99999 in the last.
  EXPECT_EQ(n.front(), "1");
  EXPECT_EQ(n.back(), "99999");
}

// N(6) holds 12, 120 and 77. The D field stores yyyymmdd, and replace works on the text the date
// is shown as, such as "01.02.2003".
TEST_F(FindReplace, ReplaceInNumbersAndDatesGoesThroughTheirText) {
  testdbf::Layout s;
  s.fields = {{"N", 'N', 6}, {"D", 'D', 8}};
  s.records = {"    12" "20030201", "   120" "20040201", "    77" "20030301"};
  const QString p = table("nd.dbf", s);
  DialogRecorder rec;
  TForm1 f({p});
  const struct {
    const char* field;
    const char* find;
    const char* repl;
    std::vector<std::string> after;
    bool throughAll;  // the run visits every record
  } cases[] = {
      {"N", "12", "9", {"9", "90", "77"}, true},
      {"D", "2003", "2005", {"20050201", "20040201", "20050301"}, true},
      {"D", ".02.", ".13.", {"20050201", "20040201", "20050301"}, false},  // no 13th month: stops, nothing written
  };
  for (const auto& c : cases) {
    cellAt(f, 1, c.field);
    QString barText;
    onDialog<TForm8>([&](TForm8& d) {
      d.P1->setEditText(c.find);
      d.P2->setEditText(c.repl);
      d.RbButton3->click();
      // Read after RbButton3 returns, so this is the bar's text at the end of the run.
      barText = d.Pr1->model().shownText();
    });
    f.action("Replace")->trigger();
    EXPECT_EQ(column(p, c.field), c.after) << c.field << " " << c.find;
    // A run through every record ends with the bar's word in Russian.
    if (c.throughAll) {
      EXPECT_EQ(barText, "Все");
    }
  }
  // The last message is the summary, so the refusal of ".13." (month 13 in "01.13.2005") is the
  // second to last.
  EXPECT_TRUE(rec.shown[rec.shown.size() - 2].text.startsWith("Не могу заменить данные в строке 01.02.2005!!!"));
}

// A replaced number with more decimals than the field keeps is refused at
// its record, never rounded: the records before it keep their new values,
// the message names the record and why, the summary counts what changed.
TEST_F(FindReplace, ReplaceRefusesANumberTheFieldWouldRound) {
  // Worked numbers for N(10,2). "10.00" with "0.00" replaced by "0.005" becomes "10.005", which
  // has three decimals, so record 1 is refused and 0 replacements are counted. "1.20" with "2"
  // replaced by "25" becomes "1.250", which fits; "1.22" then becomes "1.2525" and stops the run,
  // so record 3 is never reached. "1.2000" equals 1.20 and is counted.
  const struct {
    const char* name;
    std::vector<std::string> values;
    const char* find;
    const char* repl;
    std::vector<std::string> after;
    const char* failure;  // start of the refusal, nullptr: none
    const char* summary;
  } cases[] = {
      {"rounded", {"10.00", "20.00"}, "0.00", "0.005", {"10.00", "20.00"},
       "Не могу заменить данные в строке 10.00!!!\nЗапись 1: Значение \"10.005\" не помещается в поле AMOUNT (N, 10, 2).",
       "Всего замен произведено - 0"},
      {"after one", {"1.20", "1.22", "2.00"}, "2", "25", {"1.25", "1.22", "2.00"},
       "Не могу заменить данные в строке 1.22!!!\nЗапись 2: Значение \"1.2525\" не помещается в поле AMOUNT (N, 10, 2).",
       "Всего замен произведено - 1"},
      {"trailing zeros", {"1.20", "3.00"}, "1.20", "1.2000", {"1.20", "3.00"}, nullptr,
       "Всего замен произведено - 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testdbf::Layout s;
    s.fields = {{"AMOUNT", 'N', 10}};
    for (const std::string& v : c.values) s.records.push_back(std::string(10 - v.size(), ' ') + v);
    QByteArray bytes = testdbf::build(s);
    // Field descriptors start at byte 32 of a DBF header, and byte 17 of a descriptor is the
    // decimal count. This turns the built N(10) into N(10,2).
    bytes[32 + 17] = 2;  // N(10,2)
    const QString p = tableFile((std::string(c.name) + ".dbf").c_str(), bytes);
    DialogRecorder rec;
    TForm1 f({p});
    cellAt(f, 1, "AMOUNT");
    onDialog<TForm8>([&](TForm8& d) {
      d.P1->setEditText(c.find);
      d.P2->setEditText(c.repl);
      d.RbButton3->click();
    });
    f.action("Replace")->trigger();
    // With a refusal there are two messages, the refusal and then the summary. Without one, only
    // the summary.
    ASSERT_EQ(rec.shown.size(), c.failure ? 2u : 1u);
    if (c.failure) {
      EXPECT_EQ(rec.shown[0].text, QString::fromUtf8(c.failure));
    }
    EXPECT_EQ(rec.shown.back().text, QString::fromUtf8(c.summary));
    EXPECT_EQ(column(p, "AMOUNT"), c.after);
  }
}

// ---- Numbering ------------------------------------------------------------

TEST_F(FindReplace, NumberingUnderAnIndexOnTheNumberedField) {
  // N runs 1..8; the index on N puts them in that order, and each new
  // number moves its record to the end of the order as it is written.
  const QString p = names("n.dbf", {"a", "b", "c", "d", "e", "f", "g", "h"}, 0x03);
  DialogRecorder rec;
  TForm1 f({p});
  // Selects N, adds it to the sort list with btnFindClick, and confirms with RbButton5Click, so
  // the view is indexed on the field being numbered.
  onDialog<TForm19>([](TForm19& d) {
    d.Polebd->item(1)->setSelected(true);  // N
    d.btnFindClick();
    d.RbButton5Click();
  });
  f.action("sortAsc")->trigger();
  ASSERT_EQ(f.toolButton("btnSort")->text(), "Убрать");
  cellAt(f, 1, "N");
  onDialog<TForm21>([](TForm21& d) {
    d.eMen->setText("100");
    d.btnFind->click();
  });
  f.menuEntry("MenuInc")->trigger();
  EXPECT_TRUE(rec.shown.empty());
  // Even though each write moves its record to the end of the index order, each record is numbered
  // exactly once, in its starting order: record 1 gets 100 and record 8 gets 107.
  EXPECT_EQ(column(p, "N"), (std::vector<std::string>{"100", "101", "102", "103", "104", "105", "106", "107"}));
}

TEST_F(FindReplace, NumberingThatWouldNotFitWritesNothing) {
  const QString p = names("n3.dbf", {"a", "b", "c"});
  const struct {
    const char* field;
    const char* start;
    bool down;
  } cases[] = {
      {"N", "99998", false},   // 100000 needs six places of N(5)
      {"N", "-9998", true},    // -10000 too
      {"N", "12a", false},
      {"NAME", "9999999998", false},  // "10000000000" is longer than C(10)
  };
  TForm1 f({p});
  for (const auto& c : cases) {
    DialogRecorder rec;
    cellAt(f, 1, c.field);
    onDialog<TForm21>([&](TForm21& d) {
      d.eMen->setText(c.start);
      d.cDes->setChecked(c.down);
      d.btnFind->click();
    });
    f.menuEntry("MenuInc")->trigger();
    // Each case produces exactly one message.
    EXPECT_EQ(rec.shown.size(), 1u) << c.start;
  }
  EXPECT_EQ(column(p, "N"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(column(p, "NAME"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(FindReplace, NumberingDownOnACharacterField) {
  const QString p = names("nd.dbf", {"a", "b", "c"});
  DialogRecorder rec;
  TForm1 f({p});
  cellAt(f, 1, "NAME");
  onDialog<TForm21>([](TForm21& d) {
    d.eMen->setText("5");
    d.cDes->setChecked(true);
    d.btnFind->click();
  });
  f.menuEntry("MenuInc")->trigger();
  // Counting down from 5 writes the numbers as text into the C field: 5, 4, 3.
  EXPECT_EQ(column(p, "NAME"), (std::vector<std::string>{"5", "4", "3"}));
}

// ---- Replace --------------------------------------------------------------

TEST_F(FindReplace, ReplaceSkipsHiddenDeletedRecordsAndVisitsTheLastOnce) {
  const QString p = names("d.dbf", {"d", "xd", "d", "d"});
  {
    // The table is opened in its own scope so that it is closed again before the form opens the
    // file.
    dbf::OpenOptions o;
    auto t = dbf::Table::open(QFile::encodeName(p).toStdString(), o);
    t->setDeleted(3, true);
  }
  DialogRecorder rec;
  TForm1 f({p});
  // Hiding deleted records leaves 3 rows: records 1, 2 and 4.
  f.AdsSet->SetShowDeleted(false);
  ASSERT_EQ(f.T1->RowCount(), 3u);
  cellAt(f, 1, "NAME");
  onDialog<TForm8>([](TForm8& d) {
    d.P1->setEditText("d");
    d.P2->setEditText("dd");
    d.RbButton3->click();
    // The dialog's counter says 3 records were changed.
    EXPECT_EQ(d.eZam->text(), "Заменил записей - 3");
  });
  f.action("Replace")->trigger();
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_EQ(rec.shown[0].text, "Всего замен произведено - 3");
  // Record 3 is deleted and hidden, so it keeps "d". Record 4, the last, ends as "dd" and not
  // "dddd", which shows it was visited once.
  EXPECT_EQ(column(p, "NAME"), (std::vector<std::string>{"dd", "xdd", "d", "dd"}));
}

TEST_F(FindReplace, ReplaceUnderAFilterChangesExactlyTheViewsMatches) {
  const QString p = names("f.dbf", {"ab", "cab", "ab", "zz", "ab"});
  DialogRecorder rec;
  TForm1 f({p});
  cellAt(f, 1, "NAME");
  // The value filter keeps records 1, 3 and 5. Record 2, "cab", contains b but is outside the
  // view.
  f.action("aFiltr1")->trigger();  // NAME is exactly "ab"
  onDialog<TForm8>([](TForm8& d) {
    d.P1->setEditText("b");
    d.P2->setEditText("B");
    d.RbButton3->click();
  });
  f.action("Replace")->trigger();
  EXPECT_EQ(column(p, "NAME"), (std::vector<std::string>{"aB", "cab", "aB", "zz", "aB"}));
}

TEST_F(FindReplace, ReplaceThatDoesNotFitStopsAtThatRecordWithNothingCut) {
  // Worked numbers: "abc" becomes "abcc" (4 characters). "abcdefghij" would become 11 characters,
  // more than C(10), so the run stops there without cutting the text, and record 3 is never
  // reached.
  const QString p = names("long.dbf", {"abc", "abcdefghij", "abc"});
  DialogRecorder rec;
  TForm1 f({p});
  cellAt(f, 1, "NAME");
  onDialog<TForm8>([](TForm8& d) {
    d.P1->setEditText("c");
    d.P2->setEditText("cc");
    d.RbButton3->click();
  });
  f.action("Replace")->trigger();
  ASSERT_EQ(rec.shown.size(), 2u);
  EXPECT_TRUE(rec.shown[0].text.startsWith("Не могу заменить данные в строке abcdefghij!!!"));
  EXPECT_TRUE(rec.shown[0].text.contains("Запись 2"));
  EXPECT_EQ(rec.shown[1].text, "Всего замен произведено - 1");
  EXPECT_EQ(column(p, "NAME"), (std::vector<std::string>{"abcc", "abcdefghij", "abc"}));
  // The dataset is back in browse state, with no edit left pending from the refused record.
  EXPECT_EQ(f.T1->State(), dsBrowse);
}

// ---- DOS page text --------------------------------------------------------

TEST_F(FindReplace, CaseFoldAndForeignCharactersOnADosPageTable) {
  testdbf::Layout s;
  s.version = 0x03;
  s.fields = {{"NAME", 'C', 10}};
  // Records are stored as code page 866 bytes. A built DBF has no marker saying this, so the
  // form's char type is set to OEM by hand, and Refresh rereads the records with that setting.
  for (const char* v : {"АБВ", "где", "Абв", "жзи"}) s.records.push_back(QStringToBytes(QString::fromUtf8(v), QCodePage::Dos866));
  const QString p = table("dos.dbf", s);
  DialogRecorder rec;
  TForm1 f({p});
  f.T1->AdsTableOptions.AdsCharType = OEM;
  f.T1->Refresh();
  cellAt(f, 2, "NAME");
  // Two searches for lower-case "абв" end on record 3, which is stored as "Абв". After a hit the
  // button reads "Дальше", and the next click continues from the match.
  onDialog<TForm13>([](TForm13& d) {
    d.sFind->setEditText("абв");
    d.btnFindClick();
    EXPECT_EQ(d.btnFind->text(), "Дальше");
    d.btnFindClick();
    d.accept();
  });
  f.action("Search")->trigger();
  EXPECT_EQ(f.T1->GetBookmark(), 3u);  // the second match

  onDialog<TForm8>([](TForm8& d) {
    d.P1->setEditText("абв");
    d.P2->setEditText("ок");
    d.Ch1->setChecked(true);
    d.RbButton3->click();
  });
  f.action("Replace")->trigger();
  // Builds the expected stored bytes of a string in code page 866.
  auto dos = [](const char* v) { return QStringToBytes(QString::fromUtf8(v), QCodePage::Dos866); };
  // Both "АБВ" and "Абв" were replaced with "ок", and records 2 and 4 are unchanged.
  EXPECT_EQ(column(p, "NAME"), (std::vector<std::string>{dos("ок"), dos("где"), dos("ок"), dos("жзи")}));

  // "€" has no place in the DOS page: refused, never written as "?".
  const size_t before = rec.shown.size();
  onDialog<TForm8>([](TForm8& d) {
    d.P1->setEditText("ок");
    d.P2->setEditText("€");
    d.RbButton3->click();
  });
  f.action("Replace")->trigger();
  ASSERT_EQ(rec.shown.size(), before + 1);
  EXPECT_TRUE(rec.shown.back().text.contains("€"));
  EXPECT_EQ(column(p, "NAME")[0], dos("ок"));
}

// ---- Search ---------------------------------------------------------------

TEST_F(FindReplace, SearchStepsAndReturnsToTheStartWhenNothingMatched) {
  const QString p = names("s.dbf", {"abc", "x", "ABC", "y"});
  DialogRecorder rec;
  TForm1 f({p});
  // The search starts from record 2. A search with no match must put the cursor back there.
  cellAt(f, 2, "NAME");
  onDialog<TForm13>([](TForm13& d) {
    d.sFind->setEditText("zzz");
    d.btnFindClick();
    // After a search that finds nothing, the button reads "Поиск" again and is disabled.
    EXPECT_EQ(d.btnFind->text(), "Поиск");
    EXPECT_FALSE(d.btnFind->isEnabled());
    d.reject();
  });
  f.action("Search")->trigger();
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_EQ(rec.shown[0].text, "Поиск завершен. Совпадений не найдено.");
  EXPECT_EQ(rec.shown[0].caption, "Все");
  EXPECT_EQ(f.T1->GetBookmark(), 2u);  // back where it started

  onDialog<TForm13>([](TForm13& d) {
    d.sFind->setEditText("abc");
    // With cReg set, "abc" matches only record 1, because "ABC" at record 3 differs in case. The
    // second click therefore ends the search.
    d.cReg->setChecked(true);
    d.btnFindClick();
    d.btnFindClick();  // no second exact match
    d.reject();
  });
  f.action("Search")->trigger();
  ASSERT_EQ(rec.shown.size(), 2u);
  EXPECT_EQ(rec.shown[1].text, "Поиск завершен");
  EXPECT_EQ(f.T1->GetBookmark(), 4u);  // the last record after an end of search
}

// ---- Sort -----------------------------------------------------------------

TEST_F(FindReplace, SortByTwoFieldsOnEveryTableKindAndBackToNaturalOrder) {
  // FoxPro/dBase (CDX), Clipper (NTX) and Visual FoxPro.
  for (unsigned char version : {0x03, 0x83, 0x30}) {
    // The number in the file name is the version byte as decimal, which gives one file per table
    // kind.
    const QString p = names(("sort" + std::to_string(version) + ".dbf").c_str(), {"b", "a", "b", "a"}, version);
    testdbf::Layout s;
    DialogRecorder rec;
    TForm1 f({p});
    ASSERT_TRUE(f.T1->Active());
    onDialog<TForm19>([](TForm19& d) {
      // Selects both fields and adds them. The second btnFindClick must not add duplicates.
      // prizSort checked gives the descending order.
      d.Polebd->item(0)->setSelected(true);
      d.Polebd->item(1)->setSelected(true);
      d.btnFindClick();
      d.btnFindClick();  // added once only
      EXPECT_EQ(d.sPole->count(), 2);
      d.prizSort->setChecked(true);
      d.RbButton5Click();
    });
    f.action("sortAsc")->trigger();
    EXPECT_TRUE(rec.shown.empty()) << (rec.shown.empty() ? QString() : rec.shown[0].text).toStdString();
    ASSERT_EQ(f.toolButton("btnSort")->text(), "Убрать") << int(version);
    EXPECT_TRUE(f.toolButton("btnSort")->isChecked());
    std::vector<uint32_t> order;
    for (uint64_t r = 0; r < f.T1->RowCount(); ++r) order.push_back(f.T1->RecordAtRow(r));
    // Worked order: NAME descending puts the b records (1, 3) before the a records (2, 4), and N
    // descending within each gives 3, 1, 4, 2.
    EXPECT_EQ(order, (std::vector<uint32_t>{3, 1, 4, 2})) << int(version);  // descending
    // The sort index is the only file in the temp dir. Its extension follows the table kind, and
    // TableType has to match that kind.
    const QStringList left = QDir(f.tempDir()).entryList(QDir::Files);
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left[0].endsWith(version == 0x83 ? ".ntx" : ".cdx")) << left[0].toStdString();
    EXPECT_EQ(f.T1->TableType(), version == 0x83 ? ttAdsNTX : version == 0x30 ? ttAdsVFP : ttAdsCDX);

    // Triggering sort again removes it: the button text goes back to "Сортировка", record 1 is on
    // top and the temp index file is gone.
    f.action("sortAsc")->trigger();
    EXPECT_EQ(f.toolButton("btnSort")->text(), "Сортировка");
    EXPECT_EQ(f.T1->RecordAtRow(0), 1u);
    EXPECT_TRUE(QDir(f.tempDir()).entryList(QDir::Files).isEmpty());
    // The removed index is no longer the table's: the table reopens without it.
    EXPECT_EQ(f.T1->IndexFiles().Count(), 0);
    EXPECT_TRUE(f.ExclusiveReopen());
    EXPECT_TRUE(f.SharedReopen());
    EXPECT_TRUE(f.T1->Active());

    // No field chosen: the switch stays off.
    SortExpression.clear();
    onDialog<TForm19>([](TForm19& d) { d.RbButton5Click(); });
    f.action("sortAsc")->trigger();
    EXPECT_EQ(f.toolButton("btnSort")->text(), "Сортировка");
    EXPECT_FALSE(f.toolButton("btnSort")->isChecked());
  }
}

TEST_F(FindReplace, TextAndNumberSortOrdersTheNumbersByValueSignIncluded) {
  // -59314.91 came after 860911.95 when the number was joined as plain STR
  // text: "-" sorts after a blank. Every number type of every table kind.
  const double values[] = {860911, -59314.91, 0, -7.5, 12.25, -860911.95, 9, 10};
  const std::vector<uint32_t> ascending = {6, 2, 4, 3, 7, 8, 5, 1};
  const struct {
    dbf::TableKind kind;
    char type;
    uint32_t length;
    uint8_t decimals;
  } cases[] = {
      {dbf::TableKind::CDX, 'N', 10, 2}, {dbf::TableKind::NTX, 'N', 10, 2}, {dbf::TableKind::VFP, 'N', 10, 2},
      {dbf::TableKind::CDX, 'F', 12, 2}, {dbf::TableKind::VFP, 'I', 4, 0},  {dbf::TableKind::VFP, 'Y', 8, 4},
      {dbf::TableKind::VFP, 'B', 8, 2},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("kind ") + std::to_string(int(c.kind)) + " type " + c.type);
    // One file per case, num0.dbf to num6.dbf, under the fixture's data directory.
    const std::string path = QFile::encodeName(data.filePath(QStringLiteral("num%1.dbf").arg(n++))).toStdString();
    dbf::FieldDef name{"NAME", 'C', 0, 4}, amount{"AMOUNT", c.type, 0, c.length, c.decimals};
    dbf::Table::create(path, c.kind, {name, amount}, dbf::CharType::ANSI);
    {
      auto t = dbf::Table::open(path);
      for (double v : values) {
        t->appendBlank();
        // NAME is the same in every record, so the sort on fields 0 and 1 is decided by the number
        // alone.
        t->setString(0, "same");
        t->setDouble(1, c.type == 'I' ? std::trunc(v) : v);
        t->post();
      }
    }
    DialogRecorder rec;
    TForm1 f({QFile::decodeName(path.c_str())});
    ASSERT_TRUE(f.T1->Active());
    for (bool descending : {false, true}) {
      // Each direction is checked on a fresh sort and then switched off, so the descending pass
      // does not build on the ascending index.
      sortBy(f, {0, 1}, descending);
      for (const auto& m : rec.shown) ADD_FAILURE() << m.text.toStdString();
      ASSERT_EQ(f.toolButton("btnSort")->text(), "Убрать");
      std::vector<uint32_t> want = ascending;
      if (descending) std::reverse(want.begin(), want.end());
      EXPECT_EQ(viewOrder(f), want) << (descending ? "descending" : "ascending");
      f.action("sortAsc")->trigger();
    }
  }
}

TEST_F(FindReplace, ASortEndsWithItsTable) {
  // Opening another table used to keep the temporary index: a table of other
  // fields failed to open (and so did every later one), a table of the same
  // fields was silently shown in the old order.
  const QString first = names("first.dbf", {"b", "a", "c"});
  const QString same = names("same.dbf", {"z", "y", "x"});
  testdbf::Layout o;
  o.fields = {{"ID", 'N', 5}, {"CITY", 'C', 8}};
  o.records = {"    2Tver", "    1Omsk"};
  const QString other = table("other.dbf", o);

  using Opener = std::function<void(TForm1&, const QString&)>;
  // Four ways of moving to another file. Each must drop the sort of the table being left.
  const std::pair<const char*, Opener> openers[] = {
      {"Open command",
       [](TForm1& f, const QString& p) {
         CurrentFileName = p;
         f.action("OpenFile")->trigger();
       }},
      {"recent entry",
       [](TForm1& f, const QString& p) {
         f.filetomenu(p);
         // The recent-file menu entry is found by its text, which is the full path.
         for (QAction* e : f.N10->actions())
           if (e->text() == p) return e->trigger();
         ADD_FAILURE() << "no recent entry " << p.toStdString();
       }},
      {"file browser",
       [](TForm1& f, const QString& p) {
         f.moveBrowserTo(QFileInfo(p).absolutePath());
         const auto items = f.Sp2->findItems(QFileInfo(p).fileName(), Qt::MatchExactly);
         // Returns void through a comma expression so that the lambda still has one return type
         // after ADD_FAILURE.
         if (items.isEmpty()) return ADD_FAILURE() << "not listed " << p.toStdString(), void();
         f.Sp2->setCurrentItem(items[0]);
         QTest::keyClick(f.Sp2, Qt::Key_Return);
       }},
      {"Close, then Open",
       [](TForm1& f, const QString& p) {
         f.action("CloseAll")->trigger();
         // Closing alone must already clear the sort switch and the temp dir.
         EXPECT_EQ(f.toolButton("btnSort")->text(), "Сортировка");
         EXPECT_TRUE(QDir(f.tempDir()).entryList(QDir::Files).isEmpty());
         CurrentFileName = p;
         f.action("OpenFile")->trigger();
       }},
  };
  for (const auto& [how, open] : openers) {
    SCOPED_TRACE(how);
    DialogRecorder rec;
    TForm1 f({first});
    // Sorts the current table on field 0, checks that the order really changed, opens next, and
    // then requires that it opened with no messages, no sort state, no index files and its records
    // in natural order.
    const auto sortedAndOpen = [&](const QString& next, const std::vector<uint32_t>& natural) {
      sortBy(f, {0});
      ASSERT_EQ(f.toolButton("btnSort")->text(), "Убрать");
      ASSERT_NE(viewOrder(f), natural);
      open(f, next);
      for (const auto& m : rec.shown) ADD_FAILURE() << m.text.toStdString();
      ASSERT_TRUE(f.T1->Active()) << next.toStdString();
      EXPECT_EQ(f.windowTitle(), "Орвента - " + next);
      EXPECT_EQ(f.toolButton("btnSort")->text(), "Сортировка");
      EXPECT_FALSE(f.toolButton("btnSort")->isChecked());
      EXPECT_TRUE(f.T1->IndexName().isEmpty());
      EXPECT_EQ(f.T1->IndexFiles().Count(), 0);
      EXPECT_TRUE(QDir(f.tempDir()).entryList(QDir::Files).isEmpty());
      EXPECT_EQ(viewOrder(f), natural);
    };
    // The sequence covers a table with other fields, a return to the first file, a table with the
    // same fields, and the same file reopened.
    sortedAndOpen(other, {1, 2});
    open(f, first);
    ASSERT_TRUE(f.T1->Active());
    EXPECT_EQ(viewOrder(f), (std::vector<uint32_t>{1, 2, 3}));
    sortedAndOpen(same, {1, 2, 3});
    sortedAndOpen(first, {1, 2, 3});  // the same file again
  }
}

TEST_F(FindReplace, RecordPanelUnderAFilterAndASortCountsTheView) {
  // x at records 1, 3, 6 and 8 of 10.
  const QString p = names("pos.dbf", {"x", "y", "x", "y", "y", "x", "y", "x", "y", "y"});
  DialogRecorder rec;
  TForm1 f({p});
  // Panel 1 shows the position within the current view and the size of that view.
  EXPECT_EQ(f.panelText(1), " Запись 1 из 10");
  filterBy(f, "NAME='x'");
  EXPECT_EQ(f.panelText(2), " Отфильтровано записей - 4");
  EXPECT_EQ(f.panelText(1), " Запись 1 из 4");
  // Record 8 is the last x, so it is the fourth of the four filtered records.
  f.T1->Last();
  EXPECT_EQ(f.panelText(1), " Запись 4 из 4");  // record 8, the fourth of the view
  // The cursor stays on record 8, which the descending sort on N puts first in the view.
  sortBy(f, {1}, true);  // N descending: record 8 first
  EXPECT_EQ(f.T1->AdsGetRecordNum(), 8u);
  EXPECT_EQ(f.panelText(1), " Запись 1 из 4");
  f.T1->Last();
  EXPECT_EQ(f.panelText(1), " Запись 4 из 4");
  // Sort off first, then filter off. After that, Last is the 10th of 10 records.
  f.action("sortAsc")->trigger();
  f.action("aFiltr")->trigger();  // filter off: the whole table again
  EXPECT_EQ(f.panelText(2), "");
  f.T1->Last();
  EXPECT_EQ(f.panelText(1), " Запись 10 из 10");
  for (const auto& m : rec.shown) ADD_FAILURE() << m.text.toStdString();
}

TEST_F(FindReplace, RunsThatEmptyTheFilteredViewLeaveNoOldCounts) {
  const std::pair<const char*, std::function<void(TForm1&)>> runs[] = {
      {"replace",
       [this](TForm1& f) {
         onDialog<TForm8>([](TForm8& d) {
           d.show();
           d.P1->setEditText("x");
           d.P2->setEditText("z");
           d.RbButton3->click();
           // The bar shows the run: it has room in the dialog's fixed size.
           EXPECT_TRUE(d.Pr1->isVisibleTo(&d));
           EXPECT_GE(d.Pr1->height(), d.Pr1->sizeHint().height());
         });
         f.action("Replace")->trigger();
       }},
      {"constant",
       [this](TForm1& f) {
         onDialog<TForm17>([](TForm17& d) {
           d.eMen->setText("z");
           d.btnFind->click();
         });
         f.action("actZam")->trigger();
       }},
  };
  for (const auto& [what, run] : runs) {
    SCOPED_TRACE(what);
    const QString p = names((std::string(what) + ".dbf").c_str(), {"x", "y", "x"});
    DialogRecorder rec;
    TForm1 f({p});
    // The filter keeps records 1 and 3. Both become z, so the view ends empty and both panels must
    // show 0.
    filterBy(f, "NAME='x'");
    ASSERT_EQ(f.panelText(2), " Отфильтровано записей - 2");
    cellAt(f, 3, "NAME");
    run(f);
    EXPECT_EQ(column(p, "NAME"), (std::vector<std::string>{"z", "y", "z"}));
    EXPECT_EQ(f.panelText(2), " Отфильтровано записей - 0");
    EXPECT_EQ(f.panelText(1), " Запись 0 из 0");
  }
}

TEST_F(FindReplace, TextTypedIntoTheDialogBoxesStaysAsTyped) {
  // Each box offers a longer text that begins with what is typed; a
  // completer used to take it silently (">" became ">=", "abc" the older "abcdef").
  const QString p = names("typed.dbf", {"abc", "abcdef"});
  DialogRecorder rec;
  TForm1 f({p});
  cellAt(f, 1, "N");
  // Shows the dialog, clears the box and types the text key by key, so that any completer gets its
  // chance. It returns what the box then holds.
  const auto typeInto = [](QDialog& d, QComboBox* box, const QString& text) {
    d.show();
    box->setFocus();
    box->clearEditText();
    QTest::keyClicks(box->lineEdit(), text);
    return box->currentText();
  };
  onDialog<TForm3>([&](TForm3& d) {
    // Each box gets a longer entry starting with the typed text, so a completer that took over
    // would change the result.
    d.Znach->addItem("25");
    EXPECT_EQ(typeInto(d, d.Usl, ">"), ">");
    EXPECT_EQ(typeInto(d, d.Znach, "2"), "2");
    d.RbButton1->click();
    EXPECT_EQ(d.Str->currentText(), "N>2");
    d.Str->addItem("N>2.and.N<5");
    EXPECT_EQ(typeInto(d, d.Str, "N>2"), "N>2");
    // The Pole box must keep "N" even though the table also has a field called NAME.
    EXPECT_EQ(typeInto(d, d.Pole, "N"), "N");  // not NAME
    d.reject();
  });
  f.action("aFiltr")->trigger();
  onDialog<TForm13>([&](TForm13& d) {
    d.sFind->addItem("abcdef");
    EXPECT_EQ(typeInto(d, d.sFind, "abc"), "abc");
    d.reject();
  });
  f.action("Search")->trigger();
  onDialog<TForm8>([&](TForm8& d) {
    d.P1->addItem("abcdef");
    d.P2->addItem("xyz1");
    EXPECT_EQ(typeInto(d, d.P1, "abc"), "abc");
    EXPECT_EQ(typeInto(d, d.P2, "xy"), "xy");
    d.reject();
  });
  f.action("Replace")->trigger();
  for (const auto& m : rec.shown) ADD_FAILURE() << m.text.toStdString();
}

// ---- Histories in the ini file ---------------------------------------------

TEST_F(FindReplace, HistoriesComeBackInTheNextDialog) {
  const QString p = names("h.dbf", {"a", "b"});
  DialogRecorder rec;
  TForm1 f({p});
  cellAt(f, 1, "NAME");
  // Three rounds with "one", "two", "one", each through both the replace and the search dialogs.
  // The histories are read back from the next dialogs that open.
  for (const char* text : {"one", "two", "one"}) {
    onDialog<TForm8>([text](TForm8& d) {
      d.show();
      d.P1->setEditText(text);
      d.P2->setEditText(QString(text).toUpper());
      d.RbButton3->click();
    });
    f.action("Replace")->trigger();
    onDialog<TForm13>([text](TForm13& d) {
      d.show();
      d.sFind->setEditText(text);
      d.btnFindClick();
      d.reject();
    });
    f.action("Search")->trigger();
  }
  QStringList p1, p2, found;
  onDialog<TForm8>([&](TForm8& d) {
    d.show();
    for (int i = 0; i < d.P1->count(); ++i) p1 << d.P1->itemText(i);
    for (int i = 0; i < d.P2->count(); ++i) p2 << d.P2->itemText(i);
    d.reject();
  });
  f.action("Replace")->trigger();
  onDialog<TForm13>([&](TForm13& d) {
    d.show();
    for (int i = 0; i < d.sFind->count(); ++i) found << d.sFind->itemText(i);
    d.reject();
  });
  f.action("Search")->trigger();
  // A text already present keeps its place.
  EXPECT_EQ(p1, QStringList({"two", "one"}));
  EXPECT_EQ(p2, QStringList({"TWO", "ONE"}));
  EXPECT_EQ(found, QStringList({"two", "one"}));
}

TEST_F(FindReplace, FilterThatStartsFailingAfterAnEditLeavesTheGridUsable) {
  testdbf::Layout s;
  s.fields = {{"N", 'N', 5}};
  for (int i = 1; i <= 50; ++i) {
    std::string n = std::to_string(i);
    s.records.push_back(std::string(5 - n.size(), ' ') + n);
  }
  const QString p = table("later.dbf", s);
  DialogRecorder rec;
  TForm1 f({p});
  f.show();
  // 10/N > 0 holds for N = 1..50, so all 50 records pass until record 3 is set to 0.
  filterBy(f, "10/N>0");
  ASSERT_TRUE(f.T1->Filtered());
  f.T1->GotoBookmark(3);
  f.T1->Edit();
  f.T1->FieldByName("N")->SetText("0");
  // The record is written; placing the cursor in the filtered view then
  // fails on it.
  EXPECT_THROW(f.T1->Post(), dbf::EngineError);
  // The failed Post still leaves the dataset in browse state rather than editing.
  EXPECT_EQ(f.T1->State(), dsBrowse);
  f.Grid->viewport()->repaint();  // must not throw out of painting
  // Painting and the row count run with a filter that fails on a record. Neither may throw.
  f.Grid->model()->rowCount();
  QApplication::processEvents();
  // Switching the filter off brings every record back.
  f.action("aFiltr")->trigger();
  EXPECT_FALSE(f.T1->Filtered());
  EXPECT_EQ(f.T1->RowCount(), 50u);
  EXPECT_EQ(column(p, "N")[2], "0");
}

// ---- Field names as stored ----------------------------------------------------

TEST_F(FindReplace, EveryCommandFindsAFieldWhoseNameEndsInANoBreakSpace) {
  // In code page 1251 the byte 0xA0 is a no-break space: a name trimmed as
  // text loses it, and then finds no field, or the field of the shorter
  // name beside it.
  testdbf::Layout s;
  s.fields = {{"NAME\xA0", 'C', 8}, {"NAME", 'C', 8}, {"SUM\xA0", 'N', 5}};
  // Records are 8 + 8 + 5 characters: the two name fields, then SUM right-aligned. "a" and "b" sit
  // in the NAME\xA0 field, "x", "y" and "z" in NAME.
  s.records = {"a       x           1", "b       y           2", "a       z           3"};
  QByteArray bytes = testdbf::build(s);
  // Byte 29 of the header is the code page byte, so the name bytes are read as text in that page.
  bytes[29] = char(0xC9);  // Russian Windows
  const QString p = tableFile("nbsp.dbf", bytes);
  DialogRecorder rec;
  TForm1 f({p});
  ASSERT_TRUE(f.T1->Active());
  ASSERT_EQ(f.T1->AdsTableOptions.AdsCharType, ANSI);
  const QString name = f.T1->Fields(0)->FieldName();
  const QString sum = f.T1->Fields(2)->FieldName();
  // The field name keeps its trailing no-break space when turned into a QString.
  ASSERT_EQ(name, QString::fromUtf8("NAME\u00A0"));

  cellAt(f, 1, "NAME\xA0");
  onDialog<TForm13>([](TForm13& d) {
    d.sFind->setEditText("b");
    d.btnFindClick();
    d.reject();
  });
  f.action("Search")->trigger();
  // Record 2 is the only "b" in NAME\xA0, so the search was looking in that field and not in NAME.
  EXPECT_EQ(f.T1->GetBookmark(), 2u) << "search";

  onDialog<TForm3>([&](TForm3& d) {
    // The condition dialog opens with the exact stored name, so the built condition is on NAME\xA0
    // = a, which keeps records 1 and 3.
    EXPECT_EQ(d.Pole->currentText(), name);
    d.Usl->setEditText("=");
    d.Znach->setEditText("a");
    d.RbButton1->click();
    d.RbButton3->click();
  });
  f.action("aFiltr")->trigger();
  EXPECT_EQ(viewOrder(f), (std::vector<uint32_t>{1, 3})) << "filter by condition";
  f.action("aFiltr")->trigger();  // off

  cellAt(f, 2, "NAME\xA0");
  f.action("aFiltr1")->trigger();
  EXPECT_EQ(viewOrder(f), (std::vector<uint32_t>{2})) << "filter by value";
  f.action("aFiltr1")->trigger();  // off

  onDialog<TForm19>([&](TForm19& d) {
    // The sort list offers the SUM name with its no-break space exactly once. Descending on SUM
    // (1, 2, 3) gives 3, 2, 1.
    const QList<QListWidgetItem*> offered = d.Polebd->findItems(sum, Qt::MatchExactly);
    ASSERT_EQ(offered.size(), 1) << "sort";
    offered[0]->setSelected(true);
    d.btnFindClick();
    d.prizSort->setChecked(true);
    d.RbButton5Click();
  });
  f.action("sortAsc")->trigger();
  EXPECT_EQ(viewOrder(f), (std::vector<uint32_t>{3, 2, 1})) << "sort";
  // The sort is switched off only if it is on, so the later steps see the natural order.
  if (f.toolButton("btnSort")->text() == "Убрать") f.action("sortAsc")->trigger();  // off

  cellAt(f, 1, "SUM\xA0");
  {
    DialogRecorder sumRec;
    f.action("aSum")->trigger();
    ASSERT_EQ(sumRec.shown.size(), 1u);
    // SUM holds 1 + 2 + 3 = 6. The expected text uses the locale's decimal point, with two
    // decimals.
    EXPECT_EQ(sumRec.shown[0].text.toStdString(), ("Сумма по полю " + sum + " = 6" + QLocale().decimalPoint() + "00").toStdString());
  }

  onDialog<TForm21>([](TForm21& d) {
    d.eMen->setText("10");
    d.btnFind->click();
  });
  f.menuEntry("MenuInc")->trigger();
  // Numbering from 10 writes 10, 11 and 12 into SUM\xA0 in record order.
  EXPECT_EQ(column(p, "SUM\xA0"), (std::vector<std::string>{"10", "11", "12"})) << "numbering";

  cellAt(f, 1, "NAME\xA0");
  onDialog<TForm17>([](TForm17& d) {
    d.eMen->setText("q");
    d.btnFind->click();
  });
  f.action("actZam")->trigger();
  EXPECT_EQ(column(p, "NAME\xA0"), (std::vector<std::string>{"q", "q", "q"})) << "constant";
  // The constant went only into NAME\xA0. NAME, the field with the shorter name, keeps x, y and z.
  EXPECT_EQ(column(p, "NAME"), (std::vector<std::string>{"x", "y", "z"}));
  for (const auto& m : rec.shown) ADD_FAILURE() << m.text.toStdString();
}

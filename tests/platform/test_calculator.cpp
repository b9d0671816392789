// The calculator: exact decimal arithmetic, the key logic, and the dialog
// driven from the keyboard and its buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include "platform/Calculator.h"
#include "platform/CalculatorCore.h"
#include "qt_app.h"

using namespace orv::calc;

namespace {

Decimal dec(const char* s) {
  Decimal d;
  EXPECT_TRUE(Decimal::parse(s, d)) << s;
  return d;
}

// Presses keys of a script: digits, ".", "+-*/", "=", "%", "s" (root),
// "i" (1/x), "n" (sign), "<" (backspace), "E" (CE), "C", memory "m" (store),
// "p" (M+), "q" (M-), "R" (recall), "c" (MC).
std::string run(const std::string& keys) {
  Calculator c;
  for (char k : keys) {
    if (k >= '0' && k <= '9') c.digit(k - '0');
    else switch (k) {
      case '.': c.point(); break;
      case '+': c.operation(Op::Add); break;
      case '-': c.operation(Op::Sub); break;
      case '*': c.operation(Op::Mul); break;
      case '/': c.operation(Op::Div); break;
      case '=': c.equals(); break;
      case '%': c.percent(); break;
      case 's': c.squareRoot(); break;
      case 'i': c.reciprocal(); break;
      case 'n': c.changeSign(); break;
      case '<': c.backspace(); break;
      case 'E': c.clearEntry(); break;
      case 'C': c.clear(); break;
      case 'm': c.memoryStore(); break;
      case 'p': c.memoryAdd(); break;
      case 'q': c.memorySubtract(); break;
      case 'R': c.memoryRecall(); break;
      case 'c': c.memoryClear(); break;
      default: ADD_FAILURE() << "unknown key " << k;
    }
  }
  return c.display();
}

}  // namespace

TEST(CalcDecimal, ExactArithmetic) {
  EXPECT_EQ((dec("0.1") + dec("0.2")).toString(), "0.3");
  EXPECT_EQ((dec("1") - dec("0.9")).toString(), "0.1");
  EXPECT_EQ((dec("-2.5") * dec("4")).toString(), "-10");
  EXPECT_EQ((dec("0.5") - dec("2")).toString(), "-1.5");
  EXPECT_EQ((dec("12345678901234567890") * dec("98765432109876543210")).toString(),
            "1219326311370217952237463801111263526900");
  EXPECT_EQ(dec("1").dividedBy(dec("3")).toString(), "0.33333333333333333333");
  EXPECT_EQ(dec("2").dividedBy(dec("3")).toString(), "0.66666666666666666667");
  EXPECT_EQ(dec("-1").dividedBy(dec("8")).toString(), "-0.125");
  EXPECT_EQ(dec("1000").dividedBy(dec("0.001")).toString(), "1000000");
  EXPECT_EQ(dec("2").sqrt().toString(), "1.4142135623730950488");
  EXPECT_EQ(dec("0.0144").sqrt().toString(), "0.12");
  EXPECT_EQ(dec("3,25").toString(), "3.25");
  EXPECT_EQ(dec("-0").toString(), "0");
  EXPECT_THROW(dec("1").dividedBy(dec("0")), CalcError);
  EXPECT_THROW(dec("-4").sqrt(), CalcError);
  Decimal d;
  for (const char* bad : {"", "-", "1.2.3", "1e5", "abc", "."}) EXPECT_FALSE(Decimal::parse(bad, d)) << bad;
}

TEST(CalcKeys, Sequences) {
  struct Case {
    const char* keys;
    const char* shown;
  } const cases[] = {
      {"12+7=", "19"},
      {"0.1+0.2=", "0.3"},
      {"2+3*4=", "20"},          // left to right, as a pocket calculator
      {"10-4==", "2"},           // "=" again repeats the last step
      {"5*=", "25"},             // no second operand: the first again
      {"3+-5=", "-2"},           // a second operation key replaces the first
      {"200+10%", "20"},         // percent of the first operand
      {"200+10%=", "220"},
      {"50*10%=", "5"},
      {"16s", "4"},
      {"4i", "0.25"},
      {"12n", "-12"},
      {"12n+2=", "-10"},
      {"123<<", "1"},
      {"123<<<<", "0"},
      {"1.5<", "1."},
      {"9+8E2=", "11"},
      {"9+8C", "0"},
      {"7m C R+1=", "8"},
      {"7mCRpR", "14"},
      {"7mq R", "0"},
      {"1/0=", "Ошибка: Деление на ноль невозможно"},
      {"1/0=5", "5"},            // a digit starts afresh after an error
      {"4ns", "Ошибка: Корень из отрицательного числа не извлекается"},
      {"0i", "Ошибка: Деление на ноль невозможно"},
      {"...5", "0.5"},
      // Results are kept to more places than shown and shown rounded.
      {"1/3*3=", "1"},
      {"2/3=", "0.66666666666666666667"},
      {"2/3*3=", "2"},
      {"1/3=*3=", "1"},
      {"3i*3=", "1"},
      {"2s*=", "2"},
      {"1/3=m C 2*R=", "0.66666666666666666667"},
      {"1/3=m C R*3=", "1"},
      {"1/3=5+1=", "6"},  // a number typed after a result is what was typed
      // + - * of entered numbers stay exact: the shown value is their whole result.
      {"0.1+0.2=", "0.3"},
      {"12345.6789*98765.4321=", "1219326311.12635269"},
      {"0.0000000001*0.0000000001=", "0.00000000000000000001"},
      // Below the last place shown: in exponent form, with their own significant digits.
      {"0.0000000001*0.00000000001=", "1e-21"},
      {"0.0000000001*0.00000000001=*10=", "0.00000000000000000001"},
      {"0.0000000001n*0.00000000001=", "-1e-21"},
      {"0.0000000001*0.0000000001=/3=", "3.3333333333333333333e-21"},
      {"0.00000000001*0.000000000999999999999999999999=", "0.00000000000000000001"},  // rounds up to a place shown
      {"10000000000000000000000000000000i", "1e-31"},
      {"0.0000000000000000000000000000001/10000000000000000000000000000000=", "1e-62"},
      {"0.0000000000000000000000000000001*=s", "1e-31"},
      {"0.0000000000000000000000000000002*=%", "4e-64"},
      // Kept, not only shown: a third of 1e-62 grows back to a third.
      {"0.0000000000000000000000000000001/10000000000000000000000000000000=/3=*10000000000000000000000000000000="
       "*10000000000000000000000000000000=",
       "0.33333333333333333333"},
      {"0.0000000000000000000000000000001*=*=*=*=*=", "1e-992"},
      {"0.0000000000000000000000000000001*=*=*=*=*=*=", "0"},  // below 1e-999
      {"99999999999999999999999999999999+0.4=", "99999999999999999999999999999999"},
      {"99999999999999999999999999999999+0.5=", "Ошибка: Переполнение"},
  };
  for (const Case& c : cases) {
    std::string keys;
    for (const char* p = c.keys; *p; ++p)
      if (*p != ' ') keys += *p;
    EXPECT_EQ(run(keys), c.shown) << c.keys;
  }
}

TEST(CalcKeys, OverflowAndLongEntries) {
  Calculator c;
  for (int i = 0; i < 40; ++i) c.digit(9);
  EXPECT_EQ(c.display(), std::string(kMaxDigits, '9'));  // typing stops at the limit
  c.operation(Op::Mul);
  c.digit(1);
  c.digit(0);
  c.equals();
  EXPECT_TRUE(c.hasError());
  EXPECT_EQ(c.display(), "Ошибка: Переполнение");
  c.clear();
  EXPECT_FALSE(c.hasError());
  EXPECT_EQ(c.display(), "0");
}

TEST(CalcDialog, KeyboardButtonsAndCopy) {
  ensureApp();
  TCalculatorForm form(QString::fromUtf8("Проcтенький калькулятор"));
  form.show();
  // The fourth letter of the title is a Latin "c".
  EXPECT_EQ(form.windowTitle().at(3), QChar('c'));
  QTest::keyClicks(&form, "12.5*4");
  QTest::keyClick(&form, Qt::Key_Return);
  EXPECT_EQ(form.displayText(), "50");
  QTest::keyClicks(&form, "+1,25=");
  EXPECT_EQ(form.displayText(), "51.25");
  QTest::keyClick(&form, Qt::Key_Backspace);  // a result is not edited
  EXPECT_EQ(form.displayText(), "51.25");
  QTest::keyClick(&form, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "51.25");

  EXPECT_TRUE(form.pressButton("C"));
  for (const char* b : {"9", "√", "MS", "C", "MR", "+", "1", "="}) EXPECT_TRUE(form.pressButton(b)) << b;
  EXPECT_EQ(form.displayText(), "4");

  // Memory from the keyboard: store 4, add 6, recall.
  QTest::keyClick(&form, Qt::Key_M, Qt::ControlModifier);
  QTest::keyClicks(&form, "6");
  QTest::keyClick(&form, Qt::Key_P, Qt::ControlModifier);
  QTest::keyClick(&form, Qt::Key_Delete);
  QTest::keyClick(&form, Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(form.displayText(), "10");
  EXPECT_TRUE(form.calculator().hasMemory());
  QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier);
  EXPECT_FALSE(form.calculator().hasMemory());

  // A third times three, typed: shown and copied as 1, a third copied as shown.
  QTest::keyClick(&form, Qt::Key_Escape);
  QTest::keyClicks(&form, "1/3");
  QTest::keyClick(&form, Qt::Key_Return);
  QTest::keyClick(&form, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "0.33333333333333333333");
  QTest::keyClicks(&form, "*3=");
  EXPECT_EQ(form.displayText(), "1");
  QTest::keyClick(&form, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "1");

  // A result too small for the places shown: in exponent form, copied as shown.
  QTest::keyClicks(&form, "0.0000000001*0.00000000001=");
  EXPECT_EQ(form.displayText(), "1e-21");
  QTest::keyClick(&form, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "1e-21");

  QApplication::clipboard()->setText("1 234,5");
  QTest::keyClick(&form, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(form.displayText(), "1234.5");

  // Esc clears first, then closes.
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_EQ(form.displayText(), "0");
  EXPECT_TRUE(form.isVisible());
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
}

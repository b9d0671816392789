/*
 * A modal dialog that sets up a display row, a grid of keys and a copy/close row, then drives a
 * core Calculator. Every click and every handled key runs one calculator action through press,
 * which then refreshes the display and the memory mark from the core. resultText turns the shown
 * number back into plain text for the clipboard and for TRxCalculator, which reads it once the
 * dialog has closed. addButton finds the grid as the second item of the top layout, so the display
 * row must be added before the grid and the keys after both.
 */
#include "platform/Calculator.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using orv::calc::Calculator;
using orv::calc::Op;

TCalculatorForm::TCalculatorForm(const QString& title, QWidget* parent) : QDialog(parent) {
  setWindowTitle(title);
  setObjectName(QStringLiteral("RxCalculator"));
  auto* top = new QVBoxLayout(this);

  auto* line = new QHBoxLayout;
  memory_ = new QLabel(this);
  memory_->setFixedWidth(18);
  memory_->setAlignment(Qt::AlignCenter);
  memory_->setToolTip(QStringLiteral("В памяти есть число"));
  display_ = new QLineEdit(this);
  display_->setObjectName(QStringLiteral("display"));
  display_->setReadOnly(true);
  display_->setAlignment(Qt::AlignRight);
  display_->setFocusPolicy(Qt::NoFocus);
  QFont f = display_->font();
  f.setPointSize(f.pointSize() + 4);
  display_->setFont(f);
  display_->setMinimumWidth(260);
  line->addWidget(memory_);
  line->addWidget(display_);
  top->addLayout(line);

  auto* grid = new QGridLayout;
  top->addLayout(grid);
  // The lambdas hold a reference to calc_, a member of this dialog, so it lives as long as the
  // buttons that call it.
  Calculator& c = calc_;
  // Memory keys: Ctrl+L, Ctrl+R, Ctrl+M, Ctrl+P, Ctrl+Q from the keyboard.
  addButton(0, 0, QStringLiteral("MC"), [&c] { c.memoryClear(); });
  addButton(0, 1, QStringLiteral("MR"), [&c] { c.memoryRecall(); });
  addButton(0, 2, QStringLiteral("MS"), [&c] { c.memoryStore(); });
  addButton(0, 3, QStringLiteral("M+"), [&c] { c.memoryAdd(); });
  addButton(0, 4, QStringLiteral("M−"), [&c] { c.memorySubtract(); });
  addButton(1, 0, QStringLiteral("←"), [&c] { c.backspace(); });
  addButton(1, 1, QStringLiteral("CE"), [&c] { c.clearEntry(); });
  addButton(1, 2, QStringLiteral("C"), [&c] { c.clear(); });
  addButton(1, 3, QStringLiteral("±"), [&c] { c.changeSign(); });
  addButton(1, 4, QStringLiteral("√"), [&c] { c.squareRoot(); });
  // These arrays give the row and column of each digit, indexed by the digit: 7, 8 and 9 are in
  // row 2, 1, 2 and 3 are in row 4, and 0 is alone in row 5.
  const int digitRow[10] = {5, 4, 4, 4, 3, 3, 3, 2, 2, 2};
  const int digitCol[10] = {0, 0, 1, 2, 0, 1, 2, 0, 1, 2};
  // Digit 0 spans two columns, so "." goes at row 5, column 2. d is captured by value, so each
  // button keeps its own digit.
  for (int d = 0; d <= 9; ++d)
    addButton(digitRow[d], digitCol[d], QString::number(d), [&c, d] { c.digit(d); }, 1, d == 0 ? 2 : 1);
  addButton(5, 2, QStringLiteral("."), [&c] { c.point(); });
  addButton(2, 3, QStringLiteral("/"), [&c] { c.operation(Op::Div); });
  addButton(3, 3, QStringLiteral("*"), [&c] { c.operation(Op::Mul); });
  addButton(4, 3, QStringLiteral("-"), [&c] { c.operation(Op::Sub); });
  addButton(5, 3, QStringLiteral("+"), [&c] { c.operation(Op::Add); });
  addButton(2, 4, QStringLiteral("%"), [&c] { c.percent(); });
  addButton(3, 4, QStringLiteral("1/x"), [&c] { c.reciprocal(); });
  // "=" spans rows 4 and 5, and a rowSpan of 2 gives it the expanding height set in addButton.
  addButton(4, 4, QStringLiteral("="), [&c] { c.equals(); }, 2, 1);

  auto* bottom = new QHBoxLayout;
  auto* copy = new QPushButton(QStringLiteral("Копировать"), this);
  copy->setToolTip(QStringLiteral("Положить результат в буфер обмена (Ctrl+C)"));
  copy->setFocusPolicy(Qt::NoFocus);
  copy->setAutoDefault(false);
  connect(copy, &QPushButton::clicked, this, [this] { copyResult(); });
  auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
  close->setFocusPolicy(Qt::NoFocus);
  close->setAutoDefault(false);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  bottom->addWidget(copy);
  bottom->addStretch();
  bottom->addWidget(close);
  top->addLayout(bottom);

  setFocusPolicy(Qt::StrongFocus);
  refresh();
}

void TCalculatorForm::addButton(int row, int col, const QString& caption, std::function<void()> action, int rowSpan,
                                int colSpan) {
  auto* b = new QPushButton(caption, this);
  // Keys go to the dialog, never to a focused button (Enter means "=").
  b->setFocusPolicy(Qt::NoFocus);
  b->setAutoDefault(false);
  b->setMinimumSize(48, 32);
  // Only a key spanning rows grows vertically to fill its span.
  if (rowSpan > 1) b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  connect(b, &QPushButton::clicked, this, [this, action] { press(action); });
  // Item 1 is the grid only because the constructor adds the display row first and the grid
  // second.
  static_cast<QGridLayout*>(static_cast<QVBoxLayout*>(layout())->itemAt(1)->layout())
      ->addWidget(b, row, col, rowSpan, colSpan);
  buttons_ << b;
}

// Every key, clicked or typed, passes through here, so the display always matches the core's
// state.
void TCalculatorForm::press(const std::function<void()>& action) {
  action();
  refresh();
}

void TCalculatorForm::refresh() {
  QString text = QString::fromStdString(calc_.display());
  display_->setText(text);
  memory_->setText(calc_.hasMemory() ? QStringLiteral("M") : QString());
}

QString TCalculatorForm::displayText() const { return display_->text(); }

QString TCalculatorForm::resultText() const {
  // What the user sees is what is copied, not the places kept behind it.
  if (calc_.hasError()) return QString();
  orv::calc::Decimal shown;
  // Parsing and printing again drops what only typing leaves: a typed "2." is copied as "2", and
  // "-0" is copied as "0".
  if (!orv::calc::Decimal::parse(calc_.display(), shown)) {
    // A result too small for the places shown stands in exponent form.
    if (calc_.display().find('e') != std::string::npos) return QString::fromStdString(calc_.display());
    return QString();
  }
  return QString::fromStdString(shown.toString());
}

void TCalculatorForm::copyResult() {
  const QString r = resultText();
  if (!r.isEmpty()) QApplication::clipboard()->setText(r);
}

void TCalculatorForm::pasteValue() {
  // Spaces and no-break spaces are removed, so "1 234,5" becomes "1234,5", which parse accepts
  // with the comma as the point. Text that is not a number leaves the calculator unchanged.
  const QString t = QApplication::clipboard()->text().trimmed().remove(QLatin1Char(' ')).remove(QChar(0x00A0));
  calc_.setValue(t.toStdString());
  refresh();
}

bool TCalculatorForm::pressButton(const QString& caption) {
  for (QPushButton* b : buttons_)
    if (b->text() == caption) {
      // click emits clicked, so the action runs through press exactly as it does for a mouse
      // click.
      b->click();
      return true;
    }
  return false;
}

void TCalculatorForm::keyPressEvent(QKeyEvent* e) {
  Calculator& c = calc_;
  // Copy and paste are matched before the Ctrl memory keys below.
  if (e->matches(QKeySequence::Copy)) {
    copyResult();
    return;
  }
  if (e->matches(QKeySequence::Paste)) {
    pasteValue();
    return;
  }
  if (e->modifiers() & Qt::ControlModifier) {
    // The memory keys, as desktop calculators put them.
    std::function<void()> mem;
    switch (e->key()) {
      case Qt::Key_L: mem = [&c] { c.memoryClear(); }; break;
      case Qt::Key_R: mem = [&c] { c.memoryRecall(); }; break;
      case Qt::Key_M: mem = [&c] { c.memoryStore(); }; break;
      case Qt::Key_P: mem = [&c] { c.memoryAdd(); }; break;
      case Qt::Key_Q: mem = [&c] { c.memorySubtract(); }; break;
      default: break;
    }
    // A Ctrl combination that is not a memory key goes on to the checks below.
    if (mem) {
      press(mem);
      return;
    }
  }
  switch (e->key()) {
    case Qt::Key_Return: case Qt::Key_Enter: press([&c] { c.equals(); }); return;
    case Qt::Key_Backspace: press([&c] { c.backspace(); }); return;
    case Qt::Key_Delete: press([&c] { c.clearEntry(); }); return;
    case Qt::Key_F9: press([&c] { c.changeSign(); }); return;
    // The calculator counts as clear when it shows "0" with no pending operation and no error.
    // Memory is not considered.
    case Qt::Key_Escape:
      // Esc clears first; on a clear calculator it closes the window.
      if (c.display() != "0" || c.pendingOperation() != Op::None || c.hasError()) press([&c] { c.clear(); });
      else reject();
      return;
    default: break;
  }
  const QString t = e->text();
  // The remaining keys are read by the character they type, so the keyboard layout decides which
  // key gives "+" or "%".
  if (t.size() == 1) {
    const QChar ch = t[0];
    if (ch.isDigit() && ch.digitValue() >= 0) {
      const int d = ch.digitValue();
      press([&c, d] { c.digit(d); });
      return;
    }
    std::function<void()> act;
    switch (ch.unicode()) {
      // Both "." and "," enter the point, so a numpad key that gives a comma also works.
      case '.': case ',': act = [&c] { c.point(); }; break;
      case '+': act = [&c] { c.operation(Op::Add); }; break;
      case '-': act = [&c] { c.operation(Op::Sub); }; break;
      case '*': act = [&c] { c.operation(Op::Mul); }; break;
      case '/': act = [&c] { c.operation(Op::Div); }; break;
      case '=': act = [&c] { c.equals(); }; break;
      case '%': act = [&c] { c.percent(); }; break;
      case '@': act = [&c] { c.squareRoot(); }; break;
      case 'r': case 'R': case 0x043A: case 0x041A: act = [&c] { c.reciprocal(); }; break;  // r, and к on a Russian layout
      default: break;
    }
    if (act) {
      press(act);
      return;
    }
  }
  QDialog::keyPressEvent(e);
}

// Each call builds a fresh dialog with a new calculator. value_ changes only when the closed
// dialog has a result, so closing after an error keeps the previous value. The call always returns
// true.
bool TRxCalculator::Execute(QWidget* parent) {
  TCalculatorForm form(Title, parent);
  if (ExecDialog) ExecDialog(form);
  else form.exec();
  const QString r = form.resultText();
  if (!r.isEmpty()) value_ = r;
  return true;
}

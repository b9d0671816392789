#pragma once
// Calculator dialog: a small modal calculator with exact decimal
// arithmetic, memory keys, keyboard input and copying of the result.
// TRxCalculator is the component the main window keeps; Execute shows the
// dialog and returns when it closes.
#include <QDialog>
#include <QString>
#include <functional>

#include "platform/CalculatorCore.h"

class QLabel;
class QLineEdit;
class QPushButton;

class TCalculatorForm : public QDialog {
  Q_OBJECT
 public:
  explicit TCalculatorForm(const QString& title, QWidget* parent = nullptr);

  orv::calc::Calculator& calculator() { return calc_; }
  QString displayText() const;
  // The shown number as text with "." (a very small one in exponent form,
  // "1.5e-25"; empty after an error).
  QString resultText() const;
  // Puts the result on the clipboard.
  void copyResult();
  // Presses the button with this caption, as a click would.
  bool pressButton(const QString& caption);

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void addButton(int row, int col, const QString& caption, std::function<void()> action, int rowSpan = 1,
                 int colSpan = 1);
  // Runs one key of the calculator and shows the outcome.
  void press(const std::function<void()>& action);
  void refresh();
  void pasteValue();

  orv::calc::Calculator calc_;
  QLineEdit* display_ = nullptr;
  QLabel* memory_ = nullptr;
  QList<QPushButton*> buttons_;
};

class TRxCalculator : public QObject {
  Q_OBJECT
 public:
  explicit TRxCalculator(QObject* parent = nullptr) : QObject(parent) {}
  QString Title;
  // The last result (kept between uses, as the value shown at the start).
  QString Value() const { return value_; }
  // Runs the modal dialog (exec when empty): the editor passes its own
  // runner so its tests can answer the calculator.
  std::function<int(QDialog&)> ExecDialog;
  // Shows the modal calculator over parent; returns when it is closed.
  bool Execute(QWidget* parent = nullptr);

 private:
  QString value_ = QStringLiteral("0");
};

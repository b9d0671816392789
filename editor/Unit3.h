#pragma once
// Filter-by-condition dialog: builds a filter line from field / condition /
// value triples joined with "и" / "или", lets it be edited by hand and
// applies it as the open table's filter.
#include <QDialog>

class QComboBox;
class QPushButton;
class TForm1;
class TFormStorage;

class TForm3 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm3(TForm1* main);

  QComboBox* Pole;   // field
  QComboBox* Usl;    // condition
  QComboBox* Znach;  // value (history)
  QComboBox* Log;    // "", "и", "или"
  QComboBox* Str;    // the filter line (history)
  QPushButton* RbButton1;  // "Добавить"
  QPushButton* RbButton3;  // "Фильтровать"
  QPushButton* RbButton2;  // "Выход"
  TFormStorage* PropStorage;

  void InitPole();
  void bDobClick();
  void BI_GradientButton1Click();
  void BI_GradientButton2Click();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // False when the dialog stays open (a line the table's code page cannot hold).
  bool applyFilter();
  void filterOff();
  TForm1* main_;
};

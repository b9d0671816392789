#pragma once
// Replace dialog: replaces a text by another in one field of every record
// of the open table's view, with or without regard to letter case, counts
// the changed records and can be interrupted.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TForm1;
class TFormStorage;
namespace orv {
class TProgressCyl;
}

class TForm8 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm8(TForm1* main);

  QComboBox* Pole;
  QComboBox* P1;  // search text (history)
  QComboBox* P2;  // replacement (history)
  orv::TProgressCyl* Pr1;
  QCheckBox* Ch1;          // "без учета регистра"
  QLabel* eZam;            // "Заменил записей - N"
  QPushButton* RbButton3;  // "Заменить"
  QPushButton* bCancel;    // "Отмена"
  QPushButton* bBreak;     // "Прервать"
  TFormStorage* PropStorage;

  bool BreakRequested = false;
  bool running() const { return running_; }

  void BI_GradientButton1Click();

 public slots:
  void reject() override;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  TForm1* main_;
  bool running_ = false;
};

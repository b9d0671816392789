#pragma once
// Numbering dialog: writes a running integer, from a start value up or down
// by one, into one field of every record of the open table's view.
#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TForm1;
namespace orv {
class TProgressCyl;
}

class TForm21 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm21(TForm1* main);

  QComboBox* ePole;
  QLineEdit* eMen;       // start value
  QRadioButton* cAsk;    // "по возрастанию"
  QRadioButton* cDes;    // "по убыванию"
  orv::TProgressCyl* Pr1;
  QPushButton* btnClose;  // "Отмена"
  QPushButton* btnFind;   // "Заменить"

  bool running() const { return running_; }
  void btnFindClick();

 public slots:
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  TForm1* main_;
  bool running_ = false;
};

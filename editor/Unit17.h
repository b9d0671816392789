#pragma once
// Constant dialog: writes one value, checked against the field's type, into
// one field of every record of the open table's view.
#include <QDialog>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class TForm1;
namespace orv {
class TProgressCyl;
}

class TForm17 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm17(TForm1* main);

  QGroupBox* cPole;   // " Поле: ", then the type caption
  QComboBox* ePole;
  QGroupBox* men;     // " На что меняем: "
  QLineEdit* eMen;
  orv::TProgressCyl* Pr1;
  QPushButton* btnClose;  // "Отмена"
  QPushButton* btnFind;   // "Заменить"

  std::string ChosenFieldType;
  bool running() const { return running_; }

  void btnFindClick();
  void setFieldType();

 public slots:
  void reject() override;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TForm1* main_;
  bool running_ = false;
};

#pragma once
// Constant dialog: writes one value, checked against the field's type, into
// one field of every record of the open table's view.
#include <string>

#include "editor/FillDialog.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class TForm1;

class TForm17 : public TFillDialog {
  Q_OBJECT
 public:
  explicit TForm17(TForm1* main);

  QGroupBox* cPole;   // " Поле: ", then the type caption
  QComboBox* ePole;
  QGroupBox* men;     // " На что меняем: "
  QLineEdit* eMen;

  std::string ChosenFieldType;

  void btnFindClick();
  void setFieldType();

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TForm1* main_;
};

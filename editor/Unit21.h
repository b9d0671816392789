#pragma once
// Numbering dialog: writes a running integer, from a start value up or down
// by one, into one field of every record of the open table's view.
#include "editor/FillDialog.h"

class QComboBox;
class QLineEdit;
class QRadioButton;
class TForm1;

class TForm21 : public TFillDialog {
  Q_OBJECT
 public:
  explicit TForm21(TForm1* main);

  QComboBox* ePole;
  QLineEdit* eMen;       // start value
  QRadioButton* cAsk;    // "по возрастанию"
  QRadioButton* cDes;    // "по убыванию"

  void btnFindClick();

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  TForm1* main_;
};

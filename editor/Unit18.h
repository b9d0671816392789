#pragma once
// The dialog that sets how many recent files the File menu keeps.
#include "editor/Modal.h"

class QPushButton;
class QSpinBox;
class TForm1;

class TForm18 : public orv::NoEscDialog {
  Q_OBJECT
 public:
  explicit TForm18(TForm1* main, QWidget* parent = nullptr);

  QSpinBox* eColfile;
  QPushButton* bClose;  // "Отмена"
  QPushButton* bOk;     // "Ок"

  void bOkClick();
  void bCloseClick();

 private:
  void FormCreate();
  TForm1* main_;
};

#pragma once
// Field editor: one field definition (name, type, length, decimals) for the
// structure change dialog; writes the field into its grid and lists.
#include "editor/Modal.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TForm7;

class TForm10 : public orv::NoEscDialog {
  Q_OBJECT
 public:
  // caption: the window caption; okCaption "Добавить" (append), "Вставить"
  // (insert) or anything else (change).
  TForm10(TForm7* owner, const QString& caption, const QString& okCaption);

  // Change mode: the boxes take a grid row's texts (no type rules run).
  void fill(const QString& name, const QString& type, const QString& length, const QString& decimals);

  QLineEdit* eName;
  QComboBox* eType;
  QSpinBox* eLen;
  QSpinBox* eDes;
  QGroupBox* cLen;
  QGroupBox* cDes;
  QPushButton* bClose;  // "Выход"
  QPushButton* bOk;

  void eTypeChange();
  void bOkClick();

 private:
  TForm7* owner_;
  bool nameTyped_ = false;
};

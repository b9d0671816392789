#pragma once
// Index creation dialog: a new NTX file or CDX tag from a key expression,
// unique and descending on request, added to the index dialog's list.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLineEdit;
class QPushButton;
class QToolButton;
class TForm5;

class TForm6 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm6(TForm5* list);

  QComboBox* tInd;       // "NTX", "CDX"
  QLineEdit* IndNam;     // index file name
  QToolButton* bFile;    // runs the save dialog
  QLineEdit* eTag;       // tag name (CDX)
  QCheckBox* cUnic;      // "уникальный"
  QCheckBox* cSort;      // "убывающий"
  QLineEdit* Exp;        // key expression
  QPushButton* RbButton5;  // "Создать"
  QPushButton* RbButton1;  // "Отмена"
  QFileDialog* Open;

  void tIndChange();
  void PDJButton1Click();
  void mxFlatutton2Click();

 private:
  TForm5* list_;
};

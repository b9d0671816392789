#pragma once
// Structure creation dialog: the field list of a new table, typed or borrowed
// from another table, created with the chosen table kind and character set.
#include <QDialog>
#include <QString>

class QAction;
class QComboBox;
class QFileDialog;
class QPushButton;
class TAdsConnection;
class TAdsTable;
class TAdvColumnGrid;
class TForm1;

class TForm2 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm2(TForm1* main, QWidget* parent = nullptr);

  TAdsTable* T1;        // the dialog's own table
  TAdsConnection* Conn1;
  TAdvColumnGrid* T2;
  QComboBox* dbTyp;     // "Clipper", "FoxPro", "dBase"
  QComboBox* Codir;     // "DOS (OEM)", "WIN (ANSI)"
  QFileDialog* SaveAs;
  QFileDialog* Open;
  QPushButton* bCreate;  // "Создать"
  QPushButton* bBorrow;  // "Заимствовать структуру"
  QPushButton* bExit;    // "Выход"
  QAction *Append, *Insert, *aDelete, *Up, *Down, *ExitPr, *ChangeStr, *Export;

  void AppendExecute();
  void InsertExecute();
  void aDeleteExecute();
  void UpExecute();
  void DownExecute();
  void ExitPrExecute();
  void ChangeStrExecute();
  void ExportExecute();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void dbTypChange();
  void CodirChange();
  void T2SetEditText(int col, int row);
  void T2CellChanging(int oldRow, int newRow);
  // Names the borrowed rows that a table of the chosen kind cannot take as
  // they stand, before "Создать" would refuse them one at a time.
  void sayWhatCannotBeCreated(bool fromVisualFoxPro);
  void guarded(void (TForm2::*handler)());

  TForm1* main_;
  QString fileName_;      // the new table's name without folder
  int rowAtKeyPress_ = -1;
};

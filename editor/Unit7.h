#pragma once
// Structure view and change dialog: the open table's fields, changed through
// the field editor and applied as one restructure; the list can be saved as
// HTML or printed.
#include <QDialog>
#include <QString>
#include <QStringList>

#include <vector>

#include "components/QStrings.h"
#include "editor/StructFields.h"
#include "engine/table.h"

class QAction;
class QFileDialog;
class QPushButton;
class QWidget;
class TAdvColumnGrid;
class TForm1;

// The pending change lists of one use of the dialog (field-list texts),
// shared with the field editor; emptied when the dialog loads the fields.
extern QString DeletedFields;
extern QString AddedFields;
extern QString ChangedFields;
extern QStringList MovedFields;
extern int FieldEditRow;  // the row an Insert or Edit started on

class TForm7 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm7(TForm1* main, QWidget* parent = nullptr);

  TAdvColumnGrid* T2;
  QWidget* Panel2;        // the six field buttons
  QPushButton* bStruct;   // "Изменить!"
  QPushButton* bExport;   // "Экспорт"
  QPushButton* bExit;     // "Выход"
  QFileDialog* SaveAs;
  QAction *Append, *Insert, *aDelete, *Up, *Down, *actEdit, *ExitPr, *Struct, *aExport;

  void AppendExecute();
  void InsertExecute();
  void aDeleteExecute();
  void UpExecute();
  void DownExecute();
  void actEditExecute();
  void StructExecute();
  void aExportExecute();

  dbf::TableKind tableKind() const { return kind_; }
  // The grid rows as the final field list would take them.
  std::vector<orv::GridField> gridFields() const;
  const std::vector<orv::OriginalField>& originalFields() const { return original_; }

 private:
  void Button1Click();  // loads the fields
  void recordMove();
  // Runs a handler inside the dialog: no exception leaves a Qt slot.
  void guarded(void (TForm7::*handler)());

  TForm1* main_;
  std::vector<orv::OriginalField> original_;
  dbf::TableKind kind_ = dbf::TableKind::CDX;
  QCodePage page_ = QCodePage::Win1251;
};

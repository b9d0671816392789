#pragma once
// Sort dialog: the fields to sort by, in order, and the direction; gives the
// key of the temporary sort index.
#include <QDialog>
#include <QListWidget>

#include "editor/Modal.h"

class QCheckBox;
class QPushButton;
class TAdsTable;

// The sort-field list: accepts fields dragged from the table's field list.
class TSortFieldList : public QListWidget {
  Q_OBJECT
 public:
  TSortFieldList(QListWidget* source, QWidget* parent);
  std::function<void()> onDropFromSource;

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  QListWidget* source_;
};

// Left with its buttons; Esc does nothing here.
class TForm19 : public orv::NoEscDialog {
  Q_OBJECT
 public:
  explicit TForm19(TAdsTable* table, QWidget* parent = nullptr);

  QListWidget* Polebd;     // fields of the table (memo and picture fields left out)
  TSortFieldList* sPole;   // the sort fields, in order
  QPushButton* btnFind;    // add the selected fields
  QPushButton* RbButton1;  // remove the current sort field
  QCheckBox* prizSort;     // "по убыванию"
  QPushButton* RbButton5;  // "Сортировать"
  QPushButton* RbButton7;  // "Отмена"

  void btnFindClick();
  void RbButton1Click();
  void RbButton5Click();

 private:
  TAdsTable* table_;
};

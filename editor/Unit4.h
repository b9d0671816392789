// Visible-columns dialog: ticks show and hide the table's fields and grid columns.
#pragma once
#include <QDialog>

class QListWidget;
class QListWidgetItem;
class QPushButton;
class TForm1;

class TForm4 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm4(TForm1* main, QWidget* parent = nullptr);

  QListWidget* Pokaz;
  QPushButton* RbButton5;  // "Ok"

  // Fills the list: one item per field of the open table, ticked when the
  // field is visible. Leaves it empty while no table is open.
  void Fill();
  // A tick changed: the field and grid column at the item's position follow it.
  void PokazChanging(QListWidgetItem* item);
  void Button1Click();

 private:
  TForm1* main_;
  bool filling_ = false;
};

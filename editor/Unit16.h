#pragma once
// Row colours dialog: the two background colours of alternating grid rows.
#include <QComboBox>

#include "components/BackMode.h"
#include "editor/Modal.h"

class QPushButton;
class TForm1;

// A colour picker in a drop-down: the default colour, the system and basic
// colours by name, and "Еще цветов ..." for any other colour.
class TColorEdit : public QComboBox {
  Q_OBJECT
 public:
  TColorEdit(TColor defaultColor, QWidget* parent = nullptr);
  TColor SelectedColor() const { return color_; }
  void SetSelectedColor(TColor c);

 private:
  void activatedAt(int index);
  int indexOfColor(TColor c) const;
  void setSwatch(int index, TColor c);
  TColor default_;
  TColor color_;
  int customIndex_ = -1;  // the entry of a colour not in the list
  int lastIndex_ = 0;
};

class TForm16 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm16(TForm1* main, QWidget* parent = nullptr);

  TColorEdit* B1;          // first colour (odd record numbers)
  TColorEdit* b2;          // second colour (even record numbers)
  QPushButton* RbButton5;  // "Ok"
  QPushButton* RbButton1;  // "Отмена"

  void RbButton5Click();
  void RbButton1Click();

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void FormCreate();
  TForm1* main_;
};

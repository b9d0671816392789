#pragma once
// The table-kind dialog: asked when the version byte of a file is unknown.
#include "editor/Modal.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

class TForm25 : public orv::NoEscDialog {
  Q_OBJECT
 public:
  explicit TForm25(QWidget* parent = nullptr);

  QLabel* Label1;
  QGroupBox* vType;                 // " Типы файлов: "
  QRadioButton* vTypeItems[3];      // FoxPro/dBase, Clipper, Visual FoxPro
  QPushButton* RbButton5;           // "Ок"

  // Index of the chosen item, -1 when none.
  int itemIndex() const;
  void setItemIndex(int i);

  void RbButton5Click();

 protected:
  // Every close (the button or the window's close box) takes the selection.
  void done(int r) override;

 private:
  void FormCreate();
  void FormCloseQuery();
};

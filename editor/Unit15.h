// Picture viewer: shows one IMAGE field, loads it from a file, saves and clears it.
#pragma once
#include <QDialog>

class QFileDialog;
class QPushButton;
class TDBImageLink;
class TEDBImage;
class TForm1;

class TForm15 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm15(TForm1* main, QWidget* parent = nullptr);
  ~TForm15() override;

  TEDBImage* EDBImage1;
  TDBImageLink* Link;        // the control's field link over the main window's data source
  QPushButton* RbButton4;    // "Загрузить"
  QPushButton* RbButton2;    // "Сохранить"
  QPushButton* btnClear;     // "Очистить"
  QPushButton* RbButton3;    // "Ok"
  QFileDialog* Open;
  QFileDialog* Save1;

  // Binds the picture control to a field of the main window's table.
  void SetDataField(const QString& name);

  void RzBitBtn2Click();  // load
  void RzBitBtn3Click();  // save
  void btnClearClick();
  void dxButton1Click();  // Ok

  void done(int r) override;

 private:
  bool FormCloseQuery();
  TForm1* main_;
};

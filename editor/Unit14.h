// Memo viewer: shows and edits one MEMO field as plain text or as RTF.
#pragma once
#include <QDialog>

class QButtonGroup;
class QFileDialog;
class QGroupBox;
class QPushButton;
class QRadioButton;
class TDBRichEdit;
class TForm1;

class TForm14 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm14(TForm1* main, QWidget* parent = nullptr);

  TDBRichEdit* Blob3;
  QGroupBox* RzRadioGroup1;  // " Вид: "
  QRadioButton* asText;      // "как текст"
  QRadioButton* asRtf;       // "как RTF"
  QPushButton* RbButton4;    // "Загрузить"
  QPushButton* RbButton2;    // "Сохранить"
  QPushButton* RbButton1;    // "Печать"
  QPushButton* btnClear;     // "Очистить"
  QPushButton* RbButton3;    // "Ok"
  QFileDialog* Open1;
  QFileDialog* Save1;

  // Binds the memo to a field of the main window's table (empty: none).
  void SetField(const QString& name);

  void RzRadioGroup1Changing(bool plainText);
  void RzBitBtn2Click();  // load
  void RzBitBtn3Click();  // save
  void RzBitBtn4Click();  // print
  void btnClearClick();
  void RzBitBtn1Click();  // Ok

  void done(int r) override;

 private:
  void FormCreate();
  bool FormCloseQuery();
  TForm1* main_;
};

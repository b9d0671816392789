// Code-page conversion dialog: rewrites the stored text of the open table from 866 to 1251 or back.
#pragma once
#include <QDialog>
#include <string>

#include "engine/table.h"

class QGroupBox;
class QPushButton;
class QRadioButton;
class TForm1;
namespace orv {
class TProgressCyl;
}

class TForm12 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm12(TForm1* main, QWidget* parent = nullptr);
  ~TForm12() override;

  QGroupBox* GroupBox1;
  QRadioButton* Dwin;   // from 866 to 1251
  QRadioButton* WDos;   // from 1251 to 866
  orv::TProgressCyl* Pr1;
  QPushButton* RbButton3;  // "Ок"
  QPushButton* RbButton1;  // "Отмена"

  void sohoBitBtn1Click();
  void sohoBitBtn2Click();
  bool running() const { return running_; }

  // Closing is refused while a conversion runs (the event loop runs between
  // records, so Esc, the close box and the buttons all reach the dialog).
  void done(int r) override;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void FormCreate();
  void FormClose();
  void convert();
  bool mayConvert(const std::string& path, const dbf::OpenOptions& options, bool toWin);

  TForm1* main_;
  bool running_ = false;
  bool controlsOff_ = false;
};

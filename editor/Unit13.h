#pragma once
// Search dialog: finds, from the top of the open table's view, the next
// record whose value in one field contains a text, with or without regard
// to letter case; "Дальше" continues after the current record.
#include <QDialog>

#include "platform/AdsTable.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class TForm1;
class TFormStorage;
namespace orv {
class TProgressCyl;
}

class TForm13 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm13(TForm1* main);

  QComboBox* FPole;
  QComboBox* sFind;
  QCheckBox* cReg;          // "с учетом регистра"
  orv::TProgressCyl* Pr1;
  QPushButton* btnFind;     // "Искать" / "Дальше" / "Поиск"
  QPushButton* RbButton1;   // "Отмена"
  TFormStorage* PropStorage;

  int MatchCount = 0;
  TBookmark StartBookmark = 0;

  void btnFindClick();

 public slots:
  void done(int r) override;

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TForm1* main_;
};

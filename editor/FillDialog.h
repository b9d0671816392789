#pragma once
// The common part of the constant and numbering dialogs, which write one
// field of every record in the view: the progress bar and the "Заменить" /
// "Отмена" buttons at their foot, and a window that is not closed while a
// run writes.
#include <QDialog>

class QCloseEvent;
class QPushButton;
class QVBoxLayout;
namespace orv {
class TProgressCyl;
}

class TFillDialog : public QDialog {
  Q_OBJECT
 public:
  orv::TProgressCyl* Pr1 = nullptr;
  QPushButton* btnClose = nullptr;  // "Отмена"
  QPushButton* btnFind = nullptr;   // "Заменить"

  bool running() const { return running_; }

 public slots:
  void reject() override;

 protected:
  explicit TFillDialog(QWidget* parent) : QDialog(parent) {}
  // Makes the bar and the buttons and puts them under what `lay` holds;
  // called after the dialog's own controls, which come first on Tab.
  void addRunControls(QVBoxLayout* lay);
  // A run under way turns both buttons off.
  void setRunning(bool on);
  void closeEvent(QCloseEvent* e) override;

  bool running_ = false;
};

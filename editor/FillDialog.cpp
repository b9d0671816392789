/*
 * Builds the progress bar and the two buttons shared by the constant and numbering dialogs, and
 * keeps the window open while running_ is set: setRunning turns both buttons off, and reject and
 * closeEvent both check the same flag, so neither Escape, "Отмена" nor the title-bar close ends a
 * run.
 */
#include "editor/FillDialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "components/ProgressCyl.h"

void TFillDialog::addRunControls(QVBoxLayout* lay) {
  Pr1 = new orv::TProgressCyl(this);
  Pr1->setObjectName(QStringLiteral("Pr1"));
  Pr1->setTextDone(QStringLiteral("Game Over"));
  // Hidden until a run shows it.
  Pr1->setVisible(false);
  btnClose = new QPushButton(QStringLiteral("Отмена"), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  btnFind = new QPushButton(QStringLiteral("Заменить"), this);
  btnFind->setObjectName(QStringLiteral("btnFind"));
  // With auto-default off, Enter in the dialog's own controls does not press "Заменить".
  for (QPushButton* b : {btnClose, btnFind}) b->setAutoDefault(false);
  lay->addWidget(Pr1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnFind);
  buttons->addWidget(btnClose);
  lay->addLayout(buttons);
}

void TFillDialog::setRunning(bool on) {
  running_ = on;
  btnFind->setEnabled(!on);
  btnClose->setEnabled(!on);
}

void TFillDialog::reject() {
  if (running_) return;  // never closed while the run writes
  QDialog::reject();
}

void TFillDialog::closeEvent(QCloseEvent* e) {
  if (running_) {
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

#pragma once
// Every modal dialog of the editor runs through ExecModal, so that tests can
// answer a dialog (set its controls, press its buttons) without a screen.
// Message boxes go through the platform's dialog hook instead.
#include <QDialog>

#include <functional>

namespace orv {

// A dialog answered only with its own buttons or its close box: Esc does
// nothing (the small settings and choice dialogs).
class NoEscDialog : public QDialog {
 public:
  using QDialog::QDialog;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
};

// Runs a modal dialog and returns its result code.
using ModalHook = std::function<int(QDialog&)>;

// Installs (or with an empty function removes) the hook; returns the previous one.
ModalHook SetModalHook(ModalHook hook);

int ExecModal(QDialog& dialog);

// Runs one handler of a dialog's button or action. No exception leaves it
// (Qt ends the program when one leaves a slot): an error's text is shown
// over the dialog, which stays open; anything else is dropped.
void RunDialogHandler(QWidget* dialog, const std::function<void()>& handler);

}  // namespace orv

#include "editor/Modal.h"

#include <QKeyEvent>

#include <exception>

#include "platform/Dialogs.h"

namespace orv {

void NoEscDialog::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);
}

namespace {
ModalHook g_hook;
}  // namespace

ModalHook SetModalHook(ModalHook hook) {
  ModalHook old = std::move(g_hook);
  g_hook = std::move(hook);
  return old;
}

int ExecModal(QDialog& dialog) {
  if (g_hook) return g_hook(dialog);
  return dialog.exec();
}

void RunDialogHandler(QWidget* dialog, const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    ShowErrorMessage(QString::fromStdString(e.what()), dialog);
  } catch (...) {
  }
}

}  // namespace orv

#include "editor/Modal.h"

#include <QKeyEvent>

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

}  // namespace orv

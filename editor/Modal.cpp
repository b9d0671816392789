#include "editor/Modal.h"

#include <QApplication>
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

// A pop-up window a dialog opened (the completion list of a file name, the
// list of a combo box) is a window of its own and is not hidden with the
// dialog: left on screen it would float over the main window and take its
// keys. The completion list is no child of its dialog; it hands its keyboard
// to the edit it completes.
void hidePopupsOf(QDialog& dialog) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || w->windowType() != Qt::Popup) continue;
    QWidget* owner = w->focusProxy() ? w->focusProxy() : w->parentWidget();
    if (owner && (owner == &dialog || dialog.isAncestorOf(owner))) w->hide();
  }
}

}  // namespace

ModalHook SetModalHook(ModalHook hook) {
  ModalHook old = std::move(g_hook);
  g_hook = std::move(hook);
  return old;
}

int ExecModal(QDialog& dialog) {
  const int result = g_hook ? g_hook(dialog) : dialog.exec();
  hidePopupsOf(dialog);
  return result;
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

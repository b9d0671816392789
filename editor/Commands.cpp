#include "editor/Commands.h"

#include <QAction>
#include <QApplication>

#include <exception>
#include <stdexcept>

#include "components/mxStatusBar.h"
#include "components/zProgress.h"
#include "components/zWait.h"
#include "editor/Unit1.h"
#include "engine/error.h"
#include "platform/AdsTable.h"
#include "platform/DBGridEh.h"

namespace orv {

namespace {
int g_running = 0;
int g_loops = 0;

// A record a failure left half-edited is let go rather than posted by the
// next move of the cursor.
void cancelEditing(TForm1* form) {
  try {
    if (form && form->T1 && form->T1->Active() && form->T1->State() != dsBrowse) form->T1->Cancel();
  } catch (...) {
  }
}
// A dialog, a wait window or a progress window disables the window or takes
// the keyboard while it shows, and the control that had the keyboard does not
// get it back by itself: a command that leaves no control of the window with
// the keyboard hands it to the grid, so the keys go on working on the table
// without a click (which would also clear the grid's selection).
void giveKeyboardBack(TForm1* form) {
  try {
    if (!form || !form->Grid || !form->isEnabled() || !form->isVisible()) return;
    // A modal dialog or message box that closed leaves no window active
    // where no window manager hands the activation back: the keys would
    // reach nothing.
    QWidget* active = QApplication::activeWindow();
    if (!active || !active->isVisible()) form->activateWindow();
    QWidget* focus = form->focusWidget();
    if (focus && focus->isVisible() && focus->isEnabled()) return;
    if (form->Grid->isVisible() && form->Grid->isEnabled()) form->Grid->setFocus();
  } catch (...) {
  }
}
}  // namespace

bool CommandRunning() { return g_running > 0; }
bool RecordLoopRunning() { return g_loops > 0; }

bool RunCommand(TForm1* form, const std::function<void()>& body) {
  if (g_running > 0) return false;
  ++g_running;
  bool finished = false;
  try {
    body();
    finished = true;
  } catch (const EAbort&) {
    cancelEditing(form);
  } catch (const std::exception& e) {
    cancelEditing(form);
    // The window's own rule for errors no command handled: a damaged date is
    // dealt with there, anything else is shown.
    try {
      if (form) form->ApplicationEvents1Exception(e);
    } catch (...) {
    }
  } catch (...) {
    cancelEditing(form);
    try {
      if (form) form->ApplicationEvents1Exception(std::runtime_error("Неизвестная ошибка"));
    } catch (...) {
    }
  }
  --g_running;
  giveKeyboardBack(form);
  return finished;
}

TRecordLoopGuard::TRecordLoopGuard(TForm1* form) : form_(form) { ++g_loops; }

TRecordLoopGuard::~TRecordLoopGuard() {
  --g_loops;
  // Each step on its own: one failing must not keep the others from running.
  try {
    while (disabled_ > 0) {
      --disabled_;
      form_->T1->EnableControls();
    }
  } catch (...) {
  }
  try {
    if (wait_) form_->zWait1->Hide();
  } catch (...) {
  }
  try {
    if (progress_ && progress_->IsShowing()) progress_->Close();
  } catch (...) {
  }
  try {
    if (gridHidden_ && form_->T1->Active()) form_->Grid->setVisible(true);
  } catch (...) {
  }
  try {
    if (led_) form_->Stat->Panels()->Items(4)->setLedStatus(lsFree);
  } catch (...) {
  }
}

void TRecordLoopGuard::disableControls() {
  form_->T1->DisableControls();
  ++disabled_;
}

void TRecordLoopGuard::hideGrid() {
  if (!form_->Grid->isHidden()) {
    form_->Grid->setVisible(false);
    gridHidden_ = true;
  }
}

void TRecordLoopGuard::showWait(const QString& title, const QString& prompt) {
  form_->zWait1->setTitle(title);
  form_->zWait1->setPrompt(prompt);
  form_->zWait1->Show(form_);
  wait_ = true;
}

void TRecordLoopGuard::runProgress(TzProgress* progress) {
  progress_ = progress;
  progress->Execute();
}

void TRecordLoopGuard::setLedBusy() {
  form_->Stat->Panels()->Items(4)->setLedStatus(lsBusy);
  led_ = true;
}

}  // namespace orv

// ---- TForm1: what every command uses ---------------------------------------

void TForm1::bindCommand(const QString& actionName, std::function<void()> handler) {
  QAction* a = action(actionName);
  if (!a) return;
  connect(a, &QAction::triggered, this, [this, h = std::move(handler)] { orv::RunCommand(this, h); });
}

void TForm1::bindEntry(const QString& entryName, std::function<void()> handler) {
  QAction* a = menuEntry(entryName);
  if (!a) return;
  connect(a, &QAction::triggered, this, [this, h = std::move(handler)] { orv::RunCommand(this, h); });
}

bool TForm1::mayWrite() const {
  return T1 && T1->Active() && !ReadOnlyFile && !T1->ReadOnly();
}

TField* TForm1::currentField() const {
  if (!T1 || !T1->Active() || !Grid) return nullptr;
  try {
    return Grid->SelectedField();
  } catch (...) {
    return nullptr;
  }
}

int TForm1::currentFieldNumber() const {
  TField* f = currentField();
  return f ? f->Index() + 1 : 0;
}

bool TForm1::ExclusiveReopen() {
  T1->Close();
  T1->SetExclusive(true);
  T1->SetReadOnly(ReadOnlyFile);
  try {
    T1->Open();
    return true;
  } catch (...) {
  }
  // In use elsewhere: the table comes back shared, as it was.
  try {
    T1->SetExclusive(false);
    T1->Open();
  } catch (...) {
  }
  return false;
}

bool TForm1::SharedReopen() {
  try {
    if (T1->Active()) T1->Close();
    T1->SetExclusive(false);
    T1->SetReadOnly(ReadOnlyFile);
    T1->Open();
    return true;
  } catch (...) {
    return false;
  }
}

/*
 * Builds every modal dialog from a DialogRequest and sends it through showBox, or through
 * InputQuery for input boxes. Each entry point first checks the process-wide hook held by hookRef.
 * When a hook is set, its answer is returned and no widget is created. MessageDlg, ShowMessage and
 * MessageBox differ only in how they fill the request (caption, icon, button set). showBox turns
 * the button flags into QMessageBox buttons and maps the clicked one back to a modal result.
 * DialogRecorder installs its own hook for its lifetime and restores the previous one when
 * destroyed, so recorders nest when destroyed in reverse order.
 */
#include "platform/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

namespace {

// A function-local static: it is built on first use, and every dialog in the process shares it.
DialogHook& hookRef() {
  static DialogHook hook;
  return hook;
}

// An mtCustom type, or any value the switch does not list, falls through to the application name
// as caption.
QString captionFor(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtWarning: return QStringLiteral("Предупреждение");
    case TMsgDlgType::mtError: return QStringLiteral("Ошибка");
    case TMsgDlgType::mtInformation: return QStringLiteral("Информация");
    case TMsgDlgType::mtConfirmation: return QStringLiteral("Подтверждение");
    case TMsgDlgType::mtCustom: break;
  }
  return QApplication::applicationName();
}

// mtCustom gets no icon, which matches the plain application-name caption that captionFor gives
// it.
QMessageBox::Icon iconFor(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtWarning: return QMessageBox::Warning;
    case TMsgDlgType::mtError: return QMessageBox::Critical;
    case TMsgDlgType::mtInformation: return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation: return QMessageBox::Question;
    case TMsgDlgType::mtCustom: break;
  }
  return QMessageBox::NoIcon;
}

// Buttons are added in the fixed order of kButtons, not in the order of the flags, so mbYes|mbNo
// always shows Yes before No. A true topmost keeps the window above others; only MessageBox passes
// it, from MB_TOPMOST.
int showBox(DialogRequest& req, QWidget* parent, bool topmost) {
  if (auto& hook = hookRef()) return hook(req);
  QMessageBox box(iconFor(req.icon), req.caption, req.text, QMessageBox::NoButton, parent);
  struct B { int flag; const char* text; int result; QMessageBox::ButtonRole role; };
  static const B kButtons[] = {
      {mbYes, "Да", mrYes, QMessageBox::YesRole},
      {mbNo, "Нет", mrNo, QMessageBox::NoRole},
      {mbOK, "OK", mrOk, QMessageBox::AcceptRole},
      {mbCancel, "Отмена", mrCancel, QMessageBox::RejectRole},
      {mbAbort, "Прервать", mrAbort, QMessageBox::RejectRole},
      {mbRetry, "Повтор", mrRetry, QMessageBox::AcceptRole},
      {mbIgnore, "Пропустить", mrIgnore, QMessageBox::AcceptRole},
  };
  std::vector<std::pair<QAbstractButton*, int>> made;
  for (const B& b : kButtons) {
    if (req.buttons & b.flag) made.emplace_back(box.addButton(QString::fromUtf8(b.text), b.role), b.result);
  }
  // A button set with no known flag still gets a lone OK, so the box can always be closed and
  // answers mrOk.
  if (made.empty()) made.emplace_back(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole), mrOk);
  // The first button made is the default unless defaultButton names a flag whose button was made;
  // a defaultButton outside req.buttons is ignored. Example: mbYesNo with defaultButton mbNo makes
  // No the Enter button.
  QAbstractButton* byDefault = made.front().first;
  for (const B& b : kButtons)
    if (b.flag == req.defaultButton)
      for (auto& m : made)
        if (m.second == b.result) byDefault = m.first;
  // QMessageBox::addButton with a text creates a QPushButton, so the cast holds for every button
  // made here.
  box.setDefaultButton(static_cast<QPushButton*>(byDefault));
  // Esc answers with Cancel when there is one, else with the only button.
  for (auto& m : made) {
    if (m.second == mrCancel || made.size() == 1) box.setEscapeButton(m.first);
  }
  if (topmost) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  box.exec();
  for (auto& m : made) {
    if (box.clickedButton() == m.first) return m.second;
  }
  // Reached when no button of ours was clicked: Cancel when offered, else the only button, else
  // mrNone.
  return req.buttons & mbCancel ? mrCancel : (made.size() == 1 ? made.front().second : mrNone);
}

}  // namespace

// The old hook is moved out before the new one is stored, so a caller that restores the returned
// value gets back exactly what was set before.
DialogHook SetDialogHook(DialogHook hook) {
  DialogHook previous = std::move(hookRef());
  hookRef() = std::move(hook);
  return previous;
}

// Each request is recorded before any answer is applied, so shown keeps the preset value. Answers
// are then used in queue order, and once the queue is empty every further dialog gets
// defaultResult. An input answer's text replaces req.value whatever its result, but InputQuery
// reads it only on mrOk.
DialogRecorder::DialogRecorder(int defaultResult) : default_(defaultResult) {
  previous_ = SetDialogHook([this](DialogRequest& req) {
    shown.push_back(req);
    if (queue_.empty()) return default_;
    Answer a = queue_.front();
    queue_.erase(queue_.begin());
    if (req.kind == DialogRequest::Input) req.value = a.value;
    return a.result;
  });
}

// Restores the hook that was current at construction, so recorders must be destroyed in reverse
// order of creation.
DialogRecorder::~DialogRecorder() { SetDialogHook(std::move(previous_)); }

void DialogRecorder::answer(int result, const QString& inputValue) { queue_.push_back({result, inputValue}); }

// defaultButton stays 0, so Enter presses the first button in kButtons order.
int MessageDlg(const QString& text, TMsgDlgType type, int buttons, QWidget* parent) {
  DialogRequest req;
  req.caption = captionFor(type);
  req.text = text;
  req.icon = type;
  req.buttons = buttons;
  return showBox(req, parent, false);
}

void ShowErrorMessage(const QString& text, QWidget* parent) { MessageDlg(text, TMsgDlgType::mtError, mbOK, parent); }

// Behaves like MessageDlg with mtCustom and mbOK: the caption is the application name and there is
// no icon.
void ShowMessage(const QString& text, QWidget* parent) {
  DialogRequest req;
  req.caption = QApplication::applicationName();
  req.text = text;
  req.buttons = mbOK;
  showBox(req, parent, false);
}

// The low nibble picks the button group and the next nibble picks the icon; an unknown group gives
// OK alone and an unknown icon gives none. Example: MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 (0x124)
// gives Yes/No with the question icon and No as the default.
int MessageBox(const QString& text, const QString& caption, int flags, QWidget* parent) {
  DialogRequest req;
  req.caption = caption;
  req.text = text;
  switch (flags & 0xF) {
    case MB_OKCANCEL: req.buttons = mbOK | mbCancel; break;
    case MB_ABORTRETRYIGNORE: req.buttons = mbAbort | mbRetry | mbIgnore; break;
    case MB_YESNOCANCEL: req.buttons = mbYesNoCancel; break;
    case MB_YESNO: req.buttons = mbYesNo; break;
    case MB_RETRYCANCEL: req.buttons = mbRetry | mbCancel; break;
    default: req.buttons = mbOK; break;
  }
  // MB_DEFBUTTON2 has an effect only on groups that contain Yes; for OK/Cancel or Retry/Cancel the
  // first button stays the default.
  if (flags & MB_DEFBUTTON2) req.defaultButton = req.buttons & mbYes ? mbNo : 0;
  switch (flags & 0xF0) {
    case MB_ICONERROR: req.icon = TMsgDlgType::mtError; break;
    case MB_ICONQUESTION: req.icon = TMsgDlgType::mtConfirmation; break;
    case MB_ICONWARNING: req.icon = TMsgDlgType::mtWarning; break;
    case MB_ICONINFORMATION: req.icon = TMsgDlgType::mtInformation; break;
    default: req.icon = TMsgDlgType::mtCustom; break;
  }
  return showBox(req, parent, (flags & MB_TOPMOST) != 0);
}

// With a hook set, no widget is built: the hook may rewrite req.value, and value changes only when
// the hook returns mrOk.
bool InputQuery(const QString& caption, const QString& prompt, QString& value, QWidget* parent) {
  DialogRequest req;
  req.kind = DialogRequest::Input;
  req.caption = caption;
  req.text = prompt;
  req.buttons = mbOKCancel;
  req.value = value;
  if (auto& hook = hookRef()) {
    int r = hook(req);
    if (r != mrOk) return false;
    value = req.value;
    return true;
  }
  // The children are owned by the stack QDialog and deleted with it on return. The line edit
  // starts with the old value selected, so typing replaces it.
  QDialog dlg(parent);
  dlg.setWindowTitle(caption);
  auto* layout = new QVBoxLayout(&dlg);
  layout->addWidget(new QLabel(prompt, &dlg));
  auto* edit = new QLineEdit(value, &dlg);
  edit->selectAll();
  layout->addWidget(edit);
  auto* buttons = new QDialogButtonBox(&dlg);
  buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  dlg.setMinimumWidth(300);
  // Any close other than OK (Cancel, Esc, closing the window) leaves value untouched.
  if (dlg.exec() != QDialog::Accepted) return false;
  value = edit->text();
  return true;
}

// A cancelled dialog and an accepted, unchanged one both return preset here; only InputQuery tells
// them apart.
QString InputBox(const QString& caption, const QString& prompt, const QString& preset, QWidget* parent) {
  QString value = preset;
  InputQuery(caption, prompt, value, parent);
  return value;
}

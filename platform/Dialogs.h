#pragma once
// Modal message dialogs with Russian button texts, in the shapes the editor's
// commands use: the standard error message (error icon, OK), message boxes
// with a caption and Yes/No ("Да"/"Нет"), a plain message window, an input box.
//
// Every dialog first goes through a hook when one is set, so tests (and any
// headless run) can answer without a window: the hook sees what would have
// been shown and returns the button that was "pressed".
#include <QString>
#include <functional>
#include <vector>

class QWidget;

// Modal results (the values a caller compares against).
enum TModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
};

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Button set of MessageDlg: an or-combination.
enum TMsgDlgBtn : int {
  mbYes = 0x01,
  mbNo = 0x02,
  mbOK = 0x04,
  mbCancel = 0x08,
  mbAbort = 0x10,
  mbRetry = 0x20,
  mbIgnore = 0x40,
};
constexpr int mbYesNo = mbYes | mbNo;
constexpr int mbYesNoCancel = mbYes | mbNo | mbCancel;
constexpr int mbOKCancel = mbOK | mbCancel;

// Flags of MessageBox: one button group or-ed with one icon (and MB_TOPMOST).
enum TMessageBoxFlag : int {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_ABORTRETRYIGNORE = 0x2,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_RETRYCANCEL = 0x5,
  MB_ICONERROR = 0x10,
  MB_ICONSTOP = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONEXCLAMATION = 0x30,
  MB_ICONINFORMATION = 0x40,
  MB_DEFBUTTON2 = 0x100,  // the second button (No of Yes/No) is the default
  MB_TOPMOST = 0x40000,
};

// What a dialog was asked to show; given to the hook and kept by the recorder.
struct DialogRequest {
  enum Kind { Message, Input } kind = Message;
  QString caption;
  QString text;      // the message, or the prompt of an input box
  TMsgDlgType icon = TMsgDlgType::mtCustom;
  int buttons = mbOK;  // TMsgDlgBtn set
  int defaultButton = 0;  // the TMsgDlgBtn Enter presses; 0: the first shown
  QString value;       // input box: the preset text
};

// Returns the modal result; for an input box it may change request.value,
// which becomes the entered text when the result is mrOk.
using DialogHook = std::function<int(DialogRequest& request)>;

// Sets the hook (an empty function removes it). Returns the previous one.
DialogHook SetDialogHook(DialogHook hook);

// Test helper: while alive, every dialog is answered from a queue of results
// (then with defaultResult) and recorded in `shown`.
class DialogRecorder {
 public:
  explicit DialogRecorder(int defaultResult = mrOk);
  ~DialogRecorder();
  DialogRecorder(const DialogRecorder&) = delete;
  DialogRecorder& operator=(const DialogRecorder&) = delete;
  // Queue one answer; inputValue is the text entered when the dialog is an input box.
  void answer(int result, const QString& inputValue = QString());
  std::vector<DialogRequest> shown;

 private:
  struct Answer { int result; QString value; };
  std::vector<Answer> queue_;
  int default_;
  DialogHook previous_;
};

// The standard message dialog: caption by type ("Ошибка", "Предупреждение",
// "Информация", "Подтверждение"), icon by type, Russian button texts.
int MessageDlg(const QString& text, TMsgDlgType type, int buttons, QWidget* parent = nullptr);
// The standard error message: error icon, OK.
void ShowErrorMessage(const QString& text, QWidget* parent = nullptr);
// A plain message window with an OK button; caption is the application name.
void ShowMessage(const QString& text, QWidget* parent = nullptr);
// A message box with a caption of its own; flags are MB_* values. Returns the modal result.
int MessageBox(const QString& text, const QString& caption, int flags, QWidget* parent = nullptr);
// Input box: true and the text in value on OK; false on Cancel (value unchanged).
bool InputQuery(const QString& caption, const QString& prompt, QString& value, QWidget* parent = nullptr);
// Input box returning the entered text, or the preset text on Cancel.
QString InputBox(const QString& caption, const QString& prompt, const QString& preset, QWidget* parent = nullptr);

#pragma once
// The plumbing every command of the main window shares: the boundary a
// command runs in, the guard of a record loop, and the test a writing
// command makes before it touches the table.
#include <QString>

#include <exception>
#include <functional>

class TForm1;
class TzProgress;
class QWidget;

namespace orv {

// The abort a command raises on purpose: it ends the command without a
// message (the user cancelled, or the command has said what it had to).
class EAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Операция прервана"; }
};

// Runs one command of the main window. No exception leaves it: Qt ends the
// program when one leaves a slot. An error the command did not handle itself
// goes to the window's error rule, which shows its text in a message box
// owned by the window: a write that failed must never look like success.
// Only EAbort ends a command silently. The window is left usable (a record
// being edited is cancelled, controls are enabled again). While one command
// runs no other starts: a shortcut pressed while a record loop lets the
// event loop run is ignored. Returns false when the command did not run or
// did not finish.
bool RunCommand(TForm1* form, const std::function<void()>& body);

// Whether a command is running now.
bool CommandRunning();

// Whether a record loop (a TRecordLoopGuard) is running now: it lets the
// event loop run, and the window must not close the table under it.
bool RecordLoopRunning();

// Restores the main window however a record loop ends (normal end, cancel or
// exception): the table's controls are enabled again as often as the loop
// disabled them, the wait window is hidden, the progress window closed, the
// grid shown again, the LED panel set free. Create it before the loop
// changes anything; each setter records what the destructor must undo.
class TRecordLoopGuard {
 public:
  explicit TRecordLoopGuard(TForm1* form);
  ~TRecordLoopGuard();
  TRecordLoopGuard(const TRecordLoopGuard&) = delete;
  TRecordLoopGuard& operator=(const TRecordLoopGuard&) = delete;

  void disableControls();          // T1->DisableControls, undone at the end
  void hideGrid();                 // the grid is hidden while the loop runs
  void showWait(const QString& title, const QString& prompt);
  void runProgress(TzProgress* progress);  // already set up; Execute is called here
  void setLedBusy();

 private:
  TForm1* form_;
  int disabled_ = 0;
  bool gridHidden_ = false;
  bool wait_ = false;
  TzProgress* progress_ = nullptr;
  bool led_ = false;
};

}  // namespace orv

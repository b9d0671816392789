// Main window: Grid editing: keys, posting, the one-value clipboard, go to record, select all, refresh.
#include "editor/Unit1.h"

#include <QApplication>

#include <vector>

#include "components/BackMode.h"
#include "components/QStrings.h"
#include "components/zProgress.h"
#include "components/zWait.h"
#include "editor/Commands.h"
#include "editor/RecordRun.h"
#include "engine/table.h"
#include "editor/ViewerPost.h"
#include "platform/AdsTable.h"
#include "platform/DBGridEh.h"
#include "platform/Dialogs.h"

namespace {

QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

}  // namespace

void TForm1::bindEditCommands() {
  bindCommand(QStringLiteral("aCopy"), [this] { aCopyExecute(); });
  bindCommand(QStringLiteral("aCut"), [this] { aCutExecute(); });
  bindCommand(QStringLiteral("aPaste"), [this] { aPasteExecute(); });
  bindCommand(QStringLiteral("actSelectAll"), [this] { actSelectAllExecute(); });
  bindCommand(QStringLiteral("MyRefresh"), [this] { MyRefreshExecute(); });
  bindEntry(QStringLiteral("N84"), [this] { N84Click(); });

  // The grid's events run inside the same boundary as the commands: an
  // engine error never leaves a Qt event handler.
  Grid->OnKeyUp = [this](TDBGridEh*, int& key, Qt::KeyboardModifiers shift) {
    const int k = key;
    orv::RunCommand(this, [this, k, shift] { GridKeyDown(k, shift); });
  };
  Grid->OnKeyPress = [this](TDBGridEh*, QChar& key) {
    if (key.unicode() != 13) return;  // only Enter posts; typing goes on to the grid untouched
    orv::RunCommand(this, [this] { GridKeyPress(QChar(13)); });
  };
  Grid->OnColExit = [this](TDBGridEh*) { orv::RunCommand(this, [this] { GridColExit(); }); };
  // The grid's clipboard keys do what the pop-up's entries do.
  Grid->OnEditAction = [this](TDBGridEh*, TGridEditActionEh a) {
    orv::RunCommand(this, [this, a] {
      switch (a) {
        case geaCutEh: aCutExecute(); break;
        case geaCopyEh: aCopyExecute(); break;
        case geaPasteEh: aPasteExecute(); break;
        case geaDeleteEh: GridClearCell(); break;
        default: break;
      }
    });
  };

  bindSettingsCommands();
}

// ---- Keys ------------------------------------------------------------------

void TForm1::GridKeyDown(int key, Qt::KeyboardModifiers) {
  if (!T1->Active()) return;
  if (key == 45) {  // Insert
    // At the end of the table the key does nothing; a table without records
    // (or a view without any) gets its first one, as Down and typing give it.
    if ((T1->Eof() && !T1->IsEmpty()) || !mayWrite()) return;
    try {
      T1->Insert();
    } catch (const std::exception& e) {
      orv::CancelQuietly(T1);
      ShowErrorMessage(errorText(e), this);
    }
    return;
  }
  if (key == 40) {  // Down on the last row: the grid asked the table for the next record and it had none
    // Only from browsing: holding the key down on the new row appends no more.
    if (!T1->Eof() || T1->State() != dsBrowse || !mayWrite()) return;
    try {
      T1->Append();
    } catch (const std::exception& e) {
      orv::CancelQuietly(T1);
      ShowErrorMessage(errorText(e), this);
    }
    return;
  }
  if (key != 46 || T1->State() != dsBrowse) return;  // Delete, and never while a record is edited
  if (!mayWrite()) return;

  TBookmarkListEh& selection = Grid->SelectedRows();
  if (selection.Count() == 0) {
    try {
      if (T1->RecNo() == 0) return;  // an empty table has no record to mark
      if (T1->AdsIsRecordDeleted()) {
        T1->AdsRecallRecord();
        T1->Refresh();
      } else {
        T1->Delete();
      }
      if (AdsSet->ShowDeleted()) T1->Next();
    } catch (const std::exception& e) {
      orv::CancelQuietly(T1);
      ShowErrorMessage(errorText(e), this);
    }
    selection.Clear();
    return;
  }

  // Each selected row is toggled by its own state.
  const std::vector<TBookmark> rows = [&] {
    std::vector<TBookmark> v;
    for (int i = 0; i < selection.Count(); ++i) v.push_back(selection.Items(i));
    return v;
  }();
  zProgress1->setPosition(0);
  zProgress1->setMax(static_cast<int>(rows.size()));
  zProgress1->setTitle(QStringLiteral("Ждем-с"));
  zProgress1->setPrompt(QStringLiteral("Дождемся окончания операции"));
  zProgress1->Step = 1;
  QString failure;
  {
    orv::TRecordLoopGuard guard(this);
    guard.runProgress(zProgress1);
    zProgress1->Color = clBtnFace;
    guard.disableControls();
    // With deleted records hidden, every delete would rebuild the view and
    // the next record be looked up from its start, a time that grows with
    // the square of the selection: the loop sees every record and the view
    // hides the deleted ones once, at the end (before the grid redraws).
    struct HiddenAgain {
      TAdsSettings* settings;
      bool hide;
      ~HiddenAgain() {
        try {
          if (hide) settings->SetShowDeleted(false);
        } catch (...) {
        }
      }
    } hiddenAgain{AdsSet, !AdsSet->ShowDeleted()};
    if (hiddenAgain.hide) AdsSet->SetShowDeleted(true);
    orv::Breather breathe;
    TBookmark visited = 0;
    bool toggled = false;
    uint32_t done = 0;
    // The marks are written straight to the table under one lock of all its
    // records (shared use), without the view being rebuilt after each: the
    // one refresh below shows them. Indexes are kept current as each mark is
    // written.
    dbf::Table& table = *T1->engineTable();
    try {
      orv::BulkLock bulk(table);
      for (TBookmark b : rows) {
        if (zProgress1->Canceled()) break;
        if (!T1->BookmarkValid(b)) continue;
        visited = b;
        table.setDeleted(b, !table.isDeletedRecord(b));
        toggled = true;
        // The bar moves by hundreds: one step a record costs more than the mark.
        if ((++done & 255) == 0) zProgress1->setPosition(int(done));
        breathe();
      }
      zProgress1->setPosition(int(done));
    } catch (const std::exception& e) {
      orv::CancelQuietly(T1);
      failure = errorText(e);
    }
    if (toggled) showModifiedToday();
    // Deleted records stay in the view while the loop runs: one refresh at
    // the end shows what changed.
    try {
      T1->Refresh();
      // The cursor ends on the last row the loop visited.
      if (visited && T1->BookmarkValid(visited)) T1->GotoBookmark(visited);
    } catch (const std::exception& e) {
      if (failure.isEmpty()) failure = errorText(e);
    }
  }
  selection.Clear();
  if (!failure.isEmpty()) ShowErrorMessage(failure, this);
}

// ---- Posting ---------------------------------------------------------------

bool TForm1::postOrCancel() {
  if (!T1->Active() || (T1->State() != dsEdit && T1->State() != dsInsert)) return true;
  try {
    T1->Post();
    return true;
  } catch (const std::exception& e) {
    // A refused record is dropped at once: a later move of the cursor must
    // not post it half-edited or drop it without a word.
    const QString text = errorText(e);
    orv::CancelQuietly(T1);
    ShowErrorMessage(text, this);
    syncFilterControls();  // the post may have dropped a filter it could not evaluate
    return false;
  }
}

void TForm1::GridColExit() { postOrCancel(); }

void TForm1::GridKeyPress(QChar key) {
  if (key.unicode() == 13) postOrCancel();
}

// ---- The one-value clipboard -----------------------------------------------

void TForm1::aCopyExecute() {
  TField* f = currentField();
  if (!f) return;
  try {
    CellClipboard = f->Text();
  } catch (const EConvertError&) {
    throw;  // a damaged date: the window's error rule decides
  } catch (const std::exception& e) {
    ShowErrorMessage(errorText(e), this);
  }
}

// Puts text into the cell for a clipboard key; a refusal is said and the
// record left as it was.
bool TForm1::editCell(TField* f, const QString& text) {
  try {
    T1->Edit();
    f->SetText(text);
    return true;
  } catch (const std::exception& e) {
    orv::CancelQuietly(T1);
    ShowErrorMessage(errorText(e), this);
    return false;
  }
}

void TForm1::aCutExecute() {
  TField* f = currentField();
  if (!f || !mayWrite()) return;
  QString text;
  try {
    text = f->Text();
  } catch (const EConvertError&) {
    throw;
  } catch (const std::exception& e) {
    ShowErrorMessage(errorText(e), this);
    return;
  }
  if (!editCell(f, QString())) return;
  // The value is taken only once its field is really empty.
  if (postOrCancel()) CellClipboard = text;
}

void TForm1::aPasteExecute() {
  TField* f = currentField();
  if (!f || !mayWrite()) return;
  if (!editCell(f, CellClipboard)) return;
  postOrCancel();
}

// Ctrl+Del: the cell under the cursor becomes empty, the one-value clipboard
// stays as it was.
void TForm1::GridClearCell() {
  TField* f = currentField();
  if (!f || !mayWrite()) return;
  if (T1->State() == dsBrowse && T1->RecNo() == 0) return;  // no record to empty
  if (!editCell(f, QString())) return;
  postOrCancel();
}

// ---- Go to a record, select all, refresh -----------------------------------

void TForm1::N84Click() {
  if (!T1->Active()) return;
  QString text;
  if (!InputQuery(QStringLiteral("Переход к записи №"), QStringLiteral("Введите номер записи:"), text, this)) return;
  bool ok = false;
  const int n = text.trimmed().toInt(&ok);
  if (!ok) {
    MessageDlg(QStringLiteral("Вы ввели не целое число!"), TMsgDlgType::mtError, mbOK, this);
    return;
  }
  if (n < 1 || n > T1->RecordCount()) {
    MessageDlg(QStringLiteral("Вы хотите перейти на запись, которой нет в базе данных!"), TMsgDlgType::mtError, mbOK,
               this);
    return;
  }
  if (!postOrCancel()) return;
  T1->SetRecNo(n);
  T1->Refresh();
}

void TForm1::actSelectAllExecute() {
  if (!T1->Active()) return;
  orv::TRecordLoopGuard guard(this);
  guard.disableControls();
  zWait1->setColor(clBtnFace);
  guard.showWait(QStringLiteral("Ждем"), QStringLiteral("Идет процесс..."));
  Grid->SelectedRows().SelectAll();
}

void TForm1::MyRefreshExecute() {
  if (!T1->Active()) return;
  T1->Refresh();
  Grid->viewport()->update();
}

// ---- Errors no command handled ----------------------------------------------

void TForm1::ApplicationEvents1Exception(const std::exception& e) {
  if (!dynamic_cast<const EConvertError*>(&e)) {
    // A write refused by a full disk, a lock held by another program or an
    // I/O error must never pass for success: its text is shown, over this
    // window, and the window goes on.
    ShowErrorMessage(errorText(e), this);
    return;
  }
  TField* f = currentField();
  QString raw;
  try {
    if (f && f->DataType() == dbf::FtDate) raw = T1->AdsGetDate(f->FieldName());
  } catch (...) {
  }
  if (raw == QLatin1String("00/00/0000")) {
    // A date written as zeros is an empty date to every old program: it
    // becomes blank the first time it fails to convert.
    if (!mayWrite()) return;
    try {
      T1->Edit();
      T1->FieldByName(f->FieldName())->SetText(QString());
      T1->Post();
    } catch (...) {
      orv::CancelQuietly(T1);
    }
    return;
  }
  // Any other damaged value is shown, never taken for a real one.
  ShowErrorMessage(errorText(e), this);
}

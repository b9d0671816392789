// Main window: Filters, sorting, search, replace, constant and incremental replace.
#include "editor/Unit1.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QToolButton>

#include <exception>

#include "components/zWait.h"
#include "editor/Commands.h"
#include "editor/FilterText.h"
#include "editor/Modal.h"
#include "editor/RecordRun.h"
#include "editor/Unit13.h"
#include "editor/Unit17.h"
#include "editor/Unit19.h"
#include "editor/Unit21.h"
#include "editor/Unit3.h"
#include "editor/Unit8.h"
#include "engine/error.h"
#include "engine/index.h"
#include "platform/AdsTable.h"
#include "platform/DBGridEh.h"
#include "platform/Dialogs.h"

namespace {

const QString kFilterOn = QStringLiteral("Убрать");
const QString kFilterOff = QStringLiteral("Фильтр");
const QString kValueOff = QStringLiteral("Фильтр по знач.");
const QString kValueOn = QStringLiteral("Убрать фильтр");
const QString kSortOn = QStringLiteral("Убрать");
const QString kSortOff = QStringLiteral("Сортировка");

// Eight random letters a-z: the name of a temporary sort index.
QString RandomIndexName() {
  QString s;
  for (int i = 0; i < 8; ++i) s += QChar(u'a' + QRandomGenerator::global()->bounded(26));
  return s;
}

// A tool button shows its switch as pressed exactly while its caption says
// the switch is on (a click would otherwise toggle it on its own).
void syncDown(TForm1* f) {
  const std::pair<const char*, QString> rows[] = {{"btnFiltr", kFilterOn}, {"btnFilZn", kValueOn}, {"btnSort", kSortOn}};
  for (const auto& [name, on] : rows)
    if (QToolButton* b = f->toolButton(QString::fromLatin1(name))) b->setChecked(b->text() == on);
}

struct SyncOnExit {
  TForm1* f;
  ~SyncOnExit() { syncDown(f); }
};

void tick(TForm1* f, const char* entry, bool on) {
  if (QAction* a = f->menuEntry(QString::fromLatin1(entry))) a->setChecked(on);
}

QString caption(TForm1* f, const char* button) {
  QToolButton* b = f->toolButton(QString::fromLatin1(button));
  return b ? b->text() : QString();
}

void setCaption(TForm1* f, const char* button, const QString& text) {
  if (QToolButton* b = f->toolButton(QString::fromLatin1(button))) b->setText(text);
}

// The count with the filter respected, for the status bar.
int filteredCount(TAdsTable* t) {
  t->AdsTableOptions.AdsFilterOptions = RESPECT_WHEN_COUNTING;
  int n = 0;
  try {
    n = t->RecordCount();
  } catch (...) {
    t->AdsTableOptions.AdsFilterOptions = IGNORE_WHEN_COUNTING;
    throw;
  }
  t->AdsTableOptions.AdsFilterOptions = IGNORE_WHEN_COUNTING;
  return n;
}

void dropFilter(TAdsTable* t) {
  try {
    t->SetFiltered(false);
  } catch (...) {
  }
  try {
    t->SetFilter(dbf::ByteString());
  } catch (...) {
  }
}

}  // namespace

namespace {
// A temporary sort index leaves the table whole: the data-set layer keeps
// every index file it created in its list and would reopen a removed file
// with the table.
void dropTempIndex(TAdsTable* t, const QString& path) {
  try {
    const int i = t->IndexFiles().IndexOf(path);
    if (i >= 0)
      t->IndexFiles().Delete(i);
    else if (t->engineIndexes())
      t->engineIndexes()->close(QFile::encodeName(path).toStdString());
  } catch (...) {
  }
  QFile::remove(path);
}
}  // namespace

void TForm1::bindFilterCommands() {
  for (const char* name : {"N61", "N62", "FilZn2"})
    if (QAction* a = menuEntry(QString::fromLatin1(name))) a->setCheckable(true);
  for (const char* name : {"btnFiltr", "btnFilZn", "btnSort"})
    if (QToolButton* b = toolButton(QString::fromLatin1(name))) b->setCheckable(true);

  // A post can drop a filter that no longer evaluates on the written record;
  // the switches then show the table unfiltered, as it is.
  Grid->OnEditError = [this](TDBGridEh* g, const QString& message) {
    ShowErrorMessage(message, g);
    syncFilterControls();
  };

  // Condition filter: a switch; on through the filter dialog.
  bindCommand(QStringLiteral("aFiltr"), [this] {
    SyncOnExit sync{this};
    if (!T1 || !T1->Active()) return;
    if (T1->Filtered()) {
      dropFilter(T1);
      setPanelText(2, QString());
      setCaption(this, "btnFiltr", kFilterOff);
      tick(this, "N61", false);
      retakeRecordCount();
      return;
    }
    {
      TForm3 dialog(this);
      orv::ExecModal(dialog);
    }
    if (T1->Filtered()) {
      T1->DisableControls();
      int count = -1;
      try {
        T1->First();
        setCaption(this, "btnFiltr", kFilterOn);
        tick(this, "N61", true);
        count = filteredCount(T1);
        setPanelText(2, QStringLiteral(" Отфильтровано записей - ") + QString::number(count));
      } catch (...) {
      }
      T1->EnableControls();
      retakeRecordCount(count);
    }
    if (Grid && Grid->isVisible() && Grid->focusPolicy() != Qt::NoFocus) Grid->setFocus();
  });

  // Filter by the value of the current cell.
  bindCommand(QStringLiteral("aFiltr1"), [this] {
    SyncOnExit sync{this};
    if (!gridVisible() || !T1->Active()) return;
    if (!postOrCancel()) return;
    orv::TRecordLoopGuard guard(this);
    guard.disableControls();
    const TBookmark mark = T1->GetBookmark();
    int64_t known = -1;
    if (caption(this, "btnFilZn") == kValueOff) {
      TField* field = currentField();
      orv::FieldRef f = field ? orv::FindTableField(T1, field->FieldName()) : orv::FieldRef{};
      if (!f) return;
      dbf::ByteString expr;
      try {
        expr = orv::ValueFilterExpression(*f.def, f.typeCode, field->AsString());
      } catch (const std::exception& e) {
        ShowErrorMessage(QString::fromUtf8(e.what()), this);
        return;
      }
      zWait1->setTitle(QStringLiteral("Подождите, фильтрую ..."));
      zWait1->Show(this);
      int count = -1;
      try {
        T1->SetFilter(expr);
        T1->SetFiltered(true);
        T1->Refresh();
        count = filteredCount(T1);
      } catch (...) {
        count = -1;
      }
      zWait1->Hide();
      zWait1->setTitle(QString());
      if (count < 0) {
        // A filter that fails on some record is refused whole: the table
        // is shown unfiltered rather than with records silently missing.
        dropFilter(T1);
        ShowErrorMessage(QStringLiteral("Неверное условие фильтра"), this);
        return;
      }
      tick(this, "FilZn2", true);
      tick(this, "N62", true);
      setPanelText(2, QStringLiteral(" Отфильтровано записей - ") + QString::number(count));
      setCaption(this, "btnFilZn", kValueOn);
      known = count;
    } else {
      dropFilter(T1);
      setCaption(this, "btnFilZn", kValueOff);
      tick(this, "FilZn2", false);
      tick(this, "N62", false);
      setPanelText(2, QStringLiteral(" "));
    }
    if (mark && T1->BookmarkValid(mark)) T1->GotoBookmark(mark);
    else T1->First();
    retakeRecordCount(known);
  });

  // Sort by chosen fields through a temporary index.
  bindCommand(QStringLiteral("sortAsc"), [this] {
    SyncOnExit sync{this};
    if (!T1 || !T1->Active()) return;
    const QString folder = tempDir().isEmpty() ? ExeDir : tempDir();
    if (caption(this, "btnSort") != kSortOn) {
      {
        TForm19 dialog(T1, this);
        orv::ExecModal(dialog);
      }
      // No field chosen: the sort stays off rather than showing "Убрать"
      // with no index behind it.
      if (SortExpression.isEmpty()) return;
      if (!postOrCancel()) return;
      T1->IndexDefs().Clear();
      TempIndexName = RandomIndexName();
      const dbf::ByteString key = QStringToBytes(SortExpression, orv::TablePage(T1));
      const int options = SortDescending ? ixDescending : ixNone;
      const bool ntx = T1->TableType() == ttAdsNTX;
      const QString path = folder + QLatin1Char('/') + TempIndexName + (ntx ? QStringLiteral(".ntx") : QStringLiteral(".cdx"));
      try {
        if (ntx) {
          T1->AddIndex(path, key, options);
        } else {
          T1->AddIndex(TempIndexName, key, options, path);
          T1->IndexDefs().Update();
        }
        T1->SetIndexName(TempIndexName);
      } catch (...) {
        dropTempIndex(T1, path);
        TempIndexName.clear();
        // A temporary index that could not be written (a full disk, no
        // rights) is no fault of the fields chosen: the message says what failed.
        QString fileFailure;
        try {
          throw;
        } catch (const dbf::EngineError& e) {
          if (dbf::isFileFailure(e.code())) fileFailure = QString::fromStdString(e.text());
        } catch (...) {
        }
        if (!fileFailure.isEmpty()) {
          ShowErrorMessage(QStringLiteral("Не могу выполнить сортировку: ") + fileFailure, this);
          return;
        }
        ShowErrorMessage(QStringLiteral("Не могу выполнить сортировку. Возможная причина:") + QChar(13) +
                             (ntx ? QStringLiteral("Вы пытаетесть отсортировать базу по полям разных типов. Совметимы "
                                                   "только тип Character и Numeric. Нельзя сортировать одновременно по "
                                                   "Character-Date и Numeric-Date.")
                                  : QStringLiteral("Вы пытаетесть отсортировать базу по полям разных типов. ")),
                         this);
        return;
      }
      T1->First();
      setCaption(this, "btnSort", kSortOn);
      retakeRecordCount();
      return;
    }
    // A refused post keeps the sort on, and the button says so.
    if (!postOrCancel()) return;
    switchSortOff();
    T1->First();
    retakeRecordCount();
  });

  bindCommand(QStringLiteral("Search"), [this] {
    if (!T1 || !T1->Active()) return;
    {
      TForm13 dialog(this);
      orv::ExecModal(dialog);
    }
    if (Grid && Grid->isVisible()) Grid->setFocus();
  });

  bindCommand(QStringLiteral("Replace"), [this] {
    if (!T1 || !T1->Active() || !mayWrite()) return;
    const TBookmark mark = T1->GetBookmark();
    {
      TForm8 dialog(this);
      orv::ExecModal(dialog);
    }
    // Back to the record that was current (by its number, not its row: the
    // replace may have moved it in the order or out of the filter).
    if (mark && T1->BookmarkValid(mark)) T1->GotoBookmark(mark);
    showViewAfterRun();
  });

  bindCommand(QStringLiteral("actZam"), [this] {
    if (!T1 || !T1->Active() || !gridVisible() || !mayWrite()) return;
    {
      TForm17 dialog(this);
      orv::ExecModal(dialog);
    }
    showViewAfterRun();
  });

  bindEntry(QStringLiteral("MenuInc"), [this] {
    if (!T1 || !T1->Active() || !mayWrite()) return;
    {
      TForm21 dialog(this);
      orv::ExecModal(dialog);
    }
    showViewAfterRun();
  });
}

void TForm1::switchSortOff() {
  const bool on = caption(this, "btnSort") == kSortOn;
  setCaption(this, "btnSort", kSortOff);
  syncDown(this);
  if (!on && TempIndexName.isEmpty()) return;
  try {
    if (!TempIndexName.isEmpty() && T1->IndexName().compare(TempIndexName, Qt::CaseInsensitive) == 0)
      T1->SetIndexName(QString());
  } catch (...) {
  }
  T1->IndexDefs().Clear();
  if (!TempIndexName.isEmpty()) {
    const QString folder = tempDir().isEmpty() ? ExeDir : tempDir();
    for (const char* ext : {".ntx", ".cdx"})
      dropTempIndex(T1, folder + QLatin1Char('/') + TempIndexName + QLatin1String(ext));
  }
  TempIndexName.clear();
}

void TForm1::syncFilterControls() {
  if (!T1 || (T1->Active() && T1->Filtered())) return;
  const bool wasOn = caption(this, "btnFiltr") == kFilterOn || caption(this, "btnFilZn") == kValueOn;
  setCaption(this, "btnFiltr", kFilterOff);
  setCaption(this, "btnFilZn", kValueOff);
  for (const char* name : {"N61", "N62", "FilZn2"}) tick(this, name, false);
  setPanelText(2, QString());
  syncDown(this);
  if (wasOn) retakeRecordCount();
}

void TForm1::showViewAfterRun() {
  // A run may have taken records out of the filter, all of them at worst:
  // the panels say what the view now holds, not what it held before.
  if (!T1 || !T1->Active()) return;
  if (T1->Filtered()) {
    int count = -1;
    try {
      T1->Refresh();
      count = filteredCount(T1);
      setPanelText(2, QStringLiteral(" Отфильтровано записей - ") + QString::number(count));
    } catch (...) {
    }
    retakeRecordCount(count);
  } else {
    showRecordPosition();
  }
}

// Main window: Settings menu, row colours, print preview.
#include "editor/Unit1.h"

#include <QMenu>
#include <QMenuBar>
#include <QToolButton>

#include "components/BackMode.h"
#include "editor/AppFiles.h"
#include "editor/Commands.h"
#include "editor/Modal.h"
#include "editor/Unit16.h"
#include "editor/Unit20.h"
#include "platform/AdsTable.h"
#include "platform/DBGridEh.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/PrintDBGridEh.h"

namespace {

// The options the grid starts with, and the two sets the Enter-as-Tab entry
// switches between.
constexpr int kEnterPlain = dghFixed3D | dghHighlightFocus | dghClearSelection;
constexpr int kEnterAsTab = kEnterPlain | dghEnterAsTab;

// The selection frame of the XP menu style.
const char* const kXpMenuStyle =
    "QMenu::item:selected { background-color: #B6BDD2; border: 1px solid #0A246A; color: black; }"
    "QMenuBar::item:selected { background-color: #B6BDD2; border: 1px solid #0A246A; color: black; }";

}  // namespace

void TForm1::bindSettingsCommands() {
  // Qt ticks or unticks a checkable entry before its handler runs: each
  // handler takes the entry's state as the new one.
  bindEntry(QStringLiteral("N9"), [this] { N5Click(); });
  bindEntry(QStringLiteral("N78"), [this] { N78Click(); });
  bindEntry(QStringLiteral("bak1"), [this] { bak1Click(); });
  bindEntry(QStringLiteral("EnterTab1"), [this] { EnterTab1Click(); });
  bindEntry(QStringLiteral("Escape1"), [this] { Escape1Click(); });
  bindCommand(QStringLiteral("Raskras"), [this] { RaskrasExecute(); });
  bindCommand(QStringLiteral("aPrint"), [this] { aPrintExecute(); });
  bindCommand(QStringLiteral("actHead"), [this] { actHeadExecute(); });

  // The menu style follows its tick, also when the stored tick is restored at start.
  if (QAction* xp = menuEntry(QStringLiteral("WindowsXP1"))) {
    connect(xp, &QAction::toggled, this, [this](bool on) {
      const QString sheet = on ? QString::fromLatin1(kXpMenuStyle) : QString();
      menuBar()->setStyleSheet(sheet);
      for (QMenu* m : menuBar()->findChildren<QMenu*>()) m->setStyleSheet(sheet);
      if (JvPopupMenu1) JvPopupMenu1->setStyleSheet(sheet);
    });
  }
  Grid->SetOptionsEh(dghFixed3D | dghHighlightFocus | dghClearSelection | dghFitRowHeightToText | dghTraceColSizing |
                     dghIncSearch | dghRowHighlight | dghDblClickOptimizeColWidth | dghDialogFind);
}

void TForm1::N5Click() {
  QAction* n9 = menuEntry(QStringLiteral("N9"));
  const TBookmark b = T1->Active() ? T1->GetBookmark() : 0;
  Grid->viewport()->update();
  try {
    TIniFile ini(orv::IniFilePath());
    ini.WriteBool(QStringLiteral("WINDOW"), QStringLiteral("Paint_Checked"), n9->isChecked());
  } catch (const std::exception&) {
    // The colouring still switches for this run.
  }
  Grid->viewport()->update();
  if (T1->Active() && b && T1->BookmarkValid(b) && T1->GetBookmark() != b) T1->GotoBookmark(b);
}

void TForm1::N78Click() {
  QAction* n78 = menuEntry(QStringLiteral("N78"));
  const bool wasOpen = T1->Active();
  if (wasOpen) {
    if (!postOrCancel()) {
      n78->setChecked(AdsSet->ShowDeleted());
      return;
    }
    T1->Close();
  }
  // The entry's tick is already the new one.
  AdsSet->SetShowDeleted(n78->isChecked());
  n78->setChecked(AdsSet->ShowDeleted());
  if (!wasOpen) return;
  try {
    T1->Open();
    T1->First();
  } catch (const std::exception& e) {
    const QString text = QString::fromUtf8(e.what());
    showGrid(false);
    closeTable(QStringLiteral("Орвента"));
    FormInit();
    ShowErrorMessage(QStringLiteral("Ошибка при открытии файла - ") + text, this);
  }
}

void TForm1::bak1Click() {
  QAction* bak = menuEntry(QStringLiteral("bak1"));
  try {
    TIniFile ini(orv::IniFilePath());
    ini.WriteString(QStringLiteral("OPTION"), QStringLiteral("bak1_Checked"),
                    bak->isChecked() ? QStringLiteral("true") : QStringLiteral("false"));
  } catch (const std::exception&) {
  }
}

void TForm1::EnterTab1Click() {
  QAction* e = menuEntry(QStringLiteral("EnterTab1"));
  const bool wasTicked = !e->isChecked();
  // Both sets replace the grid's whole option set.
  Grid->SetOptionsEh(wasTicked ? kEnterPlain : kEnterAsTab);
  e->setChecked(!wasTicked);
}

void TForm1::Escape1Click() {
  QAction* esc = menuEntry(QStringLiteral("Escape1"));
  if (QToolButton* b = toolButton(QStringLiteral("btnExit")))
    b->setToolTip(esc->isChecked() ? QStringLiteral("Выход из программы (Esc)") : QStringLiteral("Выход из программы"));
}

void TForm1::RaskrasExecute() {
  TForm16 dlg(this);
  orv::ExecModal(dlg);
}

void TForm1::aPrintExecute() {
  if (Grid->isHidden() || !T1->Active()) return;
  if (!postOrCancel()) return;
  TPrintDBGridEh print(this);
  print.DBGridEh = Grid;
  print.Options = pghFitGridToPageWidth | pghRowAutoStretch | pghFitingByColWidths | pghOptimalColWidths;
  print.Units = MM;
  print.Preview(this);
}

void TForm1::actHeadExecute() {
  if (!T1->Active()) return;
  if (!postOrCancel()) return;
  const QString path = T1->FullPath();
  const TBookmark mark = T1->GetBookmark();
  // The header as the file has it now, not as it was read at the open: the
  // engine keeps the record count on disk current after every post.
  orv::HeaderBytes fresh{};
  if (TForm20::ReadHeader(path, &fresh)) HeaderBuffer = fresh;
  {
    TForm20 dlg(this, path);
    orv::ExecModal(dlg);
  }
  if (T1->Active()) return;  // nothing was written
  // A count mended here lets the table be written again; a count the file
  // cannot hold keeps it read-only until it is mended.
  applyRecordCountState();
  try {
    T1->SetReadOnly(ReadOnlyFile);
    T1->Open();
  } catch (const std::exception& e) {
    const QString text = QString::fromUtf8(e.what());
    showGrid(false);
    closeTable(QStringLiteral("Орвента"));
    FormInit();
    ShowErrorMessage(QStringLiteral("Не удалось открыть таблицу после изменения заголовка - ") + text, this);
    return;
  }
  try {
    if (mark && T1->BookmarkValid(mark)) T1->GotoBookmark(mark);
    else T1->First();
  } catch (const std::exception&) {
  }
}

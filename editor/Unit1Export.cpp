// Main window: export of the open table.
#include "editor/Unit1.h"

#include "editor/Commands.h"
#include "editor/Modal.h"
#include "platform/AdsTable.h"
#include "platform/DBGridEh.h"
#include "platform/ExportDialog.h"

void TForm1::bindExportCommands() {
  QExport = new TQExport4Dialog(this);
  QExport->SaveLoadButtons = true;
  QExport->CsvSeparator = ';';
  QExport->XlsPageFooter = QStringLiteral("Page &P of &N");
  QExport->XlsSheetTitle = QStringLiteral("Sheet 1");
  bindCommand(QStringLiteral("aExport"), [this] { aExportExecute(); });
}

void TForm1::aExportExecute() {
  if (!T1 || !T1->Active()) return;
  // A record being edited goes into the file first, so the export has what the grid shows.
  if (!postOrCancel()) return;
  const TBookmark mark = T1->GetBookmark();
  QExport->DataSet = T1;
  QExport->SelectedRecords.clear();
  if (Grid) {
    TBookmarkListEh& rows = Grid->SelectedRows();
    for (int i = 0; i < rows.Count(); ++i) QExport->SelectedRecords.push_back(rows[i]);
  }
  QExport->Execute(this, [](QDialog& d) { return orv::ExecModal(d); });
  if (T1->Active()) {
    if (T1->BookmarkValid(mark)) T1->GotoBookmark(mark);
    else T1->First();
  }
  T1->FreeBookmark(mark);
}

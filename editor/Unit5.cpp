/*
 * Lists the index files of a folder, opens them into the main table and sets the order it is
 * viewed in while the dialog is open. Opening a file adds it to the table's IndexFiles, unless it
 * is the table's own compound CDX, then turns each of its IndexDefs entries into a Grid row and
 * makes the last one the order. Each row's data is a position in rowFiles_, which leads back to
 * the file's full path. Clicking a row sets its tag as the order, and "Установить" hands the tag
 * and its file to the main window through ChosenIndexName and OpenedIndexFiles. Whatever way the
 * dialog closes, done() clears the table's index files, defs and order.
 */
#include "editor/Unit5.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "components/zWait.h"
#include "editor/Modal.h"
#include "editor/Unit1.h"
#include "editor/Unit6.h"
#include "platform/AdsTable.h"
#include "platform/ColumnGrid.h"
#include "platform/Dialogs.h"

// Reset by each new dialog, raised once per non-structural file added to the table, and lowered
// again when that file is then refused.
int AddedIndexFileCount = 0;

namespace {

const QString kNoIndex = QStringLiteral("Без индекса");

// Both paths are made absolute before comparing, so "./a.cdx" and "a.cdx" in the working folder
// match; letter case still matters.
bool samePath(const QString& a, const QString& b) {
  return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

// Only ASCII a–z are raised, by subtracting 32 (0x61 'a' becomes 0x41 'A'); other letters stay as
// typed, so "idxб" becomes "IDXб".
QString upperLatin(QString s) {
  for (QChar& c : s)
    if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 32);
  return s;
}

// The hourglass for as long as a handler runs, however it ends.
struct WaitCursor {
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

TForm5::TForm5(TForm1* main, QWidget* parent) : QDialog(parent ? parent : main), main_(main) {
  setObjectName(QStringLiteral("Form5"));
  setWindowTitle(QStringLiteral(" Индексация"));
  resize(720, 380);
  // Tags and key expressions of OEM tables are decoded as code page 866, all others as 1251.
  page_ = main_->T1->AdsTableOptions.AdsCharType == OEM ? QCodePage::Dos866 : QCodePage::Win1251;

  Grid = new TAdvColumnGrid(this);
  Grid->setObjectName(QStringLiteral("Grid"));
  Grid->SetColCount(4);
  Grid->SetEditable(false);
  Grid->SetCells(1, 0, QStringLiteral("Имя файла"));
  Grid->SetCells(2, 0, QStringLiteral("Имя индекса"));
  Grid->SetCells(3, 0, QStringLiteral("Индексное выражение"));
  // Row 1 stands for no index: GridClickCell clears the order for it, and RbButton1Click clears
  // the choice.
  Grid->SetCells(2, 1, kNoIndex);
  Ind = new QListWidget(this);
  Ind->setObjectName(QStringLiteral("Ind"));

  bExit = new QPushButton(QStringLiteral("Отмена"), this);
  bExit->setToolTip(QStringLiteral("Закрыть окно"));
  bIndex = new QPushButton(QStringLiteral("Переиндексировать"), this);
  bNew = new QPushButton(QStringLiteral("Новый"), this);
  bNew->setToolTip(QStringLiteral("Создать новый индекс"));
  RbButton1 = new QPushButton(QStringLiteral("Установить"), this);
  // With autoDefault off, a button does not become the dialog's default when focused, so Enter
  // does not press it.
  for (QPushButton* b : {bExit, bIndex, bNew, RbButton1}) b->setAutoDefault(false);

  auto* split = new QSplitter(this);
  split->addWidget(Grid);
  split->addWidget(Ind);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(bExit);
  buttons->addWidget(bIndex);
  buttons->addWidget(bNew);
  buttons->addStretch();
  buttons->addWidget(RbButton1);
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(split, 1);
  lay->addLayout(buttons);

  AddedIndexFileCount = 0;
  connect(Ind, &QListWidget::itemDoubleClicked, this, [this] { guarded(&TForm5::IndDblClick); });
  // The clicked row is handled directly rather than through guarded, and anything thrown is
  // dropped here.
  connect(Grid, &TAdvColumnGrid::cellClicked, this, [this](int, int row) {
    clickRow_ = row;
    try {
      GridClickCell(row);
    } catch (...) {
    }
  });
  connect(bIndex, &QPushButton::clicked, this, [this] { guarded(&TForm5::BI_GradientButton3Click); });
  connect(bNew, &QPushButton::clicked, this, [this] { guarded(&TForm5::BI_GradientButton1Click); });
  connect(RbButton1, &QPushButton::clicked, this, [this] { guarded(&TForm5::RbButton1Click); });
  connect(bExit, &QPushButton::clicked, this, &QDialog::reject);
}

// Every button handler except the cancel button runs through orv::RunDialogHandler, with this
// dialog passed in.
void TForm5::guarded(void (TForm5::*handler)()) {
  orv::RunDialogHandler(this, [this, handler] { (this->*handler)(); });
}

void TForm5::setFolder(const QString& folder) {
  folder_ = folder;
  Ind->clear();
  // NTX tables show only *.ntx files, all other tables *.cdx and *.idx, sorted by name regardless
  // of case.
  const QStringList masks = main_->T1->TableType() == ttAdsNTX ? QStringList{"*.ntx"} : QStringList{"*.cdx", "*.idx"};
  QDir dir(folder);
  dir.setNameFilters(masks);
  dir.setFilter(QDir::Files);
  dir.setSorting(QDir::Name | QDir::IgnoreCase);
  Ind->addItems(dir.entryList());
}

// A file is structural when it has a cdx suffix and the same base name as the table (case ignored)
// in the same folder: for /d/Sales.dbf, /d/SALES.CDX qualifies and /e/sales.cdx does not.
bool TForm5::isStructural(const QString& path) const {
  const QFileInfo table(main_->T1->FullPath());
  const QFileInfo f(path);
  return f.suffix().compare(QLatin1String("cdx"), Qt::CaseInsensitive) == 0 &&
         f.completeBaseName().compare(table.completeBaseName(), Qt::CaseInsensitive) == 0 &&
         samePath(f.absolutePath(), table.absolutePath());
}

// Column 0 numbers the row. The row data is the path's position in rowFiles_, which only grows, so
// removing rows later leaves the remaining rows pointing at their own files.
void TForm5::addIndexRow(const QString& filePath, const QString& tag, const QString& expression) {
  Grid->AddRow();
  const int row = Grid->RowCount() - 1;
  Grid->SetCells(0, row, QString::number(row));
  Grid->SetCells(1, row, QFileInfo(filePath).fileName());
  Grid->SetCells(2, row, tag);
  Grid->SetCells(3, row, expression);
  rowFiles_ << filePath;
  Grid->SetRowData(row, int(rowFiles_.size()) - 1);
  Grid->FitColumns();
}

// A row with no valid position in rowFiles_ gives an empty path.
QString TForm5::rowFile(int row) const {
  const int i = Grid->RowData(row);
  return i >= 0 && i < rowFiles_.size() ? rowFiles_[i] : QString();
}

// Every row from 1 on, the no-index row included, is compared after ASCII upper-casing, so "name"
// matches "NAME" but "имя" does not match "ИМЯ".
bool TForm5::tagListed(const QString& tag) const {
  const QString wanted = upperLatin(tag);
  for (int r = 1; r < Grid->RowCount(); ++r) {
    if (upperLatin(Grid->Cells(2, r)) == wanted) return true;
  }
  return false;
}

void TForm5::IndDblClick() {
  // A double click beside the names selects nothing: nothing to open.
  if (!Ind->currentItem()) return;
  openIndexFile(Ind->currentItem()->text());
}

void TForm5::openIndexFile(const QString& name) {
  WaitCursor busy;
  TAdsTable* t = main_->T1;
  const QString path = folder_ + QLatin1Char('/') + name;
  // A file already in the table's list is refused before anything changes.
  if (t->IndexFiles().IndexOf(path) >= 0) {
    MessageBox(QStringLiteral("Не может быть двух индексов с одинаковыми заголовками !!!"),
               QStringLiteral("Ошибка в заголовке"), MB_OK | MB_ICONERROR, this);
    return;
  }
  // A structural file is never added to IndexFiles, counted or recorded in OpenedIndexFiles. Only
  // its tags are read.
  const bool structural = isStructural(path);
  if (!structural) {
    try {
      t->IndexFiles().Add(path);
    } catch (...) {
      // Only the refused file is dropped; the table and the files opened
      // before stay as they were.
      ShowErrorMessage(QStringLiteral("Не могу открыть индексный файл. Возможно, это \"чужой\" индексный файл. "), this);
      return;
    }
    ++AddedIndexFileCount;
  }
  // Update re-reads the definitions so the tags of the file just added are listed.
  t->IndexDefs().Update();
  // The indexes of this very file, found by the file each came from.
  const int firstRow = Grid->RowCount();
  for (int i = 0; i < t->IndexDefs().Count(); ++i) {
    const TIndexDef& d = t->IndexDefs()[i];
    if (!samePath(d.FileName, path)) continue;
    // When an index has no expression text, its field list is shown instead.
    const dbf::ByteString& expr = d.Expression.empty() ? d.Fields : d.Expression;
    addIndexRow(path, d.Name, QBytesToString(expr, page_));
  }
  try {
    // A file that contributes no tag is treated the same as one whose tag cannot be set.
    if (Grid->RowCount() == firstRow) throw dbf::EngineError(dbf::ErrIndexTag, "no tag");
    t->SetIndexName(Grid->Cells(2, Grid->RowCount() - 1));
  } catch (...) {
    ShowErrorMessage(QStringLiteral("Это \"чужой\" индексный файл."), this);
    // Rollback: the new rows are removed and a non-structural file is taken out of IndexFiles
    // again, with the counter lowered to match.
    if (Grid->RowCount() > firstRow) Grid->RemoveRows(firstRow, Grid->RowCount() - firstRow);
    if (!structural) {
      const int at = t->IndexFiles().IndexOf(path);
      if (at >= 0) t->IndexFiles().Delete(at);
      --AddedIndexFileCount;
    }
    return;
  }
  Grid->SetRow(Grid->RowCount() - 1);
  // Each path is recorded once, however often it is opened.
  if (!structural && !OpenedIndexFiles.contains(path)) OpenedIndexFiles << path;
  t->Refresh();
}

void TForm5::GridClickCell(int row) {
  TAdsTable* t = main_->T1;
  const QString tag = Grid->Cells(2, row);
  if (tag == kNoIndex) {
    t->SetIndexName(QString());
    return;
  }
  try {
    t->SetIndexName(tag);
  } catch (...) {
    ShowErrorMessage(QStringLiteral("Это \"чужой\" индексный файл."), this);
  }
}

// The three buttons are disabled while Reindex runs. Restore's destructor enables them again and
// hides the wait window even when Reindex throws. The final processEvents runs before that
// destructor, so clicks queued during the rebuild reach disabled buttons.
void TForm5::BI_GradientButton3Click() {
  QApplication::processEvents();
  WaitCursor busy;
  // However the rebuild ends, the buttons and the wait window come back.
  struct Restore {
    TForm5* f;
    TzWait* wait;
    ~Restore() {
      if (wait) wait->Hide();
      for (QPushButton* b : {f->bExit, f->bIndex, f->bNew}) b->setEnabled(true);
    }
  } restore{this, main_->zWait1};
  for (QPushButton* b : {bExit, bIndex, bNew}) b->setEnabled(false);
  if (restore.wait) {
    restore.wait->setTitle(QStringLiteral("Подождите, идет индексация..."));
    restore.wait->Show();
  }
  main_->T1->Reindex();
  // The table is moved to its first record after the rebuild.
  main_->T1->First();
  QApplication::processEvents();
}

void TForm5::BI_GradientButton1Click() {
  TForm6 dlg(this);
  orv::ExecModal(dlg);
}

// The choice comes from the grid's current row. Only a real tag is stored, together with the
// address of the table's IndexDefs and, for a non-structural file, that file's path.
void TForm5::RbButton1Click() {
  const int row = Grid->Row();
  const QString tag = Grid->Cells(2, row);
  if (tag == kNoIndex || tag.isEmpty()) {
    ChosenIndexName.clear();
  } else {
    ChosenIndexName = tag;
    SavedIndexDefs = &main_->T1->IndexDefs();
    const QString file = rowFile(row);
    if (!file.isEmpty() && !isStructural(file) && !OpenedIndexFiles.contains(file)) OpenedIndexFiles << file;
  }
  accept();
}

// Runs on accept and on reject alike. Errors from clearing are dropped so the dialog always
// closes.
void TForm5::done(int r) {
  // Every way out leaves the table without the dialog's index files and
  // order; the index command restores what was chosen.
  TAdsTable* t = main_->T1;
  try {
    t->IndexFiles().Clear();
    t->IndexDefs().Clear();
    t->SetIndexName(QString());
  } catch (...) {
  }
  QDialog::done(r);
}

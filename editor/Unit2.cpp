/*
 * Builds the dialog that designs a new DBF table field by field and creates it, or copies the
 * field list of an existing DBF into the grid. Grid T2 holds one field per row from row 1, with
 * columns for number, name, type, width and decimals. Rows are edited through the actions and the
 * Down-key prompt. The two combo boxes set the table kind and code page of T1, the dialog's own
 * table on its own connection Conn1. ChangeStrExecute turns the rows into a field list, creates
 * the file, records its header and opens it in the main window's table; ExportExecute fills the
 * grid from a source file and then lists fields the chosen kind would refuse.
 */
#include "editor/Unit2.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "components/QStrings.h"
#include "editor/AppFiles.h"
#include "editor/DbfHeader.h"
#include "editor/FieldGrid.h"
#include "editor/Modal.h"
#include "editor/StructFields.h"
#include "editor/Unit1.h"
#include "engine/fieldlist.h"
#include "platform/AdsTable.h"
#include "platform/ColumnGrid.h"
#include "platform/Dialogs.h"
#include "platform/FileDialogs.h"

namespace {

// Choices offered by the type column's combo editor; ExportExecute can still write into that
// column whatever text FieldTypeText gives for a source field.
const QStringList kTypes = {"CHARACTER", "NUMERIC", "DATE", "LOGICAL", "MEMO", "IMAGE"};

using orv::ActionButton;
using orv::MakeDialogAction;

}  // namespace

TForm2::TForm2(TForm1* main, QWidget* parent) : QDialog(parent ? parent : main), main_(main) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral(" Создание структуры"));
  resize(620, 420);

  Conn1 = new TAdsConnection(this);
  T1 = new TAdsTable(this);
  T1->SetAdsConnection(Conn1);

  // Column 1 holds the field name, 2 the type, 3 the width and 4 the decimals, as read back by
  // ChangeStrExecute and filled by ExportExecute.
  T2 = new TAdvColumnGrid(this);
  T2->setObjectName(QStringLiteral("T2"));
  orv::SetupFieldGrid(T2);
  T2->SetColumnEditor(1, TAdvColumnGrid::edUpperText, 10);
  T2->SetColumnEditor(2, TAdvColumnGrid::edComboList, 0, kTypes);
  T2->SetColumnEditor(3, TAdvColumnGrid::edNumeric, 3);
  T2->SetColumnEditor(4, TAdvColumnGrid::edNumeric, 1);
  T2->installEventFilter(this);

  Append = MakeDialogAction(this, "Append", QStringLiteral("Добавить"), QStringLiteral("Добавить запись в конец"),
                      QKeySequence(Qt::SHIFT | Qt::Key_Insert));
  Insert = MakeDialogAction(this, "Insert", QStringLiteral("Вставить"), QStringLiteral("Вставить запись после текущей"),
                      QKeySequence(Qt::CTRL | Qt::Key_Insert));
  aDelete = MakeDialogAction(this, "aDelete", QStringLiteral("Удалить"), QStringLiteral("Удалить текущую запись"),
                       QKeySequence(Qt::CTRL | Qt::Key_Delete));
  Up = MakeDialogAction(this, "Up", QStringLiteral("Вверх"), QStringLiteral("Переместить запись вверх"), QKeySequence(Qt::Key_F7));
  Down = MakeDialogAction(this, "Down", QStringLiteral("Вниз"), QStringLiteral("Переместить запись вниз"), QKeySequence(Qt::Key_F8));
  ExitPr = MakeDialogAction(this, "ExitPr", QStringLiteral("Выход"), QStringLiteral("выйти без сохранения изменений"));
  ChangeStr = MakeDialogAction(this, "ChangeStr", QStringLiteral("Создать"), QStringLiteral("Создать файл с указанной структурой"));
  Export = MakeDialogAction(this, "Export", QStringLiteral("Экспорт"), QStringLiteral("Заимствовать структуру из dbf-файла"),
                      QKeySequence(Qt::Key_F4));
  // Every action runs through guarded, so each handler goes through orv::RunDialogHandler rather
  // than being called directly.
  connect(Append, &QAction::triggered, this, [this] { guarded(&TForm2::AppendExecute); });
  connect(Insert, &QAction::triggered, this, [this] { guarded(&TForm2::InsertExecute); });
  connect(aDelete, &QAction::triggered, this, [this] { guarded(&TForm2::aDeleteExecute); });
  connect(Up, &QAction::triggered, this, [this] { guarded(&TForm2::UpExecute); });
  connect(Down, &QAction::triggered, this, [this] { guarded(&TForm2::DownExecute); });
  connect(ExitPr, &QAction::triggered, this, [this] { guarded(&TForm2::ExitPrExecute); });
  connect(ChangeStr, &QAction::triggered, this, [this] { guarded(&TForm2::ChangeStrExecute); });
  connect(Export, &QAction::triggered, this, [this] { guarded(&TForm2::ExportExecute); });

  dbTyp = new QComboBox(this);
  dbTyp->setObjectName(QStringLiteral("dbTyp"));
  dbTyp->addItems({"Clipper", "FoxPro", "dBase"});
  dbTyp->setToolTip(QStringLiteral("Тип используемой БД (Clipper, FoxPro, dBase)"));
  Codir = new QComboBox(this);
  Codir->setObjectName(QStringLiteral("Codir"));
  Codir->addItems({"DOS (OEM)", "WIN (ANSI)"});
  auto* typBox = new QGroupBox(QStringLiteral(" Тип БД: "), this);
  (new QVBoxLayout(typBox))->addWidget(dbTyp);
  auto* cpBox = new QGroupBox(QStringLiteral(" Кодировка: "), this);
  (new QVBoxLayout(cpBox))->addWidget(Codir);

  auto* side = new QVBoxLayout;
  side->addWidget(typBox);
  side->addWidget(cpBox);
  for (QAction* a : {Append, Insert, aDelete, Up, Down}) side->addWidget(ActionButton(a, this));
  side->addStretch();
  auto* bottom = new QHBoxLayout;
  bExit = ActionButton(ExitPr, this);
  bBorrow = ActionButton(Export, this, QStringLiteral("Заимствовать структуру"));
  bCreate = ActionButton(ChangeStr, this);
  bottom->addWidget(bExit);
  bottom->addWidget(bBorrow);
  bottom->addStretch();
  bottom->addWidget(bCreate);
  auto* top = new QHBoxLayout;
  top->addWidget(T2, 1);
  top->addLayout(side);
  auto* lay = new QVBoxLayout(this);
  lay->addLayout(top, 1);
  lay->addLayout(bottom);

  const QString filter = QStringLiteral("Файл баз данных DBF (*.dbf)");
  SaveAs = new QFileDialog(this);
  SaveAs->setObjectName(QStringLiteral("SaveAs"));
  orv::PrepareFileDialog(SaveAs);
  SaveAs->setAcceptMode(QFileDialog::AcceptSave);
  SaveAs->setDefaultSuffix(QStringLiteral("dbf"));
  SaveAs->setNameFilter(filter);
  SaveAs->selectFile(QStringLiteral("newdbf"));
  SaveAs->setOption(QFileDialog::DontUseNativeDialog);
  // The question about an existing file is asked by the dialog itself.
  SaveAs->setOption(QFileDialog::DontConfirmOverwrite);
  Open = new QFileDialog(this);
  Open->setObjectName(QStringLiteral("Open"));
  orv::PrepareFileDialog(Open);
  Open->setFileMode(QFileDialog::ExistingFile);
  Open->setDefaultSuffix(QStringLiteral("dbf"));
  Open->setNameFilter(filter);
  Open->setOption(QFileDialog::DontUseNativeDialog);

  connect(dbTyp, &QComboBox::currentIndexChanged, this, [this] { dbTypChange(); });
  connect(Codir, &QComboBox::currentIndexChanged, this, [this] { CodirChange(); });
  connect(T2, &TAdvColumnGrid::cellEdited, this, &TForm2::T2SetEditText);
  connect(T2, &TAdvColumnGrid::rowChanging, this, &TForm2::T2CellChanging);

  // Start: Clipper, DOS.
  T1->SetTableType(ttAdsNTX);
  T1->AdsTableOptions.AdsCharType = OEM;
  // Row 1 is the first field row and is numbered by hand here; later rows get their numbers from
  // AppendExecute or RenumberRows.
  T2->SetCells(0, 1, QStringLiteral("1"));
  T2->setFocus();
}

void TForm2::guarded(void (TForm2::*handler)()) {
  orv::RunDialogHandler(this, [this, handler] { (this->*handler)(); });
}

// Only index 0 (Clipper) gives NTX; FoxPro and dBase both map to CDX, so both are created as the
// same engine table type.
void TForm2::dbTypChange() { T1->SetTableType(dbTyp->currentIndex() == 0 ? ttAdsNTX : ttAdsCDX); }

// Index 0 (DOS) gives OEM, anything else ANSI; this char type later picks Dos866 or Win1251 for
// converting field names.
void TForm2::CodirChange() { T1->AdsTableOptions.AdsCharType = Codir->currentIndex() == 0 ? OEM : ANSI; }

// Runs after a cell edit; only a type change matters. It asks CreateDefaultLength for a width
// under the current kind (the flag is true for Clipper), and overwrites the width only when a
// value comes back.
void TForm2::T2SetEditText(int col, int row) {
  if (col != 2) return;
  const auto len = orv::CreateDefaultLength(T2->Cells(2, row).toStdString(), dbTyp->currentIndex() == 0);
  if (len) T2->SetCells(3, row, QString::fromStdString(*len));
}

// Entering any field row with empty decimals gives it "0", so a row reached by cursor never keeps
// a blank decimals cell.
void TForm2::T2CellChanging(int, int newRow) {
  if (newRow >= 1 && T2->Cells(4, newRow).isEmpty()) T2->SetCells(4, newRow, QStringLiteral("0"));
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
  if (watched == T2 && event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() == Qt::Key_Down && !k->isAutoRepeat()) {
      // Stored so the release can tell whether Down actually moved the cursor.
      rowAtKeyPress_ = T2->Row();
      // A cell editor keeps the key's release to itself: on the last row the
      // typed value goes into the grid now, and the release comes to the grid.
      if (T2->Row() == T2->RowCount() - 1) T2->CommitEditor();
    }
  } else if (watched == T2 && event->type() == QEvent::KeyRelease) {
    auto* k = static_cast<QKeyEvent*>(event);
    // Down on the last row (the row did not move): offer a new field.
    if (k->key() == Qt::Key_Down && !k->isAutoRepeat() && rowAtKeyPress_ == T2->Row() &&
        T2->Row() == T2->RowCount() - 1) {
      // Reset before the question, so one press and release gives at most one prompt.
      rowAtKeyPress_ = -1;
      if (MessageBox(QStringLiteral("Добавить новое поле?"), QStringLiteral("Добавление"),
                     MB_YESNO | MB_ICONQUESTION | MB_TOPMOST, this) == mrYes) {
        Append->trigger();
      }
    }
  }
  // Key events are only watched, never swallowed: the grid still gets them.
  return QDialog::eventFilter(watched, event);
}

void TForm2::AppendExecute() {
  T2->CommitEditor();
  T2->AddRow();
  const int row = T2->RowCount() - 1;
  // The number equals the row index, e.g. the fourth field lands in row 4 and shows "4".
  T2->SetCells(0, row, QString::number(row));
  T2->SetCells(4, row, QStringLiteral("0"));
  // A new field starts with its name, whichever column the last one ended in.
  T2->SetCurrentCell(1, row);
  T2->setFocus();
}

void TForm2::InsertExecute() {
  T2->CommitEditor();
  // The new row goes right after the current one, and numbering is redone from it downward.
  const int r = T2->Row() + 1;
  T2->InsertRows(r, 1);
  T2->RenumberRows(r);
  T2->SetCells(4, r, QStringLiteral("0"));
  T2->SetCurrentCell(1, r);
  T2->setFocus();
}

void TForm2::aDeleteExecute() {
  const int r = T2->Row();
  if (MessageBox(QStringLiteral("Вы уверены, что хотите удалить поле ") + T2->Cells(1, r) + QStringLiteral("?"),
                 QStringLiteral("Предупреждение"), MB_OKCANCEL | MB_ICONWARNING, this) != mrOk) {
    return;
  }
  T2->RemoveRows(r, 1);
  // Clamped because deleting the last row leaves r equal to RowCount; e.g. rows 1..5, delete 5,
  // renumbering starts at row 4.
  T2->RenumberRows(std::min(r, T2->RowCount() - 1));
  T2->setFocus();
}

void TForm2::UpExecute() { orv::MoveFieldRow(T2, -1); }

void TForm2::DownExecute() { orv::MoveFieldRow(T2, +1); }

void TForm2::ExitPrExecute() {
  // Clears the main table's name before rejecting, so the main window is left without a table
  // name.
  main_->T1->SetTableName(QString());
  done(QDialog::Rejected);
}

void TForm2::ChangeStrExecute() {
  T2->CommitEditor();
  // Reset on each call so the save dialog always proposes the same default name.
  SaveAs->selectFile(QStringLiteral("newdbf"));
  if (orv::ExecModal(*SaveAs) != QDialog::Accepted || SaveAs->selectedFiles().isEmpty()) return;
  QString full = SaveAs->selectedFiles().first();
  // Only a name without any suffix gets ".dbf"; e.g. "sales" becomes "sales.dbf", while
  // "sales.txt" is kept as typed.
  if (QFileInfo(full).suffix().isEmpty()) full += QStringLiteral(".dbf");
  const QFileInfo fi(full);
  const QString folder = fi.absolutePath();
  fileName_ = fi.fileName();

  std::string text;
  for (int r = 1; r < T2->RowCount(); ++r) {
    // Empty decimals are filled before the check, so only name, type or width can stop creation;
    // the first incomplete row aborts it, leaving the "0" written into earlier rows.
    if (T2->Cells(4, r).isEmpty()) T2->SetCells(4, r, QStringLiteral("0"));
    if (T2->Cells(1, r).isEmpty() || T2->Cells(2, r).isEmpty() || T2->Cells(3, r).isEmpty()) {
      MessageBox(QStringLiteral("Не могу создать структуру!!!Есть пустые значения полей!"), QStringLiteral("Ай-ай-ай"),
                 MB_OK | MB_ICONWARNING, this);
      return;
    }
    text += orv::CreateEntry(T2->Cells(1, r).toStdString(), T2->Cells(2, r).toStdString(),
                             T2->Cells(3, r).toStdString(), T2->Cells(4, r).toStdString());
  }
  text = orv::WithoutFinalSemicolon(text);
  // The engine takes the list in the table's code page, and names a field it
  // refuses in that page.
  text = QStringToBytes(QString::fromStdString(text),
                        T1->AdsTableOptions.AdsCharType == OEM ? QCodePage::Dos866 : QCodePage::Win1251);

  if (fi.exists()) {
    if (MessageBox(QStringLiteral("Файл ") + full + QStringLiteral(" уже существует. Заменить его?"),
                   QStringLiteral("Предупреждение"), MB_YESNO | MB_ICONWARNING, this) != mrYes) {
      return;
    }
  }
  // The dialog's own connection is moved to the target folder; the table is closed first so
  // nothing stays open on the old path.
  if (T1->Active()) T1->Close();
  if (Conn1->IsConnected()) Conn1->Disconnect();
  Conn1->SetConnectPath(folder);
  Conn1->Connect();
  const QString path = folder + QLatin1Char('/') + fileName_;
  try {
    TAdsTable::AdsCreateTable(path, T1->TableType(), text, 0, T1->AdsTableOptions.AdsCharType);
  } catch (const dbf::EngineError& e) {
    // What the engine refuses (a type the table kind lacks, a bad width)
    // is said in its own words; nothing was created.
    MessageBox(QStringLiteral("Таблица не создана:\n") + QString::fromStdString(e.text()), QStringLiteral("Ай-ай-ай"),
               MB_OK | MB_ICONWARNING, this);
    return;
  }
  // The new file is opened shared and one record is posted without any field set, so the created
  // table holds one record when it reaches the main window.
  T1->SetTableName(fileName_);
  T1->SetExclusive(false);
  T1->Open();
  T1->Insert();
  T1->Post();
  T1->Close();

  // The main window takes what it would have read on an ordinary open.
  const orv::DbfHeaderInfo info = orv::ReadDbfHeader(path);
  HeaderBuffer = info.header;
  HeaderSizeText = info.headerSizeText;
  HeaderYearText = info.yearText;
  HeaderMonthText = info.monthText;
  HeaderDayText = info.dayText;
  // Starts from the current value, so TableTypeCode changes only when the header's first byte maps
  // to a known table type.
  uint8_t code = TableTypeCode;
  if (orv::DbfVersionToTableType(info.header[0], code)) TableTypeCode = code;
  ReadOnlyFile = !orv::UserCanWrite(path);

  // The main window's connection and table are repointed to the new file with the same code page,
  // kind and read-only flag computed above.
  TAdsConnection* conn = main_->Conn;
  if (conn->IsConnected()) conn->Disconnect();
  conn->SetConnectPath(Conn1->ConnectPath());
  conn->Connect();
  TAdsTable* m = main_->T1;
  m->AdsTableOptions.AdsCharType = T1->AdsTableOptions.AdsCharType;
  m->SetTableName(fileName_);
  m->SetTableType(T1->TableType());
  m->SetExclusive(false);
  m->SetReadOnly(ReadOnlyFile);
  m->Open();
  T1->SetTableName(QString());
  accept();
}

void TForm2::ExportExecute() {
  if (orv::ExecModal(*Open) != QDialog::Accepted || Open->selectedFiles().isEmpty()) return;
  // Only the first selected file is used; the dialog allows picking one existing file.
  const QFileInfo fi(Open->selectedFiles().first());
  if (T1->Active()) T1->Close();
  if (Conn1->IsConnected()) Conn1->Disconnect();
  Conn1->SetConnectPath(fi.absolutePath());
  Conn1->Connect();
  T1->SetTableName(fi.fileName());
  // The source is read as the kind its header says: read as the kind this
  // dialog shows, a Visual FoxPro DOUBLE would pass for a dBase picture.
  const orv::DbfHeaderInfo head = orv::ReadDbfHeader(fi.absoluteFilePath());
  uint8_t code = 0;
  const bool known = head.status == orv::DbfHeaderInfo::Status::Ok && orv::DbfVersionToTableType(head.header[0], code);
  // Type code 1 opens as NTX, 4 as Visual FoxPro and any other known code as CDX; an unreadable
  // header keeps the table type the combo chose.
  if (known) T1->SetTableType(code == 1 ? ttAdsNTX : code == 4 ? ttAdsVFP : ttAdsCDX);
  try {
    T1->Open();
  } catch (...) {
    // Calling dbTypChange undoes the kind that may have been set for the failed source, so the
    // next creation uses the combo's kind again.
    T1->SetTableName(QString());
    dbTypChange();
    ShowErrorMessage(QStringLiteral("Не могу открыть файл!!!"), this);
    return;
  }
  const dbf::TableKind kind = orv::TableKindOf(T1);
  T2->ClearRows();
  int row = 0;
  for (const dbf::FieldDef& f : T1->EngineFields()) {
    // System fields and fields of type '0' get no row, and the row counter skips them too, so the
    // rows stay numbered without gaps.
    if (f.isSystem() || f.type == '0') continue;
    ++row;
    // The grid grows only when the next field row does not exist yet after ClearRows.
    if (row >= T2->RowCount()) T2->AddRow();
    const std::string type = orv::FieldTypeText(T1, row - 1, f, kind);
    const QCodePage page = T1->AdsTableOptions.AdsCharType == OEM ? QCodePage::Dos866 : QCodePage::Win1251;
    T2->SetCells(0, row, QString::number(row));
    // Names are decoded with the dialog's current code page, not one read from the source file.
    T2->SetCells(1, row, QBytesToString(f.name, page));
    T2->SetCells(2, row, QString::fromStdString(type));
    T2->SetCells(3, row, QString::number(f.length));
    T2->SetCells(4, row, QString::number(unsigned(f.decimals)));
  }
  T1->Close();
  T1->SetTableName(QString());
  // The new table is of the source's kind where this dialog makes that kind;
  // a Visual FoxPro source gives the nearest, a FoxPro table.
  if (known) dbTyp->setCurrentIndex(code == 1 ? 0 : code == 0 && head.header[0] < 0xF0 ? 2 : 1);
  // Called explicitly because setCurrentIndex emits no change when the index stays the same, and
  // the table type may still be the source's Visual FoxPro kind from the open above.
  dbTypChange();
  T2->SetRow(1);
  T2->FitColumns();
  T2->setFocus();
  sayWhatCannotBeCreated(code == 4 && known);
}

// Encodes each grid row's name in the current code page and asks CreateRefusals which rows the
// current table kind and char type would reject; nothing is shown when none are refused, otherwise
// one warning lists every refused entry, with a lead sentence when the source was Visual FoxPro.
void TForm2::sayWhatCannotBeCreated(bool fromVisualFoxPro) {
  const bool oem = T1->AdsTableOptions.AdsCharType == OEM;
  const QCodePage page = oem ? QCodePage::Dos866 : QCodePage::Win1251;
  std::vector<orv::CreateRow> rows;
  for (int r = 1; r < T2->RowCount(); ++r) {
    rows.push_back({QStringToBytes(T2->Cells(1, r), page), T2->Cells(2, r).toStdString(), T2->Cells(3, r).toStdString(),
                    T2->Cells(4, r).toStdString()});
  }
  const std::vector<std::string> refused =
      orv::CreateRefusals(rows, orv::TableKindOf(T1), oem ? dbf::CharType::OEM : dbf::CharType::ANSI);
  if (refused.empty()) return;
  QString text = fromVisualFoxPro ? QStringLiteral("Таблицу Visual FoxPro здесь не создать: структура взята для таблицы FoxPro. ")
                                  : QString();
  text += QStringLiteral("Эти поля в новой таблице не создать, измените их перед созданием:");
  for (const std::string& r : refused) text += QLatin1Char('\n') + QString::fromStdString(r);
  MessageBox(text, QStringLiteral("Заимствование структуры"), MB_OK | MB_ICONWARNING, this);
}

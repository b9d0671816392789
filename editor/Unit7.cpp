/*
 * Shows the open table's structure in T2, lets the user edit it, and applies the result as one
 * restructure. Loading keeps the stored fields in original_ and gives each grid row the position
 * of its field there; rows added later have a negative value. gridFields uses that link to pair
 * rows with stored fields. Loading also closes the table and hides the main grid. The side actions
 * change rows through the TForm10 editor and the file-scope lists. StructExecute summarises the
 * changes, has the engine check them, asks about broken indexes and lost data, then restructures.
 */
#include "editor/Unit7.h"

#include "engine/ops.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

#include "components/zWait.h"
#include "editor/FieldGrid.h"
#include "editor/Modal.h"
#include "editor/Unit1.h"
#include "editor/Unit10.h"
#include "engine/fieldlist.h"
#include "platform/AdsTable.h"
#include "platform/ColumnGrid.h"
#include "platform/DBGridEh.h"
#include "platform/Dialogs.h"
#include "platform/FileDialogs.h"

// File-scope lists cleared on each load. Deletion appends "name;" here, moves update MovedFields,
// and FieldEditRow holds the row handed to the field editor.
QString DeletedFields;
QString AddedFields;
QString ChangedFields;
QStringList MovedFields;
int FieldEditRow = 0;

namespace {

// In this dialog the hint is the action's status tip as well.
QAction* makeAction(QWidget* owner, const char* name, const QString& caption, const QString& hint,
                    const QKeySequence& key = {}) {
  // The hint also becomes the status tip, so it shows in a status bar as well as in the tooltip.
  QAction* a = orv::MakeDialogAction(owner, name, caption, hint, key);
  a->setStatusTip(hint);
  return a;
}

using orv::ActionButton;

}  // namespace

TForm7::TForm7(TForm1* main, QWidget* parent) : QDialog(parent ? parent : main), main_(main) {
  setObjectName(QStringLiteral("Form7"));
  setWindowTitle(QStringLiteral(" Просмотр и изменение структуры"));
  resize(600, 440);

  T2 = new TAdvColumnGrid(this);
  T2->setObjectName(QStringLiteral("T2"));
  orv::SetupFieldGrid(T2);
  T2->SetEditable(false);

  Append = makeAction(this, "Append", QStringLiteral("Добавить"), QStringLiteral("Добавить поле в конец"),
                      QKeySequence(Qt::SHIFT | Qt::Key_Insert));
  Insert = makeAction(this, "Insert", QStringLiteral("Вставить"), QStringLiteral("Вставить поле после текущего"),
                      QKeySequence(Qt::CTRL | Qt::Key_Insert));
  aDelete = makeAction(this, "aDelete", QStringLiteral("Удалить"), QStringLiteral("Удалить текущее поле"),
                       QKeySequence(Qt::CTRL | Qt::Key_Delete));
  Up = makeAction(this, "Up", QStringLiteral("Вверх"), QStringLiteral("Переместить поле вверх"), QKeySequence(Qt::Key_F7));
  Down = makeAction(this, "Down", QStringLiteral("Вниз"), QStringLiteral("Переместить поле вниз"), QKeySequence(Qt::Key_F8));
  // Editing has no hint and no key; a double click on the grid also triggers it.
  actEdit = makeAction(this, "actEdit", QStringLiteral("Изменить"), QString());
  ExitPr = makeAction(this, "ExitPr", QStringLiteral("Выход"), QStringLiteral("Выйти без сохранения изменений"));
  Struct = makeAction(this, "Struct", QStringLiteral("Изменить!"), QStringLiteral("Применить изменения в структуре"));
  aExport = makeAction(this, "aExport", QStringLiteral("Экспорт"), QStringLiteral("Сохраниить структуру в файл"),
                       QKeySequence(Qt::Key_F2));

  connect(Append, &QAction::triggered, this, [this] { guarded(&TForm7::AppendExecute); });
  connect(Insert, &QAction::triggered, this, [this] { guarded(&TForm7::InsertExecute); });
  connect(aDelete, &QAction::triggered, this, [this] { guarded(&TForm7::aDeleteExecute); });
  connect(Up, &QAction::triggered, this, [this] { guarded(&TForm7::UpExecute); });
  connect(Down, &QAction::triggered, this, [this] { guarded(&TForm7::DownExecute); });
  connect(actEdit, &QAction::triggered, this, [this] { guarded(&TForm7::actEditExecute); });
  // Leaving this way applies nothing, and this file's code does not reopen the table or show the
  // main grid again.
  connect(ExitPr, &QAction::triggered, this, &QDialog::reject);
  connect(Struct, &QAction::triggered, this, [this] { guarded(&TForm7::StructExecute); });
  connect(aExport, &QAction::triggered, this, [this] { guarded(&TForm7::aExportExecute); });

  Panel2 = new QWidget(this);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  auto* side = new QVBoxLayout(Panel2);
  for (QAction* a : {Append, Insert, aDelete, Up, Down, actEdit}) side->addWidget(ActionButton(a, Panel2));
  side->addStretch();

  auto* bottom = new QHBoxLayout;
  bExit = ActionButton(ExitPr, this);
  bExport = ActionButton(aExport, this);
  bStruct = ActionButton(Struct, this);
  bottom->addWidget(bExit);
  bottom->addWidget(bExport);
  bottom->addStretch();
  bottom->addWidget(bStruct);

  auto* top = new QHBoxLayout;
  top->addWidget(T2, 1);
  top->addWidget(Panel2);
  auto* lay = new QVBoxLayout(this);
  lay->addLayout(top, 1);
  lay->addLayout(bottom);

  SaveAs = new QFileDialog(this);
  SaveAs->setObjectName(QStringLiteral("SaveAs"));
  orv::PrepareFileDialog(SaveAs);
  SaveAs->setAcceptMode(QFileDialog::AcceptSave);
  // The save dialog proposes "strukt" as the file name.
  SaveAs->selectFile(QStringLiteral("strukt"));
  SaveAs->setOption(QFileDialog::DontUseNativeDialog);

  connect(T2, &TAdvColumnGrid::cellDoubleClicked, this, [this](int, int) { actEdit->trigger(); });
  Button1Click();
  T2->setFocus();
}

void TForm7::guarded(void (TForm7::*handler)()) {
  orv::RunDialogHandler(this, [this, handler] { (this->*handler)(); });
}

// Reloads the structure and clears every change record. System fields and fields of type '0' are
// left out. Row i+1 shows the i-th remaining field, and its row data i indexes original_.
void TForm7::Button1Click() {
  DeletedFields.clear();
  AddedFields.clear();
  ChangedFields.clear();
  MovedFields.clear();
  original_.clear();
  TAdsTable* t = main_->T1;
  kind_ = orv::TableKindOf(t);
  page_ = t->AdsTableOptions.AdsCharType == OEM ? QCodePage::Dos866 : QCodePage::Win1251;
  if (t->Active()) {
    const dbf::FieldList& fields = t->EngineFields();
    std::vector<const dbf::FieldDef*> shown;
    for (const dbf::FieldDef& f : fields) {
      if (!f.isSystem() && f.type != '0') shown.push_back(&f);
    }
    // Row 0 holds the headers, so n fields need n+1 rows.
    T2->SetRowCount(int(shown.size()) + 1);
    for (size_t i = 0; i < shown.size(); ++i) {
      const dbf::FieldDef& f = *shown[i];
      const int row = int(i) + 1;
      orv::OriginalField o{f.name, orv::FieldTypeText(t, int(i), f, kind_), std::to_string(f.length), std::to_string(unsigned(f.decimals))};
      T2->SetCells(0, row, QString::number(row));
      T2->SetCells(1, row, QBytesToString(f.name, page_));
      T2->SetCells(2, row, QString::fromStdString(o.type));
      T2->SetCells(3, row, QString::fromStdString(o.length));
      T2->SetCells(4, row, QString::fromStdString(o.decimals));
      T2->SetRowData(row, int(i));
      original_.push_back(std::move(o));
    }
    // The table is closed once its fields are read.
    t->Close();
  }
  main_->Grid->setVisible(false);
  // A read-only file disables the editing panel and the apply button.
  if (ReadOnlyFile) {
    Panel2->setEnabled(false);
    T2->SetEditable(false);
    bStruct->setEnabled(false);
  }
  T2->SetRow(1);
  T2->FitColumns();
}

std::vector<orv::GridField> TForm7::gridFields() const {
  std::vector<orv::GridField> rows;
  for (int r = 1; r < T2->RowCount(); ++r) {
    // A row is skipped when it has no name, no type and no stored field, as with the blank
    // placeholder row.
    if (T2->Cells(1, r).isEmpty() && T2->Cells(2, r).isEmpty() && T2->RowData(r) < 0) continue;
    orv::GridField g;
    g.source = T2->RowData(r);
    const QString name = T2->Cells(1, r);
    // A name the user did not touch keeps its stored bytes.
    if (g.source >= 0 && QBytesToString(original_[size_t(g.source)].name, page_) == name) {
      g.name = original_[size_t(g.source)].name;
    } else {
      g.name = QStringToBytes(name, page_);
    }
    g.type = T2->Cells(2, r).toStdString();
    g.length = T2->Cells(3, r).toStdString();
    g.decimals = T2->Cells(4, r).toStdString();
    rows.push_back(std::move(g));
  }
  return rows;
}

void TForm7::AppendExecute() {
  TForm10 ed(this, QStringLiteral("Добавить в конец"), QStringLiteral("Добавить"));
  // The grid's one row of an empty table is a field row too.
  const bool emptyGrid = T2->RowCount() == 2 && T2->Cells(1, 1).isEmpty() && T2->RowData(1) < 0;
  if (!emptyGrid) T2->AddRow();
  const int row = T2->RowCount() - 1;
  T2->SetRow(row);
  orv::ExecModal(ed);
  // An editor that leaves the type empty drops the new row, unless it is the only field row, which
  // stays as the blank placeholder.
  if (T2->Cells(2, row).isEmpty() && T2->RowCount() > 2) T2->RemoveRows(row, 1);
  T2->setFocus();
}

void TForm7::InsertExecute() {
  const int r = T2->Row();
  FieldEditRow = r;
  TForm10 ed(this, QStringLiteral("Вставить после ") + QString::number(r) + QStringLiteral("-го поля"),
             QStringLiteral("Вставить"));
  // The new row goes after the current one and is removed again when the editor leaves its type
  // empty. Otherwise the numbers from it down are renewed.
  T2->InsertRows(r + 1, 1);
  orv::ExecModal(ed);
  if (T2->Cells(2, r + 1).isEmpty()) {
    T2->RemoveRows(r + 1, 1);
    return;
  }
  T2->SetRow(r + 1);
  T2->RenumberRows(r + 1);
  T2->setFocus();
}

void TForm7::aDeleteExecute() {
  const int r = T2->Row();
  const QString name = T2->Cells(1, r);
  if (MessageBox(QStringLiteral("Вы уверены, что хотите удалить поле ") + name + QStringLiteral("?"),
                 QStringLiteral("Предупреждение"), MB_OKCANCEL | MB_ICONWARNING, this) != mrOk) {
    return;
  }
  // Each confirmed deletion appends the name and a ';': deleting A and then B gives "A;B;".
  DeletedFields += name + QLatin1Char(';');
  T2->RemoveRows(r, 1);
  // The start is capped at the last row, so deleting the final row still renumbers from a valid
  // row.
  T2->RenumberRows(std::min(r, T2->RowCount() - 1));
}

// Runs only after MoveFieldRow succeeded, so the current row is where the field now stands. The
// list goes to orv::RecordMove as std::strings and is copied back.
void TForm7::recordMove() {
  const int r = T2->Row();
  const std::string name = T2->Cells(1, r).toStdString();
  std::vector<std::string> items;
  for (const QString& i : MovedFields) items.push_back(i.toStdString());
  orv::RecordMove(items, name,
                  orv::MoveEntry(name, T2->Cells(2, r).toStdString(), T2->Cells(3, r).toStdString(),
                                 T2->Cells(4, r).toStdString(), r));
  MovedFields.clear();
  for (const std::string& i : items) MovedFields << QString::fromStdString(i);
}

void TForm7::UpExecute() {
  if (orv::MoveFieldRow(T2, -1)) recordMove();
}

void TForm7::DownExecute() {
  if (orv::MoveFieldRow(T2, +1)) recordMove();
}

void TForm7::actEditExecute() {
  const int r = T2->Row();
  // The blank placeholder row has nothing to edit.
  if (T2->Cells(1, r).isEmpty() && T2->RowData(r) < 0) return;
  TForm10 ed(this, QStringLiteral("Изменение поля"), QStringLiteral("Изменить"));
  FieldEditRow = r;
  ed.fill(T2->Cells(1, r), T2->Cells(2, r), T2->Cells(3, r), T2->Cells(4, r));
  orv::ExecModal(ed);
  T2->setFocus();
}

void TForm7::StructExecute() {
  // The button is off for a read-only file; the action may still be reached.
  if (ReadOnlyFile) return;
  const std::vector<orv::GridField> rows = gridFields();
  const orv::StructChanges changes = orv::SummariseChanges(original_, rows);
  // When nothing changed, the dialog closes without touching the table.
  if (!changes.any()) {
    accept();
    return;
  }
  // The whole grid goes to the engine as one rewrite, so a failed apply can
  // be retried as it stands: nothing already done is sent again.
  QString prompt, failure;
  // The wait text names the first kind of change in the order deleted, added, changed, moved: a
  // deletion plus a move shows "Удаляю поля ...".
  if (changes.deleted) {
    prompt = QStringLiteral("Удаляю поля ...");
    failure = QStringLiteral("Ошибка при удалении полей!");
  } else if (changes.added) {
    prompt = QStringLiteral("Добавляю новые поля ...");
    failure = QStringLiteral("Ошибка при добавлении полей!");
  } else if (changes.changed) {
    prompt = QStringLiteral("Изменяю поля ...");
    failure = QStringLiteral("Ошибка при изменении полей!");
  } else {
    prompt = QStringLiteral("Перемещаю поля ...");
    failure = QStringLiteral("Ошибка при перемещении полей!");
  }
  const std::vector<dbf::FinalField> finals = orv::FinalFieldList(original_, rows);
  TAdsTable* t = main_->T1;
  auto fail = [&](const QString& why) {
    MessageBox(failure + QStringLiteral("\n") + why, QStringLiteral("Ай-ай-ай"), MB_OK | MB_ICONWARNING, this);
  };
  // The engine checks the new field list before anything is written; an engine error here stops
  // the apply.
  dbf::RestructureCheck check;
  try {
    check = t->AdsCheckRestructure(finals);
  } catch (const dbf::EngineError& e) {
    fail(QString::fromStdString(e.text()));
    return;
  }
  bool dropTags = false;
  if (!check.conflicts.empty()) {
    QString list, renamed;
    // Each broken index is listed as "TAG (part) - file". When the whole file is affected, its new
    // name from droppedIndexPath is listed too.
    for (const dbf::TagConflict& c : check.conflicts) {
      const QString file = QFileInfo(QString::fromStdString(c.file)).fileName();
      list += QStringLiteral("\n") + QString::fromStdString(c.tag) + QStringLiteral(" (") +
              QBytesToString(c.brokenPart(), page_) + QStringLiteral(") - ") + file;
      if (c.wholeFile)
        renamed += QStringLiteral("\n") + file + QStringLiteral(" -> ") +
                   QFileInfo(QString::fromStdString(dbf::droppedIndexPath(c.file))).fileName();
    }
    // A whole index file cannot stay under its own name with keys of the
    // old records: the question says where it goes.
    if (!renamed.isEmpty()) renamed = QStringLiteral("\n\nФайлы этих индексов будут переименованы:") + renamed;
    const int answer = MessageBox(
        QStringLiteral("Новая структура не подходит к индексам:") + list + renamed +
            QStringLiteral("\n\nУдалить эти индексы и изменить структуру?"),
        QStringLiteral("Индексы"), MB_YESNO | MB_ICONWARNING, this);
    // Refusing leaves the structure unchanged and the dialog open.
    if (answer != mrYes) {
      MessageBox(QStringLiteral("Структура не изменена: изменение затронуло бы индексы."), QStringLiteral("Ай-ай-ай"),
                 MB_OK | MB_ICONWARNING, this);
      return;
    }
    dropTags = true;
  }
  // Counts of cut and blanked values are shown, and only a Yes continues.
  if (check.losses.cut || check.losses.blanked) {
    QString text = QStringLiteral("При изменении структуры будут потеряны данные:");
    if (check.losses.cut) text += QStringLiteral("\nобрезано значений: ") + QString::number(check.losses.cut);
    if (check.losses.blanked) text += QStringLiteral("\nочищено значений: ") + QString::number(check.losses.blanked);
    text += QStringLiteral("\n\nПродолжить?");
    if (MessageBox(text, QStringLiteral("Предупреждение"), MB_YESNO | MB_ICONWARNING, this) != mrYes) return;
  }
  TzWait* wait = main_->zWait1;
  if (wait) {
    wait->setPrompt(prompt);
    wait->Show();
  }
  try {
    // dropTags carries the user's consent to drop the conflicting indexes.
    t->AdsRestructureFields(finals, dropTags);
  } catch (const dbf::AfterCommitError& e) {
    // The new structure is in place; the warning is about an index that could
    // not be rebuilt or set aside. The dialog must not offer to apply the
    // change a second time.
    if (wait) wait->Hide();
    MessageDlg(QString::fromStdString(e.text()), TMsgDlgType::mtWarning, mbOK, this);
    // The dialog closes after the warning, since the new structure is already in place.
    accept();
    return;
  } catch (const dbf::EngineError& e) {
    if (wait) wait->Hide();
    // Other engine and standard errors leave the dialog open with the grid as it stands.
    fail(QString::fromStdString(e.text()));
    return;
  } catch (const std::exception& e) {
    if (wait) wait->Hide();
    fail(QString::fromUtf8(e.what()));
    return;
  }
  if (wait) wait->Hide();
  accept();
}

void TForm7::aExportExecute() {
  SaveAs->setNameFilters({QStringLiteral("HTML (*.html)"), QStringLiteral("Принтер (*)")});
  if (orv::ExecModal(*SaveAs) != QDialog::Accepted) return;
  // The printer entry is picked by its filter name, and the typed file name is then not used.
  const bool printer = SaveAs->selectedNameFilter().startsWith(QStringLiteral("Принтер"));
  if (printer) {
    // The preview repaints T2 through PrintTo on every paint request.
    QPrinter device(QPrinter::HighResolution);
    QPrintPreviewDialog preview(&device, this);
    preview.setWindowTitle(QStringLiteral("Предварительный просмотр"));
    preview.resize(350, 300);
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { T2->PrintTo(p); });
    orv::ExecModal(preview);
    return;
  }
  SaveAs->setDefaultSuffix(QStringLiteral("html"));
  const QStringList files = SaveAs->selectedFiles();
  if (files.isEmpty()) return;
  QString path = files.first();
  // One ".html" at the end, however the name was typed.
  if (!path.endsWith(QStringLiteral(".html"), Qt::CaseInsensitive)) path += QStringLiteral(".html");
  // A failed write is reported with the path it tried.
  if (!T2->SaveToHTML(path)) {
    ShowErrorMessage(QStringLiteral("Не могу записать файл ") + path, this);
  }
}

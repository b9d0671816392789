// Export dialog: the form over the exporter.
#include "platform/ExportDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "engine/casemap.h"
#include "engine/table.h"
#include "platform/Dialogs.h"
#include "platform/FileDialogs.h"

using orv::exp::Format;

TQExport4Dialog::TQExport4Dialog(QObject* parent) : QObject(parent) {}

// Returns false without showing the form when there is no active data set with an engine table.
// The form runs through `run` when one is given, otherwise through its own exec(). Only an
// accepted form is remembered, and only for the table at the same full path.
bool TQExport4Dialog::Execute(QWidget* parent, const std::function<int(QDialog&)>& run) {
  if (!DataSet || !DataSet->Active() || !DataSet->engineTable()) return false;
  TQExportForm form(this, parent);
  // The choices of the last export of the same table come back.
  if (lastTable_ == DataSet->FullPath()) form.setOptions(last_);
  const int r = run ? run(form) : form.exec();
  if (r == QDialog::Accepted) {
    // overwrite is cleared so that a later export that reuses these options still asks before
    // replacing a file.
    last_ = form.options();
    last_.overwrite = false;
    lastTable_ = DataSet->FullPath();
  }
  return r == QDialog::Accepted;
}

namespace {

// QString::fromStdString reads the bytes as UTF-8, which matches the UTF-8 strings the exporter's
// Options hold.
QString fromUtf8(const std::string& s) { return QString::fromStdString(s); }

// These two arrays run in parallel: a DbfKind combo index picks the same position in kKinds. The
// index mapping in the constructor and in setOptions (NTX → 1, VFP → 2, anything else → 0) must
// stay in step with this order.
const char* kKindTitles[] = {"FoxPro / dBase (CDX)", "Clipper (NTX)", "Visual FoxPro"};
const dbf::TableKind kKinds[] = {dbf::TableKind::CDX, dbf::TableKind::NTX, dbf::TableKind::VFP};

}  // namespace

// Every widget is built before the defaults are filled, because fillFields and formatChanged use
// them. The signals are connected after that, and formatChanged runs last, so the enabled states
// and the file's extension match whichever format the combo starts on.
TQExportForm::TQExportForm(TQExport4Dialog* owner, QWidget* parent) : QDialog(parent), owner_(owner) {
  setWindowTitle(QStringLiteral("Экспорт данных"));
  setModal(true);
  auto* top = new QVBoxLayout(this);

  auto* target = new QFormLayout;
  Format = new QComboBox(this);
  // Each item's data holds the Format value as an int. Every reader of the format goes through
  // currentData, so the combo's order can follow formats() freely.
  for (const auto& f : orv::exp::formats()) Format->addItem(QString::fromUtf8(f.title), int(f.format));
  target->addRow(QStringLiteral("Формат:"), Format);
  auto* fileRow = new QHBoxLayout;
  FileName = new QLineEdit(this);
  Browse = new QPushButton(QStringLiteral("..."), this);
  Browse->setToolTip(QStringLiteral("Выбрать файл"));
  fileRow->addWidget(FileName, 1);
  fileRow->addWidget(Browse);
  target->addRow(QStringLiteral("Файл:"), fileRow);
  top->addLayout(target);

  auto* middle = new QHBoxLayout;
  auto* fieldsBox = new QGroupBox(QStringLiteral(" Поля и заголовки: "), this);
  auto* fieldsLayout = new QHBoxLayout(fieldsBox);
  Fields = new QTableWidget(0, 2, fieldsBox);
  Fields->setHorizontalHeaderLabels({QStringLiteral("Поле"), QStringLiteral("Заголовок")});
  Fields->horizontalHeader()->setStretchLastSection(true);
  Fields->verticalHeader()->setVisible(false);
  Fields->setSelectionBehavior(QAbstractItemView::SelectRows);
  Fields->setSelectionMode(QAbstractItemView::SingleSelection);
  // Tab goes on to the buttons and options beside the list; the arrows move in it.
  Fields->setTabKeyNavigation(false);
  fieldsLayout->addWidget(Fields, 1);
  auto* fieldButtons = new QVBoxLayout;
  Up = new QPushButton(QStringLiteral("Выше"), fieldsBox);
  Down = new QPushButton(QStringLiteral("Ниже"), fieldsBox);
  CheckAll = new QPushButton(QStringLiteral("Все"), fieldsBox);
  CheckNone = new QPushButton(QStringLiteral("Ни одного"), fieldsBox);
  for (auto* b : {Up, Down, CheckAll, CheckNone}) fieldButtons->addWidget(b);
  fieldButtons->addStretch();
  fieldsLayout->addLayout(fieldButtons);
  middle->addWidget(fieldsBox, 1);

  auto* right = new QVBoxLayout;
  auto* rowsBox = new QGroupBox(QStringLiteral(" Записи: "), this);
  auto* rowsLayout = new QVBoxLayout(rowsBox);
  AllRecords = new QRadioButton(QStringLiteral("Все записи"), rowsBox);
  // The count is taken once, when the form is built. With no selection the radio button stays
  // disabled and "all records" is checked. With a selection, the selected rows are the default.
  const size_t selected = owner->SelectedRecords.size();
  SelectedRows = new QRadioButton(QStringLiteral("Выделенные строки (%1)").arg(selected), rowsBox);
  SelectedRows->setEnabled(selected > 0);
  (selected > 0 ? SelectedRows : AllRecords)->setChecked(true);
  rowsLayout->addWidget(AllRecords);
  rowsLayout->addWidget(SelectedRows);
  right->addWidget(rowsBox);

  auto* formatBox = new QGroupBox(QStringLiteral(" Оформление: "), this);
  auto* formatLayout = new QFormLayout(formatBox);
  HeaderRow = new QCheckBox(QStringLiteral("Строка заголовков"), formatBox);
  HeaderRow->setChecked(true);
  formatLayout->addRow(HeaderRow);
  DateFormat = new QLineEdit(TAdsSettings::Current()->DateFormat(), formatBox);
  formatLayout->addRow(QStringLiteral("Формат даты:"), DateFormat);
  DecimalSeparator = new QComboBox(formatBox);
  DecimalSeparator->addItem(QStringLiteral("точка (.)"), QStringLiteral("."));
  DecimalSeparator->addItem(QStringLiteral("запятая (,)"), QStringLiteral(","));
  formatLayout->addRow(QStringLiteral("Дробная часть через:"), DecimalSeparator);
  Encoding = new QComboBox(formatBox);
  Encoding->addItem(QStringLiteral("UTF-8"), int(orv::exp::Encoding::Utf8));
  Encoding->addItem(QStringLiteral("Windows (1251)"), int(orv::exp::Encoding::Cp1251));
  Encoding->addItem(QStringLiteral("DOS (866)"), int(orv::exp::Encoding::Cp866));
  formatLayout->addRow(QStringLiteral("Кодировка:"), Encoding);
  // The CSV separator starts as the owner's character. Only one character can be typed, and
  // options() falls back to the owner's character for anything it cannot take.
  Separator = new QLineEdit(QString(QChar(owner->CsvSeparator)), formatBox);
  Separator->setMaxLength(1);
  formatLayout->addRow(QStringLiteral("Разделитель CSV:"), Separator);
  DbfKind = new QComboBox(formatBox);
  for (const char* t : kKindTitles) DbfKind->addItem(QString::fromUtf8(t));
  formatLayout->addRow(QStringLiteral("Тип таблицы DBF:"), DbfKind);
  right->addWidget(formatBox);
  right->addStretch();
  middle->addLayout(right);
  top->addLayout(middle, 1);

  // The bar runs in percent. The progress callback in exportNow scales the rows written to 0..100.
  Progress = new QProgressBar(this);
  Progress->setRange(0, 100);
  Progress->setValue(0);
  top->addWidget(Progress);

  auto* buttons = new QHBoxLayout;
  SaveOptions = new QPushButton(QStringLiteral("Сохранить настройки..."), this);
  LoadOptions = new QPushButton(QStringLiteral("Загрузить настройки..."), this);
  SaveOptions->setVisible(owner->SaveLoadButtons);
  LoadOptions->setVisible(owner->SaveLoadButtons);
  ExportButton = new QPushButton(QStringLiteral("Экспорт"), this);
  ExportButton->setDefault(true);
  CancelButton = new QPushButton(QStringLiteral("Отмена"), this);
  buttons->addWidget(SaveOptions);
  buttons->addWidget(LoadOptions);
  buttons->addStretch();
  buttons->addWidget(ExportButton);
  buttons->addWidget(CancelButton);
  top->addLayout(buttons);

  // Defaults: every visible field, the table's own kind, a file beside the table.
  TAdsTable* t = owner->DataSet;
  const dbf::Table& table = *t->engineTable();
  // The DBF kind starts as the source table's own kind.
  DbfKind->setCurrentIndex(table.kind() == dbf::TableKind::NTX ? 1 : table.kind() == dbf::TableKind::VFP ? 2 : 0);
  fillFields({});
  const QFileInfo src(t->FullPath());
  // The default target sits beside the table with its base name. For example, /data/clients.dbf
  // gives /data/clients.xlsx, and formatChanged at the end of the constructor then swaps in the
  // starting format's extension.
  FileName->setText(src.absolutePath() + QLatin1Char('/') + src.completeBaseName() + QStringLiteral(".xlsx"));

  connect(Format, &QComboBox::currentIndexChanged, this, [this] { formatChanged(); });
  connect(Browse, &QPushButton::clicked, this, [this] { BrowseClick(); });
  connect(Up, &QPushButton::clicked, this, [this] { MoveField(-1); });
  connect(Down, &QPushButton::clicked, this, [this] { MoveField(1); });
  // One lambda ticks or unticks every row. The two buttons each hold a copy of it, and each copy
  // captures `this`.
  auto checkAll = [this](bool on) {
    for (int r = 0; r < Fields->rowCount(); ++r) Fields->item(r, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  };
  connect(CheckAll, &QPushButton::clicked, this, [checkAll] { checkAll(true); });
  connect(CheckNone, &QPushButton::clicked, this, [checkAll] { checkAll(false); });
  connect(SaveOptions, &QPushButton::clicked, this, [this] { SaveOptionsClick(); });
  connect(LoadOptions, &QPushButton::clicked, this, [this] { LoadOptionsClick(); });
  connect(ExportButton, &QPushButton::clicked, this, [this] { ExportClick(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelClick(); });
  formatChanged();
  resize(760, 480);
}

void TQExportForm::fillFields(const std::vector<orv::exp::Column>& columns) {
  const dbf::Table& table = *owner_->DataSet->engineTable();
  const dbf::FieldList& fl = table.fields();
  // The chosen fields first in their order, then the others unticked.
  std::vector<std::pair<size_t, QString>> rows;
  std::vector<bool> chosen(fl.size(), false);
  for (const auto& c : columns)
    if (c.field < fl.size() && !chosen[c.field]) {
      rows.emplace_back(c.field, fromUtf8(c.caption));
      chosen[c.field] = true;
    }
  const size_t firstUnchosen = rows.size();
  for (size_t i : table.visibleFields())
    if (!chosen[i]) rows.emplace_back(i, QString());
  // Setting the count to zero first drops every old item, so nothing from an earlier fill survives
  // in a reused cell.
  Fields->setRowCount(0);
  Fields->setRowCount(int(rows.size()));
  for (size_t r = 0; r < rows.size(); ++r) {
    // Field names are stored in the table's code page and are converted to UTF-8 for display.
    const QString name = fromUtf8(dbf::casemap::toUtf8(fl[rows[r].first].name, table.charType()));
    auto* item = new QTableWidgetItem(name);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(columns.empty() || r < firstUnchosen ? Qt::Checked : Qt::Unchecked);
    // The engine field index rides on the item. options() reads it back, so moving rows never
    // loses which field a row is.
    item->setData(Qt::UserRole, qulonglong(rows[r].first));
    Fields->setItem(int(r), 0, item);
    // An empty caption shows the field name. options() turns a caption equal to the name back into
    // an empty one, so the exporter then uses the name itself.
    Fields->setItem(int(r), 1, new QTableWidgetItem(rows[r].second.isEmpty() ? name : rows[r].second));
  }
  Fields->resizeColumnToContents(0);
}

// Swaps the current row with its neighbour in both columns. takeItem removes an item without
// deleting it, so check state, caption and field index move together. Nothing happens when there
// is no current row or the move would leave the table.
void TQExportForm::MoveField(int delta) {
  const int r = Fields->currentRow(), to = r + delta;
  if (r < 0 || to < 0 || to >= Fields->rowCount()) return;
  for (int c = 0; c < 2; ++c) {
    QTableWidgetItem* a = Fields->takeItem(r, c);
    QTableWidgetItem* b = Fields->takeItem(to, c);
    Fields->setItem(r, c, b);
    Fields->setItem(to, c, a);
  }
  Fields->setCurrentCell(to, Fields->currentColumn() < 0 ? 0 : Fields->currentColumn());
}

void TQExportForm::formatChanged() {
  const auto& info = orv::exp::formatInfo(orv::exp::Format(Format->currentData().toInt()));
  const bool clipboard = info.format == Format::Clipboard;
  FileName->setEnabled(!clipboard);
  Browse->setEnabled(!clipboard);
  Encoding->setEnabled(info.hasEncoding);
  Separator->setEnabled(info.format == Format::CSV);
  DbfKind->setEnabled(info.format == Format::DBF);
  // The date pattern also stays editable for XLSX, although that format has no separators.
  DateFormat->setEnabled(info.hasSeparators || info.format == Format::XLSX);
  DecimalSeparator->setEnabled(info.hasSeparators);
  // XML, SQL and DBF keep no header row, so the box is disabled for them.
  HeaderRow->setEnabled(info.format != Format::XML && info.format != Format::SQL && info.format != Format::DBF);
  // A format whose readers expect another encoding starts in it, unless one was chosen.
  const orv::exp::Encoding start = orv::exp::defaultEncoding(info.format);
  // The format's default encoding is applied only while the combo still shows UTF-8. A 1251 or 866
  // chosen earlier stays.
  if (start != orv::exp::Encoding::Utf8 && Encoding->currentData().toInt() == int(orv::exp::Encoding::Utf8))
    Encoding->setCurrentIndex(Encoding->findData(int(start)));
  // The file keeps its name and takes the format's extension.
  if (!clipboard && !FileName->text().isEmpty()) {
    QFileInfo fi(FileName->text());
    const QString ext = QString::fromUtf8(info.extension);
    if (fi.suffix().compare(ext, Qt::CaseInsensitive) != 0)
      FileName->setText(fi.path() + QLatin1Char('/') + fi.completeBaseName() + QLatin1Char('.') + ext);
  }
}

// Only ticked rows become columns, in their on-screen order. An empty date pattern falls back to
// the exporter's default. The table name and DBF code page keep their Options defaults, and
// overwrite stays false. The sheet title and page footer come from the owner, not from the form.
orv::exp::Options TQExportForm::options() const {
  orv::exp::Options o;
  o.format = orv::exp::Format(Format->currentData().toInt());
  o.fileName = FileName->text().trimmed().toStdString();
  for (int r = 0; r < Fields->rowCount(); ++r) {
    const QTableWidgetItem* f = Fields->item(r, 0);
    if (f->checkState() != Qt::Checked) continue;
    const QString caption = Fields->item(r, 1)->text();
    o.columns.push_back({size_t(f->data(Qt::UserRole).toULongLong()), caption == f->text() ? std::string() : caption.toStdString()});
  }
  o.headerRow = HeaderRow->isChecked();
  o.dateFormat = DateFormat->text().isEmpty() ? std::string("dd.MM.yyyy") : DateFormat->text().toStdString();
  o.decimalSeparator = DecimalSeparator->currentData().toString() == QLatin1String(",") ? ',' : '.';
  o.encoding = orv::exp::Encoding(Encoding->currentData().toInt());
  const QString sep = Separator->text();
  // Only one character below 128 is taken as the separator, because Options holds it as a single
  // char. Anything else, such as an empty field or a Cyrillic letter, gives the owner's separator.
  o.separator = sep.size() == 1 && sep[0].unicode() < 128 ? char(sep[0].unicode()) : owner_->CsvSeparator;
  // clamp turns the −1 of an empty combo into index 0.
  o.dbfKind = kKinds[std::clamp(DbfKind->currentIndex(), 0, 2)];
  o.sheetTitle = owner_->XlsSheetTitle.toStdString();
  o.pageFooter = owner_->XlsPageFooter.toStdString();
  return o;
}

// Setting the format index may fire formatChanged by itself. The explicit call below is still
// needed, because no signal fires when the index is unchanged, and the file name set after it must
// get the extension check. The encoding is set after that call, so the stored choice beats the
// format's default. A findData miss (−1) becomes index 0.
void TQExportForm::setOptions(const orv::exp::Options& o) {
  Format->setCurrentIndex(std::max(0, Format->findData(int(o.format))));
  if (!o.fileName.empty()) FileName->setText(fromUtf8(o.fileName));
  formatChanged();
  if (!o.columns.empty()) fillFields(o.columns);
  HeaderRow->setChecked(o.headerRow);
  DateFormat->setText(fromUtf8(o.dateFormat));
  DecimalSeparator->setCurrentIndex(o.decimalSeparator == ',' ? 1 : 0);
  Encoding->setCurrentIndex(std::max(0, Encoding->findData(int(o.encoding))));
  Separator->setText(o.separator == '\t' ? QStringLiteral("\t") : QString(QChar(o.separator)));
  DbfKind->setCurrentIndex(o.dbfKind == dbf::TableKind::NTX ? 1 : o.dbfKind == dbf::TableKind::VFP ? 2 : 0);
}

// The file dialog does not ask about replacing a file, because exportNow asks itself and then sets
// overwrite.
void TQExportForm::BrowseClick() {
  const auto& info = orv::exp::formatInfo(orv::exp::Format(Format->currentData().toInt()));
  const QString ext = QString::fromUtf8(info.extension);
  // The question about replacing a file comes from the export itself.
  const QString name = orv::GetSaveFileName(this, QStringLiteral("Экспорт в файл"), FileName->text(),
                                                    QString::fromUtf8(info.title) + QStringLiteral(" (*.") + ext + QLatin1Char(')'),
                                                    nullptr, QFileDialog::DontConfirmOverwrite);
  if (!name.isEmpty()) FileName->setText(name);
}

void TQExportForm::SaveOptionsClick() {
  // When the AskOptionFile hook is set, it replaces the file dialog; true asks for a file to save.
  QString path = AskOptionFile ? AskOptionFile(true)
                               : orv::GetSaveFileName(this, QStringLiteral("Сохранить настройки экспорта"), QString(),
                                                              QStringLiteral("Настройки экспорта (*.cfg)"));
  if (path.isEmpty()) return;
  // A name without any suffix gets ".cfg" added. A name with another suffix is kept as typed.
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".cfg");
  try {
    orv::exp::saveOptions(path.toStdString(), options(), owner_->DataSet->engineTable()->fields());
  } catch (const std::exception& e) {
    ShowErrorMessage(QString::fromUtf8(e.what()), this);
  }
}

void TQExportForm::LoadOptionsClick() {
  const QString path = AskOptionFile ? AskOptionFile(false)
                                     : orv::GetOpenFileName(this, QStringLiteral("Загрузить настройки экспорта"), QString(),
                                                                    QStringLiteral("Настройки экспорта (*.cfg)"));
  if (path.isEmpty()) return;
  try {
    // Loading starts from the form's current options, so keys the file does not mention keep what
    // the form shows. The columns are cleared, so only the file's own list comes back.
    orv::exp::Options o = options();
    o.columns.clear();
    orv::exp::loadOptions(path.toStdString(), o, owner_->DataSet->engineTable()->fields());
    setOptions(o);
    // setOptions keeps the field list when no columns are loaded. The list is then reset to every
    // visible field, ticked.
    if (o.columns.empty()) fillFields({});
  } catch (const std::exception& e) {
    ShowErrorMessage(QString::fromUtf8(e.what()), this);
  }
}

// The first pass stores each widget's enabled state in a property when starting; when stopping, it
// writes the stored value back unchanged. The second pass disables everything, or restores the
// stored state. Cancel and the progress bar are not listed, so they stay usable while writing.
void TQExportForm::setRunning(bool on) {
  running_ = on;
  for (QWidget* w : std::initializer_list<QWidget*>{Format, FileName, Browse, Fields, Up, Down, CheckAll, CheckNone, AllRecords,
                                                    SelectedRows, HeaderRow, DateFormat, DecimalSeparator, Encoding, Separator,
                                                    DbfKind, SaveOptions, LoadOptions, ExportButton})
    w->setProperty("orvWasEnabled", on ? w->isEnabled() : w->property("orvWasEnabled"));
  for (QWidget* w : std::initializer_list<QWidget*>{Format, FileName, Browse, Fields, Up, Down, CheckAll, CheckNone, AllRecords,
                                                    SelectedRows, HeaderRow, DateFormat, DecimalSeparator, Encoding, Separator,
                                                    DbfKind, SaveOptions, LoadOptions, ExportButton})
    w->setEnabled(on ? false : w->property("orvWasEnabled").toBool());
}

void TQExportForm::ExportClick() {
  // Nothing may leave a button's handler: what the export itself does not
  // report (reading the view to order the selected rows, say) is shown here.
  try {
    // The form's own failures reach the catch below. The export's own errors are mostly shown
    // inside exportNow.
    exportNow();
  } catch (const std::exception& e) {
    if (running_) setRunning(false);
    Progress->setValue(0);
    ShowErrorMessage(QStringLiteral("Экспорт не выполнен:\n") + QString::fromUtf8(e.what()), this);
  }
}

void TQExportForm::exportNow() {
  // processEvents in the progress callback lets events reach the form during an export, so a
  // second start is refused here.
  if (running_) return;
  orv::exp::Options o = options();
  if (o.columns.empty()) {
    ShowErrorMessage(QStringLiteral("Не выбрано ни одного поля для экспорта"), this);
    return;
  }
  const bool clipboard = o.format == Format::Clipboard;
  if (!clipboard) {
    if (o.fileName.empty()) {
      ShowErrorMessage(QStringLiteral("Укажите имя файла для экспорта"), this);
      return;
    }
    QFileInfo fi(QString::fromStdString(o.fileName));
    // A bare name goes beside the table, not into whatever folder the program was started from.
    if (fi.isRelative()) {
      fi = QFileInfo(QFileInfo(owner_->DataSet->FullPath()).absoluteDir(), fi.filePath());
      o.fileName = fi.absoluteFilePath().toStdString();
    }
    if (fi.isDir()) {
      ShowErrorMessage(QStringLiteral("«%1» - это папка. Укажите имя файла").arg(fi.filePath()), this);
      return;
    }
    // A yes here lets the exporter replace the file; no leaves both the file and the form as they
    // were.
    if (fi.exists()) {
      if (MessageDlg(QStringLiteral("Файл «%1» уже существует. Заменить его?").arg(fi.filePath()), TMsgDlgType::mtConfirmation,
                     mbYesNo, this) != mrYes)
        return;
      o.overwrite = true;
    }
  }

  TAdsTable* t = owner_->DataSet;
  dbf::Table& table = *t->engineTable();
  orv::exp::Rows rows;
  // Records no longer in the view (row −1) are dropped. The rest are sorted by view row, so
  // selected records 42 and 7 at rows 5 and 2 go out as 7, then 42.
  if (SelectedRows->isChecked() && !owner_->SelectedRecords.empty()) {
    // Selected rows go out in the order the view shows them.
    std::vector<std::pair<int64_t, uint32_t>> order;
    for (uint32_t rec : owner_->SelectedRecords) {
      const int64_t row = t->RowOfRecord(rec);
      if (row >= 0) order.emplace_back(row, rec);
    }
    std::sort(order.begin(), order.end());
    std::vector<uint32_t> recs;
    for (auto& p : order) recs.push_back(p.second);
    rows = orv::exp::Rows::records(std::move(recs));
  } else {
    // Without a selection, the rows follow the view's own count and order through the data set,
    // not the table's natural order.
    rows.count = t->RowCount();
    rows.recordAt = [t](uint64_t row) { return t->RecordAtRow(row); };
  }

  cancel_ = false;
  setRunning(true);
  Progress->setValue(0);
  // The callback shows a percentage: 250 of 1000 shows 25, and a total of 0 shows 100.
  // processEvents keeps Cancel, Esc and the close box working, and a false return makes the
  // exporter stop with ErrCancelled.
  auto progress = [this](uint64_t done, uint64_t total) {
    Progress->setValue(total ? int(done * 100 / total) : 100);
    QCoreApplication::processEvents();
    return !cancel_;
  };
  QString error;
  bool cancelled = false;
  changes_ = {};
  // The loop runs a second time only when the exporter reports another existing file belonging to
  // the target and the user agrees. Overwrite is then set, so the same error on the retry counts
  // as a plain failure.
  for (bool again = true; again;) {
    again = false;
    try {
      if (clipboard) {
        const std::string text = orv::exp::clipboardText(table, rows, o, progress);
        QGuiApplication::clipboard()->setText(QString::fromStdString(text));
        // clipboardText returns no count, so every row is counted. Changes are not collected for
        // the clipboard.
        written_ = rows.count;
      } else {
        written_ = orv::exp::exportTable(table, rows, o, progress, &changes_);
      }
    } catch (const dbf::EngineError& e) {
      if (e.code() == orv::exp::ErrCancelled) {
        cancelled = true;
      } else if (e.code() == orv::exp::ErrTargetExists && !o.overwrite) {
        // A file that belongs to the target (a DBF's memo file) is asked about like the target.
        if (MessageDlg(QString::fromUtf8(e.what()) + QStringLiteral(". Заменить его?"), TMsgDlgType::mtConfirmation, mbYesNo,
                       this) == mrYes) {
          o.overwrite = true;
          again = true;
        } else {
          cancelled = true;
        }
      } else {
        error = QString::fromUtf8(e.what());
      }
    } catch (const std::exception& e) {
      error = QString::fromUtf8(e.what());
    }
  }
  // Controls are re-enabled before any message, so the form stays usable after a cancel or an
  // error.
  setRunning(false);
  if (cancelled) {
    Progress->setValue(0);
    return;
  }
  if (!error.isEmpty()) {
    Progress->setValue(0);
    ShowErrorMessage(QStringLiteral("Экспорт не выполнен:\n") + error, this);
    return;
  }
  Progress->setValue(100);
  // What the format or the encoding could not take as it was is said, not left to be found.
  if (changes_.any()) {
    QString text = QStringLiteral("Экспорт выполнен, но не всё записано как было:");
    for (const std::string& line : orv::exp::changesText(changes_, o)) text += QStringLiteral("\n") + QString::fromStdString(line);
    MessageDlg(text, TMsgDlgType::mtWarning, mbOK, this);
  }
  // Accepting the form makes Execute remember these options for the table.
  accept();
}

// While an export runs, this only raises the flag, and the export stops at its next progress call.
void TQExportForm::CancelClick() {
  if (running_) cancel_ = true;
  else QDialog::reject();
}

// Before writing, Esc or the close box still closes the form.
void TQExportForm::reject() {
  // Esc or the close box while writing stops the export; the form stays.
  if (running_) cancel_ = true;
  else QDialog::reject();
}

void TQExportForm::closeEvent(QCloseEvent* e) {
  if (running_) {
    cancel_ = true;
    // Ignoring the event keeps the window open until the export has stopped.
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

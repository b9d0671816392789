/*
 * Gathers the options of an import over four pages and then appends the file's records to the
 * table that the TAdsTable wraps. The pages are the file and its format, how to read it, which
 * file column fills each field, and how values are read plus the error log. Pressing Next calls
 * validatePage for the page being left. It checks the file and detects its encoding, then loads
 * the source's columns and builds the mapping, then requires at least one mapped field. Finish
 * runs runImport. options() gathers every widget into one ImportOptions and setOptions writes them
 * back. pendingMap_, sheetWanted_ and detectedFor_ hold a template's mapping, its sheet, and the
 * path whose encoding is settled until the pages that use them are reached.
 */
#include "platform/ImportWizard.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <algorithm>

#include "engine/table.h"
#include "platform/AdsTable.h"
#include "platform/Dialogs.h"
#include "platform/FileDialogs.h"

using namespace orv::imp;

namespace {

// How many data rows the CSV preview table shows; the TXT sample in updatePreview takes 30 lines
// instead.
const int kPreviewRows = 20;

// The order of the format radio buttons; each button's id is the enum value, so format() casts the
// checked id straight back.
const SourceFormat kFormats[] = {SourceFormat::XLS, SourceFormat::DBF, SourceFormat::XML, SourceFormat::TXT,
                                 SourceFormat::CSV};

QString formatCaption(SourceFormat f) {
  switch (f) {
    case SourceFormat::XLS: return QStringLiteral("Книга Excel (XLS)");
    case SourceFormat::DBF: return QStringLiteral("Таблица DBF");
    case SourceFormat::XML: return QStringLiteral("XML");
    case SourceFormat::TXT: return QStringLiteral("Текст с постоянными столбцами (TXT)");
    case SourceFormat::CSV: return QStringLiteral("Текст с разделителями (CSV)");
  }
  return {};
}

// The filter of the browse dialog for the chosen format; the caller appends an "all files" entry.
QString fileFilter(SourceFormat f) {
  switch (f) {
    case SourceFormat::XLS: return QStringLiteral("Книги Excel (*.xls)");
    case SourceFormat::DBF: return QStringLiteral("Таблицы DBF (*.dbf)");
    case SourceFormat::XML: return QStringLiteral("Файлы XML (*.xml)");
    case SourceFormat::TXT: return QStringLiteral("Текстовые файлы (*.txt *.prn)");
    case SourceFormat::CSV: return QStringLiteral("Файлы CSV (*.csv *.txt)");
  }
  return {};
}

// One entry of the editable separator combo: the caption is the visible text and the character is
// stored as item data, which options() looks up by caption.
struct SeparatorChoice {
  const char* caption;
  QChar ch;
};
const SeparatorChoice kSeparators[] = {
    {"; (точка с запятой)", QLatin1Char(';')}, {", (запятая)", QLatin1Char(',')},
    {"табуляция", QLatin1Char('\t')},          {"| (черта)", QLatin1Char('|')},
    {"пробел", QLatin1Char(' ')},
};

// Reads the column starts the user typed: runs of commas, semicolons and blanks split them, and
// non-numbers and negatives are dropped. The result is sorted and has no duplicates, e.g. "20; 5,5
// x -3" gives {5, 20}.
std::vector<int> parseStarts(const QString& text) {
  std::vector<int> out;
  for (const QString& s : text.split(QRegularExpression(QStringLiteral("[,; ]+")), Qt::SkipEmptyParts)) {
    bool ok = false;
    const int v = s.toInt(&ok);
    if (ok && v >= 0) out.push_back(v);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Writes starts as "5, 20", a form parseStarts reads back to the same list.
QString startsText(const std::vector<int>& s) {
  QStringList parts;
  for (int v : s) parts << QString::number(v);
  return parts.join(QStringLiteral(", "));
}

}  // namespace

// The pages must exist before setOptions(defaults), because setOptions writes straight into their
// widgets. A null table only leaves the name out of the title; runImport and loadColumns check it
// again.
TImportWizardForm::TImportWizardForm(TAdsTable* table, const ImportOptions& defaults, bool closeAfterImport,
                                     bool saveLoadButtons, QWidget* parent)
    : QWizard(parent), table_(table), closeAfterImport_(closeAfterImport) {
  setWindowTitle(QStringLiteral("Импорт в таблицу «%1»").arg(table ? table->TableName() : QString()));
  setObjectName(QStringLiteral("QImport"));
  setWizardStyle(QWizard::ClassicStyle);
  setOption(QWizard::NoBackButtonOnStartPage, true);
  setButtonText(QWizard::BackButton, QStringLiteral("< Назад"));
  setButtonText(QWizard::NextButton, QStringLiteral("Далее >"));
  setButtonText(QWizard::FinishButton, QStringLiteral("Импортировать"));
  setButtonText(QWizard::CancelButton, QStringLiteral("Отмена"));
  // Template buttons only on request; the custom layout puts them at the left, before the usual
  // wizard buttons.
  if (saveLoadButtons) {
    setOption(QWizard::HaveCustomButton1, true);
    setOption(QWizard::HaveCustomButton2, true);
    setButtonText(QWizard::CustomButton1, QStringLiteral("Загрузить шаблон…"));
    setButtonText(QWizard::CustomButton2, QStringLiteral("Сохранить шаблон…"));
    connect(this, &QWizard::customButtonClicked, this, [this](int which) {
      if (which == QWizard::CustomButton1) {
        const QString p = orv::GetOpenFileName(this, QStringLiteral("Шаблон импорта"), QString(),
                                                       QStringLiteral("Шаблоны импорта (*.imp)"));
        if (!p.isEmpty()) loadTemplateFrom(p);
      } else {
        QString p = orv::GetSaveFileName(this, QStringLiteral("Сохранить шаблон импорта"), QString(),
                                                 QStringLiteral("Шаблоны импорта (*.imp)"));
        if (p.isEmpty()) return;
        // A name typed without a suffix gets ".imp"; a name with any other suffix is kept as
        // given.
        if (QFileInfo(p).suffix().isEmpty()) p += QStringLiteral(".imp");
        saveTemplateTo(p);
      }
    });
    QList<QWizard::WizardButton> layout = {QWizard::CustomButton1, QWizard::CustomButton2, QWizard::Stretch,
                                           QWizard::BackButton,    QWizard::NextButton,    QWizard::FinishButton,
                                           QWizard::CancelButton};
    setButtonLayout(layout);
  }
  // Page ids are fixed so nextId and validatePage can switch on them.
  setPage(SourcePage, makeSourcePage());
  setPage(ReadPage, makeReadPage());
  setPage(MapPage, makeMapPage());
  setPage(OptionsPage, makeOptionsPage());
  setOptions(defaults);
  resize(640, 480);
}

QWizardPage* TImportWizardForm::makeSourcePage() {
  auto* page = new QWizardPage;
  page->setTitle(QStringLiteral("Откуда импортировать"));
  page->setSubTitle(QStringLiteral("Записи из файла будут добавлены в конец открытой таблицы."));
  auto* v = new QVBoxLayout(page);
  auto* box = new QGroupBox(QStringLiteral("Вид файла"), page);
  auto* bv = new QVBoxLayout(box);
  formatGroup_ = new QButtonGroup(this);
  for (SourceFormat f : kFormats) {
    auto* r = new QRadioButton(formatCaption(f), box);
    r->setObjectName(QStringLiteral("format_") + formatName(f));
    formatGroup_->addButton(r, int(f));
    bv->addWidget(r);
  }
  v->addWidget(box);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Файл:"), page));
  fileName_ = new QLineEdit(page);
  fileName_->setObjectName(QStringLiteral("fileName"));
  row->addWidget(fileName_, 1);
  auto* browse = new QPushButton(QStringLiteral("Обзор…"), page);
  connect(browse, &QPushButton::clicked, this, [this] {
    // With an empty file name the dialog starts in the table's folder, otherwise in the folder of
    // the name already typed.
    const QString start = fileName_->text().trimmed().isEmpty() && table_
                              ? QFileInfo(table_->FullPath()).absolutePath()
                              : QFileInfo(fileName_->text()).absolutePath();
    const QString p = orv::GetOpenFileName(this, QStringLiteral("Файл для импорта"), start,
                                                   fileFilter(format()) + QStringLiteral(";;Все файлы (*)"));
    if (!p.isEmpty()) fileName_->setText(p);
  });
  row->addWidget(browse);
  v->addLayout(row);
  v->addStretch();
  return page;
}

QWizardPage* TImportWizardForm::makeReadPage() {
  auto* page = new QWizardPage;
  page->setTitle(QStringLiteral("Как читать файл"));
  page->setSubTitle(QStringLiteral("Как файл делится на строки и столбцы."));
  auto* v = new QVBoxLayout(page);
  // Filled per format by showReadOptions; empty for CSV and XLS.
  readNote_ = new QLabel(page);
  readNote_->setWordWrap(true);
  v->addWidget(readNote_);

  // Shown only for CSV and TXT (showReadOptions), since only text sources have an encoding.
  textBox_ = new QWidget(page);
  auto* tf = new QFormLayout(textBox_);
  tf->setContentsMargins(0, 0, 0, 0);
  encoding_ = new QComboBox(textBox_);
  encoding_->setObjectName(QStringLiteral("encoding"));
  encoding_->addItem(QStringLiteral("UTF-8"), int(TextEncoding::Utf8));
  encoding_->addItem(QStringLiteral("Windows (1251)"), int(TextEncoding::Cp1251));
  encoding_->addItem(QStringLiteral("DOS (866)"), int(TextEncoding::Cp866));
  encoding_->addItem(QStringLiteral("UTF-16 LE"), int(TextEncoding::Utf16LE));
  encoding_->addItem(QStringLiteral("UTF-16 BE"), int(TextEncoding::Utf16BE));
  tf->addRow(QStringLiteral("Кодировка:"), encoding_);
  v->addWidget(textBox_);

  auto* common = new QFormLayout;
  skipRows_ = new QSpinBox(page);
  skipRows_->setObjectName(QStringLiteral("skipRows"));
  skipRows_->setRange(0, 1000000);
  common->addRow(QStringLiteral("Пропустить первых строк:"), skipRows_);
  headerRow_ = new QCheckBox(QStringLiteral("Первая строка — названия столбцов"), page);
  headerRow_->setObjectName(QStringLiteral("headerRow"));
  common->addRow(QString(), headerRow_);
  v->addLayout(common);

  csvBox_ = new QWidget(page);
  auto* cf = new QFormLayout(csvBox_);
  cf->setContentsMargins(0, 0, 0, 0);
  separator_ = new QComboBox(csvBox_);
  separator_->setObjectName(QStringLiteral("separator"));
  separator_->setEditable(true);
  // The item data is the separator as a one-character string, matching what options() and
  // setOptions compare.
  for (const SeparatorChoice& s : kSeparators) separator_->addItem(QString::fromUtf8(s.caption), QString(s.ch));
  cf->addRow(QStringLiteral("Разделитель полей:"), separator_);
  quote_ = new QLineEdit(csvBox_);
  quote_->setObjectName(QStringLiteral("quote"));
  // One character at most; options() turns an empty field into a null QChar, which the reader
  // takes as no quoting.
  quote_->setMaxLength(1);
  quote_->setMaximumWidth(40);
  cf->addRow(QStringLiteral("Кавычка:"), quote_);
  // The first rows as the import will read them: a wrong encoding or
  // separator shows here, before anything is added.
  csvPreview_ = new QTableWidget(csvBox_);
  csvPreview_->setObjectName(QStringLiteral("csvPreview"));
  csvPreview_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  csvPreview_->verticalHeader()->hide();
  cf->addRow(csvPreview_);
  v->addWidget(csvBox_, 1);

  xlsBox_ = new QWidget(page);
  auto* xf = new QFormLayout(xlsBox_);
  xf->setContentsMargins(0, 0, 0, 0);
  sheet_ = new QComboBox(xlsBox_);
  sheet_->setObjectName(QStringLiteral("sheet"));
  xf->addRow(QStringLiteral("Лист:"), sheet_);
  v->addWidget(xlsBox_);

  txtBox_ = new QWidget(page);
  auto* txv = new QVBoxLayout(txtBox_);
  txv->setContentsMargins(0, 0, 0, 0);
  auto* marks = new QHBoxLayout;
  marks->addWidget(new QLabel(QStringLiteral("Начала столбцов (номера знаков от 0):"), txtBox_));
  columnStarts_ = new QLineEdit(txtBox_);
  columnStarts_->setObjectName(QStringLiteral("columnStarts"));
  marks->addWidget(columnStarts_, 1);
  auto* mark = new QPushButton(QStringLiteral("Отметить у курсора"), txtBox_);
  mark->setToolTip(QStringLiteral("Поставить или снять начало столбца там, где стоит курсор в образце (двойной щелчок по образцу делает то же)"));
  connect(mark, &QPushButton::clicked, this, &TImportWizardForm::markColumnAtCursor);
  marks->addWidget(mark);
  txv->addLayout(marks);
  preview_ = new QPlainTextEdit(txtBox_);
  preview_->setObjectName(QStringLiteral("preview"));
  preview_->setReadOnly(true);
  preview_->setLineWrapMode(QPlainTextEdit::NoWrap);
  preview_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // The filter on the viewport lets eventFilter take double clicks before the editor selects a
  // word.
  preview_->viewport()->installEventFilter(this);
  txv->addWidget(preview_, 1);
  v->addWidget(txtBox_, 1);
  // A change of encoding redraws both previews; each update function returns at once unless its
  // own format is chosen.
  connect(columnStarts_, &QLineEdit::textChanged, this, [this] { updatePreview(); });
  connect(encoding_, &QComboBox::currentIndexChanged, this, [this] { updatePreview(); });
  connect(encoding_, &QComboBox::currentIndexChanged, this, [this] { updateCsvPreview(); });
  connect(separator_, &QComboBox::currentTextChanged, this, [this] { updateCsvPreview(); });
  connect(quote_, &QLineEdit::textChanged, this, [this] { updateCsvPreview(); });
  connect(skipRows_, &QSpinBox::valueChanged, this, [this] { updateCsvPreview(); });
  connect(headerRow_, &QCheckBox::toggled, this, [this] { updateCsvPreview(); });
  v->addStretch();
  return page;
}

QWizardPage* TImportWizardForm::makeMapPage() {
  auto* page = new QWizardPage;
  page->setTitle(QStringLiteral("Поля и столбцы"));
  page->setSubTitle(QStringLiteral("Для каждого поля таблицы выберите столбец файла, из которого берётся значение."));
  auto* v = new QVBoxLayout(page);
  // One row per importable field, filled by fillMapping; column 1 holds a combo widget rather than
  // an item, so nothing is edited in place.
  mapping_ = new QTableWidget(0, 2, page);
  mapping_->setObjectName(QStringLiteral("mapping"));
  mapping_->setHorizontalHeaderLabels({QStringLiteral("Поле таблицы"), QStringLiteral("Столбец файла")});
  mapping_->horizontalHeader()->setStretchLastSection(true);
  mapping_->verticalHeader()->hide();
  mapping_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  v->addWidget(mapping_);
  return page;
}

QWizardPage* TImportWizardForm::makeOptionsPage() {
  auto* page = new QWizardPage;
  page->setTitle(QStringLiteral("Значения и журнал ошибок"));
  page->setSubTitle(QStringLiteral("Строки, значения которых не подходят полям, не записываются."));
  auto* f = new QFormLayout(page);
  dateFormat_ = new QLineEdit(page);
  dateFormat_->setObjectName(QStringLiteral("dateFormat"));
  dateFormat_->setToolTip(QStringLiteral("dd — день, MM — месяц, yyyy — год. Даты вида 2024-12-31 и 31.12.2024 читаются всегда."));
  f->addRow(QStringLiteral("Формат даты:"), dateFormat_);
  trueText_ = new QLineEdit(page);
  trueText_->setObjectName(QStringLiteral("trueText"));
  f->addRow(QStringLiteral("Текст «истина»:"), trueText_);
  falseText_ = new QLineEdit(page);
  falseText_->setObjectName(QStringLiteral("falseText"));
  f->addRow(QStringLiteral("Текст «ложь»:"), falseText_);
  nullText_ = new QLineEdit(page);
  nullText_->setObjectName(QStringLiteral("nullText"));
  f->addRow(QStringLiteral("Текст пустого значения:"), nullText_);
  errorLog_ = new QCheckBox(QStringLiteral("Записывать отвергнутые строки в журнал"), page);
  errorLog_->setObjectName(QStringLiteral("errorLog"));
  f->addRow(QString(), errorLog_);
  auto* row = new QHBoxLayout;
  errorLogFile_ = new QLineEdit(page);
  errorLogFile_->setObjectName(QStringLiteral("errorLogFile"));
  errorLogFile_->setToolTip(QStringLiteral("Имя без папки — рядом с таблицей (или в домашней папке, если туда писать нельзя)"));
  row->addWidget(errorLogFile_, 1);
  auto* browse = new QPushButton(QStringLiteral("Обзор…"), page);
  errorLogBrowse_ = browse;
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString p = orv::GetSaveFileName(this, QStringLiteral("Журнал ошибок импорта"), errorLogFile_->text(),
                                                   QStringLiteral("Журналы (*.log);;Все файлы (*)"));
    if (!p.isEmpty()) errorLogFile_->setText(p);
  });
  row->addWidget(browse);
  f->addRow(QStringLiteral("Журнал:"), row);
  // Log name and browse follow the check box. toggled does not fire when the state is unchanged,
  // so setOptions also sets their enablement directly.
  connect(errorLog_, &QCheckBox::toggled, errorLogFile_, &QWidget::setEnabled);
  connect(errorLog_, &QCheckBox::toggled, browse, &QWidget::setEnabled);
  return page;
}

// With no button checked the format is CSV, the SourceOptions default.
SourceFormat TImportWizardForm::format() const {
  const int id = formatGroup_->checkedId();
  return id < 0 ? SourceFormat::CSV : SourceFormat(id);
}

ImportOptions TImportWizardForm::options() const {
  ImportOptions o;
  o.source.format = format();
  o.source.path = fileName_->text().trimmed();
  o.source.encoding = TextEncoding(encoding_->currentData().toInt());
  // A caption the user left selected maps back to its character. Text the user typed is used by
  // its first character: "; (точка с запятой)" gives ';', a typed "#" gives '#', and empty text
  // gives a null QChar.
  QString sep = separator_->currentText();
  const int si = separator_->findText(sep);
  if (si >= 0) sep = separator_->itemData(si).toString();
  o.source.separator = sep.isEmpty() ? QChar() : sep[0];
  o.source.quote = quote_->text().isEmpty() ? QChar() : quote_->text()[0];
  o.source.skipRows = skipRows_->value();
  o.source.headerRow = headerRow_->isChecked();
  o.source.columnStarts = parseStarts(columnStarts_->text());
  // Before showReadOptions has filled the sheet list, the sheet a template asked for is kept.
  o.source.sheet = sheet_->count() > 0 ? sheet_->currentIndex() : sheetWanted_;
  o.dateFormat = dateFormat_->text();
  o.trueText = trueText_->text();
  o.falseText = falseText_->text();
  o.nullText = nullText_->text();
  o.writeErrorLog = errorLog_->isChecked();
  o.errorLogPath = errorLogFile_->text().trimmed();
  // Combo index 0 is "(не заполнять)", so index − 1 is the 0-based column, stored as "#" plus the
  // 1-based number; index 3 becomes column 2 and "#3". Until columns are loaded, the template's
  // mapping passes through untouched, so saving a template early keeps it.
  if (!columns_.isEmpty()) {
    for (int r = 0; r < mapping_->rowCount(); ++r) {
      auto* combo = qobject_cast<QComboBox*>(mapping_->cellWidget(r, 1));
      const int col = combo ? combo->currentIndex() - 1 : -1;
      if (col >= 0) o.map.emplace_back(mapping_->item(r, 0)->text(), QStringLiteral("#%1").arg(col + 1));
    }
  } else {
    o.map = pendingMap_;
  }
  return o;
}

// Writes every widget from o and drops the sheet list, loaded columns and mapping rows, so they
// are rebuilt from these options as the pages are passed again.
void TImportWizardForm::setOptions(const ImportOptions& o) {
  if (QAbstractButton* b = formatGroup_->button(int(o.source.format))) b->setChecked(true);
  fileName_->setText(o.source.path);
  // An encoding not in the combo falls back to the first item, UTF-8 (findData gives −1).
  encoding_->setCurrentIndex(std::max(0, encoding_->findData(int(o.source.encoding))));
  int si = -1;
  for (int i = 0; i < separator_->count(); ++i)
    if (separator_->itemData(i).toString() == QString(o.source.separator)) si = i;
  // A separator with no caption is put into the edit text, where options() reads it back.
  if (si >= 0) separator_->setCurrentIndex(si);
  else separator_->setEditText(QString(o.source.separator));
  quote_->setText(o.source.quote.isNull() ? QString() : QString(o.source.quote));
  skipRows_->setValue(o.source.skipRows);
  headerRow_->setChecked(o.source.headerRow);
  columnStarts_->setText(startsText(o.source.columnStarts));
  sheetWanted_ = o.source.sheet;
  // The template's encoding counts as settled for its file, so detectEncoding does not override
  // it.
  detectedFor_ = o.source.path;
  sheet_->clear();
  dateFormat_->setText(o.dateFormat);
  trueText_->setText(o.trueText);
  falseText_->setText(o.falseText);
  nullText_->setText(o.nullText);
  errorLog_->setChecked(o.writeErrorLog);
  errorLogFile_->setEnabled(o.writeErrorLog);
  errorLogBrowse_->setEnabled(o.writeErrorLog);
  errorLogFile_->setText(o.errorLogPath);
  pendingMap_ = o.map;
  columns_.clear();
  mapping_->setRowCount(0);
}

// Any exception from reading the template is shown. After a load, restart returns to the first
// page so every page is validated again against the new options.
bool TImportWizardForm::loadTemplateFrom(const QString& path) {
  try {
    setOptions(loadTemplate(path));
    if (currentId() != SourcePage) restart();
    return true;
  } catch (const std::exception& e) {
    ShowErrorMessage(QString::fromUtf8(e.what()), this);
    return false;
  }
}

// Saves exactly what options() gathers, including a mapping still pending from a loaded template.
bool TImportWizardForm::saveTemplateTo(const QString& path) {
  try {
    saveTemplate(path, options());
    return true;
  } catch (const ImportError& e) {
    ShowErrorMessage(e.text(), this);
    return false;
  }
}

// Runs as the source page is left and shapes the read page for the format. DBF and XML take their
// columns from the source itself, so skipping rows and the header row do not apply to them.
void TImportWizardForm::showReadOptions() {
  const SourceFormat f = format();
  const bool text = f == SourceFormat::CSV || f == SourceFormat::TXT;
  textBox_->setVisible(text);
  csvBox_->setVisible(f == SourceFormat::CSV);
  txtBox_->setVisible(f == SourceFormat::TXT);
  xlsBox_->setVisible(f == SourceFormat::XLS);
  skipRows_->setEnabled(f != SourceFormat::DBF && f != SourceFormat::XML);
  headerRow_->setEnabled(f != SourceFormat::DBF && f != SourceFormat::XML);
  readNote_->setText(f == SourceFormat::DBF   ? QStringLiteral("Поля таблицы-источника сопоставляются по именам. Удалённые записи не переносятся.")
                     : f == SourceFormat::XML ? QStringLiteral("Столбцы — поля, перечисленные в файле.")
                     : f == SourceFormat::TXT ? QStringLiteral("Отметьте, с каких знаков начинаются столбцы.")
                                              : QString());
  if (f == SourceFormat::TXT) updatePreview();
  if (f == SourceFormat::CSV) updateCsvPreview();
  // The sheet list is read again from the workbook each time. The current choice, or else the
  // template's sheet, is clamped into range; wanted 3 in a workbook of 2 sheets selects index 1.
  // An unreadable workbook still gets one entry, so index 0 stays valid.
  if (f == SourceFormat::XLS) {
    const int wanted = sheet_->count() > 0 ? sheet_->currentIndex() : sheetWanted_;
    sheet_->clear();
    sheet_->addItems(workbookSheets(fileName_->text().trimmed()));
    if (sheet_->count() == 0) sheet_->addItem(QStringLiteral("Лист 1"));
    sheet_->setCurrentIndex(std::clamp(wanted, 0, sheet_->count() - 1));
  }
}

// Sets the encoding from the file's contents, but only for text formats and only for a path not
// yet settled. detectTextEncoding throws ImportError for an unreadable or UTF-32 file;
// validatePage catches it.
void TImportWizardForm::detectEncoding() {
  const SourceFormat f = format();
  const QString path = fileName_->text().trimmed();
  if ((f != SourceFormat::CSV && f != SourceFormat::TXT) || path == detectedFor_) return;
  // Only for a file chosen anew: an encoding a template gave for its file, or
  // one the user picked for this file, stays.
  const TextEncoding e = detectTextEncoding(path);
  {
    // The page's previews read the file once it shows (showReadOptions),
    // not here as well.
    const QSignalBlocker quiet(encoding_);
    encoding_->setCurrentIndex(std::max(0, encoding_->findData(int(e))));
  }
  detectedFor_ = path;
}

// Opens the source with the current options(), the same reader the import uses, and shows its
// header and up to kPreviewRows rows. Rows longer than the header widen the table so no cell is
// hidden.
void TImportWizardForm::updateCsvPreview() {
  if (format() != SourceFormat::CSV || !QFileInfo(fileName_->text().trimmed()).isFile()) return;
  csvPreview_->clear();
  csvPreview_->setRowCount(0);
  try {
    std::unique_ptr<SourceReader> src = openSource(options().source);
    const QStringList& cols = src->columns();
    csvPreview_->setColumnCount(int(cols.size()));
    csvPreview_->setHorizontalHeaderLabels(cols);
    QStringList row;
    for (int r = 0; r < kPreviewRows && src->next(row); ++r) {
      csvPreview_->insertRow(r);
      if (row.size() > csvPreview_->columnCount()) csvPreview_->setColumnCount(int(row.size()));
      for (int c = 0; c < int(row.size()); ++c) csvPreview_->setItem(r, c, new QTableWidgetItem(row[c]));
    }
  } catch (const std::exception& e) {
    // Called from the reading options' signals: nothing may leave it; what
    // stops the reading is shown where the rows would be.
    csvPreview_->setColumnCount(1);
    csvPreview_->setHorizontalHeaderLabels({QString()});
    csvPreview_->insertRow(0);
    csvPreview_->setItem(0, 0, new QTableWidgetItem(QString::fromUtf8(e.what())));
  }
  csvPreview_->resizeColumnsToContents();
}

// Draws the TXT sample under a ruler. It runs while the TXT widgets are visible or TXT is chosen;
// otherwise it returns.
void TImportWizardForm::updatePreview() {
  if (!txtBox_->isVisible() && format() != SourceFormat::TXT) return;
  QStringList lines;
  try {
    lines = previewLines(fileName_->text().trimmed(), TextEncoding(encoding_->currentData().toInt()), 30);
  } catch (const ImportError& e) {
    preview_->setPlainText(e.text());
    return;
  }
  // A ruler with the marks over the sample.
  int width = 0;
  // The ruler is one character longer than the longest line. It has '+' every ten characters from
  // 0 and '|' at each mark inside it; with lines of 25 characters it is 26 long, with '+' at 0, 10
  // and 20, and a mark at 10 replaces that '+'.
  for (const QString& l : lines) width = std::max(width, int(l.size()));
  QString ruler(width + 1, QLatin1Char('-'));
  for (int i = 0; i < ruler.size(); i += 10) ruler[i] = QLatin1Char('+');
  for (int s : parseStarts(columnStarts_->text()))
    if (s < ruler.size()) ruler[s] = QLatin1Char('|');
  // Each line is its own block, so a cursor's positionInBlock equals the character index the ruler
  // counts.
  preview_->setPlainText(ruler + QLatin1Char('\n') + lines.join(QLatin1Char('\n')));
}

bool TImportWizardForm::eventFilter(QObject* watched, QEvent* e) {
  // Moves the cursor to the clicked character before marking; returning true keeps the default
  // double-click selection from running.
  if (watched == preview_->viewport() && e->type() == QEvent::MouseButtonDblClick) {
    // A double click marks the column under the mouse, not the word selection.
    preview_->setTextCursor(preview_->cursorForPosition(static_cast<QMouseEvent*>(e)->position().toPoint()));
    markColumnAtCursor();
    return true;
  }
  return QWizard::eventFilter(watched, e);
}

// Toggles a column start at the cursor's character: an existing mark is removed and a new one
// added. Position 0 is ignored, since the first column always starts there. Setting the text fires
// textChanged, which redraws the ruler.
void TImportWizardForm::markColumnAtCursor() {
  const int col = preview_->textCursor().positionInBlock();
  if (col <= 0) return;
  std::vector<int> s = parseStarts(columnStarts_->text());
  auto it = std::find(s.begin(), s.end(), col);
  if (it != s.end()) s.erase(it);
  else s.push_back(col);
  std::sort(s.begin(), s.end());
  columnStarts_->setText(startsText(s));
}

// Opens the source only to learn its column names; a failure is shown and the read page stays. A
// null table also keeps the wizard on this page.
bool TImportWizardForm::loadColumns() {
  const ImportOptions o = options();
  const QStringList before = columns_;
  try {
    std::unique_ptr<SourceReader> src = openSource(o.source);
    columns_ = src->columns();
  } catch (const ImportError& e) {
    ShowErrorMessage(e.text(), this);
    return false;
  }
  dbf::Table* t = table_ ? table_->engineTable() : nullptr;
  if (!t) return false;
  std::vector<FieldMapping> m;
  try {
    ImportOptions withMap = o;
    // Back here with the same columns: the choices made on the mapping page stay.
    if (before.isEmpty() || before != columns_ || o.map.empty()) withMap.map = pendingMap_;
    m = resolveMapping(*t, columns_, withMap);
  } catch (const ImportError&) {
    // A template made for another file: start from the default mapping.
    m = defaultMapping(*t, columns_);
  }
  fillMapping(m);
  return true;
}

// Builds one row per importable field, with a tooltip giving its type and size, such as N(10,2) or
// C(30). The combo entry c + 1 is file column c, labelled "c+1. name". A field absent from m stays
// at "(не заполнять)". It is only reached after loadColumns has checked table_.
void TImportWizardForm::fillMapping(const std::vector<FieldMapping>& m) {
  dbf::Table* t = table_->engineTable();
  const std::vector<size_t> fields = importableFields(*t);
  mapping_->setRowCount(int(fields.size()));
  for (int r = 0; r < int(fields.size()); ++r) {
    const dbf::FieldDef& fd = t->fields()[fields[size_t(r)]];
    auto* item = new QTableWidgetItem(fieldNameText(*t, fields[size_t(r)]));
    item->setToolTip(fd.decimals ? QStringLiteral("%1(%2,%3)").arg(QLatin1Char(fd.type)).arg(fd.length).arg(fd.decimals)
                                 : QStringLiteral("%1(%2)").arg(QLatin1Char(fd.type)).arg(fd.length));
    mapping_->setItem(r, 0, item);
    auto* combo = new QComboBox(mapping_);
    combo->addItem(QStringLiteral("(не заполнять)"));
    for (qsizetype c = 0; c < columns_.size(); ++c)
      combo->addItem(QStringLiteral("%1. %2").arg(c + 1).arg(columns_[c]));
    for (const FieldMapping& fm : m)
      if (fm.field == fields[size_t(r)]) combo->setCurrentIndex(fm.column + 1);
    mapping_->setCellWidget(r, 1, combo);
  }
  mapping_->resizeColumnToContents(0);
}

// A fixed order; −1 after the options page makes it the last page, where Finish is offered.
int TImportWizardForm::nextId() const {
  switch (currentId()) {
    case SourcePage: return ReadPage;
    case ReadPage: return MapPage;
    case MapPage: return OptionsPage;
    default: return -1;
  }
}

bool TImportWizardForm::validateCurrentPage() {
  // Called from a button: nothing may leave it.
  try {
    return validatePage(currentId());
  } catch (const std::exception& e) {
    ShowErrorMessage(QString::fromUtf8(e.what()), this);
    return false;
  }
}

// Checks the page being left and prepares the next: the source page needs an existing file, the
// read page loaded columns, and the mapping page at least one mapped field.
bool TImportWizardForm::validatePage(int id) {
  switch (id) {
    case SourcePage: {
      const QString p = fileName_->text().trimmed();
      if (p.isEmpty() || !QFileInfo(p).isFile()) {
        ShowErrorMessage(p.isEmpty() ? QStringLiteral("Выберите файл, из которого импортировать")
                                     : QStringLiteral("Нет файла «%1»").arg(p),
                         this);
        return false;
      }
      try {
        detectEncoding();
      } catch (const ImportError& e) {
        ShowErrorMessage(e.text(), this);
        return false;
      }
      showReadOptions();
      return true;
    }
    case ReadPage:
      return loadColumns();
    case MapPage: {
      const ImportOptions o = options();
      if (o.map.empty()) {
        ShowErrorMessage(QStringLiteral("Ни одно поле не связано со столбцом файла"), this);
        return false;
      }
      return true;
    }
    default:
      return true;
  }
}

// Finish runs the import but closes the wizard only after a successful run and only when asked to.
// Otherwise it stays open, so options can be changed and the import run again.
void TImportWizardForm::accept() {
  if (currentId() != OptionsPage) return;
  // Called from a button: nothing may leave it.
  try {
    runImport();
  } catch (const std::exception& e) {
    ShowErrorMessage(QString::fromUtf8(e.what()), this);
    return;
  }
  if (imported_ && closeAfterImport_) QWizard::accept();
}

void TImportWizardForm::runImport() {
  dbf::Table* t = table_ ? table_->engineTable() : nullptr;
  if (!t) return;
  // A record still being edited is posted first, so the import does not run over an open edit.
  if (table_->State() == dsEdit || table_->State() == dsInsert) table_->Post();
  const ImportOptions o = options();

  // Its range 0..1000 matches the progress scale the readers report; window-modal so the table
  // behind cannot be touched during the run.
  QProgressDialog progress(QStringLiteral("Импорт записей…"), QStringLiteral("Отмена"), 0, 1000, this);
  progress.setWindowTitle(QStringLiteral("Импорт"));
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(300);
  // The dialog is redrawn and the event loop run every 50 ms, not every few
  // hundred rows: a million rows would otherwise spend more time drawing
  // than importing.
  QElapsedTimer shown;
  shown.start();
  // Returns false once Cancel is pressed, which is how the run learns to stop. The value is held
  // at 999 so the dialog's auto-reset at the maximum cannot hide it before progress.reset().
  auto onProgress = [&](int64_t rows, int done) {
    if (done < 1000 && shown.elapsed() < 50) return !progress.wasCanceled();
    shown.restart();
    progress.setValue(std::min(done, 999));
    progress.setLabelText(QStringLiteral("Прочитано строк: %1").arg(rows));
    QApplication::processEvents();
    return !progress.wasCanceled();
  };
  {
    // The grid is not redrawn record by record; it follows again however the run ends.
    struct ControlsOff {
      TAdsTable* t;
      explicit ControlsOff(TAdsTable* table) : t(table) { t->DisableControls(); }
      ~ControlsOff() { t->EnableControls(); }
    } off(table_);
    result_ = orv::imp::runImport(*t, o, onProgress);
    progress.reset();
  }
  // Refreshes so the appended records appear in the grid.
  table_->Refresh();

  if (result_.failed) {
    ShowErrorMessage(orv::imp::failureText(result_), this);
    return;
  }
  // A cancelled run reports that the table is unchanged; imported_ stays false, as after a
  // failure.
  if (result_.cancelled) {
    MessageDlg(QStringLiteral("Импорт отменён, таблица не изменена."), TMsgDlgType::mtInformation, mbOK, this);
    return;
  }
  QString text = QStringLiteral("Добавлено записей: %1.").arg(result_.added);
  // Refused rows add their count, plus either the log that lists them or a hint to switch the log
  // on. The hint is left out when the log was wanted but could not be written.
  if (result_.refused > 0) {
    text += QStringLiteral("\nОтвергнуто строк: %1.").arg(result_.refused);
    if (!result_.errorLog.isEmpty()) text += QStringLiteral("\nОни перечислены в журнале «%1».").arg(result_.errorLog);
    else if (result_.logError.isEmpty())
      text += QStringLiteral("\nЧтобы узнать, какие и почему, включите журнал ошибок и повторите импорт.");
  }
  // The rows are in the table all the same.
  if (!result_.logError.isEmpty()) text += QLatin1Char('\n') + result_.logError + QLatin1Char('.');
  // A warning icon whenever rows were refused or the log failed; imported_ is set even then, since
  // the added rows stay.
  const bool warn = result_.refused > 0 || !result_.logError.isEmpty();
  MessageDlg(text, warn ? TMsgDlgType::mtWarning : TMsgDlgType::mtInformation, mbOK, this);
  imported_ = true;
}

// Shows nothing and returns false without an open table. The defaults set only the value texts and
// the log name; the source options start from SourceOptions' defaults. ExecDialog, when set, runs
// the form in place of exec(). The result tells whether an import completed.
bool TQImport2Wizard::Execute(QWidget* parent) {
  if (!DataSet || !DataSet->Active() || !DataSet->engineTable()) return false;
  ImportOptions d;
  d.dateFormat = DateFormat;
  d.trueText = TrueText;
  d.falseText = FalseText;
  d.nullText = NullText;
  d.errorLogPath = ErrorLogFileName;
  TImportWizardForm form(DataSet, d, CloseAfterImport, ShowSaveLoadButtons, parent);
  if (ExecDialog) ExecDialog(form);
  else form.exec();
  return form.imported();
}

/*
 * Backs a QTableView with a private text matrix, cells_[row][col], in which row 0 is the header
 * and column 0 is the row numbers. Model exposes only the data part, shifted by one, and turns row
 * 0 and column 0 into the view's headers. Delegate builds each column's in-place editor from
 * editors_. Every change of shape goes through refill, which resets the model and restores the
 * current cell. During that reset quiet_ stops currentChanged from emitting rowChanging. ToHTML
 * renders the whole matrix, and saving and printing both use that text.
 */
#include "platform/ColumnGrid.h"

#include "components/WholeFile.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPointer>
#include <QPrinter>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QToolTip>
#include <QValidator>

#include <algorithm>

namespace {

// Letters typed in lower case become upper case while typing, as the field
// names of a table are kept.
class UpperValidator : public QValidator {
 public:
  using QValidator::QValidator;
  // Upper-cases the text in place and accepts everything. The length limit comes from the line
  // edit's maxLength, not from this validator.
  State validate(QString& input, int&) const override {
    input = input.toUpper();
    return Acceptable;
  }
};

// A key the editor of a cell refuses (a letter among digits, a character
// past the column's length) is said beside the cell, where the user looks:
// a refusal without a word reads as a keyboard that does not work.
class RefusalHint : public QObject {
 public:
  // The hint is parented to the edit, so it is destroyed together with the editor.
  RefusalHint(QLineEdit* edit, QString column, bool digitsOnly)
      : QObject(edit), edit_(edit), column_(std::move(column)), digitsOnly_(digitsOnly) {
    edit->installEventFilter(this);
    QObject::connect(edit, &QLineEdit::inputRejected, this, [this] { say(); });
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) lastKey_ = static_cast<QKeyEvent*>(e)->text();
    // Records the text of each key press but never consumes the event, so the edit still handles
    // the key.
    return false;
  }

 private:
  void say() {
    // Decides the wording of the refusal from the last key pressed. A non-digit in a digits-only
    // column gets the digits message, and anything else is taken as running into the length limit.
    const bool nonDigit = std::any_of(lastKey_.begin(), lastKey_.end(), [](QChar c) { return !c.isDigit(); });
    QString text;
    if (digitsOnly_ && nonDigit) {
      text = QStringLiteral("В столбце \"%1\" можно вводить только цифры.").arg(column_);
    } else {
      const int n = edit_->maxLength();
      // Chooses the Russian plural form. Counts ending in 1, except those ending in 11, take the
      // first form: 21 gives "знака", while 11 and 5 give "знаков".
      const bool one = n % 10 == 1 && n % 100 != 11;
      text = QStringLiteral("В столбце \"%1\" не больше %2 %3.")
                 .arg(column_)
                 .arg(n)
                 .arg(one ? QStringLiteral("знака") : QStringLiteral("знаков"));
    }
    QToolTip::showText(edit_->mapToGlobal(QPoint(0, edit_->height())), text, edit_);
  }

  QLineEdit* edit_;
  QString column_;
  bool digitsOnly_;
  QString lastKey_;
};

}  // namespace

// View rows are the grid's data rows (grid row = view row + 1), view columns
// its data columns (grid column = view column + 1): the header row and the
// number column become the view's headers, so they stay fixed while scrolling.
class TAdvColumnGrid::Model : public QAbstractTableModel {
 public:
  explicit Model(TAdvColumnGrid* g) : QAbstractTableModel(g), g_(g) {}
  // Leaves out the header row, so the minimum of two grid rows shows as one view row.
  int rowCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : g_->RowCount() - 1; }
  int columnCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : g_->colCount_ - 1; }
  QVariant data(const QModelIndex& i, int role) const override {
    if (!i.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    return g_->Cells(i.column() + 1, i.row() + 1);
  }
  bool setData(const QModelIndex& i, const QVariant& v, int role) override {
    if (!i.isValid() || role != Qt::EditRole) return false;
    const QString text = v.toString();
    // Unchanged text returns success without emitting cellEdited, so opening and closing an editor
    // without typing reports nothing.
    if (text == g_->Cells(i.column() + 1, i.row() + 1)) return true;
    g_->cells_[size_t(i.row() + 1)][size_t(i.column() + 1)] = text;
    emit dataChanged(i, i);
    emit g_->cellEdited(i.column() + 1, i.row() + 1);
    return true;
  }
  Qt::ItemFlags flags(const QModelIndex& i) const override {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const size_t col = size_t(i.column() + 1);
    // A cell is editable only while the grid is editable and its column has an editor kind other
    // than edNone.
    if (g_->editable_ && col < g_->editors_.size() && g_->editors_[col].kind != edNone) f |= Qt::ItemIsEditable;
    return f;
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (role != Qt::DisplayRole) return {};
    if (o == Qt::Horizontal) return g_->Cells(section + 1, 0);
    return g_->Cells(0, section + 1);
  }
  void changedAll() {
    beginResetModel();
    endResetModel();
  }
  void changedCell(int col, int row) {
    if (row == 0 || col == 0) {
      // A change in row 0 refreshes the horizontal header, and a change in column 0 refreshes the
      // vertical one.
      emit headerDataChanged(row == 0 ? Qt::Horizontal : Qt::Vertical, 0, std::max(0, rowCount() - 1));
      return;
    }
    QModelIndex i = index(row - 1, col - 1);
    emit dataChanged(i, i);
  }

 private:
  TAdvColumnGrid* g_;
};

class TAdvColumnGrid::Delegate : public QStyledItemDelegate {
 public:
  explicit Delegate(TAdvColumnGrid* g) : QStyledItemDelegate(g), g_(g) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& opt, const QModelIndex& i) const override {
    const size_t col = size_t(i.column() + 1);
    // Falls back to Qt's default editor for a column with no entry in editors_.
    if (col >= g_->editors_.size()) return QStyledItemDelegate::createEditor(parent, opt, i);
    const ColumnEditor& e = g_->editors_[col];
    switch (e.kind) {
      case edComboList: {
        auto* box = new QComboBox(parent);
        box->addItems(e.items);
        editor_ = box;
        return box;
      }
      case edUpperText:
      case edNumeric: {
        auto* edit = new QLineEdit(parent);
        if (e.maxLength > 0) edit->setMaxLength(e.maxLength);
        if (e.kind == edUpperText) {
          edit->setValidator(new UpperValidator(edit));
        } else {
          edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        }
        // The refusal text names the column by its header cell in row 0.
        new RefusalHint(edit, g_->Cells(int(col), 0), e.kind == edNumeric);
        editor_ = edit;
        return edit;
      }
      case edNone:
        break;
    }
    return nullptr;
  }
  void setEditorData(QWidget* editor, const QModelIndex& i) const override {
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
      // Text that is not among the items gives index -1, which leaves no item chosen.
      int at = box->findText(i.data(Qt::EditRole).toString());
      box->setCurrentIndex(at);
      return;
    }
    QStyledItemDelegate::setEditorData(editor, i);
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& i) const override {
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
      // With no item chosen the cell keeps its old text.
      if (box->currentIndex() >= 0) model->setData(i, box->currentText(), Qt::EditRole);
      return;
    }
    QStyledItemDelegate::setModelData(editor, model, i);
  }

  // The editor made last; gone with it (the view opens one at a time).
  mutable QPointer<QWidget> editor_;

 private:
  TAdvColumnGrid* g_;
};

TAdvColumnGrid::TAdvColumnGrid(QWidget* parent) : QTableView(parent) {
  model_ = new Model(this);
  delegate_ = new Delegate(this);
  editors_.resize(size_t(colCount_));
  // Starts with the header row and one data row. Every row's number is -1 until SetRowData sets
  // it.
  cells_.assign(2, std::vector<QString>(size_t(colCount_)));
  rowData_.assign(2, -1);
  setModel(model_);
  setItemDelegate(delegate_);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  verticalHeader()->setDefaultSectionSize(20);
  verticalHeader()->setMinimumWidth(28);
  horizontalHeader()->setStretchLastSection(true);
  connect(this, &QTableView::clicked, this, [this](const QModelIndex& i) { emit cellClicked(i.column() + 1, i.row() + 1); });
  connect(this, &QTableView::doubleClicked, this,
          [this](const QModelIndex& i) { emit cellDoubleClicked(i.column() + 1, i.row() + 1); });
  setCurrentIndex(model_->index(0, 0));
}

TAdvColumnGrid::~TAdvColumnGrid() = default;

void TAdvColumnGrid::refill() {
  // A model reset drops the current cell; the grid keeps its row (clamped)
  // without reporting a row change that the user did not make.
  const QModelIndex cur = currentIndex();
  const int row = cur.isValid() ? cur.row() : 0;
  const int col = cur.isValid() ? cur.column() : 0;
  quiet_ = true;
  model_->changedAll();
  // Clamps the kept view row to the last data row after the reset. For example, view row 5 in a
  // grid now holding 4 rows becomes view row 2.
  setCurrentIndex(model_->index(std::min(row, RowCount() - 2), std::min(col, colCount_ - 2)));
  quiet_ = false;
}

void TAdvColumnGrid::SetColCount(int n) {
  // At least the number column and one data column, so that refill's column clamp stays at 0 or
  // above.
  n = std::max(2, n);
  colCount_ = n;
  editors_.resize(size_t(n));
  for (auto& r : cells_) r.resize(size_t(n));
  refill();
}

void TAdvColumnGrid::SetRowCount(int n) {
  n = std::max(2, n);
  // Takes the current row before resizing, and SetRow then clamps it to the new last data row.
  const int row = Row();
  cells_.resize(size_t(n), std::vector<QString>(size_t(colCount_)));
  rowData_.resize(size_t(n), -1);
  refill();
  SetRow(std::min(row, n - 1));
}

QString TAdvColumnGrid::Cells(int col, int row) const {
  if (row < 0 || col < 0 || row >= RowCount() || col >= colCount_) return {};
  return cells_[size_t(row)][size_t(col)];
}

void TAdvColumnGrid::SetCells(int col, int row, const QString& text) {
  if (row < 0 || col < 0 || col >= colCount_) return;
  // Writing past the last row grows the grid to reach it. A column past the end is ignored
  // instead.
  if (row >= RowCount()) SetRowCount(row + 1);
  cells_[size_t(row)][size_t(col)] = text;
  model_->changedCell(col, row);
}

int TAdvColumnGrid::RowData(int row) const {
  return row >= 0 && row < RowCount() ? rowData_[size_t(row)] : -1;
}

void TAdvColumnGrid::SetRowData(int row, int value) {
  if (row >= 0 && row < RowCount()) rowData_[size_t(row)] = value;
}

int TAdvColumnGrid::Row() const {
  QModelIndex i = currentIndex();
  // Returns a 1-based data row.
  return i.isValid() ? i.row() + 1 : 1;
}

void TAdvColumnGrid::SetRow(int row) {
  row = std::clamp(row, 1, RowCount() - 1);
  QModelIndex cur = currentIndex();
  setCurrentIndex(model_->index(row - 1, cur.isValid() ? cur.column() : 0));
}

void TAdvColumnGrid::SetCurrentCell(int col, int row) {
  row = std::clamp(row, 1, RowCount() - 1);
  col = std::clamp(col, 1, colCount_ - 1);
  setCurrentIndex(model_->index(row - 1, col - 1));
}

void TAdvColumnGrid::CommitEditor() {
  QWidget* editor = delegate_->editor_;
  // The QPointer turns null once the editor is destroyed, so a closed editor is never committed.
  if (!editor || state() != QAbstractItemView::EditingState) return;
  commitData(editor);
  closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TAdvColumnGrid::AddRow() {
  const int row = Row();
  cells_.emplace_back(size_t(colCount_));
  rowData_.push_back(-1);
  refill();
  SetRow(row);
}

void TAdvColumnGrid::InsertRows(int at, int count) {
  // Row 0 stays first. An at equal to RowCount appends after the last row.
  at = std::clamp(at, 1, RowCount());
  const int row = Row();
  cells_.insert(cells_.begin() + at, size_t(std::max(0, count)), std::vector<QString>(size_t(colCount_)));
  rowData_.insert(rowData_.begin() + at, size_t(std::max(0, count)), -1);
  refill();
  // Restores the same row number, so rows inserted above it move the cursor onto other contents.
  SetRow(row);
}

void TAdvColumnGrid::RemoveRows(int at, int count) {
  // The header row 0 cannot be removed, and a count running past the end stops at the last row.
  if (at < 1 || at >= RowCount() || count <= 0) return;
  const int row = Row();
  const int end = std::min(RowCount(), at + count);
  cells_.erase(cells_.begin() + at, cells_.begin() + end);
  rowData_.erase(rowData_.begin() + at, rowData_.begin() + end);
  // Refills a single empty data row when every data row was removed.
  if (cells_.size() < 2) cells_.resize(2, std::vector<QString>(size_t(colCount_)));
  rowData_.resize(cells_.size(), -1);
  refill();
  SetRow(std::min(row, RowCount() - 1));
}

void TAdvColumnGrid::SwapRows(int a, int b) {
  if (a < 1 || b < 1 || a >= RowCount() || b >= RowCount() || a == b) return;
  std::swap(cells_[size_t(a)], cells_[size_t(b)]);
  std::swap(rowData_[size_t(a)], rowData_[size_t(b)]);
  refill();
}

void TAdvColumnGrid::RenumberRows(int from) {
  // Writes each row's own number, so from 3 gives "3", "4" and so on. Reporting a column-0 change
  // refreshes the vertical header.
  for (int r = std::max(1, from); r < RowCount(); ++r) cells_[size_t(r)][0] = QString::number(r);
  model_->changedCell(0, 1);
}

void TAdvColumnGrid::ClearRows() {
  cells_.resize(2);
  // Keeps the header row and empties the one remaining data row.
  cells_[1].assign(size_t(colCount_), QString());
  rowData_.assign(2, -1);
  refill();
  SetRow(1);
}

void TAdvColumnGrid::SetColumnEditor(int col, TEditorKind kind, int maxLength, const QStringList& items) {
  if (col < 0 || col >= colCount_) return;
  // Nothing is refreshed here. Model::flags and Delegate::createEditor read editors_ the next time
  // they are asked.
  editors_[size_t(col)] = {kind, maxLength, items};
}

void TAdvColumnGrid::SetEditable(bool on) {
  editable_ = on;
  refill();
}

void TAdvColumnGrid::FitColumns() {
  resizeColumnsToContents();
  // Switched off and on so the last column takes the free width again.
  horizontalHeader()->setStretchLastSection(false);
  horizontalHeader()->setStretchLastSection(true);
}

QString TAdvColumnGrid::ToHTML() const {
  QString html = QStringLiteral("<html>\n<head><meta charset=\"utf-8\"></head>\n<body>\n<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">\n");
  for (int r = 0; r < RowCount(); ++r) {
    html += QStringLiteral("<tr>");
    for (int c = 0; c < colCount_; ++c) {
      // The header row is written as th cells, and every other row as td cells.
      const QString tag = r == 0 ? QStringLiteral("th") : QStringLiteral("td");
      QString text = Cells(c, r).toHtmlEscaped();
      // An empty cell is written as a non-breaking space so that the table cell still has content.
      if (text.isEmpty()) text = QStringLiteral("&nbsp;");
      html += QLatin1Char('<') + tag + QLatin1Char('>') + text + QStringLiteral("</") + tag + QLatin1Char('>');
    }
    html += QStringLiteral("</tr>\n");
  }
  html += QStringLiteral("</table>\n</body>\n</html>\n");
  return html;
}

bool TAdvColumnGrid::SaveToHTML(const QString& path) const {
  // Written beside and renamed: a failure never leaves an older file cut short.
  return orv::WriteWholeFile(path, ToHTML().toUtf8());
}

void TAdvColumnGrid::PrintTo(QPrinter* printer) const {
  QTextDocument doc;
  doc.setHtml(ToHTML());
  doc.print(printer);
}

void TAdvColumnGrid::PrintPreview(QWidget* parent) {
  QPrinter printer(QPrinter::HighResolution);
  // Falls back to the grid as the dialog's parent when none is given.
  QPrintPreviewDialog dlg(&printer, parent ? parent : this);
  dlg.setWindowTitle(QStringLiteral("Предварительный просмотр"));
  dlg.resize(350, 300);
  // Each paint request of the preview, including the first, renders the current HTML again.
  connect(&dlg, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { PrintTo(p); });
  dlg.exec();
}

void TAdvColumnGrid::keyReleaseEvent(QKeyEvent* e) {
  QTableView::keyReleaseEvent(e);
  // Auto-repeated releases are not reported, so a held key gives one keyReleased.
  if (!e->isAutoRepeat()) emit keyReleased(e->key());
}

void TAdvColumnGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  // A missing index counts as row 0. No rowChanging is sent for a move to no row, within the same
  // row, or during refill.
  const int oldRow = previous.isValid() ? previous.row() + 1 : 0;
  const int newRow = current.isValid() ? current.row() + 1 : 0;
  if (!quiet_ && oldRow != newRow && newRow > 0) emit rowChanging(oldRow, newRow);
  QTableView::currentChanged(current, previous);
}

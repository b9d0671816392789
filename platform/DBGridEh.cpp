#include "platform/DBGridEh.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QValidator>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "components/QStrings.h"
#include "engine/cursor.h"
#include "platform/Dialogs.h"

// ---------------------------------------------------------------------------
// Model: rows and cells read from the table on demand.

// Views whose row count needs a scan (a filter, hidden deleted records in
// natural order) are shown lazily: the model offers the rows mapped so far
// and fetches more as the user scrolls towards the end.
class TDBGridModel : public QAbstractTableModel {
 public:
  explicit TDBGridModel(TDBGridEh* grid) : QAbstractTableModel(grid), grid_(grid) {}

  static constexpr uint64_t kChunk = 512;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    if (parent.isValid()) return 0;
    TAdsTable* t = grid_->table_;
    if (!t || !t->Active()) return 0;
    uint64_t n = 0;
    try {
      n = lazy_ ? known_ : t->RowCount() + (t->Appending() ? 1 : 0);
    } catch (...) {
      // A filter that fails on some record (a value edited since): no rows
      // rather than an exception out of Qt's layout code.
      return 0;
    }
    return static_cast<int>(std::min<uint64_t>(n, static_cast<uint64_t>(std::numeric_limits<int>::max())));
  }

  bool canFetchMore(const QModelIndex& parent) const override { return !parent.isValid() && lazy_ && !complete_; }

  void fetchMore(const QModelIndex& parent) override {
    if (parent.isValid() || !lazy_ || complete_) return;
    grow(known_ + kChunk);
  }

  // Makes sure row `row` is offered (the table moved there).
  void ensureRow(int64_t row) {
    if (lazy_ && row >= 0 && static_cast<uint64_t>(row) >= known_) grow(static_cast<uint64_t>(row) + 1);
  }

  bool lazy() const { return lazy_; }

  int columnCount(const QModelIndex& parent = QModelIndex()) const override {
    if (parent.isValid()) return 0;
    return 1 + static_cast<int>(grid_->colField_.size());
  }

  uint32_t recnoOfRow(int row) const {
    TAdsTable* t = grid_->table_;
    if (!t || !t->Active() || row < 0) return 0;
    try {
      if (t->Appending() && static_cast<uint64_t>(row) == t->RowCount()) return 0;
      return t->RecordAtRow(static_cast<uint64_t>(row));
    } catch (...) {
      return 0;  // shown empty; painting must not throw
    }
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.column() == 0) return QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole) return QVariant();
    int pos = grid_->fieldPosOfColumn(index.column());
    if (pos < 0) return QVariant();
    TAdsTable* t = grid_->table_;
    uint32_t recno = recnoOfRow(index.row());
    if (recno == 0 && !(t->Appending() && static_cast<uint64_t>(index.row()) == t->RowCount())) return QVariant();
    try {
      return t->CellText(recno, pos);
    } catch (const std::exception&) {
      // A record the engine cannot read paints as a mark, never ends the program.
      return QStringLiteral("<?>");
    }
  }

  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || role != Qt::DisplayRole || section == 0) return QVariant();
    TColumnEh* c = grid_->ColumnAt(section);
    if (c) return c->Title.isEmpty() ? c->FieldName : c->Title;
    int pos = grid_->fieldPosOfColumn(section);
    TAdsTable* t = grid_->table_;
    return pos >= 0 && t && t->Active() ? t->Fields(pos)->FieldName() : QVariant();
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 0) return f;
    TAdsTable* t = grid_->table_;
    int pos = grid_->fieldPosOfColumn(index.column());
    if (!grid_->readOnly_ && t && t->Active() && !t->ReadOnly() && pos >= 0 && !t->Fields(pos)->IsBlob())
      f |= Qt::ItemIsEditable;
    return f;
  }

  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (role != Qt::EditRole || index.column() == 0) return false;
    TAdsTable* t = grid_->table_;
    int pos = grid_->fieldPosOfColumn(index.column());
    if (!t || !t->Active() || pos < 0) return false;
    TField* f = t->Fields(pos);
    QString text = value.toString();
    bool started = false;
    try {
      if (text == t->CellText(recnoOfRow(index.row()), pos)) return true;  // nothing typed
      if (t->State() == dsBrowse) {
        if (static_cast<int64_t>(index.row()) != t->CurrentRow()) t->GotoRow(static_cast<uint64_t>(index.row()));
        t->Edit();
        started = true;
      }
      f->SetText(text);
    } catch (const std::exception& e) {
      // A value the field cannot take (an impossible date, letters in a
      // number): an edit this value started is given up again.
      const QString message = QString::fromUtf8(e.what());
      if (started && !t->Modified()) grid_->cancelEditing();
      grid_->reportError(message);
      return false;
    }
    emit dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(columnCount() - 1));
    return true;
  }

  void reset() {
    beginResetModel();
    lazy_ = false;
    complete_ = true;
    known_ = 0;
    TAdsTable* t = grid_->table_;
    if (t && t->Active() && !t->Appending()) {
      dbf::Cursor* c = t->engineCursor();
      const bool cheap = c->isIdentityView() || (c->order() && !c->filtered() && c->showDeleted());
      if (!cheap) {
        lazy_ = true;
        complete_ = false;
        known_ = probe(kChunk);
        int64_t cur = t->CurrentRow();
        if (cur >= 0 && static_cast<uint64_t>(cur) >= known_) known_ = probe(static_cast<uint64_t>(cur) + 1);
      }
    }
    endResetModel();
  }

 private:
  // Rows known after asking for `rows` of them; sets complete_ at the end.
  uint64_t probe(uint64_t rows) {
    TAdsTable* t = grid_->table_;
    if (rows == 0) return 0;
    try {
      if (t->RecordAtRow(rows - 1) != 0) return std::max(rows, static_cast<uint64_t>(t->engineCursor()->mappedRows()));
    } catch (...) {
      // The rows mapped before the failing record are still shown.
    }
    complete_ = true;
    return t->engineCursor()->mappedRows();
  }

  void grow(uint64_t rows) {
    const uint64_t old = known_;
    const uint64_t now = probe(rows);
    if (now <= old) return;
    beginInsertRows(QModelIndex(), static_cast<int>(old), static_cast<int>(now - 1));
    known_ = now;
    endInsertRows();
  }

  TDBGridEh* grid_;
  bool lazy_ = false;
  bool complete_ = true;
  uint64_t known_ = 0;
};

// ---------------------------------------------------------------------------
// Painting: cell parameters, default drawing, then the grid's draw event.

// What a cell editor lets the user type into a field: never more than the
// field holds, so a value is never cut or refused after it was typed.
class TFieldTextValidator : public QValidator {
 public:
  TFieldTextValidator(char type, int length, int decimals, QObject* parent)
      : QValidator(parent), type_(type), length_(length), decimals_(decimals) {}

  State validate(QString& input, int&) const override {
    return FieldTextFits(type_, length_, decimals_, input) ? Acceptable : Invalid;
  }

 private:
  char type_;
  int length_;
  int decimals_;
};

class TDBGridDelegate : public QStyledItemDelegate {
 public:
  explicit TDBGridDelegate(TDBGridEh* grid) : QStyledItemDelegate(grid), grid_(grid) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
    auto* edit = qobject_cast<QLineEdit*>(w);
    TAdsTable* t = grid_->table_;
    const int pos = grid_->fieldPosOfColumn(index.column());
    if (!edit || !t || !t->Active() || pos < 0) return w;
    TField* f = t->Fields(pos);
    const char type = f->TypeLetter();
    const int length = f->Size();
    switch (type) {
      case 'C':
      case 'V':
        // Code pages 866 and 1251 keep one byte a character.
        edit->setMaxLength(std::max(1, length));
        break;
      case 'L':
        edit->setMaxLength(1);
        break;
      case 'D':
        edit->setMaxLength(std::max<int>(10, static_cast<int>(TAdsSettings::Current()->DateFormat().size())));
        break;
      case 'N':
      case 'F':
      case 'I':
      case 'Y':
        edit->setValidator(new TFieldTextValidator(type, length, f->Precision(), edit));
        break;
      default:
        break;
    }
    return w;
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    TAdsTable* t = grid_->table_;
    if (!t || !t->Active()) return;
    const int row = index.row();
    const int col = index.column();
    const bool currentRow = row == grid_->currentIndex().row();
    if (col == 0) {
      painter->fillRect(option.rect, QColor(0xC0, 0xC0, 0xC0));
      painter->setPen(QColor(0x80, 0x80, 0x80));
      painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
      if (currentRow) {
        painter->setPen(Qt::black);
        QString mark = t->State() == dsInsert ? QStringLiteral("*") : t->State() == dsEdit ? QStringLiteral("I") : QStringLiteral("▶");
        painter->drawText(option.rect, Qt::AlignCenter, mark);
      }
      return;
    }
    TGridCellInfo cell = grid_->cellInfo(row, col);
    TGridDrawState state;
    state.CurrentRow = currentRow;
    state.Selected = currentRow && col == grid_->currentIndex().column();
    state.Focused = grid_->hasFocus();
    state.RowSelected = cell.RecordNumber && grid_->selected_.Contains(cell.RecordNumber);
    painter->setBrush(Qt::NoBrush);
    grid_->DefaultDrawColumnCell(painter, option.rect, cell, col, state);
    if (grid_->OnDrawColumnCell) {
      painter->save();
      painter->setBrush(Qt::NoBrush);
      grid_->OnDrawColumnCell(grid_, painter, option.rect, col - 1, grid_->ColumnAt(col), cell, state);
      painter->restore();
    }
  }

 private:
  TDBGridEh* grid_;
};

// The footer strip under the rows: the sums of the sum list.
class TDBGridFooter : public QWidget {
 public:
  explicit TDBGridFooter(TDBGridEh* grid) : QWidget(grid), grid_(grid) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(0xC0, 0xC0, 0xC0));
    p.setPen(Qt::black);
    const QPoint origin = grid_->viewport()->geometry().topLeft();
    for (int i = 0; i < grid_->sumList_.Count(); ++i) {
      TSumItemEh* item = grid_->sumList_.Items(i);
      for (int c = 1; c < grid_->model()->columnCount(); ++c) {
        int pos = grid_->fieldPosOfColumn(c);
        if (pos < 0 || grid_->isColumnHidden(c) || !grid_->table_ || !grid_->table_->Active()) continue;
        if (grid_->table_->Fields(pos)->FieldName().compare(item->FieldName(), Qt::CaseInsensitive) != 0) continue;
        QRect r(origin.x() - x() + grid_->columnViewportPosition(c), 0, grid_->columnWidth(c), height());
        p.drawText(r.adjusted(3, 0, -3, 0), Qt::AlignRight | Qt::AlignVCenter, QString::number(item->SumValue(), 'f', 2));
      }
    }
  }

 private:
  TDBGridEh* grid_;
};

// ---------------------------------------------------------------------------
// What fits a field

bool FieldTextFits(char type, int length, int decimals, const QString& text) {
  if (type != 'N' && type != 'F' && type != 'I' && type != 'Y') return text.size() <= length;
  // A number: an optional minus, digits, one decimal point or comma.
  int intDigits = 0, fracDigits = 0;
  bool point = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char('-') && i == 0) continue;
    if (c == QLatin1Char('.') || c == QLatin1Char(',')) {
      if (point) return false;
      point = true;
      continue;
    }
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    (point ? fracDigits : intDigits) += 1;
  }
  const int sign = text.startsWith(QLatin1Char('-')) ? 1 : 0;
  switch (type) {
    case 'I': {
      if (point || sign + intDigits > 11) return false;
      bool ok = false;
      const qlonglong v = text.toLongLong(&ok);
      return !ok || (v >= INT32_MIN && v <= INT32_MAX);  // "" and "-" are on their way
    }
    case 'Y':
      return intDigits <= 15 && fracDigits <= 4;
    default:
      // As the field stores it: the integer part, then the point and the
      // decimals when the field has them, right-aligned in its width.
      if (decimals <= 0) return !point && sign + intDigits <= length;
      return fracDigits <= decimals && sign + intDigits <= length - decimals - 1;
  }
}

// ---------------------------------------------------------------------------
// Columns, selection, sums

void TColumnEh::SetVisible(bool on) {
  visible_ = on;
  if (grid_) grid_->applyColumns();
}

TField* TColumnEh::Field() const {
  if (!grid_ || !grid_->table_ || !grid_->table_->Active()) return nullptr;
  return grid_->table_->FindField(FieldName);
}

TColumnEh* TColumnsEh::Add() {
  auto c = std::make_unique<TColumnEh>();
  c->grid_ = grid_;
  items_.push_back(std::move(c));
  grid_->onLayoutChanged();
  return items_.back().get();
}

void TColumnsEh::Clear() {
  items_.clear();
  grid_->onLayoutChanged();
}

void TColumnsEh::Changed() { grid_->onLayoutChanged(); }

bool TBookmarkListEh::Contains(TBookmark b) const { return std::binary_search(items_.begin(), items_.end(), b); }

void TBookmarkListEh::Clear() {
  if (items_.empty()) return;
  items_.clear();
  grid_->viewport()->update();
}

void TBookmarkListEh::add(TBookmark b) {
  auto it = std::lower_bound(items_.begin(), items_.end(), b);
  if (it == items_.end() || *it != b) items_.insert(it, b);
}

void TBookmarkListEh::toggle(TBookmark b) {
  auto it = std::lower_bound(items_.begin(), items_.end(), b);
  if (it != items_.end() && *it == b) items_.erase(it);
  else items_.insert(it, b);
}

void TBookmarkListEh::SelectAll() {
  TAdsTable* t = grid_->table_;
  items_.clear();
  if (!t || !t->Active()) return;
  const uint64_t n = t->RowCount();
  items_.reserve(n);
  for (uint64_t r = 0; r < n; ++r) {
    uint32_t recno = t->RecordAtRow(r);
    if (recno == 0) break;
    items_.push_back(recno);
  }
  std::sort(items_.begin(), items_.end());
  grid_->viewport()->update();
}

bool TBookmarkListEh::CurrentRowSelected() const {
  TAdsTable* t = grid_->table_;
  return t && t->Active() && Contains(t->GetBookmark());
}

void TBookmarkListEh::SetCurrentRowSelected(bool on) {
  TAdsTable* t = grid_->table_;
  if (!t || !t->Active() || !t->GetBookmark()) return;
  if (on) add(t->GetBookmark());
  else if (Contains(t->GetBookmark())) toggle(t->GetBookmark());
  grid_->viewport()->update();
}

void TSumItemEh::SetFieldName(const QString& name) {
  fieldName_ = name;
  sum_ = 0;
  TAdsTable* t = grid_->table_;
  if (!t || !t->Active()) return;
  TField* f = t->FieldByName(name);
  const int pos = f->Index();
  const bool numeric = f->IsNumeric();
  const uint64_t n = t->RowCount();
  double sum = 0;
  for (uint64_t r = 0; r < n; ++r) {
    uint32_t recno = t->RecordAtRow(r);
    if (recno == 0) break;
    QString text = t->CellText(recno, pos).trimmed();
    if (text.isEmpty()) continue;
    bool ok = false;
    double v = text.replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    if (!ok) {
      throw EConvertError(numeric ? QStringLiteral("'%1' - не число").arg(text).toStdString()
                                  : QStringLiteral("В поле %1 есть нечисловое значение '%2'").arg(name, text).toStdString());
    }
    sum += v;
  }
  sum_ = sum;
  grid_->UpdateFooter();
}

TSumItemEh* TSumListEh::Add() {
  auto s = std::make_unique<TSumItemEh>();
  s->grid_ = grid_;
  items_.push_back(std::move(s));
  return items_.back().get();
}

void TSumListEh::Clear() {
  items_.clear();
  grid_->UpdateFooter();
}

// ---------------------------------------------------------------------------
// The grid

TDBGridEh::TDBGridEh(QWidget* parent) : QTableView(parent) {
  columns_.grid_ = this;
  selected_.grid_ = this;
  sumList_.grid_ = this;
  model_ = new TDBGridModel(this);
  setModel(model_);
  setItemDelegate(new TDBGridDelegate(this));
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setSectionsMovable(false);
  setWordWrap(false);
  setTabKeyNavigation(true);
  footer_ = new TDBGridFooter(this);
  footer_->hide();
}

void TDBGridEh::SetFooterVisible(bool on) {
  footerVisible_ = on;
  UpdateFooter();
}

bool TDBGridEh::FooterShown() const { return footer_ && !footer_->isHidden(); }

void TDBGridEh::UpdateFooter() {
  const bool show = footerVisible_ && sumList_.Active && sumList_.Count() > 0;
  const int h = show ? verticalHeader()->defaultSectionSize() : 0;
  setViewportMargins(0, 0, 0, h);
  if (show) {
    QRect vp = viewport()->geometry();
    footer_->setGeometry(vp.left(), vp.bottom() + 1, vp.width(), h);
    footer_->show();
    footer_->update();
  } else {
    footer_->hide();
  }
}

void TDBGridEh::resizeEvent(QResizeEvent* e) {
  QTableView::resizeEvent(e);
  if (footer_->isVisible()) UpdateFooter();
}

void TDBGridEh::scrollContentsBy(int dx, int dy) {
  QTableView::scrollContentsBy(dx, dy);
  if (dx && footer_->isVisible()) footer_->update();
}

TDBGridEh::~TDBGridEh() {
  for (auto& c : links_) disconnect(c);
}

void TDBGridEh::SetDataSource(TDataSource* ds) {
  if (dataSource_ == ds) return;
  if (dataSource_) disconnect(dataSource_, nullptr, this, nullptr);
  dataSource_ = ds;
  if (ds) connect(ds, &TDataSource::dataSetChanged, this, [this](TAdsTable* t) { attach(t); });
  attach(ds ? ds->DataSet() : nullptr);
}

TAdsTable* TDBGridEh::DataSet() const { return table_; }

void TDBGridEh::attach(TAdsTable* t) {
  for (auto& c : links_) disconnect(c);
  links_.clear();
  table_ = t;
  selected_.items_.clear();
  if (t) {
    links_.push_back(connect(t, &TAdsTable::dataSetChanged, this, &TDBGridEh::onDataSetChanged));
    links_.push_back(connect(t, &TAdsTable::scrolled, this, &TDBGridEh::onScrolled));
    links_.push_back(connect(t, &TAdsTable::recordChanged, this, &TDBGridEh::onRecordChanged));
    links_.push_back(connect(t, &TAdsTable::stateChanged, this, [this] { viewport()->update(); }));
    links_.push_back(connect(t, &TAdsTable::layoutChanged, this, &TDBGridEh::onLayoutChanged));
    links_.push_back(connect(t, &QObject::destroyed, this, [this] { attach(nullptr); }));
  }
  onLayoutChanged();
}

void TDBGridEh::SetReadOnly(bool on) {
  readOnly_ = on;
  if (on && state() == QAbstractItemView::EditingState) {
    if (QWidget* w = indexWidget(currentIndex())) closeEditor(w, QAbstractItemDelegate::RevertModelCache);
  }
}

int TDBGridEh::fieldPosOfColumn(int gridCol) const {
  if (gridCol < 1 || gridCol > static_cast<int>(colField_.size())) return -1;
  return colField_[static_cast<size_t>(gridCol - 1)];
}

TColumnEh* TDBGridEh::ColumnAt(int gridCol) const {
  if (gridCol < 1 || gridCol > columns_.Count()) return nullptr;
  return columns_[gridCol - 1];
}

void TDBGridEh::onLayoutChanged() {
  colField_.clear();
  if (table_ && table_->Active()) {
    if (columns_.Count() == 0) {
      for (int i = 0; i < table_->FieldCount(); ++i) colField_.push_back(i);
    } else {
      for (int i = 0; i < columns_.Count(); ++i) {
        TField* f = table_->FindField(columns_[i]->FieldName);
        colField_.push_back(f ? f->Index() : -1);
      }
    }
  }
  model_->reset();
  applyColumns();
  syncCurrentFromTable();
}

void TDBGridEh::applyColumns() {
  setColumnWidth(0, 14);
  for (int c = 1; c <= static_cast<int>(colField_.size()); ++c) {
    TColumnEh* col = ColumnAt(c);
    bool hidden = false;
    int width = 0;
    if (col) {
      width = col->Width;
      hidden = !col->Visible();
    } else if (table_ && table_->Active()) {
      TField* f = table_->Fields(colField_[static_cast<size_t>(c - 1)]);
      width = std::max(fontMetrics().horizontalAdvance(f->FieldName()), fontMetrics().averageCharWidth() * std::min(f->Size(), 40)) + 12;
      hidden = !f->Visible();
    }
    if (width > 0) setColumnWidth(c, width);
    setColumnHidden(c, hidden);
  }
}

void TDBGridEh::onDataSetChanged() {
  if (syncing_) {
    // A reset in the middle of the view's own current-cell change: finish it first.
    QMetaObject::invokeMethod(this, [this] { onDataSetChanged(); }, Qt::QueuedConnection);
    return;
  }
  // The indicator column is never restored as the current one: moving back
  // to it would count as leaving a column and post a record just inserted.
  int col = currentIndex().isValid() ? std::max(1, currentIndex().column()) : 1;
  model_->reset();
  applyColumns();
  syncCurrentFromTable();
  if (currentIndex().isValid() && currentIndex().column() != col && col < model_->columnCount()) SetCol(col);
}

void TDBGridEh::onScrolled() {
  // The table went to another record by a move of its own: what is typed
  // now is meant for that record.
  recordLeft_ = false;
  syncCurrentFromTable();
}

void TDBGridEh::onRecordChanged() {
  int64_t row = table_ ? table_->CurrentRow() : -1;
  if (row >= 0 && row < model_->rowCount()) {
    emit model_->dataChanged(model_->index(static_cast<int>(row), 0), model_->index(static_cast<int>(row), model_->columnCount() - 1));
  } else {
    viewport()->update();
  }
}

void TDBGridEh::syncCurrentFromTable() {
  if (!table_ || !table_->Active()) return;
  int64_t row = table_->CurrentRow();
  model_->ensureRow(row);
  if (row < 0 || row >= model_->rowCount()) return;
  int col = currentIndex().isValid() ? currentIndex().column() : 1;
  if (col < 1) col = 1;
  if (col >= model_->columnCount()) col = model_->columnCount() - 1;
  if (col < 0) return;
  QModelIndex idx = model_->index(static_cast<int>(row), col);
  if (idx == currentIndex()) return;
  bool was = syncing_;
  syncing_ = true;
  selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
  syncing_ = was;
  scrollTo(idx);
  // The record marker and the row highlight span the whole row: the view
  // repaints only the two current cells by itself.
  viewport()->update();
}

void TDBGridEh::Reload() { onDataSetChanged(); }

int TDBGridEh::Col() const { return currentIndex().isValid() ? currentIndex().column() : (model_->columnCount() > 1 ? 1 : 0); }

void TDBGridEh::SetCol(int col) {
  int row = currentIndex().isValid() ? currentIndex().row() : 0;
  if (col < 0 || col >= model_->columnCount() || model_->rowCount() == 0) return;
  setCurrentIndex(model_->index(row, col));
}

int TDBGridEh::Row() const { return currentIndex().row(); }

TField* TDBGridEh::SelectedField() const {
  int pos = fieldPosOfColumn(Col());
  return pos >= 0 && table_ && table_->Active() ? table_->Fields(pos) : nullptr;
}

TGridCellInfo TDBGridEh::cellInfo(int row, int gridCol) const {
  TGridCellInfo c;
  c.Row = row;
  c.Col = gridCol;
  try {
    c.RecordNumber = model_->recnoOfRow(row);
    if (table_ && table_->Active() && c.RecordNumber) {
      c.RecNo = table_->IndexName().isEmpty() ? static_cast<int>(c.RecordNumber) : row + 1;
      c.Deleted = table_->RecordDeleted(c.RecordNumber);
    }
  } catch (const std::exception&) {
    // Painting goes on; the cell text shows what could not be read.
  }
  return c;
}

void TDBGridEh::DefaultDrawColumnCell(QPainter* painter, const QRect& rect, const TGridCellInfo& cell, int gridCol,
                                      TGridDrawState state) {
  QFont font = this->font();
  QColor background = palette().color(QPalette::Base);
  QColor textColor = palette().color(QPalette::Text);
  if (OnGetCellParams) OnGetCellParams(this, ColumnAt(gridCol), cell, font, background, state);
  if (state.Selected || state.RowSelected) {
    background = palette().color(QPalette::Highlight);
    textColor = palette().color(QPalette::HighlightedText);
  } else if (state.CurrentRow && (optionsEh_ & dghRowHighlight)) {
    // The current row stands out a little without hiding the cell colours.
    background = background.darker(108);
  }
  // Called again from the draw event after it set a brush (a red deleted
  // row): the text is drawn on that brush, as the event asked.
  if (painter->brush().style() == Qt::SolidPattern) background = painter->brush().color();
  painter->fillRect(rect, background);
  painter->setPen(QColor(0xD0, 0xD0, 0xD0));
  painter->drawLine(rect.bottomLeft(), rect.bottomRight());
  painter->drawLine(rect.topRight(), rect.bottomRight());
  QString text = model_->data(model_->index(cell.Row, gridCol), Qt::DisplayRole).toString();
  if (text.isEmpty()) return;
  painter->setFont(font);
  painter->setPen(textColor);
  int pos = fieldPosOfColumn(gridCol);
  Qt::Alignment align = Qt::AlignVCenter | Qt::AlignLeft;
  if (pos >= 0 && table_ && table_->Fields(pos)->IsNumeric()) align = Qt::AlignVCenter | Qt::AlignRight;
  painter->drawText(rect.adjusted(3, 0, -3, 0), static_cast<int>(align), fontMetrics().elidedText(text, Qt::ElideRight, rect.width() - 6));
}

void TDBGridEh::reportError(const QString& message) {
  if (OnEditError) OnEditError(this, message);
  else ShowErrorMessage(message, this);
}

void TDBGridEh::SetOptionsEh(int options) {
  optionsEh_ = options;
  EnterAsTab = (options & dghEnterAsTab) != 0;
  viewport()->update();
}

void TDBGridEh::cancelEditing() {
  try {
    if (recordEdited()) table_->Cancel();
  } catch (...) {
  }
}

bool TDBGridEh::recordEdited() const {
  return table_ && table_->Active() && (table_->State() == dsEdit || table_->State() == dsInsert);
}

void TDBGridEh::postIfEditing() {
  if (recordEdited()) {
    try {
      table_->Post();
    } catch (const std::exception& e) {
      // A refused record is dropped at once, never left for a later move
      // to post or drop without a word.
      const QString text = QString::fromUtf8(e.what());
      cancelEditing();
      reportError(text);
    }
  }
}

void TDBGridEh::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  // The record the key or the click pointed at is taken before anything is
  // posted (closing an open editor may post too): the post may move the
  // edited record in a sorted view or take it out of a filtered one, and the
  // row would then hold another record.
  // (The row being inserted has no record yet: 0, as for a row that cannot be read.)
  uint32_t target = 0;
  if (!syncing_ && table_ && table_->Active() && current.isValid()) target = model_->recnoOfRow(current.row());
  QTableView::currentChanged(current, previous);
  if (syncing_ || !table_ || !table_->Active()) return;
  syncing_ = true;
  const bool editing = recordEdited();
  if (previous.isValid() && current.isValid() && previous.column() != current.column() && previous.row() == current.row()) {
    if (OnColExit) OnColExit(this);
    postIfEditing();
    // Along a record that left the view: the cursor rests where the post
    // left it.
    if (editing && postedRecordLeft()) target = 0;
  }
  if (target && target != table_->GetBookmark()) {
    try {
      // Moving to another record posts the edited one (the table does it).
      table_->GotoBookmark(target);
    } catch (const std::exception& e) {
      // The move posts the edited record; a refused one is dropped.
      const QString text = QString::fromUtf8(e.what());
      cancelEditing();
      reportError(text);
    }
  }
  syncing_ = false;
  viewport()->update();
}

bool TDBGridEh::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  if (readOnly_ && trigger != QAbstractItemView::AllEditTriggers) {
    return false;
  }
  // An editor about to open on a record starts the edit of that record: the
  // table locks it, so another program cannot post into it while the user
  // types, and a record another program is editing is refused before
  // anything is typed.
  const bool opens = state() != QAbstractItemView::EditingState && index.isValid() && index.column() > 0 &&
                     (model_->flags(index) & Qt::ItemIsEditable) &&
                     (trigger == QAbstractItemView::AllEditTriggers || (editTriggers() & trigger)) &&
                     trigger != QAbstractItemView::SelectedClicked && table_ && table_->Active() &&
                     table_->State() == dsBrowse && model_->recnoOfRow(index.row()) != 0;
  bool started = false;
  if (opens) {
    try {
      if (static_cast<int64_t>(index.row()) != table_->CurrentRow()) table_->GotoRow(static_cast<uint64_t>(index.row()));
      table_->Edit();
      started = true;
    } catch (const std::exception& e) {
      // The key that asked for the editor is used up by the refusal.
      editRefused_ = true;
      reportError(QString::fromUtf8(e.what()));
      return false;
    }
  }
  const bool opened = QTableView::edit(index, trigger, event);
  if (!opened && started && !table_->Modified()) cancelEditing();
  return opened;
}

void TDBGridEh::keyboardSearch(const QString& search) {
  // A typed key whose edit was refused (another program holds the record)
  // must not go on to move the cursor to a record it happens to match.
  if (std::exchange(editRefused_, false)) return;
  QTableView::keyboardSearch(search);
}

bool TDBGridEh::postedRecordLeft() {
  if (!table_ || !table_->Active() || table_->State() != dsBrowse) return false;
  const TBookmark posted = table_->PostedRecord();
  if (posted == 0 || table_->GetBookmark() == posted) return false;
  recordLeft_ = true;
  return true;
}

void TDBGridEh::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  if (hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem) {
    // Tab or Shift+Tab in an open editor: the typed value is in the record
    // already. The cell the key points at is taken first, by its record;
    // then the record is posted, and only then does the cursor go to that
    // cell: a post rebuilds the view (a sorted record takes its new place, a
    // filtered one may leave), and a row number taken before it would name
    // another record afterwards.
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    const bool forward = hint == QAbstractItemDelegate::EditNextItem;
    const QModelIndex here = currentIndex();
    const QModelIndex next = moveCursor(forward ? MoveNext : MovePrevious, Qt::NoModifier);
    const uint32_t target = next.isValid() && next.row() != here.row() ? model_->recnoOfRow(next.row()) : 0;
    const bool editing = recordEdited();
    if (editing) {
      if (OnColExit) OnColExit(this);
      postIfEditing();
    }
    if (!next.isValid() || !table_ || !table_->Active()) return;
    if (target) {
      // The next record of the view as the user saw it.
      try {
        table_->GotoBookmark(target);
      } catch (const std::exception& e) {
        reportError(QString::fromUtf8(e.what()));
        return;
      }
    } else if (editing && postedRecordLeft()) {
      return;  // no other record's cell takes the place of the one that left
    }
    SetCol(next.column());
    return;
  }
  QTableView::closeEditor(editor, hint);
  if (hint == QAbstractItemDelegate::SubmitModelCache) {
    const bool editing = recordEdited();
    QChar key(13);
    if (OnKeyPress) OnKeyPress(this, key);
    postIfEditing();
    // Enter as Tab moves along the record it posted: not along another one
    // when that record left the view.
    if (EnterAsTab && !(editing && postedRecordLeft()) && Col() + 1 < model_->columnCount()) SetCol(Col() + 1);
  } else if (hint == QAbstractItemDelegate::RevertModelCache && table_ && table_->Active()) {
    if (table_->State() == dsEdit || table_->State() == dsInsert) {
      try {
        table_->Cancel();
      } catch (...) {
      }
    }
  } else if (hint == QAbstractItemDelegate::NoHint && table_ && table_->Active() && table_->State() == dsEdit &&
             !table_->Modified()) {
    // The editor went away with nothing typed: the record is let go (and
    // its lock with it) rather than held until the next move.
    cancelEditing();
  }
}

int TDBGridEh::VirtualKey(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    default: break;
  }
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return 112 + (qtKey - Qt::Key_F1);
  if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)) return qtKey;
  return qtKey & 0xFFFF;
}

QModelIndex TDBGridEh::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  const QModelIndex here = currentIndex();
  const bool tab = action == MoveNext || action == MovePrevious;
  // Rows not yet offered (a filtered view) come first: the last row offered
  // is not the last record.
  if (tab && action == MoveNext && here.isValid() && here.row() == model_->rowCount() - 1 &&
      model_->canFetchMore(QModelIndex()))
    model_->fetchMore(QModelIndex());
  QModelIndex idx = QTableView::moveCursor(action, modifiers);
  // Tab and Shift+Tab stop at the ends of the table: the view would wrap
  // round from the last cell to the first record (and back), and what is
  // typed next would go to a record far from the one the user is on.
  if (tab && here.isValid() && idx.isValid()) {
    const bool wrapped = action == MoveNext ? (idx.row() < here.row() || (idx.row() == here.row() && idx.column() < here.column()))
                                            : (idx.row() > here.row() || (idx.row() == here.row() && idx.column() > here.column()));
    if (wrapped) return here;
  }
  // The record indicator is no cell: Home, Left and the rest stop at the
  // first data column.
  if (idx.isValid() && idx.column() == 0 && model_->columnCount() > 1) {
    int col = 1;
    while (col < model_->columnCount() - 1 && isColumnHidden(col)) ++col;
    idx = model_->index(idx.row(), col);
  }
  return idx;
}

void TDBGridEh::keyPressEvent(QKeyEvent* e) {
  // A release the grid was to swallow may have gone to a message box the
  // action showed: a new key's press ends the wait, so a later Delete still
  // reaches its handler.
  if (!e->isAutoRepeat()) swallowRelease_ = 0;
  editRefused_ = false;
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
  if (recordLeft_ && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    // The record a Tab moved along left the view with its post: what is
    // typed now was meant for it, and no other record gets it, nor the keys
    // that edit a value or a record (Backspace, Delete, Insert; the keypad's
    // point is Delete without Num Lock). The Enter that ends such a value
    // ends the wait; a move, Esc or F2 is the user's own choice of the
    // record under the cursor.
    const int k = e->key();
    if ((!e->text().isEmpty() && e->text()[0].isPrint()) || k == Qt::Key_Backspace || k == Qt::Key_Delete ||
        k == Qt::Key_Insert || enter) {
      if (enter) recordLeft_ = false;
      else QApplication::beep();
      swallowRelease_ = k;
      return;
    }
    switch (k) {
      case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_PageUp:
      case Qt::Key_PageDown: case Qt::Key_Home: case Qt::Key_End: case Qt::Key_Tab: case Qt::Key_Backtab:
      case Qt::Key_Escape: case Qt::Key_F2:
        recordLeft_ = false;
        break;
      default:
        break;  // a modifier or a layout switch on the way to the next letter
    }
  }
  if (e->key() == Qt::Key_F && (e->modifiers() & Qt::ControlModifier) && (optionsEh_ & dghDialogFind)) {
    ShowFindDialog();
    return;
  }
  if (OnEditAction && state() != QAbstractItemView::EditingState &&
      (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)) == Qt::ControlModifier) {
    int action = 0;
    switch (e->key()) {
      case Qt::Key_X: action = geaCutEh; break;
      case Qt::Key_C: action = geaCopyEh; break;
      case Qt::Key_V: action = geaPasteEh; break;
      case Qt::Key_Delete: action = geaDeleteEh; break;
      default: break;
    }
    if (action && (EditActions & action)) {
      // Ctrl+Del empties the cell; its release must not also reach the
      // Delete key's handler and mark the record deleted.
      swallowRelease_ = e->key();
      if (action == geaCopyEh || action == geaCutEh) {
        // Other programs get the value as well, as the view's own copy gave it.
        if (QClipboard* cb = QGuiApplication::clipboard())
          cb->setText(model_->data(currentIndex(), Qt::DisplayRole).toString());
      }
      OnEditAction(this, static_cast<TGridEditActionEh>(action));
      return;
    }
  }
  if (table_ && table_->Active() && model_->rowCount() == 0 && !readOnly_ && !table_->ReadOnly() &&
      !e->text().isEmpty() && e->text()[0].isPrint() && !(e->modifiers() & Qt::ControlModifier)) {
    // Typing into a table without records starts its first one, as typing
    // on a row of a filled table starts an edit.
    try {
      table_->Insert();
    } catch (const std::exception& ex) {
      reportError(QString::fromUtf8(ex.what()));
      return;
    }
  }
  if (enter && state() != QAbstractItemView::EditingState) {
    const bool editing = recordEdited();
    QChar key(13);
    if (OnKeyPress) OnKeyPress(this, key);
    postIfEditing();
    if (EnterAsTab && !(editing && postedRecordLeft()) && Col() + 1 < model_->columnCount()) SetCol(Col() + 1);
    return;
  }
  if (e->key() == Qt::Key_Escape && recordEdited()) {
    try {
      table_->Cancel();
    } catch (const std::exception& ex) {
      reportError(QString::fromUtf8(ex.what()));
    }
    return;
  }
  // Typing in a read-only grid searches the current column.
  if (readOnly_ && !e->text().isEmpty() && e->text()[0].isPrint() && !(e->modifiers() & Qt::ControlModifier)) {
    if (!(optionsEh_ & dghIncSearch)) return;
    qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - incTime_ > 1500) incText_.clear();
    incTime_ = now;
    incText_ += e->text();
    if (!IncSearch(incText_)) incText_.chop(e->text().size());
    return;
  }
  if (!e->text().isEmpty() && e->text()[0].isPrint() && !(e->modifiers() & Qt::ControlModifier)) {
    QChar key = e->text()[0];
    if (OnKeyPress) OnKeyPress(this, key);
    if (key.isNull()) return;
  }
  if (model_->lazy() && e->key() == Qt::Key_End && (e->modifiers() & Qt::ControlModifier) && table_ && table_->Active()) {
    // The view offers only the rows mapped so far: the table finds the last.
    try {
      table_->Last();
    } catch (const std::exception& ex) {
      reportError(QString::fromUtf8(ex.what()));
    }
    return;
  }
  const int before = currentIndex().row();
  const bool lastRow = before >= 0 && before == model_->rowCount() - 1;
  QTableView::keyPressEvent(e);
  const int after = currentIndex().row();
  // Tab at either end of the table keeps the keyboard in the grid.
  if ((e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) && tabKeyNavigation() && currentIndex().isValid())
    e->accept();
  // (A Down that posted a record may leave the cursor on its row: the
  // record below took that row. Only a Down from the last row asks for more.)
  if (e->key() == Qt::Key_Down && !(e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) && lastRow && before == after &&
      table_ && table_->Active() && table_->State() == dsBrowse && !model_->canFetchMore(QModelIndex())) {
    // Down on the last row asks the table for the next record: it has none
    // and reports its end, which the key-up handler may answer by appending.
    try {
      table_->Next();
    } catch (const std::exception& ex) {
      reportError(QString::fromUtf8(ex.what()));
    }
  }
  if (table_ && table_->Active() && (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down || e->key() == Qt::Key_PageUp ||
                                     e->key() == Qt::Key_PageDown || e->key() == Qt::Key_Home || e->key() == Qt::Key_End)) {
    if (shift && before >= 0 && after >= 0) {
      if (anchorRow_ < 0) anchorRow_ = before;
      selectRowRange(anchorRow_, after);
      viewport()->update();
    } else if (!shift) {
      anchorRow_ = -1;
    }
  }
}

void TDBGridEh::keyReleaseEvent(QKeyEvent* e) {
  QTableView::keyReleaseEvent(e);
  if (swallowRelease_ && e->key() == swallowRelease_) {
    if (!e->isAutoRepeat()) swallowRelease_ = 0;
    return;
  }
  if (e->isAutoRepeat() && e->key() != Qt::Key_Down) return;
  if (OnKeyUp) {
    int key = VirtualKey(e->key());
    OnKeyUp(this, key, e->modifiers());
  }
}

void TDBGridEh::mousePressEvent(QMouseEvent* e) {
  recordLeft_ = false;  // a click chooses the record itself
  QModelIndex idx = indexAt(e->position().toPoint());
  QTableView::mousePressEvent(e);
  if (!idx.isValid() || !table_ || !table_->Active() || e->button() != Qt::LeftButton) return;
  uint32_t recno = model_->recnoOfRow(idx.row());
  if (e->modifiers() & Qt::ControlModifier) {
    if (recno) selected_.toggle(recno);
    anchorRow_ = idx.row();
  } else if ((e->modifiers() & Qt::ShiftModifier) && anchorRow_ >= 0) {
    selectRowRange(anchorRow_, idx.row());
  } else {
    selected_.items_.clear();
    anchorRow_ = idx.row();
  }
  viewport()->update();
}

void TDBGridEh::selectRowRange(int from, int to) {
  selected_.items_.clear();
  for (int r = std::min(from, to); r <= std::max(from, to); ++r) {
    if (uint32_t recno = model_->recnoOfRow(r)) selected_.add(recno);
  }
}

void TDBGridEh::mouseDoubleClickEvent(QMouseEvent* e) {
  if (OnDblClick) {
    QModelIndex idx = indexAt(e->position().toPoint());
    if (idx.isValid() && idx != currentIndex()) setCurrentIndex(idx);
    OnDblClick(this);
    // A memo or picture cell is not editable in place; any other cell still
    // opens its editor on a double click.
    if (!idx.isValid() || !(model_->flags(idx) & Qt::ItemIsEditable) || !isVisible()) return;
  }
  QTableView::mouseDoubleClickEvent(e);
}

void TDBGridEh::OptimizeColWidth(int gridCol) {
  if (gridCol < 1 || gridCol >= model_->columnCount()) return;
  QFontMetrics fm = fontMetrics();
  int w = fm.horizontalAdvance(model_->headerData(gridCol, Qt::Horizontal, Qt::DisplayRole).toString());
  int first = std::max(0, rowAt(0));
  int last = rowAt(viewport()->height() - 1);
  if (last < 0) last = std::min(model_->rowCount() - 1, first + 50);
  for (int r = first; r <= last; ++r) {
    w = std::max(w, fm.horizontalAdvance(model_->data(model_->index(r, gridCol), Qt::DisplayRole).toString()));
  }
  setColumnWidth(gridCol, w + 12);
  if (TColumnEh* c = ColumnAt(gridCol)) c->Width = w + 12;
}

// ---- Searching --------------------------------------------------------------

bool TDBGridEh::IncSearch(const QString& prefix) {
  if (!table_ || !table_->Active() || prefix.isEmpty()) return false;
  int pos = fieldPosOfColumn(Col());
  if (pos < 0) return false;
  const uint64_t n = table_->RowCount();
  const int64_t start = std::max<int64_t>(0, table_->CurrentRow());
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t row = (static_cast<uint64_t>(start) + i) % n;
    uint32_t recno = table_->RecordAtRow(row);
    if (!recno) continue;
    if (table_->CellText(recno, pos).trimmed().startsWith(prefix, Qt::CaseInsensitive)) {
      table_->GotoRow(row);
      return true;
    }
  }
  return false;
}

bool TDBGridEh::FindNext(const QString& text, int gridCol, bool caseSensitive, bool forward) {
  if (!table_ || !table_->Active() || text.isEmpty()) return false;
  const uint64_t n = table_->RowCount();
  int64_t row = table_->CurrentRow();
  std::vector<int> cols;
  if (gridCol >= 1) cols.push_back(gridCol);
  else
    for (int c = 1; c < model_->columnCount(); ++c) cols.push_back(c);
  const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
  for (int64_t r = row + (forward ? 1 : -1); r >= 0 && static_cast<uint64_t>(r) < n; r += forward ? 1 : -1) {
    uint32_t recno = table_->RecordAtRow(static_cast<uint64_t>(r));
    if (!recno) break;
    for (int c : cols) {
      int pos = fieldPosOfColumn(c);
      if (pos >= 0 && table_->CellText(recno, pos).contains(text, cs)) {
        table_->GotoRow(static_cast<uint64_t>(r));
        SetCol(c);
        return true;
      }
    }
  }
  return false;
}

void TDBGridEh::ShowFindDialog() {
  if (!table_ || !table_->Active()) return;
  QDialog dlg(this);
  dlg.setWindowTitle(QStringLiteral("Поиск"));
  auto* layout = new QVBoxLayout(&dlg);
  auto* row1 = new QHBoxLayout;
  row1->addWidget(new QLabel(QStringLiteral("Текст:"), &dlg));
  auto* edit = new QLineEdit(&dlg);
  row1->addWidget(edit);
  layout->addLayout(row1);
  auto* row2 = new QHBoxLayout;
  row2->addWidget(new QLabel(QStringLiteral("Где искать:"), &dlg));
  auto* where = new QComboBox(&dlg);
  where->addItem(QStringLiteral("Во всех столбцах"), -1);
  for (int c = 1; c < model_->columnCount(); ++c) where->addItem(model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), c);
  where->setCurrentIndex(std::max(0, Col()));
  row2->addWidget(where);
  layout->addLayout(row2);
  auto* caseBox = new QCheckBox(QStringLiteral("С учетом регистра"), &dlg);
  layout->addWidget(caseBox);
  auto* back = new QCheckBox(QStringLiteral("Искать назад"), &dlg);
  layout->addWidget(back);
  auto* status = new QLabel(&dlg);
  layout->addWidget(status);
  auto* buttons = new QHBoxLayout;
  auto* find = new QPushButton(QStringLiteral("Найти далее"), &dlg);
  auto* close = new QPushButton(QStringLiteral("Закрыть"), &dlg);
  find->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(find);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(close, &QPushButton::clicked, &dlg, &QDialog::reject);
  connect(find, &QPushButton::clicked, &dlg, [&] {
    bool ok = FindNext(edit->text(), where->currentData().toInt(), caseBox->isChecked(), !back->isChecked());
    status->setText(ok ? QString() : QStringLiteral("Текст не найден"));
  });
  dlg.exec();
}

#pragma once
// The data grid over a TAdsTable: column 0 is the record indicator, then one
// column per grid column (by default one per field, in table order), so the
// current field is the table field at position Col() - 1.
//
// The model is lazy: a row is mapped to its record through the table's view
// only when it is painted (row = record - 1 for the unfiltered natural
// order), so showing a table never reads it whole.
//
// Editing writes the typed text into the table's current record and posts it
// when the user leaves the column, presses Enter or moves to another row.
// Multi-row selection is kept as bookmarks (Ctrl+click toggles a row,
// Shift+click or Shift+arrows extend, a plain click clears it).
#include <QColor>
#include <QFont>
#include <QTableView>
#include <functional>
#include <memory>
#include <vector>

#include "platform/AdsTable.h"

class QPainter;
class TDBGridEh;
class TDBGridModel;

class TColumnEh {
 public:
  QString FieldName;
  QString Title;        // the field name when empty
  int Width = 64;       // pixels
  bool Checkboxes = false;
  bool Visible() const { return visible_; }
  void SetVisible(bool on);
  TField* Field() const;  // null while the table is closed

 private:
  friend class TColumnsEh;
  TDBGridEh* grid_ = nullptr;
  bool visible_ = true;
};

class TColumnsEh {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  TColumnEh* operator[](int i) const { return items_.at(static_cast<size_t>(i)).get(); }
  TColumnEh* Items(int i) const { return (*this)[i]; }
  TColumnEh* Add();
  void Clear();
  // Re-reads widths and visibility into the view after a batch of changes.
  void Changed();

 private:
  friend class TDBGridEh;
  TDBGridEh* grid_ = nullptr;
  std::vector<std::unique_ptr<TColumnEh>> items_;
};

// The rows a user selected, as bookmarks (record numbers), in record order.
class TBookmarkListEh {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  TBookmark Items(int i) const { return items_.at(static_cast<size_t>(i)); }
  TBookmark operator[](int i) const { return Items(i); }
  bool Contains(TBookmark b) const;
  void Clear();
  // Selects every record of the table's view (the table returns to its record).
  void SelectAll();
  bool CurrentRowSelected() const;
  void SetCurrentRowSelected(bool on);

 private:
  friend class TDBGridEh;
  void toggle(TBookmark b);
  void add(TBookmark b);
  TDBGridEh* grid_ = nullptr;
  std::vector<TBookmark> items_;  // sorted
};

// One sum over a field of the table.
class TSumItemEh {
 public:
  QString FieldName() const { return fieldName_; }
  // Computes the sum of the field over the records of the table's view.
  // Throws EConvertError for a value that is not a number.
  void SetFieldName(const QString& name);
  double SumValue() const { return sum_; }

 private:
  friend class TSumListEh;
  TDBGridEh* grid_ = nullptr;
  QString fieldName_;
  double sum_ = 0;
};

class TSumListEh {
 public:
  bool Active = true;
  int Count() const { return static_cast<int>(items_.size()); }
  TSumItemEh* Items(int i) const { return items_.at(static_cast<size_t>(i)).get(); }
  TSumItemEh* Add();
  void Clear();

 private:
  friend class TDBGridEh;
  TDBGridEh* grid_ = nullptr;
  std::vector<std::unique_ptr<TSumItemEh>> items_;
};

// The grid's behaviour options (an or-combination).
enum TDBGridEhOption : int {
  dghFixed3D = 0x001,
  dghHighlightFocus = 0x002,
  dghClearSelection = 0x004,
  dghFitRowHeightToText = 0x008,
  dghTraceColSizing = 0x010,
  dghIncSearch = 0x020,                // typing in a read-only grid searches the current column
  dghRowHighlight = 0x040,             // the current row is drawn a little darker
  dghDblClickOptimizeColWidth = 0x080, // a double click on a title's right edge fits the column
  dghDialogFind = 0x100,               // Ctrl+F opens the find dialog
  dghEnterAsTab = 0x200,               // Enter moves to the next cell
};

// The clipboard keys of the grid (an or-combination): Ctrl+X, Ctrl+C, Ctrl+V
// and Ctrl+Del on the current cell; select all is left to the window's own
// shortcut.
enum TGridEditActionEh : int {
  geaCutEh = 0x01,
  geaCopyEh = 0x02,
  geaPasteEh = 0x04,
  geaDeleteEh = 0x08,
  geaSelectAllEh = 0x10,
};

struct TGridDrawState {
  bool Selected = false;  // the focused cell
  bool Focused = false;   // the grid has the focus
  bool RowSelected = false;  // the row is in the multi-row selection
  bool CurrentRow = false;
};

// The row being drawn.
struct TGridCellInfo {
  int Row = 0;
  int Col = 0;               // grid column (1 = first data column)
  uint32_t RecordNumber = 0; // physical record number, 0 for a row being inserted
  int RecNo = 0;             // what TAdsTable::RecNo gives for this row
  bool Deleted = false;
};

// Whether `text` typed into a cell fits the field (type letter, length and
// decimals of its descriptor): characters up to the length; numbers with no
// more digits before and after the point than the field stores.
bool FieldTextFits(char type, int length, int decimals, const QString& text);

class TDBGridEh : public QTableView {
  Q_OBJECT
 public:
  explicit TDBGridEh(QWidget* parent = nullptr);
  ~TDBGridEh() override;

  TDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TDataSource* ds);
  TAdsTable* DataSet() const;

  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on);
  bool EnterAsTab = false;
  int OptionsEh() const { return optionsEh_; }
  // Replaces the whole option set; EnterAsTab follows dghEnterAsTab.
  void SetOptionsEh(int options);

  TColumnsEh& Columns() { return columns_; }
  TBookmarkListEh& SelectedRows() { return selected_; }
  TSumListEh& SumList() { return sumList_; }

  // Current grid column (0 = indicator) and row.
  int Col() const;
  void SetCol(int col);
  int Row() const;
  int SelectedIndex() const { return Col() - 1; }
  TField* SelectedField() const;
  TColumnEh* ColumnAt(int gridCol) const;  // null for the indicator

  // ---- Events the editor hooks ----
  std::function<void(TDBGridEh*)> OnColExit;
  std::function<void(TDBGridEh*)> OnDblClick;
  // Windows virtual-key code (Insert 45, Delete 46, Down 40, Enter 13...) and modifiers.
  std::function<void(TDBGridEh*, int& key, Qt::KeyboardModifiers shift)> OnKeyUp;
  std::function<void(TDBGridEh*, QChar& key)> OnKeyPress;
  // A clipboard key of EditActions pressed on the grid (no cell editor open).
  // Without a handler the keys do what the view does by itself.
  int EditActions = geaCutEh | geaCopyEh | geaPasteEh | geaDeleteEh | geaSelectAllEh;
  std::function<void(TDBGridEh*, TGridEditActionEh action)> OnEditAction;
  std::function<void(TDBGridEh*, TColumnEh* column, const TGridCellInfo& cell, QFont& font, QColor& background,
                     TGridDrawState state)>
      OnGetCellParams;
  // Runs after the default drawing of a data cell; the handler may paint over
  // it and call DefaultDrawColumnCell to draw the text again.
  std::function<void(TDBGridEh*, QPainter* painter, const QRect& rect, int dataCol, TColumnEh* column,
                     const TGridCellInfo& cell, TGridDrawState state)>
      OnDrawColumnCell;
  // A value the table refused while editing; by default the standard error message.
  std::function<void(TDBGridEh*, const QString& message)> OnEditError;

  void DefaultDrawColumnCell(QPainter* painter, const QRect& rect, const TGridCellInfo& cell, int gridCol,
                             TGridDrawState state);

  // ---- Searching ----
  // Incremental search in the current column: the typed prefix, from the
  // current row on (letter case ignored). True when a row matched.
  bool IncSearch(const QString& prefix);
  // Next row (after the current one) whose cell in gridCol (-1 = any column)
  // contains text. True when found; the row becomes current.
  bool FindNext(const QString& text, int gridCol, bool caseSensitive, bool forward = true);
  void ShowFindDialog();

  // A footer row under the data shows each sum of SumList under its column
  // while the list has items.
  bool FooterVisible() const { return footerVisible_; }
  void SetFooterVisible(bool on);
  bool FooterShown() const;
  void UpdateFooter();

  // Makes the grid follow the table again after a batch of changes.
  void Reload();
  // Width of the longest text among the title and the visible rows.
  void OptimizeColWidth(int gridCol);

  static int VirtualKey(int qtKey);

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  void keyboardSearch(const QString& search) override;
  void resizeEvent(QResizeEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  friend class TColumnsEh;
  friend class TColumnEh;
  friend class TBookmarkListEh;
  friend class TSumItemEh;
  friend class TDBGridModel;
  friend class TDBGridDelegate;

  void attach(TAdsTable* t);
  void onDataSetChanged();
  void onScrolled();
  void onRecordChanged();
  void onLayoutChanged();
  void syncCurrentFromTable();
  void applyColumns();
  int fieldPosOfColumn(int gridCol) const;
  TGridCellInfo cellInfo(int row, int gridCol) const;
  void reportError(const QString& message);
  // The table is active and its current record is being edited or added.
  bool recordEdited() const;
  void postIfEditing();
  // After a post made by a move along the edited record (Tab, Shift+Tab,
  // Enter as Tab, another column of its row): true when the view no longer
  // shows the record. The table then rests on the row the post left it on,
  // and the keys typed next, meant for the record that is gone, are not
  // given to the one now under the cursor.
  bool postedRecordLeft();
  // The multi-row selection becomes the records of rows from..to (either order).
  void selectRowRange(int from, int to);

  TDataSource* dataSource_ = nullptr;
  TAdsTable* table_ = nullptr;
  TDBGridModel* model_ = nullptr;
  TColumnsEh columns_;
  TBookmarkListEh selected_;
  TSumListEh sumList_;
  std::vector<int> colField_;  // grid column - 1 -> field position, -1 when unbound
  bool readOnly_ = false;
  bool syncing_ = false;
  int anchorRow_ = -1;
  int swallowRelease_ = 0;  // a key the grid used up: its release reaches no handler
  bool editRefused_ = false;  // the key's edit was refused: it starts no search either
  bool recordLeft_ = false;   // typing is held back until a deliberate move (postedRecordLeft)
  QString incText_;
  qint64 incTime_ = 0;
  std::vector<QMetaObject::Connection> links_;
  QWidget* footer_ = nullptr;
  bool footerVisible_ = true;
  int optionsEh_ = dghFixed3D | dghHighlightFocus | dghClearSelection | dghFitRowHeightToText | dghTraceColSizing |
                   dghIncSearch | dghRowHighlight | dghDblClickOptimizeColWidth | dghDialogFind;
  void cancelEditing();
  friend class TDBGridFooter;
};

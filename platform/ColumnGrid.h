#pragma once
// A text grid with a fixed header row and a fixed number column, every cell
// held as text, addressed as Cells(column, row) with row 0 the header and
// column 0 the row numbers. Each data column may have its own in-place
// editor: upper-case text of limited length, a drop-down list, or digits of
// limited length. The structure and index dialogs build their field and
// index lists on it; it also writes itself as an HTML table and prints
// through a print preview.
#include <QString>
#include <QStringList>
#include <QTableView>

#include <vector>

class QAbstractTableModel;
class QPrinter;

class TAdvColumnGrid : public QTableView {
  Q_OBJECT
 public:
  enum TEditorKind { edNone, edUpperText, edComboList, edNumeric };

  explicit TAdvColumnGrid(QWidget* parent = nullptr);
  ~TAdvColumnGrid() override;

  // ---- Shape ----
  int ColCount() const { return colCount_; }
  void SetColCount(int n);
  // Rows including the header row 0; at least 2 (a grid always has one data row).
  int RowCount() const { return static_cast<int>(cells_.size()); }
  void SetRowCount(int n);

  // ---- Cells ----
  QString Cells(int col, int row) const;
  void SetCells(int col, int row, const QString& text);

  // A number kept with a row wherever it moves (-1 until set): the
  // structure dialog marks each row with the table field it came from.
  int RowData(int row) const;
  void SetRowData(int row, int value);

  // ---- Rows ----
  // The current data row (1-based); 1 when the grid has no data row chosen.
  int Row() const;
  void SetRow(int row);
  // Makes a data cell current (column and row 1-based).
  void SetCurrentCell(int col, int row);
  void AddRow();                       // one empty row at the end
  void InsertRows(int at, int count);  // empty rows before row `at`
  // Removes rows; the grid always keeps one (empty) data row.
  void RemoveRows(int at, int count);
  // Swaps the contents of two data rows (the number column too).
  void SwapRows(int a, int b);
  // Writes "1", "2", ... into the number column of rows from..last.
  void RenumberRows(int from = 1);
  // Drops every data row but one, which is emptied.
  void ClearRows();

  // ---- Editing ----
  // The in-place editor of a column; maxLength 0 = no limit.
  void SetColumnEditor(int col, TEditorKind kind, int maxLength = 0, const QStringList& items = {});
  // An open cell editor hands its text to the grid and closes; a change of
  // rows would otherwise drop what it holds.
  void CommitEditor();
  // Read-only: no cell is edited in place.
  void SetEditable(bool on);
  bool Editable() const { return editable_; }

  // Widens the columns to their texts (the last one takes what is left).
  void FitColumns();

  // ---- Output ----
  // The whole grid, header and number column included, as an HTML table.
  QString ToHTML() const;
  // Writes ToHTML() to path as UTF-8; false when the file cannot be written.
  bool SaveToHTML(const QString& path) const;
  // Paints the grid's HTML table on the printer, every row and column.
  void PrintTo(QPrinter* printer) const;
  // The print preview window ("Предварительный просмотр"), modal.
  void PrintPreview(QWidget* parent = nullptr);

 signals:
  // A cell's text was changed by its in-place editor.
  void cellEdited(int col, int row);
  // The current row is about to change (also on the first choice).
  void rowChanging(int oldRow, int newRow);
  void cellClicked(int col, int row);
  void cellDoubleClicked(int col, int row);
  void keyReleased(int key);

 protected:
  void keyReleaseEvent(QKeyEvent* e) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  class Model;
  class Delegate;
  friend class Model;
  friend class Delegate;
  struct ColumnEditor {
    TEditorKind kind = edNone;
    int maxLength = 0;
    QStringList items;
  };
  void refill();

  int colCount_ = 5;
  std::vector<std::vector<QString>> cells_;  // [row][col]
  std::vector<int> rowData_;                 // [row]
  std::vector<ColumnEditor> editors_;
  bool editable_ = true;
  bool quiet_ = false;
  Model* model_;
  Delegate* delegate_;
};

#pragma once
// Printing the data grid, with a preview: the visible columns of the grid
// over the records of its table's view, a title row on every page, page
// numbers at the bottom.
//   pghFitGridToPageWidth  columns scaled to fill the page width
//   pghFitingByColWidths   scaling keeps the ratio of the column widths
//   pghRowAutoStretch      a row grows to show wrapped cell text whole
//   pghOptimalColWidths    widths from the longest texts (the first
//                          OptimalWidthSample rows; a title only up to a few
//                          characters) instead of the grid's
// A column is never narrower than a few characters: columns that do not fit
// the page width go on over further pages, each set of rows printed once for
// every band of columns, the pages of a set one after another.
// Margins are in Units (millimetres by default).
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

class QDialog;
class QPagedPaintDevice;
class QWidget;
class TDBGridEh;

enum TPrintDBGridEhOption : int {
  pghFitGridToPageWidth = 0x01,
  pghRowAutoStretch = 0x02,
  pghFitingByColWidths = 0x04,
  pghOptimalColWidths = 0x08,
};

enum TPrintUnitsEh { MM, Inches };

// Columns laid out across pages, as the grid's printout and the PDF export
// lay them out: the columns that fit the page width make a band (a page
// across), the next column starts the next band; a column is never wider
// than the page. With pghFitGridToPageWidth each band is widened to fill the
// page: every column by the same ratio with pghFitingByColWidths, otherwise
// only the columns wider than their share. Without it the widths stay.
struct TPrintColumnBands {
  std::vector<double> widths;  // after fitting
  std::vector<size_t> starts;  // first column of each band
  size_t count() const { return starts.size(); }
  size_t end(size_t band) const { return band + 1 < starts.size() ? starts[band + 1] : widths.size(); }
};
TPrintColumnBands LayOutPrintColumns(std::vector<double> widths, double pageWidth, int options);

class TPrintDBGridEh : public QObject {
  Q_OBJECT
 public:
  explicit TPrintDBGridEh(QObject* parent = nullptr);

  TDBGridEh* DBGridEh = nullptr;
  int Options = pghFitGridToPageWidth | pghRowAutoStretch | pghFitingByColWidths | pghOptimalColWidths;
  TPrintUnitsEh Units = MM;
  double MarginLeft = 15, MarginTop = 10, MarginRight = 10, MarginBottom = 10;
  QString Title;               // printed above the first page's table when set
  int OptimalWidthSample = 5000;

  // The modal preview, from which the user prints.
  void Preview(QWidget* parent = nullptr);
  // The print dialog, then printing.
  void Print(QWidget* parent = nullptr);
  // Renders every page on the device; returns the number of pages.
  int PrintTo(QPagedPaintDevice* device);
  // Runs the preview and print dialogs when set (tests answer them without
  // a screen); returns the dialog's result.
  static std::function<int(QDialog&)> ExecHook;
  // Column widths (device pixels) of the last rendering.
  const std::vector<double>& LastColumnWidths() const { return lastWidths_; }
  // Bands of columns (pages across) of the last rendering.
  int LastBandCount() const { return lastBands_; }

 private:
  std::vector<double> lastWidths_;
  int lastBands_ = 0;
};

#include "platform/PrintDBGridEh.h"

#include <QAbstractItemModel>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <algorithm>

#include "platform/DBGridEh.h"

std::function<int(QDialog&)> TPrintDBGridEh::ExecHook;

namespace {
// Column widths in characters of the grid's font: never narrower (a column
// stays readable), never wider (longer values wrap); a column title counts
// only up to its own limit.
constexpr double kMinChars = 6;
constexpr double kMaxChars = 40;
constexpr double kTitleChars = 10;
}  // namespace

namespace {
int execDialog(QDialog& dlg) { return TPrintDBGridEh::ExecHook ? TPrintDBGridEh::ExecHook(dlg) : dlg.exec(); }
}  // namespace

TPrintDBGridEh::TPrintDBGridEh(QObject* parent) : QObject(parent) {}

void TPrintDBGridEh::Preview(QWidget* parent) {
  QPrinter printer(QPrinter::HighResolution);
  QPrintPreviewDialog dlg(&printer, parent);
  dlg.setWindowTitle(QStringLiteral("Предварительный просмотр"));
  connect(&dlg, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { PrintTo(p); });
  execDialog(dlg);
}

void TPrintDBGridEh::Print(QWidget* parent) {
  QPrinter printer(QPrinter::HighResolution);
  QPrintDialog dlg(&printer, parent);
  dlg.setWindowTitle(QStringLiteral("Печать"));
  if (execDialog(dlg) == QDialog::Accepted) PrintTo(&printer);
}

TPrintColumnBands LayOutPrintColumns(std::vector<double> widths, double pageW, int options) {
  TPrintColumnBands b;
  for (double& w : widths) w = std::min(w, pageW);
  b.widths = std::move(widths);
  std::vector<double>& w = b.widths;
  // Columns that do not fit the page width go on over further pages (a band
  // of columns a page) rather than being squeezed into one.
  double used = 0;
  for (size_t i = 0; i < w.size(); ++i) {
    if (b.starts.empty() || used + w[i] > pageW + 0.5) {
      b.starts.push_back(i);
      used = 0;
    }
    used += w[i];
  }
  if (!(options & pghFitGridToPageWidth)) return b;
  for (size_t band = 0; band < b.count(); ++band) {
    const size_t from = b.starts[band], to = b.end(band);
    double total = 0;
    for (size_t i = from; i < to; ++i) total += w[i];
    if (total <= 0) continue;
    const double k = pageW / total;
    if (options & pghFitingByColWidths) {
      for (size_t i = from; i < to; ++i) w[i] *= k;
    } else {
      // Only columns wider than their share take up the room; narrow ones keep their width.
      const double share = pageW / static_cast<double>(to - from);
      double wide = 0, narrow = 0;
      for (size_t i = from; i < to; ++i) (w[i] > share ? wide : narrow) += w[i];
      const double kw = wide > 0 ? (pageW - narrow) / wide : 1;
      for (size_t i = from; i < to; ++i)
        if (w[i] > share || wide == 0) w[i] *= wide > 0 ? kw : k;
    }
  }
  return b;
}

int TPrintDBGridEh::PrintTo(QPagedPaintDevice* device) {
  lastWidths_.clear();
  lastBands_ = 0;
  if (!DBGridEh || !DBGridEh->DataSet() || !DBGridEh->DataSet()->Active()) return 0;
  TDBGridEh* grid = DBGridEh;
  TAdsTable* table = grid->DataSet();
  QAbstractItemModel* model = grid->model();

  const QPageLayout::Unit unit = Units == MM ? QPageLayout::Millimeter : QPageLayout::Inch;
  device->setPageMargins(QMarginsF(MarginLeft, MarginTop, MarginRight, MarginBottom), unit);

  QPainter painter(device);
  const double pageW = device->width();
  const double pageH = device->height();
  QFont font = grid->font();
  if (font.pointSizeF() <= 0) font.setPointSizeF(9);
  painter.setFont(font);
  QFontMetricsF fm(font, device);
  QFont bold = font;
  bold.setBold(true);
  QFontMetricsF fmBold(bold, device);
  const double pad = fm.averageCharWidth() * 0.5;
  const double screenToDevice = device->logicalDpiX() / static_cast<double>(grid->logicalDpiX());

  // Visible data columns in grid order.
  std::vector<int> cols;
  for (int c = 1; c < model->columnCount(); ++c) {
    if (!grid->isColumnHidden(c)) cols.push_back(c);
  }
  if (cols.empty()) return 0;
  // A lazily shown view offers only the rows fetched so far; a printout
  // takes every row of the view.
  while (model->canFetchMore(QModelIndex())) model->fetchMore(QModelIndex());
  const int rows = model->rowCount();

  // Widths by content: the longest value of the sample; a title counts only
  // up to a few characters (it wraps), so an empty column stays narrow. No
  // column is narrower than a readable few characters, none wider than a
  // page; a longer value wraps within its column and its row grows.
  const double charW = std::max(fm.averageCharWidth(), fm.horizontalAdvance(QLatin1Char('0')));
  const double minW = std::min(pageW, charW * kMinChars + 2 * pad);
  const double maxW = std::min(pageW, charW * kMaxChars + 2 * pad);
  std::vector<double> widths;
  for (int c : cols) {
    double w;
    if (Options & pghOptimalColWidths) {
      const QString title = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
      w = std::min(fmBold.horizontalAdvance(title), charW * kTitleChars);
      const int sample = std::min(rows, OptimalWidthSample);
      for (int r = 0; r < sample; ++r) w = std::max(w, fm.horizontalAdvance(model->data(model->index(r, c)).toString()));
      w = std::min(w + 2 * pad, maxW);
    } else {
      w = std::min(grid->columnWidth(c) * screenToDevice, pageW);
    }
    widths.push_back(std::max(w, minW));
  }

  const TPrintColumnBands layout = LayOutPrintColumns(std::move(widths), pageW, Options);
  widths = layout.widths;
  const std::vector<size_t>& bandStarts = layout.starts;
  const size_t bands = layout.count();
  auto bandEnd = [&](size_t b) { return layout.end(b); };
  lastWidths_ = widths;
  lastBands_ = static_cast<int>(bands);

  // Numbers stand to the right, as in the grid.
  std::vector<int> cellFlags;
  for (int c : cols) {
    TField* f = nullptr;
    if (TColumnEh* col = grid->ColumnAt(c)) f = col->Field();
    else if (c - 1 < table->FieldCount()) f = table->Fields(c - 1);
    int flags = (f && f->IsNumeric() ? int(Qt::AlignRight) : int(Qt::AlignLeft)) | int(Qt::AlignTop);
    if (Options & pghRowAutoStretch) flags |= Qt::TextWordWrap | Qt::TextWrapAnywhere;
    cellFlags.push_back(flags);
  }

  const double lineH = fm.height() + pad;
  // Height of a text wrapped within column i.
  auto textHeight = [&](const QFontMetricsF& m, const QString& text, size_t i) {
    if (text.isEmpty() || m.horizontalAdvance(text) <= widths[i] - 2 * pad) return m.height();
    return m.boundingRect(QRectF(0, 0, std::max(1.0, widths[i] - 2 * pad), 1e6), Qt::TextWordWrap | Qt::TextWrapAnywhere, text)
        .height();
  };
  // A row is as tall on every band of columns, so the pages of one set of
  // rows line up side by side.
  auto rowHeight = [&](int r) {
    if (!(Options & pghRowAutoStretch)) return lineH;
    double h = lineH;
    for (size_t i = 0; i < cols.size(); ++i) h = std::max(h, textHeight(fm, model->data(model->index(r, cols[i])).toString(), i) + pad);
    return h;
  };

  const double footerH = fm.height() * 1.5;
  const double titleH = Title.isEmpty() ? 0 : fmBold.height() * 1.8;
  // Titles wrap in narrow columns; the title row is as tall as the tallest.
  std::vector<QString> titles;
  double headerH = fmBold.height() + pad;
  for (size_t i = 0; i < cols.size(); ++i) {
    titles.push_back(model->headerData(cols[i], Qt::Horizontal, Qt::DisplayRole).toString());
    headerH = std::max(headerH, textHeight(fmBold, titles.back(), i) + pad);
  }

  // First pass: row heights (measured once, they need every cell's text)
  // and page breaks, so the footer can say "из N".
  std::vector<double> heights(static_cast<size_t>(rows));
  for (int r = 0; r < rows; ++r) heights[static_cast<size_t>(r)] = rowHeight(r);
  std::vector<int> pageStarts;
  {
    int r = 0;
    bool firstPage = true;
    while (r < rows || pageStarts.empty()) {
      pageStarts.push_back(r);
      double y = (firstPage ? titleH : 0) + headerH;
      firstPage = false;
      const double bottom = pageH - footerH;
      int placed = 0;
      while (r < rows) {
        const double h = heights[static_cast<size_t>(r)];
        if (y + h > bottom && placed > 0) break;
        y += h;
        ++r;
        ++placed;
      }
      if (rows == 0) break;
    }
  }
  const int rowPages = static_cast<int>(pageStarts.size());
  const int pages = rowPages * static_cast<int>(bands);

  const QPen gridPen(QColor(0x80, 0x80, 0x80), 0);
  const int titleFlags = int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextWrapAnywhere);
  int pageNo = 0;
  for (int rp = 0; rp < rowPages; ++rp) {
    for (size_t b = 0; b < bands; ++b) {
      if (pageNo > 0) device->newPage();
      ++pageNo;
      double y = 0;
      if (rp == 0 && !Title.isEmpty()) {
        painter.setFont(bold);
        painter.drawText(QRectF(0, 0, pageW, titleH), Qt::AlignLeft | Qt::AlignVCenter, Title);
        y = titleH;
      }
      // Column titles.
      painter.setFont(bold);
      double x = 0;
      for (size_t i = bandStarts[b]; i < bandEnd(b); ++i) {
        QRectF cell(x, y, widths[i], headerH);
        painter.fillRect(cell, QColor(0xE0, 0xE0, 0xE0));
        painter.setPen(gridPen);
        painter.drawRect(cell);
        painter.setPen(Qt::black);
        painter.drawText(cell.adjusted(pad, 0, -pad, 0), titleFlags, titles[i]);
        x += widths[i];
      }
      y += headerH;
      painter.setFont(font);
      const int end = rp + 1 < rowPages ? pageStarts[static_cast<size_t>(rp + 1)] : rows;
      for (int r = pageStarts[static_cast<size_t>(rp)]; r < end; ++r) {
        const double h = heights[static_cast<size_t>(r)];
        x = 0;
        for (size_t i = bandStarts[b]; i < bandEnd(b); ++i) {
          QRectF cell(x, y, widths[i], h);
          painter.setPen(gridPen);
          painter.drawRect(cell);
          painter.setPen(Qt::black);
          QString text = model->data(model->index(r, cols[i])).toString();
          painter.drawText(cell.adjusted(pad, pad / 2, -pad, 0), cellFlags[i], text);
          x += widths[i];
        }
        y += h;
      }
      painter.drawText(QRectF(0, pageH - footerH, pageW, footerH), Qt::AlignRight | Qt::AlignBottom,
                       QStringLiteral("Страница %1 из %2").arg(pageNo).arg(pages));
    }
  }
  return pages;
}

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

int TPrintDBGridEh::PrintTo(QPagedPaintDevice* device) {
  lastWidths_.clear();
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

  std::vector<double> widths;
  for (int c : cols) {
    if (Options & pghOptimalColWidths) {
      double w = fmBold.horizontalAdvance(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
      const int sample = std::min(rows, OptimalWidthSample);
      for (int r = 0; r < sample; ++r) w = std::max(w, fm.horizontalAdvance(model->data(model->index(r, c)).toString()));
      widths.push_back(w + 2 * pad);
    } else {
      widths.push_back(grid->columnWidth(c) * screenToDevice);
    }
  }
  double total = 0;
  for (double w : widths) total += w;
  if ((Options & pghFitGridToPageWidth) && total > 0) {
    const double k = pageW / total;
    if (Options & pghFitingByColWidths) {
      for (double& w : widths) w *= k;
    } else {
      // Only shrink columns wider than their share; narrow ones keep their width.
      const double share = pageW / static_cast<double>(widths.size());
      double wide = 0, narrow = 0;
      for (double w : widths) (w > share ? wide : narrow) += w;
      const double kw = wide > 0 ? (pageW - narrow) / wide : 1;
      for (double& w : widths) {
        if (w > share || wide == 0) w *= wide > 0 ? kw : k;
      }
    }
  }
  lastWidths_ = widths;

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
  auto rowHeight = [&](int r) {
    if (!(Options & pghRowAutoStretch)) return lineH;
    double h = lineH;
    for (size_t i = 0; i < cols.size(); ++i) {
      QString text = model->data(model->index(r, cols[i])).toString();
      if (text.isEmpty() || fm.horizontalAdvance(text) <= widths[i] - 2 * pad) continue;
      QRectF b = fm.boundingRect(QRectF(0, 0, std::max(1.0, widths[i] - 2 * pad), 1e6), Qt::TextWordWrap | Qt::TextWrapAnywhere, text);
      h = std::max(h, b.height() + pad);
    }
    return h;
  };

  const double footerH = fm.height() * 1.5;
  const double titleH = Title.isEmpty() ? 0 : fmBold.height() * 1.8;
  const double headerH = fmBold.height() + pad;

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
  const int pages = static_cast<int>(pageStarts.size());

  const QPen gridPen(QColor(0x80, 0x80, 0x80), 0);
  for (int page = 0; page < pages; ++page) {
    if (page > 0) device->newPage();
    double y = 0;
    if (page == 0 && !Title.isEmpty()) {
      painter.setFont(bold);
      painter.drawText(QRectF(0, 0, pageW, titleH), Qt::AlignLeft | Qt::AlignVCenter, Title);
      y = titleH;
    }
    // Column titles.
    painter.setFont(bold);
    double x = 0;
    for (size_t i = 0; i < cols.size(); ++i) {
      QRectF cell(x, y, widths[i], headerH);
      painter.fillRect(cell, QColor(0xE0, 0xE0, 0xE0));
      painter.setPen(gridPen);
      painter.drawRect(cell);
      painter.setPen(Qt::black);
      painter.drawText(cell.adjusted(pad, 0, -pad, 0), Qt::AlignLeft | Qt::AlignVCenter,
                       model->headerData(cols[i], Qt::Horizontal, Qt::DisplayRole).toString());
      x += widths[i];
    }
    y += headerH;
    painter.setFont(font);
    const int end = page + 1 < pages ? pageStarts[static_cast<size_t>(page + 1)] : rows;
    for (int r = pageStarts[static_cast<size_t>(page)]; r < end; ++r) {
      const double h = heights[static_cast<size_t>(r)];
      x = 0;
      for (size_t i = 0; i < cols.size(); ++i) {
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
                     QStringLiteral("Страница %1 из %2").arg(page + 1).arg(pages));
  }
  return pages;
}

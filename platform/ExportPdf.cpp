// PDF through Qt's PDF writer: the rows as a ruled table, the captions
// repeated at the top of every page and "Page N of M" at the foot.
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "engine/error.h"
#include "engine/fileio.h"
#include "platform/ExportDetail.h"

namespace orv::exp::detail {

void writePdf(Reader& r) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    fail("Экспорт в PDF требует графической среды Qt");
  const Options& o = r.options();
  const auto& cols = r.columns();
  const std::string tmp = dbf::fileio::reserveTempPath(o.fileName);
  usualMode(tmp);
  bool done = false;
  struct Remove {
    const std::string& path;
    bool& keep;
    ~Remove() {
      if (!keep) ::unlink(path.c_str());
    }
  } remove{tmp, done};

  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(9);
  QFont bold = font;
  bold.setBold(true);
  {
    QPdfWriter pdf(QString::fromStdString(tmp));
    pdf.setResolution(300);
    pdf.setCreator(QStringLiteral("Орвента"));
    pdf.setTitle(QString::fromStdString(baseName(o.fileName)));
    // Margins of the export in inches: left 1.17, right 0.57, top and bottom 0.78.
    const QMarginsF margins(1.17 * 25.4, 0.78 * 25.4, 0.57 * 25.4, 0.78 * 25.4);
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, margins, QPageLayout::Millimeter));
    QFontMetricsF fm(font, &pdf), fmBold(bold, &pdf);
    const double pad = fm.averageCharWidth() * 0.5;
    const double charW = std::max(fm.averageCharWidth(), fm.horizontalAdvance(QLatin1Char('0')));
    std::vector<double> w;
    double total = 0;
    for (const auto& c : cols) {
      // Memo values have no width of their own: a column of a fair size, the rest elided.
      const int chars = std::clamp(c.def->isMemo() ? 30 : c.width, 2, 50);
      const double caption = o.headerRow ? fmBold.horizontalAdvance(QString::fromStdString(c.caption).simplified()) : 0;
      w.push_back(std::max(charW * chars, std::min(caption, charW * 50)) + 2 * pad);
      total += w.back();
    }
    // Landscape when the columns do not fit the width of a portrait page.
    if (total > pdf.width())
      pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, margins, QPageLayout::Millimeter));
    QPainter p;
    if (!p.begin(&pdf)) fail("Не могу создать файл «" + o.fileName + "»");
    p.setFont(font);
    const QRectF page = QRectF(QPointF(0, 0), QSizeF(pdf.width(), pdf.height()));
    const double rowH = fm.height() * 1.35;
    const double scale = total > page.width() ? page.width() / total : 1.0;
    for (double& x : w) x *= scale;
    const double footerH = rowH * 1.5;
    const int headRows = o.headerRow ? 1 : 0;
    const int perPage = std::max(1, int((page.height() - footerH) / rowH) - headRows);
    const uint64_t pages = std::max<uint64_t>(1, (r.total() + uint64_t(perPage) - 1) / uint64_t(perPage));

    auto drawRow = [&](double y, const std::vector<QString>& texts, const std::vector<bool>& right, bool isHead) {
      double x = 0;
      p.setFont(isHead ? bold : font);
      for (size_t k = 0; k < texts.size(); ++k) {
        QRectF cell(x, y, w[k], rowH);
        if (isHead) p.fillRect(cell, QColor(230, 230, 230));
        p.drawRect(cell);
        QRectF inner = cell.adjusted(pad, 0, -pad, 0);
        p.drawText(inner, Qt::AlignVCenter | (right[k] ? Qt::AlignRight : Qt::AlignLeft),
                   fm.elidedText(texts[k], Qt::ElideRight, inner.width()));
        x += w[k];
      }
    };
    std::vector<QString> head;
    std::vector<bool> headRight(cols.size(), false);
    for (const auto& c : cols) head.push_back(QString::fromStdString(c.caption).simplified());
    auto footer = [&](uint64_t n) {
      QString text = QString::fromStdString(o.pageFooter);
      text.replace(QLatin1String("&P"), QString::number(n)).replace(QLatin1String("&N"), QString::number(pages));
      text.remove(QRegularExpression(QStringLiteral("&[A-Z]")));
      p.setFont(font);
      p.drawText(QRectF(0, page.height() - footerH, page.width(), footerH), Qt::AlignCenter | Qt::AlignBottom, text);
    };

    uint64_t pageNo = 1;
    int onPage = 0;
    double y = 0;
    auto startPage = [&] {
      y = 0;
      onPage = 0;
      if (o.headerRow) {
        drawRow(y, head, headRight, true);
        y += rowH;
      }
    };
    startPage();
    std::vector<QString> texts(cols.size());
    std::vector<bool> right(cols.size());
    while (r.next()) {
      if (onPage == perPage) {
        footer(pageNo++);
        pdf.newPage();
        startPage();
      }
      for (size_t k = 0; k < cols.size(); ++k) {
        const Cell& c = r.cell(k);
        texts[k] = QString::fromStdString(oneLine(r.display(c)));
        right[k] = c.kind == Cell::Number;
      }
      drawRow(y, texts, right, false);
      y += rowH;
      ++onPage;
    }
    footer(pageNo);
    if (!p.end()) fail("Ошибка записи файла «" + o.fileName + "»");
  }
  dbf::fileio::replaceFiles({{tmp, o.fileName}});
  done = true;
}

}  // namespace orv::exp::detail

// PDF through Qt's PDF writer: the rows as a ruled table, the captions
// repeated at the top of every page and "Page N of M" at the foot. What a
// user prints or sends keeps every value whole: columns are never squeezed;
// those that do not fit a page across go on over further pages for the same
// rows, laid out as the grid's printout lays them out.
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include "engine/error.h"
#include "engine/fileio.h"
#include "platform/ExportDetail.h"
#include "platform/PrintDBGridEh.h"

namespace orv::exp::detail {

namespace {

// Qt's PDF writer never looks at what its device's writes return, so a full
// disk would leave a PDF cut short without a word. Its bytes go through a
// file written beside the target instead; the first write that fails is
// kept and thrown once the writer is done, and only a file written whole
// replaces the target.
class PdfSink : public QIODevice {
 public:
  explicit PdfSink(const std::string& target) : file_(target) { open(QIODevice::WriteOnly); }
  bool isSequential() const override { return true; }
  // Throws the first write failure; else puts the file in place.
  void commit() {
    if (failure_) std::rethrow_exception(failure_);
    file_.commit();
  }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    if (failure_) return -1;
    try {
      file_.write(data, size_t(size));
    } catch (...) {
      failure_ = std::current_exception();
      return -1;
    }
    return size;
  }

 private:
  dbf::fileio::AtomicFile file_;
  std::exception_ptr failure_;
};

}  // namespace

void writePdf(Reader& r) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    fail("Экспорт в PDF требует графической среды Qt");
  const Options& o = r.options();
  const auto& cols = r.columns();
  PdfSink sink(o.fileName);

  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(9);
  // Without shaping a letter pair stays two letters: fonts such as DejaVu
  // would otherwise join "fi" or "fl" into one ligature glyph, which a PDF
  // reader copies or searches as a different character than the value holds.
  font.setStyleStrategy(QFont::PreferNoShaping);
  QFont bold = font;
  bold.setBold(true);
  {
    QPdfWriter pdf(&sink);
    pdf.setResolution(300);
    pdf.setCreator(QStringLiteral("Орвента"));
    pdf.setTitle(QString::fromStdString(baseName(o.fileName)));
    // Margins of the export in inches: left 1.17, right 0.57, top and bottom 0.78.
    const QMarginsF margins(1.17 * 25.4, 0.78 * 25.4, 0.57 * 25.4, 0.78 * 25.4);
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, margins, QPageLayout::Millimeter));
    QFontMetricsF fm(font, &pdf), fmBold(bold, &pdf);
    const double pad = fm.averageCharWidth() * 0.5;
    const double charW = std::max(fm.averageCharWidth(), fm.horizontalAdvance(QLatin1Char('0')));
    double digitW = 0;
    for (char d = '0'; d <= '9'; ++d) digitW = std::max(digitW, fm.horizontalAdvance(QLatin1Char(d)));
    const double logicalW = std::max(fm.horizontalAdvance(QStringLiteral("True")), fm.horizontalAdvance(QStringLiteral("False")));
    std::vector<double> natural;
    double total = 0;
    for (const auto& c : cols) {
      double value;
      if (c.kind == Cell::Number || c.kind == Cell::Date || c.kind == Cell::DateTime) {
        // As wide as the field's width in digits (a point, a sign or a blank is narrower): never wrapped.
        value = digitW * std::max(c.width, 1);
      } else if (c.kind == Cell::Logical) {
        value = logicalW;
      } else {
        // Memo values have no width of their own: a column of a fair size, longer values wrap.
        value = charW * std::clamp(c.def->isMemo() ? 30 : c.width, 2, 50);
      }
      // A caption wraps only between its words.
      double caption = 0;
      if (o.headerRow) {
        const QString text = QString::fromStdString(c.caption).simplified();
        caption = std::min(fmBold.horizontalAdvance(text), charW * 50);
        for (const QString& word : text.split(QLatin1Char(' '))) caption = std::max(caption, fmBold.horizontalAdvance(word));
      }
      natural.push_back(std::max(value, caption) + 2 * pad);
      total += natural.back();
    }
    // Landscape when the columns do not fit the width of a portrait page.
    if (total > pdf.width())
      pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, margins, QPageLayout::Millimeter));
    QPainter p;
    if (!p.begin(&pdf)) fail("Не могу создать файл «" + o.fileName + "»");
    p.setFont(font);
    const QRectF page = QRectF(QPointF(0, 0), QSizeF(pdf.width(), pdf.height()));
    const double lineH = fm.lineSpacing();
    const double padV = fm.height() * 0.175;
    const TPrintColumnBands bands = LayOutPrintColumns(std::move(natural), page.width(), 0);
    const std::vector<double>& w = bands.widths;
    const double footerH = lineH * 1.5;

    // A value is never cut: it wraps within its column (at word ends, inside
    // a word only when the word is wider than the column) and its row grows;
    // a row taller than a page goes on over the next pages.
    auto wrap = [&](const QString& text, const QFont& f, double width) {
      QStringList lines;
      if (text.isEmpty() || (&f == &bold ? fmBold : fm).horizontalAdvance(text) <= width) {
        lines << text;
        return lines;
      }
      QTextLayout layout(text, f, &pdf);
      QTextOption option;
      option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
      layout.setTextOption(option);
      layout.beginLayout();
      for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength());
      }
      layout.endLayout();
      if (lines.isEmpty()) lines << QString();
      return lines;
    };
    auto wrapRow = [&](const std::vector<QString>& texts, const QFont& f, std::vector<QStringList>& cells) {
      cells.resize(texts.size());
      for (size_t k = 0; k < texts.size(); ++k) cells[k] = wrap(texts[k], f, std::max(1.0, w[k] - 2 * pad));
    };
    // Lines a row takes in a band: its tallest cell among the band's own
    // columns, so a long memo makes its own band's rows tall and no other's.
    auto bandLines = [&](const std::vector<QStringList>& cells, size_t band) {
      int n = 1;
      for (size_t k = bands.starts[band]; k < bands.end(band); ++k) n = std::max(n, int(cells[k].size()));
      return n;
    };
    // Lines [from, from + count) of a row's cells in the columns of a band, at y.
    auto drawPiece = [&](double y, const std::vector<QStringList>& cells, int from, int count,
                         const std::vector<bool>& right, bool isHead, size_t band) {
      double x = 0;
      p.setFont(isHead ? bold : font);
      const double h = count * lineH + 2 * padV;
      for (size_t k = bands.starts[band]; k < bands.end(band); ++k) {
        QRectF cell(x, y, w[k], h);
        if (isHead) p.fillRect(cell, QColor(230, 230, 230));
        p.drawRect(cell);
        const int align = Qt::AlignVCenter | (right[k] ? Qt::AlignRight : Qt::AlignLeft);
        for (int i = from; i < from + count && i < int(cells[k].size()); ++i) {
          QString line = cells[k][i];
          while (!line.isEmpty() && line.back().isSpace()) line.chop(1);
          p.drawText(QRectF(x + pad, y + padV + (i - from) * lineH, w[k] - 2 * pad, lineH), align, line);
        }
        x += w[k];
      }
    };

    std::vector<QString> head;
    std::vector<bool> headRight(cols.size(), false);
    for (const auto& c : cols) head.push_back(QString::fromStdString(c.caption).simplified());
    std::vector<QStringList> headCells;
    if (o.headerRow) wrapRow(head, bold, headCells);
    const double bottom = page.height() - footerH;
    // Whole lines that fit between y and the foot of a page.
    auto linesBelow = [&](double y) { return int((bottom - y - 2 * padV) / lineH); };

    // The rows go down in sets, the pages of a set one after another, band
    // by band. A row is as tall in a band as that band's own cells need.
    // A set ends at the row that one of the ordinary bands cannot take on
    // its page; a band whose rows of the set take more than twice the room
    // of the lowest band's (a long memo) is not ordinary: it goes on over as
    // many pages as the set's rows need there, rather than holding every
    // other band to a few rows a page.
    // Both passes place the rows the same way: the first only counts the
    // pages, so that every footer can say how many there are; the second
    // keeps what a set placed and draws it.
    struct Piece {
      std::shared_ptr<const std::vector<QStringList>> cells;
      std::shared_ptr<const std::vector<bool>> right;
      int from, count;
      double y;
      int page;  // within the band's pages of the set
    };
    struct Band {
      int headLines = 0;
      double top = 0;     // where rows start, below the captions
      int freshLines = 1;  // lines of an empty page
      double y = 0;
      int pages = 1;
      double height = 0;  // of the set's rows in this band
      std::vector<Piece> placed;
    };
    std::vector<Band> flows(bands.count());
    for (size_t b = 0; b < flows.size(); ++b) {
      Band& f = flows[b];
      f.headLines = o.headerRow ? bandLines(headCells, b) : 0;
      f.top = o.headerRow ? f.headLines * lineH + 2 * padV : 0;
      f.freshLines = std::max(1, linesBelow(f.top));
      f.y = f.top;
    }
    bool drawing = false, setEmpty = true;
    uint64_t pages = 0, printed = 0;
    auto footer = [&](uint64_t n) {
      QString text = QString::fromStdString(o.pageFooter);
      text.replace(QLatin1String("&P"), QString::number(n)).replace(QLatin1String("&N"), QString::number(pages));
      text.remove(QRegularExpression(QStringLiteral("&[A-Z]")));
      p.setFont(font);
      p.drawText(QRectF(0, page.height() - footerH, page.width(), footerH), Qt::AlignCenter | Qt::AlignBottom, text);
    };
    auto closeSet = [&] {
      for (size_t b = 0; b < flows.size(); ++b) {
        Band& f = flows[b];
        if (!drawing) pages += uint64_t(f.pages);
        // A band's pieces go down its pages in order.
        auto piece = f.placed.cbegin();
        for (int pg = 0; drawing && pg < f.pages; ++pg) {
          if (printed > 0) pdf.newPage();
          ++printed;
          if (o.headerRow) drawPiece(0, headCells, 0, f.headLines, headRight, true, b);
          for (; piece != f.placed.cend() && piece->page == pg; ++piece)
            drawPiece(piece->y, *piece->cells, piece->from, piece->count, *piece->right, false, b);
          footer(printed);
        }
        f.placed.clear();
        f.y = f.top;
        f.pages = 1;
        f.height = 0;
      }
      setEmpty = true;
    };
    std::vector<QString> texts(cols.size());
    std::vector<bool> right(cols.size());
    std::vector<QStringList> cells;
    std::vector<int> lines(flows.size());
    std::shared_ptr<const std::vector<QStringList>> rowCells;
    std::shared_ptr<const std::vector<bool>> rowRight;
    auto placeRow = [&](Band& f, int n) {
      for (int from = 0; from < n;) {
        const int avail = linesBelow(f.y);
        const int rest = n - from;
        const bool pageEmpty = f.y <= f.top;
        // A row that fits a page of its own starts one rather than break.
        if (rest > avail && !pageEmpty && ((from == 0 && rest <= f.freshLines) || avail < 1)) {
          ++f.pages;
          f.y = f.top;
          continue;
        }
        const int take = std::min(rest, std::max(avail, 1));
        if (drawing) f.placed.push_back({rowCells, rowRight, from, take, f.y, f.pages - 1});
        f.y += take * lineH + 2 * padV;
        from += take;
        if (from < n) {
          ++f.pages;
          f.y = f.top;
        }
      }
    };
    auto nextRow = [&] {
      for (size_t k = 0; k < cols.size(); ++k) {
        const Cell& c = r.cell(k);
        texts[k] = QString::fromStdString(oneLine(r.display(c)));
        right[k] = c.kind == Cell::Number;
      }
      wrapRow(texts, font, cells);
      double lowest = 0;
      for (size_t b = 0; b < flows.size(); ++b) {
        lines[b] = bandLines(cells, b);
        const double h = flows[b].height + lines[b] * lineH + 2 * padV;
        lowest = b == 0 ? h : std::min(lowest, h);
      }
      bool full = false;
      for (size_t b = 0; b < flows.size() && !setEmpty; ++b) {
        const bool ordinary = flows[b].height + lines[b] * lineH + 2 * padV <= 2 * lowest;
        full = full || (ordinary && lines[b] > linesBelow(flows[b].y));
      }
      if (full) closeSet();
      for (size_t b = 0; b < flows.size(); ++b) flows[b].height += lines[b] * lineH + 2 * padV;
      if (drawing) {
        // A row over several bands and pages keeps one copy of its cells.
        rowCells = std::make_shared<const std::vector<QStringList>>(cells);
        rowRight = std::make_shared<const std::vector<bool>>(right);
      }
      for (size_t b = 0; b < flows.size(); ++b) placeRow(flows[b], lines[b]);
      setEmpty = false;
    };

    r.twoPasses();
    while (r.next()) nextRow();
    closeSet();
    r.rewind();
    drawing = true;
    while (r.next()) nextRow();
    closeSet();
    if (!p.end()) fail("Ошибка записи файла «" + o.fileName + "»");
  }
  sink.commit();
}

}  // namespace orv::exp::detail

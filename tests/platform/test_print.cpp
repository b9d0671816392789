// Grid printing rendered into a PDF writer.
#include <gtest/gtest.h>

#include "fixture_guard.h"

#include <QFile>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <numeric>

#include "engine/casemap.h"
#include "engine/table.h"
#include "platform/AdsTable.h"
#include "platform/DBGridEh.h"
#include "platform/PrintDBGridEh.h"
#include "big_table.h"
#include "qt_app.h"

TEST(PrintDBGridEh, FitsPageWidthAndPaginatesEveryRecord) {
  ORV_NEED_FIXTURES();
  ensureApp();
  QTemporaryDir dir;
  copyFixture(dir, "peer/ntx_test.dbf", {".dbt"});
  TAdsTable table;
  table.SetTableName(dir.filePath("ntx_test.dbf"));
  table.SetTableType(ttAdsNTX);
  table.AdsTableOptions.AdsCharType = OEM;
  table.Open();
  TDataSource source;
  source.SetDataSet(&table);
  TDBGridEh grid;
  grid.SetDataSource(&source);

  TPrintDBGridEh print;
  print.DBGridEh = &grid;
  print.Units = MM;
  QPdfWriter pdf(dir.filePath("grid.pdf"));
  pdf.setResolution(300);
  pdf.setPageSize(QPageSize(QPageSize::A4));
  const int pages = print.PrintTo(&pdf);
  EXPECT_GT(pages, 10);  // 1200 rows do not fit on a few pages
  ASSERT_EQ(print.LastColumnWidths().size(), 5u);
  const double total = std::accumulate(print.LastColumnWidths().begin(), print.LastColumnWidths().end(), 0.0);
  EXPECT_NEAR(total, pdf.width(), 1.0);
  // A 210 mm page with 15 + 10 mm margins leaves 185 mm.
  EXPECT_NEAR(pdf.width() / 300.0 * 25.4, 185.0, 1.0);
  EXPECT_GT(QFile(dir.filePath("grid.pdf")).size(), 1000);

  // A hidden column is not printed; a filtered view prints fewer pages.
  table.Fields(4)->SetVisible(false);
  table.SetFilter("AMOUNT < 0");
  table.SetFiltered(true);
  QPdfWriter pdf2(dir.filePath("grid2.pdf"));
  pdf2.setResolution(300);
  const int fewer = print.PrintTo(&pdf2);
  EXPECT_EQ(print.LastColumnWidths().size(), 4u);
  EXPECT_LT(fewer, pages);
  EXPECT_GE(fewer, 1);
}

TEST(PrintDBGridEh, LazilyShownViewPrintsEveryRow) {
  ensureApp();
  QTemporaryDir dir;
  // The even records of 20000 against a table of 10000: the same number of
  // rows, one line each, so the same number of pages.
  ASSERT_TRUE(writeBigTable(dir.filePath("even.dbf").toStdString(), 20000));
  ASSERT_TRUE(writeBigTable(dir.filePath("half.dbf").toStdString(), 10000));
  auto pagesOf = [&](const QString& name, const char* filter) {
    TAdsTable table;
    table.SetTableName(dir.filePath(name));
    table.SetTableType(ttAdsNTX);
    if (filter) {
      table.SetFilter(filter);
      table.SetFiltered(true);
    }
    table.Open();
    TDataSource source;
    source.SetDataSet(&table);
    TDBGridEh grid;
    grid.SetDataSource(&source);
    // A filtered view is mapped as the grid scrolls, not all at once.
    if (filter) {
      EXPECT_LT(grid.model()->rowCount(), 10000);
    }
    TPrintDBGridEh print;
    print.DBGridEh = &grid;
    print.Options = 0;
    QPdfWriter pdf(dir.filePath(name + ".pdf"));
    pdf.setResolution(300);
    return print.PrintTo(&pdf);
  };
  const int whole = pagesOf("half.dbf", nullptr);
  EXPECT_GT(whole, 20);
  EXPECT_EQ(pagesOf("even.dbf", "ID % 2 = 0"), whole);
}

// A wide table: text columns keep their values readable on one line, empty
// columns with long names stay narrow, and what does not fit the page width
// goes on over further pages instead of being squeezed.
TEST(PrintDBGridEh, WideTablesContinueOnFurtherPagesRatherThanSqueeze) {
  ensureApp();
  QTemporaryDir dir;
  const std::string path = dir.filePath("wide.dbf").toStdString();
  dbf::FieldList fl;
  for (int i = 0; i < 10; ++i) fl.push_back({"TEXT" + std::to_string(i), 'C', 0, 20});
  for (int i = 0; i < 10; ++i) fl.push_back({"EMPTYCOL0" + std::to_string(i), 'C', 0, 40});
  for (int i = 0; i < 5; ++i) fl.push_back({"SUM" + std::to_string(i), 'N', 0, 12, 2});
  for (int i = 0; i < 5; ++i) fl.push_back({"DAY" + std::to_string(i), 'D', 0, 8});
  dbf::Table::create(path, dbf::TableKind::CDX, fl, dbf::CharType::ANSI);
  const int rows = 300;
  {
    auto t = dbf::Table::open(path);
    for (int r = 0; r < rows; ++r) {
      t->appendBlank();
      for (size_t i = 0; i < 10; ++i) t->setString(i, dbf::casemap::fromUtf8("Значение " + std::to_string(r), dbf::CharType::ANSI));
      for (size_t i = 20; i < 25; ++i) t->setString(i, std::to_string(r * 1000) + ".25");
      for (size_t i = 25; i < 30; ++i) t->setDate(i, 2024, 1 + r % 12, 1 + r % 28);
      t->post();
    }
  }
  TAdsTable table;
  table.SetTableName(QString::fromStdString(path));
  table.SetTableType(ttAdsCDX);
  table.AdsTableOptions.AdsCharType = ANSI;
  table.Open();
  TDataSource source;
  source.SetDataSet(&table);
  TDBGridEh grid;
  grid.SetDataSource(&source);

  TPrintDBGridEh print;
  print.DBGridEh = &grid;
  print.Options = pghFitGridToPageWidth | pghRowAutoStretch | pghFitingByColWidths | pghOptimalColWidths;
  QPdfWriter pdf(dir.filePath("wide.pdf"));
  pdf.setResolution(300);
  pdf.setPageSize(QPageSize(QPageSize::A4));
  const int pages = print.PrintTo(&pdf);

  QFont font = grid.font();
  if (font.pointSizeF() <= 0) font.setPointSizeF(9);
  const QFontMetricsF fm(font, &pdf);
  const auto& w = print.LastColumnWidths();
  ASSERT_EQ(w.size(), 30u);
  const int bands = print.LastBandCount();
  EXPECT_GE(bands, 2);
  EXPECT_NEAR(std::accumulate(w.begin(), w.end(), 0.0), bands * pdf.width(), bands * 1.0);
  const double longest = fm.horizontalAdvance(QStringLiteral("Значение %1").arg(rows - 1));
  for (size_t i = 0; i < w.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(w[i], fm.horizontalAdvance(QStringLiteral("00000")));  // readable
    if (i < 10) {  // a value on one line
      EXPECT_GE(w[i], longest);
    }
    if (i >= 10 && i < 20) {  // an empty column stays narrow
      EXPECT_LT(w[i], w[0]);
    }
    EXPECT_LE(w[i], pdf.width());
  }
  // One line a row: each band holds dozens of rows a page, not a handful.
  EXPECT_EQ(pages % bands, 0);
  EXPECT_LE(pages / bands, rows / 30);
}

// The layout the printout and the PDF export share: bands of the columns that
// fit a page across, a column never wider than the page, and fitting that
// only ever widens a band to the page.
TEST(PrintDBGridEh, ColumnBandsAcrossPages) {
  struct Case {
    const char* what;
    std::vector<double> widths;
    int options;
    std::vector<size_t> starts;
    std::vector<double> fitted;
  };
  const Case cases[] = {
      {"all on one page, kept", {20, 30, 40}, 0, {0}, {20, 30, 40}},
      {"a band a page", {50, 60, 30, 10}, 0, {0, 1}, {50, 60, 30, 10}},
      {"wider than the page: alone, cut to the page", {30, 250, 30}, 0, {0, 1, 2}, {30, 100, 30}},
      {"fitted by ratio", {50, 60, 30, 10}, pghFitGridToPageWidth | pghFitingByColWidths, {0, 1}, {100, 60, 30, 10}},
      {"only wide columns take the room", {10, 10, 40}, pghFitGridToPageWidth, {0}, {10, 10, 80}},
      {"no columns", {}, pghFitGridToPageWidth, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TPrintColumnBands b = LayOutPrintColumns(c.widths, 100, c.options);
    EXPECT_EQ(b.starts, c.starts);
    ASSERT_EQ(b.widths.size(), c.fitted.size());
    for (size_t i = 0; i < c.fitted.size(); ++i) EXPECT_NEAR(b.widths[i], c.fitted[i], 1e-9) << i;
    for (size_t band = 0; band < b.count(); ++band) EXPECT_GT(b.end(band), b.starts[band]);
  }
}

// Grid printing rendered into a PDF writer.
#include <gtest/gtest.h>

#include "fixture_guard.h"

#include <QFile>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <numeric>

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

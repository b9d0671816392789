// A post whose record the filter can no longer judge (10/N with N set to 0):
// the record is written, the filter is dropped so no record goes missing
// from the view, and the caller is told both.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <vector>

#include "engine/error.h"
#include "engine/table.h"
#include "platform/AdsTable.h"
#include "qt_app.h"

namespace {

// A table N(5) holding 1 to 5, open through the table component.
struct FiveNumbers {
  QTemporaryDir dir;
  TAdsSettings settings;
  TAdsConnection conn;
  TAdsTable t;

  FiveNumbers() {
    const std::string p = dir.filePath("n.dbf").toStdString();
    dbf::FieldDef n;
    n.name = "N";
    n.type = 'N';
    n.length = 5;
    dbf::Table::create(p, dbf::TableKind::CDX, {n}, dbf::CharType::ANSI);
    {
      auto e = dbf::Table::open(p, {});
      for (int i = 1; i <= 5; ++i) {
        e->appendBlank();
        e->setString(0, std::to_string(i));
        e->post();
      }
    }
    conn.SetConnectPath(dir.path());
    t.SetAdsConnection(&conn);
    t.SetTableType(ttAdsCDX);
    t.SetTableName("n.dbf");
    t.Open();
  }
};

}  // namespace

TEST(AdsPostUnderFilter, AFilterThatFailsOnTheWrittenRecordIsDroppedAndThePostKept) {
  ensureApp();
  for (bool inserting : {false, true}) {
    SCOPED_TRACE(inserting ? "insert" : "edit");
    FiveNumbers five;
    TAdsTable& t = five.t;
    t.SetFilter("10/N>1");
    t.SetFiltered(true);
    ASSERT_EQ(t.RecordCount(), 5);  // 10/5 = 2 > 1
    if (inserting) {
      t.Append();
    } else {
      t.First();
      t.Edit();
    }
    t.Fields(0)->SetText("0");
    try {
      t.Post();
      FAIL() << "the dropped filter is reported";
    } catch (const dbf::EngineError& e) {
      EXPECT_NE(e.text().find("Фильтр снят"), std::string::npos) << e.text();
    }
    EXPECT_EQ(t.State(), dsBrowse);
    EXPECT_FALSE(t.Filtered());
    EXPECT_EQ(t.RecordCount(), inserting ? 6 : 5);
    EXPECT_EQ(t.Fields(0)->AsInteger(), 0);  // the written record is current
    t.Close();
  }
}

// A move by row while a record is edited goes to the record the row showed
// before the post: the post may move the edited record (an index order) or
// take it out of the view (a filter), and rows then hold other records. The
// posted record is named afterwards, so a caller can tell whether the view
// still shows it.
TEST(AdsPostUnderFilter, AMoveByRowGoesToTheRecordTheRowShowedBeforeThePost) {
  ensureApp();
  const struct {
    const char* name;
    bool sorted;
    const char* filter;
    std::vector<uint32_t> after;  // the view after the post
  } cases[] = {
      {"sorted", true, "", {2, 3, 4, 5, 1}},
      {"filtered", false, "N<4", {2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FiveNumbers five;
    TAdsTable& t = five.t;
    if (c.sorted) {
      t.AddIndex("BYN", "N");
      t.SetIndexName("BYN");
    }
    if (*c.filter) {
      t.SetFilter(c.filter);
      t.SetFiltered(true);
    }
    t.First();
    ASSERT_EQ(t.GetBookmark(), 1u);
    t.Edit();
    EXPECT_EQ(t.PostedRecord(), 0u);
    t.Fields(0)->SetText("9");
    t.GotoRow(1);  // record 2 stood there
    EXPECT_EQ(t.State(), dsBrowse);
    EXPECT_EQ(t.GetBookmark(), 2u);
    EXPECT_EQ(t.PostedRecord(), 1u);
    std::vector<uint32_t> view;
    for (uint64_t r = 0; r < t.RowCount(); ++r) view.push_back(t.RecordAtRow(r));
    EXPECT_EQ(view, c.after);
    // A cancelled edit names no posted record.
    t.Edit();
    t.Cancel();
    EXPECT_EQ(t.PostedRecord(), 0u);
    t.Close();
  }
}

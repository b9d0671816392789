// A post whose record the filter can no longer judge (10/N with N set to 0):
// the record is written, the filter is dropped so no record goes missing
// from the view, and the caller is told both.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "engine/error.h"
#include "engine/table.h"
#include "platform/AdsTable.h"
#include "qt_app.h"

TEST(AdsPostUnderFilter, AFilterThatFailsOnTheWrittenRecordIsDroppedAndThePostKept) {
  ensureApp();
  for (bool inserting : {false, true}) {
    SCOPED_TRACE(inserting ? "insert" : "edit");
    QTemporaryDir dir;
    const std::string p = dir.filePath("f.dbf").toStdString();
    dbf::FieldDef n;
    n.name = "N";
    n.type = 'N';
    n.length = 5;
    dbf::Table::create(p, dbf::TableKind::CDX, {n}, dbf::CharType::ANSI);
    {
      auto t = dbf::Table::open(p, {});
      for (int i = 1; i <= 5; ++i) {
        t->appendBlank();
        t->setString(0, std::to_string(i));
        t->post();
      }
    }
    TAdsSettings settings;
    TAdsConnection conn;
    conn.SetConnectPath(dir.path());
    TAdsTable t;
    t.SetAdsConnection(&conn);
    t.SetTableType(ttAdsCDX);
    t.SetTableName("f.dbf");
    t.Open();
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

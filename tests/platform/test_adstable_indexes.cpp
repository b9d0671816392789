// The table component's index files: a structural index that cannot be read
// leaves the table open with a warning, and an index made through AddIndex
// is one of the table's index files from then on.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "engine/cdx.h"
#include "engine/index.h"
#include "engine/table.h"
#include "platform/AdsTable.h"
#include "qt_app.h"
#include "table_fixture.h"
#include "tests/engine/test_table_util.h"

namespace {

using tabletest::field;

class AdsIndexTest : public AdsFolderTest {
 protected:
  // A table of 20 records (NAME descending as record numbers rise).
  QString make(const char* name, dbf::TableKind kind) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    const std::string p = path.toStdString();
    dbf::Table::create(p, kind, {field("NAME", 'C', 10), field("QTY", 'N', 5)}, dbf::CharType::OEM);
    dbf::OpenOptions o;
    o.exclusive = true;
    auto tb = dbf::Table::open(p, o);
    std::string rec = tb->blankRecord();
    auto* b = reinterpret_cast<uint8_t*>(rec.data());
    for (int i = 0; i < 20; ++i) {
      tb->putString(b, 0, "N" + std::to_string(100 - i));
      tb->putDouble(b, 1, i);
      tb->appendRecord(b);
    }
    t.SetTableName(QString::fromLatin1(name));
    t.SetTableType(kind == dbf::TableKind::NTX ? ttAdsNTX : kind == dbf::TableKind::VFP ? ttAdsVFP : ttAdsCDX);
    return path;
  }

  // Makes the table's structural index one whose only tag names a field by
  // a long name the table does not know.
  void spoilStructural(const QString& table) {
    const std::string p = table.toStdString();
    {
      dbf::OpenOptions o;
      o.exclusive = true;
      auto tb = dbf::Table::open(p, o);
      dbf::IndexSet set(*tb);
      set.createCdxTag(p.substr(0, p.size() - 4) + ".cdx", "NAME", "NAME", "", false, false);
    }
    dbf::ix::KeyBatch keys;
    keys.keyLength = 10;
    dbf::cdx::TagBuild b;
    b.name = "FULLNAME";
    b.header.keyExpr = "CUSTOMER_FULL_NAME";
    b.keys = &keys;
    dbf::ByteString bytes = dbf::cdx::buildCompound({b});
    QFile f(QString::fromStdString(p.substr(0, p.size() - 4) + ".cdx"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes.data(), qint64(bytes.size()));
  }
};

TEST_F(AdsIndexTest, UnreadableStructuralIndexOpensTheTableWithAWarning) {
  for (auto kind : {dbf::TableKind::CDX, dbf::TableKind::VFP}) {
    SCOPED_TRACE(int(kind));
    const QString path = make(kind == dbf::TableKind::VFP ? "vfp.dbf" : "fox.dbf", kind);
    spoilStructural(path);
    // The order chosen before falls back to record order.
    t.SetIndexName(QStringLiteral("FULLNAME"));
    ASSERT_NO_THROW(t.Open());
    EXPECT_TRUE(t.Active());
    EXPECT_TRUE(t.IndexWarning().contains(QStringLiteral("не открыт"))) << t.IndexWarning().toStdString();
    EXPECT_TRUE(t.IndexWarning().contains(QStringLiteral("FULLNAME")));
    EXPECT_EQ(t.IndexName(), QString());
    EXPECT_EQ(t.RecordCount(), 20);
    EXPECT_EQ(t.Fields(0)->AsString(), dbf::ByteString("N100"));
    t.IndexDefs().Update();
    EXPECT_EQ(t.IndexDefs().Count(), 0);
    t.Edit();
    t.Fields(0)->SetAsString("EDITED");
    t.Post();
    t.Close();
    t.Open();
    EXPECT_EQ(t.Fields(0)->AsString(), dbf::ByteString("EDITED"));
    EXPECT_FALSE(t.IndexWarning().isEmpty());
    t.Close();
  }
}

TEST_F(AdsIndexTest, SoundTablesHaveNoWarning) {
  make("plain.dbf", dbf::TableKind::CDX);
  t.Open();
  t.AddIndex(QStringLiteral("NAME"), "NAME");
  t.Close();
  t.Open();
  EXPECT_EQ(t.IndexWarning(), QString());
  t.SetIndexName(QStringLiteral("NAME"));
  EXPECT_EQ(t.Fields(0)->AsString(), dbf::ByteString("N100"));
}

TEST_F(AdsIndexTest, AddIndexRegistersItsFileAndItReopensWithTheTable) {
  make("clip.dbf", dbf::TableKind::NTX);
  t.Open();
  t.AddIndex(QStringLiteral("byname"), "NAME");
  ASSERT_EQ(t.IndexFiles().Count(), 1);
  EXPECT_EQ(t.IndexFiles()[0], dir.filePath(QStringLiteral("byname.ntx")));
  t.SetIndexName(QStringLiteral("BYNAME"));
  EXPECT_EQ(t.Fields(0)->AsString(), dbf::ByteString("N100"));
  t.Close();
  t.Open();
  t.IndexDefs().Update();
  ASSERT_EQ(t.IndexDefs().Count(), 1);
  EXPECT_EQ(t.IndexDefs()[0].Name, QStringLiteral("BYNAME"));
  EXPECT_EQ(t.IndexName(), QStringLiteral("BYNAME"));
  t.First();
  EXPECT_EQ(t.Fields(0)->AsString(), dbf::ByteString("N100"));
  // The same file again replaces it; it is not listed twice.
  t.AddIndex(QStringLiteral("byname"), "QTY", ixDescending);
  EXPECT_EQ(t.IndexFiles().Count(), 1);
}

TEST_F(AdsIndexTest, CompoundTagsRegisterOnlyFilesOtherThanTheTablesOwn) {
  make("fox.dbf", dbf::TableKind::CDX);
  t.Open();
  t.AddIndex(QStringLiteral("NAME"), "NAME");
  EXPECT_EQ(t.IndexFiles().Count(), 0);  // the structural file opens by the header flag
  t.AddIndex(QStringLiteral("QTY"), "QTY", ixNone, QStringLiteral("extra"));
  ASSERT_EQ(t.IndexFiles().Count(), 1);
  EXPECT_EQ(t.IndexFiles()[0], dir.filePath(QStringLiteral("extra.cdx")));
  t.AddIndex(QStringLiteral("QTY2"), "-QTY", ixNone, QStringLiteral("extra.cdx"));
  EXPECT_EQ(t.IndexFiles().Count(), 1);
  t.Close();
  t.Open();
  t.IndexDefs().Update();
  QStringList names;
  for (int i = 0; i < t.IndexDefs().Count(); ++i) names << t.IndexDefs()[i].Name;
  EXPECT_EQ(names, (QStringList{"NAME", "QTY", "QTY2"}));
}

}  // namespace

// A table whose own compound index cannot be read still opens: the index
// is left closed (and untouched) with a warning instead of an error.
#include <gtest/gtest.h>

#include <functional>

#include "engine/cdx.h"
#include "engine/index.h"
#include "engine/table.h"
#include "test_table_util.h"

using namespace dbf;
using tabletest::TempDir;
using tabletest::field;
using tabletest::readAll;
using tabletest::writeAll;

namespace {

// A VFP table with a structural index holding tags NAME and QTY.
struct Structural {
  TempDir dir;
  std::string path = dir.file("cust.dbf");
  std::string cdx = dir.file("cust.cdx");

  Structural() {
    Table::create(path, TableKind::VFP, {field("NAME", 'C', 10), field("QTY", 'I', 4)}, CharType::OEM);
    auto t = Table::open(path, tabletest::exclusive());
    std::string rec = t->blankRecord();
    auto* b = reinterpret_cast<uint8_t*>(rec.data());
    for (int i = 0; i < 50; ++i) {
      t->putString(b, 0, "N" + std::to_string(50 - i));
      t->putInt(b, 1, i * 3 - 20);
      t->appendRecord(b);
    }
    IndexSet set(*t);
    set.createCdxTag(cdx, "NAME", "NAME", "", false, false);
    set.createCdxTag(cdx, "QTY", "QTY", "", false, false);
  }

  // The structural file with one tag whose key names a field the table
  // does not have by that name (a database container's long field name).
  std::string longNameIndex() {
    ix::KeyBatch keys;
    keys.keyLength = 10;
    auto t = Table::open(path);
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      t->goTo(r);
      ByteString k = t->getString(0);
      k.resize(10, ' ');
      keys.add(k, r);
    }
    keys.sort(false);
    cdx::TagBuild b;
    b.name = "CUSTNAME";
    b.header.keyExpr = "CUSTOMER_FULL_NAME";
    b.keys = &keys;
    return cdx::buildCompound({b});
  }
};

TEST(StructuralOpen, AnUnreadableIndexGivesAWarningAndTheTableWorksWithoutIt) {
  const struct {
    const char* what;
    std::function<std::string(Structural&, std::string)> spoil;
  } cases[] = {
      {"cut short", [](Structural&, std::string b) { return b.substr(0, 700); }},
      {"empty", [](Structural&, std::string) { return std::string(); }},
      {"zeroed tag header",
       [](Structural&, std::string b) {
         for (size_t i = 1024; i < 2048 && i < b.size(); ++i) b[i] = '\0';
         return b;
       }},
      {"root past the end",
       [](Structural&, std::string b) {
         return b.replace(1024, 3, "\x7F\x7F\x7F");
       }},
      {"long field names", [](Structural& s, std::string) { return s.longNameIndex(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Structural s;
    const std::string spoiled = c.spoil(s, readAll(s.cdx));
    writeAll(s.cdx, spoiled);
    auto t = Table::open(s.path, tabletest::exclusive());
    ASSERT_TRUE(t->header().flags & 0x01);
    // Without a warning to fill, the failure stays an error.
    EXPECT_THROW(openStructuralIndex(*t), EngineError);
    std::string warning;
    auto set = openStructuralIndex(*t, &warning);
    EXPECT_EQ(set, nullptr);
    EXPECT_NE(warning.find("не открыт"), std::string::npos) << warning;
    EXPECT_NE(warning.find(s.cdx), std::string::npos) << warning;
    // The table reads and writes; the index file is left as it was.
    EXPECT_EQ(t->recordCount(), 50u);
    t->goTo(7);
    t->setString(0, "CHANGED");
    t->post();
    std::string rec = t->blankRecord();
    t->appendRecord(reinterpret_cast<const uint8_t*>(rec.data()));
    t->close();
    EXPECT_EQ(readAll(s.cdx), spoiled);
  }
}

TEST(StructuralOpen, ALongNameTagSaysWhichTagAndWhy) {
  Structural s;
  writeAll(s.cdx, s.longNameIndex());
  auto t = Table::open(s.path);
  IndexSet set(*t);
  std::string warning;
  EXPECT_EQ(set.openStructural(s.path, &warning), nullptr);
  EXPECT_EQ(set.fileCount(), 0u);
  EXPECT_NE(warning.find("CUSTNAME"), std::string::npos) << warning;
  EXPECT_NE(warning.find("CUSTOMER_FULL_NAME"), std::string::npos) << warning;
  try {
    set.open(s.cdx);
    FAIL() << "opened";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code(), ErrIndexForeign);
  }
}

TEST(StructuralOpen, ASoundIndexOpensWithNoWarning) {
  Structural s;
  auto t = Table::open(s.path, tabletest::exclusive());
  std::string warning;
  auto set = openStructuralIndex(*t, &warning);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(warning, "");
  EXPECT_EQ(set->tags().size(), 2u);
  EXPECT_EQ(set->verify(), "");
}

}  // namespace

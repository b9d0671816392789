// Indexes written by another xBase engine: walking them gives that engine's
// order, seeks land where it lands, and their keys are the keys we compute.
#include <gtest/gtest.h>

#include "fixture_guard.h"

#include <fstream>

#include "engine/index.h"
#include "engine/table.h"
#include "test_table_util.h"

using namespace dbf;
using tabletest::TempDir;

namespace {

// Record numbers separated by whitespace; a missing or unreadable file yields an empty vector,
// which the walk test rejects.
std::vector<uint32_t> readOrder(const std::string& path) {
  std::ifstream in(path);
  std::vector<uint32_t> v;
  uint32_t x;
  while (in >> x) v.push_back(x);
  return v;
}

// One tag of one peer index: the table, its memo companions, the index file, the tag name passed
// to setOrder and the expected record order file.
struct Case {
  const char* table;
  std::vector<const char*> companions;
  const char* index;
  const char* tag;
  const char* order;
};

const std::vector<Case> kCases = {
    {"ntx_test.dbf", {"ntx_test.dbt"}, "ntx_name.ntx", "NTX_NAME", "ntx_name.order"},
    {"ntx_test.dbf", {"ntx_test.dbt"}, "ntx_amt.ntx", "NTX_AMT", "ntx_amt.order"},
    {"cdx_test.dbf", {"cdx_test.fpt"}, "cdx_test.cdx", "NAME", "cdx_test.NAME.order"},
    {"cdx_test.dbf", {"cdx_test.fpt"}, "cdx_test.cdx", "AMTD", "cdx_test.AMTD.order"},
    {"vfp_test.dbf", {"vfp_test.fpt"}, "vfp_test.cdx", "NAME", "vfp_test.NAME.order"},
    {"vfp_test.dbf", {"vfp_test.fpt"}, "vfp_test.cdx", "ID", "vfp_test.ID.order"},
};

// Members are destroyed in reverse: tag, set, table, then dir, so the index and table close before
// the temporary files go away.
struct Opened {
  TempDir dir;
  std::unique_ptr<Table> table;
  std::unique_ptr<IndexSet> set;
  IndexTag* tag = nullptr;
};

// Works on copies in a temporary directory; the memo companions are copied before the table is
// opened.
std::unique_ptr<Opened> openCase(const Case& c) {
  auto o = std::make_unique<Opened>();
  std::string t = o->dir.copy(std::string("peer/") + c.table);
  for (auto* m : c.companions) o->dir.copy(std::string("peer/") + m);
  std::string ix = o->dir.copy(std::string("peer/") + c.index);
  o->table = Table::open(t);
  o->set = std::make_unique<IndexSet>(*o->table);
  o->set->open(ix);
  // setOrder returns the chosen tag; callers assert it is not null.
  o->tag = o->set->setOrder(c.tag);
  return o;
}

TEST(IndexFixtures, WalksGiveThePeerOrderBothWays) {
  ORV_NEED_FIXTURES();
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.index) + " " + c.tag);
    auto o = openCase(c);
    ASSERT_NE(o->tag, nullptr);
    auto expect = readOrder(tabletest::fixture(std::string("peer/") + c.order));
    ASSERT_FALSE(expect.empty());
    std::vector<uint32_t> fwd, back;
    for (uint32_t r = o->tag->first(); r; r = o->tag->next()) fwd.push_back(r);
    // Inserting at the front turns the backward walk into forward order, so both compare against
    // one list.
    for (uint32_t r = o->tag->last(); r; r = o->tag->prior()) back.insert(back.begin(), r);
    EXPECT_EQ(fwd, expect);
    EXPECT_EQ(back, expect);
    // Counting the keys in the middle of a walk leaves the walk where it was.
    o->tag->first();
    // The walk now stands on expect[1]; keyCount must leave it there, so the following next gives
    // expect[2].
    o->tag->next();
    EXPECT_EQ(o->tag->keyCount(), expect.size());
    if (expect.size() > 2) {
      EXPECT_EQ(o->tag->next(), expect[2]);
    }
    // Positioning on a record continues the walk from there.
    for (size_t i = 0; i + 1 < expect.size(); i += 97) {
      ASSERT_TRUE(o->tag->gotoRecord(expect[i]));
      EXPECT_EQ(o->tag->next(), expect[i + 1]);
    }
  }
}

TEST(IndexFixtures, KeysMatchOurEncodingOfEveryRecord) {
  ORV_NEED_FIXTURES();
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.index) + " " + c.tag);
    auto o = openCase(c);
    EXPECT_EQ(o->set->verify(), "");
  }
}

TEST(IndexFixtures, TagListWithExpressions) {
  ORV_NEED_FIXTURES();
  // kCases[2] is the compound file; its tags are listed in stored order, NAME then AMTD.
  auto o = openCase(kCases[2]);
  auto tags = o->set->tags();
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[0].tag->info().name, "NAME");
  EXPECT_EQ(tags[0].tag->keyExpression(), "NAME");
  EXPECT_EQ(tags[0].tag->info().condition, "ACTIVE");
  EXPECT_EQ(tags[1].tag->info().name, "AMTD");
  EXPECT_EQ(tags[1].tag->keyExpression(), "AMOUNT");
  EXPECT_TRUE(tags[1].tag->info().descending);
  EXPECT_EQ(tags[1].tag->info().keyType, 'N');
  auto n = openCase(kCases[1]);
  EXPECT_EQ(n->tag->info().name, "NTX_AMT");
  EXPECT_EQ(n->tag->keyExpression(), "AMOUNT");
}

// Expected seek results, worked out from the peer's order and the stored keys.
TEST(IndexFixtures, SeeksLandWhereThePeerOrderSays) {
  ORV_NEED_FIXTURES();
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.index) + " " + c.tag);
    auto o = openCase(c);
    IndexTag& t = *o->tag;
    std::vector<std::pair<ByteString, uint32_t>> entries;
    // Stored keys paired with records in walk order; the expected seek results below are computed
    // from this list alone.
    for (uint32_t r = t.first(); r; r = t.next()) entries.emplace_back(t.currentKey(), r);
    const bool desc = t.info().descending;
    // First entry in walk order whose key starts with k: a key shorter than the stored ones
    // matches as a prefix.
    auto firstWith = [&](const ByteString& k) -> uint32_t {
      for (auto& [key, r] : entries)
        if (key.compare(0, k.size(), k) == 0) return r;
      return 0;
    };
    // Compares only the first k.size() bytes; for a descending tag the first entry ordered past k
    // is the first one below it.
    auto firstAfter = [&](const ByteString& k) -> uint32_t {
      for (auto& [key, r] : entries) {
        int cmp = key.compare(0, k.size(), k);
        if (desc ? cmp < 0 : cmp > 0) return r;
      }
      return 0;
    };
    if (t.info().keyType == 'C') {
      for (size_t i = 0; i < entries.size(); i += 37) {
        const ByteString& k = entries[i].first;
        EXPECT_EQ(t.seekText(k, false), firstWith(k));
        EXPECT_TRUE(t.found());
        ByteString part = k.substr(0, 3);
        EXPECT_EQ(t.seekText(part, false), firstWith(part));
        EXPECT_TRUE(t.found());
        // The walk goes on from a seek.
        uint32_t r = t.seekText(k, false);
        size_t pos = 0;
        while (entries[pos].second != r) ++pos;
        if (pos + 1 < entries.size()) {
          EXPECT_EQ(t.next(), entries[pos + 1].second);
        }
        // Five bytes of a stored key followed by byte 0x01 are expected to match no stored key: a
        // hard seek gives 0, a soft one lands on firstAfter.
        ByteString absent = k.substr(0, 5) + "\x01";
        EXPECT_EQ(t.seekText(absent, false), 0u);
        EXPECT_FALSE(t.found());
        EXPECT_EQ(t.seekText(absent, true), firstAfter(absent));
        EXPECT_FALSE(t.found());
      }
      // A soft seek for 0xFF 0xFF lands on no record in these tags.
      EXPECT_EQ(t.seekText("\xff\xff", true), 0u);
    } else if (t.info().keyType == 'N') {
      // Seek by value: every stored key is found again from its number.
      for (size_t i = 0; i < entries.size(); i += 53) {
        uint32_t rec = entries[i].second;
        o->table->goTo(rec);
        // The key expression here is a bare field name, so it resolves directly to the column
        // holding the key.
        double v = o->table->getDouble(o->table->fieldIndexOrThrow(t.keyExpression()));
        KeyValue kv;
        kv.type = ExprType::Numeric;
        kv.number = v;
        uint32_t got = t.seek(kv, false);
        EXPECT_TRUE(t.found());
        EXPECT_EQ(got, firstWith(entries[i].first));
        // v + 0.01 is expected to match no stored key, so found() must be false.
        kv.number = v + 0.01;
        t.seek(kv, false);
        EXPECT_FALSE(t.found());
        // A soft seek lands on the next key after the value in this order:
        // descending, that is the value's own key.
        uint32_t soft = t.seek(kv, true);
        // With keys 30, 20, 10 descending and v = 20, a soft seek for 20.01 lands on 20; ascending
        // it lands on the first key above 20.
        EXPECT_EQ(soft, desc ? firstWith(entries[i].first) : firstAfter(entries[i].first));
        if (soft) {
          o->table->goTo(soft);
          double w = o->table->getDouble(o->table->fieldIndexOrThrow(t.keyExpression()));
          EXPECT_TRUE(desc ? w < v + 0.01 : w > v + 0.01) << v << " -> " << w;
        }
      }
    }
  }
}

}  // namespace

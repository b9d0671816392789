// Compound tags on Visual FoxPro's integer, currency, datetime and double
// fields: the keys are the bytes FoxPro writes, and such tags are walked,
// sought and kept current like any other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <tuple>

#include "engine/cdx.h"
#include "engine/index.h"
#include "engine/index_keys.h"
#include "engine/index_store.h"
#include "engine/table.h"
#include "test_table_util.h"

using namespace dbf;
using tabletest::TempDir;
using tabletest::field;

namespace {

// Writes each byte as two uppercase hex digits, high nibble first, so that failing key bytes can
// be read in messages.
std::string hex(const ByteString& b) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

TEST(VfpKeys, EncodingsSortAsTheValuesAndRoundTrip) {
  // Each list ascending: the encoded keys must be too, byte for byte.
  const std::vector<int32_t> ints = {INT32_MIN, -100000, -42, -1, 0, 1, 5, 255, 256, 100000, INT32_MAX};
  // Every integer must come back from its key, and the keys must rise strictly in step with the
  // values, from INT32_MIN to INT32_MAX.
  for (size_t i = 0; i < ints.size(); ++i) {
    EXPECT_EQ(keys::vfpIntegerValue(keys::vfpInteger(ints[i])), ints[i]);
    if (i) {
      EXPECT_LT(keys::vfpInteger(ints[i - 1]), keys::vfpInteger(ints[i])) << ints[i];
    }
  }
  // These exact bytes tie the encoding to FoxPro's, beyond the order check above.
  EXPECT_EQ(hex(keys::vfpInteger(0)), "80000000");
  EXPECT_EQ(hex(keys::vfpInteger(-42)), "7FFFFFD6");
  EXPECT_EQ(hex(keys::vfpInteger(5)), "80000005");

  // Currency is passed as a 64-bit integer. The PRICE test below shows it is the amount times
  // 10000: 1234.5678 is keyed as vfpCurrency(12345678).
  const std::vector<int64_t> money = {INT64_MIN, -37037034, -15000, -1, 0, 1, 12345678, INT64_MAX};
  for (size_t i = 0; i < money.size(); ++i) {
    EXPECT_EQ(keys::vfpCurrencyValue(keys::vfpCurrency(money[i])), money[i]);
    if (i) {
      EXPECT_LT(keys::vfpCurrency(money[i - 1]), keys::vfpCurrency(money[i])) << money[i];
    }
  }
  EXPECT_EQ(hex(keys::vfpCurrency(12345678)), "8000000000BC614E");

  // Datetime: the time of day orders keys of one day; the empty datetime
  // sorts first.
  const int32_t day = keys::julianFromYmd(2024, 5, 19);
  // The empty datetime, day 0, ignores its milliseconds and keys as cdxDouble(0), below any real
  // day.
  EXPECT_EQ(keys::vfpDateTime(0, 5000), keys::cdxDouble(0));
  EXPECT_LT(keys::vfpDateTime(0, 0), keys::vfpDateTime(day, 0));
  EXPECT_LT(keys::vfpDateTime(day, 0), keys::vfpDateTime(day, 1));
  EXPECT_LT(keys::vfpDateTime(day, 86399999), keys::vfpDateTime(day + 1, 0));
  // A datetime keys as the CDX double of day plus the fraction of the day: 43200000 ms is half of
  // 86400000, giving day + 0.5.
  EXPECT_EQ(keys::vfpDateTime(day, 43200000), keys::cdxDouble(day + 0.5));
}

// One record's values; day and ms together make the STAMP datetime.
struct Row {
  int32_t qty;
  double price;
  int32_t day;
  int32_t ms;
  double ratio;
};

// The rows include both ends of the integer range and an all-zero row (record 3, an empty
// datetime). Records 2 and 6 share QTY 7. Records 1 and 4 share day 2460450, with record 4 one
// millisecond earlier.
const std::vector<Row> kRows = {
    {-42, 1234.5678, 2460450, 6330250, 3.1416},  {7, -3703.7034, 2460451, 49530250, -1.5},
    {0, 0, 0, 0, 0},                              {-2147483647, 0.0001, 2460450, 6330249, 1e10},
    {2147483647, -0.0001, 2460449, 86399999, -1e-3}, {7, 92233720368.5477, 2415021, 0, 2.0},
};

// Creates a VFP table with a character NAME and one field each of integer, currency, datetime and
// double type. It appends kRows through a single reused record buffer, as records R1 to R6.
struct VfpTable {
  TempDir dir;
  std::string path = dir.file("goods.dbf");
  std::string cdx = dir.file("goods.cdx");
  std::unique_ptr<Table> table;
  std::unique_ptr<IndexSet> set;

  VfpTable() {
    Table::create(path, TableKind::VFP,
                  {field("NAME", 'C', 10), field("QTY", 'I', 4), field("PRICE", 'Y', 8, 4), field("STAMP", 'T', 8),
                   field("RATIO", 'B', 8, 4)},
                  CharType::OEM);
    table = Table::open(path, tabletest::exclusive());
    std::string rec = table->blankRecord();
    auto* b = reinterpret_cast<uint8_t*>(rec.data());
    // Each append overwrites all five fields of the shared buffer, so no value carries over from
    // the row before.
    for (size_t i = 0; i < kRows.size(); ++i) append(b, i, kRows[i]);
  }
  void append(uint8_t* b, size_t i, const Row& r) {
    table->putString(b, 0, "R" + std::to_string(i + 1));
    table->putInt(b, 1, r.qty);
    table->putDouble(b, 2, r.price);
    table->putDateTime(b, 3, r.day, r.ms);
    table->putDouble(b, 4, r.ratio);
    table->appendRecord(b);
  }
  // One tag per non-character field, all in the same compound file, each keyed on the bare field
  // name.
  void makeTags() {
    set = std::make_unique<IndexSet>(*table);
    for (const char* f : {"QTY", "PRICE", "STAMP", "RATIO"}) set->createCdxTag(cdx, f, f, "", false, false);
  }
  // The set, built over *table, is destroyed before that table is closed and replaced. The new set
  // then reads the tags back from the file.
  void reopen() {
    set.reset();
    table->close();
    table = Table::open(path, tabletest::exclusive());
    set = std::make_unique<IndexSet>(*table);
    set->open(cdx);
  }
  // Collects record numbers from first() through next() until the walk returns 0.
  std::vector<uint32_t> walk(const char* tag) {
    IndexTag* t = set->findTag(tag);
    std::vector<uint32_t> v;
    for (uint32_t r = t->first(); r; r = t->next()) v.push_back(r);
    return v;
  }
  // Record numbers ordered by the field's value, ties by record number.
  std::vector<uint32_t> expected(size_t fieldIndex) {
    std::vector<std::tuple<double, int32_t, uint32_t>> v;
    for (uint32_t r = 1; r <= table->recordCount(); ++r) {
      table->goTo(r);
      // STAMP (field 3) is ordered by its day number, and every other field by its value as a
      // double.
      double a = fieldIndex == 3 ? double(table->getDate(3)) : table->getDouble(fieldIndex);
      // Milliseconds break ties within a day. An empty datetime gets 0, so day 0 with time 0 sorts
      // first. Sorting the tuples then breaks the remaining ties by record number.
      int32_t ms = fieldIndex == 3 && table->getDate(3) ? fieldTimeMs(*table, 3) : 0;
      v.emplace_back(a, ms, r);
    }
    std::sort(v.begin(), v.end());
    std::vector<uint32_t> out;
    for (auto& e : v) out.push_back(std::get<2>(e));
    return out;
  }
};

// The expected key length is 4 for the integer tag and 8 for the others.
const struct {
  const char* tag;
  size_t field;
  int keyLength;
} kTags[] = {{"QTY", 1, 4}, {"PRICE", 2, 8}, {"STAMP", 3, 8}, {"RATIO", 4, 8}};

// The first pass checks the tags as built, and the second checks them after reopen() has read them
// back from the file.
TEST(VfpKeys, TagsOnEachTypeWalkInValueOrderAndSurviveReopening) {
  VfpTable v;
  v.makeTags();
  for (int pass = 0; pass < 2; ++pass) {
    for (auto& c : kTags) {
      SCOPED_TRACE(std::string(c.tag) + (pass ? " reopened" : " built"));
      EXPECT_EQ(v.set->findTag(c.tag)->info().keyLength, c.keyLength);
      EXPECT_EQ(v.walk(c.tag), v.expected(c.field));
    }
    EXPECT_EQ(v.set->verify(), "");
    v.reopen();
  }
  // The stored keys are FoxPro's: record 1's QTY -42 and PRICE 1234.5678.
  IndexTag* qty = v.set->findTag("QTY");
  // seekText parses the text into the tag's key type, and currentKey returns the stored bytes of
  // the key it landed on.
  ASSERT_EQ(qty->seekText("-42", false), 1u);
  EXPECT_EQ(hex(qty->currentKey()), "7FFFFFD6");
  IndexTag* price = v.set->findTag("PRICE");
  ASSERT_EQ(price->seekText("1234.5678", false), 1u);
  EXPECT_EQ(price->currentKey(), keys::vfpCurrency(12345678));
  IndexTag* stamp = v.set->findTag("STAMP");
  stamp->first();
  // Record 3 holds the empty datetime; its key, cdxDouble(0), is the lowest here.
  EXPECT_EQ(stamp->current(), 3u);  // the empty datetime first
  EXPECT_EQ(stamp->currentKey(), keys::cdxDouble(0));
}

TEST(VfpKeys, SeeksFindExactValuesAndSoftSeeksLandOnTheNextKey) {
  VfpTable v;
  v.makeTags();
  // rec 0 means the seek ended past every key. found tells an exact hit from a soft landing on the
  // next key.
  struct Seek {
    const char* tag;
    const char* text;
    bool soft;
    uint32_t rec;
    bool found;
  };
  // QTY "6" misses exactly. A soft seek lands on record 2, the first of the two 7s by record
  // number. "-0.5" lands on record 3 (0). "2147483648" is above every key. STAMP "19.05.2024"
  // lands on record 4, the earlier of the two stamps on that day, and "18.05.2024" lands on record
  // 5, the last millisecond of the day before.
  const Seek seeks[] = {
      {"QTY", "7", false, 2, true},          {"QTY", "-2147483647", false, 4, true},
      {"QTY", "6", false, 0, false},         {"QTY", "6", true, 2, false},
      {"QTY", "6.5", true, 2, false},        {"QTY", "-0.5", true, 3, false},
      {"QTY", "2147483648", true, 0, false}, {"PRICE", "-0.0001", false, 5, true},
      {"PRICE", "0.00005", true, 4, false},  {"PRICE", "92233720368.5477", false, 6, true},
      {"STAMP", "18.05.2024", true, 5, false}, {"STAMP", "19.05.2024", true, 4, false},
      {"STAMP", "01.01.1900", false, 6, true}, {"RATIO", "-1.5", false, 2, true},
      {"RATIO", "1", true, 6, false},
  };
  for (const Seek& s : seeks) {
    SCOPED_TRACE(std::string(s.tag) + " " + s.text);
    IndexTag* t = v.set->findTag(s.tag);
    EXPECT_EQ(t->seekText(s.text, s.soft), s.rec);
    EXPECT_EQ(t->found(), s.found);
  }
}

// Every field of record 1 is edited and a seventh record is appended. Record 3's QTY is then made
// equal to record 4's, so the tie must be ordered 3 before 4.
TEST(VfpKeys, EditsAppendsAndDeletionsKeepEveryTagCurrent) {
  VfpTable v;
  v.makeTags();
  v.table->goTo(1);
  v.table->setInt(1, 100);
  v.table->setDouble(2, -99999.9999);
  v.table->setDateTime(3, 2460460, 1);
  v.table->setDouble(4, -7);
  v.table->post();
  std::string rec = v.table->blankRecord();
  v.append(reinterpret_cast<uint8_t*>(rec.data()), 6, {-5, 5.5, 2460450, 6330250, 0.5});
  v.table->goTo(3);
  v.table->setInt(1, -2147483647);  // a key equal to record 4's
  v.table->post();
  EXPECT_EQ(v.set->verify(), "");
  for (auto& c : kTags) EXPECT_EQ(v.walk(c.tag), v.expected(c.field)) << c.tag;
  EXPECT_EQ(v.set->findTag("QTY")->seekText("100", false), 1u);
  // Record 1's new stamp, 1 ms into day 2460460, is the first key at or after this date, so a soft
  // seek lands on it.
  EXPECT_EQ(v.set->findTag("STAMP")->seekText("20240529", true), 1u);
  // The same after the tags are read back from the file.
  v.reopen();
  EXPECT_EQ(v.set->verify(), "");
  for (auto& c : kTags) EXPECT_EQ(v.walk(c.tag), v.expected(c.field)) << c.tag;
}

// Tags on these fields written by other programs (and by this one before it
// knew FoxPro's keys) hold 8-byte numeric and date keys: they are read as
// such, and kept so.
TEST(VfpKeys, EightByteValueKeysOfOtherWritersStayReadable) {
  // Builds by hand a compound file whose QTY, PRICE and STAMP tags hold 8-byte cdxDouble keys
  // padded with '\0'. These are not the 4-byte integer or currency keys a new tag gets. The file
  // overwrites goods.cdx.
  VfpTable v;
  std::vector<std::pair<ByteString, uint32_t>> byValue[3];
  for (uint32_t r = 1; r <= v.table->recordCount(); ++r) {
    v.table->goTo(r);
    byValue[0].emplace_back(keys::cdxDouble(v.table->getDouble(1)), r);
    byValue[1].emplace_back(keys::cdxDouble(v.table->getDouble(2)), r);
    // These STAMP keys carry only the day number, with no time of day.
    byValue[2].emplace_back(keys::cdxDouble(v.table->getDate(3)), r);
  }
  ix::KeyBatch batches[3];
  std::vector<cdx::TagBuild> builds;
  const char* names[] = {"QTY", "PRICE", "STAMP"};
  for (int i = 0; i < 3; ++i) {
    batches[i].keyLength = 8;
    for (auto& [k, r] : byValue[i]) batches[i].add(k, r);
    batches[i].sort(false);
    cdx::TagBuild b;
    b.name = names[i];
    b.header.keyExpr = names[i];
    b.keys = &batches[i];
    b.pad = '\0';
    builds.push_back(b);
  }
  tabletest::writeAll(v.cdx, cdx::buildCompound(builds));
  // makeTags was not called, so this is the first set over the table.
  v.set = std::make_unique<IndexSet>(*v.table);
  v.set->open(v.cdx);
  EXPECT_EQ(v.set->verify(), "");
  // The QTY tag keeps the 8-byte keys it was read with, not the 4 bytes a tag created here gets.
  EXPECT_EQ(v.set->findTag("QTY")->info().keyLength, 8);
  EXPECT_EQ(v.set->findTag("PRICE")->seekText("-3703.7034", false), 2u);
  v.table->goTo(2);
  v.table->setDouble(2, 1);
  v.table->post();
  // After the edit, verify checks that record 2's new PRICE key went in in the same 8-byte form.
  EXPECT_EQ(v.set->verify(), "");
  EXPECT_EQ(v.walk("PRICE"), v.expected(2));
}

}  // namespace

// The peer's VFP table: its 8-byte ID tag and FoxPro-keyed tags added beside
// it live in one structural file.
TEST(VfpKeys, PeerTableTakesFoxProTagsBesideItsOwn) {
  // Skips when the peer fixture files are absent, so the test runs only where they exist.
  if (!std::filesystem::exists(tabletest::fixture("peer/vfp_test.dbf"))) GTEST_SKIP() << "fixtures not present";
  TempDir dir;
  std::string t = dir.copy("peer/vfp_test.dbf");
  dir.copy("peer/vfp_test.fpt");
  std::string cdx = dir.copy("peer/vfp_test.cdx");
  auto table = Table::open(t, tabletest::exclusive());
  IndexSet set(*table);
  // Opens the table's existing compound file, then adds two tags into that same file beside the ID
  // tag.
  set.open(cdx);
  set.createCdxTag(cdx, "QTY", "QTY", "", false, false);
  set.createCdxTag(cdx, "STAMP", "STAMP", "", false, true);
  auto walk = [&](const char* name) {
    std::vector<uint32_t> v;
    IndexTag* tag = set.findTag(name);
    for (uint32_t r = tag->first(); r; r = tag->next()) v.push_back(r);
    return v;
  };
  EXPECT_EQ(walk("ID"), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(walk("QTY"), (std::vector<uint32_t>{5, 4, 3, 2, 1}));  // -42 * record number
  EXPECT_EQ(walk("STAMP"), (std::vector<uint32_t>{5, 4, 3, 2, 1}));
  // In one file, the new QTY tag gets the 4-byte integer key while the existing ID tag keeps its
  // 8-byte key.
  EXPECT_EQ(set.findTag("QTY")->info().keyLength, 4);
  EXPECT_EQ(set.findTag("ID")->info().keyLength, 8);
  // -126 is -42 × 3, so the exact seek finds record 3.
  EXPECT_EQ(set.findTag("QTY")->seekText("-126", false), 3u);
  EXPECT_EQ(set.findTag("ID")->seekText("4", false), 4u);
  EXPECT_EQ(set.verify(), "");
}

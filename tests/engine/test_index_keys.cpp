// Key encodings: NTX text keys and the sortable doubles of CDX keys.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/index_keys.h"

using namespace dbf;

// Each case goes both ways: ntxNumber turns v into a key of the given width and decimals, and
// ntxNumberValue reads that key back. The value read back can differ from v where the key rounds:
// 2.005 at two decimals becomes "002.01" and reads back as 2.01, and -0.004 becomes "000.00".
// Negative zero gives the same key as 0.
TEST(IndexKeys, NtxNumbersAreStrTextMadeToSort) {
  struct Case {
    double v;
    int width, dec;
    const char* key;
    double back;  // the value read back from the key
  } cases[] = {
      {15, 5, 0, "00015", 15},       {-5, 5, 0, ",,,,'", -5},       {-15, 5, 0, ",,,+'", -15},
      {0, 5, 0, "00000", 0},         {-0.0, 5, 0, "00000", 0},      {1.5, 6, 2, "001.50", 1.5},
      {-1.5, 6, 2, ",,+.',", -1.5},  {2.005, 6, 2, "002.01", 2.01}, {-0.004, 6, 2, "000.00", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(keys::ntxNumber(c.v, c.width, c.dec), c.key);
    EXPECT_DOUBLE_EQ(keys::ntxNumberValue(c.key), c.back);
  }
  // A value too wide for the width gives a key of asterisks instead of a cut-off number: here six
  // digits go into a width of five.
  EXPECT_EQ(keys::ntxNumber(123456, 5, 0), "*****");
  // Byte order of the keys is numeric order.
  std::vector<double> vals = {-999.99, -100, -10.5, -1, -0.01, 0, 0.01, 1, 10.5, 100, 999.99};
  // Only neighbours are compared. Because the list is ascending, each strict less-than links into
  // one order over negatives, zero and positives at width 8 with two decimals.
  for (size_t i = 1; i < vals.size(); ++i)
    EXPECT_LT(keys::ntxNumber(vals[i - 1], 8, 2), keys::ntxNumber(vals[i], 8, 2)) << vals[i];
}

// Exact byte images pin the encoding for 0, 1, -1 and one day number. Negative zero must share the
// key of 0, or the two would sort apart.
TEST(IndexKeys, CdxDoublesSortAsBytes) {
  EXPECT_EQ(keys::cdxDouble(0), std::string("\x80\0\0\0\0\0\0\0", 8));
  EXPECT_EQ(keys::cdxDouble(-0.0), keys::cdxDouble(0));
  EXPECT_EQ(keys::cdxDouble(1.0), std::string("\xBF\xF0\0\0\0\0\0\0", 8));
  EXPECT_EQ(keys::cdxDouble(-1.0), std::string("\x40\x0F\xFF\xFF\xFF\xFF\xFF\xFF", 8));
  // 2451545 is what julianFromYmd(2000, 1, 1) returns in the next test, so this is the key a date
  // gets in a CDX tag.
  EXPECT_EQ(keys::cdxDouble(2451545), std::string("\xC1\x42\xB4\x2C\x80\0\0\0", 8));  // 2000-01-01
  // For each value the key must decode back through cdxDoubleValue, and it must sort strictly
  // after the key of the value before it. Tiny and huge magnitudes of both signs are included.
  std::vector<double> vals = {-1e300, -5, -1, -1e-300, 0, 1e-300, 1, 2, 1e300};
  for (size_t i = 0; i < vals.size(); ++i) {
    EXPECT_DOUBLE_EQ(keys::cdxDoubleValue(keys::cdxDouble(vals[i])), vals[i]);
    if (i) {
      EXPECT_LT(keys::cdxDouble(vals[i - 1]), keys::cdxDouble(vals[i])) << vals[i];
    }
  }
}

TEST(IndexKeys, DatesAndEncodeByType) {
  EXPECT_EQ(keys::julianFromYmd(2000, 1, 1), 2451545);
  EXPECT_EQ(keys::julianFromYmd(1, 1, 1), 1721426);
  EXPECT_EQ(keys::dtos(2451545), "20000101");
  // Day 0 is the empty date: dtos gives eight spaces.
  EXPECT_EQ(keys::dtos(0), "        ");
  int32_t j = -1;
  EXPECT_TRUE(keys::parseDtos("19700101", j));
  EXPECT_EQ(j, 2440588);
  // 2001 has no 29 February, so parseDtos returns false.
  EXPECT_FALSE(keys::parseDtos("20010229", j));

  KeyValue d;
  d.type = ExprType::Date;
  d.date = 2451545;
  // The boolean picks the form. True gives DTOS text, and false gives the CDX double of the day
  // number. The empty date follows the same split.
  EXPECT_EQ(keys::encode(d, true, 8, 0), "20000101");
  EXPECT_EQ(keys::encode(d, false, 8, 0), keys::cdxDouble(2451545));
  d.date = 0;
  EXPECT_EQ(keys::encode(d, true, 8, 0), "        ");
  EXPECT_EQ(keys::encode(d, false, 8, 0), keys::cdxDouble(0));
  KeyValue l;
  l.type = ExprType::Logical;
  l.logical = true;
  EXPECT_EQ(keys::encode(l, true, 1, 0), "T");
  KeyValue c;
  // A text key is padded with spaces up to the width or cut down to it. Here c keeps its default
  // type.
  c.text = "AB";
  EXPECT_EQ(keys::encode(c, false, 4, 0), "AB  ");
  c.text = "ABCDEF";
  EXPECT_EQ(keys::encode(c, true, 4, 0), "ABCD");
}

// Account control keys and exact column sums: the arithmetic without a window.
#include <gtest/gtest.h>

#include "editor/AccountKey.h"
#include "editor/DecimalSum.h"

namespace {

TEST(AccountKey, BicPartAndChecks) {
  // In the last three digits, 6, 0 and 9 weigh 7, 1 and 3, and only the last digit of each product
  // counts: 2 + 0 + 7 = 9.
  EXPECT_EQ(orv::BicPartialSum("049805609"), 9);   // 6*7=42->2, 0, 9*3=27->7
  EXPECT_EQ(orv::BicPartialSum("044525000"), 7);   // "000": 0, 2, 5 weigh 0, 2, 5
  // Fewer than nine characters is TooShort. Any non-digit, including a sign, is NotDigits, as is a
  // value too large for 32 bits.
  const struct { const char* bic; orv::BicCheck want; } cases[] = {
      {"049805609", orv::BicCheck::Ok},       {"04980560", orv::BicCheck::TooShort},
      {"", orv::BicCheck::TooShort},          {"04980560A", orv::BicCheck::NotDigits},
      {"+49805609", orv::BicCheck::NotDigits},  // a sign would shift the digits used
      {"9999999999", orv::BicCheck::NotDigits},  // past a 32-bit number
      {"0000000001", orv::BicCheck::Ok},
  };
  for (const auto& c : cases) EXPECT_EQ(orv::CheckBic(c.bic), c.want) << c.bic;
}

TEST(AccountKey, KeyingValues) {
  const int bic = orv::BicPartialSum("049805609");
  // KeyAccount trims spaces, writes the computed key into the ninth character and keeps any tail
  // past twenty digits. Empty or short input comes back unchanged. Keying the result a second time
  // must return the same string.
  const struct { const char* in; const char* out; } keyed[] = {
      {"40702810000000000001", "40702810600000000001"},  // the worked example
      {"40702810900000000001", "40702810600000000001"},  // a wrong key is replaced
      {"  40702810000000000001  ", "40702810600000000001"},
      {"4070281000000000000155", "4070281060000000000155"},  // the tail stays
      {"", ""},
      {"   ", ""},
      {"1234567890", "1234567890"},  // too short to key
  };
  for (const auto& c : keyed) {
    auto r = orv::KeyAccount(c.in, bic);
    ASSERT_TRUE(r) << c.in;
    EXPECT_EQ(*r, c.out) << c.in;
    EXPECT_EQ(*orv::KeyAccount(*r, bic), *r) << "keying twice changes nothing: " << c.in;
  }
  // Letters, a sign, a decimal point, an exponent or trailing letters make KeyAccount return an
  // empty result.
  for (const char* bad : {"ABC", "4070281000000000000A", "-4070281000000000001", "40702810.0000000000001",
                          "4070281000000000e+001", "40702810000000000001AB"})
    EXPECT_FALSE(orv::KeyAccount(bad, bic)) << bad;
}

// format rounds the exact total to two decimals and uses the given separator. A thousand additions
// of 0.1 must give exactly 100.00.
TEST(DecimalSum, ExactAndFormatted) {
  orv::DecimalSum s;
  EXPECT_EQ(s.add("1.5"), orv::DecimalSum::Ok);
  EXPECT_EQ(s.add(" 2.25 "), orv::DecimalSum::Ok);
  EXPECT_EQ(s.format(","), "3,75");
  orv::DecimalSum tenths;
  for (int i = 0; i < 1000; ++i) tenths.add("0.1");
  EXPECT_EQ(tenths.format("."), "100.00") << "no binary drift";
  const struct { std::vector<const char*> in; const char* out; } cases[] = {
      {{"-12.345", "2"}, "-10.35"},   // half away from zero at the cents
      {{"0.00005"}, "0.00"},          // rounded to four decimals: 0.0001
      {{"1e3", "2,5"}, "1002.50"},    // exponent, a lone comma
      {{"", "   "}, "0.00"},
      {{"-0.001"}, "0.00"},
      {{"123456789012345.67"}, "123456789012346.00"},  // 15 significant digits
      {{"922337203685477.5807"}, "922337203685478.00"},
  };
  for (const auto& c : cases) {
    orv::DecimalSum d;
    for (const char* t : c.in) EXPECT_EQ(d.add(t), orv::DecimalSum::Ok) << t;
    EXPECT_EQ(d.format("."), c.out) << c.in.front();
  }
}

TEST(DecimalSum, BadTextAndOverflow) {
  orv::DecimalSum d;
  // Each rejected text leaves the total at zero.
  for (const char* bad : {"abc", "1.2.3", "12a", "-", "1e", "."}) EXPECT_EQ(d.add(bad), orv::DecimalSum::NotNumber) << bad;
  EXPECT_EQ(d.scaled(), 0);
  EXPECT_EQ(d.add("900000000000000"), orv::DecimalSum::Ok);
  // 9·10^14 + 10^14 = 10^15 is refused, and the earlier total is kept.
  EXPECT_EQ(d.add("100000000000000"), orv::DecimalSum::Overflow);
  EXPECT_EQ(d.format("."), "900000000000000.00") << "the total before the failing value stays";
  EXPECT_EQ(d.add("1e40"), orv::DecimalSum::Overflow);
  EXPECT_EQ(d.add("12345678901234567890123456789012"), orv::DecimalSum::Overflow);
  // Adding INT64_MAX as an already scaled value must also report Overflow.
  EXPECT_EQ(d.addScaled(INT64_MAX), orv::DecimalSum::Overflow);
}

}  // namespace

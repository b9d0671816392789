/*
 * Checks the byte-level Cyrillic string helpers: the three 256-entry tables for recoding between
 * code pages 866 and 1251 and for 1251 upper case, the recode functions built on them,
 * case-sensitive and case-free search and replace, hex validation and parsing with its error text,
 * and conversion between bytes and QString. The expected tables are rebuilt here from letter
 * ranges, shared pairs and substitute lists, separately from the tables under test, and compared
 * entry by entry. Search results are 1-based positions, with 0 meaning no match.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "components/QStrings.h"

namespace {

using Bytes = dbf::ByteString;

// Builds bytes from ints so that values above 0x7F and zero bytes can be written directly; where
// char is signed, high values become negative chars with the same bit pattern.
Bytes B(std::initializer_list<int> v) {
  Bytes s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

// Expected tables written out from the character sets: first the letters and
// the characters both pages share, then the fixed substitutes.
std::array<int, 256> expected866To1251() {
  std::array<int, 256> t;
  // -1 marks a byte with no rule yet. The table check fails if any -1 remains, so a range, a
  // shared pair or a substitute must cover every byte.
  for (int b = 0; b < 256; ++b) t[b] = b < 0x80 ? b : -1;
  for (int i = 0; i < 48; ++i) t[0x80 + i] = 0xC0 + i;  // А-Я, а-п
  for (int i = 0; i < 16; ++i) t[0xE0 + i] = 0xF0 + i;  // р-я
  const std::map<int, int> shared = {{0xF0, 0xA8}, {0xF1, 0xB8}, {0xF2, 0xAA}, {0xF3, 0xBA}, {0xF4, 0xAF},
                                     {0xF5, 0xBF}, {0xF6, 0xA1}, {0xF7, 0xA2}, {0xF8, 0xB0}, {0xFA, 0xB7},
                                     {0xFC, 0xB9}, {0xFD, 0xA4}, {0xFF, 0xA0}};
  for (auto [from, to] : shared) t[from] = to;
  // Keys are target bytes and values are source bytes. Many source bytes fold onto one plain
  // substitute, so recoding from 866 to 1251 cannot be undone for them.
  const std::map<int, std::vector<int>> subst = {
      {0x2D, {0xB0, 0xB1, 0xB2, 0xBC, 0xBD, 0xBE, 0xC4, 0xD5, 0xD9, 0xDA, 0xDB, 0xDC, 0xDF}},
      {0xA6, {0xB3, 0xB5, 0xB6, 0xB9, 0xBA, 0xC6, 0xC7, 0xCA, 0xCC, 0xCF, 0xD0, 0xDD, 0xDE, 0xFE}},
      {0x2B, {0xB4, 0xC1, 0xC3, 0xC5, 0xCE, 0xD7, 0xD8}},
      {0xAC, {0xB7, 0xB8, 0xBB, 0xBF}},
      {0x4C, {0xC0, 0xC8, 0xD3, 0xD4}},
      {0x54, {0xC2, 0xCB, 0xD1, 0xD2}},
      {0x3D, {0xCD}},
      {0xE3, {0xC9, 0xD6}},
      {0x95, {0xF9}},
      {0x76, {0xFB}},
      {0xA4, {0x0F}},
      {0xB6, {0x14}},
      {0xA7, {0x15}},
  };
  int n = 0;
  for (const auto& [to, froms] : subst)
    for (int from : froms) t[from] = to, ++n;
  // Counting the entries guards the lists against a dropped byte: 13 + 14 + 7 + 4 + 4 + 4 + 1 + 2
  // + 1 + 1 + 1 + 1 + 1 = 54.
  EXPECT_EQ(n, 54);
  return t;
}

std::array<int, 256> expected1251To866() {
  std::array<int, 256> t;
  for (int b = 0; b < 256; ++b) t[b] = b < 0x80 ? b : -1;
  for (int i = 0; i < 48; ++i) t[0xC0 + i] = 0x80 + i;
  for (int i = 0; i < 16; ++i) t[0xF0 + i] = 0xE0 + i;
  const std::map<int, int> shared = {{0xA8, 0xF0}, {0xB8, 0xF1}, {0xAA, 0xF2}, {0xBA, 0xF3}, {0xAF, 0xF4},
                                     {0xBF, 0xF5}, {0xA1, 0xF6}, {0xA2, 0xF7}, {0xB0, 0xF8}, {0xB7, 0xFA},
                                     {0xB9, 0xFC}, {0xA4, 0xFD}, {0xA0, 0xFF}};
  for (auto [from, to] : shared) t[from] = to;
  const std::map<int, std::vector<int>> subst = {
      {0x3F, {0x80, 0x81, 0x83, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x9A, 0x9C, 0x9D,
              0x9E, 0x9F, 0xA3, 0xA5, 0xB2, 0xB3, 0xB4, 0xBC, 0xBD, 0xBE, 0x88, 0x98}},
      {0x27, {0x82, 0x91, 0x92}},
      {0x22, {0x84, 0x93, 0x94}},
      {0x3C, {0x8B, 0xAB}},
      {0x3E, {0x9B, 0xBB}},
      {0x2D, {0x96, 0x97, 0xAD}},
      {0x3A, {0x85}},
      {0x25, {0x89}},
      {0x54, {0x99}},
      {0x63, {0xA9}},
      {0x52, {0xAE}},
      {0x2B, {0xB1}},
      {0xE7, {0xB5}},
      {0xC5, {0x86}},
      {0xD8, {0x87}},
      {0xB3, {0xA6}},
      {0xBF, {0xAC}},
      {0x07, {0x95}},
      {0x14, {0xB6}},
      {0x15, {0xA7}},
  };
  int n = 0;
  for (const auto& [to, froms] : subst)
    for (int from : froms) t[from] = to, ++n;
  // 24 + 3 + 3 + 2 + 2 + 3, plus fourteen single entries, gives 51.
  EXPECT_EQ(n, 51);
  return t;
}

// The 1251 upper-case table is the identity except for ASCII a-z and 0xE0 to 0xFF, which drop by
// 0x20, and 15 scattered pairs; 26 + 32 + 15 = 73 bytes change, the count the table check expects.
std::array<int, 256> expectedUpper() {
  std::array<int, 256> t;
  for (int b = 0; b < 256; ++b) t[b] = b;
  for (int b = 0x61; b <= 0x7A; ++b) t[b] = b - 0x20;
  for (int b = 0xE0; b <= 0xFF; ++b) t[b] = b - 0x20;
  const std::map<int, int> other = {{0x90, 0x80}, {0x83, 0x81}, {0x9A, 0x8A}, {0x9C, 0x8C}, {0x9D, 0x8D},
                                    {0x9E, 0x8E}, {0x9F, 0x8F}, {0xA2, 0xA1}, {0xBC, 0xA3}, {0xB4, 0xA5},
                                    {0xB8, 0xA8}, {0xBA, 0xAA}, {0xBF, 0xAF}, {0xB3, 0xB2}, {0xBE, 0xBD}};
  for (auto [lo, up] : other) t[lo] = up;
  return t;
}

// Windows-1251 bytes of a UTF-8 literal, for readable Cyrillic test data.
Bytes W(const char* utf8) { return QStringToBytes(QString::fromUtf8(utf8), QCodePage::Win1251); }

}  // namespace

TEST(QStringsTables, EveryEntryOfTheThreeTables) {
  const auto e866 = expected866To1251();
  const auto e1251 = expected1251To866();
  const auto eUp = expectedUpper();
  int upDiffer = 0;
  for (int b = 0; b < 256; ++b) {
    // A -1 left in an expected table is reported first, so a missing rule shows up before any
    // table mismatch.
    ASSERT_NE(e866[b], -1) << "866 byte without a rule " << b;
    ASSERT_NE(e1251[b], -1) << "1251 byte without a rule " << b;
    EXPECT_EQ(QTable866To1251[b], e866[b]) << "866 byte " << std::hex << b;
    EXPECT_EQ(QTable1251To866[b], e1251[b]) << "1251 byte " << std::hex << b;
    EXPECT_EQ(QUpperTable1251[b], eUp[b]) << "case of 1251 byte " << std::hex << b;
    upDiffer += QUpperTable1251[b] != b;
  }
  EXPECT_EQ(upDiffer, 73);
}

TEST(QStringsRecode, WorkedExamplesAndLosses) {
  Bytes s = B({0x80, 0xA0, 0xF0, 0xF1});
  // 0x80 and 0xA0 fall in the first letter range and move to 0xC0 + 0 and 0xC0 + 32; 0xF0 and 0xF1
  // go through shared pairs.
  QRecode866To1251(s);
  EXPECT_EQ(s, B({0xC0, 0xE0, 0xA8, 0xB8}));
  Bytes box = B({0xC4});
  QRecode866To1251(box);
  EXPECT_EQ(box, "-");
  Bytes i = B({0xB2});
  QRecode1251To866(i);
  EXPECT_EQ(i, "?");
  // Letters survive a round trip, box drawing does not.
  Bytes text = B({'A', 0x8F, 0xE0, 0xF1, 0xC9, 0});
  QRecode866To1251(text);
  QRecode1251To866(text);
  EXPECT_EQ(text, B({'A', 0x8F, 0xE0, 0xF1, 0xA3, 0}));
  Bytes empty;
  QRecode866To1251(empty);
  EXPECT_TRUE(empty.empty());
}

TEST(QStringsRecode, SharedTextKeepsItsBytes) {
  const Bytes original = B({0x80, 0x81});
  Bytes copy = original;
  QRecode866To1251(copy);
  EXPECT_EQ(original, B({0x80, 0x81}));
  EXPECT_EQ(copy, B({0xC0, 0xC1}));
}

// Positions are 1-based, and 0 means no match, including for an empty pattern, an empty text and a
// start past the end. The case-free search must agree on all these ASCII cases.
TEST(QStringsFind, PositionsAndStarts) {
  struct Case {
    const char* pattern;
    const char* text;
    int start;
    int want;
  } cases[] = {
      {"b", "abcb", 1, 2}, {"b", "abcb", 3, 4}, {"b", "abcb", 5, 0},  {"b", "abcb", 100, 0},
      {"abcde", "abcb", 1, 0}, {"", "abcb", 1, 0}, {"b", "", 1, 0},  {"cb", "abcb", 1, 3},
      {"abcb", "abcb", 1, 1}, {"abcb", "abcb", 2, 0}, {"ab", "aab", 1, 2},
      // Below 1 is searched from the beginning, never before the text.
      {"b", "abcb", 0, 2}, {"a", "abcb", -5, 1}, {"a", "abcb", INT32_MIN, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QFindSubstr(c.pattern, c.text, c.start), c.want) << c.pattern << " in " << c.text << " from " << c.start;
    EXPECT_EQ(QFindSubstrNoCase(c.pattern, c.text, c.start), c.want) << c.pattern << " in " << c.text;
  }
}

TEST(QStringsFind, NoCaseMatchesOnlyLetterPairs) {
  // Case-free matching treats a byte and its entry in the upper table as equal, so lower and upper
  // Cyrillic letters match where the case-sensitive search finds nothing.
  EXPECT_EQ(QFindSubstrNoCase(W("ПРИВЕТ"), W("привет")), 1);
  EXPECT_EQ(QFindSubstr(W("ПРИВЕТ"), W("привет")), 0);
  EXPECT_EQ(QFindSubstrNoCase(W("Ё"), W("её")), 2);
  EXPECT_EQ(QFindSubstrNoCase(W("ї"), W("xЇ")), 2);
  EXPECT_EQ(QFindSubstrNoCase("World", "hello WORLD"), 7);
  // The micro sign has no other case: it matches only itself, not М (0xCC) or м.
  EXPECT_EQ(QFindSubstrNoCase(B({0xB5}), B({0xCC, 0xEC, 0xB5})), 3);
  // Non-letters stay apart: [ and { differ by 0x20 but are no case pair.
  EXPECT_EQ(QFindSubstrNoCase("[", "{"), 0);
  // A byte of 0xFF (я) is not confused with anything at the end of the text.
  EXPECT_EQ(QFindSubstrNoCase(B({0xDF}), B({'a', 0xFF})), 2);
}

// Matches are taken left to right without overlap, and the search resumes after the inserted text:
// aaaa with aa gives bb, and aaa gives ba. An empty find text leaves the input unchanged.
TEST(QStringsReplace, NonOverlappingLeftToRight) {
  struct Case {
    const char* text;
    const char* find;
    const char* repl;
    const char* want;
  } cases[] = {
      {"aaaa", "aa", "b", "bb"},
      {"aaa", "aa", "b", "ba"},
      {"abc", "", "x", "abc"},
      {"", "a", "x", ""},
      {"abab", "ab", "", ""},
      {"xabyab", "ab", "", "xy"},
      {"a.b.c", ".", "--", "a--b--c"},
      {"aXa", "a", "aa", "aaXaa"},  // the replacement is not searched again
      {"nothing", "zz", "y", "nothing"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QReplaceAll(c.text, c.find, c.repl), c.want) << c.text << " / " << c.find << " / " << c.repl;
}

// Matching ignores case, but the replacement is inserted exactly as given, in Latin and Cyrillic
// alike.
TEST(QStringsReplace, NoCaseInsertsReplacementUnchanged) {
  EXPECT_EQ(QReplaceAllNoCase("Abc abc", "ABC", "x"), "x x");
  EXPECT_EQ(QReplaceAll("Abc abc", "ABC", "x"), "Abc abc");
  EXPECT_EQ(QReplaceAllNoCase(W("Ёлка ЁЛКА"), W("ёлка"), W("Ель")), W("Ель Ель"));
  EXPECT_EQ(QReplaceAllNoCase("AbAB", "ab", "Xy"), "XyXy");
}

TEST(QStringsReplace, BinaryBytesPassThrough) {
  // Zero bytes and 0xFF in the text, pattern and replacement are handled as ordinary bytes, so the
  // text is not cut at the first zero.
  const Bytes text = B({0, 'a', 0, 0xFF, 'a'});
  EXPECT_EQ(QReplaceAll(text, "a", B({0})), B({0, 0, 0, 0xFF, 0}));
}

// Only a non-empty run of hex digits in either case passes; a 0x prefix, a sign or a trailing
// space fails.
TEST(QStringsHex, Checks) {
  struct Case {
    const char* s;
    bool want;
  } cases[] = {{"", false}, {"0F", true}, {"ff", true}, {"0x1F", false}, {"12 ", false},
               {"-1", false}, {"0123456789abcdefABCDEF", true}, {"g", false}};
  for (const auto& c : cases) EXPECT_EQ(QIsHexDigits(c.s), c.want) << '"' << c.s << '"';
}

// Parsing yields 32 bits: only the last eight digits survive, so any number of leading zeros does
// no harm.
TEST(QStringsHex, ParseValues) {
  EXPECT_EQ(QParseHex("FF"), 255u);
  EXPECT_EQ(QParseHex("10"), 16u);
  EXPECT_EQ(QParseHex("ffffffff"), 0xFFFFFFFFu);
  EXPECT_EQ(QParseHex("123456789"), 0x23456789u);  // nine digits: the last eight
  EXPECT_EQ(QParseHex("0000000000a"), 10u);
}

TEST(QStringsHex, ParseErrorsCarryTheWholeText) {
  const std::string prefix = "Ошибка в ходе преобразования шестнадцатеричного числа ";
  const std::string suffix = " в целое число.";
  // The error message places the whole rejected text, even when it is empty, between a fixed
  // prefix and suffix.
  for (const char* bad : {"", "1G", " 1", "0x10", "1F ", "-1"}) {
    try {
      QParseHex(bad);
      ADD_FAILURE() << "no error for \"" << bad << '"';
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), prefix + bad + suffix);
    }
  }
  try {
    QRaiseHexError("bad %s here", "zz");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "bad zz here");
  }
}

TEST(QStringsDisplay, BothPagesMapToTheirOwnCharacters) {
  EXPECT_EQ(QBytesToString(B({0x80, 0xA0, 0xF1, 0xC4, 'z'}), QCodePage::Dos866), QString::fromUtf8("Аа\u0451\u2500z"));
  EXPECT_EQ(QBytesToString(B({0xC0, 0xE0, 0xB8, 0xB9}), QCodePage::Win1251), QString::fromUtf8("Ааё№"));
  // Every byte of either page comes back unchanged.
  Bytes all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (QCodePage p : {QCodePage::Dos866, QCodePage::Win1251}) {
    EXPECT_EQ(QStringToBytes(QBytesToString(all, p), p), all);
    EXPECT_TRUE(QStringFitsCodePage(QBytesToString(all, p), p));
  }
  // A character with no place in the page becomes '?' unless another substitute byte is passed.
  EXPECT_EQ(QStringToBytes(QString::fromUtf8("Ђ€"), QCodePage::Dos866), "??");
  EXPECT_EQ(QStringToBytes(QString::fromUtf8("a😀b"), QCodePage::Win1251, '_'), "a_b");
  EXPECT_FALSE(QStringFitsCodePage(QString::fromUtf8("Ђ"), QCodePage::Dos866));
}

// The rich-text reader and writer: the subset round trip, code pages, Unicode
// fallbacks, skipped destinations and damaged input.
#include <gtest/gtest.h>

#include <string>

#include "platform/Rtf.h"

using namespace orv::rtf;

namespace {

std::string plain(std::string_view rtf) { return ToUtf8(Read(rtf).plainText()); }

TSpan span(const char* utf8, TCharFormat f = {}) { return TSpan{FromUtf8(utf8), f}; }

}  // namespace

TEST(Rtf, SubsetRoundTripKeepsTextFormatsAndCyrillic) {
  TDocument doc;
  doc.colors = {TColor{}, TColor{255, 0, 0}, TColor{0, 128, 255}};
  TCharFormat bold;
  bold.bold = true;
  TCharFormat mixed;
  mixed.italic = mixed.underline = mixed.strike = true;
  mixed.halfPoints = 36;
  mixed.color = 2;
  doc.paragraphs = {
      {TAlign::Left, {span("Счёт № 5 "), span("жирно", bold), span(" и {скобки} \\ косая")}},
      {TAlign::Center, {span("Ωmega ü €", mixed)}},
      {TAlign::Right, {span("табуляция\tи\nперенос")}},
      {TAlign::Justify, {}},
      {TAlign::Left, {span("emoji 😀 конец")}},
  };
  const std::string out = Write(doc);
  // Letters of code page 1251 go out as \'hh, others as \uN with a fallback.
  EXPECT_NE(out.find("\\'d1\\'f7\\'b8\\'f2"), std::string::npos) << out;  // "Счёт"
  EXPECT_NE(out.find("\\u937?"), std::string::npos) << out;                 // Ω
  EXPECT_NE(out.find("\\'88"), std::string::npos) << out;                   // € is in 1251
  for (unsigned char c : out) EXPECT_LT(c, 0x80);
  const TDocument back = Read(out);
  EXPECT_EQ(back.paragraphs, doc.paragraphs);
  EXPECT_EQ(back.colors, doc.colors);
}

TEST(Rtf, TextOfCodePagesEscapesAndUnicode) {
  const struct {
    const char* rtf;
    const char* text;
  } cases[] = {
      // \'hh through \ansicpg, through the font's \fcharset (204 is 1251), default 1252.
      {"{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}", "Привет"},
      {"{\\rtf1\\ansi{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}{\\f1\\fnil\\fcharset204 Arial;}}"
       "\\f1 \\'e4\\'e0 \\f0 \\'e4\\'e0}",
       "да äà"},
      {"{\\rtf1\\ansi\\deff1{\\fonttbl{\\f1\\fcharset204 X;}}\\'e4\\'e0}", "да"},
      {"{\\rtf1\\ansi \\'80\\'e9}", "€é"},
      // \uN skips \ucN fallback characters; a \'hh or a control word counts as one.
      {"{\\rtf1 \\u1044?\\u1072?}", "Да"},
      {"{\\rtf1 \\uc2\\u1044\\'c4\\'c4x\\uc0\\u1072 y}", "Дxаy"},
      {"{\\rtf1 {\\uc3\\u1044?}?}", "Д?"},  // a group end stops the skipping
      {"{\\rtf1 \\u-4064?}", "\xEF\x80\xA0"},  // negative: 65536 - 4064 = U+F020
      {"{\\rtf1 \\u-10179?\\u-8704?}", "😀"},  // a surrogate pair is joined
      // Escapes, symbols, tabs, line breaks and paragraphs.
      {"{\\rtf1 a\\{b\\}c\\\\d\\~e\\-f\\_g}", "a{b}c\\d\xC2\xA0" "ef\xE2\x80\x91g"},
      {"{\\rtf1 a\\tab b\\line c\\par d\\par}", "a\tb\nc\nd"},
      {"{\\rtf1 one\r\ntwo\\\nthree}", "onetwo\nthree"},
      // Destinations that are never shown, known or marked \*.
      {"{\\rtf1{\\*\\unknowndest secret {nested} text}shown}", "shown"},
      {"{\\rtf1{\\info{\\title T}{\\author A}}{\\stylesheet{\\s0 Normal;}}x}", "x"},
      {"{\\rtf1 a{\\pict\\pngblip 89504e47}b{\\object{\\objdata 0102}{\\result r}}c}", "abc"},
      {"{\\rtf1 {\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt link}}}", "link"},
      // \binN: its bytes, braces and backslashes included, are never text.
      {"{\\rtf1 a{\\*\\x\\bin5 }{\\\\}}b}", "ab"},
      {"{\\rtf1 a\\bin999999999 xyz", "a"},
      // Damaged input: unbalanced, truncated, huge parameters.
      {"{\\rtf1 abc}}}}def", "abcdef"},
      {"{\\rtf1 abc\\'", "abc"},
      {"{\\rtf1 abc\\", "abc"},
      {"{\\rtf1 \\fs99999999999999999999 x\\uc99999999999 \\u1044 yz}", "xД"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(plain(c.rtf), c.text) << c.rtf;
}

TEST(Rtf, FormatsColoursAndAlignment) {
  const TDocument d = Read(
      "{\\rtf1{\\colortbl;\\red10\\green20\\blue30;\\red255\\green0\\blue0;}"
      "\\pard\\qc{\\b\\i\\fs40 A}{\\ul\\strike\\cf2 B}\\ulnone C\\par"
      "\\pard\\qr\\b D\\b0 E\\plain F\\par}");
  ASSERT_EQ(d.colors.size(), 3u);
  EXPECT_EQ(d.colors[1], (TColor{10, 20, 30}));
  ASSERT_EQ(d.paragraphs.size(), 2u);
  EXPECT_EQ(d.paragraphs[0].align, TAlign::Center);
  EXPECT_EQ(d.paragraphs[1].align, TAlign::Right);
  const auto& s0 = d.paragraphs[0].spans;
  ASSERT_EQ(s0.size(), 3u);
  EXPECT_TRUE(s0[0].format.bold && s0[0].format.italic);
  EXPECT_EQ(s0[0].format.halfPoints, 40);
  EXPECT_TRUE(s0[1].format.underline && s0[1].format.strike);
  EXPECT_EQ(s0[1].format.color, 2);
  EXPECT_EQ(s0[2].format, TCharFormat{});  // the group's formats ended with it
  const auto& s1 = d.paragraphs[1].spans;
  ASSERT_EQ(s1.size(), 2u);  // E and F share the plain format: one run
  EXPECT_TRUE(s1[0].format.bold);
  EXPECT_EQ(s1[1].text, U"EF");
  EXPECT_FALSE(s1[1].format.bold);
}

TEST(Rtf, DeepNestingIsSkippedWithoutRecursion) {
  std::string deep = "{\\rtf1 a";
  for (int i = 0; i < 200000; ++i) deep += '{';
  deep += "lost";
  for (int i = 0; i < 200000; ++i) deep += '}';
  deep += "b}";
  EXPECT_EQ(plain(deep), "ab");
  // Groups inside the limit still show their text.
  std::string shallow = "{\\rtf1 ";
  for (int i = 0; i < kMaxDepth - 2; ++i) shallow += '{';
  shallow += "kept";
  for (int i = 0; i < kMaxDepth - 2; ++i) shallow += '}';
  shallow += '}';
  EXPECT_EQ(plain(shallow), "kept");
}

TEST(Rtf, RecognisesRtfByItsOpening) {
  EXPECT_TRUE(LooksLikeRtf("{\\rtf1\\ansi x}"));
  EXPECT_TRUE(LooksLikeRtf("\r\n {\\rtf1"));
  EXPECT_FALSE(LooksLikeRtf("{\\rt"));
  EXPECT_FALSE(LooksLikeRtf("plain {\\rtf1"));
}

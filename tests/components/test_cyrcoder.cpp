#include <gtest/gtest.h>

#include "components/CyrCoder.h"
#include "components/QStrings.h"

namespace {

dbf::ByteString W(const char* utf8) { return QStringToBytes(QString::fromUtf8(utf8), QCodePage::Win1251); }
dbf::ByteString D(const char* utf8) { return QStringToBytes(QString::fromUtf8(utf8), QCodePage::Dos866); }

TCodePage detect(const dbf::ByteString& text, int maxLen = 1024) {
  TCyrCoder c;
  c.setSource(cpISO_28595);  // something the detector must overwrite
  c.setMaxDetectLength(maxLen);
  EXPECT_TRUE(c.DetectCodePage(text));
  return c.Source();
}

}  // namespace

TEST(CyrCoder, ValuesAfterCreation) {
  TCyrCoder c;
  EXPECT_FALSE(c.AutoConvert());
  EXPECT_TRUE(c.AutoDetectEncoding());
  EXPECT_EQ(c.Source(), cpWIN_01251);
  EXPECT_EQ(c.Target(), cpKOI_21866);
  EXPECT_EQ(c.MaxDetectLength(), 1024);
}

TEST(CyrCoder, Names) {
  EXPECT_EQ(TCyrCoder::CodePageName(cpWIN_01251), "WIN-01251");
  EXPECT_EQ(TCyrCoder::CodePageName(cpKOI_21866), "KOI-21866");
  EXPECT_EQ(TCyrCoder::CodePageName(cpDOS_00866), "DOS-00866");
  EXPECT_EQ(TCyrCoder::CodePageName(cpISO_28595), "ISO-28595");
  EXPECT_EQ(TCyrCoder::CodePageName(4), "");
  EXPECT_EQ(TCyrCoder::CodePageName(-1), "");
}

TEST(CyrCoder, NothingToExamineGivesWindows) {
  EXPECT_EQ(detect(""), cpWIN_01251);
  EXPECT_EQ(detect("plain latin text 123"), cpWIN_01251);
  EXPECT_EQ(detect(D("Привет"), 0), cpWIN_01251);
  EXPECT_EQ(detect(D("Привет"), -5), cpWIN_01251);
  // Bytes beyond the limit are never examined.
  EXPECT_EQ(detect(std::string(1024, 'a') + D("Привет мир")), cpWIN_01251);
  EXPECT_EQ(detect(std::string(1023, 'a') + D("П")), cpDOS_00866);
}

TEST(CyrCoder, WorkedExamples) {
  // 866 text beginning with П (0x8F): three pages drop at once, the scan stops.
  EXPECT_EQ(detect(D("Привет")), cpDOS_00866);
  EXPECT_EQ(detect(D("ПРИВЕТ")), cpDOS_00866);
  // Windows-1251 Иванов Иван Иванович: Windows and ISO tie at 15, Windows first.
  EXPECT_EQ(detect(W("Иванов Иван Иванович")), cpWIN_01251);
  // An upper-case 1251 word is lower case in KOI8.
  EXPECT_EQ(detect(W("ТАБЛИЦА")), cpKOI_21866);
  EXPECT_EQ(detect(W("Таблица клиентов банка")), cpWIN_01251);
  // 866 lower-case text: а-п are upper case in ISO, р-я lower case in Windows...
  EXPECT_EQ(detect(D("  записи о договорах  ")), cpDOS_00866);
}

TEST(CyrCoder, DroppedPageWithMostLowerCaseStillWins) {
  // Ten е (0xE5) are lower case in Windows, 866 and ISO. Then 0x8F, a letter
  // of 866 only, drops the other three and ends the scan: Windows, dropped,
  // ties 866 at ten and wins by order.
  dbf::ByteString s(10, static_cast<char>(0xE5));
  s.push_back(static_cast<char>(0x8F));
  EXPECT_EQ(detect(s), cpWIN_01251);
  // Once fewer than two pages are alive nothing more counts.
  dbf::ByteString t;
  t.push_back(static_cast<char>(0x8F));
  t += std::string(20, static_cast<char>(0xC0));
  EXPECT_EQ(detect(t), cpDOS_00866);
}

TEST(CyrCoder, UpperCaseDecidesOnlyWithoutLowerCase) {
  struct Case {
    int byte;
    TCodePage want;
  } cases[] = {
      {0xA8, cpDOS_00866},  // Ё in Windows (upper) but и in 866 (lower): lower case wins
      {0xB3, cpWIN_01251},  // і in Windows (lower), Ё in KOI (upper)
      {0xB2, cpWIN_01251},  // upper case in Windows and ISO only: tie to the first
      {0xB6, cpKOI_21866},  // upper case in KOI and ISO only
      {0xC5, cpKOI_21866},  // Е in Windows and ISO, е in KOI
      {0x98, cpDOS_00866},  // a letter of 866 alone
      {0xF8, cpWIN_01251},  // ш in Windows and ISO (lower), 866 degree sign drops
  };
  for (const auto& c : cases) EXPECT_EQ(detect(std::string(1, static_cast<char>(c.byte))), c.want) << std::hex << c.byte;
}

// The detector says when the text fits another page as well as the one it
// chose, so that a caller with other evidence (a table's mark) can use it.
TEST(CyrCoder, SaysWhenTheTextDoesNotDecide) {
  struct Case {
    const char* what;
    dbf::ByteString text;
    TCodePage source;
    bool decided;
  } cases[] = {
      {"no text", "", cpWIN_01251, false},
      {"Latin only", "Smith", cpWIN_01251, false},
      {"one letter, lower case in 1251, 866 and ISO alike", "\xE2", cpWIN_01251, false},
      {"Windows and ISO tie", W("Иванов Иван Иванович"), cpWIN_01251, false},
      {"Windows and 866 tie at ten", std::string(10, '\xE5') + "\x8F", cpWIN_01251, false},
      {"866 alone", D("Привет"), cpDOS_00866, true},
      {"866 ahead", D("  записи о договорах  "), cpDOS_00866, true},
      {"Windows ahead", W("Таблица клиентов банка"), cpWIN_01251, true},
      {"KOI ahead", W("ТАБЛИЦА"), cpKOI_21866, true},
  };
  TCyrCoder c;
  c.setMaxDetectLength(4096);
  for (const Case& k : cases) {
    EXPECT_TRUE(c.DetectCodePage(k.text)) << k.what;
    EXPECT_EQ(c.Source(), k.source) << k.what;
    EXPECT_EQ(c.Decided(), k.decided) << k.what;
  }
}

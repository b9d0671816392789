// Search and replace without letter case fold through the table's own code
// page: a DOS-page table must not be folded with the Windows page's table.
#include <gtest/gtest.h>

#include <QString>

#include "components/QStrings.h"

namespace {
dbf::ByteString bytes(const char* utf8, QCodePage page) { return QStringToBytes(QString::fromUtf8(utf8), page); }
}  // namespace

TEST(QStringsCodePageFold, EveryByteFoldsLikeItsCharacter) {
  for (QCodePage page : {QCodePage::Dos866, QCodePage::Win1251}) {
    for (int b = 0; b < 256; ++b) {
      const dbf::ByteString one(1, char(b));
      const QString ch = QBytesToString(one, page);
      const QString up = ch.toUpper();
      const bool hasUpper = up != ch && up.size() == 1 && QStringFitsCodePage(up, page) && ch.at(0).isLetter();
      const dbf::ByteString upBytes = hasUpper ? QStringToBytes(up, page) : one;
      // The byte is found by its capital (and only by itself when it has none).
      EXPECT_EQ(QFindSubstrNoCase(one, upBytes, 1, page), 1) << int(page) << " byte " << b;
    }
  }
}

TEST(QStringsCodePageFold, DosPageCases) {
  const auto d = QCodePage::Dos866;
  const struct {
    const char* pattern;
    const char* text;
    int pos;
  } cases[] = {
      {"абв", "xАБВ", 2},
      {"ёжик", "ЁЖИК", 1},
      {"АБВ", "абв", 1},
      {"я", "Я", 1},
      {"р", "Р", 1},
      {"╔", "╚", 0},   // box drawing never folds together
      {"п", "░", 0},   // 0xAF vs 0xB0: neighbours, not a case pair
  };
  for (const auto& c : cases)
    EXPECT_EQ(QFindSubstrNoCase(bytes(c.pattern, d), bytes(c.text, d), 1, d), c.pos) << c.pattern << " in " << c.text;
  EXPECT_EQ(QReplaceAllNoCase(bytes("Абв абв АБВ", d), bytes("абв", d), bytes("x", d), d), "x x x");
  // The Windows-page table folds different bytes: on 866 text it misses.
  EXPECT_EQ(QFindSubstrNoCase(bytes("абв", d), bytes("АБВ", d)), 0);
}

// The header as fourteen hex rows and back: widths, byte order, descriptions,
// and which edited texts may be written.
#include <gtest/gtest.h>

#include "editor/HeaderRows.h"

using orv::HeaderBytes;
using orv::HeaderCellState;

namespace {

HeaderBytes sample() {
  HeaderBytes h{};
  h[0] = 0x83;                                       // Clipper with memo
  h[1] = 124; h[2] = 3; h[3] = 9;                    // 2024-03-09
  h[4] = 0xE8; h[5] = 0x03; h[6] = 0; h[7] = 0;      // 1000 records
  h[8] = 0x61; h[9] = 0x00;                          // header 97
  h[10] = 0x10; h[11] = 0x00;                        // record 16
  h[16] = 0x01; h[17] = 0x02; h[18] = 0x03; h[19] = 0x04; h[27] = 0xAB;
  h[29] = 0xC8;
  h[30] = 0x34; h[31] = 0x12;
  return h;
}

std::array<std::string, orv::kHeaderRows> rowsOf(const HeaderBytes& h) {
  std::array<std::string, orv::kHeaderRows> rows;
  for (int r = 1; r <= orv::kHeaderRows; ++r) rows[size_t(r - 1)] = orv::HeaderRowHex(h, r);
  return rows;
}

}  // namespace

TEST(HeaderRows, HexDecAndDescriptionOfEachRow) {
  const HeaderBytes h = sample();
  const struct { int row; const char* hex; const char* dec; const char* description; } cases[] = {
      {1, "83", "131", "C мемо-полями .dbt"},
      {2, "09", "9", "День последнего обновления таблицы"},
      {3, "03", "3", "Месяц последнего обновления таблицы"},
      {4, "7C", "124", "Год последнего обновления таблицы"},
      {5, "000003E8", "1000", "Количество записей в таблице"},
      {6, "0061", "97", "Размер заголовка в байтах"},
      {7, "0010", "16", "Размер записи в байтах"},
      {9, "00", "0", "Конец транзакции или игнорируется"},
      {10, "00", "0", "Нормальная видимость"},
      // Only the last eight digits count: bytes 16..19 as a little-endian number.
      {11, "AB0000000000000004030201", "67305985", "Использование многопользовательского окружения"},
      {12, "00", "0", "Индекс не используется"},
      {13, "C8", "200", "Кодовая страница 1250 Windows EE"},
      {14, "1234", "4660", "Зарезервировано"},
  };
  for (const auto& c : cases) {
    const std::string hex = orv::HeaderRowHex(h, c.row);
    EXPECT_EQ(hex, c.hex) << c.row;
    EXPECT_EQ(orv::HeaderHexToDec(hex), c.dec) << c.row;
    EXPECT_EQ(orv::HeaderRowDescription(c.row, hex), c.description) << c.row;
  }
}

TEST(HeaderRows, DescriptionsCompareTheTextExactly) {
  EXPECT_EQ(orv::HeaderRowDescription(1, "3"), "Неизвестный тип таблицы");
  EXPECT_EQ(orv::HeaderRowDescription(1, "F5"), "C мемо полем .fmp");
  EXPECT_EQ(orv::HeaderRowDescription(13, "26"), "Кодовая страница 866 DOS Russian");
  EXPECT_EQ(orv::HeaderRowDescription(13, "FF"), "Неизвестный языковой байт");
  EXPECT_EQ(orv::HeaderRowDescription(9, "02"), "Неизвестный байт");
}

// The marks this program writes into its tables, and those other writers
// use, name their code page rather than an unknown byte.
TEST(HeaderRows, CodePageMarksOfTheProgramAndOtherWriters) {
  const std::pair<const char*, const char*> marks[] = {
      {"65", "Кодовая страница 866 DOS Russian"},       {"C9", "Кодовая страница 1251 Windows Russian"},
      {"03", "Кодовая страница 1252 Windows ANSI"},     {"64", "Кодовая страница 852 DOS Eastern European"},
      {"7B", "Кодовая страница 932 Windows Japanese"},  {"96", "Кодовая страница 10007 Macintosh Russian"},
      {"1B", "Кодовая страница 437 DOS USA"},           {"58", "Кодовая страница 1252 Windows ANSI"},
  };
  for (const auto& [hex, text] : marks) EXPECT_EQ(orv::HeaderRowDescription(13, hex), text) << hex;
}

TEST(HeaderRows, EditedCellsAreTakenAtTheirRowsWidth) {
  const struct { int row; const char* text; HeaderCellState state; } cases[] = {
      {5, "000003E8", HeaderCellState::Ok},
      {5, "3E8", HeaderCellState::Ok},        // padded with zeros
      {5, "0000003E8", HeaderCellState::Ok},  // a ninth digit that is a zero
      {5, "1000003E8", HeaderCellState::TooWide},
      {1, "1FF", HeaderCellState::TooWide},   // never cut to FF without a word
      {1, "0FF", HeaderCellState::Ok},
      {6, "ZZ", HeaderCellState::NotHex},
      {6, "", HeaderCellState::NotHex},
      {6, "12 4", HeaderCellState::NotHex},
      {11, "0AB0000000000000004030201", HeaderCellState::Ok},
  };
  for (const auto& c : cases) EXPECT_EQ(orv::CheckHeaderCell(c.row, c.text), c.state) << c.row << " " << c.text;
  EXPECT_EQ(orv::HeaderCellError(6, HeaderCellState::NotHex), "Вы ввели не шестнадцатиричное число!!!");
  EXPECT_NE(orv::HeaderCellError(5, HeaderCellState::TooWide).find("8"), std::string::npos);
}

TEST(HeaderRows, AssemblyIsTheExactInverseAndRefusesBadCells) {
  const HeaderBytes h = sample();
  auto rows = rowsOf(h);
  auto back = orv::AssembleHeader(rows);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, h);

  rows[4] = "3E9";  // short: leading zeros
  rows[1] = "a";    // lower case is a digit too
  back = orv::AssembleHeader(rows);
  ASSERT_TRUE(back);
  EXPECT_EQ((*back)[4], 0xE9);
  EXPECT_EQ((*back)[5], 0x03);
  EXPECT_EQ((*back)[6], 0x00);
  EXPECT_EQ((*back)[3], 0x0A);

  rows[5] = "10061";  // a fifth significant digit cannot be written
  EXPECT_FALSE(orv::AssembleHeader(rows));
  rows[5] = "0061";
  rows[13] = "";
  EXPECT_FALSE(orv::AssembleHeader(rows));
}

TEST(HeaderRows, MergeKeepsTheFilesNewValuesInRowsTheUserLeftAlone) {
  const HeaderBytes shown = sample();
  HeaderBytes edited = shown;
  edited[3] = 0x1F;  // the day, changed by the user
  HeaderBytes current = shown;
  current[4] = 0xEA;  // two records appended meanwhile: 1002
  current[3] = 0x0A;
  const HeaderBytes out = orv::MergeHeader(shown, edited, current);
  EXPECT_EQ(out[3], 0x1F);
  EXPECT_EQ(out[4], 0xEA);
  EXPECT_EQ(out[5], 0x03);
  // A record count the user typed wins over the file's, all four bytes of it.
  edited[4] = 0x00;
  edited[5] = 0x04;
  const HeaderBytes typed = orv::MergeHeader(shown, edited, current);
  EXPECT_EQ(typed[4], 0x00);
  EXPECT_EQ(typed[5], 0x04);
}

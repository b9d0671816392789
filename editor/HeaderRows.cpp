/*
 * Maps the 32 header bytes onto fourteen editable rows and back. rowBytes gives each row its
 * header offsets, most significant byte first; every other function walks those lists.
 * HeaderRowHex and HeaderRowDescription fill the grid, and CheckHeaderCell and HeaderCellError
 * judge each edit. AssembleHeader rebuilds the bytes only when every cell passes. WholeRecordsFor
 * and HeaderRecordCount read the same little-endian fields to warn before a count the file cannot
 * hold, and MergeHeader keeps the file's current bytes for rows the user did not touch.
 */
#include "editor/HeaderRows.h"

#include <vector>

namespace orv {

namespace {

// The header offsets each row shows, most significant first.
const std::vector<int>& rowBytes(int row) {
  // The lists together cover each of the offsets 0 to 31 exactly once, so AssembleHeader and
  // MergeHeader set every byte. Row 5 shows offsets 7 down to 4, the same bytes HeaderRecordCount
  // reads; row 11 shows the twelve bytes 27 down to 16.
  static const std::array<std::vector<int>, kHeaderRows> rows = {{
      {0},
      {3},
      {2},
      {1},
      {7, 6, 5, 4},
      {9, 8},
      {11, 10},
      {13, 12},
      {14},
      {15},
      {27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16},
      {28},
      {29},
      {31, 30},
  }};
  static const std::vector<int> none;
  // A row outside 1..14 gets no bytes: zero digits, an empty hex text and no offsets.
  if (row < 1 || row > kHeaderRows) return none;
  return rows[static_cast<size_t>(row - 1)];
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Assumes a hex digit; each caller checks the whole text with allHex first.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool allHex(const std::string& s) {
  // An empty cell is therefore NotHex, not a zero.
  if (s.empty()) return false;
  for (char c : s)
    if (!isHexDigit(c)) return false;
  return true;
}

}  // namespace

// Example: row 5 shows four bytes and so takes 8 digits.
int HeaderRowDigits(int row) { return static_cast<int>(rowBytes(row).size()) * 2; }

std::string HeaderRowHex(const HeaderBytes& header, int row) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (int offset : rowBytes(row)) {
    // Example: a record count of 1000 is stored as E8 03 00 00 at offsets 4..7 and shows as
    // "000003E8".
    out += digits[header[static_cast<size_t>(offset)] >> 4];
    out += digits[header[static_cast<size_t>(offset)] & 0x0F];
  }
  return out;
}

std::string HeaderHexToDec(const std::string& hex) {
  if (!allHex(hex)) return "0";
  uint32_t v = 0;
  // Digits beyond the eighth push the high bits out: "1FFFFFFFF" gives "4294967295".
  for (char c : hex) v = (v << 4) | static_cast<uint32_t>(hexValue(c));
  return std::to_string(v);
}

std::string HeaderRowDescription(int row, const std::string& hex) {
  // Comparison is exact, so a lower-case "b3" is not matched and falls through to `other`.
  auto pick = [&hex](std::initializer_list<std::pair<const char*, const char*>> rules, const char* other) {
    for (const auto& r : rules)
      if (hex == r.first) return std::string(r.second);
    return std::string(other);
  };
  switch (row) {
    case 1:
      // Row 1 is the byte at offset 0.
      return pick({{"03", "Простая таблица"},
                   {"04", "Простая таблица"},
                   {"05", "Простая таблица"},
                   {"43", "C мемо-полем .dbv"},
                   {"B3", "C мемо-полями .dbv .dbt"},
                   {"83", "C мемо-полями .dbt"},
                   {"8B", "C мемо-полем .dbt формат dBaseIV"},
                   {"8E", "SQL-таблица"},
                   {"F5", "C мемо полем .fmp"}},
                  "Неизвестный тип таблицы");
    case 2: return "День последнего обновления таблицы";
    case 3: return "Месяц последнего обновления таблицы";
    case 4: return "Год последнего обновления таблицы";
    case 5: return "Количество записей в таблице";
    case 6: return "Размер заголовка в байтах";
    case 7: return "Размер записи в байтах";
    case 8: return "Зарезервировано";
    case 9:
      return pick({{"00", "Конец транзакции или игнорируется"}, {"01", "Начало транзакции или игнорируется"}},
                  "Неизвестный байт");
    case 10: return pick({{"01", "Закодировано"}, {"00", "Нормальная видимость"}}, "Неизвестный байт");
    case 11: return "Использование многопользовательского окружения";
    case 12: return pick({{"00", "Индекс не используется"}, {"01", "Индекс используется"}}, "Неизвестный байт");
    // Several marks share one description, so the table is searched in order and the first exact
    // match wins.
    case 13:
      // The marks this program writes (65 for DOS text, C9 for Windows
      // text), those of the other xBase writers (Visual FoxPro's code-page
      // identifiers, the dBase language drivers): each names its code page.
      return pick({{"01", "Кодовая страница 437 DOS USA"},
                   {"02", "Кодовая страница 850 DOS Multilang"},
                   {"26", "Кодовая страница 866 DOS Russian"},
                   {"57", "Кодовая страница 1251 Windows ANSI"},
                   {"C8", "Кодовая страница 1250 Windows EE"},
                   {"00", "Кодовая страница игнорируется"},
                   {"65", "Кодовая страница 866 DOS Russian"},
                   {"C9", "Кодовая страница 1251 Windows Russian"},
                   {"03", "Кодовая страница 1252 Windows ANSI"},
                   {"04", "Кодовая страница 10000 Macintosh"},
                   {"64", "Кодовая страница 852 DOS Eastern European"},
                   {"66", "Кодовая страница 865 DOS Nordic"},
                   {"67", "Кодовая страница 861 DOS Icelandic"},
                   {"68", "Кодовая страница 895 DOS Kamenicky (Czech)"},
                   {"69", "Кодовая страница 620 DOS Mazovia (Polish)"},
                   {"6A", "Кодовая страница 737 DOS Greek"},
                   {"6B", "Кодовая страница 857 DOS Turkish"},
                   {"78", "Кодовая страница 950 Windows Traditional Chinese"},
                   {"79", "Кодовая страница 949 Windows Korean"},
                   {"7A", "Кодовая страница 936 Windows Simplified Chinese"},
                   {"7B", "Кодовая страница 932 Windows Japanese"},
                   {"7C", "Кодовая страница 874 Windows Thai"},
                   {"7D", "Кодовая страница 1255 Windows Hebrew"},
                   {"7E", "Кодовая страница 1256 Windows Arabic"},
                   {"96", "Кодовая страница 10007 Macintosh Russian"},
                   {"97", "Кодовая страница 10029 Macintosh EE"},
                   {"98", "Кодовая страница 10006 Macintosh Greek"},
                   {"CA", "Кодовая страница 1254 Windows Turkish"},
                   {"CB", "Кодовая страница 1253 Windows Greek"},
                   {"1B", "Кодовая страница 437 DOS USA"},
                   {"37", "Кодовая страница 850 DOS Multilang"},
                   {"58", "Кодовая страница 1252 Windows ANSI"},
                   {"59", "Кодовая страница 1252 Windows ANSI"},
                   {"13", "Кодовая страница 932 Japanese"},
                   {"1F", "Кодовая страница 852 DOS Eastern European"},
                   {"22", "Кодовая страница 852 DOS Eastern European"},
                   {"23", "Кодовая страница 852 DOS Eastern European"},
                   {"40", "Кодовая страница 852 DOS Eastern European"},
                   {"24", "Кодовая страница 860 DOS Portuguese"},
                   {"25", "Кодовая страница 850 DOS Multilang"},
                   {"4D", "Кодовая страница 936 Simplified Chinese"},
                   {"4E", "Кодовая страница 949 Korean"},
                   {"4F", "Кодовая страница 950 Traditional Chinese"},
                   {"50", "Кодовая страница 874 Thai"}},
                  "Неизвестный языковой байт");
    case 14: return "Зарезервировано";
    default: return std::string();
  }
}

HeaderCellState CheckHeaderCell(int row, const std::string& hex) {
  if (!allHex(hex)) return HeaderCellState::NotHex;
  const size_t width = static_cast<size_t>(HeaderRowDigits(row));
  // Only digits to the left of the row's width are checked. For row 2, with 2 digits, "0005" is Ok
  // and "0105" is TooWide.
  if (hex.size() > width) {
    for (size_t i = 0; i < hex.size() - width; ++i)
      if (hex[i] != '0') return HeaderCellState::TooWide;
  }
  return HeaderCellState::Ok;
}

std::string HeaderCellError(int row, HeaderCellState state) {
  if (state == HeaderCellState::NotHex) return "Вы ввели не шестнадцатиричное число!!!";
  if (state == HeaderCellState::TooWide)
    return "Число не помещается в поле: не больше " + std::to_string(HeaderRowDigits(row)) + " цифр!!!";
  return std::string();
}

// Rows are processed in order and the first bad cell gives nullopt, so no partial header is ever
// returned.
std::optional<HeaderBytes> AssembleHeader(const std::array<std::string, kHeaderRows>& hex) {
  HeaderBytes out{};
  for (int row = 1; row <= kHeaderRows; ++row) {
    const std::string& text = hex[static_cast<size_t>(row - 1)];
    if (CheckHeaderCell(row, text) != HeaderCellState::Ok) return std::nullopt;
    const size_t width = static_cast<size_t>(HeaderRowDigits(row));
    // Exactly the row's width: leading zeros added or dropped.
    std::string digits = text.size() >= width ? text.substr(text.size() - width) : std::string(width - text.size(), '0') + text;
    const std::vector<int>& offsets = rowBytes(row);
    // Digit pairs go to the row's offsets in list order, so "000003E8" puts 00 at offsets 7, 6 and
    // 5 and E8 at offset 4.
    for (size_t i = 0; i < offsets.size(); ++i)
      out[static_cast<size_t>(offsets[i])] =
          static_cast<uint8_t>(hexValue(digits[2 * i]) * 16 + hexValue(digits[2 * i + 1]));
  }
  return out;
}

std::optional<uint64_t> WholeRecordsFor(const HeaderBytes& h, uint64_t fileSize) {
  // Header size comes from offsets 8..9 and record size from 10..11, both little-endian.
  const uint64_t headerSize = uint64_t(h[8]) | (uint64_t(h[9]) << 8);
  const uint64_t recordSize = uint64_t(h[10]) | (uint64_t(h[11]) << 8);
  if (recordSize == 0 || headerSize > fileSize) return std::nullopt;
  // Integer division drops a trailing partial record. Example: header 97, record 50 and file 5097
  // bytes give 100.
  return (fileSize - headerSize) / recordSize;
}

uint32_t HeaderRecordCount(const HeaderBytes& h) {
  return uint32_t(h[4]) | (uint32_t(h[5]) << 8) | (uint32_t(h[6]) << 16) | (uint32_t(h[7]) << 24);
}

std::string CountBeyondFileWarning(uint64_t wholeRecords, uint32_t count) {
  return "Целых записей в файле: " + std::to_string(wholeRecords) +
         ", а в заголовок будет записано количество записей " + std::to_string(count) +
         ". С таким заголовком таблица откроется только для чтения, пока количество записей не будет "
         "исправлено.\n\nЗаписать заголовок?";
}

HeaderBytes MergeHeader(const HeaderBytes& shown, const HeaderBytes& edited, const HeaderBytes& current) {
  HeaderBytes out = edited;
  for (int row = 1; row <= kHeaderRows; ++row) {
    const std::vector<int>& offsets = rowBytes(row);
    bool changed = false;
    // A row counts as changed if any one of its bytes differs from what was shown.
    for (int o : offsets) changed = changed || edited[static_cast<size_t>(o)] != shown[static_cast<size_t>(o)];
    // Example: the dialog showed a count of 100, the user left row 5 alone, and the file now holds
    // 102; the merged header keeps 102. A changed row keeps every one of its edited bytes.
    if (!changed)
      for (int o : offsets) out[static_cast<size_t>(o)] = current[static_cast<size_t>(o)];
  }
  return out;
}

}  // namespace orv

// The XLS reader without Qt: cells of every kind as the spreadsheet shows
// them, shared strings and formula texts continued over further records,
// dates by their cell's format in both calendars, Excel 5.0 workbooks in
// their code page, the three shapes of compound document, and every kind of
// damage refused with its own message, never read past.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/Xls.h"
#include "xls_build.h"

using namespace xlstest;
using orv::xls::DateKind;
using orv::xls::Workbook;
using orv::xls::XlsError;

namespace {

using Rows = std::vector<std::pair<uint32_t, std::vector<std::string>>>;

Rows rowsOf(const orv::xls::Sheet& s) {
  Rows out;
  size_t cursor = 0;
  uint32_t row = 0;
  std::vector<std::string> cells;
  while (s.nextRow(cursor, row, cells)) out.emplace_back(row, cells);
  return out;
}

// Record-numbers of an RK value: an integer, or the top 30 bits of a double,
// either of them divided by 100 when asked.
uint32_t rkInt(int32_t v, bool hundredths = false) { return (uint32_t(v) << 2) | 2u | (hundredths ? 1u : 0u); }
uint32_t rkDouble(double d, bool hundredths = false) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  return uint32_t(u >> 32) | (hundredths ? 1u : 0u);
}

// A workbook with a cell of every kind the reader knows, and what it gives.
Book everyKind(Rows& want) {
  Book b;
  b.formats = {{164, "dd.mm.yyyy"},          {165, "[h]:mm:ss"},   {166, "0.00\" d\""},
               {167, "yyyy-mm-dd hh:mm:ss"}, {168, "mm:ss"},       {169, "#,##0.00\\ [$руб.-419]"}};
  for (uint32_t f : {14u, 22u, 20u, 164u, 165u, 166u, 167u, 168u, 169u}) b.xfFormats.push_back(f);  // XF 16..24
  b.sst = {"NAME", "Жёлудь", ""};
  std::string c = dimensions(65535, 200);  // the size a sheet claims is not what it holds
  c += labelSst(0, 0, 0) + label(0, 1, "Ёжик") + label(0, 2, "café") + labelSst(0, 3, 1);
  c += number(1, 0, 1234567890123456.0) + number(1, 1, 0.1) + number(1, 2, -45.1) + number(1, 3, 1e21);
  c += rk(2, 0, rkInt(42)) + rk(2, 1, rkInt(12345, true)) + rk(2, 2, rkDouble(1.5)) + rk(2, 3, rkDouble(1.5, true)) +
       rk(2, 4, rkInt(-7));
  c += rec(0x00BD, u16(3) + u16(1) + u16(15) + u32(rkInt(1)) + u16(15) + u32(rkInt(2)) + u16(19) + u32(rkInt(45351)) +
                       u16(3));
  c += boolErr(4, 0, 1, false) + boolErr(4, 1, 0, false) + boolErr(4, 2, 0x07, true);
  c += formula(5, 0, f64(2.5)) + formula(5, 1, special(0)) + rec(0x0207, str16("итог")) + formula(5, 2, special(1, 1)) +
       formula(5, 3, special(2, 0x2A)) + formula(5, 4, special(3));
  // Row 6 holds nothing a cell can show: formatted blanks and empty texts.
  c += blank(6, 0) + rec(0x00BE, at(6, 1, 15) + u16(15) + u16(2)) + label(6, 3, "") + labelSst(6, 4, 2);
  c += number(7, 0, 45351, 16) + number(7, 1, 45351.5, 16) + number(7, 2, 45351, 17) + number(7, 3, 0.75, 18) +
       number(7, 4, 1.25, 20) + number(7, 5, 3, 21) + number(7, 6, 45351 + 1.0 / 86400, 22) +
       number(7, 7, 60.0 / 86400, 23) + number(7, 8, 1234.5, 24);
  // Written twice: the later one stands.
  c += number(9, 0, 1) + label(9, 0, "второе");
  b.sheets = {{"Данные", c}};
  want = {
      {0, {"NAME", "Ёжик", "café", "Жёлудь", "", "", "", "", ""}},
      {1, {"1234567890123456", "0.1", "-45.1", "1e+21", "", "", "", "", ""}},
      {2, {"42", "123.45", "1.5", "0.015", "-7", "", "", "", ""}},
      {3, {"", "1", "2", "2024-02-29", "", "", "", "", ""}},
      {4, {"TRUE", "FALSE", "#DIV/0!", "", "", "", "", "", ""}},
      {5, {"2.5", "итог", "TRUE", "#N/A", "", "", "", "", ""}},
      {7, {"2024-02-29", "2024-02-29 12:00:00", "2024-02-29 00:00:00", "18:00:00", "30:00:00", "3",
           "2024-02-29 00:00:01", "00:01:00", "1234.5"}},
      {9, {"второе", "", "", "", "", "", "", "", ""}},
  };
  return b;
}

// Fills the globals past 4096 bytes, so the stream leaves the mini stream.
std::string padding() { return rec(0x00EB, std::string(4200, '\0')); }

std::string reason(const std::function<void()>& f) {
  try {
    f();
  } catch (const XlsError& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace

TEST(XlsReader, CellsOfEveryKindComeAsTheSpreadsheetShowsThem) {
  Rows want;
  Book b = everyKind(want);
  const std::string small = b.stream();
  b.extraGlobals = padding();
  const std::string big = b.stream();
  ASSERT_LT(small.size(), 4096u);
  struct Case {
    const char* what;
    std::string file;
  } const cases[] = {
      {"mini stream", compound(small)},
      {"512-byte sectors", compound(big)},
      {"4096-byte sectors", compound(big, "Workbook", 12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Workbook book(c.file);
    ASSERT_EQ(book.sheetNames(), std::vector<std::string>{"Данные"});
    const orv::xls::Sheet sheet = book.sheet(0);
    EXPECT_EQ(sheet.width(), 9u);
    EXPECT_EQ(rowsOf(sheet), want);
  }
}

TEST(XlsReader, SharedStringsRunOnOverContinueRecords) {
  Book b;
  std::string latinText, cyr;
  for (int i = 0; i < 5000; ++i) latinText += char('a' + i % 26);
  for (int i = 0; i < 3000; ++i) cyr += i % 2 ? "ж" : "Ё";
  b.sst = {"x", latinText, cyr, "", "хвост"};
  b.sheets = {{"S", labelSst(0, 0, 1) + labelSst(1, 0, 2) + labelSst(2, 0, 4) + labelSst(3, 0, 0)}};
  const Rows want = {{0, {latinText}}, {1, {cyr}}, {2, {"хвост"}}, {3, {"x"}}};
  // Record sizes that put the breaks in every place: inside the
  // characters, right after a string's flags, between two strings.
  for (size_t part : {12u, 13u, 14u, 15u, 16u, 17u, 101u, 8224u}) {
    SCOPED_TRACE(part);
    b.sstPart = part;
    EXPECT_EQ(rowsOf(Workbook::fromStream(b.stream()).sheet(0)), want);
  }

  // A string that changes width where it runs on: the new record's first
  // byte says so. Formatting runs and phonetic data run on without it.
  Book raw;
  raw.sheets = {{"S", labelSst(0, 0, 0) + labelSst(0, 1, 1) + labelSst(0, 2, 2) + labelSst(0, 3, 3)}};
  const std::string sst = u32(4) + u32(4) + u16(6) + u8(0) + "abc";
  const std::string cont1 = u8(1) + chars(wide("Жук"), true) + u16(4) + u8(1) + chars(wide("Щу"), true);
  const std::string cont2 = u8(0) + "ka" + u16(2) + u8(0x0C) + u16(2) + u32(3) + "ok" + u16(0) + u16(5);
  const std::string cont3 = u32(0) + std::string(3, 'P') + u16(1) + u8(0) + "z";
  raw.extraGlobals = rec(0x00FC, sst) + rec(0x003C, cont1) + rec(0x003C, cont2) + rec(0x003C, cont3);
  EXPECT_EQ(rowsOf(Workbook::fromStream(raw.stream()).sheet(0)), (Rows{{0, {"abcЖук", "Щуka", "ok", "z"}}}));
}

TEST(XlsReader, FormulaTextRunsOnOverContinueRecords) {
  // A formula's text of 20,000 letters: its STRING record and four CONTINUE
  // records, each of them starting with the width of what follows.
  std::string text;
  for (int i = 0; i < 20000; ++i) text += i % 3 ? "я" : "Z";
  const std::u16string w = wide(text);
  std::string records = rec(0x0207, u16(uint32_t(w.size())) + u8(1) + chars(w.substr(0, 4000), true));
  for (size_t from = 4000; from < w.size(); from += 4000) records += rec(0x003C, u8(1) + chars(w.substr(from, 4000), true));
  Book b;
  b.sheets = {{"S", formula(0, 0, special(0)) + rec(0x04BC, std::string(10, '\0')) + records + number(1, 0, 7)}};
  EXPECT_EQ(rowsOf(Workbook::fromStream(b.stream()).sheet(0)), (Rows{{0, {text}}, {1, {"7"}}}));
}

TEST(XlsReader, NumbersDatesAndFormats) {
  // The shortest text that reads back as the same double.
  const std::pair<double, const char*> numbers[] = {
      {1234567890123456.0, "1234567890123456"}, {0.1, "0.1"},         {0.3000000000000001, "0.3000000000000001"},
      {-1520.5, "-1520.5"},                     {-0.0, "0"},          {1e20, "100000000000000000000"},
      {1e21, "1e+21"},                          {1.5e-7, "0.00000015"}, {1e-8, "1e-08"},
      {9007199254740993.0, "9007199254740992"}, {123456789012345678.0, "123456789012345680"},
      {1234567.891234567, "1234567.891234567"},
  };
  for (const auto& [v, text] : numbers) {
    EXPECT_EQ(orv::xls::numberText(v), text);
    EXPECT_EQ(std::strtod(orv::xls::numberText(v).c_str(), nullptr), v) << text;
  }
  // The last bit of a calculation's rounding is not a digit of the value: the
  // spreadsheet shows these as their 15 digits, and a field of two decimals
  // takes them.
  const std::pair<double, const char*> rounded[] = {
      {0.1 + 0.2, "0.3"}, {1.1 * 1.1, "1.21"}, {-(0.7 + 0.1), "-0.8"}, {100.0 * 1.1, "110"},
  };
  for (const auto& [v, text] : rounded) EXPECT_EQ(orv::xls::numberText(v), text) << v;

  const std::pair<const char*, DateKind> formats[] = {
      {"General", DateKind::None},        {"0.00", DateKind::None},          {"0.00E+00", DateKind::None},
      {"dd.mm.yyyy", DateKind::Date},     {"DD.MM.YYYY", DateKind::Date},    {"mmm-yy", DateKind::Date},
      {"mm", DateKind::Date},             {"h:mm", DateKind::Time},          {"mm:ss", DateKind::Time},
      {"[h]:mm:ss", DateKind::Elapsed},      {"h:mm AM/PM", DateKind::Time},    {"m/d/yy h:mm", DateKind::DateTime},
      {"dd.mm.yyyy hh:mm:ss", DateKind::DateTime}, {"0\" d\"", DateKind::None}, {"0\\d", DateKind::None},
      {"[$-419]dd mmmm yyyy", DateKind::Date}, {"#,##0.00 [$руб.-419]", DateKind::None},
      {"\"TRUE\";\"TRUE\";\"FALSE\"", DateKind::None}, {"0;[Red]dd", DateKind::None},
  };
  for (const auto& [code, kind] : formats) EXPECT_EQ(orv::xls::dateKindOf(code), kind) << code;

  struct DateCase {
    double serial;
    DateKind kind;
    bool base1904;
    const char* text;
  } const dates[] = {
      {1, DateKind::Date, false, "1900-01-01"},        {59, DateKind::Date, false, "1900-02-28"},
      {60, DateKind::Date, false, "1900-02-29"},       {61, DateKind::Date, false, "1900-03-01"},
      {45351, DateKind::Date, false, "2024-02-29"},    {45351.25, DateKind::Date, false, "2024-02-29 06:00:00"},
      {45351.9999999, DateKind::Date, false, "2024-03-01"}, {2958465, DateKind::Date, false, "9999-12-31"},
      {0, DateKind::Date, false, "0"},                 {0.5, DateKind::DateTime, false, "12:00:00"},
      {-1, DateKind::Date, false, "-1"},               {3e6, DateKind::Date, false, "3000000"},
      {0, DateKind::Date, true, "1904-01-01"},         {43889, DateKind::DateTime, true, "2024-02-29 00:00:00"},
      {0.5, DateKind::Time, false, "12:00:00"},        {2.5, DateKind::Elapsed, false, "60:00:00"},
      // A date and time shown by a time-of-day format is that time of day.
      {43831.5, DateKind::Time, false, "12:00:00"},    {0.25, DateKind::Elapsed, false, "06:00:00"},
  };
  for (const DateCase& d : dates)
    EXPECT_EQ(orv::xls::dateText(d.serial, d.kind, d.base1904), d.text) << d.serial << (d.base1904 ? " 1904" : "");

  // The workbook's calendar comes from its DATEMODE record.
  Book b;
  b.base1904 = true;
  b.xfFormats.push_back(14);
  b.sheets = {{"S", number(0, 0, 43889, 16)}};
  EXPECT_EQ(rowsOf(Workbook::fromStream(b.stream()).sheet(0)), (Rows{{0, {"2024-02-29"}}}));
}

TEST(XlsReader, ExcelFiveWorkbooksInTheirCodePage) {
  Book b;
  b.biff8 = false;  // code page 1251
  b.formats = {{164, "dd.mm.yyyy"}};
  b.xfFormats.push_back(164);
  const std::string cyr = "\xC6\xF3\xEA \xA8\xEB\xEA\xE0";  // "Жук Ёлка"
  b.sheets = {{"\xCB\xE8\xF1\xF2", rec(0x0204, at(0, 0, 15) + u16(uint32_t(cyr.size())) + cyr) + number(0, 1, 45351, 16) +
                                      formula(0, 2, special(0)) + rec(0x0207, u16(3) + "abc") + rk(1, 0, rkInt(5))}};
  const Workbook book(compound(b.stream(), "Book"));
  EXPECT_EQ(book.sheetNames(), std::vector<std::string>{"Лист"});
  EXPECT_EQ(rowsOf(book.sheet(0)), (Rows{{0, {"Жук Ёлка", "2024-02-29", "abc"}}, {1, {"5", "", ""}}}));
}

// Each kind of damage, in the container or in the workbook, is refused
// with a message that names it.
TEST(XlsReader, DamageIsRefusedWithItsReason) {
  Book b;
  b.sst = {"имя", "Ёжик"};
  b.extraGlobals = padding();
  std::string cells;
  for (uint32_t r = 0; r < 300; ++r) cells += labelSst(r, 0, r % 2) + number(r, 1, r);
  b.sheets = {{"S", cells}};
  const std::string stream = b.stream();
  Layout l;
  const std::string good = compound(stream, "Workbook", 9, &l);
  const size_t sheetAt = sheetStart(stream);
  ASSERT_NE(sheetAt, std::string::npos);
  auto fat = [&](std::string& f, uint32_t sector, uint32_t v) { put32(f, l.fatAt + 4 * sector, v); };
  auto file = [&](const std::function<void(std::string&)>& damage) {
    std::string f = good;
    damage(f);
    return f;
  };
  auto inStream = [&](const std::function<void(std::string&)>& damage) {
    std::string s = stream;
    damage(s);
    return compound(s);
  };
  const size_t sstAt = stream.find(u16(0x00FC) + u16(4 + 4 + 3 + 6 + 3 + 8));
  ASSERT_NE(sstAt, std::string::npos);
  const size_t sheetRecordAt = stream.find(u16(0x0085) + u16(9));
  ASSERT_NE(sheetRecordAt, std::string::npos);
  const uint32_t spare = uint32_t(good.size() / 512) + 5;  // a sector of the zeros added below
  std::string zip = "PK\x03\x04";
  zip += std::string(200, 'x') + "[Content_Types].xml";
  struct Case {
    const char* kind;
    std::string bytes;
    const char* reason;
  } const cases[] = {
      {"not a workbook", "Имя;Сумма\nx;1\n", "это не книга XLS"},
      {"an XLSX package", zip, "XLSX не поддерживается"},
      {"shorter than its header", good.substr(0, 300), "короче своего заголовка"},
      {"wrong sector size", file([](std::string& f) { f[30] = 10; }), "неверный размер сектора"},
      {"allocation table beyond the file", file([&](std::string& f) { put32(f, 76, 0x00FFFFF0); }),
       "сектор таблицы размещения 16777200 за концом файла"},
      {"more allocation sectors than the file has", file([](std::string& f) { put32(f, 44, 0x10000000); }),
       "неверное число секторов таблицы размещения"},
      {"continuation list of the table in a ring", file([&](std::string& f) {
         // More table sectors than the header and one continuation sector list.
         f.append(512 * 300, '\0');
         put32(f, 44, 240);
         put32(f, 68, spare);
         put32(f, 72, 2);
         put32(f, l.sectorOffset(spare) + 508, spare);
       }),
       "список секторов таблицы размещения"},
      {"sector number beyond the table", file([&](std::string& f) { fat(f, 2, 0x00123456); }),
       "ведёт в сектор 1193046 за пределами таблицы размещения"},
      {"sector chain in a ring", file([&](std::string& f) { fat(f, 3, 1); }), "замкнута в кольцо"},
      {"chain shorter than the stream", file([&](std::string& f) { fat(f, 3, 0xFFFFFFFE); }),
       "короче заявленного размера"},
      {"stream larger than the file", file([&](std::string& f) { put32(f, l.dirAt + 128 + 120, 0x7FFFFFF0); }),
       "больше самого файла"},
      {"directory beyond the file", file([](std::string& f) { put32(f, 48, 0x7FFFFF00); }), "каталога"},
      {"directory entries in a ring", file([&](std::string& f) {
         put32(f, l.dirAt + 128 + 68, 1);
         f.replace(l.dirAt + 128, 2, u16('X'));  // not the workbook: the search goes on
       }),
       "записи каталога замкнуты в кольцо"},
      {"directory link beyond it", file([&](std::string& f) { put32(f, l.dirAt + 76, 5000); }), "за своими пределами"},
      {"no workbook stream", file([&](std::string& f) { f.replace(l.dirAt + 128, 2, u16('X')); }), "в файле нет книги"},
      {"small stream beyond its area", [&] {
         Book tiny;
         tiny.sheets = {{"S", number(0, 0, 1)}};
         Layout tl;
         std::string f = compound(tiny.stream(), "Workbook", 9, &tl);
         put32(f, tl.dirAt + 120, 64);  // the area of small streams holds fewer sectors than the chain names
         return f;
       }(),
       "за концом области малых потоков"},
      {"record longer than the stream", inStream([&](std::string& s) { s.resize(sheetAt + 30); }),
       "длиннее потока книги"},
      {"globals without their end", compound(stream.substr(0, sstAt)), "общая часть книги обрывается"},
      {"shared strings fewer than counted", inStream([&](std::string& s) { put32(s, sstAt + 8, 0x00FFFFFF); }),
       "в таблице строк 2 строк, а заявлено 16777215"},
      {"string longer than its record", inStream([&](std::string& s) { s.replace(sstAt + 12, 2, u16(0xFFF0)); }),
       "строка длиннее своей записи"},
      {"cell naming a shared string beyond the table",
       inStream([&](std::string& s) { put32(s, sheetAt + 20 + 10, 7); }), "ссылается на строку 8"},
      {"sheet cut before its end", inStream([&](std::string& s) { s.resize(s.size() - 4); }),
       "лист «S» обрывается до своего конца"},
      {"sheet starting beyond the stream", inStream([&](std::string& s) { put32(s, sheetRecordAt + 4, 0x00FFFFFF); }),
       "начинается за концом книги"},
      {"sheet not where it is said to start",
       inStream([&](std::string& s) { put32(s, sheetRecordAt + 4, uint32_t(sheetAt + 4)); }),
       "не начинается там, где указано"},
      {"cell record cut short", inStream([&](std::string& s) { s.replace(sheetAt + 20, 4, u16(0x00FD) + u16(6)); }),
       "короче положенного"},
      {"cells beyond the last column", inStream([&](std::string& s) { s.replace(sheetAt + 20 + 6, 2, u16(300)); }),
       "за пределами листа «S» (столбец 301)"},
      {"multiple cells of a wrong length", [&] {
         Book m;
         m.sheets = {{"S", rec(0x00BD, u16(0) + u16(0) + u16(15) + u32(rkInt(1)) + u16(5))}};
         return compound(m.stream());
       }(),
       "неверной длины"},
      {"formula without its text", [&] {
         Book m;
         m.sheets = {{"S", formula(0, 0, special(0)) + number(1, 0, 1)}};
         return compound(m.stream());
       }(),
       "нет её текста"},
      {"wide letter split between records", [&] {
         Book m;
         m.extraGlobals = rec(0x00FC, u32(1) + u32(1) + u16(2) + u8(1) + "\x16") + rec(0x003C, u8(1) + "\x04\x16\x04");
         m.sheets = {{"S", labelSst(0, 0, 0)}};
         return compound(m.stream());
       }(),
       "разрезан"},
      {"password protected", [&] {
         Book m;
         m.extraGlobals = rec(0x002F, u16(1) + std::string(52, '\0'));
         m.sheets = {{"S", number(0, 0, 1)}};
         return compound(m.stream());
       }(),
       "защищена паролем"},
      {"a version before Excel 5.0", inStream([](std::string& s) { s.replace(4, 2, u16(0x0400)); }), "версии Excel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string why = reason([&] { (void)Workbook(c.bytes).sheet(0); });
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
}

TEST(XlsReader, ASheetCutShortIsNeverTakenForAShorterOne) {
  // Wherever the stream of a 300-row sheet ends early (the container whole
  // around it), or the file itself does, the workbook is refused.
  Book b;
  std::string cells;
  for (uint32_t r = 0; r < 300; ++r) cells += label(r, 0, "строка " + std::to_string(r)) + number(r, 1, r);
  b.sheets = {{"S", cells}};
  const std::string stream = b.stream();
  const size_t sheetAt = sheetStart(stream);
  ASSERT_NE(sheetAt, std::string::npos);
  ASSERT_EQ(rowsOf(Workbook::fromStream(stream).sheet(0)).size(), 300u);
  int refused = 0;
  for (size_t cut = sheetAt + 1; cut < stream.size(); cut += (stream.size() - sheetAt) / 100 + 1) {
    SCOPED_TRACE(cut);
    const std::string why = reason([&] { (void)Workbook(compound(stream.substr(0, cut))).sheet(0); });
    EXPECT_TRUE(why.find("обрывается") != std::string::npos || why.find("длиннее потока") != std::string::npos ||
                why.find("обрезана") != std::string::npos)
        << why;
    ++refused;
  }
  EXPECT_GE(refused, 100);
  const std::string file = compound(stream);
  for (size_t cut = 0; cut < file.size(); cut += 97) {
    SCOPED_TRACE(cut);
    EXPECT_NE(reason([&] { (void)Workbook(file.substr(0, cut)).sheet(0); }), "(no error)");
  }
}

namespace {

// Where each record of a workbook stream's part begins, from its BOF at
// `from` to its EOF.
std::vector<size_t> recordsOf(const std::string& stream, size_t from) {
  std::vector<size_t> out;
  for (size_t at = from; at + 4 <= stream.size();) {
    out.push_back(at);
    const uint32_t type = uint8_t(stream[at]) | (uint32_t(uint8_t(stream[at + 1])) << 8);
    at += 4 + (uint8_t(stream[at + 2]) | (uint32_t(uint8_t(stream[at + 3])) << 8));
    if (type == 0x000A) break;
  }
  return out;
}

// 300 rows of a name, a number and a logical, laid out as this program's
// export lays them (a shared string, numbers, a logical, a shared string)
// or as a spreadsheet program does (shared strings, several numbers in one
// record, a logical of nine bytes, a shared string).
Book threeHundredRows(bool spreadsheet, const std::string& before = {}) {
  Book b;
  b.sst = {"Иванов", "Петров"};
  std::string c = before;
  for (uint32_t r = 0; r < 300; ++r) {
    if (spreadsheet) {
      c += labelSst(r, 0, r % 2) + labelSst(r, 1, 1 - r % 2) +
           rec(0x00BD, u16(r) + u16(2) + u16(15) + u32(rkInt(int32_t(r))) + u16(15) + u32(rkInt(7)) + u16(3)) +
           rec(0x0205, at(r, 4, 15) + u8(r % 2) + u8(0) + u8(0)) + labelSst(r, 5, 0);
    } else {
      c += labelSst(r, 0, r % 2) + number(r, 1, r + 0.5) + number(r, 2, 7) + boolErr(r, 3, r % 2, false) +
           labelSst(r, 4, 1);
    }
  }
  b.sheets = {{"S", c}};
  return b;
}

// The record of row `row` (0-based) of type `type` in the sheet that starts
// at sheetAt; the last one of the row when there are several.
size_t recordOfRow(const std::string& stream, size_t sheetAt, uint32_t row, uint16_t type) {
  size_t found = std::string::npos;
  for (size_t at : recordsOf(stream, sheetAt)) {
    const uint32_t t = uint8_t(stream[at]) | (uint32_t(uint8_t(stream[at + 1])) << 8);
    if (t != type || at + 6 > stream.size()) continue;  // the end mark has no row
    const uint32_t r = uint8_t(stream[at + 4]) | (uint32_t(uint8_t(stream[at + 5])) << 8);
    if (r == row) found = at;
  }
  return found;
}

}  // namespace

// A record length gone wrong puts the reader in the middle of other
// records, whose bytes it would take for an end of sheet with data, for
// records after it, or for cells outside the sheet's rows: each of these
// is refused, never given as a sheet with rows missing.
TEST(XlsReader, ARecordLengthGoneWrongIsRefusedNotReadShort) {
  Book formulas;
  formulas.sst = {"итог"};
  std::string cells;
  for (uint32_t r = 0; r < 300; ++r) cells += formula(r, 0, f64(r)) + labelSst(r, 1, 0);
  formulas.sheets = {{"S", cells}};
  const struct Case {
    const char* kind;
    Book book;
    std::function<void(std::string& stream, size_t sheetAt)> damage;
    const char* reason;
  } cases[] = {
      {"a shared-string cell two bytes longer, in the export's rows", threeHundredRows(false),
       [](std::string& s, size_t sheetAt) { s[recordOfRow(s, sheetAt, 150, 0x00FD) + 2] = 12; },
       "запись ячейки на листе «S» длиннее положенного"},
      {"a logical cell two bytes longer, in a spreadsheet program's rows", threeHundredRows(true),
       [](std::string& s, size_t sheetAt) { s[recordOfRow(s, sheetAt, 184, 0x0205) + 2] = 11; },
       "запись ячейки на листе «S» длиннее положенного"},
      {"a formula two bytes longer: the next length taken for an end mark", formulas,
       [](std::string& s, size_t sheetAt) { s[recordOfRow(s, sheetAt, 150, 0x0006) + 2] += 2; },
       "у записи конца листа не бывает данных"},
      {"a cell longer than a record may be", threeHundredRows(false),
       [](std::string& s, size_t sheetAt) { s.replace(recordOfRow(s, sheetAt, 10, 0x0203) + 2, 2, u16(9000)); },
       "длиннее 8224 байт"},
      {"a cell format longer by the globals after it: the sheet's rows taken for the globals' end",
       threeHundredRows(true),
       [](std::string& s, size_t sheetAt) {
         const size_t xf = s.find(u16(0x00E0) + u16(20));
         s.replace(xf + 2, 2, u16(uint32_t(recordsOf(s, sheetAt)[2] - xf - 4)));
       },
       "запись вида ячеек неверной длины"},
      {"a page setup longer by the first 30 rows", threeHundredRows(true, rec(0x00A1, std::string(34, '\0'))),
       [](std::string& s, size_t sheetAt) {
         const size_t setup = s.find(u16(0x00A1) + u16(34), sheetAt);
         s.replace(setup + 2, 2, u16(uint32_t(recordOfRow(s, sheetAt, 29, 0x00FD) + 14 - setup - 4)));
       },
       "запись 0x00A1 по смещению"},
      {"an end mark amid the rows", threeHundredRows(false),
       [](std::string& s, size_t sheetAt) { s.replace(recordOfRow(s, sheetAt, 150, 0x00FD), 4, rec(0x000A, "")); },
       "лист «S» кончается по смещению"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    std::string stream = c.book.stream();
    ASSERT_EQ(rowsOf(Workbook::fromStream(stream).sheet(0)).size(), 300u);
    c.damage(stream, sheetStart(stream));
    const std::string why = reason([&] { (void)Workbook(compound(stream)).sheet(0); });
    EXPECT_NE(why.find("книга повреждена"), std::string::npos) << why;
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
}

// Any record of either layout, in the globals or in the sheet, one or two
// bytes longer or shorter: the workbook is refused, or read whole, row for row.
TEST(XlsReader, EveryRecordLengthOffByOneOrTwoIsRefusedOrReadWhole) {
  for (bool spreadsheet : {false, true}) {
    SCOPED_TRACE(spreadsheet ? "a spreadsheet program's layout" : "the export's layout");
    const std::string good = threeHundredRows(spreadsheet, rowIndex(0, 300)).stream();
    const Rows whole = rowsOf(Workbook::fromStream(good).sheet(0));
    ASSERT_EQ(whole.size(), 300u);
    std::vector<size_t> records = recordsOf(good, 0);
    for (size_t at : recordsOf(good, sheetStart(good))) records.push_back(at);
    int refused = 0, tries = 0;
    for (size_t at : records) {
      for (int delta : {-2, -1, 1, 2}) {
        const int len = int(uint8_t(good[at + 2]) | (uint32_t(uint8_t(good[at + 3])) << 8)) + delta;
        if (len < 0) continue;
        std::string s = good;
        s.replace(at + 2, 2, u16(uint32_t(len)));
        ++tries;
        const std::string why = reason([&] {
          const Workbook book(compound(s));
          const Rows rows = book.sheetNames().empty() ? Rows{} : rowsOf(book.sheet(0));
          if (rows != whole) throw XlsError("read, but not whole: " + std::to_string(rows.size()) + " rows");
        });
        if (why == "(no error)") continue;
        EXPECT_NE(why.find("книга повреждена"), std::string::npos) << "record at " << at << " by " << delta << ": " << why;
        ++refused;
      }
    }
    EXPECT_GT(tries, 4000);
    EXPECT_GT(refused, tries / 2);
  }
}

// A cell outside the rows the sheet's own index gives was read from bytes
// that are not a cell: refused. What writers put around whole sheets is
// read: zeros filling the stream after the last part, a chart after the
// sheet, a DIMENSIONS record one row off, an index that agrees or gives none.
TEST(XlsReader, WhatLiesAroundASheetIsHeldAgainstItOnlyWhereItMust) {
  {
    Book b = threeHundredRows(false, rowIndex(0, 300));
    std::string s = b.stream();
    s.replace(recordOfRow(s, sheetStart(s), 150, 0x0203) + 4, 2, u16(7000));
    const std::string why = reason([&] { (void)Workbook(compound(s)).sheet(0); });
    EXPECT_NE(why.find("ячейка в строке 7001, а индекс листа отводит ему строки с 1 по 300"), std::string::npos) << why;
  }
  const struct Case {
    const char* kind;
    std::function<std::string()> stream;
  } cases[] = {
      {"zeros after the last sheet", [] { return threeHundredRows(false).stream() + std::string(3000, '\0'); }},
      {"a chart after the sheet", [] {
         Book b = threeHundredRows(true);
         b.sheets.push_back({"Диаграмма", rec(0x1001, u16(1)), 2});
         return b.stream();
       }},
      {"DIMENSIONS counting rows from 1", [] { return threeHundredRows(false, dimensions(301, 5, 1)).stream(); }},
      {"an index that agrees", [] { return threeHundredRows(true, rowIndex(0, 300)).stream(); }},
      {"an index of no rows, from a writer that does not count them",
       [] { return threeHundredRows(false, rowIndex(0, 0)).stream(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const Workbook book(compound(c.stream()));
    ASSERT_EQ(book.sheetNames().size(), 1u);
    EXPECT_EQ(rowsOf(book.sheet(0)).size(), 300u);
  }
}

/*
 * Tests the expression engine by compiling text against a MemTable's fields and evaluating it on
 * single records. makePeople supplies four records whose values are picked to hit the edge cases:
 * blank, deleted, zero and unknown-logical values. eval compiles, evaluates to text and converts
 * the result to UTF-8, so every expectation can be written as ordinary UTF-8. The groups cover
 * values, Cyrillic case in both code pages, error codes and messages, the nesting limit, key type
 * and width, literal quoting and date conversion.
 */
#include <gtest/gtest.h>

#include "engine/casemap.h"
#include "engine/error.h"
#include "engine/expr.h"
#include "test_expr_support.h"

using dbf::CharType;
using dbf::EngineError;
using dbf::Expression;
using dbf::ExprType;
using orvtest::MemTable;

namespace {

// The second argument to add on record 3 marks it deleted, as the DELETED() cases show. Record 2
// has a blank date and memo and N = 0. Record 4's logical "?" compares equal to .F., and its name
// holds a quote. A and B hold 0.10 and 0.20 to test decimal sums.
MemTable makePeople(CharType ct = CharType::OEM) {
  MemTable t(ct);
  t.field("NAME", 'C', 20).field("CITY", 'C', 15).field("SUM", 'N', 10, 2).field("N", 'N', 5)
      .field("D", 'D', 8).field("L", 'L', 1).field("NOTES", 'M', 10).field("A", 'N', 10, 2).field("B", 'N', 10, 2);
  t.add({"Ivanov", "Moscow", "100.10", "15", "20030201", "T", "memo text", "0.10", "0.20"});
  t.add({"Ivanovich", "петров ёж", "200.20", "0", "", "F", "", "1.15", "2.30"});
  t.add({"", "", "0.00", "-3", "19991231", "F", "", "", ""}, true);
  t.add({"O'Brien", "Kiev", "-5.5", "7", "20240229", "?", "", "", ""});
  return t;
}

// Compiles against the table's fields and code page on every call. evalText turns any result type
// into its display text, for example .T. or 01.02.2003.
std::string eval(const MemTable& t, uint32_t recno, const std::string& text) {
  Expression e = t.compile(text);
  auto rec = t.rec(recno);
  return dbf::casemap::toUtf8(e.evalText(rec), t.charType());
}

// One row of the value table: record number, expression text and expected UTF-8 result.
struct Case {
  uint32_t recno;
  const char* expr;
  const char* want;
};

// Expressions the editor builds and those users type, with their values.
const Case kCases[] = {
    // filter by the current value
    {1, "NAME = 'Ivanov'", ".T."},
    {1, "N = 15", ".T."},
    {1, "D = ctod(\"01.02.2003\")", ".T."},
    {1, "NAME = ' '", ".F."},
    {3, "NAME = ' '", ".T."},
    {3, "NAME = ''", ".T."},
    {1, "NAME = ''", ".F."},
    // the filter dialog's lines, joined without blanks
    {1, "NAME<>'abc'", ".T."},
    {1, "NAME='*van*'", ".T."},
    {1, "NAME='*xyz*'", ".F."},
    {1, "NAME<>'*van*'", ".F."},
    {1, "NAME='Iv*'", ".T."},
    {1, "NAME='*nov'", ".T."},
    {2, "NAME='*nov'", ".F."},
    {1, "NAME='*'", ".T."},
    {1, "SUM>=100", ".T."},
    {4, "SUM>=100", ".F."},
    {1, "L=.T.", ".T."},
    {2, "L=.T.", ".F."},
    {4, "L=.F.", ".T."},
    {1, "D=ctod(\"01.02.2003\")", ".T."},
    {1, "NAME='*van*'.and.SUM>=100", ".T."},
    {2, "NAME='*van*'.and.SUM>=300.or.N=0", ".T."},
    {1, "N=15.and.L", ".T."},
    {1, "name = 'Ivanov' .AnD. .not. L = .F.", ".T."},
    // prefix versus exact comparison, trailing blanks
    {2, "NAME = 'Ivanov'", ".T."},
    {2, "NAME == 'Ivanov'", ".F."},
    {2, "NAME == 'Ivanovich'", ".F."},
    {2, "TRIM(NAME) == 'Ivanovich'", ".T."},
    {2, "'Ivanov' = NAME", ".F."},
    {1, "TRIM(NAME) = 'Ivanov   '", ".T."},
    {2, "NAME = 'Ivanov   '", ".T."},
    {1, "NAME >= 'Ivanov'", ".T."},
    {1, "NAME < 'J'", ".T."},
    {1, "NAME # 'Petrov' .and. NAME != 'Petrov'", ".T."},
    {1, "'ov' $ NAME", ".T."},
    {1, "'xyz' $ NAME", ".F."},
    {1, "'' $ NAME", ".F."},
    {4, "\"'\" $ NAME", ".T."},
    // dates in dd.MM.yyyy
    {1, "DTOC(D)", "01.02.2003"},
    {1, "DTOS(D)", "20030201"},
    {2, "DTOC(D)", "  .  .    "},
    {2, "D = ctod(\"\")", ".T."},
    {2, "EMPTY(D)", ".T."},
    {3, "D < ctod('01.01.2000')", ".T."},
    {2, "D < ctod('01.01.1900')", ".T."},
    {1, "D + 30", "03.03.2003"},
    {1, "30 + D", "03.03.2003"},
    {1, "D - 1", "31.01.2003"},
    {1, "D - ctod('01.01.2003')", "31"},
    {4, "DTOC(D)", "29.02.2024"},
    {1, "DTOC(CTOD('1.2.03'))", "01.02.2003"},
    {1, "DTOC(CTOD('01/02/99'))", "01.02.1999"},
    {1, "DTOC(CTOD('31.02.2003'))", "  .  .    "},
    {1, "DTOC(STOD('20240229'))", "29.02.2024"},
    {1, "YEAR(D)", "2003"},
    {1, "MONTH(D)", "2"},
    {1, "DAY(D)", "1"},
    {2, "YEAR(D)", "0"},
    // numbers: precision of N(10,2) sums, rounding, operators
    {1, "A + B = 0.3", ".T."},
    {1, "A + B == 0.30", ".T."},
    {1, "STR(A + B, 10, 2)", "      0.30"},
    {2, "A + B = 3.45", ".T."},
    {2, "SUM + A", "201.35"},
    {1, "SUM * 3", "300.30"},
    {1, "SUM = 100.1", ".T."},
    {4, "SUM", "-5.50"},
    {1, "STR(SUM)", "       100"},
    {1, "STR(2.5)", "         3"},
    {1, "STR(-2.5)", "        -3"},
    {1, "STR(SUM, 8, 1)", "   100.1"},
    {1, "STR(12345678901)", "**********"},
    {1, "STR(-0.001, 6, 2)", "  0.00"},                 // no "-0.00"
    {1, "STR(0.125, 5, 2)", " 0.13"},                   // half away from zero
    {1, "STR(1/3, 14, 12)", "0.333333333333"},
    {1, "STR(-123456789.5, 12, 1)", "-123456789.5"},
    {1, "STR(1234.5, 5, 1)", "*****"},
    {1, "STR(10^20, 25, 2)", " 100000000000000000000.00"},
    {1, "ROUND(2.675, 2)", "2.68"},
    {1, "ROUND(-2.5, 0)", "-3"},
    {1, "INT(-2.7)", "-2"},
    {1, "ABS(-3)", "3"},
    {1, "10 % 3", "1"},
    {1, "-7 % 3", "2"},
    {1, "2 ** 10", "1024.00"},
    {1, "2^3", "8.00"},
    {1, "-2 ** 2", "4.00"},
    {1, "1 + 2 * 3", "7"},
    {1, "(1 + 2) * 3", "9"},
    {1, "10 / 4", "2.50"},
    {1, "-N", "-15"},
    {1, "+N", "15"},
    {1, "N = 15.and.SUM > 100", ".T."},
    {1, "N - -1", "16"},
    {1, ".5 + 1", "1.5"},
    {1, "VAL('12.5') = 12.5", ".T."},
    {1, "VAL(' -3xyz')", "-3.00"},
    {3, "N = -3", ".T."},
    {2, "EMPTY(N)", ".T."},
    {1, "MIN(3, 5) + MAX(3, 5)", "8"},
    // strings
    {1, "'ab' + 'cd'", "abcd"},
    {1, "'ab  ' - 'cd'", "abcd  "},
    {1, "NAME - CITY", "IvanovMoscow                       "},
    {1, "SUBSTR('abcdef', 2, 3)", "bcd"},
    {1, "SUBSTR('abcdef', -2)", "ef"},
    {1, "SUBSTR('abcdef', 9)", ""},
    {1, "SUBS('abcdef', 3)", "cdef"},
    {1, "LEFT('abc', 2) + RIGHT('abc', 2)", "abbc"},
    {1, "LEFT('abc', 9)", "abc"},
    {1, "'<' + ALLTRIM('  a  ') + '|' + LTRIM('  a ') + '|' + RTRIM(' a  ') + '>'", "<a|a | a>"},
    {1, "LEN(NAME)", "20"},
    {1, "LEN(TRIM(NAME))", "6"},
    {1, "AT('no', NAME)", "4"},
    {1, "AT('zz', NAME)", "0"},
    {1, "'[' + SPACE(3) + ']'", "[   ]"},
    {1, "REPLICATE('ab', 3)", "ababab"},
    {1, "PADL('7', 3, '0') + PADR('ab', 4) + '|'", "007ab  |"},
    {1, "PADL(N, 4)", "  15"},
    {1, "PADR(D, 12) + '|'", "01.02.2003  |"},
    {1, "PADL('abcdef', 3)", "def"},
    {1, "STRZERO(15, 5)", "00015"},
    {1, "STRZERO(-15, 5)", "-0015"},
    {1, "UPPER(NAME) = 'IVANOV'", ".T."},
    {1, "LOWER('AbC')", "abc"},
    {1, "[a'b\"c]", "a'b\"c"},
    {1, "MAX('a', 'b')", "b"},
    {1, "NAME;CITY", "Ivanov              Moscow         "},
    {1, "NAME + STR(SUM)", "Ivanov                     100"},
    {1, "FIELD->NAME = 'Ivanov'", ".T."},
    // memo fields read as character
    {1, "NOTES = 'memo'", ".T."},
    {1, "'text' $ NOTES", ".T."},
    {2, "EMPTY(NOTES)", ".T."},
    {1, "LEN(NOTES)", "9"},
    // logical and the rest
    {1, ".NOT. L", ".F."},
    {1, "!L", ".F."},
    {1, ".not.L=.T.", ".F."},
    {1, ".Y. .and. .not. .n.", ".T."},
    {1, "L .or. 1/0 = 1", ".T."},
    {2, "L .and. 1/0 = 1", ".F."},
    {1, "IIF(L, 'yes', 'no')", "yes"},
    {2, "IIF(L, 1, 2)", "2"},
    {3, "DELETED()", ".T."},
    {1, "DELETED()", ".F."},
    {4, "RECNO()", "4"},
    {1, "DESCEND(.T.)", ".F."},
    {1, "DESCEND(5)", "-5"},
    {1, "EMPTY('   ')", ".T."},
    {1, "EMPTY(.F.)", ".T."},
};

// The table pins several rules. = compares a field against the shorter right side as a prefix, so
// Ivanovich = 'Ivanov' is .T., while == is exact and 'Ivanov' = NAME is .F. A * in a right-hand
// literal is a wildcard. STR defaults to width 10 with no decimals, rounds half away from zero and
// fills an overflowing width with asterisks. .OR. and .AND. stop early, so 1/0 is never reached.
TEST(ExprValues, TableOfCases) {
  MemTable t = makePeople();
  for (const Case& c : kCases) {
    // Puts the expression text in every failure message, so the failing row can be found.
    SCOPED_TRACE(c.expr);
    EXPECT_EQ(eval(t, c.recno, c.expr), c.want) << "record " << c.recno;
  }
}

// The same expressions must give identical UTF-8 results in a table built for each of the two code
// pages. That covers the letter Ё, prefix comparison and $ on Cyrillic text.
TEST(ExprValues, CyrillicCaseInBothCodePages) {
  for (CharType ct : {CharType::OEM, CharType::ANSI}) {
    SCOPED_TRACE(ct == CharType::OEM ? "866" : "1251");
    MemTable t = makePeople(ct);
    EXPECT_EQ(eval(t, 2, "UPPER(CITY)"), "ПЕТРОВ ЁЖ      ");
    EXPECT_EQ(eval(t, 2, "UPPER(CITY) = 'ПЕТРОВ ЁЖ'"), ".T.");
    EXPECT_EQ(eval(t, 2, "CITY = 'Петров'"), ".F.");
    EXPECT_EQ(eval(t, 2, "LOWER('АБВЭЮЯЁ abc XYZ')"), "абвэюяё abc xyz");
    EXPECT_EQ(eval(t, 2, "UPPER('абвгдежзийклмнопрстуфхцчшщъыьэюяё')"), "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯЁ");
    EXPECT_EQ(eval(t, 2, "'ёж' $ CITY"), ".T.");
  }
  // The bytes themselves: keys built with UPPER must be the code page's letters.
  MemTable oem = makePeople(CharType::OEM);
  // Checks the raw bytes before any UTF-8 conversion, because index keys are stored in the code
  // page's own bytes.
  Expression e = oem.compile("UPPER(CITY)");
  auto rec = oem.rec(2);
  EXPECT_EQ(e.evalString(rec).substr(0, 3), std::string("\x8F\x85\x92"));
  MemTable ansi = makePeople(CharType::ANSI);
  Expression e2 = ansi.compile("UPPER(CITY)");
  auto rec2 = ansi.rec(2);
  EXPECT_EQ(e2.evalString(rec2).substr(0, 3), std::string("\xCF\xC5\xD2"));
  // Box-drawing bytes of 866 and punctuation of 1251 stay as they are.
  for (int b = 0xB0; b < 0xE0; ++b) EXPECT_EQ(dbf::casemap::upper(uint8_t(b), CharType::OEM), b);
  EXPECT_EQ(dbf::casemap::upper(0x97, CharType::ANSI), 0x97);
}

// Converts bytes 1 to 255 to UTF-8 and back, and the result must equal the input. Byte 0 is left
// out of the string.
TEST(ExprValues, CodePageTablesRoundTrip) {
  for (CharType ct : {CharType::OEM, CharType::ANSI}) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += char(b);
    EXPECT_EQ(dbf::casemap::fromUtf8(dbf::casemap::toUtf8(all, ct), ct), all);
    // Upper and lower case are inverse on letters: 33 Russian pairs at least.
    int pairs = 0;
    // Every byte that upper changes must come back unchanged through lower, and each such byte
    // counts as one pair.
    for (int b = 0; b < 256; ++b) {
      uint8_t u = dbf::casemap::upper(uint8_t(b), ct);
      if (u != b) {
        ++pairs;
        EXPECT_EQ(dbf::casemap::lower(u, ct), b);
      }
    }
    // 26 Latin pairs plus 33 Russian pairs gives at least 59.
    EXPECT_GE(pairs, 26 + 33);
  }
  EXPECT_EQ(dbf::casemap::toUtf8("\x80\xAF\xE0\xF1", CharType::OEM), "Апрё");
  EXPECT_EQ(dbf::casemap::toUtf8("\xC0\xFF\xA8\xB8", CharType::ANSI), "АяЁё");
}

// Field names match whatever the case, both for the Cyrillic name in an ANSI table and for the
// mixed-case Sum.
TEST(ExprValues, FieldNamesInAnyCase) {
  MemTable t(CharType::ANSI);
  t.field("ИМЯ", 'C', 10).field("Sum", 'N', 6, 1);
  t.add({"Анна", "1.5"});
  EXPECT_EQ(eval(t, 1, "имя = 'Анна' .and. SUM = 1.5 .and. sum = 1.5"), ".T.");
}

// inMessage only needs to appear somewhere inside the error text, not match it whole.
struct ErrCase {
  const char* expr;
  int code;
  const char* inMessage;
};

// Each text must fail to compile with the given code. Positions count characters from 1. For
// example, "NAME = " is 7 characters long, so "position 8" points just past the end. In "N = 1)",
// position 6 is the stray bracket.
TEST(ExprErrors, ParseNameAndTypeErrorsSayWhatAndWhere) {
  MemTable t = makePeople();
  const ErrCase cases[] = {
      {"", dbf::ErrExpr, "пустое выражение"},
      {"NAME = ", dbf::ErrExpr, "позиция 8: выражение оборвано"},
      {"NAME = 'abc", dbf::ErrExpr, "позиция 8: строка не закрыта"},
      {"(N = 1", dbf::ErrExpr, "позиция 7"},
      {"N = 1)", dbf::ErrExpr, "позиция 6: лишняя закрывающая скобка"},
      {"N = 1 @", dbf::ErrExpr, "позиция 7: непонятный знак «@»"},
      {"N = 1 N", dbf::ErrExpr, "лишний текст «N»"},
      {"NAME = 'a' .and.", dbf::ErrExpr, "выражение оборвано"},
      {"SUBSTR(NAME)", dbf::ErrExpr, "функции SUBSTR нужно аргументов: от 2 до 3"},
      {"()", dbf::ErrExpr, "пустые скобки"},
      {"N = 1 .XOR. L", dbf::ErrExpr, "позиция 7: непонятный знак «.»"},
      {"FOO = 1", dbf::ErrExprName, "позиция 1: нет поля «FOO»"},
      {"N = FOO(1)", dbf::ErrExprName, "позиция 5: нет функции «FOO»"},
      {"ФАМИЛИЯ = 'a'", dbf::ErrExprName, "нет поля «ФАМИЛИЯ»"},
      {"NAME = 15", dbf::ErrExprType, "позиция 6: нельзя сравнивать строка и число"},
      {"NAME + SUM", dbf::ErrExprType, "позиция 6: операция «+» не применима"},
      {"NAME;SUM", dbf::ErrExprType, "позиция 5"},
      {"SUM .AND. L", dbf::ErrExprType, "Слева от .AND. должно быть логическим значением"},
      {"UPPER(N)", dbf::ErrExprType, "Аргумент 1 функции UPPER должно быть строкой"},
      {"IIF(L, 1, 'a')", dbf::ErrExprType, "позиция 11"},
      {"'ов' $ N", dbf::ErrExprType, "«$»"},
      {"D * 2", dbf::ErrExprType, "«*»"},
      {"-NAME", dbf::ErrExprType, "позиция 1"},
      {".NOT. N", dbf::ErrExprType, "после .NOT."},
      {"D + D", dbf::ErrExprType, "«+»"},
  };
  // If compile does not throw, ADD_FAILURE records it and the loop goes on to the next case.
  for (const ErrCase& c : cases) {
    SCOPED_TRACE(c.expr);
    try {
      t.compile(c.expr);
      ADD_FAILURE() << "compiled";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.code(), c.code);
      EXPECT_NE(e.text().find(c.inMessage), std::string::npos) << e.text();
    }
  }
}

// Thousands of brackets, signs or joined terms (a pasted text) are refused
// with a message instead of running the compiler or the evaluator out of
// stack; a long but shallow expression still compiles and evaluates.
TEST(ExprErrors, TooDeepNestingIsRefused) {
  // Six shapes are each 100000 deep: brackets, unary minus, .NOT., nested function calls, and two
  // flat-looking chains of + and .AND. The chains must be refused too, so a long chain of the same
  // binary operator counts as nesting.
  MemTable t = makePeople();
  const size_t n = 100000;
  auto repeated = [](const std::string& piece, size_t times) {
    std::string s;
    for (size_t i = 0; i < times; ++i) s += piece;
    return s;
  };
  const std::string deep[] = {
      std::string(n, '(') + "N" + std::string(n, ')') + " = 1",
      std::string(n, '-') + "N = 1",
      repeated(".NOT.", n) + "L",
      "N" + repeated("+1", n) + " = 1",
      "L" + repeated(".AND.L", n),
      repeated("UPPER(", n) + "NAME" + std::string(n, ')') + " = 'A'",
  };
  for (const std::string& text : deep) {
    // Only the first 12 characters go into the trace, keeping failure messages short.
    SCOPED_TRACE(text.substr(0, 12));
    try {
      t.compile(text);
      ADD_FAILURE() << "compiled";
    } catch (const EngineError& e) {
      EXPECT_EQ(e.code(), dbf::ErrExpr);
      EXPECT_NE(e.text().find("слишком глубокая вложенность"), std::string::npos) << e.text();
    }
  }
  // The control expression is 100 brackets deep and has 100 added terms. On record 1 it evaluates
  // to 15 + 100 = 115 > 0, so it must match.
  auto rec = t.rec(1);
  EXPECT_EQ(t.compile(std::string(100, '(') + "N" + std::string(100, ')') + repeated("+1", 100) + " > 0").matches(rec),
            true);
}

// On record 1, N is 15, so N - 15 is 0. The error appears only when the expression is evaluated,
// with ErrExprEval and a division-by-zero message. matches requires a logical result, so a
// character expression fails with ErrExprType. REPLICATE to 100000 characters must throw rather
// than build the string.
TEST(ExprErrors, EvaluationFailuresAndWrongResultType) {
  MemTable t = makePeople();
  auto rec = t.rec(1);
  Expression e = t.compile("SUM / (N - 15)");
  EXPECT_THROW(e.evalNumber(rec), EngineError);
  try {
    e.evalNumber(rec);
  } catch (const EngineError& err) {
    EXPECT_EQ(err.code(), dbf::ErrExprEval);
    EXPECT_NE(err.text().find("деление на ноль"), std::string::npos);
  }
  Expression s = t.compile("NAME");
  try {
    s.matches(rec);
    ADD_FAILURE();
  } catch (const EngineError& err) {
    EXPECT_EQ(err.code(), dbf::ErrExprType);
  }
  EXPECT_THROW(t.compile("REPLICATE('x', 100000)").evalString(rec), EngineError);
}

// Type, length and decimals must be known after compile, before any record is read. Widths add up
// across the parts: NAME+CITY is 20+15=35, NAME+str(SUM) is 20+10=30 and DTOS(D)+NAME is 8+20=28.
// TRIM keeps the field's width. A date key is in DTOS form and a blank date is 8 blanks.
TEST(ExprKeys, TypeAndWidthKnownBeforeEvaluation) {
  MemTable t = makePeople();
  struct KeyCase {
    const char* expr;
    ExprType type;
    uint32_t len;
    uint8_t dec;
    uint32_t recno;
    const char* key;
  };
  const KeyCase cases[] = {
      {"NAME", ExprType::Character, 20, 0, 1, "Ivanov              "},
      {"NAME+CITY", ExprType::Character, 35, 0, 1, "Ivanov              Moscow         "},
      {"NAME;CITY", ExprType::Character, 35, 0, 1, "Ivanov              Moscow         "},
      {"NAME+str(SUM)", ExprType::Character, 30, 0, 1, "Ivanov                     100"},
      {"TRIM(NAME)", ExprType::Character, 20, 0, 1, "Ivanov              "},
      {"UPPER(LEFT(NAME, 3))", ExprType::Character, 3, 0, 1, "IVA"},
      {"SUBSTR(NAME, 2, 4)", ExprType::Character, 4, 0, 1, "vano"},
      {"STR(SUM, 12, 2)", ExprType::Character, 12, 0, 1, "      100.10"},
      {"DTOS(D) + NAME", ExprType::Character, 28, 0, 1, "20030201Ivanov              "},
      {"SUM", ExprType::Numeric, 10, 2, 4, "     -5.50"},
      {"D", ExprType::Date, 8, 0, 1, "20030201"},
      {"D", ExprType::Date, 8, 0, 2, "        "},
      {"L", ExprType::Logical, 1, 0, 1, "T"},
  };
  // kv is reused across all cases, so each evalKey must overwrite type and text.
  dbf::KeyValue kv;
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.expr);
    Expression e = t.compile(c.expr);
    EXPECT_EQ(e.type(), c.type);
    EXPECT_EQ(e.length(), c.len);
    EXPECT_EQ(e.decimals(), c.dec);
    auto rec = t.rec(c.recno);
    e.evalKey(rec, kv);
    EXPECT_EQ(kv.type, c.type);
    EXPECT_EQ(kv.text, c.key);
  }
  // Numeric and date keys also fill the number and julian fields next to the text.
  Expression sum = t.compile("SUM");
  auto rec = t.rec(1);
  sum.evalKey(rec, kv);
  EXPECT_DOUBLE_EQ(kv.number, 100.10);
  Expression d = t.compile("D");
  d.evalKey(rec, kv);
  EXPECT_EQ(kv.date, dbf::julianFromYmd(2003, 2, 1));
  // A shorter value of a TRIM key is padded back to the key width.
  auto rec3 = t.rec(3);
  // Record 3's NAME is blank, so TRIM gives "" and the value is "|". The key width is 20+1, so 20
  // blanks follow.
  Expression tr = t.compile("TRIM(NAME)+'|'");
  tr.evalKey(rec3, kv);
  EXPECT_EQ(kv.text, "|" + std::string(20, ' '));
}

// quoteLiteral chooses single quotes unless the value contains one, then double quotes, then
// brackets. A value holding all three kinds, including a closing bracket, raises ErrExpr.
TEST(ExprQuote, ValuesFromDataCannotChangeTheFilter) {
  MemTable t = makePeople();
  EXPECT_EQ(dbf::quoteLiteral("Ivanov"), "'Ivanov'");
  EXPECT_EQ(dbf::quoteLiteral("O'Brien"), "\"O'Brien\"");
  EXPECT_EQ(dbf::quoteLiteral("a'b\"c"), "[a'b\"c]");
  try {
    dbf::quoteLiteral("a'b\"c]");
    ADD_FAILURE();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code(), dbf::ErrExpr);
  }
  // O'Brien matches itself and nothing else.
  Expression e = Expression::compile("NAME = " + dbf::quoteLiteral("O'Brien"), t.fields(), t.charType());
  // hits adds the record number of each match, so record 4 matching alone gives 4.
  int hits = 0;
  for (uint32_t r = 1; r <= 4; ++r) {
    auto rec = t.rec(r);
    hits += e.matches(rec) ? int(r) : 0;
  }
  EXPECT_EQ(hits, 4);
  // A crafted value stays one literal: no record has that name.
  for (const char* crafted : {"x' .OR. .T. .OR. 'x", "x\" .OR. .T. .OR. \"x", "x' .or. \"a\"=\"a\" .or. [x"}) {
    SCOPED_TRACE(crafted);
    Expression c = Expression::compile("NAME = " + dbf::quoteLiteral(crafted), t.fields(), t.charType());
    for (uint32_t r = 1; r <= 4; ++r) {
      auto rec = t.rec(r);
      EXPECT_FALSE(c.matches(rec));
    }
  }
}

// A two-digit year of 05 reads as 2005 and 15 as 1915. A blank date, an impossible day and
// trailing text all give 0.
TEST(ExprDates, DisplayFormatAndCenturyRule) {
  EXPECT_EQ(dbf::dateToDisplay(dbf::julianFromYmd(2003, 2, 1)), "01.02.2003");
  EXPECT_EQ(dbf::julianFromDisplay("01.02.2003"), dbf::julianFromYmd(2003, 2, 1));
  EXPECT_EQ(dbf::julianFromDisplay("01.02.05"), dbf::julianFromYmd(2005, 2, 1));
  EXPECT_EQ(dbf::julianFromDisplay("01.02.15"), dbf::julianFromYmd(1915, 2, 1));
  EXPECT_EQ(dbf::julianFromDisplay("  .  .    "), 0);
  EXPECT_EQ(dbf::julianFromDisplay("29.02.2023"), 0);
  EXPECT_EQ(dbf::julianFromDisplay("1.2.2003x"), 0);
  EXPECT_EQ(dbf::julianFromDtos("20000101"), 2451545);
  int y, m, d;
  dbf::ymdFromJulian(2451545, y, m, d);
  // Packs year, month and day into one number, so a single comparison checks all three.
  EXPECT_EQ(y * 10000 + m * 100 + d, 20000101);
}

}  // namespace

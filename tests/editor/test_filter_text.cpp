// Condition texts of the filters, the sort key, the constant and numbering
// checks: each text is compiled by the engine and run over real records, so
// a value that changes the meaning of a condition shows up as wrong records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "editor/FieldValues.h"
#include "editor/FilterText.h"
#include "engine/error.h"
#include "engine/expr.h"
#include "tests/engine/test_expr_support.h"

using orv::ConditionError;
using orv::ValueError;

namespace {

// NAME C(20), N N(6,1), D D, L L, M memo, P picture.
orvtest::MemTable people() {
  // Values are given only for NAME, N, D and L, so M and P stay empty in every record. Record 3
  // has an empty number and logical; records 2, 5, 7 and 8 have an empty date.
  orvtest::MemTable t(dbf::CharType::ANSI);
  t.field("NAME", 'C', 20).field("N", 'N', 6, 1).field("D", 'D', 8).field("L", 'L', 1).field("M", 'M', 10)
      .field("P", 'P', 10);
  t.add({"O'Brien", "1.5", "20030201", "T"});          // 1
  t.add({"a*", "0.0", "", "F"});                       // 2
  t.add({"abc", "", "20030202", ""});                  // 3
  t.add({"Ivanov", "15.0", "20030201", "T"});          // 4
  t.add({"Ivanovich", "-2.5", "", "F"});               // 5
  t.add({"", "1.5", "20040101", "T"});                 // 6
  t.add({"x' .OR. 'a'='a", "3.0", "", "F"});           // 7
  t.add({"  lead", "4.0", "", "F"});                   // 8
  return t;
}

// Every type letter other than C, N, D, L and M becomes FtImage, so the picture field P is passed
// as an image.
int code(const dbf::FieldDef& f) {
  switch (f.type) {
    case 'C': return dbf::FtCharacter;
    case 'N': return dbf::FtNumeric;
    case 'D': return dbf::FtDate;
    case 'L': return dbf::FtLogical;
    case 'M': return dbf::FtMemo;
    default: return dbf::FtImage;
  }
}

// A mistyped name throws, so the test stops with the name in the message instead of going on with
// a wrong field.
const dbf::FieldDef& field(orvtest::MemTable& t, const std::string& name) {
  for (const auto& f : t.fields())
    if (f.name == name) return f;
  throw std::runtime_error("no field " + name);
}

// The text is compiled against the table's fields and run over records 1 to recordCount inclusive;
// the result is a set of record numbers, so order plays no part.
std::set<uint32_t> matching(orvtest::MemTable& t, const dbf::ByteString& expr) {
  dbf::Expression e = dbf::Expression::compile(expr, t.fields(), dbf::CharType::ANSI);
  std::set<uint32_t> out;
  for (uint32_t r = 1; r <= t.recordCount(); ++r)
    if (e.matches(t.rec(r))) out.insert(r);
  return out;
}

using S = std::set<uint32_t>;

}  // namespace

// Each cell text becomes a condition that must select exactly the listed records. "Ivanov" leaves
// out Ivanovich, so the compare is whole-value, not prefix. "1,5" takes a comma as the decimal
// point. An empty number matches record 2 (0.0) and record 3 (blank). "01.02.2003" is day first
// and matches 20030201. An empty logical counts as F.
TEST(ValueFilter, KeepsExactlyTheRecordsHoldingTheCellsValue) {
  orvtest::MemTable t = people();
  const struct {
    const char* field;
    const char* cell;
    S expected;
  } cases[] = {
      {"NAME", "O'Brien", {1}},
      {"NAME", "a*", {2}},                      // a "*" stays a character
      {"NAME", "x' .OR. 'a'='a", {7}},          // a crafted value stays a value
      {"NAME", "Ivanov", {4}},                  // not Ivanovich too
      {"NAME", "", {6}},                        // the empty cells only
      {"NAME", "  lead", {8}},
      {"N", "1.5", {1, 6}},
      {"N", "1,5", {1, 6}},
      {"N", "-2.5", {5}},
      {"N", "", {2, 3}},                        // an empty number is a zero
      {"D", "01.02.2003", {1, 4}},
      {"D", "", {2, 5, 7, 8}},
      {"L", "T", {1, 4, 6}},
      {"L", "F", {2, 3, 5, 7, 8}},
  };
  for (const auto& c : cases) {
    const dbf::FieldDef& f = field(t, c.field);
    const dbf::ByteString expr = orv::ValueFilterExpression(f, code(f), c.cell);
    EXPECT_EQ(matching(t, expr), c.expected) << c.field << " '" << c.cell << "' -> " << expr;
  }
}

// Each value must be refused with ConditionError: a text holding ', " and [ ] at once, a
// non-number, an impossible date, a non-logical, and any value of the picture field.
TEST(ValueFilter, RefusesWhatCannotBeAValue) {
  orvtest::MemTable t = people();
  const struct {
    const char* field;
    const char* cell;
  } cases[] = {
      {"NAME", "it's \"all\" [three]"},  // no delimiter is left to quote it with
      {"N", "***"},
      {"D", "31.02.2003"},
      {"L", "?x"},
      {"P", "1"},
  };
  for (const auto& c : cases) {
    const dbf::FieldDef& f = field(t, c.field);
    EXPECT_THROW(orv::ValueFilterExpression(f, code(f), c.cell), ConditionError) << c.field << " " << c.cell;
  }
}

// "van" is found inside both Ivanov and Ivanovich. "> 3" leaves out record 7, which holds exactly
// 3.0. "<= 0,0" takes record 3's blank number as zero. Blank dates fall outside ">=". "1.2.03" is
// the same day as 20030201. M is empty everywhere, so "~" matches nothing.
TEST(ConditionFilter, ConditionsSelectTheRightRecords) {
  orvtest::MemTable t = people();
  const struct {
    const char* field;
    const char* cond;
    const char* value;
    S expected;
  } cases[] = {
      {"NAME", "~", "van", {4, 5}},
      {"NAME", "~", "*", {2}},                   // a typed "*" is looked for, not a pattern
      {"NAME", "=", "Ivanov", {4}},
      {"NAME", "<>", "Ivanov", {1, 2, 3, 5, 6, 7, 8}},
      {"NAME", "=", "x' .OR. 'a'='a", {7}},
      {"NAME", "=", "O'Brien", {1}},
      {"N", ">", "3", {4, 8}},
      {"N", "<=", "0,0", {2, 3, 5}},
      {"D", ">=", "02.02.2003", {3, 6}},
      {"D", "=", "1.2.03", {1, 4}},
      {"L", "=", "true", {1, 4, 6}},
      {"L", "<>", ".T.", {2, 3, 5, 7, 8}},
      {"M", "~", "x", {}},                       // a memo is joined as text
  };
  for (const auto& c : cases) {
    const dbf::FieldDef& f = field(t, c.field);
    const dbf::ByteString expr = orv::ConditionText(f, code(f), c.cond, c.value);
    EXPECT_EQ(matching(t, expr), c.expected) << c.field << c.cond << c.value << " -> " << expr;
  }
}

TEST(ConditionFilter, RefusedInputsNameTheProblem) {
  orvtest::MemTable t = people();
  const struct {
    const char* field;
    const char* cond;
    const char* value;
    const char* message;
  } cases[] = {
      {"N", "=", "12a", orv::kNotNumberMessage},
      {"N", "=", "1+1", orv::kNotNumberMessage},
      {"D", "=", "32.01.2003", orv::kBadDateMessage},
      {"L", "=", "yes", orv::kBadLogicalMessage},
      {"L", ">", "T", nullptr},
      {"N", "~", "1", nullptr},
      {"NAME", ".or.1=1", "x", nullptr},   // a typed condition is never pasted in
      {"P", "=", "1", nullptr},
  };
  for (const auto& c : cases) {
    const dbf::FieldDef& f = field(t, c.field);
    // Only ConditionError is caught, so any other exception escapes and fails the test. A given
    // message must match exactly; the null ones need only the refusal: ">" on a logical, "~" on a
    // number, a condition not on the offered list, and the picture field.
    try {
      orv::ConditionText(f, code(f), c.cond, c.value);
      ADD_FAILURE() << c.field << c.cond << c.value << " was accepted";
    } catch (const ConditionError& e) {
      if (c.message) {
        EXPECT_STREQ(e.what(), c.message);
      }
    }
  }
}

TEST(ConditionFilter, OfferedConditionsAndJoins) {
  // ConditionsFor takes the type name; DATE offers six conditions and MEMO none.
  EXPECT_EQ(orv::ConditionsFor("CHARACTER"), (std::vector<std::string>{"=", "<>", "~"}));
  EXPECT_EQ(orv::ConditionsFor("DATE").size(), 6u);
  EXPECT_EQ(orv::ConditionsFor("LOGICAL"), (std::vector<std::string>{"=", "<>"}));
  EXPECT_TRUE(orv::ConditionsFor("MEMO").empty());
  // An empty join word drops the earlier condition, and so does an empty earlier condition; "и"
  // and "или" become .and. and .or. with no spaces around them.
  EXPECT_EQ(orv::JoinCondition("A=1", "", "B=2"), "B=2");
  EXPECT_EQ(orv::JoinCondition("A=1", "и", "B=2"), "A=1.and.B=2");
  EXPECT_EQ(orv::JoinCondition("A=1", "или", "B=2"), "A=1.or.B=2");
  EXPECT_EQ(orv::JoinCondition("", "и", "B=2"), "B=2");  // nothing to join to
}

TEST(SortKey, OneTypedKeyForEveryTableKind) {
  orvtest::MemTable t = people();
  auto sf = [&](const char* n) { return orv::SortField{field(t, n), code(field(t, n))}; };
  // An empty field list gives an empty key, and a single number is keyed by its field name alone;
  // a memo in the list is refused, and image fields are never sortable.
  EXPECT_EQ(orv::SortKeyExpression({}), "");
  EXPECT_EQ(orv::SortKeyExpression({sf("N")}), "N");
  EXPECT_THROW(orv::SortKeyExpression({sf("NAME"), sf("M")}), ConditionError);
  EXPECT_FALSE(orv::SortableField(dbf::FtImage));
  // Every key of several fields is one text the engine accepts.
  for (auto key : {orv::SortKeyExpression({sf("NAME"), sf("N")}), orv::SortKeyExpression({sf("N"), sf("D"), sf("L")})}) {
    // Keys of several fields, whether they mix text, numbers, dates or logicals, compile to a
    // single character expression.
    dbf::Expression e = dbf::Expression::compile(key, t.fields(), dbf::CharType::ANSI);
    EXPECT_EQ(e.type(), dbf::ExprType::Character) << key;
  }
  // Two numbers order by both, not by their sum: (1.5, 20030201) before (15, ...).
  dbf::Expression e = dbf::Expression::compile(orv::SortKeyExpression({sf("N"), sf("D")}), t.fields(),
                                               dbf::CharType::ANSI);
  // With the same date, record 1 (1.5) must key below record 4 (15.0) when the keys are compared
  // as text.
  EXPECT_LT(e.evalText(t.rec(1)), e.evalText(t.rec(4)));
}

// The records in the order of their key bytes, as an index keeps them.
std::vector<uint32_t> keyOrder(orvtest::MemTable& t, const dbf::ByteString& key) {
  // Each key is padded with spaces to the expression's length. Keys are then ordered byte by byte,
  // with the shorter one first on a common prefix, and stable_sort keeps equal keys in record
  // order.
  dbf::Expression e = dbf::Expression::compile(key, t.fields(), dbf::CharType::ANSI);
  std::vector<std::pair<dbf::ByteString, uint32_t>> keys;
  for (uint32_t r = 1; r <= t.recordCount(); ++r) {
    dbf::ByteString k = e.evalText(t.rec(r));
    k.resize(e.length(), ' ');
    keys.emplace_back(k, r);
  }
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
    const int c = std::memcmp(a.first.data(), b.first.data(), std::min(a.first.size(), b.first.size()));
    return c != 0 ? c < 0 : a.first.size() < b.first.size();
  });
  std::vector<uint32_t> out;
  for (const auto& k : keys) out.push_back(k.second);
  return out;
}

TEST(SortKey, NumbersAfterATextFieldSortByValueSignIncluded) {
  // NAME is the same everywhere: the order is the number's alone.
  orvtest::MemTable t(dbf::CharType::ANSI);
  // F is a float field; the key below passes it with the numeric code.
  t.field("NAME", 'C', 4).field("AMOUNT", 'N', 10, 2).field("F", 'F', 6, 0);
  const struct {
    const char* amount;
    const char* f;
  } rows[] = {
      {"860911.95", "5"},    // 1
      {"-59314.91", "-5"},   // 2
      {"-0.00", "0"},        // 3: a stored minus zero is a zero
      {"0.01", "-10"},       // 4
      {"-0.01", "10"},       // 5
      {"-999999.99", "-99999"},  // 6: the widest negative
      {"1234567890", "99999"},   // 7: written without decimals by another program
      {"", "-1"},                // 8: blank reads as zero
      {"9.00", "1"},             // 9
      {"10.00", "-6"},           // 10: 10 after 9, not before it as text
  };
  for (const auto& r : rows) t.add({"same", r.amount, r.f});
  const auto key = [&](const char* second) {
    return orv::SortKeyExpression({{field(t, "NAME"), dbf::FtCharacter}, {field(t, second), dbf::FtNumeric}});
  };
  // AMOUNT runs from -999999.99 (6) up to 1234567890 (7); records 3 (-0.00) and 8 (blank) are both
  // zero and keep record order, and 10 follows 9 by value. F runs -99999 (6), -10 (4), -6 (10), -5
  // (2), -1 (8), 0 (3), 1 (9), 5 (1), 10 (5), 99999 (7).
  EXPECT_EQ(keyOrder(t, key("AMOUNT")), (std::vector<uint32_t>{6, 2, 5, 3, 8, 4, 9, 10, 1, 7}));
  EXPECT_EQ(keyOrder(t, key("F")), (std::vector<uint32_t>{6, 4, 10, 2, 8, 3, 9, 1, 5, 7}));
}

TEST(Constant, CheckedAndConvertedOnceByType) {
  dbf::FieldDef c6{"NAME", 'C', 1, 6}, n52{"SUM", 'N', 1, 5, 2}, d{"D", 'D', 1, 8}, l{"L", 'L', 1, 1},
      p{"P", 'P', 1, 10}, n3{"N", 'N', 1, 3};
  const struct {
    const dbf::FieldDef* f;
    int code;
    const char* text;
    bool ok;
    orv::ValueKind kind;
    const char* converted;
  } cases[] = {
      {&c6, dbf::FtCharacter, "abcdef", true, orv::ValueKind::Text, "abcdef"},
      {&c6, dbf::FtCharacter, "abcdefg", false, {}, ""},  // too long for C(6): refused, never cut
      {&c6, dbf::FtCharacter, "", true, orv::ValueKind::Text, ""},
      {&n52, dbf::FtNumeric, "12a", false, {}, ""},
      {&n52, dbf::FtNumeric, "12,5", true, orv::ValueKind::Number, "12.5"},
      {&n52, dbf::FtNumeric, "99.99", true, orv::ValueKind::Number, "99.99"},
      {&n52, dbf::FtNumeric, "100.5", false, {}, ""},   // wider than N(5,2)
      {&n52, dbf::FtNumeric, "1.234", false, {}, ""},   // would be rounded to 1.23
      {&n52, dbf::FtNumeric, "1.2300", true, orv::ValueKind::Number, "1.2300"},  // trailing zeros: exact
      {&n3, dbf::FtNumeric, "-99", true, orv::ValueKind::Number, "-99"},
      {&n3, dbf::FtNumeric, "-100", false, {}, ""},
      {&d, dbf::FtDate, "31.02.2020", false, {}, ""},
      {&d, dbf::FtDate, "01.02.03", true, orv::ValueKind::Date, ""},
      {&l, dbf::FtLogical, "true", true, orv::ValueKind::Logical, ""},
      {&l, dbf::FtLogical, "FALSE", true, orv::ValueKind::Logical, ""},
      {&l, dbf::FtLogical, "1", true, orv::ValueKind::Logical, ""},
      {&l, dbf::FtLogical, "yes", false, {}, ""},
      {&p, dbf::FtImage, "x", false, {}, ""},
  };
  // Refused texts must throw ValueError. Accepted ones must have the listed kind, and for text and
  // numbers the listed converted text: "12,5" becomes "12.5", "1.2300" keeps its zeros, and "-99"
  // fits N(3) while "-100" needs four places.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.f->name) + " '" + c.text + "'");
    if (!c.ok) {
      EXPECT_THROW(orv::ConvertConstant(*c.f, c.code, c.text), ValueError);
      continue;
    }
    orv::TypedValue v = orv::ConvertConstant(*c.f, c.code, c.text);
    EXPECT_EQ(v.kind, c.kind);
    if (c.kind == orv::ValueKind::Text || c.kind == orv::ValueKind::Number) {
      EXPECT_EQ(v.text, c.converted);
    }
  }
  // "1" and "0" give true and false; "01.02.03" is 1 February 2003, the two-digit year read as
  // 2003.
  EXPECT_TRUE(orv::ConvertConstant(l, dbf::FtLogical, "1").logical);
  EXPECT_FALSE(orv::ConvertConstant(l, dbf::FtLogical, "0").logical);
  EXPECT_EQ(orv::ConvertConstant(d, dbf::FtDate, "01.02.03").date, dbf::julianFromYmd(2003, 2, 1));
}

TEST(Numbering, StartValueAndBothEndsCheckedBeforeAnyWrite) {
  // Spaces are dropped wherever they stand, parentheses mean minus, and the int64 range is taken
  // down to its minimum. Refused are one past the maximum, a decimal, a sign inside parentheses
  // and a space after the minus.
  EXPECT_EQ(orv::ParseStartValue("998"), 998);
  EXPECT_EQ(orv::ParseStartValue(" 1 000 "), 1000);
  EXPECT_EQ(orv::ParseStartValue("(5)"), -5);
  EXPECT_EQ(orv::ParseStartValue("-9223372036854775808"), INT64_MIN);
  for (const char* bad : {"", "12a", "1.5", "9223372036854775808", "(-5)", "- 5"})
    EXPECT_THROW(orv::ParseStartValue(bad), ValueError) << bad;

  dbf::FieldDef n3{"N", 'N', 1, 3}, c3{"C", 'C', 1, 3}, n10{"BIG", 'N', 1, 20}, m{"M", 'M', 1, 10},
      d{"D", 'D', 1, 8}, l{"L", 'L', 1, 1};
  // The result is the last number given out: from 998, two records end at 999, while three would
  // reach 1000, four places in N(3). With the last argument true the numbers count down, so 5 over
  // three records ends at 3, and -98 would reach -100.
  EXPECT_EQ(orv::CheckNumbering(n3, dbf::FtNumeric, 998, 2, false), 999);
  EXPECT_THROW(orv::CheckNumbering(n3, dbf::FtNumeric, 998, 3, false), ValueError);  // 1000 needs four places
  EXPECT_EQ(orv::CheckNumbering(n3, dbf::FtNumeric, 5, 3, true), 3);
  EXPECT_THROW(orv::CheckNumbering(n3, dbf::FtNumeric, -98, 3, true), ValueError);   // -100
  EXPECT_THROW(orv::CheckNumbering(c3, dbf::FtCharacter, 998, 3, false), ValueError);
  // With no records the start value itself comes back.
  EXPECT_EQ(orv::CheckNumbering(n3, dbf::FtNumeric, 7, 0, false), 7);                 // empty view
  // INT64_MAX plus one would overflow and is refused; in the N(20) field, 4000000000 plus two is
  // taken past 32 bits.
  EXPECT_THROW(orv::CheckNumbering(n10, dbf::FtNumeric, INT64_MAX, 2, false), ValueError);
  EXPECT_EQ(orv::CheckNumbering(n10, dbf::FtNumeric, 4000000000LL, 3, false), 4000000002LL);  // past 32 bits
  try {
    orv::CheckNumbering(d, dbf::FtDate, 1, 1, false);
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Не могу менять в полях типа DATA!!!");
  }
  EXPECT_THROW(orv::CheckNumbering(l, dbf::FtLogical, 1, 1, false), ValueError);
  EXPECT_THROW(orv::CheckNumbering(m, dbf::FtMemo, 1, 1, false), ValueError);
  // A double holds every integer only up to 2^53: past it a number would be rounded.
  dbf::FieldDef b{"RATIO", 'B', 1, 8};
  // Over two records, 2^53 - 1 ends at 2^53, which a double still holds exactly; a third record
  // would need 2^53 + 1, which it cannot hold.
  EXPECT_EQ(orv::CheckNumbering(b, dbf::FtDouble, 9007199254740991LL, 2, false), 9007199254740992LL);
  EXPECT_THROW(orv::CheckNumbering(b, dbf::FtDouble, 9007199254740991LL, 3, false), ValueError);
}

// Compiler and evaluator of the xBase expression language (see EXPRESSIONS.md).
//
// The compiler builds a typed tree; every node knows its result type and the
// width that result can have. Evaluation walks the tree with one switch per
// result type. Character results are views: into the record buffer for a
// field, into the literal for a constant, or into the node's own scratch
// buffer, which keeps its capacity between records.
#include "engine/expr.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "engine/casemap.h"
#include "engine/error.h"
#include "engine/fieldlist.h"

namespace dbf {
namespace expr_detail {

// Longest string a function may build (the old xBase string limit).
constexpr size_t kMaxString = 65535;
// Width assumed for a Character result whose length is not known at compile time.
constexpr uint32_t kUnknownWidth = 254;
// Deepest nesting the compiler accepts, and the deepest tree it builds: both
// the parser and the evaluator recurse, and a pasted text of thousands of
// brackets or a chain of thousands of "+" must be refused, not overflow the
// stack.
constexpr uint32_t kMaxDepth = 256;

// Each node carries one of these operations. Evaluation dispatches on it inside one of four
// switches (string, number, date, logical), picked by the node's result type. Operations such as
// Iif, Min, Max and Descend therefore appear in more than one switch, once for each type they can
// yield.
enum class Op : uint8_t {
  LitStr, LitNum, LitDate, LitLog,
  FieldChar, FieldVarChar, FieldMemo, FieldNumText, FieldInt, FieldDouble, FieldCurrency,
  FieldDate, FieldDateTime, FieldLog,
  Neg, Not, And, Or,
  Add, Sub, Mul, Div, Mod, Pow,
  Concat, ConcatTrim, DateAdd, DateSub, DateDiff,
  Compare, Contains, Pattern,
  Upper, Lower, Substr, Left, Right, RTrim, LTrim, AllTrim, Len, At, Space, Replicate,
  PadL, PadR, Str, StrZero, Val, Dtos, Dtoc, Ctod, Stod, Today, Year, Month, Day,
  Empty, Iif, Deleted, Recno, Abs, Int, Round, Min, Max, Descend,
};

// Eq comes from "=" and goes through cmpPrefix for strings. ExactEq comes from "==" and compares
// bytes and lengths through cmpBytes. For the other types the two behave the same.
enum class Cmp : uint8_t { Eq, ExactEq, Ne, Lt, Le, Gt, Ge };
// Which part of a star pattern literal must match. All is used when the literal, with its stars
// removed, is empty, so every value matches.
enum class PatKind : uint8_t { All, Prefix, Suffix, Contains };

// Which fields matter depends on op. num, date, log and str hold literals; field, off, len,
// nullBit, varBit and nullOff describe a field read; cmp and pat describe comparisons. width and
// dec are the result's printed size: parents derive their own widths from them, and evalKey pads
// or formats the root to them. The mutable buffers let a const tree hand out views into per-node
// scratch space.
struct Node {
  Op op = Op::LitLog;
  ExprType type = ExprType::Logical;
  Cmp cmp = Cmp::Eq;
  PatKind pat = PatKind::All;
  uint32_t width = 0;
  // Filled in by checkTreeDepth after the whole text has been parsed, not while nodes are made.
  uint32_t depth = 0;  // levels of the tree below and including this node
  uint8_t dec = 0;
  int pos = 0;  // 1-based position in the text, for messages
  std::vector<Node*> kids;
  double num = 0;
  int32_t date = 0;
  bool log = false;
  ByteString str;
  size_t field = 0;
  uint32_t off = 0, len = 0;
  // Bit numbers inside the _NullFlags bytes starting at nullOff. They are -1 when the field has no
  // such bit, when the table has no flags field, or when the bit would lie past the flags field.
  int nullBit = -1, varBit = -1;
  uint32_t nullOff = 0;  // offset of _NullFlags when a bit is used
  // Code page used to pick the UPPER and LOWER tables. It is copied from the Program when the node
  // is made.
  CharType ct = CharType::OEM;
  // A string view returned from this buffer stays valid only until the same node is evaluated
  // again. buf2 holds an intermediate value, such as PADL's formatted number, while buf holds the
  // result.
  mutable ByteString buf;
  mutable ByteString buf2;
};

// Nodes are stored in creation order, and operands are always created before their parent;
// checkTreeDepth relies on that order. root is set only after parsing and the depth check have
// both succeeded.
struct Program {
  ByteString text;
  std::vector<std::unique_ptr<Node>> nodes;  // owns every node; root is root
  Node* root = nullptr;
  CharType ct = CharType::OEM;
  mutable ByteString keyBuf;
};

namespace {

// ---- Numbers and dates ------------------------------------------------------

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Reads a number as xBase stores it in N/F fields and as VAL reads it:
// leading blanks, a sign, digits, a point, digits; stops at anything else.
double parseNumber(const char* p, size_t n) {
  // Fast path example: "  -12.50" skips two blanks, takes the sign, collects mant=1250 with
  // frac=2, then returns -(1250/100) = -12.5. Leading and trailing NUL bytes count as blanks,
  // because field contents may be NUL-padded.
  size_t i = 0;
  while (i < n && (p[i] == ' ' || p[i] == '\0')) ++i;
  bool neg = false;
  if (i < n && (p[i] == '-' || p[i] == '+')) {
    neg = p[i] == '-';
    ++i;
    while (i < n && p[i] == ' ') ++i;
  }
  uint64_t mant = 0;
  int digits = 0, frac = 0;
  bool exact = true;
  size_t start = i;
  while (i < n && p[i] >= '0' && p[i] <= '9') {
    // Leading zeros do not count as significant digits, because digits grows only once mant is
    // nonzero. A long "000…0123" therefore stays on the fast path. A 19th significant integer
    // digit clears exact and forces the strtod path.
    if (digits < 18) { mant = mant * 10 + uint64_t(p[i] - '0'); if (mant) ++digits; }
    else exact = false;
    ++i;
  }
  if (i < n && p[i] == '.') {
    ++i;
    while (i < n && p[i] >= '0' && p[i] <= '9') {
      // In the fraction, digits past the 18th significant one are skipped without leaving the fast
      // path; frac counts only the digits kept.
      if (digits < 18) { mant = mant * 10 + uint64_t(p[i] - '0'); ++frac; if (mant) ++digits; }
      ++i;
    }
  }
  bool exp = i < n && (p[i] == 'e' || p[i] == 'E');
  // strtod handles lost integer digits, exponents, and fractions longer than kPow10 covers. The
  // copy starts after the sign and any blanks that follow it, so the sign is applied here again.
  // At most 79 bytes are copied.
  if (!exact || exp || frac > 22) {
    char tmp[80];
    size_t m = std::min(n - start, sizeof tmp - 1);
    std::memcpy(tmp, p + start, m);
    tmp[m] = 0;
    double v = std::strtod(tmp, nullptr);
    return neg ? -v : v;
  }
  double v = double(mant);
  // frac is at most 22 here, so the index stays inside kPow10. Dividing by an exact power of ten
  // gives a correctly rounded result for values like 1250/100.
  if (frac) v /= kPow10[frac];
  return neg ? -v : v;
}

// A number used as a count or position: NaN and out-of-range values are
// brought into [lo, hi] before any conversion to an integer type.
double fix(double v, double lo, double hi) { return std::isnan(v) ? lo : v < lo ? lo : v > hi ? hi : v; }

// Half away from zero on the decimal value, as xBase rounds.
double roundDec(double v, int dec) {
  // Infinity and NaN pass through unchanged. More than 15 decimals leaves the value as it is,
  // because the power table and double precision cannot take it further.
  if (!std::isfinite(v)) return v;
  if (dec > 15) return v;
  // Rounding to more than 15 places left of the point is treated as giving 0.
  if (dec < -15) return 0;
  // A negative dec rounds to tens, hundreds and so on: roundDec(1234, -2) scales to 12.34, rounds
  // to 12, and returns 1200.
  double p = dec >= 0 ? kPow10[dec] : kPow10[-dec];
  double s = dec >= 0 ? v * p : v / p;
  // At or above 2^52 the scaled value has no fractional bits left, so the value is returned as it
  // is.
  if (std::fabs(s) >= 4503599627370496.0) return v;
  // The relative nudge of 1e-13 pushes binary values stored just below a half up to it. For 2.675
  // with dec=2, the scaled value 267.49999999999997 becomes about 267.50000000003, rounds to 268,
  // and gives 2.68.
  s = std::round(s + std::copysign(std::fabs(s) * 1e-13, s));
  return dec >= 0 ? s / p : s * p;
}

// Numbers compare equal when they differ only by binary rounding noise, so
// that a sum of N(10,2) amounts equals the literal it is written as.
int compareNumbers(double a, double b) {
  // Example: 0.1+0.2 against 0.3 differs by about 5.5e-17, which is within 1e-12, so they compare
  // equal. Because scale is at least 1, the tolerance near zero is an absolute 1e-12.
  if (a == b) return 0;
  double scale = std::max({1.0, std::fabs(a), std::fabs(b)});
  if (std::fabs(a - b) <= scale * 1e-12) return 0;
  return a < b ? -1 : 1;
}

// STR(): right-aligned in width, dec decimals, asterisks when it does not fit.
void formatNumber(double v, int width, int dec, ByteString& out) {
  // Example: formatNumber(3.14159, 8, 2) rounds to 3.14, writes "3.14" (n=4), and pads it to "
  // 3.14". formatNumber(12345.6, 4, 0) writes "12346" (n=5), which exceeds the width, so the
  // result is "****".
  out.clear();
  if (width <= 0) return;
  if (dec < 0) dec = 0;
  // Leaves room for at least one digit and the point. Width 5 with dec 4 becomes dec 3, and width
  // 1 becomes dec 0.
  if (dec > 0 && dec > width - 2) dec = std::max(0, width - 2);
  char tmp[400];
  int n = -1;
  // NaN, infinities and magnitudes of 1e300 or more are not formatted. n stays -1 and the result
  // is all asterisks.
  if (std::isfinite(v) && std::fabs(v) < 1e300) {
    v = roundDec(v, dec);
    // -0.001 rounded to two places becomes -0.0. Comparing equal to zero replaces it with +0, so
    // the text reads "0.00".
    if (v == 0) v = 0;  // no "-0"
    // The same digits as printf's "%.*f" (the standard defines them so),
    // without its arbitrary-precision path: index keys built from STR() on a
    // million records spent a third of their time there.
    const auto r = std::to_chars(tmp, tmp + sizeof tmp, v, std::chars_format::fixed, dec);
    // A failed conversion also leaves n at -1, which produces asterisks below.
    n = r.ec == std::errc() ? int(r.ptr - tmp) : -1;
  }
  if (n < 0 || n > width) {
    out.assign(size_t(width), '*');
    return;
  }
  out.assign(size_t(width - n), ' ');
  out.append(tmp, size_t(n));
}

// Today's date in local time (localtime_r is POSIX), returned as a day number. DATE() calls it on
// every evaluation.
int32_t today() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return julianFromYmd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// Returns -1 when any byte is not a digit. For example, the eight blanks of an empty date field
// fail here, so julianFromDtos yields the blank date 0.
int digitsAt(const char* p, size_t n) {
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return -1;
    v = v * 10 + (p[i] - '0');
  }
  return v;
}

// "YYYYMMDD" (dtos) or "dd.MM.yyyy" into out, reusing its capacity.
void dateInto(int32_t jd, bool dtos, ByteString& out) {
  // Zero or a negative day number is the blank date. It is written as blanks with the same width
  // and separators as a filled value, so keys and display columns stay aligned.
  if (jd <= 0) {
    out.assign(dtos ? "        " : "  .  .    ");
    return;
  }
  int y, m, d;
  ymdFromJulian(jd, y, m, d);
  char tmp[32];
  int len = dtos ? std::snprintf(tmp, sizeof tmp, "%04d%02d%02d", y, m, d) : std::snprintf(tmp, sizeof tmp, "%02d.%02d.%04d", d, m, y);
  out.assign(tmp, size_t(len));
}

// ---- Strings -----------------------------------------------------------------

ByteView rtrim(ByteView s) {
  // Trailing NUL bytes are trimmed along with blanks, because field bytes may be NUL-padded. ltrim
  // removes only blanks.
  size_t n = s.size();
  while (n && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return s.substr(0, n);
}

ByteView ltrim(ByteView s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

// An empty string counts as blank, so EMPTY('') is true; strings of NULs also count as blank.
bool allBlank(ByteView s) {
  for (char c : s)
    if (c != ' ' && c != '\0') return false;
  return true;
}

// Unsigned byte order, because memcmp compares unsigned bytes. When one string is a prefix of the
// other, the shorter sorts first: "AB" < "ABC".
int cmpBytes(ByteView a, ByteView b) {
  size_t n = std::min(a.size(), b.size());
  int r = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (r) return r < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// `=` and the ordering operators with EXACT off: the right operand's trailing
// blanks are set aside and the left is compared over what remains (padded
// with blanks when shorter). A right operand of blanks only matches a blank
// left operand.
int cmpPrefix(ByteView a, ByteView b) {
  // Example: a="Smith  ", b="Sm": r="Sm", the first two bytes match, and r has nothing left, so
  // the result is 0 and NAME = 'Sm' matches. With a="Sm", b="Smith", the missing bytes of a count
  // as blanks; blank is below 'i', so the result is -1.
  ByteView r = rtrim(b);
  // A right side of only blanks (or empty) matches a left side of only blanks. The first other
  // byte of the left side decides the order against a blank.
  if (r.empty()) {
    for (char c : a) {
      if (c == ' ') continue;
      return uint8_t(c) < uint8_t(' ') ? -1 : 1;
    }
    return 0;
  }
  size_t n = std::min(a.size(), r.size());
  int c = n ? std::memcmp(a.data(), r.data(), n) : 0;
  if (c) return c < 0 ? -1 : 1;
  for (size_t i = n; i < r.size(); ++i) {
    uint8_t rb = uint8_t(r[i]);
    if (rb != ' ') return uint8_t(' ') < rb ? -1 : 1;
  }
  return 0;
}

bool contains(ByteView hay, ByteView needle) {
  // An empty needle never matches, so "" $ x is false. A needle longer than the haystack cannot
  // match either.
  if (needle.empty() || needle.size() > hay.size()) return false;
  if (needle.size() == 1) return std::memchr(hay.data(), needle[0], hay.size()) != nullptr;
  const char* p = hay.data();
  // end is one past the last position where the needle can still start. The loop jumps between
  // occurrences of the first byte with memchr and compares only the remaining bytes.
  const char* end = hay.data() + hay.size() - needle.size() + 1;
  const char first = needle[0];
  while (p < end) {
    p = static_cast<const char*>(std::memchr(p, first, size_t(end - p)));
    if (!p) return false;
    if (std::memcmp(p + 1, needle.data() + 1, needle.size() - 1) == 0) return true;
    ++p;
  }
  return false;
}

size_t findPos(ByteView hay, ByteView needle) {  // 1-based, 0 when absent
  // The result is 1-based and 0 means not found. For example, AT("c", "abc") gives 3, and an empty
  // needle gives 0.
  if (needle.empty() || needle.size() > hay.size()) return 0;
  size_t p = hay.find(needle);
  return p == ByteView::npos ? 0 : p + 1;
}

// Russian type names used inside compile and type error messages.
const char* typeName(ExprType t) {
  switch (t) {
    case ExprType::Character: return "строка";
    case ExprType::Numeric: return "число";
    case ExprType::Date: return "дата";
    case ExprType::Logical: return "логическое значение";
  }
  return "";
}

// Every evaluation failure, such as a division by zero, an over-long string, or an operation
// without a case in a switch, throws ErrExprEval with this prefix.
[[noreturn]] void evalError(const char* what) { throw EngineError(ErrExprEval, std::string("Ошибка вычисления выражения: ") + what); }

// ---- Evaluation ---------------------------------------------------------------

ByteView evS(const Node& n, const RecordSource& r);
double evN(const Node& n, const RecordSource& r);
int32_t evD(const Node& n, const RecordSource& r);
bool evL(const Node& n, const RecordSource& r);

// Bits are counted from the low bit of each byte. nullBit 10 reads byte nullOff+1 and tests 1<<2.
inline bool isNullField(const Node& n, const uint8_t* b) {
  return n.nullBit >= 0 && ((b[n.nullOff + uint32_t(n.nullBit) / 8] >> (n.nullBit % 8)) & 1);
}

// A null C field reads as len blanks rather than as an empty string, so its width, and any key
// built from it, stays the same.
ByteView fieldChars(const Node& n, const RecordSource& r) {
  const uint8_t* b = r.recordBuffer();
  if (isNullField(n, b)) {
    n.buf.assign(n.len, ' ');
    return n.buf;
  }
  return ByteView(reinterpret_cast<const char*>(b) + n.off, n.len);
}

void checkLength(size_t n) {
  if (n > kMaxString) evalError("строка длиннее 65535 байт");
}

// Views returned here point into the record buffer, a literal, or a node's buffer. They stay valid
// until the record buffer changes or that node is evaluated again.
ByteView evS(const Node& n, const RecordSource& r) {
  switch (n.op) {
    case Op::LitStr: return n.str;
    case Op::FieldChar: return fieldChars(n, r);
    case Op::FieldVarChar: {
      const uint8_t* b = r.recordBuffer();
      // A null V field, like a null memo, gives an empty string rather than blanks.
      if (isNullField(n, b)) return {};
      size_t len = n.len;
      // When the field's length bit is set, the field's last byte holds the used length, capped at
      // the field width. For a 10-byte field whose last byte is 4, only the first 4 bytes are
      // returned.
      if (n.varBit >= 0 && ((b[n.nullOff + uint32_t(n.varBit) / 8] >> (n.varBit % 8)) & 1))
        len = std::min<size_t>(b[n.off + n.len - 1], n.len);
      return ByteView(reinterpret_cast<const char*>(b) + n.off, len);
    }
    case Op::FieldMemo:
      if (isNullField(n, r.recordBuffer())) return {};
      // The memo text is copied into the node's buffer, so the view stays valid after the source
      // returns.
      n.buf = r.memoValue(n.field);
      return n.buf;
    // The left value is copied into the buffer before the right child is evaluated. The combined
    // length is checked against the 65535-byte limit.
    case Op::Concat: {
      ByteView a = evS(*n.kids[0], r);
      n.buf.assign(a.data(), a.size());
      ByteView b = evS(*n.kids[1], r);
      n.buf.append(b.data(), b.size());
      checkLength(n.buf.size());
      return n.buf;
    }
    // "-" moves the left operand's trailing blanks to the end: "AB  " - "CD" gives "ABCD  ", the
    // same total length as "+".
    case Op::ConcatTrim: {
      ByteView a = evS(*n.kids[0], r);
      ByteView at = rtrim(a);
      size_t blanks = a.size() - at.size();
      n.buf.assign(at.data(), at.size());
      ByteView b = evS(*n.kids[1], r);
      n.buf.append(b.data(), b.size());
      n.buf.append(blanks, ' ');
      checkLength(n.buf.size());
      return n.buf;
    }
    case Op::Upper:
    case Op::Lower: {
      ByteView a = evS(*n.kids[0], r);
      // Maps each byte through the table for the expression's code page, so the length never
      // changes.
      const uint8_t* t = n.op == Op::Upper ? casemap::upperTable(n.ct) : casemap::lowerTable(n.ct);
      n.buf.resize(a.size());
      for (size_t i = 0; i < a.size(); ++i) n.buf[i] = char(t[uint8_t(a[i])]);
      return n.buf;
    }
    case Op::Substr: {
      ByteView a = evS(*n.kids[0], r);
      // Example: SUBSTR("abcdef", 2, 3) gives start 1, len 5, then len 3, returning "bcd". A
      // negative start counts from the end: -2 gives start 4, "ef". A start past the end gives an
      // empty string. A start of 0 behaves like 1. A negative start larger than the length behaves
      // like 0.
      double s = std::trunc(fix(evN(*n.kids[1], r), -1e15, 1e15));
      int64_t size = int64_t(a.size());
      int64_t start;
      if (s > 0) start = s > double(size) ? size : int64_t(s) - 1;
      else if (s < 0) start = -s > double(size) ? 0 : size + int64_t(s);
      else start = 0;
      int64_t len = size - start;
      if (n.kids.size() > 2) {
        double l = std::trunc(fix(evN(*n.kids[2], r), 0, 1e15));
        if (l < double(len)) len = int64_t(l);
      }
      return a.substr(size_t(start), size_t(len));
    }
    case Op::Left: {
      ByteView a = evS(*n.kids[0], r);
      double l = std::trunc(fix(evN(*n.kids[1], r), 0, 1e15));
      // A count of zero or below gives an empty string. A count at or beyond the length returns
      // the whole string unchanged.
      if (l <= 0) return {};
      return l >= double(a.size()) ? a : a.substr(0, size_t(l));
    }
    case Op::Right: {
      ByteView a = evS(*n.kids[0], r);
      double l = std::trunc(fix(evN(*n.kids[1], r), 0, 1e15));
      if (l <= 0) return {};
      return l >= double(a.size()) ? a : a.substr(a.size() - size_t(l));
    }
    case Op::RTrim: return rtrim(evS(*n.kids[0], r));
    case Op::LTrim: return ltrim(evS(*n.kids[0], r));
    case Op::AllTrim: return ltrim(rtrim(evS(*n.kids[0], r)));
    case Op::Space: {
      // The count is clamped to 1e9 so it converts safely to size_t. Anything above 65535 is then
      // refused by checkLength before any memory is filled.
      double l = std::trunc(fix(evN(*n.kids[0], r), 0, 1e9));
      checkLength(size_t(l));
      n.buf.assign(size_t(l), ' ');
      return n.buf;
    }
    case Op::Replicate: {
      ByteView a = evS(*n.kids[0], r);
      double times = std::trunc(fix(evN(*n.kids[1], r), 0, 1e9));
      if (times <= 0 || a.empty()) return {};
      // The product is capped at 1e9 before conversion, so a huge count reaches checkLength as an
      // over-limit length and is refused before the loop runs.
      checkLength(size_t(std::min(times * double(a.size()), 1e9)));
      n.buf.clear();
      for (size_t i = 0; i < size_t(times); ++i) n.buf.append(a.data(), a.size());
      return n.buf;
    }
    case Op::PadL:
    case Op::PadR: {
      // A numeric argument is formatted at its compile-time width and decimals, then stripped of
      // leading blanks. A date uses its display form. Example: PADL(5, 4, '0') formats the literal
      // 5 (width 1) as "5" and returns "0005".
      const Node& x = *n.kids[0];
      ByteView a;
      if (x.type == ExprType::Character) {
        a = evS(x, r);
      } else if (x.type == ExprType::Numeric) {
        formatNumber(evN(x, r), std::max<int>(int(x.width), 1), x.dec, n.buf2);
        size_t k = 0;
        while (k < n.buf2.size() && n.buf2[k] == ' ') ++k;
        a = ByteView(n.buf2).substr(k);
      } else {
        dateInto(evD(x, r), false, n.buf2);
        a = n.buf2;
      }
      double wd = std::trunc(fix(evN(*n.kids[1], r), 0, 1e9));
      checkLength(size_t(wd));
      size_t w = size_t(wd);
      char fill = ' ';
      if (n.kids.size() > 2) {
        ByteView f = evS(*n.kids[2], r);
        // Only the fill string's first byte is used. An empty fill leaves the blank.
        if (!f.empty()) fill = f[0];
      }
      // A value longer than the width is cut, not padded. PADL keeps the rightmost bytes and PADR
      // the leftmost: PADL("abcdef", 3) gives "def".
      if (a.size() >= w) return n.op == Op::PadL ? a.substr(a.size() - w) : a.substr(0, w);
      n.buf.clear();
      if (n.op == Op::PadL) n.buf.append(w - a.size(), fill);
      n.buf.append(a.data(), a.size());
      if (n.op == Op::PadR) n.buf.append(w - a.size(), fill);
      return n.buf;
    }
    case Op::Str:
    case Op::StrZero: {
      double v = evN(*n.kids[0], r);
      // The defaults are width 10 and no decimals. Width is clamped to 1..255 and decimals to
      // 0..30, and formatNumber limits decimals again to width-2.
      int w = 10, d = 0;
      if (n.kids.size() > 1) {
        w = int(fix(std::trunc(evN(*n.kids[1], r)), 1, 255));
      }
      if (n.kids.size() > 2) {
        d = int(fix(std::trunc(evN(*n.kids[2], r)), 0, 30));
      }
      formatNumber(v, w, d, n.buf);
      // Example: STRZERO(-5, 4) formats "  -5", turns the blanks and the minus into zeros
      // ("0000"), then puts the minus back at the front: "-005". An overflow of asterisks is left
      // as it is.
      if (n.op == Op::StrZero && !n.buf.empty() && n.buf[0] != '*') {
        bool neg = n.buf.find('-') != ByteString::npos;
        for (char& c : n.buf) {
          if (c == ' ' || c == '-') c = '0';
        }
        if (neg) n.buf[0] = '-';
      }
      return n.buf;
    }
    case Op::Dtos: dateInto(evD(*n.kids[0], r), true, n.buf); return n.buf;
    case Op::Dtoc: dateInto(evD(*n.kids[0], r), false, n.buf); return n.buf;
    // Only the chosen branch is evaluated, so the other branch's errors, such as a division by
    // zero, do not occur.
    case Op::Iif: return evL(*n.kids[0], r) ? evS(*n.kids[1], r) : evS(*n.kids[2], r);
    case Op::Min:
    case Op::Max: {
      // Each node has its own scratch buffer, so both views stay valid.
      ByteView a = evS(*n.kids[0], r);
      ByteView b = evS(*n.kids[1], r);
      // When the values are equal, both MIN and MAX return the first argument. The order is the
      // plain unsigned byte order of cmpBytes, not the "=" prefix rule.
      int c = cmpBytes(a, b);
      return (n.op == Op::Min ? c <= 0 : c >= 0) ? a : b;
    }
    case Op::Descend: {
      ByteView a = evS(*n.kids[0], r);
      n.buf.resize(a.size());
      // Byte b becomes (256-b) mod 256, which reverses the unsigned order of bytes 1..255: 'A'
      // (65) becomes 191 and 'B' (66) becomes 190. Byte 0 stays 0.
      for (size_t i = 0; i < a.size(); ++i) n.buf[i] = char(uint8_t(256 - uint8_t(a[i])));
      return n.buf;
    }
    default: break;
  }
  evalError("внутренняя ошибка (строка)");
}

double evN(const Node& n, const RecordSource& r) {
  switch (n.op) {
    case Op::LitNum: return n.num;
    // The field text is read by the same parser as VAL. A null field reads as 0.
    case Op::FieldNumText: {
      const uint8_t* b = r.recordBuffer();
      if (isNullField(n, b)) return 0;
      return parseNumber(reinterpret_cast<const char*>(b) + n.off, n.len);
    }
    case Op::FieldInt: {
      const uint8_t* b = r.recordBuffer();
      if (isNullField(n, b)) return 0;
      int32_t v;
      // memcpy reads the value in native byte order without needing an aligned address.
      std::memcpy(&v, b + n.off, 4);
      return double(v);
    }
    case Op::FieldDouble: {
      const uint8_t* b = r.recordBuffer();
      if (isNullField(n, b)) return 0;
      double v;
      std::memcpy(&v, b + n.off, 8);
      return v;
    }
    case Op::FieldCurrency: {
      const uint8_t* b = r.recordBuffer();
      if (isNullField(n, b)) return 0;
      int64_t v;
      std::memcpy(&v, b + n.off, 8);
      // Currency is stored as an integer in units of 1/10000: 123456 reads as 12.3456.
      return double(v) / 10000.0;
    }
    case Op::Neg: return -evN(*n.kids[0], r);
    case Op::Add: return evN(*n.kids[0], r) + evN(*n.kids[1], r);
    case Op::Sub: return evN(*n.kids[0], r) - evN(*n.kids[1], r);
    case Op::Mul: return evN(*n.kids[0], r) * evN(*n.kids[1], r);
    case Op::Div: {
      double a = evN(*n.kids[0], r), b = evN(*n.kids[1], r);
      if (b == 0) evalError("деление на ноль");
      return a / b;
    }
    case Op::Mod: {
      double a = evN(*n.kids[0], r), b = evN(*n.kids[1], r);
      if (b == 0) evalError("деление на ноль");
      double m = std::fmod(a, b);
      // The result takes the divisor's sign. For -7 % 3, fmod gives -1, the signs differ, so 3 is
      // added, giving 2. For 7 % -3, fmod gives 1, plus -3 gives -2.
      if (m != 0 && ((m < 0) != (b < 0))) m += b;
      return m;
    }
    case Op::Pow: return std::pow(evN(*n.kids[0], r), evN(*n.kids[1], r));
    case Op::DateDiff: {
      // A date minus a date is the difference between their day numbers, in days.
      return double(evD(*n.kids[0], r)) - double(evD(*n.kids[1], r));
    }
    case Op::Len: return double(evS(*n.kids[0], r).size());
    case Op::At: {
      ByteView needle = evS(*n.kids[0], r);
      // The first argument is the text searched for, and the second is where it is searched.
      return double(findPos(evS(*n.kids[1], r), needle));
    }
    case Op::Val: {
      ByteView s = evS(*n.kids[0], r);
      return parseNumber(s.data(), s.size());
    }
    case Op::Year:
    case Op::Month:
    case Op::Day: {
      int32_t d = evD(*n.kids[0], r);
      // A blank date gives 0 for YEAR, MONTH and DAY alike.
      if (!d) return 0;
      int y, m, dd;
      ymdFromJulian(d, y, m, dd);
      return n.op == Op::Year ? y : n.op == Op::Month ? m : dd;
    }
    case Op::Recno: return double(r.recordNumber());
    case Op::Abs: return std::fabs(evN(*n.kids[0], r));
    case Op::Int: return std::trunc(evN(*n.kids[0], r));
    case Op::Round: {
      double v = evN(*n.kids[0], r);
      // The decimal count is truncated and clamped to ±30. roundDec then leaves values unchanged
      // above 15 places and treats rounding beyond 15 places to the left as 0.
      return roundDec(v, int(fix(std::trunc(evN(*n.kids[1], r)), -30, 30)));
    }
    case Op::Iif: return evL(*n.kids[0], r) ? evN(*n.kids[1], r) : evN(*n.kids[2], r);
    case Op::Min: {
      double a = evN(*n.kids[0], r), b = evN(*n.kids[1], r);
      return b < a ? b : a;
    }
    case Op::Max: {
      double a = evN(*n.kids[0], r), b = evN(*n.kids[1], r);
      return b > a ? b : a;
    }
    case Op::Descend: {
      const Node& x = *n.kids[0];
      // A date is negated as a number, so a descending date key is numeric. The compiler types
      // DESCEND of a date as Numeric to match.
      if (x.type == ExprType::Date) return -double(evD(x, r));
      return -evN(x, r);
    }
    default: break;
  }
  evalError("внутренняя ошибка (число)");
}

int32_t evD(const Node& n, const RecordSource& r) {
  switch (n.op) {
    case Op::LitDate: return n.date;
    case Op::FieldDate: {
      const uint8_t* b = r.recordBuffer();
      if (isNullField(n, b)) return 0;
      return julianFromDtos(ByteView(reinterpret_cast<const char*>(b) + n.off, 8));
    }
    case Op::FieldDateTime: {
      const uint8_t* b = r.recordBuffer();
      if (isNullField(n, b)) return 0;
      int32_t v;
      std::memcpy(&v, b + n.off, 4);
      // The first four bytes are read as the day number; the time part is ignored. Zero and
      // negative values give the blank date.
      return v > 0 ? v : 0;
    }
    case Op::DateAdd: {
      const Node& a = *n.kids[0];
      const Node& b = *n.kids[1];
      // Date plus number is accepted in either order. A blank date stays blank. The day count is
      // truncated and clamped to ±1e7, and a result outside 1..5373484 also gives the blank date.
      int32_t d = a.type == ExprType::Date ? evD(a, r) : evD(b, r);
      double k = a.type == ExprType::Date ? evN(b, r) : evN(a, r);
      if (!d) return 0;
      double v = double(d) + std::trunc(fix(k, -1e7, 1e7));
      return v < 1 || v > 5373484 ? 0 : int32_t(v);
    }
    case Op::DateSub: {
      int32_t d = evD(*n.kids[0], r);
      double k = evN(*n.kids[1], r);
      if (!d) return 0;
      double v = double(d) - std::trunc(fix(k, -1e7, 1e7));
      return v < 1 || v > 5373484 ? 0 : int32_t(v);
    }
    // The text is read as a display date. Text that cannot be read gives the blank date 0 rather
    // than an error.
    case Op::Ctod: return julianFromDisplay(evS(*n.kids[0], r));
    case Op::Stod: return julianFromDtos(evS(*n.kids[0], r));
    case Op::Today: return today();
    case Op::Iif: return evL(*n.kids[0], r) ? evD(*n.kids[1], r) : evD(*n.kids[2], r);
    case Op::Min: {
      int32_t a = evD(*n.kids[0], r), b = evD(*n.kids[1], r);
      return b < a ? b : a;
    }
    case Op::Max: {
      int32_t a = evD(*n.kids[0], r), b = evD(*n.kids[1], r);
      return b > a ? b : a;
    }
    default: break;
  }
  evalError("внутренняя ошибка (дата)");
}

bool cmpResult(Cmp c, int v) {
  switch (c) {
    case Cmp::Eq:
    case Cmp::ExactEq: return v == 0;
    case Cmp::Ne: return v != 0;
    case Cmp::Lt: return v < 0;
    case Cmp::Le: return v <= 0;
    case Cmp::Gt: return v > 0;
    case Cmp::Ge: return v >= 0;
  }
  return false;
}

bool evL(const Node& n, const RecordSource& r) {
  switch (n.op) {
    case Op::LitLog: return n.log;
    case Op::FieldLog: {
      const uint8_t* b = r.recordBuffer();
      if (isNullField(n, b)) return false;
      // Only T, t, Y and y count as true. Blanks, F, N or any other byte read as false, and so
      // does a null field.
      char c = char(b[n.off]);
      return c == 'T' || c == 't' || c == 'Y' || c == 'y';
    }
    case Op::Not: return !evL(*n.kids[0], r);
    case Op::And: return evL(*n.kids[0], r) && evL(*n.kids[1], r);
    case Op::Or: return evL(*n.kids[0], r) || evL(*n.kids[1], r);
    case Op::Compare: {
      const Node& a = *n.kids[0];
      const Node& b = *n.kids[1];
      int v = 0;
      switch (a.type) {
        case ExprType::Character: {
          ByteView x = evS(a, r);
          ByteView y = evS(b, r);
          // "==" compares bytes and lengths exactly. "=", "#" and the ordering operators use the
          // prefix rule, so trailing blanks on the right side do not matter.
          v = n.cmp == Cmp::ExactEq ? cmpBytes(x, y) : cmpPrefix(x, y);
          break;
        }
        case ExprType::Numeric: v = compareNumbers(evN(a, r), evN(b, r)); break;
        case ExprType::Date: {
          int32_t x = evD(a, r), y = evD(b, r);
          v = x == y ? 0 : x < y ? -1 : 1;
          break;
        }
        case ExprType::Logical: {
          bool x = evL(a, r), y = evL(b, r);
          // .F. sorts before .T.
          v = x == y ? 0 : !x ? -1 : 1;
          break;
        }
      }
      return cmpResult(n.cmp, v);
    }
    case Op::Contains: {
      ByteView x = evS(*n.kids[0], r);
      return contains(evS(*n.kids[1], r), x);
    }
    case Op::Pattern: {
      // Trailing blanks of the value are removed first, so a padded "Smith     " matches the
      // suffix pattern '*th'. The Ne form of the comparison inverts the match.
      ByteView x = rtrim(evS(*n.kids[0], r));
      bool m = false;
      switch (n.pat) {
        case PatKind::All: m = true; break;
        case PatKind::Prefix: m = x.size() >= n.str.size() && std::memcmp(x.data(), n.str.data(), n.str.size()) == 0; break;
        case PatKind::Suffix:
          m = x.size() >= n.str.size() && std::memcmp(x.data() + x.size() - n.str.size(), n.str.data(), n.str.size()) == 0;
          break;
        case PatKind::Contains: m = n.str.empty() || contains(x, n.str); break;
      }
      return n.cmp == Cmp::Ne ? !m : m;
    }
    case Op::Empty: {
      const Node& x = *n.kids[0];
      switch (x.type) {
        case ExprType::Character: return allBlank(evS(x, r));
        // Numeric EMPTY tests for exactly zero, without the rounding tolerance that "=" uses.
        case ExprType::Numeric: return evN(x, r) == 0;
        case ExprType::Date: return evD(x, r) == 0;
        case ExprType::Logical: return !evL(x, r);
      }
      return false;
    }
    case Op::Deleted: return r.isDeleted();
    case Op::Iif: return evL(*n.kids[0], r) ? evL(*n.kids[1], r) : evL(*n.kids[2], r);
    case Op::Descend: return !evL(*n.kids[0], r);
    // For logical values MIN and MAX act as AND and OR, consistent with .F. sorting below .T.
    case Op::Min: return evL(*n.kids[0], r) && evL(*n.kids[1], r);
    case Op::Max: return evL(*n.kids[0], r) || evL(*n.kids[1], r);
    default: break;
  }
  evalError("внутренняя ошибка (логическое)");
}

// ---- Lexer ---------------------------------------------------------------------

enum class Tok : uint8_t {
  End, Num, Str, Ident, True, False, And, Or, Not, LParen, RParen, Comma,
  Plus, Minus, Star, Slash, Percent, Pow, Eq, EqEq, Ne, Lt, Le, Gt, Ge, Dollar, Arrow,
};

struct Token {
  Tok kind = Tok::End;
  int pos = 0;  // 1-based
  ByteView text;  // identifier, string contents, number text
  double num = 0;
};

// Bytes from 0x80 up start identifiers, so field names in a single-byte national code page lex as
// names.
bool identStart(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; }
bool identChar(uint8_t c) { return identStart(c) || (c >= '0' && c <= '9'); }

class Compiler {
 public:
  Compiler(Program& prog, const FieldList& fields) : p_(prog), fields_(fields), src_(prog.text) {}

  // The token list always ends with End, so a list of one token means the text was empty or only
  // whitespace. Any token left after parseOr is an error. The depth check must pass before root is
  // set.
  void run() {
    lex();
    if (toks_.size() == 1) syntaxError(1, "пустое выражение");
    Node* root = parseOr();
    if (cur().kind != Tok::End) {
      if (cur().kind == Tok::RParen) syntaxError(cur().pos, "лишняя закрывающая скобка");
      syntaxError(cur().pos, "лишний текст «" + show(tokText(cur())) + "»");
    }
    checkTreeDepth();
    p_.root = root;
  }

 private:
  // ---- messages ----
  std::string show(ByteView bytes) const { return casemap::toUtf8(bytes, p_.ct); }

  // The text runs from this token's start to the next token's start, so it includes any blanks
  // after the token. parseRel trims them before quoting an operator.
  ByteView tokText(const Token& t) const {
    size_t start = size_t(t.pos - 1);
    size_t end = next_pos(t);
    return ByteView(src_).substr(start, end - start);
  }
  // The token is found by address, so t must refer to an element of toks_, not to a copy.
  size_t next_pos(const Token& t) const {
    for (size_t i = 0; i + 1 < toks_.size(); ++i)
      if (&toks_[i] == &t) return size_t(toks_[i + 1].pos - 1);
    return src_.size();
  }

  // Every node is made after its operands, so one pass in creation order
  // sees each node's kids measured before the node itself.
  void checkTreeDepth() const {
    // Example: "a+b+c" creates a, b, Add, c, Add, with depths 1, 1, 2, 1, 3. The loops in
    // parseJoined, parseRel, parseAdd, parseMul and parsePow build such chains without recursing,
    // so only this pass can catch a chain thousands of operators long.
    for (const auto& n : p_.nodes) {
      uint32_t below = 0;
      for (const Node* k : n->kids) below = std::max(below, k->depth);
      n->depth = below + 1;
      if (n->depth > kMaxDepth) tooDeep(n->pos);
    }
  }

  [[noreturn]] void tooDeep(int pos) const { syntaxError(pos, "выражение слишком сложное (слишком глубокая вложенность)"); }

  // Counts the parser's own recursion (brackets, function arguments, chains
  // of signs and negations).
  class Nest {
   public:
    // Counts parser recursion at each parseOr (which every bracket and argument passes through),
    // sign and .NOT. The destructor undoes the count even when a compile error unwinds the stack.
    Nest(Compiler& c, int pos) : c_(c) {
      if (++c_.nest_ > kMaxDepth) c_.tooDeep(pos);
    }
    ~Nest() { --c_.nest_; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;

   private:
    Compiler& c_;
  };

  [[noreturn]] void syntaxError(int pos, const std::string& what) const {
    throw EngineError(ErrExpr, "Ошибка в выражении, позиция " + std::to_string(pos) + ": " + what);
  }
  [[noreturn]] void nameError(int pos, const std::string& what) const {
    throw EngineError(ErrExprName, "Ошибка в выражении, позиция " + std::to_string(pos) + ": " + what);
  }
  [[noreturn]] void typeError(int pos, const std::string& what) const {
    throw EngineError(ErrExprType, "Ошибка в выражении, позиция " + std::to_string(pos) + ": " + what);
  }

  // ---- lexing ----
  void lex() {
    // word compares case-insensitively by uppercasing each source byte through the OEM table.
    // ".and." is therefore read as .AND.
    const ByteString& s = src_;
    size_t i = 0, n = s.size();
    auto at = [&](size_t k) -> uint8_t { return k < n ? uint8_t(s[k]) : 0; };
    auto word = [&](size_t k, const char* w) {
      size_t len = std::strlen(w);
      if (k + len > n) return false;
      for (size_t j = 0; j < len; ++j)
        if (casemap::upper(uint8_t(s[k + j]), CharType::OEM) != uint8_t(w[j])) return false;
      return true;
    };
    while (true) {
      while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
      Token t;
      t.pos = int(i + 1);
      if (i >= n) {
        t.kind = Tok::End;
        toks_.push_back(t);
        return;
      }
      uint8_t c = at(i);
      // A dot starts a dotted word, a number such as ".5", or nothing valid.
      if (c == '.') {
        static const struct { const char* w; Tok k; } dotted[] = {
            {".AND.", Tok::And}, {".OR.", Tok::Or}, {".NOT.", Tok::Not}, {".T.", Tok::True},
            {".F.", Tok::False}, {".Y.", Tok::True}, {".N.", Tok::False}};
        bool done = false;
        for (const auto& d : dotted) {
          if (word(i, d.w)) {
            t.kind = d.k;
            i += std::strlen(d.w);
            done = true;
            break;
          }
        }
        if (done) { toks_.push_back(t); continue; }
        if (at(i + 1) >= '0' && at(i + 1) <= '9') {
          lexNumber(i, t);
          continue;
        }
        syntaxError(t.pos, "непонятный знак «.»");
      }
      if (c >= '0' && c <= '9') { lexNumber(i, t); continue; }
      // A string runs to the first matching closing delimiter; there is no escape inside.
      // quoteLiteral relies on this when it picks a delimiter that the value does not contain.
      if (c == '\'' || c == '"' || c == '[') {
        char close = c == '[' ? ']' : char(c);
        size_t j = i + 1;
        while (j < n && s[j] != close) ++j;
        if (j >= n) syntaxError(t.pos, "строка не закрыта знаком " + std::string(1, close));
        t.kind = Tok::Str;
        t.text = ByteView(s).substr(i + 1, j - i - 1);
        i = j + 1;
        toks_.push_back(t);
        continue;
      }
      if (identStart(c)) {
        size_t j = i;
        while (j < n && identChar(at(j))) ++j;
        t.kind = Tok::Ident;
        t.text = ByteView(s).substr(i, j - i);
        i = j;
        toks_.push_back(t);
        continue;
      }
      size_t len = 1;
      switch (c) {
        case '(': t.kind = Tok::LParen; break;
        case ')': t.kind = Tok::RParen; break;
        case ',': t.kind = Tok::Comma; break;
        case '+': t.kind = Tok::Plus; break;
        // Inside an expression a ";" is treated exactly like "+".
        case ';': t.kind = Tok::Plus; break;  // CDX key lists "NAME;CITY"
        case '-':
          // "->" separates an alias from a field name; any other "-" is a minus.
          if (at(i + 1) == '>') { t.kind = Tok::Arrow; len = 2; }
          else t.kind = Tok::Minus;
          break;
        case '*':
          // Both "**" and "^" mean raising to a power.
          if (at(i + 1) == '*') { t.kind = Tok::Pow; len = 2; }
          else t.kind = Tok::Star;
          break;
        case '^': t.kind = Tok::Pow; break;
        case '/': t.kind = Tok::Slash; break;
        case '%': t.kind = Tok::Percent; break;
        case '$': t.kind = Tok::Dollar; break;
        // "#", "!=" and "<>" all mean not equal. A "!" without "=" is .NOT.
        case '#': t.kind = Tok::Ne; break;
        case '=':
          if (at(i + 1) == '=') { t.kind = Tok::EqEq; len = 2; }
          else t.kind = Tok::Eq;
          break;
        case '!':
          if (at(i + 1) == '=') { t.kind = Tok::Ne; len = 2; }
          else t.kind = Tok::Not;
          break;
        case '<':
          if (at(i + 1) == '=') { t.kind = Tok::Le; len = 2; }
          else if (at(i + 1) == '>') { t.kind = Tok::Ne; len = 2; }
          else t.kind = Tok::Lt;
          break;
        case '>':
          if (at(i + 1) == '=') { t.kind = Tok::Ge; len = 2; }
          else t.kind = Tok::Gt;
          break;
        default: {
          // Printable characters are quoted in the message; control bytes are shown by their
          // decimal code.
          std::string ch = c >= 0x20 && c != 0x7F ? "«" + show(ByteView(s).substr(i, 1)) + "»"
                                                   : "с кодом " + std::to_string(int(c));
          syntaxError(t.pos, "непонятный знак " + ch);
        }
      }
      i += len;
      toks_.push_back(t);
    }
  }

  // Advances i past the number and appends the token itself. The token keeps its text so that
  // parsePrimary can derive the literal's width and decimals from how it was written.
  void lexNumber(size_t& i, Token& t) {
    const ByteString& s = src_;
    size_t n = s.size();
    size_t j = i;
    while (j < n && s[j] >= '0' && s[j] <= '9') ++j;
    if (j < n && s[j] == '.') {
      // "15.AND." is 15 followed by .AND.; "15." and "15.25" are numbers.
      size_t k = j + 1;
      if (!(k < n && identStart(uint8_t(s[k])))) {
        j = k;
        while (j < n && s[j] >= '0' && s[j] <= '9') ++j;
      }
    }
    t.kind = Tok::Num;
    t.text = ByteView(s).substr(i, j - i);
    t.num = parseNumber(t.text.data(), t.text.size());
    i = j;
    toks_.push_back(t);
  }

  // ---- parsing ----
  const Token& cur() const { return toks_[k_]; }
  // Never moves past End, so a parser that keeps calling take at the end keeps getting End and
  // reports a clear error.
  const Token& take() { return toks_[k_ < toks_.size() - 1 ? k_++ : k_]; }
  bool accept(Tok kind) {
    if (cur().kind != kind) return false;
    ++k_;
    return true;
  }
  void expect(Tok kind, const char* what) {
    if (!accept(kind)) {
      if (cur().kind == Tok::End) syntaxError(cur().pos, std::string("выражение оборвано, ожидается ") + what);
      syntaxError(cur().pos, std::string("ожидается ") + what);
    }
  }

  // Each new node is appended to the program. Callers make a node only after its operands, which
  // keeps creation order valid for checkTreeDepth. The node takes the program's code page.
  Node* make(Op op, ExprType type, int pos) {
    p_.nodes.push_back(std::make_unique<Node>());
    Node* n = p_.nodes.back().get();
    n->op = op;
    n->type = type;
    n->pos = pos;
    n->ct = p_.ct;
    return n;
  }

  // Throws ErrExprType at the node's position, naming the expected and actual types in Russian.
  void need(Node* n, ExprType t, const std::string& what) {
    if (n->type != t) typeError(n->pos, what + " должно быть " + std::string(t == ExprType::Character ? "строкой" : t == ExprType::Numeric ? "числом" : t == ExprType::Date ? "датой" : "логическим значением") + ", а не " + typeName(n->type));
  }

  // Precedence from low to high is .OR., .AND., .NOT., comparisons, + and -, *, / and %, power,
  // unary signs and .NOT., then values. Every bracket and function argument re-enters here, so the
  // Nest guard limits bracket nesting.
  Node* parseOr() {
    Nest nest(*this, cur().pos);
    return parseJoined(Tok::Or, Op::Or, ".OR.", &Compiler::parseAnd);
  }

  Node* parseAnd() { return parseJoined(Tok::And, Op::And, ".AND.", &Compiler::parseNot); }

  // Logical operands of .AND. or .OR., joined left to right.
  Node* parseJoined(Tok tok, Op op, const char* word, Node* (Compiler::*operand)()) {
    Node* a = (this->*operand)();
    while (cur().kind == tok) {
      int pos = take().pos;
      Node* b = (this->*operand)();
      need(a, ExprType::Logical, std::string("Слева от ") + word);
      need(b, ExprType::Logical, std::string("Справа от ") + word);
      Node* n = make(op, ExprType::Logical, pos);
      n->kids = {a, b};
      n->width = 1;
      a = n;
    }
    return a;
  }

  // .NOT. before a comparison negates the comparison; inside an operand
  // (parseUnary) it binds to the operand alone.
  Node* parseNot() {
    // A leading .NOT. applies to the whole comparison: .NOT. a = b is Not(a = b). Repeated .NOT.s
    // recurse and are counted by Nest.
    if (cur().kind != Tok::Not) return parseRel();
    int pos = take().pos;
    Nest nest(*this, pos);
    return notOf(pos, parseNot());
  }

  Node* notOf(int pos, Node* a) {
    need(a, ExprType::Logical, "Значение после .NOT.");
    Node* n = make(Op::Not, ExprType::Logical, pos);
    n->kids = {a};
    n->width = 1;
    return n;
  }

  static bool isRel(Tok k) {
    return k == Tok::Eq || k == Tok::EqEq || k == Tok::Ne || k == Tok::Lt || k == Tok::Le || k == Tok::Gt ||
           k == Tok::Ge || k == Tok::Dollar;
  }

  // Comparisons also chain to the left, but each produces a Logical. "a = b = c" therefore
  // type-checks only when c is Logical.
  Node* parseRel() {
    Node* a = parseAdd();
    while (isRel(cur().kind)) {
      const Token& op = take();
      Node* b = parseAdd();
      if (op.kind == Tok::Dollar) {
        if (a->type != ExprType::Character || b->type != ExprType::Character)
          typeError(op.pos, "операция «$» применима только к строкам, а здесь " + std::string(typeName(a->type)) + " и " + typeName(b->type));
        Node* n = make(Op::Contains, ExprType::Logical, op.pos);
        n->kids = {a, b};
        n->width = 1;
        a = n;
        continue;
      }
      if (a->type != b->type) {
        std::string opText = show(tokText(op));
        while (!opText.empty() && opText.back() == ' ') opText.pop_back();
        typeError(op.pos, "нельзя сравнивать " + std::string(typeName(a->type)) + " и " + typeName(b->type) + " операцией «" + opText + "»");
      }
      Cmp c = op.kind == Tok::Eq ? Cmp::Eq : op.kind == Tok::EqEq ? Cmp::ExactEq : op.kind == Tok::Ne ? Cmp::Ne
              : op.kind == Tok::Lt ? Cmp::Lt : op.kind == Tok::Le ? Cmp::Le : op.kind == Tok::Gt ? Cmp::Gt : Cmp::Ge;
      Node* n;
      // Only "=" and "#" (or "<>", "!=") against a string literal that starts or ends with "*"
      // become a pattern. NAME = 'Sm*' is then a Prefix match for "Sm", and the literal is no
      // longer an operand.
      if (a->type == ExprType::Character && b->op == Op::LitStr && (c == Cmp::Eq || c == Cmp::Ne) &&
          !b->str.empty() && (b->str.front() == '*' || b->str.back() == '*')) {
        // 'abc*', '*abc', '*abc*': a pattern, not a comparison.
        n = make(Op::Pattern, ExprType::Logical, op.pos);
        bool lead = b->str.front() == '*';
        // A single "*" counts only as a leading star, so its body is empty and the kind is All.
        // "**" loses both stars and is also All.
        bool trail = b->str.size() > 1 && b->str.back() == '*';
        ByteView body = b->str;
        if (lead) body.remove_prefix(1);
        if (trail && !body.empty()) body.remove_suffix(1);
        n->str.assign(body.data(), body.size());
        n->pat = body.empty() ? PatKind::All : lead && trail ? PatKind::Contains : lead ? PatKind::Suffix : PatKind::Prefix;
        n->cmp = c;
        n->kids = {a};
      } else {
        n = make(Op::Compare, ExprType::Logical, op.pos);
        n->cmp = c;
        n->kids = {a, b};
      }
      n->width = 1;
      a = n;
    }
    return a;
  }

  // Example: 5 integer digits with 2 decimals give 5+3 = 8. The result is clamped to 1..255.
  static uint32_t numWidth(uint32_t intDigits, uint8_t dec) {
    uint32_t w = intDigits + (dec ? dec + 1u : 0u);
    return std::min<uint32_t>(std::max<uint32_t>(w, 1), 255);
  }
  // Integer digits of a numeric node, never less than 1: an N(10,2) node has 7.
  static uint32_t intDigits(const Node* n) { return n->width > (n->dec ? n->dec + 1u : 0u) ? n->width - (n->dec ? n->dec + 1u : 0u) : 1; }
  // Caps character widths at 2^20 so that long concatenation chains cannot overflow the 32-bit
  // width.
  static uint32_t addWidth(uint32_t a, uint32_t b) { return std::min<uint32_t>(a + b, 1u << 20); }

  Node* parseAdd() {
    Node* a = parseMul();
    while (cur().kind == Tok::Plus || cur().kind == Tok::Minus) {
      const Token& op = take();
      bool plus = op.kind == Tok::Plus;
      Node* b = parseMul();
      ExprType ta = a->type, tb = b->type;
      Node* n = nullptr;
      if (ta == ExprType::Numeric && tb == ExprType::Numeric) {
        n = make(plus ? Op::Add : Op::Sub, ExprType::Numeric, op.pos);
        // One extra integer digit allows for a carry. Example: N(10,2) + N(5,0) gives dec 2 and
        // max(7, 5)+1 = 8 integer digits, so width 11.
        n->dec = std::max(a->dec, b->dec);
        n->width = numWidth(std::max(intDigits(a), intDigits(b)) + 1, n->dec);
      } else if (ta == ExprType::Character && tb == ExprType::Character) {
        // "+" and "-" on strings both keep the sum of the widths, because "-" only moves blanks.
        n = make(plus ? Op::Concat : Op::ConcatTrim, ExprType::Character, op.pos);
        n->width = addWidth(a->width, b->width);
      } else if (plus && ((ta == ExprType::Date && tb == ExprType::Numeric) || (ta == ExprType::Numeric && tb == ExprType::Date))) {
        n = make(Op::DateAdd, ExprType::Date, op.pos);
        n->width = 8;
      } else if (!plus && ta == ExprType::Date && tb == ExprType::Numeric) {
        n = make(Op::DateSub, ExprType::Date, op.pos);
        n->width = 8;
      } else if (!plus && ta == ExprType::Date && tb == ExprType::Date) {
        n = make(Op::DateDiff, ExprType::Numeric, op.pos);
        n->width = 10;
      } else {
        typeError(op.pos, std::string("операция «") + (plus ? "+" : "-") + "» не применима к значениям типов «" +
                              typeName(ta) + "» и «" + typeName(tb) + "»");
      }
      n->kids = {a, b};
      a = n;
    }
    return a;
  }

  Node* parseMul() {
    Node* a = parsePow();
    while (cur().kind == Tok::Star || cur().kind == Tok::Slash || cur().kind == Tok::Percent) {
      const Token& op = take();
      Node* b = parsePow();
      const char* sym = op.kind == Tok::Star ? "*" : op.kind == Tok::Slash ? "/" : "%";
      if (a->type != ExprType::Numeric || b->type != ExprType::Numeric)
        typeError(op.pos, std::string("операция «") + sym + "» применима только к числам, а здесь «" + typeName(a->type) +
                              "» и «" + typeName(b->type) + "»");
      Op o = op.kind == Tok::Star ? Op::Mul : op.kind == Tok::Slash ? Op::Div : Op::Mod;
      Node* n = make(o, ExprType::Numeric, op.pos);
      if (o == Op::Mul) {
        // Decimals add up, capped at 15, and so do integer digits. Example: N(5,2) * N(4,1) has
        // dec 3 and 2+3 = 5 integer digits, so width 9.
        n->dec = uint8_t(std::min(a->dec + b->dec, 15));
        n->width = numWidth(intDigits(a) + intDigits(b), n->dec);
      } else if (o == Op::Div) {
        // Division keeps at least 2 decimals and at least 10 integer digits, since a quotient can
        // be far larger than either operand.
        n->dec = uint8_t(std::max<int>({a->dec, b->dec, 2}));
        n->width = numWidth(std::max<uint32_t>(intDigits(a) + b->dec, 10), n->dec);
      } else {
        n->dec = std::max(a->dec, b->dec);
        // The remainder's width is taken from the divisor's width.
        n->width = b->width;
      }
      n->kids = {a, b};
      a = n;
    }
    return a;
  }

  Node* parsePow() {
    Node* a = parseUnary();
    while (cur().kind == Tok::Pow) {
      const Token& op = take();
      Node* b = parseUnary();
      if (a->type != ExprType::Numeric || b->type != ExprType::Numeric)
        typeError(op.pos, std::string("возведение в степень применимо только к числам, а здесь «") + typeName(a->type) +
                              "» и «" + typeName(b->type) + "»");
      Node* n = make(Op::Pow, ExprType::Numeric, op.pos);
      // A power's size cannot be predicted from its operands, so it gets a fixed width of 20 with
      // 2 decimals.
      n->dec = 2;
      n->width = 20;
      n->kids = {a, b};
      a = n;
    }
    return a;
  }

  Node* parseUnary() {
    // Signs recurse, so "--5" nests, and Nest counts each one. A "+" returns its operand as it is.
    // A "-" on a literal is folded in place: "-5" becomes the literal -5 of width 2, with no Neg
    // node.
    if (cur().kind == Tok::Minus || cur().kind == Tok::Plus) {
      const Token& op = take();
      Nest nest(*this, op.pos);
      Node* a = parseUnary();
      if (a->type != ExprType::Numeric)
        typeError(op.pos, std::string("знак «") + (op.kind == Tok::Minus ? "-" : "+") + "» применим только к числу, а здесь " + typeName(a->type));
      if (op.kind == Tok::Plus) return a;
      if (a->op == Op::LitNum) {
        a->num = -a->num;
        a->width = std::min<uint32_t>(a->width + 1, 255);
        return a;
      }
      Node* n = make(Op::Neg, ExprType::Numeric, op.pos);
      n->width = std::min<uint32_t>(a->width + 1, 255);
      n->dec = a->dec;
      n->kids = {a};
      return n;
    }
    // Inside an operand, .NOT. binds only to the following operand, not to a whole comparison.
    if (cur().kind == Tok::Not) {
      int pos = take().pos;
      Nest nest(*this, pos);
      return notOf(pos, parseUnary());
    }
    return parsePrimary();
  }

  Node* parsePrimary() {
    const Token& t = cur();
    switch (t.kind) {
      case Tok::Num: {
        take();
        Node* n = make(Op::LitNum, ExprType::Numeric, t.pos);
        n->num = t.num;
        size_t dot = t.text.find('.');
        // Decimals are the digits written after the point, capped at 15. "12.50" has dec 2 and
        // width 5. "15." has dec 0, and its width drops from 3 to 2 because the bare point is not
        // counted.
        n->dec = dot == ByteView::npos ? 0 : uint8_t(std::min<size_t>(t.text.size() - dot - 1, 15));
        n->width = std::min<uint32_t>(uint32_t(t.text.size()), 255);
        if (dot != ByteView::npos && n->dec == 0) n->width--;
        return n;
      }
      case Tok::Str: {
        take();
        Node* n = make(Op::LitStr, ExprType::Character, t.pos);
        n->str.assign(t.text.data(), t.text.size());
        n->width = uint32_t(n->str.size());
        return n;
      }
      case Tok::True:
      case Tok::False: {
        take();
        Node* n = make(Op::LitLog, ExprType::Logical, t.pos);
        n->log = t.kind == Tok::True;
        n->width = 1;
        return n;
      }
      case Tok::LParen: {
        take();
        // "()" is an error; an empty argument list is handled in functionNode.
        if (cur().kind == Tok::RParen) syntaxError(cur().pos, "пустые скобки");
        Node* n = parseOr();
        expect(Tok::RParen, "закрывающая скобка «)»");
        return n;
      }
      case Tok::Ident: {
        take();
        if (cur().kind == Tok::Arrow) {
          // ALIAS->FIELD: there is one table, the alias is not checked.
          take();
          if (cur().kind != Tok::Ident) syntaxError(cur().pos, "после «->» ожидается имя поля");
          const Token& f = take();
          return fieldNode(f);
        }
        // A name followed by "(" is a function call; otherwise it is a field.
        if (cur().kind == Tok::LParen) return functionNode(t);
        return fieldNode(t);
      }
      case Tok::End: syntaxError(t.pos, "выражение оборвано, ожидается значение");
      case Tok::RParen: syntaxError(t.pos, "ожидается значение перед «)»");
      default: syntaxError(t.pos, "ожидается значение, а стоит «" + show(tokText(t)) + "»");
    }
    return nullptr;
  }

  Node* fieldNode(const Token& t) {
    int idx = findFieldByName(fields_, t.text, p_.ct);
    // The _NullFlags field (type '0') and system fields are reported as if they did not exist.
    if (idx >= 0 && (fields_[size_t(idx)].type == '0' || fields_[size_t(idx)].isSystem())) idx = -1;
    if (idx < 0) nameError(t.pos, "нет поля «" + show(t.text) + "»");
    const FieldDef& f = fields_[size_t(idx)];
    Node* n = make(Op::FieldChar, ExprType::Character, t.pos);
    n->field = size_t(idx);
    n->off = f.offset;
    n->len = f.length;
    n->nullBit = f.nullBit;
    n->varBit = f.varLengthBit;
    // Finds where the flags field starts so the field's bits can be read. If the table has no
    // flags field, both bits are dropped and the field never reads as null or as variable length.
    if (n->nullBit >= 0 || n->varBit >= 0) {
      bool found = false;
      for (const FieldDef& g : fields_) {
        if (g.type == '0') {
          n->nullOff = g.offset;
          found = true;
          // Bits past the flags field cannot be read: treat as not set.
          if (n->nullBit >= 0 && uint32_t(n->nullBit) / 8 >= g.length) n->nullBit = -1;
          if (n->varBit >= 0 && uint32_t(n->varBit) / 8 >= g.length) n->varBit = -1;
        }
      }
      if (!found) n->nullBit = n->varBit = -1;
    }
    // Rejects field types the evaluator cannot read, and lengths that do not match how the type is
    // read, with ErrExprType.
    auto unusable = [&]() { typeError(t.pos, "поле «" + show(t.text) + "» типа " + std::string(1, f.type) + " нельзя использовать в выражении"); };
    switch (f.type) {
      case 'C':
        n->width = f.length;
        break;
      case 'V':
        n->op = Op::FieldVarChar;
        n->width = f.length;
        if (f.length == 0) unusable();
        break;
      case 'M':
        n->op = Op::FieldMemo;
        // A memo's length is unknown until it is read, so it uses the assumed width.
        n->width = kUnknownWidth;
        break;
      case 'N':
      case 'F':
        n->op = Op::FieldNumText;
        n->type = ExprType::Numeric;
        // A zero-length N field still reports width 1, so that formatted keys are never empty.
        n->width = std::max<uint32_t>(f.length, 1);
        n->dec = f.decimals;
        break;
      case 'I':
      case '+':
        if (f.length != 4) unusable();
        if (f.type == '+') unusable();
        n->op = Op::FieldInt;
        n->type = ExprType::Numeric;
        n->width = 11;
        break;
      case 'Y':
        if (f.length != 8) unusable();
        n->op = Op::FieldCurrency;
        n->type = ExprType::Numeric;
        n->width = 20;
        n->dec = 4;
        break;
      case 'B':
        if (f.length != 8) unusable();  // dBase binary memo
        n->op = Op::FieldDouble;
        n->type = ExprType::Numeric;
        n->width = 20;
        n->dec = f.decimals;
        break;
      case 'D':
        if (f.length != 8) unusable();
        n->op = Op::FieldDate;
        n->type = ExprType::Date;
        n->width = 8;
        break;
      case 'T':
        if (f.length != 8) unusable();
        n->op = Op::FieldDateTime;
        n->type = ExprType::Date;
        n->width = 8;
        break;
      case 'L':
        if (f.length < 1) unusable();
        n->op = Op::FieldLog;
        n->type = ExprType::Logical;
        n->width = 1;
        break;
      default: unusable();
    }
    return n;
  }

  struct FnDef {
    const char* name;
    Op op;
    int minArgs, maxArgs;
  };

  static const std::vector<FnDef>& functions() {
    static const std::vector<FnDef> fns = {
        {"UPPER", Op::Upper, 1, 1},     {"LOWER", Op::Lower, 1, 1},         {"SUBSTR", Op::Substr, 2, 3},
        {"LEFT", Op::Left, 2, 2},       {"RIGHT", Op::Right, 2, 2},         {"TRIM", Op::RTrim, 1, 1},
        {"RTRIM", Op::RTrim, 1, 1},     {"LTRIM", Op::LTrim, 1, 1},         {"ALLTRIM", Op::AllTrim, 1, 1},
        {"LEN", Op::Len, 1, 1},         {"AT", Op::At, 2, 2},               {"SPACE", Op::Space, 1, 1},
        {"REPLICATE", Op::Replicate, 2, 2}, {"PADL", Op::PadL, 2, 3},       {"PADR", Op::PadR, 2, 3},
        {"STR", Op::Str, 1, 3},         {"STRZERO", Op::StrZero, 1, 3},     {"VAL", Op::Val, 1, 1},
        {"DTOS", Op::Dtos, 1, 1},       {"DTOC", Op::Dtoc, 1, 1},           {"CTOD", Op::Ctod, 1, 1},
        {"STOD", Op::Stod, 1, 1},       {"DATE", Op::Today, 0, 0},          {"YEAR", Op::Year, 1, 1},
        {"MONTH", Op::Month, 1, 1},     {"DAY", Op::Day, 1, 1},             {"EMPTY", Op::Empty, 1, 1},
        {"IIF", Op::Iif, 3, 3},         {"DELETED", Op::Deleted, 0, 0},     {"RECNO", Op::Recno, 0, 0},
        {"ABS", Op::Abs, 1, 1},         {"INT", Op::Int, 1, 1},             {"ROUND", Op::Round, 2, 2},
        {"MIN", Op::Min, 2, 2},         {"MAX", Op::Max, 2, 2},             {"DESCEND", Op::Descend, 1, 1},
    };
    return fns;
  }

  // A function by its name or, as xBase allows, by the first four or more
  // letters of it (SUBS, ALLT, REPL).
  const FnDef* findFunction(ByteView name) const {
    // An exact name is tried first. Otherwise, a name of four or more letters that is a strict
    // prefix of function names is accepted, but only if every function it matches has the same
    // operation. If they differ, it is an unknown name. For example, SUBS gives SUBSTR and RTRI
    // gives RTRIM.
    ByteString up(name);
    casemap::toUpper(up, CharType::OEM);
    for (const FnDef& f : functions())
      if (up == f.name) return &f;
    if (up.size() < 4) return nullptr;
    const FnDef* found = nullptr;
    for (const FnDef& f : functions()) {
      if (std::strncmp(f.name, up.c_str(), up.size()) == 0 && std::strlen(f.name) > up.size()) {
        if (found && found->op != f.op) return nullptr;
        found = &f;
      }
    }
    return found;
  }

  static bool litNum(const Node* n, double& v) {
    if (n->op != Op::LitNum) return false;
    v = n->num;
    return true;
  }

  Node* functionNode(const Token& nameTok) {
    const FnDef* f = findFunction(nameTok.text);
    if (!f) nameError(nameTok.pos, "нет функции «" + show(nameTok.text) + "»");
    std::string fname = f->name;
    take();  // (
    std::vector<Node*> args;
    // Each argument is a full expression parsed through parseOr, so arguments may contain
    // comparisons and their brackets count toward the nesting limit.
    if (cur().kind != Tok::RParen) {
      while (true) {
        args.push_back(parseOr());
        if (!accept(Tok::Comma)) break;
      }
    }
    expect(Tok::RParen, "«)» или «,»");
    // Counts are checked only after all arguments have been parsed, so a syntax error inside an
    // argument is reported before a wrong count.
    if (int(args.size()) < f->minArgs || int(args.size()) > f->maxArgs) {
      std::string want = f->minArgs == f->maxArgs ? std::to_string(f->minArgs)
                                                  : "от " + std::to_string(f->minArgs) + " до " + std::to_string(f->maxArgs);
      syntaxError(nameTok.pos, "функции " + fname + " нужно аргументов: " + want + ", а дано " + std::to_string(args.size()));
    }
    auto arg = [&](size_t i, ExprType t) { need(args[i], t, "Аргумент " + std::to_string(i + 1) + " функции " + fname); };
    // The node starts as Character; each case below sets the real type, width and decimals from
    // the arguments.
    Node* n = make(f->op, ExprType::Character, nameTok.pos);
    n->kids = args;
    double v = 0;
    switch (f->op) {
      case Op::Upper:
      case Op::Lower:
      case Op::RTrim:
      case Op::LTrim:
      case Op::AllTrim:
        arg(0, ExprType::Character);
        n->width = args[0]->width;
        break;
      case Op::Substr:
        arg(0, ExprType::Character);
        arg(1, ExprType::Numeric);
        if (args.size() > 2) arg(2, ExprType::Numeric);
        n->width = args[0]->width;
        // A literal length caps the width. Otherwise a literal start shrinks it: SUBSTR of a C(10)
        // field from position 3 has width 10-3+1 = 8.
        if (args.size() > 2 && litNum(args[2], v)) n->width = std::min<uint32_t>(n->width, uint32_t(fix(v, 0, 1e9)));
        else if (litNum(args[1], v) && v >= 1 && v <= n->width) n->width = n->width - uint32_t(v) + 1;
        break;
      case Op::Left:
      case Op::Right:
        arg(0, ExprType::Character);
        arg(1, ExprType::Numeric);
        n->width = args[0]->width;
        if (litNum(args[1], v)) n->width = std::min<uint32_t>(n->width, uint32_t(fix(v, 0, 1e9)));
        break;
      case Op::Len:
        arg(0, ExprType::Character);
        n->type = ExprType::Numeric;
        n->width = 10;
        break;
      case Op::At:
        arg(0, ExprType::Character);
        arg(1, ExprType::Character);
        n->type = ExprType::Numeric;
        n->width = 10;
        break;
      case Op::Space:
        arg(0, ExprType::Numeric);
        n->width = litNum(args[0], v) ? uint32_t(fix(v, 0, double(kMaxString))) : kUnknownWidth;
        break;
      case Op::Replicate:
        arg(0, ExprType::Character);
        arg(1, ExprType::Numeric);
        n->width = litNum(args[1], v) ? uint32_t(fix(v * args[0]->width, 0, double(kMaxString))) : kUnknownWidth;
        break;
      case Op::PadL:
      case Op::PadR:
        // Only a Logical first argument is refused; numbers and dates are formatted at evaluation
        // time.
        if (args[0]->type == ExprType::Logical) arg(0, ExprType::Character);
        arg(1, ExprType::Numeric);
        if (args.size() > 2) arg(2, ExprType::Character);
        n->width = litNum(args[1], v) ? uint32_t(fix(v, 0, double(kMaxString))) : kUnknownWidth;
        break;
      case Op::Str:
      case Op::StrZero:
        arg(0, ExprType::Numeric);
        for (size_t i = 1; i < args.size(); ++i) arg(i, ExprType::Numeric);
        n->width = 10;
        // With a width that is not a literal, the width is assumed to be the largest STR allows.
        if (args.size() > 1) n->width = litNum(args[1], v) ? uint32_t(fix(v, 1, 255)) : 255;
        break;
      case Op::Val:
        arg(0, ExprType::Character);
        n->type = ExprType::Numeric;
        n->width = 20;
        n->dec = 2;
        break;
      case Op::Dtos:
        arg(0, ExprType::Date);
        n->width = 8;
        break;
      case Op::Dtoc:
        arg(0, ExprType::Date);
        n->width = 10;
        break;
      case Op::Ctod:
      case Op::Stod:
        arg(0, ExprType::Character);
        n->type = ExprType::Date;
        n->width = 8;
        // A literal argument is converted once, and the node becomes a date literal. Clearing the
        // kids means evaluation reads only n.date. A literal that is not a valid date becomes the
        // blank date.
        if (args[0]->op == Op::LitStr) {  // a constant date: convert once
          n->op = Op::LitDate;
          n->date = f->op == Op::Ctod ? julianFromDisplay(args[0]->str) : julianFromDtos(args[0]->str);
          n->kids.clear();
        }
        break;
      case Op::Today:
        n->type = ExprType::Date;
        n->width = 8;
        break;
      case Op::Year:
      case Op::Month:
      case Op::Day:
        arg(0, ExprType::Date);
        n->type = ExprType::Numeric;
        n->width = f->op == Op::Year ? 4 : 2;
        break;
      // EMPTY accepts any type; evL picks the test from the argument's type.
      case Op::Empty:
        n->type = ExprType::Logical;
        n->width = 1;
        break;
      case Op::Iif:
        arg(0, ExprType::Logical);
        if (args[1]->type != args[2]->type)
          typeError(args[2]->pos, "у функции IIF второй и третий аргументы разных типов: «" + std::string(typeName(args[1]->type)) +
                                      "» и «" + typeName(args[2]->type) + "»");
        n->type = args[1]->type;
        // The result must hold either branch, so it takes the larger width and the larger decimal
        // count.
        n->width = std::max(args[1]->width, args[2]->width);
        n->dec = std::max(args[1]->dec, args[2]->dec);
        break;
      case Op::Deleted:
        n->type = ExprType::Logical;
        n->width = 1;
        break;
      case Op::Recno:
        n->type = ExprType::Numeric;
        n->width = 10;
        break;
      case Op::Abs:
      case Op::Int:
        arg(0, ExprType::Numeric);
        n->type = ExprType::Numeric;
        n->width = args[0]->width;
        n->dec = f->op == Op::Int ? 0 : args[0]->dec;
        if (f->op == Op::Int) n->width = intDigits(args[0]);
        break;
      case Op::Round:
        arg(0, ExprType::Numeric);
        arg(1, ExprType::Numeric);
        n->type = ExprType::Numeric;
        n->dec = litNum(args[1], v) ? uint8_t(fix(v, 0, 15)) : args[0]->dec;
        n->width = numWidth(intDigits(args[0]) + 1, n->dec);
        break;
      case Op::Min:
      case Op::Max:
        if (args[0]->type != args[1]->type)
          typeError(args[1]->pos, "у функции " + fname + " аргументы разных типов: «" + std::string(typeName(args[0]->type)) +
                                      "» и «" + typeName(args[1]->type) + "»");
        n->type = args[0]->type;
        n->width = std::max(args[0]->width, args[1]->width);
        n->dec = std::max(args[0]->dec, args[1]->dec);
        break;
      case Op::Descend:
        // DESCEND of a date yields a number, matching evN's negation of the day number. Other
        // types keep their type and width.
        n->type = args[0]->type == ExprType::Date ? ExprType::Numeric : args[0]->type;
        n->width = args[0]->width;
        n->dec = args[0]->dec;
        break;
      default: break;
    }
    return n;
  }

  Program& p_;
  const FieldList& fields_;
  const ByteString& src_;
  std::vector<Token> toks_;
  size_t k_ = 0;
  uint32_t nest_ = 0;
};

}  // namespace
}  // namespace expr_detail

using namespace expr_detail;

Expression::Expression() = default;
Expression::~Expression() = default;
Expression::Expression(Expression&&) noexcept = default;
Expression& Expression::operator=(Expression&&) noexcept = default;

// The Program lives on the heap, so the token views into its text stay valid while compiling and
// after the Expression is moved. Any compile error throws, and no Expression is returned.
Expression Expression::compile(ByteView text, const FieldList& fields, CharType charType) {
  auto prog = std::make_unique<Program>();
  prog->text.assign(text.data(), text.size());
  prog->ct = charType;
  Compiler(*prog, fields).run();
  Expression e;
  e.program_ = std::move(prog);
  return e;
}

namespace {
// A default-constructed or moved-from Expression has no program; using it throws ErrState instead
// of dereferencing null.
const Program& need(const std::unique_ptr<Program>& p) {
  if (!p) throw EngineError(ErrState, "Выражение не задано");
  return *p;
}
[[noreturn]] void wrongType(const Program& p, const char* want) {
  throw EngineError(ErrExprType, std::string("Выражение должно давать ") + want + ", а даёт " + typeName(p.root->type));
}
}  // namespace

const ByteString& Expression::text() const { return need(program_).text; }
ExprType Expression::type() const { return need(program_).root->type; }
uint32_t Expression::length() const { return need(program_).root->width; }
uint8_t Expression::decimals() const { return need(program_).root->dec; }

// The root type is checked on every call, so the typed entry points never reach a switch without a
// case for that type.
bool Expression::matches(const RecordSource& rec) const {
  const Program& p = need(program_);
  if (p.root->type != ExprType::Logical) wrongType(p, "логическое значение");
  return evL(*p.root, rec);
}

ByteView Expression::evalString(const RecordSource& rec) const {
  const Program& p = need(program_);
  if (p.root->type != ExprType::Character) wrongType(p, "строку");
  return evS(*p.root, rec);
}

double Expression::evalNumber(const RecordSource& rec) const {
  const Program& p = need(program_);
  if (p.root->type != ExprType::Numeric) wrongType(p, "число");
  return evN(*p.root, rec);
}

int32_t Expression::evalDate(const RecordSource& rec) const {
  const Program& p = need(program_);
  if (p.root->type != ExprType::Date) wrongType(p, "дату");
  return evD(*p.root, rec);
}

// Builds fixed-width key text for each type. Character values are padded with blanks or cut to the
// root's width: "abc" at width 10 becomes "abc" plus 7 blanks. Numbers use STR formatting at the
// root's width and decimals, giving asterisks if too wide. Dates become YYYYMMDD or 8 blanks, and
// logical values become T or F.
void Expression::evalKey(const RecordSource& rec, KeyValue& out) const {
  const Program& p = need(program_);
  const Node& root = *p.root;
  out.type = root.type;
  switch (root.type) {
    case ExprType::Character: {
      ByteView v = evS(root, rec);
      size_t w = root.width;
      if (v.size() >= w) {
        out.text.assign(v.data(), w);
      } else {
        out.text.assign(v.data(), v.size());
        out.text.append(w - v.size(), ' ');
      }
      break;
    }
    case ExprType::Numeric:
      out.number = evN(root, rec);
      formatNumber(out.number, int(root.width), root.dec, out.text);
      break;
    case ExprType::Date: {
      out.date = evD(root, rec);
      out.text.resize(8);
      if (!out.date) {
        out.text.assign(8, ' ');
      } else {
        int y, m, d;
        ymdFromJulian(out.date, y, m, d);
        char tmp[16];
        std::snprintf(tmp, sizeof tmp, "%04d%02d%02d", y, m, d);
        out.text.assign(tmp, 8);
      }
      break;
    }
    case ExprType::Logical:
      out.logical = evL(root, rec);
      out.text.assign(1, out.logical ? 'T' : 'F');
      break;
  }
}

// Text for display. Numbers are formatted at width 40 with their compile-time decimals, then
// leading blanks are stripped: 12.5 with dec 2 gives "12.50". Dates use the display form, and
// logical values ".T." or ".F.".
ByteString Expression::evalText(const RecordSource& rec) const {
  const Program& p = need(program_);
  const Node& root = *p.root;
  switch (root.type) {
    case ExprType::Character: return ByteString(evS(root, rec));
    case ExprType::Numeric: {
      ByteString s;
      formatNumber(evN(root, rec), 40, root.dec, s);
      size_t k = s.find_first_not_of(' ');
      return k == ByteString::npos ? s : s.substr(k);
    }
    case ExprType::Date: return dateToDisplay(evD(root, rec));
    case ExprType::Logical: return evL(root, rec) ? ".T." : ".F.";
  }
  return {};
}

// Tries single quotes, then double quotes, then brackets, using the first delimiter the value
// lacks. A value with an apostrophe therefore comes back in double quotes.
ByteString quoteLiteral(ByteView text) {
  if (text.find('\'') == ByteView::npos) return "'" + ByteString(text) + "'";
  if (text.find('"') == ByteView::npos) return "\"" + ByteString(text) + "\"";
  if (text.find(']') == ByteView::npos) return "[" + ByteString(text) + "]";
  throw EngineError(ErrExpr, "Значение нельзя вставить в выражение: в нём есть все три ограничителя строки (', \" и ])");
}

// ---- Dates ------------------------------------------------------------------

int32_t julianFromYmd(int y, int m, int d) {
  // Invalid parts give 0, the blank date: a year outside 1..9999, a bad month, or a day past the
  // month's end, such as 29 February in a year that is not leap. The leap rule treats years
  // divisible by 100 as leap only when divisible by 400.
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return 0;
  static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  int maxd = mdays[m - 1] + (m == 2 && leap ? 1 : 0);
  if (d > maxd) return 0;
  int a = (14 - m) / 12;
  int yy = y + 4800 - a;
  int mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

// The inverse of julianFromYmd. Zero and negative numbers give all-zero parts. 64-bit arithmetic
// keeps the intermediate products from overflowing.
void ymdFromJulian(int32_t jd, int& year, int& month, int& day) {
  if (jd <= 0) {
    year = month = day = 0;
    return;
  }
  int64_t a = int64_t(jd) + 32044;
  int64_t b = (4 * a + 3) / 146097;
  int64_t c = a - 146097 * b / 4;
  int64_t d = (4 * c + 3) / 1461;
  int64_t e = c - 1461 * d / 4;
  int64_t m = (5 * e + 2) / 153;
  day = int(e - (153 * m + 2) / 5 + 1);
  month = int(m + 3 - 12 * (m / 10));
  year = int(100 * b + d - 4800 + m / 10);
}

// Reads only the first eight bytes. Text that is shorter, contains a non-digit, or names an
// impossible date gives 0.
int32_t julianFromDtos(ByteView t) {
  if (t.size() < 8) return 0;
  int y = digitsAt(t.data(), 4), m = digitsAt(t.data() + 4, 2), d = digitsAt(t.data() + 6, 2);
  if (y < 0 || m < 0 || d < 0) return 0;
  return julianFromYmd(y, m, d);
}

// Each part takes up to five digits, and the two separators may differ. Any other text, including
// a missing part, gives 0.
int32_t julianFromDisplay(ByteView t) {
  // dd.MM.yyyy or dd.MM.yy with '.', '/' or '-'; blanks around are allowed.
  int parts[3] = {0, 0, 0};
  int lens[3] = {0, 0, 0};
  size_t i = 0, yearStart = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  for (int k = 0; k < 3; ++k) {
    if (k == 2) yearStart = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9' && lens[k] < 5) {
      parts[k] = parts[k] * 10 + (t[i] - '0');
      ++lens[k];
      ++i;
    }
    if (lens[k] == 0) return 0;
    if (k < 2) {
      if (i >= t.size() || (t[i] != '.' && t[i] != '/' && t[i] != '-')) return 0;
      ++i;
    }
  }
  while (i < t.size() && t[i] == ' ') ++i;
  if (i != t.size()) return 0;
  int y = parts[2];
  // A year of one or two digits is widened. Two digits starting with '0' go to the 2000s ("07"
  // gives 2007); other two-digit years and one-digit years go to the 1900s ("87" gives 1987, "10"
  // gives 1910, "7" gives 1907).
  if (lens[2] <= 2) y += lens[2] == 2 && t[yearStart] == '0' ? 2000 : 1900;
  return julianFromYmd(y, parts[1], parts[0]);
}

ByteString dateToDisplay(int32_t jd) {
  ByteString s;
  dateInto(jd, false, s);
  return s;
}

ByteString dateToDtos(int32_t jd) {
  ByteString s;
  dateInto(jd, true, s);
  return s;
}

}  // namespace dbf

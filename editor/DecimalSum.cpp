/*
 * Parses number texts into a running total of ten-thousandths held in an int64_t, with __int128
 * for every intermediate so a value too large is reported as Overflow instead of wrapping. add
 * brings a text to that scale and passes it to addScaled, the only method that changes the total.
 * format rounds the total to hundredths for display. SumColumn feeds each non-null value of one
 * field over a view's records through add or addScaled.
 */
#include "editor/DecimalSum.h"

#include <charconv>
#include <vector>

#include "engine/cursor.h"
#include "engine/dbf_io.h"
#include "engine/table.h"

namespace orv {

namespace {

using Wide = __int128;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

constexpr Wide kLimit = Wide(INT64_MAX);

// |v| / 10^k rounded half away from zero.
Wide roundDiv(Wide v, int k) {
  Wide p = 1;
  for (int i = 0; i < k; ++i) p *= 10;
  const bool neg = v < 0;
  Wide a = neg ? -v : v;
  Wide q = a / p;
  if ((a % p) * 2 >= p) ++q;
  return neg ? -q : q;
}

}  // namespace

DecimalSum::Result DecimalSum::add(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\0')) s.remove_suffix(1);
  if (s.empty()) return Ok;
  size_t i = 0;
  bool neg = false;
  if (s[i] == '+' || s[i] == '-') neg = s[i++] == '-';
  // Digits kept as a number of 10^-scale; leading zeros cost nothing, and
  // more than 30 significant digits are past any sum we can hold anyway.
  Wide mant = 0;
  int scale = 0, digits = 0, significant = 0;
  bool point = false;
  // A comma is the point only when the text has no dot. "1,5" is 1.5, while "1.234,5" stops at the
  // comma and is NotNumber.
  const bool commaIsPoint = s.find('.') == std::string_view::npos;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (isDigit(c)) {
      ++digits;
      if (mant != 0 || c != '0') ++significant;
      // Thirty digits stay far below the __int128 limit, so mant cannot overflow.
      if (significant > 30) return Overflow;
      mant = mant * 10 + (c - '0');
      if (point) ++scale;
    } else if ((c == '.' || (c == ',' && commaIsPoint)) && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return NotNumber;
  int exp = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) eneg = s[i++] == '-';
    int ed = 0;
    for (; i < s.size() && isDigit(s[i]); ++i, ++ed) {
      // exp stops growing once past 1000, so a long exponent cannot overflow it; such a value
      // overflows or rounds to 0 below anyway.
      if (exp < 1000) exp = exp * 10 + (s[i] - '0');
    }
    if (ed == 0) return NotNumber;
    if (eneg) exp = -exp;
  }
  if (i != s.size()) return NotNumber;
  // To ten-thousandths: value = mant * 10^(exp - scale) = mant * 10^(4 + exp - scale) / 10^4.
  int shift = 4 + exp - scale;
  Wide v = mant;
  if (shift >= 0) {
    for (int k = 0; k < shift; ++k) {
      // Zero stays zero, so "0e999" adds nothing instead of overflowing.
      if (v == 0) break;
      v *= 10;
      if (v > kLimit) return Overflow;
    }
  } else {
    v = -shift > 38 ? 0 : roundDiv(v, -shift);
  }
  if (v > kLimit) return Overflow;
  return addScaled(int64_t(neg ? -v : v));
}

DecimalSum::Result DecimalSum::addScaled(int64_t v) {
  const Wide s = Wide(sum_) + v;
  // The range is symmetric: INT64_MIN is refused like any total past INT64_MAX.
  if (s > kLimit || s < -kLimit) return Overflow;
  sum_ = int64_t(s);
  return Ok;
}

std::string DecimalSum::format(std::string_view sep) const {
  // Example: 12345 (1.2345) becomes 123 hundredths and prints as 1.23. A total of -40 (-0.004)
  // rounds to 0 hundredths, and a zero prints with no minus.
  Wide cents = roundDiv(sum_, 2);
  const bool neg = cents < 0;
  Wide a = neg ? -cents : cents;
  int digits = 0;
  for (Wide t = a; t > 0; t /= 10) ++digits;
  // A 17-digit amount drops its last 2 digits with rounding and puts zeros in their place, keeping
  // 15 significant digits.
  if (digits > 15) {
    const int drop = digits - 15;
    a = roundDiv(a, drop);
    for (int k = 0; k < drop; ++k) a *= 10;
  }
  const Wide whole = a / 100, frac = a % 100;
  std::string w;
  for (Wide t = whole; t > 0; t /= 10) w.insert(w.begin(), char('0' + int(t % 10)));
  if (w.empty()) w = "0";
  std::string out = (neg && a != 0) ? "-" : "";
  out += w;
  out += sep;
  out += char('0' + int(frac / 10));
  out += char('0' + int(frac % 10));
  return out;
}

bool SumColumn(const dbf::Table& table, dbf::Cursor& view, size_t idx, DecimalSum& sum) {
  if (idx >= table.fields().size()) return false;
  const dbf::FieldDef& f = table.fields()[idx];
  // An index past the last field, or a field of one of these types, is refused before any record
  // is read.
  if (f.isMemo() || f.type == 'D' || f.type == 'L' || f.type == 'T' || f.type == 'Q' || f.isSystem()) return false;
  std::vector<uint8_t> buf(table.recordLength());
  const uint64_t rows = view.rowCount();
  for (uint64_t r = 0; r < rows; ++r) {
    const uint32_t recno = view.recordAtRow(r);
    // A record number of 0 ends the walk early, keeping the rows summed so far.
    if (recno == 0) break;
    table.readRecord(recno, buf.data());
    const dbf::BufferRecord rec(table, buf.data(), recno);
    if (dbf::fieldIsNull(rec, idx)) continue;
    DecimalSum::Result res;
    switch (f.type) {
      // An integer becomes ten-thousandths by multiplying by 10000. A currency field's 8 stored
      // bytes, read little-endian, are already ten-thousandths.
      case 'I': res = sum.addScaled(dbf::fieldInt(rec, idx) * 10000); break;
      case 'Y': res = sum.addScaled(int64_t(dbf::io::le64(buf.data() + f.offset))); break;
      case 'B': {
        // The shortest text that reads back as the stored double.
        char text[64];
        auto end = std::to_chars(text, text + sizeof text, dbf::fieldDouble(rec, idx)).ptr;
        res = sum.add(std::string_view(text, size_t(end - text)));
        break;
      }
      case 'N':
      case 'F': res = sum.add(dbf::fieldBytes(rec, idx)); break;
      default: res = sum.add(dbf::fieldText(rec, idx)); break;
    }
    // The first value that fails ends the sum with false; sum keeps the values added before it.
    if (res != DecimalSum::Ok) return false;
  }
  return true;
}

}  // namespace orv

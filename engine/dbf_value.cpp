/*
 * Converts between a record buffer's raw field bytes and values: dates as day numbers, numbers as
 * decimal text or binary, strings, logicals, and the NULL and length bits kept in the _NullFlags
 * field. The encode functions write one field into a record buffer and throw ErrFieldValue when
 * the value cannot be stored as given. A stored value clears the field's NULL bit, and encodeNull
 * sets it. The detail decoders read through a RecView (field list, buffer, source), and the typed
 * ones give an empty, zero or false result for a NULL field. The public field* functions wrap a
 * RecordSource into that view, and MessageCodePage decides how names and values appear in error
 * texts.
 */
#include "engine/dbf_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/casemap.h"
#include "engine/dbf_io.h"
#include "engine/error.h"
#include "engine/table.h"

namespace dbf {

// ---- Dates -----------------------------------------------------------------

int32_t julianDay(int y, int m, int d) {
  // Year 0 does not exist in xBase dates: "00000101" is an empty date, as
  // expressions and index keys read it.
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return 0;
  // Checks the day against the month with the Gregorian leap rule, then computes the Julian day
  // number with integer arithmetic. An impossible date such as the 30th of February gives 0, the
  // value this file reads as the empty date.
  static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  int maxd = mdays[m - 1] + (m == 2 && leap ? 1 : 0);
  if (d > maxd) return 0;
  // a is -1 for January and February, which the formula then counts as months 11 and 12 of the
  // year before: m = 1 gives 1 - 2 + 12 = 11.
  int a = m < 3 ? -1 : 0;
  long jdn = (1461L * (y + 4800 + a)) / 4 + (367L * (m - 2 - 12 * a)) / 12 -
             (3L * ((y + 4900 + a) / 100)) / 4 + d - 32075;
  return int32_t(jdn);
}

void civilDate(int32_t julian, int& year, int& month, int& day) {
  // Day numbers below this cut-off, including 0, give 0/0/0, which dtos and encodeDate treat as no
  // date.
  if (julian < 1721060) {
    year = month = day = 0;
    return;
  }
  long j = long(julian) + 68569;
  long w = (4 * j) / 146097;
  j -= (146097 * w + 3) / 4;
  long x = (4000 * (j + 1)) / 1461001;
  j -= (1461 * x) / 4 - 31;
  long v = (80 * j) / 2447;
  long u = v / 11;
  year = int(x + u + 100 * (w - 49));
  month = int(v + 2 - 12 * u);
  day = int(j - (2447 * v) / 80);
}

ByteString dtos(int32_t julian) {
  int y, m, d;
  civilDate(julian, y, m, d);
  // The empty date and any year outside 1..9999 come out as eight blanks, the form a blank D field
  // holds.
  if (julian == 0 || y <= 0 || y > 9999) return ByteString(8, ' ');
  // Digit by digit rather than through printf: every date an import or an
  // append writes comes through here.
  const char buf[8] = {char('0' + y / 1000),      char('0' + y / 100 % 10), char('0' + y / 10 % 10),
                       char('0' + y % 10),         char('0' + m / 10),       char('0' + m % 10),
                       char('0' + d / 10),         char('0' + d % 10)};
  return ByteString(buf, 8);
}

int32_t stod(ByteView t) {
  if (t.size() < 8) return 0;
  // All eight bytes digits, checked at once: each byte minus '0' must stay
  // below 10 without borrowing.
  uint64_t w;
  // Only the first eight bytes are read. A non-digit among them returns 0, as an impossible date
  // does, so callers that need exactly eight bytes check the length themselves.
  std::memcpy(&w, t.data(), 8);
  uint64_t v = w - 0x3030303030303030ull;
  if (((w | v | (v + 0x7676767676767676ull)) & 0x8080808080808080ull) != 0) return 0;
  // With no borrow between bytes, each byte of v is the digit at the same position of the text,
  // whatever the machine's byte order.
  const auto* b = reinterpret_cast<const uint8_t*>(&v);
  int y = b[0] * 1000 + b[1] * 100 + b[2] * 10 + b[3];
  int m = b[4] * 10 + b[5];
  int d = b[6] * 10 + b[7];
  return julianDay(y, m, d);
}

// An unknown version byte returns false and leaves kind as it was.
bool kindFromVersion(uint8_t version, TableKind& kind) {
  switch (version) {
    case 0x03: case 0x04: case 0x05: case 0x07: case 0x43: case 0xF5: case 0xF7:
      kind = TableKind::CDX;
      return true;
    case 0x83: case 0x87: case 0x8E: case 0xB3:
      kind = TableKind::NTX;
      return true;
    case 0x30: case 0x31: case 0x32: case 0xF8:
      kind = TableKind::VFP;
      return true;
    default:
      return false;
  }
}

int fieldTypeCode(const FieldDef& f, TableKind /*kind*/) {
  switch (f.type) {
    case 'L': return FtLogical;
    case 'N': case 'F': return FtNumeric;
    case 'D': return FtDate;
    case 'C': case 'V': return FtCharacter;
    case 'M': return FtMemo;
    case 'G': case 'W': return FtBinary;
    case 'P': return FtImage;
    // A B field of any width other than 8 reports FtImage, not FtDouble.
    case 'B': return f.length == 8 ? FtDouble : FtImage;
    case 'I': return FtInteger;
    case 'Y': return FtCurrency;
    case 'T': case '@': return FtDateTime;
    case 'Q': return FtVarBinary;
    case '0': return FtNullFlags;
    default: return FtUnknown;
  }
}

int TableHeader::updateYear() const {
  // Values of 100 and up are year - 1900 (105 gives 2005). Two-digit ones map 0..79 to 2000..2079
  // and 80..99 to 1980..1999.
  if (updateYY >= 100) return 1900 + updateYY;
  // Two-digit years (FoxPro writes year % 100): this century up to 79.
  return updateYY < 80 ? 2000 + updateYY : 1900 + updateYY;
}

namespace detail {

namespace {

// The code page of the innermost live MessageCodePage on this thread, or null when none is set.
thread_local const CharType* tl_messageCharType = nullptr;

}  // namespace

// Scopes nest per thread: the constructor points the thread at its own copy of ct, and the
// destructor restores the previous pointer, so scopes must end in reverse order. An empty ct keeps
// the outer code page in force.
MessageCodePage::MessageCodePage(std::optional<CharType> ct) : prev_(tl_messageCharType) {
  if (!ct) return;
  ct_ = *ct;
  tl_messageCharType = &ct_;
}
MessageCodePage::~MessageCodePage() { tl_messageCharType = prev_; }

// Control bytes and DEL always become '?', and so does every byte from 0x80 up when no code page
// is set. With a code page set, the cleaned bytes are converted by casemap::toUtf8.
std::string messageText(ByteView bytes) {
  std::string out(bytes);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || (u >= 0x80 && !tl_messageCharType)) c = '?';
  }
  return tl_messageCharType ? casemap::toUtf8(out, *tl_messageCharType) : out;
}

int nullFlagsIndex(const FieldList& fields) {
  // The search runs from the end, so the last field of type '0' is the one used.
  for (size_t i = fields.size(); i-- > 0;)
    if (fields[i].type == '0') return int(i);
  return -1;
}

// Bit n lives in byte n / 8 of _NullFlags, counted from the low bit: bit 10 is bit 2 of its second
// byte. A negative bit, a missing _NullFlags field or a bit past its width reads false.
bool testBit(const FieldList& fields, const uint8_t* rec, int bit) {
  if (bit < 0) return false;
  int nf = nullFlagsIndex(fields);
  if (nf < 0) return false;
  const FieldDef& f = fields[size_t(nf)];
  if (uint32_t(bit / 8) >= f.length) return false;
  return (rec[f.offset + bit / 8] >> (bit % 8)) & 1;
}

// Uses the same addressing as testBit; wherever testBit would read false for want of a bit, this
// writes nothing.
void setBit(const FieldList& fields, uint8_t* rec, int bit, bool on) {
  if (bit < 0) return;
  int nf = nullFlagsIndex(fields);
  if (nf < 0) return;
  const FieldDef& f = fields[size_t(nf)];
  if (uint32_t(bit / 8) >= f.length) return;
  uint8_t& b = rec[f.offset + bit / 8];
  if (on)
    b = uint8_t(b | (1u << (bit % 8)));
  else
    b = uint8_t(b & ~(1u << (bit % 8)));
}

// Four-byte slots hold a little-endian number. Wider slots hold decimal digits with blanks and
// zero bytes skipped anywhere, so "    12" and "12    " both give 12 and an all-blank slot gives 0
// (no memo). Any other byte, or a number past 32 bits, throws ErrMemo.
uint32_t memoBlock(const FieldDef& f, const uint8_t* rec) {
  const uint8_t* p = rec + f.offset;
  if (f.length == 4) return io::le32(p);
  uint64_t v = 0;
  bool any = false;
  for (uint32_t k = 0; k < f.length; ++k) {
    uint8_t c = p[k];
    if (c == ' ' || c == 0) continue;
    if (c < '0' || c > '9')
      throw EngineError(ErrMemo, "Повреждена ссылка на мемо-блок в поле " + messageText(f.name));
    v = v * 10 + (c - '0');
    any = true;
    if (v > 0xFFFFFFFFull) throw EngineError(ErrMemo, "Повреждена ссылка на мемо-блок в поле " + messageText(f.name));
  }
  return any ? uint32_t(v) : 0;
}

void putMemoBlock(const FieldDef& f, uint8_t* rec, uint32_t block) {
  uint8_t* p = rec + f.offset;
  if (f.length == 4) {
    io::putLe32(p, block);
    return;
  }
  // Text slots are blanked first, so block 0 leaves them all blank. Otherwise the digits are
  // right-aligned: 345 in 10 bytes gives seven blanks and "345".
  std::memset(p, ' ', f.length);
  if (block == 0) return;
  char buf[16];
  int n = std::snprintf(buf, sizeof buf, "%u", block);
  if (uint32_t(n) > f.length) throw EngineError(ErrMemo, "Номер мемо-блока не помещается в поле " + messageText(f.name));
  std::memcpy(p + f.length - n, buf, size_t(n));
}

namespace {

[[noreturn]] void doesNotFit(const FieldDef& f, ByteView value) {
  // Only the first 40 bytes of the value appear in the message.
  std::string shown = messageText(value.substr(0, 40));
  throw EngineError(ErrFieldValue, "Значение \"" + shown + "\" не помещается в поле " + messageText(f.name) + " (" + f.type +
                                       ", " + std::to_string(f.length) + ", " + std::to_string(f.decimals) + ")");
}

[[noreturn]] void badValue(const FieldDef& f, ByteView value) {
  std::string shown = messageText(value.substr(0, 40));
  throw EngineError(ErrFieldValue, "Недопустимое значение \"" + shown + "\" для поля " + messageText(f.name));
}

// Strips blanks and tabs at both ends, and zero bytes at the end only.
ByteView trim(ByteView v) {
  size_t b = 0, e = v.size();
  while (b < e && (v[b] == ' ' || v[b] == '\t')) ++b;
  while (e > b && (v[e - 1] == ' ' || v[e - 1] == '\t' || v[e - 1] == 0)) --e;
  return v.substr(b, e - b);
}

void clearNull(const FieldList& fl, uint8_t* rec, const FieldDef& f) { setBit(fl, rec, f.nullBit, false); }

bool isBinaryNumeric(char t) { return t == 'I' || t == 'Y' || t == 'B' || t == 'T'; }

// Binary fields take their width from the descriptor, and files written by
// other programs may give one the type does not have (I of 2 bytes, Y of 4):
// a value is stored only in a slot of a width it can fill.
void needWidth(const FieldDef& f, uint32_t width, ByteView value) {
  if (f.length != width) badValue(f, value);
}

// An integer into an I slot of 1, 2, 4 or 8 bytes (as the decoder reads them).
void putSizedInt(const FieldDef& f, uint8_t* p, int64_t value) {
  const std::string shown = std::to_string(value);
  switch (f.length) {
    case 1:
      if (value < INT8_MIN || value > INT8_MAX) doesNotFit(f, shown);
      p[0] = uint8_t(int8_t(value));
      break;
    case 2:
      if (value < INT16_MIN || value > INT16_MAX) doesNotFit(f, shown);
      io::putLe16(p, uint16_t(int16_t(value)));
      break;
    case 4:
      if (value < INT32_MIN || value > INT32_MAX) doesNotFit(f, shown);
      io::putLe32(p, uint32_t(int32_t(value)));
      break;
    case 8:
      io::putLe64(p, uint64_t(value));
      break;
    default:
      badValue(f, shown);
  }
}

}  // namespace

// Blank text reads as 0 and succeeds. The grammar below is checked before strtod, so forms strtod
// alone would take (hexadecimal, "inf", a trailing letter) are refused. A number that overflows,
// such as 1e999, fails the isfinite test.
bool parseNumber(ByteView text, double& value) {
  ByteView t = trim(text);
  if (t.empty()) {
    value = 0;
    return true;
  }
  std::string s(t);
  for (char& c : s)
    if (c == ',') c = '.';
  // Digits, one point, optional sign and exponent; nothing else.
  size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  size_t digits = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') ++digits;
    else if (s[i] == '.' && !point) point = true;
    else break;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t ed = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++ed;
    if (ed == 0) return false;
  }
  if (i != s.size()) return false;
  value = std::strtod(s.c_str(), nullptr);
  return std::isfinite(value);
}

namespace {

// A number text as its significant digits (no leading or trailing zeros),
// the power of ten of the first of them and its sign; false when the text
// is no number. A decimal comma counts as a point, as parseNumber reads it.
struct Significant {
  bool neg = false;
  std::string digits;  // "" for zero
  long exp = 0;        // value = 0.digits * 10^exp
};

// "-0.00120" sets neg, and its two zeros after the point lower exp to -2; digits "120" lose the
// trailing zero, and exp stays -2 (0.12e-2 = 0.0012). "120.5" gives digits "1205" and exp 3.
bool significantOf(ByteView text, Significant& out) {
  ByteView t = trim(text);
  size_t i = 0;
  out = Significant();
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) out.neg = t[i++] == '-';
  long intDigits = 0;
  bool point = false, any = false;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c >= '0' && c <= '9') {
      any = true;
      if (out.digits.empty() && c == '0') {
        if (point) --out.exp;  // a zero between the point and the first digit
        continue;
      }
      out.digits += c;
      if (!point) ++intDigits;
    } else if ((c == '.' || c == ',') && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!any) return false;
  long e = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) eneg = t[i++] == '-';
    size_t ed = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++ed)
      if (e < 1000000) e = e * 10 + (t[i] - '0');
    if (ed == 0) return false;
    if (eneg) e = -e;
  }
  if (i != t.size()) return false;
  while (!out.digits.empty() && out.digits.back() == '0') out.digits.pop_back();
  // All zeros, signed or not, become the plain zero value: "-0.000" and "0" give the same result.
  if (out.digits.empty()) {
    out = Significant();
    return true;
  }
  out.exp += intDigits + e;
  return true;
}

// Whether a double field reads the number back as written: a text of up to
// 15 significant digits always does, a longer one only when no digit is lost.
bool doubleKeeps(const Significant& want) {
  // A longer text is turned into a double and back with to_chars, which gives the shortest text
  // that reads back to that double. The number is kept only when those digits and that exponent
  // match the original ones.
  if (want.digits.size() <= 15) return true;
  if (want.exp > 400 || want.exp < -400) return false;
  std::string text = (want.neg ? "-0." : "0.") + want.digits + "e" + std::to_string(want.exp);
  const double d = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(d)) return false;
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, d);
  Significant got;
  return r.ec == std::errc() && significantOf(ByteView(buf, size_t(r.ptr - buf)), got) && got.digits == want.digits &&
         got.exp == want.exp;
}

}  // namespace

bool numberIsExact(const FieldDef& f, ByteView text) {
  Significant s;
  if (!significantOf(text, s)) return true;  // no number: the field's own check refuses it
  // The places after the point are the digits minus the power of ten, never below 0. "12.50" gives
  // digits "125" and exp 2, so one place; "1e-3" gives digits "1" and exp -2, so three places.
  const long places = std::max(0L, long(s.digits.size()) - s.exp);
  switch (f.type) {
    case 'N': case 'F': return places <= long(f.decimals);
    case 'Y': return places <= 4;
    case 'I': return places == 0;
    case 'B': return f.isMemo() || doubleKeeps(s);
    default: return true;
  }
}

// Works on the digit text, not a double, so long numbers keep every digit. "2.345" in width 6 with
// 2 decimals rounds up on the third fraction digit to "  2.35". Returns false when the result is
// wider than len.
bool formatNumber(ByteView text, uint32_t len, uint32_t dec, char* out) {
  ByteView t = trim(text);
  std::string s(t);
  for (char& c : s)
    if (c == ',') c = '.';
  bool neg = false;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  std::string ip, fp;
  bool point = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9')
      (point ? fp : ip) += c;
    else if (c == '.' && !point)
      point = true;
    else
      break;
  }
  if (i != s.size() || (ip.empty() && fp.empty())) {
    // An exponent form: the point moved on the digits themselves (a double
    // would change a long number's last digits).
    Significant n;
    double v;
    if (!parseNumber(text, v) || !significantOf(text, n)) return false;
    if (n.exp > 400) return false;
    std::string plain = n.neg ? "-" : "";
    // Numbers that round away at dec places become "0": with dec 2, "1e-5" has exp -4, which is
    // below -3. Otherwise exp places the point: 0.12e1 gives "1.2" and 0.5e-3 gives "0.0005".
    if (n.digits.empty() || n.exp < -long(dec) - 1) {
      plain += "0";  // rounds to zero
    } else if (n.exp <= 0) {
      plain += "0." + std::string(size_t(-n.exp), '0') + n.digits;
    } else if (size_t(n.exp) >= n.digits.size()) {
      plain += n.digits + std::string(size_t(n.exp) - n.digits.size(), '0');
    } else {
      plain += n.digits.substr(0, size_t(n.exp)) + "." + n.digits.substr(size_t(n.exp));
    }
    return formatNumber(plain, len, dec, out);
  }
  // Round the fraction to dec digits, half away from zero, on the digits.
  std::string digits = ip + fp;
  size_t intLen = ip.size();
  if (fp.size() > dec) {
    // Rounds half away from zero: the sign is kept apart, so the digit at position dec decides
    // alone. A carry through nines grows the integer part: "9.995" with 2 decimals keeps "999",
    // carries to "1000" with intLen 2, and gives "10.00".
    bool up = fp[dec] >= '5';
    digits.resize(intLen + dec);
    if (up) {
      size_t k = digits.size();
      while (k > 0) {
        --k;
        if (digits[k] == '9') {
          digits[k] = '0';
        } else {
          ++digits[k];
          break;
        }
        if (k == 0) {
          digits.insert(digits.begin(), '1');
          ++intLen;
        }
      }
      // Left empty only when no digits were kept at all, as with ".7" and 0 decimals, which rounds
      // up to "1".
      if (digits.empty()) {
        digits = "1";
        intLen = 1;
      }
    }
  } else {
    digits.append(dec - fp.size(), '0');
  }
  std::string ipart = digits.substr(0, intLen);
  std::string fpart = digits.substr(intLen);
  // Leading zeros go, keeping one before the point: "007.5" gives "7.5" and ".5" gives "0.5".
  size_t nz = 0;
  while (nz + 1 < ipart.size() && ipart[nz] == '0') ++nz;
  ipart.erase(0, nz);
  if (ipart.empty()) ipart = "0";
  // A value that rounds to zero loses its minus sign: "-0.001" with 2 decimals gives "0.00".
  bool zero = ipart == "0" && fpart.find_first_not_of('0') == std::string::npos;
  std::string r = (neg && !zero ? "-" : "") + ipart;
  if (dec > 0) r += "." + fpart;
  if (r.size() > len) {
    // "0.5" in N(3,1)-like tight widths: drop the leading zero.
    if (r.size() == len + 1 && (r.rfind("0.", 0) == 0 || r.rfind("-0.", 0) == 0)) {
      r.erase(r[0] == '-' ? 1 : 0, 1);
    } else {
      return false;
    }
  }
  std::memset(out, ' ', len);
  std::memcpy(out + len - r.size(), r.data(), r.size());
  return true;
}

namespace {

// The usual number text (an optional sign, digits, a point and digits) that
// the field holds exactly, written right-aligned as formatNumber writes it;
// false for anything else, which the general path then takes or refuses.
bool putPlainNumber(const FieldDef& f, uint8_t* p, ByteView t) {
  // Refuses, rather than rounds, a fraction longer than the field's decimals once its trailing
  // zeros are dropped. "1.50" fits one decimal, while "1.55" falls to the general path; "007.5" in
  // N(5,2) is written " 7.50".
  const char* s = t.data();
  const char* e = s + t.size();
  bool neg = false;
  if (s < e && (*s == '-' || *s == '+')) neg = *s++ == '-';
  const char* ib = s;
  while (s < e && *s >= '0' && *s <= '9') ++s;
  const char* ie = s;
  const char* fb = s;
  const char* fe = s;
  if (s < e && *s == '.') {
    fb = ++s;
    while (s < e && *s >= '0' && *s <= '9') ++s;
    fe = s;
  }
  if (s != e || (ib == ie && fb == fe)) return false;
  while (ib + 1 < ie && *ib == '0') ++ib;
  const char* fz = fe;
  while (fz > fb && fz[-1] == '0') --fz;
  if (size_t(fz - fb) > f.decimals) return false;
  const bool zero = (ie - ib == 0 || (ie - ib == 1 && *ib == '0')) && fz == fb;
  char buf[64];
  size_t n = 0;
  const size_t intLen = ie == ib ? 1 : size_t(ie - ib);
  // A width that cannot fit the local buffer is left to the general path.
  if (intLen + f.decimals + 3 > sizeof buf) return false;
  if (neg && !zero) buf[n++] = '-';
  if (ie == ib) {
    buf[n++] = '0';
  } else {
    std::memcpy(buf + n, ib, intLen);
    n += intLen;
  }
  if (f.decimals > 0) {
    buf[n++] = '.';
    const size_t fl = size_t(fz - fb);
    std::memcpy(buf + n, fb, fl);
    std::memset(buf + n + fl, '0', f.decimals - fl);
    n += f.decimals;
  }
  size_t from = 0;
  if (n > f.length) {
    // "0.5" in N(3,1)-like tight widths: the leading zero goes.
    const size_t z = buf[0] == '-' ? 1 : 0;
    // Only the tight case is rescued, as in formatNumber: one byte too long with a leading "0.".
    // So "-0.5" in N(3,1) is written "-.5".
    if (n != size_t(f.length) + 1 || n < z + 2 || buf[z] != '0' || buf[z + 1] != '.') return false;
    if (z) buf[1] = '-';
    from = 1;
  }
  const size_t len = n - from;
  std::memset(p, ' ', f.length - len);
  std::memcpy(p + f.length - len, buf + from, len);
  return true;
}

}  // namespace

void encodeBlank(const FieldList& fl, uint8_t* rec, size_t i) {
  const FieldDef& f = fl.at(i);
  uint8_t* p = rec + f.offset;
  switch (f.type) {
    case 'V': case 'Q':
      std::memset(p, 0, f.length);
      // A zero-filled V or Q slot with its length bit set reads back as empty, because its length
      // byte is 0.
      if (f.length > 0) setBit(fl, rec, f.varLengthBit, true);
      break;
    case '0':
      break;
    default:
      // Binary numerics, 4-byte memo references and fields with flag 0x04 (except C and N) are
      // zero-filled; every other type is blank-filled.
      if (isBinaryNumeric(f.type) || (f.isMemo() && f.length == 4) ||
          ((f.flags & 0x04) && f.type != 'C' && f.type != 'N'))
        std::memset(p, 0, f.length);
      else
        std::memset(p, ' ', f.length);
  }
  // A blank value is not NULL, so the NULL bit is cleared.
  clearNull(fl, rec, f);
}

void encodeString(const FieldList& fl, uint8_t* rec, size_t i, ByteView value) {
  const FieldDef& f = fl.at(i);
  uint8_t* p = rec + f.offset;
  switch (f.type) {
    case 'C': {
      ByteView v = value;
      // An over-long value is taken only when the excess is blanks: "ab   " fits C(3) as "ab ",
      // while "abcd" is refused.
      if (v.size() > f.length) {
        // Blanks past the width are padding, not lost text.
        size_t keep = v.find_last_not_of(' ');
        keep = keep == ByteView::npos ? 0 : keep + 1;
        if (keep > f.length) doesNotFit(f, value);
        v = v.substr(0, f.length);
      }
      std::memset(p, ' ', f.length);
      std::memcpy(p, v.data(), v.size());
      break;
    }
    case 'V': case 'Q': {
      if (value.size() > f.length) doesNotFit(f, value);
      // A value that fills the width needs no length byte and clears the length bit. A shorter one
      // keeps its length in the slot's last byte: "abc" in V(10) is "abc", six zeros, then 3, with
      // the bit set.
      if (value.size() == f.length) {
        std::memcpy(p, value.data(), value.size());
        setBit(fl, rec, f.varLengthBit, false);
      } else {
        if (f.varLengthBit < 0 && value.size() < f.length) {
          // No length bit (a table without _NullFlags): pad like C.
          std::memset(p, f.type == 'V' ? ' ' : 0, f.length);
          std::memcpy(p, value.data(), value.size());
        } else {
          std::memset(p, 0, f.length);
          std::memcpy(p, value.data(), value.size());
          p[f.length - 1] = uint8_t(value.size());
          setBit(fl, rec, f.varLengthBit, true);
        }
      }
      break;
    }
    case 'N': case 'F': {
      if (trim(value).empty()) {
        std::memset(p, ' ', f.length);
        break;
      }
      // The plain form is tried first. Any other text must parse, need no rounding and fit the
      // width, or it is refused.
      if (putPlainNumber(f, p, trim(value))) break;
      double dummy;
      if (!parseNumber(value, dummy)) badValue(f, value);
      // A value the field would round is refused, as one too wide is.
      char buf[512];
      if (f.length > sizeof buf || !numberIsExact(f, value) || !formatNumber(value, f.length, f.decimals, buf))
        doesNotFit(f, value);
      std::memcpy(p, buf, f.length);
      break;
    }
    case 'D': {
      ByteView t = trim(value);
      if (t.empty()) {
        std::memset(p, ' ', f.length);
        break;
      }
      int32_t jd = stod(t);
      // Only exactly eight digits forming a real date are accepted; anything else is refused
      // rather than stored.
      if (jd == 0 || t.size() != 8) badValue(f, value);
      encodeDate(fl, rec, i, jd);
      return;
    }
    case 'L': {
      ByteView t = trim(value);
      char c = t.empty() ? ' ' : t[0];
      // Takes one character, or ".T." / ".F." whose middle letter decides. T, t, Y and y store
      // 'T'; F, f, N and n store 'F'; a blank or '?' stores a blank.
      if (t.size() > 1 && t != ".T." && t != ".F.") badValue(f, value);
      if (t.size() == 3) c = t[1];
      if (c == 'T' || c == 't' || c == 'Y' || c == 'y') p[0] = 'T';
      else if (c == 'F' || c == 'f' || c == 'N' || c == 'n') p[0] = 'F';
      else if (c == ' ' || c == '?') p[0] = ' ';
      else badValue(f, value);
      if (f.length > 1) std::memset(p + 1, ' ', f.length - 1);
      break;
    }
    case 'I': {
      ByteView t = trim(value);
      if (t.empty()) { std::memset(p, 0, f.length); break; }
      int64_t v = 0;
      // from_chars takes no '+', so a leading one is skipped. Text it cannot take whole, such as
      // "12.0" or "1e3", goes through parseNumber and is kept only when it has no fraction and
      // lies within ±2^53.
      auto r = std::from_chars(t.data() + (t[0] == '+' ? 1 : 0), t.data() + t.size(), v);
      if (r.ec != std::errc() || r.ptr != t.data() + t.size()) {
        double d;
        if (!parseNumber(t, d)) badValue(f, value);
        if (!numberIsExact(f, t)) doesNotFit(f, value);
        // Past 2^53 a double no longer holds every integer.
        if (d < -9007199254740992.0 || d > 9007199254740992.0) doesNotFit(f, value);
        v = int64_t(d);
      }
      encodeInt(fl, rec, i, v);
      return;
    }
    case 'Y': {
      ByteView t = trim(value);
      if (t.empty()) { std::memset(p, 0, f.length); break; }
      double d;
      if (!parseNumber(t, d)) badValue(f, value);
      needWidth(f, 8, value);
      // Exact: scale the decimal text by 10^4 rather than the double.
      char buf[64];
      // The value is scaled on the text: "12.5" is formatted as "12.5000", the point is removed,
      // and 125000 is stored.
      if (!numberIsExact(f, t) || !formatNumber(t, 40, 4, buf)) doesNotFit(f, value);
      std::string s(trim(ByteView(buf, 40)));
      s.erase(s.find('.'), 1);
      int64_t v = 0;
      auto r = std::from_chars(s.data(), s.data() + s.size(), v);
      if (r.ec != std::errc()) doesNotFit(f, value);
      io::putLe64(p, uint64_t(v));
      break;
    }
    case 'B': {
      if (f.isMemo()) badValue(f, value);
      ByteView t = trim(value);
      double d = 0;
      // Blank text stores 0.0. A long number that a double would not give back unchanged is
      // refused.
      if (!t.empty() && !parseNumber(t, d)) badValue(f, value);
      if (!numberIsExact(f, t)) doesNotFit(f, value);
      encodeDouble(fl, rec, i, d);
      return;
    }
    case 'T': {
      ByteView t = trim(value);
      if (t.empty()) { std::memset(p, 0, f.length); break; }
      int32_t jd = stod(t);
      if (jd == 0) badValue(f, value);
      int32_t ms = 0;
      // An optional HHMMSS may follow the 8 date digits: "130509" gives ((13 * 60 + 5) * 60 + 9) *
      // 1000 = 47109000 ms.
      if (t.size() > 8) {
        if (t.size() < 14) badValue(f, value);
        int hh = 0, mi = 0, ss = 0;
        for (size_t k = 8; k < 14; ++k)
          if (t[k] < '0' || t[k] > '9') badValue(f, value);
        hh = (t[8] - '0') * 10 + (t[9] - '0');
        mi = (t[10] - '0') * 10 + (t[11] - '0');
        ss = (t[12] - '0') * 10 + (t[13] - '0');
        if (hh > 23 || mi > 59 || ss > 59) badValue(f, value);
        ms = ((hh * 60 + mi) * 60 + ss) * 1000;
      }
      encodeDateTime(fl, rec, i, jd, ms);
      return;
    }
    default:
      badValue(f, value);
  }
  // Cases that returned early cleared the NULL bit through the encoder they called.
  clearNull(fl, rec, f);
}

void encodeDouble(const FieldList& fl, uint8_t* rec, size_t i, double value) {
  const FieldDef& f = fl.at(i);
  uint8_t* p = rec + f.offset;
  if (!std::isfinite(value)) badValue(f, "nan");
  switch (f.type) {
    case 'N': case 'F': {
      char txt[400];
      // Here printf rounds the value to the field's decimals, whereas encodeString refuses text
      // that would need rounding. Only a result that is too wide is refused.
      std::snprintf(txt, sizeof txt, "%.*f", int(f.decimals), value);
      char buf[512];
      if (f.length > sizeof buf || !formatNumber(txt, f.length, f.decimals, buf)) doesNotFit(f, txt);
      std::memcpy(p, buf, f.length);
      break;
    }
    case 'B': {
      if (f.isMemo()) badValue(f, "");
      needWidth(f, 8, "");
      uint64_t bits;
      // The double's own bits are stored little-endian.
      std::memcpy(&bits, &value, 8);
      io::putLe64(p, bits);
      break;
    }
    case 'Y': {
      needWidth(f, 8, std::to_string(value));
      // The value is rounded to four places: 1.23456 scales to 12345.6 and is stored as 12346.
      double scaled = std::round(value * 10000.0);
      if (std::fabs(scaled) > 9.2e18) doesNotFit(f, std::to_string(value));
      io::putLe64(p, uint64_t(int64_t(scaled)));
      break;
    }
    case 'I': {
      // std::round takes halves away from zero: 2.5 stores 3 and -2.5 stores -3.
      double r = std::round(value);
      if (r < -9.2e18 || r > 9.2e18) doesNotFit(f, std::to_string(value));
      putSizedInt(f, p, int64_t(r));
      break;
    }
    default: {
      char txt[400];
      // Other types get the value as text with 15 significant digits, so 0.1 reaches a C field as
      // "0.1".
      std::snprintf(txt, sizeof txt, "%.15g", value);
      encodeString(fl, rec, i, txt);
      return;
    }
  }
  clearNull(fl, rec, f);
}

void encodeInt(const FieldList& fl, uint8_t* rec, size_t i, int64_t value) {
  const FieldDef& f = fl.at(i);
  uint8_t* p = rec + f.offset;
  switch (f.type) {
    case 'I':
      putSizedInt(f, p, value);
      break;
    case 'Y':
      needWidth(f, 8, std::to_string(value));
      // The range is checked before multiplying, so the scaled value cannot overflow.
      if (value > INT64_MAX / 10000 || value < INT64_MIN / 10000) doesNotFit(f, std::to_string(value));
      io::putLe64(p, uint64_t(value * 10000));
      break;
    default:
      encodeString(fl, rec, i, std::to_string(value));
      return;
  }
  clearNull(fl, rec, f);
}

void encodeDate(const FieldList& fl, uint8_t* rec, size_t i, int32_t julian) {
  const FieldDef& f = fl.at(i);
  uint8_t* p = rec + f.offset;
  if (f.type == 'T') {
    encodeDateTime(fl, rec, i, julian, 0);
    return;
  }
  // Only D fields get here, because T went to encodeDateTime; other types are refused.
  if (f.type != 'D') badValue(f, dtos(julian));
  if (julian != 0) {
    int y, m, d;
    civilDate(julian, y, m, d);
    if (y <= 0 || y > 9999) badValue(f, std::to_string(julian));
  }
  ByteString s = dtos(julian);
  std::memset(p, ' ', f.length);
  std::memcpy(p, s.data(), std::min<size_t>(8, f.length));
  clearNull(fl, rec, f);
}

void encodeDateTime(const FieldList& fl, uint8_t* rec, size_t i, int32_t julian, int32_t ms) {
  const FieldDef& f = fl.at(i);
  if (f.type == 'D') {
    encodeDate(fl, rec, i, julian);
    return;
  }
  if (f.type != 'T' || f.length != 8) badValue(f, dtos(julian));
  if (ms < 0 || ms >= 86400000) badValue(f, std::to_string(ms));
  uint8_t* p = rec + f.offset;
  io::putLe32(p, uint32_t(julian));
  // The empty date (julian 0) stores a time of 0 whatever ms says.
  io::putLe32(p + 4, julian == 0 ? 0u : uint32_t(ms));
  clearNull(fl, rec, f);
}

void encodeBool(const FieldList& fl, uint8_t* rec, size_t i, bool value) {
  const FieldDef& f = fl.at(i);
  if (f.type != 'L') {
    // Other fields take the logical as the text "1" or "0".
    encodeString(fl, rec, i, value ? "1" : "0");
    return;
  }
  rec[f.offset] = value ? 'T' : 'F';
  clearNull(fl, rec, f);
}

void encodeNull(const FieldList& fl, uint8_t* rec, size_t i) {
  const FieldDef& f = fl.at(i);
  // Only a field with a null bit can be NULL. Only the bit is set; the field's bytes are left as
  // they were.
  if (f.nullBit < 0)
    throw EngineError(ErrFieldValue, "Поле " + messageText(f.name) + " не допускает пустого значения NULL");
  setBit(fl, rec, f.nullBit, true);
}

}  // namespace detail

// ---- Decoding -----------------------------------------------------------------

namespace detail {
namespace {

const FieldDef& fieldAt(const RecView& rec, size_t i) {
  const FieldList& fl = rec.fl;
  // The message numbers fields from 1.
  if (i >= fl.size()) throw EngineError(ErrNoField, "Нет поля с номером " + std::to_string(i + 1));
  return fl[i];
}

ByteView rawSlot(const RecView& rec, const FieldDef& f) {
  return ByteView(reinterpret_cast<const char*>(rec.buf) + f.offset, f.length);
}

ByteView trimRight(ByteView v) {
  size_t e = v.size();
  while (e > 0 && v[e - 1] == ' ') --e;
  return v.substr(0, e);
}

// Unlike trimRight, this also strips zero bytes at both ends.
ByteView trimBoth(ByteView v) {
  size_t b = 0, e = v.size();
  while (b < e && (v[b] == ' ' || v[b] == 0)) ++b;
  while (e > b && (v[e - 1] == ' ' || v[e - 1] == 0)) --e;
  return v.substr(b, e - b);
}

ByteView varValue(const RecView& rec, const FieldDef& f) {
  ByteView v = rawSlot(rec, f);
  // With the length bit set, the last byte gives the length, clamped to the width minus one. With
  // the bit clear, or with no length bit, the whole slot is the value.
  if (f.varLengthBit >= 0 && detail::testBit(rec.fl, rec.buf, f.varLengthBit)) {
    size_t n = v.empty() ? 0 : uint8_t(v.back());
    if (n >= v.size()) n = v.empty() ? 0 : v.size() - 1;
    return v.substr(0, n);
  }
  return v;
}

// Fast path for the usual N field: blanks, sign, up to 15 digits with one
// point. All digits go into one integer and one division by an exact power
// of ten, so the result is the correctly rounded value of the decimal text
// (the same double strtod gives).
double parseNumeric(ByteView v) {
  // " -12.50" gives acc 1250, nd 4 and fd 2, so 1250 / 100 = 12.5, then negated. Text with more
  // than 15 digits, or anything but blanks after the number, goes to parseNumber, and text that
  // fails there reads as 0.
  static const double pow10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const char* p = v.data();
  const char* e = p + v.size();
  while (p < e && *p == ' ') ++p;
  bool neg = false;
  if (p < e && (*p == '-' || *p == '+')) neg = *p++ == '-';
  uint64_t acc = 0;
  int nd = 0, fd = -1;
  for (; p < e; ++p) {
    unsigned d = unsigned(uint8_t(*p)) - unsigned('0');
    if (d < 10) {
      acc = acc * 10 + d;
      ++nd;
      if (fd >= 0) ++fd;
    } else if (*p == '.' && fd < 0) {
      fd = 0;
    } else {
      break;
    }
  }
  while (p < e && *p == ' ') ++p;
  if (p == e && nd <= 15) {
    // No digits at all, as in a blank slot or a lone sign, reads as 0.
    if (nd == 0) return 0;
    double r = double(acc);
    if (fd > 0) r /= pow10[fd];
    return neg ? -r : r;
  }
  double d = 0;
  if (parseNumber(v, d)) return d;
  return 0;
}

}  // namespace

ByteView v_Bytes(const RecView& rec, size_t i) { return rawSlot(rec, fieldAt(rec, i)); }

bool v_IsNull(const RecView& rec, size_t i) {
  const FieldDef& f = fieldAt(rec, i);
  return f.nullBit >= 0 && detail::testBit(rec.fl, rec.buf, f.nullBit);
}

ByteString v_Text(const RecView& rec, size_t i) {
  const FieldDef& f = fieldAt(rec, i);
  // The common case first: a character field that cannot be NULL.
  if (f.type == 'C' && f.nullBit < 0) return ByteString(trimRight(rawSlot(rec, f)));
  if (f.nullBit >= 0 && detail::testBit(rec.fl, rec.buf, f.nullBit)) return {};
  ByteView v = rawSlot(rec, f);
  // Memo text comes from the record's source, looked up by field index.
  if (f.isMemo()) return rec.src->memoValue(i);
  switch (f.type) {
    case 'C': return ByteString(trimRight(v));
    // Varchar keeps its trailing blanks; without a length bit it is padded.
    case 'V': return f.varLengthBit >= 0 ? ByteString(varValue(rec, f)) : ByteString(trimRight(v));
    case 'Q': return ByteString(varValue(rec, f));
    case 'N': case 'F': return ByteString(trimBoth(v));
    case 'D': {
      ByteView t = trimBoth(v);
      return ByteString(t);
    }
    case 'L': {
      char c = v.empty() ? ' ' : v[0];
      if (c == 'T' || c == 't' || c == 'Y' || c == 'y') return "T";
      if (c == 'F' || c == 'f' || c == 'N' || c == 'n') return "F";
      return {};
    }
    case 'I': return std::to_string(v_Int(rec, i));
    case 'Y': {
      // A Y slot that is not 8 bytes reads as 0. Negating on the unsigned value also covers
      // INT64_MIN; -125000 prints as "-12.5000".
      int64_t raw = f.length == 8 ? int64_t(io::le64(reinterpret_cast<const uint8_t*>(v.data()))) : 0;
      bool neg = raw < 0;
      uint64_t a = neg ? uint64_t(0) - uint64_t(raw) : uint64_t(raw);
      char buf[48];
      std::snprintf(buf, sizeof buf, "%s%llu.%04llu", neg ? "-" : "", (unsigned long long)(a / 10000),
                    (unsigned long long)(a % 10000));
      return buf;
    }
    case 'B': {
      double d = v_Double(rec, i);
      char buf[400];
      // B prints with its stored decimals when it has any, otherwise with 15 significant digits.
      if (f.decimals > 0)
        std::snprintf(buf, sizeof buf, "%.*f", int(f.decimals), d);
      else
        std::snprintf(buf, sizeof buf, "%.15g", d);
      return buf;
    }
    case 'T': case '@': {
      int32_t jd = v_Date(rec, i);
      if (jd == 0) return {};
      int32_t ms = v_TimeMs(rec, i);
      int s = ms / 1000;
      char buf[32];
      // Gives the same date digits plus HHMMSS form that encodeString reads for a T field.
      std::snprintf(buf, sizeof buf, "%s%02d%02d%02d", dtos(jd).c_str(), s / 3600, (s / 60) % 60, s % 60);
      return buf;
    }
    default: return ByteString(v);
  }
}

double v_Double(const RecView& rec, size_t i) {
  const FieldDef& f = fieldAt(rec, i);
  if (f.type == 'N' && f.nullBit < 0) return parseNumeric(rawSlot(rec, f));
  if (f.nullBit >= 0 && detail::testBit(rec.fl, rec.buf, f.nullBit)) return 0;
  const uint8_t* p = rec.buf + f.offset;
  switch (f.type) {
    case 'N': case 'F': return parseNumeric(rawSlot(rec, f));
    case 'I': return double(v_Int(rec, i));
    case 'Y': return f.length == 8 ? double(int64_t(io::le64(p))) / 10000.0 : 0.0;
    case 'B': {
      if (f.length != 8) return 0;
      uint64_t bits = io::le64(p);
      double d;
      std::memcpy(&d, &bits, 8);
      return d;
    }
    case 'L': return v_Bool(rec, i) ? 1 : 0;
    // D and T fields read as their day number.
    case 'D': case 'T': return double(v_Date(rec, i));
    case 'C': case 'V': {
      double d = 0;
      // Text that is no number reads as 0.
      detail::parseNumber(v_Text(rec, i), d);
      return d;
    }
    default: return 0;
  }
}

int64_t v_Int(const RecView& rec, size_t i) {
  const FieldDef& f = fieldAt(rec, i);
  if (f.nullBit >= 0 && detail::testBit(rec.fl, rec.buf, f.nullBit)) return 0;
  const uint8_t* p = rec.buf + f.offset;
  if (f.type == 'I') {
    if (f.length == 4) return int32_t(io::le32(p));
    if (f.length == 8) return int64_t(io::le64(p));
    if (f.length == 2) return int16_t(io::le16(p));
    if (f.length == 1) return int8_t(p[0]);
    return 0;
  }
  // Integer division truncates toward zero: 12.9999 reads as 12 and -12.9999 as -12.
  if (f.type == 'Y') return f.length == 8 ? int64_t(io::le64(p)) / 10000 : 0;
  double d = v_Double(rec, i);
  // Values beyond the int64_t range read as 0.
  if (d >= 9.2e18 || d <= -9.2e18) return 0;
  return int64_t(d);
}

int32_t v_Date(const RecView& rec, size_t i) {
  const FieldDef& f = fieldAt(rec, i);
  if (f.type == 'D' && f.nullBit < 0) return f.length >= 8 ? stod(rawSlot(rec, f)) : 0;
  if (f.nullBit >= 0 && detail::testBit(rec.fl, rec.buf, f.nullBit)) return 0;
  const uint8_t* p = rec.buf + f.offset;
  if (f.type == 'D') return f.length >= 8 ? stod(rawSlot(rec, f)) : 0;
  if ((f.type == 'T' || f.type == '@') && f.length == 8) return int32_t(io::le32(p));
  return 0;
}

int32_t v_TimeMs(const RecView& rec, size_t i) {
  const FieldDef& f = fieldAt(rec, i);
  if (f.nullBit >= 0 && detail::testBit(rec.fl, rec.buf, f.nullBit)) return 0;
  const uint8_t* p = rec.buf + f.offset;
  if ((f.type == 'T' || f.type == '@') && f.length == 8) {
    int32_t ms = int32_t(io::le32(p + 4));
    // A time outside one day's milliseconds reads as 0.
    return ms < 0 || ms >= 86400000 ? 0 : ms;
  }
  return 0;
}

bool v_Bool(const RecView& rec, size_t i) {
  const FieldDef& f = fieldAt(rec, i);
  if (f.nullBit >= 0 && detail::testBit(rec.fl, rec.buf, f.nullBit)) return false;
  if (f.type == 'L') {
    char c = char(rec.buf[f.offset]);
    return c == 'T' || c == 't' || c == 'Y' || c == 'y';
  }
  // Other types are true when their numeric value is nonzero: "  0.00" in an N field is false.
  return v_Double(rec, i) != 0;
}

bool v_IsBlank(const RecView& rec, size_t i) {
  const FieldDef& f = fieldAt(rec, i);
  if (f.nullBit >= 0 && detail::testBit(rec.fl, rec.buf, f.nullBit)) return true;
  // A memo is blank when it points at no block.
  if (f.isMemo()) return detail::memoBlock(f, rec.buf) == 0;
  ByteView v = rawSlot(rec, f);
  switch (f.type) {
    case 'V': return trimRight(varValue(rec, f)).empty();
    case 'Q': return varValue(rec, f).empty();
    case 'I': case 'Y': case 'B': case 'T': return v.find_first_not_of('\0') == ByteView::npos;
    // An L field is blank unless it holds one of the letters v_Text reads as T or F.
    case 'L': return v_Text(rec, i).empty();
    default: return v.find_first_not_of(' ') == ByteView::npos;
  }
}

}  // namespace detail

namespace {
// Bundles the field list, the record bytes and the source (used for memo text) for the decoders.
detail::RecView view(const RecordSource& r) { return {r.fields(), r.recordBuffer(), &r}; }
}  // namespace

ByteView fieldBytes(const RecordSource& r, size_t i) { return detail::v_Bytes(view(r), i); }
bool fieldIsNull(const RecordSource& r, size_t i) { return detail::v_IsNull(view(r), i); }
ByteString fieldText(const RecordSource& r, size_t i) { return detail::v_Text(view(r), i); }
double fieldDouble(const RecordSource& r, size_t i) { return detail::v_Double(view(r), i); }
int64_t fieldInt(const RecordSource& r, size_t i) { return detail::v_Int(view(r), i); }
int32_t fieldDate(const RecordSource& r, size_t i) { return detail::v_Date(view(r), i); }
int32_t fieldTimeMs(const RecordSource& r, size_t i) { return detail::v_TimeMs(view(r), i); }
bool fieldBool(const RecordSource& r, size_t i) { return detail::v_Bool(view(r), i); }
bool fieldIsBlank(const RecordSource& r, size_t i) { return detail::v_IsBlank(view(r), i); }

}  // namespace dbf

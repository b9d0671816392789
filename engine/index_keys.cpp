/*
 * Turns key values into the bytes NTX and CDX/IDX indexes store, and stored keys back into values.
 * NTX keys are text built on str(), so they compare as text; binary keys are big-endian images
 * laid out so that comparing their bytes gives numeric order. encode chooses the form for each key
 * type and fixes the length, and date conversions go through the expression language's calendar.
 */
#include "engine/index_keys.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/expr.h"

namespace dbf::keys {

// The calendar is the expression language's, so DTOS() of a key expression
// and the key stored for a date agree.
int32_t julianFromYmd(int y, int m, int d) { return dbf::julianFromYmd(y, m, d); }

void ymdFromJulian(int32_t jdn, int& y, int& m, int& d) { dbf::ymdFromJulian(jdn, y, m, d); }

ByteString dtos(int32_t jdn) {
  int y, m, d;
  dbf::ymdFromJulian(jdn, y, m, d);
  // The empty date and any year outside 1..9999 both give 8 blanks, so such keys sort before every
  // real date.
  if (jdn == 0 || y <= 0 || y > 9999) return ByteString(8, ' ');
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
  return ByteString(buf, 8);
}

bool parseDtos(ByteView text, int32_t& jdn) {
  // Blank or empty text is the empty date. Any other text needs exactly 8 digits that form a real
  // date.
  if (text.find_first_not_of(' ') == ByteView::npos) {
    jdn = 0;
    return true;
  }
  if (text.size() != 8 || text.find_first_not_of("0123456789") != ByteView::npos) return false;
  jdn = dbf::julianFromDtos(text);
  return jdn != 0;
}

ByteString str(double value, int width, int decimals) {
  if (width <= 0) return {};
  if (width > 64) width = 64;
  if (decimals < 0) decimals = 0;
  if (decimals > 15) decimals = 15;
  char buf[512];
  if (!std::isfinite(value)) return ByteString(size_t(width), '*');
  // Round half away from zero, as xBase does, not to even.
  double scale = std::pow(10.0, decimals);
  // std::round rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
  double r = std::round(value * scale) / scale;
  int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, r);
  // A result that does not fit is all stars: str(123.456, 5, 2) prints "123.46", which is 6
  // characters, so it gives "*****".
  if (n < 0 || n > width) return ByteString(size_t(width), '*');
  ByteString s(size_t(width - n), ' ');
  s.append(buf, size_t(n));
  if (s == ByteString(size_t(width) - 1, ' ') + "-") s.back() = '0';
  // "-0.00" is shown without the sign.
  bool allZero = true;
  for (char c : s)
    if (c >= '1' && c <= '9') allZero = false;
  if (allZero) {
    auto p = s.find('-');
    if (p != ByteString::npos) s[p] = ' ';
  }
  return s;
}

ByteString ntxNumber(double value, int width, int decimals) {
  ByteString s = str(value, width, decimals);
  bool negative = false;
  // Blanks and the sign become '0'. For a negative value each digit d then becomes the byte 0x2C -
  // d. With width 3, -5 is " -5", then "005", then 0x2C 0x2C 0x27. These bytes are below '0', so
  // negatives sort first, and larger magnitudes sort lower.
  for (auto& c : s) {
    if (c == ' ') c = '0';
    else if (c == '-') {
      c = '0';
      negative = true;
    }
  }
  if (negative)
    for (auto& c : s)
      if (c >= '0' && c <= '9') c = char(0x2C - (c - '0'));
  return s;
}

double ntxNumberValue(ByteView key) {
  // The leading byte of a negative key is always the complement of '0', because the sign position
  // becomes '0' too.
  bool negative = !key.empty() && key[0] == ',';
  std::string t;
  for (char c : key) {
    if (c == '.') t += '.';
    else if (negative) t += char('0' + (0x2C - c));
    else t += c;
  }
  double v = std::atof(t.c_str());
  return negative ? -v : v;
}

ByteString cdxDouble(double value) {
  if (value == 0) value = 0;  // -0 sorts with +0
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  // A positive value gets its sign bit set and a negative value gets every bit inverted. So 1.0
  // starts 0xBF and -1.0 starts 0x40, and comparing bytes orders them as numbers.
  if (std::signbit(value)) bits = ~bits;
  else bits ^= 0x8000000000000000ULL;
  ByteString out(8, '\0');
  for (int i = 0; i < 8; ++i) out[size_t(i)] = char(uint8_t(bits >> (56 - 8 * i)));
  return out;
}

double cdxDoubleValue(ByteView key) {
  if (key.size() < 8) return 0;
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | uint8_t(key[size_t(i)]);
  // A set top bit marks a key made from a positive value.
  if (bits & 0x8000000000000000ULL) bits ^= 0x8000000000000000ULL;
  else bits = ~bits;
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

ByteString vfpInteger(int32_t value) {
  // Flipping the sign bit makes -1 become 0x7FFFFFFF and 0 become 0x80000000, so byte order
  // follows signed order.
  const uint32_t u = uint32_t(value) ^ 0x80000000u;
  ByteString out(4, '\0');
  for (int i = 0; i < 4; ++i) out[size_t(i)] = char(uint8_t(u >> (24 - 8 * i)));
  return out;
}

int32_t vfpIntegerValue(ByteView key) {
  if (key.size() < 4) return 0;
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u = (u << 8) | uint8_t(key[size_t(i)]);
  return int32_t(u ^ 0x80000000u);
}

ByteString vfpCurrency(int64_t tenThousandths) {
  const uint64_t u = uint64_t(tenThousandths) ^ 0x8000000000000000ULL;
  ByteString out(8, '\0');
  for (int i = 0; i < 8; ++i) out[size_t(i)] = char(uint8_t(u >> (56 - 8 * i)));
  return out;
}

int64_t vfpCurrencyValue(ByteView key) {
  if (key.size() < 8) return 0;
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u = (u << 8) | uint8_t(key[size_t(i)]);
  return int64_t(u ^ 0x8000000000000000ULL);
}

ByteString vfpDateTime(int32_t julianDay, uint32_t milliseconds) {
  if (julianDay == 0) return cdxDouble(0);
  return cdxDouble(double(julianDay) + double(milliseconds) / 86400000.0);
}

ByteString encode(const KeyValue& v, bool ntx, int keyLength, int decimals) {
  ByteString out;
  switch (v.type) {
    case ExprType::Numeric:
      out = ntx ? ntxNumber(v.number, keyLength, decimals) : cdxDouble(v.number);
      break;
    case ExprType::Date:
      out = ntx ? dtos(v.date) : cdxDouble(double(v.date));
      break;
    case ExprType::Logical:
      out = v.logical ? "T" : "F";
      break;
    default:
      out = v.text;
      break;
  }
  // The key is cut or padded to keyLength. Character and NTX keys are padded with blanks, and
  // binary keys with zero bytes.
  if (keyLength > 0) out.resize(size_t(keyLength), v.type == ExprType::Character || ntx ? ' ' : '\0');
  return out;
}

}  // namespace dbf::keys

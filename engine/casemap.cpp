/*
 * Converts table bytes in code page 866 (OEM) or 1251 (ANSI) to and from Unicode, and changes or
 * ignores letter case. Each page gets one Tables object, built on first use from its upper-half
 * table. It holds byte-to-Unicode and upper/lower byte maps, plus a reverse lookup from Unicode to
 * bytes. All public functions read these maps, so case changes stay inside the page and need no
 * conversion.
 */
#include "engine/casemap.h"

#include <algorithm>
#include <array>
#include <vector>

namespace dbf::casemap {
namespace {

// Upper halves (0x80..0xFF) of the two code pages.
constexpr char16_t kCp866[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

constexpr char16_t kCp1251[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// Only ASCII and the two lowercase Cyrillic runs are mapped; 0x0451 becomes 0x0401 (minus 0x50),
// and anything else comes back unchanged.
char32_t upperCp(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 0x0430 && c <= 0x044F) return c - 0x20;
  if (c >= 0x0450 && c <= 0x045F) return c - 0x50;
  if (c == 0x0491) return 0x0490;
  return c;
}

// The mirror of upperCp: 0x0410 becomes 0x0430 and 0x0401 becomes 0x0451.
char32_t lowerCp(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0x0410 && c <= 0x042F) return c + 0x20;
  if (c >= 0x0400 && c <= 0x040F) return c + 0x50;
  if (c == 0x0490) return 0x0491;
  return c;
}

// Built once per page; every member is filled in the constructor and never changed afterwards.
struct Tables {
  std::array<uint8_t, 256> upper{}, lower{};
  std::array<char32_t, 256> uni{};
  // Back from Unicode: the Cyrillic block by index, the rest by search; the
  // first byte of a character wins. 0 = the page has no such character.
  std::array<uint8_t, 256> cyrillic{};
  std::vector<std::pair<char32_t, uint8_t>> others;  // sorted
  // Returns 0 for a character the page lacks; fromUtf8 never asks for one below 0x80, so byte 0
  // cannot be mistaken for a hit.
  uint8_t byteFor(char32_t c) const {
    if (c >= 0x0400 && c <= 0x04FF) return cyrillic[c - 0x0400];
    auto it = std::lower_bound(others.begin(), others.end(), std::make_pair(c, uint8_t(0)));
    return it != others.end() && it->first == c ? it->second : 0;
  }
  explicit Tables(const char16_t* high) {
    // The lower half is identity, so ASCII bytes stand for themselves.
    for (int b = 0; b < 256; ++b) uni[b] = b < 128 ? char32_t(b) : char32_t(high[b - 128]);
    for (int b = 128; b < 256; ++b) {
      const char32_t c = uni[b];
      if (c >= 0x0400 && c <= 0x04FF) {
        // When two bytes share a character, the lower byte is kept, matching the first-wins rule
        // of others.
        if (!cyrillic[c - 0x0400]) cyrillic[c - 0x0400] = uint8_t(b);
      } else if (std::none_of(others.begin(), others.end(), [c](const auto& o) { return o.first == c; })) {
        others.emplace_back(c, uint8_t(b));
      }
    }
    // Sorted after filling so byteFor can use a binary search.
    std::sort(others.begin(), others.end());
    auto byteOf = [&](char32_t c, uint8_t fallback) -> uint8_t {
      for (int b = 0; b < 256; ++b)
        if (uni[b] == c) return uint8_t(b);
      // When the page has no case partner, the byte maps to itself, so non-letters pass through
      // toUpper and toLower unchanged.
      return fallback;
    };
    for (int b = 0; b < 256; ++b) {
      upper[b] = byteOf(upperCp(uni[b]), uint8_t(b));
      lower[b] = byteOf(lowerCp(uni[b]), uint8_t(b));
    }
  }
};

const Tables& tables(CharType ct) {
  static const Tables oem(kCp866);
  static const Tables ansi(kCp1251);
  return ct == CharType::OEM ? oem : ansi;
}

}  // namespace

const uint8_t* upperTable(CharType ct) { return tables(ct).upper.data(); }
const uint8_t* lowerTable(CharType ct) { return tables(ct).lower.data(); }

void toUpper(ByteString& s, CharType ct) {
  const uint8_t* t = upperTable(ct);
  for (char& c : s) c = char(t[uint8_t(c)]);
}

void toLower(ByteString& s, CharType ct) {
  const uint8_t* t = lowerTable(ct);
  for (char& c : s) c = char(t[uint8_t(c)]);
}

// Strings of different lengths differ; otherwise bytes match when their uppercase forms do.
bool equalNoCase(ByteView a, ByteView b, CharType ct) {
  if (a.size() != b.size()) return false;
  const uint8_t* t = upperTable(ct);
  for (size_t i = 0; i < a.size(); ++i)
    if (t[uint8_t(a[i])] != t[uint8_t(b[i])]) return false;
  return true;
}

char32_t toUnicode(uint8_t b, CharType ct) { return tables(ct).uni[b]; }

std::string toUtf8(ByteView bytes, CharType ct) {
  std::string out;
  // Two bytes per input byte is a guess; a three-byte character only makes the string grow.
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    char32_t c = toUnicode(uint8_t(ch), ct);
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

ByteString fromUtf8(std::string_view s, CharType ct) {
  const Tables& t = tables(ct);
  ByteString out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    uint8_t b = uint8_t(s[i]);
    char32_t c;
    size_t n;
    if (b < 0x80) { c = b; n = 1; }
    else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; n = 2; }
    else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; n = 3; }
    else if ((b & 0xF8) == 0xF0) { c = b & 0x07; n = 4; }
    else { out += '?'; ++i; continue; }
    // A sequence cut off by the end of the text gives one '?' and ends the conversion.
    if (i + n > s.size()) { out += '?'; break; }
    bool ok = true;
    for (size_t k = 1; k < n; ++k) {
      uint8_t cb = uint8_t(s[i + k]);
      if ((cb & 0xC0) != 0x80) { ok = false; break; }
      c = (c << 6) | (cb & 0x3F);
    }
    // Only the lead byte is skipped, so the bytes after it are read again as new sequences.
    if (!ok) { out += '?'; ++i; continue; }
    i += n;
    if (c < 0x80) { out += char(c); continue; }
    const uint8_t byte = t.byteFor(c);
    // A character the page cannot hold, such as any four-byte one, becomes '?'.
    out += byte ? char(byte) : '?';
  }
  return out;
}

}  // namespace dbf::casemap

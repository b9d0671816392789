#include "components/CyrCoder.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace {

using ByteSet = std::array<unsigned char, 32>;

struct PageLetters {
  ByteSet lower;
  ByteSet upper;
};

constexpr ByteSet makeSet(std::initializer_list<int> ranges, std::initializer_list<int> singles) {
  ByteSet s{};
  const int* r = ranges.begin();
  for (std::size_t i = 0; i + 1 < ranges.size(); i += 2)
    for (int b = r[i]; b <= r[i + 1]; ++b) s[static_cast<std::size_t>(b >> 3)] |= static_cast<unsigned char>(1 << (b & 7));
  for (int b : singles) s[static_cast<std::size_t>(b >> 3)] |= static_cast<unsigned char>(1 << (b & 7));
  return s;
}

constexpr bool inSet(const ByteSet& s, unsigned char b) { return (s[b >> 3] >> (b & 7)) & 1; }

// Russian letters plus the Ukrainian є, і, ї, ґ that each page has, at their
// standard positions; in the order of TCodePage.
constexpr std::array<PageLetters, 4> kLetters = {{
    // Windows-1251
    {makeSet({0xE0, 0xFF}, {0xB8, 0xBA, 0xB3, 0xBF, 0xB4}), makeSet({0xC0, 0xDF}, {0xA8, 0xAA, 0xB2, 0xAF, 0xA5})},
    // KOI8-U: lower case in 0xC0-0xDF, upper case in 0xE0-0xFF
    {makeSet({0xC0, 0xDF}, {0xA3, 0xA4, 0xA6, 0xA7, 0xAD}), makeSet({0xE0, 0xFF}, {0xB3, 0xB4, 0xB6, 0xB7, 0xBD})},
    // 866
    {makeSet({0xA0, 0xAF, 0xE0, 0xEF}, {0xF1, 0xF3, 0xF5}), makeSet({0x80, 0x9F}, {0xF0, 0xF2, 0xF4})},
    // ISO 8859-5
    {makeSet({0xD0, 0xEF}, {0xF1, 0xF4, 0xF6, 0xF7}), makeSet({0xB0, 0xCF}, {0xA1, 0xA4, 0xA6, 0xA7})},
}};

}  // namespace

TCyrCoder::TCyrCoder(QObject* owner) : QObject(owner) {}

TCyrCoder::~TCyrCoder() = default;

bool TCyrCoder::DetectCodePage(dbf::ByteView text) {
  std::array<int, 4> lower{}, upper{};
  std::array<bool, 4> alive{true, true, true, true};
  int aliveCount = 4;
  const std::size_t limit =
      maxDetectLength_ <= 0 ? 0 : std::min(text.size(), static_cast<std::size_t>(maxDetectLength_));
  for (std::size_t i = 0; i < limit; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x80) {
      for (std::size_t p = 0; p < 4; ++p) {
        if (!alive[p]) continue;
        if (inSet(kLetters[p].lower, b))
          ++lower[p];
        else if (inSet(kLetters[p].upper, b))
          ++upper[p];
        else
          alive[p] = false, --aliveCount;
      }
    }
    if (aliveCount < 2) break;
  }
  // Dropped pages take part too: a page that collected the most lower-case
  // hits before it dropped still wins.
  std::size_t best = 0;
  for (std::size_t p = 1; p < 4; ++p)
    if (lower[p] > lower[best]) best = p;
  if (lower[best] == 0) {
    best = 0;
    for (std::size_t p = 1; p < 4; ++p)
      if (upper[p] > upper[best]) best = p;
  }
  source_ = static_cast<TCodePage>(best);
  return true;
}

QString TCyrCoder::CodePageName(int value) {
  switch (value) {
    case cpWIN_01251: return QStringLiteral("WIN-01251");
    case cpKOI_21866: return QStringLiteral("KOI-21866");
    case cpDOS_00866: return QStringLiteral("DOS-00866");
    case cpISO_28595: return QStringLiteral("ISO-28595");
    default: return QString();
  }
}

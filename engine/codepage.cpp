#include "engine/codepage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <initializer_list>

#include "engine/dbf_io.h"

namespace dbf {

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
// standard positions; in the order of CyrillicPage.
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

ByteString trimControl(const ByteString& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

}  // namespace

CyrillicGuess guessCyrillicPage(ByteView text, size_t maxLength) {
  std::array<int, 4> lower{}, upper{};
  std::array<bool, 4> alive{true, true, true, true};
  int aliveCount = 4;
  const std::size_t limit = std::min(text.size(), maxLength);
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
  // hits before it dropped still wins. Upper case counts only when no page
  // has a lower-case hit.
  const bool byLower = *std::max_element(lower.begin(), lower.end()) > 0;
  const std::array<int, 4>& score = byLower ? lower : upper;
  const int top = *std::max_element(score.begin(), score.end());
  CyrillicGuess g;
  g.tied = 0;
  for (std::size_t p = 4; p-- > 0;)
    if (score[p] == top) {
      g.page = static_cast<CyrillicPage>(p);
      g.tied |= 1u << p;
    }
  return g;
}

CyrillicPage detectCyrillicPage(ByteView text, size_t maxLength) { return guessCyrillicPage(text, maxLength).page; }

std::optional<ByteString> sampleDataArea(int fd, uint64_t headerLength, uint64_t fileSize) {
  const uint64_t h = headerLength, s = fileSize;
  if (s <= h + 1) return std::nullopt;
  const uint64_t remaining = s - h - 1;  // the data area without its last byte
  // Every byte a sample can be taken from, in one read: the steps below stop
  // before the 4096th byte and before the end of the file.
  ByteString area(size_t(std::min<uint64_t>(s - h, 4096 + 31)), '\0');
  if (io::preadFull(fd, area.data(), area.size(), h) != area.size()) return std::nullopt;
  ByteString samples;
  for (uint64_t n = 0;;) {
    const char sample = area[size_t(n * 31)];
    samples.push_back(sample);
    ++n;
    if (static_cast<unsigned char>(sample) == 0x1A) break;
    if (n * 31 + 32 >= remaining) break;
    if (n * 31 >= 4096) break;
  }
  const auto zero = samples.find('\0');
  if (zero != ByteString::npos) samples.resize(zero);
  ByteString text = trimControl(samples);
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<ByteString> sampleDataArea(const std::string& path, uint64_t headerLength, bool* cannotOpen) {
  if (cannotOpen) *cannotOpen = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (cannotOpen) *cannotOpen = true;
    return std::nullopt;
  }
  struct stat st;
  std::optional<ByteString> out;
  if (::fstat(fd, &st) == 0) out = sampleDataArea(fd, headerLength, uint64_t(st.st_size));
  ::close(fd);
  return out;
}

ByteString sampleFieldText(int fd, uint64_t headerLength, uint32_t recordLength, const FieldList& fields,
                           uint64_t fileSize) {
  ByteString text;
  if (recordLength == 0 || fileSize <= headerLength) return text;
  const uint64_t records = std::min<uint64_t>((fileSize - headerLength) / recordLength,
                                              std::max<uint64_t>(1, (64 * 1024) / recordLength));
  ByteString area(size_t(records * recordLength), '\0');
  area.resize(io::preadFull(fd, area.data(), area.size(), headerLength));
  for (size_t r = 0; r + recordLength <= area.size(); r += recordLength)
    for (const FieldDef& f : fields)
      if ((f.type == 'C' || f.type == 'V') && !(f.flags & 0x04) && f.offset + uint64_t(f.length) <= recordLength)
        text.append(area, r + f.offset, f.length);
  return text;
}

bool sampleTellsCodePage(const std::optional<ByteString>& sample) {
  if (!sample) return false;
  return std::any_of(sample->begin(), sample->end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::optional<CharType> charTypeOfMark(uint8_t mark) {
  if (mark == 0x65 || mark == 0x26) return CharType::OEM;
  if (mark == 0xC9 || mark == 0x57 || mark == 0x03) return CharType::ANSI;
  return std::nullopt;
}

CharType chooseCharType(const std::optional<ByteString>& sample, uint8_t mark,
                        const std::function<std::optional<ByteString>()>& fieldText) {
  auto page = [](const ByteString& s) {
    return detectCyrillicPage(s, s.size()) == CyrillicPage::Dos866 ? CharType::OEM : CharType::ANSI;
  };
  if (sampleTellsCodePage(sample)) {
    const CyrillicGuess g = guessCyrillicPage(*sample, sample->size());
    // Spread bytes of a short table may hold one letter or two that read
    // alike in 866 and in 1251: they tell nothing the writer's mark does not
    // tell better.
    const bool undecided = g.ties(CyrillicPage::Dos866) && !g.decided();
    if (undecided)
      if (auto m = charTypeOfMark(mark)) return *m;
    return g.page == CyrillicPage::Dos866 ? CharType::OEM : CharType::ANSI;
  }
  // A short data area, or one whose text is all Latin or stops at an early
  // zero byte, tells nothing: the mark the writer left in the header does.
  if (auto m = charTypeOfMark(mark)) return *m;
  // No mark either: the text itself, read whole over the first records
  // (the zero bytes of an integer field end the spread sample at once).
  if (fieldText) {
    const std::optional<ByteString> text = fieldText();
    if (sampleTellsCodePage(text)) return page(*text);
  }
  return CharType::ANSI;
}

}  // namespace dbf

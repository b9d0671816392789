#include "platform/Rtf.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>

#include "engine/casemap.h"

namespace orv::rtf {

namespace {

// Windows 1252 differs from Latin-1 only in 0x80..0x9F.
constexpr char16_t k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Bytes below 0x80 are ASCII on every page. Pages 1251 and 866 go through the casemap tables, and
// any other page is read as 1252, so 0xC0 gives U+00C0.
char32_t decodeByte(uint8_t b, int codePage) {
  if (b < 0x80) return b;
  switch (codePage) {
    case 1251: return dbf::casemap::toUnicode(b, dbf::CharType::ANSI);
    case 866: return dbf::casemap::toUnicode(b, dbf::CharType::OEM);
    default: return b < 0xA0 ? char32_t(k1252High[b - 0x80]) : char32_t(b);
  }
}

// Code page of a font's character set; 0 when the set names none we read.
int codePageOfCharset(int charset) {
  switch (charset) {
    case 0: return 1252;
    case 204: return 1251;
    case 255: return 866;  // the OEM set, as DOS-era writers meant it
    default: return 0;
  }
}

// Byte of code page 1251 for a character, or -1 when the page lacks it.
int encode1251(char32_t c) {
  // The inverse table is built once, on first use. When two bytes map to the same character the
  // lower byte is kept. Characters below 0x80 are left out because they pass through unchanged.
  static const std::map<char32_t, uint8_t> table = [] {
    std::map<char32_t, uint8_t> m;
    for (int b = 0x80; b < 0x100; ++b) {
      const char32_t u = dbf::casemap::toUnicode(uint8_t(b), dbf::CharType::ANSI);
      if (u >= 0x80 && !m.count(u)) m[u] = uint8_t(b);
    }
    return m;
  }();
  if (c < 0x80) return int(c);
  const auto it = table.find(c);
  return it == table.end() ? -1 : it->second;
}

// Where the text of the current group goes: shown text, the font table, the colour table, or
// nowhere.
enum class Dest { Text, FontTable, ColorTable, Skip };

struct State {
  TCharFormat format;
  TAlign align = TAlign::Left;
  int uc = 1;
  int codePage = 0;  // of the current font; 0 = the document's
  Dest dest = Dest::Text;
};

// Destinations whose text is never shown.
bool isSkippedDestination(std::string_view word) {
  static constexpr std::string_view kSkip[] = {
      "annotation", "atnauthor", "atndate", "atnid", "author", "bkmkend", "bkmkstart", "buptim", "category",
      "colorschememapping", "comment", "company", "creatim", "datastore", "do", "doccomm", "docvar",
      "falt", "filetbl", "fldinst", "footer", "footerf", "footerl", "footerr", "footnote", "ftncn",
      "ftnsep", "ftnsepc", "generator", "header", "headerf", "headerl", "headerr", "info", "keywords",
      "latentstyles", "listoverridetable", "listtable", "listtext", "manager", "mmathPr", "nonshppict",
      "object", "objdata", "operator", "panose", "pict", "pntext", "pntxta", "pntxtb", "printim",
      "private", "revtbl", "revtim", "rsidtbl", "shp", "shpinst", "shppict", "stylesheet", "subject",
      "template", "themedata", "title", "txe", "userprops", "xe", "xmlnstbl", "wgrffmtfilter",
  };
  return std::find(std::begin(kSkip), std::end(kSkip), word) != std::end(kSkip);
}

// A one-pass parser; each Reader reads its input once, through run.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}

  // The base state is never popped, because '}' pops only while more than one state remains. A
  // document without a colour table gets one default colour, so that index 0 exists.
  TDocument run() {
    stack_.push_back(State{});
    while (pos_ < in_.size()) step();
    flushParagraph(false);
    if (doc_.colors.empty()) doc_.colors.push_back(TColor{});
    return std::move(doc_);
  }

 private:
  State& st() { return stack_.back(); }
  bool skipping() const { return excessDepth_ > 0 || stack_.back().dest != Dest::Text; }

  void step() {
    const char c = in_[pos_++];
    switch (c) {
      case '{':
        pendingSkip_ = 0;
        // Past kMaxDepth, nesting is only counted. Everything inside is dropped until the matching
        // '}' brings excessDepth_ back to zero.
        if (excessDepth_ > 0 || int(stack_.size()) >= kMaxDepth) {
          ++excessDepth_;
        } else {
          stack_.push_back(stack_.back());
          groupStart_ = true;
        }
        return;
      case '}':
        pendingSkip_ = 0;
        groupStart_ = false;
        if (excessDepth_ > 0) {
          --excessDepth_;
        } else if (stack_.size() > 1) {
          endGroup();
        }
        return;
      case '\\':
        controlSequence();
        return;
      case '\r':
      case '\n':
        return;  // line ends in RTF source carry no text
      default:
        groupStart_ = false;
        if (pendingSkip_ > 0) {
          --pendingSkip_;
          return;
        }
        textByte(uint8_t(c));
    }
  }

  void endGroup() {
    // The state is copied before popping so that its destination can still be checked.
    const State closing = stack_.back();
    stack_.pop_back();
    // A font description is a group of its own inside the table; its end
    // completes the entry just as ';' does.
    if (closing.dest == Dest::FontTable) finishFont();
  }

  void textByte(uint8_t b) {
    if (excessDepth_ > 0) return;
    switch (st().dest) {
      case Dest::ColorTable:
        // Each ';' closes an entry. An entry with no colour words, such as the leading ';' in
        // "{\colortbl ;\red255...}", is stored as the default colour, so stored indices match the
        // \cfN numbers.
        if (b == ';') {
          doc_.colors.push_back(haveColor_ ? color_ : TColor{});
          color_ = TColor{};
          haveColor_ = false;
        }
        return;
      case Dest::FontTable:
        if (b == ';') finishFont();
        return;
      case Dest::Skip:
        return;
      case Dest::Text:
        if (b == '\t') {
          emit(U'\t');
        } else if (b >= 0x20) {
          emit(decodeByte(b, currentCodePage()));
        }
        return;
    }
  }

  int currentCodePage() const {
    // A zero here means the group chose no font, or chose one with no known code page.
    const int cp = stack_.back().codePage;
    if (cp) return cp;
    // Text before any font switch is in the default font.
    const auto it = fontCodePages_.find(defaultFont_);
    return it == fontCodePages_.end() ? docCodePage_ : it->second;
  }

  void finishFont() {
    // A code page is recorded only when both the font number and the charset were seen and the
    // charset maps to a page. The pending values are reset either way, so each entry starts fresh.
    if (fontNumber_ >= 0 && fontCharset_ >= 0) {
      const int cp = codePageOfCharset(fontCharset_);
      if (cp) fontCodePages_[fontNumber_] = cp;
    }
    fontNumber_ = -1;
    fontCharset_ = -1;
  }

  void controlSequence() {
    if (pos_ >= in_.size()) return;
    const char c = in_[pos_];
    const bool wasGroupStart = groupStart_;
    groupStart_ = false;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      const size_t start = pos_;
      // Word length is capped at 32 letters.
      while (pos_ < in_.size() && pos_ - start < 32 &&
             ((in_[pos_] >= 'a' && in_[pos_] <= 'z') || (in_[pos_] >= 'A' && in_[pos_] <= 'Z')))
        ++pos_;
      const std::string_view word = in_.substr(start, pos_ - start);
      bool hasParam = false;
      long long param = 0;
      bool negative = false;
      // A '-' is taken as a sign only when a digit follows; otherwise it stays in the input as
      // text.
      if (pos_ < in_.size() && in_[pos_] == '-' && pos_ + 1 < in_.size() && isDigit(in_[pos_ + 1])) {
        negative = true;
        ++pos_;
      }
      while (pos_ < in_.size() && isDigit(in_[pos_])) {
        hasParam = true;
        // Digits past the cap are consumed but no longer added, so the value cannot overflow. For
        // example, \fs99999999999999 is clamped to 2147483647 below, and then to 3276 by fs.
        if (param < 100000000000LL) param = param * 10 + (in_[pos_] - '0');
        ++pos_;
      }
      if (negative) param = -param;
      // Parameters are clamped to what a 32-bit reader could hold.
      param = std::clamp(param, -2147483648LL, 2147483647LL);
      // A single space after the word is its delimiter, not text.
      if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
      if (word == "bin") {
        // Binary data: its bytes are never text, whatever they hold.
        const size_t n = hasParam && param > 0 ? size_t(param) : 0;
        pos_ += std::min(n, in_.size() - pos_);
        // Unlike other control words, \bin is never counted as a fallback character, and it clears
        // the count.
        pendingSkip_ = 0;
        return;
      }
      if (pendingSkip_ > 0) {
        --pendingSkip_;
        return;
      }
      controlWord(word, hasParam, int(param), wasGroupStart);
      return;
    }
    ++pos_;
    switch (c) {
      case '\'': {
        int value = 0, digits = 0;
        // At most two hex digits are read, and they are consumed even when the byte is then
        // dropped as a fallback. The byte is decoded later, in textByte, by the current code page.
        while (digits < 2 && pos_ < in_.size() && hexValue(in_[pos_]) >= 0) {
          value = value * 16 + hexValue(in_[pos_]);
          ++pos_;
          ++digits;
        }
        if (pendingSkip_ > 0) {
          --pendingSkip_;
          return;
        }
        if (digits > 0) textByte(uint8_t(value));
        return;
      }
      case '*':
        // \* marks the next word as ignorable only right after '{'. controlWord consumes this
        // flag.
        ignorableNext_ = wasGroupStart;
        groupStart_ = wasGroupStart;  // the destination word still follows the group start
        return;
      case '\r':
      case '\n':
        if (pendingSkip_ > 0) {
          --pendingSkip_;
          return;
        }
        // A backslash before a line end acts as \par.
        if (!skipping()) newParagraph();
        return;
      default:
        break;
    }
    if (pendingSkip_ > 0) {
      --pendingSkip_;
      return;
    }
    switch (c) {
      // Escaped characters pass through textByte, so they obey the current destination like any
      // other byte.
      case '\\':
      case '{':
      case '}':
        textByte(uint8_t(c));
        return;
      case '~': emitIfText(0x00A0); return;
      case '_': emitIfText(0x2011); return;
      case '-': return;  // optional hyphen
      case '\t': emitIfText(U'\t'); return;
      default: return;  // unknown symbols are ignored
    }
  }

  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  void emitIfText(char32_t c) {
    if (!skipping()) emit(c);
  }

  void controlWord(std::string_view w, bool hasParam, int p, bool atGroupStart) {
    // The \* flag is cleared by this word whether or not the word is a destination.
    const bool ignorable = ignorableNext_;
    ignorableNext_ = false;
    State& s = st();
    // Destinations first: they decide what the rest of the group is.
    if (atGroupStart && excessDepth_ == 0) {
      if (w == "fonttbl") { s.dest = Dest::FontTable; return; }
      if (w == "colortbl") { s.dest = Dest::ColorTable; return; }
      if (isSkippedDestination(w)) { s.dest = Dest::Skip; return; }
      // An unknown ignorable destination hides its group. The exception is fldrslt, whose field
      // result text stays visible.
      if (ignorable && w != "fldrslt") { s.dest = Dest::Skip; return; }
    }
    if (excessDepth_ > 0) return;
    if (s.dest == Dest::FontTable) {
      if (w == "f" && hasParam) fontNumber_ = p;
      else if (w == "fcharset" && hasParam) fontCharset_ = p;
      return;
    }
    if (s.dest == Dest::ColorTable) {
      // Colour parts are clamped to 0..255, so \red300 gives 255.
      const uint8_t v = uint8_t(std::clamp(p, 0, 255));
      if (w == "red") { color_.r = v; haveColor_ = true; }
      else if (w == "green") { color_.g = v; haveColor_ = true; }
      else if (w == "blue") { color_.b = v; haveColor_ = true; }
      return;
    }
    if (w == "ansicpg" && hasParam) {
      // Any other page leaves the document's code page unchanged.
      if (p == 1251 || p == 866 || p == 1252) docCodePage_ = p;
      return;
    }
    if (w == "pc" || w == "pca") { docCodePage_ = 866; return; }
    if (w == "deff" && hasParam) { defaultFont_ = p; return; }
    if (w == "uc") { s.uc = std::clamp(hasParam ? p : 1, 0, 16); return; }
    if (w == "u" && hasParam) {
      if (s.dest == Dest::Text) unicode(p);
      // The fallback count is set in every destination, so the replacement bytes are never read as
      // table data.
      pendingSkip_ = s.uc;
      return;
    }
    if (s.dest != Dest::Text) return;
    // A word with no number, or any nonzero number, switches the format on; for example, \b0
    // switches bold off.
    const bool on = !hasParam || p != 0;
    // \row ends a paragraph and \cell becomes a tab, so a table reads as tab-separated lines.
    if (w == "par" || w == "sect" || w == "page" || w == "row") newParagraph();
    else if (w == "line" || w == "softline") emit(U'\n');
    else if (w == "tab" || w == "cell") emit(U'\t');
    else if (w == "pard") s.align = TAlign::Left;
    else if (w == "ql") s.align = TAlign::Left;
    else if (w == "qc") s.align = TAlign::Center;
    else if (w == "qr") s.align = TAlign::Right;
    else if (w == "qj") s.align = TAlign::Justify;
    else if (w == "plain") s.format = TCharFormat{};
    else if (w == "b") s.format.bold = on;
    else if (w == "i") s.format.italic = on;
    else if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw") s.format.underline = on;
    else if (w == "ulnone") s.format.underline = false;
    else if (w == "strike") s.format.strike = on;
    else if (w == "fs") s.format.halfPoints = std::clamp(hasParam ? p : 24, 2, 3276);
    else if (w == "cf") s.format.color = std::clamp(hasParam ? p : 0, 0, 65535);
    else if (w == "f" && hasParam) {
      const auto it = fontCodePages_.find(p);
      // An \f whose font has no known page sets 0, so currentCodePage falls back to the default
      // font's page and then to the document's page.
      s.codePage = it == fontCodePages_.end() ? 0 : it->second;
    } else if (w == "emdash") emit(0x2014);
    else if (w == "endash") emit(0x2013);
    else if (w == "bullet") emit(0x2022);
    else if (w == "lquote") emit(0x2018);
    else if (w == "rquote") emit(0x2019);
    else if (w == "ldblquote") emit(0x201C);
    else if (w == "rdblquote") emit(0x201D);
    else if (w == "emspace") emit(0x2003);
    else if (w == "enspace") emit(0x2002);
  }

  void unicode(int p) {
    char32_t c = char32_t(p < 0 ? p + 65536 : p) & 0xFFFF;
    if (c >= 0xDC00 && c <= 0xDFFF && highSurrogate_) {
      c = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (c - 0xDC00);
      highSurrogate_ = 0;
      emit(c);
      return;
    }
    if (c >= 0xD800 && c <= 0xDBFF) {
      highSurrogate_ = c;
      return;
    }
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;  // a lone low surrogate
    emit(c);
  }

  void emit(char32_t c) {
    // A high surrogate with no low one after it becomes U+FFFD before the next character.
    if (highSurrogate_) {
      highSurrogate_ = 0;
      appendChar(0xFFFD);
    }
    appendChar(c);
  }

  void appendChar(char32_t c) {
    auto& spans = current_.spans;
    // A new span starts only when the format changes; text in the same format extends the last
    // span.
    if (spans.empty() || !(spans.back().format == st().format)) spans.push_back(TSpan{{}, st().format});
    spans.back().text.push_back(c);
  }

  void newParagraph() {
    flushParagraph(true);
  }

  void flushParagraph(bool explicitEnd) {
    // Each \par adds a paragraph, even an empty one, but at the end of input an empty paragraph is
    // dropped. The alignment stored is the one in force when the paragraph ends.
    if (!explicitEnd && current_.spans.empty()) return;
    current_.align = st().align;
    doc_.paragraphs.push_back(std::move(current_));
    current_ = TParagraph{};
  }

  std::string_view in_;
  size_t pos_ = 0;
  std::vector<State> stack_;
  int excessDepth_ = 0;      // groups opened beyond the depth limit
  int pendingSkip_ = 0;      // fallback characters still to drop after \uN
  bool groupStart_ = false;  // the previous token opened a group
  bool ignorableNext_ = false;
  char32_t highSurrogate_ = 0;
  int docCodePage_ = 1252;
  int defaultFont_ = 0;
  std::map<int, int> fontCodePages_;
  int fontNumber_ = -1;
  int fontCharset_ = -1;
  TColor color_;
  bool haveColor_ = false;
  TParagraph current_;
  TDocument doc_;
};

void writeText(std::string& out, std::u32string_view text) {
  char buf[32];
  for (const char32_t c : text) {
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += char(c);
    } else if (c == '\t') {
      out += "\\tab ";
    } else if (c == '\n') {
      out += "\\line ";
    } else if (c >= 0x20 && c < 0x7F) {
      out += char(c);
    } else if (const int b = encode1251(c); b >= 0x80) {
      std::snprintf(buf, sizeof buf, "\\'%02x", b);
      out += buf;
    } else if (c > 0xFFFF && c <= 0x10FFFF) {
      const char32_t v = c - 0x10000;
      std::snprintf(buf, sizeof buf, "\\u%d?\\u%d?", int(0xD800 + (v >> 10)) - 65536,
                    int(0xDC00 + (v & 0x3FF)) - 65536);
      out += buf;
    } else if (c <= 0xFFFF) {
      const int signedValue = c > 0x7FFF ? int(c) - 65536 : int(c);
      std::snprintf(buf, sizeof buf, "\\u%d?", signedValue);
      out += buf;
    }
  }
}

// Left, and any value not listed, gives \ql.
const char* alignWord(TAlign a) {
  switch (a) {
    case TAlign::Center: return "\\qc";
    case TAlign::Right: return "\\qr";
    case TAlign::Justify: return "\\qj";
    case TAlign::Left: break;
  }
  return "\\ql";
}

}  // namespace

// Joins the paragraphs with '\n', adding none after the last one.
std::u32string TDocument::plainText() const {
  std::u32string out;
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    if (i) out += U'\n';
    for (const auto& s : paragraphs[i].spans) out += s.text;
  }
  return out;
}

// Leading whitespace is allowed, and the "{\rtf" test is case-sensitive.
bool LooksLikeRtf(std::string_view b) {
  size_t i = 0;
  while (i < b.size() && (b[i] == ' ' || b[i] == '\t' || b[i] == '\r' || b[i] == '\n')) ++i;
  return b.substr(i, 5) == "{\\rtf";
}

TDocument Read(std::string_view bytes) { return Reader(bytes).run(); }

std::string Write(const TDocument& doc) {
  // Colour index 0 is never written: the table opens with an empty ';' entry, followed by
  // doc.colors from index 1. Read turns that empty entry back into index 0, so \cfN keeps pointing
  // at the same colour.
  std::string out = "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fnil\\fcharset204 Arial;}}\n{\\colortbl ;";
  char buf[64];
  for (size_t i = 1; i < doc.colors.size(); ++i) {
    const TColor& c = doc.colors[i];
    std::snprintf(buf, sizeof buf, "\\red%d\\green%d\\blue%d;", c.r, c.g, c.b);
    out += buf;
  }
  out += "}\n";
  for (const auto& p : doc.paragraphs) {
    // Every paragraph resets with \pard and ends with \par. Each span is its own group, so its
    // format does not carry into the next span.
    out += "\\pard";
    out += alignWord(p.align);
    out += ' ';
    for (const auto& s : p.spans) {
      const TCharFormat& f = s.format;
      std::snprintf(buf, sizeof buf, "{\\f0\\fs%d", f.halfPoints);
      out += buf;
      if (f.bold) out += "\\b";
      if (f.italic) out += "\\i";
      if (f.underline) out += "\\ul";
      if (f.strike) out += "\\strike";
      // Colour 0 is the default colour, so no \cf is written for it.
      if (f.color > 0) {
        std::snprintf(buf, sizeof buf, "\\cf%d", f.color);
        out += buf;
      }
      out += ' ';
      writeText(out, s.text);
      out += '}';
    }
    out += "\\par\n";
  }
  out += "}";
  return out;
}

// The lead byte decides the sequence length. A bad or truncated sequence gives U+FFFD and decoding
// resumes at the next byte. For example, C3 A9 gives (3<<6)|0x29 = U+00E9.
std::u32string FromUtf8(std::string_view s) {
  std::u32string out;
  size_t i = 0;
  while (i < s.size()) {
    const uint8_t b = uint8_t(s[i]);
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + size_t(len) > s.size()) {
      out += char32_t(0xFFFD);
      ++i;
      continue;
    }
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      const uint8_t t = uint8_t(s[i + size_t(k)]);
      if ((t & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (t & 0x3F);
    }
    if (!ok) {
      out += char32_t(0xFFFD);
      ++i;
      continue;
    }
    out += c;
    i += size_t(len);
  }
  return out;
}

std::string ToUtf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    // Surrogates and values above U+10FFFF are written as U+FFFD.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace orv::rtf

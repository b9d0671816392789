// The exporter: reading the rows, the text formats, DBF, option files.
#include "platform/Export.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/casemap.h"
#include "engine/dbf_io.h"
#include "engine/dbf_value.h"
#include "engine/error.h"
#include "components/QStrings.h"
#include "engine/fileio.h"
#include "engine/recode.h"
#include "engine/table.h"
#include "platform/ExportDetail.h"

namespace orv::exp {

using detail::Cell;
using detail::ColumnInfo;
using detail::Reader;

// ---- Formats ----------------------------------------------------------------

const std::vector<FormatInfo>& formats() {
  // Clipboard is the only entry with an empty extension, so formatByKey can match it by key alone.
  // The order of this list is the order formats() returns.
  static const std::vector<FormatInfo> list = {
      {Format::XLSX, "xlsx", "Microsoft Excel 2007 (XLSX)", "xlsx", false, false},
      {Format::XLS, "xls", "Microsoft Excel 97-2003 (XLS)", "xls", false, false},
      {Format::ODS, "ods", "OpenDocument, таблица (ODS)", "ods", false, false},
      {Format::ODT, "odt", "OpenDocument, текст (ODT)", "odt", false, true},
      {Format::DOCX, "docx", "Microsoft Word 2007 (DOCX)", "docx", false, true},
      {Format::RTF, "rtf", "Rich Text Format (RTF)", "rtf", false, true},
      {Format::HTML, "html", "HTML", "html", false, true},
      {Format::XML, "xml", "XML", "xml", false, false},
      {Format::CSV, "csv", "CSV (значения через разделитель)", "csv", true, true},
      {Format::TXT, "txt", "Текст с колонками постоянной ширины (TXT)", "txt", true, true},
      {Format::DBF, "dbf", "Таблица DBF", "dbf", false, false},
      {Format::PDF, "pdf", "Adobe PDF", "pdf", false, true},
      {Format::SQL, "sql", "SQL (CREATE TABLE и INSERT)", "sql", false, false},
      {Format::LaTeX, "latex", "LaTeX", "tex", false, true},
      {Format::DIF, "dif", "Data Interchange Format (DIF)", "dif", true, true},
      {Format::SYLK, "sylk", "Symbolic Link (SYLK)", "slk", true, true},
      {Format::Clipboard, "clipboard", "Буфер обмена", "", false, true},
  };
  return list;
}

// A linear search over the short list. A Format value that is not listed returns the first entry
// (XLSX) instead of failing.
const FormatInfo& formatInfo(Format f) {
  for (const auto& i : formats())
    if (i.format == f) return i;
  return formats().front();
}

// Folds only A–Z, so keys compare without regard to ASCII case while other bytes, UTF-8 Cyrillic
// included, stay as they are.
static std::string lowerAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return r;
}

// Matches any entry's key or extension without regard to ASCII case; empty extensions are
// excluded, so an empty key never selects Clipboard. "htm" and "tex" also map to HTML and LaTeX.
// Example: "CSV" lowers to "csv" and returns Format::CSV, and "xlsm" returns nullopt.
std::optional<Format> formatByKey(std::string_view key) {
  const std::string k = lowerAscii(key);
  for (const auto& i : formats())
    if (k == i.key || (i.extension[0] && k == i.extension)) return i.format;
  if (k == "htm") return Format::HTML;
  if (k == "tex") return Format::LaTeX;
  return std::nullopt;
}

// The inverse of encodingByKey for what saveOptions writes; any value other than the two code
// pages is written as UTF-8.
const char* encodingKey(Encoding e) {
  switch (e) {
    case Encoding::Cp1251: return "1251";
    case Encoding::Cp866: return "866";
    default: return "UTF-8";
  }
}

// Accepts several spellings per encoding, without regard to case; anything else gives nullopt, so
// loadOptions keeps the current encoding.
std::optional<Encoding> encodingByKey(std::string_view key) {
  const std::string k = lowerAscii(key);
  if (k == "utf-8" || k == "utf8") return Encoding::Utf8;
  if (k == "1251" || k == "cp1251" || k == "windows-1251") return Encoding::Cp1251;
  if (k == "866" || k == "cp866" || k == "ibm866") return Encoding::Cp866;
  return std::nullopt;
}

// DIF readers take the file in the system's ANSI code page: Windows (1251).
Encoding defaultEncoding(Format f) { return f == Format::DIF ? Encoding::Cp1251 : Encoding::Utf8; }

// One line per kind of change that happened, in a fixed order; a kind whose count is zero is
// skipped. The code page named is the copy's char type for DBF exports and the text encoding for
// all other formats.
std::vector<std::string> changesText(const Changes& c, const Options& o) {
  std::vector<std::string> lines;
  if (c.cutCells)
    lines.push_back(std::string("Ячеек, текст которых обрезан до 32767 знаков (больше ячейка ") +
                    (o.format == Format::XLS ? "XLS" : "XLSX") + " не вмещает): " + std::to_string(c.cutCells));
  if (c.roundedNumbers)
    lines.push_back("Чисел, округлённых до знаков после точки, которые вмещает поле DBF: " + std::to_string(c.roundedNumbers));
  const bool dos = o.format == Format::DBF ? o.dbfCharType == dbf::CharType::OEM : o.encoding == Encoding::Cp866;
  const std::string page = dos ? "DOS (866)" : "Windows (1251)";
  if (c.replacedNameChars)
    lines.push_back("Знаков в именах полей, которых нет в кодировке " + page + ", записано знаком «?» или похожим: " +
                    std::to_string(c.replacedNameChars));
  if (c.replacedChars)
    lines.push_back("Знаков, которых нет в кодировке " + page + ", записано знаком «?» или похожим: " +
                    std::to_string(c.replacedChars));
  return lines;
}

// ---- Escaping ---------------------------------------------------------------

static bool csvNeedsQuotes(std::string_view s, char separator) {
  // Quotes are needed only for the separator, a quote or a line end; blanks at either end are left
  // unquoted.
  for (char c : s)
    if (c == separator || c == '"' || c == '\r' || c == '\n') return true;
  return false;
}

// Appends in place, so no temporary string is built per field; inside quotes every quote is
// doubled. Example with separator ';': a;"b becomes "a;""b".
static void csvAppend(std::string& out, std::string_view s, char separator) {
  if (!csvNeedsQuotes(s, separator)) {
    out.append(s);
    return;
  }
  out += '"';
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// Returns the same text that csvAppend would append.
std::string csvField(std::string_view s, char separator) {
  std::string r;
  csvAppend(r, s, separator);
  return r;
}

// XML 1.0 cannot hold most control characters even as references: they are
// dropped. A carriage return is kept as a reference, which parsers do not
// fold into a line feed.
std::string xmlText(std::string_view s) {
  std::string r;
  r.reserve(s.size() + 8);
  for (unsigned char c : s) {
    switch (c) {
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '"': r += "&quot;"; break;
      case '\'': r += "&apos;"; break;
      case '\r': r += "&#13;"; break;
      // Line feed and tab are also written as references, so inside an attribute value they are
      // not turned into spaces by attribute normalisation.
      case '\n': r += "&#10;"; break;
      case '\t': r += "&#9;"; break;
      default:
        // Bytes from 0x80 up pass through, so UTF-8 sequences reach the output unchanged.
        if (c < 0x20) break;
        r += char(c);
    }
  }
  return r;
}

// Escapes text for use in an element or an attribute. Each line end becomes one <br>, whether it
// is a CR LF pair, a lone CR or a lone LF. Other control bytes except tab are dropped.
std::string htmlText(std::string_view s) {
  std::string r;
  r.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = s[i];
    switch (c) {
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '"': r += "&quot;"; break;
      case '\'': r += "&#39;"; break;
      case '\r':
        // The CR of a CR LF pair is skipped; the LF that follows writes the single <br>.
        if (i + 1 < s.size() && s[i + 1] == '\n') break;
        r += "<br>";
        break;
      case '\n': r += "<br>"; break;
      default:
        if (c < 0x20 && c != '\t') break;
        r += char(c);
    }
  }
  return r;
}

// Decodes one UTF-8 sequence at s[i]; an invalid byte stands for itself.
static char32_t nextCodePoint(std::string_view s, size_t& i) {
  // The lead byte fixes the length, and the continuation bytes are not checked, only that enough
  // of them remain. A stray continuation byte (0x80–0xBF) or a sequence cut off at the end gives
  // U+FFFD after consuming only the lead byte.
  unsigned char c = s[i++];
  if (c < 0x80) return c;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (extra == 0 || i + size_t(extra) > s.size()) return 0xFFFD;
  // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. Example: D0 94 gives 0x10, then (0x10<<6)|0x14 = U+0414.
  char32_t cp = c & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  return cp;
}

// Counts every byte that is not a UTF-8 continuation byte, which is the character count of valid
// UTF-8. Column widths use it because a byte count would double each Cyrillic letter.
static size_t codePoints(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string rtfText(std::string_view s) {
  std::string r;
  r.reserve(s.size() * 2);
  for (size_t i = 0; i < s.size();) {
    // A CR LF pair and a lone CR both become one \line: a CR followed by LF is dropped, and the LF
    // then writes it.
    if (s[i] == '\r') {
      ++i;
      if (i < s.size() && s[i] == '\n') continue;
      r += "\\line ";
      continue;
    }
    char32_t cp = nextCodePoint(s, i);
    if (cp == '\\' || cp == '{' || cp == '}') {
      r += '\\';
      r += char(cp);
    } else if (cp == '\n') {
      r += "\\line ";
    } else if (cp == '\t') {
      r += "\\tab ";
    } else if (cp < 0x20) {
      continue;
    } else if (cp < 0x80) {
      r += char(cp);
    } else {
      // \uN takes a signed 16-bit number; characters beyond the BMP go as a surrogate pair.
      auto unit = [&r](unsigned u) { r += "\\u" + std::to_string(int(int16_t(uint16_t(u)))) + "?"; };
      if (cp > 0xFFFF) {
        cp -= 0x10000;
        // Example: U+1F600 minus 0x10000 is 0xF600; the high unit is 0xD800+0x3D = 0xD83D and the
        // low unit is 0xDC00+0x200 = 0xDE00.
        unit(0xD800 + (cp >> 10));
        unit(0xDC00 + (cp & 0x3FF));
      } else {
        unit(cp);
      }
    }
  }
  return r;
}

// Escapes, byte by byte, every character that is special in LaTeX text mode; UTF-8 bytes pass
// through for the utf8 inputenc set up by writeLatex. Brackets are put in braces, so a cell that
// starts with [ right after a row end is not read as an optional argument. Line ends and tabs
// become spaces.
std::string latexText(std::string_view s) {
  std::string r;
  r.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = s[i];
    switch (c) {
      case '\\': r += "\\textbackslash{}"; break;
      case '{': r += "\\{"; break;
      case '}': r += "\\}"; break;
      case '&': case '%': case '$': case '#': case '_':
        r += '\\';
        r += char(c);
        break;
      case '~': r += "\\textasciitilde{}"; break;
      case '^': r += "\\textasciicircum{}"; break;
      case '"': r += "\\textquotedbl{}"; break;
      case '<': r += "\\textless{}"; break;
      case '>': r += "\\textgreater{}"; break;
      case '|': r += "\\textbar{}"; break;
      case '[': r += "{[}"; break;
      case ']': r += "{]}"; break;
      case '\r':
        if (i + 1 < s.size() && s[i + 1] == '\n') break;
        r += ' ';
        break;
      case '\n': case '\t': r += ' '; break;
      default:
        if (c < 0x20) break;
        r += char(c);
    }
  }
  return r;
}

// Standard SQL: a quote inside a literal is doubled, nothing else is special.
// NUL cannot travel in a literal and is dropped.
std::string sqlString(std::string_view s) {
  std::string r;
  r.reserve(s.size() + 2);
  r += '\'';
  for (char c : s) {
    if (c == '\0') continue;
    if (c == '\'') r += '\'';
    r += c;
  }
  r += '\'';
  return r;
}

// A standard SQL quoted identifier: each inner quote is doubled and NUL is dropped, so any field
// or table name, reserved word or not, can be used. Example: a"b becomes "a""b".
std::string sqlIdentifier(std::string_view s) {
  std::string r = "\"";
  for (char c : s) {
    if (c == '\0') continue;
    if (c == '"') r += '"';
    r += c;
  }
  return r + "\"";
}

// SYLK fields end at ";" (a literal one is doubled) and records at the line
// end. A quote inside a string is not escaped: readers take the string up to
// the last quote before the field's end, so it stands as it is.
std::string sylkText(std::string_view s) {
  std::string r;
  r.reserve(s.size() + 4);
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = s[i];
    if (c == ';') {
      r += ";;";
    } else if (c == '\r' || c == '\n') {
      // A CR LF pair becomes one space, as does a lone CR or LF, because a line end would end the
      // record.
      if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
      r += ' ';
    } else if (c < 0x20 && c != '\t') {
      continue;
    } else {
      r += char(c);
    }
  }
  return r;
}

// Wraps the text in quotes and doubles each inner quote. Each line end becomes one space, with a
// CR LF pair counted once, so the string stays on a single line of the file.
std::string difString(std::string_view s) {
  std::string r = "\"";
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = s[i];
    if (c == '"') {
      r += "\"\"";
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
      r += ' ';
    } else if (c < 0x20 && c != '\t') {
      continue;
    } else {
      r += char(c);
    }
  }
  return r + "\"";
}

namespace {

// Letters beyond ASCII that every XML parser takes in a name (the Latin-1
// and Cyrillic letters of XML 1.0, whose later edition only widened the
// ranges): a Russian field name stays as it is.
bool xmlNameLetter(char32_t u) {
  return (u >= 0xC0 && u <= 0xFF && u != 0xD7 && u != 0xF7) || (u >= 0x401 && u <= 0x40C) ||
         (u >= 0x40E && u <= 0x44F) || (u >= 0x451 && u <= 0x45C) || (u >= 0x45E && u <= 0x481) ||
         (u >= 0x490 && u <= 0x4C4);
}

}  // namespace

// Builds an element name from a field name's UTF-8. ASCII letters, digits and underscore stay,
// other ASCII becomes "_", and a multi-byte character stays only when xmlNameLetter accepts it. A
// result that is empty or starts with a digit gets a leading "_". Example: "1 СУММА" gives
// "_1_СУММА".
std::string xmlName(std::string_view name) {
  std::string r;
  for (size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    // The sequence length comes from the lead byte: 110xxxxx means two, 1110xxxx three, 11110xxx
    // four. Anything else, a stray continuation byte included, is taken as one byte; not being an
    // ASCII letter or digit, it becomes "_".
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    char32_t u = n == 1 ? c : c & (0x3F >> (n - 1));
    bool whole = i + n <= name.size();
    for (size_t k = 1; k < n && whole; ++k) {
      const unsigned char t = static_cast<unsigned char>(name[i + k]);
      whole = (t >> 6) == 2;
      u = (u << 6) | (t & 0x3F);
    }
    // A sequence cut short, by the end of the name or by a byte that is not a continuation,
    // replaces only its lead byte; the bytes after it are looked at again on their own.
    if (!whole) {
      r += '_';
      ++i;
      continue;
    }
    const bool ascii = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (n == 1) r += ascii ? char(c) : '_';
    else if (xmlNameLetter(u)) r.append(name.substr(i, n));
    else r += '_';
    i += n;
  }
  if (r.empty() || (r[0] >= '0' && r[0] <= '9')) r.insert(r.begin(), '_');
  return r;
}

// ---- Reading the rows -------------------------------------------------------

Rows Rows::all(const dbf::Table& table) {
  // Row k reads record k+1, since record numbers start at 1, so rows 0..count-1 cover records
  // 1..recordCount() in file order.
  Rows r;
  r.count = table.recordCount();
  r.recordAt = [](uint64_t row) { return uint32_t(row + 1); };
  return r;
}

// The list is moved into a shared_ptr so copies of the Rows share it instead of copying it.
// recordAt indexes without a check, so rows must stay below count.
Rows Rows::records(std::vector<uint32_t> recnos) {
  Rows r;
  r.count = recnos.size();
  auto list = std::make_shared<std::vector<uint32_t>>(std::move(recnos));
  r.recordAt = [list](uint64_t row) { return (*list)[row]; };
  return r;
}

namespace detail {

// Any failure that is not already an engine error becomes an I/O EngineError with the given text.
void fail(const std::string& text) { throw dbf::EngineError(dbf::ErrIo, text); }

// umask can only be read by setting it, so it is set to 0 and put back at once. The file then gets
// the mode a newly created file would get: 0666 minus the umask.
void usualMode(const std::string& path) {
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(path.c_str(), 0666 & ~mask);
}

// A zero-padded YYYY-MM-DD, e.g. 2000-12-31.
std::string isoDate(const Cell& c) {
  char b[16];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", c.year, c.month, c.day);
  return b;
}

// Each line end becomes one space, with a CR LF pair counted once: "a\r\nb\rc" gives "a b c".
std::string oneLine(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      r += ' ';
    } else {
      r += c;
    }
  }
  return r;
}

// Utf8 returns the text unchanged. The two code pages go through casemap::fromUtf8, with ANSI for
// 1251 and OEM for 866. replaced may be null when no count is wanted.
std::string encodeText(std::string_view utf8, Encoding e, uint64_t* replaced) {
  if (e == Encoding::Utf8) return std::string(utf8);
  std::string r = dbf::casemap::fromUtf8(utf8, e == Encoding::Cp1251 ? dbf::CharType::ANSI : dbf::CharType::OEM);
  // Each character becomes one byte, a "?" standing for itself: the "?" the
  // conversion added are the characters the code page lacks.
  if (replaced) *replaced += uint64_t(std::count(r.begin(), r.end(), '?') - std::count(utf8.begin(), utf8.end(), '?'));
  return r;
}

// True when the digits fit the 15 significant decimal digits a double holds, so a spreadsheet
// shows the number as stored; signs, the point and the exponent are ignored. Example: "0012300.00"
// has 7 significant digits, 4 of them trailing zeros, and 3 ≤ 15 gives true; "1234567890123456"
// has 16 and gives false.
bool spreadsheetNumber(std::string_view s) {
  // Significant digits: leading zeros (before or after the point) and
  // trailing ones count for nothing; the exponent does not matter.
  size_t significant = 0, zeros = 0;
  for (char c : s) {
    if (c == 'e' || c == 'E') break;
    if (c < '0' || c > '9' || (significant == 0 && c == '0')) continue;
    ++significant;
    zeros = c == '0' ? zeros + 1 : 0;
  }
  return significant - zeros <= 15;
}

bool spreadsheetDate(const Cell& c) {
  // The first accepted day, 1 March 1900, is computed once as a Julian day; every earlier date
  // gives false.
  static const int32_t first = dbf::julianDay(1900, 3, 1);
  return dbf::julianDay(c.year, c.month, c.day) >= first;
}

// Returns how many bytes of s fit in the given number of UTF-16 code units, never cutting a UTF-8
// sequence; a four-byte character needs two units, any other one unit. Example: with 3 units, two
// Cyrillic letters followed by a four-byte character (8 bytes) give 4, because 2 + 2 > 3.
size_t utf16Fit(std::string_view s, size_t units) {
  // Every UTF-8 byte is at most one UTF-16 unit: a short text fits as it is.
  if (s.size() <= units) return s.size();
  size_t used = 0;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    const size_t need = len == 4 ? 2 : 1;
    if (used + need > units) return i;
    used += need;
    // min keeps a sequence cut short at the end of s from stepping past the end.
    i += std::min(len, s.size() - i);
  }
  return s.size();
}

// The file name without its folder and last extension; a leading dot is kept, so ".hidden" stays
// whole and "a.b.dbf" gives "a.b".
std::string baseName(const std::string& path) {
  std::string b = dbf::fileio::baseOf(path);
  size_t dot = b.rfind('.');
  if (dot != std::string::npos && dot > 0) b.resize(dot);
  return b;
}

// Clipboard exports skip these checks. For all other formats, an empty name, an existing file
// without overwrite (ErrTargetExists) and a target that cannot be written all throw before any row
// is read.
void checkTarget(const Options& o) {
  if (o.format == Format::Clipboard) return;
  if (o.fileName.empty()) throw dbf::EngineError(dbf::ErrIo, "Не задано имя файла для экспорта");
  if (!o.overwrite && dbf::fileio::fileExists(o.fileName))
    throw dbf::EngineError(ErrTargetExists, "Файл «" + o.fileName + "» уже существует");
  // A file this user may not write is refused before the export starts.
  dbf::fileio::requireWritable(o.fileName);
}

static std::string formatDate(const std::string& pattern, int y, int m, int d) {
  // The year range check keeps each fixed digit of the fast path between 0 and 9; other years go
  // through the general walk below.
  if (pattern == "dd.MM.yyyy" && y >= 0 && y <= 9999) {
    // The usual pattern, without walking it for every value.
    char b[11] = {char('0' + d / 10), char('0' + d % 10), '.', char('0' + m / 10), char('0' + m % 10), '.',
                  char('0' + y / 1000), char('0' + y / 100 % 10), char('0' + y / 10 % 10), char('0' + y % 10), 0};
    return std::string(b, 10);
  }
  std::string r;
  char b[16];
  // Handles runs of d/dd, M/MM and yy/yyyy. A run that matches none of them copies its first
  // character and rescans from the next one, so for day 31 "ddd" gives "d31". Example: "d.M.yy"
  // for 2000-12-31 gives "31.12.00".
  for (size_t i = 0; i < pattern.size();) {
    auto run = [&](char ch) {
      size_t n = 0;
      while (i + n < pattern.size() && pattern[i + n] == ch) ++n;
      return n;
    };
    char c = pattern[i];
    size_t n = (c == 'd' || c == 'M' || c == 'y') ? run(c) : 0;
    if (c == 'd' && n <= 2) {
      std::snprintf(b, sizeof b, n == 2 ? "%02d" : "%d", d);
      r += b;
      i += n;
    } else if (c == 'M' && n <= 2) {
      std::snprintf(b, sizeof b, n == 2 ? "%02d" : "%d", m);
      r += b;
      i += n;
    } else if (c == 'y' && (n == 2 || n == 4)) {
      std::snprintf(b, sizeof b, n == 4 ? "%04d" : "%02d", n == 4 ? y : y % 100);
      r += b;
      i += n;
    } else {
      r += c;
      ++i;
    }
  }
  return r;
}

// Turns the chosen columns, or every visible field when none are chosen, into ColumnInfo once, so
// next() only reads. Widths are display widths in characters, used here by writeTxt and writeRtf.
// Date columns take the length of the formatted sample date 2000-12-31, whose two-digit day and
// month make it the widest, and date-times add 9 for " hh:mm:ss".
Reader::Reader(dbf::Table& table, const Rows& rows, const Options& options, const Progress& progress)
    : table_(table), rows_(rows), options_(options), progress_(progress) {
  const dbf::FieldList& fl = table.fields();
  std::vector<Column> chosen = options.columns;
  if (chosen.empty())
    for (size_t i : table.visibleFields()) chosen.push_back({i, std::string()});
  const std::string dateSample = formatDate(options.dateFormat, 2000, 12, 31);
  for (const Column& c : chosen) {
    // A column index outside the field list, or one that points at a system field, fails the whole
    // export before any output.
    if (c.field >= fl.size() || fl[c.field].isSystem())
      throw dbf::EngineError(dbf::ErrNoField, "Поле для экспорта не найдено в таблице");
    ColumnInfo ci;
    ci.field = c.field;
    ci.def = &fl[c.field];
    ci.typeCode = table.fieldType(c.field);
    ci.name = dbf::casemap::toUtf8(ci.def->name, table.charType());
    ci.caption = c.caption.empty() ? ci.name : c.caption;
    ci.width = int(ci.def->length);
    switch (ci.typeCode) {
      // Width 5 fits "False" and width 11 fits "-2147483648".
      case dbf::FtLogical: ci.kind = Cell::Logical; ci.width = 5; break;
      case dbf::FtNumeric: ci.kind = Cell::Number; break;
      case dbf::FtInteger: ci.kind = Cell::Number; ci.width = 11; break;
      case dbf::FtDouble: ci.kind = Cell::Number; ci.width = 24; break;
      case dbf::FtCurrency: ci.kind = Cell::Number; ci.width = 21; break;
      case dbf::FtDate: ci.kind = Cell::Date; ci.width = int(codePoints(dateSample)); break;
      case dbf::FtDateTime: ci.kind = Cell::DateTime; ci.width = int(codePoints(dateSample)) + 9; break;
      case dbf::FtMemo: ci.kind = Cell::Text; ci.width = 10; break;
      // Binary columns are never read (next() leaves them Empty), so a width of 1 is enough.
      case dbf::FtBinary: case dbf::FtImage: case dbf::FtVarBinary:
        ci.kind = Cell::Text;
        ci.binary = true;
        ci.width = 1;
        break;
      default: ci.kind = Cell::Text; break;
    }
    columns_.push_back(std::move(ci));
  }
  // This can only happen when no column was given and the table shows no visible field.
  if (columns_.empty()) throw dbf::EngineError(dbf::ErrNoField, "Не выбрано ни одного поля для экспорта");
  // cells_ is reused for every row and buffer_ holds one raw record; both are sized once here.
  cells_.resize(columns_.size());
  buffer_.resize(table.recordLength());
}

// Reads the next row's record into buffer_ and refills every cell, first resetting kind, text and
// textOnly so nothing carries over from the previous row. Returns false once count rows of this
// pass have been read.
bool Reader::next() {
  if (done_ >= rows_.count) return false;
  // Progress is reported on the first row and every 1024 rows after it, scaled over all passes:
  // with two passes of 5000 rows, row 1024 of the second pass reports 6024 of 10000. A false
  // answer from the callback cancels with ErrCancelled.
  if (progress_ && (done_ & 1023) == 0 && !progress_(pass_ * rows_.count + done_, passes_ * rows_.count))
    throw dbf::EngineError(ErrCancelled, "Экспорт прерван");
  const uint32_t recno = rows_.recordAt(done_);
  table_.readRecord(recno, buffer_.data());
  // record_ is rebuilt over buffer_ on each row, so record() holds the current row until the next
  // call.
  record_.emplace(table_, buffer_.data(), recno);
  const dbf::RecordSource& rec = *record_;
  const dbf::CharType ct = table_.charType();
  for (size_t k = 0; k < columns_.size(); ++k) {
    const ColumnInfo& ci = columns_[k];
    Cell& c = cells_[k];
    c.kind = Cell::Empty;
    c.text.clear();
    c.textOnly = false;
    // NULL fields and binary columns stay Empty; a field whose text comes back empty stays Empty
    // too.
    if (ci.binary || dbf::fieldIsNull(rec, ci.field)) continue;
    switch (ci.kind) {
      case Cell::Logical: {
        dbf::ByteString t = dbf::fieldText(rec, ci.field);
        if (t.empty()) break;
        c.kind = Cell::Logical;
        // Only "T" is true; any other non-empty text is false.
        c.logical = t == "T";
        break;
      }
      case Cell::Number: {
        dbf::ByteString t = dbf::fieldText(rec, ci.field);
        if (t.empty()) break;
        if (dbf::detail::parseNumber(t, c.number)) {
          c.kind = Cell::Number;
          // Drop a leading "+" and blanks; the stored digits are kept as they are.
          size_t b = t.find_first_not_of(" +");
          c.text.assign(t, b == std::string::npos ? 0 : b);
          // Old programs store ".5" and "-.5"; other programs expect a digit before the point.
          if (!c.text.empty() && c.text[0] == '.') c.text.insert(0, 1, '0');
          else if (c.text.size() > 1 && c.text[0] == '-' && c.text[1] == '.') c.text.insert(1, 1, '0');
          // textOnly marks numbers whose digits a double could change; DIF and SYLK then write
          // them as strings.
          c.textOnly = !detail::spreadsheetNumber(c.text);
        } else {
          // Stars or other bytes an old program left in a number field.
          c.kind = Cell::Text;
          c.text = dbf::casemap::toUtf8(t, ct);
        }
        break;
      }
      case Cell::Date: case Cell::DateTime: {
        int32_t j = dbf::fieldDate(rec, ci.field);
        // A Julian day of 0 counts as no date, and the cell stays Empty.
        if (j == 0) break;
        c.kind = ci.kind;
        dbf::civilDate(j, c.year, c.month, c.day);
        if (ci.kind == Cell::DateTime) {
          // After dividing by 1000 the value holds whole seconds since midnight: 45296789 gives
          // 45296, which is 12:34:56.
          int32_t ms = dbf::fieldTimeMs(rec, ci.field) / 1000;
          c.hour = ms / 3600;
          c.minute = ms / 60 % 60;
          c.second = ms % 60;
        }
        break;
      }
      default: {
        dbf::ByteString t = dbf::fieldText(rec, ci.field);
        if (t.empty()) break;
        c.kind = Cell::Text;
        c.text = dbf::casemap::toUtf8(t, ct);
        break;
      }
    }
  }
  // done_ counts the rows read in this pass and is also the index of the next row.
  ++done_;
  return true;
}

// Reports the final position, so a progress display reaches its end even when the row count is not
// a multiple of 1024.
void Reader::finish() {
  if (progress_) progress_(pass_ * rows_.count + done_, passes_ * rows_.count);
}

// Appends the same text display(c) returns, without a temporary for text or for numbers when the
// separator is '.'; an Empty cell appends nothing.
void Reader::appendDisplay(const Cell& c, std::string& out) const {
  if (c.kind == Cell::Text || (c.kind == Cell::Number && options_.decimalSeparator == '.')) out += c.text;
  else if (c.kind != Cell::Empty) out += display(c);
}

// A cell's text under the user's options: numbers with the chosen decimal separator, dates in
// dateFormat, date-times with " hh:mm:ss" appended, logicals as True or False. Empty gives an
// empty string.
std::string Reader::display(const Cell& c) const {
  switch (c.kind) {
    case Cell::Text: return c.text;
    case Cell::Number: {
      std::string t = c.text;
      if (options_.decimalSeparator != '.')
        for (char& ch : t)
          if (ch == '.') ch = options_.decimalSeparator;
      return t;
    }
    case Cell::Date: return formatDate(options_.dateFormat, c.year, c.month, c.day);
    case Cell::DateTime: {
      char b[16];
      std::snprintf(b, sizeof b, " %02d:%02d:%02d", c.hour, c.minute, c.second);
      return formatDate(options_.dateFormat, c.year, c.month, c.day) + b;
    }
    case Cell::Logical: return c.logical ? "True" : "False";
    default: return std::string();
  }
}

}  // namespace detail

// ---- Text formats -----------------------------------------------------------

namespace {

// Where a text format goes: the file being written or a string.
class Out {
 public:
  explicit Out(dbf::fileio::AtomicFile* file) : file_(file) {}
  explicit Out(std::string* text) : text_(text) {}
  // File output is buffered and written in blocks of at least 64 KiB, while string output is
  // appended directly. flush() must run before the file is committed, or the last block would
  // never be written.
  void put(std::string_view s) {
    if (file_) {
      buf_.append(s);
      if (buf_.size() >= (1u << 16)) flush();
    } else {
      text_->append(s);
    }
  }
  void flush() {
    if (file_ && !buf_.empty()) file_->write(buf_);
    buf_.clear();
  }

 private:
  dbf::fileio::AtomicFile* file_ = nullptr;
  std::string* text_ = nullptr;
  std::string buf_;
};

// The option's table name when given, else the base name of the table's file: "sales" for
// /data/sales.dbf.
std::string tableNameOf(Reader& r) {
  if (!r.options().tableName.empty()) return r.options().tableName;
  return detail::baseName(r.table().path());
}

// One line per row, each ended by CR LF, with the header first when asked. Each line is encoded as
// a whole, so the replaced-character count covers captions and values alike. Cells use the display
// text; a decimal separator equal to the field separator makes csvAppend quote the value.
void writeCsv(Reader& r, Out& out) {
  const Options& o = r.options();
  const auto& cols = r.columns();
  std::string line, value;
  auto endLine = [&] {
    line += "\r\n";
    if (o.encoding == Encoding::Utf8) out.put(line);
    else out.put(detail::encodeText(line, o.encoding, &r.changes().replacedChars));
    line.clear();
  };
  if (o.headerRow) {
    for (size_t k = 0; k < cols.size(); ++k) {
      if (k) line += o.separator;
      csvAppend(line, cols[k].caption, o.separator);
    }
    endLine();
  }
  while (r.next()) {
    for (size_t k = 0; k < cols.size(); ++k) {
      if (k) line += o.separator;
      value.clear();
      r.appendDisplay(r.cell(k), value);
      csvAppend(line, value, o.separator);
    }
    endLine();
  }
}

// Fixed-width columns with one blank between them. Each width starts from the column's width (at
// least 1), is widened to its one-line caption when there is a header, and for memo columns to the
// longest one-line value. Numbers are right-aligned, every other cell left-aligned, and trailing
// blanks are cut from each line; widths count characters, not bytes.
void writeTxt(Reader& r, Out& out) {
  const Options& o = r.options();
  const auto& cols = r.columns();
  std::vector<size_t> width(cols.size());
  bool memo = false;
  for (size_t k = 0; k < cols.size(); ++k) {
    width[k] = size_t(std::max(cols[k].width, 1));
    if (o.headerRow) width[k] = std::max(width[k], codePoints(detail::oneLine(cols[k].caption)));
    memo = memo || cols[k].def->isMemo();
  }
  // Memo values have no width of their own: one pass finds the longest.
  if (memo) {
    // The sizing pass reads every row; rewind() then starts the writing pass from the first row.
    r.twoPasses();
    while (r.next())
      for (size_t k = 0; k < cols.size(); ++k)
        if (cols[k].def->isMemo()) width[k] = std::max(width[k], codePoints(detail::oneLine(r.cell(k).text)));
    r.rewind();
  }
  std::string line;
  auto cell = [&](size_t k, const std::string& text, bool right) {
    if (k) line += ' ';
    std::string t = detail::oneLine(text);
    size_t n = codePoints(t);
    // A value wider than its column is not cut; it pushes the following columns right on that line
    // only.
    std::string pad(width[k] > n ? width[k] - n : 0, ' ');
    line += right ? pad + t : t + pad;
  };
  auto endLine = [&] {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    line += "\r\n";
    out.put(detail::encodeText(line, o.encoding, &r.changes().replacedChars));
    line.clear();
  };
  if (o.headerRow) {
    for (size_t k = 0; k < cols.size(); ++k) cell(k, cols[k].caption, false);
    endLine();
  }
  while (r.next()) {
    for (size_t k = 0; k < cols.size(); ++k) {
      const Cell& c = r.cell(k);
      cell(k, r.display(c), c.kind == Cell::Number);
    }
    endLine();
  }
}

// One HTML page, always written as UTF-8 whatever the encoding option; number cells get class n,
// which the style aligns right. Values use the display text, as in the other text formats.
void writeHtml(Reader& r, Out& out) {
  const auto& cols = r.columns();
  out.put("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + htmlText(tableNameOf(r)) +
          "</title>\n<style>table{border-collapse:collapse;font-family:Arial,sans-serif;font-size:10pt}"
          "th,td{border:1px solid #999;padding:2px 4px;vertical-align:top}th{background:#eee}"
          "td.n{text-align:right}</style>\n</head>\n<body>\n<table>\n");
  std::string line;
  if (r.options().headerRow) {
    line = "<thead><tr>";
    for (const auto& c : cols) line += "<th>" + htmlText(c.caption) + "</th>";
    out.put(line + "</tr></thead>\n");
  }
  out.put("<tbody>\n");
  while (r.next()) {
    line = "<tr>";
    for (size_t k = 0; k < cols.size(); ++k) {
      const Cell& c = r.cell(k);
      line += c.kind == Cell::Number ? "<td class=\"n\">" : "<td>";
      line += htmlText(r.display(c));
      line += "</td>";
    }
    out.put(line + "</tr>\n");
  }
  out.put("</tbody>\n</table>\n</body>\n</html>\n");
}

// A value for the formats that carry types: ISO dates, "." numbers, true/false.
std::string typedText(const Cell& c) {
  // Number text is the stored digits, which use '.', so the decimal separator option has no effect
  // here.
  switch (c.kind) {
    case Cell::Text: case Cell::Number: return c.text;
    case Cell::Date: return detail::isoDate(c);
    case Cell::DateTime: {
      char b[16];
      std::snprintf(b, sizeof b, "T%02d:%02d:%02d", c.hour, c.minute, c.second);
      return detail::isoDate(c) + b;
    }
    case Cell::Logical: return c.logical ? "true" : "false";
    default: return std::string();
  }
}

// Writes the field list first, then one record element per row with one child per column. Empty
// cells become empty elements, so NULL and blank values look the same in the output.
void writeXml(Reader& r, Out& out) {
  const auto& cols = r.columns();
  // Each field's record element: its name where XML can hold it as one, made
  // safe and kept apart from the others where not. The field list then says
  // which element is which field.
  std::vector<std::string> names;
  for (const auto& c : cols) {
    std::string n = xmlName(c.name);
    // Duplicate element names get _2, _3 and so on until unique: "A B" and "A-B" both become
    // "A_B", so the second becomes "A_B_2".
    for (int k = 2; std::find(names.begin(), names.end(), n) != names.end(); ++k) n = xmlName(c.name) + "_" + std::to_string(k);
    names.push_back(n);
  }
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<table name=\"" + xmlText(tableNameOf(r)) + "\"><fields>";
  for (size_t k = 0; k < cols.size(); ++k) {
    s += "<field name=\"" + xmlText(cols[k].name) + "\"";
    // The element attribute appears only when the element name differs from the field name, either
    // because characters were replaced or because a number was added.
    if (names[k] != cols[k].name) s += " element=\"" + names[k] + "\"";
    s += " type=\"" + xmlText(std::string(1, cols[k].def->type)) + "\" width=\"" +
         std::to_string(cols[k].def->length) + "\" decimals=\"" + std::to_string(int(cols[k].def->decimals)) + "\"/>";
  }
  s += "</fields><records>";
  out.put(s);
  while (r.next()) {
    s = "<record>";
    for (size_t k = 0; k < cols.size(); ++k) {
      const Cell& c = r.cell(k);
      if (c.kind == Cell::Empty) {
        s += "<" + names[k] + "/>";
      } else {
        s += "<" + names[k] + ">";
        s += xmlText(typedText(c));
        s += "</" + names[k] + ">";
      }
    }
    out.put(s + "</record>");
  }
  out.put("</records></table>\n");
}

// Column type for CREATE TABLE from the engine's type code; any type not listed becomes VARCHAR of
// the field length, at least 1.
std::string sqlType(const dbf::FieldDef& f, int code) {
  switch (code) {
    case dbf::FtLogical: return "BOOLEAN";
    case dbf::FtNumeric: return "NUMERIC(" + std::to_string(f.length) + "," + std::to_string(int(f.decimals)) + ")";
    case dbf::FtInteger: return "INTEGER";
    case dbf::FtDouble: return "DOUBLE PRECISION";
    case dbf::FtCurrency: return "NUMERIC(19,4)";
    case dbf::FtDate: return "DATE";
    case dbf::FtDateTime: return "TIMESTAMP";
    case dbf::FtMemo: return "TEXT";
    case dbf::FtBinary: case dbf::FtImage: case dbf::FtVarBinary: return "BLOB";
    default: return "VARCHAR(" + std::to_string(std::max<uint32_t>(f.length, 1)) + ")";
  }
}

// One CREATE TABLE, then one INSERT per row that names every column. Identifiers are always
// quoted, so Cyrillic or reserved field names need no change.
void writeSql(Reader& r, Out& out) {
  const auto& cols = r.columns();
  const std::string table = sqlIdentifier(tableNameOf(r));
  std::string s = "CREATE TABLE " + table + " (\n";
  std::string names;
  for (size_t k = 0; k < cols.size(); ++k) {
    s += "  " + sqlIdentifier(cols[k].name) + " " + sqlType(*cols[k].def, cols[k].typeCode);
    s += k + 1 < cols.size() ? ",\n" : "\n";
    names += (k ? ", " : "") + sqlIdentifier(cols[k].name);
  }
  out.put(s + ");\n");
  const std::string head = "INSERT INTO " + table + " (" + names + ") VALUES (";
  while (r.next()) {
    s = head;
    for (size_t k = 0; k < cols.size(); ++k) {
      if (k) s += ", ";
      const Cell& c = r.cell(k);
      switch (c.kind) {
        case Cell::Empty: s += "NULL"; break;
        // A number column's value that is no number is a string there.
        case Cell::Number: s += c.text; break;
        case Cell::Logical: s += c.logical ? "TRUE" : "FALSE"; break;
        case Cell::DateTime: {
          char b[16];
          std::snprintf(b, sizeof b, " %02d:%02d:%02d", c.hour, c.minute, c.second);
          s += "'" + detail::isoDate(c) + b + "'";
          break;
        }
        case Cell::Date: s += "'" + detail::isoDate(c) + "'"; break;
        // In a numeric column, a Text cell holds bytes that did not parse as a number and is
        // written as NULL; in any other column the text becomes a string literal.
        default:
          s += cols[k].kind == Cell::Number ? "NULL" : sqlString(c.text);
          break;
      }
    }
    out.put(s + ");\n");
  }
}

// A complete longtable document set up for UTF-8 Cyrillic. With a header row, the header repeats
// on each page through \endhead. Number columns are right-aligned by the column layout, and every
// row is ruled.
void writeLatex(Reader& r, Out& out) {
  const auto& cols = r.columns();
  std::string layout = "|";
  for (const auto& c : cols) layout += c.kind == Cell::Number ? "r|" : "l|";
  out.put("\\documentclass[a4paper]{article}\n\\usepackage[utf8]{inputenc}\n\\usepackage[T2A]{fontenc}\n"
          "\\usepackage[russian]{babel}\n\\usepackage{longtable}\n\\begin{document}\n"
          "\\begin{longtable}{" + layout + "}\n\\hline\n");
  std::string line;
  if (r.options().headerRow) {
    for (size_t k = 0; k < cols.size(); ++k) line += (k ? " & " : "") + ("\\textbf{" + latexText(cols[k].caption) + "}");
    out.put(line + " \\\\ \\hline\n\\endhead\n");
  }
  while (r.next()) {
    line.clear();
    for (size_t k = 0; k < cols.size(); ++k) {
      if (k) line += " & ";
      line += latexText(r.display(r.cell(k)));
    }
    out.put(line + " \\\\ \\hline\n");
  }
  out.put("\\end{longtable}\n\\end{document}\n");
}

// Each row repeats the row definition rowHead with its cell borders and right edges. A column is
// 120 twips per character plus 140, held between 600 and 6000, and \cellx takes the running right
// edge. Example: a 10-character column is 1340 twips wide, so two of them give \cellx1340 and
// \cellx2680.
void writeRtf(Reader& r, Out& out) {
  const auto& cols = r.columns();
  std::string rowHead = "\\trowd\\trgaph70\\trleft0";
  int x = 0;
  for (const auto& c : cols) {
    x += std::clamp(std::max(c.width, int(codePoints(c.caption))) * 120 + 140, 600, 6000);
    rowHead += "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10\\cellx" +
               std::to_string(x);
  }
  rowHead += "\n";
  out.put("{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset204 Arial;}}\\uc1\\f0\\fs20\n");
  std::string line;
  if (r.options().headerRow) {
    line = rowHead;
    for (const auto& c : cols) line += "\\pard\\intbl\\b " + rtfText(c.caption) + "\\b0\\cell ";
    out.put(line + "\\row\n");
  }
  while (r.next()) {
    line = rowHead;
    for (size_t k = 0; k < cols.size(); ++k) {
      const Cell& c = r.cell(k);
      line += c.kind == Cell::Number ? "\\pard\\intbl\\qr " : "\\pard\\intbl ";
      line += rtfText(r.display(c));
      line += "\\cell ";
    }
    out.put(line + "\\row\n");
  }
  // Ends the table with a plain paragraph and closes the group the header opened.
  out.put("\\pard\\par\n}\n");
}

// The header gives the vectors (columns) and the tuples (rows, plus one for the header) before any
// data, so r.total() must know the row count up front. Each tuple starts with -1,0 BOT. Numbers go
// as 0,value then V, and logicals as 0,1 TRUE or 0,0 FALSE. Everything else, empty cells and
// textOnly numbers included, goes as a 1,0 string; every piece is encoded in o.encoding.
void writeDif(Reader& r, Out& out) {
  const Options& o = r.options();
  const auto& cols = r.columns();
  const uint64_t tuples = r.total() + (o.headerRow ? 1 : 0);
  auto put = [&](const std::string& s) { out.put(detail::encodeText(s, o.encoding, &r.changes().replacedChars)); };
  put("TABLE\r\n0,1\r\n" + difString(tableNameOf(r)) + "\r\nVECTORS\r\n0," + std::to_string(cols.size()) +
      "\r\n\"\"\r\nTUPLES\r\n0," + std::to_string(tuples) + "\r\n\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n");
  std::string s;
  if (o.headerRow) {
    s = "-1,0\r\nBOT\r\n";
    for (const auto& c : cols) s += "1,0\r\n" + difString(c.caption) + "\r\n";
    put(s);
  }
  while (r.next()) {
    s = "-1,0\r\nBOT\r\n";
    for (size_t k = 0; k < cols.size(); ++k) {
      const Cell& c = r.cell(k);
      if (c.kind == Cell::Number && !c.textOnly) s += "0," + c.text + "\r\nV\r\n";
      else if (c.kind == Cell::Logical) s += c.logical ? "0,1\r\nTRUE\r\n" : "0,0\r\nFALSE\r\n";
      else s += "1,0\r\n" + difString(r.display(c)) + "\r\n";
    }
    put(s);
  }
  put("-1,0\r\nEOD\r\n");
}

// An ID record, then B with the size and the used range (0-based last row and column), then one C
// record per non-empty cell with a 1-based Y row and X column. Example: 100 rows plus a header and
// 3 columns give B;Y101;X3;D0 0 100 2.
void writeSylk(Reader& r, Out& out) {
  const Options& o = r.options();
  const auto& cols = r.columns();
  auto put = [&](const std::string& s) { out.put(detail::encodeText(s, o.encoding, &r.changes().replacedChars)); };
  const uint64_t rows = r.total() + (o.headerRow ? 1 : 0);
  put("ID;PWXL;N;E\r\nB;Y" + std::to_string(rows) + ";X" + std::to_string(cols.size()) + ";D0 0 " +
      std::to_string(rows ? rows - 1 : 0) + " " + std::to_string(cols.size() - 1) + "\r\n");
  uint64_t y = 0;
  std::string s;
  if (o.headerRow) {
    ++y;
    for (size_t k = 0; k < cols.size(); ++k)
      s += "C;Y" + std::to_string(y) + ";X" + std::to_string(k + 1) + ";K\"" + sylkText(cols[k].caption) + "\"\r\n";
    put(s);
  }
  while (r.next()) {
    ++y;
    s.clear();
    for (size_t k = 0; k < cols.size(); ++k) {
      const Cell& c = r.cell(k);
      if (c.kind == Cell::Empty) continue;
      s += "C;Y" + std::to_string(y) + ";X" + std::to_string(k + 1) + ";K";
      if (c.kind == Cell::Number && !c.textOnly) s += c.text;
      // A logical goes as its text: not every reader knows the format's TRUE and FALSE;
      // so does a number a double would change.
      else s += "\"" + sylkText(r.display(c)) + "\"";
      s += "\r\n";
    }
    put(s);
  }
  put("E\r\n");
}

// Lines of tab-separated cells ended by LF, always in UTF-8; tabs and line ends inside values
// become spaces, so each value stays in its own cell.
void writeClipboard(Reader& r, Out& out) {
  const auto& cols = r.columns();
  auto clean = [](const std::string& s) {
    std::string t = detail::oneLine(s);
    std::replace(t.begin(), t.end(), '\t', ' ');
    return t;
  };
  std::string line;
  if (r.options().headerRow) {
    for (size_t k = 0; k < cols.size(); ++k) line += (k ? "\t" : "") + clean(cols[k].caption);
    out.put(line + "\n");
  }
  while (r.next()) {
    line.clear();
    for (size_t k = 0; k < cols.size(); ++k) {
      if (k) line += '\t';
      line += clean(r.display(r.cell(k)));
    }
    out.put(line + "\n");
  }
}

// ---- DBF --------------------------------------------------------------------

// A field as the target kind can hold it: the types only Visual FoxPro knows
// become their nearest dBase type in the other kinds.
dbf::FieldDef targetField(const dbf::FieldDef& f, dbf::TableKind kind) {
  dbf::FieldDef t;
  t.name = f.name;
  t.type = f.type;
  t.length = f.length;
  t.decimals = f.decimals;
  if (kind == dbf::TableKind::VFP) {
    t.flags = f.flags & 0x06;  // nullable, binary; autoincrement values are copied as they are
    return t;
  }
  switch (f.type) {
    // Without the VFP types: integer becomes N(11,0), currency N(20,4), date-time C(14), a varying
    // field C of its length, and Q, W, G and P a memo.
    case 'I': t.type = 'N'; t.length = 11; t.decimals = 0; break;
    case 'Y': t.type = 'N'; t.length = 20; t.decimals = 4; break;
    case 'T': t.type = 'C'; t.length = 14; t.decimals = 0; break;
    case 'V': t.type = 'C'; t.decimals = 0; break;
    case 'Q': case 'W': case 'G': case 'P': t.type = 'M'; t.length = 10; t.decimals = 0; break;
    // A B field that isMemo() reports as a memo becomes M only in NTX tables and stays B
    // otherwise; any other B field becomes N(20) with at most 10 decimals.
    case 'B':
      if (f.isMemo()) {
        if (kind == dbf::TableKind::NTX) t.type = 'M';
      } else {
        t.type = 'N';
        t.length = 20;
        t.decimals = std::min<uint8_t>(f.decimals, 10);
      }
      break;
    // F stays F except in NTX tables, where it becomes N.
    case 'F':
      if (kind == dbf::TableKind::NTX) t.type = 'N';
      break;
    default: break;
  }
  // Every memo field of the copy gets length 10, whatever its source length.
  if (t.isMemo()) t.length = 10;
  return t;
}

// A value of an integer, currency, double or date-time field (not NULL)
// goes into the copy without a digit changed: into the same type as it is
// stored (the text of a double or a date-time would drop its last bits or
// its milliseconds), into an N field as its exact decimal text (currency is
// a whole number of ten-thousandths, never a double; zero is a value there,
// not a blank). A double whose shown digits the N field cannot hold after
// its point is rounded to them, and counted; a value too wide for the field
// stops the export with the engine's word on it. False for any other value:
// its text is copied.
bool putNumber(dbf::Table& out, uint8_t* buf, size_t j, const dbf::FieldDef& sdef, const dbf::RecordSource& rec, size_t i,
               Changes& changes) {
  const dbf::FieldDef& tdef = out.fields()[j];
  // A B or T field going to the same type copies the stored value directly; a blank T is skipped
  // and stays blank, since the record starts blank.
  if (sdef.type == tdef.type && (sdef.type == 'B' || sdef.type == 'T')) {
    if (sdef.type == 'B') out.putDouble(buf, j, dbf::fieldDouble(rec, i));
    else if (!dbf::fieldIsBlank(rec, i)) out.putDateTime(buf, j, dbf::fieldDate(rec, i), dbf::fieldTimeMs(rec, i));
    return true;
  }
  if (tdef.type != 'N' || (sdef.type != 'I' && sdef.type != 'Y' && sdef.type != 'B')) return false;
  const dbf::ByteString text = dbf::fieldText(rec, i);
  // numberIsExact decides whether the stored text fits the N field's width and decimals unchanged;
  // if it does not, putDouble writes the rounded value.
  if (dbf::detail::numberIsExact(tdef, text)) {
    out.putString(buf, j, text);
  } else {
    out.putDouble(buf, j, dbf::fieldDouble(rec, i));
    ++changes.roundedNumbers;
  }
  return true;
}

// Names go over as they are, a Cyrillic one in the copy's code page; the
// characters that page lacks are counted, as they are in values (a program
// that looks the field up by its old name no longer finds it).
void recodeNames(dbf::FieldList& fl, void (*recode)(dbf::ByteString&), const bool (&lost)[256], Changes& changes) {
  // lost is indexed by the source byte, so each name byte adds 0 or 1 to the count before the name
  // is recoded in place.
  for (dbf::FieldDef& f : fl) {
    for (unsigned char b : f.name) changes.replacedNameChars += lost[b];
    recode(f.name);
  }
}

// The engine's messages name the files it writes, here the copy's files in
// a hidden folder beside the target, a name the user never gave: the message
// names them where they were to go.
dbf::EngineError namedForTarget(const dbf::EngineError& e, const std::string& dir, const std::string& target) {
  // from is the temporary folder with its slash, and to is the target's folder part with its
  // trailing slash (empty when the target has no folder), so "D/out.dbf" in a message becomes the
  // target's path. The search resumes after each replacement, so a to that contains from cannot
  // loop.
  const std::string from = dir + "/", to = target.substr(0, target.size() - dbf::fileio::baseOf(target).size());
  std::string text = e.what();
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
  return dbf::EngineError(e.code(), text);
}

// Builds the copy in a new temporary folder beside the target: it creates the table from the
// converted field definitions, appends one record per row, closes it, and then moves the table and
// its memo file over the target in one replaceFiles call. On any exception the temporary files and
// folder are removed, and engine errors are reworded to name the target.
void writeDbf(Reader& r) {
  const Options& o = r.options();
  const auto& cols = r.columns();
  dbf::Table& src = r.table();
  dbf::FieldList fl;
  bool memoFields = false;
  for (const auto& c : cols) {
    fl.push_back(targetField(*c.def, o.dbfKind));
    memoFields = memoFields || fl.back().isMemo();
  }
  // The memo file beside the target is replaced with the table: it is asked about the same way.
  if (memoFields && !o.overwrite) {
    // The memo file checked is .dbt for NTX copies and .fpt for the others.
    const std::string memoTarget = dbf::io::siblingPath(o.fileName, o.dbfKind == dbf::TableKind::NTX ? ".dbt" : ".fpt");
    if (dbf::fileio::fileExists(memoTarget))
      throw dbf::EngineError(ErrTargetExists, "Файл «" + memoTarget + "» уже существует");
  }

  // The new table is built in a folder of its own beside the target, under
  // the target's name, so its memo file gets the right name too.
  std::string pattern = dbf::fileio::tempPattern(o.fileName, ".export");
  // mkdtemp fills in the pattern in place, so pattern then holds the new folder's name.
  if (!::mkdtemp(pattern.data())) dbf::fileio::throwIo("Не могу создать временную папку для", o.fileName, errno);
  const std::string dir = pattern;
  const std::string tmp = dir + "/" + dbf::fileio::baseOf(o.fileName);
  std::string memo;
  // memo stays empty until the copy is opened, so a cleanup before that removes only the table
  // file and the folder.
  auto cleanup = [&] {
    ::unlink(tmp.c_str());
    if (!memo.empty()) ::unlink(memo.c_str());
    ::rmdir(dir.c_str());
  };
  // Text changes code page byte by byte through the tables the editor's own
  // conversion uses; binary values and everything else are copied as they are.
  const dbf::CharType charType = o.dbfCharType.value_or(src.charType());
  void (*recode)(dbf::ByteString&) = nullptr;
  if (charType != src.charType()) recode = charType == dbf::CharType::ANSI ? QRecode866To1251 : QRecode1251To866;
  // A byte whose character the target page lacks becomes "?" or a look-alike: counted.
  bool lost[256] = {};
  if (recode)
    for (int b = 0; b < 256; ++b) {
      dbf::ByteString one(1, char(b));
      recode(one);
      // A byte counts as lost when its character in the source page differs from the character its
      // recoded byte stands for in the target page; with no recoding every entry stays false.
      lost[b] = dbf::casemap::toUnicode(uint8_t(b), src.charType()) != dbf::casemap::toUnicode(uint8_t(one[0]), charType);
    }
  // Only text columns call converted, and text[k] is true only when recode is set.
  auto converted = [&](dbf::ByteString s) {
    for (unsigned char b : s) r.changes().replacedChars += lost[b];
    recode(s);
    return s;
  };
  if (recode) recodeNames(fl, recode, lost, r.changes());
  try {
    // The copy is created under the target's base name inside dir, with the names kept as given,
    // so the lookup by name below finds each recoded name.
    dbf::Table::create(tmp, o.dbfKind, fl, charType, 0, dbf::Table::FieldNames::AsTheyAre);
    {
      auto out = dbf::Table::open(tmp, dbf::OpenOptions{o.dbfKind, charType, true, false});
      memo = out->memoPath();
      const dbf::FieldList& tf = out->fields();
      std::vector<size_t> target;
      std::vector<bool> text;  // the column's bytes change with the code page
      for (size_t k = 0; k < cols.size(); ++k) {
        const auto& c = cols[k];
        // Each column's target index is looked up by name rather than assumed to be k.
        target.push_back(size_t(out->fieldIndexOrThrow(fl[k].name)));
        // Bytes are recoded only when recode is set and isRecodedField holds both for the source
        // field in the source's kind and for the target field in the copy's kind; any other field
        // copies its bytes as they are.
        text.push_back(recode && dbf::isRecodedField(*c.def, src.kind()) && dbf::isRecodedField(tf[target.back()], o.dbfKind));
      }
      dbf::ByteString blank = out->blankRecord();
      std::vector<uint8_t> buf(blank.size());
      while (r.next()) {
        // Each row starts from the copy's blank record, so skipped fields (a NULL without a null
        // bit, blank values) stay blank.
        std::memcpy(buf.data(), blank.data(), blank.size());
        const dbf::RecordSource& rec = r.record();
        for (size_t k = 0; k < cols.size(); ++k) {
          const size_t i = cols[k].field, j = target[k];
          const dbf::FieldDef& tdef = tf[j];
          try {
            if (dbf::fieldIsNull(rec, i)) {
              // A NULL goes to a field with a null bit as NULL; a field without one stays blank.
              if (tdef.nullBit >= 0) out->putNull(buf.data(), j);
              continue;
            }
            if (putNumber(*out, buf.data(), j, *cols[k].def, rec, i, r.changes())) continue;
            if (dbf::fieldIsBlank(rec, i)) continue;
            // If either side is a memo the text goes through putMemo, e.g. a general field that
            // became M.
            if (cols[k].def->isMemo() || tdef.isMemo()) {
              out->putMemo(buf.data(), j, text[k] ? converted(dbf::fieldText(rec, i)) : dbf::fieldText(rec, i));
            } else {
              out->putString(buf.data(), j, text[k] ? converted(dbf::fieldText(rec, i)) : dbf::fieldText(rec, i));
            }
          } catch (const dbf::EngineError& e) {
            // An engine error for one value gets the record number and field name in front of its
            // text; other exceptions pass through unchanged.
            throw dbf::EngineError(e.code(), "Запись " + std::to_string(rec.recordNumber()) + ", поле " + cols[k].name +
                                                 ": " + e.what());
          }
        }
        // A deleted record stays deleted in the copy.
        buf[0] = rec.recordBuffer()[0] == '*' ? '*' : ' ';
        out->appendRecord(buf.data());
      }
      // The copy is closed inside this block, before its files are moved into place.
      out->close();
    }
    std::vector<dbf::fileio::Replacement> files{{tmp, o.fileName}};
    if (!memo.empty())
      files.push_back({memo, dbf::io::siblingPath(o.fileName, memo.substr(memo.size() - 4) == ".dbt" ? ".dbt" : ".fpt")});
    dbf::fileio::replaceFiles(files);
    ::rmdir(dir.c_str());
  } catch (const dbf::EngineError& e) {
    cleanup();
    throw namedForTarget(e, dir, o.fileName);
  } catch (...) {
    cleanup();
    throw;
  }
}

}  // namespace

// Checks the options and the target, builds the Reader (which checks the columns), runs the writer
// for the format and returns the rows written; changes, when not null, receives the counters. Text
// formats share one AtomicFile, which is committed only after the writer finishes and the buffer
// is flushed, so an exception skips the commit.
uint64_t exportTable(dbf::Table& table, const Rows& rows, const Options& options, const Progress& progress,
                     Changes* changes) {
  // Clipboard text comes from clipboardText; asking for it here is an ErrState error.
  if (options.format == Format::Clipboard)
    throw dbf::EngineError(dbf::ErrState, "Экспорт в буфер обмена идёт без файла");
  detail::checkTarget(options);
  // Replacing the table being exported (or its memo) would lose it.
  if (dbf::fileio::sameFile(options.fileName, table.path()) || dbf::fileio::sameFile(options.fileName, table.memoPath()))
    throw dbf::EngineError(dbf::ErrIo, "Нельзя экспортировать таблицу в её собственный файл «" + options.fileName + "»");
  // A separator that is the quote or a line end would make fields impossible to tell apart.
  if (options.format == Format::CSV &&
      (options.separator == '"' || options.separator == '\r' || options.separator == '\n' || options.separator == '\0'))
    throw dbf::EngineError(dbf::ErrFieldValue, "Недопустимый разделитель CSV");
  Reader r(table, rows, options, progress);
  switch (options.format) {
    case Format::XLSX: detail::writeXlsx(r); break;
    case Format::XLS: detail::writeXls(r); break;
    case Format::ODS: detail::writeOds(r); break;
    case Format::ODT: detail::writeOdt(r); break;
    case Format::DOCX: detail::writeDocx(r); break;
    case Format::PDF: detail::writePdf(r); break;
    case Format::DBF: writeDbf(r); break;
    default: {
      dbf::fileio::AtomicFile file(options.fileName);
      Out out(&file);
      switch (options.format) {
        case Format::CSV: writeCsv(r, out); break;
        case Format::TXT: writeTxt(r, out); break;
        case Format::HTML: writeHtml(r, out); break;
        case Format::XML: writeXml(r, out); break;
        case Format::SQL: writeSql(r, out); break;
        case Format::LaTeX: writeLatex(r, out); break;
        case Format::RTF: writeRtf(r, out); break;
        case Format::DIF: writeDif(r, out); break;
        case Format::SYLK: writeSylk(r, out); break;
        // Every other format is handled by an earlier case or was refused at the start.
        default: break;
      }
      out.flush();
      file.commit();
    }
  }
  r.finish();
  if (changes) *changes = r.changes();
  // The rows read, which for a finished export is rows.count.
  return r.done();
}

// Skips checkTarget and all file work and writes the rows into a string. It runs the same Reader
// checks as exportTable but returns no change counts.
std::string clipboardText(dbf::Table& table, const Rows& rows, const Options& options, const Progress& progress) {
  Reader r(table, rows, options, progress);
  std::string text;
  Out out(&text);
  writeClipboard(r, out);
  r.finish();
  return text;
}

// ---- Option files -----------------------------------------------------------

namespace {

// Any kind other than NTX and VFP is written as CDX.
const char* kindKey(dbf::TableKind k) {
  switch (k) {
    case dbf::TableKind::NTX: return "NTX";
    case dbf::TableKind::VFP: return "VFP";
    default: return "CDX";
  }
}

// A value is kept on one line so it cannot start another key; nothing else is escaped, and an "="
// inside a value is harmless because loadOptions splits at the first one.
std::string cfgValue(std::string_view s) {
  std::string r = detail::oneLine(s);
  return r;
}

}  // namespace

// Writes an [EXPORT] section of Key=value lines. Fields are saved by name, not index, so the file
// still applies when the field order changes; columns whose index is outside fields are skipped.
void saveOptions(const std::string& path, const Options& o, const dbf::FieldList& fields) {
  std::string s = "[EXPORT]\n";
  auto kv = [&s](const char* k, const std::string& v) { s += std::string(k) + "=" + cfgValue(v) + "\n"; };
  kv("Format", formatInfo(o.format).key);
  kv("FileName", o.fileName);
  kv("HeaderRow", o.headerRow ? "1" : "0");
  kv("DateFormat", o.dateFormat);
  kv("DecimalSeparator", std::string(1, o.decimalSeparator));
  kv("Encoding", encodingKey(o.encoding));
  // TAB stands for a tab separator, which loadOptions reads back as '\t'.
  kv("Separator", o.separator == '\t' ? "TAB" : std::string(1, o.separator));
  kv("DbfKind", kindKey(o.dbfKind));
  kv("TableName", o.tableName);
  std::string names;
  for (const Column& c : o.columns) {
    if (c.field >= fields.size()) continue;
    names += (names.empty() ? "" : ",") + fields[c.field].name;
  }
  kv("Fields", names);
  for (const Column& c : o.columns)
    if (c.field < fields.size() && !c.caption.empty()) s += "Caption." + fields[c.field].name + "=" + cfgValue(c.caption) + "\n";
  dbf::fileio::AtomicFile f(path);
  f.write(s);
  f.commit();
}

// Reads Key=value lines and skips section headers, ";" comment lines and lines without "=". A
// known key overwrites o only when its value is valid, so a bad value keeps the current setting.
// Unknown keys are ignored, and a later line wins over an earlier one.
void loadOptions(const std::string& path, Options& o, const dbf::FieldList& fields) {
  const std::string text = dbf::fileio::readFile(path);
  // Looks up a name without regard to ASCII case and skips system fields; returns -1 when there is
  // no such field.
  auto fieldByName = [&fields](std::string_view name) -> int {
    for (size_t i = 0; i < fields.size(); ++i)
      if (!fields[i].isSystem() && lowerAscii(fields[i].name) == lowerAscii(name)) return int(i);
    return -1;
  };
  std::vector<std::pair<std::string, std::string>> captions;
  std::optional<std::vector<Column>> columns;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    // The CR is removed so files with CR LF line ends read the same as files with LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    if (line.empty() || line[0] == '[' || line[0] == ';' || eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), v = line.substr(eq + 1);
    if (key == "Format") {
      if (auto f = formatByKey(v)) o.format = *f;
    } else if (key == "FileName") {
      o.fileName = v;
    } else if (key == "HeaderRow") {
      o.headerRow = v != "0";
    } else if (key == "DateFormat") {
      if (!v.empty()) o.dateFormat = v;
    } else if (key == "DecimalSeparator") {
      if (v == "," || v == ".") o.decimalSeparator = v[0];
    } else if (key == "Encoding") {
      if (auto e = encodingByKey(v)) o.encoding = *e;
    } else if (key == "Separator") {
      if (v == "TAB") o.separator = '\t';
      else if (v.size() == 1 && v[0] != '"' && v[0] != '\r' && v[0] != '\n') o.separator = v[0];
    } else if (key == "DbfKind") {
      if (v == "CDX") o.dbfKind = dbf::TableKind::CDX;
      else if (v == "NTX") o.dbfKind = dbf::TableKind::NTX;
      else if (v == "VFP") o.dbfKind = dbf::TableKind::VFP;
    } else if (key == "TableName") {
      o.tableName = v;
    } else if (key == "Fields") {
      // A Fields line replaces the column list as a whole, and unknown names are dropped. An empty
      // value gives an empty list, which Reader takes as all visible fields.
      columns.emplace();
      size_t p = 0;
      // p <= v.size() lets the name after the last comma, or the only name, be read.
      while (p <= v.size()) {
        size_t c = v.find(',', p);
        if (c == std::string::npos) c = v.size();
        int i = fieldByName(v.substr(p, c - p));
        if (i >= 0) columns->push_back({size_t(i), std::string()});
        p = c + 1;
      }
    } else if (key.rfind("Caption.", 0) == 0) {
      captions.emplace_back(key.substr(8), v);
    }
  }
  // Captions are applied after all lines are read, so Caption lines may come before Fields. They
  // take effect only when a Fields line was present; without one, o.columns is left alone.
  if (columns) {
    for (auto& [name, caption] : captions) {
      int i = fieldByName(name);
      for (Column& c : *columns)
        if (int(c.field) == i) c.caption = caption;
    }
    o.columns = *columns;
  }
}

}  // namespace orv::exp

#include "platform/Xls.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "engine/table.h"
#include "platform/Cfb.h"
#include "platform/Rtf.h"

namespace orv::xls {

// What the workbook's globals say, shared by the sheets read from it.
struct Globals {
  std::string stream;
  bool biff8 = true;
  bool base1904 = false;
  std::array<std::string, 256> page;  // Excel 5.0 text: UTF-8 of each byte of the workbook's code page
  std::vector<std::string> sst;       // shared strings
  std::vector<DateKind> xfKind;       // per cell format
  struct SheetPlace {
    std::string name;
    uint32_t offset = 0;
  };
  std::vector<SheetPlace> sheets;
  // Where every part after the globals begins (worksheets, charts, macro
  // sheets alike): one part ends exactly where another begins.
  std::vector<uint32_t> partStarts;
};

namespace {

constexpr uint16_t kBof = 0x0809, kEof = 0x000A, kContinue = 0x003C, kIndex = 0x020B;
// Records of charts, found only between a chart's own BOF and EOF.
constexpr uint16_t kChartRecords = 0x1000;
// No record holds more data than this; a longer one is a length gone wrong.
constexpr size_t kMaxRecord = 8224;

[[noreturn]] void damaged(const std::string& why) { throw XlsError("книга повреждена: " + why); }

std::string hex(uint32_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04X", v & 0xFFFF);
  return std::string("0x") + b;
}

using cfb::le16;
using cfb::le32;
double leDouble(std::string_view b, size_t at) {
  const uint64_t u = uint64_t(le32(b, at)) | (uint64_t(le32(b, at + 4)) << 32);
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

std::string utf8Of(const std::u16string& s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    out += c;  // half of a pair becomes U+FFFD there
  }
  return rtf::ToUtf8(out);
}

// One record's type and data, where the stream holds it.
struct Record {
  uint16_t type = 0;
  std::string_view data;
};

// The data of a record of a fixed layout (in Excel 5.0 and 97 alike): a
// row's, or one that holds a few numbers of settings. 0: not such a record.
constexpr size_t fixedLength(uint32_t type) {
  switch (type) {
    case 0x000C: case 0x000D: case 0x000E: case 0x000F: case 0x0011:  // calculation
    case 0x0012: case 0x0013: case 0x0019: case 0x0063: case 0x00DD:  // protection
    case 0x0022: case 0x0042: case 0x005F: case 0x0055: case 0x0081:  // date system, code page, recalculation, widths, options
    case 0x002A: case 0x002B: case 0x0082: case 0x0083: case 0x0084:  // printing
    case 0x0040: case 0x008D: case 0x009C: case 0x00C1: case 0x00DA:  // options of the workbook
    case 0x0160: case 0x0161: case 0x01AF: case 0x01B7: case 0x01BC:
      return 2;
    case 0x0225: case 0x008C: return 4;                                // default row height, country
    case 0x0208: return 16;                                            // row
    case 0x00A1: return 34;                                            // page setup
    case 0x0010: case 0x0026: case 0x0027: case 0x0028: case 0x0029: case 0x0080: return 8;  // delta, margins, outline
    default: return 0;
  }
}

// The records of a sheet's cells and rows, and those of the workbook's
// globals: one found in the other part was read from bytes out of step.
constexpr bool sheetRecord(uint32_t type) {
  switch (type) {
    case 0x0006: case 0x0200: case 0x0201: case 0x0203: case 0x0204: case 0x0205: case 0x0207: case 0x0208:
    case 0x020B: case 0x0221: case 0x0236: case 0x023E: case 0x027E: case 0x04BC: case 0x00BD: case 0x00BE:
    case 0x00D6: case 0x00D7: case 0x00FD:
      return true;
    default: return false;
  }
}
constexpr bool globalsRecord(uint32_t type) {
  switch (type) {
    case 0x0031: case 0x003D: case 0x0085: case 0x00E0: case 0x00FC: case 0x00FF: case 0x0293: case 0x041E:
      return true;
    default: return false;
  }
}

// A length read wrong puts the next record in the middle of another's
// data. The bytes found there are told from records by what no workbook
// of Excel 5.0 or later holds: a record longer than the format allows, an
// end mark with data, a type of the first Excel's records or of no
// version, a record of a fixed layout with another length.
void checkRecord(uint32_t type, size_t len, size_t at) {
  const auto where = [&] { return "запись " + hex(type) + " по смещению " + std::to_string(at); };
  if (len > kMaxRecord) damaged(where() + " длиннее " + std::to_string(kMaxRecord) + " байт, допустимых форматом");
  if (type == kEof && len != 0)
    damaged(where() + ": у записи конца листа не бывает данных, а здесь их " + std::to_string(len) + " байт");
  // Excel 2.x cell, row and index records (Excel 5.0 has its own in their
  // place). Types run up to 0x04xx, the later additions take 0x08xx and
  // the charts 0x10xx.
  const bool known = type < 0x0500 || (type >= 0x0800 && type < 0x0900) || (type >= 0x1000 && type < 0x1100);
  if (!known || type <= 0x0005 || (type >= 0x0007 && type <= 0x0009) || type == 0x000B)
    damaged(where() + ": записей такого типа в книгах Excel 5.0 и новее не бывает");
  if (const size_t want = fixedLength(type); want && len != want)
    damaged(where() + " неверной длины: " + std::to_string(len) + " байт вместо " + std::to_string(want));
}

// Records one after another; every length checked against the stream.
class Records {
 public:
  explicit Records(std::string_view s, size_t at = 0) : s_(s), at_(at) {}
  size_t at() const { return at_; }
  bool next(Record& r) {
    if (at_ >= s_.size()) return false;
    if (s_.size() - at_ < 4) damaged("последняя запись по смещению " + std::to_string(at_) + " обрезана");
    r.type = uint16_t(le16(s_, at_));
    const size_t len = le16(s_, at_ + 2);
    if (s_.size() - at_ - 4 < len)
      damaged("запись " + hex(r.type) + " по смещению " + std::to_string(at_) + " длиннее потока книги");
    checkRecord(r.type, len, at_);
    r.data = s_.substr(at_ + 4, len);
    at_ += 4 + len;
    return true;
  }
  // The record's data with the CONTINUE records that follow it.
  std::vector<std::string_view> withContinues(const Record& r) {
    std::vector<std::string_view> parts = {r.data};
    Record c;
    for (;;) {
      const size_t before = at_;
      if (!next(c)) break;
      if (c.type != kContinue) {
        at_ = before;
        break;
      }
      parts.push_back(c.data);
    }
    return parts;
  }

 private:
  std::string_view s_;
  size_t at_;
};

// A part of the workbook (the globals, a sheet) ends where another one
// begins, or where only the zeros that fill the stream up to whole sectors
// follow. Anything else after its end record means that its records were
// read out of step (a length gone wrong), and rows may be missing.
void checkPartEnd(const Globals& g, size_t end, const std::string& what) {
  if (std::binary_search(g.partStarts.begin(), g.partStarts.end(), uint32_t(end))) return;
  if (g.stream.find_first_not_of('\0', end) == std::string::npos) return;
  damaged(what + " кончается по смещению " + std::to_string(end) +
          ", а за ним не начинается другая часть книги и не кончается поток");
}

// A sheet begins with its BOF record where the globals say it does.
void checkPlace(const Globals& g, const Globals::SheetPlace& place) {
  const std::string name = "«" + place.name + "»";
  if (place.offset >= g.stream.size()) damaged("лист " + name + " начинается за концом книги");
  if (g.stream.size() - place.offset < 4) damaged("лист " + name + " обрывается до своего конца");
  if (le16(g.stream, place.offset) != kBof) damaged("лист " + name + " не начинается там, где указано");
}

// Reads through a record and its continuations. A string's characters that
// run on into the next part start that part with a byte telling their width
// anew; everything else runs on as it is.
class Pieces {
 public:
  Pieces(std::vector<std::string_view> parts, const char* what) : parts_(std::move(parts)), what_(what) {}
  bool atEnd() {
    settle();
    return at_ >= parts_[part_].size();
  }
  uint8_t u8() {
    settle();
    if (at_ >= parts_[part_].size()) short_();
    return uint8_t(parts_[part_][at_++]);
  }
  uint32_t u16() {
    const uint32_t lo = u8();
    return lo | (uint32_t(u8()) << 8);
  }
  uint32_t u32() {
    const uint32_t lo = u16();
    return lo | (u16() << 16);
  }
  void skip(uint64_t n) {
    while (n > 0) {
      settle();
      const size_t left = parts_[part_].size() - at_;
      if (left == 0) short_();
      const size_t k = size_t(std::min<uint64_t>(n, left));
      at_ += k;
      n -= k;
    }
  }
  void chars(uint32_t count, bool wide, std::u16string& out) {
    out.reserve(out.size() + count);
    while (count > 0) {
      if (at_ >= parts_[part_].size()) {
        if (part_ + 1 >= parts_.size()) short_();
        ++part_;
        at_ = 0;
        if (parts_[part_].empty()) short_();
        wide = (uint8_t(parts_[part_][at_++]) & 1) != 0;
        continue;
      }
      const std::string_view p = parts_[part_];
      const size_t left = p.size() - at_;
      const size_t n = std::min<size_t>(count, wide ? left / 2 : left);
      if (n == 0) {
        if (part_ + 1 >= parts_.size()) short_();
        damaged(std::string(what_) + ": знак строки разрезан между записями");
      }
      for (size_t k = 0; k < n; ++k) {
        if (wide) {
          out += char16_t(le16(p, at_));
          at_ += 2;
        } else {
          out += char16_t(uint8_t(p[at_++]));
        }
      }
      count -= uint32_t(n);
    }
  }
  // 8-bit text of the workbook's code page.
  void bytes(uint32_t count, const std::array<std::string, 256>& page, std::string& out) {
    for (uint32_t k = 0; k < count; ++k) out += page[u8()];
  }

 private:
  void settle() {
    while (at_ >= parts_[part_].size() && part_ + 1 < parts_.size()) {
      ++part_;
      at_ = 0;
    }
  }
  [[noreturn]] void short_() const { damaged(std::string(what_) + ": строка длиннее своей записи"); }

  std::vector<std::string_view> parts_;
  const char* what_;
  size_t part_ = 0, at_ = 0;
};

// A string of a record: its length in lenBytes bytes, then (Excel 97) the
// flags and the characters, or (Excel 5.0) bytes of the code page. Only
// shared strings carry formatting runs and phonetic data, which are passed over.
std::string readString(Pieces& p, const Globals& g, int lenBytes, bool shared = false) {
  const uint32_t n = lenBytes == 1 ? p.u8() : p.u16();
  std::string out;
  if (!g.biff8) {
    p.bytes(n, g.page, out);
    return out;
  }
  const uint8_t flags = p.u8();
  uint32_t runs = 0, extra = 0;
  if (shared) {
    if (flags & 0x08) runs = p.u16();
    if (flags & 0x04) extra = p.u32();
  }
  std::u16string chars;
  p.chars(n, (flags & 1) != 0, chars);
  p.skip(uint64_t(runs) * 4 + extra);
  return utf8Of(chars);
}

// The UTF-8 of each byte of an Excel 5.0 workbook's code page.
std::array<std::string, 256> codePage(uint32_t cp) {
  std::string name;
  switch (cp) {
    case 367: name = "ASCII"; break;
    case 10000: case 32768: name = "MACINTOSH"; break;
    case 10007: name = "MAC-CYRILLIC"; break;
    case 20866: name = "KOI8-R"; break;
    case 21866: name = "KOI8-U"; break;
    case 1200: case 32769: name = "CP1252"; break;
    default:
      if ((cp >= 437 && cp <= 874) || (cp >= 1250 && cp <= 1258)) name = "CP" + std::to_string(cp);
  }
  std::array<std::string, 256> out;
  for (int b = 0; b < 128; ++b) out[size_t(b)] = std::string(1, char(b));
  iconv_t cd = name.empty() ? iconv_t(-1) : iconv_open("UTF-8", name.c_str());
  if (cd == iconv_t(-1)) throw XlsError("кодовая страница книги " + std::to_string(cp) + " не поддерживается");
  for (int b = 128; b < 256; ++b) {
    char in = char(b), buf[8];
    char* ip = &in;
    char* op = buf;
    size_t il = 1, ol = sizeof buf;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) || il != 0) out[size_t(b)] = "\xEF\xBF\xBD";
    else out[size_t(b)].assign(buf, size_t(op - buf));
  }
  iconv_close(cd);
  return out;
}

// Built-in number formats that show dates and times.
DateKind builtinKind(uint32_t id) {
  if ((id >= 14 && id <= 17)) return DateKind::Date;
  if (id == 22) return DateKind::DateTime;
  if (id == 46) return DateKind::Elapsed;  // [h]:mm:ss
  if ((id >= 18 && id <= 21) || id == 45 || id == 47) return DateKind::Time;
  return DateKind::None;
}

const char* errorText(uint32_t code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    case 0x2B: return "#GETTING_DATA";
    default: return "#N/A";
  }
}

std::string twoDigits(int64_t v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

}  // namespace

std::string numberText(double v) {
  if (std::isnan(v) || std::isinf(v)) return "#NUM!";
  if (v == 0) return "0";
  // A fraction whose double is the very neighbour of a number of 15
  // significant digits is that number with the last bit of a calculation's
  // rounding (0.1+0.2 stores 0.30000000000000004): the spreadsheet shows it
  // as the 15 digits, and so it is read. Whole numbers and every other value
  // keep all their digits.
  if (v != std::trunc(v)) {
    char e[32];
    const auto r15 = std::to_chars(e, e + sizeof e, v, std::chars_format::scientific, 14);
    double near = 0;
    std::from_chars(e, r15.ptr, near);
    if (near != v && (std::nextafter(near, v) == v)) v = near;
  }
  char buf[400];
  const double a = std::fabs(v);
  const auto fmt = a >= 1e-7 && a < 1e21 ? std::chars_format::fixed : std::chars_format::general;
  const auto r = std::to_chars(buf, buf + sizeof buf, v, fmt);
  return std::string(buf, r.ptr);
}

DateKind dateKindOf(std::string_view f) {
  bool date = false, time = false, elapsed = false;
  char last = 0;          // the last date or time letter seen: y, m, d, h, s
  bool monthPending = false;  // an "m" that a following "s" makes minutes
  auto lower = [](char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); };
  for (size_t i = 0; i < f.size(); ++i) {
    const char c = lower(f[i]);
    if (c == ';') break;  // only the first section
    if (c == '"') {
      while (++i < f.size() && f[i] != '"') {
      }
      continue;
    }
    if (c == '\\' || c == '_' || c == '*') {
      ++i;
      continue;
    }
    if (c == '[') {
      const size_t end = f.find(']', i);
      const std::string_view in = f.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1);
      // Elapsed hours, minutes or seconds: [h], [mm], [ss].
      if (!in.empty() && (lower(in[0]) == 'h' || lower(in[0]) == 'm' || lower(in[0]) == 's') &&
          in.find_first_not_of(in[0]) == std::string_view::npos) {
        time = elapsed = true;
        last = lower(in[0]);
      }
      if (end == std::string_view::npos) break;
      i = end;
      continue;
    }
    if (c == 'a') {
      const size_t n = f.substr(i, 5) == "AM/PM" || f.substr(i, 5) == "am/pm" ? 5
                       : f.substr(i, 3) == "A/P" || f.substr(i, 3) == "a/p"   ? 3
                                                                              : 0;
      if (n) {
        time = true;
        i += n - 1;
      }
      continue;
    }
    if (c == 'y' || c == 'd') {
      date = true;
      if (monthPending) monthPending = false;
      last = c;
    } else if (c == 'h') {
      time = true;
      if (monthPending) {
        monthPending = false;
        date = true;
      }
      last = c;
    } else if (c == 's') {
      time = true;
      monthPending = false;  // "m" before seconds was minutes
      last = c;
    } else if (c == 'm') {
      while (i + 1 < f.size() && lower(f[i + 1]) == 'm') ++i;
      if (last == 'h') {
        time = true;
      } else {
        if (monthPending) date = true;
        monthPending = true;
      }
      last = 'm';
    }
  }
  if (monthPending) date = true;
  if (date && time) return DateKind::DateTime;
  if (date) return DateKind::Date;
  if (elapsed) return DateKind::Elapsed;
  if (time) return DateKind::Time;
  return DateKind::None;
}

std::string dateText(double serial, DateKind kind, bool base1904) {
  if (kind == DateKind::None || !std::isfinite(serial) || serial < 0 || serial >= 2958466) return numberText(serial);
  const int64_t total = int64_t(std::llround(serial * 86400.0));
  int64_t days = total / 86400;
  const int64_t sec = total % 86400;
  const std::string time = twoDigits(sec / 3600) + ":" + twoDigits(sec / 60 % 60) + ":" + twoDigits(sec % 60);
  // A time of day shows the time part of a date and time; an elapsed time
  // counts the hours past a day.
  if (kind == DateKind::Time) return time;
  if (kind == DateKind::Elapsed) return days == 0 ? time : std::to_string(total / 3600) + time.substr(2);
  std::string date;
  if (base1904) {
    days += -24107;  // 1904-01-01 as days from 1970-01-01
  } else if (days == 0) {
    return sec ? time : numberText(serial);  // day 0 of 1900 is no date
  } else if (days == 60) {
    date = "1900-02-29";  // the day the spreadsheet's calendar has and the real one does not
  } else {
    days += days < 60 ? -25568 : -25569;
  }
  if (date.empty()) {
    // Days from 1970-01-01 on the engine's calendar.
    static const int32_t epoch = dbf::julianDay(1970, 1, 1);
    int y, m, d;
    dbf::civilDate(int32_t(epoch + days), y, m, d);
    date = std::to_string(y) + "-" + twoDigits(m) + "-" + twoDigits(d);
  }
  if (kind == DateKind::DateTime || sec) date += " " + time;
  return date;
}

// ---- Workbook ------------------------------------------------------------------

namespace {

void readGlobals(Globals& g) {
  Records recs(g.stream);
  Record r;
  if (!recs.next(r) || r.type != kBof || r.data.size() < 4) throw XlsError("это не книга XLS: поток книги не начинается с её заголовка");
  const uint32_t version = le16(r.data, 0);
  if (version == 0x0600) g.biff8 = true;
  else if (version == 0x0500) g.biff8 = false;
  else throw XlsError("книга записана в версии Excel, которая не поддерживается (" + hex(version) + ")");
  uint32_t codePageId = 1252;
  bool pageMade = false;
  auto page = [&]() -> const std::array<std::string, 256>& {
    if (!pageMade) {
      g.page = codePage(codePageId);
      pageMade = true;
    }
    return g.page;
  };
  std::map<uint32_t, std::string> formats;
  std::vector<uint32_t> xfFormat;
  for (;;) {
    if (!recs.next(r)) damaged("общая часть книги обрывается до своего конца");
    if (r.type >= kChartRecords || r.type == kBof || sheetRecord(r.type))
      damaged("запись " + hex(r.type) + " по смещению " + std::to_string(recs.at() - 4 - r.data.size()) +
              " в общей части книги: такие бывают только в листах и диаграммах");
    const std::string_view d = r.data;
    switch (r.type) {
      case kEof:
        break;
      case 0x002F:  // FILEPASS
        throw XlsError("книга защищена паролем: снимите защиту в программе, которая её записала, и сохраните снова");
      case 0x0042:  // CODEPAGE
        if (d.size() >= 2 && !g.biff8) {
          codePageId = le16(d, 0);
          pageMade = false;
        }
        continue;
      case 0x0022:  // DATEMODE
        if (d.size() >= 2) g.base1904 = le16(d, 0) == 1;
        continue;
      case 0x041E: {  // FORMAT
        if (d.size() < 2) damaged("запись формата короче положенного");
        if (!g.biff8) page();
        Pieces p(recs.withContinues(r), "формат ячеек");
        const uint32_t id = p.u16();
        formats[id] = readString(p, g, g.biff8 ? 2 : 1);
        continue;
      }
      case 0x00E0:  // XF
        if (d.size() != (g.biff8 ? 20u : 16u)) damaged("запись вида ячеек неверной длины");
        xfFormat.push_back(le16(d, 2));
        continue;
      case 0x0085: {  // BOUNDSHEET
        if (d.size() < 7) damaged("запись листа короче положенного");
        if (!g.biff8) page();
        Pieces p({d}, "имя листа");
        Globals::SheetPlace s;
        s.offset = p.u32();
        p.u8();
        const uint8_t type = p.u8();
        s.name = readString(p, g, 1);
        g.partStarts.push_back(s.offset);
        if (type == 0) g.sheets.push_back(std::move(s));
        continue;
      }
      case 0x00FC: {  // SST
        Pieces p(recs.withContinues(r), "таблица строк");
        p.u32();
        const uint32_t unique = p.u32();
        g.sst.reserve(std::min<size_t>(unique, g.stream.size() / 3));
        for (uint32_t i = 0; i < unique; ++i) {
          if (p.atEnd())
            damaged("в таблице строк " + std::to_string(i) + " строк, а заявлено " + std::to_string(unique));
          g.sst.push_back(readString(p, g, 2, true));
        }
        continue;
      }
      default:
        continue;
    }
    break;
  }
  std::sort(g.partStarts.begin(), g.partStarts.end());
  // A sheet placed wrong is named as such, rather than as globals that end
  // where no sheet begins.
  for (const Globals::SheetPlace& place : g.sheets) checkPlace(g, place);
  checkPartEnd(g, recs.at(), "общая часть книги");
  if (!g.biff8) page();
  g.xfKind.reserve(xfFormat.size());
  for (uint32_t id : xfFormat) {
    const auto f = formats.find(id);
    g.xfKind.push_back(f != formats.end() ? dateKindOf(f->second) : builtinKind(id));
  }
}

}  // namespace

Workbook::Workbook(std::string_view file) {
  if (file.size() >= 4 && file.substr(0, 4) == std::string_view("PK\x03\x04", 4))
    throw XlsError("это книга XLSX (Excel 2007 и новее), а XLSX не поддерживается: сохраните её как книгу XLS "
                   "(Excel 97–2003) или как CSV");
  if (!cfb::isCompoundFile(file)) throw XlsError("это не книга XLS (Excel 97–2003)");
  std::optional<std::string> stream;
  try {
    const cfb::CompoundFile cf(file);
    stream = cf.rootStream("Workbook");
    if (!stream) stream = cf.rootStream("Book");
  } catch (const cfb::CfbError& e) {
    throw XlsError(e.what());
  }
  if (!stream) throw XlsError("в файле нет книги: это документ другой программы или книга повреждена");
  *this = fromStream(std::move(*stream));
}

Workbook Workbook::fromStream(std::string stream) {
  auto g = std::make_shared<Globals>();
  g->stream = std::move(stream);
  readGlobals(*g);
  Workbook w;
  w.g_ = std::move(g);
  return w;
}

std::vector<std::string> Workbook::sheetNames() const {
  std::vector<std::string> out;
  for (const Globals::SheetPlace& s : g_->sheets) out.push_back(s.name);
  return out;
}

Sheet Workbook::sheet(size_t index) const {
  if (index >= g_->sheets.size()) throw XlsError("в книге нет листа " + std::to_string(index + 1));
  const Globals& g = *g_;
  const Globals::SheetPlace& place = g.sheets[index];
  const std::string name = "«" + place.name + "»";
  Sheet sheet;
  sheet.g_ = g_;
  checkPlace(g, place);
  Records recs(g.stream, place.offset);
  Record r;
  recs.next(r);  // its BOF

  // A cell record holds its row, column and format, then its value; one
  // of a fixed size that is longer hides records after it.
  auto cellAt = [&](std::string_view d, size_t need, size_t most = SIZE_MAX) {
    if (d.size() < need) damaged("запись ячейки на листе " + name + " короче положенного");
    if (d.size() > most) damaged("запись ячейки на листе " + name + " длиннее положенного");
    Sheet::Cell c;
    const uint32_t col = le16(d, 2);
    if (col > 255) damaged("ячейка за пределами листа " + name + " (столбец " + std::to_string(col + 1) + ")");
    c.row = uint16_t(le16(d, 0));
    c.col = uint8_t(col);
    c.xf = uint16_t(le16(d, 4));
    return c;
  };
  auto own = [&](std::string text) {
    sheet.own_.push_back(std::move(text));
    return double(sheet.own_.size() - 1);
  };
  auto rk = [](uint32_t v) {
    double d;
    if (v & 2) {
      d = double(int32_t(v) >> 2);
    } else {
      const uint64_t u = uint64_t(v & 0xFFFFFFFCu) << 32;
      std::memcpy(&d, &u, 8);
    }
    return (v & 1) ? d / 100 : d;
  };
  std::vector<Sheet::Cell>& cells = sheet.cells_;
  int depth = 0;           // charts and other parts nested in the sheet
  bool wantString = false;  // a formula's text comes in the next STRING record
  for (;;) {
    if (!recs.next(r)) damaged("лист " + name + " обрывается до своего конца");
    const std::string_view d = r.data;
    if (r.type == kBof) {
      ++depth;
      continue;
    }
    if (r.type == kEof) {
      if (depth == 0) break;
      --depth;
      continue;
    }
    if (depth > 0) continue;
    if (r.type >= kChartRecords) damaged("запись диаграммы " + hex(r.type) + " на листе " + name + " вне диаграммы");
    if (globalsRecord(r.type)) damaged("запись общей части книги " + hex(r.type) + " на листе " + name);
    if (wantString) {
      if (r.type == 0x04BC || r.type == 0x0221 || r.type == 0x0236 || r.type == kContinue) continue;
      if (r.type != 0x0207)
        damaged("у формулы в строке " + std::to_string(cells.back().row + 1) + " листа " + name + " нет её текста");
      if (d.size() < 2) damaged("текст формулы на листе " + name + " короче положенного");
      Pieces p(recs.withContinues(r), "текст формулы");
      cells.back().value = own(readString(p, g, 2));
      wantString = false;
      continue;
    }
    switch (r.type) {
      case kIndex: {  // the rows the sheet's writer says its cells are in
        const size_t need = g.biff8 ? 16 : 12;
        if (d.size() < need) damaged("индекс листа " + name + " короче положенного");
        const auto rows = g.biff8 ? std::make_pair(uint32_t(le32(d, 4)), uint32_t(le32(d, 8)))
                                  : std::make_pair(uint32_t(le16(d, 4)), uint32_t(le16(d, 6)));
        // An index of no rows is what a writer leaves when it does not
        // count them, as well as that of an empty sheet: it says nothing.
        if (!sheet.indexRows_ && rows.first < rows.second) sheet.indexRows_ = rows;
        break;
      }
      case 0x0200:  // DIMENSIONS: with rows of 16 bits (Excel 5.0) or of 32
        if (d.size() != 10 && d.size() != 14) damaged("размеры листа " + name + " записаны неверной длины");
        break;
      case 0x007D:  // COLINFO: its last two bytes are spare, and not every writer writes them
        if (d.size() < 10 || d.size() > 12) damaged("ширина столбцов листа " + name + " записана неверной длины");
        break;
      case 0x0014:    // HEADER
      case 0x0015: {  // FOOTER: nothing, or its text
        if (d.empty()) break;
        Pieces p({d}, "колонтитул");
        readString(p, g, g.biff8 ? 2 : 1);
        if (!p.atEnd()) damaged("колонтитул листа " + name + " длиннее своего текста");
        break;
      }
      case 0x0203: {  // NUMBER
        Sheet::Cell c = cellAt(d, 14, 14);
        c.value = leDouble(d, 6);
        cells.push_back(c);
        break;
      }
      case 0x027E: {  // RK
        Sheet::Cell c = cellAt(d, 10, 10);
        c.value = rk(le32(d, 6));
        cells.push_back(c);
        break;
      }
      case 0x00BD: {  // MULRK
        if (d.size() < 12 || (d.size() - 6) % 6 != 0) damaged("запись ячеек на листе " + name + " неверной длины");
        const uint32_t first = le16(d, 2), last = le16(d, d.size() - 2);
        const size_t n = (d.size() - 6) / 6;
        if (last < first || last - first + 1 != n) damaged("запись ячеек на листе " + name + " неверной длины");
        if (last > 255) damaged("ячейка за пределами листа " + name + " (столбец " + std::to_string(last + 1) + ")");
        for (size_t k = 0; k < n; ++k) {
          Sheet::Cell c;
          c.row = uint16_t(le16(d, 0));
          c.col = uint8_t(first + k);
          c.xf = uint16_t(le16(d, 4 + 6 * k));
          c.value = rk(le32(d, 6 + 6 * k));
          cells.push_back(c);
        }
        break;
      }
      case 0x00FD: {  // LABELSST
        Sheet::Cell c = cellAt(d, 10, 10);
        const uint32_t i = le32(d, 6);
        if (i >= g.sst.size())
          damaged("ячейка на листе " + name + " ссылается на строку " + std::to_string(i + 1) + ", а в таблице строк их " +
                  std::to_string(g.sst.size()));
        c.kind = Sheet::Kind::Shared;
        c.value = i;
        cells.push_back(c);
        break;
      }
      case 0x0204:    // LABEL
      case 0x00D6: {  // RSTRING
        Sheet::Cell c = cellAt(d, 8);
        std::vector<std::string_view> parts = recs.withContinues(r);
        parts[0] = parts[0].substr(6);
        Pieces p(std::move(parts), "текст ячейки");
        c.kind = Sheet::Kind::Own;
        c.value = own(readString(p, g, 2));
        // A LABEL is its text; RSTRING's formatting runs follow the text.
        if (r.type == 0x0204 && !p.atEnd()) damaged("запись ячейки на листе " + name + " длиннее своего текста");
        cells.push_back(c);
        break;
      }
      case 0x0201:  // BLANK: only checked, it shows nothing
        cellAt(d, 6, 6);
        break;
      case 0x00BE: {  // MULBLANK
        if (d.size() < 8 || d.size() % 2 != 0) damaged("запись ячеек на листе " + name + " неверной длины");
        const uint32_t first = le16(d, 2), last = le16(d, d.size() - 2);
        if (last < first || last - first + 1 != (d.size() - 6) / 2) damaged("запись ячеек на листе " + name + " неверной длины");
        break;
      }
      case 0x0205: {  // BOOLERR (some writers give its value 16 bits)
        Sheet::Cell c = cellAt(d, 8, 9);
        c.kind = d[7] ? Sheet::Kind::Error : Sheet::Kind::Bool;
        c.value = uint8_t(d[6]);
        cells.push_back(c);
        break;
      }
      case 0x0006: {  // FORMULA: its last value, flags and at least the length of its tokens
        Sheet::Cell c = cellAt(d, 22);
        if (le16(d, 12) != 0xFFFF) {
          c.value = leDouble(d, 6);
        } else {
          switch (uint8_t(d[6])) {
            case 0: wantString = true; c.kind = Sheet::Kind::Own; break;
            case 1: c.kind = Sheet::Kind::Bool; c.value = uint8_t(d[8]); break;
            case 2: c.kind = Sheet::Kind::Error; c.value = uint8_t(d[8]); break;
            default: c.kind = Sheet::Kind::Own; c.value = own(std::string()); break;
          }
        }
        cells.push_back(c);
        break;
      }
      default:
        break;
    }
  }
  if (wantString) damaged("у формулы в конце листа " + name + " нет её текста");
  checkPartEnd(g, recs.at(), "лист " + name);
  // The index is written by the program that laid the cells out; a cell
  // outside the rows it gives was read from bytes that are not a cell.
  // (The size a sheet claims in its DIMENSIONS record is not held against
  // it: programs in wide use write it one row or column off.)
  if (sheet.indexRows_) {
    const auto [first, end] = *sheet.indexRows_;
    for (const Sheet::Cell& c : cells)
      if (c.row < first || c.row >= end)
        damaged("на листе " + name + " ячейка в строке " + std::to_string(c.row + 1) +
                ", а индекс листа отводит ему строки с " + std::to_string(first + 1) + " по " + std::to_string(end));
  }

  // One cell per place, the last one written winning.
  std::stable_sort(cells.begin(), cells.end(), [](const Sheet::Cell& a, const Sheet::Cell& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  });
  size_t out = 0;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (out > 0 && cells[out - 1].row == cells[i].row && cells[out - 1].col == cells[i].col) --out;
    cells[out++] = cells[i];
  }
  cells.resize(out);
  for (const Sheet::Cell& c : cells)
    if (!sheet.empty(c)) sheet.width_ = std::max<size_t>(sheet.width_, size_t(c.col) + 1);
  return sheet;
}

// ---- Sheet ---------------------------------------------------------------------

bool Sheet::empty(const Cell& c) const {
  switch (c.kind) {
    case Kind::Shared: return g_->sst[size_t(c.value)].empty();
    case Kind::Own: return own_[size_t(c.value)].empty();
    default: return false;
  }
}

std::string Sheet::text(const Cell& c) const {
  switch (c.kind) {
    case Kind::Number: {
      const DateKind k = c.xf < g_->xfKind.size() ? g_->xfKind[c.xf] : DateKind::None;
      return k == DateKind::None ? numberText(c.value) : dateText(c.value, k, g_->base1904);
    }
    case Kind::Shared: return g_->sst[size_t(c.value)];
    case Kind::Own: return own_[size_t(c.value)];
    case Kind::Bool: return c.value != 0 ? "TRUE" : "FALSE";
    case Kind::Error: return errorText(uint32_t(c.value));
  }
  return {};
}

bool Sheet::nextRow(size_t& cursor, uint32_t& row, std::vector<std::string>& out) const {
  while (cursor < cells_.size()) {
    row = cells_[cursor].row;
    out.assign(width_, std::string());
    bool any = false;
    for (; cursor < cells_.size() && cells_[cursor].row == row; ++cursor) {
      const Cell& c = cells_[cursor];
      if (empty(c)) continue;
      out[c.col] = text(c);
      any = true;
    }
    if (any) return true;
  }
  return false;
}

}  // namespace orv::xls

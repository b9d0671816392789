// Binary XLS (BIFF8 in a compound file), the format of spreadsheet programs
// before XLSX. Written in two passes over the rows: the first gathers the
// shared strings, which the workbook must list before any sheet; the second
// writes the cells. The workbook stream goes straight to the file being
// written, and the compound file's header, directory and allocation tables
// follow it (the header is patched in at the end).
//
// A sheet holds 65,536 rows and 256 columns: longer tables continue on further
// sheets; more columns are refused. A cell's text holds at most 32,767
// characters (a longer one is cut, and counted). Dates before 1 March 1900
// are written as text (the format's day count is wrong or negative there), as
// are numbers of more digits than a spreadsheet shows.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "engine/error.h"
#include "engine/fileio.h"
#include "engine/table.h"
#include "platform/ExportDetail.h"

namespace orv::exp::detail {

namespace {

constexpr uint32_t kSheetRows = 65536;
constexpr size_t kMaxColumns = 256;
constexpr size_t kMaxChars = 32767;
constexpr size_t kMaxRecord = 8224;   // data bytes of one record
constexpr uint32_t kEndOfChain = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSect = 0xFFFFFFFD, kDifSect = 0xFFFFFFFC;

// XF indexes of the cell formats written after the 16 style formats.
constexpr uint16_t kXfGeneral = 15, kXfDate = 16, kXfDateTime = 17, kXfBold = 18, kXfLogical = 19;

void put16(std::string& b, uint32_t v) {
  b += char(v & 0xFF);
  b += char((v >> 8) & 0xFF);
}
void put32(std::string& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
void putDouble(std::string& b, double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  put32(b, uint32_t(u));
  put32(b, uint32_t(u >> 32));
}

std::u16string utf16(std::string_view utf8) {
  std::u16string r;
  const size_t n = utf8.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = utf8[i];
    const int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    char32_t cp;
    if (extra < 0 || i + size_t(extra) >= n) {
      cp = 0xFFFD;  // a broken sequence
      ++i;
    } else {
      cp = extra == 0 ? c : char32_t(c & (0x3F >> extra));
      for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + size_t(k)]) & 0x3F);
      i += size_t(extra) + 1;
    }
    if (cp > 0xFFFF) {
      cp -= 0x10000;
      r += char16_t(0xD800 + (cp >> 10));
      r += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      r += char16_t(cp);
    }
  }
  if (r.size() > kMaxChars) {
    r.resize(kMaxChars);
    if (r.back() >= 0xD800 && r.back() < 0xDC00) r.pop_back();  // half a pair
  }
  return r;
}

// A record: type, length, data.
void record(std::string& out, uint16_t type, const std::string& data) {
  put16(out, type);
  put16(out, uint32_t(data.size()));
  out += data;
}

// String with a 16-bit length, always stored as UTF-16.
std::string unicodeString(std::string_view utf8) {
  std::u16string s = utf16(utf8);
  std::string b;
  put16(b, uint32_t(s.size()));
  b += char(1);
  for (char16_t c : s) put16(b, c);
  return b;
}

// String with an 8-bit length (sheet and font names).
std::string shortString(std::string_view utf8) {
  std::u16string s = utf16(utf8);
  if (s.size() > 255) s.resize(255);
  std::string b;
  b += char(s.size());
  b += char(1);
  for (char16_t c : s) put16(b, c);
  return b;
}

int32_t excelEpoch() { return dbf::julianDay(1899, 12, 30); }

// What a cell becomes: a string (text, or a date or number the format cannot
// hold) or a typed value.
bool isStringCell(const Cell& c) {
  if (c.kind == Cell::Text) return true;
  if (c.kind == Cell::Number) return c.textOnly;
  if (c.kind == Cell::Date || c.kind == Cell::DateTime) return !spreadsheetDate(c);
  return false;
}
// The string of a string cell; a date's text is made in `scratch`.
const std::string& cellText(const Reader& r, const Cell& c, std::string& scratch) {
  if (c.kind == Cell::Text || c.kind == Cell::Number) return c.text;
  return scratch = r.display(c);
}
// Counts a string longer than a cell (the writer cuts it to kMaxChars).
void countCut(const std::string& s, Changes& changes) {
  if (utf16Fit(s, kMaxChars) < s.size()) ++changes.cutCells;
}

class SharedStrings {
 public:
  uint32_t add(const std::string& s) {
    ++total_;
    auto [it, fresh] = index_.emplace(s, uint32_t(list_.size()));
    if (fresh) list_.push_back(&it->first);
    return it->second;
  }
  uint32_t find(const std::string& s) const { return index_.at(s); }

  // SST and EXTSST; `base` is the stream offset the first record starts at.
  std::string records(uint64_t base) const {
    std::string out;
    const uint32_t unique = uint32_t(list_.size());
    const uint32_t bucket = std::max<uint32_t>(8, (unique + 127) / 128);
    std::string ext;
    put16(ext, bucket);

    std::string rec;  // data of the record being filled
    uint16_t type = 0x00FC;
    uint64_t recStart = base;  // stream offset of the current record's header
    put32(rec, total_);
    put32(rec, unique);
    auto flush = [&] {
      record(out, type, rec);
      recStart = base + out.size();
      rec.clear();
      type = 0x003C;  // CONTINUE
    };
    for (uint32_t i = 0; i < unique; ++i) {
      std::u16string s = utf16(*list_[i]);
      // The length and flags and at least one character stay in one record.
      if (rec.size() + 3 + (s.empty() ? 0 : 2) > kMaxRecord) flush();
      if (i % bucket == 0) {
        put32(ext, uint32_t(recStart + 4 + rec.size()));
        put16(ext, uint32_t(4 + rec.size()));
        put16(ext, 0);
      }
      put16(rec, uint32_t(s.size()));
      rec += char(1);
      for (char16_t c : s) {
        if (rec.size() + 2 > kMaxRecord) {
          flush();
          rec += char(1);  // a string continued in a new record repeats its flags
        }
        put16(rec, c);
      }
    }
    record(out, type, rec);
    record(out, 0x00FF, ext);
    return out;
  }

 private:
  std::unordered_map<std::string, uint32_t> index_;
  std::vector<const std::string*> list_;
  uint32_t total_ = 0;
};

std::string xf(uint16_t font, uint16_t format, uint16_t flags, uint8_t used) {
  std::string b;
  put16(b, font);
  put16(b, format);
  put16(b, flags);
  b += char(0x20);  // bottom aligned
  b += char(0);
  b += char(0);
  b += char(used);
  put32(b, 0);
  put32(b, 0);
  put16(b, 0x20C0);  // default pattern colours
  return b;
}

std::string font(bool bold) {
  std::string b;
  put16(b, 200);  // 10 points
  put16(b, 0);
  put16(b, 0x7FFF);
  put16(b, bold ? 700 : 400);
  put16(b, 0);
  b += char(0);
  b += char(0);
  b += char(204);  // Cyrillic character set
  b += char(0);
  return b + shortString("Arial");
}

std::string excelDate(const std::string& pattern, bool time) {
  std::string r;
  for (char c : pattern) r += c == 'M' ? 'm' : c;
  return time ? r + " hh:mm:ss" : r;
}

void bof(std::string& out, uint16_t kind) {
  std::string b;
  put16(b, 0x0600);
  put16(b, kind);
  put16(b, 0x0DBB);
  put16(b, 0x07CC);
  put32(b, 0);
  put32(b, 6);
  record(out, 0x0809, b);
}

// The compound file around a stream already written at offset 512 of `file`.
void finishCompoundFile(dbf::fileio::AtomicFile& file, uint64_t streamSize) {
  // The stream is at least 4096 bytes (shorter ones would belong in the mini stream).
  std::string pad(size_t(std::max<uint64_t>(4096, (streamSize + 511) / 512 * 512) - streamSize), '\0');
  file.write(pad);
  const uint32_t streamSectors = uint32_t((streamSize + pad.size()) / 512);
  const uint32_t dirSector = streamSectors;
  uint32_t fat = 1, difat = 0;
  for (;;) {
    const uint32_t total = streamSectors + 1 + fat + difat;
    const uint32_t needFat = (total + 127) / 128;
    const uint32_t needDifat = needFat > 109 ? (needFat - 109 + 126) / 127 : 0;
    if (needFat == fat && needDifat == difat) break;
    fat = needFat;
    difat = needDifat;
  }
  const uint32_t firstFat = dirSector + 1, firstDifat = firstFat + fat;

  // Directory: the root and the workbook stream.
  std::string dir;
  auto entry = [&dir](std::string_view name, uint8_t type, uint32_t child, uint32_t start, uint32_t size) {
    std::string e;
    for (char c : name) put16(e, uint8_t(c));
    if (!name.empty()) put16(e, 0);
    e.resize(64, '\0');
    put16(e, name.empty() ? 0 : uint32_t((name.size() + 1) * 2));
    e += char(type);
    e += char(name.empty() ? 0 : 1);  // black
    put32(e, kFree);
    put32(e, kFree);
    put32(e, child);
    e.resize(e.size() + 16 + 4 + 16, '\0');  // class, state, times
    put32(e, start);
    put32(e, size);
    put32(e, 0);
    dir += e;
  };
  entry("Root Entry", 5, 1, kEndOfChain, 0);
  entry("Workbook", 2, kFree, 0, uint32_t(streamSize + pad.size()));
  entry("", 0, kFree, 0, 0);
  entry("", 0, kFree, 0, 0);
  file.write(dir);

  std::vector<uint32_t> table(size_t(fat) * 128, kFree);
  for (uint32_t s = 0; s < streamSectors; ++s) table[s] = s + 1 < streamSectors ? s + 1 : kEndOfChain;
  table[dirSector] = kEndOfChain;
  for (uint32_t s = 0; s < fat; ++s) table[firstFat + s] = kFatSect;
  for (uint32_t s = 0; s < difat; ++s) table[firstDifat + s] = kDifSect;
  std::string b;
  for (uint32_t v : table) put32(b, v);
  file.write(b);

  // FAT sectors beyond the 109 the header lists go into chained DIFAT sectors.
  b.clear();
  for (uint32_t d = 0; d < difat; ++d) {
    for (uint32_t k = 0; k < 127; ++k) {
      const uint32_t n = 109 + d * 127 + k;
      put32(b, n < fat ? firstFat + n : kFree);
    }
    put32(b, d + 1 < difat ? firstDifat + d + 1 : kEndOfChain);
  }
  file.write(b);

  std::string h = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(16, '\0');
  put16(h, 0x003E);
  put16(h, 0x0003);
  put16(h, 0xFFFE);
  put16(h, 9);
  put16(h, 6);
  h.append(6, '\0');
  put32(h, 0);
  put32(h, fat);
  put32(h, dirSector);
  put32(h, 0);
  put32(h, 4096);
  put32(h, kEndOfChain);
  put32(h, 0);
  put32(h, difat ? firstDifat : kEndOfChain);
  put32(h, difat);
  for (uint32_t k = 0; k < 109; ++k) put32(h, k < fat ? firstFat + k : kFree);
  file.writeAt(0, h.data(), h.size());
}

}  // namespace

void writeXls(Reader& r) {
  const Options& o = r.options();
  const auto& cols = r.columns();
  if (cols.size() > kMaxColumns) fail("Лист XLS вмещает не больше 256 столбцов");

  // Pass one: the shared strings.
  r.twoPasses();
  SharedStrings sst;
  if (o.headerRow)
    for (const auto& c : cols) {
      sst.add(c.caption);
      countCut(c.caption, r.changes());
    }
  uint64_t rows = 0;
  std::string scratch;
  while (r.next()) {
    ++rows;
    for (size_t k = 0; k < cols.size(); ++k) {
      const Cell& c = r.cell(k);
      if (!isStringCell(c)) continue;
      const std::string& t = cellText(r, c, scratch);
      countCut(t, r.changes());
      sst.add(t);
    }
  }
  r.rewind();
  const uint64_t head = o.headerRow ? 1 : 0;
  const uint64_t perSheet = kSheetRows - head;
  const uint64_t sheets = std::max<uint64_t>(1, (rows + perSheet - 1) / perSheet);
  // Each further sheet repeats the captions: the count of string cells says so.
  if (o.headerRow)
    for (uint64_t s = 1; s < sheets; ++s)
      for (const auto& c : cols) sst.add(c.caption);

  // Workbook globals.
  std::string g;
  bof(g, 0x0005);
  {
    std::string b;
    put16(b, 1200);  // text is UTF-16
    record(g, 0x0042, b);
    b.clear();
    put16(b, 0);
    put16(b, 0);
    put16(b, 0x3000);
    put16(b, 0x1E00);
    put16(b, 0x0038);
    put16(b, 0);
    put16(b, 0);
    put16(b, 1);
    put16(b, 0x0258);
    record(g, 0x003D, b);  // WINDOW1
    b.clear();
    put16(b, 0);
    record(g, 0x0022, b);  // DATEMODE: 1900
  }
  for (int i = 0; i < 4; ++i) record(g, 0x0031, font(false));
  record(g, 0x0031, font(true));  // index 5 (4 is never used)
  {
    std::string b;
    put16(b, 164);
    b += unicodeString(excelDate(o.dateFormat, false));
    record(g, 0x041E, b);
    b.clear();
    put16(b, 165);
    b += unicodeString(excelDate(o.dateFormat, true));
    record(g, 0x041E, b);
    // Booleans show as TRUE/FALSE in programs that go by the cell's format.
    b.clear();
    put16(b, 166);
    b += unicodeString("\"TRUE\";\"TRUE\";\"FALSE\"");
    record(g, 0x041E, b);
  }
  for (int i = 0; i < 15; ++i) record(g, 0x00E0, xf(0, 0, 0xFFF5, i == 0 ? 0 : 0xF4));
  record(g, 0x00E0, xf(0, 0, 0x0001, 0));          // 15 general
  record(g, 0x00E0, xf(0, 164, 0x0001, 0x04));     // 16 date
  record(g, 0x00E0, xf(0, 165, 0x0001, 0x04));     // 17 date and time
  record(g, 0x00E0, xf(5, 0, 0x0001, 0x08));       // 18 bold
  record(g, 0x00E0, xf(0, 166, 0x0001, 0x04));     // 19 logical
  {
    std::string b;
    put16(b, 0x8000);
    b += char(0);
    b += char(0xFF);
    record(g, 0x0293, b);  // STYLE Normal
  }
  std::vector<size_t> sheetPos;
  for (uint64_t s = 0; s < sheets; ++s) {
    std::string title = o.sheetTitle.empty() ? "Sheet 1" : o.sheetTitle;
    if (s > 0) title = title.substr(0, 25) + " " + std::to_string(s + 1);
    std::string b;
    sheetPos.push_back(g.size() + 4);
    put32(b, 0);  // patched when the sheet's place is known
    b += char(0);
    b += char(0);
    b += shortString(title.substr(0, 31));
    record(g, 0x0085, b);
  }
  g += sst.records(g.size());
  record(g, 0x000A, std::string());

  dbf::fileio::AtomicFile file(o.fileName);
  file.write(std::string(512, '\0'));  // the header, written last
  file.write(g);
  uint64_t streamSize = g.size();

  std::string s;
  auto emit = [&] {
    file.write(s);
    streamSize += s.size();
    s.clear();
  };
  auto cellHead = [&](uint16_t type, uint16_t size, uint32_t row, size_t col, uint16_t xfIndex) {
    put16(s, type);
    put16(s, size);
    put16(s, row);
    put16(s, uint32_t(col));
    put16(s, xfIndex);
  };
  uint64_t written = 0;
  for (uint64_t sheet = 0; sheet < sheets; ++sheet) {
    std::string pos;
    put32(pos, uint32_t(streamSize));
    file.writeAt(512 + sheetPos[sheet], pos.data(), 4);
    const uint64_t here = std::min<uint64_t>(perSheet, rows - std::min(rows, written));
    bof(s, 0x0010);
    {
      std::string b;
      put32(b, 0);
      put32(b, uint32_t(here + head));
      put16(b, 0);
      put16(b, uint32_t(cols.size()));
      put16(b, 0);
      record(s, 0x0200, b);  // DIMENSIONS
      record(s, 0x0015, o.pageFooter.empty() ? std::string() : unicodeString(o.pageFooter.substr(0, 255)));
    }
    uint32_t row = 0;
    if (o.headerRow) {
      for (size_t k = 0; k < cols.size(); ++k) {
        cellHead(0x00FD, 10, row, k, kXfBold);
        put32(s, sst.find(cols[k].caption));
      }
      ++row;
    }
    for (uint64_t n = 0; n < here && r.next(); ++n, ++row, ++written) {
      for (size_t k = 0; k < cols.size(); ++k) {
        const Cell& c = r.cell(k);
        if (c.kind == Cell::Empty) continue;
        if (isStringCell(c)) {
          cellHead(0x00FD, 10, row, k, kXfGeneral);
          put32(s, sst.find(cellText(r, c, scratch)));
        } else if (c.kind == Cell::Number) {
          cellHead(0x0203, 14, row, k, kXfGeneral);
          putDouble(s, c.number);
        } else if (c.kind == Cell::Logical) {
          cellHead(0x0205, 8, row, k, kXfLogical);
          s += char(c.logical ? 1 : 0);
          s += char(0);
        } else {
          const double serial = double(dbf::julianDay(c.year, c.month, c.day) - excelEpoch()) +
                                (c.kind == Cell::DateTime ? (c.hour * 3600 + c.minute * 60 + c.second) / 86400.0 : 0.0);
          cellHead(0x0203, 14, row, k, c.kind == Cell::Date ? kXfDate : kXfDateTime);
          putDouble(s, serial);
        }
      }
      if (s.size() >= (1u << 16)) emit();
    }
    {
      std::string b;
      put16(b, sheet == 0 ? 0x06B6 : 0x00B6);
      put16(b, 0);
      put16(b, 0);
      put32(b, 0x40);
      put16(b, 0);
      put16(b, 0);
      put32(b, 0);
      record(s, 0x023E, b);  // WINDOW2
    }
    record(s, 0x000A, std::string());
    emit();
  }
  finishCompoundFile(file, streamSize);
  file.commit();
}

}  // namespace orv::exp::detail

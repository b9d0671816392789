#pragma once
// Workbooks made byte by byte for the XLS reader's tests: the records of a
// workbook stream (globals, shared strings split over CONTINUE records as
// the test asks, sheets of chosen cell records) and the compound document
// around a stream, with what a test needs to damage them where it wants.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace xlstest {

inline std::string u8(uint32_t v) { return std::string(1, char(v & 0xFF)); }
inline std::string u16(uint32_t v) { return u8(v) + u8(v >> 8); }
inline std::string u32(uint32_t v) { return u16(v & 0xFFFF) + u16(v >> 16); }
inline std::string f64(double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  return u32(uint32_t(u)) + u32(uint32_t(u >> 32));
}

inline void put32(std::string& b, size_t at, uint32_t v) { b.replace(at, 4, u32(v)); }
inline uint32_t get32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | uint8_t(b[at + size_t(k)]);
  return v;
}

inline std::string rec(uint16_t type, const std::string& data) { return u16(type) + u16(uint32_t(data.size())) + data; }

// UTF-8 to UTF-16 (the tests' texts are in the basic plane).
inline std::u16string wide(const std::string& s) {
  std::u16string r;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = uint8_t(s[i]);
    if (c < 0x80) {
      r += char16_t(c);
      i += 1;
    } else if ((c >> 5) == 6) {
      r += char16_t(((c & 0x1F) << 6) | (uint8_t(s[i + 1]) & 0x3F));
      i += 2;
    } else {
      r += char16_t(((c & 0x0F) << 12) | ((uint8_t(s[i + 1]) & 0x3F) << 6) | (uint8_t(s[i + 2]) & 0x3F));
      i += 3;
    }
  }
  return r;
}

inline bool latin(const std::u16string& s) {
  for (char16_t c : s)
    if (c > 0xFF) return false;
  return true;
}

inline std::string chars(const std::u16string& s, bool wideChars) {
  std::string b;
  for (char16_t c : s) b += wideChars ? u16(c) : u8(c);
  return b;
}

// A string with a 16-bit length: compressed when every letter is Latin-1.
inline std::string str16(const std::string& utf8) {
  const std::u16string s = wide(utf8);
  return u16(uint32_t(s.size())) + u8(latin(s) ? 0 : 1) + chars(s, !latin(s));
}
inline std::string str8(const std::string& utf8) {
  const std::u16string s = wide(utf8);
  return u8(uint32_t(s.size())) + u8(latin(s) ? 0 : 1) + chars(s, !latin(s));
}

// Cell records.
inline std::string at(uint32_t row, uint32_t col, uint32_t xf) { return u16(row) + u16(col) + u16(xf); }
inline std::string number(uint32_t row, uint32_t col, double v, uint32_t xf = 15) {
  return rec(0x0203, at(row, col, xf) + f64(v));
}
inline std::string rk(uint32_t row, uint32_t col, uint32_t v, uint32_t xf = 15) { return rec(0x027E, at(row, col, xf) + u32(v)); }
inline std::string labelSst(uint32_t row, uint32_t col, uint32_t index, uint32_t xf = 15) {
  return rec(0x00FD, at(row, col, xf) + u32(index));
}
inline std::string label(uint32_t row, uint32_t col, const std::string& utf8) { return rec(0x0204, at(row, col, 15) + str16(utf8)); }
inline std::string boolErr(uint32_t row, uint32_t col, uint8_t v, bool error) {
  return rec(0x0205, at(row, col, 15) + u8(v) + u8(error ? 1 : 0));
}
inline std::string blank(uint32_t row, uint32_t col) { return rec(0x0201, at(row, col, 15)); }
// A formula's cached result: a number, or the special kinds (0 text, 1
// logical, 2 error, 3 empty text) with their value byte.
inline std::string formula(uint32_t row, uint32_t col, const std::string& result, uint32_t xf = 15) {
  return rec(0x0006, at(row, col, xf) + result + u16(0) + u32(0) + u16(3) + u8(0x1E) + u16(1));
}
inline std::string special(uint8_t kind, uint8_t value = 0) {
  return u8(kind) + u8(0) + u8(value) + u8(0) + u8(0) + u8(0) + u16(0xFFFF);
}
inline std::string dimensions(uint32_t rows, uint32_t cols, uint32_t firstRow = 0) {
  return rec(0x0200, u32(firstRow) + u32(rows) + u16(0) + u16(cols) + u16(0));
}
// The index of a sheet's rows (without the places of its row blocks).
inline std::string rowIndex(uint32_t firstRow, uint32_t endRow) {
  return rec(0x020B, u32(0) + u32(firstRow) + u32(endRow) + u32(0));
}

struct Book {
  bool biff8 = true;
  bool base1904 = false;
  std::vector<std::pair<uint32_t, std::string>> formats;  // number format id, code
  std::vector<uint32_t> xfFormats;                        // the number format of each XF
  std::vector<std::string> sst;                           // UTF-8
  size_t sstPart = 8224;                                  // data bytes of an SST record before a CONTINUE
  std::string extraGlobals;                               // records put before the sheets
  struct Sheet {
    std::string name;
    std::string cells;  // the records between the sheet's BOF and EOF
    uint8_t type = 0;   // 0 a worksheet, 2 a chart
  };
  std::vector<Sheet> sheets;

  Book() {
    // The 16 style formats and the cell format 15, all "General".
    xfFormats.assign(16, 0);
  }

  std::string bof(uint32_t kind) const {
    return biff8 ? rec(0x0809, u16(0x0600) + u16(kind) + u16(0x0DBB) + u16(0x07CC) + u32(0) + u32(6))
                 : rec(0x0809, u16(0x0500) + u16(kind) + u16(0x0DBB) + u16(0x07CC));
  }

  // SST and CONTINUE records, split at sstPart bytes: a string's
  // characters that run on start their record with the width byte.
  std::string sstRecords() const {
    std::string out, cur = u32(uint32_t(sst.size())) + u32(uint32_t(sst.size()));
    uint16_t type = 0x00FC;
    auto flush = [&] {
      out += rec(type, cur);
      cur.clear();
      type = 0x003C;
    };
    for (const std::string& s8 : sst) {
      const std::u16string s = wide(s8);
      const bool w = !latin(s);
      if (cur.size() + 4 > sstPart) flush();
      cur += u16(uint32_t(s.size())) + u8(w ? 1 : 0);
      for (char16_t c : s) {
        if (cur.size() + (w ? 2 : 1) > sstPart) {
          flush();
          cur += u8(w ? 1 : 0);
        }
        cur += w ? u16(c) : u8(c);
      }
    }
    out += rec(type, cur);
    return out;
  }

  std::string stream() const {
    std::string g = bof(0x0005);
    if (!biff8) g += rec(0x0042, u16(1251));
    if (base1904) g += rec(0x0022, u16(1));
    for (const auto& [id, code] : formats) {
      if (biff8) g += rec(0x041E, u16(id) + str16(code));
      else g += rec(0x041E, u16(id) + u8(uint32_t(code.size())) + code);
    }
    for (uint32_t f : xfFormats) g += rec(0x00E0, u16(0) + u16(f) + std::string(biff8 ? 16 : 12, '\0'));
    std::vector<size_t> places;
    for (const Sheet& s : sheets) {
      places.push_back(g.size() + 4);
      g += rec(0x0085, u32(0) + u8(0) + u8(s.type) + (biff8 ? str8(s.name) : u8(uint32_t(s.name.size())) + s.name));
    }
    g += extraGlobals;
    if (biff8 && !sst.empty()) g += sstRecords();
    g += rec(0x000A, "");
    for (size_t i = 0; i < sheets.size(); ++i) {
      put32(g, places[i], uint32_t(g.size()));
      g += bof(sheets[i].type == 2 ? 0x0020 : 0x0010) + sheets[i].cells + rec(0x000A, "");
    }
    return g;
  }
};

// Where the parts of a compound document made below lie, for damaging it.
struct Layout {
  size_t sectorSize = 512;
  size_t fatAt = 0;     // file offset of the first allocation table entry
  size_t dirAt = 0;     // file offset of the directory's first entry
  uint32_t streamStart = 0;  // first sector (or mini sector) of the stream
  bool mini = false;
  size_t sectorOffset(uint32_t n) const { return (n + 1) * sectorSize; }
};

// A compound document holding one stream in its root storage; streams
// shorter than 4096 bytes go to the mini stream, as the format wants.
inline std::string compound(const std::string& stream, const std::string& name = "Workbook", unsigned shift = 9,
                            Layout* layout = nullptr) {
  const uint32_t S = 1u << shift;
  const uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF;
  const bool mini = stream.size() < 4096;
  std::string body;  // the stream's sectors, or the mini stream's
  std::string miniFat;
  if (mini) {
    const uint32_t n = uint32_t((stream.size() + 63) / 64);
    for (uint32_t k = 0; k < n; ++k) miniFat += u32(k + 1 < n ? k + 1 : kEnd);
    body = stream;
    body.resize(size_t(n) * 64, '\0');
  } else {
    body = stream;
  }
  auto sectors = [S](size_t bytes) { return uint32_t((bytes + S - 1) / S); };
  const uint32_t bodySectors = sectors(body.size());
  const uint32_t miniFatSectors = sectors(miniFat.size());
  const uint32_t dirSectors = sectors(4 * 128);
  uint32_t fat = 1;
  while (fat * (S / 4) < bodySectors + miniFatSectors + dirSectors + fat) ++fat;
  const uint32_t miniFatStart = bodySectors, dirStart = miniFatStart + miniFatSectors, fatStart = dirStart + dirSectors;
  std::vector<uint32_t> table(size_t(fat) * (S / 4), kFree);
  auto chain = [&](uint32_t from, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) table[from + k] = k + 1 < n ? from + k + 1 : kEnd;
  };
  chain(0, bodySectors);
  chain(miniFatStart, miniFatSectors);
  chain(dirStart, dirSectors);
  for (uint32_t k = 0; k < fat; ++k) table[fatStart + k] = 0xFFFFFFFD;

  auto entry = [](const std::string& n, uint8_t type, uint32_t child, uint32_t start, uint32_t size) {
    std::string e;
    for (char c : n) e += u16(uint8_t(c));
    if (!n.empty()) e += u16(0);
    e.resize(64, '\0');
    e += u16(n.empty() ? 0 : uint32_t((n.size() + 1) * 2)) + u8(type) + u8(1) + u32(kFree) + u32(kFree) + u32(child);
    e.resize(116, '\0');
    return e + u32(start) + u32(size) + u32(0);
  };
  std::string dir = entry("Root Entry", 5, 1, mini ? 0 : kEnd, mini ? uint32_t(body.size()) : 0) +
                    entry(name, 2, kFree, 0, uint32_t(stream.size())) + entry("", 0, kFree, 0, 0) +
                    entry("", 0, kFree, 0, 0);

  std::string h = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(16, '\0');
  h += u16(0x3E) + u16(shift == 9 ? 3 : 4) + u16(0xFFFE) + u16(shift) + u16(6) + std::string(6, '\0');
  h += u32(0) + u32(fat) + u32(dirStart) + u32(0) + u32(4096);
  h += u32(mini ? miniFatStart : kEnd) + u32(miniFatSectors) + u32(kEnd) + u32(0);
  for (uint32_t k = 0; k < 109; ++k) h += u32(k < fat ? fatStart + k : kFree);
  h.resize(S, '\0');
  auto pad = [S](std::string b) {
    b.resize((b.size() + S - 1) / S * S, '\0');
    return b;
  };
  std::string fatBytes;
  for (uint32_t v : table) fatBytes += u32(v);
  if (layout) {
    layout->sectorSize = S;
    layout->fatAt = size_t(fatStart + 1) * S;
    layout->dirAt = size_t(dirStart + 1) * S;
    layout->streamStart = 0;
    layout->mini = mini;
  }
  return h + pad(body) + pad(miniFat) + pad(dir) + fatBytes;
}

// A workbook this program's export wrote (the stream in consecutive
// sectors from the first one, the directory and the allocation table after
// it), damaged in the ways that a reader must refuse: the kind, the bytes.
inline std::string exportedStream(const std::string& file) {
  const size_t dirAt = size_t(get32(file, 48) + 1) * 512;
  return file.substr(512, get32(file, dirAt + 128 + 120));
}

// Where a workbook stream's first sheet begins (its BOF record).
inline size_t sheetStart(const std::string& stream) {
  return stream.find(std::string("\x09\x08\x10\x00\x00\x06\x10\x00", 8));
}

inline std::vector<std::pair<std::string, std::string>> damagedExports(const std::string& file) {
  const size_t fatAt = size_t(get32(file, 76) + 1) * 512;
  const std::string stream = exportedStream(file);
  size_t sst = 0, lastEof = 0;
  for (size_t at = 0; at + 4 <= stream.size();) {
    const uint32_t type = uint8_t(stream[at]) | (uint32_t(uint8_t(stream[at + 1])) << 8);
    const uint32_t len = uint8_t(stream[at + 2]) | (uint32_t(uint8_t(stream[at + 3])) << 8);
    if (type == 0x00FC && !sst) sst = at;
    if (type == 0x000A) lastEof = at;
    if (type == 0 && len == 0) break;  // the zeros after the last sheet
    at += 4 + len;
  }
  // A shared-string cell two thirds into the sheet.
  std::vector<size_t> cells;
  for (size_t at = sheetStart(stream); at + 4 <= stream.size();) {
    const uint32_t type = uint8_t(stream[at]) | (uint32_t(uint8_t(stream[at + 1])) << 8);
    if (type == 0x00FD) cells.push_back(at);
    if (type == 0x000A) break;
    at += 4 + (uint8_t(stream[at + 2]) | (uint32_t(uint8_t(stream[at + 3])) << 8));
  }
  const size_t cell = cells.empty() ? 0 : cells[cells.size() * 2 / 3];
  // The third shared string: its flags byte.
  size_t third = sst + 12;
  for (int i = 0; i < 2; ++i) {
    const uint32_t n = uint8_t(stream[third]) | (uint32_t(uint8_t(stream[third + 1])) << 8);
    third += 3 + n * ((stream[third + 2] & 1) ? 2 : 1);
  }
  auto patched = [&](size_t at, const std::string& bytes) {
    std::string f = file;
    f.replace(at, bytes.size(), bytes);
    return f;
  };
  return {
      {"sector chain in a ring", patched(fatAt + 4 * 2, u32(0))},
      {"sector number beyond the table", patched(fatAt + 4 * 1, u32(0x00123456))},
      {"directory beyond the file", patched(48, u32(0x7FFFFF00))},
      {"shared strings fewer than counted", patched(512 + sst + 8, u32(0x00FFFFFF))},
      {"string longer than its record", patched(512 + sst + 12, u16(0xFFF0))},
      {"string formatting beyond its records", patched(512 + third + 2, u8(0xFF))},
      {"file cut short", file.substr(0, file.size() * 3 / 5)},
      {"sheet cut short", compound(stream.substr(0, lastEof - 100))},
      {"shared-string cell two bytes longer", patched(512 + cell + 2, u16(12))},
  };
}

}  // namespace xlstest

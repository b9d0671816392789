/*
 * Helpers that every command uses. One opens a table read-only and reports a failure on stderr
 * instead of throwing. The others turn one field of the current record into a single line of
 * output text: NULLs are marked, binary values become hex, and text is converted from the code
 * page to UTF-8 and escaped.
 */
#include <cstdio>

#include "engine/table.h"
#include "tools/dbftool/codepage.h"
#include "tools/dbftool/commands.h"

namespace dbftool {

// Only EngineError is caught and turned into a null return; any other exception passes to the
// caller.
std::unique_ptr<dbf::Table> openForReading(const std::string& path) {
  try {
    dbf::OpenOptions o;
    o.readOnly = true;
    return dbf::Table::open(path, o);
  } catch (const dbf::EngineError& e) {
    std::fprintf(stderr, "dbftool: %s\n", e.what());
    return nullptr;
  }
}

// Backslash is doubled, so each escape reads back in only one way. For example, a tab becomes "\t"
// while a literal backslash followed by t becomes "\\t".
std::string escapeText(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

// Writes two uppercase digits per byte. For example, the bytes 0x0A 0xFF become "0x0AFF".
static std::string hex(const std::string& b) {
  static const char* d = "0123456789ABCDEF";
  std::string out = "0x";
  for (char c : b) {
    out += d[uint8_t(c) >> 4];
    out += d[uint8_t(c) & 15];
  }
  return out;
}

std::string fieldForOutput(dbf::Table& t, size_t i, int cp) {
  const dbf::FieldDef& f = t.fields()[i];
  // NULL is tested first, so "\N" stays distinct from any text value, whose backslashes come out
  // doubled.
  if (t.isNull(i)) return "\\N";
  if (cp == 0) cp = t.charType() == dbf::CharType::ANSI ? 1251 : 866;
  try {
    std::string v = t.getString(i);
    bool binary = f.type == 'Q' || f.type == 'G' || f.type == 'W' || f.type == 'P' || (f.type == 'B' && f.isMemo()) ||
                  ((f.flags & 0x04) && (f.type == 'C' || f.type == 'M'));
    // An empty binary value prints as nothing rather than a bare "0x".
    if (binary) return v.empty() ? std::string() : hex(v);
    return escapeText(toUtf8(v, cp));
  } catch (const dbf::EngineError& e) {
    return "[ошибка: " + escapeText(e.text()) + "]";
  }
}

}  // namespace dbftool

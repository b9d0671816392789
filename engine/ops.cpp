#include "engine/ops.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "engine/dbf_io.h"
#include "engine/dbf_value.h"
#include "engine/error.h"
#include "engine/fieldlist.h"
#include "engine/fileio.h"
#include "engine/index.h"
#include "engine/memo_file.h"
#include "engine/table_rewrite.h"

namespace dbf {

namespace {

using fileio::baseOf;
using fileio::Replacement;

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return s;
}

std::string extensionOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot);
}

bool hasMemoFields(const FieldList& fields) {
  return std::any_of(fields.begin(), fields.end(), [](const FieldDef& f) { return f.isMemo(); });
}

void requireExclusive(const Table& t, const char* what) {
  if (!t.isOpen()) throw EngineError(ErrState, std::string(what) + ": таблица не открыта.");
  if (t.isReadOnly()) {
    throw EngineError(ErrAccess, std::string(what) + ": таблица «" + t.path() + "» открыта только для чтения.");
  }
  if (!t.isExclusive()) {
    throw EngineError(ErrLocked, std::string(what) + ": таблица должна быть открыта монопольно.");
  }
  requireSettledCount(t, what);
}

void requireMemoReadable(const Table& t, const char* what) {
  if (hasMemoFields(t.fields()) && !t.hasMemoFile()) {
    throw EngineError(ErrMemo, std::string(what) + " невозможна: нет файла примечаний таблицы «" + t.path() +
                                   "» или он повреждён; без него значения полей примечаний были бы потеряны.");
  }
}

// Today in the header's three date bytes, as the driver writes them.

// A new table built in a temporary folder by the driver keeps what the old
// header said and the driver does not know: the structural-index flag, the
// code page mark and the autoincrement counters.
void carryHeader(const Table& from, const std::string& builtPath, bool keepIndexFlag) {
  std::unique_ptr<Table> built = Table::open(builtPath, {from.kind(), from.charType(), true, true});
  const FieldList fields = built->fields();
  built->close();
  int fd = io::openFile(builtPath, O_RDWR | O_CLOEXEC);
  try {
    uint8_t head[32];
    if (io::preadFull(fd, head, 32, 0) != 32) {
      throw EngineError(ErrIo, "Не удалось прочитать заголовок «" + builtPath + "».");
    }
    // Bytes 28 (flags) and 29 (code page mark). A file without a mark stays
    // without one: a mark written now would change how every later reader
    // takes its text.
    uint8_t flagsAndMark[2] = {head[28], from.header().codePageMark};
    if (keepIndexFlag) flagsAndMark[0] = uint8_t((head[28] & ~0x01) | (from.header().flags & 0x01));
    io::pwriteFull(fd, flagsAndMark, 2, 28, builtPath);
    for (size_t i = 0; i < fields.size(); ++i) {
      if (!(fields[i].flags & 0x08)) continue;
      int src = from.fieldIndex(fields[i].name);
      if (src < 0 || !(from.fields()[size_t(src)].flags & 0x08)) continue;
      uint8_t next[4];
      // Appending the copied records advanced the counter; the values they
      // carry are the old ones, so the old counter goes on from where it was.
      io::putLe32(next, from.fields()[size_t(src)].autoIncNext);
      io::pwriteFull(fd, next, 4, 32 + 32 * i + 19, builtPath);
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}

// ---- value conversion -----------------------------------------------------

ByteString trimBoth(ByteView s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\0')) s.remove_suffix(1);
  return ByteString(s);
}

// A date typed as text: "YYYYMMDD", "DD.MM.YYYY", "DD.MM.YY" (also with "/"
// or "-"); two-digit years starting with 0 are 20xx, the others 19xx.
int32_t dateFromText(ByteView text) {
  ByteString t = trimBoth(text);
  if (t.size() == 8 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return dbf::stod(ByteView(t));  // not std::stod, which ADL would pick for a std::string
  }
  int parts[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  int n = 0;
  for (char c : t) {
    if (c >= '0' && c <= '9') {
      if (n > 2) return 0;
      parts[n] = parts[n] * 10 + (c - '0');
      ++digits[n];
    } else if ((c == '.' || c == '/' || c == '-') && n < 3 && digits[n] > 0) {
      ++n;
    } else {
      return 0;
    }
  }
  if (n != 2 || digits[2] == 0 || digits[0] > 2 || digits[1] > 2 || (digits[2] != 2 && digits[2] != 4)) return 0;
  int day = parts[0], month = parts[1], year = parts[2];
  if (digits[2] == 2) year += (t[t.size() - 2] == '0') ? 2000 : 1900;
  if (month < 1 || month > 12 || day < 1 || day > 31) return 0;
  int32_t j = julianDay(year, month, day);
  int y = 0, m = 0, d = 0;
  civilDate(j, y, m, d);
  return (y == year && m == month && d == day) ? j : 0;
}

bool isNumericType(char t) { return t == 'N' || t == 'F' || t == 'I' || t == 'Y' || (t == 'B'); }

// Number text of a character value: blanks around dropped, a lone decimal
// comma read as a point; false when it is no number.
bool numberText(ByteView in, ByteString& out) {
  out = trimBoth(in);
  if (out.find('.') == ByteString::npos) {
    size_t comma = out.find(',');
    if (comma != ByteString::npos && out.find(',', comma + 1) == ByteString::npos) out[comma] = '.';
  }
  double v = 0;
  return !out.empty() && detail::parseNumber(out, v);
}

// Text of a value for a character field of width len; empty when it does not fit.
ByteString textFor(const RecordSource& rec, size_t si, const FieldDef& sf, uint32_t len, bool truncateText) {
  if (sf.type == 'D') {
    int32_t j = fieldDate(rec, si);
    if (j == 0) return {};
    int y = 0, m = 0, d = 0;
    civilDate(j, y, m, d);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d % 100, m % 100, y % 10000);
    ByteString dotted = buf;
    if (len >= dotted.size()) return dotted;
    return len >= 8 ? dtos(j) : ByteString();
  }
  ByteString text = fieldText(rec, si);
  if (sf.type == 'C' || sf.type == 'V' || sf.type == 'Q') {
    if (!truncateText) return text;
    if (text.size() > len) text.resize(len);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  if (isNumericType(sf.type) || sf.type == 'L' || sf.type == 'T') {
    return text.size() <= len ? text : ByteString();
  }
  return {};
}

// A value that an append cannot carry over whole: refused, never blanked or cut.
[[noreturn]] void refuseValue(const FieldDef& df, ByteView value) {
  throw EngineError(ErrFieldValue, "Значение \"" + ByteString(value.substr(0, 40)) + "\" не помещается в поле " +
                                       df.name + " (" + df.type + ", " + std::to_string(df.length) + ", " +
                                       std::to_string(df.decimals) + ")");
}

// Writes into field di of out (a record of dst) the value of field si of rec
// (a record of src), converted to the new type and width; what cannot be kept
// leaves the field blank (a restructure counts it in losses and asks first).
// strict: what cannot be kept whole (too long, too wide, rounded, no value of
// the new type) throws ErrFieldValue instead: records appended to a table
// never lose a value without a word. Memo values are copied into dst's memo
// file.
void convertField(const Table& src, const RecordSource& rec, size_t si, Table& dst, uint8_t* out, size_t di,
                  RestructureLosses* losses = nullptr, bool strict = false) {
  const FieldDef& sf = src.fields()[si];
  const FieldDef& df = dst.fields()[di];
  if (fieldIsNull(rec, si)) {
    if (df.flags & 0x02) {
      dst.putNull(out, di);
    } else {
      dst.putBlank(out, di);
    }
    return;
  }
  const bool sMemo = sf.isMemo(), dMemo = df.isMemo();
  try {
    if (sMemo) {
      // A memo that cannot be read stops the whole operation: carrying on
      // would lose it without a word.
      ByteString data = src.readMemo(rec.recordBuffer(), si);
      if (dMemo) {
        if (!data.empty()) dst.putMemo(out, di, data);
      } else if (df.type == 'C' || df.type == 'V' || df.type == 'Q') {
        while (!data.empty() && data.back() == ' ') data.pop_back();
        if (data.size() > df.length) {
          if (strict) refuseValue(df, data);
          data.resize(df.length);
          if (losses) ++losses->cut;
        }
        while (!data.empty() && data.back() == ' ') data.pop_back();
        dst.putString(out, di, data);
      } else {
        if (strict && !data.empty()) refuseValue(df, data);
        if (losses && !data.empty()) ++losses->blanked;
        dst.putBlank(out, di);
      }
      return;
    }
    if (sf.type == df.type && sf.length == df.length && sf.decimals == df.decimals && sf.type != 'V' &&
        sf.type != 'Q' && !dMemo) {
      std::memcpy(out + df.offset, rec.recordBuffer() + sf.offset, df.length);
      // A blank record starts with every nullable field NULL.
      if (df.nullBit >= 0) detail::setBit(dst.fields(), out, df.nullBit, false);
      return;
    }
    if (fieldIsBlank(rec, si)) {
      dst.putBlank(out, di);
      return;
    }
    if (dMemo) {
      ByteString text = textFor(rec, si, sf, 0xFFFFFFFFu, false);
      if (!text.empty()) dst.putMemo(out, di, text);
      return;
    }
    switch (df.type) {
      case 'C':
      case 'V':
      case 'Q': {
        if (strict) {
          ByteString whole = textFor(rec, si, sf, 0xFFFFFFFFu, false);
          while (!whole.empty() && whole.back() == ' ') whole.pop_back();
          if (whole.size() > df.length && sf.type == 'D') whole = textFor(rec, si, sf, df.length, true);
          if (whole.empty() || whole.size() > df.length) refuseValue(df, fieldText(rec, si));
          dst.putString(out, di, whole);
          return;
        }
        ByteString text = textFor(rec, si, sf, df.length, true);
        if (losses && (sf.type == 'C' || sf.type == 'V' || sf.type == 'Q')) {
          ByteString whole = fieldText(rec, si);
          while (!whole.empty() && whole.back() == ' ') whole.pop_back();
          if (whole.size() > df.length) ++losses->cut;
        } else if (losses && text.empty()) {
          ++losses->blanked;
        }
        if (text.empty()) {
          dst.putBlank(out, di);
        } else {
          dst.putString(out, di, text);
        }
        return;
      }
      case 'N':
      case 'F':
      case 'I':
      case 'Y':
      case 'B': {
        ByteString num;
        bool ok;
        if (isNumericType(sf.type)) {
          num = fieldText(rec, si);
          ok = !num.empty();
        } else if (sf.type == 'C' || sf.type == 'V') {
          ok = numberText(fieldText(rec, si), num);
        } else {
          ok = false;
        }
        if (!ok) break;
        if (strict && !detail::numberIsExact(df, num)) refuseValue(df, num);
        if (df.type == 'I') {
          double v = 0;
          if (!detail::parseNumber(num, v)) break;
          double r = std::round(v);
          if (r < -2147483648.0 || r > 2147483647.0) break;
          dst.putInt(out, di, int64_t(r));
        } else if (df.type == 'Y' || df.type == 'B') {
          double v = 0;
          if (!detail::parseNumber(num, v)) break;
          dst.putDouble(out, di, v);
        } else if (!strict) {
          // Fewer decimals than the old field had: the values are rounded
          // to them, as the new structure asks (a field only writes what
          // it holds exactly).
          char buf[64];
          if (detail::formatNumber(num, sizeof buf, df.decimals, buf)) num = trimBoth(ByteView(buf, sizeof buf));
          dst.putString(out, di, num);
        } else {
          dst.putString(out, di, num);
        }
        return;
      }
      case 'D': {
        int32_t j = 0;
        if (sf.type == 'T') j = fieldDate(rec, si);
        if (sf.type == 'C' || sf.type == 'V') j = dateFromText(fieldText(rec, si));
        if (j == 0) break;
        dst.putDate(out, di, j);
        return;
      }
      case 'T': {
        if (sf.type == 'D') {
          dst.putDateTime(out, di, fieldDate(rec, si), 0);
          return;
        }
        if (sf.type == 'C' || sf.type == 'V') {
          ByteString t = trimBoth(fieldText(rec, si));
          if (int32_t j = dateFromText(t)) {
            dst.putDateTime(out, di, j, 0);
          } else {
            dst.putString(out, di, t);  // "YYYYMMDDhhmmss"; anything else fails below
          }
          return;
        }
        break;
      }
      case 'L': {
        if (sf.type != 'C' && sf.type != 'V') break;
        ByteString t = trimBoth(fieldText(rec, si));
        if (t.empty()) break;
        char c = t[0];
        if (c == 'T' || c == 't' || c == 'Y' || c == 'y') {
          dst.putBool(out, di, true);
          return;
        }
        if (c == 'F' || c == 'f' || c == 'N' || c == 'n') {
          dst.putBool(out, di, false);
          return;
        }
        break;
      }
      default: break;
    }
  } catch (const EngineError& e) {
    if (e.code() != ErrFieldValue || strict) throw;
  }
  // Only values that were there and could not be carried over end here.
  if (strict) refuseValue(df, fieldText(rec, si));
  if (losses) ++losses->blanked;
  dst.putBlank(out, di);
}

// ---- rewriting an open table ---------------------------------------------

// Builds a packed (or, with zapAll, empty) copy of the table's files in tmp.
std::vector<Replacement> buildPacked(Table& t, const TempFolder& tmp, bool zapAll) {
  t.flush();
  const TableHeader& h = t.header();
  const FieldList& fields = t.fields();
  const uint32_t recLen = t.recordLength();
  const uint32_t count = t.recordCount();
  std::vector<size_t> memoFields;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].isMemo()) memoFields.push_back(i);
  }
  if (!zapAll) requireMemoReadable(t, "Упаковка");

  std::vector<Replacement> out;
  std::unique_ptr<MemoFile> memo;
  std::string memoTemp;
  if (!t.memoPath().empty() && (t.hasMemoFile() || zapAll)) {
    memoTemp = tmp.file(baseOf(t.memoPath()));
    fileio::checkpoint(fileio::IoOp::Open);
    const MemoKind kind = memoKindOf(t);
    MemoFile::create(memoTemp, kind, t.hasMemoFile() ? t.memoBlockSize() : 0);
    memo = std::make_unique<MemoFile>();
    memo->open(memoTemp, kind, false);
  }

  std::string header = readHeaderBytes(t);
  const std::string dbfTemp = tmp.file(baseOf(t.path()));
  fileio::AtomicFile dbf(dbfTemp);
  dbf.write(header);
  uint32_t kept = 0;
  if (!zapAll && count > 0) {
    int fd = io::openFile(t.path(), O_RDONLY | O_CLOEXEC);
    try {
      // Records are read in large runs straight from the file: a pack of a
      // million records is one pass over the data, not a million calls.
      const uint32_t perChunk = std::max<uint32_t>(1, (4u << 20) / std::max<uint32_t>(recLen, 1));
      std::vector<uint8_t> chunk(size_t(perChunk) * recLen);
      std::unordered_map<uint32_t, uint32_t> moved;  // old memo block -> new block
      for (uint32_t first = 1; first <= count; first += perChunk) {
        const uint32_t n = std::min(perChunk, count - first + 1);
        const size_t bytes = size_t(n) * recLen;
        fileio::checkpoint(fileio::IoOp::Write);
        if (io::preadFull(fd, chunk.data(), bytes, h.headerLength + uint64_t(first - 1) * recLen) != bytes) {
          throw EngineError(ErrCorrupt, "Таблица «" + t.path() + "» короче, чем сказано в её заголовке.");
        }
        size_t runStart = 0, runLen = 0;  // live records written in one piece
        for (uint32_t k = 0; k < n; ++k) {
          uint8_t* rec = chunk.data() + size_t(k) * recLen;
          if (rec[0] == '*') {
            if (runLen) dbf.write(chunk.data() + runStart, runLen);
            runLen = 0;
            runStart = size_t(k + 1) * recLen;
            continue;
          }
          for (size_t i : memoFields) {
            const uint32_t block = detail::memoBlock(fields[i], rec);
            if (block == 0) continue;
            if (!memo) throw EngineError(ErrMemo, "Упаковка невозможна: у таблицы «" + t.path() + "» нет файла примечаний.");
            auto it = moved.find(block);
            uint32_t nb;
            if (it != moved.end()) {
              nb = it->second;
            } else {
              fileio::checkpoint(fileio::IoOp::Write);
              ByteString value = t.readMemo(rec, i);
              nb = memo->write(value, memoTypeOf(fields[i]));
              moved.emplace(block, nb);
            }
            detail::putMemoBlock(fields[i], rec, nb);
          }
          runLen += recLen;
          ++kept;
        }
        if (runLen) dbf.write(chunk.data() + runStart, runLen);
      }
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
  }
  const uint8_t eof = 0x1A;
  dbf.write(&eof, 1);
  uint8_t head[8];
  std::memcpy(head, header.data(), 8);
  io::todayBytes(head + 1, t.kind() == TableKind::VFP);
  io::putLe32(head + 4, kept);
  dbf.writeAt(0, head, 8);
  dbf.commit();  // inside the temporary folder; the table is not touched yet
  out.push_back({dbfTemp, t.path()});
  if (memo) {
    memo->flush();
    memo->close();
    out.push_back({memoTemp, t.memoPath()});
  }
  return out;
}

bool plainFieldName(ByteView name) {
  if (name.empty() || name.size() > 10 || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

bool sameFieldName(ByteView a, ByteView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 32);
    if (y >= 'a' && y <= 'z') y = char(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Writes names into the field descriptors of a table file just created
// (descriptor i at 32 + 32 * i, an 11-byte zero-padded name).
void putStoredNames(const std::string& path, const std::vector<std::pair<size_t, ByteString>>& names) {
  const std::string bytes = fileio::readFile(path);
  fileio::AtomicFile out(path);
  out.write(bytes);
  for (const auto& [i, name] : names) {
    const size_t at = 32 + 32 * i;
    if (at + 11 > bytes.size() || name.size() > 10) {
      throw EngineError(ErrField, "Имя поля «" + std::string(name) + "» длиннее 10 символов.");
    }
    char stored[11] = {};
    std::memcpy(stored, name.data(), name.size());
    out.writeAt(at, stored, sizeof stored);
  }
  out.commit();
}

struct Restructured {
  std::vector<Replacement> files;
  bool hadMemo = false;
};

Restructured buildRestructured(Table& t, const TempFolder& tmp, const RestructurePlan& plan,
                               RestructureLosses* losses = nullptr) {
  t.flush();
  requireMemoReadable(t, "Изменение структуры");
  const std::string newPath = tmp.file(baseOf(t.path()));
  fileio::checkpoint(fileio::IoOp::Open);
  // Old programs wrote field names the create call refuses (Cyrillic ones,
  // say). A field keeps its stored name byte for byte: it is created under a
  // stand-in and its descriptor gets the stored name back.
  FieldList createFields = plan.fields;
  std::vector<std::pair<size_t, ByteString>> storedNames;
  for (size_t i = 0; i < createFields.size(); ++i) {
    if (plainFieldName(createFields[i].name)) continue;
    storedNames.emplace_back(i, createFields[i].name);
    for (int n = 1;; ++n) {
      ByteString standIn = "ZZ" + std::to_string(i) + "_" + std::to_string(n);
      bool clash = false;
      for (const FieldDef& f : createFields) clash = clash || sameFieldName(f.name, standIn);
      if (!clash) {
        createFields[i].name = standIn;
        break;
      }
    }
  }
  Table::create(newPath, t.kind(), createFields, t.charType(), t.hasMemoFile() ? t.memoBlockSize() : 0);
  if (!storedNames.empty()) putStoredNames(newPath, storedNames);
  std::unique_ptr<Table> nt = Table::open(newPath, {t.kind(), t.charType(), true, false});
  std::vector<size_t> target(plan.fields.size());
  bool autoInc = false;
  for (size_t i = 0; i < plan.fields.size(); ++i) {
    target[i] = nt->fieldIndexOrThrow(plan.fields[i].name);
    autoInc = autoInc || (plan.sourceOf[i] >= 0 && (nt->fields()[target[i]].flags & 0x08));
  }
  std::vector<uint8_t> src(t.recordLength());
  const ByteString blank = nt->blankRecord();
  ByteString out;
  for (uint32_t recno = 1; recno <= t.recordCount(); ++recno) {
    fileio::checkpoint(fileio::IoOp::Write);
    t.readRecord(recno, src.data());
    BufferRecord rec(t, src.data(), recno);
    out = blank;
    uint8_t* o = reinterpret_cast<uint8_t*>(out.data());
    o[0] = src[0] == '*' ? '*' : ' ';
    for (size_t i = 0; i < plan.fields.size(); ++i) {
      if (plan.sourceOf[i] >= 0) convertField(t, rec, size_t(plan.sourceOf[i]), *nt, o, target[i], losses);
    }
    uint32_t n = nt->appendRecord(o);
    // Appending numbers autoincrement fields anew; kept ones keep their values.
    if (autoInc) nt->writeRecord(n, o);
  }
  nt->flush();
  const std::string newMemo = nt->memoPath();
  nt->close();
  carryHeader(t, newPath, true);

  Restructured r;
  r.files.push_back({newPath, t.path()});
  if (!newMemo.empty()) {
    // The memo file keeps the name it had (its case may differ from the
    // table's), so no second memo file appears beside the table.
    const std::string& oldMemo = t.memoPath();
    const bool sameKind = !oldMemo.empty() && lower(extensionOf(oldMemo)) == lower(extensionOf(newMemo));
    r.files.push_back({newMemo, sameKind ? oldMemo : io::siblingPath(t.path(), lower(extensionOf(newMemo)).c_str())});
  }
  r.hadMemo = !t.memoPath().empty() && fileio::fileExists(t.memoPath());
  return r;
}

// A second name for the old file under backup, through a file beside it so
// an older backup is replaced whole.
void keepBackup(const std::string& path, const std::string& backup) {
  std::string near = fileio::reserveTempPath(backup);
  ::unlink(near.c_str());
  if (::link(path.c_str(), near.c_str()) != 0) {
    fileio::copyFile(path, near);
  }
  if (::rename(near.c_str(), backup.c_str()) != 0) {
    int err = errno;
    ::unlink(near.c_str());
    fileio::throwIo("Не удалось сохранить резервную копию", backup, err);
  }
}

// Puts a restructured table in place: the old table and memo file are kept
// as backups, then the new files go into place as one group (`renaming` is
// set as they start to); a memo file no field refers to any more goes (its
// copy stays in the backup).
void commitRestructured(const std::string& path, const std::string& oldMemo, bool hadMemo,
                        const std::vector<Replacement>& files, bool* renaming = nullptr) {
  keepBackup(path, restructureBackupPath(path));
  if (hadMemo) keepBackup(oldMemo, restructureBackupPath(oldMemo));
  if (renaming) *renaming = true;
  commitFromTemp(files);
  const bool memoReplaced =
      std::any_of(files.begin(), files.end(), [&](const Replacement& f) { return f.finalPath == oldMemo; });
  if (hadMemo && !memoReplaced) ::unlink(oldMemo.c_str());
}

// A restructure replaces the table's files and the backups of the old ones.
void requireRestructurable(const Table& t, const std::vector<std::string>& indexFiles) {
  requireReplaceable(t, true, indexFiles);
  fileio::requireWritable(restructureBackupPath(t.path()));
  if (!t.memoPath().empty()) fileio::requireWritable(restructureBackupPath(t.memoPath()));
}

void rewritePacked(std::unique_ptr<Table>& table, const std::vector<RecordObserver*>& observers, const char* what,
                   bool zapAll) {
  requireExclusive(*table, what);
  requireReplaceable(*table, true, {});
  TempFolder tmp(table->path());
  std::vector<Replacement> files = buildPacked(*table, tmp, zapAll);
  closeCommitReopen(table, observers, [&] { commitFromTemp(files); });
}

std::unique_ptr<Table> openForRewrite(const std::string& path, OpenOptions options) {
  options.readOnly = false;
  return openExclusive(path, options);
}

}  // namespace

void createTableFromText(const std::string& path, TableKind kind, ByteView text, CharType charType,
                         uint32_t memoBlockSize) {
  Table::create(path, kind, fieldsFromCreateText(text, kind, charType), charType, memoBlockSize);
}

std::string restructureBackupPath(const std::string& path) { return path + ".bak"; }

std::string droppedIndexPath(const std::string& indexPath) { return indexPath + ".bak"; }

void pack(std::unique_ptr<Table>& table, const std::vector<RecordObserver*>& observers) {
  rewritePacked(table, observers, "Упаковка", false);
}

void zap(std::unique_ptr<Table>& table, const std::vector<RecordObserver*>& observers) {
  rewritePacked(table, observers, "Удаление всех записей", true);
}

void restructure(std::unique_ptr<Table>& table, ByteView addText, ByteView deleteText, ByteView changeText,
                 const std::vector<RecordObserver*>& observers) {
  requireExclusive(*table, "Изменение структуры");
  restructure(table, planRestructure(table->fields(), table->kind(), addText, deleteText, changeText, table->charType()), observers);
}

void restructure(std::unique_ptr<Table>& table, const RestructurePlan& plan,
                 const std::vector<RecordObserver*>& observers) {
  requireExclusive(*table, "Изменение структуры");
  requireRestructurable(*table, {});
  TempFolder tmp(table->path());
  Restructured r = buildRestructured(*table, tmp, plan);
  const std::string path = table->path();
  const std::string oldMemo = table->memoPath();
  closeCommitReopen(table, observers, [&] { commitRestructured(path, oldMemo, r.hadMemo, r.files); });
}

void packTable(const std::string& path, const OpenOptions& options, const std::vector<std::string>& indexFiles) {
  std::unique_ptr<Table> t = openForRewrite(path, options);
  requireReplaceable(*t, true, indexFiles);
  requireExclusive(*t, "Упаковка");
  rewriteWithIndexes(t, indexFiles, "Таблица упакована",
                     [&](const TempFolder& tmp) { return buildPacked(*t, tmp, false); });
  t->close();
}

void zapTable(const std::string& path, const OpenOptions& options, const std::vector<std::string>& indexFiles) {
  std::unique_ptr<Table> t = openForRewrite(path, options);
  requireReplaceable(*t, true, indexFiles);
  requireExclusive(*t, "Удаление всех записей");
  rewriteWithIndexes(t, indexFiles, "Все записи удалены",
                     [&](const TempFolder& tmp) { return buildPacked(*t, tmp, true); });
  t->close();
}

void restructureTable(const std::string& path, ByteView addText, ByteView deleteText, ByteView changeText,
                      const OpenOptions& options, const std::vector<std::string>& indexFiles) {
  std::unique_ptr<Table> t = openForRewrite(path, options);
  RestructurePlan plan = planRestructure(t->fields(), t->kind(), addText, deleteText, changeText, t->charType());
  restructureChecked(t, plan, indexFiles, false);
  t->close();
}

namespace {

// A tag whose key or FOR expression names something the new fields lack, or
// whose key changes its type, cannot be rebuilt after the rewrite.
// Whether the key keeps its kind and width on the new fields (a compile
// failure counts as a change; it is reported as a conflict apart).
bool keyChanges(const TagInfo& info, const FieldList& oldFields, const FieldList& newFields, CharType charType) {
  try {
    Expression a = Expression::compile(info.expression, oldFields, charType);
    Expression b = Expression::compile(info.expression, newFields, charType);
    return a.type() != b.type() || a.length() != b.length() || a.decimals() != b.decimals();
  } catch (const EngineError&) {
    return true;
  }
}

void checkTag(const IndexFile& file, IndexTag& tag, const FieldList& oldFields, const RestructurePlan& plan,
              CharType charType, std::vector<TagConflict>& out) {
  const TagInfo& info = tag.info();
  TagConflict c{file.path(), info.name, info.expression, {}, info.condition, false, file.format() != IndexFormat::CDX};
  try {
    Expression key = Expression::compile(info.expression, plan.fields, charType);
    const char keyType = key.type() == ExprType::Character ? 'C'
                         : key.type() == ExprType::Numeric ? 'N'
                         : key.type() == ExprType::Date    ? 'D'
                                                           : 'L';
    // Visual FoxPro keys of binary numbers and datetimes report other letters;
    // only the plain xBase key kinds are compared.
    const bool plainKey = info.keyType == 'C' || info.keyType == 'N' || info.keyType == 'D' || info.keyType == 'L';
    if (plainKey && keyType != info.keyType) {
      c.reason = "ключ индекса меняет тип";
      out.push_back(std::move(c));
      return;
    }
    if (!info.condition.empty()) {
      try {
        Expression::compile(info.condition, plan.fields, charType);
      } catch (const EngineError& e) {
        c.inCondition = true;
        c.reason = e.text();
        out.push_back(std::move(c));
        return;
      }
    }
    // NTX files and CDX tags whose key changes width are written anew after
    // the rewrite; an IDX file cannot be, so it stands in the way.
    if (file.format() == IndexFormat::IDX && keyChanges(info, oldFields, plan.fields, charType)) {
      c.reason = "ключ индекса меняет длину";
      out.push_back(std::move(c));
    }
  } catch (const EngineError& e) {
    c.reason = e.text();
    out.push_back(std::move(c));
  }
}

// Opens what the rebuild after a rewrite would open: the structural index and
// the named files. A file that does not open now is not rebuilt later either.
std::unique_ptr<IndexSet> openRebuildSet(Table& t, const std::vector<std::string>& indexFiles) {
  std::unique_ptr<IndexSet> set;
  try {
    set = openStructuralIndex(t);
  } catch (const EngineError&) {
    set.reset();
  }
  if (!set) set = std::make_unique<IndexSet>(t);
  for (const std::string& f : indexFiles) {
    try {
      if (!set->findFile(f)) set->open(f);
    } catch (const EngineError&) {
    }
  }
  return set;
}

bool planChangesValues(const Table& t, const RestructurePlan& plan) {
  for (size_t i = 0; i < plan.fields.size(); ++i) {
    if (plan.sourceOf[i] < 0) continue;
    const FieldDef& o = t.fields()[size_t(plan.sourceOf[i])];
    const FieldDef& n = plan.fields[i];
    if (o.type != n.type || o.length != n.length || o.decimals != n.decimals) return true;
  }
  return false;
}

std::string conflictText(const std::vector<TagConflict>& conflicts) {
  std::string text = "Структура не изменена: ";
  text += conflicts.size() == 1 ? "индекс " : "индексы ";
  for (size_t i = 0; i < conflicts.size(); ++i) {
    if (i) text += ", ";
    text += conflicts[i].tag + " (" + std::string(conflicts[i].brokenPart()) + ")";
  }
  text += conflicts.size() == 1 ? " не подходит" : " не подходят";
  text += " к новому списку полей.";
  return text;
}

}  // namespace

std::vector<TagConflict> checkRestructureTags(Table& table, const RestructurePlan& plan,
                                              const std::vector<std::string>& indexFiles) {
  std::vector<TagConflict> out;
  std::unique_ptr<IndexSet> set = openRebuildSet(table, indexFiles);
  for (TagRef ref : set->tags()) checkTag(*ref.file, *ref.tag, table.fields(), plan, table.charType(), out);
  return out;
}

RestructureLosses restructureLosses(Table& table, const RestructurePlan& plan) {
  RestructureLosses losses;
  if (!planChangesValues(table, plan)) return losses;
  // The very conversion the rewrite does, into a folder thrown away after.
  TempFolder tmp(table.path());
  try {
    buildRestructured(table, tmp, plan, &losses);
  } catch (const EngineError& e) {
    throw EngineError(e.code(), unchangedText(tmp.shown(e.text())));
  }
  return losses;
}

RestructureCheck checkRestructure(const std::string& path, const std::vector<FinalField>& fields,
                                  const OpenOptions& options, const std::vector<std::string>& indexFiles) {
  OpenOptions o = options;
  o.readOnly = true;
  std::unique_ptr<Table> t = Table::open(path, o);
  RestructureCheck c;
  c.plan = planFinalFields(t->fields(), t->kind(), fields, t->charType());
  c.conflicts = checkRestructureTags(*t, c.plan, indexFiles);
  c.losses = restructureLosses(*t, c.plan);
  return c;
}

std::vector<std::string> restructureChecked(std::unique_ptr<Table>& t, const RestructurePlan& plan,
                                            const std::vector<std::string>& indexFiles, bool dropConflictingTags) {
  requireRestructurable(*t, indexFiles);
  requireExclusive(*t, "Изменение структуры");
  std::vector<std::string> kept = indexFiles;
  std::vector<TagConflict> conflicts = checkRestructureTags(*t, plan, indexFiles);
  if (!conflicts.empty() && !dropConflictingTags) throw EngineError(ErrIndex, conflictText(conflicts));
  for (const TagConflict& c : conflicts) {
    if (c.wholeFile) fileio::requireWritable(droppedIndexPath(c.file));
  }
  // Tags written anew on the new records: their key changes width, and the
  // files keep the old key size.
  struct Rewritten {
    std::string file;
    IndexFormat format;
    TagInfo info;
  };
  std::vector<Rewritten> rewritten;
  std::vector<std::string> droppedFiles;  // NTX and IDX files no longer kept
  const std::string path = t->path();
  const std::string oldMemo = t->memoPath();
  const OpenOptions options = reopenOptions(*t);
  std::string warning;
  {
    // The indexes are changed and rebuilt on copies beside them and go into
    // place with the new table, so a failure anywhere leaves every file,
    // every tag of the structural index included, as it was.
    TempFolder tmp(path);
    IndexStage stage;
    bool committing = false;
    try {
      stage.stage(*t, indexFiles);
      {
        std::unique_ptr<IndexSet> set = stage.open(*t);
        // Tags of compound files leave their file; a single-index file is no
        // longer kept current (it leaves its name once the new table is in place).
        for (const TagConflict& c : conflicts) {
          const std::string staged = stage.stageOf(c.file);
          IndexFile* f = staged.empty() ? nullptr : set->findFile(staged);
          if (f && f->format() == IndexFormat::CDX) {
            if (f->findTag(c.tag)) set->deleteCdxTag(staged, c.tag);
          } else {
            kept.erase(std::remove(kept.begin(), kept.end(), c.file), kept.end());
            if (std::find(droppedFiles.begin(), droppedFiles.end(), c.file) == droppedFiles.end()) droppedFiles.push_back(c.file);
          }
        }
        for (const std::string& f : droppedFiles) {
          if (set->findFile(stage.stageOf(f))) set->close(stage.stageOf(f));
          stage.drop(f);
        }
        for (TagRef ref : set->tags()) {
          const TagInfo& info = ref.tag->info();
          if (!keyChanges(info, t->fields(), plan.fields, t->charType())) continue;
          rewritten.push_back({ref.file->path(), ref.file->format(), info});
        }
        for (const Rewritten& r : rewritten) {
          if (r.format == IndexFormat::CDX) set->deleteCdxTag(r.file, r.info.name);
        }
      }
      Restructured r = buildRestructured(*t, tmp, plan);
      const std::string built = r.files.at(0).tempPath;
      if (stage.structuralLost()) clearStructuralFlag(built);
      {
        std::vector<std::string> fresh;  // staged NTX files written anew rather than rebuilt
        for (const Rewritten& w : rewritten)
          if (w.format == IndexFormat::NTX) fresh.push_back(w.file);
        std::unique_ptr<Table> nt = Table::open(built, options);
        std::unique_ptr<IndexSet> set = stage.open(*nt, fresh);
        set->reindex();
        for (const Rewritten& w : rewritten) {
          if (w.format == IndexFormat::NTX) {
            set->createNtx(w.file, w.info.expression, w.info.condition, w.info.unique, w.info.descending);
          } else {
            set->createCdxTag(w.file, w.info.name, w.info.expression, w.info.condition, w.info.unique, w.info.descending);
          }
        }
        set.reset();
        nt->close();
      }
      std::vector<Replacement> files = r.files;
      for (const Replacement& x : stage.replacements()) files.push_back(x);
      closeCommitReopen(t, {}, [&] { commitRestructured(path, oldMemo, r.hadMemo, files, &committing); });
    } catch (const EngineError& e) {
      if (committing) throw;
      throw EngineError(e.code(), unchangedText(stage.shown(tmp.shown(e.text()))));
    }
    warning = stage.setAsideUnopened("Структура таблицы изменена");
  }
  // A dropped single-index file still holds the keys of the old records:
  // another program opening it with the table would seek and order by them.
  // It leaves its name (kept as .bak for whoever wants to look at it).
  std::string notMoved;
  for (const std::string& f : droppedFiles) {
    if (::rename(f.c_str(), droppedIndexPath(f).c_str()) != 0 && errno != ENOENT) {
      const int err = errno;
      if (::unlink(f.c_str()) != 0 && errno != ENOENT) {
        notMoved += (notMoved.empty() ? "«" : ", «") + f + "» (" + fileio::systemText(err) + ")";
      }
    }
  }
  if (!notMoved.empty()) {
    const std::string what = "устаревший индекс не удалось ни переименовать, ни удалить: " + notMoved +
                             ". Удалите его: его ключи не соответствуют записям.";
    warning = warning.empty() ? "Структура таблицы изменена, но " + what : warning + " Кроме того, " + what;
  }
  if (!warning.empty()) throw AfterCommitError(ErrIndex, warning);
  return kept;
}

std::vector<std::string> restructureTable(const std::string& path, const std::vector<FinalField>& fields,
                                          const OpenOptions& options, const std::vector<std::string>& indexFiles,
                                          bool dropConflictingTags) {
  std::unique_ptr<Table> t = openForRewrite(path, options);
  RestructurePlan plan = planFinalFields(t->fields(), t->kind(), fields, t->charType());
  std::vector<std::string> kept = restructureChecked(t, plan, indexFiles, dropConflictingTags);
  t->close();
  return kept;
}

void copyTable(const std::string& from, const std::string& to, bool withIndexes) {
  std::string memo;
  {
    OpenOptions o;
    o.readOnly = true;
    std::unique_ptr<Table> t = Table::open(from, o);
    memo = t->memoPath();
    if (!memo.empty() && !fileio::fileExists(memo)) memo.clear();
  }
  if (fileio::sameFile(from, to) || from == to) {
    throw EngineError(ErrState, "Нельзя скопировать таблицу «" + from + "» саму в себя.");
  }
  std::vector<std::pair<std::string, std::string>> pairs = {{from, to}};
  if (!memo.empty()) pairs.push_back({memo, io::siblingPath(to, lower(extensionOf(memo)).c_str())});
  if (withIndexes) {
    for (const char* ext : {".cdx", ".CDX"}) {
      std::string cdx = io::siblingPath(from, "").append(ext);
      if (fileio::fileExists(cdx)) {
        pairs.push_back({cdx, io::siblingPath(to, ".cdx")});
        break;
      }
    }
  }
  for (const auto& p : pairs) {
    if (fileio::sameFile(p.first, p.second)) {
      throw EngineError(ErrState, "Нельзя скопировать файл «" + p.first + "» сам в себя.");
    }
  }
  for (const auto& p : pairs) fileio::requireWritable(p.second);
  // Copied a piece at a time (a table may be larger than the memory) and
  // renamed into place together.
  std::vector<std::unique_ptr<fileio::AtomicFile>> copies;
  std::vector<fileio::AtomicFile*> group;
  for (const auto& p : pairs) {
    copies.push_back(std::make_unique<fileio::AtomicFile>(p.second));
    fileio::appendFile(p.first, *copies.back());
    group.push_back(copies.back().get());
  }
  fileio::commitGroup(group);
}

namespace {

void checkNotSource(const Table& source, const std::string& to) {
  const std::string memoTo = source.memoPath().empty() ? std::string()
                                                       : io::siblingPath(to, lower(extensionOf(source.memoPath())).c_str());
  if (to == source.path() || fileio::sameFile(to, source.path()) || (!memoTo.empty() && fileio::sameFile(memoTo, source.memoPath()))) {
    throw EngineError(ErrState, "Нельзя записать таблицу «" + source.path() + "» поверх неё самой.");
  }
}

// The files named like a table that a new table at `to` replaces (its memo
// file) or, for Save As, removes (its structural index too).
const char* const kCompanions[] = {".fpt", ".FPT", ".dbt", ".DBT", ".cdx", ".CDX"};
constexpr size_t kMemoCompanions = 4;

// A table written over another refuses, before anything is written, when
// this user may not write the old table or a companion it would replace.
void requireTargetWritable(const std::string& to, bool withIndex) {
  fileio::requireWritable(to);
  const std::string stem = io::siblingPath(to, "");
  for (size_t i = 0; i < (withIndex ? std::size(kCompanions) : kMemoCompanions); ++i) {
    fileio::requireWritable(stem + kCompanions[i]);
  }
}

FieldList visibleFieldsOf(const Table& t) {
  FieldList out;
  for (size_t i : t.visibleFields()) out.push_back(t.fields()[i]);
  return out;
}

// Builds the new table in tmp under the final base name and returns what is
// to be moved into place.
std::vector<Replacement> filesOf(const std::string& built, const std::string& to) {
  std::vector<Replacement> files = {{built, to}};
  OpenOptions o;
  o.readOnly = true;
  std::unique_ptr<Table> t = Table::open(built, o);
  std::string memo = t->memoPath();
  t->close();
  if (!memo.empty() && fileio::fileExists(memo)) {
    files.push_back({memo, io::siblingPath(to, lower(extensionOf(memo)).c_str())});
  }
  return files;
}

}  // namespace

void copyStructure(const Table& source, const std::string& to) {
  checkNotSource(source, to);
  requireTargetWritable(to, false);
  TempFolder tmp(to);
  const std::string built = tmp.file(baseOf(to));
  Table::create(built, source.kind(), visibleFieldsOf(source), source.charType(),
                source.hasMemoFile() ? source.memoBlockSize() : 0, Table::FieldNames::AsTheyAre);
  carryHeader(source, built, false);
  commitFromTemp(filesOf(built, to));
}

uint32_t copyContents(const Table& source, Table& target, const RecordFilter& filter) {
  const FieldList& tf = target.fields();
  std::vector<std::pair<size_t, size_t>> map;  // target field, source field
  for (size_t i : target.visibleFields()) {
    int s = source.fieldIndex(tf[i].name);
    if (s >= 0 && !source.fields()[size_t(s)].isSystem()) map.push_back({i, size_t(s)});
  }
  bool autoInc = false;
  for (auto [ti, si] : map) autoInc = autoInc || (tf[ti].flags & 0x08);
  if (&source == &target || fileio::sameFile(source.path(), target.path())) {
    throw EngineError(ErrState, "Нельзя добавлять записи таблицы «" + source.path() + "» в неё саму.");
  }
  std::vector<uint8_t> src(source.recordLength());
  const ByteString blank = target.blankRecord();
  ByteString out;
  uint32_t copied = 0;
  const uint32_t count = source.recordCount();
  for (uint32_t recno = 1; recno <= count; ++recno) {
    fileio::checkpoint(fileio::IoOp::Write);
    source.readRecord(recno, src.data());
    BufferRecord rec(source, src.data(), recno);
    if (filter && !filter(rec)) continue;
    out = blank;
    uint8_t* o = reinterpret_cast<uint8_t*>(out.data());
    o[0] = src[0] == '*' ? '*' : ' ';
    for (auto [ti, si] : map) convertField(source, rec, si, target, o, ti);
    uint32_t n = target.appendRecord(o);
    if (autoInc) target.writeRecord(n, o);
    ++copied;
  }
  target.flush();
  return copied;
}

uint32_t saveAs(const Table& source, const std::string& to, const RecordFilter& filter) {
  checkNotSource(source, to);
  requireTargetWritable(to, true);
  TempFolder tmp(to);
  const std::string built = tmp.file(baseOf(to));
  uint32_t copied = 0;
  std::vector<Replacement> files;
  try {
    Table::create(built, source.kind(), visibleFieldsOf(source), source.charType(),
                  source.hasMemoFile() ? source.memoBlockSize() : 0, Table::FieldNames::AsTheyAre);
    {
      std::unique_ptr<Table> target = Table::open(built, {source.kind(), source.charType(), true, false});
      copied = copyContents(source, *target, filter);
      target->close();
    }
    carryHeader(source, built, false);
    files = filesOf(built, to);
    commitFromTemp(files);
  } catch (const EngineError& e) {
    // The files being built are named as the ones the user asked for.
    throw EngineError(e.code(), tmp.shown(e.text()));
  }
  // A table saved over another one must not stay paired with the old one's
  // structural index or memo file: another program would open them with it.
  const std::string stem = io::siblingPath(to, "");
  for (const char* ext : kCompanions) {
    const std::string companion = stem + ext;
    const bool written = std::any_of(files.begin(), files.end(), [&](const Replacement& r) { return r.finalPath == companion; });
    if (!written && companion != to) ::unlink(companion.c_str());
  }
  return copied;
}

uint32_t appendByPosition(const Table& source, Table& target, const std::vector<uint32_t>& recnos,
                          const AppendProgress& progress) {
  if (&source == &target || fileio::sameFile(source.path(), target.path())) {
    throw EngineError(ErrState, "Нельзя добавлять записи таблицы «" + source.path() + "» в неё саму.");
  }
  const std::vector<size_t> sv = source.visibleFields(), tv = target.visibleFields();
  std::vector<std::pair<size_t, size_t>> map;  // target field, source field
  for (size_t k = 0; k < sv.size() && k < tv.size(); ++k) map.push_back({tv[k], sv[k]});
  bool autoInc = false, memo = false;
  for (auto [ti, si] : map) {
    autoInc = autoInc || (target.fields()[ti].flags & 0x08);
    memo = memo || target.fields()[ti].isMemo();
  }
  std::vector<uint8_t> src(source.recordLength());
  const ByteString blank = target.blankRecord();
  ByteString out;
  uint32_t done = 0;
  // One run for all the records: in shared use one lock and records written
  // in batches; either way, when none of them stays, the header the run
  // found (its date, the next autoincrement values) comes back.
  const bool run = target.beginAppendRun();
  target.expectAppends(recnos.size());
  auto finish = [&] {
    std::exception_ptr err;
    try {
      target.flush();
    } catch (...) {
      err = std::current_exception();
    }
    if (run) {
      try {
        target.endAppendRun();
      } catch (...) {
        if (!err) err = std::current_exception();
      }
    }
    if (err) std::rethrow_exception(err);
  };
  try {
    for (uint32_t recno : recnos) {
      if (progress && !progress(done)) break;
      source.readRecord(recno, src.data());
      BufferRecord rec(source, src.data(), recno);
      out = blank;
      uint8_t* o = reinterpret_cast<uint8_t*>(out.data());
      o[0] = src[0] == '*' ? '*' : ' ';
      // The memo values of a record that is not appended belong to none:
      // their space goes back.
      const Table::MemoEnd memoEnd = memo ? target.memoEnd() : Table::MemoEnd{};
      bool appended = false;
      try {
        for (auto [ti, si] : map) {
          try {
            convertField(source, rec, si, target, o, ti, nullptr, true);
          } catch (const EngineError& e) {
            throw FieldWriteError(e.code(), e.text(), si, ti);
          }
        }
        // A record that cannot be written (a full disk, an index that cannot
        // take its key) is not appended, and neither its keys: the records
        // before it stay, each with its keys.
        uint32_t n = target.appendRecord(o);
        appended = true;
        if (autoInc) target.writeRecord(n, o);
      } catch (...) {
        if (!appended) target.giveBackMemo(memoEnd);
        throw;
      }
      ++done;
    }
  } catch (const std::exception& first) {
    std::exception_ptr error = std::current_exception();
    // A memo file that could not take a value (a full disk) is what stopped
    // the run, and what keeps the buffered records out as well.
    const auto* field = dynamic_cast<const FieldWriteError*>(&first);
    const bool diskFirst = field && field->code() != ErrFieldValue;
    try {
      finish();
    } catch (...) {
      // Otherwise the buffered records that could not be written and were
      // dropped, not the value that stopped the run, are what must be told.
      if (!diskFirst) error = std::current_exception();
    }
    std::rethrow_exception(error);
  } catch (...) {
    try {
      finish();
    } catch (...) {
    }
    throw;
  }
  finish();
  if (progress) progress(done);
  return done;
}

}  // namespace dbf

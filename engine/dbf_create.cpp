// Creating a new table file (and its memo file) from a field list.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/casemap.h"
#include "engine/dbf_io.h"
#include "engine/fileio.h"
#include "engine/memo_file.h"
#include "engine/table.h"

namespace dbf {

namespace {

[[noreturn]] void fieldError(const std::string& text) { throw EngineError(ErrField, text); }

// Upper-cases ASCII letters only. Bytes from 0x80 up, such as a code page's Cyrillic letters, pass
// unchanged, so a name kept AsTheyAre keeps its high bytes.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// The name as the grid shows it, in the table's code page: error texts are
// UTF-8, a Cyrillic name is 866 or 1251 bytes.
void checkName(const std::string& name, CharType ct, Table::FieldNames names) {
  // The name is converted before any check, so every message, even the empty and too-long ones,
  // can show it. The 10-byte limit counts code-page bytes, not UTF-8 characters.
  const std::string shown = casemap::toUtf8(name, ct);
  if (name.empty()) fieldError("Пустое имя поля");
  if (name.size() > 10)
    fieldError("Имя поля \"" + shown + "\" длиннее 10 символов");
  if (names == Table::FieldNames::AsTheyAre) {
    // The name of a field another table has: kept whatever its letters, as
    // long as the descriptor gives it back (a zero ends it, a blank at its
    // end is dropped by readers).
    for (char c : name)
      if (static_cast<unsigned char>(c) < ' ' || c == '\x7F')
        fieldError("Имя поля \"" + shown + "\" содержит недопустимый символ");
    if (name.back() == ' ') fieldError("Имя поля \"" + shown + "\" кончается пробелом");
    return;
  }
  // The strict rule allows ASCII letters, digits and "_" only, with no leading digit: "NAME-1"
  // fails this loop and "2ND" fails the check below.
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok)
      fieldError("Имя поля \"" + shown + "\" содержит недопустимый символ: разрешены латинские буквы, цифры и \"_\"");
  }
  if (name[0] >= '0' && name[0] <= '9') fieldError("Имя поля \"" + shown + "\" не может начинаться с цифры");
}

std::string kindName(TableKind k) {
  switch (k) {
    case TableKind::NTX: return "Clipper";
    case TableKind::VFP: return "Visual FoxPro";
    default: return "FoxPro/dBase";
  }
}

// Validates one field for the kind and fixes the widths that the type
// decides. Returns the field as it will be stored.
FieldDef normalise(const FieldDef& in, TableKind kind, CharType ct, Table::FieldNames names) {
  FieldDef f;
  // The name is stored upper-cased but checked as given, so lower-case letters pass the strict
  // check and "Name" is stored as "NAME".
  f.name = upper(in.name);
  checkName(in.name, ct, names);
  f.type = char(upper(std::string(1, in.type))[0]);
  f.length = in.length;
  f.decimals = in.decimals;
  const bool vfp = kind == TableKind::VFP;
  auto badType = [&]() {
    fieldError("Тип поля \"" + std::string(1, in.type) + "\" (поле " + casemap::toUtf8(f.name, ct) + ") недопустим в таблице " +
               kindName(kind));
  };
  auto badLen = [&]() {
    fieldError("Недопустимая длина " + std::to_string(in.length) + "," + std::to_string(in.decimals) +
               " поля " + casemap::toUtf8(f.name, ct));
  };
  // Fixed-width types overwrite the caller's length. C, N, F, V and Q keep the given length within
  // limits, and N, F and B keep the given decimals.
  switch (f.type) {
    case 'C': {
      // Clipper tables allow C widths up to 65000 because create splits a width over 255 across
      // the descriptor's length and decimals bytes.
      uint32_t maxLen = kind == TableKind::NTX ? 65000 : 254;
      if (f.length < 1 || f.length > maxLen) badLen();
      f.decimals = 0;
      break;
    }
    case 'N': case 'F':
      if (f.type == 'F' && kind == TableKind::NTX) badType();
      if (f.length < 1 || f.length > 20) badLen();
      // Decimals need room for a point and one digit before it: N(5,3) passes (3 + 2 <= 5) and
      // N(4,3) is refused. Zero decimals skip the test.
      if (f.decimals > 0 && (f.decimals > 15 || f.decimals + 2u > f.length)) badLen();
      break;
    case 'D': f.length = 8; f.decimals = 0; break;
    case 'L': f.length = 1; f.decimals = 0; break;
    // Memo-like fields hold a block number: 4 binary bytes in VFP tables and 10 digit characters
    // in the others, the two forms memoBlock reads.
    case 'M': f.length = vfp ? 4 : 10; f.decimals = 0; break;
    case 'G': case 'P':
      if (kind == TableKind::NTX) badType();
      f.length = vfp ? 4 : 10;
      f.decimals = 0;
      break;
    case 'W':
      if (!vfp) badType();
      f.length = 4; f.decimals = 0;
      break;
    case 'I':
      if (!vfp) badType();
      f.length = 4; f.decimals = 0;
      break;
    case 'Y':
      if (!vfp) badType();
      f.length = 8; f.decimals = 4;
      break;
    case 'T':
      if (!vfp) badType();
      f.length = 8; f.decimals = 0;
      break;
    case 'B':
      if (!vfp) badType();
      f.length = 8;
      if (f.decimals > 18) badLen();
      break;
    case 'V': case 'Q':
      if (!vfp) badType();
      if (f.length < 1 || f.length > 254) badLen();
      f.decimals = 0;
      break;
    default:
      badType();
  }
  if (vfp) {
    f.flags = uint8_t(in.flags & 0x06);
    if (f.type == 'I' && (in.flags & 0x08)) {
      f.flags |= 0x0C;
      f.autoIncNext = in.autoIncNext ? in.autoIncNext : 1;
      f.autoIncStep = in.autoIncStep ? in.autoIncStep : 1;
    }
  }
  return f;
}

// True only when another open file holds an flock on path. A missing file or any other failure
// counts as free, and the close releases the probe lock if it was taken.
bool holdsLock(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return busy;
}

}  // namespace

void Table::create(const std::string& path, TableKind kind, const FieldList& list, CharType charType,
                   uint32_t memoBlockSize, FieldNames names) {
  if (kind != TableKind::CDX && kind != TableKind::NTX && kind != TableKind::VFP)
    throw EngineError(ErrField, "Неизвестный тип таблицы");
  FieldList fields;
  bool anyMemo = false, anyVar = false, anyAuto = false;
  for (const FieldDef& in : list) {
    if (in.type == '0') continue;  // _NullFlags is made here, not taken
    FieldDef f = normalise(in, kind, charType, names);
    // Names are compared after upper-casing, so "Name" and "NAME" clash as duplicates.
    for (const FieldDef& g : fields)
      if (g.name == f.name) fieldError("Поле " + casemap::toUtf8(f.name, charType) + " встречается в структуре дважды");
    if (f.isMemo()) anyMemo = true;
    if (f.type == 'V' || f.type == 'Q' || f.type == 'W') anyVar = true;
    if (f.flags & 0x08) anyAuto = true;
    fields.push_back(f);
  }
  if (fields.empty()) fieldError("В структуре таблицы нет ни одного поля");
  if (fields.size() > 2000) fieldError("Слишком много полей в структуре таблицы");

  // _NullFlags bits are handed out in field order, a V or Q field's length bit before its null
  // bit. A nullable V and a nullable N get bits 0, 1 and 2, and _NullFlags takes (3 + 7) / 8 = 1
  // byte.
  int bit = 0;
  if (kind == TableKind::VFP) {
    for (FieldDef& f : fields) {
      if (f.type == 'V' || f.type == 'Q') f.varLengthBit = bit++;
      if (f.flags & 0x02) f.nullBit = bit++;
    }
    if (bit > 0) {
      FieldDef nf;
      nf.name = "_NullFlags";
      nf.type = '0';
      nf.length = uint32_t((bit + 7) / 8);
      nf.flags = 0x01;
      fields.push_back(nf);
    }
  }
  // Offsets start at 1 because byte 0 of each record belongs to no field, and recLen counts it.
  // C(10) then N(5,2) sit at offsets 1 and 11 in a 16-byte record.
  uint32_t pos = 1;
  for (FieldDef& f : fields) {
    f.offset = pos;
    pos += f.length;
  }
  if (pos > 65535) fieldError("Запись длиннее 65535 байт");
  const uint32_t recLen = pos;

  uint8_t version;
  std::optional<MemoKind> memoKind;
  if (kind == TableKind::VFP) {
    // Among the VFP version bytes, V, Q or W fields decide first, then an autoincrement field.
    version = anyVar ? 0x32 : anyAuto ? 0x31 : 0x30;
    if (anyMemo) memoKind = MemoKind::Fpt;
  } else if (kind == TableKind::NTX) {
    // 0x83 is the Clipper byte; it promises a DBT, so one is always made.
    version = 0x83;
    memoKind = MemoKind::DbtIII;
  } else {
    version = anyMemo ? 0xF5 : 0x03;
    if (anyMemo) memoKind = MemoKind::Fpt;
  }
  const bool vfp = kind == TableKind::VFP;
  const uint32_t n = uint32_t(fields.size());
  // The header is 32 bytes, plus 32 per descriptor, one terminator byte, and 263 more in VFP:
  // three fields in a VFP table give 32 + 96 + 1 + 263 = 392.
  const uint32_t hdrLen = 32 + 32 * n + 1 + (vfp ? 263 : 0);
  if (hdrLen > 65535) fieldError("Слишком много полей в структуре таблицы");

  std::string file(hdrLen + 1, '\0');
  auto* h = reinterpret_cast<uint8_t*>(file.data());
  h[0] = version;
  io::todayBytes(h + 1, vfp);
  io::putLe32(h + 4, 0);
  io::putLe16(h + 8, uint16_t(hdrLen));
  io::putLe16(h + 10, uint16_t(recLen));
  h[28] = uint8_t(vfp && anyMemo ? 0x02 : 0x00);
  h[29] = charType == CharType::ANSI ? 0xC9 : 0x65;
  for (uint32_t i = 0; i < n; ++i) {
    const FieldDef& f = fields[i];
    uint8_t* p = h + 32 + 32 * i;
    // At most 10 name bytes are copied. The rest of the slot before the type byte stays zero from
    // the zero-filled string, and that zero ends the name for readers.
    std::memcpy(p, f.name.data(), std::min<size_t>(f.name.size(), 10));
    p[11] = uint8_t(f.type);
    if (vfp) io::putLe32(p + 12, f.offset);
    // A C width over 255, possible only in Clipper tables, is split little-endian over the length
    // and decimals bytes: 1000 gives 232 and 3.
    if (f.type == 'C' && f.length > 255) {
      p[16] = uint8_t(f.length & 0xFF);
      p[17] = uint8_t(f.length >> 8);
    } else {
      p[16] = uint8_t(f.length);
      p[17] = f.decimals;
    }
    if (vfp) {
      p[18] = f.flags;
      io::putLe32(p + 19, f.autoIncNext);
      p[23] = f.autoIncStep;
    }
  }
  h[32 + 32 * n] = 0x0D;
  h[hdrLen] = 0x1A;

  if (holdsLock(path))
    throw EngineError(ErrLocked, "Не могу создать таблицу: файл занят другим приложением: " + path);
  // Both new files are written in full before either replaces anything, so
  // a failure (a full disk) leaves an old table and its memo file as they were.
  std::string memoBytes, memoPath;
  if (memoKind) {
    memoPath = io::siblingPath(path, *memoKind == MemoKind::Fpt ? ".fpt" : ".dbt");
    memoBytes = MemoFile::emptyFile(*memoKind, *memoKind == MemoKind::DbtIII ? 0 : memoBlockSize);
  }
  fileio::requireWritable(path);
  if (memoKind) fileio::requireWritable(memoPath);
  // The table's new file is prepared first but renamed last. If preparing or renaming the memo
  // fails, the table's temporary file is unlinked so none is left behind.
  std::string tmpTable = io::prepareFile(path, file);
  if (memoKind) {
    std::string tmpMemo;
    try {
      tmpMemo = io::prepareFile(memoPath, memoBytes);
    } catch (...) {
      ::unlink(tmpTable.c_str());
      throw;
    }
    try {
      // commitFile removes the memo's temporary file itself when the rename fails; this handler
      // removes the table's.
      io::commitFile(tmpMemo, memoPath);
    } catch (...) {
      ::unlink(tmpTable.c_str());
      throw;
    }
  }
  io::commitFile(tmpTable, path);
}

}  // namespace dbf

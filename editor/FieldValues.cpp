/*
 * Turns text the user typed into a value for one field, checks it against that field before
 * anything is written, and writes it through dbf::Table setters. convert picks a ValueKind for the
 * engine type code, validates the text for that kind and throws ValueError with the message the
 * user sees. ConvertConstant and PutText share convert and differ only in the text appended to a
 * refusal. ParseStartValue and CheckNumbering validate a whole numbering run before PutNumber
 * writes each number, and FieldText reads a field back as text.
 */
#include "editor/FieldValues.h"

#include <limits>
#include <vector>

#include "editor/FieldKeyword.h"
#include "engine/dbf_value.h"
#include "engine/error.h"
#include "engine/expr.h"
#include "engine/table.h"

namespace orv {

namespace {

// Falls back from the shared keyword to names for binary, integer, double, currency and datetime.
// Any other code shows the stored one-letter type.
std::string typeName(int code, const dbf::FieldDef& f) {
  std::string kw = FieldTypeKeyword(code);
  if (!kw.empty()) return kw;
  switch (code) {
    case dbf::FtBinary: return "BLOB";
    case dbf::FtInteger: return "INTEGER";
    case dbf::FtDouble: return "DOUBLE";
    case dbf::FtCurrency: return "CURRENCY";
    case dbf::FtDateTime: return "DATETIME";
    default: return std::string(1, f.type);
  }
}

// Example: a field SUM of type N, length 10, 2 decimals gives "SUM (N(10,2))". Decimals of 0 are
// left out.
std::string fieldShape(const dbf::FieldDef& f) {
  std::string s = f.name + " (" + f.type + "(" + std::to_string(f.length);
  if (f.decimals) s += "," + std::to_string(f.decimals);
  return s + "))";
}

bool writable(int code) {
  return code != dbf::FtImage && code != dbf::FtBinary && code != dbf::FtVarBinary && code != dbf::FtNullFlags &&
         code != dbf::FtUnknown;
}

// Why the field cannot take the number literal as it stands (too wide, more
// decimals than it has, past an integer's range), "" when it can: the
// engine's own encoder on a scratch record, so the check and the write
// cannot differ.
std::string numberRefusal(const dbf::FieldDef& f, const dbf::ByteString& literal) {
  // The copy sits at offset 0 with no null or variable-length bit, so the encoder writes only the
  // value into the scratch buffer. The buffer is at least 8 bytes, whatever the field's length.
  dbf::FieldDef alone = f;
  alone.offset = 0;
  alone.nullBit = alone.varLengthBit = -1;
  const dbf::FieldList fields{alone};
  std::vector<uint8_t> scratch(std::max<uint32_t>(f.length, 8));
  try {
    dbf::detail::encodeString(fields, scratch.data(), 0, literal);
  } catch (const dbf::EngineError& e) {
    return e.text();
  }
  return {};
}

dbf::ByteView trimView(dbf::ByteView v) {
  size_t b = 0, e = v.size();
  while (b < e && v[b] == ' ') ++b;
  while (e > b && v[e - 1] == ' ') --e;
  return v.substr(b, e - b);
}

}  // namespace

std::string CannotWriteMessage(int code, const dbf::FieldDef& f) {
  return "Не могу менять в полях типа " + typeName(code, f) + "!!!";
}

namespace {

// `refused` follows the reason a value is refused for: what the caller adds
// about the records (nothing changed before a constant run).
TypedValue convert(const dbf::FieldDef& f, int code, dbf::ByteView text, const char* refused) {
  if (!writable(code)) throw ValueError(CannotWriteMessage(code, f));
  TypedValue v;
  v.kind = KindOfField(code);
  switch (v.kind) {
    case ValueKind::Text:
      // Only a character field is checked for length, counted in bytes of the text as given.
      if (code == dbf::FtCharacter && text.size() > f.length)
        throw ValueError("Значение длиннее поля " + fieldShape(f) + ": " + std::to_string(text.size()) +
                         " символов." + refused);
      v.text = dbf::ByteString(text);
      return v;
    case ValueKind::Number:
      if (!NumberLiteral(text, v.text)) throw ValueError(kNotNumberMessage);
      if (const std::string why = numberRefusal(f, v.text); !why.empty()) throw ValueError(why + "." + refused);
      return v;
    case ValueKind::Date:
      // A result of 0 is taken to mean the text is not a date.
      v.date = dbf::julianFromDisplay(trimView(text));
      if (v.date == 0) throw ValueError(kBadDateMessage);
      return v;
    case ValueKind::Logical: {
      if (LogicalValue(text, v.logical)) return v;
      dbf::ByteString n;
      // A logical field also takes a number: "0" or "0.00" is false, "2" is true.
      if (NumberLiteral(text, n)) {
        v.logical = std::strtod(n.c_str(), nullptr) != 0;
        return v;
      }
      throw ValueError(kBadLogicalMessage);
    }
    case ValueKind::None: break;
  }
  throw ValueError(CannotWriteMessage(code, f));
}

}  // namespace

TypedValue ConvertConstant(const dbf::FieldDef& f, int code, dbf::ByteView text) {
  return convert(f, code, text, " Ничего не изменено.");
}

void PutValue(dbf::Table& t, size_t i, int code, const TypedValue& v) {
  switch (v.kind) {
    case ValueKind::Text: t.setString(i, v.text); break;
    case ValueKind::Number: t.setString(i, v.text); break;
    case ValueKind::Date:
      // A date written into a datetime field gets time 0.
      if (code == dbf::FtDateTime) t.setDateTime(i, v.date, 0);
      else t.setDate(i, v.date);
      break;
    case ValueKind::Logical: t.setBool(i, v.logical); break;
    case ValueKind::None: break;
  }
}

int64_t ParseStartValue(dbf::ByteView text) {
  dbf::ByteView t = trimView(text);
  bool neg = false;
  if (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
    neg = true;
    t = trimView(t.substr(1, t.size() - 2));
  }
  size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
    // Parentheses and a sign together are refused: "(-5)" is not a number.
    if (neg) throw ValueError(kNotNumberMessage);
    neg = t[i] == '-';
    ++i;
  }
  // Grouping blanks between digits.
  unsigned __int128 v = 0;
  bool digits = false;
  for (; i < t.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    if (c >= '0' && c <= '9') {
      v = v * 10 + (c - '0');
      digits = true;
      // The magnitude may reach 2^63 here so that -9223372036854775808 parses; a positive value
      // that large is refused after the loop.
      if (v > (unsigned __int128)(std::numeric_limits<int64_t>::max()) + 1) throw ValueError(kNotNumberMessage);
    } else if (c == ' ') {
      // A blank is allowed only after a digit: "1 000 000" is 1000000, while "- 5" is refused.
      if (!digits) throw ValueError(kNotNumberMessage);
    } else {
      throw ValueError(kNotNumberMessage);
    }
  }
  if (!digits) throw ValueError(kNotNumberMessage);
  if (!neg && v > (unsigned __int128)std::numeric_limits<int64_t>::max()) throw ValueError(kNotNumberMessage);
  return neg ? int64_t(-(__int128)v) : int64_t(v);
}

int64_t CheckNumbering(const dbf::FieldDef& f, int code, int64_t start, uint64_t count, bool descending) {
  if (code == dbf::FtDate || code == dbf::FtDateTime) throw ValueError("Не могу менять в полях типа DATA!!!");
  if (code == dbf::FtLogical) throw ValueError("Не могу менять в полях типа LOGICAL!!");
  const ValueKind kind = KindOfField(code);
  if (code == dbf::FtMemo || (kind != ValueKind::Text && kind != ValueKind::Number))
    throw ValueError(CannotWriteMessage(code, f));
  __int128 last = start;
  // Example: start 10, count 5, descending gives last 6. The sum is taken in __int128, so it
  // cannot wrap before the range check.
  if (count > 0) last += descending ? -(__int128)(count - 1) : (__int128)(count - 1);
  if (last > std::numeric_limits<int64_t>::max() || last < std::numeric_limits<int64_t>::min())
    throw ValueError("Номера выходят за пределы 64-разрядного целого. Ничего не изменено.");
  // An empty run checks no widths.
  if (count == 0) return start;
  // Only the two ends are tried, since no value between them has more digits than the wider end. A
  // text field counts the minus sign as a character.
  for (int64_t end : {start, int64_t(last)}) {
    const dbf::ByteString s = std::to_string(end);
    const bool fits = kind == ValueKind::Text ? s.size() <= f.length : numberRefusal(f, s).empty();
    if (!fits)
      throw ValueError("Номера от " + std::to_string(start) + " до " + std::to_string(int64_t(last)) +
                       " не помещаются в поле " + fieldShape(f) + ". Ничего не изменено.");
  }
  return int64_t(last);
}

void PutNumber(dbf::Table& t, size_t i, int code, int64_t value) {
  // Number fields take the value through setInt; any other accepted field gets its decimal text.
  if (KindOfField(code) == ValueKind::Number) t.setInt(i, value);
  else t.setString(i, std::to_string(value));
}

dbf::ByteString FieldText(const dbf::Table& t, size_t i, int code) {
  switch (code) {
    case dbf::FtDate:
    case dbf::FtDateTime: {
      const int32_t jd = t.getDate(i);
      // An empty date reads back as an empty text, not as a formatted zero.
      return jd == 0 ? dbf::ByteString() : dbf::dateToDisplay(jd);
    }
    case dbf::FtMemo: return t.getMemo(i);
    default: return t.getString(i);
  }
}

void PutText(dbf::Table& t, size_t i, int code, dbf::ByteView text) {
  const dbf::FieldDef& f = t.fields()[i];
  // The writability check comes first, so even a blank text is refused for an image or binary
  // field.
  if (!writable(code)) throw ValueError(CannotWriteMessage(code, f));
  // An emptied value empties the field whatever its type.
  if (KindOfField(code) != ValueKind::Text && trimView(text).empty()) {
    t.setBlank(i);
    return;
  }
  // Records before this one may have changed: the reason alone, the field
  // named as the grid shows it.
  const dbf::detail::MessageCodePage names(t.charType());
  PutValue(t, i, code, convert(f, code, text, ""));
}

}  // namespace orv

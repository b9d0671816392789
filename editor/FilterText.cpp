/*
 * Turns typed values and dialog choices into condition texts of the expression language for the
 * value filter and the filter dialog, and builds the key of the sort index. KindOfField decides,
 * per field type, how a value is written. NumberLiteral, LogicalValue and DateLiteral check and
 * normalise the typed value, and quoted passes text through dbf::quoteLiteral. Every refusal
 * surfaces as ConditionError carrying a Russian message. SortKeyExpression uses the same kinds to
 * encode each field so that the joined key sorts by its bytes.
 */
#include "editor/FilterText.h"

#include <algorithm>

#include "editor/FieldKeyword.h"
#include "engine/error.h"
#include "engine/expr.h"

namespace orv {

const char* const kNotNumberMessage = "Вы ввели не числовое значение!!!";
const char* const kBadDateMessage = "Вы ввели неверное значение даты. Правильный формат dd.mm.yyyy или dd.mm.yy!!!";
const char* const kBadLogicalMessage =
    "Вы ввели неверное значение логического поля. Правильный формат: false или true!!!";

namespace {

// Strips blanks and tabs at both ends; used for typed values.
dbf::ByteView trimView(dbf::ByteView v) {
  size_t b = 0, e = v.size();
  while (b < e && (v[b] == ' ' || v[b] == '\t')) ++b;
  while (e > b && (v[e - 1] == ' ' || v[e - 1] == '\t')) --e;
  return v.substr(b, e - b);
}

// Strips trailing blanks only: a field's text is padded with blanks to its width, while leading
// blanks belong to the value.
dbf::ByteView trimRightView(dbf::ByteView v) {
  size_t e = v.size();
  while (e > 0 && v[e - 1] == ' ') --e;
  return v.substr(0, e);
}

// dbf::quoteLiteral refuses a text holding every delimiter; the user gets
// its own message.
dbf::ByteString quoted(dbf::ByteView text) {
  try {
    return dbf::quoteLiteral(text);
  } catch (const dbf::EngineError& e) {
    throw ConditionError(e.what());
  }
}

// Only a-z changes, so bytes of the table's own code page outside ASCII stay as they are.
std::string upperAscii(dbf::ByteView v) {
  std::string s(v);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}

}  // namespace

// Picture, binary and any unknown code fall to None, which every builder below refuses.
ValueKind KindOfField(int code) {
  switch (code) {
    case dbf::FtCharacter:
    case dbf::FtMemo: return ValueKind::Text;
    case dbf::FtNumeric:
    case dbf::FtInteger:
    case dbf::FtDouble:
    case dbf::FtCurrency: return ValueKind::Number;
    case dbf::FtDate:
    case dbf::FtDateTime: return ValueKind::Date;
    case dbf::FtLogical: return ValueKind::Logical;
    default: return ValueKind::None;
  }
}

// Examples: " -12,5 " gives "-12.5", "+3" gives "3", ".5" gives "0.5", "-.5" gives "-0.5" and "7."
// gives "7"; "1 000", "1.2.3", "-" and "." give false, and out is left untouched.
bool NumberLiteral(dbf::ByteView text, dbf::ByteString& out) {
  dbf::ByteView t = trimView(text);
  dbf::ByteString s;
  size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
    if (t[i] == '-') s += '-';
    ++i;
  }
  bool digits = false, point = false;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c >= '0' && c <= '9') {
      s += c;
      digits = true;
    } else if ((c == '.' || c == ',') && !point) {
      point = true;
      s += '.';
    } else {
      return false;
    }
  }
  if (!digits) return false;
  // The digit check above guarantees s holds a digit here, so back() and front() see a non-empty
  // string.
  if (s.back() == '.') s.pop_back();
  if (s.front() == '.' || (s.size() > 1 && s[0] == '-' && s[1] == '.')) s.insert(s.front() == '-' ? 1 : 0, "0");
  out = s;
  return true;
}

bool LogicalValue(dbf::ByteView text, bool& value) {
  // The input is trimmed and upper-cased, so " true " and ".t." are both accepted.
  const std::string t = upperAscii(trimView(text));
  if (t == "T" || t == "Y" || t == ".T." || t == ".Y." || t == "TRUE") {
    value = true;
    return true;
  }
  if (t == "F" || t == "N" || t == ".F." || t == ".N." || t == "FALSE") {
    value = false;
    return true;
  }
  return false;
}

dbf::ByteString DateLiteral(dbf::ByteView text) {
  dbf::ByteView t = trimView(text);
  // A text of separators only, such as "  .  .    " from an empty date mask, counts as no date.
  if (t.empty() || t.find_first_not_of(" ./-") == dbf::ByteView::npos) return "CTOD('')";
  const int32_t jd = dbf::julianFromDisplay(t);
  // julianFromDisplay giving day 0 is taken as a text that is no real date.
  if (jd == 0) throw ConditionError(kBadDateMessage);
  return "CTOD('" + dbf::dateToDisplay(jd) + "')";
}

// `cell` is the field's text as the table gives it, so a numeric cell arrives padded with blanks
// and an empty one as blanks only.
dbf::ByteString ValueFilterExpression(const dbf::FieldDef& field, int code, dbf::ByteView cell) {
  const dbf::ByteString& name = field.name;
  switch (KindOfField(code)) {
    case ValueKind::Text:
      // Whole value: "=" would let Ivanov find Ivanovich, and a value that
      // begins or ends with "*" would turn into a pattern.
      return "TRIM(" + name + ")==" + quoted(trimRightView(cell));
    case ValueKind::Number: {
      // A blank numeric cell keeps the records with an empty number rather than failing as "not a
      // number".
      if (trimView(cell).empty()) return "EMPTY(" + name + ")";
      dbf::ByteString n;
      if (!NumberLiteral(cell, n)) throw ConditionError(kNotNumberMessage);
      return name + "=" + n;
    }
    case ValueKind::Date: return name + "=" + DateLiteral(cell);
    case ValueKind::Logical: {
      bool v = false;
      // A blank logical cell leaves v false, so it filters on =.F.
      if (!trimView(cell).empty() && !LogicalValue(cell, v)) throw ConditionError(kBadLogicalMessage);
      return name + (v ? "=.T." : "=.F.");
    }
    case ValueKind::None: break;
  }
  throw ConditionError("По значению поля этого типа фильтр не строится");
}

// Any other keyword, for example a memo's, gets no conditions.
std::vector<std::string> ConditionsFor(const std::string& keyword) {
  if (keyword == "CHARACTER") return {"=", "<>", "~"};
  if (keyword == "NUMERIC" || keyword == "DATE") return {"=", "<>", ">=", "<=", ">", "<"};
  if (keyword == "LOGICAL") return {"=", "<>"};
  return {};
}

dbf::ByteString ConditionText(const dbf::FieldDef& field, int code, const std::string& cond, dbf::ByteView value) {
  static const char* const known[] = {"=", "<>", ">=", "<=", ">", "<", "~"};
  if (std::find(std::begin(known), std::end(known), cond) == std::end(known))
    throw ConditionError("Неизвестное условие \"" + cond + "\". Допустимы: = <> >= <= > < ~");
  const dbf::ByteString& name = field.name;
  const ValueKind kind = KindOfField(code);
  // Checked before the switch, so "~" on a number is refused by this message and not by the number
  // parser.
  if (cond == "~" && kind != ValueKind::Text)
    throw ConditionError("Условие ~ (содержит) применимо только к текстовым полям");
  switch (kind) {
    case ValueKind::Text: {
      // Contains: the typed value is quoted untrimmed, so blanks typed around it are searched for
      // too.
      if (cond == "~") return quoted(value) + "$" + name;
      const dbf::ByteString q = quoted(trimRightView(value));
      if (cond == "=") return "TRIM(" + name + ")==" + q;
      if (cond == "<>") return ".NOT.TRIM(" + name + ")==" + q;
      // For >=, <=, > and < the stored field is compared without TRIM.
      return name + cond + q;
    }
    case ValueKind::Number: {
      dbf::ByteString n;
      if (!NumberLiteral(value, n)) throw ConditionError(kNotNumberMessage);
      return name + cond + n;
    }
    case ValueKind::Date: return name + cond + DateLiteral(value);
    case ValueKind::Logical: {
      // Unlike the value filter, an empty logical value is refused here.
      if (cond != "=" && cond != "<>") throw ConditionError("Для логического поля допустимы только = и <>");
      bool v = false;
      if (!LogicalValue(value, v)) throw ConditionError(kBadLogicalMessage);
      return name + cond + (v ? ".T." : ".F.");
    }
    case ValueKind::None: break;
  }
  const std::string kw = FieldTypeKeyword(code);
  throw ConditionError("Для поля " + std::string(name) + (kw.empty() ? "" : " типа " + kw) +
                       " условие фильтрации не строится");
}

dbf::ByteString JoinCondition(dbf::ByteView line, const std::string& join, dbf::ByteView condition) {
  // A blank line, or no join chosen, makes the condition the whole filter.
  if (join.empty() || trimView(line).empty()) return dbf::ByteString(condition);
  return dbf::ByteString(line) + (join == "и" ? ".and." : ".or.") + dbf::ByteString(condition);
}

// Memo is a Text kind, yet it is excluded by its code.
bool SortableField(int code) { return KindOfField(code) != ValueKind::None && code != dbf::FtMemo; }

namespace {

// A number inside a text key: the bytes of the text must sort as the
// numbers do, or -59314.91 comes after 860911.95 ("-" sorts after a blank).
// Zero and above: "1" and the magnitude right-aligned. Below zero: "0" and
// the magnitude with every byte turned round, so that a larger magnitude
// sorts first. ABS keeps a stored -0 among the zeros. `width` holds the
// magnitude with `dec` decimals.
dbf::ByteString orderedNumber(const dbf::ByteString& name, uint32_t width, uint32_t dec) {
  const dbf::ByteString mag = "STR(ABS(" + name + ")," + std::to_string(width) + "," + std::to_string(dec) + ")";
  return "IIF(" + name + "<0,'0'+DESCEND(" + mag + "),'1'+" + mag + ")";
}

}  // namespace

// Every field is checked before anything is built, so one unsortable field refuses the whole key.
dbf::ByteString SortKeyExpression(const std::vector<SortField>& fields) {
  for (const SortField& f : fields)
    if (!SortableField(f.typeCode))
      throw ConditionError("По полю " + std::string(f.def.name) + " сортировать нельзя");
  if (fields.empty()) return {};
  // A single field needs no text form and keeps its own type and order.
  if (fields.size() == 1) return fields.front().def.name;
  dbf::ByteString key;
  for (const SortField& f : fields) {
    const dbf::ByteString& n = f.def.name;
    dbf::ByteString part;
    switch (KindOfField(f.typeCode)) {
      case ValueKind::Text: part = n; break;
      case ValueKind::Number: {
        // Widths of the magnitude: a 4-byte integer has 10 digits, a
        // currency 15 and 4 decimals. A text number may hold as many digits
        // as its field is wide when another program wrote it without its
        // decimals: room for those and the decimals as well.
        uint32_t width = 0, dec = f.def.decimals;
        // Example: a numeric field of length 8 with 2 decimals gets width 8 + 3 = 11; a double
        // with 2 decimals gets 20 + 3 = 23.
        if (f.typeCode == dbf::FtInteger) width = 10, dec = 0;
        else if (f.typeCode == dbf::FtCurrency) width = 20, dec = 4;
        else width = (f.typeCode == dbf::FtDouble ? 20 : f.def.length) + (dec ? dec + 1 : 0);
        // For AMT with width 11 and 2 decimals this gives
        // IIF(AMT<0,'0'+DESCEND(STR(ABS(AMT),11,2)),'1'+STR(ABS(AMT),11,2)); the width is capped
        // at 250.
        part = orderedNumber(n, std::min<uint32_t>(width, 250), dec);
        break;
      }
      case ValueKind::Date: part = "DTOS(" + n + ")"; break;
      case ValueKind::Logical: part = "IIF(" + n + ",'T','F')"; break;
      case ValueKind::None: break;
    }
    // Parts are joined with "+", so the key compares field by field in the order given.
    if (!key.empty()) key += '+';
    key += part;
  }
  return key;
}

}  // namespace orv

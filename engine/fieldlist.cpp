/*
 * Turns the field-list texts of create, add, delete and change into FieldEntry records, checks
 * each entry against the rules of its type and table kind with fieldFromEntry, and builds the
 * RestructurePlan that maps the new fields to the old ones. A text is split into entries at ';'
 * and each entry into parts at ','. parseEntries checks the name, keyword and numbers, and
 * fieldFromEntry fixes widths and decimals. planRestructure parses all three texts before it
 * applies deletes, adds and changes to a working list of the visible fields, while planFinalFields
 * builds a plan from an explicit final list; both end by laying out offsets from byte 1. Every
 * public function here that builds a message first opens a detail::MessageCodePage scope.
 */
#include "engine/fieldlist.h"

#include <algorithm>
#include <string_view>

#include "engine/casemap.h"
#include "engine/dbf_value.h"
#include "engine/error.h"

namespace dbf {

namespace {

// Folds only ASCII a-z, so Cyrillic bytes of 866 or 1251 stay as they are and compare by exact
// byte.
char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

ByteString upperAscii(ByteView s) {
  ByteString out(s);
  for (char& c : out) c = upper(c);
  return out;
}

// Lengths must match, then bytes compare with ASCII case folded: "Name" equals "NAME", but two
// Cyrillic names differing only in case do not, unlike findFieldByName, which uses the code page.
bool sameName(ByteView a, ByteView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// Only space, tab, CR and LF count as blanks; 0xA0 and other bytes stay part of the text.
ByteView trim(ByteView s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Names and texts in a message show in the code page a public function of
// this file was given (see detail::MessageCodePage).
std::string shown(ByteView s) { return detail::messageText(s); }

std::string quoted(ByteView s) { return "«" + shown(s) + "»"; }

// What is wrong with a name, or "" when it is a good one.
std::string nameProblem(ByteView name) {
  // Checks run in this order, so "1ABCDEFGHIJK" is reported as too long, not as starting with a
  // digit; the length counts bytes.
  if (name.empty()) return "не указано имя поля";
  if (name.size() > 10) return "имя поля " + quoted(name) + " длиннее 10 символов";
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!letter(name[0])) return "имя поля " + quoted(name) + " должно начинаться с латинской буквы";
  for (char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '_') {
      return "в имени поля " + quoted(name) + " допустимы только латинские буквы, цифры и знак «_»";
    }
  }
  return {};
}

// oldName adds one leading part, so a change entry has 5 parts where the others have 4, and
// position allows one part more.
struct ListKind {
  const char* title;   // how messages name the list
  bool oldName;        // entries start with the present name (change)
  bool position;       // entries may end with "(N)"
};

const ListKind kCreate{"Список полей новой таблицы", false, false};
const ListKind kAdd{"Список добавляемых полей", false, true};
const ListKind kChange{"Список изменяемых полей", true, true};

// The message reads "title, описание №N «entry»: what."; the quoted entry is left out when it is
// empty, as for an empty entry between two ';'.
[[noreturn]] void fail(const char* title, int entryNo, ByteView entry, const std::string& what, int code = ErrField) {
  std::string text = std::string(title) + ", описание №" + std::to_string(entryNo);
  if (!entry.empty()) text += " " + quoted(entry);
  throw EngineError(code, text + ": " + what + ".");
}

// The entries of a text: split at ";", the final ";" optional.
std::vector<ByteView> splitEntries(ByteView text, const char* title) {
  // A blank text gives no entries here; parseCreateText rejects it separately, while add, change
  // and delete treat it as an empty list.
  std::vector<ByteView> out;
  ByteView rest = text;
  if (trim(rest).empty()) return out;
  for (;;) {
    size_t semi = rest.find(';');
    ByteView entry = trim(rest.substr(0, semi));
    if (entry.empty()) {
      // Only a ";" closing the whole text may stand without an entry before it.
      if (semi == ByteView::npos && !out.empty()) break;
      fail(title, int(out.size()) + 1, {}, "пустое описание поля (лишний знак «;»?)");
    }
    out.push_back(entry);
    if (semi == ByteView::npos) break;
    rest = rest.substr(semi + 1);
    if (trim(rest).empty()) break;
  }
  return out;
}

std::vector<ByteView> splitParts(ByteView entry) {
  // Always yields at least one part, and an empty part is kept: "A,,B" gives three parts, the
  // middle one empty. A comma cannot be quoted.
  std::vector<ByteView> parts;
  for (;;) {
    size_t comma = entry.find(',');
    parts.push_back(trim(entry.substr(0, comma)));
    if (comma == ByteView::npos) break;
    entry = entry.substr(comma + 1);
  }
  return parts;
}

bool parseNumber(ByteView s, uint32_t& value) {
  // Decimal digits only, no sign, at most six of them, so the value stays below 1000000 and cannot
  // overflow uint32_t.
  if (s.empty() || s.size() > 6) return false;
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + uint32_t(c - '0');
  }
  return true;
}

std::vector<FieldEntry> parseEntries(ByteView text, const ListKind& kind) {
  std::vector<FieldEntry> out;
  int no = 0;
  for (ByteView entry : splitEntries(text, kind.title)) {
    ++no;
    std::vector<ByteView> parts = splitParts(entry);
    // Example change entry "OLD,NEW,C,10,0,(2)": 6 parts equal base 5 plus 1, so hasPosition is
    // set; a create entry with 5 parts fails because kCreate has no position.
    const size_t base = kind.oldName ? 5 : 4;
    const bool hasPosition = kind.position && parts.size() == base + 1;
    if (parts.size() != base && !hasPosition) {
      std::string want = kind.oldName ? "прежнее имя, новое имя, тип, длина, число десятичных знаков"
                                      : "имя, тип, длина, число десятичных знаков";
      if (kind.position) want += " и, если нужно, позиция в скобках";
      fail(kind.title, no, entry, "ожидается " + want + " через запятую");
    }
    FieldEntry e;
    e.entryNumber = no;
    // i walks the parts in order, so the same code reads entries with and without the old name.
    size_t i = 0;
    if (kind.oldName) {
      e.oldName = upperAscii(parts[i++]);
      if (e.oldName.empty()) fail(kind.title, no, entry, "не указано прежнее имя поля");
    }
    e.name = upperAscii(parts[i++]);
    // A field keeping its name may have one that old programs allowed; only
    // a name being given now has to follow the rule.
    if (!kind.oldName || !sameName(e.name, e.oldName)) {
      std::string problem = nameProblem(e.name);
      if (!problem.empty()) fail(kind.title, no, entry, problem);
    }
    // typeFromKeyword also gives 0 for an empty keyword; testing empty first gives the clearer
    // message.
    e.keyword = ByteString(parts[i++]);
    e.type = typeFromKeyword(e.keyword);
    if (e.keyword.empty()) fail(kind.title, no, entry, "не указан тип поля");
    if (e.type == 0) fail(kind.title, no, entry, "неизвестный тип поля " + quoted(e.keyword));
    // Decimals are parsed for every type here; whether the type may have any is decided later, in
    // fieldFromEntry.
    if (!parseNumber(parts[i], e.length)) {
      fail(kind.title, no, entry, "длина поля " + quoted(parts[i]) + " должна быть целым числом");
    }
    ++i;
    if (!parseNumber(parts[i], e.decimals)) {
      fail(kind.title, no, entry, "число десятичных знаков " + quoted(parts[i]) + " должно быть целым числом");
    }
    ++i;
    if (hasPosition) {
      ByteView p = parts[i];
      // Example "( 2 )" gives position 2 because the inside is trimmed; "()" is too short, and
      // "(0)" is refused because 0 means no position.
      if (p.size() < 3 || p.front() != '(' || p.back() != ')' || !parseNumber(trim(p.substr(1, p.size() - 2)), e.position) ||
          e.position == 0) {
        fail(kind.title, no, entry, "позиция поля " + quoted(p) + " должна быть записана как (N), где N — номер от 1");
      }
    }
    out.push_back(std::move(e));
  }
  return out;
}

[[noreturn]] void failEntry(const FieldEntry& e, const std::string& what) {
  // The entry is shown rebuilt from its parts: the original text is gone here.
  ByteString text = e.oldName.empty() ? e.name : e.oldName + "," + e.name;
  text += "," + e.keyword + "," + std::to_string(e.length) + "," + std::to_string(e.decimals);
  if (e.position) text += ",(" + std::to_string(e.position) + ")";
  throw EngineError(ErrField, "Описание поля №" + std::to_string(e.entryNumber) + " " + quoted(text) + ": " + what + ".");
}

// Fields left out of both plans and never matched by name.
bool isHidden(const FieldDef& f) { return f.isSystem() || f.type == '0'; }

}  // namespace

int findFieldByName(const FieldList& fields, ByteView name, CharType ct) {
  // The exact-bytes pass comes first: with fields "Name" and "NAME", the lookup "NAME" finds the
  // second, though the case-folded pass would stop at the first.
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == name) return int(i);
  for (size_t i = 0; i < fields.size(); ++i)
    if (casemap::equalNoCase(fields[i].name, name, ct)) return int(i);
  return -1;
}

char typeFromKeyword(ByteView keyword) {
  static const struct {
    const char* word;
    char type;
  } kTypes[] = {
      {"CHARACTER", 'C'}, {"NUMERIC", 'N'},   {"DATE", 'D'},      {"LOGICAL", 'L'},    {"MEMO", 'M'},
      {"IMAGE", 'P'},     {"FLOAT", 'F'},     {"INTEGER", 'I'},   {"DOUBLE", 'B'},     {"CURRENCY", 'Y'},
      {"DATETIME", 'T'},  {"TIMESTAMP", 'T'}, {"VARCHAR", 'V'},   {"VARBINARY", 'Q'},  {"BLOB", 'W'},
      {"GENERAL", 'G'},
  };
  // The keyword is trimmed and compared with ASCII case folded; DATETIME and TIMESTAMP both give
  // 'T'.
  ByteView k = trim(keyword);
  for (const auto& t : kTypes) {
    if (sameName(k, t.word)) return t.type;
  }
  return 0;
}

ByteString keywordOfField(const FieldDef& f, TableKind kind) {
  switch (f.type) {
    case 'C': return "CHARACTER";
    case 'N': return "NUMERIC";
    case 'F': return "FLOAT";
    case 'D': return "DATE";
    case 'L': return "LOGICAL";
    case 'M': return "MEMO";
    case 'P': return "IMAGE";
    case 'G': return "GENERAL";
    case 'W': return "BLOB";
    case 'I': return "INTEGER";
    case 'Y': return "CURRENCY";
    case 'T': return "DATETIME";
    case 'V': return "VARCHAR";
    case 'Q': return "VARBINARY";
    // 'B' names two different types: DOUBLE in VFP tables, IMAGE in the others.
    case 'B': return kind == TableKind::VFP ? "DOUBLE" : "IMAGE";
    // Type letters without a keyword, the hidden one included, give an empty string.
    default: return "";
  }
}

void checkFieldName(ByteView name, std::optional<CharType> ct) {
  detail::MessageCodePage scope(ct);
  std::string problem = nameProblem(name);
  if (!problem.empty()) throw EngineError(ErrField, "Недопустимое имя поля: " + problem + ".");
}

std::vector<FieldEntry> parseCreateText(ByteView text, std::optional<CharType> ct) {
  detail::MessageCodePage scope(ct);
  // Only create refuses an empty list; the parsers of add, change and delete return no entries for
  // a blank text.
  if (trim(text).empty()) throw EngineError(ErrField, std::string(kCreate.title) + " пуст.");
  return parseEntries(text, kCreate);
}

std::vector<FieldEntry> parseAddText(ByteView text, std::optional<CharType> ct) {
  detail::MessageCodePage scope(ct);
  return parseEntries(text, kAdd);
}

std::vector<FieldEntry> parseChangeText(ByteView text, std::optional<CharType> ct) {
  detail::MessageCodePage scope(ct);
  return parseEntries(text, kChange);
}

std::vector<ByteString> parseDeleteText(ByteView text, std::optional<CharType> ct) {
  detail::MessageCodePage scope(ct);
  const char* title = "Список удаляемых полей";
  std::vector<ByteString> out;
  int no = 0;
  for (ByteView entry : splitEntries(text, title)) {
    ++no;
    // A delete entry is a bare name; it is not checked against the naming rule, since it must only
    // match a field the table has.
    if (entry.find(',') != ByteView::npos) fail(title, no, entry, "ожидается только имя поля");
    out.push_back(upperAscii(entry));
  }
  return out;
}

FieldDef fieldFromEntry(const FieldEntry& e, TableKind kind, std::optional<CharType> ct) {
  detail::MessageCodePage scope(ct);
  const bool vfp = kind == TableKind::VFP;
  FieldDef f;
  f.name = e.name;
  f.type = e.type;
  auto vfpOnly = [&] {
    if (!vfp) failEntry(e, "тип " + shown(e.keyword) + " есть только в таблицах Visual FoxPro");
  };
  auto noDecimals = [&] {
    if (e.decimals != 0) failEntry(e, "у поля этого типа не бывает десятичных знаков");
  };
  switch (e.type) {
    case 'C': {
      // NTX tables allow character fields of up to 65000 bytes, the other kinds up to 254.
      const uint32_t max = kind == TableKind::NTX ? 65000 : 254;
      if (e.length < 1 || e.length > max) {
        failEntry(e, "длина символьного поля должна быть от 1 до " + std::to_string(max));
      }
      f.length = e.length;
      break;  // decimals of a character field mean nothing and are dropped
    }
    case 'N':
    case 'F':
      if (e.length < 1 || e.length > 20) failEntry(e, "длина числового поля должна быть от 1 до 20");
      if (e.type == 'F' && kind == TableKind::NTX) failEntry(e, "тип FLOAT недоступен в таблицах Clipper");
      if (e.decimals > 15) failEntry(e, "число десятичных знаков может быть не больше 15");
      // Decimals need room for the point and a digit: with length 5, 3 decimals pass and 4 fail
      // with "не больше 3"; length 2 with 1 decimal fails and shows 0.
      if (e.decimals > 0 && (e.length < 3 || e.decimals > e.length - 2)) {
        failEntry(e, "при длине " + std::to_string(e.length) + " число десятичных знаков может быть не больше " +
                         std::to_string(e.length >= 3 ? e.length - 2 : 0));
      }
      f.length = e.length;
      f.decimals = uint8_t(e.decimals);
      break;
    case 'D': noDecimals(); f.length = 8; break;
    case 'L': noDecimals(); f.length = 1; break;
    case 'M':
    case 'P':
    case 'G':
      noDecimals();
      // NTX tables take only M of these three types; the others fail there.
      if (e.type != 'M' && kind == TableKind::NTX) {
        failEntry(e, "тип " + shown(e.keyword) + " недоступен в таблицах Clipper (их файл примечаний хранит только текст)");
      }
      // Memo-like fields take 4 bytes in VFP tables and 10 in the others, whatever length the text
      // gives.
      f.length = vfp ? 4 : 10;
      break;
    case 'W': vfpOnly(); noDecimals(); f.length = 4; break;
    case 'I': vfpOnly(); noDecimals(); f.length = 4; break;
    case 'B':
      vfpOnly();
      // DOUBLE allows up to 18 decimals and no length check, because the width is fixed at 8.
      if (e.decimals > 18) failEntry(e, "число десятичных знаков может быть не больше 18");
      f.length = 8;
      f.decimals = uint8_t(e.decimals);
      break;
    // CURRENCY always gets 4 decimals; the decimals written in the text are ignored instead of
    // refused.
    case 'Y': vfpOnly(); f.length = 8; f.decimals = 4; break;
    case 'T': vfpOnly(); noDecimals(); f.length = 8; break;
    case 'V':
    case 'Q':
      vfpOnly();
      noDecimals();
      // VARCHAR and VARBINARY keep the length of the text, which must be 1 to 254.
      if (e.length < 1 || e.length > 254) failEntry(e, "длина поля должна быть от 1 до 254");
      f.length = e.length;
      break;
    default: failEntry(e, "неизвестный тип поля");
  }
  return f;
}

FieldList fieldsFromCreateText(ByteView text, TableKind kind, std::optional<CharType> ct) {
  detail::MessageCodePage scope(ct);
  FieldList out;
  // Names are compared with the fields already built, so the error names the later of two
  // duplicates; case differs only in ASCII letters.
  for (const FieldEntry& e : parseCreateText(text)) {
    for (const FieldDef& f : out) {
      if (sameName(f.name, e.name)) failEntry(e, "поле с именем " + shown(e.name) + " уже есть в списке");
    }
    out.push_back(fieldFromEntry(e, kind));
  }
  return out;
}

RestructurePlan planRestructure(const FieldList& current, TableKind kind, ByteView addText, ByteView deleteText,
                                ByteView changeText, std::optional<CharType> ct) {
  detail::MessageCodePage scope(ct);
  // Parse everything before touching anything: a bad text changes nothing.
  std::vector<ByteString> deletes = parseDeleteText(deleteText);
  std::vector<FieldEntry> adds = parseAddText(addText);
  std::vector<FieldEntry> changes = parseChangeText(changeText);

  // source is the field's index in current, or -1 for an added field; it travels with the slot
  // through moves and renames.
  struct Slot {
    FieldDef def;
    int source;
  };
  std::vector<Slot> work;
  for (size_t i = 0; i < current.size(); ++i) {
    // Hidden fields are dropped, but source keeps the index into current, so sourceOf still points
    // into the full list.
    if (!isHidden(current[i])) work.push_back({current[i], int(i)});
  }
  auto find = [&](ByteView name) -> int {
    for (size_t i = 0; i < work.size(); ++i) {
      if (sameName(work[i].def.name, name)) return int(i);
    }
    return -1;
  };
  auto placeAt = [&](Slot slot, uint32_t position) {
    // A position past the end puts the field last: the list may have become
    // shorter since the position was written.
    size_t at = position == 0 ? work.size() : std::min<size_t>(position - 1, work.size());
    work.insert(work.begin() + long(at), std::move(slot));
  };

  int no = 0;
  for (const ByteString& name : deletes) {
    ++no;
    // Deletes run against the list the earlier deletes left, so naming a field twice fails the
    // second time with ErrNoField.
    int at = find(name);
    if (at < 0) {
      throw EngineError(ErrNoField, "Список удаляемых полей, описание №" + std::to_string(no) + ": поля " +
                                        quoted(name) + " нет в таблице.");
    }
    work.erase(work.begin() + at);
  }
  for (const FieldEntry& e : adds) {
    // Adds run after deletes, so a name just deleted may come back as a new field with source -1
    // and no data.
    if (find(e.name) >= 0) failEntry(e, "поле с именем " + shown(e.name) + " уже есть в таблице");
    placeAt({fieldFromEntry(e, kind), -1}, e.position);
  }
  for (const FieldEntry& e : changes) {
    int at = find(e.oldName);
    if (at < 0) {
      throw EngineError(ErrNoField, "Описание поля №" + std::to_string(e.entryNumber) + ": поля " + quoted(e.oldName) +
                                        " нет в таблице.");
    }
    int clash = find(e.name);
    // A clash with the field itself is allowed, so a change may rename a field to the same name in
    // other letter case.
    if (clash >= 0 && clash != at) failEntry(e, "поле с именем " + shown(e.name) + " уже есть в таблице");
    Slot slot = work[size_t(at)];
    const FieldDef& old = slot.def;
    FieldDef def = fieldFromEntry(e, kind);
    // With a new type, flags and autoincrement stay at the defaults fieldFromEntry gave.
    if (def.type == old.type) {
      // Same type: what the text cannot say (VFP null and binary flags,
      // autoincrement) stays; so does the width of a type with a fixed one.
      def.flags = old.flags;
      def.autoIncNext = old.autoIncNext;
      def.autoIncStep = old.autoIncStep;
    }
    // When the new name differs only in ASCII case, the stored bytes are kept.
    if (sameName(def.name, old.name)) def.name = old.name;
    slot.def = def;
    if (e.position == 0) {
      work[size_t(at)] = std::move(slot);
    } else {
      // The field is removed before it is placed, so its position counts in the list without it.
      work.erase(work.begin() + at);
      placeAt(std::move(slot), e.position);
    }
  }

  if (work.empty()) throw EngineError(ErrField, "В таблице должно остаться хотя бы одно поле.");
  RestructurePlan plan;
  // Offsets start at 1 because byte 0 of a record holds the deleted flag; null bits are cleared
  // for the table driver to assign.
  uint32_t offset = 1;
  for (Slot& s : work) {
    s.def.offset = offset;
    offset += s.def.length;
    s.def.nullBit = -1;
    s.def.varLengthBit = -1;
    plan.fields.push_back(std::move(s.def));
    plan.sourceOf.push_back(s.source);
  }
  return plan;
}

RestructurePlan planFinalFields(const FieldList& current, TableKind kind, const std::vector<FinalField>& fields,
                                std::optional<CharType> ct) {
  detail::MessageCodePage scope(ct);
  RestructurePlan plan;
  // Marks each index of current once it is named as a source, so a second use is refused.
  std::vector<bool> used(current.size(), false);
  int no = 0;
  for (const FinalField& f : fields) {
    ++no;
    FieldEntry e = f.entry;
    e.entryNumber = no;
    // An empty keyword is allowed only with a source, and then the source's definition is kept
    // whole.
    if (!e.keyword.empty()) {
      e.type = typeFromKeyword(e.keyword);
      if (e.type == 0) failEntry(e, "неизвестный тип поля " + quoted(e.keyword));
    } else if (f.sourceName.empty()) {
      failEntry(e, "не указан тип поля");
    }
    int source = -1;
    if (!f.sourceName.empty()) {
      // Without ct, names are matched with the case rules of code page 866.
      source = findFieldByName(current, f.sourceName, ct.value_or(CharType::OEM));
      // A hidden field counts as missing, so it cannot be named as a source.
      if (source >= 0 && isHidden(current[size_t(source)])) source = -1;
      if (source < 0) {
        throw EngineError(ErrNoField, "Описание поля №" + std::to_string(no) + ": поля " + quoted(f.sourceName) +
                                          " нет в таблице.");
      }
      if (used[size_t(source)]) failEntry(e, "поле " + shown(f.sourceName) + " указано дважды");
      used[size_t(source)] = true;
    }
    FieldDef def;
    if (source >= 0) {
      const FieldDef& old = current[size_t(source)];
      // An empty new name keeps the source's name, which is then not checked against the naming
      // rule.
      const bool sameAsOld = e.name.empty() || e.name == old.name;
      if (!sameAsOld) checkFieldName(e.name);
      if (e.keyword.empty()) {
        def = old;
      } else {
        // The rules of the type are checked on a stand-in name when the
        // name itself stays as the table has it.
        FieldEntry checked = e;
        if (sameAsOld) checked.name = "X";
        def = fieldFromEntry(checked, kind);
        // When the type stays, flags and autoincrement carry over as in planRestructure.
        if (def.type == old.type) {
          def.flags = old.flags;
          def.autoIncNext = old.autoIncNext;
          def.autoIncStep = old.autoIncStep;
        }
      }
      def.name = sameAsOld ? old.name : e.name;
    } else {
      checkFieldName(e.name);
      def = fieldFromEntry(e, kind);
    }
    // Final names must differ in ASCII case; the error names the later entry.
    for (const FieldDef& before : plan.fields) {
      if (sameName(before.name, def.name)) failEntry(e, "поле с именем " + shown(def.name) + " указано дважды");
    }
    plan.fields.push_back(std::move(def));
    plan.sourceOf.push_back(source);
  }
  // An empty list would leave a table without fields, so it is refused before any layout.
  if (plan.fields.empty()) throw EngineError(ErrField, "В таблице должно остаться хотя бы одно поле.");
  uint32_t offset = 1;
  for (FieldDef& d : plan.fields) {
    d.offset = offset;
    offset += d.length;
    d.nullBit = -1;
    d.varLengthBit = -1;
  }
  return plan;
}

}  // namespace dbf

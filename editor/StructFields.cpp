/*
 * Builds the text entries the structure dialogs write, gives per-type defaults for their boxes,
 * and checks field definitions by filling a dbf::FieldEntry and letting the engine's
 * fieldFromEntry throw. For the structure change dialog it matches grid rows to loaded fields by
 * source index, both for the final restructure list and for the summary of changes. Name
 * comparisons upper-case ASCII letters only.
 */
#include "editor/StructFields.h"

#include <algorithm>
#include <cstdlib>

#include "engine/casemap.h"
#include "engine/error.h"

namespace orv {

namespace {

// Only ASCII a-z change; other bytes, Cyrillic ones included, stay as they are.
std::string upperLatin(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

uint32_t number(const std::string& text) {
  // Texts are digits (the grid's and the editor's boxes take nothing else);
  // anything else reaches the engine as 0 and is refused there.
  if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  return uint32_t(std::strtoul(text.c_str(), nullptr, 10));
}

}  // namespace

std::string CreateEntry(const std::string& name, const std::string& type, const std::string& length,
                        const std::string& decimals) {
  // CreateEntry("A", "NUMERIC", "5", "2") gives "A,NUMERIC,5,2;", and AddEntryAt with position 3
  // gives "A,NUMERIC,5,2,(3);".
  return name + "," + type + "," + length + "," + decimals + ";";
}

std::string AddEntryAt(const std::string& name, const std::string& type, const std::string& length,
                       const std::string& decimals, int position) {
  return name + "," + type + "," + length + "," + decimals + ",(" + std::to_string(position) + ");";
}

std::string ChangeEntry(const std::string& present, const std::string& name, const std::string& type,
                        const std::string& length, const std::string& decimals) {
  return present + "," + name + "," + type + "," + length + "," + decimals + ";";
}

std::string MoveEntry(const std::string& name, const std::string& type, const std::string& length,
                      const std::string& decimals, int position) {
  // The name appears twice, as present and new name: position 3 gives "A,A,NUMERIC,5,2,(3);".
  return name + "," + AddEntryAt(name, type, length, decimals, position);
}

std::string WithoutFinalSemicolon(std::string text) {
  if (!text.empty() && text.back() == ';') text.pop_back();
  return text;
}

void RecordMove(std::vector<std::string>& items, const std::string& name, const std::string& entry) {
  // Searched from the end, so the latest item for the field is removed; the new entry is appended,
  // not put in its old place.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (it->substr(0, it->find(',')) == name) {
      items.erase(std::next(it).base());
      break;
    }
  }
  items.push_back(entry);
}

std::optional<std::string> CreateDefaultLength(const std::string& type, bool clipper) {
  if (type == "CHARACTER") return "10";
  // A memo is 10 long for Clipper tables and 4 otherwise; any unlisted type returns nullopt.
  if (type == "MEMO") return clipper ? "10" : "4";
  if (type == "DATE") return "8";
  if (type == "LOGICAL" || type == "NUMERIC") return "1";
  return std::nullopt;
}

TypeRule FieldEditorTypeRule(const std::string& type) {
  TypeRule r;
  if (type == "CHARACTER" || type == "MEMO" || type == "IMAGE") {
    // In field order known, length, decimals, lengthEnabled, decimalsEnabled: text types set
    // length 10, keep decimals and lock that box; LOGICAL and DATE lock both; NUMERIC sets 10 and
    // 0 with both open.
    r = {true, 10, std::nullopt, true, false};
  } else if (type == "LOGICAL") {
    r = {true, 1, 0, false, false};
  } else if (type == "DATE") {
    r = {true, 8, 0, false, false};
  } else if (type == "NUMERIC") {
    r = {true, 10, 0, true, true};
  }
  return r;
}

bool KeywordHasDecimals(const std::string& type) {
  const char t = dbf::typeFromKeyword(type);
  // Decided by the engine's type letter, so any keyword mapping to N, F, B or Y counts.
  return t == 'N' || t == 'F' || t == 'B' || t == 'Y';
}

std::string CheckFieldDefinition(const std::string& name, const std::string& type, int length, int decimals,
                                 dbf::TableKind kind, const std::vector<std::string>& otherNames, int fieldNumber) {
  try {
    // The name as typed, so that a refusal shows it as it was typed: in code
    // page 1251 every Cyrillic letter survives the way to the check and back.
    dbf::checkFieldName(dbf::casemap::fromUtf8(name, dbf::CharType::ANSI), dbf::CharType::ANSI);
    dbf::FieldEntry e;
    e.name = upperLatin(name);
    e.keyword = type;
    e.type = dbf::typeFromKeyword(type);
    if (type.empty() || e.type == 0) return "Неизвестный тип поля \"" + type + "\".";
    if (length < 0 || decimals < 0) return "Длина и число десятичных знаков не могут быть отрицательными.";
    e.length = uint32_t(length);
    // Decimals of a type without them become 0 before the engine sees them, so a leftover value in
    // the box is not refused.
    e.decimals = KeywordHasDecimals(type) ? uint32_t(decimals) : 0;
    e.entryNumber = fieldNumber;
    dbf::fieldFromEntry(e, kind);
  } catch (const dbf::EngineError& err) {
    return err.text();
  }
  // Runs only after the engine accepted the field, comparing names with ASCII letters upper-cased.
  const std::string upper = upperLatin(name);
  for (const std::string& other : otherNames) {
    if (upperLatin(other) == upper) return "Поле с именем " + name + " уже существует!!!";
  }
  return {};
}

std::vector<std::string> CreateRefusals(const std::vector<CreateRow>& rows, dbf::TableKind kind, dbf::CharType ct) {
  std::vector<std::string> out;
  for (size_t i = 0; i < rows.size(); ++i) {
    const CreateRow& row = rows[i];
    const std::string entry = "Описание поля №" + std::to_string(i + 1) + " «" + dbf::casemap::toUtf8(row.name, ct) + "»";
    try {
      // At most one refusal is recorded per row, and later rows are still checked after one fails.
      dbf::checkFieldName(row.name, ct);
    } catch (const dbf::EngineError& e) {
      out.push_back(entry + ": " + e.text());
      continue;
    }
    dbf::FieldEntry e;
    e.entryNumber = int(i + 1);
    e.name = upperLatin(row.name);
    e.keyword = row.type;
    e.type = dbf::typeFromKeyword(row.type);
    e.length = number(row.length);
    e.decimals = number(row.decimals);
    if (e.type == 0) {
      out.push_back(entry + ": неизвестный тип поля \"" + row.type + "\".");
      continue;
    }
    try {
      dbf::fieldFromEntry(e, kind, ct);
    } catch (const dbf::EngineError& err) {
      // The engine's text goes in without the row label; the row number reaches it through
      // entryNumber.
      out.push_back(err.text());
    }
  }
  return out;
}

std::vector<dbf::FinalField> FinalFieldList(const std::vector<OriginalField>& original,
                                            const std::vector<GridField>& rows) {
  std::vector<dbf::FinalField> out;
  for (const GridField& row : rows) {
    dbf::FinalField f;
    // A source outside the original list makes the row a new field with no sourceName.
    const OriginalField* o = row.source >= 0 && size_t(row.source) < original.size() ? &original[size_t(row.source)] : nullptr;
    if (o) f.sourceName = o->name;
    f.entry.name = row.name;
    const bool asLoaded = o && row.type == o->type && row.length == o->length && row.decimals == o->decimals;
    // For an unchanged row, or a loaded one with empty type text, keyword, length and decimals
    // stay at the entry's defaults.
    if (!(asLoaded || (o && row.type.empty()))) {
      f.entry.keyword = row.type;
      f.entry.length = number(row.length);
      f.entry.decimals = KeywordHasDecimals(row.type) ? number(row.decimals) : 0;
    }
    out.push_back(std::move(f));
  }
  return out;
}

StructChanges SummariseChanges(const std::vector<OriginalField>& original, const std::vector<GridField>& rows) {
  StructChanges c;
  std::vector<bool> kept(original.size(), false);
  int lastSource = -1;
  for (const GridField& row : rows) {
    if (row.source < 0 || size_t(row.source) >= original.size()) {
      c.added = true;
      continue;
    }
    const OriginalField& o = original[size_t(row.source)];
    kept[size_t(row.source)] = true;
    if (row.name != o.name || row.type != o.type || row.length != o.length || row.decimals != o.decimals) {
      c.changed = true;
    }
    // A row whose source is below the highest seen before it marks a move: sources 0, 2, 1 count
    // as moved, while 0, 2 after deleting field 1 do not.
    if (row.source < lastSource) c.moved = true;
    lastSource = std::max(lastSource, row.source);
  }
  // Any original field that no row comes from counts as deleted.
  c.deleted = std::find(kept.begin(), kept.end(), false) != kept.end();
  return c;
}

}  // namespace orv

#pragma once
// What the structure dialogs and the field editor decide without a widget:
// the field-list entries they write, the defaults a type choice brings, the
// check of one field definition, and the final field list of the structure
// change dialog compared with the table's fields. Qt-free.
#include <optional>
#include <string>
#include <vector>

#include "engine/bytes.h"
#include "engine/fieldlist.h"
#include "engine/table.h"

namespace orv {

// ---- Field-list entries (each ends with ";") ----
std::string CreateEntry(const std::string& name, const std::string& type, const std::string& length,
                        const std::string& decimals);
std::string AddEntryAt(const std::string& name, const std::string& type, const std::string& length,
                       const std::string& decimals, int position);
std::string ChangeEntry(const std::string& present, const std::string& name, const std::string& type,
                        const std::string& length, const std::string& decimals);
std::string MoveEntry(const std::string& name, const std::string& type, const std::string& length,
                      const std::string& decimals, int position);
// The text without its final ";" (unchanged when it has none).
std::string WithoutFinalSemicolon(std::string text);
// The move list keeps one item per field: the item whose field (its first
// name, compared whole) is `name` is replaced, else the entry is appended.
void RecordMove(std::vector<std::string>& items, const std::string& name, const std::string& entry);

// ---- Type choices ----
// Length a type brings in the creation dialog's grid; nullopt = unchanged.
std::optional<std::string> CreateDefaultLength(const std::string& type, bool clipper);

// What picking a type does to the field editor's boxes (exact keyword).
struct TypeRule {
  bool known = false;                   // false: nothing changes
  std::optional<int> length;            // new length, when set
  std::optional<int> decimals;          // new decimals, when set
  bool lengthEnabled = true;
  bool decimalsEnabled = true;
};
TypeRule FieldEditorTypeRule(const std::string& type);

// Whether a field of this keyword keeps its decimals (numbers with a
// fraction); every other type is written with 0.
bool KeywordHasDecimals(const std::string& type);

// ---- One field definition ----
// Checks a field typed in the field editor by the engine's rules for the
// table kind: the name (1 to 10 Latin letters, digits, "_", a letter first),
// a known type, a length and decimals the type allows, and a name no other
// field has (otherNames, any letter case). "" when it is fine, else the
// Russian text to show, naming the field by its place in the table
// (fieldNumber, from 1).
std::string CheckFieldDefinition(const std::string& name, const std::string& type, int length, int decimals,
                                 dbf::TableKind kind, const std::vector<std::string>& otherNames, int fieldNumber);

// ---- Rows of the creation dialog ----
// A field row as the creation dialog's grid holds it; the name in the code
// page of the table to create.
struct CreateRow {
  dbf::ByteString name;
  std::string type, length, decimals;
};
// What creating a table of this kind would refuse in these rows: one text a
// refused row (UTF-8, the row numbered from 1 as the creation numbers it),
// none when every row can be created. Names are shown in code page ct.
std::vector<std::string> CreateRefusals(const std::vector<CreateRow>& rows, dbf::TableKind kind, dbf::CharType ct);

// ---- The structure change dialog's final list ----
// A field of the table as the dialog loaded it; texts as the grid shows them.
struct OriginalField {
  dbf::ByteString name;  // as stored
  std::string type, length, decimals;
};
// A grid row: the table field it came from (-1 for a new one) and its texts;
// the name in the table's bytes.
struct GridField {
  int source = -1;
  dbf::ByteString name;
  std::string type, length, decimals;
};
// Every grid row in grid order as one restructure. A row whose texts are
// those it was loaded with keeps its field as it is (type, widths, flags);
// a row whose type text is empty (a type without a keyword) can only be
// renamed. Fields no row comes from are deleted.
std::vector<dbf::FinalField> FinalFieldList(const std::vector<OriginalField>& original,
                                            const std::vector<GridField>& rows);

// What kinds of change the grid holds, for the wait prompt and the message
// of a failure.
struct StructChanges {
  bool deleted = false, added = false, changed = false, moved = false;
  bool any() const { return deleted || added || changed || moved; }
};
StructChanges SummariseChanges(const std::vector<OriginalField>& original, const std::vector<GridField>& rows);

}  // namespace orv

#pragma once
// The field-list texts the engine takes when it creates or restructures a
// table. A text is a row of entries, each ended by ";" (the final ";" may be
// left off):
//
//   create      NAME,TYPE,LENGTH,DECIMALS
//   add         NAME,TYPE,LENGTH,DECIMALS        or  NAME,TYPE,LENGTH,DECIMALS,(POSITION)
//   delete      NAME
//   change      OLD,NEW,TYPE,LENGTH,DECIMALS     or  OLD,NEW,TYPE,LENGTH,DECIMALS,(POSITION)
//               (a move is a change entry whose two names are the same)
//
// TYPE is one of the keywords CHARACTER, NUMERIC, DATE, LOGICAL, MEMO, IMAGE
// (plus the names of the Visual FoxPro types, see typeFromKeyword), any case.
// POSITION is the field's 1-based place in the list. Bad texts give
// EngineError(ErrField) with a Russian text naming the entry and what is wrong.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/bytes.h"
#include "engine/field.h"

namespace dbf {

// One entry of a create, add or change text.
struct FieldEntry {
  ByteString oldName;       // change entries: the present name
  ByteString name;          // upper case
  char type = 'C';          // type letter (before the table kind is applied)
  ByteString keyword;       // the type as written
  uint32_t length = 0;
  uint32_t decimals = 0;
  uint32_t position = 0;    // 1-based; 0 = none given
  int entryNumber = 0;      // 1-based number of the entry in its text, for messages
};

// Type letter of a keyword (case-insensitive); 0 when unknown.
// CHARACTER C, NUMERIC N, DATE D, LOGICAL L, MEMO M, IMAGE P, and
// FLOAT F, INTEGER I, DOUBLE B, CURRENCY Y, DATETIME/TIMESTAMP T,
// VARCHAR V, VARBINARY Q, BLOB W, GENERAL G.
char typeFromKeyword(ByteView keyword);
// The keyword the engine writes for a field (the six of the editor, else the
// longer names above); "" for the hidden _NullFlags field.
ByteString keywordOfField(const FieldDef& field, TableKind kind);

// The field of a list that a name names: the name as stored (nothing
// trimmed: a last byte that one code page takes for a blank, 0xA0 in 1251,
// is a letter in the other), the same bytes first, so that names differing
// only in letter case each find their own field, else without letter case
// in code page ct. -1 when no field has the name. Every lookup of a field by
// its name comes here.
int findFieldByName(const FieldList& fields, ByteView name, CharType ct);

// ct, here and below: the code page of the names and texts, so that a
// message shows a name as the grid shows it; without one, bytes outside
// ASCII show as "?".

// xBase field name rule: 1 to 10 characters, Latin letters, digits and "_",
// beginning with a letter. Throws ErrField with a Russian text.
void checkFieldName(ByteView name, std::optional<CharType> ct = std::nullopt);

std::vector<FieldEntry> parseCreateText(ByteView text, std::optional<CharType> ct = std::nullopt);
std::vector<FieldEntry> parseAddText(ByteView text, std::optional<CharType> ct = std::nullopt);
std::vector<ByteString> parseDeleteText(ByteView text, std::optional<CharType> ct = std::nullopt);
std::vector<FieldEntry> parseChangeText(ByteView text, std::optional<CharType> ct = std::nullopt);

// The field descriptor an entry gives in a table of this kind: widths fixed
// by the type (D 8, L 1, memo 10 or 4, I 4...) replace what the text says;
// lengths and decimals out of range for the type and kind, and types the kind
// does not have, give ErrField.
FieldDef fieldFromEntry(const FieldEntry& entry, TableKind kind, std::optional<CharType> ct = std::nullopt);

// The whole create text as the fields of a new table (names unique).
FieldList fieldsFromCreateText(ByteView text, TableKind kind, std::optional<CharType> ct = std::nullopt);

// The field list a restructure gives: deletes first, then adds (at the end or
// at their position, in the order written), then changes (renames, new
// types and widths, moves), each against the list as the earlier entries left
// it. sourceOf[i] is the index in `current` of the field whose data the new
// field i keeps, or -1 for a new field. Hidden system fields are left out of
// the result (the table driver adds _NullFlags itself).
struct RestructurePlan {
  FieldList fields;
  std::vector<int> sourceOf;
};
RestructurePlan planRestructure(const FieldList& current, TableKind kind, ByteView addText,
                                ByteView deleteText, ByteView changeText, std::optional<CharType> ct = std::nullopt);

// One field of a table's final field list as a structure editor shows it:
// the field whose values it keeps, named as the table has it now (empty for
// a new field), and what it becomes. An entry whose keyword is empty keeps
// the source field's own type, widths and flags (only the name may change):
// that is how fields whose type the editor has no keyword for stay intact.
struct FinalField {
  ByteString sourceName;
  FieldEntry entry;
};

// The plan that turns `current` into exactly `fields`, in their order:
// fields of `current` that no entry names as its source are deleted. Each
// source may be named once, and the final names must be unique (any letter
// case). A name kept unchanged is not checked again, so a field whose old
// name breaks the naming rule survives a move byte for byte.
RestructurePlan planFinalFields(const FieldList& current, TableKind kind, const std::vector<FinalField>& fields,
                                std::optional<CharType> ct = std::nullopt);

}  // namespace dbf

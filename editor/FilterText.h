#pragma once
// Condition texts of the two filters and the key of the temporary sort
// index. Qt-free: texts are the table's own bytes. A value is never pasted
// into an expression: text goes through dbf::quoteLiteral, numbers, dates
// and logical values are checked and written in the language's own form,
// field names come from the table.
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/bytes.h"
#include "engine/field.h"

namespace orv {

// A value or choice that cannot become a condition; what() is the Russian
// message for the user (UTF-8).
class ConditionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How a field's value is written in a condition.
enum class ValueKind { Text, Number, Date, Logical, None };
ValueKind KindOfField(int fieldTypeCode);

// The messages of a value that does not suit its field.
extern const char* const kNotNumberMessage;
extern const char* const kBadDateMessage;
extern const char* const kBadLogicalMessage;

// A number typed with "," or "." as its separator, as a literal of the
// language ("-12.5"); false when the text is not a plain decimal number.
bool NumberLiteral(dbf::ByteView text, dbf::ByteString& out);
// A typed logical value (T, F, Y, N, .T., .F., true, false in any case).
bool LogicalValue(dbf::ByteView text, bool& value);
// CTOD of the date as a quoted text; an empty text gives the empty date.
// Throws ConditionError for a text that is no real date.
dbf::ByteString DateLiteral(dbf::ByteView text);

// Filter by the value of the current cell: the records whose field holds
// exactly this value (text compared whole, trailing blanks aside; an empty
// cell keeps the empty cells only). `cell` is the field's text as the table
// gives it. Throws ConditionError.
dbf::ByteString ValueFilterExpression(const dbf::FieldDef& field, int fieldTypeCode, dbf::ByteView cell);

// The conditions the filter dialog offers for a field-type keyword.
std::vector<std::string> ConditionsFor(const std::string& keyword);
// One condition of the filter dialog: field, one of "=", "<>", ">=", "<=",
// ">", "<", "~" (contains), and the typed value. Throws ConditionError.
dbf::ByteString ConditionText(const dbf::FieldDef& field, int fieldTypeCode, const std::string& condition,
                              dbf::ByteView value);
// Joins a condition to the filter line: `join` empty replaces the line,
// "и" joins with .and., anything else with .or.; an empty line takes the
// condition alone.
dbf::ByteString JoinCondition(dbf::ByteView line, const std::string& join, dbf::ByteView condition);

// Whether a field may be a sort field (memo, picture and binary fields not).
bool SortableField(int fieldTypeCode);
struct SortField {
  dbf::FieldDef def;
  int typeCode = 0;
};
// One typed key for every table kind: a single field as it is; several as
// one text whose byte order is the order of the values: text fields as they
// are, numbers as a sign mark and their magnitude (the magnitude of a
// negative number turned round by DESCEND), dates DTOS(f), logical values
// IIF(f,'T','F'). Empty for no field. Throws ConditionError for a field that
// cannot be sorted by.
dbf::ByteString SortKeyExpression(const std::vector<SortField>& fields);

}  // namespace orv

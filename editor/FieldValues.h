#pragma once
// Values the record loops write: the constant (checked and converted once by
// the field's type), the running number (both ends of its range checked
// before the first write, in 64 bits) and the text form a replace works on.
// Qt-free: texts are the table's own bytes, messages UTF-8.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "engine/bytes.h"
#include "engine/field.h"
#include "editor/FilterText.h"

namespace dbf {
class Table;
}

namespace orv {

// A value that does not suit its field; what() is the Russian message.
class ValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "Не могу менять в полях типа ..." for the fields a loop never writes.
std::string CannotWriteMessage(int fieldTypeCode, const dbf::FieldDef& field);

struct TypedValue {
  ValueKind kind = ValueKind::Text;
  dbf::ByteString text;   // Text: the bytes; Number: the literal ("-12.5")
  int32_t date = 0;       // Date: Julian day
  bool logical = false;
};

// The constant for every record: checked against the type and the width of
// the field (a text longer than a character field, a number wider than its
// field, a bad date or logical value are refused here, before any write).
// Logical: true/false in any case, T/F/Y/N, or a number (0 false).
// Picture and binary fields are refused. Throws ValueError.
TypedValue ConvertConstant(const dbf::FieldDef& field, int fieldTypeCode, dbf::ByteView text);

// Writes a converted value into the current record's edit buffer.
void PutValue(dbf::Table& table, size_t fieldIndex, int fieldTypeCode, const TypedValue& value);

// The start value of numbering: an integer, optionally grouped by blanks
// and negative in parentheses ("1 000", "(5)"). Throws ValueError.
int64_t ParseStartValue(dbf::ByteView text);
// Checks that numbering `count` records from `start` up (or down) fits the
// field at both ends and does not overflow; gives the last value. Date,
// logical, memo, picture and binary fields are refused. Throws ValueError.
int64_t CheckNumbering(const dbf::FieldDef& field, int fieldTypeCode, int64_t start, uint64_t count, bool descending);
// Writes one running number into the current record's edit buffer.
void PutNumber(dbf::Table& table, size_t fieldIndex, int fieldTypeCode, int64_t value);

// The text of a field of the current record as search and replace see it:
// text without its trailing blanks, numbers as stored, dates dd.mm.yyyy,
// logical values T/F, memo contents.
dbf::ByteString FieldText(const dbf::Table& table, size_t fieldIndex, int fieldTypeCode);
// Writes a changed text back by the field's type (a number, a date, a
// logical value are converted first). Throws ValueError when it does not
// suit the field.
void PutText(dbf::Table& table, size_t fieldIndex, int fieldTypeCode, dbf::ByteView text);

}  // namespace orv

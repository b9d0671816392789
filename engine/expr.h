#pragma once
// The engine's xBase expression language: filters, index keys, sort keys.
//
// An expression is compiled once against a table's field list and then
// evaluated against records (RecordSource). The text is in the table's own
// bytes (866 or 1251): a caller holding UTF-8 converts it first. Compile
// errors are EngineError with ErrExpr (syntax), ErrExprName (unknown field or
// function) or ErrExprType (mixed or wrong types); their Russian text names
// what is wrong and the 1-based position in the text. Evaluation errors
// (division by zero) are ErrExprEval.
//
// The language itself is described in engine/EXPRESSIONS.md.
//
// Evaluation keeps its scratch buffers inside the compiled program and
// allocates nothing once they have grown to size, so one Expression must not
// be evaluated from two threads at once.
#include <cstdint>
#include <memory>

#include "engine/bytes.h"
#include "engine/field.h"
#include "engine/record.h"

namespace dbf {

// The four value types of the language. Memo fields read as Character.
enum class ExprType : uint8_t { Character, Numeric, Date, Logical };

// A key value of an index, of the expression's type. For Character, `text`
// holds exactly keyLength() bytes (cut or padded with blanks). Dates are
// Julian day numbers, 0 for an empty date; `text` then holds the date as
// "YYYYMMDD" (8 blanks when empty), which is also how NTX keys store it.
struct KeyValue {
  ExprType type = ExprType::Character;
  ByteString text;
  double number = 0.0;
  int32_t date = 0;
  bool logical = false;
};

namespace expr_detail {
struct Program;
}

class Expression {
 public:
  Expression();
  ~Expression();
  Expression(Expression&&) noexcept;
  Expression& operator=(Expression&&) noexcept;
  Expression(const Expression&) = delete;
  Expression& operator=(const Expression&) = delete;

  // Compiles text (table bytes). Field names match in any letter case; the
  // char type decides Cyrillic case folding (UPPER/LOWER, field names).
  // A ';' outside string literals joins parts like '+' (CDX sort keys
  // "NAME;CITY"). Throws EngineError.
  static Expression compile(ByteView text, const FieldList& fields, CharType charType);

  bool valid() const { return program_ != nullptr; }
  const ByteString& text() const;
  ExprType type() const;
  // Width of the result known at compile time: for Character the largest
  // length the expression can give (key width), for Numeric the display
  // width with decimals(), 8 for Date, 1 for Logical.
  uint32_t length() const;
  uint8_t decimals() const;

  // Evaluation against one record. Each throws ErrExprType when the
  // expression's type is not the one asked for (checked once, cheaply).
  // A filter: a Logical expression.
  bool matches(const RecordSource& rec) const;
  // The ByteView stays valid until the next evaluation of this expression.
  ByteView evalString(const RecordSource& rec) const;
  double evalNumber(const RecordSource& rec) const;
  // Julian day number, 0 for an empty date.
  int32_t evalDate(const RecordSource& rec) const;

  // The value as an index key of fixed type and width (see KeyValue).
  // `out` is reused, so a loop over records allocates nothing.
  void evalKey(const RecordSource& rec, KeyValue& out) const;

  // The value as text the way STR/DTOC/.T./.F. show it (for tools).
  ByteString evalText(const RecordSource& rec) const;

 private:
  std::unique_ptr<expr_detail::Program> program_;
};

// Quotes any text as a string literal of the language so that a value taken
// from data can be put into an expression without changing what it means
// (O'Brien, a crafted value). Uses ' then " then [ ], the first delimiter the
// text does not contain; a text that contains all three (', " and ]) is
// refused with EngineError(ErrExpr) and a Russian text.
ByteString quoteLiteral(ByteView text);

// Dates of the language: Julian day numbers, 0 = empty.
int32_t julianFromYmd(int year, int month, int day);  // 0 when not a real date
void ymdFromJulian(int32_t jd, int& year, int& month, int& day);
// "YYYYMMDD" (blanks or anything invalid give 0).
int32_t julianFromDtos(ByteView text);
// The engine's date format "dd.MM.yyyy" (also '/' or '-' between the parts;
// a two-digit year beginning with 0 is 20xx, any other 19xx). Invalid or
// blank text gives 0.
int32_t julianFromDisplay(ByteView text);
ByteString dateToDisplay(int32_t jd);  // "dd.MM.yyyy", "  .  .    " when empty
ByteString dateToDtos(int32_t jd);     // "YYYYMMDD", 8 blanks when empty

}  // namespace dbf

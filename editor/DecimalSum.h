#pragma once
// The column sum in exact decimal arithmetic: the total is kept, as the
// currency type keeps it, as a whole number of ten-thousandths in 64 bits, so
// 0.1 + 0.2 is 0.3 and a sum too large for that range is reported, never
// rounded away. Qt-free.
#include <cstdint>
#include <string>
#include <string_view>

namespace dbf {
class Table;
class Cursor;
}  // namespace dbf

namespace orv {

class DecimalSum {
 public:
  enum Result { Ok, NotNumber, Overflow };

  // Adds a number text: blanks around, a sign, digits with one "." (or a
  // lone ","), an exponent. Digits past the fourth decimal are rounded half
  // away from zero. A blank text adds nothing.
  Result add(std::string_view text);
  // Adds a value already in ten-thousandths (a currency field).
  Result addScaled(int64_t tenThousandths);

  int64_t scaled() const { return sum_; }
  // Fixed-point with two decimals and at most 15 significant digits (the
  // last ones rounded, zeros in their place), no thousands separator.
  std::string format(std::string_view decimalSeparator) const;

 private:
  int64_t sum_ = 0;
};

// Sum of a field over the records a view shows (its filter, order and
// deleted-record setting). False when a value is no number, the field is of
// a type that has no sum (date, logical, memo...) or the total does not fit.
bool SumColumn(const dbf::Table& table, dbf::Cursor& view, size_t fieldIndex, DecimalSum& sum);

}  // namespace orv

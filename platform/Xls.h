#pragma once
// Reader of XLS workbooks (Excel 97–2003, and Excel 5.0/95) for the import:
// the workbook stream of the compound document, its sheets, shared strings,
// cell formats and the cells of one sheet given as text. Qt-free, so it can
// be fuzzed alone.
//
// Every record length, string length, offset and index is checked against
// the stream it is read from. A damaged workbook is refused whole with a
// Russian text (XlsError), never read past and never given as rows that are
// not there: a sheet's rows come from the cells actually read (never from
// the size the sheet claims). Damage that would shorten a sheet is refused:
// records that end before the end mark, an end mark that is not where the
// next part of the workbook begins (or where only the stream's padding
// follows), a record longer than the format allows or an end mark with data,
// cells outside the rows the sheet's own index gives.
//
// Cells come as text in UTF-8: numbers as the shortest text that reads back
// as the same double ("1234567890123456", "0.1"), cells whose format shows a
// date as "YYYY-MM-DD" (with " HH:MM:SS" when the value holds a time of day,
// always for date-and-time formats), time formats as "HH:MM:SS", logicals as
// "TRUE"/"FALSE", error values as the spreadsheet shows them ("#DIV/0!").
// Formula cells give their last computed value.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv::xls {

class XlsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The shortest text that reads back as v: plain digits for magnitudes from
// 1e-7 up to 1e21, the exponent form outside that; "-0" is "0". A fraction
// one rounding step away from a number of 15 significant digits is that
// number (0.1+0.2 reads "0.3"), as the spreadsheet shows it.
std::string numberText(double v);

// Time is the time of day ("h:mm"); Elapsed counts hours, minutes or
// seconds past a day ("[h]:mm").
enum class DateKind : uint8_t { None, Date, Time, DateTime, Elapsed };
// What a number format code shows a number as ("dd.mm.yyyy" a date,
// "h:mm" a time, "0.00" neither); only the first section counts.
DateKind dateKindOf(std::string_view formatCode);
// A day number of the workbook's calendar (days since 1900, with the
// spreadsheet's 29 February 1900, or since 1904) as text of that kind; a
// number no calendar gives a date for comes as a number.
std::string dateText(double serial, DateKind kind, bool base1904);

struct Globals;
class Sheet;

class Workbook {
 public:
  // A whole XLS file. Throws XlsError: not a workbook (an XLSX package is
  // named as such), damaged, protected by a password, or of a version
  // before Excel 5.0.
  explicit Workbook(std::string_view file);
  // A workbook stream already taken out of its compound document.
  static Workbook fromStream(std::string stream);

  // Names of the worksheets, in order (charts and macro sheets left out).
  std::vector<std::string> sheetNames() const;
  // Reads and checks one worksheet (0-based). Throws XlsError.
  Sheet sheet(size_t index) const;

 private:
  Workbook() = default;
  std::shared_ptr<const Globals> g_;
};

class Sheet {
 public:
  // Columns up to the last one that holds a value in some row.
  size_t width() const { return width_; }
  // Cells that hold a value; for progress.
  size_t cellCount() const { return cells_.size(); }
  // The rows (first, one past the last) that the sheet's INDEX record says
  // its cells are in, when it has one that gives any; every row read lies
  // within them.
  std::optional<std::pair<uint32_t, uint32_t>> indexRows() const { return indexRows_; }
  // The next row holding a value at or after `cursor` (start with 0): its
  // 0-based number in the sheet and its cells, width() of them, empty where
  // the sheet has none. Rows without a value are passed over. False at the end.
  bool nextRow(size_t& cursor, uint32_t& row, std::vector<std::string>& cells) const;

 private:
  friend class Workbook;
  enum class Kind : uint8_t { Number, Shared, Own, Bool, Error };
  struct Cell {
    uint16_t row = 0;
    uint8_t col = 0;
    Kind kind = Kind::Number;
    uint16_t xf = 0;
    double value = 0;  // the number; for the others the index or code
  };
  std::string text(const Cell& c) const;
  bool empty(const Cell& c) const;

  std::shared_ptr<const Globals> g_;
  std::vector<Cell> cells_;        // in row and column order, one per place
  std::vector<std::string> own_;   // texts of the cells that carry their own
  size_t width_ = 0;
  std::optional<std::pair<uint32_t, uint32_t>> indexRows_;
};

}  // namespace orv::xls

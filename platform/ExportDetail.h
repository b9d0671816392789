#pragma once
// Shared between the export writers: reading the chosen rows as typed cells,
// and the output helpers every writer uses. Not for callers of the exporter.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/table.h"
#include "platform/Export.h"

namespace orv::exp::detail {

struct Cell {
  enum Kind { Empty, Text, Number, Date, DateTime, Logical };
  Kind kind = Empty;
  std::string text;  // Text: UTF-8; Number: the number's text with "." (as stored)
  double number = 0;
  // Number: more digits than a spreadsheet shows; spreadsheets get such a
  // number as its text.
  bool textOnly = false;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool logical = false;
};

struct ColumnInfo {
  size_t field = 0;
  const dbf::FieldDef* def = nullptr;
  int typeCode = 0;              // dbf::FieldTypeCode
  Cell::Kind kind = Cell::Text;  // what the column's values are
  bool binary = false;           // picture/binary memo: written empty except to DBF
  std::string name;              // field name (UTF-8)
  std::string caption;           // header text
  int width = 10;                // characters a value takes in fixed columns
};

// Walks the rows, reads each record once and decodes the chosen fields.
class Reader {
 public:
  Reader(dbf::Table& table, const Rows& rows, const Options& options, const Progress& progress);
  const std::vector<ColumnInfo>& columns() const { return columns_; }
  uint64_t total() const { return rows_.count; }
  uint64_t done() const { return done_; }
  // Moves to the next row and decodes it; false after the last one. Calls the
  // progress now and then and throws ErrCancelled when it says stop.
  bool next();
  // Writers that read the rows twice say so before the first row, so the
  // progress runs once from start to end over both passes.
  void twoPasses() { passes_ = 2; }
  // Starts the second pass.
  void rewind() {
    done_ = 0;
    pass_ = 1;
  }
  const Cell& cell(size_t col) const { return cells_[col]; }
  // The record as read (for the DBF writer, which copies values as bytes).
  const dbf::RecordSource& record() const { return *record_; }
  dbf::Table& table() { return table_; }
  const Options& options() const { return options_; }
  // A cell as text for the text formats: dates by the option's pattern,
  // numbers with the option's decimal separator, logicals "True"/"False".
  std::string display(const Cell& c) const;
  // The same, appended to out (no string of its own for each value).
  void appendDisplay(const Cell& c, std::string& out) const;
  void finish();  // last progress call
  // What the writers had to change in the values; they add to it.
  Changes& changes() { return changes_; }

 private:
  dbf::Table& table_;
  const Rows& rows_;
  const Options& options_;
  const Progress& progress_;
  std::vector<ColumnInfo> columns_;
  std::vector<Cell> cells_;
  std::vector<uint8_t> buffer_;
  std::optional<dbf::BufferRecord> record_;
  uint64_t done_ = 0;
  uint64_t pass_ = 0, passes_ = 1;
  Changes changes_;
};

// "yyyy-mm-dd"
std::string isoDate(const Cell& c);
// Replaces CR, LF and CR LF by one blank (formats whose lines are records).
std::string oneLine(std::string_view s);
// UTF-8 to the chosen encoding ('?' for what 866/1251 lack, counted in
// `replaced` when given).
std::string encodeText(std::string_view utf8, Encoding e, uint64_t* replaced = nullptr);
// Whether a spreadsheet takes the number the text writes (digits, one point
// or comma, optional sign and exponent) as a number and shows it back as
// written: at most 15 significant digits, the most a spreadsheet shows. A
// longer number, even one a double holds exactly, would be shown (and by
// some writers stored) with other last digits, so it goes as text. Every
// number of 15 digits or fewer also survives the 16 digits XLSX writes.
bool spreadsheetNumber(std::string_view number);
// Dates a spreadsheet's day count holds: from 1 March 1900 on (before it the
// count is negative or zero, or off by the day the format wrongly counts in
// 1900). Earlier dates go to spreadsheets as text.
bool spreadsheetDate(const Cell& c);
// Bytes of the UTF-8 text s that fit `units` UTF-16 units (as spreadsheets
// count a cell's characters): whole characters only, never half of a
// surrogate pair. s.size() when all of it fits.
size_t utf16Fit(std::string_view s, size_t units);
[[noreturn]] void fail(const std::string& text);
// A reserved temporary file gets the mode a new file of the user would have
// (the reservation makes it private to the owner).
void usualMode(const std::string& path);

// The target file's base name without its extension (the default table name).
std::string baseName(const std::string& path);
// Throws ErrTargetExists when the target is there and may not be replaced.
void checkTarget(const Options& options);

// Zip packages and the writers that do not share the text sink.
void writeXlsx(Reader& reader);
void writeXls(Reader& reader);
void writeOds(Reader& reader);
void writeOdt(Reader& reader);
void writeDocx(Reader& reader);
void writePdf(Reader& reader);

}  // namespace orv::exp::detail

#pragma once
// Export of a table's view (all its rows or chosen records) to other file
// formats: the writers behind the export dialog and `dbftool export`.
//
// No widgets here: the writers take the engine table, a list of rows and the
// options, and write the file beside its target, renaming it into place only
// when it is complete, so a failed or cancelled export leaves no half file and
// an existing file as it was. Text values travel as UTF-8; each writer escapes
// them for its own format, so no value can break a file's structure.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bytes.h"
#include "engine/field.h"

namespace dbf {
class Table;
}

namespace orv::exp {

enum class Format { XLSX, ODS, ODT, DOCX, RTF, HTML, XML, CSV, TXT, DBF, PDF, SQL, LaTeX, DIF, SYLK, Clipboard, XLS };

struct FormatInfo {
  Format format;
  const char* key;      // "csv": the name dbftool and the option files use
  const char* title;    // shown in the dialog
  const char* extension;  // without the dot; "" for the clipboard
  bool hasEncoding;     // the text encoding can be chosen
  bool hasSeparators;   // date and number formats apply
};
const std::vector<FormatInfo>& formats();
const FormatInfo& formatInfo(Format f);
std::optional<Format> formatByKey(std::string_view key);  // any letter case

enum class Encoding { Utf8, Cp1251, Cp866 };
const char* encodingKey(Encoding e);   // "UTF-8", "1251", "866"
std::optional<Encoding> encodingByKey(std::string_view key);
// The encoding a format is written in unless the user chooses another: the
// dialog and dbftool start from the same one.
Encoding defaultEncoding(Format f);

struct Column {
  size_t field = 0;      // engine field index (hidden fields never chosen)
  std::string caption;   // UTF-8; empty = the field name
};

struct Options {
  Format format = Format::CSV;
  std::string fileName;           // target (UTF-8 path); unused for the clipboard
  std::vector<Column> columns;    // order and captions; empty = every visible field
  bool headerRow = true;          // captions as the first row (CSV, TXT, spreadsheets, tables)
  // Date pattern of the text formats: dd, d, MM, M, yyyy, yy; anything else is kept.
  std::string dateFormat = "dd.MM.yyyy";
  char decimalSeparator = '.';
  Encoding encoding = Encoding::Utf8;  // CSV, TXT, DIF, SYLK
  char separator = ';';                // CSV
  dbf::TableKind dbfKind = dbf::TableKind::CDX;
  // DBF: the code page of the copy's text (converted through the program's
  // page tables, the header marked); unset: the source's own.
  std::optional<dbf::CharType> dbfCharType;
  std::string tableName;   // XML, SQL, HTML title, DIF; empty = the source table's base name
  std::string sheetTitle = "Sheet 1";
  std::string pageFooter = "Page &P of &N";  // XLSX footer; PDF draws the same with the numbers
  bool overwrite = false;  // an existing target is replaced only when this is set
};

// Progress: called now and then with the rows written; returning false cancels.
using Progress = std::function<bool(uint64_t done, uint64_t total)>;

// The rows to export: a view's rows by position, or an explicit record list.
struct Rows {
  uint64_t count = 0;
  std::function<uint32_t(uint64_t row)> recordAt;  // record number of a row
  static Rows all(const dbf::Table& table);        // every record in natural order
  static Rows records(std::vector<uint32_t> recnos);
};

// What an export had to change in the values to write them: the user is told.
struct Changes {
  uint64_t cutCells = 0;       // texts cut to the most a spreadsheet cell holds
  uint64_t replacedChars = 0;  // characters the target code page lacks, written as "?" or a look-alike
  uint64_t replacedNameChars = 0;  // the same in the field names of a DBF copy
  uint64_t roundedNumbers = 0; // doubles rounded to the decimals of a DBF copy's N field
  bool any() const { return cutCells || replacedChars || replacedNameChars || roundedNumbers; }
};
// One Russian sentence per kind of change (none when nothing changed).
std::vector<std::string> changesText(const Changes& changes, const Options& options);

// Thrown (as a dbf::EngineError with this code) when the user cancelled.
constexpr int ErrCancelled = 1900;
// The target exists and overwrite was not set.
constexpr int ErrTargetExists = 1901;

// Writes the export. Throws dbf::EngineError with a Russian text on failure;
// the target is then untouched. Returns the number of records written; what
// had to change in the values goes to `changes` when given.
uint64_t exportTable(dbf::Table& table, const Rows& rows, const Options& options,
                     const Progress& progress = {}, Changes* changes = nullptr);

// The clipboard format's text (tab separated, UTF-8); the dialog puts it on
// the system clipboard.
std::string clipboardText(dbf::Table& table, const Rows& rows, const Options& options,
                          const Progress& progress = {});

// ---- Option files "*.cfg" ----
// Plain UTF-8 "key=value" lines under an "[EXPORT]" heading. Loading keeps
// what the file does not mention and ignores what it does not know.
void saveOptions(const std::string& path, const Options& options, const dbf::FieldList& fields);
void loadOptions(const std::string& path, Options& options, const dbf::FieldList& fields);

// ---- Escaping, one rule per format (exposed for the tests) ----
std::string csvField(std::string_view utf8, char separator);
std::string xmlText(std::string_view utf8);     // element content and attribute values
std::string htmlText(std::string_view utf8);
std::string rtfText(std::string_view utf8);
std::string latexText(std::string_view utf8);
std::string sqlString(std::string_view utf8);   // the quoted literal
std::string sqlIdentifier(std::string_view utf8);
std::string sylkText(std::string_view utf8);
std::string difString(std::string_view utf8);   // the quoted string line
// A field name made safe as an XML element name: Latin and Cyrillic letters,
// digits and "_" stay, anything else becomes "_".
std::string xmlName(std::string_view name);

}  // namespace orv::exp

#pragma once
// Readers of the files records are imported from: XLS sheets, DBF tables,
// the XML the export writes, text with fixed columns and CSV. Each gives the
// source as rows of text cells, one row at a time, so a large file is never
// held whole; the import turns the cells into field values.
//
// Cells come as the source holds them: numbers with "." (XLS), dates as
// "YYYY-MM-DD" (XLS, XML) or "YYYYMMDD" (DBF), logicals as the source wrote
// them. A source that cannot be opened or read throws ImportError with a
// Russian text.
#include <QFileDevice>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv::imp {

class ImportError : public std::runtime_error {
 public:
  explicit ImportError(const QString& text) : std::runtime_error(text.toStdString()) {}
  QString text() const { return QString::fromUtf8(what()); }
};

enum class SourceFormat { XLS, DBF, XML, TXT, CSV };
enum class TextEncoding { Utf8, Cp1251, Cp866, Utf16LE, Utf16BE };

// Names as the template and the command line spell them ("xls", "csv", ...).
QString formatName(SourceFormat f);
bool formatFromName(const QString& name, SourceFormat& out);
QString encodingName(TextEncoding e);           // "UTF-8", "1251", "866", "UTF-16LE", "UTF-16BE"
bool encodingFromName(const QString& name, TextEncoding& out);

struct SourceOptions {
  SourceFormat format = SourceFormat::CSV;
  QString path;
  // Text sources (CSV, TXT). A byte-order mark at the start of the file
  // decides over it.
  TextEncoding encoding = TextEncoding::Utf8;
  QChar separator = QLatin1Char(';');
  QChar quote = QLatin1Char('"');   // a null QChar: no quoting
  // Rows skipped before the first one read (the header row among the rest).
  int skipRows = 0;
  // The first row read holds column names (CSV, TXT, XLS).
  bool headerRow = true;
  // TXT: the character positions (0-based) where the columns start, as the
  // user marked them; the first column always starts at 0.
  std::vector<int> columnStarts;
  // XLS: the sheet, 0-based.
  int sheet = 0;
};

class SourceReader {
 public:
  virtual ~SourceReader() = default;
  // Column names: the header row, the field names of a DBF or XML source,
  // or "1", "2", ... when the source has none.
  const QStringList& columns() const { return columns_; }
  // The next row of cells (as many as the row has); false at the end.
  virtual bool next(QStringList& row) = 0;
  // Whether a cell of the last row is NULL rather than empty (a NULL of a
  // Visual FoxPro table); the text sources have no NULL.
  virtual bool isNullCell(int /*column*/) const { return false; }
  // Where the last row came from, for the error log ("строка 12").
  virtual QString position() const = 0;
  // The last row as the source wrote it (the text of its line or lines,
  // separators and quotes as they stood), for the error log. False for
  // sources that are not text.
  virtual bool sourceText(QString& /*out*/) const { return false; }
  // How far the reading has come, 0..1000.
  virtual int progress() const = 0;

 protected:
  QStringList columns_;
};

// Opens a source. Errors: ImportError.
std::unique_ptr<SourceReader> openSource(const SourceOptions& options);

// The first lines of a text file, decoded, for the wizard's preview and
// column marking.
QStringList previewLines(const QString& path, TextEncoding encoding, int maxLines);

// Why a file could not be opened, read or written, in the user's words
// (the system error of the call that just failed).
QString fileFailure(const QFileDevice& f);

// The encoding of a text file, from its start: a byte-order mark; zero bytes
// as UTF-16 holds them; text that is UTF-8; else the Cyrillic page the
// code-page detector finds (866, or 1251 for any other answer). A file of
// plain ASCII reads as UTF-8. A file that cannot be read, or is in UTF-32:
// ImportError.
TextEncoding detectTextEncoding(const QString& path);

// Names of a workbook's worksheets (the sheets an import can read), in
// order; empty when it cannot be read.
QStringList workbookSheets(const QString& path);

// Splits a line of fixed columns at the marked starts. Cells lose the blanks
// that pad them on the right; leading blanks stay (in a text field they are
// data; a number, date or logical reads through them).
QStringList splitFixed(const QString& line, const std::vector<int>& starts);

}  // namespace orv::imp

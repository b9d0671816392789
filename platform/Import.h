#pragma once
// Adding the rows of a source file to an open table: which column goes to
// which field, how a cell's text becomes a field value, and the run itself.
//
// An import either completes or leaves the table as it was. A row with a
// value its field cannot take (a wrong type, too wide, a letter the table's
// code page lacks) is refused whole: it goes to the error log when one is
// wanted and is not written. A cancel or a failing disk removes every
// record the import appended, and the table is as it was: its last-update
// date, next autoincrement values and memo file too. The error log is
// written after the rows: one that cannot be written is said, and the rows
// stay.
//
// The options are kept in templates ("*.imp"): ini files with one section
// IMPORT and one MAP (field = column).
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "engine/field.h"
#include "platform/ImportSource.h"

namespace dbf {
class Table;
}

namespace orv::imp {

struct ImportOptions {
  SourceOptions source;
  // Dates are read in this form first (Qt's date format letters), then as
  // "yyyy-MM-dd", "dd.MM.yyyy" and "yyyyMMdd".
  QString dateFormat = QStringLiteral("MM/dd/yyyy");
  QString trueText = QStringLiteral("True");
  QString falseText = QStringLiteral("False");
  // A cell with this text is NULL where the field allows it, else an empty
  // value; a text field that cannot hold NULL keeps the text itself.
  QString nullText = QStringLiteral("Null");
  // The refused rows of this import go to the log; an import that refuses
  // none removes a log an earlier one left there. A name without a folder
  // is beside the table (in the home folder when that one is not writable).
  bool writeErrorLog = false;
  QString errorLogPath = QStringLiteral("error.log");
  // Field name -> column name (or "#n", n counted from 1). Empty: the
  // default mapping. Fields left out get no value.
  std::vector<std::pair<QString, QString>> map;
};

// Which source column fills which field of the table.
struct FieldMapping {
  size_t field = 0;   // engine field index
  int column = -1;    // source column, 0-based
};

// The default mapping: fields whose names equal a column name regardless of
// letter case get that column; when no name matches at all, the fields take
// the columns in order. Hidden and binary fields are never filled.
std::vector<FieldMapping> defaultMapping(const dbf::Table& table, const QStringList& columns);
// The mapping the options name (their map, or the default one). A field or
// a column that does not exist: ImportError.
std::vector<FieldMapping> resolveMapping(const dbf::Table& table, const QStringList& columns,
                                         const ImportOptions& options);
// Fields an import can fill (visible, not binary).
std::vector<size_t> importableFields(const dbf::Table& table);
// A field's name as the grid shows it: its bytes read in the table's code page.
QString fieldNameText(const dbf::Table& table, size_t field);
// The field of that name (as fieldNameText gives it, regardless of letter
// case), -1 when there is none.
int findField(const dbf::Table& table, const QString& name);

// Puts one cell into a record buffer of the table. Throws
// dbf::EngineError(ErrFieldValue) with a Russian text when the field cannot
// take it; memo fields write the memo file (call them last).
// isNull: the source holds NULL there (stored as NULL where the field allows it).
void putCell(dbf::Table& table, uint8_t* record, size_t field, const QString& cell, const ImportOptions& options,
             bool isNull = false);
// The date a cell holds, 0 when it is none of the accepted forms.
int32_t parseDate(const QString& cell, const QString& dateFormat);

struct ImportResult {
  int64_t rowsRead = 0;
  int64_t added = 0;
  int64_t refused = 0;
  bool cancelled = false;
  bool failed = false;        // an error stopped it; nothing was added unless `added` says otherwise
  QString message;            // the error, in Russian
  // The added records could not be taken back after a failure or a cancel
  // (why, in Russian): `added` of them stay in the table, with their keys.
  QString takeBackError;
  QString errorLog;           // the log written, "" when none
  // The wanted log could not be written (or an earlier import's log at its
  // place could not be removed): why, in Russian. The import stands.
  QString logError;
};

// Called now and then with the rows read and the progress 0..1000; false
// stops the import (it is then taken back).
using ProgressFn = std::function<bool(int64_t rows, int progress)>;

// Runs an import into an open, writable table. Never throws for what the
// source or the table does wrong: the result tells.
ImportResult runImport(dbf::Table& table, const ImportOptions& options, const ProgressFn& progress = {});

// What a failed import tells the user: that the table is unchanged and why,
// or, when the added records could not be taken back, how many stay.
QString failureText(const ImportResult& result);

// Templates. saveTemplate writes the whole file at once (beside, then
// renamed); both throw ImportError with a Russian text.
void saveTemplate(const QString& path, const ImportOptions& options);
ImportOptions loadTemplate(const QString& path);

}  // namespace orv::imp

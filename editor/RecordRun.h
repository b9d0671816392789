#pragma once
// What the filter, search, replace, constant and numbering dialogs share:
// typed text turned into table bytes (refused, never written as "?", when
// the table's code page lacks a character), the field list of the open
// table, the histories of their drop-down lists, and the record loop that
// writes one field record by record.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "components/QStrings.h"
#include "engine/bytes.h"

class QComboBox;
class QWidget;
class TAdsTable;
class TField;

namespace dbf {
class Table;
struct FieldDef;
}  // namespace dbf

namespace orv {

class TProgressCyl;

// One lock over every record of the table while it lives, instead of one per
// write; where another program holds a record (or the lock cannot be had),
// the writes lock one by one. Let go however the run ends.
class BulkLock {
 public:
  explicit BulkLock(dbf::Table& table);
  ~BulkLock();
  BulkLock(const BulkLock&) = delete;
  BulkLock& operator=(const BulkLock&) = delete;

 private:
  dbf::Table& t_;
};

QCodePage TablePage(TAdsTable* table);

// The text in the table's bytes; false (and an error message) when the
// table's code page cannot hold one of its characters.
bool TextToTable(TAdsTable* table, const QString& text, dbf::ByteString& out, QWidget* parent);

// Puts text on top of the combo box's history (see AddToHistory).
void AddComboHistory(QComboBox* box, const QString& text, std::size_t limit);

// Fills the box with the field names of the table and selects `current`.
void FillFieldNames(QComboBox* box, TAdsTable* table, TField* current);

// A field of the open table found by a typed name (any letter case).
struct FieldRef {
  const dbf::FieldDef* def = nullptr;
  size_t index = 0;   // in the engine's field list
  int typeCode = 0;   // dbf::FieldTypeCode
  explicit operator bool() const { return def != nullptr; }
};
FieldRef FindTableField(TAdsTable* table, const QString& name);

// The field a dialog is about to write, by a typed name; empty, with the
// reason shown, when the table may not be written or has no such field.
FieldRef FieldToWrite(TAdsTable* table, bool mayWrite, const QString& name, QWidget* parent);

// Lets the event loop run now and then during a record loop (every 25 ms),
// so the window repaints and its cancel button works without a repaint per
// record.
class Breather {
 public:
  Breather() { timer_.start(); }
  void operator()() {
    if (timer_.elapsed() < 25) return;
    QCoreApplication::processEvents();
    timer_.restart();
  }

 private:
  QElapsedTimer timer_;
};

// The record numbers of the table's view (filter, order, hidden deleted
// records) in view order: a loop takes them before it writes, so that a
// record moving in the order or leaving the filter is neither skipped nor
// visited twice.
std::vector<uint32_t> ViewRecords(TAdsTable* table);

struct RunOutcome {
  uint64_t visited = 0;
  uint64_t changed = 0;
  bool failed = false;       // a record could not be written; the run stopped there
  bool interrupted = false;  // *stop was set
  uint32_t failedAt = 0;     // the record that could not be written
  QString reason;            // why, in the engine's words
  // The table could not take the write (a full disk, a lock, an index),
  // rather than the field refusing the value.
  bool writeFailed = false;
};

// Visits the records by number. `body` sets the field in the engine table's
// edit buffer of the current record and tells whether it changed anything;
// a changed record is posted. A failure (a value the field refuses, a
// failed write) cancels that record, is handed to onFailure with its record
// number and ends the run; the records before it keep their new values.
// The table's controls are off meanwhile; the bar follows the records; the
// event loop runs now and then, so the window repaints and a stop request
// gets in. At the end the table is refreshed and its controls are on.
RunOutcome RunRecords(TAdsTable* table, const std::vector<uint32_t>& records, TProgressCyl* bar, const bool* stop,
                      const std::function<bool(dbf::Table&, uint32_t recno)>& body,
                      const std::function<void(uint32_t recno, const QString& reason)>& onFailure = {},
                      const std::function<void(uint64_t changed)>& onChanged = {});

// Runs `put` on field f of every record in `records` (see RunRecords), the
// bar shown and following, and comes back to the record it started on. A
// failure ends the run with a message naming the field, the record, what
// failed (the value the field refuses, or the write the disk refused) and
// how many records were changed before it; the bar is hidden again.
RunOutcome FillField(TAdsTable* table, const FieldRef& f, const std::vector<uint32_t>& records, TProgressCyl* bar,
                     const std::function<void(dbf::Table&)>& put, QWidget* parent);

}  // namespace orv

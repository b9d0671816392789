#pragma once
// What the open does with a table whose header's record count does not
// agree with its file (a write stopped half-way left it so): which question
// to ask, or what to say, and the words of each. Plain code, no dialogs: the
// main window asks.
#include <QString>

#include "engine/table.h"

namespace orv {

enum class CountRepair {
  None,            // the count agrees with the file
  AskSetCount,     // the count runs past the file: set it to the whole records?
  AskKeepRecords,  // whole records past the count: keep them (else cut them?)
  NoticeReadOnly,  // it cannot be mended now: said, and the table opens read-only
};

// inUseElsewhere: another program has the table open (its exclusive open
// was refused); writable: this user may write the file.
// Records past the count of a table another program has open may be that
// program's append on its way: nothing is said and nothing is touched.
CountRepair DecideCountRepair(const dbf::RecordCountCheck& check, bool inUseElsewhere, bool writable);

// The questions and notices; file is the table's path.
QString SetCountQuestion(const QString& file, const dbf::RecordCountCheck& check);
QString KeepRecordsQuestion(const QString& file, const dbf::RecordCountCheck& check);
QString CutRecordsQuestion(const dbf::RecordCountCheck& check);
// Why the count cannot be mended now (another program has the table open,
// the file may not be written, the mending failed with reason).
QString CountReadOnlyNotice(const QString& file, const dbf::RecordCountCheck& check, const QString& why);
// An index that does not agree with the records after the count was set.
QString IndexFaultQuestion(const QString& index, const QString& fault);

}  // namespace orv

#pragma once
// The DBF table driver: one open table file with its memo file.
//
// Model: the table has one current record (goTo) held in an edit buffer. The
// typed setters change only that buffer; post() writes it back (or appends it
// after appendBlank()); cancel() drops the changes. For bulk work (pack, copy,
// import) the same writes are available on raw record buffers:
// readRecord / writeRecord / appendRecord / setDeleted. Every write, whichever
// way it comes, is announced to the registered RecordObservers first.
//
// Memo values are written to the memo file at once (setMemo / putMemo) and the
// record holds only the block reference; a cancelled edit leaves dead blocks,
// as every xBase memo writer does, until the memo file is packed.
//
// Appended records may wait in a buffer before they reach the file (bulk
// appends in exclusive use or in an append run): observers are shown them
// at once inside a held change (RecordObserver::beginHold) and write their
// part only once the records are in the file. When the records cannot be
// written (a full disk), or the observers cannot write theirs, every
// buffered record is dropped with its keys and the failure thrown: the
// table keeps the records it had in the file, each with its keys.
//
// Byte-only: text goes in and out as ByteString in the table's code page.
// Every failure is an EngineError with a Russian text.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/bytes.h"
#include "engine/error.h"
#include "engine/field.h"
#include "engine/record.h"

namespace dbf {

// Dates are Julian day numbers; 0 is the empty date.
int32_t julianDay(int year, int month, int day);
void civilDate(int32_t julian, int& year, int& month, int& day);
// "YYYYMMDD" for a Julian day, 8 blanks for 0.
ByteString dtos(int32_t julian);
// Julian day of a "YYYYMMDD" text; 0 for blanks or an impossible date.
int32_t stod(ByteView text);

// Version byte to table kind, as the editor's header reader maps it.
// False when the byte is not one the editor recognises (kind is left as is).
bool kindFromVersion(uint8_t version, TableKind& kind);

// Engine field type code of a descriptor (FtLogical, FtNumeric, ...).
int fieldTypeCode(const FieldDef& f, TableKind kind);

struct OpenOptions {
  // Table kind to open the file as; by default taken from the version byte
  // (an unknown byte opens as CDX).
  std::optional<TableKind> kind;
  // Code page of the text; by default the program's one decision
  // (chooseCharType in engine/codepage.h: a sample of the data area, the
  // header's mark, the text of the character fields, then ANSI).
  std::optional<CharType> charType;
  bool exclusive = false;
  bool readOnly = false;
};

// The 32-byte header as read at open and kept current by the driver.
struct TableHeader {
  uint8_t version = 0;
  uint8_t updateYY = 0, updateMM = 0, updateDD = 0;  // raw bytes 1..3
  uint32_t recordCount = 0;
  uint16_t headerLength = 0;
  uint16_t recordLength = 0;
  uint8_t flags = 0;          // offset 28
  uint8_t codePageMark = 0;   // offset 29
  uint8_t raw[32] = {};       // the bytes as last read or written
  // Full year of the last update (YY >= 100 means 1900 + YY).
  int updateYear() const;
};

// What an open found on weighing the header's record count against the
// size of the file. A writer stopped half-way leaves one of two states: the
// count runs past the records the file holds (the file was cut short, or
// the count went out before the records), or whole records lie past the
// count (the records went out, the count not yet). The second is also how a
// table looks for a moment while another program appends in shared use, so
// it is a leftover only when no other program has the table open.
struct RecordCountCheck {
  uint32_t headerCount = 0;
  // Whole records from the start of the data area; bytes after an
  // end-of-file byte where the count ends are not records.
  uint64_t wholeRecords = 0;
  // Bytes of a record cut short after the whole ones (a lone end-of-file
  // byte is none).
  uint32_t partialBytes = 0;
  uint32_t recordLength = 0;
  bool countPastFile() const { return wholeRecords < headerCount; }
  uint64_t recordsPastCount() const { return wholeRecords > headerCount ? wholeRecords - headerCount : 0; }
  bool settled() const { return !countPastFile() && recordsPastCount() == 0; }
};

// The finding in the user's words ("в заголовке 1200 записей, а в файле
// только 1196 целых записей и в конце неполная запись (1 байт из 50)"); ""
// for a settled count.
std::string describeRecordCount(const RecordCountCheck& check);

class Table;

// Refuses, with ErrCorrupt naming the finding, a table whose count does not
// agree with its file: `what` (a whole-table rewrite) would build the new
// table from the counted records only.
void requireSettledCount(const Table& t, const char* what);

// A record image that is not the table's current record: the old image an
// observer is shown, a record read with readRecord, a buffer being built.
class BufferRecord : public RecordSource {
 public:
  // buffer must stay valid while this object is used; memo values are read
  // through table.
  BufferRecord(const Table& table, const uint8_t* buffer, uint32_t recno);
  const FieldList& fields() const override;
  const uint8_t* recordBuffer() const override { return buf_; }
  uint32_t recordNumber() const override { return recno_; }
  ByteString memoValue(size_t fieldIndex) const override;
  CharType charType() const override;

 private:
  const Table& table_;
  const uint8_t* buf_;
  uint32_t recno_;
};

// ---- Reading field values from any record image -------------------------
// fieldIndex counts every descriptor, hidden _NullFlags included.

// The value as text bytes: C/V trimmed of trailing blanks (V/Q to their stored
// length), N/F trimmed of blanks, D "YYYYMMDD" or "", L "T"/"F"/"",
// I/Y/B/T formatted (Y with 4 decimals, T "YYYYMMDDhhmmss"), memo the full
// contents (may throw ErrMemo), NULL as "".
ByteString fieldText(const RecordSource& rec, size_t fieldIndex);
// The raw bytes of the field slot.
ByteView fieldBytes(const RecordSource& rec, size_t fieldIndex);
// Numeric value of N, F, I, Y, B(double); 0 for blank or NULL.
double fieldDouble(const RecordSource& rec, size_t fieldIndex);
int64_t fieldInt(const RecordSource& rec, size_t fieldIndex);
// Julian day of D, or of the date part of T; 0 when empty.
int32_t fieldDate(const RecordSource& rec, size_t fieldIndex);
// Milliseconds since midnight of a T field.
int32_t fieldTimeMs(const RecordSource& rec, size_t fieldIndex);
bool fieldBool(const RecordSource& rec, size_t fieldIndex);
// NULL in the VFP sense (null bit of _NullFlags set); never for other tables.
bool fieldIsNull(const RecordSource& rec, size_t fieldIndex);
// Blank: all spaces, empty date, memo without block, NULL.
bool fieldIsBlank(const RecordSource& rec, size_t fieldIndex);

class Table : public RecordSource {
 public:
  ~Table() override;
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // Opens a table. Errors: ErrNotFound, ErrAccess, ErrLocked (exclusive access
  // refused: "Не могу получить монопольный доступ к БД..."), ErrCorrupt,
  // ErrIo. A missing memo file does not fail the open: reading a memo value
  // then throws ErrMemo. A count that runs past the file opens with the whole
  // records the file holds; whole records past the count are not shown
  // (another program may be appending them): countCheck() tells of both.
  // Neither is mended here: settleRecordCount does, when asked.
  static std::unique_ptr<Table> open(const std::string& path, const OpenOptions& options = {});

  // Creates a table and the memo file it needs, replacing existing files, and
  // closes it again. memoBlockSize 0 = the default (512 for DBT, 64 for FPT).
  // Field names are checked (1..10 letters, digits and "_", starting with a
  // letter, no duplicates whatever the case): ErrField with a Russian text.
  // Names taken from a table that already has them (a copy, an export) are
  // stored as they are with FieldNames::AsTheyAre, Cyrillic ones included;
  // only what a descriptor cannot give back is refused (empty, over 10
  // bytes, a control byte, a blank at the end).
  // Version byte written: CDX 0x03 (no memo) or 0xF5 (FPT memo); NTX 0x83
  // with a DBT memo file (always, so the kind maps back to Clipper); VFP 0x30,
  // 0x31 with an autoincrement field, 0x32 with V, Q or W fields.
  // Code page mark: 0x65 for OEM, 0xC9 for ANSI.
  // Memo fields are stored as 10 ASCII digits (CDX, NTX) or 4 bytes (VFP)
  // whatever length the list gives; nullable VFP fields (flags 0x02) and V/Q
  // fields get the hidden _NullFlags field. offset/nullBit in the list are
  // recomputed.
  enum class FieldNames { Checked, AsTheyAre };
  static void create(const std::string& path, TableKind kind, const FieldList& fields,
                     CharType charType, uint32_t memoBlockSize = 0, FieldNames names = FieldNames::Checked);

  // Writes what is buffered, updates the header and releases the file. Safe
  // to call twice; the destructor calls it (and swallows errors).
  void close();
  bool isOpen() const;

  const std::string& path() const;
  // Path of the memo file ("" when the table has no memo fields).
  const std::string& memoPath() const;
  bool hasMemoFile() const;     // the memo file is open
  uint32_t memoBlockSize() const;

  const TableHeader& header() const;
  TableKind kind() const;
  CharType charType() const override;
  // Changes only how the callers are told to read the text; no byte changes.
  void setCharType(CharType ct);
  bool isExclusive() const;
  bool isReadOnly() const;

  // ---- Structure ----
  const FieldList& fields() const override;
  // Indexes of the fields a user sees (hidden system fields left out).
  std::vector<size_t> visibleFields() const;
  // The field of this name, as findFieldByName matches names in the
  // table's code page; -1 when there is no such field.
  int fieldIndex(ByteView name) const;
  // Like fieldIndex but throws ErrNoField.
  size_t fieldIndexOrThrow(ByteView name) const;
  int fieldType(size_t fieldIndex) const;   // FieldTypeCode

  // ---- Records ----
  uint32_t recordCount() const;
  // The header's count against the file, as found at the open (or left by
  // settleRecordCount).
  const RecordCountCheck& countCheck() const;
  // Makes the header's count agree with the file: the count becomes the
  // whole records the file holds, the records past the count kept
  // (keepRecordsPastCount) or cut off; a record cut short at the end is cut
  // off and the end-of-file byte written after the last record. Kept
  // records of a Visual FoxPro table move its autoincrement counters past
  // their values. Needs exclusive use (ErrState), and refuses with ErrLocked
  // while another program holds the lock that guards appends.
  void settleRecordCount(bool keepRecordsPastCount);
  // In shared mode: takes the record count from the header again and drops
  // the read cache, to see what another program appended or changed. (The
  // first setter on a record re-reads it from the file anyway, so an edit
  // never starts from a stale image.)
  void refresh();
  // Makes recno (1..recordCount()) current; drops unposted changes.
  void goTo(uint32_t recno);
  uint32_t recordNumber() const override;   // 0 when no record is current
  const uint8_t* recordBuffer() const override;
  ByteString memoValue(size_t fieldIndex) const override;

  // A blank record: ' ' flag, every field blank; VFP: every null and
  // varlength bit set, binary fields zero.
  ByteString blankRecord() const;

  // Raw record I/O. Buffers are recordLength() bytes.
  uint32_t recordLength() const;
  void readRecord(uint32_t recno, uint8_t* buffer) const;
  // Records first .. first + n - 1 one after another into buffer (n record
  // lengths): a whole-table scan reads them in one go past the read cache.
  void readRecords(uint32_t first, uint32_t n, uint8_t* buffer) const;
  void writeRecord(uint32_t recno, const uint8_t* buffer);
  // Appends and returns the new record number. VFP autoincrement fields get
  // their next value here.
  uint32_t appendRecord(const uint8_t* buffer);
  void setDeleted(uint32_t recno, bool deleted);
  bool isDeletedRecord(uint32_t recno) const;

  // ---- Editing the current record ----
  // Starts a new record in the edit buffer; post() appends it.
  void appendBlank();
  bool isAppending() const;
  bool isModified() const;
  void post();
  void cancel();
  // Marks / clears the deleted flag of the current record and writes it now.
  void deleteCurrent();
  void recallCurrent();

  // Typed access to the current record (same rules as the free functions).
  ByteString getString(size_t fieldIndex) const;
  double getDouble(size_t fieldIndex) const;
  int64_t getInt(size_t fieldIndex) const;
  int32_t getDate(size_t fieldIndex) const;
  bool getBool(size_t fieldIndex) const;
  bool isNull(size_t fieldIndex) const;
  bool isBlank(size_t fieldIndex) const;
  ByteString getMemo(size_t fieldIndex) const;   // text or binary, ErrMemo on failure

  // Setters change the edit buffer. A value that does not fit its field
  // gives ErrFieldValue and leaves the buffer unchanged.
  // setString: C/V as bytes (too long: ErrFieldValue), N/F/I/Y/B a number
  // text (one the field would round: ErrFieldValue), D "YYYYMMDD" or blank, L T/F/Y/N/blank, T "YYYYMMDD[hhmmss]", memo
  // types the memo contents.
  void setString(size_t fieldIndex, ByteView value);
  void setDouble(size_t fieldIndex, double value);
  void setInt(size_t fieldIndex, int64_t value);
  void setDate(size_t fieldIndex, int32_t julian);
  void setDate(size_t fieldIndex, int year, int month, int day);
  void setDateTime(size_t fieldIndex, int32_t julian, int32_t ms);
  void setBool(size_t fieldIndex, bool value);
  // VFP nullable fields only (ErrFieldValue otherwise); any setter clears it.
  void setNull(size_t fieldIndex);
  void setBlank(size_t fieldIndex);
  void setMemo(size_t fieldIndex, ByteView value);

  // The same setters on any record buffer of this table (used for bulk
  // writes through appendRecord/writeRecord). putMemo writes the memo file.
  void putString(uint8_t* buffer, size_t fieldIndex, ByteView value);
  void putDouble(uint8_t* buffer, size_t fieldIndex, double value);
  void putInt(uint8_t* buffer, size_t fieldIndex, int64_t value);
  void putDate(uint8_t* buffer, size_t fieldIndex, int32_t julian);
  void putDateTime(uint8_t* buffer, size_t fieldIndex, int32_t julian, int32_t ms);
  void putBool(uint8_t* buffer, size_t fieldIndex, bool value);
  void putNull(uint8_t* buffer, size_t fieldIndex);
  void putBlank(uint8_t* buffer, size_t fieldIndex);
  void putMemo(uint8_t* buffer, size_t fieldIndex, ByteView value);
  // Memo contents referenced by a record buffer of this table.
  ByteString readMemo(const uint8_t* buffer, size_t fieldIndex) const;

  // ---- Observers ----
  void addObserver(RecordObserver* observer);
  void removeObserver(RecordObserver* observer);
  // Tells every observer that the table was rewritten (pack, zap, restructure).
  void notifyRewritten();

  // Writes buffered records and the header (record count, last update date,
  // end-of-file byte) and flushes the files to disk.
  void flush();

  // Shared use: locks every record of the table for this program in one go
  // (what an xBase file lock does), so that a run over many records writes
  // each without a lock and re-read of its own. True when writes need no
  // lock of their own (exclusive use needs none); false when some record is
  // locked elsewhere right now: writes then go on locking record by record.
  // Records appended later are not covered. endBulkWrite (also called by
  // close) lets go.
  bool beginBulkWrite();
  void endBulkWrite();
  bool inBulkWrite() const;

  // Shared use: holds the lock of record recno (the byte other xBase
  // programs lock) while the record is edited, so that no other program
  // changes it between the start of the edit and its post. The record is
  // read again from the file under the lock, so the edit starts from what
  // is there now. Refused at once with ErrLocked when another program holds
  // the record (or the whole file); a no-op in exclusive use, for a record
  // covered by this program's bulk lock and for the record already held.
  // Holding another record lets the first go. Writes of the held record
  // take no lock of their own. unlockRecord (also called by close) lets go.
  void lockRecord(uint32_t recno);
  void unlockRecord();
  // The record this program holds locked, 0 when none.
  uint32_t lockedRecord() const;
  // Shared use: takes the lock that guards appends for a run of appends, so
  // that records are written in batches and the header's count once, as in
  // exclusive use (one lock, not several system calls a record). Other
  // programs cannot append meanwhile. False when another program holds that
  // lock now: appends then lock one by one. Always true in exclusive use.
  // endAppendRun (also called by close) writes what is buffered and the
  // count, and lets go; when the records cannot be written it drops them
  // and throws. Buffered records dropped (here or at any write of a batch)
  // give back the autoincrement values they took, and when none of the
  // run's records is left, the header as the run found it.
  bool beginAppendRun();
  void endAppendRun();
  bool inAppendRun() const;
  // Where the memo file ends now (unknown when the table has none). The
  // values written after it for a record that is then not appended (a
  // value refused, a write that failed) belong to no record: giveBackMemo
  // gives their space back, when nothing was written to the memo file
  // after them. The caller vouches that no record refers to them.
  struct MemoEnd {
    uint64_t size = 0;
    uint32_t next = 0;
    bool known = false;
  };
  MemoEnd memoEnd() const;
  void giveBackMemo(const MemoEnd& end);
  // The caller is about to append about n records (through appendRecord):
  // disk space set aside ahead for them stays within what is left of them.
  void expectAppends(uint64_t n);

  // Removes the records after record n (0..recordCount()): the records an
  // import added are taken back this way when it is cancelled or fails. The
  // header's count is written and flushed before the file is shortened, so
  // the file reads as either the old or the new table at every moment.
  // Observers are shown each removed record (recordRemoving) inside a held
  // change: indexes drop the keys in memory, write what needs new space
  // before the count changes and the rest after it, so a full disk leaves
  // every record with its keys or the cut made whole. The memo space of
  // the removed records is given back when they were this append run's and
  // nothing was written to the memo file after them (MemoFile::cutBack);
  // otherwise it stays as dead space until a pack. When the table is left
  // with the records it had when this program's append run began, and no
  // record in the file changed since, the header gets back the last-update
  // date and the next autoincrement values of then: a run taken back whole
  // leaves the table as it found it.
  // Shared use: refused with ErrLocked when another program appended after
  // our last record, since its records would be cut off too. Like goTo, it
  // drops unposted changes of the current record.
  void cutBack(uint32_t n);

  struct Impl;

 private:
  Table();
  std::unique_ptr<Impl> d;
  friend class BufferRecord;
};

}  // namespace dbf

#pragma once
// Index files of a table (NTX, CDX, IDX) and the key orders they offer.
//
// An IndexSet is the set of index files open on one table: it lists their
// tags, makes one of them the table's current order, keeps every open tag
// current as records change (it is the table's RecordObserver), creates new
// indexes and rebuilds them. Everything here works on raw bytes; texts of key
// and FOR expressions are in the table's code page.
//
// Failures are EngineError: ErrNotFound (no such file), ErrIndexForeign (the
// file is an index of another table or from a writer we do not know),
// ErrIndex (the file is damaged), ErrIndexTag (no such tag), ErrExpr* (a key
// or FOR expression that does not compile), ErrLocked (another program holds
// the index while it is being updated), ErrIo.
//
// A unique index keeps the first record of each key and refuses nothing, as
// xBase indexes do. On a table opened shared, each update locks the index
// file, takes it again from the disk when another program changed it, and
// leaves a new change stamp; readers look at the stamp before a positioning
// call (first, last, seek, gotoRecord, keyCount) at most every few
// milliseconds. The old non-compact IDX has no stamp: its readers take the
// tree from the disk again at each such look.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/bytes.h"
#include "engine/error.h"
#include "engine/expr.h"
#include "engine/field.h"
#include "engine/order.h"
#include "engine/record.h"

namespace dbf {

class Table;

enum class IndexFormat { NTX, CDX, IDX };

// The records an index is built from and checked against: the table seen
// through a narrow seam, so indexes can be built over any record store.
class RecordSet {
 public:
  virtual ~RecordSet() = default;
  virtual uint32_t recordCount() const = 0;
  virtual const FieldList& fields() const = 0;
  virtual CharType charType() const = 0;
  // Loads record recno (1-based) and returns it; valid until the next call.
  virtual const RecordSource& record(uint32_t recno) = 0;
  // Bytes of one record as copyRecords gives them; 0 when the set has no
  // faster way to give many records than record() one by one.
  virtual size_t recordLength() const { return 0; }
  // Records first .. first + n - 1 one after another into out.
  virtual void copyRecords(uint32_t first, uint32_t n, uint8_t* out);
};

// One tag: a key order with what it was built from.
struct TagInfo {
  std::string name;        // tag name; for NTX and IDX the file name without folder and extension, upper case
  ByteString expression;   // key expression text as stored in the file
  ByteString condition;    // FOR expression text, empty when none
  bool unique = false;
  bool descending = false;
  char keyType = 'C';      // 'C', 'N', 'D', 'L'
  int keyLength = 0;       // bytes of a key in the file
};

class IndexTag : public Order {
 public:
  virtual const TagInfo& info() const = 0;
  // Key expression text (what the index dialog shows).
  ByteString keyExpression() const { return info().expression; }
  // Positions on the first key equal to `key` (a shorter character key
  // matches as a prefix) and returns its record. Not found: with soft, the
  // record of the next key in this tag's order (0 past the last key);
  // without soft, 0. found() tells whether the last seek found the key.
  // The key's type must be the tag's (ErrExprType otherwise): text for
  // Character, number, Julian day for Date, logical.
  virtual uint32_t seek(const KeyValue& key, bool soft) = 0;
  // The key as a user types it: text for Character, a number for Numeric,
  // "YYYYMMDD" or "dd.MM.yyyy" for Date, T/F/Y/N for Logical.
  uint32_t seekText(const ByteString& text, bool soft);
  virtual bool found() const = 0;
  // Record at the current position (0 = none).
  virtual uint32_t current() const = 0;
  // Key bytes at the current position, as stored (empty when none).
  virtual ByteString currentKey() const = 0;
};

class IndexFile {
 public:
  virtual ~IndexFile() = default;
  virtual IndexFormat format() const = 0;
  const std::string& path() const { return path_; }
  virtual size_t tagCount() const = 0;
  virtual IndexTag& tag(size_t i) = 0;
  // Case-insensitive for Latin letters; null when absent.
  IndexTag* findTag(const std::string& name);

 protected:
  std::string path_;
};

// One entry of IndexSet::tags().
struct TagRef {
  IndexFile* file = nullptr;
  IndexTag* tag = nullptr;
};

class IndexSet : public RecordObserver {
 public:
  // The set reads records through `records`, which must outlive it.
  explicit IndexSet(RecordSet& records);
  // A set over a table: registers itself as the table's observer (and
  // unregisters when destroyed); the table must outlive the set.
  explicit IndexSet(Table& table);
  // For a set built over a RecordSet that stands for a table (and registered
  // as its observer by the caller): follow the table's mode. Shared tables
  // get their indexes locked for each update, read-only ones get them
  // read-only, and a tag written into the table's own "<table>.cdx" sets its
  // structural flag. Call before opening index files.
  void useTableMode(Table& table);
  ~IndexSet() override;
  IndexSet(const IndexSet&) = delete;
  IndexSet& operator=(const IndexSet&) = delete;

  // Opens an index file of this table by its extension (.ntx, .cdx, .idx;
  // anything else is read by its contents). An already open path is refused
  // with ErrState. Every key of a tag must compile against the table's fields,
  // else ErrIndexForeign.
  IndexFile& open(const std::string& path);
  // Opens "<table without extension>.cdx" beside the table; null when absent.
  // With `warning` given, a file that cannot be opened (damaged, unreadable,
  // keys that do not compile against the fields, such as names of a
  // database container longer than the table's 10 characters) is left
  // closed instead of failing: the result is null and *warning gets a
  // Russian text saying so, for the caller to show. The table then works
  // without that index and the file itself is not touched.
  IndexFile* openStructural(const std::string& tablePath, std::string* warning = nullptr);
  void close(const std::string& path);
  void closeAll();
  size_t fileCount() const;
  IndexFile& file(size_t i);
  IndexFile* findFile(const std::string& path);

  // Every tag of every open file, files in opening order, tags in file order.
  std::vector<TagRef> tags();
  IndexTag* findTag(const std::string& name);

  // Makes the named tag the current order ("" = natural record order).
  // Throws ErrIndexTag when no open file has the tag.
  IndexTag* setOrder(const std::string& name);
  IndexTag* order() const { return order_; }

  // Builds a new NTX file (written beside its final name, then renamed into
  // place) and opens it. forExpr may be empty.
  IndexFile& createNtx(const std::string& path, const ByteString& expr, const ByteString& forExpr, bool unique, bool descending);
  // Adds a tag to a compound file (created when missing) and opens the file
  // if it is not open yet. An existing tag of that name is replaced. A tag
  // written into the table's own "<table>.cdx" sets the table's structural
  // index flag, so the index opens with the table from then on.
  IndexTag& createCdxTag(const std::string& path, const std::string& tagName, const ByteString& expr,
                         const ByteString& forExpr, bool unique, bool descending);
  // Removes a tag from an open compound file.
  void deleteCdxTag(const std::string& path, const std::string& tagName);
  // Rebuilds every open index from the records.
  void reindex();

  // RecordObserver. A held change keeps the index files locked (shared use)
  // until it is settled or dropped; files are not opened, closed, created
  // or rebuilt meanwhile (ErrState).
  void recordChanging(uint32_t recno, const RecordSource* oldRecord, const RecordSource& newRecord) override;
  void tableRewritten() override;
  void recordRemoving(uint32_t recno, const RecordSource& oldRecord) override;
  void beginHold() override;
  void writeHeld() override;
  void settleHeld() override;
  void dropHeld() override;

  // Checks every tag of every open file against the records: key order,
  // each key equal to its record's key, each record present as its FOR
  // condition and uniqueness say, sibling links, page fill. Returns an empty
  // text when all is well, else a description of the first fault.
  std::string verify();

 private:
  void markStructural(const std::string& cdxPath);

  struct Impl;
  std::unique_ptr<Impl> impl_;
  IndexTag* order_ = nullptr;
};

// Opens an index file without a table, for reading (tools, tests, fuzzing).
// Tag key types are taken from the file.
std::unique_ptr<IndexFile> openIndexFile(const std::string& path);
std::unique_ptr<IndexFile> openIndexBytes(const ByteString& bytes, IndexFormat format);

// The table's structural CDX, opened right after the table when its header
// flag says it has one: the returned set observes the table and must be
// destroyed before it. Null when the table has no structural index. With
// `warning` given, an index that cannot be opened gives null and the
// warning text (see IndexSet::openStructural) rather than an error.
std::unique_ptr<IndexSet> openStructuralIndex(Table& table, std::string* warning = nullptr);

}  // namespace dbf

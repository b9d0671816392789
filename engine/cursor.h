#pragma once
// A view of a table's records for the grid and the record loops: natural
// order or an index order, an optional filter, deleted records shown or
// hidden. Rows are 0-based positions in the view; record numbers are 1-based
// and 0 means "no record".
//
// An unfiltered view in natural order that shows deleted records needs no
// memory: row = recno - 1. Every other view keeps a row map (row -> recno)
// that is built lazily, only as far as the rows asked for, so opening a
// filtered table costs nothing until the grid asks for a row, and jumping to
// the last row scans the table once.
//
// The map reflects the records as they were when it was built: after records
// are changed, appended, deleted or recalled the owner calls refresh().
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/expr.h"
#include "engine/order.h"
#include "engine/record.h"
#include "engine/table.h"

namespace dbf {

// What a cursor reads records through: the table driver implements it.
class CursorSource {
 public:
  virtual ~CursorSource() = default;
  virtual uint32_t recordCount() = 0;
  // Makes record recno (1..recordCount()) readable and returns it. The
  // reference stays valid until the next call.
  virtual const RecordSource& loadRecord(uint32_t recno) = 0;
  virtual const FieldList& fields() const = 0;
  virtual CharType charType() const = 0;
};

// The table driver as a cursor source. Reads go through readRecord, so the
// table's current record and its edit buffer are left alone.
class TableCursorSource : public CursorSource {
 public:
  explicit TableCursorSource(Table& table) : table_(table) {}
  uint32_t recordCount() override { return table_.recordCount(); }
  const RecordSource& loadRecord(uint32_t recno) override {
    buffer_.resize(table_.recordLength());
    table_.readRecord(recno, buffer_.data());
    record_.emplace(table_, buffer_.data(), recno);
    return *record_;
  }
  const FieldList& fields() const override { return table_.fields(); }
  CharType charType() const override { return table_.charType(); }

 private:
  Table& table_;
  std::vector<uint8_t> buffer_;
  std::optional<BufferRecord> record_;
};

class Cursor {
 public:
  explicit Cursor(CursorSource& source);
  ~Cursor();
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // The key order to follow, or nullptr for natural order. The order is not
  // owned and must outlive its use here.
  void setOrder(Order* order);
  Order* order() const { return order_; }

  // Compiles the text against the source's fields (throws EngineError, the
  // view unchanged) and filters by it. An empty text removes the filter.
  void setFilter(ByteView text);
  // Filters by an already compiled Logical expression (ErrExprType otherwise).
  void setFilter(Expression filter);
  void clearFilter();
  bool filtered() const { return filter_.valid(); }
  const ByteString& filterText() const;

  void setShowDeleted(bool show);
  bool showDeleted() const { return showDeleted_; }

  // Forgets the row map after records changed; keeps the position.
  void refresh();

  // Navigation. Each returns the new current record number, 0 when there is
  // none (an empty view, or moved past either end: then eof()/bof() is set
  // and the position stays at the nearest end).
  uint32_t first();
  uint32_t last();
  uint32_t next();
  uint32_t prior();
  uint32_t skip(int64_t n);
  // Moves to record recno when the view shows it; false leaves the position.
  bool gotoRecord(uint32_t recno);
  uint32_t recno() const { return recno_; }
  bool eof() const { return eof_; }
  bool bof() const { return bof_; }

  // Number of records: with respectFilter the records the view shows
  // (filter, deleted flag, a FOR order), otherwise all records of the table.
  uint64_t count(bool respectFilter = true);

  // The grid's rows. recordAtRow gives 0 for a row past the end.
  uint64_t rowCount() { return count(true); }
  uint32_t recordAtRow(uint64_t row);
  // Row of a record, -1 when the view does not show it.
  int64_t rowOfRecord(uint32_t recno);
  // The current record's row, -1 when there is none.
  int64_t currentRow() { return positionRow(); }

  // True when the view is the plain row = recno - 1 one (no map kept).
  bool isIdentityView() const { return order_ == nullptr && !filter_.valid() && showDeleted_; }
  // Rows mapped so far (0 for the identity view).
  size_t mappedRows() const { return map_.size(); }

 private:
  bool visible(uint32_t recno);
  bool extendTo(uint64_t row);  // map rows up to and including row
  void scanThrough(uint32_t recno);  // natural order: map records 1..recno
  void extendAll();
  void reset();
  uint32_t moveToRow(int64_t row);
  int64_t positionRow();

  CursorSource& source_;
  Order* order_ = nullptr;
  Expression filter_;
  bool showDeleted_ = true;

  uint32_t recno_ = 0;
  int64_t row_ = -1;  // row of recno_ as last known
  bool eof_ = false;
  bool bof_ = false;

  std::vector<uint32_t> map_;  // row -> recno, rows [0, map_.size())
  bool complete_ = false;      // map_ holds every row
  uint32_t scanned_ = 0;       // natural order: records 1..scanned_ looked at
  uint32_t lastWalked_ = 0;    // ordered views: last record taken from the order
  uint64_t walked_ = 0;        // ordered views: keys taken so far
  std::vector<uint32_t> rowOf_;  // ordered views: recno -> row + 1, built on demand
};

}  // namespace dbf

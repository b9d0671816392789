#pragma once
// A key order over a table's records: what an index tag offers to cursors.
// Record numbers are 1-based; 0 means "no record" (before the first / after
// the last key, or an empty order).
#include <cstdint>

namespace dbf {

class Order {
 public:
  virtual ~Order() = default;
  virtual uint32_t first() = 0;
  virtual uint32_t last() = 0;
  // The record after / before the current position in key order.
  virtual uint32_t next() = 0;
  virtual uint32_t prior() = 0;
  // Positions the order on record recno by its current key. False when the
  // record has no key here (a FOR condition excluded it).
  virtual bool gotoRecord(uint32_t recno) = 0;
  // Number of keys in the order (records a FOR condition left out not counted).
  virtual uint64_t keyCount() = 0;
};

}  // namespace dbf

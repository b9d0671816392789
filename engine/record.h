#pragma once
// The narrow seams between the table driver and what sits on it (expressions,
// indexes, cursors): a record to read values from, and an observer told of
// every change so indexes stay current.
#include <cstdint>

#include "engine/bytes.h"
#include "engine/field.h"

namespace dbf {

// One record's bytes with what is needed to interpret them. The table's current
// record is one; an index checking an old image of a record wraps a buffer.
class RecordSource {
 public:
  virtual ~RecordSource() = default;
  virtual const FieldList& fields() const = 0;
  // Record bytes, byte 0 is the deleted flag ('*' deleted, ' ' live).
  virtual const uint8_t* recordBuffer() const = 0;
  virtual uint32_t recordNumber() const = 0;
  virtual bool isDeleted() const { return recordBuffer()[0] == '*'; }
  // Full memo contents of the field at fieldIndex (empty when there is none).
  virtual ByteString memoValue(size_t fieldIndex) const = 0;
  // Code page of the table's text: decides Cyrillic UPPER/LOWER.
  virtual CharType charType() const = 0;
};

// Told by the table about every change to its records, in the order they are
// made. Indexes register one so they are kept current.
class RecordObserver {
 public:
  virtual ~RecordObserver() = default;
  // Before the bytes of record recno change from oldRecord to newRecord.
  // oldRecord is null for an appended record. Throwing stops the write
  // (a unique-key violation, for one) and the table stays unchanged.
  virtual void recordChanging(uint32_t recno, const RecordSource* oldRecord, const RecordSource& newRecord) = 0;
  // After pack, zap or restructure rewrote the table: the observer rebuilds itself.
  virtual void tableRewritten() = 0;

  // Record recno (oldRecord) is about to be cut off the end of the table
  // (records taken back after an append): its keys go. Throwing stops the cut.
  virtual void recordRemoving(uint32_t, const RecordSource&) {}

  // A held change. Appended records the table buffers before they reach the
  // file are shown to recordChanging (and a cut to recordRemoving) between
  // beginHold() and the end of the hold: the observer makes the change in
  // memory, where its own readers see it, and writes none of it, so nothing
  // of it can be in its files while the records are not in the table's.
  // Once they are, writeHeld() writes what needs new space (the part a full
  // disk refuses; on failure the observer takes that part back and forgets
  // the whole change) and settleHeld() the rest. dropHeld() forgets the
  // change. A recordChanging or recordRemoving that throws during a hold
  // forgets the whole change too.
  virtual void beginHold() {}
  virtual void writeHeld() {}
  virtual void settleHeld() {}
  virtual void dropHeld() {}
};

}  // namespace dbf

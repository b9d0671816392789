#pragma once
// The inside of the index formats: a key tree walked in its physical order.
// The formats (NTX, compact CDX/IDX, the old IDX) each implement Tree; the
// tags on top turn physical order into the order a user sees.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/bytes.h"
#include "engine/index_store.h"

namespace dbf::ix {

// How lowerBound compares a target with stored keys.
enum class Match {
  Prefix,       // first key whose first target.size() bytes are >= target
  PrefixAfter,  // first key whose first target.size() bytes are > target
  Exact,        // first (key, record) >= (target, rec)
};

// Keys with their records, for building trees in bulk.
struct KeyBatch {
  size_t keyLength = 0;
  std::string keys;            // keyLength bytes per entry
  std::vector<uint32_t> recs;
  size_t size() const { return recs.size(); }
  ByteView key(size_t i) const { return ByteView(keys.data() + i * keyLength, keyLength); }
  void add(ByteView key, uint32_t rec);
  // Room for n entries, taken in large pages where the system has them.
  void reserve(size_t n);
  // Sorts by key bytes then record; reversed key order when descending.
  void sort(bool descending);
  // Keeps the first entry of each run of equal keys.
  void unique();
};

class Tree {
 public:
  virtual ~Tree() = default;
  // Walking in physical order; each returns whether a key is current.
  virtual bool first() = 0;
  virtual bool last() = 0;
  virtual bool next() = 0;
  virtual bool prior() = 0;
  virtual bool lowerBound(ByteView target, uint32_t rec, Match how) = 0;
  virtual bool valid() const = 0;
  virtual void invalidate() = 0;
  virtual uint32_t rec() const = 0;
  virtual ByteString key() const = 0;
  // The current key without a copy; valid until the position changes.
  virtual ByteView keyView() const = 0;
  virtual void insert(ByteView key, uint32_t rec) = 0;
  // While on, inserts wait until the tree is next read or flushInserts():
  // a run of appends then goes in in key order, many keys to a leaf at a
  // time. Turning it off puts in what waits; reload() forgets it. Formats
  // that gain nothing insert at once.
  virtual void deferInserts(bool) {}
  // True when keys were waiting.
  virtual bool flushInserts() { return false; }
  // False when the entry is not there.
  virtual bool remove(ByteView key, uint32_t rec) = 0;
  // Walks the structure and returns the first fault found ("" when sound):
  // links, depth, page fill, key order. `visit` sees every key in physical
  // order.
  virtual std::string check(const std::function<void(ByteView key, uint32_t rec)>& visit) = 0;
  // Takes the root (and the free list) from the file again after another
  // program changed it; the caller dropped the page cache.
  virtual void reload() = 0;
  virtual int keyLength() const = 0;
  // True when physical order is ascending key order even for a descending tag.
  virtual bool ascendingOnDisk() const = 0;
};

int compareKeys(ByteView a, ByteView b);

// A stored key of keyLength bytes and its record against a target, as `how`
// asks: a shorter target is compared as a prefix and a longer one sorts
// after the key; Exact breaks ties by record. descending turns the key
// comparison round, not the record one. Returns -1, 0 or 1.
inline int compareStored(const uint8_t* key, size_t keyLength, uint32_t rec, ByteView t, uint32_t trec, Match how,
                         bool descending) {
  const size_t len = how == Match::Exact ? keyLength : std::min(t.size(), keyLength);
  int c = len ? std::memcmp(key, t.data(), len) : 0;
  c = c < 0 ? -1 : c > 0 ? 1 : 0;
  if (c == 0 && t.size() > keyLength) c = -1;
  if (descending) c = -c;
  if (c != 0 || how != Match::Exact) return c;
  return rec < trec ? -1 : rec > trec ? 1 : 0;
}

}  // namespace dbf::ix

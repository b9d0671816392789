#include "engine/cursor.h"

#include <algorithm>
#include <limits>

#include "engine/error.h"

namespace dbf {

namespace {
// Rows mapped at least per extension, so that walking an order re-seeks
// rarely and the grid's row-by-row requests stay cheap.
constexpr uint64_t kChunk = 4096;
// Keys taken from an index order at most per batch.
constexpr uint64_t kBatch = 1u << 20;
}  // namespace

Cursor::Cursor(CursorSource& source) : source_(source) {}
Cursor::~Cursor() = default;

void Cursor::setOrder(Order* order) {
  order_ = order;
  reset();
}

void Cursor::setFilter(ByteView text) {
  if (text.find_first_not_of(" \t\r\n") == ByteView::npos) {
    clearFilter();
    return;
  }
  setFilter(Expression::compile(text, source_.fields(), source_.charType()));
}

void Cursor::setFilter(Expression filter) {
  if (filter.valid() && filter.type() != ExprType::Logical)
    throw EngineError(ErrExprType, "Условие фильтра должно быть логическим выражением (сравнением, .T. или .F.)");
  filter_ = std::move(filter);
  reset();
}

void Cursor::clearFilter() {
  filter_ = Expression();
  reset();
}

const ByteString& Cursor::filterText() const {
  static const ByteString empty;
  return filter_.valid() ? filter_.text() : empty;
}

void Cursor::setShowDeleted(bool show) {
  if (show == showDeleted_) return;
  showDeleted_ = show;
  reset();
}

void Cursor::refresh() { reset(); }

void Cursor::reset() {
  map_.clear();
  map_.shrink_to_fit();
  rowOf_.clear();
  rowOf_.shrink_to_fit();
  complete_ = false;
  scanned_ = 0;
  walked_ = 0;
  lastWalked_ = 0;
  eof_ = bof_ = false;
}

bool Cursor::visible(uint32_t recno) {
  if (showDeleted_ && !filter_.valid()) return true;
  const RecordSource& rec = source_.loadRecord(recno);
  if (!showDeleted_ && rec.isDeleted()) return false;
  return !filter_.valid() || filter_.matches(rec);
}

bool Cursor::extendTo(uint64_t row) {
  if (isIdentityView()) return row < source_.recordCount();
  if (row < map_.size()) return true;
  if (complete_) return false;
  uint64_t want = std::max<uint64_t>(row + 1, map_.size() + kChunk);
  uint32_t total = source_.recordCount();
  if (!order_) {
    // A record counts as scanned only once its verdict is in: a filter that
    // fails on it (division by zero) must fail again on the next request,
    // not leave the record silently out of the view.
    while (map_.size() < want && scanned_ < total) {
      const uint32_t r = scanned_ + 1;
      if (visible(r)) map_.push_back(r);
      scanned_ = r;
    }
    if (scanned_ >= total) complete_ = true;
  } else {
    // Keys come from the order in batches. When records must be read (a
    // filter, hidden deleted records), a batch is read in record order: the
    // table reads its file by blocks, so keys scattered over the file cost a
    // pass over it per batch instead of a block read per key.
    const bool load = filter_.valid() || !showDeleted_;
    std::vector<uint32_t> batch;
    std::vector<uint64_t> marked, shown;
    bool inPlace = false;
    while (map_.size() < want && !complete_) {
      uint64_t need = want - map_.size();
      size_t batchMax = size_t(load ? std::clamp<uint64_t>(need, kChunk, kBatch) : std::min<uint64_t>(need, kBatch));
      batch.clear();
      const uint32_t batchStart = lastWalked_;
      const uint64_t walkedStart = walked_;
      uint32_t r;
      if (lastWalked_ == 0) {
        r = order_->first();
      } else {
        // Something else may have moved the order since: find our place again.
        if (!inPlace && !order_->gotoRecord(lastWalked_)) {
          complete_ = true;
          break;
        }
        r = order_->next();
      }
      inPlace = true;
      while (r != 0) {
        // A damaged index must not make us loop: no order holds more keys
        // than the table has records.
        if (++walked_ > uint64_t(total)) {
          r = 0;
          break;
        }
        lastWalked_ = r;
        if (r <= total) batch.push_back(r);
        if (batch.size() >= batchMax) break;
        r = order_->next();
      }
      if (r == 0) complete_ = true;
      if (!load) {
        map_.insert(map_.end(), batch.begin(), batch.end());
        continue;
      }
      // Mark the batch's records in a bit set, visit the set bits in record
      // order and keep the verdicts in a second one.
      if (marked.empty()) {
        marked.assign(size_t(total) / 64 + 1, 0);
        shown.assign(size_t(total) / 64 + 1, 0);
      }
      for (uint32_t rec : batch) marked[rec / 64] |= uint64_t(1) << (rec % 64);
      try {
        for (size_t w = 0; w < marked.size(); ++w) {
          uint64_t bits = marked[w];
          if (!bits) continue;
          marked[w] = 0;
          while (bits) {
            int b = __builtin_ctzll(bits);
            bits &= bits - 1;
            uint32_t rec = uint32_t(w * 64 + size_t(b));
            if (visible(rec)) shown[w] |= uint64_t(1) << b;
          }
        }
      } catch (...) {
        // The batch was taken from the order but not judged: give it back,
        // so that the next request walks it again instead of losing it.
        lastWalked_ = batchStart;
        walked_ = walkedStart;
        complete_ = false;
        throw;
      }
      for (uint32_t rec : batch) {
        uint64_t bit = uint64_t(1) << (rec % 64);
        if (shown[rec / 64] & bit) map_.push_back(rec);
      }
      for (uint32_t rec : batch) shown[rec / 64] = 0;
    }
  }
  return row < map_.size();
}

// In natural order rows grow with record numbers: whether a record is shown,
// and at which row, is known once the records up to it have been looked at.
void Cursor::scanThrough(uint32_t recno) {
  const uint32_t total = source_.recordCount();
  const uint32_t end = std::min(recno, total);
  while (scanned_ < end) {
    const uint32_t r = scanned_ + 1;
    if (visible(r)) map_.push_back(r);
    scanned_ = r;
  }
  if (scanned_ >= total) complete_ = true;
}

void Cursor::extendAll() {
  if (!complete_ && !isIdentityView()) extendTo(std::numeric_limits<uint64_t>::max() - 1);
}

uint64_t Cursor::count(bool respectFilter) {
  if (!respectFilter || isIdentityView()) return source_.recordCount();
  if (order_ && !filter_.valid() && showDeleted_ && !complete_) return order_->keyCount();
  extendAll();
  return map_.size();
}

uint32_t Cursor::recordAtRow(uint64_t row) {
  if (isIdentityView()) return row < source_.recordCount() ? uint32_t(row + 1) : 0;
  if (!extendTo(row)) return 0;
  return map_[size_t(row)];
}

int64_t Cursor::rowOfRecord(uint32_t recno) {
  if (recno == 0 || recno > source_.recordCount()) return -1;
  if (isIdentityView()) return int64_t(recno) - 1;
  if (!order_) {
    scanThrough(recno);
    auto it = std::lower_bound(map_.begin(), map_.end(), recno);
    if (it == map_.end() || *it != recno) return -1;
    return it - map_.begin();
  }
  extendAll();
  if (rowOf_.empty()) {
    rowOf_.assign(size_t(source_.recordCount()) + 1, 0);
    for (size_t i = 0; i < map_.size(); ++i)
      if (map_[i] < rowOf_.size()) rowOf_[map_[i]] = uint32_t(i + 1);
  }
  if (recno >= rowOf_.size() || rowOf_[recno] == 0) return -1;
  return int64_t(rowOf_[recno]) - 1;
}

uint32_t Cursor::moveToRow(int64_t row) {
  uint32_t r = row >= 0 ? recordAtRow(uint64_t(row)) : 0;
  if (r) {
    recno_ = r;
    row_ = row;
    eof_ = bof_ = false;
  }
  return r;
}

int64_t Cursor::positionRow() {
  if (recno_ == 0) return -1;
  if (row_ >= 0 && recordAtRow(uint64_t(row_)) == recno_) return row_;
  row_ = rowOfRecord(recno_);
  return row_;
}

uint32_t Cursor::first() {
  uint32_t r = moveToRow(0);
  if (!r) {
    recno_ = 0;
    row_ = -1;
    eof_ = bof_ = true;
  }
  return r;
}

uint32_t Cursor::last() {
  uint64_t n = count(true);
  if (order_ && !complete_ && !isIdentityView()) {  // keyCount was an estimate
    extendAll();
    n = map_.size();
  }
  uint32_t r = n ? moveToRow(int64_t(n) - 1) : 0;
  if (!r) {
    recno_ = 0;
    row_ = -1;
    eof_ = bof_ = true;
  }
  return r;
}

uint32_t Cursor::skip(int64_t n) {
  if (recno_ == 0) return n >= 0 ? first() : last();
  int64_t row = positionRow();
  if (row < 0) {
    // The current record left the view (edited, deleted): continue from where
    // it would stand in natural order, or from the start.
    if (!order_) {
      scanThrough(recno_);
      auto it = std::lower_bound(map_.begin(), map_.end(), recno_);
      row = it - map_.begin();
      if (n > 0) --n;  // the next record is the one at that row
    } else {
      return n >= 0 ? first() : last();
    }
    if (n == 0) {
      uint32_t r = moveToRow(row);
      if (!r) eof_ = true;
      return r;
    }
  }
  int64_t target = row + n;
  if (target < 0) {
    moveToRow(0);
    bof_ = true;
    return 0;
  }
  uint32_t r = moveToRow(target);
  if (!r) {
    last();
    eof_ = true;
    return 0;
  }
  return r;
}

uint32_t Cursor::next() { return skip(1); }
uint32_t Cursor::prior() { return skip(-1); }

bool Cursor::gotoRecord(uint32_t recno) {
  int64_t row = rowOfRecord(recno);
  if (row < 0) return false;
  recno_ = recno;
  row_ = row;
  eof_ = bof_ = false;
  return true;
}

}  // namespace dbf

#include "engine/index.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "engine/cdx.h"
#include "engine/fileio.h"
#include "engine/idx.h"
#include "engine/index_keys.h"
#include "engine/index_store.h"
#include "engine/index_tree.h"
#include "engine/ntx.h"
#include "engine/table.h"

namespace dbf {

using ix::Match;

void RecordSet::copyRecords(uint32_t first, uint32_t n, uint8_t* out) {
  const size_t len = recordLength();
  for (uint32_t i = 0; i < n; ++i) std::memcpy(out + size_t(i) * len, record(first + i).recordBuffer(), len);
}

namespace {

std::string upperLatin(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}

std::string lowerExt(const std::string& path) {
  auto slash = path.find_last_of('/');
  auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string e = path.substr(dot + 1);
  for (auto& c : e)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return e;
}

// The path without its extension.
std::string stem(const std::string& path) {
  auto slash = path.find_last_of('/');
  auto dot = path.find_last_of('.');
  return (dot == std::string::npos || (slash != std::string::npos && dot < slash)) ? path : path.substr(0, dot);
}

std::string baseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  std::string b = slash == std::string::npos ? path : path.substr(slash + 1);
  auto dot = b.find_last_of('.');
  if (dot != std::string::npos && dot > 0) b = b.substr(0, dot);
  return b;
}

char typeLetter(ExprType t) {
  switch (t) {
    case ExprType::Numeric: return 'N';
    case ExprType::Date: return 'D';
    case ExprType::Logical: return 'L';
    default: return 'C';
  }
}

[[noreturn]] void tooLong() { throw EngineError(ErrIndex, "Слишком длинный ключ индекса"); }

// The records of a Table, read one at a time through its record cache, or
// a block at a time for a scan.
class TableRecords : public RecordSet {
 public:
  explicit TableRecords(Table& t) : t_(t), buf_(t.recordLength(), 0) {}
  uint32_t recordCount() const override { return t_.recordCount(); }
  const FieldList& fields() const override { return t_.fields(); }
  CharType charType() const override { return t_.charType(); }
  const RecordSource& record(uint32_t recno) override {
    t_.readRecord(recno, buf_.data());
    rec_.emplace(t_, buf_.data(), recno);
    return *rec_;
  }
  size_t recordLength() const override { return t_.recordLength(); }
  void copyRecords(uint32_t first, uint32_t n, uint8_t* out) override { t_.readRecords(first, n, out); }
  Table& table() { return t_; }

 private:
  Table& t_;
  std::vector<uint8_t> buf_;
  std::optional<BufferRecord> rec_;
};

// What a tag asks of its file before it reads: another program sharing the
// table may have changed the index since we last looked.
class Freshness {
 public:
  virtual ~Freshness() = default;
  // force: look now (before an update); otherwise a look made within the
  // last few milliseconds stands, so a run of seeks costs no extra reads.
  virtual void refreshIfStale(bool force = false) = 0;
};

// How a compact tag's keys are made. Visual FoxPro keys a tag on a bare
// I, Y or T field by the field's own value, not by the expression's numeric
// or date value (see keys::vfpInteger and the others).
enum class RawKey : uint8_t { None, Integer, Currency, DateTime };

// The field a key expression is, when it is nothing but a field name.
const FieldDef* bareField(ByteView expr, const FieldList& fields) {
  while (!expr.empty() && expr.front() == ' ') expr.remove_prefix(1);
  while (!expr.empty() && expr.back() == ' ') expr.remove_suffix(1);
  if (expr.empty() || expr.size() > 10) return nullptr;
  for (const FieldDef& f : fields) {
    if (f.name.size() != expr.size() || f.isSystem()) continue;
    bool same = true;
    for (size_t i = 0; i < expr.size() && same; ++i) {
      char a = expr[i], b = f.name[i];
      if (a >= 'a' && a <= 'z') a = char(a - 32);
      if (b >= 'a' && b <= 'z') b = char(b - 32);
      same = a == b;
    }
    if (same) return &f;
  }
  return nullptr;
}

// The raw key kind a bare field of this kind asks for, and its key length.
RawKey rawKeyFor(const FieldDef* f, int& length) {
  if (!f) return RawKey::None;
  if (f->type == 'I' && f->length == 4) {
    length = 4;
    return RawKey::Integer;
  }
  if (f->type == 'Y' && f->length == 8) {
    length = 8;
    return RawKey::Currency;
  }
  if (f->type == 'T' && f->length == 8) {
    length = 8;
    return RawKey::DateTime;
  }
  return RawKey::None;
}

// One tag of an open file, bound (or not) to the table's records.
class Tag : public IndexTag {
 public:
  Freshness* owner = nullptr;
  RawKey raw = RawKey::None;
  uint32_t rawOffset = 0;  // of the keyed field in the record
  TagInfo info_;
  std::unique_ptr<ix::Tree> tree;
  bool reversed = false;  // user order runs against the physical order
  bool ntx = false;       // text keys (NTX) rather than binary ones
  int decimals = 0;
  Expression key;
  Expression cond;
  RecordSet* records = nullptr;
  int64_t count = -1;
  bool found_ = false;
  KeyValue kv;
  ByteString target_;  // the encoded key of the last seek
  // The file the tag is in (set each time the file is read).
  std::string filePath;
  const ixstore::PageStore* store = nullptr;

  const TagInfo& info() const override { return info_; }

  uint32_t first() override {
    fresh();
    return at(reversed ? tree->last() : tree->first());
  }
  uint32_t last() override {
    fresh();
    return at(reversed ? tree->first() : tree->last());
  }
  uint32_t next() override {
    if (!tree->valid()) return 0;
    return at(reversed ? tree->prior() : tree->next());
  }
  uint32_t prior() override {
    if (!tree->valid()) return 0;
    return at(reversed ? tree->next() : tree->prior());
  }
  bool gotoRecord(uint32_t recno) override {
    if (!records || !key.valid() || recno == 0 || recno > records->recordCount()) return false;
    fresh();
    const RecordSource& r = records->record(recno);
    if (cond.valid() && !cond.matches(r)) return false;
    return locate(encode(r), recno);
  }
  uint64_t keyCount() override {
    fresh();
    if (count < 0) {
      // Counting walks the tree; the position a walk in progress had is
      // taken up again afterwards.
      const bool had = tree->valid();
      const ByteString k = had ? tree->key() : ByteString();
      const uint32_t r = had ? tree->rec() : 0;
      int64_t n = 0;
      forEachKey([&] { ++n; });
      count = n;
      if (had) locate(k, r);
    }
    return uint64_t(count);
  }
  uint32_t seek(const KeyValue& v, bool soft) override {
    if (typeLetter(v.type) != info_.keyType)
      throw EngineError(ErrExprType, "Тип значения для поиска не совпадает с типом ключа индекса");
    fresh();
    ByteView t;
    bool exact = true;
    if (v.type == ExprType::Character) {
      t = ByteView(v.text).substr(0, size_t(info_.keyLength));
    } else {
      target_ = encodeValue(v, exact);
      t = target_;
    }
    bool ok;
    if (!reversed) {
      ok = tree->lowerBound(t, 0, Match::Prefix);
    } else {
      ok = tree->lowerBound(t, 0xFFFFFFFFu, Match::PrefixAfter);
      ok = ok ? tree->prior() : tree->last();
    }
    // In a reversed order the first of equal keys is the physically last
    // one, which is where the step back from the next greater key lands.
    found_ = exact && ok && tree->keyView().substr(0, t.size()) == t;
    if (found_ || (soft && ok)) return tree->rec();
    tree->invalidate();
    return 0;
  }
  bool found() const override { return found_; }
  uint32_t current() const override { return tree->valid() ? tree->rec() : 0; }
  ByteString currentKey() const override { return tree->key(); }

  ByteString encode(const RecordSource& r) {
    if (raw != RawKey::None) return rawKey(r.recordBuffer());
    key.evalKey(r, kv);
    return keys::encode(kv, ntx, info_.keyLength, decimals);
  }
  // The key of a record's bytes for a tag keyed on a bare I, Y or T field.
  ByteString rawKey(const uint8_t* rec) const {
    const uint8_t* p = rec + rawOffset;
    switch (raw) {
      case RawKey::Integer: return keys::vfpInteger(int32_t(ixstore::le32(p)));
      case RawKey::Currency:
        return keys::vfpCurrency(int64_t(uint64_t(ixstore::le32(p)) | (uint64_t(ixstore::le32(p + 4)) << 32)));
      case RawKey::DateTime: return keys::vfpDateTime(int32_t(ixstore::le32(p)), ixstore::le32(p + 4));
      case RawKey::None: break;
    }
    return {};
  }
  // A value to seek in this tag's byte form. exact: false when no stored key
  // can equal the value (a fraction sought in integer keys); the key given
  // is then where a soft seek lands.
  ByteString encodeValue(const KeyValue& v, bool& exact) const {
    exact = true;
    switch (raw) {
      case RawKey::Integer: {
        const double x = std::ceil(v.number);
        exact = x == v.number && x >= -2147483648.0 && x <= 2147483647.0;
        // Past the greatest key: a longer target sorts after every key.
        if (x > 2147483647.0) return ByteString(5, '\xFF');
        return keys::vfpInteger(int32_t(std::max(x, -2147483648.0)));
      }
      case RawKey::Currency: {
        const double units = v.number * 10000.0;
        const double x = std::ceil(units - 1e-6);
        exact = std::fabs(units - std::round(units)) < 1e-6;
        return keys::vfpCurrency(int64_t(std::clamp(x, -9.2e18, 9.2e18)));
      }
      case RawKey::DateTime: return keys::vfpDateTime(v.date, 0);
      case RawKey::None: break;
    }
    return keys::encode(v, ntx, info_.keyLength, decimals);
  }
  bool included(const RecordSource& r) const { return !cond.valid() || cond.matches(r); }

  bool locate(const ByteString& k, uint32_t recno) {
    if (tree->lowerBound(k, recno, Match::Exact) && tree->rec() == recno && tree->keyView() == ByteView(k)) return true;
    // Equal keys kept in another writer's order.
    for (bool ok = tree->lowerBound(k, 0, Match::Prefix); ok && tree->keyView() == ByteView(k); ok = tree->next())
      if (tree->rec() == recno) return true;
    tree->invalidate();
    return false;
  }

  bool hasKey(const ByteString& k) { return tree->lowerBound(k, 0, Match::Prefix) && tree->keyView() == ByteView(k); }

  void add(const ByteString& k, uint32_t recno) {
    if (info_.unique && hasKey(k)) {
      tree->invalidate();
      return;
    }
    tree->insert(k, recno);
    if (count >= 0) ++count;
  }
  void drop(const ByteString& k, uint32_t recno) {
    if (tree->remove(k, recno) && count >= 0) --count;
  }

  // Record recno changes from oldRec (null: appended) to newRec.
  void change(uint32_t recno, const RecordSource* oldRec, const RecordSource& newRec) {
    bool oldIn = oldRec && included(*oldRec);
    bool newIn = included(newRec);
    ByteString oldKey, newKey;
    if (oldIn) oldKey = encode(*oldRec);
    if (newIn) newKey = encode(newRec);
    if (oldIn && newIn && oldKey == newKey) return;
    if (oldIn) drop(oldKey, recno);
    if (newIn) add(newKey, recno);
    tree->invalidate();
  }

  // Record recno (oldRec) leaves the table: its key goes.
  void removeKey(uint32_t recno, const RecordSource& oldRec) {
    if (included(oldRec)) drop(encode(oldRec), recno);
    tree->invalidate();
  }

  // The sorted keys of every record, as this tag holds them.
  ix::KeyBatch collect() {
    ix::KeyBatch b;
    b.keyLength = size_t(info_.keyLength);
    uint32_t n = records->recordCount();
    b.reserve(n);
    // The most common key, a character field by itself, is its bytes in the
    // record: no evaluation per record, and the records are read a block
    // at a time.
    const FieldDef* plain = cond.valid() ? nullptr : bareField(info_.expression, records->fields());
    if (plain && plain->type == 'C' && plain->nullBit < 0 && plain->varLengthBit < 0 &&
        int(plain->length) == info_.keyLength && key.type() == ExprType::Character) {
      const size_t len = records->recordLength();
      if (len >= plain->offset + plain->length) {
        // A block small enough to stay in the processor's cache.
        const uint32_t per = uint32_t(std::max<size_t>(1, (64 << 10) / len));
        std::vector<uint8_t> block(size_t(per) * len);
        const size_t kl = b.keyLength;
        b.recs.resize(n);
        for (uint32_t r = 1; r <= n;) {
          const uint32_t m = std::min(per, n - r + 1);
          records->copyRecords(r, m, block.data());
          const char* p = reinterpret_cast<const char*>(block.data()) + plain->offset;
          for (uint32_t i = 0; i < m; ++i, p += len) {
            b.keys.append(p, kl);
            b.recs[r - 1 + i] = r + i;
          }
          r += m;
        }
      } else {
        for (uint32_t r = 1; r <= n; ++r)
          b.add(ByteView(reinterpret_cast<const char*>(records->record(r).recordBuffer()) + plain->offset,
                         plain->length),
                r);
      }
      n = 0;
    }
    for (uint32_t r = 1; r <= n; ++r) {
      const RecordSource& rec = records->record(r);
      if (cond.valid() && !cond.matches(rec)) continue;
      if (raw != RawKey::None) {
        b.add(rawKey(rec.recordBuffer()), r);
        continue;
      }
      key.evalKey(rec, kv);
      // Character keys are the text padded with blanks in every format, as
      // add() pads them: no encoded copy per record.
      if (kv.type == ExprType::Character) b.add(kv.text, r);
      else b.add(keys::encode(kv, ntx, info_.keyLength, decimals), r);
    }
    b.sort(ntx && info_.descending);
    if (info_.unique) b.unique();
    return b;
  }

  // The keys as the tree holds them, in physical order.
  ix::KeyBatch stored() {
    ix::KeyBatch b;
    b.keyLength = size_t(info_.keyLength);
    forEachKey([&] {
      const uint32_t r = tree->rec();
      b.add(tree->keyView(), r);
    });
    return b;
  }

  // Walks every key in physical order. Pages of a damaged tree can lead a
  // walk round and round; every key takes at least a byte of the file, so a
  // walk longer than the file is such a round.
  template <class Fn>
  void forEachKey(Fn&& fn) {
    const uint64_t bound = store ? store->size() : UINT64_MAX;
    uint64_t n = 0;
    for (bool ok = tree->first(); ok; ok = tree->next()) {
      if (++n > bound) ixstore::damaged(filePath);
      fn();
    }
    tree->invalidate();
  }

 private:
  uint32_t at(bool ok) { return ok ? tree->rec() : 0; }
  void fresh() {
    if (owner) owner->refreshIfStale();
  }
};

// Compiles a tag's expressions against the table and checks that the key
// fits the file; anything that does not is another table's index.
void bindTag(Tag& t, RecordSet* records, const std::string& path, bool check) {
  t.records = records;
  if (!records) return;
  try {
    t.key = Expression::compile(t.info_.expression, records->fields(), records->charType());
    if (!t.info_.condition.empty())
      t.cond = Expression::compile(t.info_.condition, records->fields(), records->charType());
  } catch (const EngineError& e) {
    // Says which tag and why: a tag naming a field by a database
    // container's long name is the usual case.
    if (check)
      throw EngineError(ErrIndexForeign, "Выражение индекса " + t.info_.name + " не подходит к полям таблицы (" +
                                             e.what() + "): «" + path + "»");
    throw;
  }
  if (t.cond.valid() && t.cond.type() != ExprType::Logical) ixstore::foreign(path);
  t.info_.keyType = typeLetter(t.key.type());
  if (t.key.type() == ExprType::Numeric) t.decimals = t.ntx ? t.decimals : t.key.decimals();
  // A compact tag on a bare I, Y or T field whose keys have that field's
  // own length holds FoxPro's raw keys; other writers key such a field by
  // its numeric or date value in 8 bytes, which the expression gives.
  t.raw = RawKey::None;
  if (!t.ntx) {
    const FieldDef* f = bareField(t.info_.expression, records->fields());
    int rawLength = 0;
    RawKey r = rawKeyFor(f, rawLength);
    if (r != RawKey::None && rawLength == t.info_.keyLength) {
      t.raw = r;
      t.rawOffset = f->offset;
    }
  }
  if (!check) return;
  if (t.raw != RawKey::None) return;
  int want = 0;
  switch (t.key.type()) {
    case ExprType::Character: want = int(t.key.length()); break;
    case ExprType::Numeric: want = t.ntx ? t.info_.keyLength : 8; break;
    case ExprType::Date: want = 8; break;
    case ExprType::Logical: want = 1; break;
  }
  if (want != t.info_.keyLength) ixstore::foreign(path);
}

char padFor(char keyType) { return keyType == 'C' ? ' ' : '\0'; }

class FileBase : public IndexFile, public Freshness {
 public:
  std::vector<std::unique_ptr<Tag>> tags;
  std::unique_ptr<ixstore::PageStore> store;
  RecordSet* records = nullptr;
  bool writable = true;
  // Shared use: other programs may change the file while it is open here.
  bool shared = false;
  ByteString seen;  // the header bytes that change with every update, as last seen
  // A held change is under way (see RecordObserver::beginHold): the file is
  // locked for it, and what the trees read includes the change.
  bool holding = false;

  virtual uint64_t lockOffset() const { return 0x7FFFFFFEull; }

  // Root, free list and change counter (NTX: version word): every writer
  // that shares the file changes one of them with each update.
  ByteString snapshot() {
    ByteString s(12, '\0');
    store->readFresh(0, reinterpret_cast<uint8_t*>(s.data()), 12);
    return s;
  }
  std::chrono::steady_clock::time_point lastLook{};
  void refreshIfStale(bool force = false) override {
    // Nobody else can change the file while it is locked for a held change,
    // and reading it again would throw the change away.
    if (!shared || !store || holding) return;
    auto t = std::chrono::steady_clock::now();
    if (!force && t - lastLook < std::chrono::milliseconds(20)) return;
    lastLook = t;
    ByteString now = snapshot();
    if (now == seen && hasStamp()) return;
    store->dropCache();
    for (auto& t : tags) {
      if (!t->tree) continue;
      t->tree->reload();
      t->count = -1;
    }
    seen = now;
  }
  // Whether every update changes the header bytes of snapshot(): NTX bumps
  // its version word, CDX and compact IDX the counter at offset 8. The old
  // IDX has none, so its readers take the tree again at each look.
  virtual bool hasStamp() const { return true; }
  // Compact FoxPro files keep a big-endian change counter at offset 8.
  virtual bool bumpsCounter() const { return false; }
  // After a write session in shared use: readers elsewhere see a new stamp.
  void afterWrite() {
    if (bumpsCounter()) {
      uint8_t b[4];
      store->readFresh(8, b, 4);
      ixstore::putBe32(b, ixstore::be32(b) + 1);
      store->write(8, b, 4);
    }
    seen = snapshot();
  }
  void attachTags() {
    for (auto& t : tags) {
      t->owner = this;
      t->filePath = path_;
      t->store = store.get();
    }
    if (shared && store) seen = snapshot();
  }

  // A compact FoxPro tag (of a CDX or a compact IDX) described from its
  // header, bound to the records and given its tree.
  void readCompactTag(Tag& t, const cdx::TagHeader& h, uint32_t headerOffset, bool check) {
    t.info_.expression = h.keyExpr;
    t.info_.condition = h.forExpr;
    t.info_.unique = h.options & cdx::OptUnique;
    t.info_.descending = h.descending;
    t.info_.keyLength = h.keyLength;
    t.ntx = false;
    t.reversed = h.descending;
    t.count = -1;
    bindTag(t, records, path_, check);
    t.tree = cdx::openTree(*store, headerOffset, h, padFor(records ? t.info_.keyType : 'C'), path_);
    if (t.raw != RawKey::None) settleRawKeys(t);
  }

  // A Y or T tag of FoxPro's key length may still hold the 8-byte numeric
  // or date keys other writers (and this program before) made. The first
  // keys that tell the two forms apart (an empty value or a time of
  // midnight does not) say which the tag holds.
  void settleRawKeys(Tag& t) {
    if (!t.key.valid() || !records) return;
    int looked = 0;
    for (bool ok = t.tree->first(); ok && looked < 64; ok = t.tree->next(), ++looked) {
      const uint32_t r = t.tree->rec();
      if (r < 1 || r > records->recordCount()) break;
      const ByteString stored = t.tree->key();
      const RecordSource& rec = records->record(r);
      const bool raw = t.rawKey(rec.recordBuffer()) == stored;
      t.key.evalKey(rec, t.kv);
      const bool value = keys::encode(t.kv, false, t.info_.keyLength, t.decimals) == stored;
      if (raw == value) continue;
      if (value) t.raw = RawKey::None;
      break;
    }
    t.tree->invalidate();
  }

  size_t tagCount() const override { return tags.size(); }
  IndexTag& tag(size_t i) override { return *tags.at(i); }
  void setPath(const std::string& p) { path_ = p; }
  // Opens the file (again, after it was replaced on disk) and reads its tags.
  void load(bool check) {
    store = ixstore::openFileStore(path_, writable, pageSize());
    readTags(check);
  }
  // Reads the tags from the store; check: refuse tags whose keys do not fit
  // the records.
  virtual void readTags(bool check) = 0;
  virtual uint32_t pageSize() const = 0;
  virtual void rebuild() = 0;
};

class NtxFile : public FileBase {
 public:
  IndexFormat format() const override { return IndexFormat::NTX; }
  uint64_t lockOffset() const override { return 1000000000ull; }

  uint32_t pageSize() const override { return ntx::kPage; }

  void readTags(bool check) override {
    if (store->size() < ntx::kPage) ixstore::damaged(path_);
    ntx::Header h = ntx::parseHeader(store->read(0, ntx::kPage), store->size(), path_);
    if (tags.empty()) tags.push_back(std::make_unique<Tag>());
    Tag& t = *tags[0];
    t.info_.name = upperLatin(baseName(path_));
    t.info_.expression = h.keyExpr;
    t.info_.condition = h.forExpr;
    t.info_.unique = h.unique;
    t.info_.descending = h.descending;
    t.info_.keyLength = h.keySize;
    t.ntx = true;
    t.decimals = h.decimals;
    t.reversed = false;
    t.count = -1;
    t.tree = ntx::openTree(*store, h, path_);
    bindTag(t, records, path_, check);
    attachTags();
  }
  // Writes the whole file for a tag holding these keys beside `path`, then
  // puts it in place. Pages go to the disk as they are made.
  static void write(const std::string& path, const Tag& t, const ix::KeyBatch& keys) {
    ntx::Header h;
    h.keyExpr = t.info_.expression;
    h.forExpr = t.info_.condition;
    h.unique = t.info_.unique;
    h.descending = t.info_.descending;
    h.decimals = uint16_t(t.decimals);
    fileio::AtomicFile out(path);
    ntx::buildInto(h, keys, out);
    out.commit();
  }
  void rebuild() override {
    Tag& t = *tags[0];
    // A failed write leaves the old file and this object as they were.
    ix::KeyBatch keys = t.collect();
    write(path_, t, keys);
    t.tree.reset();
    store.reset();
    load(false);
    t.count = int64_t(keys.size());
  }
};

class CdxFile : public FileBase {
 public:
  IndexFormat format() const override { return IndexFormat::CDX; }

  uint32_t pageSize() const override { return cdx::kNode; }

  void readTags(bool check) override {
    auto dir = cdx::readDirectory(*store, path_);
    std::vector<std::unique_ptr<Tag>> fresh;
    for (const auto& d : dir) {
      cdx::TagHeader h = cdx::parseTagHeader(store->read(d.headerOffset, cdx::kHeader), store->size(), path_);
      // Keep the objects of tags that stay: the table's order points at one.
      std::unique_ptr<Tag> t;
      for (auto& old : tags)
        if (old && old->info_.name == d.name) t = std::move(old);
      if (!t) t = std::make_unique<Tag>();
      t->info_.name = d.name;
      readCompactTag(*t, h, d.headerOffset, check);
      fresh.push_back(std::move(t));
    }
    tags.swap(fresh);
    attachTags();
  }

  bool bumpsCounter() const override { return true; }

  static cdx::TagBuild describe(Tag& t, const ix::KeyBatch& keys) {
    cdx::TagBuild b;
    b.name = t.info_.name;
    b.header.keyExpr = t.info_.expression;
    b.header.forExpr = t.info_.condition;
    b.header.descending = t.info_.descending;
    b.header.options = uint8_t(cdx::OptCompact | cdx::OptCompound | (t.info_.unique ? cdx::OptUnique : 0));
    b.keys = &keys;
    b.pad = padFor(t.info_.keyType);
    return b;
  }

  // Writes the file anew with the given tags (each with its keys).
  void write(const std::vector<std::pair<Tag*, ix::KeyBatch>>& content) {
    std::vector<cdx::TagBuild> builds;
    for (auto& [t, k] : content) builds.push_back(describe(*t, k));
    fileio::AtomicFile out(path_);
    cdx::writeCompound(builds, out);
    out.commit();
    for (auto& t : tags) t->tree.reset();
    store.reset();
  }

  void rebuild() override {
    std::vector<std::pair<Tag*, ix::KeyBatch>> content;
    for (auto& t : tags) content.emplace_back(t.get(), t->collect());
    write(content);
    load(false);
    setCounts(content);
  }
  // The number of keys each tag was just written with: counting them again
  // would walk the whole file.
  void setCounts(const std::vector<std::pair<Tag*, ix::KeyBatch>>& content) {
    for (auto& [t, k] : content)
      for (auto& mine : tags)
        if (mine->info_.name == t->info_.name) mine->count = int64_t(k.size());
  }
};

class IdxFile : public FileBase {
 public:
  IndexFormat format() const override { return IndexFormat::IDX; }
  bool compact = true;
  bool hasStamp() const override { return compact; }
  bool bumpsCounter() const override { return compact; }

  uint32_t pageSize() const override { return cdx::kNode; }

  void readTags(bool check) override {
    if (tags.empty()) tags.push_back(std::make_unique<Tag>());
    Tag& t = *tags[0];
    t.info_.name = upperLatin(baseName(path_));
    t.ntx = false;
    t.count = -1;
    if (store->size() < cdx::kNode) ixstore::damaged(path_);
    const uint8_t* b = store->read(0, cdx::kNode);
    compact = (b[14] & cdx::OptCompact) != 0;
    if (compact) {
      if (store->size() < cdx::kHeader) ixstore::damaged(path_);
      cdx::TagHeader h = cdx::parseTagHeader(store->read(0, cdx::kHeader), store->size(), path_);
      if (h.options & cdx::OptCompound) ixstore::foreign(path_);
      readCompactTag(t, h, 0, check);
    } else {
      idx::Header h = idx::parseHeader(b, store->size(), path_);
      t.info_.expression = h.keyExpr;
      t.info_.condition = h.forExpr;
      t.info_.unique = h.unique;
      t.info_.descending = false;
      t.info_.keyLength = h.keyLength;
      t.reversed = false;
      bindTag(t, records, path_, check);
      t.tree = idx::openTree(*store, h, padFor(records ? t.info_.keyType : 'C'), path_);
    }
    attachTags();
  }

  void rebuild() override {
    Tag& t = *tags[0];
    ix::KeyBatch k = t.collect();
    ByteString bytes;
    if (compact) {
      cdx::TagBuild b = CdxFile::describe(t, k);
      b.header.options = uint8_t(cdx::OptCompact | (t.info_.unique ? cdx::OptUnique : 0));
      bytes = cdx::buildCompactIdx(b);
    } else {
      idx::Header h;
      h.keyExpr = t.info_.expression;
      h.forExpr = t.info_.condition;
      h.unique = t.info_.unique;
      bytes = idx::build(h, k, padFor(t.info_.keyType));
    }
    ixstore::replaceFile(path_, bytes);
    t.tree.reset();
    store.reset();
    load(false);
    t.count = int64_t(k.size());
  }
};

std::unique_ptr<FileBase> makeFile(const std::string& path, IndexFormat f) {
  std::unique_ptr<FileBase> file;
  switch (f) {
    case IndexFormat::NTX: file = std::make_unique<NtxFile>(); break;
    case IndexFormat::CDX: file = std::make_unique<CdxFile>(); break;
    case IndexFormat::IDX: file = std::make_unique<IdxFile>(); break;
  }
  file->setPath(path);
  return file;
}

// The format of a file whose name does not tell it.
IndexFormat sniff(const std::string& path) {
  std::string e = lowerExt(path);
  if (e == "ntx") return IndexFormat::NTX;
  if (e == "cdx") return IndexFormat::CDX;
  if (e == "idx") return IndexFormat::IDX;
  ByteString head;
  auto st = ixstore::openFileStore(path, false, 512);
  if (st->size() < 16) ixstore::damaged(path);
  head.assign(reinterpret_cast<const char*>(st->read(0, 16)), 16);
  uint16_t sig = ixstore::le16(reinterpret_cast<const uint8_t*>(head.data()));
  if ((sig & 0x0006) == 0x0006 || sig == 0x0003) return IndexFormat::NTX;
  uint8_t opt = uint8_t(head[14]);
  return (opt & cdx::OptCompound) ? IndexFormat::CDX : IndexFormat::IDX;
}

bool validTagName(const std::string& n) {
  if (n.empty() || n.size() > 10) return false;
  if (!((n[0] >= 'A' && n[0] <= 'Z') || (n[0] >= 'a' && n[0] <= 'z') || n[0] == '_')) return false;
  for (char c : n)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// Drops a file's tags of that name (Latin letters in upper case), and the
// set's order when it was one of them.
void dropTags(FileBase& f, const std::string& upperName, IndexTag*& order) {
  auto gone = [&](const std::unique_ptr<Tag>& t) { return upperLatin(t->info_.name) == upperName; };
  for (auto& t : f.tags)
    if (gone(t) && t.get() == order) order = nullptr;
  f.tags.erase(std::remove_if(f.tags.begin(), f.tags.end(), gone), f.tags.end());
}

// Key length of a new index on a compiled key expression.
int newKeyLength(const Expression& e, bool ntx) {
  switch (e.type()) {
    case ExprType::Character: {
      int n = int(e.length());
      if (n <= 0) throw EngineError(ErrIndex, "Ключ индекса не может быть пустым");
      if (n > (ntx ? 256 : 240)) tooLong();
      return n;
    }
    case ExprType::Numeric: return ntx ? std::clamp(int(e.length()), 1, 256) : 8;
    case ExprType::Date: return 8;
    case ExprType::Logical: return 1;
  }
  return 0;
}

// A tag about to be built over the records: its expressions compiled and
// checked, its description filled in. NTX keys are text; CDX/IDX keys bytes
// in a physical order that a descending tag walks backwards.
void prepareNewTag(Tag& t, RecordSet& rs, const ByteString& expr, const ByteString& forExpr, bool unique,
                   bool descending, bool ntx) {
  t.ntx = ntx;
  t.records = &rs;
  t.key = Expression::compile(expr, rs.fields(), rs.charType());
  if (!forExpr.empty()) {
    t.cond = Expression::compile(forExpr, rs.fields(), rs.charType());
    if (t.cond.type() != ExprType::Logical)
      throw EngineError(ErrExprType, "Условие FOR должно быть логическим выражением");
  }
  t.info_.expression = expr;
  t.info_.condition = forExpr;
  t.info_.unique = unique;
  t.info_.descending = descending;
  t.info_.keyType = typeLetter(t.key.type());
  t.info_.keyLength = newKeyLength(t.key, ntx);
  t.raw = RawKey::None;
  if (!ntx) {
    // A compound tag on a bare I, Y or T field gets FoxPro's own keys.
    int length = 0;
    const FieldDef* f = bareField(expr, rs.fields());
    t.raw = rawKeyFor(f, length);
    if (t.raw != RawKey::None) {
      t.rawOffset = f->offset;
      t.info_.keyLength = length;
    }
  }
  t.reversed = descending && !ntx;
  t.decimals = t.key.type() == ExprType::Numeric ? t.key.decimals() : 0;
}

}  // namespace

// ---------------------------------------------------------------------------

uint32_t IndexTag::seekText(const ByteString& text, bool soft) {
  KeyValue v;
  switch (info().keyType) {
    case 'N': {
      v.type = ExprType::Numeric;
      std::string t(text);
      for (auto& c : t)
        if (c == ',') c = '.';
      v.number = std::strtod(t.c_str(), nullptr);
      break;
    }
    case 'D': {
      v.type = ExprType::Date;
      ByteString t = text;
      while (!t.empty() && t.back() == ' ') t.pop_back();
      while (!t.empty() && t.front() == ' ') t.erase(0, 1);
      if (t.empty()) v.date = 0;
      else if (t.size() == 8 && t.find_first_not_of("0123456789") == ByteString::npos) v.date = julianFromDtos(t);
      else v.date = julianFromDisplay(t);
      break;
    }
    case 'L':
      v.type = ExprType::Logical;
      v.logical = !text.empty() && (text[0] == 'T' || text[0] == 't' || text[0] == 'Y' || text[0] == 'y');
      break;
    default:
      v.type = ExprType::Character;
      v.text = text;
      break;
  }
  return seek(v, soft);
}

IndexTag* IndexFile::findTag(const std::string& name) {
  std::string n = upperLatin(name);
  for (size_t i = 0; i < tagCount(); ++i)
    if (upperLatin(tag(i).info().name) == n) return &tag(i);
  return nullptr;
}

struct IndexSet::Impl {
  RecordSet* records = nullptr;
  std::unique_ptr<TableRecords> owned;
  Table* observed = nullptr;  // registered with as its observer
  Table* table = nullptr;     // whose mode, path and kind the set follows
  bool writable = true;
  bool shared = false;
  std::vector<std::unique_ptr<FileBase>> files;
  // A held change is open (RecordObserver::beginHold).
  bool holding = false;
  // Files locked for the change in progress (shared use).
  std::vector<FileBase*> locked;

  // Starts a change of every open file: an index that cannot be written
  // refuses it before any tag is touched; in shared use each file is locked
  // for it and taken again from the disk when another program changed it.
  // Every file's part of the change is then held in memory until all of it
  // is made (see ixstore::PageStore::beginChange).
  void beginChange() {
    for (auto& f : files)
      if (f->store && !f->store->writable())
        throw EngineError(ErrState, "Индексный файл открыт только для чтения: «" + f->path() + "»");
    for (auto& f : files) {
      if (!f->shared || !f->store) continue;
      if (!f->store->lock(f->lockOffset(), true)) {
        release();
        throw EngineError(ErrLocked, "Индексный файл занят другим приложением: «" + f->path() + "»");
      }
      locked.push_back(f.get());
      try {
        f->refreshIfStale(true);
      } catch (...) {
        release();
        throw;
      }
    }
    for (auto& f : files)
      if (f->store) {
        f->store->beginChange();
        f->holding = true;
        for (auto& t : f->tags)
          if (t->tree) t->tree->deferInserts(true);
      }
  }
  // Puts in the keys the trees held back.
  void flushInserts() {
    for (auto& f : files)
      for (auto& t : f->tags)
        if (t->tree) t->tree->flushInserts();
  }
  // The pages past the old ends of the files, the only writes a full disk
  // refuses (they are cut back when one fails).
  void growChange() {
    flushInserts();
    for (FileBase* f : locked) f->afterWrite();
    for (auto& f : files)
      if (f->store) f->store->growChange();
  }
  // The pages the files already had; the change is over.
  void finishChange() {
    // growChange put in every key that waited; nothing is added after it.
    for (auto& f : files) {
      for (auto& t : f->tags)
        if (t->tree) t->tree->deferInserts(false);
      f->holding = false;
      if (f->store) f->store->finishChange();
    }
    release();
  }
  // Forgets the change: every file as it is on the disk.
  void forgetChange() {
    for (auto& f : files) {
      f->holding = false;
      if (!f->store) continue;
      f->store->abandonChange();
      f->store->dropCache();
      for (auto& t : f->tags) {
        if (!t->tree) continue;
        t->tree->invalidate();
        try {
          t->tree->reload();
        } catch (...) {
        }
        t->count = -1;
      }
      if (f->shared) {
        try {
          f->seen = f->snapshot();
        } catch (...) {
        }
      }
    }
    release();
  }
  void release() {
    for (FileBase* f : locked) f->store->unlock(f->lockOffset());
    locked.clear();
  }
  // One change made whole or not at all: `apply` changes the tags.
  template <class Fn>
  void change(Fn&& apply) {
    beginChange();
    try {
      apply();
      growChange();
      finishChange();
    } catch (...) {
      forgetChange();
      throw;
    }
  }
  // Within a held change `apply` only adds to it; a failure forgets it all.
  template <class Fn>
  void changeHeld(Fn&& apply) {
    try {
      apply();
    } catch (...) {
      holding = false;
      forgetChange();
      throw;
    }
  }
  // Files are not opened, closed or rewritten under a held change: what
  // it holds would be lost or written to the wrong file.
  void checkSettled() const {
    if (holding) throw EngineError(ErrState, "Индекс сейчас изменяется: добавленные записи ещё не записаны");
  }

  std::unique_ptr<FileBase> make(const std::string& path, IndexFormat format) {
    auto f = makeFile(path, format);
    f->records = records;
    f->writable = writable;
    f->shared = shared;
    return f;
  }

  // The same file under another spelling of its path is the same file.
  static std::string canonical(const std::string& path) {
    std::error_code ec;
    auto c = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
    return ec ? path : c.string();
  }
  FileBase* find(const std::string& path) {
    const std::string want = canonical(path);
    for (auto& f : files)
      if (f->path() == path || canonical(f->path()) == want) return f.get();
    return nullptr;
  }
};

IndexSet::IndexSet(RecordSet& records) : impl_(std::make_unique<Impl>()) { impl_->records = &records; }

IndexSet::IndexSet(Table& table) : impl_(std::make_unique<Impl>()) {
  impl_->owned = std::make_unique<TableRecords>(table);
  impl_->records = impl_->owned.get();
  impl_->observed = &table;
  useTableMode(table);
  table.addObserver(this);
}

IndexSet::~IndexSet() {
  if (impl_->observed) impl_->observed->removeObserver(this);
}

void IndexSet::useTableMode(Table& table) {
  impl_->table = &table;
  // A table opened read-only gets its indexes read-only too; a shared one
  // gets them locked for each update.
  impl_->writable = !table.isReadOnly();
  impl_->shared = !table.isExclusive();
  for (auto& f : impl_->files) f->shared = impl_->shared;
}

IndexFile& IndexSet::open(const std::string& path) {
  impl_->checkSettled();
  if (impl_->find(path))
    throw EngineError(ErrState, "Индексный файл уже открыт: «" + path + "»");
  auto f = impl_->make(path, sniff(path));
  f->load(true);
  // Reach the first key of every tag now, so a damaged file is refused at
  // once rather than in the middle of a walk.
  for (auto& t : f->tags) {
    t->tree->first();
    t->tree->last();
    t->tree->invalidate();
  }
  impl_->files.push_back(std::move(f));
  return *impl_->files.back();
}

IndexFile* IndexSet::openStructural(const std::string& tablePath, std::string* warning) {
  for (const char* ext : {".cdx", ".CDX", ".Cdx"}) {
    std::string p = stem(tablePath) + ext;
    if (fileio::fileExists(p)) {
      if (IndexFile* f = findFile(p)) return f;
      if (!warning) return &open(p);
      // A table must open whatever state its index is in: the data is
      // there without it.
      try {
        return &open(p);
      } catch (const std::exception& e) {
        *warning = "Структурный индекс «" + p + "» не открыт: " + e.what() +
                   ". Таблица открыта без него; изменения записей в этот индекс не попадут, его нужно перестроить.";
        return nullptr;
      }
    }
  }
  return nullptr;
}

void IndexSet::close(const std::string& path) {
  impl_->checkSettled();
  auto& fs = impl_->files;
  FileBase* target = impl_->find(path);
  for (size_t i = 0; i < fs.size(); ++i) {
    if (fs[i].get() != target) continue;
    for (auto& t : fs[i]->tags)
      if (t.get() == order_) order_ = nullptr;
    fs.erase(fs.begin() + long(i));
    return;
  }
}

void IndexSet::closeAll() {
  dropHeld();
  order_ = nullptr;
  impl_->files.clear();
}

size_t IndexSet::fileCount() const { return impl_->files.size(); }
IndexFile& IndexSet::file(size_t i) { return *impl_->files.at(i); }
IndexFile* IndexSet::findFile(const std::string& path) { return impl_->find(path); }

std::vector<TagRef> IndexSet::tags() {
  std::vector<TagRef> out;
  for (auto& f : impl_->files)
    for (auto& t : f->tags) out.push_back({f.get(), t.get()});
  return out;
}

IndexTag* IndexSet::findTag(const std::string& name) {
  for (auto& f : impl_->files)
    if (IndexTag* t = f->findTag(name)) return t;
  return nullptr;
}

IndexTag* IndexSet::setOrder(const std::string& name) {
  if (name.empty()) {
    order_ = nullptr;
    return nullptr;
  }
  IndexTag* t = findTag(name);
  if (!t) throw EngineError(ErrIndexTag, "Нет индекса с именем " + name);
  order_ = t;
  return t;
}

IndexFile& IndexSet::createNtx(const std::string& path, const ByteString& expr, const ByteString& forExpr, bool unique,
                               bool descending) {
  impl_->checkSettled();
  fileio::requireWritable(path);
  Tag t;
  prepareNewTag(t, *impl_->records, expr, forExpr, unique, descending, true);
  if (expr.size() > 255 || forExpr.size() > 255) throw EngineError(ErrIndex, "Слишком длинное выражение индекса");
  ix::KeyBatch keys = t.collect();
  NtxFile::write(path, t, keys);
  if (impl_->find(path)) close(path);
  auto f = impl_->make(path, IndexFormat::NTX);
  f->load(false);
  f->tags[0]->count = int64_t(keys.size());
  impl_->files.push_back(std::move(f));
  return *impl_->files.back();
}

IndexTag& IndexSet::createCdxTag(const std::string& path, const std::string& tagName, const ByteString& expr,
                                 const ByteString& forExpr, bool unique, bool descending) {
  impl_->checkSettled();
  if (!validTagName(tagName)) throw EngineError(ErrIndexTag, "Недопустимое имя индекса: " + tagName);
  fileio::requireWritable(path);
  auto fresh = std::make_unique<Tag>();
  Tag& t = *fresh;
  prepareNewTag(t, *impl_->records, expr, forExpr, unique, descending, false);
  if (expr.size() + forExpr.size() > 508) throw EngineError(ErrIndex, "Слишком длинное выражение индекса");
  t.info_.name = upperLatin(tagName);
  ix::KeyBatch newKeys = t.collect();

  CdxFile* file = dynamic_cast<CdxFile*>(impl_->find(path));
  if (!file && impl_->find(path)) throw EngineError(ErrIndexForeign, "Файл не является составным индексом: «" + path + "»");
  std::unique_ptr<FileBase> created;
  if (!file && fileio::fileExists(path)) {
    created = impl_->make(path, IndexFormat::CDX);
    created->load(true);
    file = static_cast<CdxFile*>(created.get());
  }
  std::vector<std::pair<Tag*, ix::KeyBatch>> content;
  std::vector<std::unique_ptr<Tag>> keep;
  if (file) {
    for (auto& old : file->tags)
      if (old->info_.name != t.info_.name) content.emplace_back(old.get(), old->stored());
  }
  content.emplace_back(&t, std::move(newKeys));
  if (!file) {
    created = impl_->make(path, IndexFormat::CDX);
    file = static_cast<CdxFile*>(created.get());
  }
  file->write(content);
  // The replaced tag of that name goes; the new one takes its place.
  dropTags(*file, t.info_.name, order_);
  file->tags.push_back(std::move(fresh));
  file->load(false);
  file->setCounts(content);
  if (created) impl_->files.push_back(std::move(created));
  markStructural(path);
  IndexTag* out = file->findTag(tagName);
  if (!out) throw EngineError(ErrInternal, "Созданный индекс не найден");
  return *out;
}

// A tag written into "<table>.cdx" makes it the table's structural index:
// the table header says so (flag 0x01 at offset 28), so the next open brings
// the index back with the table. The driver rewrites only bytes 1-7 of the
// header, so the byte is set in the file directly.
void IndexSet::markStructural(const std::string& cdxPath) {
  Table* t = impl_->table;
  if (!t || t->kind() == TableKind::NTX || (t->header().flags & 0x01)) return;
  const std::string& tp = t->path();
  const std::string own = stem(tp), want = Impl::canonical(cdxPath);
  if (Impl::canonical(own + ".cdx") != want && Impl::canonical(own + ".CDX") != want) return;
  if (!fileio::mayWrite(tp)) return;  // a read-only table keeps its header, whoever runs the program
  int fd = ::open(tp.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;  // a read-only table keeps its header; the index is still written
  uint8_t flag = 0;
  if (::pread(fd, &flag, 1, 28) == 1) {
    flag |= 0x01;
    if (fileio::sysPwrite(fd, &flag, 1, 28) != 1) {
      ::close(fd);
      throw EngineError(ErrIo, "Не удалось записать заголовок таблицы «" + tp + "»");
    }
  }
  ::close(fd);
}

void IndexSet::deleteCdxTag(const std::string& path, const std::string& tagName) {
  impl_->checkSettled();
  CdxFile* file = dynamic_cast<CdxFile*>(impl_->find(path));
  if (!file) throw EngineError(ErrState, "Индексный файл не открыт: «" + path + "»");
  fileio::requireWritable(file->path());
  std::string n = upperLatin(tagName);
  bool had = false;
  std::vector<std::pair<Tag*, ix::KeyBatch>> content;
  for (auto& t : file->tags) {
    if (upperLatin(t->info_.name) == n) had = true;
    else content.emplace_back(t.get(), t->stored());
  }
  if (!had) throw EngineError(ErrIndexTag, "Нет индекса с именем " + tagName);
  file->write(content);
  dropTags(*file, n, order_);
  file->load(false);
  file->setCounts(content);
}

void IndexSet::reindex() {
  impl_->checkSettled();
  // One file that may not be written refuses the rebuild before any file
  // is: the others would otherwise be rebuilt and that one left behind.
  for (auto& f : impl_->files) fileio::requireWritable(f->path());
  for (auto& f : impl_->files) f->rebuild();
}

void IndexSet::recordChanging(uint32_t recno, const RecordSource* oldRecord, const RecordSource& newRecord) {
  // A unique index keeps the first record of a key, as xBase indexes do, and
  // refuses nothing. The record's keys go into every file together or not
  // at all, so the table and its indexes stay in step.
  auto apply = [&] {
    for (auto& f : impl_->files)
      for (auto& t : f->tags)
        if (t->tree && t->key.valid()) t->change(recno, oldRecord, newRecord);
  };
  if (impl_->holding) impl_->changeHeld(apply);
  else impl_->change(apply);
}

void IndexSet::recordRemoving(uint32_t recno, const RecordSource& oldRecord) {
  auto apply = [&] {
    for (auto& f : impl_->files)
      for (auto& t : f->tags)
        if (t->tree && t->key.valid()) t->removeKey(recno, oldRecord);
  };
  if (impl_->holding) impl_->changeHeld(apply);
  else impl_->change(apply);
}

void IndexSet::beginHold() {
  if (impl_->holding) return;
  impl_->beginChange();
  impl_->holding = true;
}

void IndexSet::writeHeld() {
  if (!impl_->holding) return;
  try {
    impl_->growChange();
  } catch (...) {
    impl_->holding = false;
    impl_->forgetChange();
    throw;
  }
}

void IndexSet::settleHeld() {
  if (!impl_->holding) return;
  impl_->holding = false;
  try {
    impl_->finishChange();
  } catch (...) {
    impl_->forgetChange();
    throw;
  }
}

void IndexSet::dropHeld() {
  if (!impl_->holding) return;
  impl_->holding = false;
  impl_->forgetChange();
}

void IndexSet::tableRewritten() {
  // The records the held change was about are gone with the old table.
  dropHeld();
  reindex();
}

std::string IndexSet::verify() {
  RecordSet& rs = *impl_->records;
  const uint32_t n = rs.recordCount();
  for (auto& f : impl_->files) {
    f->refreshIfStale(true);
    for (auto& tp : f->tags) {
      Tag& t = *tp;
      std::string where = f->path() + " [" + t.info_.name + "]: ";
      std::vector<std::pair<ByteString, uint32_t>> seen;
      std::string fault = t.tree->check([&](ByteView k, uint32_t r) { seen.emplace_back(ByteString(k), r); });
      if (!fault.empty()) return where + fault;
      std::vector<uint8_t> present(size_t(n) + 1, 0);
      std::unordered_set<ByteString> keysSeen;
      for (auto& [k, r] : seen) {
        if (r == 0 || r > n) return where + "ссылка на несуществующую запись " + std::to_string(r);
        if (present[r]++) return where + "запись " + std::to_string(r) + " встречается дважды";
        const RecordSource& rec = rs.record(r);
        if (!t.included(rec)) return where + "запись " + std::to_string(r) + " не отвечает условию FOR";
        if (t.encode(rec) != k) return where + "ключ записи " + std::to_string(r) + " не совпадает с выражением";
        if (t.info_.unique && !keysSeen.insert(k).second) return where + "повтор ключа в уникальном индексе";
      }
      // A unique index may lack a record: its key is held by another record,
      // or left with the record that held it.
      for (uint32_t r = 1; r <= n && !t.info_.unique; ++r) {
        if (present[r]) continue;
        if (t.included(rs.record(r))) return where + "нет ключа записи " + std::to_string(r);
      }
      if (t.count >= 0 && uint64_t(t.count) != seen.size()) return where + "неверное число ключей";
    }
  }
  return {};
}

std::unique_ptr<IndexFile> openIndexFile(const std::string& path) {
  auto f = makeFile(path, sniff(path));
  f->writable = false;
  f->load(false);
  return f;
}

std::unique_ptr<IndexFile> openIndexBytes(const ByteString& bytes, IndexFormat format) {
  auto f = makeFile("", format);
  f->store = ixstore::memoryStore(bytes);
  f->readTags(false);
  return f;
}

std::unique_ptr<IndexSet> openStructuralIndex(Table& table, std::string* warning) {
  if (!(table.header().flags & 0x01) || table.kind() == TableKind::NTX) return nullptr;
  auto set = std::make_unique<IndexSet>(table);
  if (!set->openStructural(table.path(), warning)) return nullptr;
  return set;
}

}  // namespace dbf

#include "engine/cdx.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_set>

#include "engine/error.h"
#include "engine/fileio.h"

namespace dbf::cdx {

using namespace ixstore;
using ix::KeyBatch;
using ix::Match;

namespace {

constexpr size_t kMaxDepth = 48;
constexpr uint32_t kNone = 0xFFFFFFFFu;

enum : uint16_t { AttrInterior = 0, AttrRoot = 1, AttrLeaf = 2 };

int bitsOf(unsigned v) {
  int b = 0;
  while (v) {
    ++b;
    v >>= 1;
  }
  return b;
}

// Widths of a leaf's packed entries.
struct Widths {
  int e = 3, rb = 14, db = 5, tb = 5;
  uint32_t recMask() const { return rb >= 32 ? 0xFFFFFFFFu : ((1u << rb) - 1); }
};

Widths widthsFor(int keyLength, uint32_t maxRec) {
  Widths w;
  int b = bitsOf(unsigned(keyLength));
  w.db = w.tb = b;
  w.e = b <= 8 ? 3 : b <= 12 ? 4 : 5;
  w.rb = 8 * w.e - 2 * b;
  while (w.rb < 32 && maxRec > w.recMask()) {
    w.e += 1;
    w.rb += 8;
  }
  return w;
}

// Both walk words first: a bulk build looks at every key twice.
size_t trailing(const char* k, size_t len, char pad) {
  uint64_t pads;
  std::memset(&pads, pad, 8);
  size_t t = 0;
  while (t + 8 <= len) {
    uint64_t w;
    std::memcpy(&w, k + len - t - 8, 8);
    if (w != pads) break;
    t += 8;
  }
  while (t < len && k[len - 1 - t] == pad) ++t;
  return t;
}

size_t common(const char* a, const char* b, size_t len) {
  size_t d = 0;
  while (std::endian::native == std::endian::little && d + 8 <= len) {
    uint64_t x, y;
    std::memcpy(&x, a + d, 8);
    std::memcpy(&y, b + d, 8);
    if (x != y) return d + size_t(__builtin_ctzll(x ^ y) / 8);  // little-endian: the first differing byte
    d += 8;
  }
  while (d < len && a[d] == b[d]) ++d;
  return d;
}

// Bytes a run of keys needs in a leaf with widths w.
size_t leafBytes(const KeyBatch& k, size_t from, size_t count, char pad, const Widths& w) {
  const size_t kl = k.keyLength;
  size_t total = 24 + count * size_t(w.e);
  for (size_t i = 0; i < count; ++i) {
    const char* cur = k.keys.data() + (from + i) * kl;
    size_t trl = trailing(cur, kl, pad);
    size_t dup = i ? std::min(common(cur - kl, cur, kl), kl - trl) : 0;
    total += kl - dup - trl;
  }
  return total;
}

// A blank node with its header: attributes, key count, siblings.
void startNode(uint8_t* b, uint16_t attr, size_t count, uint32_t left, uint32_t right) {
  std::memset(b, 0, kNode);
  putLe16(b, attr);
  putLe16(b + 2, uint16_t(count));
  putLe32(b + 4, left);
  putLe32(b + 8, right);
}

// A blank leaf with its header and the bit layout of entries wide enough
// for record numbers up to maxRec.
Widths startLeaf(uint8_t* b, size_t kl, uint32_t maxRec, uint16_t attr, size_t count, uint32_t left, uint32_t right) {
  const Widths w = widthsFor(int(kl), maxRec);
  startNode(b, attr, count, left, right);
  putLe32(b + 14, w.recMask());
  b[18] = uint8_t((1u << w.db) - 1);
  b[19] = uint8_t((1u << w.tb) - 1);
  b[20] = uint8_t(w.rb);
  b[21] = uint8_t(w.db);
  b[22] = uint8_t(w.tb);
  b[23] = uint8_t(w.e);
  return w;
}

// Entry i of a leaf: the key's bytes past its shared prefix and before its
// trailing pad go below the ones before (pos moves down), the packed
// record, prefix and pad lengths into the entry table.
inline void putLeafEntry(uint8_t* b, const Widths& w, size_t i, size_t& pos, const char* key, size_t kl, uint32_t rec,
                         size_t dup, size_t trl) {
  const size_t fresh = kl - dup - trl;
  pos -= fresh;
  std::memcpy(b + pos, key + dup, fresh);
  const uint64_t v = uint64_t(rec) | (uint64_t(dup) << w.rb) | (uint64_t(trl) << (w.rb + w.db));
  uint8_t* e = b + 24 + i * size_t(w.e);
  for (int j = 0; j < w.e; ++j) e[j] = uint8_t(v >> (8 * j));
}

// The free byte count of a leaf whose keys reached down to pos.
void endLeaf(uint8_t* b, const Widths& w, size_t count, size_t pos) {
  putLe16(b + 12, uint16_t(pos - (24 + count * size_t(w.e))));
}

// A leaf of `count` keys from `keys` (keyLength apart) whose trailing pad
// and shared prefix lengths are known.
void encodeLeafOf(uint8_t* b, const char* keys, const uint32_t* recs, size_t kl, size_t count, const uint8_t* trls,
                  const uint8_t* dups, uint16_t attr, uint32_t left, uint32_t right) {
  uint32_t maxRec = 0;
  for (size_t i = 0; i < count; ++i) maxRec = std::max(maxRec, recs[i]);
  const Widths w = startLeaf(b, kl, maxRec, attr, count, left, right);
  size_t pos = kNode;
  for (size_t i = 0; i < count; ++i) putLeafEntry(b, w, i, pos, keys + i * kl, kl, recs[i], dups[i], trls[i]);
  endLeaf(b, w, count, pos);
}

void encodeLeaf(uint8_t* b, const KeyBatch& k, size_t from, size_t count, char pad, uint16_t attr, uint32_t left,
                uint32_t right) {
  const size_t kl = k.keyLength;
  uint32_t maxRec = 0;
  for (size_t i = 0; i < count; ++i) maxRec = std::max(maxRec, k.recs[from + i]);
  const Widths w = startLeaf(b, kl, maxRec, attr, count, left, right);
  size_t pos = kNode;
  for (size_t i = 0; i < count; ++i) {
    const char* cur = k.keys.data() + (from + i) * kl;
    const size_t trl = trailing(cur, kl, pad);
    const size_t dup = i ? std::min(common(cur - kl, cur, kl), kl - trl) : 0;
    putLeafEntry(b, w, i, pos, cur, kl, k.recs[from + i], dup, trl);
  }
  endLeaf(b, w, count, pos);
}

struct Sep {
  ByteString key;
  uint32_t rec;
  uint32_t child;
};

// Interior entries: the whole key, the big-endian record (not in the old
// IDX form) and the big-endian child offset.
void encodeInterior(uint8_t* b, const std::vector<Sep>& e, size_t keyLength, bool plain, uint16_t attr, uint32_t left,
                    uint32_t right) {
  startNode(b, attr, e.size(), left, right);
  uint8_t* p = b + 12;
  for (const auto& s : e) {
    std::memcpy(p, s.key.data(), keyLength);
    p += keyLength;
    if (!plain) {
      putBe32(p, s.rec);
      p += 4;
    }
    putBe32(p, s.child);
    p += 4;
  }
}

size_t interiorCapacity(size_t keyLength) { return (kNode - 12) / (keyLength + 8); }

// Leaves of the old non-compact IDX: whole keys, each followed by a
// big-endian record number.
void encodePlainLeaf(uint8_t* b, const KeyBatch& k, size_t from, size_t count, uint16_t attr, uint32_t left,
                     uint32_t right) {
  startNode(b, attr, count, left, right);
  uint8_t* p = b + 12;
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(p, k.keys.data() + (from + i) * k.keyLength, k.keyLength);
    putBe32(p + k.keyLength, k.recs[from + i]);
    p += k.keyLength + 4;
  }
}

class CdxTree : public ix::Tree {
 public:
  CdxTree(PageStore& store, uint32_t headerOffset, uint32_t root, size_t keyLength, char pad, bool plain, std::string path)
      : store_(store), hdr_(headerOffset), root_(root), kl_(keyLength), pad_(pad), plain_(plain), path_(std::move(path)) {
    leaf_.keyLength = kl_;
    deferred_.keyLength = kl_;
    es_ = plain_ ? kl_ + 4 : kl_ + 8;
  }

  int keyLength() const override { return int(kl_); }
  bool ascendingOnDisk() const override { return true; }

  bool first() override {
    flushInserts();
    reset();
    return descend(root_, true);
  }
  bool last() override {
    flushInserts();
    reset();
    return descend(root_, false);
  }
  bool next() override {
    if (!valid_) return false;
    settle();
    if (++idx_ < leaf_.size()) return true;
    return stepLeaf(true);
  }
  bool prior() override {
    if (!valid_) return false;
    settle();
    if (idx_ > 0) {
      --idx_;
      return true;
    }
    return stepLeaf(false);
  }
  bool lowerBound(ByteView t, uint32_t rec, Match how) override {
    flushInserts();
    reset();
    uint32_t off = root_;
    for (;;) {
      const uint8_t* b = node(off);
      if (le16(b) & AttrLeaf) {
        if (!plain_ && scanLeaf(off, b, t, rec, how)) return true;
        loadLeaf(off);
        size_t lo = 0, hi = leaf_.size();
        while (lo < hi) {
          size_t mid = (lo + hi) / 2;
          int c = compare(reinterpret_cast<const uint8_t*>(leaf_.keys.data() + mid * kl_), leaf_.recs[mid], t, rec, how);
          if (how == Match::PrefixAfter ? c <= 0 : c < 0) lo = mid + 1;
          else hi = mid;
        }
        idx_ = lo;
        valid_ = true;
        if (idx_ < leaf_.size()) return true;
        return stepLeaf(true);
      }
      pushInterior(off);
      b = node(off);
      auto& top = stack_.back();
      int lo = 0, hi = top.n;
      while (lo < hi) {
        int mid = (lo + hi) / 2;
        const uint8_t* e = b + 12 + size_t(mid) * es_;
        int c = plain_ ? compare(e, 0, t, 0, how == Match::Exact ? Match::Prefix : how) : compare(e, be32(e + kl_), t, rec, how);
        if (how == Match::PrefixAfter ? c <= 0 : c < 0) lo = mid + 1;
        else hi = mid;
      }
      if (lo == top.n) lo = top.n - 1;
      top.i = lo;
      off = childAt(b, lo);
    }
  }

  // A seek reads a compressed leaf only up to the key it lands on; the rest
  // is decoded when the walk goes on. False when no key of the leaf is at or
  // after the target.
  bool scanLeaf(uint32_t off, const uint8_t* b, ByteView t, uint32_t trec, Match how) {
    return forEachPacked(b, [&](size_t i, const char* cur, uint32_t r) {
      int c = compare(reinterpret_cast<const uint8_t*>(cur), r, t, trec, how);
      if (how == Match::PrefixAfter ? c <= 0 : c < 0) return false;
      lazy_ = true;
      lazyKey_.assign(cur, kl_);
      lazyRec_ = r;
      lazyOff_ = off;
      idx_ = i;
      valid_ = true;
      return true;
    });
  }

  // Completes a leaf that a seek read only in part.
  void settle() {
    if (!lazy_) return;
    lazy_ = false;
    loadLeaf(lazyOff_);
  }
  void reload() override {
    // The keys waiting belong to the change the caller forgets.
    deferred_ = KeyBatch{};
    deferred_.keyLength = kl_;
    defer_ = false;
    reset();
    ++stamp_;
    uint32_t root = le32(store_.read(hdr_, 4));
    if (!isNode(root)) damaged(path_);
    root_ = root;
  }
  bool valid() const override { return valid_; }
  void invalidate() override { reset(); }
  uint32_t rec() const override { return valid_ ? (lazy_ ? lazyRec_ : leaf_.recs[idx_]) : 0; }
  ByteView keyView() const override {
    if (!valid_) return {};
    return lazy_ ? ByteView(lazyKey_) : leaf_.key(idx_);
  }
  ByteString key() const override {
    if (!valid_) return {};
    return lazy_ ? lazyKey_ : ByteString(leaf_.key(idx_));
  }

  void insert(ByteView key, uint32_t rec) override {
    ByteString k(key.substr(0, kl_));
    k.resize(kl_, pad_);
    if (defer_) {
      deferred_.keys.append(k);
      deferred_.recs.push_back(rec);
      reset();
      return;
    }
    std::vector<Step> path;
    uint32_t off = findLeaf(k, rec, path);
    KeyBatch lf = decodeLeafAt(off);
    size_t pos = 0;
    while (pos < lf.size() && compareEntry(lf.key(pos), lf.recs[pos], k, rec) < 0) ++pos;
    lf.keys.insert(pos * kl_, k);
    lf.recs.insert(lf.recs.begin() + long(pos), rec);
    reset();
    storeLeaf(path, off, lf);
  }

  void deferInserts(bool on) override {
    if (!on) flushInserts();
    // The old IDX leaves are not worth it: whole keys, no compression.
    defer_ = on && !plain_;
  }

  bool flushInserts() override {
    if (deferred_.size() == 0) return false;
    KeyBatch b = std::move(deferred_);
    deferred_ = KeyBatch{};
    deferred_.keyLength = kl_;
    b.sort(false);
    insertSorted(b);
    return true;
  }

  bool remove(ByteView key, uint32_t rec) override {
    flushInserts();
    ByteString k(key.substr(0, kl_));
    k.resize(kl_, pad_);
    std::vector<Step> path;
    uint32_t off = findLeaf(k, rec, path);
    KeyBatch lf = decodeLeafAt(off);
    size_t pos = 0;
    while (pos < lf.size() && !(lf.recs[pos] == rec && lf.key(pos) == ByteView(k))) ++pos;
    reset();
    if (pos == lf.size()) {
      // Not where the order puts it: another writer's duplicates, or a tree
      // whose separators are off. Look through the leaves for the entry.
      if (!scanFor(k, rec, path, off)) return false;
      lf = decodeLeafAt(off);
      pos = 0;
      while (pos < lf.size() && !(lf.recs[pos] == rec && lf.key(pos) == ByteView(k))) ++pos;
      if (pos == lf.size()) return false;
    }
    lf.keys.erase(pos * kl_, kl_);
    lf.recs.erase(lf.recs.begin() + long(pos));
    storeLeaf(path, off, lf);
    return true;
  }

  std::string check(const std::function<void(ByteView, uint32_t)>& visit) override {
    flushInserts();
    std::unordered_set<uint32_t> seen;
    std::string fault;
    int leafDepth = -1;
    ByteString prevKey;
    uint32_t prevRec = 0;
    bool havePrev = false;
    std::vector<uint32_t> lastAtDepth(kMaxDepth + 2, kNone);
    // Returns the last (key, rec) of the subtree.
    std::function<bool(uint32_t, int, uint32_t, ByteString&, uint32_t&)> walk =
        [&](uint32_t off, int depth, uint32_t expectLeft, ByteString& lastKey, uint32_t& lastRec) -> bool {
      if (depth > int(kMaxDepth)) {
        fault = "слишком глубокое дерево";
        return false;
      }
      if (!seen.insert(off).second) {
        fault = "узел " + std::to_string(off) + " встречается дважды";
        return false;
      }
      const uint8_t* b = node(off);
      uint16_t attr = le16(b);
      uint32_t left = le32(b + 4);
      bool isRoot = depth == 0;
      if (bool(attr & AttrRoot) != isRoot) {
        fault = "неверный признак корня в узле " + std::to_string(off);
        return false;
      }
      if (left != expectLeft) {
        fault = "неверная ссылка на левого соседа в узле " + std::to_string(off);
        return false;
      }
      if (lastAtDepth[size_t(depth)] != kNone) {
        const uint8_t* pb = node(lastAtDepth[size_t(depth)]);
        if (le32(pb + 8) != off) {
          fault = "неверная ссылка на правого соседа в узле " + std::to_string(lastAtDepth[size_t(depth)]);
          return false;
        }
      }
      lastAtDepth[size_t(depth)] = off;
      if (attr & AttrLeaf) {
        if (leafDepth < 0) leafDepth = depth;
        else if (leafDepth != depth) {
          fault = "листья на разной глубине";
          return false;
        }
        KeyBatch lf = decodeLeafAt(off);
        if (lf.size() == 0 && !isRoot) {
          fault = "пустой лист " + std::to_string(off);
          return false;
        }
        for (size_t i = 0; i < lf.size(); ++i) {
          // The old format keeps no record numbers above the leaves, so equal
          // keys there are in no particular record order.
          int c = plain_ ? ix::compareKeys(prevKey, lf.key(i)) : compareEntry(prevKey, prevRec, lf.key(i), lf.recs[i]);
          if (havePrev && c > 0) {
            fault = "нарушен порядок ключей в листе " + std::to_string(off);
            return false;
          }
          prevKey.assign(lf.key(i));
          prevRec = lf.recs[i];
          havePrev = true;
          visit(lf.key(i), lf.recs[i]);
        }
        if (lf.size()) {
          lastKey.assign(lf.key(lf.size() - 1));
          lastRec = lf.recs.back();
        }
        return true;
      }
      std::vector<Sep> e = decodeInterior(off);
      if (e.empty()) {
        fault = "пустой внутренний узел " + std::to_string(off);
        return false;
      }
      uint32_t expect = depth + 1 < int(lastAtDepth.size()) ? lastAtDepth[size_t(depth + 1)] : kNone;
      for (const auto& s : e) {
        ByteString lk;
        uint32_t lr = 0;
        if (!walk(s.child, depth + 1, expect, lk, lr)) return false;
        expect = s.child;
        if (lk != s.key || (!plain_ && lr != s.rec)) {
          fault = "ключ внутреннего узла " + std::to_string(off) + " не равен последнему ключу потомка";
          return false;
        }
      }
      lastKey = e.back().key;
      lastRec = e.back().rec;
      return true;
    };
    ByteString lk;
    uint32_t lr = 0;
    walk(root_, 0, kNone, lk, lr);
    if (fault.empty()) {
      for (size_t d = 0; d < lastAtDepth.size(); ++d) {
        if (lastAtDepth[d] == kNone) continue;
        if (le32(node(lastAtDepth[d]) + 8) != kNone) {
          fault = "у последнего узла уровня есть правый сосед";
          break;
        }
      }
    }
    return fault;
  }

 private:
  struct Level {
    uint32_t off;
    int n;
    int i;
  };
  struct Step {
    uint32_t off;
    int i;
  };

  void reset() {
    valid_ = false;
    lazy_ = false;
    stack_.clear();
  }

  int compare(const uint8_t* key, uint32_t rec, ByteView t, uint32_t trec, Match how) const {
    return ix::compareStored(key, kl_, rec, t, trec, how, false);
  }
  int compareEntry(ByteView a, uint32_t ra, ByteView b, uint32_t rb) const {
    int c = ix::compareKeys(a, b);
    if (c) return c;
    return ra < rb ? -1 : ra > rb ? 1 : 0;
  }

  const uint8_t* node(uint32_t off) {
    if (off % kNode != 0 || off < kNode || uint64_t(off) + kNode > store_.size()) damaged(path_);
    return store_.read(off, kNode);
  }

  void pushInterior(uint32_t off) {
    if (stack_.size() >= kMaxDepth) damaged(path_);
    stack_.emplace_back();
    auto& l = stack_.back();
    const uint8_t* b = node(off);
    l.off = off;
    l.n = le16(b + 2);
    l.i = 0;
    if (l.n == 0 || 12 + size_t(l.n) * es_ > kNode) damaged(path_);
  }

  void loadLeaf(uint32_t off) {
    if (leafOff_ == off && leafStamp_ == stamp_) return;
    decodeLeaf(node(off), leaf_);
    leafOff_ = off;
    leafStamp_ = stamp_;
  }

  // Keys in tree order go in leaf by leaf: a leaf takes at once every key
  // that falls in its range, as many as two leaves can hold, so a run of
  // appends costs a leaf write per leaf-full instead of one per key.
  void insertSorted(const KeyBatch& in) {
    const size_t n = in.size();
    // A leaf of at most this many bytes splits into two halves that each
    // fit: an entry adds at most the key and 8 bytes of table, and the
    // first key of the second half loses the prefix it shared.
    const size_t budget = 2 * kNode - 24 - 2 * kl_ - 8;
    uint32_t batchMax = 0;
    for (auto r : in.recs) batchMax = std::max(batchMax, r);
    ByteString k, bound;
    size_t i = 0;
    while (i < n) {
      k.assign(in.key(i));
      std::vector<Step> path;
      const uint32_t off = findLeaf(k, in.recs[i], path);
      // The leaf's range ends at the separator that sent the key down to
      // it; a last child on every level has no end.
      bool bounded = false;
      uint32_t boundRec = 0;
      for (size_t l = path.size(); l-- > 0;) {
        const uint8_t* b = node(path[l].off);
        if (path[l].i + 1 < int(le16(b + 2))) {
          const uint8_t* e = b + 12 + size_t(path[l].i) * es_;
          bound.assign(reinterpret_cast<const char*>(e), kl_);
          boundRec = be32(e + kl_);
          bounded = true;
          break;
        }
      }
      const KeyBatch lf = decodeLeafAt(off);
      // As many keys as the leaf's own keys say will fit, by their average
      // size; the exact size is taken below.
      uint32_t leafMax = 0;
      for (auto r : lf.recs) leafMax = std::max(leafMax, r);
      const Widths w = widthsFor(int(kl_), std::max(leafMax, batchMax));
      const size_t have = leafBytes(lf, 0, lf.size(), pad_, w);
      const size_t per = lf.size() ? std::max<size_t>(1, (have - 24) / lf.size()) : size_t(w.e) + kl_;
      const size_t want = std::clamp<size_t>(budget > have ? (budget - have) / per : 0, 1, 2 * kNode);
      size_t j = i + 1;
      const size_t cap = std::min(n, i + want);
      while (j < cap &&
             (!bounded || compare(reinterpret_cast<const uint8_t*>(bound.data()), boundRec, in.key(j), in.recs[j],
                                  Match::Exact) >= 0))
        ++j;
      size_t m = j - i;
      KeyBatch merged;
      for (;;) {
        merged = mergeEntries(lf, in, i, m);
        if (m == 1) break;
        uint32_t maxRec = 0;
        for (auto r : merged.recs) maxRec = std::max(maxRec, r);
        if (leafBytes(merged, 0, merged.size(), pad_, widthsFor(int(kl_), maxRec)) <= budget) break;
        m /= 2;
      }
      reset();
      storeLeaf(path, off, merged);
      i += m;
    }
  }

  // The leaf's entries with in[from, from + count) among them, in order.
  KeyBatch mergeEntries(const KeyBatch& lf, const KeyBatch& in, size_t from, size_t count) const {
    KeyBatch out;
    out.keyLength = kl_;
    out.keys.reserve((lf.size() + count) * kl_);
    out.recs.reserve(lf.size() + count);
    size_t a = 0, b = from;
    const size_t bEnd = from + count;
    while (a < lf.size() || b < bEnd) {
      const bool takeA =
          b == bEnd || (a < lf.size() && compareEntry(lf.key(a), lf.recs[a], in.key(b), in.recs[b]) < 0);
      const KeyBatch& src = takeA ? lf : in;
      const size_t at = takeA ? a++ : b++;
      out.keys.append(src.keys.data() + at * kl_, kl_);
      out.recs.push_back(src.recs[at]);
    }
    return out;
  }

  KeyBatch decodeLeafAt(uint32_t off) {
    KeyBatch k;
    k.keyLength = kl_;
    decodeLeaf(node(off), k);
    return k;
  }

  uint32_t childAt(const uint8_t* b, int i) const { return be32(b + 12 + size_t(i) * es_ + es_ - 4); }

  void decodeLeaf(const uint8_t* b, KeyBatch& out) {
    if (!(le16(b) & AttrLeaf)) damaged(path_);
    size_t n = le16(b + 2);
    if (plain_) {
      if (12 + n * es_ > kNode) damaged(path_);
      out.keys.resize(n * kl_);
      out.recs.resize(n);
      for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = b + 12 + i * es_;
        std::memcpy(out.keys.data() + i * kl_, p, kl_);
        out.recs[i] = be32(p + kl_);
      }
      return;
    }
    if (24 + n > kNode) damaged(path_);  // before sizing the batch by a count from the file
    out.keys.resize(n * kl_);
    out.recs.resize(n);
    forEachPacked(b, [&](size_t i, const char* cur, uint32_t rec) {
      std::memcpy(out.keys.data() + i * kl_, cur, kl_);
      out.recs[i] = rec;
      return false;
    });
  }

  // Rebuilds the entries of a compressed leaf in order: each entry changes
  // only the bytes after the prefix it shares with the one before, and its
  // trailing pad bytes are not stored. fn(i, key, rec) sees the key (valid
  // until the next entry) and returns true to stop; the result says whether
  // it did.
  template <class Fn>
  bool forEachPacked(const uint8_t* b, Fn&& fn) {
    const size_t n = le16(b + 2);
    const uint32_t recMask = le32(b + 14);
    const unsigned dupMask = b[18], trlMask = b[19];
    const int rb = b[20], db = b[21], e = b[23];
    // Shifts of 64 bits or more are undefined: such widths are damage.
    if (e < 1 || e > 8 || rb > 32 || rb + db >= 64 || 24 + n * size_t(e) > kNode) damaged(path_);
    const size_t floor = 24 + n * size_t(e);
    size_t pos = kNode;
    char cur[256];
    std::memset(cur, pad_, sizeof cur);
    for (size_t i = 0; i < n; ++i) {
      uint64_t v = 0;
      for (int j = e - 1; j >= 0; --j) v = (v << 8) | b[24 + i * size_t(e) + size_t(j)];
      const uint32_t rec = uint32_t(v & recMask);
      const size_t dup = i ? size_t((v >> rb) & dupMask) : 0;
      const size_t trl = size_t((v >> (rb + db)) & trlMask);
      if (dup + trl > kl_) damaged(path_);
      const size_t fresh = kl_ - dup - trl;
      if (pos < floor + fresh) damaged(path_);
      pos -= fresh;
      std::memcpy(cur + dup, b + pos, fresh);
      std::memset(cur + (kl_ - trl), pad_, trl);
      if (fn(i, static_cast<const char*>(cur), rec)) return true;
    }
    return false;
  }

  std::vector<Sep> decodeInterior(uint32_t off) {
    const uint8_t* b = node(off);
    size_t n = le16(b + 2);
    if (12 + n * es_ > kNode) damaged(path_);
    std::vector<Sep> e(n);
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* p = b + 12 + i * es_;
      e[i].key.assign(reinterpret_cast<const char*>(p), kl_);
      e[i].rec = plain_ ? 0 : be32(p + kl_);
      e[i].child = be32(p + es_ - 4);
    }
    return e;
  }

  // Walks down to the first leaf of a subtree (or the last) and sets the
  // position there, moving on past empty leaves. A sound tree has fewer
  // empty leaves than the file has nodes: a walk that meets more goes round
  // in a damaged one, and would never end.
  bool descend(uint32_t off, bool leftmost) {
    size_t empties = 0;
    for (;;) {
      const uint8_t* b = node(off);
      if (!(le16(b) & AttrLeaf)) {
        pushInterior(off);
        auto& top = stack_.back();
        top.i = leftmost ? 0 : top.n - 1;
        off = childAt(node(top.off), top.i);
        continue;
      }
      loadLeaf(off);
      if (leaf_.size() != 0) {
        idx_ = leftmost ? 0 : leaf_.size() - 1;
        valid_ = true;
        return true;
      }
      if (++empties > store_.size() / kNode) damaged(path_);
      if (!nextSubtree(leftmost, off)) {
        valid_ = false;
        return false;
      }
    }
  }

  // Moves the innermost interior position one child on (or back), leaving
  // levels that have none left; off gets that child. False past the end.
  bool nextSubtree(bool forward, uint32_t& off) {
    while (!stack_.empty()) {
      auto& top = stack_.back();
      int ni = forward ? top.i + 1 : top.i - 1;
      if (ni >= 0 && ni < top.n) {
        top.i = ni;
        off = childAt(node(top.off), ni);
        return true;
      }
      stack_.pop_back();
    }
    return false;
  }

  bool stepLeaf(bool forward) {
    uint32_t off = 0;
    if (!nextSubtree(forward, off)) {
      valid_ = false;
      return false;
    }
    return descend(off, forward);
  }

  uint32_t findLeaf(const ByteString& k, uint32_t rec, std::vector<Step>& path) {
    uint32_t off = root_;
    for (;;) {
      if (path.size() > kMaxDepth) damaged(path_);
      const uint8_t* b = node(off);
      if (le16(b) & AttrLeaf) return off;
      size_t n = le16(b + 2);
      if (n == 0 || 12 + n * es_ > kNode) damaged(path_);
      size_t lo = 0, hi = n;
      while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        const uint8_t* e = b + 12 + mid * es_;
        int c = plain_ ? compare(e, 0, k, 0, Match::Prefix) : compare(e, be32(e + kl_), k, rec, Match::Exact);
        if (c < 0) lo = mid + 1;
        else hi = mid;
      }
      if (lo == n) lo = n - 1;
      path.push_back({off, int(lo)});
      off = childAt(b, int(lo));
    }
  }

  // Finds the leaf holding (k, rec) by walking the equal keys; fills path.
  bool scanFor(const ByteString& k, uint32_t rec, std::vector<Step>& path, uint32_t& leafOff) {
    size_t guard = 0;
    for (bool ok = lowerBound(k, 0, Match::Prefix); ok && key() == k; ok = next()) {
      if (this->rec() == rec) {
        path.clear();
        for (auto& l : stack_) path.push_back({l.off, l.i});
        settle();
        leafOff = leafOff_;
        reset();
        return true;
      }
      if (++guard > 100000000) damaged(path_);
    }
    reset();
    return false;
  }

  uint16_t attrOf(uint32_t off, bool leaf) const { return uint16_t((leaf ? AttrLeaf : AttrInterior) | (off == root_ ? AttrRoot : 0)); }

  uint32_t freeHeadPos() const { return 4; }

  uint32_t allocNode() {
    uint32_t head = le32(store_.read(freeHeadPos(), 4));
    if (head != 0 && head != kNone && head % kNode == 0 && uint64_t(head) + kNode <= store_.size() && head >= (plain_ ? kNode : kHeader)) {
      uint32_t nextFree = le32(store_.read(head, 4));
      if (nextFree == head || (nextFree != 0 && nextFree != kNone && (nextFree % kNode != 0 || uint64_t(nextFree) + kNode > store_.size())))
        nextFree = 0;
      uint8_t b[4];
      putLe32(b, nextFree);
      store_.write(freeHeadPos(), b, 4);
      return head;
    }
    uint64_t end = (store_.size() + kNode - 1) / kNode * kNode;
    if (end > 0xFFFFF000ULL) throw EngineError(ErrIndex, "Индексный файл слишком велик: «" + path_ + "»");
    uint8_t zero[kNode] = {};
    store_.write(end, zero, kNode);
    if (plain_) patch32(8, uint32_t(end + kNode));
    return uint32_t(end);
  }

  void freeNode(uint32_t off) {
    uint32_t head = le32(store_.read(freeHeadPos(), 4));
    // The old IDX format ends its free list with -1, the compact ones with 0.
    if (head == kNone || head == 0) head = plain_ ? kNone : 0;
    uint8_t b[kNode] = {};
    putLe32(b, head);
    store_.write(off, b, kNode);
    uint8_t h[4];
    putLe32(h, off);
    store_.write(freeHeadPos(), h, 4);
  }

  bool isNode(uint32_t off) const {
    return off != kNone && off % kNode == 0 && off >= kNode && uint64_t(off) + kNode <= store_.size();
  }

  void patch32(uint32_t at, uint32_t v) {
    uint8_t b[4];
    putLe32(b, v);
    store_.write(at, b, 4);
  }

  void setRoot(uint32_t off) {
    root_ = off;
    patch32(hdr_, off);
  }

  // Writes keys as one leaf at off, or as several when they do not fit, and
  // tells the parent.
  void storeLeaf(std::vector<Step>& path, uint32_t off, const KeyBatch& lf) {
    ++stamp_;
    const uint8_t* b = node(off);
    uint32_t left = le32(b + 4), right = le32(b + 8);
    const size_t n = lf.size();
    if (n == 0 && off != root_) {
      unlink(left, right);
      freeNode(off);
      replaceInParent(path, int(path.size()), {});
      return;
    }
    uint32_t maxRec = 0;
    for (auto r : lf.recs) maxRec = std::max(maxRec, r);
    Widths w = widthsFor(int(kl_), maxRec);
    uint8_t out[kNode];
    auto bytes = [&](size_t from, size_t count) { return plain_ ? 12 + count * es_ : leafBytes(lf, from, count, pad_, w); };
    auto encode = [&](size_t from, size_t count, uint16_t attr, uint32_t l, uint32_t r) {
      if (plain_) encodePlainLeaf(out, lf, from, count, attr, l, r);
      else encodeLeaf(out, lf, from, count, pad_, attr, l, r);
    };
    if (bytes(0, n) <= kNode) {
      encode(0, n, attrOf(off, true), left, right);
      store_.write(off, out, kNode);
      if (n) replaceInParent(path, int(path.size()), {{ByteString(lf.key(n - 1)), lf.recs[n - 1], off}});
      return;
    }
    // Split in two, as near the middle as both halves fit.
    size_t cut = 0;
    for (size_t d = 0; d <= n / 2 && !cut; ++d) {
      for (size_t c : {n / 2 + d, n / 2 - d}) {
        if (c == 0 || c >= n) continue;
        if (bytes(0, c) <= kNode && bytes(c, n - c) <= kNode) {
          cut = c;
          break;
        }
      }
    }
    if (!cut) throw EngineError(ErrInternal, "Не удалось разделить узел индекса");
    uint32_t fresh = allocNode();
    bool wasRoot = off == root_;
    uint16_t attr = wasRoot ? uint16_t(AttrLeaf) : attrOf(off, true);
    encode(0, cut, attr, left, fresh);
    store_.write(off, out, kNode);
    encode(cut, n - cut, AttrLeaf, off, right);
    store_.write(fresh, out, kNode);
    if (isNode(right)) patch32(right + 4, fresh);
    replaceInParent(path, int(path.size()),
                    {{ByteString(lf.key(cut - 1)), lf.recs[cut - 1], off}, {ByteString(lf.key(n - 1)), lf.recs[n - 1], fresh}});
  }

  void encodeNode(uint8_t* out, const std::vector<Sep>& e, uint16_t attr, uint32_t left, uint32_t right) {
    encodeInterior(out, e, kl_, plain_, attr, left, right);
  }

  void unlink(uint32_t left, uint32_t right) {
    // A sibling link that does not point at a node is left alone: writing
    // through it would grow or damage the file.
    if (isNode(left)) patch32(left + 8, right);
    if (isNode(right)) patch32(right + 4, left);
  }

  // The node at depth `level` (path[level-1] is its parent) now stands as
  // `seps`: none when it was removed, one, or two after a split.
  void replaceInParent(std::vector<Step>& path, int level, std::vector<Sep> seps) {
    if (level == 0) {
      if (seps.size() == 2) {
        uint32_t fresh = allocNode();
        uint32_t oldRoot = root_;
        setRoot(fresh);
        uint8_t out[kNode];
        encodeNode(out, seps, AttrRoot, kNone, kNone);
        store_.write(fresh, out, kNode);
        // The old root is an ordinary node now.
        uint16_t attr = le16(node(oldRoot));
        uint8_t a[2];
        putLe16(a, uint16_t(attr & ~AttrRoot));
        store_.write(oldRoot, a, 2);
      }
      return;
    }
    const uint32_t poff = path[size_t(level - 1)].off;
    const int i = path[size_t(level - 1)].i;
    std::vector<Sep> e = decodeInterior(poff);
    if (i >= int(e.size())) damaged(path_);
    const bool wasLast = i == int(e.size()) - 1;
    if (seps.size() == 1 && e[size_t(i)].key == seps[0].key && e[size_t(i)].rec == seps[0].rec &&
        e[size_t(i)].child == seps[0].child)
      return;
    e.erase(e.begin() + i);
    e.insert(e.begin() + i, seps.begin(), seps.end());
    const uint8_t* b = node(poff);
    uint32_t left = le32(b + 4), right = le32(b + 8);
    uint8_t out[kNode];
    if (e.empty()) {
      if (poff == root_) {
        KeyBatch none;
        none.keyLength = kl_;
        if (plain_) encodePlainLeaf(out, none, 0, 0, AttrLeaf | AttrRoot, kNone, kNone);
        else encodeLeaf(out, none, 0, 0, pad_, AttrLeaf | AttrRoot, kNone, kNone);
        store_.write(poff, out, kNode);
        return;
      }
      unlink(left, right);
      freeNode(poff);
      replaceInParent(path, level - 1, {});
      return;
    }
    const size_t cap = (kNode - 12) / es_;
    if (e.size() <= cap) {
      encodeNode(out, e, attrOf(poff, false), left, right);
      store_.write(poff, out, kNode);
      if (wasLast || i + seps.size() >= e.size())
        replaceInParent(path, level - 1, {{e.back().key, e.back().rec, poff}});
      return;
    }
    // Keys that arrive in order (appends to a numbered or dated key) all go
    // to the last node of each level: halving it there would leave behind
    // nodes that never fill, and with long keys (two entries a node) the
    // tree would deepen by a level for every few leaves. The last node
    // keeps all but the newest entry instead.
    size_t cut = e.size() / 2;
    if (!isNode(right) && size_t(i) + seps.size() == e.size()) cut = e.size() - 1;
    std::vector<Sep> a(e.begin(), e.begin() + long(cut)), c(e.begin() + long(cut), e.end());
    uint32_t fresh = allocNode();
    bool wasRoot = poff == root_;
    encodeNode(out, a, wasRoot ? uint16_t(AttrInterior) : attrOf(poff, false), left, fresh);
    store_.write(poff, out, kNode);
    encodeNode(out, c, AttrInterior, poff, right);
    store_.write(fresh, out, kNode);
    if (isNode(right)) patch32(right + 4, fresh);
    replaceInParent(path, level - 1, {{a.back().key, a.back().rec, poff}, {c.back().key, c.back().rec, fresh}});
  }

  PageStore& store_;
  uint32_t hdr_;
  uint32_t root_;
  size_t kl_;
  char pad_;
  bool plain_;
  size_t es_;
  std::string path_;

  std::vector<Level> stack_;
  // Inserts waiting for the next read (deferInserts).
  bool defer_ = false;
  KeyBatch deferred_;
  KeyBatch leaf_;
  uint32_t leafOff_ = kNone;
  uint64_t stamp_ = 0, leafStamp_ = ~0ull;
  size_t idx_ = 0;
  bool valid_ = false;
  bool lazy_ = false;
  ByteString lazyKey_;
  uint32_t lazyRec_ = 0;
  uint32_t lazyOff_ = kNone;
};

// Where a bulk layout puts what it makes: nodes appended in file order,
// headers patched once their trees are laid out.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void append(const uint8_t* b, size_t n) = 0;
  virtual void patch(uint64_t offset, const uint8_t* b, size_t n) = 0;
};

class StringSink : public Sink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  void append(const uint8_t* b, size_t n) override { out_.append(reinterpret_cast<const char*>(b), n); }
  void patch(uint64_t offset, const uint8_t* b, size_t n) override { std::memcpy(out_.data() + offset, b, n); }

 private:
  std::string& out_;
};

// Straight into the file: a large index never sits whole in memory.
class FileSink : public Sink {
 public:
  explicit FileSink(fileio::AtomicFile& out) : out_(out) {}
  void append(const uint8_t* b, size_t n) override { out_.write(b, n); }
  void patch(uint64_t offset, const uint8_t* b, size_t n) override { out_.writeAt(offset, b, n); }

 private:
  fileio::AtomicFile& out_;
};

// Bulk layout of one tree: full leaves left to right, then the levels above.
// Node offsets are assigned from `next` on, which is where the sink's output
// ends; returns the root offset.
uint32_t layoutTree(const KeyBatch& k, char pad, uint32_t& next, Sink& out, bool plain = false) {
  const size_t n = k.size(), kl = k.keyLength;
  uint32_t maxRec = 0;
  for (auto r : k.recs) maxRec = std::max(maxRec, r);
  Widths w = widthsFor(int(kl), maxRec);
  struct Run {
    size_t from, count;
  };
  std::vector<Run> runs;
  size_t i = 0;
  const size_t perPlain = (kNode - 12) / (kl + 4);
  while (plain && i < n) {
    size_t c = std::min(perPlain, n - i);
    runs.push_back({i, c});
    i += c;
  }
  auto place = [&](const uint8_t* b) {
    uint32_t off = next;
    if (uint64_t(next) + kNode > 0xFFFFFE00ULL) throw EngineError(ErrIndex, "Индексный файл слишком велик");
    next += kNode;
    out.append(b, kNode);
    return off;
  };
  uint8_t buf[kNode];
  std::vector<Sep> level;
  if (!plain) {
    // One pass: each key's trailing pad and shared prefix are found once,
    // and a leaf is written as soon as the next key would not fit in it.
    uint8_t trls[kNode], dups[kNode];
    size_t leaves = 0;
    while (i < n) {
      size_t used = 24, from = i, c = 0;
      while (i < n) {
        const char* cur = k.keys.data() + i * kl;
        const size_t trl = trailing(cur, kl, pad);
        const size_t dup = i > from ? std::min(common(cur - kl, cur, kl), kl - trl) : 0;
        const size_t need = size_t(w.e) + kl - dup - trl;
        if (used + need > kNode) break;
        used += need;
        trls[c] = uint8_t(trl);
        dups[c] = uint8_t(dup);
        ++c;
        ++i;
      }
      const char* keys = k.keys.data() + from * kl;
      const uint32_t* recs = k.recs.data() + from;
      if (leaves == 0 && i == n) {
        encodeLeafOf(buf, keys, recs, kl, c, trls, dups, AttrLeaf | AttrRoot, kNone, kNone);
        return place(buf);
      }
      const uint32_t off = next;
      encodeLeafOf(buf, keys, recs, kl, c, trls, dups, AttrLeaf, leaves ? off - kNode : kNone,
                   i < n ? off + kNode : kNone);
      place(buf);
      ++leaves;
      level.push_back({ByteString(k.key(i - 1)), k.recs[i - 1], off});
    }
  }
  if (plain && runs.size() <= 1) {
    encodePlainLeaf(buf, k, 0, n, AttrLeaf | AttrRoot, kNone, kNone);
    return place(buf);
  }
  if (!plain && n == 0) {
    encodeLeaf(buf, k, 0, 0, pad, AttrLeaf | AttrRoot, kNone, kNone);
    return place(buf);
  }
  const uint32_t first = next;
  for (size_t r = 0; plain && r < runs.size(); ++r) {
    uint32_t off = first + uint32_t(r) * kNode;
    uint32_t left = r ? off - kNode : kNone, right = r + 1 < runs.size() ? off + kNode : kNone;
    encodePlainLeaf(buf, k, runs[r].from, runs[r].count, AttrLeaf, left, right);
    place(buf);
    size_t last = runs[r].from + runs[r].count - 1;
    level.push_back({ByteString(k.key(last)), k.recs[last], off});
  }
  const size_t cap = plain ? perPlain : interiorCapacity(kl);
  for (;;) {
    size_t groups = (level.size() + cap - 1) / cap;
    std::vector<Sep> up;
    const uint32_t base = next;
    for (size_t g = 0; g < groups; ++g) {
      size_t from = level.size() * g / groups, to = level.size() * (g + 1) / groups;
      std::vector<Sep> part(level.begin() + long(from), level.begin() + long(to));
      uint32_t off = base + uint32_t(g) * kNode;
      uint16_t attr = groups == 1 ? AttrRoot : AttrInterior;
      encodeInterior(buf, part, kl, plain, attr, g ? off - kNode : kNone, g + 1 < groups ? off + kNode : kNone);
      place(buf);
      up.push_back({part.back().key, part.back().rec, off});
    }
    if (groups == 1) return up[0].child;
    level.swap(up);
  }
}

}  // namespace

TagHeader parseTagHeader(const uint8_t* b, uint64_t fileSize, const std::string& path) {
  TagHeader h;
  h.root = le32(b);
  h.freeHead = le32(b + 4);
  h.keyLength = le16(b + 12);
  h.options = b[14];
  h.signature = b[15];
  if (h.keyLength == 0 || h.keyLength > 240 || !(h.options & OptCompact)) foreign(path);
  uint16_t desc = le16(b + 502);
  if (desc > 1) foreign(path);
  h.descending = desc == 1;
  const uint8_t* pool = b + 512;
  uint16_t forPos = le16(b + 504), forLen = le16(b + 506), keyPos = le16(b + 508);
  if (keyPos == 0 && forPos == 0) {
    h.keyExpr = cString(pool, 512);
    if (h.keyExpr.size() + 1 < 512) h.forExpr = cString(pool + h.keyExpr.size() + 1, 512 - h.keyExpr.size() - 1);
  } else {
    if (keyPos >= 512 || forPos >= 512) foreign(path);
    h.keyExpr = cString(pool + keyPos, 512u - keyPos);
    if (forLen > 1) h.forExpr = cString(pool + forPos, 512u - forPos);
  }
  if (!(h.options & OptDirectory) && (h.keyExpr.empty() || uint8_t(h.keyExpr[0]) < 0x20)) foreign(path);
  if (h.root % kNode != 0 || h.root < kNode || uint64_t(h.root) + kNode > fileSize) damaged(path);
  return h;
}

void encodeTagHeader(uint8_t* b, const TagHeader& h) {
  std::memset(b, 0, kHeader);
  putLe32(b, h.root);
  putLe32(b + 4, h.freeHead);
  putLe16(b + 12, h.keyLength);
  uint8_t opt = h.options;
  if (h.forExpr.empty()) opt &= uint8_t(~OptFor);
  else opt |= OptFor;
  b[14] = opt;
  b[15] = h.signature;
  putLe16(b + 502, h.descending ? 1 : 0);
  size_t kl = std::min<size_t>(h.keyExpr.size(), 255), fl = std::min<size_t>(h.forExpr.size(), 510 - kl);
  putLe16(b + 504, uint16_t(kl + 1));
  putLe16(b + 506, uint16_t(fl + 1));
  putLe16(b + 508, 0);
  putLe16(b + 510, uint16_t(kl + 1));
  std::memcpy(b + 512, h.keyExpr.data(), kl);
  std::memcpy(b + 512 + kl + 1, h.forExpr.data(), fl);
}

std::unique_ptr<ix::Tree> openTree(PageStore& store, uint32_t headerOffset, const TagHeader& h, char pad,
                                   const std::string& path) {
  return std::make_unique<CdxTree>(store, headerOffset, h.root, h.keyLength, pad, false, path);
}

std::unique_ptr<ix::Tree> openPlainTree(PageStore& store, uint32_t root, size_t keyLength, char pad, const std::string& path) {
  return std::make_unique<CdxTree>(store, 0, root, keyLength, pad, true, path);
}

uint32_t layoutPlain(const ix::KeyBatch& keys, uint32_t& next, std::string& out) {
  out.resize(next, '\0');
  StringSink sink(out);
  return layoutTree(keys, ' ', next, sink, true);
}

std::vector<DirEntry> readDirectory(PageStore& store, const std::string& path) {
  if (store.size() < kHeader) damaged(path);
  TagHeader dh = parseTagHeader(store.read(0, kHeader), store.size(), path);
  if (!(dh.options & OptCompound)) foreign(path);
  if (dh.keyLength > 64) foreign(path);
  CdxTree t(store, 0, dh.root, dh.keyLength, ' ', false, path);
  std::vector<DirEntry> out;
  size_t guard = 0;
  for (bool ok = t.first(); ok; ok = t.next()) {
    if (++guard > 100000) damaged(path);
    ByteString k = t.key();
    while (!k.empty() && (k.back() == ' ' || k.back() == '\0')) k.pop_back();
    uint32_t off = t.rec();
    if (off % kNode != 0 || off < kNode || uint64_t(off) + kHeader > store.size()) damaged(path);
    out.push_back({k, off});
  }
  std::stable_sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.headerOffset < b.headerOffset; });
  return out;
}

namespace {

void layoutCompound(const std::vector<TagBuild>& tags, Sink& out) {
  uint8_t header[kHeader];
  std::memset(header, 0, kHeader);
  out.append(header, kHeader);  // the directory's header, made last
  uint32_t next = kHeader;
  KeyBatch dir;
  dir.keyLength = 10;
  for (const auto& t : tags) {
    uint32_t hoff = next;
    next += kHeader;
    std::memset(header, 0, kHeader);
    out.append(header, kHeader);
    TagHeader h = t.header;
    h.keyLength = uint16_t(t.keys->keyLength);
    h.options = uint8_t((h.options | OptCompact | OptCompound) & ~OptDirectory);
    h.freeHead = 0;
    h.root = layoutTree(*t.keys, t.pad, next, out);
    encodeTagHeader(header, h);
    out.patch(hoff, header, kHeader);
    std::string name = t.name.substr(0, 10);
    for (auto& c : name)
      if (c >= 'a' && c <= 'z') c = char(c - 32);
    dir.add(name, hoff);
  }
  dir.sort(false);
  TagHeader dh;
  dh.keyLength = 10;
  dh.options = OptCompact | OptCompound | OptDirectory;
  dh.root = layoutTree(dir, ' ', next, out);
  encodeTagHeader(header, dh);
  out.patch(0, header, kHeader);
}

}  // namespace

ByteString buildCompound(const std::vector<TagBuild>& tags) {
  std::string out;
  StringSink sink(out);
  layoutCompound(tags, sink);
  return out;
}

void writeCompound(const std::vector<TagBuild>& tags, fileio::AtomicFile& file) {
  FileSink sink(file);
  layoutCompound(tags, sink);
}

ByteString buildCompactIdx(const TagBuild& t) {
  std::string out(kHeader, '\0');
  StringSink sink(out);
  uint32_t next = kHeader;
  TagHeader h = t.header;
  h.keyLength = uint16_t(t.keys->keyLength);
  h.options = uint8_t((h.options | OptCompact) & ~(OptCompound | OptDirectory));
  h.freeHead = 0;
  h.root = layoutTree(*t.keys, t.pad, next, sink);
  encodeTagHeader(reinterpret_cast<uint8_t*>(out.data()), h);
  return out;
}

}  // namespace dbf::cdx

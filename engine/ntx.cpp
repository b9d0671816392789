/*
 * Reads and changes a B-tree index kept in fixed-size pages of a PageStore, with the header page
 * at offset 0 and tree pages after it. parseHeader checks the header, and openTree wraps it in
 * NtxTree. NtxTree walks the tree through a stack of (page, item) levels and inserts and removes
 * keys with splits, borrows and merges. Page offsets serve as child links, and freed pages are
 * chained from the header's free head. build and buildInto lay out a whole tree bottom-up from
 * keys already sorted, through layout.
 */
#include "engine/ntx.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "engine/error.h"
#include "engine/fileio.h"

namespace dbf::ntx {

using namespace ixstore;
using ix::Match;

namespace {

// A deeper path in a walk, insert, removal or check is taken for a damaged file, such as a loop of
// child links.
constexpr size_t kMaxDepth = 48;

// A page copied out of the store, read through its offset table.
struct Raw {
  uint32_t off = 0;
  uint16_t n = 0;
  uint8_t b[kPage];
  // Entry i of the offset table after the 2-byte count says where item i starts: a child page
  // link, then a record number, then the key.
  uint16_t slot(int i) const { return le16(b + 2 + 2 * i); }
  uint32_t child(int i) const { return le32(b + slot(i)); }
  uint32_t rec(int i) const { return le32(b + slot(i) + 4); }
  const uint8_t* key(int i) const { return b + slot(i) + 8; }
};

struct KeyRec {
  uint32_t rec;
  ByteString key;
};

// A page taken apart for changing it: keys[i] with the subtree before it in
// children[i]; children[n] is the subtree after the last key.
struct Node {
  uint32_t off = 0;
  std::vector<KeyRec> keys;
  std::vector<uint32_t> children;
  bool leaf() const { return children.empty() || children[0] == 0; }
};

// One level of a descent: the page and the item or child index taken on it.
struct PathStep {
  uint32_t off;
  int i;
};

// Lays out a page the way a fresh page looks: every offset entry set, item i
// at a fixed place, so other writers find free item slots where they expect.
template <class ChildFn, class RecFn, class KeyFn>
void encodePage(uint8_t* b, int n, const Header& h, ChildFn child, RecFn rec, KeyFn key) {
  // Items start right after the count and an offset table of maxItems+1 entries. With maxItems 4
  // and itemSize 18, base is 12 and item 2 sits at 48. Item n carries only its child link, the
  // subtree after the last key.
  std::memset(b, 0, kPage);
  putLe16(b, uint16_t(n));
  const uint32_t base = 2u * (h.maxItems + 2u);
  for (int i = 0; i <= h.maxItems; ++i) putLe16(b + 2 + 2 * i, uint16_t(base + uint32_t(i) * h.itemSize));
  for (int i = 0; i <= n; ++i) {
    uint8_t* it = b + base + uint32_t(i) * h.itemSize;
    putLe32(it, child(i));
    if (i < n) {
      putLe32(it + 4, rec(i));
      std::memcpy(it + 8, key(i), h.keySize);
    }
  }
}

// Each expression is cut to 255 bytes, so the byte after it (277 for the key expression) stays
// zero from the memset.
void encodeHeader(uint8_t* b, const Header& h) {
  std::memset(b, 0, kPage);
  putLe16(b, h.signature);
  putLe16(b + 2, h.version);
  putLe32(b + 4, h.root);
  putLe32(b + 8, h.freeHead);
  putLe16(b + 12, h.itemSize);
  putLe16(b + 14, h.keySize);
  putLe16(b + 16, h.decimals);
  putLe16(b + 18, h.maxItems);
  putLe16(b + 20, h.halfPage);
  std::memcpy(b + 22, h.keyExpr.data(), std::min<size_t>(h.keyExpr.size(), 255));
  b[278] = h.unique ? 1 : 0;
  b[280] = h.descending ? 1 : 0;
  std::memcpy(b + 282, h.forExpr.data(), std::min<size_t>(h.forExpr.size(), 255));
}

class NtxTree : public ix::Tree {
 public:
  // half_ is the fewest keys a non-root page may keep: halfPage, or maxItems/2 when that is 0,
  // capped at maxItems/2 and at least 1. So a merge fits one page: with maxItems 4 and half_ 2, it
  // makes at most 1+2+1 = 4 keys.
  NtxTree(PageStore& store, const Header& h, std::string path) : store_(store), h_(h), path_(std::move(path)) {
    half_ = std::max<int>(1, std::min<int>(h_.halfPage ? h_.halfPage : h_.maxItems / 2, h_.maxItems / 2));
  }

  int keyLength() const override { return h_.keySize; }
  bool ascendingOnDisk() const override { return !h_.descending; }

  bool first() override {
    stack_.clear();
    return descendLeft(h_.root);
  }
  bool last() override {
    stack_.clear();
    return descendRight(h_.root);
  }
  // The key after key i is the leftmost of child i+1. With no child, levels that ran past their
  // last key are popped, so a parent stops at the key right after the subtree it came from.
  bool next() override {
    if (stack_.empty()) return false;
    auto& top = stack_.back();
    uint32_t c = childAt(top.off, top.i + 1);
    top.i += 1;
    return c ? descendLeft(c) : normalizeForward();
  }
  // The key before key i is the rightmost of child i. With no child, levels at index 0 are popped
  // and the level reached steps back one key.
  bool prior() override {
    if (stack_.empty()) return false;
    auto& top = stack_.back();
    uint32_t c = childAt(top.off, top.i);
    return c ? descendRight(c) : normalizeBackward();
  }
  // Each page is searched for the first item not below the target, and the walk goes down that
  // child. PrefixAfter also passes equal items, landing after every match. A leaf search ending
  // past its last item climbs to the following ancestor key; false means there is none.
  bool lowerBound(ByteView t, uint32_t rec, Match how) override {
    stack_.clear();
    uint32_t off = h_.root;
    for (;;) {
      push(off, 0);
      auto& top = stack_.back();
      const uint8_t* b = pg(off);
      int lo = 0, hi = top.n;
      while (lo < hi) {
        int mid = (lo + hi) / 2;
        const uint8_t* item = b + slot(b, mid);
        int c = compare(item + 8, le32(item + 4), t, rec, how);
        bool goRight = how == Match::PrefixAfter ? c <= 0 : c < 0;
        if (goRight) lo = mid + 1;
        else hi = mid;
      }
      top.i = lo;
      uint32_t c = le32(b + slot(b, lo));
      if (!c) break;
      off = c;
    }
    return normalizeForward();
  }
  // Re-reads only version, root and free head, the fields writeHeader changes. A bad root throws,
  // and a bad free head becomes 0, so pages it chained are no longer reused.
  void reload() override {
    stack_.clear();
    const uint8_t* b = store_.read(0, 12);
    h_.version = le16(b + 2);
    uint32_t root = le32(b + 4), freeHead = le32(b + 8);
    if (root < kPage || root % kPage != 0 || uint64_t(root) + kPage > store_.size()) damaged(path_);
    h_.root = root;
    h_.freeHead = (freeHead % kPage == 0 && uint64_t(freeHead) + kPage <= store_.size()) ? freeHead : 0;
  }
  bool valid() const override { return !stack_.empty(); }
  void invalidate() override { stack_.clear(); }
  uint32_t rec() const override {
    if (stack_.empty()) return 0;
    const uint8_t* b = pg(stack_.back().off);
    return le32(b + slot(b, stack_.back().i) + 4);
  }
  // The view points into the page the store returns; key() makes a copy.
  ByteView keyView() const override {
    if (stack_.empty()) return {};
    const uint8_t* b = pg(stack_.back().off);
    return ByteView(reinterpret_cast<const char*>(b + slot(b, stack_.back().i) + 8), h_.keySize);
  }
  ByteString key() const override {
    return ByteString(keyView());
  }

  // Descends with the same comparison as remove's first lookup, record number included
  // (Match::Exact). The key is cut or space-padded to keySize, and the header write afterwards
  // also bumps the version.
  void insert(ByteView key, uint32_t rec) override {
    // New keys always go into a leaf.
    std::vector<PathStep> path;
    uint32_t off = h_.root;
    for (;;) {
      if (path.size() > kMaxDepth) damaged(path_);
      Raw p;
      load(off, p);
      int lo = 0, hi = p.n;
      while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (compare(p.key(mid), p.rec(mid), key, rec, Match::Exact) < 0) lo = mid + 1;
        else hi = mid;
      }
      path.push_back({off, lo});
      uint32_t c = p.child(lo);
      if (!c) break;
      off = c;
    }
    // Pages are about to change, so a kept position could point at moved items.
    stack_.clear();
    KeyRec kr{rec, ByteString(key.substr(0, h_.keySize))};
    kr.key.resize(h_.keySize, ' ');
    // A leaf item has no subtree before it: leftChild 0.
    insertAt(path, int(path.size()) - 1, std::move(kr), 0);
    writeHeader();
  }

  bool remove(ByteView key, uint32_t rec) override {
    ByteString k(key.substr(0, h_.keySize));
    k.resize(h_.keySize, ' ');
    bool found = lowerBound(k, rec, Match::Exact) && this->rec() == rec && this->key() == k;
    if (!found) {
      // Another writer may keep equal keys in insertion order: look through them.
      size_t guard = 0;
      // The guard caps the scan at 100000000 keys; more is taken for a loop in a damaged tree.
      for (bool ok = lowerBound(k, 0, Match::Prefix); ok && this->key() == k; ok = next()) {
        if (this->rec() == rec) {
          found = true;
          break;
        }
        if (++guard > 100000000) damaged(path_);
      }
    }
    if (!found) {
      stack_.clear();
      return false;
    }
    // The stack, already cut back by normalizeForward to the level of the found key, becomes the
    // path fixUnderflow climbs.
    std::vector<PathStep> path;
    for (auto& l : stack_) path.push_back({l.off, l.i});
    stack_.clear();
    int level = int(path.size()) - 1;
    Node n = readNode(path[level].off);
    int i = path[level].i;
    // In a leaf every child link is 0, so dropping child i with key i keeps n+1 links for n keys.
    if (n.leaf()) {
      n.keys.erase(n.keys.begin() + i);
      n.children.erase(n.children.begin() + i);
      writeNode(n);
    } else {
      // Replace the interior key with its in-order predecessor from a leaf.
      uint32_t off = n.children[i];
      for (;;) {
        if (path.size() > kMaxDepth) damaged(path_);
        Node c = readNode(off);
        // Each level records its last child index, which traces the rightmost path. The leaf's
        // entry is never read, as fixUnderflow uses only the index of the level above.
        path.push_back({off, int(c.keys.size())});
        if (c.leaf()) break;
        off = c.children.back();
      }
      Node leaf = readNode(path.back().off);
      if (leaf.keys.empty()) damaged(path_);
      n.keys[i] = leaf.keys.back();
      leaf.keys.pop_back();
      leaf.children.pop_back();
      writeNode(n);
      writeNode(leaf);
      // After lending its last key, the leaf, not the interior page, is the one that may be short.
      level = int(path.size()) - 1;
    }
    fixUnderflow(path, level);
    writeHeader();
    return true;
  }

  // Walks the whole tree in key order, calling visit with each key and its record, and returns the
  // text of a fault found or an empty string. Keys are compared without record numbers, flipped
  // for a descending index, so equal keys pass. A page seen twice stops the walk instead of
  // looping.
  std::string check(const std::function<void(ByteView, uint32_t)>& visit) override {
    std::unordered_set<uint32_t> seen;
    int leafDepth = -1;
    ByteString prev;
    bool havePrev = false;
    std::string fault;
    std::function<void(uint32_t, int, bool)> walk = [&](uint32_t off, int depth, bool isRoot) {
      if (!fault.empty()) return;
      if (depth > int(kMaxDepth)) {
        fault = "слишком глубокое дерево";
        return;
      }
      if (!seen.insert(off).second) {
        fault = "страница " + std::to_string(off) + " встречается дважды";
        return;
      }
      Raw p;
      load(off, p);
      bool leaf = p.child(0) == 0;
      // Only non-root pages must hold at least half_ keys and at least one; the root may hold any
      // number.
      if (!isRoot && p.n < half_) fault = "страница " + std::to_string(off) + " заполнена меньше половины";
      if (!isRoot && p.n == 0) fault = "пустая страница " + std::to_string(off);
      if (leaf) {
        if (leafDepth < 0) leafDepth = depth;
        else if (leafDepth != depth) fault = "листья на разной глубине";
      }
      for (int i = 0; i <= p.n && fault.empty(); ++i) {
        uint32_t c = p.child(i);
        // The links on a page must be either all 0 (a leaf) or all nonzero.
        if (leaf != (c == 0)) {
          fault = "смешанная страница " + std::to_string(off);
          return;
        }
        if (c) walk(c, depth + 1, false);
        if (i < p.n && fault.empty()) {
          ByteView k(reinterpret_cast<const char*>(p.key(i)), h_.keySize);
          if (havePrev) {
            int c2 = ix::compareKeys(prev, k);
            if (h_.descending) c2 = -c2;
            if (c2 > 0) fault = "нарушен порядок ключей на странице " + std::to_string(off);
          }
          prev.assign(k);
          havePrev = true;
          visit(k, p.rec(i));
        }
      }
    };
    walk(h_.root, 0, true);
    return fault;
  }

 private:
  // A step of the walk: the page (read again from the cache when needed, so
  // a walk copies no pages) and the item index on it.
  struct Level {
    // n is the key count that validate checked when the level was pushed.
    uint32_t off;
    uint16_t n;
    int i;
  };

  const uint8_t* pg(uint32_t off) const { return store_.read(off, kPage); }
  static uint16_t slot(const uint8_t* b, int i) { return le16(b + 2 + 2 * i); }
  uint32_t childAt(uint32_t off, int i) const {
    const uint8_t* b = pg(off);
    return le32(b + slot(b, i));
  }

  // Checks a page before the walk trusts its offset table; returns its key count.
  uint16_t validate(uint32_t off) {
    if (off < kPage || off % kPage != 0 || uint64_t(off) + kPage > store_.size()) damaged(path_);
    const uint8_t* b = pg(off);
    uint16_t n = le16(b);
    if (n > h_.maxItems) damaged(path_);
    for (int i = 0; i <= n; ++i) {
      uint16_t sl = slot(b, i);
      if (sl < 2 || sl + (i < n ? h_.itemSize : 4u) > kPage) damaged(path_);
    }
    return n;
  }


  int compare(const uint8_t* key, uint32_t rec, ByteView t, uint32_t trec, Match how) const {
    return ix::compareStored(key, h_.keySize, rec, t, trec, how, h_.descending);
  }

  void load(uint32_t off, Raw& p) {
    p.n = validate(off);
    // A private copy, unaffected by later writes to the store.
    std::memcpy(p.b, pg(off), kPage);
    p.off = off;
  }

  void push(uint32_t off, int i) {
    if (stack_.size() >= kMaxDepth) damaged(path_);
    stack_.push_back({off, validate(off), i});
  }

  bool descendLeft(uint32_t off) {
    for (;;) {
      push(off, 0);
      uint32_t c = childAt(off, 0);
      if (!c) break;
      off = c;
    }
    return normalizeForward();
  }
  bool descendRight(uint32_t off) {
    for (;;) {
      push(off, 0);
      auto& top = stack_.back();
      top.i = top.n;
      uint32_t c = childAt(off, top.n);
      if (!c) break;
      off = c;
    }
    return normalizeBackward();
  }
  bool normalizeForward() {
    while (!stack_.empty() && stack_.back().i >= stack_.back().n) stack_.pop_back();
    return !stack_.empty();
  }
  bool normalizeBackward() {
    while (!stack_.empty() && stack_.back().i == 0) stack_.pop_back();
    if (stack_.empty()) return false;
    stack_.back().i -= 1;
    return true;
  }

  Node readNode(uint32_t off) {
    Raw p;
    load(off, p);
    Node n;
    n.off = off;
    n.keys.reserve(p.n + 1);
    // n keys and n+1 children, with children[i] the subtree before keys[i].
    for (int i = 0; i < p.n; ++i) n.keys.push_back({p.rec(i), ByteString(reinterpret_cast<const char*>(p.key(i)), h_.keySize)});
    for (int i = 0; i <= p.n; ++i) n.children.push_back(p.child(i));
    return n;
  }

  // Re-encodes the page in the fresh layout, whatever slot order the page had in the file.
  void writeNode(const Node& n) {
    uint8_t b[kPage];
    encodePage(b, int(n.keys.size()), h_, [&](int i) { return n.children[size_t(i)]; },
               [&](int i) { return n.keys[size_t(i)].rec; },
               [&](int i) { return reinterpret_cast<const uint8_t*>(n.keys[size_t(i)].key.data()); });
    store_.write(n.off, b, kPage);
  }

  // Writes version, root and free head to bytes 2 to 11, where parseHeader and reload read them.
  // The version rises by one each time and wraps at 65536.
  void writeHeader() {
    h_.version = uint16_t(h_.version + 1);
    uint8_t b[10];
    putLe16(b, h_.version);
    putLe32(b + 2, h_.root);
    putLe32(b + 6, h_.freeHead);
    store_.write(2, b, 10);
  }

  // Reuses the free-list head if it is aligned, past the header and inside the file, following its
  // link from item 0's child field, where freePage puts it. A link to itself, misaligned or past
  // the end ends the list. Otherwise a page is appended at the end rounded up to a whole page,
  // never below 2*kPage.
  uint32_t allocPage() {
    if (h_.freeHead) {
      uint32_t off = h_.freeHead;
      uint32_t nextFree = 0;
      if (off % kPage == 0 && off >= kPage && uint64_t(off) + kPage <= store_.size()) {
        const uint8_t* b = store_.read(off, kPage);
        uint16_t s = le16(b + 2);
        if (s >= 2 && s + 4u <= kPage) nextFree = le32(b + s);
        if (nextFree == off || nextFree % kPage != 0 || uint64_t(nextFree) + kPage > store_.size()) nextFree = 0;
        h_.freeHead = nextFree;
        return off;
      }
      h_.freeHead = 0;
    }
    uint64_t end = (store_.size() + kPage - 1) / kPage * kPage;
    if (end < 2 * kPage) end = 2 * kPage;
    // Offsets are 32-bit, so no page may start past 0xFFFFF000.
    if (end > 0xFFFFF000ULL) throw EngineError(ErrIndex, "Индексный файл слишком велик: «" + path_ + "»");
    // Claim the page now so the next allocation does not hand it out again.
    uint8_t zero[kPage] = {};
    store_.write(end, zero, kPage);
    return uint32_t(end);
  }

  // A freed page becomes an empty page whose only child link is the old free head, so the free
  // list is chained through item 0.
  void freePage(uint32_t off) {
    Node n;
    n.off = off;
    n.children.push_back(h_.freeHead);
    writeNode(n);
    h_.freeHead = off;
  }

  // Inserts kr at index i of the page at path[level], with leftChild as the
  // subtree before it; splits upward as needed.
  void insertAt(std::vector<PathStep>& path, int level, KeyRec kr, uint32_t leftChild) {
    int i = path[level].i;
    {
      // A page with room takes the key as it is, without taking the page
      // apart into keys of their own: the common case of every append.
      Raw p;
      load(path[level].off, p);
      if (p.n < h_.maxItems) {
        if (i < 0 || i > p.n) damaged(path_);
        const auto* newKey = reinterpret_cast<const uint8_t*>(kr.key.data());
        uint8_t b[kPage];
        // Items before i stay, and i gets the new key with leftChild before it. Later items move
        // up one, so the old child at i becomes the subtree after the new key.
        encodePage(
            b, p.n + 1, h_, [&](int j) { return j < i ? p.child(j) : j == i ? leftChild : p.child(j - 1); },
            [&](int j) { return j < i ? p.rec(j) : j == i ? kr.rec : p.rec(j - 1); },
            [&](int j) { return j < i ? p.key(j) : j == i ? newKey : p.key(j - 1); });
        store_.write(p.off, b, kPage);
        return;
      }
    }
    // The page now holds maxItems+1 keys.
    Node n = readNode(path[level].off);
    n.keys.insert(n.keys.begin() + i, std::move(kr));
    n.children.insert(n.children.begin() + i, leftChild);
    // A full page: it splits.
    const size_t total = n.keys.size();
    // With maxItems 4: five keys and leftCount 2. Keys 0-1 go to a new left page, key 2 goes up,
    // and keys 3-4 stay at the old offset. The parent's link stays right, and the new left page is
    // inserted before the median.
    const size_t leftCount = total / 2;
    Node left;
    left.off = allocPage();
    left.keys.assign(n.keys.begin(), n.keys.begin() + leftCount);
    left.children.assign(n.children.begin(), n.children.begin() + leftCount + 1);
    KeyRec median = n.keys[leftCount];
    Node right;
    right.off = n.off;
    right.keys.assign(n.keys.begin() + leftCount + 1, n.keys.end());
    right.children.assign(n.children.begin() + leftCount + 1, n.children.end());
    writeNode(left);
    writeNode(right);
    // A root split makes a new one-key root; the changed h_.root reaches the file through the
    // caller's writeHeader.
    if (level == 0) {
      Node root;
      root.off = allocPage();
      root.keys.push_back(std::move(median));
      root.children = {left.off, right.off};
      writeNode(root);
      h_.root = root.off;
      return;
    }
    insertAt(path, level - 1, std::move(median), left.off);
  }

  // Restores half_ keys at path[level] by borrowing, through the parent, from a sibling with more
  // than half_, or else by merging with one. Then it repeats on the parent, which lost a key. An
  // interior root left with no keys is replaced by its only child and freed.
  void fixUnderflow(std::vector<PathStep>& path, int level) {
    Node n = readNode(path[level].off);
    if (level == 0) {
      if (n.keys.empty() && n.children[0] != 0) {
        h_.root = n.children[0];
        freePage(n.off);
      }
      return;
    }
    if (int(n.keys.size()) >= half_) return;
    Node p = readNode(path[level - 1].off);
    int j = path[level - 1].i;
    // The parent's path index must point at this page, or the path no longer matches the tree.
    if (j > int(p.keys.size()) || p.children[size_t(j)] != n.off) damaged(path_);
    Node l, r;
    bool hasL = j > 0, hasR = j < int(p.keys.size());
    if (hasL) l = readNode(p.children[size_t(j - 1)]);
    if (hasR) r = readNode(p.children[size_t(j + 1)]);
    // Rotation: the separator comes down to the front of n, and the left sibling's last key goes
    // up in its place while its last child moves across.
    if (hasL && int(l.keys.size()) > half_) {
      n.keys.insert(n.keys.begin(), p.keys[size_t(j - 1)]);
      n.children.insert(n.children.begin(), l.children.back());
      p.keys[size_t(j - 1)] = l.keys.back();
      l.keys.pop_back();
      l.children.pop_back();
      writeNode(l);
      writeNode(n);
      writeNode(p);
      return;
    }
    if (hasR && int(r.keys.size()) > half_) {
      n.keys.push_back(p.keys[size_t(j)]);
      n.children.push_back(r.children.front());
      p.keys[size_t(j)] = r.keys.front();
      r.keys.erase(r.keys.begin());
      r.children.erase(r.children.begin());
      writeNode(r);
      writeNode(n);
      writeNode(p);
      return;
    }
    // Merge: left takes the separator and all of n, the parent loses key j-1 and its link to n,
    // and n's page goes onto the free list.
    if (hasL) {
      l.keys.push_back(p.keys[size_t(j - 1)]);
      l.keys.insert(l.keys.end(), n.keys.begin(), n.keys.end());
      l.children.insert(l.children.end(), n.children.begin(), n.children.end());
      p.keys.erase(p.keys.begin() + (j - 1));
      p.children.erase(p.children.begin() + j);
      writeNode(l);
      freePage(n.off);
    } else if (hasR) {
      n.keys.push_back(p.keys[size_t(j)]);
      n.keys.insert(n.keys.end(), r.keys.begin(), r.keys.end());
      n.children.insert(n.children.end(), r.children.begin(), r.children.end());
      p.keys.erase(p.keys.begin() + j);
      p.children.erase(p.children.begin() + j + 1);
      writeNode(n);
      freePage(r.off);
    } else {
      // A parent with no keys offers no sibling; the page stays short.
      return;
    }
    writeNode(p);
    fixUnderflow(path, level - 1);
  }

  PageStore& store_;
  // The working header; root, free head and version reach the file only through writeHeader.
  Header h_;
  std::string path_;
  int half_ = 1;
  // One Level per page from the root down; empty means no position.
  std::vector<Level> stack_;
};

}  // namespace

// A page with m keys needs a 2-byte count, m+1 offset entries of 2 bytes and m+1 items of
// keySize+8 bytes, that is (m+1)(keySize+10)+2. That makes (kPage-2)/(keySize+10) the most m+1 can
// be. An odd result above 2 drops by one (7 gives 6, 3 gives 2), and the result is never under 2.
uint16_t maxItemsFor(uint16_t keySize) {
  int m = int(kPage - 2) / (keySize + 10) - 1;
  if (m % 2 && m > 2) --m;
  return uint16_t(std::max(m, 2));
}

Header parseHeader(const uint8_t* b, uint64_t fileSize, const std::string& path) {
  Header h;
  h.signature = le16(b);
  h.version = le16(b + 2);
  h.root = le32(b + 4);
  h.freeHead = le32(b + 8);
  h.itemSize = le16(b + 12);
  h.keySize = le16(b + 14);
  h.decimals = le16(b + 16);
  h.maxItems = le16(b + 18);
  h.halfPage = le16(b + 20);
  const uint16_t sig = h.signature;
  // Accepted signatures use no bits outside 0x87FF and either have both 0x0004 and 0x0002 set or
  // are exactly 0x0003. Bit 0x0001 means a for-expression is stored at 282.
  bool known = (sig & ~0x87FFu) == 0 && ((sig & 0x0006) == 0x0006 || sig == 0x0003);
  // Compound headers and page-number addressing are another writer's extensions.
  if (!known || (sig & 0x8000) || (sig & 0x0200)) foreign(path);
  if (h.keySize == 0 || h.keySize > 256 || h.itemSize != h.keySize + 8) foreign(path);
  // The same page-fit rule as maxItemsFor: count, offset table and maxItems+1 items must fit one
  // page.
  if (h.maxItems < 2 || 2u * (h.maxItems + 2u) + (h.maxItems + 1u) * h.itemSize > kPage) foreign(path);
  // An empty key expression, or one starting with a control byte, is refused.
  if (b[22] < 0x20) foreign(path);
  h.keyExpr = cString(b + 22, 256);
  h.unique = b[278] != 0;
  // Descending only for a byte of exactly 1; unique for any nonzero byte.
  h.descending = b[280] == 1;
  if (sig & 0x0001) h.forExpr = cString(b + 282, 256);
  if (h.root < kPage || h.root % kPage != 0 || uint64_t(h.root) + kPage > fileSize) damaged(path);
  if (h.freeHead != 0 && (h.freeHead % kPage != 0 || uint64_t(h.freeHead) + kPage > fileSize)) h.freeHead = 0;
  return h;
}

std::unique_ptr<ix::Tree> openTree(PageStore& store, const Header& header, const std::string& path) {
  return std::make_unique<NtxTree>(store, header, path);
}

namespace {

// Lays out the tree for the sorted keys page by page in file order, from
// offset kPage on (the header page comes first and is made last): `put`
// gets each page as it is made, so a large index never sits whole in
// memory. Fills in the header's computed fields.
template <class Put>
void layout(Header& h, const ix::KeyBatch& s, Put&& put) {
  h.keySize = uint16_t(s.keyLength);
  h.itemSize = uint16_t(h.keySize + 8);
  h.maxItems = maxItemsFor(h.keySize);
  h.halfPage = uint16_t(h.maxItems / 2);
  h.freeHead = 0;
  // Bit 0x0001 is set only when there is a for-expression, as parseHeader expects.
  h.signature = uint16_t(0x0006 | (h.forExpr.empty() ? 0 : 0x0001));
  const size_t M = h.maxItems;
  const size_t N = s.size();

  uint64_t next = kPage;
  std::vector<uint8_t> page(kPage);
  // Writes one page at the next file offset and returns that offset, which the level above stores
  // as its child link.
  auto emit = [&](int n, auto child, auto rec, auto key) {
    const uint64_t at = next;
    if (at + kPage > 0xFFFFF000ULL) throw EngineError(ErrIndex, "Индексный файл слишком велик");
    std::fill(page.begin(), page.end(), uint8_t(0));
    encodePage(page.data(), n, h, child, rec, key);
    put(page.data());
    next += kPage;
    return uint32_t(at);
  };
  auto keyPtr = [&](size_t e) { return reinterpret_cast<const uint8_t*>(s.keys.data() + e * s.keyLength); };

  std::vector<uint32_t> nodes;  // pages of the level just built
  std::vector<size_t> seps;     // entries between them
  // Up to maxItems keys fit one leaf that is also the root; with no keys it is an empty root leaf.
  if (N <= M) {
    h.root = emit(int(N), [](int) { return 0u; }, [&](int i) { return s.recs[size_t(i)]; },
                  [&](int i) { return keyPtr(size_t(i)); });
  } else {
    // k is the fewest leaves that hold N keys once the k-1 keys between leaves go up, so k(M+1) ≥
    // N+1. With M 4 and N 12: k is 3 and total is 10. The leaves get 4, 3 and 3 keys (entries 0-3,
    // 5-7, 9-11), with entries 4 and 8 as separators.
    size_t k = (N + 1 + M) / (M + 1);  // leaves
    size_t total = N - (k - 1);
    size_t pos = 0;
    for (size_t j = 0; j < k; ++j) {
      // The first total % k leaves take one extra key.
      size_t cnt = total / k + (j < total % k ? 1 : 0);
      size_t startPos = pos;
      nodes.push_back(emit(int(cnt), [](int) { return 0u; }, [&](int i) { return s.recs[startPos + size_t(i)]; },
                           [&](int i) { return keyPtr(startPos + size_t(i)); }));
      pos += cnt;
      if (j + 1 < k) seps.push_back(pos++);
    }
    while (nodes.size() > 1) {
      size_t count = nodes.size();
      // The pages below are spread evenly over p pages of at most M+1 children. A page with cnt
      // children takes the cnt-1 separators between them, and the separator after each group but
      // the last goes up a level.
      size_t p = count <= M + 1 ? 1 : (count + M) / (M + 1);
      std::vector<uint32_t> upNodes;
      std::vector<size_t> upSeps;
      size_t at = 0;
      for (size_t g = 0; g < p; ++g) {
        size_t cnt = count / p + (g < count % p ? 1 : 0);  // children of this page
        size_t first = at;
        upNodes.push_back(emit(int(cnt - 1), [&](int i) { return nodes[first + size_t(i)]; },
                               [&](int i) { return s.recs[seps[first + size_t(i)]]; },
                               [&](int i) { return keyPtr(seps[first + size_t(i)]); }));
        at += cnt;
        if (g + 1 < p) upSeps.push_back(seps[at - 1]);
      }
      nodes.swap(upNodes);
      seps.swap(upSeps);
    }
    // The last page emitted is the root.
    h.root = nodes[0];
  }
}

}  // namespace

// Builds the whole file in memory: a zero header page, then the tree pages appended, then the
// header filled in once the root is known.
ByteString build(Header h, const ix::KeyBatch& s) {
  ByteString out(kPage, '\0');  // the header page, filled in at the end
  layout(h, s, [&](const uint8_t* page) { out.append(reinterpret_cast<const char*>(page), kPage); });
  encodeHeader(reinterpret_cast<uint8_t*>(out.data()), h);
  return out;
}

// Streams the same layout to the file. A zero placeholder first keeps the tree at offset kPage,
// and the header is written over it at the end.
void buildInto(Header h, const ix::KeyBatch& s, fileio::AtomicFile& file) {
  std::vector<uint8_t> head(kPage, 0);
  file.write(head.data(), kPage);
  layout(h, s, [&](const uint8_t* page) { file.write(page, kPage); });
  encodeHeader(head.data(), h);
  file.writeAt(0, head.data(), kPage);
}

}  // namespace dbf::ntx

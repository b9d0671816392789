#include "engine/index_tree.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <cstring>
#include <iterator>
#include <thread>

namespace dbf::ix {

int compareKeys(ByteView a, ByteView b) {
  size_t n = std::min(a.size(), b.size());
  int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (c) return c < 0 ? -1 : 1;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

void KeyBatch::add(ByteView key, uint32_t rec) {
  if (key.size() >= keyLength) {
    keys.append(key.data(), keyLength);
  } else {
    keys.append(key.data(), key.size());
    keys.append(keyLength - key.size(), ' ');
  }
  recs.push_back(rec);
}

namespace {
// A batch of a million keys is tens of megabytes, each page touched first
// by the build: in 4 KiB pages that is thousands of page faults, which cost
// more than filling the pages. Large pages take a five-hundredth of them;
// where the system gives none the advice is ignored.
void adviseLargePages(const void* data, size_t bytes) {
  constexpr uintptr_t kLarge = uintptr_t(2) << 20;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kLarge - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}
}  // namespace

void KeyBatch::reserve(size_t n) {
  keys.reserve(n * keyLength);
  recs.reserve(n);
  adviseLargePages(keys.data(), keys.capacity());
  adviseLargePages(recs.data(), recs.capacity() * sizeof(uint32_t));
}

namespace {
// The first 16 key bytes as two big-endian words: most comparisons end there
// without touching the key bytes (names share long prefixes).
struct SortItem {
  uint64_t p0, p1;
  uint32_t index;
  uint32_t rec;
};

uint64_t word(const uint8_t* p, size_t from, size_t len) {
  if (from + 8 <= len) {
    uint64_t v;
    std::memcpy(&v, p + from, 8);
    return __builtin_bswap64(v);
  }
  uint64_t v = 0;
  for (size_t b = 0; b < 8; ++b) v = (v << 8) | (from + b < len ? p[from + b] : 0);
  return v;
}

// Copies and swaps of one key, in words the compiler keeps inline: a key
// is a few dozen bytes and a sort moves millions of them.
inline void copyKey(char* dst, const char* src, size_t kl) {
  size_t o = 0;
  for (; o + 8 <= kl; o += 8) std::memcpy(dst + o, src + o, 8);
  if (o + 4 <= kl) {
    std::memcpy(dst + o, src + o, 4);
    o += 4;
  }
  for (; o < kl; ++o) dst[o] = src[o];
}

inline void swapKeys(char* a, char* b, size_t kl) {
  size_t o = 0;
  for (; o + 8 <= kl; o += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + o, 8);
    std::memcpy(&y, b + o, 8);
    std::memcpy(a + o, &y, 8);
    std::memcpy(b + o, &x, 8);
  }
  for (; o < kl; ++o) std::swap(a[o], b[o]);
}

// Orders items by their prefix words, then the rest of the key, then record
// (the direction fixed at compile time: a sort makes millions of these).
template <bool Descending>
struct ItemLess {
  const char* base;
  size_t kl;
  size_t restLen;
  bool operator()(const SortItem& a, const SortItem& b) const {
    if (a.p0 != b.p0) return Descending ? a.p0 > b.p0 : a.p0 < b.p0;
    if (a.p1 != b.p1) return Descending ? a.p1 > b.p1 : a.p1 < b.p1;
    if (restLen) {
      int c = std::memcmp(base + size_t(a.index) * kl + 16, base + size_t(b.index) * kl + 16, restLen);
      if (c) return Descending ? c > 0 : c < 0;
    }
    return a.rec < b.rec;
  }
};

size_t sortThreads() {
  const unsigned hw = std::thread::hardware_concurrency();
  return hw < 2 ? 1 : std::min<size_t>(4, hw);
}

// Runs fn(0) .. fn(parts - 1) at once, fn(0) on this thread. A failure in
// any part (memory, say) comes back here after every part has ended, never
// through the end of a thread; parts that cannot get a thread run here.
template <class Fn>
void inParallel(size_t parts, Fn&& fn) {
  std::vector<std::exception_ptr> failures(parts);
  auto guarded = [&](size_t p) {
    try {
      fn(p);
    } catch (...) {
      failures[p] = std::current_exception();
    }
  };
  std::vector<std::thread> workers;
  size_t started = 1;
  try {
    for (; started < parts; ++started) workers.emplace_back(guarded, started);
  } catch (const std::system_error&) {
  }
  guarded(0);
  for (size_t p = started; p < parts; ++p) guarded(p);
  for (auto& w : workers) w.join();
  for (auto& f : failures)
    if (f) std::rethrow_exception(f);
}

// What one sorting thread reuses from range to range.
struct Scratch {
  std::vector<SortItem> items;
  std::vector<SortItem> spare;
  std::string sorted;
};

// Least significant digit first radix sort of items by (key, record), one
// byte a pass: the key bytes past the prefix words, then the two words. A byte that is the same in every item (the prefix a
// narrow range of keys shares, the blanks after short keys) costs no pass.
// Descending turns the key bytes round, not the record ones.
void radixSort(Scratch& s, const char* base, size_t kl, bool descending) {
  auto& items = s.items;
  const size_t m = items.size();
  const size_t restLen = kl > 16 ? kl - 16 : 0;
  if (descending)
    for (SortItem& it : items) {
      it.p0 = ~it.p0;
      it.p1 = ~it.p1;
    }
  // Which bytes differ between items: one cheap pass instead of a count of
  // every byte.
  uint64_t and0 = ~0ull, or0 = 0, and1 = ~0ull, or1 = 0;
  uint32_t andR = ~0u, orR = 0;
  for (const SortItem& it : items) {
    and0 &= it.p0;
    or0 |= it.p0;
    and1 &= it.p1;
    or1 |= it.p1;
    andR &= it.rec;
    orR |= it.rec;
  }
  const uint64_t vary0 = and0 ^ or0, vary1 = and1 ^ or1;
  const uint32_t varyR = andR ^ orR;
  uint8_t varyRest[256] = {};
  if (restLen) {
    const char* first = base + size_t(items[0].index) * kl + 16;
    for (const SortItem& it : items) {
      const char* k = base + size_t(it.index) * kl + 16;
      for (size_t j = 0; j < restLen; ++j) varyRest[j] |= uint8_t(k[j] ^ first[j]);
    }
  }
  auto& spare = s.spare;
  spare.resize(m);
  uint32_t c[256];
  auto pass = [&](auto digit) {
    std::fill(std::begin(c), std::end(c), 0u);
    for (const SortItem& it : items) ++c[digit(it)];
    uint32_t sum = 0;
    for (auto& v : c) {
      const uint32_t n = v;
      v = sum;
      sum += n;
    }
    for (const SortItem& it : items) spare[c[digit(it)]++] = it;
    items.swap(spare);
  };
  for (size_t j = restLen; j-- > 0;) {
    if (!varyRest[j]) continue;
    const size_t at = 16 + j;
    if (descending)
      pass([&, at](const SortItem& it) { return 255u - uint8_t(base[size_t(it.index) * kl + at]); });
    else
      pass([&, at](const SortItem& it) { return unsigned(uint8_t(base[size_t(it.index) * kl + at])); });
  }
  for (unsigned j = 0; j < 8; ++j)
    if ((vary1 >> (8 * j)) & 0xFF) pass([j](const SortItem& it) { return unsigned(it.p1 >> (8 * j)) & 0xFF; });
  for (unsigned j = 0; j < 8; ++j)
    if ((vary0 >> (8 * j)) & 0xFF) pass([j](const SortItem& it) { return unsigned(it.p0 >> (8 * j)) & 0xFF; });
  // Records only break ties, and most keys have none: runs of equal keys
  // are put in record order afterwards instead of passes over every item.
  if (!varyR) return;
  auto sameKey = [&](const SortItem& a, const SortItem& b) {
    return a.p0 == b.p0 && a.p1 == b.p1 &&
           (!restLen || std::memcmp(base + size_t(a.index) * kl + 16, base + size_t(b.index) * kl + 16, restLen) == 0);
  };
  for (size_t i = 0; i + 1 < m;) {
    size_t j = i + 1;
    while (j < m && sameKey(items[i], items[j])) ++j;
    if (j - i > 1)
      std::sort(items.begin() + long(i), items.begin() + long(j),
                [](const SortItem& a, const SortItem& b) { return a.rec < b.rec; });
    i = j;
  }
}

// Sorts entries [lo, hi) of the batch where they are, through prefix items
// and a gathered copy of that range only.
void sortRange(KeyBatch& b, size_t lo, size_t hi, bool descending, Scratch& s) {
  const size_t kl = b.keyLength;
  const size_t m = hi - lo;
  if (m < 2) return;
  char* base = b.keys.data() + lo * kl;
  auto& items = s.items;
  items.resize(m);
  for (size_t i = 0; i < m; ++i) {
    const auto* p = reinterpret_cast<const uint8_t*>(base + i * kl);
    items[i] = {word(p, 0, kl), word(p, 8, kl), uint32_t(i), b.recs[lo + i]};
  }
  const size_t restLen = kl > 16 ? kl - 16 : 0;
  if (m >= 1024) radixSort(s, base, kl, descending);
  else if (descending) std::sort(items.begin(), items.end(), ItemLess<true>{base, kl, restLen});
  else std::sort(items.begin(), items.end(), ItemLess<false>{base, kl, restLen});
  s.sorted.resize(m * kl);
  char* out = s.sorted.data();
  for (size_t i = 0; i < m; ++i) {
    copyKey(out + i * kl, base + size_t(items[i].index) * kl, kl);
    b.recs[lo + i] = items[i].rec;
  }
  std::memcpy(base, out, m * kl);
}

void sortRange(KeyBatch& b, size_t lo, size_t hi, bool descending) {
  Scratch s;
  sortRange(b, lo, hi, descending, s);
}

// Large batches: sample sort in place. Splitters taken from a sample cut
// the entries into buckets of about kBucket entries (by key and record, so
// runs of equal keys split too); the entries are moved into their buckets
// where they lie, and each bucket is sorted on its own, several at a time.
// Memory beyond the batch is a byte per entry and a few small buckets'
// worth, where sorting the whole batch through an index would take twice
// the batch.
constexpr size_t kBucket = 16384;

void sampleSort(KeyBatch& b, bool descending) {
  const size_t n = b.size();
  const size_t kl = b.keyLength;
  const size_t buckets = std::clamp<size_t>(n / kBucket, 2, 256);
  // The sample, sorted; every (size / buckets)th of it a splitter.
  const size_t sampleSize = buckets * 16;
  KeyBatch sample;
  sample.keyLength = kl;
  sample.keys.reserve(sampleSize * kl);
  for (size_t i = 0; i < sampleSize; ++i) {
    const size_t at = (i * 2 + 1) * n / (sampleSize * 2);
    sample.add(b.key(at), b.recs[at]);
  }
  sortRange(sample, 0, sample.size(), descending);
  std::string split;
  std::vector<SortItem> splitItem;  // each splitter's prefix words and record
  for (size_t s = 1; s < buckets; ++s) {
    const size_t at = s * sampleSize / buckets;
    const char* k = sample.keys.data() + at * kl;
    split.append(k, kl);
    const auto* p = reinterpret_cast<const uint8_t*>(k);
    splitItem.push_back({word(p, 0, kl), word(p, 8, kl), uint32_t(s - 1), sample.recs[at]});
  }
  const size_t restLen = kl > 16 ? kl - 16 : 0;
  // Splitter s against an entry: the prefix words decide most of the time.
  auto splitterBefore = [&](size_t s, uint64_t p0, uint64_t p1, const char* k, uint32_t rec) {
    const SortItem& t = splitItem[s];
    if (t.p0 != p0) return descending ? t.p0 > p0 : t.p0 < p0;
    if (t.p1 != p1) return descending ? t.p1 > p1 : t.p1 < p1;
    if (restLen) {
      int c = std::memcmp(split.data() + s * kl + 16, k + 16, restLen);
      if (c) return descending ? c > 0 : c < 0;
    }
    return t.rec < rec;
  };
  // Each entry's bucket: how many splitters sort before it.
  std::vector<uint8_t> bucket(n);
  const size_t threads = sortThreads();
  auto classify = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      const char* k = b.keys.data() + i * kl;
      const auto* p = reinterpret_cast<const uint8_t*>(k);
      const uint64_t p0 = word(p, 0, kl), p1 = word(p, 8, kl);
      const uint32_t rec = b.recs[i];
      size_t lo = 0, hi = buckets - 1;
      while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (splitterBefore(mid, p0, p1, k, rec)) lo = mid + 1;
        else hi = mid;
      }
      bucket[i] = uint8_t(lo);
    }
  };
  inParallel(threads, [&](size_t p) { classify(n * p / threads, n * (p + 1) / threads); });
  std::vector<size_t> start(buckets + 1, 0);
  for (size_t i = 0; i < n; ++i) ++start[bucket[i] + 1];
  for (size_t k = 0; k < buckets; ++k) start[k + 1] += start[k];
  // Moves every entry into its bucket by swaps: each swap puts at least one
  // entry where it belongs.
  std::vector<size_t> head(start.begin(), start.end() - 1);
  for (size_t k = 0; k < buckets; ++k) {
    while (head[k] < start[k + 1]) {
      const size_t i = head[k];
      const size_t t = bucket[i];
      if (t == k) {
        ++head[k];
        continue;
      }
      const size_t j = head[t]++;
      swapKeys(b.keys.data() + i * kl, b.keys.data() + j * kl, kl);
      std::swap(b.recs[i], b.recs[j]);
      std::swap(bucket[i], bucket[j]);
    }
  }
  std::vector<uint8_t>().swap(bucket);
  std::atomic<size_t> nextBucket{0};
  size_t largest = 0;
  for (size_t k = 0; k < buckets; ++k) largest = std::max(largest, start[k + 1] - start[k]);
  auto work = [&] {
    // Sized once for the largest bucket: growing it bucket by bucket would
    // leave the smaller blocks behind in the thread's heap.
    Scratch scratch;
    scratch.items.reserve(largest);
    scratch.spare.reserve(largest);
    scratch.sorted.reserve(largest * kl);
    for (size_t k; (k = nextBucket++) < buckets;) sortRange(b, start[k], start[k + 1], descending, scratch);
  };
  inParallel(threads, [&](size_t) { work(); });
}

}  // namespace

void KeyBatch::sort(bool descending) {
  if (size() >= 4 * kBucket && keyLength > 0) {
    sampleSort(*this, descending);
    return;
  }
  sortRange(*this, 0, size(), descending);
}

void KeyBatch::unique() {
  size_t out = 0;
  for (size_t i = 0; i < recs.size(); ++i) {
    if (out > 0 && key(out - 1) == key(i)) continue;
    if (out != i) {
      std::memmove(keys.data() + out * keyLength, keys.data() + i * keyLength, keyLength);
      recs[out] = recs[i];
    }
    ++out;
  }
  recs.resize(out);
  keys.resize(out * keyLength);
}

}  // namespace dbf::ix

#include "engine/index_tree.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace dbf::ix {

int compareKeys(ByteView a, ByteView b) {
  size_t n = std::min(a.size(), b.size());
  int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (c) return c < 0 ? -1 : 1;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

void KeyBatch::add(ByteView key, uint32_t rec) {
  size_t at = keys.size();
  keys.resize(at + keyLength, ' ');
  std::memcpy(keys.data() + at, key.data(), std::min(key.size(), keyLength));
  recs.push_back(rec);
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
  uint64_t v = 0;
  for (size_t b = 0; b < 8; ++b) v = (v << 8) | (from + b < len ? p[from + b] : 0);
  return v;
}
}  // namespace

void KeyBatch::sort(bool descending) {
  const size_t n = recs.size();
  const size_t kl = keyLength;
  std::vector<SortItem> items(n);
  for (size_t i = 0; i < n; ++i) {
    const auto* p = reinterpret_cast<const uint8_t*>(keys.data() + i * kl);
    items[i] = {word(p, 0, kl), word(p, 8, kl), uint32_t(i), recs[i]};
  }
  const size_t restLen = kl > 16 ? kl - 16 : 0;
  const char* base = keys.data();
  auto less = [&](const SortItem& a, const SortItem& b) {
    if (a.p0 != b.p0) return descending ? a.p0 > b.p0 : a.p0 < b.p0;
    if (a.p1 != b.p1) return descending ? a.p1 > b.p1 : a.p1 < b.p1;
    if (restLen) {
      int c = std::memcmp(base + a.index * kl + 16, base + b.index * kl + 16, restLen);
      if (c) return descending ? c > 0 : c < 0;
    }
    return a.rec < b.rec;
  };
  // Large batches are sorted in parts on several threads and merged.
  const unsigned hw = std::thread::hardware_concurrency();
  const size_t parts = n < 200000 || hw < 2 ? 1 : std::min<size_t>(4, hw);
  if (parts == 1) {
    std::sort(items.begin(), items.end(), less);
  } else {
    std::vector<size_t> cut(parts + 1);
    for (size_t p = 0; p <= parts; ++p) cut[p] = n * p / parts;
    std::vector<std::thread> workers;
    for (size_t p = 1; p < parts; ++p)
      workers.emplace_back([&, p] { std::sort(items.begin() + long(cut[p]), items.begin() + long(cut[p + 1]), less); });
    std::sort(items.begin(), items.begin() + long(cut[1]), less);
    for (auto& w : workers) w.join();
    for (size_t width = 1; width < parts; width *= 2)
      for (size_t p = 0; p + width < parts; p += 2 * width)
        std::inplace_merge(items.begin() + long(cut[p]), items.begin() + long(cut[p + width]),
                           items.begin() + long(cut[std::min(parts, p + 2 * width)]), less);
  }
  std::string sorted(keys.size(), '\0');
  for (size_t i = 0; i < n; ++i) {
    std::memcpy(sorted.data() + i * kl, base + items[i].index * kl, kl);
    recs[i] = items[i].rec;
  }
  keys.swap(sorted);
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

#include "engine/index_tree.h"

#include <algorithm>
#include <cstring>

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
struct SortItem {
  uint64_t prefix;  // first 8 key bytes, big-endian, so most comparisons need no memcmp
  uint32_t index;
  uint32_t rec;
};
}  // namespace

void KeyBatch::sort(bool descending) {
  const size_t n = recs.size();
  std::vector<SortItem> items(n);
  const size_t head = std::min<size_t>(8, keyLength);
  for (size_t i = 0; i < n; ++i) {
    const auto* p = reinterpret_cast<const uint8_t*>(keys.data() + i * keyLength);
    uint64_t v = 0;
    for (size_t b = 0; b < 8; ++b) v = (v << 8) | (b < head ? p[b] : 0);
    items[i] = {v, uint32_t(i), recs[i]};
  }
  const size_t restLen = keyLength > 8 ? keyLength - 8 : 0;
  const char* base = keys.data();
  const size_t kl = keyLength;
  std::sort(items.begin(), items.end(), [&](const SortItem& a, const SortItem& b) {
    if (a.prefix != b.prefix) return descending ? a.prefix > b.prefix : a.prefix < b.prefix;
    if (restLen) {
      int c = std::memcmp(base + a.index * kl + 8, base + b.index * kl + 8, restLen);
      if (c) return descending ? c > 0 : c < 0;
    }
    return a.rec < b.rec;
  });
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

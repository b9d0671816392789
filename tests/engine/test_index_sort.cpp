// Sorting the keys of a new index: large batches take another road than
// small ones, and both must give the order the trees are built in (key
// bytes, reversed when descending, then record number).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

#include "engine/index_tree.h"

using dbf::ix::KeyBatch;

namespace {

TEST(KeySort, EveryBatchSizeAndKeyShapeSortsLikeTheReference) {
  const struct {
    size_t count;
    size_t keyLength;
    int distinct;  // how many different keys (runs of equal keys)
  } cases[] = {
      {0, 8, 1},       {1, 20, 1},       {1000, 20, 50},     {70000, 20, 1000000},
      {300000, 20, 7}, {300000, 4, 1},   {250000, 30, 100000}, {200000, 1, 2},
  };
  for (const auto& c : cases) {
    for (bool descending : {false, true}) {
      SCOPED_TRACE(std::to_string(c.count) + " keys of " + std::to_string(c.keyLength) + (descending ? " desc" : ""));
      std::mt19937 rng(unsigned(c.count + c.keyLength));
      KeyBatch b;
      b.keyLength = c.keyLength;
      std::vector<std::tuple<std::string, uint32_t>> ref;
      for (size_t i = 0; i < c.count; ++i) {
        // Keys share long prefixes, as names of one family do.
        std::string k = "Ivanov " + std::to_string(rng() % unsigned(c.distinct));
        k.resize(c.keyLength, ' ');
        const uint32_t rec = uint32_t(c.count - i) * 3;  // not in entry order
        b.add(k, rec);
        ref.emplace_back(k, rec);
      }
      std::sort(ref.begin(), ref.end(), [&](const auto& a, const auto& z) {
        if (std::get<0>(a) != std::get<0>(z)) return descending ? std::get<0>(a) > std::get<0>(z) : std::get<0>(a) < std::get<0>(z);
        return std::get<1>(a) < std::get<1>(z);
      });
      b.sort(descending);
      ASSERT_EQ(b.size(), ref.size());
      for (size_t i = 0; i < ref.size(); ++i) {
        ASSERT_EQ(std::string(b.key(i)), std::get<0>(ref[i])) << i;
        ASSERT_EQ(b.recs[i], std::get<1>(ref[i])) << i;
      }
    }
  }
}

}  // namespace

// Index files written page by page into the file are the very bytes the
// in-memory builders make, header patched in place included.
#include <gtest/gtest.h>

#include "engine/cdx.h"
#include "engine/fileio.h"
#include "engine/ntx.h"
#include "test_table_util.h"

using namespace dbf;

namespace {

// Keys are "K" plus i*7919 mod 100003, so they arrive out of order, with record numbers 1..n. The
// batch is sorted ascending, so both writers get the same ordered input.
ix::KeyBatch keysOf(size_t n, size_t keyLength) {
  ix::KeyBatch b;
  b.keyLength = keyLength;
  for (size_t i = 0; i < n; ++i) b.add("K" + std::to_string(i * 7919 % 100003), uint32_t(i + 1));
  b.sort(false);
  return b;
}

// For each size, from empty up to 70000 keys, the file written page by page and committed must
// equal, byte for byte, the string the in-memory builder returns. Odd sizes drop the FOR
// expression, so both header forms are covered.
TEST(IndexStream, FileWritersMatchTheInMemoryBuilders) {
  tabletest::TempDir dir;
  for (size_t n : {0, 1, 30, 5000, 70000}) {
    SCOPED_TRACE(n);
    const ix::KeyBatch keys = keysOf(n, 12);

    ntx::Header h;
    h.keyExpr = "NAME";
    h.forExpr = n % 2 ? "" : "ACTIVE";
    fileio::AtomicFile ntxOut(dir.file("a.ntx"));
    ntx::buildInto(h, keys, ntxOut);
    ntxOut.commit();
    EXPECT_EQ(tabletest::readAll(dir.file("a.ntx")), ntx::build(h, keys));

    cdx::TagBuild t1;
    t1.name = "NAME";
    t1.header.keyExpr = "NAME";
    t1.keys = &keys;
    // t2 shares t1's key batch pointer and differs only in its name and the descending flag.
    cdx::TagBuild t2 = t1;
    t2.name = "OTHER";
    t2.header.descending = true;
    fileio::AtomicFile cdxOut(dir.file("a.cdx"));
    cdx::writeCompound({t1, t2}, cdxOut);
    cdxOut.commit();
    EXPECT_EQ(tabletest::readAll(dir.file("a.cdx")), cdx::buildCompound({t1, t2}));
  }
}

}  // namespace

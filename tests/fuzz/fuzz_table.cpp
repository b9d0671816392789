// Opening, reading and editing a table from arbitrary bytes: header,
// descriptors, records and memo values. Input: LE32 length of the table
// part, the table file, then the memo file (written as both .dbt and .fpt).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/table.h"

namespace {

const std::string& workDir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/orv-fuzz-table-XXXXXX";
    const char* p = ::mkdtemp(tmpl);
    if (!p) std::abort();
    return std::string(p);
  }();
  return dir;
}

void put(const std::string& path, const uint8_t* data, size_t n) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (n) std::fwrite(data, 1, n, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  size_t dbfLen = size_t(data[0]) | (size_t(data[1]) << 8) | (size_t(data[2]) << 16) | (size_t(data[3]) << 24);
  data += 4;
  size -= 4;
  if (dbfLen > size) dbfLen = size;
  const std::string base = workDir() + "/t";
  put(base + ".dbf", data, dbfLen);
  put(base + ".dbt", data + dbfLen, size - dbfLen);
  put(base + ".fpt", data + dbfLen, size - dbfLen);
  try {
    dbf::OpenOptions o;
    o.readOnly = true;
    auto t = dbf::Table::open(base + ".dbf", o);
    const uint32_t n = t->recordCount() < 200 ? t->recordCount() : 200;
    for (uint32_t r = 1; r <= n; ++r) {
      t->goTo(r);
      for (size_t i = 0; i < t->fields().size(); ++i) {
        try {
          (void)t->getString(i);
          (void)t->getDouble(i);
          (void)t->getDate(i);
          (void)t->isNull(i);
          (void)t->isBlank(i);
        } catch (const dbf::EngineError&) {
        }
      }
    }
  } catch (const dbf::EngineError&) {
  }
  // A count that does not agree with the file, settled as the user may ask:
  // afterwards the header and the file agree, with the records kept or cut.
  try {
    auto t = dbf::Table::open(base + ".dbf", {std::nullopt, std::nullopt, true, false});
    const dbf::RecordCountCheck before = t->countCheck();
    if (!before.settled()) {
      const bool keep = (size & 2) != 0;
      t->settleRecordCount(keep);
      const uint64_t want = keep || before.countPastFile() ? before.wholeRecords : before.headerCount;
      if (want <= 0xFFFFFFFFull && t->recordCount() != want) std::abort();
      t->close();
      if (!dbf::Table::open(base + ".dbf")->countCheck().settled()) std::abort();
    }
  } catch (const dbf::EngineError&) {
  }
  // Writing into a damaged table and memo file: an edit, a memo value and an
  // append must fail with an error or succeed, never touch memory they do
  // not own.
  try {
    dbf::OpenOptions o;
    o.exclusive = (size & 1) != 0;
    auto t = dbf::Table::open(base + ".dbf", o);
    for (int pass = 0; pass < 2; ++pass) {
      try {
        if (pass == 0 && t->recordCount() > 0)
          t->goTo(t->recordCount());
        else
          t->appendBlank();
        for (size_t i = 0; i < t->fields().size(); ++i) {
          try {
            t->setString(i, "12");
          } catch (const dbf::EngineError&) {
          }
        }
        t->post();
      } catch (const dbf::EngineError&) {
        t->cancel();
      }
    }
    t->close();
  } catch (const dbf::EngineError&) {
  }
  return 0;
}

#pragma once
// The benchmark table shared by the engine's benchmarks: NAME C(20),
// AMOUNT N(10,2), BDATE D, ACTIVE L, CODE C(10), filled with repeatable
// pseudo-random values (names in code page 866).
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/table.h"

namespace orvbench {

inline dbf::FieldList benchFields() {
  auto f = [](const char* name, char type, uint32_t len, uint8_t dec) {
    dbf::FieldDef d;
    d.name = name;
    d.type = type;
    d.length = len;
    d.decimals = dec;
    return d;
  };
  return {f("NAME", 'C', 20, 0), f("AMOUNT", 'N', 10, 2), f("BDATE", 'D', 8, 0), f("ACTIVE", 'L', 1, 0),
          f("CODE", 'C', 10, 0)};
}

// Fills an open, empty table with `records` records through appendRecord.
inline void fillBenchTable(dbf::Table& t, uint32_t records) {
  // Surnames in code page 866: Иванов, Петров, Сидоров, Смирнов, Кузнецов.
  static const char* const kNames[] = {"\x88\xA2\xA0\xAD\xAE\xA2", "\x8F\xA5\xE2\xE0\xAE\xA2",
                                       "\x91\xA8\xA4\xAE\xE0\xAE\xA2", "\x91\xAC\xA8\xE0\xAD\xAE\xA2",
                                       "\x8A\xE3\xA7\xAD\xA5\xE6\xAE\xA2"};
  std::string rec = t.blankRecord();
  auto* buf = reinterpret_cast<uint8_t*>(rec.data());
  uint64_t x = 88172645463325252ull;
  const int32_t base = dbf::julianDay(1950, 1, 1);
  char text[32];
  for (uint32_t i = 0; i < records; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    int n = std::snprintf(text, sizeof text, "%s %u", kNames[x % 5], unsigned(i));
    t.putString(buf, 0, std::string_view(text, size_t(n)));
    int64_t cents = int64_t(x % 200000000ull) - 100000000;
    n = std::snprintf(text, sizeof text, "%lld.%02lld", (long long)(cents / 100), (long long)((cents < 0 ? -cents : cents) % 100));
    if (cents < 0 && cents > -100) {
      n = std::snprintf(text, sizeof text, "-0.%02lld", (long long)(-cents));
    }
    t.putString(buf, 1, std::string_view(text, size_t(n)));
    t.putDate(buf, 2, base + int32_t((x >> 20) % 25000));
    t.putBool(buf, 3, (x >> 40) & 1);
    n = std::snprintf(text, sizeof text, "C%07u", unsigned((x >> 24) % 10000000));
    t.putString(buf, 4, std::string_view(text, size_t(n)));
    t.appendRecord(buf);
  }
}

inline void makeBenchTable(const std::string& path, uint32_t records = 1000000,
                           dbf::TableKind kind = dbf::TableKind::CDX) {
  dbf::Table::create(path, kind, benchFields(), dbf::CharType::OEM, 0);
  dbf::OpenOptions o;
  o.exclusive = true;
  auto t = dbf::Table::open(path, o);
  fillBenchTable(*t, records);
  t->close();
}

// A benchmark table in the temporary folder, made once and reused while it
// has the right number of records.
inline std::string benchTablePath(uint32_t records = 1000000) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/orv_bench_" + std::to_string(records) + ".dbf";
  try {
    dbf::OpenOptions o;
    o.readOnly = true;
    if (dbf::Table::open(path, o)->recordCount() == records) return path;
  } catch (const dbf::EngineError&) {
  }
  makeBenchTable(path, records);
  return path;
}

}  // namespace orvbench

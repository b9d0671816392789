// Evaluating a compiled expression against records must not allocate once its
// scratch buffers have grown: filters run over millions of records.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "test_expr_support.h"

namespace {
// Counts every call to the replaced operator new. It is atomic so that counting stays exact if the
// library allocates from other threads.
std::atomic<long> gAllocs{0};
}

// Replaces global operator new for the whole test program. A request for zero bytes is passed to
// malloc as one byte, so a null result only ever means the memory ran out.
void* operator new(size_t n) {
  ++gAllocs;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Memory comes from malloc, so both forms of delete release it with free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

// Each filter and the key expression first run on three records so their scratch buffers reach
// full size. After that, 200 records must cause no allocation at all. hits > 0 shows the filter
// really matched something.
TEST(ExprAlloc, EvaluationAllocatesNothingAfterTheFirstRecord) {
  orvtest::MemTable t;
  t.field("NAME", 'C', 20).field("CITY", 'C', 15).field("SUM", 'N', 10, 2).field("D", 'D', 8).field("L", 'L', 1);
  for (int i = 0; i < 200; ++i)
    t.add({i % 3 ? "Иванов" : "Петров Пётр", i % 2 ? "Москва" : "Kiev", std::to_string(i * 37.25), "2003020" + std::to_string(i % 9 + 1),
           i % 2 ? "T" : "F"});
  const char* texts[] = {
      "'ов' $ NAME .OR. SUM > 500000",
      "UPPER(NAME) = 'ИВАНОВ'",
      "NAME = 'Иванов' .AND. SUM >= 100 .AND. L = .T.",
      "NAME='*ван*'.or.CITY<>'abc'",
      "D = ctod(\"01.02.2003\") .OR. YEAR(D) > 2000",
      "TRIM(NAME) + ' ' + ALLTRIM(CITY) == 'Иванов Москва'",
      "NAME + STR(SUM) > 'И'",
      "DTOS(D) + UPPER(LEFT(CITY, 3)) >= '2003'",
      "SUBSTR(NAME, 2, 3) $ NAME .OR. STR(SUM, 12, 2) = ' '",
      "PADL(ALLTRIM(STR(SUM)), 12, '0') >= '0' .AND. DTOC(D) <> ''",
  };
  dbf::KeyValue kv;
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    dbf::Expression e = t.compile(text);
    dbf::Expression key = t.compile("NAME + STR(SUM) + DTOS(D)");
    for (uint32_t r = 1; r <= 3; ++r) {  // let the buffers grow
      auto rec = t.rec(r);
      e.matches(rec);
      key.evalKey(rec, kv);
    }
    long before = gAllocs.load();
    int hits = 0;
    for (uint32_t r = 1; r <= 200; ++r) {
      auto rec = t.rec(r);
      hits += e.matches(rec);
      key.evalKey(rec, kv);
    }
    EXPECT_EQ(gAllocs.load() - before, 0);
    EXPECT_GT(hits, 0);
  }
}

}  // namespace

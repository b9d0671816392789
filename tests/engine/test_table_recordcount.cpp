// The header's record count weighed against the file: a table a stopped
// writer left behind opens with what it holds, says what was found, and is
// mended only when asked, never while another program may be appending.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "engine/dbf_io.h"
#include "engine/index.h"
#include "engine/ops.h"
#include "engine/recode.h"
#include "test_table_util.h"

using namespace tabletest;

namespace {

// Overwrites four bytes at off with v in little-endian order through the engine's own encoder, so
// a damaged image is built the same way the engine reads it; offset 4 holds the header's record
// count.
void setLe32(std::string& b, size_t off, uint32_t v) { dbf::io::putLe32(reinterpret_cast<uint8_t*>(&b[off]), v); }
// Reads back the little-endian value at off; the settling test uses it to check the count written
// at offset 4.
uint32_t le32(const std::string& b, size_t off) { return dbf::io::le32(reinterpret_cast<const uint8_t*>(&b[off])); }

// NAME C(10), N N(5): "rec1".."rec<n>" with N = i; header 32+2*32+1 = 97,
// record length 16.
constexpr size_t kHeader = 97, kRecord = 16;
// Builds a CDX-kind, OEM table whose record i holds "rec<i>" and i. For n = 5 the file is 97 + 5 *
// 16 + 1 = 178 bytes, which the first test asserts before damaging it.
std::string makeTable(const TempDir& dir, const std::string& name, int n) {
  const std::string path = dir.file(name);
  dbf::Table::create(path, dbf::TableKind::CDX, {field("NAME", 'C', 10), field("N", 'N', 5)}, dbf::CharType::OEM, 0);
  auto t = dbf::Table::open(path);
  for (int i = 1; i <= n; ++i) {
    t->appendBlank();
    t->setString(0, "rec" + std::to_string(i));
    t->setInt(1, i);
    t->post();
  }
  // The table is closed before the caller reads its bytes, so the image taken afterwards holds the
  // count and the end mark.
  t->close();
  return path;
}

// What an open should report for one damaged image: the count the table shows, the header's count,
// the whole records in the file, and how many bytes of a last, incomplete record follow them.
struct Found {
  uint32_t shown;
  uint32_t header;
  uint64_t whole;
  uint32_t partial;
};

// Five records written whole; the damage each writer's stop leaves.
struct Damage {
  const char* what;
  std::function<void(std::string&)> apply;
  Found found;
};

// Shared by three tests and built once. The rewrite test picks entries by position (0 and 4), so
// reordering the list changes what that test covers.
const std::vector<Damage>& damages() {
  // Worked case for "file cut inside the last record": removing the end byte and 6 more leaves 10
  // of record 5's 16 bytes, hence 4 shown, 5 in the header, 4 whole and 10 partial.
  static const std::vector<Damage> list = {
      // The count runs past the file: what is there is shown.
      {"count beyond the file", [](std::string& b) { setLe32(b, 4, 7); }, {5, 7, 5, 0}},
      {"huge count", [](std::string& b) { setLe32(b, 4, 0xFFFFFFFFu); }, {5, 0xFFFFFFFFu, 5, 0}},
      {"file cut inside the last record", [](std::string& b) { b.resize(b.size() - 1 - 6); }, {4, 5, 4, 10}},
      {"file cut after a whole record", [](std::string& b) { b.resize(b.size() - 1 - kRecord); }, {4, 5, 4, 0}},
      // Whole records past the count: not shown until someone decides.
      {"records past the count", [](std::string& b) { setLe32(b, 4, 3); }, {3, 3, 5, 0}},
      {"records past the count, the last cut short",
       [](std::string& b) {
         // The count drops to 3, then the cut leaves 4 whole records and 10 bytes of the fifth, so
         // one whole record lies past the count and is not shown.
         setLe32(b, 4, 3);
         b.resize(b.size() - 1 - 6);
       },
       {3, 3, 4, 10}},
  };
  return list;
}

}  // namespace

// Each damage is opened both shared and exclusive. The open reports the finding but settles
// nothing, shows only records that are whole and within the count, and leaves the file unchanged.
TEST(RecordCount, WhatTheOpenFindsAndShows) {
  TempDir dir;
  const std::string sound = readAll(makeTable(dir, "good.dbf", 5));
  ASSERT_EQ(sound.size(), kHeader + 5 * kRecord + 1);
  for (const Damage& d : damages()) {
    SCOPED_TRACE(d.what);
    // Each damage starts from a fresh copy of the sound image, so no damage adds to another.
    std::string bytes = sound;
    d.apply(bytes);
    const std::string path = dir.file("bad.dbf");
    writeAll(path, bytes);
    // Exclusive use is tried as well, because even an open that could mend the file must not do so
    // on its own.
    for (bool excl : {false, true}) {
      dbf::OpenOptions o;
      o.exclusive = excl;
      auto t = dbf::Table::open(path, o);
      const dbf::RecordCountCheck& c = t->countCheck();
      EXPECT_FALSE(c.settled());
      EXPECT_EQ(t->recordCount(), d.found.shown);
      EXPECT_EQ(c.headerCount, d.found.header);
      EXPECT_EQ(c.wholeRecords, d.found.whole);
      EXPECT_EQ(c.partialBytes, d.found.partial);
      // The last shown record must be the one at that position: with 3 shown, record 3 reads
      // "rec3".
      t->goTo(t->recordCount());
      EXPECT_EQ(t->getString(0), "rec" + std::to_string(d.found.shown));
      // One past the shown count is refused even where whole records lie beyond it (5 whole, 3
      // shown: going to record 4 throws).
      EXPECT_THROW(t->goTo(t->recordCount() + 1), dbf::EngineError);
    }
    // Checked after both opens, so neither the shared nor the exclusive open wrote anything.
    EXPECT_EQ(readAll(path), bytes) << "an open changes nothing";
  }
}

TEST(RecordCount, WhatIsNoLeftover) {
  TempDir dir;
  const std::string sound = readAll(makeTable(dir, "good.dbf", 5));
  // In the last case the cut leaves record 5 with 10 of its 16 bytes and the count is set to 4: no
  // whole record lies past the count, so nothing needs a decision.
  const std::pair<const char*, std::function<void(std::string&)>> cases[] = {
      {"sound", [](std::string&) {}},
      {"no end-of-file byte", [](std::string& b) { b.pop_back(); }},
      // A short count confirmed by the end-of-file byte: junk follows it.
      {"junk after the end mark", [](std::string& b) {
         setLe32(b, 4, 3);
         // Offset 97 + 3 * 16 = 145 is the first byte of record 4; an end mark there backs the
         // count of 3, and the bytes after it do not count as records.
         b[kHeader + 3 * kRecord] = '\x1A';
       }},
      // Half a record past the count: nothing there to keep.
      {"part of a record past the count", [](std::string& b) { b.resize(b.size() - 1 - 6); setLe32(b, 4, 4); }},
  };
  for (const auto& [what, apply] : cases) {
    std::string bytes = sound;
    apply(bytes);
    writeAll(dir.file("ok.dbf"), bytes);
    auto t = dbf::Table::open(dir.file("ok.dbf"));
    EXPECT_TRUE(t->countCheck().settled()) << what;
    // A settled check describes itself as an empty string, which callers can take as "nothing to
    // report".
    EXPECT_EQ(dbf::describeRecordCount(t->countCheck()), "") << what;
  }
}

TEST(RecordCount, TheFindingInTheUsersWords) {
  // The checks are built positionally; the texts show the four values are the header count, the
  // whole records, the partial bytes and the record length. The cases cover each plural form (1,
  // 21; 3; 1200, 11), the excess given as a difference (1251661 − 1000000 = 251661), a partial
  // tail, and a zero count.
  const std::pair<dbf::RecordCountCheck, const char*> cases[] = {
      {{1200, 1196, 1, 50}, "в заголовке 1200 записей, а в файле только 1196 целых записей и в конце неполная запись (1 байт из 50)"},
      {{3, 1, 0, 16}, "в заголовке 3 записи, а в файле только 1 целая запись"},
      {{21, 2, 3, 16}, "в заголовке 21 запись, а в файле только 2 целые записи и в конце неполная запись (3 байта из 16)"},
      {{1000000, 1251661, 0, 30}, "в заголовке 1000000 записей, а в файле за ними ещё 251661 целая запись"},
      {{11, 23, 12, 16}, "в заголовке 11 записей, а в файле за ними ещё 12 целых записей и в конце неполная запись (12 байт из 16)"},
      {{0, 289264, 0, 29}, "в заголовке 0 записей, а в файле 289264 целые записи"},
  };
  for (const auto& [check, text] : cases) EXPECT_EQ(dbf::describeRecordCount(check), text);
}

TEST(RecordCount, SettlingWritesTheCountCutsWhatGoesAndEndsTheFile) {
  TempDir dir;
  const std::string sound = readAll(makeTable(dir, "good.dbf", 5));
  for (const Damage& d : damages()) {
    // Worked cases: "records past the count" (header 3, 5 whole) settles to 5 when kept and 3 when
    // cut; "count beyond the file" (header 7, 5 whole) settles to 5 either way.
    for (bool keep : {true, false}) {
      SCOPED_TRACE(std::string(d.what) + (keep ? ", kept" : ", cut"));
      std::string bytes = sound;
      d.apply(bytes);
      const std::string path = dir.file("bad.dbf");
      writeAll(path, bytes);
      // A count past the file has nothing past it to cut: the whole records stay.
      const uint32_t n = keep || d.found.header > d.found.whole ? uint32_t(d.found.whole) : d.found.header;
      {
        // Settling is done in exclusive use; the next test shows a shared open is refused.
        auto t = dbf::Table::open(path, exclusive());
        t->settleRecordCount(keep);
        EXPECT_TRUE(t->countCheck().settled());
        EXPECT_EQ(t->recordCount(), n);
      }
      // Read after the table's scope ends, so the settled state is the one left on disk.
      const std::string after = readAll(path);
      // Any partial tail is gone and one end mark follows the last kept record: 97 + n * 16 + 1
      // bytes.
      ASSERT_EQ(after.size(), kHeader + n * kRecord + 1);
      EXPECT_EQ(le32(after, 4), n);
      EXPECT_EQ(after.back(), '\x1A');
      // The kept records are compared byte for byte with the damaged image: settling moves the
      // count and the end, not the data.
      EXPECT_EQ(after.substr(kHeader, n * kRecord), bytes.substr(kHeader, n * kRecord)) << "records kept as they were";
      // A later shared open finds nothing left to settle.
      auto t = dbf::Table::open(path);
      EXPECT_TRUE(t->countCheck().settled());
      EXPECT_EQ(t->recordCount(), n);
    }
  }
}

TEST(RecordCount, SettlingNeedsTheTableToItselfAndTheAppendLockFree) {
  TempDir dir;
  std::string bytes = readAll(makeTable(dir, "t.dbf", 5));
  // The header says 3 while the file holds 5 whole records, so there is a decision to refuse.
  setLe32(bytes, 4, 3);
  const std::string path = dir.file("t.dbf");
  writeAll(path, bytes);
  {
    // A default open is shared, and settling there is refused as a state error.
    auto shared = dbf::Table::open(path);
    try {
      shared->settleRecordCount(true);
      ADD_FAILURE() << "settled in shared use";
    } catch (const dbf::EngineError& e) {
      EXPECT_EQ(e.code(), dbf::ErrState) << e.what();
    }
  }
  // Another program in the middle of an append holds the append lock (the
  // header lock byte of the FoxPro scheme) without locking the whole file.
  int ready[2], done[2];
  // ready tells the parent whether the child took the lock; done keeps the child holding the lock
  // until the parent has tried to settle.
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t pid = ::fork();
  // The lock is taken in a separate process, so the table sees it as another program's.
  if (pid == 0) {
    const int fd = dbf::io::openFile(path, O_RDWR);
    // The child reports 'y' or 'n', so the parent stops at once if the lock could not be taken
    // instead of testing without it.
    const bool locked = dbf::io::rangeLock(fd, 0x40000000ull, 1, true, false);
    char c = locked ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(done[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  // Blocks until the child has the lock.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  {
    // The exclusive open itself succeeds while the append lock is held; only the settle is
    // refused.
    auto t = dbf::Table::open(path, exclusive());
    try {
      t->settleRecordCount(false);
      ADD_FAILURE() << "cut while another program appends";
    } catch (const dbf::EngineError& e) {
      // ErrLocked, not ErrState: the table was held exclusively, but the append lock was taken.
      EXPECT_EQ(e.code(), dbf::ErrLocked) << e.what();
    }
  }
  (void)!::write(done[1], "x", 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Closes every pipe end in the parent after the child has been reaped.
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
  // Neither refusal touched the file.
  EXPECT_EQ(readAll(path), bytes) << "nothing changed";
}

TEST(RecordCount, KeptRecordsMoveTheAutoincrementCounterPastThem) {
  TempDir dir;
  const std::string path = dir.file("v.dbf");
  // ID gets an autoincrement counter starting at 1 with step 1.
  dbf::FieldDef id = field("ID", 'I', 4, 0, 0x0C);
  id.autoIncNext = 1;
  id.autoIncStep = 1;
  dbf::Table::create(path, dbf::TableKind::VFP, {id, field("NAME", 'C', 10)}, dbf::CharType::ANSI, 0);
  {
    auto t = dbf::Table::open(path);
    // Five posts give IDs 1 to 5.
    for (int i = 0; i < 5; ++i) {
      t->appendBlank();
      t->setString(1, "r" + std::to_string(i));
      t->post();
    }
  }
  // As a run stopped before its count and counters were written leaves it.
  std::string bytes = readAll(path);
  // Only two records are counted, although five lie in the file.
  setLe32(bytes, 4, 2);
  // Byte 19 of the first descriptor (at offset 32) gets 3: the counter as it would stand after two
  // posts, below the IDs 3 to 5 that the kept records hold.
  setLe32(bytes, 32 + 19, 3);
  writeAll(path, bytes);
  {
    auto t = dbf::Table::open(path, exclusive());
    // Keeping counts all five records, so the new record is number 6; its ID is 6, not the stale
    // 3.
    t->settleRecordCount(true);
    t->appendBlank();
    t->setString(1, "new");
    t->post();
    t->goTo(6);
    EXPECT_EQ(t->getInt(0), 6) << "no value the kept records hold is given again";
  }
}

TEST(RecordCount, RewritesRefuseATableWhoseCountDoesNotAgree) {
  TempDir dir;
  const std::string sound = readAll(makeTable(dir, "t.dbf", 5));
  const std::string path = dir.file("t.dbf");
  // An identity byte map, so the recode would change no bytes; only the count check can stop it.
  dbf::ByteMap same{};
  for (int i = 0; i < 256; ++i) same[size_t(i)] = static_cast<unsigned char>(i);
  const std::pair<const char*, std::function<void()>> rewrites[] = {
      {"Упаковка", [&] { dbf::packTable(path); }},
      {"Перекодировка", [&] { dbf::recodeTable(path, same, dbf::CharType::ANSI); }},
  };
  // Damage 0 has a count of 7 over 5 records; damage 4 has a count of 3 under 5.
  for (int d : {0, 4}) {  // a count past the file, records past the count
    std::string bytes = sound;
    damages()[size_t(d)].apply(bytes);
    for (const auto& [what, run] : rewrites) {
      SCOPED_TRACE(std::string(what) + ", " + damages()[size_t(d)].what);
      // Rewritten before each run, so every operation starts from the same damaged image.
      writeAll(path, bytes);
      try {
        run();
        ADD_FAILURE() << "rewritten";
      } catch (const dbf::EngineError& e) {
        EXPECT_EQ(e.code(), dbf::ErrCorrupt) << e.what();
        // rfind at position 0 tests that the message begins with the operation's name.
        EXPECT_EQ(e.text().rfind(what, 0), 0u) << e.what();
        EXPECT_NE(e.text().find("в заголовке "), std::string::npos) << e.what();
      }
      // A refused rewrite leaves the file exactly as it was.
      EXPECT_EQ(readAll(path), bytes);
    }
  }
}

// A program killed in the middle of a long append leaves the records it
// wrote past the count, and its index keys of them: cut off, the index holds
// keys of records that are gone, and is rebuilt; kept, they are counted.
TEST(RecordCount, AnAppendKilledMidwayIsMendedEitherWay) {
  TempDir dir;
  const std::string path = dir.file("k.dbf");
  // Record length 1 + 8 + 250 = 259 bytes.
  dbf::Table::create(path, dbf::TableKind::CDX, {field("ID", 'N', 8), field("BODY", 'C', 250)}, dbf::CharType::OEM, 0);
  {
    auto t = dbf::Table::open(path);
    // The ID tag is built before the fork, so the child keeps its keys up to date while it
    // appends.
    dbf::IndexSet(*t).createCdxTag(dir.file("k.cdx"), "ID", "ID", "", false, false);
  }
  const pid_t pid = ::fork();
  // The child kills itself with SIGKILL after the loop, so nothing after the appends runs: no
  // count is written and the table is never closed; _exit is only reached if the signal fails.
  if (pid == 0) {
    auto t = dbf::Table::open(path);
    auto set = dbf::openStructuralIndex(*t);
    t->beginAppendRun();
    // Two batches and a half reach the file; the count is written only at the end.
    const std::string body(240, 'x');
    std::vector<uint8_t> rec(t->recordLength());
    for (int i = 1; i <= 40000; ++i) {
      // Each record starts from the blank image, gets ID i, and gets a 240-byte body in the
      // 250-byte field.
      std::memcpy(rec.data(), t->blankRecord().data(), rec.size());
      t->putInt(rec.data(), 0, i);
      t->putString(rec.data(), 1, body);
      t->appendRecord(rec.data());
    }
    ::raise(SIGKILL);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The child must have died by the signal, not by a normal exit.
  ASSERT_TRUE(WIFSIGNALED(status));
  // Both files are saved as the killed run left them, so the kept and the cut passes start from
  // the same state.
  const std::string killed = readAll(path), killedIndex = readAll(dir.file("k.cdx"));
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "cut");
    writeAll(path, killed);
    writeAll(dir.file("k.cdx"), killedIndex);
    auto t = dbf::Table::open(path, exclusive());
    const dbf::RecordCountCheck c = t->countCheck();
    // The killed run left whole records past a header count of 0.
    ASSERT_GT(c.recordsPastCount(), 0u);
    EXPECT_EQ(c.headerCount, 0u);
    t->settleRecordCount(keep);
    // Keeping counts every whole record; cutting leaves none.
    EXPECT_EQ(t->recordCount(), keep ? uint32_t(c.wholeRecords) : 0u);
    auto set = dbf::openStructuralIndex(*t);
    ASSERT_TRUE(set);
    // After a cut, the index still holds keys for records that are gone, so verify reports a
    // problem.
    if (!keep) {
      EXPECT_NE(set->verify(), "") << "keys of records that are gone";
    }
    // Rebuilding from the settled table leaves one key per record in either case.
    set->reindex();
    EXPECT_EQ(set->verify(), "");
    EXPECT_EQ(set->findTag("ID")->keyCount(), t->recordCount());
    if (keep) {
      t->goTo(t->recordCount());
      // IDs were appended as 1, 2, 3 and so on, so the last kept record's ID equals its record
      // number.
      EXPECT_EQ(t->getInt(0), int64_t(t->recordCount()));
    }
  }
}

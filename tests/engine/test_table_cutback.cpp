// Taking back the records appended after a given count: the file, its header,
// the memo file and the indexes stay consistent, in exclusive and shared use,
// and a failing disk leaves the table as it was.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/error.h"
#include "engine/fileio.h"
#include "engine/index.h"
#include "engine/ops.h"
#include "engine/table.h"
#include "test_table_util.h"
#include "tests/disk_limit.h"

using namespace dbf;
using namespace tabletest;

namespace {

struct HookGuard {
  ~HookGuard() { fileio::setFailureHook({}); }
};

std::string makeTable(const TempDir& dir, TableKind kind, int records) {
  const std::string path = dir.file("t.dbf");
  createTableFromText(path, kind, "NAME,CHARACTER,10,0;N,NUMERIC,6,0;NOTES,MEMO,10,0", CharType::OEM);
  auto t = Table::open(path, exclusive());
  for (int i = 1; i <= records; ++i) {
    std::string b = t->blankRecord();
    auto* p = reinterpret_cast<uint8_t*>(b.data());
    t->putString(p, 0, "R" + std::to_string(i));
    t->putInt(p, 1, i);
    t->putMemo(p, 2, "memo " + std::to_string(i));
    t->appendRecord(p);
  }
  t->close();
  return path;
}

void appendSome(Table& t, int from, int n) {
  for (int i = from; i < from + n; ++i) {
    std::string b = t.blankRecord();
    auto* p = reinterpret_cast<uint8_t*>(b.data());
    t.putString(p, 0, "NEW" + std::to_string(i));
    t.putInt(p, 1, i);
    t.putMemo(p, 2, std::string(700, 'x'));
    t.appendRecord(p);
  }
}

// Size of the data area the header announces, with the end-of-file byte.
uint64_t expectedSize(const Table& t, uint32_t n) {
  return uint64_t(t.header().headerLength) + uint64_t(n) * t.recordLength() + 1;
}

}  // namespace

TEST(TableCutBack, RemovesAppendedRecordsInEveryMode) {
  struct Case {
    const char* name;
    TableKind kind;
    bool exclusive;
    bool flushBefore;  // appended records already on the disk, not only buffered
  };
  const Case cases[] = {
      {"cdx exclusive buffered", TableKind::CDX, true, false},
      {"cdx exclusive flushed", TableKind::CDX, true, true},
      {"ntx exclusive flushed", TableKind::NTX, true, true},
      {"vfp shared", TableKind::VFP, false, false},
      {"ntx shared", TableKind::NTX, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = makeTable(dir, c.kind, 5);
    OpenOptions o;
    o.exclusive = c.exclusive;
    {
      auto t = Table::open(path, o);
      appendSome(*t, 100, 40);
      if (c.flushBefore) t->flush();
      ASSERT_EQ(t->recordCount(), 45u);
      t->goTo(30);
      t->cutBack(5);
      EXPECT_EQ(t->recordCount(), 5u);
      EXPECT_EQ(t->recordNumber(), 0u);  // the current record was one of the removed
      EXPECT_THROW(t->goTo(6), EngineError);
      t->goTo(5);
      EXPECT_EQ(t->getString(0), "R5");
      EXPECT_EQ(t->getMemo(2), "memo 5");
      // The table goes on normally after it.
      appendSome(*t, 200, 1);
      t->goTo(6);
      EXPECT_EQ(t->getString(0), "NEW200");
      EXPECT_EQ(t->getMemo(2), std::string(700, 'x'));
      t->cutBack(5);
      t->close();
    }
    auto t = Table::open(path);
    EXPECT_EQ(t->recordCount(), 5u);
    EXPECT_EQ(fileio::readFile(path).size(), expectedSize(*t, 5));
    EXPECT_EQ(fileio::readFile(path).back(), '\x1A');
    for (uint32_t r = 1; r <= 5; ++r) {
      t->goTo(r);
      EXPECT_EQ(t->getString(0), "R" + std::to_string(r));
      EXPECT_EQ(t->getMemo(2), "memo " + std::to_string(r));
    }
  }
}

TEST(TableCutBack, BoundsAndNoChange) {
  TempDir dir;
  const std::string path = makeTable(dir, TableKind::CDX, 3);
  const std::string before = fileio::readFile(path);
  auto t = Table::open(path, exclusive());
  EXPECT_THROW(t->cutBack(4), EngineError);
  t->cutBack(3);
  t->close();
  EXPECT_EQ(fileio::readFile(path), before);

  auto ro = Table::open(path, [] { OpenOptions o; o.readOnly = true; return o; }());
  EXPECT_THROW(ro->cutBack(0), EngineError);
}

TEST(TableCutBack, IndexesLoseTheRemovedKeys) {
  TempDir dir;
  const std::string path = makeTable(dir, TableKind::CDX, 4);
  auto t = Table::open(path, exclusive());
  IndexSet ix(*t);
  ix.createCdxTag(dir.file("t.cdx"), "NAME", "NAME", "", false, false);
  appendSome(*t, 1, 20);
  ASSERT_EQ(ix.verify(), "");
  t->cutBack(4);
  EXPECT_EQ(ix.verify(), "");
  IndexTag* tag = ix.setOrder("NAME");
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->seekText("NEW1", false), 0u);
  EXPECT_EQ(tag->seekText("R3", false), 3u);
}

TEST(TableCutBack, SharedRefusesWhenAnotherProgramAppendedAfter) {
  TempDir dir;
  const std::string path = makeTable(dir, TableKind::CDX, 2);
  auto mine = Table::open(path);
  appendSome(*mine, 1, 3);
  auto other = Table::open(path);
  appendSome(*other, 50, 1);
  EXPECT_THROW(mine->cutBack(2), EngineError);
  other->close();
  mine->close();
  auto t = Table::open(path);
  EXPECT_EQ(t->recordCount(), 6u);
}

TEST(TableCutBack, FailingDiskKeepsEveryRecord) {
  // Stop at the first and at the second write of the cut: the table keeps
  // all its records, on the disk and in the open object.
  for (int failAt : {1, 2}) {
    SCOPED_TRACE(failAt);
    TempDir dir;
    const std::string path = makeTable(dir, TableKind::CDX, 2);
    {
      auto t = Table::open(path, exclusive());
      appendSome(*t, 1, 10);
      t->flush();
      HookGuard guard;
      int writes = 0;
      fileio::setFailureHook([&](fileio::IoOp op) {
        if (op == fileio::IoOp::Write && ++writes == failAt) throw EngineError(ErrIo, "диск");
      });
      EXPECT_THROW(t->cutBack(2), EngineError);
      fileio::setFailureHook({});
      EXPECT_EQ(t->recordCount(), 12u);
      t->goTo(12);
      EXPECT_EQ(t->getString(0), "NEW10");
      t->close();
    }
    auto t = Table::open(path);
    EXPECT_EQ(t->recordCount(), 12u);
    t->goTo(12);
    EXPECT_EQ(t->getString(0), "NEW10");
  }
}

TEST(TableCutBack, AFullDiskTakesBackRecordsAlreadyWrittenWithTheirKeys) {
  // The records and their keys are in the files; the disk is full before
  // the cut: it needs no new space, so it is made whole, and no index is
  // left with a key of a record that is gone.
  for (TableKind kind : {TableKind::CDX, TableKind::NTX}) {
    for (bool noReserve : {false, true}) {
      SCOPED_TRACE(std::string(kind == TableKind::CDX ? "cdx" : "ntx") + (noReserve ? ", no reserve" : ""));
      TempDir dir;
      const std::string path = makeTable(dir, kind, 30);
      auto t = Table::open(path, exclusive());
      IndexSet ix(*t);
      if (kind == TableKind::CDX) {
        ix.createCdxTag(dir.file("t.cdx"), "NAME", "NAME", "N > 10", false, false);
        ix.createCdxTag(dir.file("t.cdx"), "N", "N", "", false, true);
      } else {
        ix.createNtx(dir.file("name.ntx"), "NAME", "", false, false);
        ix.createNtx(dir.file("n.ntx"), "N", "", false, true);
      }
      appendSome(*t, 1, 400);
      t->flush();
      const orvtest::DiskGuard off;
      fileio::setFullDisk(0, noReserve);
      t->cutBack(30);
      fileio::setFullDisk(-1, false);
      EXPECT_EQ(t->recordCount(), 30u);
      EXPECT_EQ(ix.verify(), "");
      for (const TagRef& r : ix.tags()) EXPECT_EQ(r.tag->keyCount(), r.tag->info().condition.empty() ? 30u : 20u);
      t->close();
      EXPECT_EQ(fileio::readFile(path).size(), expectedSize(*Table::open(path), 30));
      EXPECT_LE(heldPastEnd(path), 0);
    }
  }
}

TEST(TableCutBack, ARunTakenBackGivesBackItsMemoSpaceButNeverAValueInUse) {
  for (bool exclusiveUse : {true, false}) {
    for (bool editInBetween : {false, true}) {
      SCOPED_TRACE(std::string(exclusiveUse ? "exclusive" : "shared") + (editInBetween ? ", an edit in between" : ""));
      TempDir dir;
      const std::string path = makeTable(dir, TableKind::CDX, 5);
      const std::string memo = dir.file("t.fpt");
      const uint64_t before = fileio::readFile(memo).size();
      OpenOptions o;
      o.exclusive = exclusiveUse;
      auto t = Table::open(path, o);
      ASSERT_TRUE(t->beginAppendRun());
      appendSome(*t, 1, 30);
      t->flush();  // some of the run in the files, some buffered
      appendSome(*t, 31, 30);
      if (editInBetween) {
        t->goTo(2);
        t->setMemo(2, "changed while the run went on");
        t->post();
      }
      t->cutBack(5);
      t->endAppendRun();
      t->close();
      auto back = Table::open(path);
      EXPECT_EQ(back->recordCount(), 5u);
      back->goTo(2);
      EXPECT_EQ(back->getMemo(2), editInBetween ? "changed while the run went on" : "memo 2");
      back->goTo(5);
      EXPECT_EQ(back->getMemo(2), "memo 5");
      const uint64_t after = fileio::readFile(memo).size();
      if (!editInBetween) {
        EXPECT_EQ(after, before);
      } else {
        EXPECT_GT(after, before);
      }
    }
  }
}

// Records posted one by one in shared use go to the file at once: they are
// the table's, and a take-back after them (of nothing, or of a run started
// later) leaves their memo values where they are.
TEST(TableCutBack, RecordsPostedInSharedUseKeepTheirMemoValues) {
  for (bool runAfter : {false, true}) {
    SCOPED_TRACE(runAfter ? "a run taken back after them" : "nothing taken back");
    TempDir dir;
    const std::string path = makeTable(dir, TableKind::CDX, 2);
    {
      auto t = Table::open(path);
      for (int i = 3; i <= 4; ++i) {
        t->appendBlank();
        t->setString(0, "P" + std::to_string(i));
        t->setMemo(2, "posted " + std::to_string(i));
        t->post();
      }
      if (runAfter) {
        ASSERT_TRUE(t->beginAppendRun());
        appendSome(*t, 1, 3);
        t->cutBack(4);
        t->endAppendRun();
      } else {
        t->cutBack(4);
      }
      t->close();
    }
    auto back = Table::open(path);
    ASSERT_EQ(back->recordCount(), 4u);
    for (uint32_t r = 3; r <= 4; ++r) {
      back->goTo(r);
      EXPECT_EQ(back->getMemo(2), "posted " + std::to_string(r));
    }
  }
}

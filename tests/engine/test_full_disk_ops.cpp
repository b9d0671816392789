// Every whole-table write meets a full disk at each of its writes in turn,
// with space set aside ahead and without (a share that refuses fallocate).
// Whatever write fails: a rewrite (pack, zap, recode, restructure, Save As,
// an index build) leaves the table, its memo and every index file byte for
// byte as they were, or has done all of it; a record loop (constant,
// numbering, replace) leaves a prefix of the records changed with every index
// in step. Every tag walks with one key for each record its condition takes,
// the error names the full disk, and no temporary file stays behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/fieldlist.h"
#include "engine/fileio.h"
#include "engine/index.h"
#include "engine/ops.h"
#include "engine/recode.h"
#include "engine/table.h"
#include "tests/engine/full_disk_table.h"
#include "tests/engine/test_table_util.h"

namespace fs = std::filesystem;
using namespace dbf;
using tabletest::field;
using namespace fulldisk;

namespace {

// Failures recorded so far in this test: a case stops at its first failing
// write, and the next case still runs.
int failuresSoFar() {
  return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

// A fresh copy of the model folder as root/name.
std::string freshCopy(const tabletest::TempDir& root, const std::string& model, const char* name) {
  const std::string dir = root.file(name);
  fs::remove_all(dir);
  fs::copy(model, dir);
  return dir;
}

// A command made to meet the full disk at each of its writes in turn. It
// runs first without a failure on a copy of the model (`whole`, which notes
// what "all done" is), counting its writes; then, on a fresh copy each
// time, with the disk full after 0, 1, 2... of them (`failing` runs it and
// looks at what it left), until one case fails. With `runs`, only that many
// of the counts, spread evenly: a long run fails at the first write after
// each that makes a file longer.
void everyWrite(const tabletest::TempDir& root, const std::string& model, bool noReserve,
                const std::function<void(const std::string& dir)>& whole,
                const std::function<void(const std::string& dir)>& failing, long runs = 0) {
  DiskGuard guard;
  const std::string ref = freshCopy(root, model, "ref");
  fileio::setFullDisk(1 << 30, noReserve);
  whole(ref);
  const long writes = fileio::writesSeen();
  fileio::setFullDisk(-1, false);
  ASSERT_GT(writes, 0);
  const int failures = failuresSoFar();
  const long step = runs > 0 ? std::max(1L, writes / runs) : 1;
  for (long n = 0; n <= writes && failuresSoFar() == failures; n += step) {
    SCOPED_TRACE("the disk full after " + std::to_string(n) + " of " + std::to_string(writes) + " writes");
    const std::string dir = freshCopy(root, model, "run");
    fileio::setFullDisk(n, noReserve);
    failing(dir);
    fileio::setFullDisk(-1, false);
  }
}

ByteMap recodeMap() {
  ByteMap m{};
  for (int i = 0; i < 256; ++i) m[size_t(i)] = uint8_t(i);
  for (int i = 0x80; i <= 0xAF; ++i) m[size_t(i)] = uint8_t(i + 0x40);  // 866 А..п to 1251
  for (int i = 0xE0; i <= 0xEF; ++i) m[size_t(i)] = uint8_t(i + 0x10);  // 866 р..я to 1251
  return m;
}

OpenOptions optionsOf(TableKind kind, bool exclusive, bool readOnly = false) {
  return {kind, CharType::OEM, exclusive, readOnly};
}

// ---- whole-table rewrites --------------------------------------------------

struct Rewrite {
  const char* name;
  // Writes the table at folder/t.dbf anew (or, for Save As, folder/copy.dbf).
  std::function<void(const std::string& folder, TableKind kind)> run;
};

const std::vector<Rewrite>& rewrites() {
  static const std::vector<Rewrite> all = {
      {"pack",
       [](const std::string& f, TableKind k) { packTable(f + "/t.dbf", optionsOf(k, true), indexFilesOf(f, k)); }},
      {"zap", [](const std::string& f, TableKind k) { zapTable(f + "/t.dbf", optionsOf(k, true), indexFilesOf(f, k)); }},
      {"recode",
       [](const std::string& f, TableKind k) {
         recodeTable(f + "/t.dbf", recodeMap(), CharType::ANSI, optionsOf(k, true), indexFilesOf(f, k));
       }},
      {"restructure",
       [](const std::string& f, TableKind k) {
         restructureTable(f + "/t.dbf", "", "", "AMOUNT,AMOUNT,NUMERIC,12,2", optionsOf(k, true), indexFilesOf(f, k));
       }},
      {"structure check",
       [](const std::string& f, TableKind k) {
         // What the structure dialog asks before it changes anything: the
         // conversion run into a folder thrown away after.
         FinalField amount{"AMOUNT", {}};
         amount.entry.name = "AMOUNT";
         amount.entry.keyword = "NUMERIC";
         amount.entry.length = 12;
         amount.entry.decimals = 2;
         const FinalField keep[] = {{"NAME", {}}, amount, {"BDATE", {}}, {"ACTIVE", {}}, {"NOTES", {}}};
         checkRestructure(f + "/t.dbf", {std::begin(keep), std::end(keep)}, optionsOf(k, false, true), indexFilesOf(f, k));
       }},
      {"save as",
       [](const std::string& f, TableKind k) {
         auto t = Table::open(f + "/t.dbf", optionsOf(k, false, true));
         saveAs(*t, f + "/copy.dbf");
       }},
      {"index build",
       [](const std::string& f, TableKind k) {
         auto t = Table::open(f + "/t.dbf", optionsOf(k, true));
         std::unique_ptr<IndexSet> set = openIndexes(*t, f);
         if (k == TableKind::NTX) {
           set->createNtx(f + "/uname.ntx", "UPPER(NAME)", "", false, false);
         } else {
           set->createCdxTag(f + "/t.cdx", "UNAME", "UPPER(NAME)", "", false, false);
         }
       }},
  };
  return all;
}

// The folder's files once the rewrite has gone through without a failure.
struct Done {
  std::vector<std::string> files;
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> tags;
};

TEST(FullDisk, EveryRewriteLeavesAllFilesAsTheyWereOrAllDone) {
  tabletest::TempDir root;
  for (TableKind kind : {TableKind::CDX, TableKind::NTX}) {
    const std::string model = root.file(std::string("model_") + kindName(kind));
    fs::create_directories(model);
    buildTable(model, kind);
    const auto before = snapshot(model);
    const std::vector<std::string> tagsBefore = walkTags(model, kind);
    ASSERT_EQ(tagsBefore.size(), 2u);
    for (const Rewrite& op : rewrites()) {
      for (bool noReserve : {false, true}) {
        SCOPED_TRACE(std::string(op.name) + ", " + kindName(kind) + (noReserve ? ", no fallocate" : ""));
        Done done;
        everyWrite(
            root, model, noReserve,
            [&](const std::string& ref) {
              ASSERT_NO_THROW(op.run(ref, kind));
              done = {namesOf(snapshot(ref)), dump(ref + "/t.dbf", kind), walkTags(ref, kind)};
              if (std::string(op.name) == "restructure") {
                EXPECT_EQ(done.tags, tagsBefore) << "a restructure that keeps every key keeps every tag";
              }
            },
            [&](const std::string& dir) {
              bool failed = false;
              try {
                op.run(dir, kind);
              } catch (const AfterCommitError& e) {
                ADD_FAILURE() << "half done: " << e.text();
              } catch (const EngineError& e) {
                failed = true;
                EXPECT_NE(e.text().find("нет места на диске"), std::string::npos) << e.text();
                EXPECT_EQ(e.text().find("/."), std::string::npos) << "a temporary file is named: " << e.text();
              }
              if (failed) {
                EXPECT_EQ(differences(snapshot(dir), before), "");
                EXPECT_EQ(walkTags(dir, kind), tagsBefore);
              } else {
                EXPECT_EQ(namesOf(snapshot(dir)), done.files);
                EXPECT_EQ(dump(dir + "/t.dbf", kind), done.records);
                EXPECT_EQ(walkTags(dir, kind), done.tags);
              }
            });
      }
    }
  }
}

// ---- record loops -----------------------------------------------------------

struct Loop {
  const char* name;
  // Sets the field of the current record (its record number given); false
  // when the record keeps its value and is not written.
  std::function<bool(Table&, uint32_t recno)> put;
};

const std::vector<Loop>& loops() {
  static const std::vector<Loop> all = {
      {"constant into AMOUNT",
       [](Table& t, uint32_t) {
         t.setString(1, "123.45");
         return true;
       }},
      {"numbering of AMOUNT",
       [](Table& t, uint32_t recno) {
         t.setInt(1, 1000 - int64_t(recno));
         return true;
       }},
      {"replace in NAME",
       [](Table& t, uint32_t) {
         // "ов" becomes "овская": keys grow and move.
         ByteString name = t.getString(0);
         const size_t at = name.find("\xAE\xA2");
         if (at == ByteString::npos) return false;
         name.replace(at, 2, "\xAE\xA2\xE1\xAA\xA0\xEF");
         t.setString(0, name);
         return true;
       }},
      {"constant into NOTES",
       [](Table& t, uint32_t) {
         t.setMemo(4, std::string(300, 'k'));
         return true;
       }},
  };
  return all;
}

struct LoopRun {
  uint32_t failedAt = 0;  // the record the run stopped at, 0 when it went through
  uint32_t changed = 0;
  std::string error;
};

// The run as the editor makes it: shared use under one lock over all the
// records, each record set and posted; a failure cancels that record and
// ends the run.
LoopRun runLoop(const std::string& path, TableKind kind, const Loop& loop) {
  LoopRun out;
  auto t = Table::open(path, optionsOf(kind, false));
  std::unique_ptr<IndexSet> set = openIndexes(*t, fs::path(path).parent_path().string());
  t->beginBulkWrite();
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    try {
      t->goTo(r);
      if (loop.put(*t, r)) {
        t->post();
        ++out.changed;
      }
    } catch (const EngineError& e) {
      t->cancel();
      out.failedAt = r;
      out.error = e.text();
      break;
    }
  }
  t->endBulkWrite();
  // The open table and its indexes agree before anything is read back.
  EXPECT_EQ(set->verify(), "");
  set.reset();
  t->close();
  return out;
}

TEST(FullDisk, EveryRecordLoopLeavesAPrefixChangedAndTheIndexesInStep) {
  tabletest::TempDir root;
  for (TableKind kind : {TableKind::CDX, TableKind::NTX}) {
    const std::string model = root.file(std::string("model_") + kindName(kind));
    fs::create_directories(model);
    // Enough records that changed keys split index pages: the loops meet the
    // full disk in the index files as well as in the memo file.
    buildTable(model, kind, 300);
    const auto files = namesOf(snapshot(model));
    const auto records = dump(model + "/t.dbf", kind);
    const std::vector<std::string> tags = walkTags(model, kind);
    for (const Loop& loop : loops()) {
      for (bool noReserve : {false, true}) {
        SCOPED_TRACE(std::string(loop.name) + ", " + kindName(kind) + (noReserve ? ", no fallocate" : ""));
        std::vector<std::vector<std::string>> changed;
        int failedRuns = 0;
        everyWrite(
            root, model, noReserve,
            [&](const std::string& ref) {
              const LoopRun whole = runLoop(ref + "/t.dbf", kind, loop);
              ASSERT_EQ(whole.failedAt, 0u) << whole.error;
              changed = dump(ref + "/t.dbf", kind);
            },
            [&](const std::string& dir) {
              const LoopRun run = runLoop(dir + "/t.dbf", kind, loop);
              if (run.failedAt) {
                ++failedRuns;
                EXPECT_NE(run.error.find("нет места на диске"), std::string::npos) << run.error;
              }
              // The records before the failing one carry the new value, that one
              // and those after it the old one; the count is of the records written.
              const auto now = dump(dir + "/t.dbf", kind);
              ASSERT_EQ(now.size(), records.size());
              const uint32_t stop = run.failedAt ? run.failedAt : uint32_t(records.size() + 1);
              uint32_t written = 0;
              for (uint32_t r = 1; r <= now.size(); ++r) {
                const auto& want = r < stop ? changed[r - 1] : records[r - 1];
                EXPECT_EQ(now[r - 1], want) << "record " << r;
                if (r < stop && changed[r - 1] != records[r - 1]) ++written;
              }
              EXPECT_EQ(run.changed, written);
              EXPECT_EQ(walkTags(dir, kind), tags);
              EXPECT_EQ(namesOf(snapshot(dir)), files);
            }, 30);
        EXPECT_GT(failedRuns, 0) << "the disk never stopped the run";
      }
    }
  }
}

// An index file that does not even open (damaged, or written by a program
// we do not know) cannot be rebuilt on the new records: once the table is
// written anew it leaves its name, with a warning that says where it went,
// and a table whose structural index it was no longer claims one.
TEST(RewriteIndexes, AnIndexThatDoesNotOpenLeavesItsNameWithTheOldKeys) {
  tabletest::TempDir root;
  for (TableKind kind : {TableKind::CDX, TableKind::NTX}) {
    for (const Rewrite& op : rewrites()) {
      const std::string name = op.name;
      if (name == "save as" || name == "index build" || name == "structure check") continue;
      SCOPED_TRACE(name + ", " + kindName(kind));
      const std::string dir = root.file("damaged");
      fs::remove_all(dir);
      fs::create_directories(dir);
      buildTable(dir, kind);
      const std::string damaged = dir + (kind == TableKind::NTX ? "/name.ntx" : "/t.cdx");
      tabletest::writeAll(damaged, std::string(4096, '\x7f'));
      try {
        op.run(dir, kind);
        ADD_FAILURE() << "no warning";
      } catch (const AfterCommitError& e) {
        EXPECT_NE(e.text().find("«" + damaged + "»"), std::string::npos) << e.text();
        EXPECT_NE(e.text().find("«" + droppedIndexPath(damaged) + "»"), std::string::npos) << e.text();
      }
      EXPECT_FALSE(fs::exists(damaged));
      EXPECT_TRUE(fs::exists(droppedIndexPath(damaged)));
      auto t = Table::open(dir + "/t.dbf", optionsOf(kind, false, true));
      EXPECT_EQ(t->header().flags & 0x01, 0);
      t->close();
      // What is left walks with the records.
      const std::vector<std::string> tags = walkTags(dir, kind);
      EXPECT_EQ(tags, kind == TableKind::NTX ? std::vector<std::string>{"AMT"} : std::vector<std::string>{});
    }
  }
}

}  // namespace

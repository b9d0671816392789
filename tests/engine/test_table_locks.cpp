// Shared and exclusive opens between two processes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_table_util.h"

using namespace tabletest;

namespace {

enum ChildResult { Opened = 0, Locked = 1, OtherError = 2, WrongText = 3 };

// A table of one field A C(4) holding "one", "two" and "tre".
std::string threeRecords(const std::string& path, dbf::TableKind kind, dbf::CharType ct) {
  dbf::Table::create(path, kind, {field("A", 'C', 4)}, ct, 0);
  auto t = dbf::Table::open(path, {});
  for (const char* v : {"one", "two", "tre"}) {
    t->appendBlank();
    t->setString(0, v);
    t->post();
  }
  return path;
}

// Runs an open in a child process; its exit code tells what happened.
int openInChild(const std::string& path, bool excl) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int rc = Opened;
    try {
      dbf::OpenOptions o;
      o.exclusive = excl;
      auto t = dbf::Table::open(path, o);
      t->close();
    } catch (const dbf::EngineError& e) {
      rc = e.code() == dbf::ErrLocked ? Locked : OtherError;
      if (rc == Locked && excl && e.text() != "Не могу получить монопольный доступ к БД...") rc = WrongText;
    } catch (...) {
      rc = OtherError;
    }
    ::_exit(rc);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TableLocks, ExclusiveAndSharedBetweenProcesses) {
  TempDir dir;
  std::string path = dir.file("l.dbf");
  dbf::Table::create(path, dbf::TableKind::CDX, {field("A", 'C', 4)}, dbf::CharType::OEM, 0);
  struct Case {
    bool parentExclusive;
    bool childExclusive;
    int expected;
  };
  const Case cases[] = {
      {false, false, Opened},
      {false, true, Locked},
      {true, false, Locked},
      {true, true, Locked},
  };
  for (const Case& c : cases) {
    dbf::OpenOptions o;
    o.exclusive = c.parentExclusive;
    auto t = dbf::Table::open(path, o);
    EXPECT_EQ(openInChild(path, c.childExclusive), c.expected)
        << "parent " << c.parentExclusive << " child " << c.childExclusive;
    t->close();
    EXPECT_EQ(openInChild(path, true), Opened) << "after close";
  }
}

TEST(TableLocks, ExclusiveReopenInTheSameProcessNeedsTheSharedOpenClosed) {
  TempDir dir;
  std::string path = dir.file("l.dbf");
  dbf::Table::create(path, dbf::TableKind::CDX, {field("A", 'C', 4)}, dbf::CharType::OEM, 0);
  auto shared = dbf::Table::open(path);
  EXPECT_THROW(dbf::Table::open(path, exclusive()), dbf::EngineError);
  shared->close();
  EXPECT_NO_THROW(dbf::Table::open(path, exclusive()));
}

TEST(TableLocks, AppendsFromTwoProcessesKeepEveryRecord) {
  TempDir dir;
  std::string path = dir.file("a.dbf");
  dbf::Table::create(path, dbf::TableKind::NTX, {field("WHO", 'C', 1), field("N", 'N', 6), field("NOTE", 'M')}, dbf::CharType::OEM, 0);
  const int perProcess = 300;
  auto work = [&](const char* who) {
    auto t = dbf::Table::open(path);
    for (int i = 0; i < perProcess; ++i) {
      t->appendBlank();
      t->setString(0, who);
      t->setInt(1, i);
      t->setMemo(2, std::string(who) + std::to_string(i) + std::string(size_t(i % 7) * 300, '.'));
      t->post();
    }
  };
  pid_t pid = ::fork();
  if (pid == 0) {
    int rc = 0;
    try {
      work("c");
    } catch (...) {
      rc = 1;
    }
    ::_exit(rc);
  }
  work("p");
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  auto t = dbf::Table::open(path);
  ASSERT_EQ(t->recordCount(), uint32_t(2 * perProcess));
  int nextP = 0, nextC = 0;
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    t->goTo(r);
    int& next = t->getString(0) == "p" ? nextP : nextC;
    EXPECT_EQ(t->getInt(1), next) << "record " << r;
    EXPECT_EQ(t->getMemo(2), t->getString(0) + std::to_string(next) + std::string(size_t(next % 7) * 300, '.'))
        << "record " << r;
    ++next;
  }
  EXPECT_EQ(nextP, perProcess);
  EXPECT_EQ(nextC, perProcess);
}

}  // namespace

// A bulk write locks every record at once: another program's record write is
// refused while it holds, goes through after; the writes under it land, and
// what another program wrote before the lock is not overwritten from a stale
// cache.
TEST(TableLocks, BulkWriteLocksEveryRecordAndStartsFromTheFile) {
  TempDir dir;
  std::string path = dir.file("b.dbf");
  dbf::Table::create(path, dbf::TableKind::CDX, {field("A", 'C', 4), field("B", 'C', 4)}, dbf::CharType::ANSI, 0);
  {
    auto t = dbf::Table::open(path, {});
    for (const char* v : {"one", "two", "tre", "for"}) {
      t->appendBlank();
      t->setString(0, v);
      t->setString(1, v);
      t->post();
    }
  }
  auto ours = dbf::Table::open(path, {});
  auto other = dbf::Table::open(path, {});  // another open file: its locks conflict with ours
  ours->goTo(2);                            // record 2 now sits in our cache
  other->goTo(2);
  other->setString(1, "OTH");
  other->post();

  ASSERT_TRUE(ours->beginBulkWrite());
  EXPECT_TRUE(ours->inBulkWrite());
  for (uint32_t r = 1; r <= 4; ++r) {
    ours->goTo(r);
    ours->setString(0, "BLK");
    ours->post();
  }
  other->goTo(3);
  other->setString(1, "NO");
  try {
    other->post();
    ADD_FAILURE() << "a record under the bulk lock was written";
  } catch (const dbf::EngineError& e) {
    EXPECT_EQ(e.code(), dbf::ErrLocked);
  }
  other->cancel();
  ours->endBulkWrite();
  EXPECT_FALSE(ours->inBulkWrite());
  other->goTo(3);
  other->setString(1, "YES");
  EXPECT_NO_THROW(other->post());

  auto check = dbf::Table::open(path, {});
  const char* b[] = {"one", "OTH", "YES", "for"};
  for (uint32_t r = 1; r <= 4; ++r) {
    check->goTo(r);
    EXPECT_EQ(check->getString(0), "BLK") << r;
    EXPECT_EQ(check->getString(1), b[r - 1]) << r;  // record 2 keeps the other program's value
  }

  // While another program holds a record, no bulk lock is taken.
  ASSERT_TRUE(other->beginBulkWrite());
  EXPECT_FALSE(ours->beginBulkWrite());
  EXPECT_FALSE(ours->inBulkWrite());
  other->endBulkWrite();
  EXPECT_TRUE(ours->beginBulkWrite());
  ours->close();  // lets go as well
  EXPECT_TRUE(other->beginBulkWrite());
}

// A record held for an edit: another open of the file is refused at once,
// the holder's own post goes through, the edit starts from the file as it is
// under the lock, and the lock lives and dies with the edit.
TEST(TableLocks, ARecordHeldForAnEditRefusesEveryOtherEditor) {
  TempDir dir;
  const std::string path = threeRecords(dir.file("e.dbf"), dbf::TableKind::NTX, dbf::CharType::OEM);
  auto ours = dbf::Table::open(path, {});
  auto other = dbf::Table::open(path, {});
  ours->goTo(2);  // record 2 now sits in our cache
  other->goTo(2);
  other->setString(0, "OTH");
  other->post();

  ours->lockRecord(2);
  EXPECT_EQ(ours->lockedRecord(), 2u);
  EXPECT_EQ(ours->getString(0), "OTH");  // read again under the lock, not from the cache
  try {
    other->lockRecord(2);
    ADD_FAILURE() << "a held record was locked twice";
  } catch (const dbf::EngineError& e) {
    EXPECT_EQ(e.code(), dbf::ErrLocked);
    EXPECT_NE(e.text().find("Запись 2"), std::string::npos) << e.text();
  }
  EXPECT_EQ(other->lockedRecord(), 0u);
  EXPECT_NO_THROW(other->lockRecord(3));  // only the one record is held
  other->unlockRecord();
  ours->setString(0, "OUR");
  EXPECT_NO_THROW(ours->post());           // no lock of its own against our own hold
  EXPECT_EQ(ours->lockedRecord(), 2u);     // the post does not end the hold
  ours->lockRecord(1);                     // holding another record lets the first go
  EXPECT_NO_THROW(other->lockRecord(2));
  other->unlockRecord();
  EXPECT_THROW(other->lockRecord(1), dbf::EngineError);
  ours->close();  // lets go as well
  EXPECT_NO_THROW(other->lockRecord(1));
  other->unlockRecord();

  other->goTo(2);
  EXPECT_EQ(other->getString(0), "OUR");
}

// Inside a bulk run the held record belongs to the run's lock: letting the
// record go leaves the run's lock whole, and a record still held when the
// run ends stays held.
TEST(TableLocks, ARecordHeldInsideABulkRunKeepsBothLocksWhole) {
  TempDir dir;
  const std::string path = threeRecords(dir.file("k.dbf"), dbf::TableKind::CDX, dbf::CharType::ANSI);
  auto ours = dbf::Table::open(path, {});
  auto other = dbf::Table::open(path, {});
  ASSERT_TRUE(ours->beginBulkWrite());
  ours->lockRecord(3);
  ours->unlockRecord();
  EXPECT_THROW(other->lockRecord(3), dbf::EngineError);
  ours->lockRecord(2);
  ours->endBulkWrite();
  EXPECT_THROW(other->lockRecord(2), dbf::EngineError);
  EXPECT_NO_THROW(other->lockRecord(3));
  other->unlockRecord();
  ours->unlockRecord();
  EXPECT_NO_THROW(other->lockRecord(2));

  // Exclusive use needs no record lock at all.
  other.reset();
  ours.reset();
  auto alone = dbf::Table::open(path, exclusive());
  alone->lockRecord(1);
  EXPECT_EQ(alone->lockedRecord(), 0u);
}

// Shared and exclusive opens between two processes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_table_util.h"

using namespace tabletest;

namespace {

enum ChildResult { Opened = 0, Locked = 1, OtherError = 2, WrongText = 3 };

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

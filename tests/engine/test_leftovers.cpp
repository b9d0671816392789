// What a command killed on a table leaves beside it (the folder the table is
// built in, staged index copies, files written under a temporary name) is
// removed by the next command on the table; what a command still running in
// another process writes is never touched.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "engine/error.h"
#include "engine/fileio.h"
#include "engine/index.h"
#include "engine/leftovers.h"
#include "engine/ops.h"
#include "test_table_util.h"

using namespace tabletest;

namespace {

// t.dbf with a structural index t.cdx: NAME C(20), 200 records, every
// other one deleted.
std::string makeTable(const TempDir& dir) {
  const std::string path = dir.file("t.dbf");
  dbf::Table::create(path, dbf::TableKind::CDX, {field("NAME", 'C', 20)}, dbf::CharType::OEM, 0);
  auto t = dbf::Table::open(path);
  dbf::IndexSet set(*t);
  set.createCdxTag(dir.file("t.cdx"), "NAME", "NAME", "", false, false);
  for (int i = 0; i < 200; ++i) {
    t->appendBlank();
    t->setString(0, "name " + std::to_string(i));
    t->post();
    if (i % 2) t->deleteCurrent();
  }
  return path;
}

// The hidden entries of the folder.
std::vector<std::string> hidden(const TempDir& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string n = e.path().filename().string();
    if (n[0] == '.') out.push_back(n);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Runs `work` in a child process whose engine stops at the first operation
// `at`: killed there (kill) or held there until released.
class Child {
 public:
  Child(dbf::fileio::IoOp at, bool kill, const std::function<void()>& work) {
    if (::pipe(stopped_) != 0 || ::pipe(go_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      bool once = false;
      dbf::fileio::setFailureHook([&](dbf::fileio::IoOp op) {
        if (op != at || once) return;
        once = true;
        char c = 's';
        (void)!::write(stopped_[1], &c, 1);
        if (kill) ::raise(SIGKILL);
        (void)!::read(go_[0], &c, 1);
      });
      try {
        work();
      } catch (...) {
        ::_exit(2);
      }
      ::_exit(0);
    }
    char c = 0;
    stopped = ::read(stopped_[0], &c, 1) == 1;
  }
  // Lets a held child go on; its exit code (-1 when killed).
  int finish() {
    (void)!::write(go_[1], "g", 1);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~Child() {
    if (pid_ > 0) finish();
    for (int fd : {stopped_[0], stopped_[1], go_[0], go_[1]}) ::close(fd);
  }
  bool stopped = false;

 private:
  int stopped_[2] = {-1, -1}, go_[2] = {-1, -1};
  pid_t pid_ = -1;
};

}  // namespace

TEST(Leftovers, NamesMadeForTheFilesOfATable) {
  struct Case {
    const char* name;
    bool folder;
    bool leftover;
  };
  const Case cases[] = {
      {".t.dbf.newAb12Cd", true, true},          // the folder a table is built in
      {".t.dbf.newAb12Cd", false, false},
      {".t.cdx.newAb12Cd.cdx", false, true},     // a staged index copy
      {".T.CDX.newAb12Cd.CDX", false, true},
      {".t.cdx.newAb12Cd.ntx", false, false},
      {".t.dbf.tmpAb12Cd", false, true},         // written under a temporary name
      {".t.fpt.tmpXyZ789", false, true},
      {".t.dbf.bak.tmpAAAAAA", false, true},     // a backup on its way
      {"..t.cdx.newAb12Cd.cdx.tmpQwErTy", false, true},
      {".t.dbf.tmpAb12Cd.old", false, false},    // an old version kept while files are replaced
      {".t.xlsx.tmpAb12Cd", false, false},       // an export, not the table's
      {".t.dbf.exportAb12Cd", true, false},
      {".tt.dbf.tmpAb12Cd", false, false},       // another table's
      {".t.dbf.tmpAb12", false, false},
      {"t.dbf.tmpAb12Cd", false, false},         // not hidden: not ours
  };
  for (const Case& c : cases) EXPECT_EQ(dbf::leftovers::isLeftoverOf(c.name, "t.dbf", c.folder), c.leftover) << c.name;
}

// Killed on its way, a pack leaves the folder it built the table in, the
// staged index (itself written under a temporary name) or, once the new
// files were moving into place, the built table and index beside the old
// ones; the originals are whole. The next command removes what was left.
TEST(Leftovers, AKilledPackLeavesFilesTheNextCommandRemoves) {
  struct Case {
    const char* what;
    dbf::fileio::IoOp at;
    std::vector<std::string> prefixes;  // of what is left, in name order
  };
  const Case cases[] = {
      {"staging the index", dbf::fileio::IoOp::Rename, {"..t.cdx.new", ".t.cdx.new", ".t.dbf.new"}},
      {"moving into place", dbf::fileio::IoOp::Link, {".t.cdx.tmp", ".t.dbf.new", ".t.dbf.tmp"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    const std::string path = makeTable(dir);
    const std::string table = readAll(path), index = readAll(dir.file("t.cdx"));
    {
      Child c(k.at, true, [&] { dbf::packTable(path); });
      ASSERT_TRUE(c.stopped);
      EXPECT_EQ(c.finish(), -1);
    }
    const std::vector<std::string> left = hidden(dir);
    ASSERT_EQ(left.size(), k.prefixes.size());
    for (size_t i = 0; i < left.size(); ++i) EXPECT_EQ(left[i].rfind(k.prefixes[i], 0), 0u) << left[i];
    EXPECT_EQ(readAll(path), table);
    EXPECT_EQ(readAll(dir.file("t.cdx")), index);

    dbf::packTable(path);
    EXPECT_EQ(hidden(dir), std::vector<std::string>{});
    EXPECT_EQ(dbf::Table::open(path)->recordCount(), 100u);
  }
}

// While a command runs in another process, its temporaries stay, those of
// the folder it builds in and those written elsewhere under a temporary
// name alike; once it has ended they are gone by its own doing.
TEST(Leftovers, ACommandStillRunningKeepsItsFiles) {
  TempDir dir;
  const std::string path = makeTable(dir);
  struct Case {
    const char* what;
    dbf::fileio::IoOp at;
    std::function<void()> work;
  };
  const Case cases[] = {
      {"pack", dbf::fileio::IoOp::Link, [&] { dbf::packTable(path); }},
      {"backup copy", dbf::fileio::IoOp::Sync, [&] { dbf::fileio::copyFile(path, path + ".bak"); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Child c(k.at, false, k.work);
    ASSERT_TRUE(c.stopped);
    const std::vector<std::string> running = hidden(dir);
    ASSERT_FALSE(running.empty());
    const dbf::leftovers::Sweep sweep = dbf::leftovers::removeStale(path);
    EXPECT_TRUE(sweep.removed.empty());
    EXPECT_EQ(hidden(dir), running);
    EXPECT_EQ(c.finish(), 0);
    EXPECT_EQ(hidden(dir), std::vector<std::string>{});
  }
}

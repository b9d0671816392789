// Commands that write a table's files anew, an index among them, need the
// right to write each file they replace and the table to themselves.
//
// A new file written beside the old one and renamed over it would get round
// the old file's protection wherever the folder may be written: each command
// must refuse first, in Russian, naming the file, with nothing written. The
// superuser (this machine and CI run the tests as root) is held to a file
// that has no write bit; another user also to the owner's rights, which a
// child process checks as the user nobody.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/fileio.h"
#include "engine/index.h"
#include "engine/ops.h"
#include "engine/recode.h"
#include "engine/table.h"
#include "test_table_util.h"

using tabletest::TempDir;
using tabletest::field;

namespace {

constexpr uid_t kNobody = 65534;

// t.dbf (CDX kind) with its memo t.fpt, its structural index t.cdx (tag
// NAME) and an index file n.ntx; o.dbf, another table of the same fields.
// Record 2 is deleted, so a pack has work to do.
void makeFiles(const TempDir& dir) {
  const std::string t = dir.file("t.dbf");
  dbf::Table::create(t, dbf::TableKind::CDX, {field("NAME", 'C', 10), field("NOTE", 'M')}, dbf::CharType::OEM);
  {
    auto table = dbf::Table::open(t);
    for (const char* n : {"\x8F\xA5\xE2\xE0", "bob", "carl"}) {
      table->appendBlank();
      table->setString(0, n);
      table->setMemo(1, std::string("memo of ") + n);
      table->post();
    }
    table->goTo(2);
    table->deleteCurrent();
    dbf::IndexSet set(*table);
    set.createCdxTag(dir.file("t.cdx"), "NAME", "NAME", "", false, false);
    set.createNtx(dir.file("n.ntx"), "UPPER(NAME)", "", false, false);
  }
  dbf::copyTable(t, dir.file("o.dbf"), false);
}

struct FileState {
  std::string bytes;
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  bool operator==(const FileState&) const = default;
};

// Every entry of the folder, hidden ones included: a leftover temporary
// file shows as a new entry.
std::map<std::string, FileState> folderState(const TempDir& dir) {
  std::map<std::string, FileState> out;
  for (const auto& e : tabletest::fs::directory_iterator(dir.path())) {
    struct stat st {};
    ::stat(e.path().c_str(), &st);
    out[e.path().filename().string()] = {tabletest::readAll(e.path().string()), st.st_mode & 07777, st.st_uid, st.st_gid};
  }
  return out;
}

// What a command run as another user came to: "" when it did its work, else
// the error code and text of the EngineError it was refused with.
struct Outcome {
  bool ran = false;  // the child could become that user
  int code = 0;
  std::string text;
};

// Runs fn in a child process as the user nobody (only the superuser can
// become another user). The child's outcome comes back through a pipe.
Outcome asNobody(const std::function<void()>& fn) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string report;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0) {
      report = "no-user";
    } else {
      try {
        fn();
        report = "0\n";
      } catch (const dbf::EngineError& e) {
        report = std::to_string(e.code()) + "\n" + e.text();
      } catch (const std::exception& e) {
        report = "-1\n" + std::string(e.what());
      }
    }
    if (::write(fds[1], report.data(), report.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buf[512];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) report.append(buf, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  Outcome o;
  const size_t nl = report.find('\n');
  if (report == "no-user" || nl == std::string::npos) return o;
  o.ran = true;
  o.code = std::stoi(report.substr(0, nl));
  o.text = report.substr(nl + 1);
  return o;
}

Outcome inProcess(const std::function<void()>& fn) {
  Outcome o;
  o.ran = true;
  try {
    fn();
  } catch (const dbf::EngineError& e) {
    o.code = e.code();
    o.text = e.text();
  }
  return o;
}

struct Command {
  const char* what;
  std::vector<const char*> replaced;  // files it writes anew: each is tried read-only in turn
  std::function<void(const TempDir&)> run;
};

const std::vector<Command>& commands() {
  static const dbf::ByteMap identity = [] {
    dbf::ByteMap m{};
    for (int i = 0; i < 256; ++i) m[size_t(i)] = uint8_t(i);
    return m;
  }();
  static const std::vector<Command> list = {
      {"pack", {"t.dbf", "t.fpt", "t.cdx", "n.ntx"},
       [](const TempDir& d) { dbf::packTable(d.file("t.dbf"), {}, {d.file("n.ntx")}); }},
      {"zap", {"t.dbf", "t.fpt"}, [](const TempDir& d) { dbf::zapTable(d.file("t.dbf")); }},
      {"restructure", {"t.dbf", "t.fpt", "t.cdx"},
       [](const TempDir& d) { dbf::restructureTable(d.file("t.dbf"), "EXTRA,CHARACTER,3,0", "", ""); }},
      {"recode", {"t.dbf", "t.fpt", "t.cdx", "n.ntx"},
       [](const TempDir& d) { dbf::recodeTable(d.file("t.dbf"), identity, dbf::CharType::ANSI, {}, {d.file("n.ntx")}); }},
      {"save as over a table", {"t.dbf", "t.fpt", "t.cdx"},
       [](const TempDir& d) {
         dbf::OpenOptions o;
         o.readOnly = true;
         dbf::saveAs(*dbf::Table::open(d.file("o.dbf"), o), d.file("t.dbf"));
       }},
      {"create over a table", {"t.dbf", "t.fpt"},
       [](const TempDir& d) {
         dbf::createTableFromText(d.file("t.dbf"), dbf::TableKind::CDX, "A,CHARACTER,3,0;B,MEMO,10,0", dbf::CharType::OEM);
       }},
      {"copy a table over another", {"t.dbf", "t.fpt"},
       [](const TempDir& d) { dbf::copyTable(d.file("o.dbf"), d.file("t.dbf")); }},
      {"build an NTX file", {"n.ntx"},
       [](const TempDir& d) {
         dbf::OpenOptions o;
         o.readOnly = true;
         auto t = dbf::Table::open(d.file("t.dbf"), o);
         dbf::IndexSet(*t).createNtx(d.file("n.ntx"), "NAME", "", true, false);
       }},
      {"add a CDX tag", {"t.cdx"},
       [](const TempDir& d) {
         auto t = dbf::Table::open(d.file("t.dbf"));
         dbf::IndexSet(*t).createCdxTag(d.file("t.cdx"), "BD", "NAME", "", false, true);
       }},
      {"reindex", {"t.cdx", "n.ntx"},
       [](const TempDir& d) {
         auto t = dbf::Table::open(d.file("t.dbf"), tabletest::exclusive());
         auto set = dbf::openStructuralIndex(*t);
         set->open(d.file("n.ntx"));
         set->reindex();
       }},
  };
  return list;
}

void setMode(const TempDir& dir, const std::string& name, mode_t mode) {
  ASSERT_EQ(::chmod(dir.file(name).c_str(), mode), 0) << name;
}

bool canBecomeAnotherUser() { return ::geteuid() == 0; }

}  // namespace

// Every command, with each file it would replace made read-only in turn, as
// the superuser (a file without a write bit) and as nobody (a file of
// another owner, with or without a write bit for that owner).
TEST(WriteRights, CommandsRefuseAFileTheUserMayNotWriteBeforeWritingAnything) {
  struct Who {
    const char* name;
    bool nobody;
    mode_t readOnly;  // the mode of the file refused
    mode_t others;    // the mode of the other files
  };
  std::vector<Who> runs = {{"root, no write bit", false, 0444, 0644}};
  if (canBecomeAnotherUser()) {
    runs.push_back({"nobody, another owner's read-only file", true, 0444, 0666});
    runs.push_back({"nobody, another owner's private file", true, 0644, 0666});
  } else {
    std::printf("[ NOTE ] not run as root: the cases of another user are left out\n");
  }
  for (const Who& who : runs) {
    for (const Command& c : commands()) {
      for (const char* name : c.replaced) {
        SCOPED_TRACE(std::string(who.name) + ": " + c.what + ", read-only " + name);
        TempDir dir;
        makeFiles(dir);
        ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
        for (const auto& e : tabletest::fs::directory_iterator(dir.path())) {
          setMode(dir, e.path().filename().string(), who.others);
        }
        setMode(dir, name, who.readOnly);
        const auto before = folderState(dir);
        const Outcome o = who.nobody ? asNobody([&] { c.run(dir); }) : inProcess([&] { c.run(dir); });
        ASSERT_TRUE(o.ran);
        EXPECT_EQ(o.code, dbf::ErrAccess) << o.text;
        EXPECT_NE(o.text.find("Нельзя изменить файл «" + dir.file(name) + "»"), std::string::npos) << o.text;
        EXPECT_TRUE(folderState(dir) == before) << "files changed or left behind";
      }
    }
  }
}

// The same commands on files of another owner that the superuser may write:
// the new files keep the owner, the group and the permissions.
TEST(WriteRights, ReplacedFilesKeepTheirOwnerAndPermissions) {
  if (!canBecomeAnotherUser()) GTEST_SKIP() << "only the superuser can give a file to another user";
  for (const Command& c : commands()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    makeFiles(dir);
    for (const auto& e : tabletest::fs::directory_iterator(dir.path())) {
      ASSERT_EQ(::chown(e.path().c_str(), kNobody, kNobody), 0);
      ASSERT_EQ(::chmod(e.path().c_str(), 0640), 0);
    }
    const Outcome o = inProcess([&] { c.run(dir); });
    ASSERT_EQ(o.code, 0) << o.text;
    for (const char* name : c.replaced) {
      struct stat st {};
      if (::stat(dir.file(name).c_str(), &st) != 0) continue;  // a companion Save As removes
      EXPECT_EQ(st.st_uid, kNobody) << name;
      EXPECT_EQ(st.st_gid, kNobody) << name;
      EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
    }
  }
}

// In place, too, a file without a write bit is read-only to the engine for
// every user: the table opens read-only, and so does its index.
TEST(WriteRights, AFileWithoutAWriteBitOpensReadOnly) {
  TempDir dir;
  makeFiles(dir);
  for (const char* name : {"t.dbf", "t.fpt", "t.cdx"}) setMode(dir, name, 0444);
  auto t = dbf::Table::open(dir.file("t.dbf"));
  EXPECT_TRUE(t->isReadOnly());
  t.reset();
  setMode(dir, "t.dbf", 0644);
  const auto before = folderState(dir);
  t = dbf::Table::open(dir.file("t.dbf"));
  auto set = dbf::openStructuralIndex(*t);
  ASSERT_TRUE(set);
  t->goTo(1);
  t->setString(0, "zed");
  EXPECT_THROW(t->post(), dbf::EngineError);
  t->cancel();
  set.reset();
  t.reset();
  EXPECT_EQ(folderState(dir).at("t.cdx"), before.at("t.cdx"));
}

namespace {

std::string runTool(const std::string& args, int* status) {
  const std::string cmd = args + " 2>&1";
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int rc = ::pclose(p);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

bool toolHasRecode() {
  int st = 0;
  return runTool(std::string(ORV_DBFTOOL) + " help", &st).find("recode FILE") != std::string::npos;
}

// A process that holds the table open until it is destroyed: in shared use
// through this engine, or only as an open file, as a program that takes no
// lock of this engine's has it.
class SharedHolder {
 public:
  SharedHolder(const std::string& path, bool throughEngine) {
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      char c = 'n';
      try {
        std::unique_ptr<dbf::Table> t;
        if (throughEngine) t = dbf::Table::open(path);
        else if (::open(path.c_str(), O_RDWR) < 0) throw std::runtime_error("not opened");
        c = 'y';
        if (::write(ready[1], &c, 1) != 1) ::_exit(1);
        if (::read(go[0], &c, 1) < 0) ::_exit(1);
      } catch (...) {
        if (::write(ready[1], &c, 1) != 1) ::_exit(1);
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    go_ = go[1];
    char c = 'n';
    opened_ = ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
  }
  ~SharedHolder() {
    if (go_ >= 0) ::close(go_);
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
  }
  bool opened() const { return opened_; }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
  bool opened_ = false;
};

}  // namespace

// The command line: recode and index builds keep read-only files of another
// owner, run by the superuser or by that other user.
TEST(WriteRights, ToolKeepsReadOnlyFilesOfAnotherOwner) {
  struct Case {
    const char* what;
    const char* readOnly;
    std::string args;  // after the tool
  };
  const bool recode = toolHasRecode();
  std::vector<std::string> users = {""};
  if (canBecomeAnotherUser() && ::access("/usr/bin/setpriv", X_OK) == 0) {
    users.push_back("/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ");
  } else {
    std::printf("[ NOTE ] no way to run the tool as another user here: only the superuser's cases run\n");
  }
  for (const std::string& user : users) {
    TempDir dir;
    const std::vector<Case> cases = {
        {"recode", "t.dbf", "recode " + dir.file("t.dbf") + " --to 1251"},
        {"recode with the index read-only", "n.ntx", "recode " + dir.file("t.dbf") + " --to 1251 --index " + dir.file("n.ntx")},
        {"a tag into the compound file", "t.cdx",
         "index " + dir.file("t.dbf") + " --cdx " + dir.file("t.cdx") + " --tag BD --expr NAME"},
        {"an NTX file over another", "n.ntx", "index " + dir.file("t.dbf") + " --ntx " + dir.file("n.ntx") + " --expr NAME"},
    };
    makeFiles(dir);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    for (const Case& c : cases) {
      if (!recode && std::string(c.what).rfind("recode", 0) == 0) continue;
      SCOPED_TRACE(std::string(user.empty() ? "root: " : "nobody: ") + c.what);
      // The other files are the user's to write: the refusal is the read-only file's.
      const mode_t others = user.empty() ? 0644 : 0666;
      for (const auto& e : tabletest::fs::directory_iterator(dir.path())) setMode(dir, e.path().filename().string(), others);
      setMode(dir, c.readOnly, 0444);
      const auto before = folderState(dir);
      int status = -1;
      const std::string out = runTool(user + ORV_DBFTOOL + " " + c.args, &status);
      EXPECT_EQ(status, 1) << out;
      EXPECT_NE(out.find("Нельзя изменить файл «" + dir.file(c.readOnly) + "»"), std::string::npos) << out;
      EXPECT_TRUE(folderState(dir) == before) << out;
    }
  }
}

// While another program has the table open, an index is not built from its
// records (that program may be appending) and the table is not recoded:
// both are refused, naming the table, with nothing written.
TEST(WriteRights, ToolRefusesATableInUseNamingIt) {
  TempDir dir;
  makeFiles(dir);
  const std::string t = dir.file("t.dbf");
  std::vector<std::string> commands = {
      "index " + t + " --cdx " + dir.file("t.cdx") + " --tag BD --expr NAME",
      "index " + t + " --ntx " + dir.file("new.ntx") + " --expr NAME",
  };
  if (toolHasRecode()) commands.push_back("recode " + t + " --to 1251");
  const auto before = folderState(dir);
  for (bool throughEngine : {true, false}) {
    SharedHolder other(t, throughEngine);
    ASSERT_TRUE(other.opened());
    for (const std::string& args : commands) {
      SCOPED_TRACE(std::string(throughEngine ? "shared use: " : "open file: ") + args);
      int status = -1;
      const std::string out = runTool(std::string(ORV_DBFTOOL) + " " + args, &status);
      EXPECT_EQ(status, 1) << out;
      EXPECT_NE(out.find("Не могу получить монопольный доступ к БД «" + t + "»"), std::string::npos) << out;
      EXPECT_TRUE(folderState(dir) == before) << out;
    }
  }
  // Once the other program has closed it, the index is built.
  int status = -1;
  const std::string out = runTool(std::string(ORV_DBFTOOL) + " " + commands[0], &status);
  EXPECT_EQ(status, 0) << out;
}

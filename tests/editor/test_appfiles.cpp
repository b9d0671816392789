// Mask deletion, mask matching, the private folders of runs, and the
// recent-file list with its file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "editor/AppFiles.h"
#include "editor/RecentFiles.h"

namespace {

void touch(const QString& path, const QByteArray& data = "x") {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
}

QStringList files(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

TEST(MaskMatches, LetterCaseDoesNotMatter) {
  EXPECT_TRUE(orv::MaskMatches("*.dbf", "CLIENTS.DBF"));
  EXPECT_TRUE(orv::MaskMatches("*.dbf", "clients.Dbf"));
  EXPECT_FALSE(orv::MaskMatches("*.dbf", "clients.dbf.bak"));
  EXPECT_FALSE(orv::MaskMatches("*.dbf", "dbf"));
  EXPECT_TRUE(orv::MaskMatches("a?c.ntx", "ABC.NTX"));
  EXPECT_TRUE(orv::MaskMatches("*.*", "README"));
}

TEST(DeleteFilesByMask, Cases) {
  QTemporaryDir tmp;
  const QString d = tmp.path();
  // No match at all.
  EXPECT_FALSE(orv::DeleteFilesByMask(d + "/*.ntx", true));

  // Only a folder matches: true, nothing deleted.
  QDir(d).mkdir("sub.ntx");
  EXPECT_TRUE(orv::DeleteFilesByMask(d + "/*.ntx", true));
  EXPECT_TRUE(QFileInfo(d + "/sub.ntx").isDir());

  // Files of any letter case go; a name beginning with "." and other masks stay.
  touch(d + "/a.ntx");
  touch(d + "/B.NTX");
  touch(d + "/.hidden.ntx");
  touch(d + "/keep.cdx");
  EXPECT_TRUE(orv::DeleteFilesByMask(d + "/*.ntx", false));
  EXPECT_EQ(files(d), QStringList({".hidden.ntx", "keep.cdx", "sub.ntx"}));
}

TEST(DeleteFilesByMask, RelativeMask) {
  QTemporaryDir tmp;
  const QString d = tmp.path();
  touch(d + "/x.tmp");
  const QString old = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(d));
  EXPECT_TRUE(orv::DeleteFilesByMask("*.tmp", true));
  EXPECT_FALSE(QFileInfo::exists(d + "/x.tmp"));
  QDir::setCurrent(old);
}

TEST(DeleteFilesByMask, FailedDeletion) {
  QTemporaryDir tmp;
  const QString d = tmp.path();
  // A file that cannot be deleted (its folder is not writable) reports false.
  QDir(d).mkdir("ro");
  touch(d + "/ro/a.tmp");
  touch(d + "/ro/b.tmp");
  QFile::setPermissions(d + "/ro", QFile::ReadOwner | QFile::ExeOwner);
  if (QFileInfo(d + "/ro").isWritable()) GTEST_SKIP() << "running with rights that ignore permissions";
  EXPECT_FALSE(orv::DeleteFilesByMask(d + "/ro/*.tmp", true));
  EXPECT_FALSE(orv::DeleteFilesByMask(d + "/ro/*.tmp", false));
  QFile::setPermissions(d + "/ro", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

namespace {

// Sets a folder's change time back, as if its run had started long ago.
void age(const QString& path, int seconds = 3600) {
  struct timespec t[2];
  clock_gettime(CLOCK_REALTIME, &t[0]);
  t[0].tv_sec -= seconds;
  t[1] = t[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t, AT_SYMLINK_NOFOLLOW), 0);
}

// The folder of a run that is killed while it holds an index file there.
QString killedRun(const QString& base) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    orv::RunFolder run(base);
    const QByteArray path = QFile::encodeName(run.path());
    QFile f(run.path() + "/abcdefgh.ntx");
    if (f.open(QIODevice::WriteOnly)) f.write("index");
    f.close();
    (void)!::write(fds[1], path.constData(), size_t(path.size()));
    ::close(fds[1]);
    ::raise(SIGKILL);
  }
  ::close(fds[1]);
  char buf[4096];
  const ssize_t n = ::read(fds[0], buf, sizeof buf);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (n <= 0 || !WIFSIGNALED(status)) return {};
  return QFile::decodeName(QByteArray(buf, int(n)));
}

}  // namespace

TEST(RunFolders, StartRemovesOnlyFoldersOfRunsThatAreGone) {
  QTemporaryDir tmp;
  const QString d = tmp.path();

  const QString killed = killedRun(d);
  ASSERT_FALSE(killed.isEmpty());
  ASSERT_TRUE(QFileInfo::exists(killed + "/abcdefgh.ntx"));
  age(killed);

  orv::RunFolder live(d);  // another run, still going
  ASSERT_TRUE(live.isValid());
  EXPECT_TRUE(QFileInfo(live.path()).fileName().startsWith("orventa-"));
  touch(live.path() + "/sort.ntx");
  age(live.path());

  // A folder that a run has only just made, before it locks it.
  QDir(d).mkdir("orventa-fresh1");
  // Left by a run of a version that took no lock.
  QDir(d).mkdir("orventa-older1");
  touch(d + "/orventa-older1/x.cdx");
  age(d + "/orventa-older1");

  // Not run folders, however old.
  struct Keep {
    const char* name;
    bool folder;
  };
  const Keep keep[] = {{"orventa-abc", true}, {"orventa-toolong1", true}, {"other-abcdef", true},
                       {"orventa-file01", false}, {"orventa.ini", false}};
  for (const Keep& k : keep) {
    if (k.folder)
      QDir(d).mkdir(k.name);
    else
      touch(d + "/" + k.name);
    age(d + "/" + k.name);
  }
  // A link with a run folder's name leads elsewhere: neither it nor what it
  // points to goes.
  QDir(d).mkdir("precious");
  touch(d + "/precious/keep.dbf");
  ASSERT_TRUE(QFile::link(d + "/precious", d + "/orventa-link01"));

  EXPECT_EQ(orv::RemoveLeftoverRunFolders(d), 2);
  EXPECT_FALSE(QFileInfo::exists(killed));
  EXPECT_FALSE(QFileInfo::exists(d + "/orventa-older1"));
  EXPECT_TRUE(QFileInfo::exists(live.path() + "/sort.ntx"));
  EXPECT_TRUE(QFileInfo(d + "/orventa-fresh1").isDir());
  for (const Keep& k : keep) EXPECT_TRUE(QFileInfo::exists(d + "/" + k.name)) << k.name;
  EXPECT_TRUE(QFileInfo::exists(d + "/precious/keep.dbf"));
  EXPECT_TRUE(QFileInfo(d + "/orventa-link01").isSymLink());

  // The fresh folder goes once it has aged without a run taking it.
  EXPECT_EQ(orv::RemoveLeftoverRunFolders(d, 0), 1);
  EXPECT_FALSE(QFileInfo::exists(d + "/orventa-fresh1"));

  // A run that ends removes its own folder.
  const QString livePath = live.path();
  live.remove();
  EXPECT_FALSE(QFileInfo::exists(livePath));
}

TEST(RecentFiles, OpeningSequences) {
  orv::RecentFiles r;
  r.setMax(10);
  r.putOnTop("A");
  r.putOnTop("B");
  r.putOnTop("C");
  EXPECT_EQ(r.entries(), QStringList({"C", "B", "A"}));
  EXPECT_EQ(r.fileLines(), QStringList({"A", "B", "C"}));
  r.putOnTop("B");
  EXPECT_EQ(r.entries(), QStringList({"B", "C", "A"}));
  EXPECT_EQ(r.fileLines(), QStringList({"A", "C", "B"}));
  // Another letter case replaces the entry.
  r.putOnTop("a");
  EXPECT_EQ(r.entries(), QStringList({"a", "B", "C"}));
}

TEST(RecentFiles, LimitDropsOneEntry) {
  orv::RecentFiles r;
  r.setMax(3);
  for (const char* n : {"A", "B", "C", "D"}) r.putOnTop(n);
  EXPECT_EQ(r.entries(), QStringList({"D", "C", "B"}));

  // A list loaded longer than the limit keeps its length.
  orv::RecentFiles big;
  big.setMax(10);
  QStringList lines;
  for (int i = 1; i <= 12; ++i) lines << QString("F%1").arg(i);
  big.loadLines(lines);
  EXPECT_EQ(big.entries().size(), 12);
  EXPECT_EQ(big.entries().first(), "F12");
  big.putOnTop("NEW");
  EXPECT_EQ(big.entries().size(), 12);
  EXPECT_FALSE(big.entries().contains("F3"));  // the 11th from the top once NEW is in

  // Limit 0: the new entry goes at once, the old ones stay.
  orv::RecentFiles zero;
  zero.setMax(0);
  zero.loadLines({"A", "B"});
  zero.putOnTop("C");
  EXPECT_EQ(zero.entries(), QStringList({"B", "A"}));
}

TEST(RecentFiles, EmptyLinesLoadButAreNotStored) {
  orv::RecentFiles r;
  r.loadLines({"A", "", "B"});
  EXPECT_EQ(r.entries(), QStringList({"B", "", "A"}));
  EXPECT_EQ(r.fileLines(), QStringList({"A", "B"}));
}

TEST(RecentFiles, FileLinesAcceptAnyLineEnd) {
  QTemporaryDir tmp;
  const QString p = tmp.filePath("menu.cfg");
  touch(p, "/a/один.dbf\r\n/b.dbf\n/c.dbf\r/d.dbf");
  QStringList lines;
  ASSERT_TRUE(orv::ReadTextLines(p, &lines));
  EXPECT_EQ(lines, QStringList({"/a/один.dbf", "/b.dbf", "/c.dbf", "/d.dbf"}));
  ASSERT_TRUE(orv::WriteTextLines(p, {"/x.dbf", "/y.dbf"}));
  QFile f(p);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("/x.dbf\r\n/y.dbf\r\n"));
  EXPECT_FALSE(orv::ReadTextLines(tmp.filePath("none.cfg"), &lines));
}

TEST(RecentFiles, TrimmingByTheCountDialog) {
  const QStringList five = {"A", "B", "C", "D", "E"};
  QStringList kept;
  EXPECT_TRUE(orv::TrimmedLines(five, 3, &kept));
  EXPECT_EQ(kept, QStringList({"A", "B", "C"}));
  EXPECT_FALSE(orv::TrimmedLines(five, 4, &kept));  // limit + 1 lines: left alone
  EXPECT_TRUE(orv::TrimmedLines(five, 0, &kept));
  EXPECT_TRUE(kept.isEmpty());
}

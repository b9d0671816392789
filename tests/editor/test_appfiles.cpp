// Mask deletion, mask matching, and the recent-file list with its file.
#include <gtest/gtest.h>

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

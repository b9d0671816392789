/*
 * Tests the engine's file-writing layer. AtomicFile builds a replacement that appears at its path
 * only on commit, and commitGroup commits several files together, putting earlier ones back when a
 * later rename fails. The failure hook set by setFailureHook lets any Open, Write, Sync or Rename
 * step throw. Each test works in its own folder, so counting entries shows any temporary file left
 * behind; HookGuard clears the hook when its scope ends.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <string>

#include "engine/error.h"
#include "engine/fileio.h"
#include "tests/disk_limit.h"

namespace fs = std::filesystem;
using namespace dbf;
using namespace dbf::fileio;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    // The folder name carries the process id and the test name, so concurrent runs and different
    // tests never share a folder; any earlier copy is removed first.
    path = fs::temp_directory_path() / ("orv_fileio_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string file(const std::string& name) const { return (path / name).string(); }
  size_t entries() const { return std::distance(fs::directory_iterator(path), fs::directory_iterator()); }
};

void writeText(const std::string& path, const std::string& text) {
  AtomicFile f(path);
  f.write(text);
  f.commit();
}

struct HookGuard {
  ~HookGuard() { setFailureHook({}); }
};

// Fails the n-th operation of the given kind (1-based).
void failNth(IoOp kind, int n) {
  // The count lives in a shared_ptr because the lambda captures by value and is not mutable. Every
  // copy the hook keeps then increments the same counter, and it outlives failNth.
  auto count = std::make_shared<int>(0);
  setFailureHook([=](IoOp op) {
    if (op == kind && ++*count == n) throw EngineError(ErrIo, "сбой записи");
  });
}

}  // namespace

// Until commit, the path keeps its old contents. An AtomicFile destroyed without commit drops its
// bytes, and a single entry shows no temporary file is left.
TEST(AtomicFile, ReplacesOnlyOnCommitAndLeavesNoTemporaryFiles) {
  TempDir dir;
  const std::string path = dir.file("t.dbf");
  writeText(path, "old");
  {
    AtomicFile f(path);
    f.write("new contents");
    EXPECT_EQ(readFile(path), "old");
    f.commit();
  }
  EXPECT_EQ(readFile(path), "new contents");
  {
    AtomicFile f(path);
    f.write("dropped");
  }  // destroyed without commit
  EXPECT_EQ(readFile(path), "new contents");
  EXPECT_EQ(dir.entries(), 1u);
}

TEST(AtomicFile, WriteAtPatchesFlushedAndBufferedBytes) {
  TempDir dir;
  const std::string path = dir.file("big");
  // 3 << 20 is 3 MiB, so part of the data is already flushed when writeAt runs.
  std::string data(3 << 20, 'a');  // larger than the write buffer
  AtomicFile f(path);
  f.write(data);
  f.write("tail");
  f.writeAt(0, "HEAD", 4);
  // At data.size() + 1 the patch falls inside the buffered "tail", making it "tAIl". The next
  // patch then covers the last two 'a's and the "ta", so the file ends "xyzwIl".
  f.writeAt(data.size() + 1, "AI", 2);
  f.writeAt(data.size() - 2, "xyzw", 4);  // spans flushed and buffered parts
  f.commit();
  std::string got = readFile(path);
  ASSERT_EQ(got.size(), data.size() + 4);
  EXPECT_EQ(got.substr(0, 4), "HEAD");
  EXPECT_EQ(got.substr(data.size() - 2), "xyzwIl");
  // writeAt at offset 10 of an empty file is past its end and throws.
  EXPECT_THROW(AtomicFile(dir.file("x")).writeAt(10, "a", 1), EngineError);
}

// Each step failing the first time it is reached must leave the old file and exactly one entry in
// the folder.
TEST(AtomicFile, FailureAtAnyStepKeepsTheOldFile) {
  for (IoOp op : {IoOp::Open, IoOp::Write, IoOp::Sync, IoOp::Rename}) {
    TempDir dir;
    HookGuard guard;
    const std::string path = dir.file("t.dbf");
    writeText(path, "original");
    failNth(op, 1);
    EXPECT_THROW(writeText(path, "replacement"), EngineError) << int(op);
    setFailureHook({});
    EXPECT_EQ(readFile(path), "original") << int(op);
    EXPECT_EQ(dir.entries(), 1u) << int(op);
  }
}

TEST(AtomicFile, GroupRollsBackEarlierRenamesWhenALaterOneFails) {
  TempDir dir;
  HookGuard guard;
  const std::string a = dir.file("t.dbf"), b = dir.file("t.fpt"), c = dir.file("t.cdx");
  writeText(a, "table");
  writeText(b, "memo");  // c does not exist yet
  // The first, second and then third rename fails in turn. Each time, the two files that existed
  // keep their old bytes and the file that did not exist is not created.
  for (int failing = 1; failing <= 3; ++failing) {
    AtomicFile fa(a), fb(b), fc(c);
    fa.write("TABLE2");
    fb.write("MEMO2");
    fc.write("INDEX2");
    failNth(IoOp::Rename, failing);
    EXPECT_THROW(commitGroup({&fa, &fb, &fc}), EngineError);
    setFailureHook({});
    EXPECT_EQ(readFile(a), "table");
    EXPECT_EQ(readFile(b), "memo");
    EXPECT_FALSE(fileExists(c));
  }
  // Two entries after the failed groups mean no temporary or backup files were left.
  EXPECT_EQ(dir.entries(), 2u);
  AtomicFile fa(a), fb(b);
  fa.write("TABLE3");
  fb.write("MEMO3");
  commitGroup({&fa, &fb});
  EXPECT_EQ(readFile(a), "TABLE3");
  EXPECT_EQ(readFile(b), "MEMO3");
  EXPECT_EQ(dir.entries(), 2u);
}

// The text must quote the path in «» and contain the checked phrase.
TEST(AtomicFile, ErrorsAreRussianAndNameTheFile) {
  try {
    readFile("/nonexistent-folder/t.dbf");
    FAIL();
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code(), ErrNotFound);
    EXPECT_NE(e.text().find("«/nonexistent-folder/t.dbf»"), std::string::npos);
    EXPECT_NE(e.text().find("не найдены"), std::string::npos);
  }
  EXPECT_THROW(AtomicFile("/nonexistent-folder/t.dbf"), EngineError);
}

// The restrictive mode set on the file must survive its replacement.
TEST(AtomicFile, KeepsThePermissionsOfTheReplacedFile) {
  TempDir dir;
  const std::string path = dir.file("t.dbf");
  writeText(path, "x");
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  writeText(path, "y");
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// The full disk tests stand in front of the engine behaves as a real one:
// once it has filled, writes inside a file go through and writes that make
// it longer fail with ENOSPC; without reservation, fallocate is refused as a
// network share refuses it.
TEST(FullDisk, RefusesOnlyWritesThatGrowAFileOnceFull) {
  TempDir dir;
  const std::string path = dir.file("f");
  writeText(path, "0123456789");
  const int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  const orvtest::DiskGuard off;
  setFullDisk(1, true);
  // Writing 2 bytes at offset 10 grows the file to 12 bytes; it is the single growing write still
  // allowed.
  EXPECT_EQ(sysPwrite(fd, "ab", 2, 10), 2);  // the one write still allowed
  errno = 0;
  // Writing at 11 would extend the 12-byte file to 13, so it is refused with ENOSPC.
  EXPECT_EQ(sysPwrite(fd, "cd", 2, 11), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(sysPwrite(fd, "XY", 2, 0), 2);  // inside the file
  EXPECT_EQ(sysFallocate(fd, 0, 0, 4096), -1);
  EXPECT_EQ(errno, EOPNOTSUPP);
  // Three pwrite calls were counted, the refused one included.
  EXPECT_EQ(writesSeen(), 3);
  // With the limit lifted, writing at 12 grows the file to 14 bytes. The file ends as "XY" over
  // "01", then "ab" at 10 and "cd" at 12: "XY23456789abcd".
  setFullDisk(-1, false);
  EXPECT_EQ(sysPwrite(fd, "cd", 2, 12), 2);
  ::close(fd);
  EXPECT_EQ(readFile(path), "XY23456789abcd");
}

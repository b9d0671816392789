// A disk that fails in the middle of a pack or a restructure: whichever step
// fails, the table, memo and index files stay byte for byte as they were and
// the open table is usable on them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/error.h"
#include "engine/fileio.h"
#include "engine/ops.h"
#include "engine/table.h"

namespace fs = std::filesystem;
using namespace dbf;
using fileio::IoOp;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path = fs::temp_directory_path() / ("orv_opsfail_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string file(const std::string& name) const { return (path / name).string(); }
  // Every file's bytes, restructure backups left out (they are copies of the
  // originals and may stay after a failed commit).
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> out;
    for (auto& e : fs::directory_iterator(path)) {
      std::string name = e.path().filename().string();
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bak") == 0) continue;
      out[name] = fileio::readFile(e.path().string());
    }
    return out;
  }
};

struct HookGuard {
  ~HookGuard() { fileio::setFailureHook({}); }
};

// A table large enough that its new file is written in several pieces
// (wide records, over a megabyte), with memos, deleted records and a
// stand-in index file that must not be touched.
void makeTable(const TempDir& dir, TableKind kind) {
  const std::string path = dir.file("t.dbf");
  createTableFromText(path, kind, "NAME,CHARACTER,200,0;BIG,CHARACTER,250,0;N,NUMERIC,8,0;NOTES,MEMO,10,0", CharType::OEM);
  OpenOptions o;
  o.exclusive = true;
  auto t = Table::open(path, o);
  std::string buf = t->blankRecord();
  auto* b = reinterpret_cast<uint8_t*>(buf.data());
  for (int i = 1; i <= 3000; ++i) {
    t->putString(b, 0, "\x8f\xe0\xa8\xa2\xa5\xe2 " + std::to_string(i));
    t->putString(b, 1, std::string(240, char('a' + i % 26)));
    t->putInt(b, 2, i);
    uint32_t n = t->appendRecord(b);
    if (i % 100 == 0) {
      t->goTo(n);
      t->setMemo(3, std::string(size_t(i % 700) + 1, 'm'));
      t->post();
    }
    if (i % 7 == 0) t->setDeleted(n, true);
  }
  t->close();
  fileio::AtomicFile idx(dir.file(kind == TableKind::NTX ? "t.ntx" : "t.cdx"));
  idx.write(std::string(2048, 'i'));
  idx.commit();
}

using Operation = std::function<void(std::unique_ptr<Table>&)>;

// Runs op once to count the failure points of each kind, then once per
// failure point with that point failing.
void failEverywhere(TableKind kind, const Operation& op, const char* what) {
  std::map<IoOp, int> points;
  {
    TempDir dir;
    makeTable(dir, kind);
    OpenOptions o;
    o.exclusive = true;
    auto t = Table::open(dir.file("t.dbf"), o);
    HookGuard guard;
    fileio::setFailureHook([&](IoOp k) { ++points[k]; });
    op(t);
  }
  if (std::string(what) != "zap") {
    ASSERT_GT(points[IoOp::Write], 2) << what;
  }
  ASSERT_GT(points[IoOp::Rename], 0) << what;
  for (auto [kindOfOp, count] : points) {
    // Every point of a kind when there are few; a spread of them otherwise.
    std::vector<int> nths;
    for (int n = 1; n <= count; n += std::max(1, count / 12)) nths.push_back(n);
    nths.push_back(count);
    for (int nth : nths) {
      TempDir dir;
      makeTable(dir, kind);
      const auto before = dir.snapshot();
      OpenOptions o;
      o.exclusive = true;
      auto t = Table::open(dir.file("t.dbf"), o);
      const uint32_t records = t->recordCount();
      HookGuard guard;
      int seen = 0;
      fileio::setFailureHook([&, k = kindOfOp, n = nth](IoOp op) {
        if (op == k && ++seen == n) throw EngineError(ErrIo, "Не удалось записать файл: нет места на диске");
      });
      EXPECT_THROW(op(t), EngineError) << what << " op " << int(kindOfOp) << " #" << nth;
      fileio::setFailureHook({});
      // The table object is open on the old files and reads them.
      ASSERT_TRUE(t && t->isOpen()) << what;
      EXPECT_EQ(t->recordCount(), records);
      t->goTo(100);
      EXPECT_EQ(t->getMemo(3), std::string(101, 'm'));
      t->close();
      EXPECT_EQ(dir.snapshot(), before) << what << " op " << int(kindOfOp) << " #" << nth;
    }
  }
}

}  // namespace

TEST(OpsFailures, PackLeavesOldFilesWhereverTheDiskFails) {
  for (TableKind kind : {TableKind::NTX, TableKind::CDX}) {
    failEverywhere(kind, [](std::unique_ptr<Table>& t) { pack(t); }, "pack");
  }
}

TEST(OpsFailures, RestructureLeavesOldFilesWhereverTheDiskFails) {
  for (TableKind kind : {TableKind::NTX, TableKind::VFP}) {
    failEverywhere(
        kind, [](std::unique_ptr<Table>& t) { restructure(t, "X,NUMERIC,5,0,(1)", "BIG;", "NAME,FIO,CHARACTER,30,0"); },
        "restructure");
  }
}

TEST(OpsFailures, ZapLeavesOldFilesWhenTheRenameFails) {
  failEverywhere(TableKind::CDX, [](std::unique_ptr<Table>& t) { zap(t); }, "zap");
}

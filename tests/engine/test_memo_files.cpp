// Memo files: the three layouts written and read back, what other programs
// wrote, and damaged or missing memo files as errors of the value only.
#include <gtest/gtest.h>

#include "fixture_guard.h"

#include "engine/dbf_io.h"
#include "engine/memo_file.h"
#include "test_table_util.h"

using namespace tabletest;
using dbf::MemoFile;
using dbf::MemoKind;

namespace {

// The lengths sit just under, at and over 512 bytes, so once a terminator or a per-value header is
// added, some values fill a block and others spill into the next. The 5000-byte value spans many
// blocks, and the last value checks that non-ASCII bytes and CR LF pairs come back unchanged.
std::vector<std::string> sampleValues() {
  std::vector<std::string> v = {"a", std::string(503, 'x'), std::string(510, 'y'), std::string(511, 'z'),
                                std::string(512, 'w'), std::string(5000, 'q')};
  v.push_back("Строка\r\nс переводом\r\n");
  return v;
}

// A requested block size of 0 takes the kind's default, which the instantiations expect to be 512
// for both DBT kinds and 64 for FPT.
struct LayoutCase {
  MemoKind kind;
  uint32_t blockSize;  // 0 = default
  uint32_t expectBlock;
};

class MemoLayouts : public ::testing::TestWithParam<LayoutCase> {};

// Writes every sample value, checks that block numbers strictly rise, that an empty value takes no
// block (0) and reads back empty, and that the file is a whole number of blocks long. It then
// looks at the raw bytes of the first value's block, which holds the one-character "a".
TEST_P(MemoLayouts, WriteReadBackAndBlockAlignment) {
  const LayoutCase& c = GetParam();
  TempDir dir;
  std::string path = dir.file("m.memo");
  MemoFile::create(path, c.kind, c.blockSize);
  MemoFile m;
  m.open(path, c.kind, false);
  EXPECT_EQ(m.blockSize(), c.expectBlock);
  std::vector<std::pair<uint32_t, std::string>> stored;
  uint32_t last = 0;
  for (const std::string& v : sampleValues()) {
    uint32_t b = m.write(v, dbf::MemoText);
    EXPECT_GT(b, last);
    last = b;
    stored.emplace_back(b, v);
  }
  EXPECT_EQ(m.write("", dbf::MemoText), 0u);
  m.close();
  std::string bytes = readAll(path);
  // The last value is padded out to a full block, so the length divides evenly; with 64-byte
  // blocks, for example, a file of 7 blocks is 448 bytes.
  EXPECT_EQ(bytes.size() % c.expectBlock, 0u);
  m.open(path, c.kind, true);
  for (const auto& [b, v] : stored) EXPECT_EQ(m.read(b), v) << "block " << b;
  EXPECT_EQ(m.read(0), "");

  // The block layout each kind promises.
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  // A block's byte offset is its number times the block size; block 1 with 64-byte blocks starts
  // at byte 64.
  uint64_t at = uint64_t(stored[0].first) * c.expectBlock;
  // In FPT the block holds a big-endian type (1 for text) and then a big-endian length (1 for
  // "a"). The block size itself is read at byte 6 of the file header, not of the block.
  if (c.kind == MemoKind::Fpt) {
    EXPECT_EQ(dbf::io::be32(p + at), 1u);  // text
    EXPECT_EQ(dbf::io::be32(p + at + 4), 1u);
    EXPECT_EQ(dbf::io::be16(p + 6), c.expectBlock);
  } else if (c.kind == MemoKind::DbtIV) {
    EXPECT_EQ(p[at], 0xFF);
    EXPECT_EQ(p[at + 2], 0x08);
    EXPECT_EQ(dbf::io::le32(p + at + 4), 9u);  // length counts the 8-byte header
  } else {
    EXPECT_EQ(bytes.substr(at, 3), "a\x1A\x1A");
  }
}

// FPT with 33 shows that a block size which is not a power of two is kept exactly as requested.
INSTANTIATE_TEST_SUITE_P(Kinds, MemoLayouts,
                         ::testing::Values(LayoutCase{MemoKind::DbtIII, 0, 512}, LayoutCase{MemoKind::DbtIV, 0, 512},
                                           LayoutCase{MemoKind::DbtIV, 1024, 1024}, LayoutCase{MemoKind::Fpt, 0, 64},
                                           LayoutCase{MemoKind::Fpt, 512, 512}, LayoutCase{MemoKind::Fpt, 33, 33}));

// dBase III ends a value at a 0x1A byte, so a text containing one could not be read back whole;
// write must throw ErrFieldValue, and ADD_FAILURE fires if it does not.
TEST(MemoFiles, DbtIIITextCannotHoldItsTerminator) {
  TempDir dir;
  MemoFile::create(dir.file("m.dbt"), MemoKind::DbtIII, 0);
  MemoFile m;
  m.open(dir.file("m.dbt"), MemoKind::DbtIII, false);
  try {
    m.write("bad\x1A", dbf::MemoText);
    ADD_FAILURE();
  } catch (const dbf::EngineError& e) {
    EXPECT_EQ(e.code(), dbf::ErrFieldValue);
  }
}

// Block 0 is the header, whose first four little-endian bytes hold the next free block, 3. Block 1
// holds "one", a single 0x1A and then junk, and block 2 is an unterminated tail at the end of the
// file. Reading stops at the first 0x1A or at the end of the file.
TEST(MemoFiles, DbtIIIReadsTextWithOneTerminatorOrNoneAtTheEnd) {
  TempDir dir;
  std::string bytes(512, '\0');
  dbf::io::putLe32(reinterpret_cast<uint8_t*>(bytes.data()), 3);
  std::string block1 = "one\x1A";
  block1.resize(512, 'j');  // junk after a single terminator
  bytes += block1 + "tail without end";
  writeAll(dir.file("m.dbt"), bytes);
  MemoFile m;
  m.open(dir.file("m.dbt"), MemoKind::DbtIII, true);
  EXPECT_EQ(m.read(1), "one");
  EXPECT_EQ(m.read(2), "tail without end");
}

// Two records get bad memo pointers: record 2's points at a block far past the end, and record 3's
// block claims a huge length. Each bad value must throw ErrMemo on its own, while record 1 and the
// other fields still read.
TEST(MemoFiles, PointersPastTheEndAreErrorsOfThatValue) {
  TempDir dir;
  std::string path = dir.file("t.dbf");
  dbf::Table::create(path, dbf::TableKind::CDX, {field("NAME", 'C', 5), field("NOTES", 'M')}, dbf::CharType::OEM, 0);
  {
    auto t = dbf::Table::open(path);
    for (const char* v : {"one", "two", "three"}) {
      t->appendBlank();
      t->setString(0, v);
      t->setMemo(1, std::string(v) + " memo");
      t->post();
    }
  }
  std::string bytes = readAll(path);
  auto t0 = dbf::Table::open(path);
  const uint32_t hl = t0->header().headerLength, rl = t0->recordLength();
  t0->close();
  // Record 2 points at block 99999, record 3's FPT block claims a length
  // past the end of the memo file.
  std::memcpy(&bytes[hl + rl + 6], "     99999", 10);
  writeAll(path, bytes);
  std::string memo = readAll(dir.file("t.fpt"));
  auto t = dbf::Table::open(path);
  t->goTo(3);
  {
    // Find record 3's block and corrupt its length.
    std::string rec(reinterpret_cast<const char*>(t->recordBuffer()), rl);
    // Record 3's block number is taken from its NOTES field. With the default 64-byte FPT blocks,
    // the length sits 4 bytes into the block, right after the type.
    uint32_t b = uint32_t(std::stoul(rec.substr(6, 10)));
    dbf::io::putBe32(reinterpret_cast<uint8_t*>(&memo[b * 64 + 4]), 1000000);
    writeAll(dir.file("t.fpt"), memo);
  }
  t->goTo(1);
  EXPECT_EQ(t->getMemo(1), "one memo");
  for (uint32_t r : {2u, 3u}) {
    t->goTo(r);
    // The record itself stays readable; only its memo value fails.
    EXPECT_NE(t->getString(0), "");
    try {
      (void)t->getMemo(1);
      ADD_FAILURE() << r;
    } catch (const dbf::EngineError& e) {
      EXPECT_EQ(e.code(), dbf::ErrMemo) << r;
      // The error text must contain the checked word, not only the right code.
      EXPECT_NE(e.text().find("мемо"), std::string::npos);
    }
  }
}

// The fixture's .dbt file is absent, yet the table opens. Reading the memo throws ErrMemo naming
// the missing file, writing a memo throws, and the other fields still edit and post.
TEST(MemoFiles, MissingMemoFileStillOpensTheTable) {
  ORV_NEED_FIXTURES();
  TempDir dir;
  std::string path = dir.copy("realworld/dbase_83_missing_memo.dbf");
  auto t = dbf::Table::open(path);
  EXPECT_FALSE(t->hasMemoFile());
  size_t desc = t->fieldIndexOrThrow("DESC");
  t->goTo(1);
  try {
    (void)t->getMemo(desc);
    ADD_FAILURE();
  } catch (const dbf::EngineError& e) {
    EXPECT_EQ(e.code(), dbf::ErrMemo);
    EXPECT_NE(e.text().find("dbase_83_missing_memo.dbt"), std::string::npos) << e.what();
  }
  EXPECT_THROW(t->setMemo(desc, "new"), dbf::EngineError);
  // Other fields still edit.
  t->setString(t->fieldIndexOrThrow("NAME"), "Renamed");
  t->post();
  t->goTo(1);
  EXPECT_EQ(t->getString(t->fieldIndexOrThrow("NAME")), "Renamed");
}

TEST(MemoFiles, DamagedMemoHeaderIsAnErrorOfTheValues) {
  ORV_NEED_FIXTURES();
  TempDir dir;
  std::string path = dir.copy("peer/cdx_test.dbf");
  // Five zero bytes are too short to be a memo header, yet the table opens and field 0 reads; only
  // getMemo on field 4 throws.
  writeAll(dir.file("cdx_test.fpt"), std::string(5, '\0'));
  auto t = dbf::Table::open(path);
  t->goTo(1);
  EXPECT_EQ(t->getString(0).empty(), false);
  EXPECT_THROW((void)t->getMemo(4), dbf::EngineError);
}

// For memo files from another program, record 5's memo is replaced by a value of several blocks
// and a record is appended. After reopening, every other memo must read as before, so new data
// must not land over existing blocks.
TEST(MemoFiles, AppendingToMemoFilesOfOtherProgramsKeepsTheirValues) {
  ORV_NEED_FIXTURES();
  for (const char* name : {"ntx_test", "cdx_test"}) {
    TempDir dir;
    std::string path = dir.copy(std::string("peer/") + name + ".dbf");
    // The memo file is chosen by table name: .dbt for ntx_test and .fpt for cdx_test.
    dir.copy(std::string("peer/") + name + (std::string(name) == "ntx_test" ? ".dbt" : ".fpt"));
    std::vector<std::string> before;
    {
      auto t = dbf::Table::open(path);
      for (uint32_t r = 1; r <= 20; ++r) {
        t->goTo(r);
        before.push_back(t->getMemo(4));
      }
      t->goTo(5);
      t->setMemo(4, std::string(3000, 'N'));
      t->post();
      t->appendBlank();
      t->setMemo(4, "appended");
      t->post();
    }
    auto t = dbf::Table::open(path);
    for (uint32_t r = 1; r <= 20; ++r) {
      t->goTo(r);
      if (r == 5)
        EXPECT_EQ(t->getMemo(4), std::string(3000, 'N'));
      else
        EXPECT_EQ(t->getMemo(4), before[r - 1]) << name << " " << r;
    }
    t->goTo(t->recordCount());
    EXPECT_EQ(t->getMemo(4), "appended");
  }
}

// After two values are stored, the header's next-free pointer is set back to the first value's
// block, big-endian for FPT and little-endian for dBase III. The third write must still land past
// the second value, and both stored values must read back unchanged.
TEST(MemoFiles, StaleNextFreePointerDoesNotSendNewValuesOverStoredOnes) {
  // A header whose next-free block points back into the used area (a writer
  // stopped halfway, a damaged header): new values go after the file's end.
  for (MemoKind kind : {MemoKind::DbtIII, MemoKind::Fpt}) {
    TempDir dir;
    std::string path = dir.file("m.memo");
    MemoFile::create(path, kind, 0);
    std::vector<std::pair<uint32_t, std::string>> stored;
    {
      MemoFile m;
      m.open(path, kind, false);
      for (const char* v : {"first value", "second value"}) stored.emplace_back(m.write(v, dbf::MemoText), v);
    }
    std::string bytes = readAll(path);
    auto* h = reinterpret_cast<uint8_t*>(bytes.data());
    if (kind == MemoKind::Fpt)
      dbf::io::putBe32(h, stored[0].first);
    else
      dbf::io::putLe32(h, stored[0].first);
    writeAll(path, bytes);
    MemoFile m;
    m.open(path, kind, false);
    uint32_t b = m.write("third value", dbf::MemoText);
    EXPECT_GT(b, stored[1].first) << int(kind);
    for (const auto& [block, v] : stored) EXPECT_EQ(m.read(block), v) << int(kind);
    EXPECT_EQ(m.read(b), "third value");
  }
}

TEST(MemoFiles, DbaseIVTableWithMemo) {
  // A 0x8B table: dBase IV memo blocks, read with the length they carry.
  TempDir dir;
  std::string path = dir.file("d4.dbf");
  dbf::Table::create(path, dbf::TableKind::NTX, {field("NOTES", 'M')}, dbf::CharType::OEM, 0);
  // The memo file created with the table is removed so that a dBase IV memo file with 512-byte
  // blocks can take its place before the version byte is set to 0x8B.
  fs::remove(dir.file("d4.dbt"));
  MemoFile::create(dir.file("d4.dbt"), MemoKind::DbtIV, 512);
  std::string bytes = readAll(path);
  bytes[0] = '\x8B';
  writeAll(path, bytes);
  {
    auto t = dbf::Table::open(path);
    t->appendBlank();
    t->setMemo(0, "dBase IV text");
    t->post();
  }
  auto t = dbf::Table::open(path);
  t->goTo(1);
  EXPECT_EQ(t->getMemo(0), "dBase IV text");
  std::string memo = readAll(dir.file("d4.dbt"));
  // Byte 512 is the start of block 1, the first value's block, and holds the dBase IV block marker
  // 0xFF.
  EXPECT_EQ(uint8_t(memo[512]), 0xFF);
}

}  // namespace

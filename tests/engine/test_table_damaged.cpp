// Damaged table files give an error on open and are left byte for byte as
// they were.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>

#include "engine/dbf_io.h"
#include "test_table_util.h"

using namespace tabletest;

namespace {

struct Damage {
  const char* what;
  std::function<void(std::string&)> apply;
};

void setLe16(std::string& b, size_t off, uint16_t v) { dbf::io::putLe16(reinterpret_cast<uint8_t*>(&b[off]), v); }
void setLe32(std::string& b, size_t off, uint32_t v) { dbf::io::putLe32(reinterpret_cast<uint8_t*>(&b[off]), v); }
uint16_t le16(const std::string& b, size_t off) { return dbf::io::le16(reinterpret_cast<const uint8_t*>(&b[off])); }

// A sound table: NAME C(10), N N(5), NOTES M, 3 records; header 32+3*32+1.
std::string makeSound(const TempDir& dir) {
  std::string path = dir.file("good.dbf");
  dbf::Table::create(path, dbf::TableKind::NTX, {field("NAME", 'C', 10), field("N", 'N', 5), field("NOTES", 'M')},
                     dbf::CharType::OEM, 0);
  auto t = dbf::Table::open(path);
  for (int i = 1; i <= 3; ++i) {
    t->appendBlank();
    t->setString(0, "rec" + std::to_string(i));
    t->setInt(1, i);
    t->setMemo(2, "memo " + std::to_string(i));
    t->post();
  }
  t->close();
  return readAll(path);
}

const std::vector<Damage>& damages() {
  static const std::vector<Damage> list = {
      {"empty file", [](std::string& b) { b.clear(); }},
      {"shorter than the header", [](std::string& b) { b.resize(20); }},
      {"cut inside the descriptors", [](std::string& b) { b.resize(70); }},
      {"header length past the end", [](std::string& b) { setLe16(b, 8, 60000); }},
      {"header length too small", [](std::string& b) { setLe16(b, 8, 40); }},
      {"record length too big", [](std::string& b) { setLe16(b, 10, uint16_t(le16(b, 10) + 1)); }},
      {"record length too small", [](std::string& b) { setLe16(b, 10, 1); }},
      {"no descriptors", [](std::string& b) { b[32] = '\x0D'; }},
      {"zero-width field",
       [](std::string& b) {
         // N loses its 5 bytes and the record length follows, so only the
         // width is wrong.
         b[32 + 32 + 16] = 0;
         setLe16(b, 10, uint16_t(le16(b, 10) - 5));
       }},
  };
  return list;
}

TEST(DamagedTables, EachDamageGivesAnErrorAndTheFileStaysUntouched) {
  TempDir dir;
  const std::string sound = makeSound(dir);
  const std::string memo = readAll(dir.file("good.dbt"));
  ASSERT_NO_THROW(dbf::Table::open(dir.file("good.dbf")));
  for (const Damage& d : damages()) {
    std::string bytes = sound;
    d.apply(bytes);
    std::string path = dir.file("bad.dbf");
    writeAll(path, bytes);
    writeAll(dir.file("bad.dbt"), memo);
    for (bool excl : {false, true}) {
      dbf::OpenOptions o;
      o.exclusive = excl;
      try {
        auto t = dbf::Table::open(path, o);
        ADD_FAILURE() << d.what << ": opened";
      } catch (const dbf::EngineError& e) {
        EXPECT_EQ(e.code(), dbf::ErrCorrupt) << d.what << ": " << e.what();
        EXPECT_NE(e.text().find("повреждён"), std::string::npos) << e.what();
        if (std::string(d.what) == "zero-width field") {
          EXPECT_NE(e.text().find("поле №2 «N» нулевой ширины"), std::string::npos) << e.what();
        }
      }
    }
    EXPECT_EQ(readAll(path), bytes) << d.what;
    EXPECT_EQ(readAll(dir.file("bad.dbt")), memo) << d.what;
  }
}

TEST(DamagedTables, ToleratedDifferences) {
  // What other writers legitimately leave: no end-of-file byte, bytes after
  // it, a header with a private byte after the terminator, junk in the
  // decimals byte of a character field. (A count that does not agree with
  // the file: test_table_recordcount.)
  TempDir dir;
  const std::string sound = makeSound(dir);
  struct Case {
    const char* what;
    std::function<void(std::string&)> apply;
  };
  const std::vector<Case> cases = {
      {"no end-of-file byte", [](std::string& b) { b.pop_back(); }},
      {"garbage after the records", [](std::string& b) { b += "trailing"; }},
      {"junk in reserved descriptor bytes", [](std::string& b) { b[32 + 18] = '\x7F'; b[32 + 12] = 'x'; }},
  };
  for (const Case& c : cases) {
    std::string bytes = sound;
    c.apply(bytes);
    writeAll(dir.file("ok.dbf"), bytes);
    fs::copy_file(dir.file("good.dbt"), dir.file("ok.dbt"), fs::copy_options::overwrite_existing);
    auto t = dbf::Table::open(dir.file("ok.dbf"));
    ASSERT_EQ(t->recordCount(), 3u) << c.what;
    t->goTo(3);
    EXPECT_EQ(t->getString(0), "rec3") << c.what;
    EXPECT_EQ(t->getMemo(2), "memo 3") << c.what;
    EXPECT_EQ(t->fields()[0].flags, 0) << c.what;  // not a VFP table: flags ignored
  }
}

TEST(DamagedTables, EndOfFileByteConfirmsAShortHeaderCount) {
  // Junk of a whole record's size after the end-of-file byte is not a record.
  TempDir dir;
  std::string bytes = makeSound(dir);
  bytes += std::string(100, 'J');
  writeAll(dir.file("j.dbf"), bytes);
  fs::copy_file(dir.file("good.dbt"), dir.file("j.dbt"));
  EXPECT_EQ(dbf::Table::open(dir.file("j.dbf"))->recordCount(), 3u);
  EXPECT_TRUE(dbf::Table::open(dir.file("j.dbf"))->countCheck().settled());
}

TEST(DamagedTables, BinaryFieldsOfWidthsTheirTypeDoesNotHave) {
  // A VFP table from another writer: I of 2 and 8 bytes, Y and B of 4.
  // Values go only into slots they fill; nothing is written past a slot.
  struct Desc {
    const char* name;
    char type;
    uint8_t len;
  };
  const Desc descs[] = {{"SMALL", 'I', 2}, {"CUR", 'Y', 4}, {"DBL", 'B', 4}, {"WIDE", 'I', 8}, {"TAIL", 'C', 3}};
  const size_t n = std::size(descs);
  const uint16_t hdrLen = uint16_t(32 + 32 * n + 1), recLen = 1 + 2 + 4 + 4 + 8 + 3;
  std::string b(hdrLen, '\0');
  b[0] = '\x30';
  setLe32(b, 4, 1);
  setLe16(b, 8, hdrLen);
  setLe16(b, 10, recLen);
  uint32_t off = 1;
  for (size_t i = 0; i < n; ++i) {
    char* p = &b[32 + 32 * i];
    std::memcpy(p, descs[i].name, std::strlen(descs[i].name));
    p[11] = descs[i].type;
    dbf::io::putLe32(reinterpret_cast<uint8_t*>(p + 12), off);
    p[16] = char(descs[i].len);
    off += descs[i].len;
  }
  b[32 + 32 * n] = '\x0D';
  b += " " + std::string(recLen - 4, '\0') + "end";
  TempDir dir;
  writeAll(dir.file("w.dbf"), b);
  auto t = dbf::Table::open(dir.file("w.dbf"));
  t->goTo(1);
  t->setInt(0, -300);
  t->setString(3, "5000000000000");
  for (size_t i : {1, 2}) {
    EXPECT_THROW(t->setDouble(i, 1.5), dbf::EngineError) << i;
    EXPECT_THROW(t->setString(i, "2"), dbf::EngineError) << i;
  }
  EXPECT_THROW(t->setInt(1, 7), dbf::EngineError);
  EXPECT_THROW(t->setInt(0, 40000), dbf::EngineError);
  t->post();
  t->close();
  t = dbf::Table::open(dir.file("w.dbf"));
  t->goTo(1);
  EXPECT_EQ(t->getInt(0), -300);
  EXPECT_EQ(t->getInt(3), 5000000000000);
  EXPECT_EQ(t->getString(4), "end");
}

TEST(DamagedTables, DbaseLevel7IsRefusedByName) {
  TempDir dir;
  std::string bytes = makeSound(dir);
  bytes[0] = '\x04';
  writeAll(dir.file("d7.dbf"), bytes);
  fs::copy_file(dir.file("good.dbt"), dir.file("d7.dbt"));
  // Laid out the classic way it reads;
  EXPECT_EQ(dbf::Table::open(dir.file("d7.dbf"))->recordCount(), 3u);
  // with descriptors that do not fit it is named, not called damaged.
  setLe16(bytes, 10, uint16_t(le16(bytes, 10) + 16));
  writeAll(dir.file("d7.dbf"), bytes);
  try {
    dbf::Table::open(dir.file("d7.dbf"));
    ADD_FAILURE();
  } catch (const dbf::EngineError& e) {
    EXPECT_EQ(e.code(), dbf::ErrBadVersion);
    EXPECT_NE(e.text().find("dBase 7"), std::string::npos);
  }
  EXPECT_EQ(readAll(dir.file("d7.dbf")), bytes);
}

// A dBase II table as that program wrote it: record count at 1, date at 3,
// record length at 6, 16-byte descriptors from 8 ended by 0x0D, 521 header
// bytes in all.
std::string dbase2(const char* firstName) {
  std::string b(521, '\0');
  b[0] = '\x02';
  setLe16(b, 1, 2);
  b[3] = 12, b[4] = 31, b[5] = 85;
  setLe16(b, 6, 16);
  auto desc = [&](size_t at, const char* name, char type, uint8_t len) {
    std::memcpy(&b[at], name, std::strlen(name));
    b[at + 11] = type;
    b[at + 12] = char(len);
  };
  desc(8, firstName, 'C', 10);
  desc(24, "QTY", 'N', 5);
  b[40] = '\x0D';
  b += " Ivanov       12";
  b += "*Petrov        7";
  b += '\x1A';
  return b;
}

TEST(DamagedTables, DbaseIIIsRefusedByName) {
  TempDir dir;
  // The first name's letters read as the classic header length: past the end
  // of the file for "NAME", a plausible 65 for "A" that then finds no record
  // length. Either way the kind is named.
  for (const char* first : {"NAME", "A"}) {
    SCOPED_TRACE(first);
    const std::string bytes = dbase2(first);
    writeAll(dir.file("d2.dbf"), bytes);
    try {
      dbf::Table::open(dir.file("d2.dbf"));
      ADD_FAILURE();
    } catch (const dbf::EngineError& e) {
      EXPECT_EQ(e.code(), dbf::ErrBadVersion);
      EXPECT_NE(e.text().find("dBase II (версия 0x02) не поддерживаются"), std::string::npos) << e.text();
    }
    EXPECT_EQ(readAll(dir.file("d2.dbf")), bytes);
  }
  // The same version byte on a table laid out the classic way still opens.
  std::string classic = makeSound(dir);
  classic[0] = '\x02';
  writeAll(dir.file("fb.dbf"), classic);
  fs::copy_file(dir.file("good.dbt"), dir.file("fb.dbt"));
  EXPECT_EQ(dbf::Table::open(dir.file("fb.dbf"))->recordCount(), 3u);
}

}  // namespace

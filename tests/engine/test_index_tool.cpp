// The index commands of dbftool: build, dump in index order, seek, verify.
#include <gtest/gtest.h>

#include "fixture_guard.h"

#include <cstdio>
#include <fstream>

#include "test_table_util.h"

using tabletest::TempDir;

namespace {

// Runs the tool through the shell with stderr merged into stdout, and returns everything it
// printed. If status is given, it receives the exit code that WEXITSTATUS takes from pclose's
// result.
std::string run(const std::string& args, int* status = nullptr) {
  std::string cmd = std::string(ORV_DBFTOOL) + " " + args + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = ::pclose(p);
  if (status) *status = WEXITSTATUS(st);
  return out;
}

// Keeps the text before the tab on each line, one entry per line, which is the record-number
// column of a dump. A trailing part with no newline is dropped.
std::string firstColumn(const std::string& dump) {
  std::string out;
  size_t pos = 0;
  while (pos < dump.size()) {
    size_t tab = dump.find('\t', pos), nl = dump.find('\n', pos);
    if (nl == std::string::npos) break;
    out += dump.substr(pos, tab - pos) + "\n";
    pos = nl + 1;
  }
  return out;
}

TEST(IndexTool, BuildDumpAndSeek) {
  ORV_NEED_FIXTURES();
  TempDir d;
  std::string t = d.copy("peer/cdx_test.dbf");
  d.copy("peer/cdx_test.fpt");
  int st = -1;
  // The tool prints the number of keys it built; for this tag every one of the 1200 records has a
  // key.
  std::string out = run("index " + t + " --cdx " + d.file("o.cdx") + " --tag AMTD --expr AMOUNT --descending", &st);
  ASSERT_EQ(st, 0) << out;
  EXPECT_EQ(out, "keys: 1200\n");
  out = run("dump " + t + " --index " + d.file("o.cdx") + " --tag amtd", &st);
  ASSERT_EQ(st, 0) << out;
  // The dump is compared only on its first column, against the stored record order of a descending
  // tag on AMOUNT. The expected order comes from a fixture file.
  EXPECT_EQ(firstColumn(out), tabletest::readAll(tabletest::fixture("peer/cdx_test.AMTD.order")));

  out = run("index " + t + " --ntx " + d.file("n.ntx") + " --expr NAME --for ACTIVE", &st);
  ASSERT_EQ(st, 0) << out;
  // With FOR ACTIVE, only 806 of the 1200 records get keys.
  EXPECT_EQ(out, "keys: 806\n");
  out = run("dump " + t + " --index " + d.file("n.ntx"), &st);
  EXPECT_EQ(firstColumn(out), tabletest::readAll(tabletest::fixture("peer/cdx_test.NAME.order")));

  // Record 1 is 'Овчинников Ясон', active.
  out = run("seek " + t + " --index " + d.file("n.ntx") + " 'Овчинников Я'", &st);
  EXPECT_EQ(out, "found 1\n");
  EXPECT_EQ(st, 0);
  out = run("seek " + t + " --index " + d.file("n.ntx") + " 'Овчинников Яz'", &st);
  EXPECT_EQ(out, "not found\n");
  // Seek exits with 0 when the key is found and with 3 when it is not.
  EXPECT_EQ(st, 3);
  // A soft seek past the last key prints only "not found". A soft seek that lands on a key also
  // prints that key's record number, as in the next case.
  out = run("seek " + t + " --index " + d.file("n.ntx") + " --soft '" + std::string("\xc2\xa0") + "'", &st);
  EXPECT_EQ(out, "not found\n");  // byte 0xFF: past the last key
  out = run("seek " + t + " --index " + d.file("n.ntx") + " --soft '" + std::string("\xd0\xaf\xd1\x8f\xd1\x8f") + "'", &st);
  EXPECT_EQ(out, "not found 500\n");  // 'ёжиков' sorts after 'Яяя' in 866

  out = run("index " + t + " --ntx " + d.file("bad.ntx") + " --expr NOSUCH", &st);
  // An expression naming an unknown field, and a seek on the index file of another table, both
  // exit with 1.
  EXPECT_EQ(st, 1);
  out = run("seek " + t + " --index " + tabletest::fixture("peer/vfp_test.cdx") + " X", &st);
  EXPECT_EQ(st, 1);
}

TEST(IndexTool, VerifyWalksEveryTagAgainstTheRecords) {
  ORV_NEED_FIXTURES();
  TempDir d;
  std::string t = d.copy("peer/cdx_test.dbf");
  d.copy("peer/cdx_test.fpt");
  d.copy("peer/cdx_test.cdx");
  int st = -1;
  std::string out = run("index " + t + " --ntx " + d.file("n.ntx") + " --expr NAME", &st);
  ASSERT_EQ(st, 0) << out;
  out = run("verify " + t + " --index " + d.file("n.ntx"), &st);
  EXPECT_EQ(st, 0) << out;
  // Verify prints the record count, then one line per tag with its key count.
  EXPECT_EQ(out, "records: 1200\nNAME keys 806\nAMTD keys 1200\nN keys 1200\n");
  // The name of record 1 changed behind the index's back: its key is another.
  std::string bytes = tabletest::readAll(t);
  // Bytes 8 and 9 of a DBF header hold the header length, little-endian, and record 1 starts
  // there. Its first byte is the deletion flag, so +1 is the first byte of the first field, NAME.
  const size_t header = uint8_t(bytes[8]) | (uint8_t(bytes[9]) << 8);
  bytes[header + 1] = 'Z';
  tabletest::writeAll(t, bytes);
  // Without --index, verify still checks the tags opened with the table. A key that no longer
  // matches its record gives exit 1 and a message naming the tag and the record.
  out = run("verify " + t, &st);
  EXPECT_EQ(st, 1);
  EXPECT_NE(out.find("[NAME]: ключ записи 1 "), std::string::npos) << out;
  // With no arguments, the output starts with the usage text and the exit code is 2.
  EXPECT_EQ(run("verify", &st).rfind("usage: dbftool verify", 0), 0u);
  EXPECT_EQ(st, 2);
}

}  // namespace

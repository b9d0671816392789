// dbftool info and dump: the output others script against stays as it is.
#include <gtest/gtest.h>

#include "fixture_guard.h"

#include <cstdio>
#include <sstream>

#include "test_table_util.h"

using namespace tabletest;

namespace {

// rc holds the tool's exit status, or -1 when the child did not end with a normal exit; out holds
// standard output only.
struct ToolRun {
  int rc;
  std::string out;
};

// Runs the tool through the shell with args appended as written. Standard error goes to /dev/null,
// so only standard output is compared. Output is read in 64 KiB chunks until fread returns 0.
ToolRun dbftool(const std::string& args) {
  std::string cmd = std::string(ORV_DBFTOOL) + " " + args + " 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose returns a wait status; WIFEXITED and WEXITSTATUS turn it into the plain exit code.
  int status = ::pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// getline leaves out a last empty piece after a final newline, so "a\nb\n" gives 2 lines: one per
// dumped record.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// A dump line is tab-separated: record number, deletion mark (space or '*'), then each value.
// ls[6] is record 7 because the vector is zero-based.
TEST(Dbftool, DumpLinesOfTheClipperFixture) {
  ORV_NEED_FIXTURES();
  ToolRun r = dbftool("dump " + fixture("peer/ntx_test.dbf"));
  ASSERT_EQ(r.rc, 0);
  auto ls = lines(r.out);
  ASSERT_EQ(ls.size(), 1200u);
  // Memo text in full with its line breaks escaped; deleted mark; empty memo.
  EXPECT_EQ(ls[6],
            "7\t \tФедотов Мария\t534008.94\t19860913\tT\tЗапись №7: накладная \"кавычки\" договор\\r\\nВторая строка.");
  EXPECT_EQ(ls[499], "500\t*\tяблоков Галина\t572612.88\t19840701\tT\t");
  // --limit caps the dump at the first three records.
  EXPECT_EQ(lines(dbftool("dump " + fixture("peer/ntx_test.dbf") + " --limit 3").out).size(), 3u);
}

// In the expected line, binary values print as 0x hex and a null prints as \N.
TEST(Dbftool, DumpOfTheVisualFoxProFixture) {
  ORV_NEED_FIXTURES();
  ToolRun r = dbftool("dump " + fixture("peer/vfp_test.dbf"));
  ASSERT_EQ(r.rc, 0);
  auto ls = lines(r.out);
  ASSERT_EQ(ls.size(), 5u);
  EXPECT_EQ(ls[1],
            "2\t \t2\tЁлка зелёная 2\tЩЩЩЩЩЩЩЩЩЩ\t0x001122334455\t2469.1356\t-84\t1.5708\t20240520134530\t20000102\tF\t"
            "-2.500\t1.2500\tVFP мемо " +
                std::string([] {
                  // Eighty repeats of one letter make up the memo's long tail.
                  std::string s;
                  for (int i = 0; i < 80; ++i) s += "ж";
                  return s;
                }()) +
                "\t0x00112233445566778899AABBCCDDEEFF00FF\t\\N");
}

// info prints the header, then one line per field; the flags, autoinc next and step values are
// matched literally.
TEST(Dbftool, InfoAndCodePageOption) {
  ORV_NEED_FIXTURES();
  ToolRun r = dbftool("info " + fixture("peer/vfp_test.dbf"));
  ASSERT_EQ(r.rc, 0);
  EXPECT_NE(r.out.find("version: 0x30\nkind: VFP (4)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("records: 5\n"), std::string::npos);
  EXPECT_NE(r.out.find("   1 ID         I     4  0 offset 1 flags 0x0C autoinc next 6 step 1\n"), std::string::npos)
      << r.out;
  // cp1251.dbf read as 1251 by its mark; forced to 866 it reads differently.
  auto ansi = lines(dbftool("dump " + fixture("realworld/cp1251.dbf")).out);
  ASSERT_EQ(ansi.size(), 4u);
  EXPECT_EQ(ansi[2], "3\t \t3\tНИИ");
  // --cp overrides the table's own mark, so the same bytes decode to a different third line.
  EXPECT_NE(lines(dbftool("dump " + fixture("realworld/cp1251.dbf") + " --cp 866").out)[2], ansi[2]);
}

TEST(Dbftool, ErrorsAndUsage) {
  ORV_NEED_FIXTURES();
  // Usage errors exit with 2: no command, an unknown command, a missing path, an unsupported code
  // page. A table that cannot be opened exits with 1.
  EXPECT_EQ(dbftool("").rc, 2);
  EXPECT_EQ(dbftool("nosuchcommand").rc, 2);
  EXPECT_EQ(dbftool("dump").rc, 2);
  EXPECT_EQ(dbftool("dump " + fixture("peer/ntx_test.dbf") + " --cp 437").rc, 2);
  EXPECT_EQ(dbftool("dump /nonexistent/x.dbf").rc, 1);
  // The missing memo file shows in the value, the dump goes on.
  ToolRun r = dbftool("dump " + fixture("realworld/dbase_83_missing_memo.dbf"));
  // The missing memo file does not end the run; each memo value carries the error text instead.
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(lines(r.out).size(), 67u);
  EXPECT_NE(r.out.find("[ошибка: Не найден мемо-файл"), std::string::npos);
}

}  // namespace

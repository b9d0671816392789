// dbftool import: the importer from the command line, with its options, its
// exit codes, the structural index kept in step, and workbooks: its own
// export's back whole, damaged ones refused without a crash.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "components/QStrings.h"
#include "engine/index.h"
#include "engine/ops.h"
#include "engine/table.h"
#include "platform/xls_build.h"
#include "cyrillic_table.h"

namespace {

struct ToolRun {
  int code;
  QString out, err;
  bool crashed;  // ended by a signal
};

ToolRun dbftool(const QStringList& args, const QString& workDir = {}) {
  QProcess p;
  if (!workDir.isEmpty()) p.setWorkingDirectory(workDir);
  p.start(QString::fromUtf8(ORV_DBFTOOL), args);
  p.waitForFinished(60000);
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError()),
          p.exitStatus() == QProcess::CrashExit};
}

class ImportTool : public ::testing::Test {
 protected:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "t";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    table = dir.filePath("t.dbf");
    dbf::createTableFromText(table.toStdString(), dbf::TableKind::CDX, "NAME,CHARACTER,10,0;SUMMA,NUMERIC,8,2",
                             dbf::CharType::OEM);
  }
  void write(const QString& name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QTemporaryDir dir;
  QString table;
};

}  // namespace

TEST_F(ImportTool, MapSeparatorLogAndIndex) {
  {
    auto t = dbf::Table::open(table.toStdString());
    dbf::IndexSet ix(*t);
    ix.createCdxTag(dir.filePath("t.cdx").toStdString(), "NAME", "NAME", "", false, false);
  }
  write("in.csv", "x,y\nПётр,\"1,5\"\nОчень длинное имя,2\nАнна,-3\n");
  ToolRun r = dbftool({"import", table, "--format", "csv", "--from", dir.filePath("in.csv"), "--separator", ",",
                   "--map", "NAME=#1,summa=y", "--error-log", dir.filePath("err.log"),
                   // Named as well, the structural index is the one open already.
                   "--index", dir.filePath("t.cdx")});
  // A refused row is not a success: its own exit status and a word on stderr.
  ASSERT_EQ(r.code, 3) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("добавлено 2, отвергнуто 1")) << r.out.toStdString();
  EXPECT_TRUE(r.err.contains("отвергнуто строк: 1 из 3")) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(dir.filePath("err.log"))) << r.err.toStdString();
  // The log holds the row as the source had it, with its own separator.
  QFile log(dir.filePath("err.log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains("\n  Очень длинное имя,2\n"));

  auto t = dbf::Table::open(table.toStdString());
  ASSERT_EQ(t->recordCount(), 2u);
  t->goTo(1);
  EXPECT_EQ(t->getString(0), QStringToBytes("Пётр", QCodePage::Dos866));
  EXPECT_EQ(t->getString(1), "1.50");
  auto ix = dbf::openStructuralIndex(*t);
  ASSERT_TRUE(ix);
  EXPECT_EQ(ix->verify(), "");
}

// The log named without a folder is in the current folder, as any file a
// command is given; one that cannot be written is said, and the rows stay;
// an import that refuses nothing leaves no log of an earlier one.
TEST_F(ImportTool, TheLogIsWhereTheCommandIsRunAndNeverTakesTheRowsBack) {
  QTemporaryDir here;
  write("in.csv", "NAME;SUMMA\nВера;1\nОчень длинное имя;2\n");
  const QStringList import = {"import", table, "--format", "csv", "--from", dir.filePath("in.csv")};
  ToolRun r = dbftool(import + QStringList{"--error-log", "err.log"}, here.path());
  ASSERT_EQ(r.code, 3) << r.err.toStdString();
  EXPECT_TRUE(QFile::exists(here.filePath("err.log")));
  EXPECT_FALSE(QFile::exists(dir.filePath("err.log"))) << "the log went beside the table";
  EXPECT_TRUE(r.err.contains(here.filePath("err.log"))) << r.err.toStdString();

  r = dbftool(import + QStringList{"--error-log", "no/such/folder/err.log"}, here.path());
  EXPECT_EQ(r.code, 3) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("добавлено 1, отвергнуто 1")) << r.out.toStdString();
  EXPECT_TRUE(r.err.contains("Не могу записать журнал ошибок «" + here.filePath("no/such/folder/err.log") + "»"))
      << r.err.toStdString();
  EXPECT_EQ(dbf::Table::open(table.toStdString())->recordCount(), 2u) << "the rows of the import stay";

  write("fine.csv", "NAME;SUMMA\nАнна;3\n");
  r = dbftool({"import", table, "--format", "csv", "--from", dir.filePath("fine.csv"), "--error-log", "err.log"},
              here.path());
  EXPECT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_FALSE(QFile::exists(here.filePath("err.log"))) << "the log of the import before is left as this one's";
  EXPECT_EQ(dbf::Table::open(table.toStdString())->recordCount(), 3u);
}

// A Clipper table's NTX is no part of the table: the files named with
// --index follow the new records, so no index is left behind its table.
TEST_F(ImportTool, NamedIndexFilesFollowTheNewRecords) {
  const QString clipper = dir.filePath("c.dbf");
  dbf::createTableFromText(clipper.toStdString(), dbf::TableKind::NTX, "NAME,CHARACTER,10,0", dbf::CharType::OEM);
  const std::string ntx = dir.filePath("c.ntx").toStdString();
  {
    auto t = dbf::Table::open(clipper.toStdString());
    dbf::IndexSet ix(*t);
    ix.createNtx(ntx, "NAME", "", false, false);
  }
  write("in.csv", "NAME\nВера\nАнна\n");
  const ToolRun r = dbftool({"import", clipper, "--format", "csv", "--from", dir.filePath("in.csv"), "--index",
                             QString::fromStdString(ntx)});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  auto t = dbf::Table::open(clipper.toStdString());
  dbf::IndexSet ix(*t);
  ix.open(ntx);
  EXPECT_EQ(ix.verify(), "");
  EXPECT_EQ(ix.tags().at(0).tag->keyCount(), 2u);
  // A file that is no index of the table stops the import before a row is added.
  write("bad.ntx", "not an index");
  EXPECT_EQ(dbftool({"import", clipper, "--format", "csv", "--from", dir.filePath("in.csv"), "--index",
                     dir.filePath("bad.ntx")}).code, 1);
  EXPECT_EQ(dbf::Table::open(clipper.toStdString())->recordCount(), 2u);
}

TEST_F(ImportTool, ErrorsAndUsage) {
  ToolRun missing = dbftool({"import", table, "--format", "csv", "--from", dir.filePath("none.csv")});
  EXPECT_EQ(missing.code, 1);
  // The reason in the user's words, not the system's English.
  EXPECT_TRUE(missing.err.contains("файл или папка не найдены")) << missing.err.toStdString();
  // A folder is there, and is no file: said so, for text and for a workbook.
  for (const char* format : {"csv", "xls"}) {
    ToolRun folder = dbftool({"import", table, "--format", format, "--from", dir.path()});
    EXPECT_EQ(folder.code, 1) << format;
    EXPECT_TRUE(folder.err.contains("это папка, а не файл")) << folder.err.toStdString();
  }
  EXPECT_EQ(dbftool({"import", table, "--format", "pdf", "--from", "x"}).code, 2);
  EXPECT_EQ(dbftool({"import", table, "--from", "x"}).code, 2);
  write("in.csv", "NAME\nx\n");
  EXPECT_EQ(dbftool({"import", table, "--format", "csv", "--from", dir.filePath("in.csv"), "--map", "NOPE=NAME"}).code, 1);
  auto t = dbf::Table::open(table.toStdString());
  EXPECT_EQ(t->recordCount(), 0u);
  t.reset();

  // The only row refused: nothing added, and the exit status says so.
  write("bad.csv", "NAME;SUMMA\nx;не число\n");
  ToolRun refused = dbftool({"import", table, "--format", "csv", "--from", dir.filePath("bad.csv")});
  EXPECT_EQ(refused.code, 3);
  EXPECT_TRUE(refused.out.contains("добавлено 0, отвергнуто 1")) << refused.out.toStdString();
  EXPECT_TRUE(refused.err.contains("отвергнуто строк: 1 из 1")) << refused.err.toStdString();
  EXPECT_EQ(dbf::Table::open(table.toStdString())->recordCount(), 0u);
}

// A memo of 40,000 letters through the tool's own workbook: the cell's
// 32,767 letters come back, the tool saying all went well.
TEST_F(ImportTool, OwnWorkbookWithALongMemoComesBack) {
  const std::string src = dir.filePath("memo.dbf").toStdString(), dst = dir.filePath("back.dbf").toStdString();
  dbf::createTableFromText(src, dbf::TableKind::CDX, "NAME,CHARACTER,10,0;NOTE,MEMO,10,0", dbf::CharType::OEM);
  const dbf::ByteString memo = QStringToBytes(QString::fromUtf8("Ёж").repeated(20000), QCodePage::Dos866);
  {
    auto t = dbf::Table::open(src);
    std::string b = t->blankRecord();
    t->putString(reinterpret_cast<uint8_t*>(b.data()), 0, "long");
    t->putMemo(reinterpret_cast<uint8_t*>(b.data()), 1, memo);
    t->appendRecord(reinterpret_cast<uint8_t*>(b.data()));
    dbf::copyStructure(*t, dst);
  }
  const QString xls = dir.filePath("memo.xls");
  ASSERT_EQ(dbftool({"export", QString::fromStdString(src), "--format", "xls", "-o", xls}).code, 0);
  const ToolRun r = dbftool({"import", QString::fromStdString(dst), "--format", "xls", "--from", xls});
  ASSERT_EQ(r.code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("добавлено 1, отвергнуто 0")) << r.out.toStdString();
  auto t = dbf::Table::open(dst);
  ASSERT_EQ(t->recordCount(), 1u);
  t->goTo(1);
  EXPECT_EQ(t->getMemo(1), memo.substr(0, 32767));
}

// The tool's own workbook of a table with a memo longer than one record of
// the format, damaged: the import ends with its error status and the
// reason, never with a signal, and adds nothing.
TEST_F(ImportTool, DamagedWorkbooksEndWithTheirReason) {
  const QString src = dir.filePath("memo.dbf");
  dbf::createTableFromText(src.toStdString(), dbf::TableKind::CDX, "NAME,CHARACTER,10,0;NOTE,MEMO,10,0",
                           dbf::CharType::OEM);
  {
    auto t = dbf::Table::open(src.toStdString());
    for (int i = 0; i < 40; ++i) {
      std::string b = t->blankRecord();
      t->putString(reinterpret_cast<uint8_t*>(b.data()), 0, "row " + std::to_string(i));
      t->putMemo(reinterpret_cast<uint8_t*>(b.data()), 1, std::string(i == 3 ? 5000 : 10, char('a' + i % 26)));
      t->appendRecord(reinterpret_cast<uint8_t*>(b.data()));
    }
  }
  const QString good = dir.filePath("good.xls");
  ASSERT_EQ(dbftool({"export", src, "--format", "xls", "-o", good}).code, 0);
  QFile f(good);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  for (const auto& [kind, bytes] : xlstest::damagedExports(f.readAll().toStdString())) {
    SCOPED_TRACE(kind);
    write("bad.xls", QByteArray::fromStdString(bytes));
    const ToolRun r = dbftool({"import", src, "--format", "xls", "--from", dir.filePath("bad.xls")});
    EXPECT_FALSE(r.crashed);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("повреждена")) << r.err.toStdString();
    EXPECT_EQ(dbf::Table::open(src.toStdString())->recordCount(), 40u);
  }
}

// A 1251 table another xBase engine wrote without a code page mark: the tool
// takes its page as the editor does, so Cyrillic goes in and comes out as
// 1251, not as 866.
TEST_F(ImportTool, TableWithoutAMarkKeepsThePageItsTextIsIn) {
  const QString win = dir.filePath("win.dbf");
  ASSERT_TRUE(cyrtable::writeUnmarked1251(win, "Привет, мир"));

  ToolRun out = dbftool({"export", win, "--format", "csv", "-o", dir.filePath("out.csv")});
  ASSERT_EQ(out.code, 0) << out.err.toStdString();
  QFile csv(dir.filePath("out.csv"));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(csv.readAll()).startsWith("NAME\r\nПривет, мир\r\n"));

  write("in.csv", "NAME\nЁжик\n");
  ToolRun in = dbftool({"import", win, "--format", "csv", "--from", dir.filePath("in.csv")});
  ASSERT_EQ(in.code, 0) << in.err.toStdString();
  auto t = dbf::Table::open(win.toStdString(), dbf::OpenOptions{std::nullopt, dbf::CharType::ANSI, false, true});
  ASSERT_EQ(t->recordCount(), 31u);
  t->goTo(31);
  EXPECT_EQ(t->getString(0), QStringToBytes("Ёжик", QCodePage::Win1251));
}

// Without --encoding, a text file's encoding is found from its start, as the
// wizard finds it: a 1251 file is not read as UTF-8.
TEST_F(ImportTool, EncodingOfATextFileIsFoundWhenNotGiven) {
  const QString text = QStringLiteral("NAME;SUMMA\nПётр;1\nАнна;2\nЁжик;3\n");
  write("w.csv", QByteArray(QStringToBytes(text, QCodePage::Win1251).c_str()));
  QByteArray utf16("\xFF\xFE", 2);
  utf16 += QByteArray(reinterpret_cast<const char*>(text.utf16()), int(text.size() * 2));
  write("u.csv", utf16);
  for (const char* name : {"w.csv", "u.csv"}) {
    SCOPED_TRACE(name);
    ToolRun r = dbftool({"import", table, "--format", "csv", "--from", dir.filePath(name)});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("добавлено 3, отвергнуто 0")) << r.out.toStdString();
  }
  auto t = dbf::Table::open(table.toStdString());
  ASSERT_EQ(t->recordCount(), 6u);
  t->goTo(6);
  EXPECT_EQ(t->getString(0), QStringToBytes("Ёжик", QCodePage::Dos866));
}

// The reader of the DBF header and field descriptors and the data-area sample.
#include <gtest/gtest.h>

#include "fixture_guard.h"

#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "components/CyrCoder.h"
#include "dbf_builder.h"
#include "editor/DbfHeader.h"
#include "engine/codepage.h"

using orv::DbfHeaderInfo;

namespace {

struct Tmp {
  QTemporaryDir dir;
  QString file(const char* name, const QByteArray& data) {
    const QString p = dir.filePath(QString::fromUtf8(name));
    EXPECT_TRUE(testdbf::write(p, data));
    return p;
  }
};

// The data-area sample the code page is decided from, as the engine takes it.
std::optional<dbf::ByteString> SampleDataArea(const QString& path, int headerSize, bool* cannotOpen = nullptr) {
  return dbf::sampleDataArea(QFile::encodeName(path).toStdString(), uint64_t(headerSize), cannotOpen);
}

std::vector<dbf::ByteString> names(std::initializer_list<const char*> l) {
  std::vector<dbf::ByteString> v;
  for (auto* s : l) v.emplace_back(s);
  return v;
}

}  // namespace

TEST(VersionByte, MapsKnownBytesAndReportsUnknown) {
  struct Case { int byte; bool known; int code; };
  const Case cases[] = {
      {0x03, true, 0}, {0x04, true, 0}, {0x05, true, 0}, {0x07, true, 0}, {0x43, true, 0},
      {0xF5, true, 0}, {0xF7, true, 0}, {0x83, true, 1}, {0x87, true, 1}, {0x8E, true, 1},
      {0xB3, true, 1}, {0x30, true, 4}, {0x31, true, 4}, {0x32, true, 4}, {0xF8, true, 4},
      {0x8B, false, 4}, {0x02, false, 4}, {0x00, false, 4}, {0xFF, false, 4},
  };
  for (const auto& c : cases) {
    uint8_t code = 77;
    EXPECT_EQ(orv::DbfVersionToTableType(uint8_t(c.byte), code), c.known) << std::hex << c.byte;
    EXPECT_EQ(code, c.code) << std::hex << c.byte;
  }
}

TEST(HeaderTexts, FieldLimitYearMonthDay) {
  EXPECT_EQ(orv::FieldLimit(32 * 5 + 33), 5);   // dBase III: n fields
  EXPECT_EQ(orv::FieldLimit(32 * 5 + 296), 13); // Visual FoxPro: n + 8
  EXPECT_EQ(orv::FieldLimit(63), 0);
  EXPECT_EQ(orv::FieldLimit(0), -1);
  // Years from 1900 (110 is 2010, not 1910) or the last two digits (5, 26).
  const std::pair<int, const char*> years[] = {{99, "1999"}, {100, "2000"}, {110, "2010"}, {5, "2005"},
                                               {26, "2026"}, {0, "2000"},    {79, "2079"},  {80, "1980"},
                                               {124, "2024"}, {255, "2155"}};
  for (const auto& [byte, text] : years) EXPECT_EQ(orv::YearText(uint8_t(byte)), text) << byte;
  EXPECT_EQ(orv::TwoDigitText(3), "03");
  EXPECT_EQ(orv::TwoDigitText(12), "12");
}

TEST(ReadHeader, GoodDbase3AndVisualFoxProHeaders) {
  Tmp t;
  testdbf::Layout s;
  s.fields = {{"ID", 'N', 5}, {"NAME", 'C', 20}, {"SUMMA", 'N', 10}};
  s.records = {"    1Иванов"};
  const auto info = orv::ReadDbfHeader(t.file("a.dbf", testdbf::build(s)));
  ASSERT_EQ(info.status, DbfHeaderInfo::Status::Ok);
  EXPECT_EQ(info.headerSize, 32 * 3 + 33);
  EXPECT_EQ(info.headerSizeText, "129");
  EXPECT_EQ(info.fieldLimit, 3);
  EXPECT_EQ(info.names, names({"ID", "NAME", "SUMMA"}));
  EXPECT_EQ(info.yearText, "2024");
  EXPECT_EQ(info.monthText, "03");
  EXPECT_EQ(info.dayText, "09");
  EXPECT_EQ(info.header[0], 0x03);

  testdbf::Layout v = s;
  v.version = 0x30;
  v.extraHeader = 263;
  const auto vi = orv::ReadDbfHeader(t.file("v.dbf", testdbf::build(v)));
  ASSERT_EQ(vi.status, DbfHeaderInfo::Status::Ok);
  EXPECT_EQ(vi.fieldLimit, 3 + 8);
  EXPECT_EQ(vi.names, names({"ID", "NAME", "SUMMA"}));  // ended by the terminator
}

TEST(ReadHeader, YearsOfTablesOtherProgramsWrote) {
  ORV_NEED_FIXTURES();
  // Visual FoxPro keeps two digits of the year, dBase and Clipper the years since 1900.
  const std::pair<const char*, const char*> cases[] = {
      {"peer/vfp_test.dbf", "2026"},         {"realworld/cp1251.dbf", "2003"},
      {"realworld/dbase_30.dbf", "2006"},    {"realworld/dbase_f5.dbf", "2004"},
      {"realworld/dbase_03.dbf", "2005"},    {"realworld/dbase_83.dbf", "2003"},
      {"realworld/dbase_03_cyrillic.dbf", "2024"}, {"peer/ntx_test.dbf", "2026"},
  };
  for (const auto& [file, year] : cases) {
    const auto info = orv::ReadDbfHeader(QStringLiteral(ORV_FIXTURES_DIR "/") + file);
    ASSERT_EQ(info.status, DbfHeaderInfo::Status::Ok) << file;
    EXPECT_EQ(info.yearText, year) << file;
  }
}

TEST(ReadHeader, DamagedFiles) {
  Tmp t;
  // Missing file and a file shorter than a header.
  EXPECT_EQ(orv::ReadDbfHeader(t.dir.filePath("none.dbf")).status, DbfHeaderInfo::Status::CannotOpen);
  EXPECT_EQ(orv::ReadDbfHeader(t.file("short.dbf", QByteArray(20, '\x03'))).status,
            DbfHeaderInfo::Status::TooShort);

  // Descriptors cut off by the end of the file: the names read so far stay.
  testdbf::Layout s;
  s.fields = {{"A"}, {"B"}, {"C"}};
  QByteArray b = testdbf::build(s);
  b.truncate(32 + 32 + 20);
  const auto cut = orv::ReadDbfHeader(t.file("cut.dbf", b));
  EXPECT_EQ(cut.status, DbfHeaderInfo::Status::DescriptorsCut);
  EXPECT_EQ(cut.names, names({"A"}));
  EXPECT_EQ(cut.headerSizeText, "129");

  // A header size below 64 puts no count on the loop; the terminator ends it.
  testdbf::Layout small = s;
  small.headerSizeOverride = 40;
  small.records = {"x"};
  const auto sm = orv::ReadDbfHeader(t.file("small.dbf", testdbf::build(small)));
  EXPECT_EQ(sm.status, DbfHeaderInfo::Status::Ok);
  EXPECT_EQ(sm.names, names({"A", "B", "C"}));

  // A header size of 0 over a large data area without a terminator: the
  // names end where no real header could reach.
  QByteArray big(32, '\0');
  big[0] = 0x03;
  for (int i = 0; i < 5000; ++i) {
    QByteArray d = QByteArray("N") + QByteArray::number(i).rightJustified(5, '0');
    d.resize(32, ' ');
    big += d;
  }
  const auto zero = orv::ReadDbfHeader(t.file("zero.dbf", big));
  EXPECT_EQ(zero.status, DbfHeaderInfo::Status::Ok);
  EXPECT_EQ(zero.names.size(), 2047u);
}

// The user learns why a file does not open, in one message.
TEST(ReadHeader, ReasonWhyAFileCannotBeOpened) {
  Tmp t;
  const QString missing = t.dir.filePath("none.dbf");
  const QString folder = t.dir.filePath("folder.dbf");
  ASSERT_TRUE(QDir().mkdir(folder));
  const std::pair<QString, const char*> cases[] = {{missing, "нет такого файла"}, {folder, "это папка, а не файл"}};
  for (const auto& [path, reason] : cases) {
    const auto info = orv::ReadDbfHeader(path);
    EXPECT_EQ(info.status, DbfHeaderInfo::Status::CannotOpen) << reason;
    EXPECT_EQ(orv::CannotOpenText(path, info.error), "Не могу открыть файл " + path + ": " + reason + ".");
  }

  // A file its user may not read: tried as a user without rights to it (the
  // superuser reads every file).
  testdbf::Layout s;
  s.fields = {{"A"}};
  const QString locked = t.file("locked.dbf", testdbf::build(s));
  ASSERT_EQ(::chmod(QFile::encodeName(t.dir.path()).constData(), 0755), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    const auto info = orv::ReadDbfHeader(locked);
    const bool ok = info.status == DbfHeaderInfo::Status::CannotOpen &&
                    orv::CannotOpenText(locked, info.error) ==
                        "Не могу открыть файл " + locked + ": нет прав на чтение этого файла.";
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ReadHeader, NamesAreCutAtZeroAndTrimmed) {
  Tmp t;
  testdbf::Layout s;
  s.fields = {{"  PADDED   "}, {"LONGNAME_11"}, {"NAME"}};
  const auto info = orv::ReadDbfHeader(t.file("n.dbf", testdbf::build(s)));
  EXPECT_EQ(info.names, names({"PADDED", "LONGNAME_11", "NAME"}));
}

TEST(DuplicateNames, ListedOncePerRepeat) {
  EXPECT_EQ(orv::FindDuplicateNames(names({"ID", "NAME", "ID"})), names({"ID"}));
  EXPECT_EQ(orv::FindDuplicateNames(names({"A", "A", "A"})), names({"A", "A"}));
  EXPECT_TRUE(orv::FindDuplicateNames(names({"name", "NAME"})).empty());
  EXPECT_TRUE(orv::FindDuplicateNames(names({})).empty());

  const QString msg = orv::DuplicateNamesMessage(names({"A", "A"}));
  EXPECT_TRUE(msg.startsWith("В структуре базы данных обнаружены поля с одинаковыми именами - A, A !!! "));
  EXPECT_TRUE(msg.endsWith("для просмотра и редактирования структуры."));
}

TEST(ReadHeader, TrailingBlanksAndZerosDoNotMakeNamesDiffer) {
  Tmp t;
  testdbf::Layout s;
  s.fields = {{"ID   "}, {"ID"}};
  const auto info = orv::ReadDbfHeader(t.file("d.dbf", testdbf::build(s)));
  EXPECT_EQ(orv::FindDuplicateNames(info.names), names({"ID"}));
}

TEST(Sample, SmallAndEmptyDataAreasGiveNoResult) {
  Tmp t;
  testdbf::Layout s;
  s.fields = {{"NAME", 'C', 20}};
  const int h = 32 + 32 + 1;
  // Empty table: the end-of-file byte only.
  EXPECT_FALSE(SampleDataArea(t.file("e.dbf", testdbf::build(s)), h).has_value());
  // Under 64 bytes of data: one sample, the blank deletion flag, trimmed away.
  s.records = {"Привет"};
  EXPECT_FALSE(SampleDataArea(t.file("one.dbf", testdbf::build(s)), h).has_value());
  // Missing file: reported to the caller.
  bool cannot = false;
  EXPECT_FALSE(SampleDataArea(t.dir.filePath("none.dbf"), h, &cannot).has_value());
  EXPECT_TRUE(cannot);
}

TEST(Sample, EveryThirtyFirstByteUpToZeroOrEndMark) {
  Tmp t;
  // Data area made by hand: byte i of the data area is 'a' + (i / 31) % 26.
  const int h = 65;
  QByteArray head(h, '\0');
  head[8] = char(h);
  QByteArray data;
  for (int i = 0; i < 31 * 10; ++i) data += char('a' + (i / 31) % 26);
  const auto s = SampleDataArea(t.file("s.dbf", head + data), h);
  ASSERT_TRUE(s.has_value());
  // Remaining = 309: samples stop once n*31+32 >= 309, that is after 9.
  EXPECT_EQ(*s, "abcdefghi");

  QByteArray zero = data;
  zero[31 * 3] = '\0';
  EXPECT_EQ(*SampleDataArea(t.file("z.dbf", head + zero), h), "abc");

  QByteArray eof = data;
  eof[31 * 4] = '\x1A';
  EXPECT_EQ(*SampleDataArea(t.file("f.dbf", head + eof), h), "abcd");
}

TEST(Sample, AtMost133SamplesOfALargeTable) {
  Tmp t;
  const int h = 65;
  QByteArray head(h, '\0');
  head[8] = char(h);
  QByteArray data(31 * 1000, 'x');
  for (int i = 0; i < 1000; ++i) data[31 * i] = char('A' + (i % 26));
  const auto s = SampleDataArea(t.file("big.dbf", head + data), h);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->size(), 133u);
}

TEST(Sample, CodePageOfFixtureTables) {
  ORV_NEED_FIXTURES();
  TCyrCoder coder;
  coder.setMaxDetectLength(4096);
  coder.setSource(cpDOS_00866);
  auto detect = [&](const QString& path) -> QString {
    const auto info = orv::ReadDbfHeader(path);
    EXPECT_EQ(info.status, DbfHeaderInfo::Status::Ok) << path.toStdString();
    const auto s = SampleDataArea(path, info.headerSize);
    if (!s) return {};
    coder.DetectCodePage(*s);
    return TCyrCoder::CodePageName(coder.Source());
  };
  const QString fx = QStringLiteral(ORV_FIXTURES_DIR);
  EXPECT_EQ(detect(fx + "/peer/ntx_test.dbf"), "DOS-00866");
  EXPECT_EQ(detect(fx + "/realworld/cp1251.dbf"), "WIN-01251");
}

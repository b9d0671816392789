// Importing into a table: round trips from every text shape the export
// writes, from its workbook and from another table, refused rows and their
// log, cancel and failure taking back what was appended, the mapping,
// templates, workbooks another spreadsheet program saved, and damaged
// workbooks refused whole.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>

#include "components/QStrings.h"
#include "engine/error.h"
#include "engine/fileio.h"
#include "engine/index.h"
#include "engine/ops.h"
#include "engine/table.h"
#include "fixture_guard.h"
#include "platform/Export.h"
#include "platform/Import.h"
#include "platform/xls_build.h"
#include "cyrillic_table.h"
#include "tests/disk_limit.h"
#include "tests/engine/test_table_util.h"

using namespace orv::imp;

namespace {

// Creates the process's one QCoreApplication on first call and returns the running instance on
// later calls. argc and argv are static because QCoreApplication keeps references to them for as
// long as it lives. The object is never deleted, so it lasts until the process ends. Every
// fixture's SetUp calls this before any Qt text or file work.
QCoreApplication* app() {
  static int argc = 1;
  static char arg0[] = "import_test";
  static char* argv[] = {arg0, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  return QCoreApplication::instance();
}

// Field list text: each entry is NAME,TYPE,width,decimals and entries are separated by ";". The
// seven fields get indices 0 to 6 in this order, and makeTable and the tests address them by those
// indices: 0 NAME C(30), 1 CITY C(20), 2 SUMMA N(12,2), 3 QTY N(5,0), 4 BDATE D(8), 5 ACTIVE L(1),
// 6 NOTE memo.
const char* kFields = "NAME,CHARACTER,30,0;CITY,CHARACTER,20,0;SUMMA,NUMERIC,12,2;QTY,NUMERIC,5,0;"
                      "BDATE,DATE,8,0;ACTIVE,LOGICAL,1,0;NOTE,MEMO,10,0";

// One source record, held as the text each export shape starts from. An empty string means a blank
// value in that field.
struct Row {
  QString name, city, summa, qty, date /* yyyy-MM-dd or "" */, active /* T, F or "" */, note;
};

// Cyrillic in both code pages' ranges, empty values, negative and decimal
// numbers, the separator, a quote and line breaks inside values.
const std::vector<Row>& rows() {
  // Static, so makeTable, every export builder and the expected values all read the same four rows
  // in the same order. The last row is entirely empty. The XLS round trip relies on it being last,
  // because that format drops it.
  static const std::vector<Row> r = {
      {"Иванов Иван", "Москва", "-1520.50", "3", "1998-03-12", "T", "Первая; строка \"кавычки\"\nвторая"},
      {"Ёлкин Юрий", "", "0.25", "-7", "", "F", ""},
      {"a;b \"q\" ёЁ№", "Казань\r\nцентр", "", "", "2024-02-29", "", "Ω"},
      {"", "", "", "", "", "", ""},
  };
  return r;
}

// Creates a CDX table with kFields in the given character type and opens it exclusively. When fill
// is set, it appends rows() with text encoded in the table's page: OEM uses 866, anything else
// 1251. Numbers, dates and logicals are written as ASCII. The table is returned open, so a caller
// that wants to reopen the file closes it first.
std::unique_ptr<dbf::Table> makeTable(const QString& path, dbf::CharType ct, bool fill) {
  dbf::createTableFromText(path.toStdString(), dbf::TableKind::CDX, kFields, ct);
  dbf::OpenOptions o;
  o.exclusive = true;
  auto t = dbf::Table::open(path.toStdString(), o);
  if (fill) {
    const QCodePage page = ct == dbf::CharType::OEM ? QCodePage::Dos866 : QCodePage::Win1251;
    for (const Row& r : rows()) {
      std::string b = t->blankRecord();
      // blankRecord gives a buffer the size of one record. Fields are written into it by index,
      // and appendRecord then copies it in as a new record.
      auto* p = reinterpret_cast<uint8_t*>(b.data());
      t->putString(p, 0, QStringToBytes(r.name, page));
      t->putString(p, 1, QStringToBytes(r.city, page));
      t->putString(p, 2, r.summa.toStdString());
      t->putString(p, 3, r.qty.toStdString());
      // Dates are stored as yyyyMMdd. Removing the dashes turns "1998-03-12" into "19980312", and
      // an empty date stays empty.
      t->putString(p, 4, QString(r.date).remove('-').toStdString());
      t->putString(p, 5, r.active.toStdString());
      // "Ω" is in neither page: the memo keeps what the page can hold.
      if (QStringFitsCodePage(r.note, page)) t->putMemo(p, 6, QStringToBytes(r.note, page));
      // Rows whose note does not fit the page are still appended, with an empty memo. noteOf later
      // applies the same rule, so the exports agree with the table.
      t->appendRecord(p);
    }
    // Flushed before returning, so the records are written out before the round-trip test closes
    // the table and reopens the file for export and for the DBF import.
    t->flush();
  }
  return t;
}

// Reads every record, in record-number order starting at 1, as the text fieldText gives for each
// field. An empty table yields an empty vector. The tests compare two tables, or a table with its
// expected values, through this.
std::vector<std::vector<std::string>> contents(dbf::Table& t) {
  std::vector<std::vector<std::string>> out;
  for (uint32_t r = 1; r <= t.recordCount(); ++r) {
    t.goTo(r);
    std::vector<std::string> rec;
    for (size_t i = 0; i < t.fields().size(); ++i) rec.push_back(dbf::fieldText(t, i));
    out.push_back(rec);
  }
  return out;
}

// The ASSERT only ends this helper, not the calling test. A file that cannot be opened is reported
// as a failure, and the caller then runs on without the file.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Quotes a CSV value only when it contains the separator ";", a quote, or a line break, and
// doubles any inner quotes. For example, a;b "q" becomes "a;b ""q""". Values with none of these
// characters are returned as they are.
QString csvQuote(QString v) {
  if (v.contains(';') || v.contains('"') || v.contains('\n') || v.contains('\r'))
    return '"' + v.replace("\"", "\"\"") + '"';
  return v;
}

// Gives the note the table can actually hold in this page, or an empty string. "Ω" fits neither
// page, so the third row's expected note is empty in every export.
QString noteOf(const Row& r, QCodePage page) { return QStringFitsCodePage(r.note, page) ? r.note : QString(); }

// The export's CSV: a header of field names, ";", RFC 4180 quoting, UTF-8,
// dates dd.MM.yyyy.
QByteArray exportCsv(QCodePage page) {
  // The header row uses the field names, with CRLF line ends throughout.
  QString s = "NAME;CITY;SUMMA;QTY;BDATE;ACTIVE;NOTE\r\n";
  for (const Row& r : rows()) {
    // Converts the stored yyyy-MM-dd text to the export's dd.MM.yyyy. For example, "2024-02-29"
    // becomes "29.02.2024". An empty date stays an empty cell.
    const QString date = r.date.isEmpty() ? QString() : QDate::fromString(r.date, "yyyy-MM-dd").toString("dd.MM.yyyy");
    // T and F become "true" and "false", and an empty logical stays an empty cell. The import has
    // to map these words back to T and F.
    const QString act = r.active == "T" ? "true" : r.active == "F" ? "false" : "";
    // Numbers and dates are not quoted because none of them contains ";", a quote or a line break.
    // Only the three text columns go through csvQuote.
    s += QStringList{csvQuote(r.name), csvQuote(r.city), r.summa, r.qty, date, act, csvQuote(noteOf(r, page))}.join(';') +
         "\r\n";
  }
  // Encoded as UTF-8 whatever the table's page. This is why the round-trip test switches the CSV
  // case to Utf8.
  return s.toUtf8();
}

// "&" is replaced first so the entities added after it are not escaped a second time. CR becomes a
// character reference because an XML parser turns a literal CRLF into a lone LF, which would lose
// the "\r\n" in Kazan's city value.
QString xmlEsc(QString v) {
  return v.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace("\r", "&#13;");
}

// The export's XML.
QByteArray exportXml(QCodePage page) {
  // The field list carries each field's type letter, width and decimals, in the same layout as
  // kFields.
  QString s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<table name=\"T\"><fields>"
              "<field name=\"NAME\" type=\"C\" width=\"30\" decimals=\"0\"/><field name=\"CITY\" type=\"C\" width=\"20\" decimals=\"0\"/>"
              "<field name=\"SUMMA\" type=\"N\" width=\"12\" decimals=\"2\"/><field name=\"QTY\" type=\"N\" width=\"5\" decimals=\"0\"/>"
              "<field name=\"BDATE\" type=\"D\" width=\"8\" decimals=\"0\"/><field name=\"ACTIVE\" type=\"L\" width=\"1\" decimals=\"0\"/>"
              "<field name=\"NOTE\" type=\"M\" width=\"10\" decimals=\"0\"/></fields>\n<records>\n";
  for (const Row& r : rows()) {
    const QString act = r.active == "T" ? "true" : r.active == "F" ? "false" : "";
    // Element order inside a record need not follow the field list.
    s += "<record><CITY>" + xmlEsc(r.city) + "</CITY><NAME>" + xmlEsc(r.name) + "</NAME><SUMMA>" + r.summa +
         "</SUMMA><QTY>" + r.qty + "</QTY><BDATE>" + r.date + "</BDATE><ACTIVE>" + act + "</ACTIVE><NOTE>" +
         xmlEsc(noteOf(r, page)) + "</NOTE></record>\n";
  }
  s += "</records></table>\n";
  return s.toUtf8();
}

// Fixed columns, as a text export lays them out: every line padded to the
// full width (no line breaks in values).
QByteArray readFile(const QString& path) {
  // Returns an empty array when the file cannot be opened. A missing file therefore compares equal
  // to an empty one.
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The program's own export of a table, in a format that is not text.
void exportTo(dbf::Table& t, orv::exp::Format f, const QString& path) {
  // Exports every row of the table with the program's own exporter, in the chosen format, to the
  // given path.
  orv::exp::Options o;
  o.format = f;
  o.fileName = path.toStdString();
  orv::exp::exportTable(t, orv::exp::Rows::all(t), o);
}

// Builds the fixed-column text and fills starts with each column's start offset, counted in
// characters. The widths 31, 21, 13, 6, 11, 6 and 60 give starts 0, 31, 52, 65, 71, 82 and 88. The
// round-trip test hands these to the import as columnStarts.
QByteArray exportTxt(std::vector<int>& starts, QCodePage page) {
  const int w[] = {31, 21, 13, 6, 11, 6, 60};
  starts.clear();
  int at = 0;
  for (int x : w) {
    starts.push_back(at);
    at += x;
  }
  auto line = [&](const QStringList& cells) {
    QString l;
    // leftJustified pads to the width and does not cut longer text. Every value in rows() is
    // shorter than its column, so the starts hold on every line.
    for (int i = 0; i < 7; ++i) l += cells[i].leftJustified(w[i], ' ');
    return l + "\n";
  };
  QString s = line({"NAME", "CITY", "SUMMA", "QTY", "BDATE", "ACTIVE", "NOTE"});
  for (const Row& r : rows()) {
    QString city = r.city, note = noteOf(r, page);
    // A CRLF becomes one blank and a note's LF becomes one blank, so every record stays on one
    // line. The round-trip test makes the same replacements in its expected values.
    city.replace("\r\n", " ");
    note.replace("\n", " ");
    s += line({r.name, city, r.summa, r.qty, r.date, r.active, note});
  }
  // The whole text is encoded in the table's page. The QByteArray is built from the C string, so
  // it ends at the first zero byte; this text contains none.
  return QStringToBytes(s, page).c_str();
}

// Parameterised by the table's character type. gtest builds a new fixture for each test, so each
// run gets its own temporary directory, and file() names paths inside it.
class ImportTest : public ::testing::TestWithParam<dbf::CharType> {
 protected:
  void SetUp() override { app(); }
  QCodePage page() const { return GetParam() == dbf::CharType::OEM ? QCodePage::Dos866 : QCodePage::Win1251; }
  QString file(const QString& name) const { return dir.filePath(name); }
  QTemporaryDir dir;
};

}  // namespace

TEST_P(ImportTest, RoundTripsComeBackEqual) {
  auto source = makeTable(file("src.dbf"), GetParam(), true);
  // The expected values are read back from the filled table itself. They already hold the table's
  // own text for each field, for example the empty memo where "Ω" did not fit.
  auto expected = contents(*source);
  // Closed so that the export and the DBF case can open the file again.
  source->close();

  std::vector<int> starts;
  writeFile(file("t.csv"), exportCsv(page()));
  writeFile(file("t.xml"), exportXml(page()));
  writeFile(file("t.txt"), exportTxt(starts, page()));
  {
    auto src = dbf::Table::open(file("src.dbf").toStdString());
    // The XLS source is the program's own export of the same table. The other shapes are built as
    // text by the helpers above.
    exportTo(*src, orv::exp::Format::XLS, file("t.xls"));
  }

  struct Case {
    const char* name;
    SourceFormat format;
    QString path;
  };
  const Case cases[] = {
      {"csv", SourceFormat::CSV, file("t.csv")},
      {"xml", SourceFormat::XML, file("t.xml")},
      {"txt", SourceFormat::TXT, file("t.txt")},
      {"dbf", SourceFormat::DBF, file("src.dbf")},
      {"xls", SourceFormat::XLS, file("t.xls")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString target = file(QString("to_%1.dbf").arg(c.name));
    auto t = makeTable(target, GetParam(), false);
    ImportOptions o;
    o.source.format = c.format;
    o.source.path = c.path;
    // Column starts are set on every case but are only meaningful for the fixed-column text.
    o.source.columnStarts = starts;
    // XML, TXT and DBF sources are read in the table's page. The TXT file was written in that
    // page. The CSV was written as UTF-8, so the next line overrides the choice for it.
    o.source.encoding = page() == QCodePage::Dos866 ? TextEncoding::Cp866 : TextEncoding::Cp1251;
    if (c.format == SourceFormat::CSV) o.source.encoding = TextEncoding::Utf8;
    // Each case imports into its own new, empty table named after the case, so the added counts
    // and the contents stand alone.
    ImportResult r = runImport(*t, o);
    ASSERT_FALSE(r.failed) << r.message.toStdString();
    EXPECT_EQ(r.refused, 0);
    auto got = contents(*t);
    if (c.format == SourceFormat::XLS) {
      // The empty record leaves no cell in the sheet: like an empty line of
      // a CSV file, a row without a value is no record.
      EXPECT_EQ(r.added, 3);
      // Expected values minus their last, all-empty record.
      EXPECT_EQ(got, decltype(expected)(expected.begin(), expected.end() - 1));
    } else if (c.format == SourceFormat::TXT) {
      EXPECT_EQ(r.added, 4);
      // Fixed columns hold no line breaks: those came as blanks.
      auto exp = expected;
      for (auto& rec : exp)
        for (auto& v : rec) {
          // CRLF is replaced by one blank before lone LFs are, as in exportTxt. "Казань\r\nцентр"
          // thus becomes "Казань центр" rather than two blanks.
          for (size_t p; (p = v.find("\r\n")) != std::string::npos;) v.replace(p, 2, " ");
          for (char& ch : v)
            if (ch == '\n') ch = ' ';
        }
      EXPECT_EQ(got, exp);
    } else {
      EXPECT_EQ(r.added, 4);
      EXPECT_EQ(got, expected);
    }
  }
}

// Runs the round trip once for each character type, with "cp866" and "cp1251" as the readable
// test-name suffixes.
INSTANTIATE_TEST_SUITE_P(CodePages, ImportTest, ::testing::Values(dbf::CharType::OEM, dbf::CharType::ANSI),
                         [](const auto& info) { return info.param == dbf::CharType::OEM ? "cp866" : "cp1251"; });

namespace {

// The fixture for single import runs. Its tables are always ANSI (code page 1251) and live in a
// temporary directory that is new for each test.
class ImportRun : public ::testing::Test {
 protected:
  void SetUp() override { app(); }
  QString file(const QString& name) const { return dir.filePath(name); }
  std::unique_ptr<dbf::Table> table(const QString& name = "t.dbf") {
    return makeTable(file(name), dbf::CharType::ANSI, false);
  }
  // Writes the text to in.csv, overwriting the file left by an earlier call, and returns options
  // that read it as CSV with every other option at its default.
  ImportOptions csv(const QByteArray& text) {
    writeFile(file("in.csv"), text);
    ImportOptions o;
    o.source.format = SourceFormat::CSV;
    o.source.path = file("in.csv");
    return o;
  }
  ImportOptions xls(const QString& name) {
    ImportOptions o;
    o.source.format = SourceFormat::XLS;
    o.source.path = file(name);
    return o;
  }
  // Exports the table to the program's workbook and imports that into an
  // empty copy of the table, opened in `copy`.
  ImportResult throughWorkbook(dbf::Table& source, std::unique_ptr<dbf::Table>& copy) {
    exportTo(source, orv::exp::Format::XLS, file("through.xls"));
    // The copy gets the source's structure and no records.
    dbf::copyStructure(source, file("copy.dbf").toStdString());
    // An empty copy has no text to tell its code page by: it is opened in
    // the source's, as the user who made it would see it.
    dbf::OpenOptions same;
    same.charType = source.charType();
    copy = dbf::Table::open(file("copy.dbf").toStdString(), same);
    return runImport(*copy, xls("through.xls"));
  }
  QTemporaryDir dir;
};

}  // namespace

TEST_F(ImportRun, RefusedRowsGoToTheLogAndAreNotWritten) {
  auto t = table();
  ImportOptions o = csv(
      "NAME;SUMMA;BDATE;ACTIVE\n"
      "ok one;1.5;12/31/2020;True\n"
      "Очень-очень длинное имя для этого поля;1;;\n"   // too wide for C(30)
      "bad number;12x;;\n"
      "too big;12345678901234;;\n"              // N(12,2)
      "bad date;1;31/12/2020;\n"                // the format is MM/dd/yyyy
      "bad logical;1;;может быть\n"
      "no such letter Ω;1;;\n"                  // not in code page 1251
      "ok two;-2,75;2021-01-02;False\n");
  o.writeErrorLog = true;
  ImportResult r = runImport(*t, o);
  ASSERT_FALSE(r.failed) << r.message.toStdString();
  // rowsRead counts only data rows, never the header.
  EXPECT_EQ(r.rowsRead, 8);
  EXPECT_EQ(r.added, 2);
  EXPECT_EQ(r.refused, 6);
  ASSERT_EQ(t->recordCount(), 2u);
  t->goTo(1);
  EXPECT_EQ(t->getString(0), "ok one");
  // The US-style 12/31/2020 is stored as the table's yyyyMMdd date.
  EXPECT_EQ(t->getString(4), "20201231");
  EXPECT_EQ(t->getString(5), "T");
  t->goTo(2);
  EXPECT_EQ(t->getString(2), "-2.75");
  EXPECT_EQ(t->getString(4), "20210102");
  EXPECT_EQ(t->getString(5), "F");

  // Relative log names land beside the table.
  EXPECT_EQ(r.errorLog, file("error.log"));
  QFile log(r.errorLog);
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  // The log must name the line of each refused row, in the form "строка N", and the fields that
  // refused it.
  for (const char* what : {"строка 3", "строка 4", "строка 5", "строка 6", "строка 7", "строка 8", "SUMMA", "BDATE", "ACTIVE"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(what))) << what << "\n" << text.toStdString();
  EXPECT_FALSE(text.contains("ok one"));
  // The refused value is quoted as it was read, not in the table's bytes.
  EXPECT_TRUE(text.contains(QString::fromUtf8("«Очень-очень длинное имя для этого поля» длиннее поля (30 знаков)")))
      << text.toStdString();
}

// A number with more decimals than its field keeps is refused and logged like
// any other refused row, never stored rounded; trailing zeros and exponents
// that land within the decimals are exact.
TEST_F(ImportRun, NumbersTheFieldWouldRoundAreRefused) {
  auto t = table();
  // SUMMA is N(12,2) and QTY is N(5,0). 1.2345 and 7.125 need more than two decimals, and QTY 2.5
  // needs one decimal where there are none, so those three rows are refused. 1.2300, 125e-2 (which
  // is 1.25) and -0,50 fit exactly and are stored as 1.23, 1.25 and -0.50.
  ImportOptions o = csv(
      "NAME;SUMMA;QTY\n"
      "four places;1.2345;1\n"
      "three places;7.125;2\n"
      "zeros;1.2300;3\n"
      "exponent;125e-2;4\n"
      "half a unit;1;2.5\n"
      "comma;-0,50;6\n");
  o.writeErrorLog = true;
  ImportResult r = runImport(*t, o);
  ASSERT_FALSE(r.failed) << r.message.toStdString();
  EXPECT_EQ(r.added, 3);
  EXPECT_EQ(r.refused, 3);
  std::vector<std::string> kept;
  for (uint32_t n = 1; n <= t->recordCount(); ++n) {
    t->goTo(n);
    // Each kept record as name=SUMMA/QTY text, in record order.
    kept.push_back(t->getString(0) + "=" + t->getString(2) + "/" + t->getString(3));
  }
  EXPECT_EQ(kept, (std::vector<std::string>{"zeros=1.23/3", "exponent=1.25/4", "comma=-0.50/6"}));
  QFile log(r.errorLog);
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  for (const char* what : {"строка 2: поле SUMMA: Значение \"1.2345\" не помещается в поле SUMMA (N, 12, 2)",
                           "строка 3: поле SUMMA: Значение \"7.125\" не помещается в поле SUMMA (N, 12, 2)",
                           "строка 6: поле QTY: Значение \"2.5\" не помещается в поле QTY (N, 5, 0)"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(what))) << what << "\n" << text.toStdString();
}

// The log shows a refused row as the source had it: its separator, its
// quotes, a quoted line break, fixed columns with their blanks.
TEST_F(ImportRun, TheLogQuotesARefusedRowAsItStoodInTheSource) {
  struct Case {
    const char* what;
    SourceFormat format;
    QChar separator;
    bool header;
    QByteArray text;
    // The log writes this text on a line of its own, indented by two blanks. That is why the check
    // below wraps it in "\n  " and "\n".
    QString refused;  // the refused row's text in the source
  };
  const Case cases[] = {
      {"tab separated", SourceFormat::CSV, QLatin1Char('\t'), true, "NAME\tSUMMA\nok\t1\nbad\t\"x;y\"\n",
       "bad\t\"x;y\""},
      {"comma, doubled quotes", SourceFormat::CSV, QLatin1Char(','), true, "NAME,SUMMA\n\"a \"\"b\"\"\",12x\nok,1\n",
       "\"a \"\"b\"\"\",12x"},
      {"quoted line break", SourceFormat::CSV, QLatin1Char(';'), true, "NAME;SUMMA\n\"two\r\nlines\";no\r\nok;2\r\n",
       "\"two\r\nlines\";no"},
      {"first row without a header", SourceFormat::CSV, QLatin1Char('|'), false, "bad|1x2\nok|3\n", "bad|1x2"},
      {"fixed columns", SourceFormat::TXT, QChar(), true, "NAME      SUMMA\nok        1\nbad       12x  \n",
       "bad       12x  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A directory for each case, so neither the table nor the log carries anything over from the
    // case before.
    QTemporaryDir here;
    auto t = makeTable(here.filePath("t.dbf"), dbf::CharType::ANSI, false);
    writeFile(here.filePath("in.txt"), c.text);
    ImportOptions o;
    o.source.format = c.format;
    o.source.path = here.filePath("in.txt");
    o.source.separator = c.separator;
    o.source.headerRow = c.header;
    // A single mark at character 10 splits each line into NAME (characters 0 to 9) and SUMMA (from
    // 10 onward). The refused line's trailing blanks must appear in the log.
    if (c.format == SourceFormat::TXT) o.source.columnStarts = {10};
    // Without a header there are no column names, so the map picks the columns by their 1-based
    // position.
    if (!c.header) o.map = {{"NAME", "#1"}, {"SUMMA", "#2"}};
    o.writeErrorLog = true;
    const ImportResult r = runImport(*t, o);
    ASSERT_FALSE(r.failed) << r.message.toStdString();
    EXPECT_EQ(r.added, 1);
    ASSERT_EQ(r.refused, 1);
    QFile log(r.errorLog);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains("\n  " + c.refused + "\n")) << text.toStdString();
  }
}

TEST_F(ImportRun, CancelTakesBackTheAppendedRecords) {
  auto t = table();
  // A NAME tag kept alongside the table. After the cancel, verify must find that it still matches
  // the records.
  dbf::IndexSet ix(*t);
  ix.createCdxTag(file("t.cdx").toStdString(), "NAME", "NAME", "", false, false);
  {
    // One record written before the import. It must be the only thing left once the cancel has
    // taken back every appended row.
    std::string b = t->blankRecord();
    t->putString(reinterpret_cast<uint8_t*>(b.data()), 0, "before");
    t->appendRecord(reinterpret_cast<uint8_t*>(b.data()));
  }
  QByteArray text = "NAME;NOTE\n";
  // Enough rows for the progress callback to be called several times before the end.
  for (int i = 0; i < 2000; ++i) text += "row " + QByteArray::number(i) + ";memo text\n";
  ImportOptions o = csv(text);
  int calls = 0;
  // The callback keeps going while fewer than three calls have been made or fewer than 512 rows
  // have been read. It returns false, which cancels, on the first call that is at least the third
  // and comes after 512 or more rows. This is why rowsRead must be at least 512.
  ImportResult r = runImport(*t, o, [&](int64_t rows, int) { return ++calls < 3 || rows < 512; });
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(r.added, 0);
  EXPECT_GE(r.rowsRead, 512);
  EXPECT_EQ(t->recordCount(), 1u);
  // An empty string from verify means the index agrees with the table.
  EXPECT_EQ(ix.verify(), "");
  t->close();
  // Reopening from disk shows that the file, and not only the open handle, is back to the one
  // record.
  auto again = dbf::Table::open(file("t.dbf").toStdString());
  EXPECT_EQ(again->recordCount(), 1u);
  again->goTo(1);
  EXPECT_EQ(again->getString(0), "before");
}

TEST_F(ImportRun, SharedRunHoldsOffOtherAppendsAndIsTakenBackWholeWhenTheDiskFails) {
  const std::string path = file("t.dbf").toStdString();
  // Created and closed at once, so that the later opens in this test are shared, as the ASSERT
  // below checks.
  table()->close();
  QByteArray text = "NAME;NOTE\n";
  // 7919 and 1500 have no common factor, so the names "row 0" to "row 1499" each occur once, but
  // in scrambled order. This makes the NAME tag take keys out of sorted order.
  for (int i = 0; i < 1500; ++i) text += "row " + QByteArray::number(i * 7919 % 1500) + ";memo " + QByteArray::number(i) + "\n";
  const ImportOptions o = csv(text);
  // failAt 0 means the run meets no failure. 1, 2 and 3 make the first, second or third write
  // throw.
  for (int failAt : {0, 1, 2, 3}) {
    SCOPED_TRACE(failAt);
    // The tag file is made only on the first pass. Later passes reuse it, since cutBack(0) empties
    // the table but leaves the index file in place.
    if (!QFile::exists(file("t.cdx"))) {
      auto t = dbf::Table::open(path);
      dbf::IndexSet(*t).createCdxTag(file("t.cdx").toStdString(), "NAME", "NAME", "", false, false);
    }
    auto t = dbf::Table::open(path);
    ASSERT_FALSE(t->isExclusive());
    auto index = dbf::openStructuralIndex(*t);
    ASSERT_TRUE(index);
    dbf::IndexSet& ix = *index;
    // A second handle on the same file stands for another program using the table at the same
    // time.
    auto other = dbf::Table::open(path);
    const std::string blank = other->blankRecord();
    bool othersRefused = false;
    int writes = 0;
    // Counts write operations only. On the failAt-th write it throws the engine's I/O error, as a
    // full disk would.
    dbf::fileio::setFailureHook([&](dbf::fileio::IoOp op) {
      if (failAt && op == dbf::fileio::IoOp::Write && ++writes == failAt)
        throw dbf::EngineError(dbf::ErrIo, "Нет места на диске");
    });
    // The progress callback tries the other handle's append until one is refused with ErrLocked,
    // then stops trying. Any other engine error leaves othersRefused false and the attempt repeats
    // on the next call. The callback never cancels.
    ImportResult r = runImport(*t, o, [&](int64_t, int) {
      if (!othersRefused) {
        try {
          other->appendRecord(reinterpret_cast<const uint8_t*>(blank.data()));
        } catch (const dbf::EngineError& e) {
          othersRefused = e.code() == dbf::ErrLocked;
        }
      }
      return true;
    });
    // The hook is cleared before the checks, so that verify and refresh do not run into the
    // failure themselves.
    dbf::fileio::setFailureHook({});
    EXPECT_EQ(ix.verify(), "");
    // Refreshing makes the other handle read the record count as the file now holds it.
    other->refresh();
    if (failAt == 0) {
      EXPECT_FALSE(r.failed) << r.message.toStdString();
      EXPECT_TRUE(othersRefused) << "another program appended in the middle of the run";
      EXPECT_EQ(r.added, 1500);
      EXPECT_EQ(other->recordCount(), 1500u) << "the count reaches the file at the end of the run";
    } else {
      EXPECT_TRUE(r.failed);
      EXPECT_EQ(r.added, 0);
      EXPECT_EQ(t->recordCount(), 0u);
      EXPECT_EQ(other->recordCount(), 0u);
    }
    // The second handle is released before the table is emptied for the next pass. The index set
    // is dropped after the cut, so the following pass opens it afresh.
    other.reset();
    t->cutBack(0);
    index.reset();
  }
}

// A CSV with memo values imported into a table with two indexes (a
// structural CDX with a FOR tag, or two NTX files), in exclusive and shared
// use, on a disk that fills at the n-th write, with space set aside ahead or
// where it cannot be: for every n until the import gets through, a failed
// import leaves the table (its last-update date too), its memo file and
// every index as they were, byte for byte, says so with the reason, and
// holds no space past the end of the table.
TEST_F(ImportRun, AFullDiskAtAnyWriteLeavesTheTableAsItWas) {
  const orvtest::DiskGuard off;
  QByteArray text = "NAME;SUMMA;ACTIVE;NOTE\n";
  // Builds 30 rows. Since 97 is prime and 7919 is not a multiple of it, the NAME values are
  // distinct for i below 97. SUMMA is i*3 plus .5, so i=1 gives 3.5. ACTIVE is F when i is a
  // multiple of 4, which gives 8 F and 22 T. Every third row carries a memo of 200+i copies of one
  // letter; i=3 gives 203 letters "d".
  for (int i = 0; i < 30; ++i)
    text += "new " + QByteArray::number(i * 7919 % 97) + ";" + QByteArray::number(i * 3) + ".5;" +
            (i % 4 ? "T" : "F") + ";" + (i % 3 ? QByteArray() : QByteArray(200 + i, char('a' + i % 26))) + "\n";
  const ImportOptions o = csv(text);
  for (dbf::TableKind kind : {dbf::TableKind::CDX, dbf::TableKind::NTX}) {
    const bool cdx = kind == dbf::TableKind::CDX;
    // orig holds the starting files and is never imported into. work gets a new copy of them
    // before each attempt.
    QTemporaryDir orig, work;
    const std::string base = orig.filePath("t.dbf").toStdString();
    std::vector<std::string> ntx;
    {
      dbf::createTableFromText(base, kind, kFields, dbf::CharType::ANSI);
      auto t = dbf::Table::open(base, tabletest::exclusive());
      // Ten old records with memos. ACTIVE is T for odd i, so 5 of them are T.
      for (int i = 0; i < 10; ++i) {
        std::string b = t->blankRecord();
        auto* p = reinterpret_cast<uint8_t*>(b.data());
        t->putString(p, 0, "old " + std::to_string(i));
        t->putString(p, 5, i % 2 ? "T" : "F");
        t->putMemo(p, 6, "memo " + std::to_string(i));
        t->appendRecord(p);
      }
      dbf::IndexSet set(*t);
      if (cdx) {
        // The NAME tag has ACTIVE as its condition, so it indexes only the active records. The key
        // count check below relies on this.
        set.createCdxTag(orig.filePath("t.cdx").toStdString(), "NAME", "NAME", "ACTIVE", false, false);
        set.createCdxTag(orig.filePath("t.cdx").toStdString(), "SUMMA", "SUMMA", "", false, true);
      } else {
        // The NTX set has two separate files, and openIndexes must open each of them by name. The
        // CDX set is found through openStructuralIndex.
        set.createNtx(orig.filePath("name.ntx").toStdString(), "UPPER(NAME)", "", false, false);
        set.createNtx(orig.filePath("summa.ntx").toStdString(), "SUMMA", "", false, true);
        ntx = {"name.ntx", "summa.ntx"};
      }
    }
    // Last changed on 3 February 2001, not today.
    {
      QFile f(orig.filePath("t.dbf"));
      ASSERT_TRUE(f.open(QIODevice::ReadWrite));
      f.seek(1);
      f.write(QByteArray("\x65\x02\x03", 3));
    }
    const std::string path = work.filePath("t.dbf").toStdString();
    auto openIndexes = [&](dbf::Table& t) {
      std::unique_ptr<dbf::IndexSet> set = cdx ? dbf::openStructuralIndex(t) : std::make_unique<dbf::IndexSet>(t);
      for (const std::string& n : ntx) set->open(work.filePath(QString::fromStdString(n)).toStdString());
      return set;
    };
    std::vector<std::vector<std::string>> before;
    {
      // The pristine contents that the first ten records must equal after every attempt, whether
      // it failed or succeeded.
      auto t = dbf::Table::open(base);
      before = contents(*t);
    }
    for (bool noReserve : {false, true}) {
      for (bool exclusive : {true, false}) {
        bool failed = true;
        int n = 0;
        // n is the write at which the disk fills. The loop stops after the first attempt that gets
        // through, or after 2000 attempts. n is incremented after that successful attempt too, so
        // EXPECT_GT(n, 10) below means that attempts at writes 0 to 9 all failed.
        for (; failed && n < 2000; ++n) {
          SCOPED_TRACE(std::string(cdx ? "cdx" : "ntx") + (noReserve ? ", no reserve" : ", reserve") +
                       (exclusive ? ", exclusive" : ", shared") + ", write " + std::to_string(n));
          // Every file is copied back from orig before each attempt, so each attempt starts from
          // the same bytes.
          for (const QString& f : QDir(orig.path()).entryList(QDir::Files)) {
            QFile::remove(work.filePath(f));
            ASSERT_TRUE(QFile::copy(orig.filePath(f), work.filePath(f)));
          }
          {
            auto t = dbf::Table::open(path, {kind, dbf::CharType::ANSI, exclusive, false});
            auto set = openIndexes(*t);
            // Sets the disk to fill at write n, with or without space set aside ahead. It is
            // switched back off with -1 straight after the import, so that the checks and close
            // run normally.
            dbf::fileio::setFullDisk(n, noReserve);
            const ImportResult r = runImport(*t, o);
            dbf::fileio::setFullDisk(-1, false);
            failed = r.failed;
            if (failed) {
              EXPECT_EQ(r.added, 0);
              const QString said = failureText(r);
              EXPECT_TRUE(said.startsWith("Импорт не выполнен, таблица не изменена.")) << said.toStdString();
              EXPECT_TRUE(said.contains("нет места на диске")) << said.toStdString();
              EXPECT_EQ(t->recordCount(), 10u);
            } else {
              EXPECT_EQ(r.added, 30);
              EXPECT_EQ(t->recordCount(), 40u);
            }
            EXPECT_EQ(set->verify(), "");
            set.reset();
            t->close();
          }
          auto t = dbf::Table::open(path);
          const std::vector<std::vector<std::string>> now = contents(*t);
          ASSERT_EQ(now.size(), failed ? 10u : 40u);
          // In both outcomes the first ten records must be the untouched old ones.
          EXPECT_EQ(std::vector<std::vector<std::string>>(now.begin(), now.begin() + 10), before);
          auto set = openIndexes(*t);
          EXPECT_EQ(set->verify(), "");
          uint32_t active = 0;
          // Counts the T records. The conditional tag must hold exactly that many keys and every
          // other tag one key per record. After a success that is 5 plus 22, so 27 of 40; after a
          // failure it is 5 of 10.
          for (const auto& rec : now) active += rec[5] == "T" ? 1 : 0;
          for (const dbf::TagRef& ref : set->tags())
            EXPECT_EQ(ref.tag->keyCount(), ref.tag->info().condition.empty() ? now.size() : active);
          EXPECT_LE(tabletest::heldPastEnd(path), 0) << "space set aside stays past the end of the table";
          if (failed) {
            // After a failure every file must be byte for byte as in orig. This includes the
            // last-update date patched into the header above.
            for (const QString& f : QDir(orig.path()).entryList(QDir::Files))
              EXPECT_EQ(readFile(work.filePath(f)), readFile(orig.filePath(f))) << f.toStdString() << " changed";
          }
          // Stops the test at the first attempt with a failure, rather than repeating it for up to
          // 2000 fill points.
          if (::testing::Test::HasFailure()) return;
        }
        EXPECT_FALSE(failed) << "the import never got through";
        EXPECT_GT(n, 10);
      }
    }
  }
}

// A Visual FoxPro table whose autoincrement field's next value is 6 and
// that last changed in 2001: an import that a full disk stops at any write
// gives back the next value and the date with its records, every file as it
// was; one that gets through moves the next value on by its rows.
TEST_F(ImportRun, AFailedImportGivesBackTheNextAutoincrementValueAndTheDate) {
  const orvtest::DiskGuard off;
  QByteArray text = "NAME;NOTE\n";
  // 30 new rows, with a memo on every third one.
  for (int i = 0; i < 30; ++i) text += "new " + QByteArray::number(i * 7 % 30) + ";" + (i % 3 ? "" : "memo") + "\n";
  const ImportOptions o = csv(text);
  QTemporaryDir orig;
  const std::string base = orig.filePath("v.dbf").toStdString();
  dbf::FieldList fields(3);
  // ID is an autoincrement field starting at 1 with step 1, so the five records appended below
  // leave its next value at 6.
  fields[0].name = "ID", fields[0].type = 'I', fields[0].length = 4, fields[0].flags = 0x0C;
  fields[0].autoIncNext = fields[0].autoIncStep = 1;
  fields[1].name = "NAME", fields[1].type = 'C', fields[1].length = 20;
  fields[2].name = "NOTE", fields[2].type = 'M', fields[2].length = 4;
  dbf::Table::create(base, dbf::TableKind::VFP, fields, dbf::CharType::ANSI);
  {
    auto t = dbf::Table::open(base, tabletest::exclusive());
    for (int i = 0; i < 5; ++i) {
      std::string b = t->blankRecord();
      t->putString(reinterpret_cast<uint8_t*>(b.data()), 1, "old " + std::to_string(i));
      t->putMemo(reinterpret_cast<uint8_t*>(b.data()), 2, "old memo");
      t->appendRecord(reinterpret_cast<uint8_t*>(b.data()));
    }
    dbf::IndexSet(*t).createCdxTag(orig.filePath("v.cdx").toStdString(), "NAME", "NAME", "", false, false);
  }
  // The header's last-update date is patched after the table has been closed, so nothing rewrites
  // it before the copies are made.
  QFile head(orig.filePath("v.dbf"));
  ASSERT_TRUE(head.open(QIODevice::ReadWrite));
  head.seek(1);
  head.write(QByteArray("\x65\x02\x03", 3));
  head.close();
  // Reads one header byte at the offset this test uses for the ID field's next value. Only that
  // low byte is compared, which is enough for values up to 255.
  auto nextValue = [&](const QString& table) { return uint8_t(readFile(table).at(32 + 19)); };
  ASSERT_EQ(nextValue(orig.filePath("v.dbf")), 6);
  for (bool exclusive : {true, false}) {
    bool failed = true;
    int n = 0;
    for (; failed && n < 2000; ++n) {
      SCOPED_TRACE(std::string(exclusive ? "exclusive" : "shared") + ", write " + std::to_string(n));
      for (const QString& f : QDir(orig.path()).entryList(QDir::Files)) {
        QFile::remove(file(f));
        ASSERT_TRUE(QFile::copy(orig.filePath(f), file(f)));
      }
      {
        // Each attempt opens the table as a VFP table in the chosen mode. The CDX is opened as the
        // structural index, so the import keeps the NAME tag up to date.
        auto t = dbf::Table::open(file("v.dbf").toStdString(), {dbf::TableKind::VFP, dbf::CharType::ANSI, exclusive, false});
        auto set = dbf::openStructuralIndex(*t);
        dbf::fileio::setFullDisk(n, false);
        const ImportResult r = runImport(*t, o);
        dbf::fileio::setFullDisk(-1, false);
        failed = r.failed;
        set.reset();
        t->close();
      }
      if (failed) {
        for (const QString& f : QDir(orig.path()).entryList(QDir::Files))
          EXPECT_EQ(readFile(file(f)), readFile(orig.filePath(f))) << f.toStdString() << " changed";
      } else {
        // A successful import of 30 rows moves the next value from 6 to 36.
        EXPECT_EQ(nextValue(file("v.dbf")), 36);
      }
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_FALSE(failed) << "the import never got through";
    EXPECT_GT(n, 5);
  }
}

// The log tells of this import: written after its rows, its failure is
// said and the rows stay; an import that refuses nothing leaves no log of
// an earlier one at its place.
TEST_F(ImportRun, TheLogTellsOfThisImportAndNeverTakesItsRowsBack) {
  auto t = table();
  ImportOptions o = csv("NAME;SUMMA\nfine;1\nrefused;abc\nfine too;2\n");
  o.writeErrorLog = true;
  // The folder does not exist, so the log cannot be written. The import still keeps its two rows,
  // and it reports the log failure separately in logError.
  o.errorLogPath = file("no/such/folder/error.log");
  ImportResult r = runImport(*t, o);
  EXPECT_FALSE(r.failed) << r.message.toStdString();
  EXPECT_EQ(r.added, 2);
  EXPECT_EQ(r.refused, 1);
  EXPECT_EQ(t->recordCount(), 2u);
  EXPECT_EQ(r.errorLog, "");
  EXPECT_TRUE(r.logError.startsWith("Не могу записать журнал ошибок «" + o.errorLogPath + "»: "))
      << r.logError.toStdString();

  // A relative name goes beside the table. This second run adds two more rows, making four, and
  // writes error.log there.
  o.errorLogPath = "error.log";
  r = runImport(*t, o);
  ASSERT_EQ(r.errorLog, file("error.log"));
  EXPECT_EQ(r.logError, "");
  // A third import that refuses nothing must remove the earlier run's error.log instead of leaving
  // it looking like this run's log. Its one row brings the table to five records.
  o = csv("NAME;SUMMA\nall fine;3\n");
  o.writeErrorLog = true;
  r = runImport(*t, o);
  EXPECT_EQ(r.added, 1);
  EXPECT_EQ(r.errorLog, "");
  EXPECT_EQ(r.logError, "");
  EXPECT_FALSE(QFile::exists(file("error.log"))) << "the log of the import before stays as this one's";
  EXPECT_EQ(t->recordCount(), 5u);
}

TEST_F(ImportRun, SourcesThatCannotBeReadChangeNothing) {
  auto t = table();
  struct Case {
    SourceFormat format;
    QString path;
    QByteArray bytes;
  };
  // The four sources are: a CSV that does not exist, XML with an unclosed element, bytes that are
  // no workbook, and a DBF too short to hold a header.
  const Case cases[] = {
      {SourceFormat::CSV, file("missing.csv"), {}},
      {SourceFormat::XML, file("bad.xml"), "<table><fields><field name=\"NAME\"/></fields><records><record><NAME>x</record>"},
      {SourceFormat::XLS, file("bad.xls"), "not a workbook"},
      {SourceFormat::DBF, file("bad.dbf"), "short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    // missing.csv has no bytes, so it is never written and the import meets a missing file.
    if (!c.bytes.isEmpty()) writeFile(c.path, c.bytes);
    ImportOptions o;
    o.source.format = c.format;
    o.source.path = c.path;
    ImportResult r = runImport(*t, o);
    EXPECT_TRUE(r.failed);
    EXPECT_FALSE(r.message.isEmpty());
    EXPECT_EQ(t->recordCount(), 0u);
  }
  // Without a field list, the first record names the columns.
  writeFile(file("bare.xml"), "<table><records><record><NAME>x</NAME><QTY>5</QTY></record>"
                              "<record><QTY>6</QTY><CITY>y</CITY></record></records></table>");
  ImportOptions bare;
  bare.source.format = SourceFormat::XML;
  bare.source.path = file("bare.xml");
  ImportResult br = runImport(*t, bare);
  ASSERT_FALSE(br.failed) << br.message.toStdString();
  // Each of the two bare records becomes one table record.
  ASSERT_EQ(t->recordCount(), 2u);
  t->goTo(2);
  EXPECT_EQ(t->getString(3), "6");
  EXPECT_EQ(t->getString(0), "");
  // Empties the table, so the self-import below starts from nothing.
  t->cutBack(0);

  // Importing the table into itself has to fail.
  ImportOptions self;
  self.source.format = SourceFormat::DBF;
  self.source.path = file("t.dbf");
  EXPECT_TRUE(runImport(*t, self).failed);
}

TEST_F(ImportRun, MappingByNameByPositionAndExplicit) {
  auto t = table();
  // Names match regardless of case; columns without a field are left out.
  EXPECT_EQ(defaultMapping(*t, {"extra", "summa", "Name"}).size(), 2u);
  auto byName = defaultMapping(*t, {"extra", "summa", "Name"});
  EXPECT_EQ(byName[0].field, 0u);
  EXPECT_EQ(byName[0].column, 2);
  EXPECT_EQ(byName[1].field, 2u);
  EXPECT_EQ(byName[1].column, 1);
  // No name matches: the fields take the columns in order.
  auto byPos = defaultMapping(*t, {"1", "2", "3"});
  ASSERT_EQ(byPos.size(), 3u);
  EXPECT_EQ(byPos[2].field, 2u);
  EXPECT_EQ(byPos[2].column, 2);

  ImportOptions o = csv("a;b;c\nx;Тверь;7\n");
  // Field names are matched whatever their case ("city"). A column can be named by its header,
  // also whatever the case ("B" for b), or by 1-based position ("#3" is the third column).
  o.map = {{"city", "B"}, {"QTY", "#3"}, {"NAME", "a"}};
  ImportResult r = runImport(*t, o);
  ASSERT_FALSE(r.failed) << r.message.toStdString();
  t->goTo(1);
  EXPECT_EQ(t->getString(0), "x");
  EXPECT_EQ(t->getString(3), "7");

  // Three bad maps: a field the table lacks, a column the header lacks, and position 9 when there
  // are only three columns. Each fails the whole import, so the record count stays at 1.
  for (auto bad : std::vector<std::pair<QString, QString>>{{"NOFIELD", "a"}, {"NAME", "zzz"}, {"NAME", "#9"}}) {
    o.map = {bad};
    ImportResult e = runImport(*t, o);
    EXPECT_TRUE(e.failed) << bad.first.toStdString();
  }
  EXPECT_EQ(t->recordCount(), 1u);
}

TEST_F(ImportRun, CsvOptionsSkipQuoteEncodingAndNoHeader) {
  auto t = table();
  ImportOptions o;
  o.source.format = SourceFormat::CSV;
  o.source.path = file("in.csv");
  o.source.encoding = TextEncoding::Cp866;
  o.source.separator = '\t';
  o.source.quote = '\'';
  o.source.skipRows = 2;
  o.source.headerRow = false;
  // The file is in 866. Its first two lines are skipped. The quoted first cell keeps a tab and,
  // from its doubled quotes, one quote on each side of рак. The empty line adds nothing. "Я\t"
  // gives Я and an empty second cell, so exactly two records come in.
  writeFile(o.source.path, QByteArray(QStringToBytes("отчёт\nза год\n'Щука\tи ''рак'''\tОмск\n\nЯ\t\n", QCodePage::Dos866).c_str()));
  ImportResult r = runImport(*t, o);
  ASSERT_FALSE(r.failed) << r.message.toStdString();
  ASSERT_EQ(r.added, 2);
  t->goTo(1);
  // The text is stored in the table's own page, 1251, whatever page the source was in.
  EXPECT_EQ(t->getString(0), QStringToBytes("Щука\tи 'рак'", QCodePage::Win1251));
  EXPECT_EQ(t->getString(1), QStringToBytes("Омск", QCodePage::Win1251));
  t->goTo(2);
  EXPECT_EQ(t->getString(0), QStringToBytes("Я", QCodePage::Win1251));
}

TEST(ImportValues, Dates) {
  struct Case {
    const char* text;
    const char* format;
    int y, m, d;  // 0: not a date
  } const cases[] = {
      {"12/31/2020", "MM/dd/yyyy", 2020, 12, 31}, {"1/2/2020", "MM/dd/yyyy", 2020, 1, 2},
      {"31/12/2020", "MM/dd/yyyy", 0, 0, 0},      {"31/12/2020", "dd/MM/yyyy", 2020, 12, 31},
      {"2020-12-31", "MM/dd/yyyy", 2020, 12, 31}, {"31.12.2020", "MM/dd/yyyy", 2020, 12, 31},
      {"20201231", "MM/dd/yyyy", 2020, 12, 31},   {"2020-02-30", "MM/dd/yyyy", 0, 0, 0},
      {"2021-03-04 10:11:12", "MM/dd/yyyy", 2021, 3, 4}, {"вчера", "MM/dd/yyyy", 0, 0, 0},
  };
  // parseDate gives 0 for anything that is not a date, such as 2020-02-30 or a word. The format
  // decides only the slashed forms: 31/12/2020 fails as MM/dd/yyyy. ISO, dotted, compact and
  // date-with-time texts are read whatever the format, and a single-digit day or month is
  // accepted.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseDate(QString::fromUtf8(c.text), c.format), c.y ? dbf::julianDay(c.y, c.m, c.d) : 0);
  }
}

// Each CSV row has its own cells whatever the row before held: shorter and
// longer rows, a quoted cell where the row before had plain text, quotes
// inside a plain cell, a quoted line break; and its own source text.
TEST_F(ImportRun, CsvRowsKeepTheirOwnCellsAndText) {
  writeFile(file("rows.csv"),
            "A;B;C\r\n"
            "long value one;2;3\r\n"
            "x\r\n"
            "\"q;\"\"uoted\"\"\";;\"two\nlines\"\r\n"
            "a\"b;\"\"\n"
            "last;no line end");
  SourceOptions so;
  so.path = file("rows.csv");
  // With only the path set, the source splits on ";", as the expected cells show.
  auto src = openSource(so);
  EXPECT_EQ(src->columns(), (QStringList{"A", "B", "C"}));
  const struct {
    QStringList cells;
    const char* text;
    const char* where;
  } rows[] = {
      {{"long value one", "2", "3"}, "long value one;2;3", "строка 2"},
      {{"x"}, "x", "строка 3"},
      {{"q;\"uoted\"", "", "two\nlines"}, "\"q;\"\"uoted\"\"\";;\"two\nlines\"", "строка 4"},
      {{"a\"b", ""}, "a\"b;\"\"", "строка 6"},
      {{"last", "no line end"}, "last;no line end", "строка 7"},
  };
  QStringList row;
  for (const auto& r : rows) {
    // Rows are not padded to the header's width: "x" comes back as a single cell.
    ASSERT_TRUE(src->next(row)) << r.text;
    EXPECT_EQ(row, r.cells) << r.text;
    QString text;
    // sourceText gives the row as the file held it, quotes and inner line break included, without
    // its line end.
    ASSERT_TRUE(src->sourceText(text));
    EXPECT_EQ(text, QString::fromUtf8(r.text));
    // position() names the physical line on which the row starts.
    EXPECT_EQ(src->position(), QString::fromUtf8(r.where));
  }
  EXPECT_FALSE(src->next(row));
}

TEST_F(ImportRun, NullTextAndLogicalTexts) {
  const QString path = file("v.dbf");
  dbf::FieldList fl;
  auto fd = [](const char* n, char ty, uint32_t len, uint8_t flags = 0) {
    dbf::FieldDef f;
    f.name = n;
    f.type = ty;
    f.length = len;
    f.flags = flags;
    return f;
  };
  // The NAME field takes a flag, and the CSV's "Null" then reads as NULL in it. The empty second
  // value is stored as not null.
  fl.push_back(fd("NAME", 'C', 10, 0x02));
  fl.push_back(fd("OK", 'L', 1));
  dbf::Table::create(path.toStdString(), dbf::TableKind::VFP, fl, dbf::CharType::ANSI);
  auto t = dbf::Table::open(path.toStdString());
  // OK receives True, FALSE, да and Yes; only FALSE reads as false.
  ImportOptions o = csv("NAME;OK\nNull;True\n;FALSE\nx;да\ny;Yes\n");
  ImportResult r = runImport(*t, o);
  ASSERT_FALSE(r.failed) << r.message.toStdString();
  ASSERT_EQ(r.added, 4);
  t->goTo(1);
  EXPECT_TRUE(t->isNull(0));
  EXPECT_TRUE(t->getBool(1));
  t->goTo(2);
  EXPECT_FALSE(t->isNull(0));
  EXPECT_FALSE(t->getBool(1));
  t->goTo(3);
  EXPECT_TRUE(t->getBool(1));
  t->goTo(4);
  EXPECT_TRUE(t->getBool(1));
}

TEST_F(ImportRun, TemplatesKeepEveryOption) {
  ImportOptions o;
  o.source.format = SourceFormat::TXT;
  o.source.path = "/данные/вход.txt";
  o.source.encoding = TextEncoding::Cp866;
  o.source.separator = ';';
  o.source.quote = QChar();
  // A null QChar for quote means no quote character, and it must come back null, not as some other
  // character.
  o.source.skipRows = 3;
  o.source.headerRow = false;
  o.source.columnStarts = {0, 10, 25};
  o.source.sheet = 2;
  o.dateFormat = "dd/MM/yyyy";
  o.trueText = "Да";
  o.falseText = "Нет";
  o.nullText = "";
  o.writeErrorLog = true;
  o.errorLogPath = "/tmp/ошибки.log";
  o.map = {{"NAME", "#1"}, {"CITY", "Город"}};
  const QString path = file("t.imp");
  saveTemplate(path, o);
  // Saving again replaces what was there, the map included.
  saveTemplate(path, o);
  ImportOptions back = loadTemplate(path);
  EXPECT_EQ(back.source.format, o.source.format);
  EXPECT_EQ(back.source.path, o.source.path);
  EXPECT_EQ(back.source.encoding, o.source.encoding);
  EXPECT_EQ(back.source.separator, o.source.separator);
  EXPECT_TRUE(back.source.quote.isNull());
  EXPECT_EQ(back.source.skipRows, 3);
  EXPECT_FALSE(back.source.headerRow);
  EXPECT_EQ(back.source.columnStarts, o.source.columnStarts);
  EXPECT_EQ(back.source.sheet, 2);
  EXPECT_EQ(back.dateFormat, o.dateFormat);
  EXPECT_EQ(back.trueText, o.trueText);
  EXPECT_EQ(back.falseText, o.falseText);
  EXPECT_EQ(back.nullText, o.nullText);
  EXPECT_TRUE(back.writeErrorLog);
  EXPECT_EQ(back.errorLogPath, o.errorLogPath);
  EXPECT_EQ(back.map, o.map);

  // A tab separator and an empty map must also survive a save and load.
  o.source.separator = '\t';
  o.map.clear();
  saveTemplate(path, o);
  back = loadTemplate(path);
  EXPECT_EQ(back.source.separator, QChar('\t'));
  EXPECT_TRUE(back.map.empty());

  // A file without this template's content, and a file that does not exist, both throw ImportError
  // rather than giving back default options.
  writeFile(file("other.imp"), "[SOMETHING]\nA=1\n");
  EXPECT_THROW(loadTemplate(file("other.imp")), ImportError);
  EXPECT_THROW(loadTemplate(file("none.imp")), ImportError);
}

TEST_F(ImportRun, WorkbookFromAnotherProgramGivesTheCsvValues) {
  const QString xls = QString::fromUtf8(ORV_FIXTURES_DIR) + "/exchange/people.xls";
  const QString csvPath = QString::fromUtf8(ORV_FIXTURES_DIR) + "/exchange/people.csv";
  if (!QFile::exists(xls) || !QFile::exists(csvPath)) GTEST_SKIP() << "fixtures/exchange/people.xls is not here";
  const char* fields = "NAME,CHARACTER,20,0;CITY,CHARACTER,20,0;SUMMA,NUMERIC,12,2;BDATE,DATE,8,0;ACTIVE,LOGICAL,1,0;"
                       "NOTE,CHARACTER,40,0";
  // Each load makes a new OEM table with the same fields and imports one fixture into it. The
  // separator is set to "," for the CSV fixture.
  auto load = [&](const QString& name, SourceFormat f, const QString& src) {
    const QString path = file(name);
    dbf::createTableFromText(path.toStdString(), dbf::TableKind::CDX, fields, dbf::CharType::OEM);
    auto t = dbf::Table::open(path.toStdString());
    ImportOptions o;
    o.source.format = f;
    o.source.path = src;
    o.source.separator = ',';
    ImportResult r = runImport(*t, o);
    EXPECT_FALSE(r.failed) << r.message.toStdString();
    EXPECT_EQ(r.added, 5);
    EXPECT_EQ(r.refused, 0);
    return contents(*t);
  };
  auto fromXls = load("x.dbf", SourceFormat::XLS, xls);
  auto fromCsv = load("c.dbf", SourceFormat::CSV, csvPath);
  // The workbook and the CSV of the same people must give identical records.
  EXPECT_EQ(fromXls, fromCsv);
  ASSERT_EQ(fromXls.size(), 5u);
  // Indices are [record][field] in the fields order: 2 is SUMMA, 3 is BDATE and 5 is NOTE.
  EXPECT_EQ(fromXls[4][2], "1000000.25");
  EXPECT_EQ(fromXls[2][2], "-45.10");
  EXPECT_EQ(fromXls[3][3], "20241224");
  // The note is stored in the OEM table's 866 bytes.
  EXPECT_EQ(fromXls[1][5], QStringToBytes("Запятая, и \"кавычки\"", QCodePage::Dos866));
}

TEST_F(ImportRun, FixedColumnsAndEmptyLines) {
  // A mark at 3 splits "ab  cd  " into "ab  " and " cd  ". Trailing blanks are dropped and leading
  // ones kept, giving "ab" and " cd".
  EXPECT_EQ(splitFixed("ab  cd  ", {3}), (QStringList{"ab", " cd"}));  // blanks that pad a cell go, leading ones stay
  EXPECT_EQ(splitFixed("ab", {5, 3}), (QStringList{"ab", "", ""}));  // marks in any order, short lines
  EXPECT_EQ(splitFixed("abc", {}), (QStringList{"abc"}));

  auto t = table();
  ImportOptions o;
  o.source.format = SourceFormat::TXT;
  o.source.path = file("in.txt");
  o.source.headerRow = false;
  // One mark at 5 splits "one  7" into "one" and "7".
  o.source.columnStarts = {5};
  // An empty line between records is an empty record; those at the end are not.
  writeFile(o.source.path, "one  7\n\ntwo  8\r\n\n\n");
  ImportResult r = runImport(*t, o);
  ASSERT_FALSE(r.failed) << r.message.toStdString();
  ASSERT_EQ(t->recordCount(), 3u);
  t->goTo(2);
  EXPECT_EQ(t->getString(0), "");
  t->goTo(3);
  EXPECT_EQ(t->getString(0), "two");
  EXPECT_EQ(t->getString(1), "8");
}

TEST_F(ImportRun, VisualFoxProTypesFromAnotherTable) {
  auto fd = [](const char* n, char ty, uint32_t len, uint8_t dec = 0, uint8_t flags = 0) {
    dbf::FieldDef f;
    f.name = n;
    f.type = ty;
    f.length = len;
    f.decimals = dec;
    f.flags = flags;
    return f;
  };
  // ID is an autoincrement integer, CNT a plain integer, PRICE currency, RATE a double with 3
  // decimals, STAMP a datetime, TITLE a varchar, and NOTE a character field with a flag set. src
  // and dst share this structure.
  const dbf::FieldList fl = {fd("ID", 'I', 4, 0, 0x0C), fd("CNT", 'I', 4), fd("PRICE", 'Y', 8), fd("RATE", 'B', 8, 3),
                             fd("STAMP", 'T', 8), fd("TITLE", 'V', 12), fd("NOTE", 'C', 8, 0, 0x02)};
  const QString src = file("src.dbf"), dst = file("dst.dbf");
  dbf::Table::create(src.toStdString(), dbf::TableKind::VFP, fl, dbf::CharType::ANSI);
  dbf::Table::create(dst.toStdString(), dbf::TableKind::VFP, fl, dbf::CharType::ANSI);
  {
    auto s = dbf::Table::open(src.toStdString());
    for (int k = 0; k < 2; ++k) {
      std::string b = s->blankRecord();
      auto* p = reinterpret_cast<uint8_t*>(b.data());
      // Two records with opposite kinds of value: a large positive integer against a negative one,
      // four currency decimals both ways, and 1e6 against -2.5.
      s->putInt(p, 1, k ? -7 : 123456);
      s->putString(p, 2, k ? "-0.0001" : "12.3456");
      s->putDouble(p, 3, k ? -2.5 : 1e6);
      // The time is in milliseconds after midnight. 13:05:09 gives (46800+300+9)*1000 = 47109000,
      // and the second record is at midnight exactly.
      s->putDateTime(p, 4, dbf::julianDay(2024, 2, 29), k ? 0 : (13 * 3600 + 5 * 60 + 9) * 1000);
      s->putString(p, 5, k ? "" : "кратко");
      // The second record's NOTE is NULL and must come through as NULL, not as blanks.
      if (k) s->putNull(p, 6);
      else s->putString(p, 6, "x");
      s->appendRecord(p);
    }
  }
  auto t = dbf::Table::open(dst.toStdString());
  ImportOptions o;
  o.source.format = SourceFormat::DBF;
  o.source.path = src;
  ImportResult r = runImport(*t, o);
  ASSERT_FALSE(r.failed) << r.message.toStdString();
  EXPECT_EQ(r.refused, 0);
  auto s = dbf::Table::open(src.toStdString());
  auto got = contents(*t), want = contents(*s);
  // Both tables are compared as fieldText gives them, ID included, since each table numbers its
  // own records.
  EXPECT_EQ(got, want);

  // The autoincrement field fills itself: it is never mapped, and naming it is refused.
  EXPECT_EQ(defaultMapping(*t, {"ID", "CNT"}).size(), 1u);
  o.map = {{"ID", "CNT"}};
  EXPECT_TRUE(runImport(*t, o).failed);
}

TEST_F(ImportRun, DamagedSourcesFailCleanly) {
  // Valid files of every text shape and the workbook fixture, each damaged
  // many times over (bytes changed, cut short): the import either reads
  // what it can or fails with a message; the table keeps only whole rows.
  std::vector<std::pair<SourceFormat, QByteArray>> seeds = {
      {SourceFormat::CSV, "NAME;SUMMA;BDATE\n\"a;\"\"b\";1.5;12/31/2020\nc;-2;\n"},
      {SourceFormat::XML, "<?xml version=\"1.0\"?><table><fields><field name=\"NAME\"/><field name=\"QTY\"/></fields>"
                          "<records><record><NAME>x&amp;y</NAME><QTY>3</QTY></record></records></table>"},
      {SourceFormat::TXT, "NAME      QTY\nalpha     1\nbeta      2\n"},
  };
  QFile xls(QString::fromUtf8(ORV_FIXTURES_DIR) + "/exchange/people.xls");
  // The workbook fixture is added only when it is present. The program's own export below is
  // always added.
  if (xls.open(QIODevice::ReadOnly)) seeds.emplace_back(SourceFormat::XLS, xls.readAll());
  {
    auto own = makeTable(file("own.dbf"), dbf::CharType::ANSI, true);
    exportTo(*own, orv::exp::Format::XLS, file("own.xls"));
  }
  seeds.emplace_back(SourceFormat::XLS, readFile(file("own.xls")));
  // A fixed seed, so every run damages the same bytes in the same way.
  uint32_t rnd = 12345;
  auto next = [&] { return rnd = rnd * 1103515245u + 12345u; };
  auto t = table();
  for (const auto& [format, seed] : seeds) {
    for (int round = 0; round < 150; ++round) {
      QByteArray bytes = seed;
      // Each round changes 1 to 8 bytes. Each change writes the low byte of (next() >> 16) at a
      // random position.
      const int changes = 1 + int(next() % 8);
      for (int k = 0; k < changes && !bytes.isEmpty(); ++k) bytes[int(next() % uint32_t(bytes.size()))] = char(next() >> 16);
      // Every fifth round, from round 0, also cuts the file to a random length between 0 and its
      // full size.
      if (round % 5 == 0) bytes.truncate(int(next() % uint32_t(bytes.size() + 1)));
      writeFile(file("damaged"), bytes);
      ImportOptions o;
      o.source.format = format;
      o.source.path = file("damaged");
      // The mark at 10 matches the TXT seed's layout, where QTY starts at character 10.
      o.source.columnStarts = {10};
      // The one table is shared by all rounds, so each round checks against the count it started
      // with.
      const uint32_t before = t->recordCount();
      ImportResult r = runImport(*t, o);
      if (r.failed) {
        EXPECT_FALSE(r.message.isEmpty());
        EXPECT_EQ(t->recordCount(), before);
      } else {
        // A run that gets through must add exactly the records it reports, and nothing more.
        EXPECT_EQ(t->recordCount(), before + uint32_t(r.added));
      }
    }
  }
}

TEST_F(ImportRun, LettersAcrossTheReadingPiecesOfABigFile) {
  // The file is read a megabyte at a time: a skipped first line puts the
  // end of the first piece in the middle of a two-byte letter.
  auto t = table();
  const int piece = 1024 * 1024;
  // sizeof counts the terminating zero: "\nNAME;QTY\n" is 10 characters, so sizeof gives 11.
  // piece-11 letters x plus the 10 characters make piece-1 bytes. The two-byte UTF-8 Ё therefore
  // takes bytes piece-1 and piece, one on each side of the first megabyte.
  QByteArray text(piece - 1 - int(sizeof("\nNAME;QTY\n")) + 1, 'x');
  text += "\nNAME;QTY\n";
  ASSERT_EQ(text.size(), piece - 1);
  text += QString::fromUtf8("Ёжик;1\nЯ;2\n").toUtf8();
  ImportOptions o = csv(text);
  // The line of x is skipped, so NAME;QTY is the header.
  o.source.skipRows = 1;
  ImportResult r = runImport(*t, o);
  ASSERT_FALSE(r.failed) << r.message.toStdString();
  EXPECT_EQ(r.refused, 0);  // a broken letter would not fit code page 1251
  ASSERT_EQ(r.added, 2);
  t->goTo(1);
  EXPECT_EQ(t->getString(0), QStringToBytes(QString::fromUtf8("Ёжик"), QCodePage::Win1251));
}

// The program's own workbook of a memo longer than a cell holds and of a
// 16-digit number: the cell's 32,767 characters and every digit come back.
TEST_F(ImportRun, OwnWorkbookKeepsLongTextAndEveryDigit) {
  const char* fields = "NAME,CHARACTER,20,0;BIG,NUMERIC,20,0;PART,NUMERIC,18,6;NOTE,MEMO,10,0";
  dbf::createTableFromText(file("src.dbf").toStdString(), dbf::TableKind::CDX, fields, dbf::CharType::ANSI);
  dbf::ByteString memo;
  // Alternates two 5-byte words in 1251 until there are at least 40000 bytes, then cuts to exactly
  // 40000. That is more than the 32767 characters a cell holds.
  for (int i = 0; memo.size() < 40000; ++i) memo += QStringToBytes(QString::fromUtf8(i % 2 ? "Щука " : "pike "), QCodePage::Win1251);
  memo.resize(40000);
  auto src = dbf::Table::open(file("src.dbf").toStdString());
  const struct {
    const char *name, *big, *part;
    const dbf::ByteString note;
  } recs[] = {{"long", "1234567890123456", "0.000001", memo}, {"short", "-999999999999999", "123456.123456", "x"}};
  for (const auto& rec : recs) {
    std::string b = src->blankRecord();
    auto* p = reinterpret_cast<uint8_t*>(b.data());
    src->putString(p, 0, rec.name);
    src->putString(p, 1, rec.big);
    src->putString(p, 2, rec.part);
    src->putMemo(p, 3, rec.note);
    src->appendRecord(p);
  }
  std::unique_ptr<dbf::Table> dst;
  const ImportResult r = throughWorkbook(*src, dst);
  ASSERT_FALSE(r.failed) << r.message.toStdString();
  EXPECT_EQ(r.added, 2);
  EXPECT_EQ(r.refused, 0);
  auto want = contents(*src);
  want[0][3] = memo.substr(0, 32767);  // what the export put in the cell
  // Everything else, including BIG and PART digit for digit, must equal the source.
  EXPECT_EQ(contents(*dst), want);
}

// LibreOffice's workbook of a 16-digit number keeps every digit.
TEST_F(ImportRun, SixteenDigitsFromASpreadsheetProgram) {
  const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
  if (office.isEmpty()) GTEST_SKIP() << "no spreadsheet program (soffice) to write the workbook";
  // Two 16-digit numbers, one negative, written as CSV for the spreadsheet program to turn into a
  // workbook.
  writeFile(file("big.csv"), "NAME,BIG\nx,1234567890123456\ny,-9876543210987654\n");
  QTemporaryDir profile;
  QProcess p;
  // The converter gets a new, empty profile in a temporary directory, and writes big.xls into the
  // test's directory.
  p.start(office, {QStringLiteral("-env:UserInstallation=file://") + profile.path(), QStringLiteral("--headless"),
                   QStringLiteral("--convert-to"), QStringLiteral("xls"), QStringLiteral("--outdir"), dir.path(),
                   file("big.csv")});
  // Waits up to 180000 ms, which is three minutes, for the conversion to finish.
  ASSERT_TRUE(p.waitForFinished(180000));
  ASSERT_TRUE(QFile::exists(file("big.xls"))) << p.readAllStandardError().toStdString();
  dbf::createTableFromText(file("n.dbf").toStdString(), dbf::TableKind::CDX, "NAME,CHARACTER,10,0;BIG,NUMERIC,20,0",
                           dbf::CharType::ANSI);
  auto t = dbf::Table::open(file("n.dbf").toStdString());
  ImportOptions o = xls("big.xls");
  const ImportResult r = runImport(*t, o);
  ASSERT_FALSE(r.failed) << r.message.toStdString();
  ASSERT_EQ(r.added, 2);
  t->goTo(1);
  EXPECT_EQ(t->getString(1), "1234567890123456");
  t->goTo(2);
  EXPECT_EQ(t->getString(1), "-9876543210987654");
}

// Rows without a value are passed over, as empty lines of a CSV file are;
// a sheet's rows are those its cells are in, whatever size it claims; the
// rows to skip and the log count in the sheet's own numbering.
TEST_F(ImportRun, WorkbookRowsAreThoseWithValues) {
  using namespace xlstest;
  Book b;
  b.sst = {"NAME", "SUMMA", "Анна"};
  // The sheet claims 65535 rows but has cells only in rows 0 to 6, counted from 0. Row 0 is the
  // header, row 1 is Анна 12.5, row 2 is a blank cell and an empty label, row 4 is Борис -1, and
  // row 6 is Вера with "много" in SUMMA. Rows 3 and 5 have no cells.
  b.sheets = {{"S", dimensions(65535, 2) + labelSst(0, 0, 0) + labelSst(0, 1, 1) + labelSst(1, 0, 2) +
                        number(1, 1, 12.5) + blank(2, 0) + label(2, 1, "") + label(4, 0, "Борис") + number(4, 1, -1) +
                        label(6, 0, "Вера") + label(6, 1, "много")}};
  writeFile(file("in.xls"), QByteArray::fromStdString(compound(b.stream())));
  auto t = table();
  ImportOptions o = xls("in.xls");
  o.writeErrorLog = true;
  ImportResult r = runImport(*t, o);
  ASSERT_FALSE(r.failed) << r.message.toStdString();
  // Three rows with values are read: Анна, Борис and Вера. Row 2 has cells but no value. Вера is
  // refused because "много" is no number.
  EXPECT_EQ(r.rowsRead, 3);
  EXPECT_EQ(r.added, 2);
  EXPECT_EQ(r.refused, 1);
  ASSERT_EQ(t->recordCount(), 2u);
  t->goTo(2);
  EXPECT_EQ(t->getString(0), QStringToBytes("Борис", QCodePage::Win1251));
  EXPECT_EQ(t->getString(2), "-1.00");
  // Вера's row is 6 counted from 0, which is row 7 in the sheet's own 1-based numbering.
  EXPECT_TRUE(QString::fromUtf8(readFile(r.errorLog)).contains("строка 7")) << r.errorLog.toStdString();

  t->cutBack(0);
  o.writeErrorLog = false;
  // With only NAME mapped, Вера's SUMMA is not read, so Борис and Вера both come in.
  o.source.skipRows = 2;  // the header and Анна; the empty row 3 is the next one counted
  o.source.headerRow = false;
  o.map = {{"NAME", "#1"}};
  r = runImport(*t, o);
  ASSERT_FALSE(r.failed) << r.message.toStdString();
  ASSERT_EQ(r.added, 2);
  t->goTo(1);
  EXPECT_EQ(t->getString(0), QStringToBytes("Борис", QCodePage::Win1251));
}

// The program's own workbook damaged in the ways a reader must refuse, cut
// short at a hundred places in its sheet, and an XLSX package: each is
// refused with a message that says why, the table left as it was.
TEST_F(ImportRun, UnreadableWorkbooksAreRefusedWhole) {
  {
    auto src = makeTable(file("src.dbf"), dbf::CharType::ANSI, false);
    // 300 rows give the sheet enough bytes to cut at a hundred places.
    for (int i = 0; i < 300; ++i) {
      std::string b = src->blankRecord();
      auto* p = reinterpret_cast<uint8_t*>(b.data());
      src->putString(p, 0, "row " + std::to_string(i));
      src->putString(p, 2, std::to_string(i));
      src->appendRecord(p);
    }
    exportTo(*src, orv::exp::Format::XLS, file("good.xls"));
    exportTo(*src, orv::exp::Format::XLSX, file("good.xlsx"));
  }
  const std::string good = readFile(file("good.xls")).toStdString();
  std::vector<std::pair<std::string, std::string>> cases = xlstest::damagedExports(good);
  const std::string stream = xlstest::exportedStream(good);
  // Cuts are taken from one byte past the sheet's start up to the last rec(0x000A, "") record in
  // the stream, in about a hundred even steps. Each cut stream is wrapped back into a compound
  // file.
  const size_t sheetAt = xlstest::sheetStart(stream), end = stream.rfind(xlstest::rec(0x000A, ""));
  ASSERT_NE(sheetAt, std::string::npos);
  for (size_t cut = sheetAt + 1; cut < end; cut += (end - sheetAt) / 100)
    cases.emplace_back("sheet cut at " + std::to_string(cut), xlstest::compound(stream.substr(0, cut)));
  ASSERT_GE(cases.size(), 100u);
  cases.emplace_back("XLSX", readFile(file("good.xlsx")).toStdString());
  auto t = table();
  for (const auto& [kind, bytes] : cases) {
    SCOPED_TRACE(kind);
    writeFile(file("bad.xls"), QByteArray::fromStdString(bytes));
    const ImportResult r = runImport(*t, xls("bad.xls"));
    EXPECT_TRUE(r.failed);
    // The XLSX case must name its format in the message. Every other case must say the workbook is
    // damaged.
    EXPECT_TRUE(r.message.contains(kind == "XLSX" ? "XLSX не поддерживается" : "повреждена")) << r.message.toStdString();
    EXPECT_EQ(t->recordCount(), 0u);
  }
}

// The program's workbook of a table written by another program, with a
// memo of 8,036 characters, comes back value for value.
TEST_F(ImportRun, RealWorldTableComesBackFromItsWorkbook) {
  ORV_NEED_FIXTURES();
  dbf::OpenOptions ro;
  // Opened read-only, so that the fixture file is never written.
  ro.readOnly = true;
  auto src = dbf::Table::open(std::string(ORV_FIXTURES_DIR) + "/realworld/dbase_f5.dbf", ro);
  std::unique_ptr<dbf::Table> dst;
  const ImportResult r = throughWorkbook(*src, dst);
  ASSERT_FALSE(r.failed) << r.message.toStdString();
  EXPECT_EQ(r.refused, 0);
  EXPECT_EQ(contents(*dst), contents(*src));
}

// ---- Field names in Cyrillic, code pages, encodings, value texts ------------

TEST_F(ImportRun, CyrillicFieldNamesAreMatchedAndNamedAsTheGridShowsThem) {
  ASSERT_TRUE(cyrtable::write(file("c.dbf"), false));
  auto t = dbf::Table::open(file("c.dbf").toStdString());
  // The write helper with false gives an OEM table.
  ASSERT_EQ(t->charType(), dbf::CharType::OEM);
  QStringList shown;
  // importableFields gives the fields the import can fill, and fieldNameText names each one as the
  // grid shows it.
  for (size_t i : importableFields(*t)) shown << fieldNameText(*t, i);
  EXPECT_EQ(shown, cyrtable::names());
  auto dos = [](const char* s) { return QStringToBytes(QString::fromUtf8(s), QCodePage::Dos866); };

  // Columns find their fields by name, whatever the letter case.
  ImportOptions o = csv("code;сумма;ИМЯ;Примечание;ед_изм\nB2;7,5;Петров;заметка;м\n");
  ImportResult r = runImport(*t, o);
  ASSERT_FALSE(r.failed) << r.message.toStdString();
  ASSERT_EQ(r.added, 1);
  t->goTo(1);
  EXPECT_EQ(t->getString(0), dos("Петров"));
  EXPECT_EQ(t->getString(1), dos("заметка"));
  EXPECT_EQ(t->getString(2), dos("м"));
  EXPECT_EQ(t->getString(3), "7.50");
  EXPECT_EQ(t->getString(4), "B2");

  // A map names the fields as they are shown.
  o.map = {{"ИМЯ", "ИМЯ"}, {"суммА", "#2"}};
  const auto m = resolveMapping(*t, {"code", "сумма", "ИМЯ"}, o);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].field, 0u);
  EXPECT_EQ(m[0].column, 2);
  EXPECT_EQ(m[1].field, 3u);
  EXPECT_EQ(m[1].column, 1);
  o.map = {{"НЕТ", "#1"}};
  try {
    resolveMapping(*t, {"code"}, o);
    ADD_FAILURE() << "a field that is not there was taken";
  } catch (const ImportError& e) {
    // The error names the missing field in «» as the map spelled it.
    EXPECT_EQ(e.text(), "В таблице нет поля «НЕТ»");
  }

  // A refused row names its field as it is shown.
  ImportOptions bad = csv("ИМЯ;СУММа\nx;не число\n");
  bad.writeErrorLog = true;
  r = runImport(*t, bad);
  EXPECT_EQ(r.refused, 1);
  QFile log(r.errorLog);
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  // The refused value is quoted in «», next to the field's shown name.
  EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains("поле СУММа: «не число»"));

  // Another table with the same names in the other code page fills them all.
  ASSERT_TRUE(cyrtable::write(file("src.dbf"), true));
  dbf::FieldList fl;
  for (const QString& n : cyrtable::names()) {
    dbf::FieldDef f;
    // The target's field names are stored as 1251 bytes and kept as they are, so matching has to
    // compare names across the two pages.
    f.name = QStringToBytes(n, QCodePage::Win1251);
    f.type = n == "СУММа" ? 'N' : 'C';
    f.length = n == "СУММа" ? 10 : 40;
    f.decimals = n == "СУММа" ? 2 : 0;
    fl.push_back(f);
  }
  dbf::Table::create(file("win.dbf").toStdString(), dbf::TableKind::CDX, fl, dbf::CharType::ANSI, 0,
                     dbf::Table::FieldNames::AsTheyAre);
  auto win = dbf::Table::open(file("win.dbf").toStdString());
  ImportOptions fromDbf;
  fromDbf.source.format = SourceFormat::DBF;
  fromDbf.source.path = file("src.dbf");
  r = runImport(*win, fromDbf);
  ASSERT_FALSE(r.failed) << r.message.toStdString();
  ASSERT_EQ(r.added, 3);
  win->goTo(3);
  // The five fields of the third record are compared after trimming blanks, and field 1 is also
  // compared exactly, without trimming.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(QBytesToString(win->getString(size_t(i)), QCodePage::Win1251).trimmed(), cyrtable::records()[2][i].trimmed())
        << i;
  EXPECT_EQ(QBytesToString(win->getString(1), QCodePage::Win1251), cyrtable::records()[2][1]);
}

// A source table without a code page mark, written in 1251 by another
// program, reads as 1251: the same decision the editor makes for its grid.
TEST_F(ImportRun, SourceTableWithoutAMarkReadsInThePageItsTextIsIn) {
  // The source holds 30 records, and the checks below read "Привет, мир" from the last one.
  ASSERT_TRUE(cyrtable::writeUnmarked1251(file("win_nomark.dbf"), "Привет, мир"));
  const dbf::ByteString word = QStringToBytes("Привет, мир", QCodePage::Win1251);
  auto t = table();
  ImportOptions o;
  o.source.format = SourceFormat::DBF;
  o.source.path = file("win_nomark.dbf");
  ImportResult r = runImport(*t, o);
  ASSERT_FALSE(r.failed) << r.message.toStdString();
  EXPECT_EQ(r.refused, 0);
  ASSERT_EQ(r.added, 30);
  t->goTo(30);
  // The ANSI table must hold the 1251 bytes of the word.
  EXPECT_EQ(t->getString(0), word);
}

// A byte-order mark names the encoding, whatever was chosen: UTF-16 read as
// a single-byte page would fill the table with junk.
TEST_F(ImportRun, UnicodeTextIsReadByItsByteOrderMark) {
  const QString text = QStringLiteral("NAME;SUMMA\nЁлкин Юрий;1,5\nO'Brien;-2\n");
  // Writes each UTF-16 code unit low byte first when le is set, high byte first otherwise. A mark
  // in the same order goes in front when mark is set.
  auto utf16 = [](const QString& s, bool le, bool mark) {
    QByteArray out;
    if (mark) out += le ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2);
    for (QChar c : s) {
      const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
      out.append(le ? lo : hi).append(le ? hi : lo);
    }
    return out;
  };
  struct Case {
    const char* what;
    QByteArray bytes;
    TextEncoding chosen;
  };
  // In each case that carries a mark, the mark overrides the chosen encoding. The case without a
  // mark is read right only because UTF-16 LE is chosen for it.
  const Case cases[] = {
      {"UTF-16 LE with its mark", utf16(text, true, true), TextEncoding::Utf8},
      {"UTF-16 BE with its mark, 1251 chosen", utf16(text, false, true), TextEncoding::Cp1251},
      {"UTF-8 with its mark, 866 chosen", "\xEF\xBB\xBF" + text.toUtf8(), TextEncoding::Cp866},
      {"UTF-16 LE without a mark, chosen", utf16(text, true, false), TextEncoding::Utf16LE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A table of its own for each case: u0.dbf to u3.dbf.
    auto t = table(QStringLiteral("u%1.dbf").arg(&c - cases));
    ImportOptions o = csv(c.bytes);
    o.source.encoding = c.chosen;
    ImportResult r = runImport(*t, o);
    ASSERT_FALSE(r.failed) << r.message.toStdString();
    EXPECT_EQ(r.refused, 0);
    ASSERT_EQ(r.added, 2);
    t->goTo(1);
    EXPECT_EQ(t->getString(0), QStringToBytes("Ёлкин Юрий", QCodePage::Win1251));
    EXPECT_EQ(t->getString(2), "1.50");
    t->goTo(2);
    EXPECT_EQ(t->getString(0), "O'Brien");
  }

  // Fixed columns the same way.
  auto t = table(QStringLiteral("txt.dbf"));
  ImportOptions o;
  o.source.format = SourceFormat::TXT;
  o.source.path = file("in.txt");
  // The mark at 12 counts characters: "Ёлкин Юрий  " is 12 characters but 24 bytes in UTF-16. A
  // split by bytes would cut the name.
  o.source.columnStarts = {12};
  writeFile(o.source.path, utf16(QStringLiteral("NAME        SUMMA\r\nЁлкин Юрий  1.5\r\n"), true, true));
  ImportResult r = runImport(*t, o);
  ASSERT_FALSE(r.failed) << r.message.toStdString();
  ASSERT_EQ(r.added, 1);
  t->goTo(1);
  EXPECT_EQ(t->getString(0), QStringToBytes("Ёлкин Юрий", QCodePage::Win1251));
  EXPECT_EQ(t->getString(2), "1.50");

  // UTF-32 is refused by its name, the table untouched.
  ImportOptions o32 = csv(QByteArray("\xFF\xFE\x00\x00N\x00\x00\x00", 8));
  r = runImport(*t, o32);
  EXPECT_TRUE(r.failed);
  EXPECT_TRUE(r.message.contains("UTF-32")) << r.message.toStdString();
  EXPECT_EQ(t->recordCount(), 1u);
}

TEST_F(ImportRun, EncodingIsFoundFromTheStartOfTheFile) {
  const QString words = QStringLiteral("ИМЯ;ГОРОД\nПётр Иванович;Москва\nАнна;Санкт-Петербург\n");
  auto utf16le = [](const QString& s) {
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), int(s.size() * 2));
  };
  struct Case {
    const char* what;
    QByteArray bytes;
    TextEncoding want;
  };
  // The page is found from the text itself for 1251, 866 and UTF-8. Plain ASCII counts as UTF-8. A
  // mark decides its own encoding, and UTF-16 LE is recognised even without a mark.
  const Case cases[] = {
      {"1251", QByteArray(QStringToBytes(words, QCodePage::Win1251).c_str()), TextEncoding::Cp1251},
      {"866", QByteArray(QStringToBytes(words, QCodePage::Dos866).c_str()), TextEncoding::Cp866},
      {"UTF-8", words.toUtf8(), TextEncoding::Utf8},
      {"ASCII", "NAME;CITY\nx;y\n", TextEncoding::Utf8},
      {"UTF-8 mark", "\xEF\xBB\xBF" + words.toUtf8(), TextEncoding::Utf8},
      {"UTF-16 LE mark", "\xFF\xFE" + utf16le(words), TextEncoding::Utf16LE},
      {"UTF-16 BE mark", QByteArray("\xFE\xFF\x00N", 4), TextEncoding::Utf16BE},
      {"UTF-16 LE without a mark", utf16le(QStringLiteral("NAME;CITY\nПётр;Тверь\n")), TextEncoding::Utf16LE},
  };
  for (const Case& c : cases) {
    writeFile(file("e.txt"), c.bytes);
    EXPECT_EQ(int(detectTextEncoding(file("e.txt"))), int(c.want)) << c.what;
  }
  // These bytes are the UTF-32 BE mark. Both it and a file that does not exist throw ImportError.
  writeFile(file("e.txt"), QByteArray("\x00\x00\xFE\xFF", 4));
  EXPECT_THROW(detectTextEncoding(file("e.txt")), ImportError);
  EXPECT_THROW(detectTextEncoding(file("none.txt")), ImportError);
}

// The null text stands for NULL; where a text field cannot hold one, the
// word is the value. Fixed columns keep a text's leading blanks.
TEST_F(ImportRun, TheNullWordAndLeadingBlanksAreData) {
  auto t = table();
  // In this ANSI table neither field has room for NULL. NAME stores the word "Null" itself, and
  // the numeric SUMMA is left blank.
  ImportOptions o = csv("NAME;SUMMA\nNull;Null\n");
  ImportResult r = runImport(*t, o);
  ASSERT_FALSE(r.failed) << r.message.toStdString();
  ASSERT_EQ(r.added, 1);
  t->goTo(1);
  EXPECT_EQ(t->getString(0), "Null");
  EXPECT_EQ(t->getString(2), "");

  ImportOptions txt;
  txt.source.format = SourceFormat::TXT;
  txt.source.path = file("in.txt");
  txt.source.columnStarts = {12};
  // "  indented" keeps its two leading blanks, while its SUMMA cell, "   12.5  ", is trimmed on
  // both sides and stored as 12.50. The two records follow the earlier one, as records 2 and 3.
  writeFile(txt.source.path, "NAME        SUMMA\n  indented     12.5  \nplain       -1\n");
  r = runImport(*t, txt);
  ASSERT_FALSE(r.failed) << r.message.toStdString();
  ASSERT_EQ(r.added, 2);
  t->goTo(2);
  EXPECT_EQ(t->getString(0), "  indented");
  EXPECT_EQ(t->getString(2), "12.50");
  t->goTo(3);
  EXPECT_EQ(t->getString(0), "plain");
  EXPECT_EQ(t->getString(2), "-1.00");
}

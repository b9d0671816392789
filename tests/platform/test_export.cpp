// The exporter: every format's escaping, the text formats byte for byte,
// packages that other programs can open, the DBF copy, the rules that keep
// an existing file safe, and the option files.
#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <charconv>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "engine/casemap.h"
#include "engine/table.h"
#include "disk_limit.h"
#include "fixture_guard.h"
#include "engine/ops.h"
#include "platform/Export.h"
#include "platform/ExportDetail.h"
#include "platform/Import.h"
#include "cyrillic_table.h"
#include "qt_app.h"

using namespace orv::exp;

namespace {

// A table with what exports get wrong: Cyrillic text, a value holding the
// separator, a quote and a line break, markup and SQL in values, empty
// values, negative and decimal numbers, dates, logicals, a memo.
struct Sample {
  QTemporaryDir dir;
  std::string path;
  std::unique_ptr<dbf::Table> table;

  explicit Sample(dbf::CharType ct = dbf::CharType::ANSI, dbf::TableKind kind = dbf::TableKind::CDX) {
    path = dir.filePath(QStringLiteral("клиенты.dbf")).toStdString();
    dbf::FieldList fl = {
        {"NAME", 'C', 0, 30}, {"SUMMA", 'N', 0, 10, 2}, {"BDATE", 'D', 0, 8}, {"ACTIVE", 'L', 0, 1}, {"NOTES", 'M', 0, 10},
    };
    dbf::Table::create(path, kind, fl, ct);
    table = dbf::Table::open(path);
    auto add = [&](const char* name, const char* sum, int y, int m, int d, const char* active, const char* notes) {
      table->appendBlank();
      if (*name) table->setString(0, dbf::casemap::fromUtf8(name, ct));
      if (*sum) table->setString(1, sum);
      if (y) table->setDate(2, y, m, d);
      if (*active) table->setString(3, active);
      if (*notes) table->setMemo(4, dbf::casemap::fromUtf8(notes, ct));
      table->post();
    };
    add("Иванов; \"Ваня\"", "-12.5", 2024, 2, 29, "T", "строка 1\r\nстрока 2");
    add("", "", 0, 0, 0, "", "");
    add("<b>&'</b> '); DROP TABLE t; --", "1000", 1999, 12, 31, "F", "\\{}%$_#~^");
  }
  std::string file(const char* name) const { return dir.filePath(QString::fromUtf8(name)).toStdString(); }
  uint64_t run(Format f, const std::string& out, Options o = {}) {
    o.format = f;
    o.fileName = out;
    return exportTable(*table, Rows::all(*table), o);
  }
};

// The real 59-column table of births exported to `format` in dir; the file's path.
std::string exportBirths(const QTemporaryDir& dir, Format format) {
  auto t = dbf::Table::open(fixturePath("realworld/dbase_f5.dbf").toStdString());
  Options o;
  o.format = format;
  o.fileName = dir.filePath(QStringLiteral("f5.") + QString::fromUtf8(formatInfo(format).extension)).toStdString();
  exportTable(*t, Rows::all(*t), o);
  return o.fileName;
}

std::string readAll(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return "<missing>";
  return f.readAll().toStdString();
}

// Entries of a zip package in their order, with their contents and whether stored uncompressed.
struct ZipEntry {
  std::string name, data;
  bool stored = false;
};
std::vector<ZipEntry> unzipAll(const std::string& path) {
  std::vector<ZipEntry> r;
  unzFile z = unzOpen64(path.c_str());
  if (!z) return r;
  for (int rc = unzGoToFirstFile(z); rc == UNZ_OK; rc = unzGoToNextFile(z)) {
    char name[512];
    unz_file_info64 info;
    unzGetCurrentFileInfo64(z, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    ZipEntry e{name, std::string(info.uncompressed_size, '\0'), info.compression_method == 0};
    unzOpenCurrentFile(z);
    int n = unzReadCurrentFile(z, e.data.data(), unsigned(e.data.size()));
    EXPECT_EQ(n, int(e.data.size())) << name;
    EXPECT_EQ(unzCloseCurrentFile(z), UNZ_OK) << name << ": CRC mismatch";
    r.push_back(std::move(e));
  }
  unzClose(z);
  return r;
}

// Parses a whole XML document; returns the error text, "" when it is well formed.
// `text` collects the character data.
std::string parseXml(const std::string& data, std::string* text = nullptr) {
  QXmlStreamReader x(QByteArray::fromStdString(data));
  while (!x.atEnd()) {
    x.readNext();
    if (text && x.isCharacters()) *text += x.text().toString().toStdString() + "|";
  }
  return x.hasError() ? x.errorString().toStdString() : std::string();
}

// Rows of a CSV text with ";" and RFC 4180 quoting (what a spreadsheet program wrote).
std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ';') {
      row.push_back(field);
      field.clear();
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      row.push_back(field);
      rows.push_back(row);
      row.clear();
      field.clear();
    } else {
      field += c;
    }
  }
  if (!field.empty() || !row.empty()) {
    row.push_back(field);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

// ---- Escaping: one table of cases per format --------------------------------

TEST(ExportEscaping, EachFormatNeutralisesItsOwnSpecialCharacters) {
  struct Case {
    const char* what;
    std::string (*fn)(std::string_view);
    std::string in, out;
  };
  const Case cases[] = {
      {"xml", xmlText, "a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c&apos;"},
      {"xml keeps line ends", xmlText, "1\r\n2", "1&#13;&#10;2"},
      {"xml drops what XML cannot hold", xmlText, std::string("a\x01\x1B") + "b", "ab"},
      {"html", htmlText, "<script>alert('x')</script>&", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;"},
      {"html line break", htmlText, "a\r\nb\nc", "a<br>b<br>c"},
      {"rtf", rtfText, "{\\par}", "\\{\\\\par\\}"},
      {"rtf unicode", rtfText, "Я\n", "\\u1071?\\line "},
      {"latex", latexText, "50% & $x_1$ #{}", "50\\% \\& \\$x\\_1\\$ \\#\\{\\}"},
      {"latex commands", latexText, "\\input ~^", "\\textbackslash{}input \\textasciitilde{}\\textasciicircum{}"},
      {"sql", sqlString, "O'Brien'); DROP TABLE t; --", "'O''Brien''); DROP TABLE t; --'"},
      {"sql nul", sqlString, std::string("a\0b", 3), "'ab'"},
      {"sql identifier", sqlIdentifier, "a\"b", "\"a\"\"b\""},
      {"sylk", sylkText, "a;b\"c\r\nd", "a;;b\"c d"},
      {"dif", difString, "say \"hi\"\nnow", "\"say \"\"hi\"\" now\""},
      {"xml name", xmlName, "1 A-B", "_1_A_B"},
      {"xml name keeps Cyrillic", xmlName, "ПРИМЕЧАНИЕ", "ПРИМЕЧАНИЕ"},
      {"xml name keeps Ё and the Ukrainian letters", xmlName, "ЁЇЄІҐ_ёїєіґ", "ЁЇЄІҐ_ёїєіґ"},
      {"xml name replaces what is no letter", xmlName, "╨и№«Z»", "_и__Z_"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.what;
}

TEST(ExportEscaping, CsvQuotesOnlyWhatNeedsQuoting) {
  EXPECT_EQ(csvField("plain text", ';'), "plain text");
  EXPECT_EQ(csvField("a;b", ';'), "\"a;b\"");
  EXPECT_EQ(csvField("a,b", ';'), "a,b");
  EXPECT_EQ(csvField("a,b", ','), "\"a,b\"");
  EXPECT_EQ(csvField("say \"hi\"", ';'), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(csvField("1\r\n2", ';'), "\"1\r\n2\"");
  EXPECT_EQ(csvField("", ';'), "");
}

// ---- Text formats -----------------------------------------------------------

TEST(ExportText, CsvInEveryEncoding) {
  const std::string utf8 =
      "NAME;SUMMA;BDATE;ACTIVE;NOTES\r\n"
      "\"Иванов; \"\"Ваня\"\"\";-12.50;29.02.2024;True;\"строка 1\r\nстрока 2\"\r\n"
      ";;;;\r\n"
      "\"<b>&'</b> '); DROP TABLE t; --\";1000.00;31.12.1999;False;\\{}%$_#~^\r\n";
  struct Case {
    Encoding enc;
    dbf::CharType table;
    std::string expected;
  };
  const Case cases[] = {
      {Encoding::Utf8, dbf::CharType::ANSI, utf8},
      {Encoding::Cp1251, dbf::CharType::OEM, dbf::casemap::fromUtf8(utf8, dbf::CharType::ANSI)},
      {Encoding::Cp866, dbf::CharType::ANSI, dbf::casemap::fromUtf8(utf8, dbf::CharType::OEM)},
  };
  for (const auto& c : cases) {
    Sample s(c.table);
    Options o;
    o.encoding = c.enc;
    EXPECT_EQ(s.run(Format::CSV, s.file("out.csv"), o), 3u);
    EXPECT_EQ(readAll(s.file("out.csv")), c.expected) << encodingKey(c.enc);
  }
}

TEST(ExportText, CsvOptionsChangeSeparatorsAndDates) {
  Sample s;
  Options o;
  o.separator = '\t';
  o.headerRow = false;
  o.dateFormat = "yyyy/MM/dd";
  o.decimalSeparator = ',';
  o.columns = {{1, ""}, {2, ""}};
  s.run(Format::CSV, s.file("out.csv"), o);
  EXPECT_EQ(readAll(s.file("out.csv")), "-12,50\t2024/02/29\r\n\t\r\n1000,00\t1999/12/31\r\n");
}

TEST(ExportText, CsvRefusesASeparatorThatBreaksQuoting) {
  Sample s;
  for (char sep : {'"', '\n', '\r'}) {
    Options o;
    o.separator = sep;
    EXPECT_THROW(s.run(Format::CSV, s.file("bad.csv"), o), dbf::EngineError) << int(sep);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(s.file("bad.csv"))));
  }
}

TEST(ExportText, NumbersAsOldProgramsStoredThem) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("n.dbf").toStdString();
  dbf::FieldList fl = {{"N", 'N', 0, 6, 2}};
  dbf::Table::create(path, dbf::TableKind::CDX, fl, dbf::CharType::ANSI);
  auto t = dbf::Table::open(path);
  std::string rec = t->blankRecord();
  for (const char* raw : {"   .50", "  -.50", "  +1.5", "******", "  1,50"}) {
    std::memcpy(rec.data() + 1, raw, 6);
    t->appendRecord(reinterpret_cast<const uint8_t*>(rec.data()));
  }
  Options o;
  o.format = Format::XML;
  o.fileName = dir.filePath("n.xml").toStdString();
  exportTable(*t, Rows::all(*t), o);
  const std::string xml = readAll(o.fileName);
  // Stars and a comma are no numbers: kept as the text they are.
  EXPECT_NE(xml.find("<record><N>0.50</N></record><record><N>-0.50</N></record><record><N>1.5</N></record>"
                     "<record><N>******</N></record><record><N>1,50</N></record>"),
            std::string::npos);
}

TEST(ExportText, TxtColumnsLineUpWhateverTheValues) {
  Sample s;
  s.run(Format::TXT, s.file("out.txt"));
  const QStringList lines = QString::fromStdString(readAll(s.file("out.txt"))).split(QStringLiteral("\r\n"));
  ASSERT_EQ(lines.size(), 5);  // header, three records, the empty tail after the last line end
  EXPECT_TRUE(lines[4].isEmpty());
  const int summa = int(lines[0].indexOf(QStringLiteral("SUMMA")));
  const int bdate = int(lines[0].indexOf(QStringLiteral("BDATE")));
  // Numbers end at the right edge of their column; dates start at theirs.
  EXPECT_EQ(lines[1].mid(summa, 10), QStringLiteral("    -12.50"));
  EXPECT_EQ(lines[1].mid(bdate, 10), QStringLiteral("29.02.2024"));
  EXPECT_EQ(lines[3].mid(bdate, 10), QStringLiteral("31.12.1999"));
  // The memo's line break would split the record: it becomes a blank.
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral("строка 1 строка 2")));
  EXPECT_EQ(lines[2], QString());  // an all-empty record is an empty line (trailing blanks cut)
}

TEST(ExportText, XmlHasTheExchangeShapeAndItsValuesComeBack) {
  Sample s;
  s.run(Format::XML, s.file("out.xml"));
  const std::string xml = readAll(s.file("out.xml"));
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<table name=\"клиенты\"><fields>"
                      "<field name=\"NAME\" type=\"C\" width=\"30\" decimals=\"0\"/>"
                      "<field name=\"SUMMA\" type=\"N\" width=\"10\" decimals=\"2\"/>",
                      0),
            0u);
  ASSERT_EQ(parseXml(xml), "");
  // Read back as an importer would: one map per record.
  std::vector<std::map<std::string, std::string>> records;
  QXmlStreamReader x(QByteArray::fromStdString(xml));
  bool inRecord = false;
  while (!x.atEnd()) {
    x.readNext();
    if (x.isStartElement() && x.name() == QLatin1String("record")) {
      records.emplace_back();
      inRecord = true;
    } else if (x.isEndElement() && x.name() == QLatin1String("record")) {
      inRecord = false;
    } else if (inRecord && x.isStartElement()) {
      const std::string name = x.name().toString().toStdString();
      records.back()[name] = x.readElementText().toStdString();
    }
  }
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]["NAME"], "Иванов; \"Ваня\"");
  EXPECT_EQ(records[0]["SUMMA"], "-12.50");
  EXPECT_EQ(records[0]["BDATE"], "2024-02-29");
  EXPECT_EQ(records[0]["ACTIVE"], "true");
  EXPECT_EQ(records[0]["NOTES"], "строка 1\r\nстрока 2");
  EXPECT_EQ(records[1].size(), 5u);
  for (auto& [k, v] : records[1]) EXPECT_EQ(v, "") << k;
  EXPECT_EQ(records[2]["NAME"], "<b>&'</b> '); DROP TABLE t; --");
  EXPECT_EQ(records[2]["ACTIVE"], "false");
  EXPECT_NE(xml.find("<record><NAME/><SUMMA/><BDATE/><ACTIVE/><NOTES/></record>"), std::string::npos);
}

TEST(ExportText, SqlRunsAndGivesTheValuesBack) {
  Sample s;
  s.run(Format::SQL, s.file("out.sql"));
  const std::string sql = readAll(s.file("out.sql"));
  EXPECT_NE(sql.find("CREATE TABLE \"клиенты\" (\n  \"NAME\" VARCHAR(30),\n  \"SUMMA\" NUMERIC(10,2),\n"), std::string::npos);
  EXPECT_NE(sql.find("VALUES (NULL, NULL, NULL, NULL, NULL);"), std::string::npos);
  const QString py = QStandardPaths::findExecutable(QStringLiteral("python3"));
  if (py.isEmpty()) GTEST_SKIP() << "python3 is not installed: the script was not run through SQLite";
  QProcess p;
  p.start(py, {QStringLiteral("-c"),
               QStringLiteral("import sqlite3,sys\n"
                              "c=sqlite3.connect(':memory:')\n"
                              "c.executescript(open(sys.argv[1],encoding='utf-8',newline='').read())\n"
                              "for r in c.execute('select NAME,SUMMA,BDATE,ACTIVE,NOTES from \"клиенты\"'):\n"
                              "  sys.stdout.buffer.write((repr(r)+'\\n').encode('utf-8'))\n"),
               QString::fromStdString(s.file("out.sql"))});
  ASSERT_TRUE(p.waitForFinished(30000));
  if (p.exitCode() != 0 && p.readAllStandardError().contains("No module named")) GTEST_SKIP() << "python3 has no sqlite3";
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).toStdString(),
            "('Иванов; \"Ваня\"', -12.5, '2024-02-29', 1, 'строка 1\\r\\nстрока 2')\n"
            "(None, None, None, None, None)\n"
            "(\"<b>&'</b> '); DROP TABLE t; --\", 1000, '1999-12-31', 0, '\\\\{}%$_#~^')\n");
}

TEST(ExportText, MarkupFormatsKeepTheirStructure) {
  Sample s;
  s.run(Format::HTML, s.file("out.html"));
  const std::string html = readAll(s.file("out.html"));
  EXPECT_NE(html.find("<td>&lt;b&gt;&amp;&#39;&lt;/b&gt; &#39;); DROP TABLE t; --</td>"), std::string::npos);
  EXPECT_NE(html.find("<td>строка 1<br>строка 2</td>"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);

  s.run(Format::RTF, s.file("out.rtf"));
  const std::string rtf = readAll(s.file("out.rtf"));
  int depth = 0, lowest = 0;
  for (size_t i = 0; i < rtf.size(); ++i) {
    if (rtf[i] == '\\') { ++i; continue; }
    if (rtf[i] == '{') ++depth;
    if (rtf[i] == '}') lowest = std::min(lowest, --depth);
  }
  EXPECT_EQ(depth, 0);
  EXPECT_EQ(lowest, 0);
  EXPECT_NE(rtf.find("\\\\\\{\\}%$_#~^"), std::string::npos);
  EXPECT_EQ(std::count(rtf.begin(), rtf.end(), '\n'), 1 + 4 * 2 + 2);  // font line, 4 rows of 2 lines, the closing two

  s.run(Format::LaTeX, s.file("out.tex"));
  const std::string tex = readAll(s.file("out.tex"));
  EXPECT_NE(tex.find("\\textbackslash{}\\{\\}\\%\\$\\_\\#\\textasciitilde{}\\textasciicircum{} \\\\ \\hline"), std::string::npos);
  EXPECT_NE(tex.find("\\begin{longtable}{|l|r|l|l|l|}"), std::string::npos);
}

TEST(ExportText, DifAndSylkHoldOneValuePerCell) {
  Sample s;
  s.run(Format::DIF, s.file("out.dif"));
  const std::string dif = readAll(s.file("out.dif"));
  EXPECT_EQ(dif.rfind("TABLE\r\n0,1\r\n\"клиенты\"\r\nVECTORS\r\n0,5\r\n\"\"\r\nTUPLES\r\n0,4\r\n", 0), 0u);
  EXPECT_NE(dif.find("-1,0\r\nBOT\r\n1,0\r\n\"Иванов; \"\"Ваня\"\"\"\r\n0,-12.50\r\nV\r\n1,0\r\n\"29.02.2024\"\r\n0,1\r\nTRUE\r\n"
                     "1,0\r\n\"строка 1 строка 2\"\r\n"),
            std::string::npos);
  EXPECT_EQ(dif.substr(dif.size() - 11), "-1,0\r\nEOD\r\n");

  s.run(Format::SYLK, s.file("out.slk"));
  const std::string slk = readAll(s.file("out.slk"));
  EXPECT_EQ(slk.rfind("ID;PWXL;N;E\r\n", 0), 0u);
  EXPECT_NE(slk.find("C;Y2;X1;K\"Иванов;; \"Ваня\"\"\r\nC;Y2;X2;K-12.50\r\n"), std::string::npos);
  EXPECT_EQ(slk.find("C;Y3;"), std::string::npos);  // empty cells are not written
  EXPECT_EQ(slk.substr(slk.size() - 3), "E\r\n");
}

// Reads the string cells of a SYLK file the way spreadsheet programs do:
// a K value that opens with a quote runs to the last quote before a lone
// ";" (or the line end), and ";;" inside it is one ";". Quotes are not escaped.
std::map<std::pair<int, int>, std::string> readSylkStrings(const std::string& text) {
  std::map<std::pair<int, int>, std::string> cells;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 2;
    if (line.rfind("C;", 0) != 0) continue;
    int y = 0, x = 0;
    size_t i = 1;
    while (i < line.size() && line[i] == ';') {
      const char tag = line[i + 1];
      if (tag == 'K' && i + 2 < line.size() && line[i + 2] == '"') {
        size_t q = i + 2, close = std::string::npos, p = q + 1;
        for (; p < line.size(); ++p) {
          if (line[p] != '"') continue;
          close = p;
          if (p + 1 < line.size() && line[p + 1] == ';') {
            if (p + 2 < line.size() && line[p + 2] == ';') {
              p += 2;
              close = std::string::npos;
            } else {
              break;
            }
          }
        }
        if (close == std::string::npos) close = p;
        std::string v = line.substr(q + 1, close - q - 1);
        for (size_t k = v.find(";;"); k != std::string::npos; k = v.find(";;", k + 1)) v.erase(k, 1);
        cells[{y, x}] = v;
        i = close + 1;
        continue;
      }
      size_t next = i + 1;
      while (next < line.size() && !(line[next] == ';' && (next + 1 >= line.size() || line[next + 1] != ';'))) ++next;
      if (tag == 'Y') y = std::stoi(line.substr(i + 2, next - i - 2));
      if (tag == 'X') x = std::stoi(line.substr(i + 2, next - i - 2));
      i = next;
    }
  }
  return cells;
}

TEST(ExportText, SylkStringsReadBackAsTheyStand) {
  const char* values[] = {
      "Начало \"в кавычках\"", "\"", "\"\"", "a\";b", "x\";", "ends with\"", ";\"", "\";;\"", "plain;;",
  };
  QTemporaryDir dir;
  const std::string path = dir.filePath("q.dbf").toStdString();
  dbf::Table::create(path, dbf::TableKind::CDX, {{"NAME", 'C', 0, 40}}, dbf::CharType::ANSI);
  auto t = dbf::Table::open(path);
  for (const char* v : values) {
    t->appendBlank();
    t->setString(0, dbf::casemap::fromUtf8(v, dbf::CharType::ANSI));
    t->post();
  }
  Options o;
  o.format = Format::SYLK;
  o.fileName = dir.filePath("q.slk").toStdString();
  exportTable(*t, Rows::all(*t), o);
  const auto cells = readSylkStrings(readAll(o.fileName));
  EXPECT_EQ(cells.at({1, 1}), "NAME");
  for (int i = 0; i < int(std::size(values)); ++i) EXPECT_EQ(cells.at({i + 2, 1}), values[i]) << i;
}

TEST(ExportText, ClipboardTextIsTabSeparatedLines) {
  Sample s;
  Options o;
  o.format = Format::Clipboard;
  o.columns = {{0, "Имя"}, {4, ""}};
  EXPECT_EQ(clipboardText(*s.table, Rows::records({1}), o), "Имя\tNOTES\nИванов; \"Ваня\"\tстрока 1 строка 2\n");
}

// ---- Packages ---------------------------------------------------------------

TEST(ExportPackages, ZipPackagesAreValidAndTheirXmlParses) {
  ensureApp();
  Sample s;
  struct Case {
    Format format;
    const char* file;
    std::vector<std::string> parts;  // must be present
    const char* mimetype;            // OpenDocument: first entry, stored
  };
  const Case cases[] = {
      {Format::XLSX, "out.xlsx", {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/worksheets/sheet1.xml"}, nullptr},
      {Format::ODS, "out.ods", {"META-INF/manifest.xml", "content.xml", "styles.xml"}, "application/vnd.oasis.opendocument.spreadsheet"},
      {Format::ODT, "out.odt", {"META-INF/manifest.xml", "content.xml", "styles.xml"}, "application/vnd.oasis.opendocument.text"},
      {Format::DOCX, "out.docx", {"[Content_Types].xml", "_rels/.rels", "word/document.xml", "word/styles.xml"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    s.run(c.format, s.file(c.file));
    const auto entries = unzipAll(s.file(c.file));
    ASSERT_FALSE(entries.empty());
    std::string text;
    for (const auto& e : entries) {
      if (e.name.size() > 4 && (e.name.substr(e.name.size() - 4) == ".xml" || e.name.substr(e.name.size() - 5) == ".rels")) {
        EXPECT_EQ(parseXml(e.data, &text), "") << e.name;
      }
    }
    for (const auto& part : c.parts)
      EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const ZipEntry& e) { return e.name == part; })) << part;
    if (c.mimetype) {
      EXPECT_EQ(entries[0].name, "mimetype");
      EXPECT_TRUE(entries[0].stored);
      EXPECT_EQ(entries[0].data, c.mimetype);
    }
    // The values are there as text, escaped and unescaped again by the parser.
    EXPECT_NE(text.find("Иванов; \"Ваня\""), std::string::npos);
    EXPECT_NE(text.find("<b>&'</b> '); DROP TABLE t; --"), std::string::npos);
  }
}

// Reads the cells of a binary XLS without help: the compound file's
// allocation table, the workbook stream, the shared strings across their
// continuation records, and each sheet's cells, found through the offsets
// the workbook lists. Cell texts are UTF-8; numbers as the shortest text
// that gives their double back, their cells listed in `numbers`.
struct XlsBook {
  std::vector<std::string> sheetNames;
  std::vector<std::map<std::pair<int, int>, std::string>> cells;
  std::vector<std::set<std::pair<int, int>>> numbers;
  std::string error;
};
XlsBook readXls(const std::string& file) {
  XlsBook book;
  auto u16 = [](const std::string& b, size_t p) {
    return p + 1 < b.size() ? uint32_t(uint8_t(b[p])) | uint32_t(uint8_t(b[p + 1])) << 8 : 0u;
  };
  auto u32 = [&](const std::string& b, size_t p) { return u16(b, p) | u16(b, p + 2) << 16; };
  if (file.size() < 512 || file.compare(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") != 0) return book.error = "signature", book;
  auto sector = [&](uint32_t n) { return 512 + size_t(n) * 512; };
  std::vector<uint32_t> fat;
  const uint32_t fatSectors = u32(file, 0x2C);
  std::vector<uint32_t> fatList;
  for (uint32_t k = 0; k < std::min<uint32_t>(fatSectors, 109); ++k) fatList.push_back(u32(file, 0x4C + 4 * k));
  for (uint32_t d = u32(file, 0x44); fatList.size() < fatSectors && d < 0xFFFFFFF0;) {
    for (uint32_t k = 0; k < 127 && fatList.size() < fatSectors; ++k) fatList.push_back(u32(file, sector(d) + 4 * k));
    d = u32(file, sector(d) + 508);
  }
  for (uint32_t f : fatList)
    for (uint32_t k = 0; k < 128; ++k) fat.push_back(u32(file, sector(f) + 4 * k));
  const size_t dir = sector(u32(file, 0x30));
  std::string name;
  for (size_t k = 0; k < 8; ++k) name += char(file[dir + 128 + 2 * k]);
  if (name != "Workbook") return book.error = "no workbook stream", book;
  std::string wb;
  const uint32_t size = u32(file, dir + 128 + 0x78);
  for (uint32_t s = u32(file, dir + 128 + 0x74); s < 0xFFFFFFF0 && wb.size() < size; s = s < fat.size() ? fat[s] : 0xFFFFFFFF)
    wb += file.substr(sector(s), 512);
  wb.resize(size);
  // Records of the stream from an offset to its EOF.
  auto records = [&](size_t pos, const std::function<void(uint32_t, const std::string&)>& fn) {
    while (pos + 4 <= wb.size()) {
      const uint32_t type = u16(wb, pos), len = u16(wb, pos + 2);
      fn(type, wb.substr(pos + 4, len));
      pos += 4 + len;
      if (type == 0x000A) return;
    }
    book.error = "no EOF";
  };
  auto utf8 = [](const std::u16string& s) { return QString::fromStdU16String(s).toStdString(); };
  std::vector<std::string> sst;
  std::vector<uint32_t> sheetPos;
  std::vector<std::string> chunks;  // SST and its CONTINUE records
  records(0, [&](uint32_t type, const std::string& d) {
    if (type == 0x0085) {
      sheetPos.push_back(u32(d, 0));
      std::u16string n;
      for (uint32_t k = 0; k < uint8_t(d[6]); ++k) n += char16_t(u16(d, 8 + 2 * k));
      book.sheetNames.push_back(utf8(n));
    }
    if (type == 0x00FC || (type == 0x003C && !chunks.empty() && sst.empty())) chunks.push_back(d);
    if (type == 0x00FF) {
      // All chunks are in: decode the strings.
      size_t c = 0, p = 8;
      const uint32_t unique = u32(chunks[0], 4);
      for (uint32_t i = 0; i < unique && c < chunks.size(); ++i) {
        if (p >= chunks[c].size()) ++c, p = 0;
        if (c >= chunks.size() || p + 3 > chunks[c].size()) {
          book.error = "shared strings cut short";
          return;
        }
        uint32_t n = u16(chunks[c], p);
        bool wide = chunks[c][p + 2] & 1;
        p += 3;
        std::u16string str;
        while (str.size() < n) {
          if (p >= chunks[c].size()) {
            if (++c >= chunks.size()) {
              book.error = "shared strings cut short";
              return;
            }
            wide = chunks[c][0] & 1;
            p = 1;
          }
          str += wide ? char16_t(u16(chunks[c], p)) : char16_t(uint8_t(chunks[c][p]));
          p += wide ? 2 : 1;
        }
        sst.push_back(utf8(str));
      }
    }
  });
  for (uint32_t pos : sheetPos) {
    book.cells.emplace_back();
    book.numbers.emplace_back();
    auto& cells = book.cells.back();
    if (pos + 6 > wb.size() || u16(wb, pos) != 0x0809 || u16(wb, pos + 6) != 0x0010) {
      book.error = "a sheet offset does not point at a sheet";
      continue;
    }
    records(pos, [&](uint32_t type, const std::string& d) {
      const std::pair<int, int> at{int(u16(d, 0)), int(u16(d, 2))};
      if (type == 0x00FD) {
        const uint32_t i = u32(d, 6);
        cells[at] = i < sst.size() ? sst[i] : "<bad index>";
        if (i >= sst.size()) book.error = "a cell names a string that is not there";
      } else if (type == 0x0203) {
        double v;
        std::memcpy(&v, d.data() + 6, 8);
        char b[32];
        cells[at].assign(b, std::to_chars(b, b + sizeof b, v).ptr);
        book.numbers.back().insert(at);
      } else if (type == 0x0205) {
        cells[at] = d[6] ? "TRUE" : "FALSE";
      }
    });
  }
  return book;
}

TEST(ExportPackages, XlsCellsAreWhereTheWorkbookSays) {
  Sample s;
  std::string longText;
  for (int i = 0; i < 3000; ++i) longText += "Щука-" + std::to_string(i) + " ";
  s.table->appendBlank();
  s.table->setMemo(4, dbf::casemap::fromUtf8(longText, dbf::CharType::ANSI));
  s.table->post();
  for (int i = 0; i < 65600; ++i) {
    s.table->appendBlank();
    s.table->setString(0, "n" + std::to_string(i % 7000));
    s.table->post();
  }
  s.run(Format::XLS, s.file("out.xls"));
  const XlsBook book = readXls(readAll(s.file("out.xls")));
  ASSERT_EQ(book.error, "");
  EXPECT_EQ(book.sheetNames, (std::vector<std::string>{"Sheet 1", "Sheet 1 2"}));
  ASSERT_EQ(book.cells.size(), 2u);
  const auto& a = book.cells[0];
  const auto& b = book.cells[1];
  EXPECT_EQ(a.at({0, 0}), "NAME");
  EXPECT_EQ(a.at({1, 0}), "Иванов; \"Ваня\"");
  EXPECT_EQ(a.at({1, 1}), "-12.5");
  EXPECT_EQ(a.at({1, 2}), "45351");  // 29.02.2024 as the format counts days
  EXPECT_EQ(a.at({1, 3}), "TRUE");
  EXPECT_EQ(a.at({1, 4}), "строка 1\r\nстрока 2");
  EXPECT_EQ(a.count({2, 0}), 0u);    // empty values have no cell
  EXPECT_EQ(a.at({3, 3}), "FALSE");
  EXPECT_EQ(a.at({4, 4}), longText);
  EXPECT_EQ(a.at({65535, 0}), "n" + std::to_string((65535 - 5) % 7000));
  EXPECT_EQ(b.at({0, 4}), "NOTES");
  EXPECT_EQ(b.at({69, 0}), "n" + std::to_string(65599 % 7000));
  EXPECT_EQ(b.count({70, 0}), 0u);
}

// A spreadsheet program reads the binary XLS back: the sample's values, a
// memo longer than one record of the format (its shared string continues in
// further records), and rows beyond one sheet continuing on a second.
TEST(ExportPackages, XlsReadsBackInASpreadsheetProgram) {
  Sample s;
  std::string longText;
  for (int i = 0; i < 3000; ++i) longText += "Щука-" + std::to_string(i) + " ";
  s.table->appendBlank();
  s.table->setString(0, "long");
  s.table->setMemo(4, dbf::casemap::fromUtf8(longText, dbf::CharType::ANSI));
  s.table->post();
  for (int i = 0; i < 65600; ++i) {
    s.table->appendBlank();
    s.table->setInt(1, i);
    s.table->post();
  }
  const std::string xls = s.file("out.xls");
  s.run(Format::XLS, xls);
  EXPECT_EQ(readAll(xls).rfind(std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), 0), 0u);

  const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
  if (office.isEmpty()) GTEST_SKIP() << "no spreadsheet program (soffice) to read the file back";
  QTemporaryDir profile, out;
  QProcess p;
  p.start(office, {QStringLiteral("-env:UserInstallation=file://") + profile.path(), QStringLiteral("--headless"),
                   QStringLiteral("--convert-to"),
                   QStringLiteral("csv:Text - txt - csv (StarCalc):59,34,76,1,,0,false,true,false,false,false,-1"),
                   QStringLiteral("--outdir"), out.path(), QString::fromStdString(xls)});
  ASSERT_TRUE(p.waitForFinished(180000));
  const auto first = parseCsv(readAll(out.filePath(QStringLiteral("out-Sheet 1.csv")).toStdString()));
  const auto second = parseCsv(readAll(out.filePath(QStringLiteral("out-Sheet 1 2.csv")).toStdString()));
  using Row = std::vector<std::string>;
  // 65,536 rows a sheet, the captions on each: 4 + 65,600 records leave 69 for the second.
  ASSERT_EQ(first.size(), 65536u);
  ASSERT_EQ(second.size(), 70u);
  EXPECT_EQ(first[0], (Row{"NAME", "SUMMA", "BDATE", "ACTIVE", "NOTES"}));
  EXPECT_EQ(second[0], first[0]);
  EXPECT_EQ(first[1][0], "Иванов; \"Ваня\"");
  EXPECT_EQ(first[1][1], "-12.5");
  // The date as the program's locale shows it, day 29 of February 2024 in any order.
  EXPECT_TRUE(first[1][2] == "29.02.2024" || first[1][2] == "02/29/2024") << first[1][2];
  EXPECT_EQ(first[1][4], "строка 1\nстрока 2");
  EXPECT_EQ(first[2], (Row{"", "", "", "", ""}));
  EXPECT_EQ(first[3][0], "<b>&'</b> '); DROP TABLE t; --");
  EXPECT_EQ(first[3][1], "1000");
  EXPECT_EQ(first[4][0], "long");
  EXPECT_EQ(first[4][4], longText);
  EXPECT_EQ(first[5][1], "0");
  EXPECT_EQ(second[69][1], "65599");
}

// An office program opens the other packages and documents with the values in place.
TEST(ExportPackages, OfficeProgramOpensSpreadsheetsAndDocuments) {
  ensureApp();
  Sample s;
  const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
  if (office.isEmpty()) GTEST_SKIP() << "no office program (soffice) to read the files back";
  QTemporaryDir profile, out;
  auto convert = [&](const QString& to, const QStringList& files) {
    QProcess p;
    p.start(office, QStringList{QStringLiteral("-env:UserInstallation=file://") + profile.path(), QStringLiteral("--headless"),
                                QStringLiteral("--convert-to"), to, QStringLiteral("--outdir"), out.path()} + files);
    EXPECT_TRUE(p.waitForFinished(180000));
  };
  QStringList sheets, docs;
  for (Format f : {Format::XLSX, Format::ODS, Format::SYLK}) {
    const std::string name = std::string("t-") + formatInfo(f).key + "." + formatInfo(f).extension;
    s.run(f, s.file(name.c_str()));
    sheets << QString::fromStdString(s.file(name.c_str()));
  }
  for (Format f : {Format::DOCX, Format::ODT, Format::RTF, Format::HTML}) {
    const std::string name = std::string("t-") + formatInfo(f).key + "." + formatInfo(f).extension;
    s.run(f, s.file(name.c_str()));
    docs << QString::fromStdString(s.file(name.c_str()));
  }
  convert(QStringLiteral("csv:Text - txt - csv (StarCalc):59,34,76,1"), sheets);
  convert(QStringLiteral("txt:Text (encoded):UTF8"), docs);
  for (const char* key : {"xlsx", "ods"}) {
    SCOPED_TRACE(key);
    const auto rows = parseCsv(readAll(out.filePath(QStringLiteral("t-%1.csv").arg(key)).toStdString()));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"NAME", "SUMMA", "BDATE", "ACTIVE", "NOTES"}));
    EXPECT_EQ(rows[1][0], "Иванов; \"Ваня\"");
    EXPECT_EQ(rows[1][1], "-12.5");
    EXPECT_EQ(rows[1][3], "TRUE");
    EXPECT_EQ(rows[1][4], "строка 1\nстрока 2");
    EXPECT_EQ(rows[2], (std::vector<std::string>{"", "", "", "", ""}));
    EXPECT_EQ(rows[3][0], "<b>&'</b> '); DROP TABLE t; --");
    EXPECT_EQ(rows[3][4], "\\{}%$_#~^");
  }
  {
    // SYLK strings with quotes and ";" read back as they were.
    SCOPED_TRACE("sylk");
    const auto rows = parseCsv(readAll(out.filePath(QStringLiteral("t-sylk.csv")).toStdString()));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0][0], "NAME");
    EXPECT_EQ(rows[1][0], "Иванов; \"Ваня\"");
    EXPECT_EQ(rows[1][4], "строка 1 строка 2");
    EXPECT_EQ(rows[3][0], "<b>&'</b> '); DROP TABLE t; --");
    EXPECT_EQ(rows[3][4], "\\{}%$_#~^");
  }
  for (const char* key : {"docx", "odt", "rtf", "html"}) {
    SCOPED_TRACE(key);
    const std::string text = readAll(out.filePath(QStringLiteral("t-%1.txt").arg(key)).toStdString());
    EXPECT_NE(text.find("Иванов; \"Ваня\""), std::string::npos) << text.substr(0, 400);
    EXPECT_NE(text.find("<b>&'</b> '); DROP TABLE t; --"), std::string::npos);
    EXPECT_NE(text.find("\\{}%$_#~^"), std::string::npos);
    EXPECT_NE(text.find("29.02.2024"), std::string::npos);
  }
}

// A cell takes 32,767 characters as the format counts them (UTF-16 units),
// whatever bytes they take in UTF-8: a Cyrillic letter is one character.
TEST(ExportPackages, XlsxCellKeepsItsFirst32767Characters) {
  struct Case {
    const char* what;
    std::u16string letter;
    int length;
    int kept;
  };
  const Case cases[] = {
      {"Cyrillic memo longer than a cell", u"Ж", 40005, 32767},
      {"Cyrillic memo exactly a cell", u"ж", 32767, 32767},
      {"Latin memo one beyond", u"z", 32768, 32767},
      {"Cyrillic memo below the byte limit", u"ю", 20000, 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sample s;
    const QString text = QString::fromStdU16String(c.letter).repeated(c.length);
    s.table->appendBlank();
    s.table->setMemo(4, dbf::casemap::fromUtf8(text.toStdString(), dbf::CharType::ANSI));
    s.table->post();
    Options o;
    o.columns = {{4, ""}};
    o.headerRow = false;
    s.run(Format::XLSX, s.file("long.xlsx"), o);
    // The sheet's cell texts in row order, read back by an XML parser.
    QStringList texts;
    for (const auto& e : unzipAll(s.file("long.xlsx"))) {
      if (e.name != "xl/worksheets/sheet1.xml") continue;
      QXmlStreamReader x(QByteArray::fromStdString(e.data));
      while (!x.atEnd())
        if (x.readNext() == QXmlStreamReader::StartElement && x.name() == QLatin1String("t")) texts << x.readElementText();
      ASSERT_FALSE(x.hasError()) << x.errorString().toStdString();
    }
    ASSERT_EQ(texts.size(), 3);  // the sample's two memos with text, then the long one
    EXPECT_EQ(texts[2].size(), c.kept);
    EXPECT_EQ(texts[2], text.left(c.kept));
  }
}

TEST(ExportPackages, OdsCellsCarryTheirTypes) {
  Sample s;
  s.run(Format::ODS, s.file("out.ods"));
  std::string content;
  for (const auto& e : unzipAll(s.file("out.ods")))
    if (e.name == "content.xml") content = e.data;
  EXPECT_NE(content.find("office:value-type=\"float\" office:value=\"-12.50\""), std::string::npos);
  EXPECT_NE(content.find("office:value-type=\"date\" office:date-value=\"2024-02-29\""), std::string::npos);
  EXPECT_NE(content.find("office:value-type=\"boolean\" office:boolean-value=\"false\""), std::string::npos);
  EXPECT_NE(content.find("<text:p>строка 1</text:p><text:p>строка 2</text:p>"), std::string::npos);
}

namespace {

// The words of a text, in order.
std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text + " ") {
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

size_t pdfPages(const std::string& file) {
  const std::string pdf = readAll(file);
  size_t pages = 0;
  for (size_t p = pdf.find("/Type /Page"); p != std::string::npos; p = pdf.find("/Type /Page", p + 1))
    if (pdf.compare(p, 12, "/Type /Pages") != 0) ++pages;
  return pages;
}

}  // namespace

TEST(ExportPackages, PdfHasAPagePerScreenfulAndFooters) {
  ensureApp();
  Sample s;
  for (int i = 0; i < 200; ++i) {
    s.table->appendBlank();
    s.table->setString(0, "row " + std::to_string(i));
    s.table->post();
  }
  s.run(Format::PDF, s.file("out.pdf"));
  EXPECT_EQ(readAll(s.file("out.pdf")).rfind("%PDF-", 0), 0u);
  EXPECT_GE(pdfPages(s.file("out.pdf")), 3u);
}

// What pdftotext reads from a PDF; "" when it is not installed.
std::string pdfText(const std::string& pdf) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
  if (tool.isEmpty()) return std::string();
  QProcess p;
  p.start(tool, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QString::fromStdString(pdf), QStringLiteral("-")});
  EXPECT_TRUE(p.waitForFinished(120000));
  return p.readAllStandardOutput().toStdString();
}

// Every value is whole in the PDF: a long text wraps within its column, a
// memo longer than a page goes on over the next pages, read back by pdftotext.
TEST(ExportPackages, PdfKeepsLongValuesWhole) {
  ensureApp();
  if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
    GTEST_SKIP() << "no pdftotext (poppler-utils) to read the PDF back";
  QTemporaryDir dir;
  const std::string path = dir.filePath("long.dbf").toStdString();
  dbf::Table::create(path, dbf::TableKind::CDX, {{"TITLE", 'C', 0, 254}, {"SUMMA", 'N', 0, 10, 2}, {"NOTES", 'M', 0, 10}},
                     dbf::CharType::ANSI);
  auto t = dbf::Table::open(path);
  // 226 characters of text ending in a word of its own.
  std::string title;
  for (int i = 0; QString::fromStdString(title).size() < 212; ++i) title += "Договор" + std::to_string(i) + " ";
  title += "последнееслово";
  const std::string title8 = title;
  std::string memo;
  for (int i = 0; i < 3000; ++i) memo += "w" + std::to_string(i) + " ";
  memo += "finalword";
  t->appendBlank();
  t->setString(0, dbf::casemap::fromUtf8(title, dbf::CharType::ANSI));
  t->setString(1, "12.50");
  t->post();
  t->appendBlank();
  t->setString(0, "short");
  t->setMemo(2, memo);
  t->post();
  t->appendBlank();
  t->setString(0, "after");
  t->post();
  Options o;
  o.format = Format::PDF;
  o.fileName = dir.filePath("long.pdf").toStdString();
  exportTable(*t, Rows::all(*t), o);
  const std::string text = pdfText(o.fileName);
  EXPECT_EQ(text.find("…"), std::string::npos);
  EXPECT_NE(text.find("последнееслово"), std::string::npos) << text.substr(0, 2000);
  // The words of the title, each once.
  for (size_t p = 0, q; p < title8.size(); p = q + 1) {
    q = title8.find(' ', p);
    if (q == std::string::npos) q = title8.size();
    EXPECT_NE(text.find(title8.substr(p, q - p)), std::string::npos) << title8.substr(p, q - p);
  }
  // Every word of the memo, in order, over several pages, and the row after it.
  const std::vector<std::string> words = wordsOf(text);
  auto at = words.begin();
  for (int i = 0; i < 3000; ++i) {
    at = std::find(at, words.end(), "w" + std::to_string(i));
    ASSERT_NE(at, words.end()) << "w" << i;
  }
  EXPECT_NE(std::find(at, words.end(), "finalword"), words.end());
  EXPECT_NE(text.find("after"), std::string::npos);
  EXPECT_NE(text.find("12.50"), std::string::npos);
  const size_t pages = pdfPages(o.fileName);
  EXPECT_GE(pages, 2u);
  // The footer counts the pages there are.
  EXPECT_NE(text.find("Page " + std::to_string(pages) + " of " + std::to_string(pages)), std::string::npos);
  EXPECT_EQ(text.find("Page " + std::to_string(pages + 1)), std::string::npos);
}

// Columns are never squeezed: a date, a logical and a number of the field's
// width stay on one line, and a table wider than a page goes on over further
// pages for the same rows.
TEST(ExportPackages, PdfColumnsAreNeverSqueezed) {
  ensureApp();
  if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
    GTEST_SKIP() << "no pdftotext (poppler-utils) to read the PDF back";
  QTemporaryDir dir;
  for (int wide : {5, 12}) {  // eight columns; then a table wider than a page across
    SCOPED_TRACE(wide);
    const std::string path = dir.filePath(QStringLiteral("w%1.dbf").arg(wide)).toStdString();
    dbf::FieldList fl = {{"BORN", 'D', 0, 8}, {"ACTIVE", 'L', 0, 1}, {"SUMMA", 'N', 0, 12, 2}};
    for (int i = 0; i < wide; ++i) fl.push_back({"NOTE" + std::to_string(i), 'C', 0, 50});
    dbf::Table::create(path, dbf::TableKind::CDX, fl, dbf::CharType::ANSI);
    auto t = dbf::Table::open(path);
    for (int r = 0; r < 40; ++r) {
      t->appendBlank();
      t->setDate(0, 1959, 6, 18);
      t->setString(1, r % 2 ? "T" : "F");
      t->setString(2, "-12345678.25");
      for (int i = 0; i < wide; ++i) t->setString(size_t(3 + i), "word" + std::to_string(r) + "x" + std::to_string(i));
      t->post();
    }
    Options o;
    o.format = Format::PDF;
    o.fileName = dir.filePath(QStringLiteral("w%1.pdf").arg(wide)).toStdString();
    exportTable(*t, Rows::all(*t), o);
    const std::vector<std::string> words = wordsOf(pdfText(o.fileName));
    auto count = [&](const std::string& w) { return std::count(words.begin(), words.end(), w); };
    EXPECT_EQ(count("18.06.1959"), 40);
    EXPECT_EQ(count("False"), 20);
    EXPECT_EQ(count("True"), 20);
    EXPECT_EQ(count("-12345678.25"), 40);
    // Each caption stands once on every page down; the pages across repeat those rows.
    const auto down = count("BORN");
    for (const char* caption : {"ACTIVE", "SUMMA"}) EXPECT_EQ(count(caption), down) << caption;
    for (int i = 0; i < wide; ++i) {
      EXPECT_EQ(count("NOTE" + std::to_string(i)), down) << i;
      for (int r = 0; r < 40; ++r) EXPECT_EQ(count("word" + std::to_string(r) + "x" + std::to_string(i)), 1) << r << " " << i;
    }
    const size_t pages = pdfPages(o.fileName);
    ASSERT_GE(down, 1);
    EXPECT_EQ(pages % size_t(down), 0u);
    if (wide == 12) {
      EXPECT_GE(pages / size_t(down), 2u);
    }
    EXPECT_NE(pdfText(o.fileName).find("Page " + std::to_string(pages) + " of " + std::to_string(pages)), std::string::npos);
  }
}

// A long memo makes only its own band's rows tall: the band before it keeps
// a page full of rows, and the memo band takes the pages those rows need.
TEST(ExportPackages, PdfRowsAreAsTallAsTheirOwnBandNeeds) {
  ensureApp();
  if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
    GTEST_SKIP() << "no pdftotext (poppler-utils) to read the PDF back";
  QTemporaryDir dir;
  const std::string path = dir.filePath("memo.dbf").toStdString();
  dbf::FieldList fl = {{"KEY", 'C', 0, 10}};
  for (int i = 1; i <= 3; ++i) fl.push_back({"FILL" + std::to_string(i), 'C', 0, 50});
  fl.push_back({"NOTES", 'M', 0, 10});
  dbf::Table::create(path, dbf::TableKind::CDX, fl, dbf::CharType::ANSI);
  auto t = dbf::Table::open(path);
  for (int r = 1; r <= 20; ++r) {
    t->appendBlank();
    t->setString(0, "row" + std::to_string(r));
    std::string memo;
    for (int i = 0; i < 500; ++i) memo += "m" + std::to_string(i) + " ";
    t->setMemo(4, memo + "end" + std::to_string(r));
    t->post();
  }
  Options o;
  o.format = Format::PDF;
  o.fileName = dir.filePath("memo.pdf").toStdString();
  exportTable(*t, Rows::all(*t), o);
  // pdftotext ends each page with a form feed.
  std::vector<std::vector<std::string>> pages;  // the words of each page
  const std::string text = pdfText(o.fileName);
  for (size_t at = 0, end; (end = text.find('\f', at)) != std::string::npos; at = end + 1)
    pages.push_back(wordsOf(text.substr(at, end - at)));
  ASSERT_GE(pages.size(), 2u);
  auto has = [](const std::vector<std::string>& words, const std::string& w) {
    return std::find(words.begin(), words.end(), w) != words.end();
  };
  // The memo's band is the second; the first one's twenty rows stand on its one page.
  ASSERT_TRUE(has(pages[0], "KEY"));
  ASSERT_FALSE(has(pages[0], "NOTES"));
  for (int r = 1; r <= 20; ++r) EXPECT_TRUE(has(pages[0], "row" + std::to_string(r))) << r;
  size_t keyPages = 0;
  for (const auto& words : pages) keyPages += has(words, "KEY");
  EXPECT_EQ(keyPages, 1u);
  // Every memo whole, one after another, the last one ending the document.
  size_t page = 1;
  for (int r = 1; r <= 20; ++r) {
    while (page < pages.size() && !has(pages[page], "end" + std::to_string(r))) ++page;
    EXPECT_LT(page, pages.size()) << r;
  }
  EXPECT_EQ(page + 1, pages.size());
}

// A real table of 59 columns: every caption whole, and every value of a few
// rows, in a PDF that goes on over pages across.
TEST(ExportPackages, PdfOfAWideRealTableKeepsEveryColumn) {
  ORV_NEED_FIXTURES();
  ensureApp();
  if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
    GTEST_SKIP() << "no pdftotext (poppler-utils) to read the PDF back";
  QTemporaryDir dir;
  const std::string text = pdfText(exportBirths(dir, Format::PDF));
  auto t = dbf::Table::open(fixturePath("realworld/dbase_f5.dbf").toStdString());
  const std::vector<std::string> words = wordsOf(text);
  const dbf::FieldList& fl = t->fields();
  ASSERT_EQ(fl.size(), 59u);
  for (const auto& f : fl) EXPECT_NE(std::find(words.begin(), words.end(), f.name), words.end()) << f.name;
  for (uint32_t rec : {1u, 4u, 5u, 100u, 975u}) {
    t->goTo(rec);
    for (size_t i = 0; i < fl.size(); ++i) {
      std::string v = dbf::casemap::toUtf8(t->getString(i), t->charType());
      if (fl[i].type == 'D' && v.size() == 8) v = v.substr(6, 2) + "." + v.substr(4, 2) + "." + v.substr(0, 4);
      v = QString::fromStdString(v).simplified().toStdString();
      if (v.empty()) continue;
      SCOPED_TRACE(std::to_string(rec) + " " + fl[i].name);
      // A value that fits its column is there in one piece; a longer one word by word.
      if (fl[i].type != 'M' && fl[i].length <= 50) {
        EXPECT_NE(text.find(v), std::string::npos) << v;
      } else {
        for (const std::string& w : wordsOf(v)) EXPECT_NE(std::find(words.begin(), words.end(), w), words.end()) << w;
      }
    }
  }
}

// ---- Values a spreadsheet's number or day count would change ---------------

// A number goes to a spreadsheet as a number only when the spreadsheet shows
// it as stored: up to 15 significant digits, even where a double would hold
// a longer one exactly.
TEST(ExportSpreadsheets, LongNumbersAreNumbersOnlyUpToFifteenDigits) {
  const std::pair<const char*, bool> cases[] = {
      {"0", true},
      {"-12.50", true},
      {"0.1", true},
      {"123456789012345", true},             // 15 digits
      {"-0.000123456789012345", true},       // leading zeros count for nothing
      {"1234567890123456", false},           // 16, below 2^53
      {"9007199254740992", false},           // 2^53, a double holds it
      {"10000000000000002", false},          // a double holds it; 16 digits print 1E+16
      {"12345678901234568", false},
      {"123456789012345678", false},
      {"1000000000000000000", true},         // trailing zeros: one digit
      {"0.500000000000000000", true},
      {"1234567890123.4567", false},
      {"1234567890123456.5", false},
      {"123456789012.3450", true},
      {"1,5", true},
      {"1.2345678901234567E+20", false},
      {"1.5E+300", true},
  };
  for (const auto& [text, kept] : cases) EXPECT_EQ(detail::spreadsheetNumber(text), kept) << text;
}

namespace {

// Dates around the first day a spreadsheet's day count holds, and numbers
// of N(20,0) and N(20,4) of more digits than a spreadsheet shows (some of
// them held exactly by a double) beside ones of 15 digits and fewer.
struct WideValues {
  QTemporaryDir dir;
  std::string path;
  std::unique_ptr<dbf::Table> table;
  WideValues() {
    path = dir.filePath("wide.dbf").toStdString();
    dbf::Table::create(path, dbf::TableKind::CDX, {{"BDATE", 'D', 0, 8}, {"BIG", 'N', 0, 20, 0}, {"FRAC", 'N', 0, 20, 4}},
                       dbf::CharType::ANSI);
    table = dbf::Table::open(path);
    auto add = [&](int y, int m, int d, const char* big, const char* frac) {
      table->appendBlank();
      table->setDate(0, y, m, d);
      table->setString(1, big);
      table->setString(2, frac);
      table->post();
    };
    add(1870, 6, 30, "123456789012345678", "1234567890123.4567");
    add(1900, 2, 28, "-99999999999999999", "0.5000");
    add(1900, 3, 1, "1234567890123456", "12.2500");
    add(2000, 1, 1, "10000000000000002", "12345678901.2345");
    add(2000, 1, 2, "12345678901234568", "-99999999999.9999");
    add(2000, 1, 3, "123456789012345", "100000000000000.0000");
  }
  // Each number of BIG and FRAC as stored, by its row and column in the
  // sheet (1-based, the captions in row 1), and whether a spreadsheet gets
  // it as a number.
  struct Number {
    int row, col;
    const char* text;
    bool number;
  };
  static constexpr Number numbers[] = {
      {2, 2, "123456789012345678", false}, {2, 3, "1234567890123.4567", false},
      {3, 2, "-99999999999999999", false}, {3, 3, "0.5000", true},
      {4, 2, "1234567890123456", false},   {4, 3, "12.2500", true},
      {5, 2, "10000000000000002", false},  {5, 3, "12345678901.2345", true},
      {6, 2, "12345678901234568", false},  {6, 3, "-99999999999.9999", true},
      {7, 2, "123456789012345", true},     {7, 3, "100000000000000.0000", true},
  };
  std::string run(Format f) {
    Options o;
    o.format = f;
    o.fileName = dir.filePath(QStringLiteral("wide.") + QString::fromUtf8(formatInfo(f).extension)).toStdString();
    exportTable(*table, Rows::all(*table), o);
    return o.fileName;
  }
};

// The cells of the first sheet of an XLSX: reference ("B2") to its type
// attribute ("" for a number, "inlineStr", "s", "b") and its text.
std::map<std::string, std::pair<std::string, std::string>> xlsxCells(const std::string& file) {
  std::map<std::string, std::pair<std::string, std::string>> cells;
  for (const auto& e : unzipAll(file)) {
    if (e.name != "xl/worksheets/sheet1.xml") continue;
    QXmlStreamReader x(QByteArray::fromStdString(e.data));
    std::string ref;
    while (!x.atEnd()) {
      x.readNext();
      if (!x.isStartElement()) continue;
      if (x.name() == QLatin1String("c")) {
        ref = x.attributes().value(QLatin1String("r")).toString().toStdString();
        cells[ref].first = x.attributes().value(QLatin1String("t")).toString().toStdString();
      } else if (x.name() == QLatin1String("v") || x.name() == QLatin1String("t")) {
        cells[ref].second = x.readElementText().toStdString();
      }
    }
    EXPECT_FALSE(x.hasError()) << x.errorString().toStdString();
  }
  return cells;
}

// A sheet's cells by row and column (1-based), each with whether it is a
// number and its text (a number's as the file writes it).
using SheetCells = std::map<std::pair<int, int>, std::pair<bool, std::string>>;

SheetCells xlsxSheet(const std::string& file) {
  SheetCells r;
  for (const auto& [ref, cell] : xlsxCells(file)) {
    const size_t digits = ref.find_first_of("0123456789");
    int col = 0;
    for (size_t i = 0; i < digits; ++i) col = col * 26 + (ref[i] - 'A' + 1);
    r[{std::stoi(ref.substr(digits)), col}] = {cell.first.empty(), cell.second};
  }
  return r;
}

SheetCells xlsSheet(const std::string& file) {
  SheetCells r;
  const XlsBook book = readXls(readAll(file));
  EXPECT_EQ(book.error, "");
  if (book.cells.empty()) return r;
  for (const auto& [at, text] : book.cells[0]) r[{at.first + 1, at.second + 1}] = {book.numbers[0].count(at) > 0, text};
  return r;
}

SheetCells odsSheet(const std::string& file) {
  SheetCells r;
  for (const auto& e : unzipAll(file)) {
    if (e.name != "content.xml") continue;
    QXmlStreamReader x(QByteArray::fromStdString(e.data));
    int row = 0, col = 0;
    while (!x.atEnd()) {
      x.readNext();
      if (!x.isStartElement()) continue;
      if (x.qualifiedName() == QLatin1String("table:table-row")) {
        ++row;
        col = 0;
      } else if (x.qualifiedName() == QLatin1String("table:table-cell")) {
        ++col;
        const auto type = x.attributes().value(QLatin1String("office:value-type"));
        if (type == QLatin1String("float"))
          r[{row, col}] = {true, x.attributes().value(QLatin1String("office:value")).toString().toStdString()};
        else if (!type.isEmpty())
          r[{row, col}] = {false, x.readElementText(QXmlStreamReader::IncludeChildElements).toStdString()};
      }
    }
    EXPECT_FALSE(x.hasError()) << x.errorString().toStdString();
  }
  return r;
}

SheetCells difSheet(const std::string& file) {
  SheetCells r;
  const QStringList lines = QString::fromStdString(readAll(file)).split(QStringLiteral("\r\n"));
  int row = 0, col = 0;
  for (qsizetype i = lines.indexOf(QStringLiteral("DATA")) + 3; i + 1 < lines.size(); i += 2) {
    const QString& head = lines[i];
    const QString& value = lines[i + 1];
    if (head == QLatin1String("-1,0")) {
      if (value == QLatin1String("EOD")) break;
      ++row;
      col = 0;
    } else if (head.startsWith(QLatin1String("0,"))) {
      r[{row, ++col}] = {true, head.mid(2).toStdString()};
    } else {
      r[{row, ++col}] = {false, value.mid(1, value.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\"")).toStdString()};
    }
  }
  return r;
}

SheetCells sylkSheet(const std::string& file) {
  SheetCells r;
  static const QRegularExpression cell(QStringLiteral("^C;Y(\\d+);X(\\d+);K(.*)$"));
  for (const QString& line : QString::fromStdString(readAll(file)).split(QStringLiteral("\r\n"))) {
    const auto m = cell.match(line);
    if (!m.hasMatch()) continue;
    const QString value = m.captured(3);
    const bool text = value.startsWith(QLatin1Char('"'));
    r[{m.captured(1).toInt(), m.captured(2).toInt()}] = {!text, (text ? value.mid(1, value.size() - 2) : value).toStdString()};
  }
  return r;
}

// Every number of WideValues in a sheet: a number where a spreadsheet shows
// it whole, reading back as the one stored; its text otherwise.
void expectNumbersWhole(const SheetCells& cells) {
  for (const auto& n : WideValues::numbers) {
    SCOPED_TRACE(n.text);
    const auto it = cells.find({n.row, n.col});
    ASSERT_NE(it, cells.end());
    EXPECT_EQ(it->second.first, n.number);
    if (n.number) {
      EXPECT_EQ(std::stod(it->second.second), std::stod(n.text)) << it->second.second;
    } else {
      EXPECT_EQ(it->second.second, n.text);
    }
  }
}

}  // namespace

// Each spreadsheet format gets a date before 1 March 1900 and a number of
// more digits than a spreadsheet shows as their text; what fits stays a date
// or a number, and every number reads back as the one stored.
TEST(ExportSpreadsheets, OldDatesAndLongNumbersAreWrittenAsText) {
  ensureApp();
  WideValues w;
  const std::pair<Format, SheetCells (*)(const std::string&)> readers[] = {
      {Format::XLSX, xlsxSheet}, {Format::XLS, xlsSheet}, {Format::ODS, odsSheet},
      {Format::DIF, difSheet},   {Format::SYLK, sylkSheet},
  };
  std::map<Format, std::string> files;
  for (const auto& [format, read] : readers) {
    SCOPED_TRACE(formatInfo(format).key);
    files[format] = w.run(format);
    const SheetCells cells = read(files[format]);
    expectNumbersWhole(cells);
    // Dates: the formats with a day count take it from 1 March 1900 on.
    using Cell = std::pair<bool, std::string>;
    EXPECT_EQ(cells.at({2, 1}), (Cell{false, "30.06.1870"}));
    EXPECT_EQ(cells.at({3, 1}), (Cell{false, "28.02.1900"}));
    if (format == Format::XLSX || format == Format::XLS) {
      EXPECT_EQ(cells.at({4, 1}), (Cell{true, "61"}));
    }
  }
  std::string content;
  for (const auto& e : unzipAll(files[Format::ODS]))
    if (e.name == "content.xml") content = e.data;
  EXPECT_NE(content.find("office:value-type=\"date\" office:date-value=\"1900-03-01\""), std::string::npos);
  EXPECT_NE(readAll(files[Format::DIF]).find("1,0\r\n\"01.03.1900\"\r\n"), std::string::npos);
}

namespace {

// Converts files to CSV with the office program (";" separated, UTF-8,
// quoted text); the CSV of "name.ext" is "name.csv" in outDir. False when
// there is no office program.
bool officeToCsv(const QStringList& files, const QString& outDir) {
  const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
  if (office.isEmpty()) return false;
  QTemporaryDir profile;
  QProcess p;
  p.start(office, QStringList{QStringLiteral("-env:UserInstallation=file://") + profile.path(), QStringLiteral("--headless"),
                              QStringLiteral("--convert-to"), QStringLiteral("csv:Text - txt - csv (StarCalc):59,34,76,1"),
                              QStringLiteral("--outdir"), outDir} +
                  files);
  EXPECT_TRUE(p.waitForFinished(180000));
  return true;
}

}  // namespace

// An office program reads the long numbers back digit for digit and the old
// dates as they were, from every spreadsheet format.
TEST(ExportSpreadsheets, OfficeProgramReadsOldDatesAndLongNumbersBackWhole) {
  ensureApp();
  WideValues w;
  QStringList files;
  for (Format f : {Format::XLSX, Format::XLS, Format::ODS, Format::DIF, Format::SYLK}) {
    const QString file = QString::fromStdString(w.run(f));
    // One CSV per format: each under a name of its own.
    const QString named = QFileInfo(file).path() + QStringLiteral("/w-") + QString::fromUtf8(formatInfo(f).key) + QLatin1Char('.') +
                          QFileInfo(file).suffix();
    ASSERT_TRUE(QFile::rename(file, named));
    files << named;
  }
  QTemporaryDir out;
  if (!officeToCsv(files, out.path())) GTEST_SKIP() << "no office program (soffice) to read the files back";
  for (const char* key : {"xlsx", "xls", "ods", "dif", "sylk"}) {
    SCOPED_TRACE(key);
    const auto rows = parseCsv(readAll(out.filePath(QStringLiteral("w-%1.csv").arg(key)).toStdString()));
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[1][0], "30.06.1870");
    EXPECT_EQ(rows[2][0], "28.02.1900");
    // The numbers a spreadsheet would show with other last digits, digit for digit.
    for (const auto& n : WideValues::numbers) {
      if (n.number) continue;
      EXPECT_EQ(rows[size_t(n.row - 1)][size_t(n.col - 1)], n.text);
    }
  }
}

// The readers of other programs' scripts: openpyxl for XLSX, xlrd for XLS,
// odfpy for ODS (through the system's python3, where they are installed):
// every number reads back as the one stored, the old dates as their text.
TEST(ExportSpreadsheets, ScriptReadersGetOldDatesAndLongNumbersWhole) {
  ensureApp();
  WideValues w;
  const std::string xlsx = w.run(Format::XLSX), xls = w.run(Format::XLS), ods = w.run(Format::ODS);
  QString python = QStringLiteral("/usr/bin/python3");
  if (!QFile::exists(python)) python = QStandardPaths::findExecutable(QStringLiteral("python3"));
  if (python.isEmpty()) GTEST_SKIP() << "no python3 to run openpyxl, xlrd and odfpy";
  // One line a cell of rows 2 to 7: the reader, row, column (1-based), "n"
  // and the shortest text of the double read, "d" and the ISO date, or "s"
  // and the string.
  const char* script = R"PY(
import sys, datetime
try:
    import openpyxl, xlrd
    from odf.opendocument import load
    from odf import table
except ImportError as e:
    print("missing:", e); sys.exit(3)
def out(reader, r, c, v):
    if isinstance(v, datetime.datetime): print(reader, r, c, "d", v.date().isoformat())
    elif isinstance(v, (int, float)) and not isinstance(v, bool): print(reader, r, c, "n", repr(float(v)))
    else: print(reader, r, c, "s", v)
ws = openpyxl.load_workbook(sys.argv[1]).active
for r in range(2, 8):
    for c in (1, 2, 3): out("xlsx", r, c, ws.cell(r, c).value)
book = xlrd.open_workbook(sys.argv[2], formatting_info=True)
sh = book.sheet_by_index(0)
for r in range(1, 7):
    for c in range(3):
        x = sh.cell(r, c)
        v = datetime.datetime(*xlrd.xldate_as_tuple(x.value, book.datemode)) if x.ctype == xlrd.XL_CELL_DATE else x.value
        out("xls", r + 1, c + 1, v)
rows = load(sys.argv[3]).spreadsheet.getElementsByType(table.TableRow)
for r in range(1, 7):
    for c, x in enumerate(rows[r].getElementsByType(table.TableCell)):
        t = x.getAttribute("valuetype")
        if t == "float": out("ods", r + 1, c + 1, float(x.getAttribute("value")))
        elif t == "date": out("ods", r + 1, c + 1, datetime.datetime.fromisoformat(x.getAttribute("datevalue")))
        else: out("ods", r + 1, c + 1, str(x))
)PY";
  QProcess p;
  p.start(python, {QStringLiteral("-W"), QStringLiteral("ignore"), QStringLiteral("-c"), QString::fromUtf8(script),
                   QString::fromStdString(xlsx), QString::fromStdString(xls), QString::fromStdString(ods)});
  ASSERT_TRUE(p.waitForFinished(60000));
  const QString outText = QString::fromUtf8(p.readAllStandardOutput());
  if (p.exitCode() == 3) GTEST_SKIP() << "python3 readers not installed: " << outText.toStdString();
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  std::map<std::string, std::map<std::pair<int, int>, std::pair<std::string, std::string>>> read;
  for (const QString& line : outText.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QStringList f = line.split(QLatin1Char(' '));
    ASSERT_EQ(f.size(), 5) << line.toStdString();
    read[f[0].toStdString()][{f[1].toInt(), f[2].toInt()}] = {f[3].toStdString(), f[4].toStdString()};
  }
  for (const char* reader : {"xlsx", "xls", "ods"}) {
    SCOPED_TRACE(reader);
    const auto& cells = read[reader];
    SheetCells numbers;
    for (const auto& [at, cell] : cells) numbers[at] = {cell.first == "n", cell.second};
    expectNumbersWhole(numbers);
    using Cell = std::pair<std::string, std::string>;
    // OpenDocument dates have no day count: an old one stays a date there.
    EXPECT_EQ(cells.at({2, 1}), (reader == std::string("ods") ? Cell{"d", "1870-06-30"} : Cell{"s", "30.06.1870"}));
    EXPECT_EQ(cells.at({4, 1}), (Cell{"d", "1900-03-01"}));
  }
}

// A real table of births from the last centuries: every date before 1900
// goes to XLSX as the text the grid shows.
TEST(ExportSpreadsheets, RealTableKeepsItsOldDatesInXlsx) {
  ORV_NEED_FIXTURES();
  QTemporaryDir dir;
  const auto cells = xlsxCells(exportBirths(dir, Format::XLSX));
  int old = 0, dates = 0;
  for (const char* col : {"K", "S", "AC", "AJ", "AQ", "AX"}) {  // DATN, DATB, DTC1, DTC2, DTC3, DATD
    for (int row = 2; row <= 976; ++row) {
      const auto it = cells.find(col + std::to_string(row));
      if (it == cells.end()) continue;
      const auto& [type, value] = it->second;
      if (type.empty()) {
        ++dates;
        EXPECT_GE(std::stod(value), 61) << col << row;
      } else {
        ++old;
        EXPECT_EQ(type, "inlineStr");
        const QString v = QString::fromStdString(value);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.(1[0-8]\\d\\d|1900)$")).match(v).hasMatch()) << value;
      }
    }
  }
  EXPECT_EQ(old, 395);
  EXPECT_GT(dates, 0);
}

// ---- What an export had to change -----------------------------------------

// A spreadsheet cell holds 32,767 characters: each longer text is cut and
// counted; a format without the limit cuts nothing.
TEST(ExportChanges, TextsCutToACellAreCounted) {
  ensureApp();
  Sample s;
  for (int length : {40000, 32768, 32767}) {
    s.table->appendBlank();
    s.table->setMemo(4, std::string(size_t(length), 'z'));
    s.table->post();
  }
  const std::pair<Format, uint64_t> cases[] = {{Format::XLSX, 2}, {Format::XLS, 2}, {Format::ODS, 0}, {Format::CSV, 0}};
  for (const auto& [format, cut] : cases) {
    SCOPED_TRACE(formatInfo(format).key);
    Changes changes;
    Options o;
    o.format = format;
    o.fileName = s.file((std::string("cut.") + formatInfo(format).extension).c_str());
    exportTable(*s.table, Rows::all(*s.table), o, {}, &changes);
    EXPECT_EQ(changes.cutCells, cut);
    EXPECT_EQ(changes.replacedChars, 0u);
    const auto text = changesText(changes, o);
    ASSERT_EQ(text.size(), cut ? 1u : 0u);
    if (cut) {
      EXPECT_EQ(text[0], std::string("Ячеек, текст которых обрезан до 32767 знаков (больше ячейка ") +
                             (format == Format::XLS ? "XLS" : "XLSX") + " не вмещает): 2");
    }
  }
}

// Characters the target code page lacks become "?" in the text formats and
// a look-alike in a DBF copy: each one is counted, captions included.
TEST(ExportChanges, CharactersTheCodePageLacksAreCounted) {
  QTemporaryDir dir;
  auto table = [&](const char* name, dbf::CharType ct, const char* text) {
    const std::string path = dir.filePath(QString::fromUtf8(name)).toStdString();
    dbf::Table::create(path, dbf::TableKind::CDX, {{"NAME", 'C', 0, 40}, {"NOTES", 'M', 0, 10}}, ct);
    auto t = dbf::Table::open(path);
    t->appendBlank();
    t->setString(0, dbf::casemap::fromUtf8(text, ct));
    t->setMemo(1, dbf::casemap::fromUtf8(text, ct));
    t->post();
    return t;
  };
  auto win = table("win.dbf", dbf::CharType::ANSI, "Цена 5€ «скидка» — 3‰");
  auto dos = table("dos.dbf", dbf::CharType::OEM, "╔═╗ Итог");
  struct Case {
    const char* what;
    dbf::Table& table;
    Format format;
    Encoding encoding;
    std::optional<dbf::CharType> dbfCharType;
    uint64_t replaced;
    const char* line;  // the sentence about them, "" when none
  };
  const char* toDos = "Знаков, которых нет в кодировке DOS (866), записано знаком «?» или похожим: 10";
  const Case cases[] = {
      {"csv 866", *win, Format::CSV, Encoding::Cp866, {}, 10, toDos},
      {"txt 866", *win, Format::TXT, Encoding::Cp866, {}, 10, toDos},
      {"dif 866", *win, Format::DIF, Encoding::Cp866, {}, 10, toDos},
      {"sylk 866", *win, Format::SYLK, Encoding::Cp866, {}, 10, toDos},
      {"dbf 866", *win, Format::DBF, Encoding::Utf8, dbf::CharType::OEM, 10, toDos},
      {"csv utf-8", *win, Format::CSV, Encoding::Utf8, {}, 0, ""},
      {"csv 1251", *win, Format::CSV, Encoding::Cp1251, {}, 0, ""},
      {"dbf as it is", *win, Format::DBF, Encoding::Utf8, {}, 0, ""},
      {"box drawing to 1251", *dos, Format::CSV, Encoding::Cp1251, {}, 6,
       "Знаков, которых нет в кодировке Windows (1251), записано знаком «?» или похожим: 6"},
      {"box drawing in 866", *dos, Format::CSV, Encoding::Cp866, {}, 0, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Options o;
    o.format = c.format;
    o.encoding = c.encoding;
    o.dbfCharType = c.dbfCharType;
    o.fileName = dir.filePath(QStringLiteral("out%1.").arg(++n) + QString::fromUtf8(formatInfo(c.format).extension)).toStdString();
    Changes changes;
    exportTable(c.table, Rows::all(c.table), o, {}, &changes);
    EXPECT_EQ(changes.replacedChars, c.replaced);
    EXPECT_EQ(changes.cutCells, 0u);
    const auto text = changesText(changes, o);
    EXPECT_EQ(text.empty() ? std::string() : text[0], c.line);
  }
  // What the counted characters became.
  EXPECT_NE(readAll(dir.filePath("out1.csv").toStdString()).find(dbf::casemap::fromUtf8("Цена 5? ?скидка? ? 3?", dbf::CharType::OEM)),
            std::string::npos);
  auto copy = dbf::Table::open(dir.filePath("out5.dbf").toStdString());
  copy->goTo(1);
  EXPECT_EQ(dbf::casemap::toUtf8(copy->getString(0), dbf::CharType::OEM), "Цена 5? <скидка> - 3%");
}

// Names in Cyrillic are element names as they stand; names XML cannot hold
// as they are get a safe element of their own, which the field list names,
// so values go back into the fields they came from.
TEST(ExportText, XmlKeepsCyrillicNamesAndKeepsFieldsApart) {
  ensureApp();
  QTemporaryDir dir;
  const QString src = dir.filePath("c.dbf");
  ASSERT_TRUE(cyrtable::write(src));
  auto t = dbf::Table::open(src.toStdString());
  Options o;
  o.format = Format::XML;
  o.fileName = dir.filePath("c.xml").toStdString();
  exportTable(*t, Rows::all(*t), o);
  const std::string xml = readAll(o.fileName);
  ASSERT_EQ(parseXml(xml), "");
  EXPECT_NE(xml.find("<field name=\"ИМЯ\" type=\"C\" width=\"20\" decimals=\"0\"/>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<record><ИМЯ>Иванов Пётр</ИМЯ><ПРИМЕЧАНИЕ>Первая;&quot;в кавычках&quot;</ПРИМЕЧАНИЕ>"
                     "<ЕД_ИЗМ>шт</ЕД_ИЗМ><СУММа>123.45</СУММа><CODE>A1</CODE></record>"),
            std::string::npos)
      << xml;

  // Two names XML cannot hold as elements that would come out alike.
  const std::string odd = dir.filePath("odd.dbf").toStdString();
  dbf::Table::create(odd, dbf::TableKind::CDX, {{"A-B", 'C', 0, 5}, {"A_B", 'C', 0, 5}, {"A:B", 'C', 0, 5}},
                     dbf::CharType::ANSI, 0, dbf::Table::FieldNames::AsTheyAre);
  {
    auto w = dbf::Table::open(odd);
    w->appendBlank();
    w->setString(0, "one");
    w->setString(1, "two");
    w->setString(2, "three");
    w->post();
    o.fileName = dir.filePath("odd.xml").toStdString();
    exportTable(*w, Rows::all(*w), o);
    dbf::copyStructure(*w, dir.filePath("back.dbf").toStdString());
  }
  const std::string oddXml = readAll(o.fileName);
  ASSERT_EQ(parseXml(oddXml), "");
  EXPECT_NE(oddXml.find("<field name=\"A-B\" element=\"A_B\""), std::string::npos) << oddXml;
  EXPECT_NE(oddXml.find("<field name=\"A_B\" element=\"A_B_2\""), std::string::npos) << oddXml;
  EXPECT_NE(oddXml.find("<field name=\"A:B\" element=\"A_B_3\""), std::string::npos) << oddXml;
  auto back = dbf::Table::open(dir.filePath("back.dbf").toStdString());
  orv::imp::ImportOptions io;
  io.source.format = orv::imp::SourceFormat::XML;
  io.source.path = QString::fromStdString(o.fileName);
  const orv::imp::ImportResult r = orv::imp::runImport(*back, io);
  ASSERT_FALSE(r.failed) << r.message.toStdString();
  ASSERT_EQ(r.added, 1);
  back->goTo(1);
  EXPECT_EQ(back->getString(0), "one");
  EXPECT_EQ(back->getString(1), "two");
  EXPECT_EQ(back->getString(2), "three");
}

// ---- DBF --------------------------------------------------------------------

// Names go over as they are (the editor opens and edits such tables), in the
// copy's own code page when it has another one.
TEST(ExportDbf, CyrillicFieldNamesAreCopiedAsTheyAre) {
  QTemporaryDir dir;
  const QString src = dir.filePath("c.dbf");
  ASSERT_TRUE(cyrtable::write(src));
  auto t = dbf::Table::open(src.toStdString());
  for (auto ct : {dbf::CharType::OEM, dbf::CharType::ANSI}) {
    const QCodePage page = ct == dbf::CharType::OEM ? QCodePage::Dos866 : QCodePage::Win1251;
    Options o;
    o.format = Format::DBF;
    o.dbfCharType = ct;
    o.fileName = dir.filePath(QStringLiteral("copy%1.dbf").arg(int(ct))).toStdString();
    exportTable(*t, Rows::all(*t), o);
    auto c = dbf::Table::open(o.fileName);
    QStringList names;
    for (size_t i : c->visibleFields()) names << QBytesToString(c->fields()[i].name, page);
    EXPECT_EQ(names, cyrtable::names());
    ASSERT_EQ(c->recordCount(), 3u);
    c->goTo(3);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(QBytesToString(c->getString(size_t(i)), page), cyrtable::records()[2][i]) << i;
  }
}

// A name with characters the copy's code page lacks changes: the characters
// are counted and said, apart from those of the values.
TEST(ExportDbf, NameCharactersTheOtherCodePageLacksAreCounted) {
  QTemporaryDir dir;
  const std::string src = dir.filePath("box.dbf").toStdString();
  const dbf::ByteString a = dbf::casemap::fromUtf8("Д╔", dbf::CharType::OEM), b = dbf::casemap::fromUtf8("Д╗", dbf::CharType::OEM);
  dbf::Table::create(src, dbf::TableKind::CDX, {{a, 'C', 0, 10}, {b, 'C', 0, 10}}, dbf::CharType::OEM, 0,
                     dbf::Table::FieldNames::AsTheyAre);
  auto t = dbf::Table::open(src);
  t->appendBlank();
  t->setString(0, dbf::casemap::fromUtf8("╚═╝", dbf::CharType::OEM));
  t->post();
  Options o;
  o.format = Format::DBF;
  o.dbfCharType = dbf::CharType::ANSI;
  o.fileName = dir.filePath("win.dbf").toStdString();
  Changes changes;
  exportTable(*t, Rows::all(*t), o, {}, &changes);
  EXPECT_EQ(changes.replacedNameChars, 2u);
  EXPECT_EQ(changes.replacedChars, 3u);
  EXPECT_EQ(changesText(changes, o),
            (std::vector<std::string>{"Знаков в именах полей, которых нет в кодировке Windows (1251), записано знаком «?» или "
                                      "похожим: 2",
                                      "Знаков, которых нет в кодировке Windows (1251), записано знаком «?» или похожим: 3"}));
  auto c = dbf::Table::open(o.fileName);
  EXPECT_EQ(dbf::casemap::toUtf8(c->fields()[0].name, dbf::CharType::ANSI) + " " +
                dbf::casemap::toUtf8(c->fields()[1].name, dbf::CharType::ANSI),
            "Дг Д¬");
  // Back to the table's own page nothing changes.
  o.dbfCharType = dbf::CharType::OEM;
  o.fileName = dir.filePath("dos.dbf").toStdString();
  exportTable(*t, Rows::all(*t), o, {}, &changes);
  EXPECT_FALSE(changes.any());
}


TEST(ExportDbf, EveryKindGetsTheSameValues) {
  for (auto kind : {dbf::TableKind::CDX, dbf::TableKind::NTX, dbf::TableKind::VFP}) {
    Sample s(dbf::CharType::OEM);
    Options o;
    o.dbfKind = kind;
    s.run(Format::DBF, s.file("copy.dbf"), o);
    auto t = dbf::Table::open(s.file("copy.dbf"));
    EXPECT_EQ(t->kind(), kind);
    EXPECT_EQ(t->charType(), dbf::CharType::OEM);
    ASSERT_EQ(t->recordCount(), 3u);
    for (uint32_t r = 1; r <= 3; ++r) {
      t->goTo(r);
      s.table->goTo(r);
      for (size_t f = 0; f < 5; ++f) EXPECT_EQ(t->getString(f), s.table->getString(f)) << int(kind) << " " << r << " " << f;
    }
    // Nothing but the table and its memo is left beside it.
    EXPECT_EQ(QDir(s.dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot).size(), 4);
  }
}

// A copy in the other code page: text and memos converted, the header marked,
// so another reader takes the letters as they were.
TEST(ExportDbf, TheCopyTakesTheCodePageAsked) {
  for (auto [from, to] : {std::pair{dbf::CharType::ANSI, dbf::CharType::OEM}, {dbf::CharType::OEM, dbf::CharType::ANSI}}) {
    Sample s(from);
    Options o;
    o.dbfCharType = to;
    s.run(Format::DBF, s.file("copy.dbf"), o);
    EXPECT_EQ(readAll(s.file("copy.dbf"))[29], char(to == dbf::CharType::OEM ? 0x65 : 0xC9));
    auto t = dbf::Table::open(s.file("copy.dbf"));
    EXPECT_EQ(t->charType(), to);
    t->goTo(1);
    EXPECT_EQ(dbf::casemap::toUtf8(t->getString(0), to), "Иванов; \"Ваня\"");
    EXPECT_EQ(t->getString(1), "-12.50");
    EXPECT_EQ(dbf::casemap::toUtf8(t->getString(4), to), "строка 1\r\nстрока 2");
  }
}

TEST(ExportDbf, VisualFoxProTypesBecomeTheirNearestDbaseTypes) {
  QTemporaryDir dir;
  const std::string src = dir.filePath("vfp.dbf").toStdString();
  dbf::FieldList fl = {{"N", 'I', 0, 4}, {"Y", 'Y', 0, 8, 4}, {"T", 'T', 0, 8}, {"D0", 'B', 0, 8, 0}, {"D2", 'B', 0, 8, 2}};
  dbf::Table::create(src, dbf::TableKind::VFP, fl, dbf::CharType::ANSI);
  auto t = dbf::Table::open(src);
  const int32_t day = dbf::julianDay(2020, 1, 2), ms = (3 * 3600 + 4 * 60 + 5) * 1000 + 678;
  auto add = [&](int64_t n, const char* y, double d0, double d2) {
    t->appendBlank();
    t->setInt(0, n);
    t->setString(1, y);
    t->setDateTime(2, day, ms);
    t->setDouble(3, d0);
    t->setDouble(4, d2);
    t->post();
  };
  add(-42, "12.3456", 1.5, 0.1 + 0.2);
  add(0, "123456789012345.6789", 7, 2.5);  // currency a double would change; zeros
  add(2147483647, "0", 0, 0);
  // A dBase copy: the types become N and C, every number's digits as stored;
  // a double is rounded only to the decimals of its field, and counted.
  Options o;
  o.format = Format::DBF;
  o.dbfKind = dbf::TableKind::NTX;
  o.fileName = dir.filePath("ntx.dbf").toStdString();
  Changes changes;
  exportTable(*t, Rows::all(*t), o, {}, &changes);
  {
    auto c = dbf::Table::open(o.fileName);
    ASSERT_EQ(c->fields().size(), 5u);
    EXPECT_EQ(std::string(1, c->fields()[0].type) + c->fields()[1].type + c->fields()[2].type + c->fields()[3].type +
                  c->fields()[4].type,
              "NNCNN");
    const std::vector<std::vector<std::string>> want = {
        {"-42", "12.3456", "20200102030405", "2", "0.30"},
        {"0", "123456789012345.6789", "20200102030405", "7", "2.50"},
        {"2147483647", "0.0000", "20200102030405", "0", "0.00"},
    };
    for (uint32_t rec = 1; rec <= want.size(); ++rec) {
      c->goTo(rec);
      for (size_t i = 0; i < 5; ++i) EXPECT_EQ(c->getString(i), want[rec - 1][i]) << rec << " " << i;
    }
  }
  EXPECT_EQ(changes.roundedNumbers, 1u);  // 1.5 in a field without decimals
  EXPECT_NE(changesText(changes, o).at(0).find(": 1"), std::string::npos);
  // A Visual FoxPro copy keeps each value as it is stored.
  o.dbfKind = dbf::TableKind::VFP;
  o.fileName = dir.filePath("vfp2.dbf").toStdString();
  exportTable(*t, Rows::all(*t), o, {}, &changes);
  EXPECT_FALSE(changes.any());
  {
    auto c = dbf::Table::open(o.fileName);
    c->goTo(1);
    EXPECT_EQ(c->getDouble(4), 0.1 + 0.2);
    std::vector<uint8_t> buf(c->recordLength());
    c->readRecord(1, buf.data());
    EXPECT_EQ(dbf::fieldTimeMs(dbf::BufferRecord(*c, buf.data(), 1), 2), ms);
    c->goTo(2);
    EXPECT_EQ(c->getString(1), "123456789012345.6789");
  }
  // Currency a dBase N(20,4) cannot hold stops the export, with the record,
  // the field and the value, and leaves no file.
  t->appendBlank();
  t->setString(1, "-123456789012345.6789");
  t->post();
  o.dbfKind = dbf::TableKind::CDX;
  o.fileName = dir.filePath("cdx.dbf").toStdString();
  try {
    exportTable(*t, Rows::all(*t), o);
    ADD_FAILURE() << "exported";
  } catch (const dbf::EngineError& e) {
    EXPECT_NE(std::string(e.what()).find("Запись 4, поле Y"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("-123456789012345.6789"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(QFile::exists(QString::fromStdString(o.fileName)));
}

// ---- Safety of the target ---------------------------------------------------

TEST(ExportTarget, AnExistingFileIsReplacedOnlyWhenAllowed) {
  ensureApp();
  Sample s;
  for (Format f : {Format::CSV, Format::XLSX, Format::ODS, Format::DBF, Format::PDF}) {
    SCOPED_TRACE(formatInfo(f).key);
    const std::string out = s.file((std::string("old.") + formatInfo(f).extension).c_str());
    {
      QFile q(QString::fromStdString(out));
      ASSERT_TRUE(q.open(QIODevice::WriteOnly));
      q.write("old contents");
    }
    try {
      s.run(f, out);
      ADD_FAILURE() << "an existing file was replaced without asking";
    } catch (const dbf::EngineError& e) {
      EXPECT_EQ(e.code(), ErrTargetExists);
      EXPECT_NE(std::string(e.what()).find("уже существует"), std::string::npos);
    }
    EXPECT_EQ(readAll(out), "old contents");
    Options o;
    o.overwrite = true;
    s.run(f, out, o);
    EXPECT_NE(readAll(out), "old contents");
  }
}

TEST(ExportTarget, AMemoFileInTheWayCountsAsAnExistingFile) {
  Sample s;
  const std::string memo = s.file("copy.fpt");
  {
    QFile q(QString::fromStdString(memo));
    ASSERT_TRUE(q.open(QIODevice::WriteOnly));
    q.write("another table's memo");
  }
  try {
    s.run(Format::DBF, s.file("copy.dbf"));
    ADD_FAILURE() << "the memo file was replaced without asking";
  } catch (const dbf::EngineError& e) {
    EXPECT_EQ(e.code(), ErrTargetExists);
  }
  EXPECT_EQ(readAll(memo), "another table's memo");
  EXPECT_FALSE(QFile::exists(QString::fromStdString(s.file("copy.dbf"))));
}

TEST(ExportTarget, CancelLeavesNeitherTargetNorTemporaryFiles) {
  Sample s;
  for (int i = 0; i < 3000; ++i) {
    s.table->appendBlank();
    s.table->post();
  }
  const QStringList before = QDir(s.dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot);
  for (Format f : {Format::CSV, Format::XLSX, Format::DOCX, Format::DBF}) {
    SCOPED_TRACE(formatInfo(f).key);
    Options o;
    o.format = f;
    o.fileName = s.file((std::string("out.") + formatInfo(f).extension).c_str());
    uint64_t calls = 0;
    try {
      exportTable(*s.table, Rows::all(*s.table), o, [&](uint64_t done, uint64_t total) {
        EXPECT_EQ(total, 3003u);
        return ++calls < 2 || done == 0;
      });
      ADD_FAILURE() << "not cancelled";
    } catch (const dbf::EngineError& e) {
      EXPECT_EQ(e.code(), ErrCancelled);
    }
    EXPECT_EQ(QDir(s.dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot), before);
  }
}

// A disk that fills up halfway through the file: every format says so and
// leaves neither the target nor a temporary file, PDF included (Qt's PDF
// writer does not report a failed write by itself).
// A disk that fills up while an export writes: the message says in Russian
// which file the user chose could not be written and the system's reason,
// names no hidden file of the export's own, and nothing is left behind. The
// disk fills at the engine's own writes (every format but XLSX writes
// through them) and at the process's file size limit (for all).
TEST(ExportTarget, AFullDiskIsReportedAndLeavesNoFile) {
  ensureApp();
  Sample s;
  // Names that do not pack small: every file is well past the space left.
  uint64_t x = 88172645463325252ull;
  for (int i = 0; i < 6000; ++i) {
    std::string name;
    for (int k = 0; k < 30; ++k) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      name += char('a' + x % 26);
    }
    s.table->appendBlank();
    s.table->setString(0, name);
    s.table->setString(1, std::to_string(x % 100000) + ".25");
    s.table->post();
  }
  const QStringList before = QDir(s.dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot);
  const orvtest::DiskGuard off;
  struct Disk {
    const char* what;
    long writes;  // engine writes before the disk is full; negative: a file size limit of `room`
    rlim_t room;
    const char* reason;
  };
  const Disk disks[] = {
      {"full at the first write", 0, 0, "нет места на диске"},
      {"limit at the first write", -1, 2048, "файл слишком велик"},
      {"limit well into the file", -1, 40000, "файл слишком велик"},
  };
  for (Format f : {Format::CSV, Format::XML, Format::RTF, Format::XLS, Format::XLSX, Format::ODS, Format::ODT, Format::DOCX,
                   Format::PDF, Format::DBF}) {
    for (const Disk& d : disks) {
      if (f == Format::XLSX && d.writes >= 0) continue;  // the library writes by itself
      SCOPED_TRACE(std::string(formatInfo(f).key) + ", " + d.what);
      Options o;
      o.format = f;
      o.fileName = s.file((std::string("full.") + formatInfo(f).extension).c_str());
      try {
        std::optional<orvtest::DiskLimit> limit;
        if (d.writes < 0) limit.emplace(d.room);
        else dbf::fileio::setFullDisk(d.writes, true);
        exportTable(*s.table, Rows::all(*s.table), o);
        ADD_FAILURE() << "a file cut short was reported as written";
      } catch (const dbf::EngineError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("«" + o.fileName + "»: " + d.reason), std::string::npos) << text;
        EXPECT_EQ(text.find("/."), std::string::npos) << text;
      }
      dbf::fileio::setFullDisk(-1, false);
      EXPECT_EQ(QDir(s.dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot), before);
      QFile::remove(QString::fromStdString(o.fileName));
    }
  }
}

TEST(ExportTarget, ProgressRunsOnceFromStartToEnd) {
  Sample s;
  for (int i = 0; i < 5000; ++i) {
    s.table->appendBlank();
    s.table->post();
  }
  // CSV reads the rows once; TXT with a memo and XLS read them twice.
  for (Format f : {Format::CSV, Format::TXT, Format::XLS}) {
    SCOPED_TRACE(formatInfo(f).key);
    Options o;
    o.format = f;
    o.fileName = s.file((std::string("p.") + formatInfo(f).extension).c_str());
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    exportTable(*s.table, Rows::all(*s.table), o, [&](uint64_t done, uint64_t total) {
      calls.emplace_back(done, total);
      return true;
    });
    ASSERT_GE(calls.size(), 2u);
    for (size_t i = 1; i < calls.size(); ++i) {
      EXPECT_GE(calls[i].first, calls[i - 1].first);
      EXPECT_EQ(calls[i].second, calls[0].second);
    }
    EXPECT_EQ(calls.front().first, 0u);
    EXPECT_EQ(calls.back().first, calls.back().second);
  }
}

TEST(ExportTarget, ChosenRowsAndColumnsOnly) {
  Sample s;
  Options o;
  o.columns = {{2, "Дата"}, {0, "Имя"}};
  o.format = Format::CSV;
  o.fileName = s.file("out.csv");
  EXPECT_EQ(exportTable(*s.table, Rows::records({3, 1}), o), 2u);
  EXPECT_EQ(readAll(o.fileName), "Дата;Имя\r\n31.12.1999;\"<b>&'</b> '); DROP TABLE t; --\"\r\n29.02.2024;\"Иванов; \"\"Ваня\"\"\"\r\n");
}

// ---- Option files -----------------------------------------------------------

TEST(ExportOptions, SavedOptionsLoadBack) {
  Sample s;
  Options o;
  o.format = Format::TXT;
  o.fileName = "/tmp/выгрузка.txt";
  o.headerRow = false;
  o.dateFormat = "yyyy-MM-dd";
  o.decimalSeparator = ',';
  o.encoding = Encoding::Cp866;
  o.separator = '\t';
  o.dbfKind = dbf::TableKind::VFP;
  o.columns = {{3, "Активен"}, {0, ""}};
  const std::string cfg = s.file("export.cfg");
  saveOptions(cfg, o, s.table->fields());

  Options back;
  loadOptions(cfg, back, s.table->fields());
  EXPECT_EQ(back.format, Format::TXT);
  EXPECT_EQ(back.fileName, o.fileName);
  EXPECT_FALSE(back.headerRow);
  EXPECT_EQ(back.dateFormat, "yyyy-MM-dd");
  EXPECT_EQ(back.decimalSeparator, ',');
  EXPECT_EQ(back.encoding, Encoding::Cp866);
  EXPECT_EQ(back.separator, '\t');
  EXPECT_EQ(back.dbfKind, dbf::TableKind::VFP);
  ASSERT_EQ(back.columns.size(), 2u);
  EXPECT_EQ(back.columns[0].field, 3u);
  EXPECT_EQ(back.columns[0].caption, "Активен");
  EXPECT_EQ(back.columns[1].field, 0u);

  // A field the table does not have (another table's options) is skipped.
  dbf::FieldList other = {{"ACTIVE", 'L', 0, 1}};
  Options partial;
  loadOptions(cfg, partial, other);
  ASSERT_EQ(partial.columns.size(), 1u);
  EXPECT_EQ(partial.columns[0].field, 0u);
}

TEST(ExportOptions, DamagedOptionFilesChangeOnlyWhatTheySayClearly) {
  Sample s;
  const std::string cfg = s.file("bad.cfg");
  const std::string cases[] = {
      "",
      "=",
      "Format",
      "Format=\nSeparator=\"\nSeparator=\r\nDecimalSeparator=;\nEncoding=koi8\nDbfKind=dBase7",
      "Fields=,,,NOPE,\nCaption.=x\nCaption.NOPE=y",
      std::string("\xEF\xBB\xBF[EXPORT]\r\nHeaderRow=0\r\n") + std::string(1, '\0') + "=\x01\xFF",
      std::string(100000, 'x'),
  };
  for (const auto& text : cases) {
    {
      QFile q(QString::fromStdString(cfg));
      ASSERT_TRUE(q.open(QIODevice::WriteOnly | QIODevice::Truncate));
      q.write(text.data(), qint64(text.size()));
    }
    Options o;
    o.dbfKind = dbf::TableKind::VFP;
    ASSERT_NO_THROW(loadOptions(cfg, o, s.table->fields())) << text.substr(0, 40);
    EXPECT_EQ(o.format, Format::CSV);
    EXPECT_EQ(o.separator, ';');
    EXPECT_EQ(o.decimalSeparator, '.');
    EXPECT_EQ(o.encoding, Encoding::Utf8);
    EXPECT_EQ(o.dbfKind, dbf::TableKind::VFP);
    for (const auto& c : o.columns) EXPECT_LT(c.field, s.table->fields().size());
  }
  // A file that is not there is an error the caller shows.
  Options o;
  EXPECT_THROW(loadOptions(s.file("missing.cfg"), o, s.table->fields()), dbf::EngineError);
}

// ---- dbftool export -----------------------------------------------------------

// The tool on a disk that fills up while it writes: exit status 1 and one
// Russian line naming the file and the reason (nothing a library prints of
// its own), no row count, and no file cut short left behind.
TEST(ExportTool, AnExportThatDoesNotFitTheDiskIsReportedAndRemoved) {
  Sample s;
  for (int i = 0; i < 500; ++i) {
    s.table->appendBlank();
    s.table->setString(0, "record " + std::to_string(i));
    s.table->post();
  }
  s.table->close();
  const QStringList before = QDir(s.dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot);
  const QTemporaryDir runtime;
  for (const char* format : {"pdf", "xlsx", "ods", "docx", "dbf"}) {
    SCOPED_TRACE(format);
    const std::string out = s.file((std::string("full.") + format).c_str());
    QProcess p;
    p.setChildProcessModifier([] { orvtest::DiskLimit::Apply(2048); });
    // Where a desktop session has it: Qt would say in English that it is missing.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ORV_DBFTOOL), {QStringLiteral("export"), QString::fromStdString(s.path), QStringLiteral("--format"),
                                          QString::fromUtf8(format), QStringLiteral("-o"), QString::fromStdString(out)});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_EQ(p.readAllStandardOutput(), QByteArray());
    std::string err = p.readAllStandardError().toStdString();
    EXPECT_EQ(err.rfind("dbftool: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    const size_t at = err.find("«" + out + "»: файл слишком велик");
    ASSERT_NE(at, std::string::npos) << err;
    err.erase(at, std::string("«").size() + out.size());
    EXPECT_FALSE(QString::fromStdString(err.substr(9)).contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << err;
    EXPECT_EQ(QDir(s.dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot), before);
  }
}

// A PDF's words read back letter for letter whatever font stands in for
// Arial: DejaVu Sans, the usual one on Linux, would join "fi", "fl" and "ffi"
// into ligature glyphs that a reader copies as other characters. The tool
// runs under a font set of DejaVu alone, so the test does not depend on what
// else the machine has.
TEST(ExportTool, PdfWordsReadBackLetterForLetterWhateverTheFont) {
  const QString dejavu = QStringLiteral("/usr/share/fonts/truetype/dejavu");
  if (!QFile::exists(dejavu + QStringLiteral("/DejaVuSans.ttf"))) GTEST_SKIP() << "no DejaVu fonts (fonts-dejavu-core)";
  if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
    GTEST_SKIP() << "no pdftotext (poppler-utils) to read the PDF back";
  QTemporaryDir dir;
  const std::string path = dir.filePath("words.dbf").toStdString();
  const std::vector<std::string> words = {"finalword", "fill", "office", "affluent", "flow", "Фифа"};
  {
    dbf::Table::create(path, dbf::TableKind::CDX, {{"WORDS", 'C', 0, 80}, {"NOTES", 'M', 0, 10}}, dbf::CharType::ANSI);
    auto t = dbf::Table::open(path);
    std::string line;
    for (const auto& w : words) line += w + " ";
    t->appendBlank();
    t->setString(0, dbf::casemap::fromUtf8(line, dbf::CharType::ANSI));
    t->setMemo(1, dbf::casemap::fromUtf8(line, dbf::CharType::ANSI));
    t->post();
  }
  QFile conf(dir.filePath("fonts.conf"));
  ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
  conf.write(("<?xml version=\"1.0\"?>\n<fontconfig><dir>" + dejavu + "</dir><cachedir>" + dir.filePath("fc") +
              "</cachedir><include ignore_missing=\"yes\">/etc/fonts/conf.d</include></fontconfig>\n")
                 .toUtf8());
  conf.close();
  const QString pdf = dir.filePath("words.pdf");
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("FONTCONFIG_FILE"), conf.fileName());
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(ORV_DBFTOOL), {QStringLiteral("export"), QString::fromStdString(path), QStringLiteral("--format"),
                                        QStringLiteral("pdf"), QStringLiteral("-o"), pdf});
  ASSERT_TRUE(p.waitForFinished(60000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  const std::vector<std::string> read = wordsOf(pdfText(pdf.toStdString()));
  for (const auto& w : words) EXPECT_EQ(std::count(read.begin(), read.end(), w), 2) << w;
}

TEST(ExportTool, WritesThroughTheSameExporterAndRefusesWhatItCannotDo) {
  Sample s;
  s.table->close();
  auto run = [&](const QStringList& args, std::string* out = nullptr) {
    QProcess p;
    p.start(QStringLiteral(ORV_DBFTOOL), QStringList{QStringLiteral("export"), QString::fromStdString(s.path)} + args);
    EXPECT_TRUE(p.waitForFinished(60000));
    if (out) *out = p.readAllStandardOutput().toStdString() + p.readAllStandardError().toStdString();
    return p.exitCode();
  };
  const QString csv = QString::fromStdString(s.file("tool.csv"));
  EXPECT_EQ(run({"--format", "CSV", "-o", csv, "--fields", "summa,NAME"}), 0);
  EXPECT_EQ(readAll(csv.toStdString()),
            "SUMMA;NAME\r\n-12.50;\"Иванов; \"\"Ваня\"\"\"\r\n;\r\n1000.00;\"<b>&'</b> '); DROP TABLE t; --\"\r\n");
  std::string msg;
  EXPECT_EQ(run({"--format", "csv", "-o", csv}, &msg), 1);  // never replaces a file
  EXPECT_NE(msg.find("уже существует"), std::string::npos);
  EXPECT_EQ(run({"--format", "csv", "-o", csv + "2", "--fields", "NOPE"}, &msg), 1);
  EXPECT_NE(msg.find("нет поля"), std::string::npos);
  EXPECT_EQ(run({"--format", "mdb", "-o", csv + "3"}), 2);
  EXPECT_EQ(run({"--format", "csv"}), 2);

  const QString pdf = QString::fromStdString(s.file("tool.pdf"));
  EXPECT_EQ(run({"--format", "pdf", "-o", pdf}), 0);
  EXPECT_EQ(readAll(pdf.toStdString()).rfind("%PDF-", 0), 0u);
  const QString dbf = QString::fromStdString(s.file("tool.dbf"));
  EXPECT_EQ(run({"--format", "dbf", "-o", dbf, "--kind", "VFP"}), 0);
  EXPECT_EQ(dbf::Table::open(dbf.toStdString())->kind(), dbf::TableKind::VFP);

  // The encoding of a DBF copy is its code page; where it cannot apply it is refused, not ignored.
  const QString oem = QString::fromStdString(s.file("tool866.dbf"));
  EXPECT_EQ(run({"--format", "dbf", "-o", oem, "--encoding", "866"}), 0);
  {
    auto t = dbf::Table::open(oem.toStdString());
    EXPECT_EQ(t->charType(), dbf::CharType::OEM);
    t->goTo(1);
    EXPECT_EQ(dbf::casemap::toUtf8(t->getString(0), dbf::CharType::OEM), "Иванов; \"Ваня\"");
  }
  EXPECT_EQ(run({"--format", "dbf", "-o", dbf + "2", "--encoding", "UTF-8"}, &msg), 2);
  EXPECT_NE(msg.find("866 или 1251"), std::string::npos);
  EXPECT_EQ(run({"--format", "xlsx", "-o", csv + ".xlsx", "--encoding", "1251"}, &msg), 2);
  EXPECT_NE(msg.find("нет выбора кодировки"), std::string::npos);
  EXPECT_FALSE(QFile::exists(dbf + "2"));
  EXPECT_FALSE(QFile::exists(csv + ".xlsx"));
}

// The tool starts from the dialog's encoding and says what it had to change,
// as the dialog does.
TEST(ExportTool, StartsFromTheDialogsEncodingAndSaysWhatItChanged) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("win.dbf").toStdString();
  {
    dbf::Table::create(path, dbf::TableKind::CDX, {{"NAME", 'C', 0, 40}, {"NOTES", 'M', 0, 10}}, dbf::CharType::ANSI);
    auto t = dbf::Table::open(path);
    t->appendBlank();
    t->setString(0, dbf::casemap::fromUtf8("Цена 5€ «скидка»", dbf::CharType::ANSI));
    t->setMemo(1, std::string(40000, 'z'));
    t->post();
  }
  auto run = [&](const QStringList& args, std::string& out, std::string& err) {
    QProcess p;
    p.start(QStringLiteral(ORV_DBFTOOL), QStringList{QStringLiteral("export"), QString::fromStdString(path)} + args);
    EXPECT_TRUE(p.waitForFinished(60000));
    out = p.readAllStandardOutput().toStdString();
    err = p.readAllStandardError().toStdString();
    return p.exitCode();
  };
  std::string out, err;
  const QString dif = dir.filePath("t.dif");
  EXPECT_EQ(run({"--format", "dif", "-o", dif, "--fields", "NAME"}, out, err), 0);
  // In Windows (1251), as the dialog writes DIF unless told otherwise.
  EXPECT_NE(readAll(dif.toStdString()).find(dbf::casemap::fromUtf8("\"Цена 5€ «скидка»\"", dbf::CharType::ANSI)),
            std::string::npos);
  EXPECT_EQ(out, "1\n");
  EXPECT_EQ(err, "");

  EXPECT_EQ(run({"--format", "csv", "-o", dir.filePath("t.csv"), "--encoding", "866", "--fields", "NAME"}, out, err), 0);
  EXPECT_EQ(out, "1\n");
  EXPECT_EQ(err, "dbftool: предупреждение: Знаков, которых нет в кодировке DOS (866), записано знаком «?» или похожим: 3\n");
  EXPECT_EQ(run({"--format", "xlsx", "-o", dir.filePath("t.xlsx")}, out, err), 0);
  EXPECT_EQ(err, "dbftool: предупреждение: Ячеек, текст которых обрезан до 32767 знаков (больше ячейка XLSX не вмещает): 1\n");
}

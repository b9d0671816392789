// What the exporter writes, the importer reads back: a table exported to CSV,
// XML and XLS and imported into an empty copy of itself comes back value for
// value, through the same commands a user scripts (dbftool export / import).
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "engine/ops.h"
#include "engine/table.h"
#include "fixture_guard.h"
#include "platform/Export.h"
#include "tests/engine/test_table_util.h"
#include "tests/platform/cyrillic_table.h"

namespace {

std::string run(const std::string& cmd) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose);
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p.get())) > 0) out.append(buf, n);
  return out;
}

std::string q(const std::string& s) { return "'" + s + "'"; }

using tabletest::field;

// Dump of the records without the record-number and deleted-mark columns.
std::string body(const std::string& path, const char* cp) {
  std::string d = run(q(ORV_DBFTOOL) + " dump " + q(path) + " --cp " + cp);
  std::string out;
  size_t at = 0;
  while (at < d.size()) {
    size_t end = d.find('\n', at);
    if (end == std::string::npos) end = d.size();
    const std::string line = d.substr(at, end - at);
    size_t tab = line.find('\t');
    tab = tab == std::string::npos ? tab : line.find('\t', tab + 1);
    if (tab != std::string::npos) out += line.substr(tab + 1) + "\n";
    at = end + 1;
  }
  return out;
}

}  // namespace

TEST(ExchangeRoundTrip, CsvXmlAndXlsComeBackEqualForBothCodePages) {
  // Cyrillic in each page, empty values, negative and decimal numbers, dates,
  // logicals, and a value holding the separator, a quote and a line break.
  struct Row { const char* name; const char* amount; const char* date; const char* flag; const char* memo; };
  const Row rows[] = {
      {"\xC8\xE2\xE0\xED\xEE\xE2; \"\xCE\xCE\xCE\"", "-1520.75", "19980312", "T", "line one\r\nline; \"two\""},
      {"", "", "", "", ""},
      {"O'Brien", "0.05", "20240229", "F", "\xC4\xEE\xEB\xE3 \xF1\xEF\xE8\xF1\xE0\xED."},
  };
  for (const char* cp : {"1251", "866"}) {
    const bool oem = std::string(cp) == "866";
    for (const char* format : {"csv", "xml", "xls"}) {
      SCOPED_TRACE(std::string(cp) + " " + format);
      QTemporaryDir dir;
      const std::string src = dir.filePath("src.dbf").toStdString();
      const std::string dst = dir.filePath("dst.dbf").toStdString();
      const std::string file = dir.filePath(QStringLiteral("out.") + format).toStdString();
      dbf::Table::create(src, dbf::TableKind::CDX,
                         {field("NAME", 'C', 30), field("AMOUNT", 'N', 12, 2), field("BDATE", 'D', 8),
                          field("ACTIVE", 'L', 1), field("NOTES", 'M', 10)},
                         oem ? dbf::CharType::OEM : dbf::CharType::ANSI);
      {
        dbf::OpenOptions o;
        o.exclusive = true;
        auto t = dbf::Table::open(src, o);
        for (const Row& r : rows) {
          t->appendBlank();
          std::string name = r.name, memo = r.memo;
          if (oem) {
            // The 1251 letters above, in 866: А-Я 0x80-0x9F, а-п 0xA0-0xAF, р-я 0xE0-0xEF.
            for (std::string* s : {&name, &memo})
              for (char& c : *s) {
                const unsigned char u = static_cast<unsigned char>(c);
                if (u >= 0xC0 && u <= 0xEF) c = char(u - 0x40);
                else if (u >= 0xF0) c = char(u - 0x10);
              }
          }
          t->setString(0, name);
          t->setString(1, r.amount);
          t->setString(2, r.date);
          t->setString(3, r.flag);
          t->setString(4, memo);
          t->post();
        }
        dbf::copyStructure(*t, dst);
      }
      const std::string exported = run(q(ORV_DBFTOOL) + " export " + q(src) + " --format " + format + " -o " + q(file) + " 2>&1; echo rc=$?");
      ASSERT_NE(exported.find("rc=0"), std::string::npos) << exported;
      const std::string imported = run(q(ORV_DBFTOOL) + " import " + q(dst) + " --format " + format + " --from " + q(file) + " 2>&1; echo rc=$?");
      ASSERT_NE(imported.find("rc=0"), std::string::npos) << imported;
      std::string want = body(src, cp);
      EXPECT_FALSE(want.empty());
      if (std::string(format) == "xls") {
        // The empty second record leaves no cell in the sheet: nothing comes back for it.
        const size_t second = want.find('\n') + 1;
        want.erase(second, want.find('\n', second) + 1 - second);
      }
      EXPECT_EQ(body(dst, cp), want);
    }
  }
}

TEST(ExchangeRoundTrip, ExportNeverReplacesTheTableItIsExporting) {
  QTemporaryDir dir;
  const std::string src = dir.filePath("self.dbf").toStdString();
  dbf::Table::create(src, dbf::TableKind::CDX, {field("NAME", 'C', 10), field("NOTES", 'M', 10)}, dbf::CharType::ANSI);
  {
    auto t = dbf::Table::open(src, {});
    t->appendBlank();
    t->setString(0, "keep");
    t->setString(1, "memo");
    t->post();
  }
  const std::string before = body(src, "1251");
  const std::string link = dir.filePath("other.dbf").toStdString();
  ASSERT_EQ(::symlink(src.c_str(), link.c_str()), 0);
  const std::string memo = dir.filePath("self.fpt").toStdString();
  auto t = dbf::Table::open(src, {});
  for (const std::string& target : {src, link, memo}) {
    SCOPED_TRACE(target);
    orv::exp::Options o;
    o.format = orv::exp::Format::DBF;
    o.fileName = target;
    o.overwrite = true;  // the user said "replace"
    o.columns = {{0, ""}};
    EXPECT_THROW(orv::exp::exportTable(*t, orv::exp::Rows::all(*t), o), dbf::EngineError);
  }
  t.reset();
  EXPECT_EQ(body(src, "1251"), before);
}

// A DOS table whose field names are Cyrillic, and a dBase table another
// program wrote with Cyrillic names: exported and imported into an empty copy
// of themselves they come back whole, every value in its own field. The XML
// is read by another reader too, with the names as they are.
TEST(ExchangeRoundTrip, CyrillicFieldNamesComeBackIntoTheirOwnFields) {
  QTemporaryDir dir;
  const std::string made = dir.filePath("made.dbf").toStdString();
  ASSERT_TRUE(cyrtable::write(QString::fromStdString(made)));
  std::vector<std::string> sources = {made};
  if (orvtest::FixturesPresent()) sources.push_back(tabletest::fixture("realworld/dbase_03_cyrillic.dbf"));
  else if (orvtest::FixturesRequired()) FAIL() << "fixtures folder " ORV_FIXTURES_DIR " is absent";
  dbf::OpenOptions ro;
  ro.readOnly = true;
  for (const std::string& src : sources) {
    const char* cp = dbf::Table::open(src, ro)->charType() == dbf::CharType::OEM ? "866" : "1251";
    for (const char* format : {"csv", "xml"}) {
      SCOPED_TRACE(src + " " + format);
      const std::string stem = dir.filePath(QString::number(&src - sources.data()) + format).toStdString();
      const std::string dst = stem + ".dbf", file = stem + "." + format;
      {
        auto t = dbf::Table::open(src, ro);
        dbf::copyStructure(*t, dst);
      }
      const std::string exported = run(q(ORV_DBFTOOL) + " export " + q(src) + " --format " + format + " -o " + q(file) + " 2>&1; echo rc=$?");
      ASSERT_NE(exported.find("rc=0"), std::string::npos) << exported;
      const std::string imported = run(q(ORV_DBFTOOL) + " import " + q(dst) + " --format " + format + " --from " + q(file) + " 2>&1; echo rc=$?");
      ASSERT_NE(imported.find("добавлено " + std::to_string(dbf::Table::open(src, ro)->recordCount()) + ", отвергнуто 0"),
                std::string::npos)
          << imported;
      ASSERT_NE(imported.find("rc=0"), std::string::npos) << imported;
      const std::string want = body(src, cp);
      EXPECT_FALSE(want.empty());
      EXPECT_EQ(body(dst, cp), want);
    }
  }
  // Another XML reader: the field list and the elements of each record carry the names.
  const std::string xml = dir.filePath("0xml.xml").toStdString();
  const std::string py = run(
      "/usr/bin/python3 -c 'import sys, xml.etree.ElementTree as E\n"
      "r = E.parse(sys.argv[1]).getroot()\n"
      "print(\",\".join(f.get(\"name\") for f in r.find(\"fields\")))\n"
      "for rec in r.find(\"records\"): print(\"|\".join(c.tag + \"=\" + (c.text or \"\") for c in rec))' " +
      q(xml) + " 2>&1");
  EXPECT_EQ(py,
            "ИМЯ,ПРИМЕЧАНИЕ,ЕД_ИЗМ,СУММа,CODE\n"
            "ИМЯ=Иванов Пётр|ПРИМЕЧАНИЕ=Первая;\"в кавычках\"|ЕД_ИЗМ=шт|СУММа=123.45|CODE=A1\n"
            "ИМЯ=|ПРИМЕЧАНИЕ=|ЕД_ИЗМ=|СУММа=|CODE=\n"
            "ИМЯ=Ёлкина|ПРИМЕЧАНИЕ=  с пробелами впереди|ЕД_ИЗМ=кг|СУММа=-0.50|CODE=Z-9\n");
}

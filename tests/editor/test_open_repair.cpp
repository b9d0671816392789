// Opening a table that a stopped write left with a record count its file
// does not agree with: the window says what it found, mends the count only
// on the user's word (and the index after it), opens the table read-only
// otherwise, and leaves alone a table another program is appending to.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPushButton>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "dbf_builder.h"
#include "editor_fixture.h"
#include "editor/TableRepair.h"
#include "editor/Unit1.h"
#include "editor/Unit20.h"
#include "engine/index.h"
#include "engine/leftovers.h"
#include "engine/table.h"
#include "platform/AdsTable.h"
#include "platform/Dialogs.h"

namespace {

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void setCount(QByteArray& b, uint32_t n) {
  for (int i = 0; i < 4; ++i) b[4 + i] = char((n >> (8 * i)) & 0xFF);
}

uint32_t countOf(const QByteArray& b) {
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= uint32_t(uint8_t(b[4 + i])) << (8 * i);
  return n;
}

std::string native(const QString& p) { return QFile::encodeName(p).toStdString(); }

// Commands a read-only table has off (a sample of them).
const char* const kWriteCommands[] = {"N51", "N64", "N71", "N8", "btnImport"};

// Another program holding the table open in shared use while it lives.
class OtherProgram {
 public:
  explicit OtherProgram(const QString& path) {
    if (::pipe(ready_) != 0 || ::pipe(done_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      char c = 'n';
      try {
        auto t = dbf::Table::open(native(path));
        c = 'y';
        (void)!::write(ready_[1], &c, 1);
        (void)!::read(done_[0], &c, 1);
      } catch (...) {
        (void)!::write(ready_[1], &c, 1);
      }
      ::_exit(0);
    }
    char c = 0;
    opened_ = ::read(ready_[0], &c, 1) == 1 && c == 'y';
  }
  ~OtherProgram() {
    if (pid_ > 0) {
      (void)!::write(done_[1], "x", 1);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {ready_[0], ready_[1], done_[0], done_[1]}) ::close(fd);
  }
  bool opened() const { return opened_; }

 private:
  int ready_[2] = {-1, -1}, done_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool opened_ = false;
};

class OpenRepair : public orvtest::EditorTest {
 protected:
  // ID N(5), NAME C(10): five records written whole; the header then says
  // `count`. Record length 16, header 97.
  QString fiveRecords(const char* name, uint32_t count) {
    testdbf::Layout s;
    s.fields = {{"ID", 'N', 5}, {"NAME", 'C', 10}};
    for (int i = 1; i <= 5; ++i) s.records.push_back(QString("%1NAME%2").arg(i, 5).arg(i).toStdString());
    QByteArray b = testdbf::build(s);
    setCount(b, count);
    return tableFile(name, b);
  }
  static bool readOnlyState(TForm1& f) {
    bool off = true;
    for (const char* n : kWriteCommands) off = off && !f.controlEnabled(n);
    return ReadOnlyFile && CountUnsettled && f.gridReadOnly() && off;
  }
};

}  // namespace

TEST(CountRepairStep, WhatIsAskedOrSaid) {
  using orv::CountRepair;
  const dbf::RecordCountCheck settled{5, 5, 0, 16}, cut{8, 5, 0, 16}, past{3, 5, 0, 16};
  struct Case {
    dbf::RecordCountCheck check;
    bool inUse, writable;
    CountRepair step;
  };
  const Case cases[] = {
      {settled, false, true, CountRepair::None},          {settled, true, false, CountRepair::None},
      {cut, false, true, CountRepair::AskSetCount},       {cut, true, true, CountRepair::NoticeReadOnly},
      {cut, false, false, CountRepair::NoticeReadOnly},   {past, false, true, CountRepair::AskKeepRecords},
      {past, true, true, CountRepair::None},              {past, false, false, CountRepair::NoticeReadOnly},
  };
  for (const Case& c : cases)
    EXPECT_EQ(orv::DecideCountRepair(c.check, c.inUse, c.writable), c.step)
        << c.check.headerCount << " in use " << c.inUse << " writable " << c.writable;
  EXPECT_EQ(orv::IndexFaultQuestion("/t/t.cdx", "/t/t.cdx [ID]: ссылка на несуществующую запись 4."),
            "Индекс /t/t.cdx не соответствует записям таблицы: [ID]: ссылка на несуществующую запись 4.\n\n"
            "Перестроить его?");
}

TEST_F(OpenRepair, ACountPastTheFileIsSetOnlyOnTheUsersWord) {
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "set" : "left");
    const QString p = fiveRecords("cut.dbf", 8);
    const QByteArray before = fileBytes(p);
    DialogRecorder rec(yes ? mrYes : mrNo);
    TForm1 f({p});
    ASSERT_EQ(rec.shown.size(), 1u);
    const QString text = rec.shown[0].text;
    EXPECT_TRUE(text.contains("в заголовке 8 записей, а в файле только 5 целых записей")) << text.toStdString();
    EXPECT_TRUE(text.contains(p)) << text.toStdString();
    ASSERT_TRUE(f.T1->Active());
    EXPECT_EQ(f.T1->RecordCount(), 5);
    if (yes) {
      EXPECT_EQ(countOf(fileBytes(p)), 5u);
      EXPECT_EQ(fileBytes(p).size(), before.size());
      EXPECT_FALSE(ReadOnlyFile);
      EXPECT_FALSE(f.gridReadOnly());
    } else {
      EXPECT_EQ(fileBytes(p), before);
      EXPECT_TRUE(readOnlyState(f));
    }
  }
}

TEST_F(OpenRepair, RecordsPastTheCountAreKeptCutOrLeftAsTheUserSays) {
  struct Case {
    const char* what;
    std::vector<int> answers;
    uint32_t count;  // 0: nothing written
  };
  const Case cases[] = {
      {"kept", {mrYes}, 5},
      {"cut", {mrNo, mrYes}, 3},
      {"left", {mrNo, mrNo}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString p = fiveRecords("past.dbf", 3);
    const QByteArray before = fileBytes(p);
    DialogRecorder rec;
    for (int a : c.answers) rec.answer(a);
    TForm1 f({p});
    ASSERT_EQ(rec.shown.size(), c.answers.size());
    EXPECT_TRUE(rec.shown[0].text.contains("в заголовке 3 записи, а в файле за ними ещё 2 целые записи"))
        << rec.shown[0].text.toStdString();
    ASSERT_TRUE(f.T1->Active());
    if (c.count == 0) {
      EXPECT_EQ(fileBytes(p), before);
      EXPECT_EQ(f.T1->RecordCount(), 3);
      EXPECT_TRUE(readOnlyState(f));
      continue;
    }
    const QByteArray after = fileBytes(p);
    EXPECT_EQ(countOf(after), c.count);
    EXPECT_EQ(after.size(), int(97 + 16 * c.count + 1));
    EXPECT_EQ(f.T1->RecordCount(), int(c.count));
    EXPECT_FALSE(ReadOnlyFile);
    EXPECT_FALSE(CountUnsettled);
  }
}

// Records past the count of a table another program has open may be that
// program's append on its way in: nothing is asked and nothing is cut. A
// count past the file cannot be mended meanwhile: the table opens read-only.
TEST_F(OpenRepair, ATableAnotherProgramHasOpenIsLeftAlone) {
  struct Case {
    uint32_t count;
    bool said;  // the finding is said (and the table opens read-only)
    int shown;
  };
  for (const Case c : {Case{3, false, 3}, Case{8, true, 5}}) {
    SCOPED_TRACE(c.count);
    const QString p = fiveRecords("shared.dbf", c.count);
    const QByteArray before = fileBytes(p);
    OtherProgram other(p);
    ASSERT_TRUE(other.opened());
    DialogRecorder rec(mrYes);
    TForm1 f({p});
    ASSERT_EQ(rec.shown.size(), c.said ? 1u : 0u);
    if (c.said) {
      EXPECT_TRUE(rec.shown[0].text.contains("другая программа")) << rec.shown[0].text.toStdString();
      EXPECT_EQ(rec.shown[0].buttons, mbOK);
    }
    ASSERT_TRUE(f.T1->Active());
    EXPECT_EQ(f.T1->RecordCount(), c.shown);
    EXPECT_EQ(readOnlyState(f), c.said);
    f.T1->Close();
    EXPECT_EQ(fileBytes(p), before);
  }
}

// A file this user may not write: what was found is said, nothing is asked.
TEST_F(OpenRepair, ATableThatMayNotBeWrittenIsOnlyDescribed) {
  for (uint32_t count : {8u, 3u}) {
    const QString p = fiveRecords("ro.dbf", count);
    const QByteArray before = fileBytes(p);
    readOnly << p;
    DialogRecorder rec(mrYes);
    TForm1 f({p});
    ASSERT_EQ(rec.shown.size(), 2u) << count;  // the read-only notice, then the finding
    EXPECT_TRUE(rec.shown[1].text.contains("в файл нельзя писать")) << rec.shown[1].text.toStdString();
    EXPECT_EQ(rec.shown[1].buttons, mbOK);
    ASSERT_TRUE(f.T1->Active());
    EXPECT_EQ(f.T1->RecordCount(), int(std::min(count, 5u)));
    EXPECT_EQ(fileBytes(p), before);
  }
}

// Records cut off leave their keys in the structural index: the open finds
// them and rebuilds the index when the user agrees.
TEST_F(OpenRepair, TheIndexIsCheckedAndRebuiltAfterTheCountIsSet) {
  const QString p = data.filePath("idx.dbf");
  dbf::FieldDef id;
  id.name = "ID";
  id.type = 'N';
  id.length = 5;
  dbf::Table::create(native(p), dbf::TableKind::CDX, {id}, dbf::CharType::OEM);
  {
    auto t = dbf::Table::open(native(p));
    dbf::IndexSet set(*t);
    set.createCdxTag(native(data.filePath("idx.cdx")), "ID", "ID", "", false, false);
    for (int i = 1; i <= 5; ++i) {
      t->appendBlank();
      t->setInt(0, i);
      t->post();
    }
  }
  QByteArray b = fileBytes(p);
  setCount(b, 3);
  ASSERT_TRUE(testdbf::write(p, b));
  {
    DialogRecorder rec;
    for (int a : {mrNo, mrYes, mrYes}) rec.answer(a);  // not kept, cut, rebuilt
    TForm1 f({p});
    ASSERT_EQ(rec.shown.size(), 3u);
    EXPECT_TRUE(rec.shown[2].text.contains("не соответствует записям")) << rec.shown[2].text.toStdString();
    EXPECT_TRUE(rec.shown[2].text.contains("idx.cdx")) << rec.shown[2].text.toStdString();
    ASSERT_TRUE(f.T1->Active());
    EXPECT_EQ(f.T1->RecordCount(), 3);
  }
  auto t = dbf::Table::open(native(p));
  auto set = dbf::openStructuralIndex(*t);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->verify(), "");
  EXPECT_EQ(set->findTag("ID")->keyCount(), 3u);
}

// The header editor warns before it writes a count the file cannot hold;
// written anyway, the table opens read-only, and the editor can still mend
// the count, which makes the table writable again.
TEST_F(OpenRepair, TheHeaderEditorWarnsAndCanMendTheCountAfter) {
  const QString p = fiveRecords("head.dbf", 5);
  const QByteArray before = fileBytes(p);
  TForm1 f({p});
  f.show();
  auto writeCount = [&](const char* hex) {
    orv::SetModalHook([hex](QDialog& d) {
      auto* dlg = qobject_cast<TForm20*>(&d);
      if (!dlg) return int(QDialog::Rejected);
      dlg->cEdit->click();
      EXPECT_TRUE(dlg->HeaderEditMode);
      dlg->setHexText(5, hex);
      dlg->btnOk->click();
      if (dlg->result() != QDialog::Accepted) dlg->RbButton1Click();
      return dlg->result();
    });
    f.action("actHead")->trigger();
    orv::SetModalHook({});
  };
  {
    DialogRecorder rec(mrNo);
    writeCount("3F");
    ASSERT_EQ(rec.shown.size(), 1u);
    EXPECT_TRUE(rec.shown[0].text.contains("Целых записей в файле: 5")) << rec.shown[0].text.toStdString();
    EXPECT_TRUE(rec.shown[0].text.contains("63")) << rec.shown[0].text.toStdString();
    EXPECT_EQ(fileBytes(p), before);
    EXPECT_TRUE(f.T1->Active());
    EXPECT_FALSE(ReadOnlyFile);
  }
  {
    DialogRecorder rec(mrYes);
    writeCount("3F");
    EXPECT_EQ(countOf(fileBytes(p)), 63u);
    ASSERT_EQ(rec.shown.size(), 2u);  // the warning, then what the reopen found
    ASSERT_TRUE(f.T1->Active());
    EXPECT_EQ(f.T1->RecordCount(), 5);
    EXPECT_TRUE(readOnlyState(f));
    EXPECT_TRUE(f.controlEnabled("DBF2"));
  }
  {
    DialogRecorder rec;
    writeCount("5");
    EXPECT_TRUE(rec.shown.empty());
    EXPECT_EQ(fileBytes(p), before);
    ASSERT_TRUE(f.T1->Active());
    EXPECT_FALSE(ReadOnlyFile);
    EXPECT_FALSE(CountUnsettled);
    EXPECT_FALSE(f.gridReadOnly());
    for (const char* n : kWriteCommands) EXPECT_TRUE(f.controlEnabled(n)) << n;
  }
}

// What killed commands left beside the table goes when it is opened; what
// a running command holds, and what is not the table's, stays.
TEST_F(OpenRepair, StaleLeftoversGoOnOpenHeldOnesStay) {
  const QString p = fiveRecords("t.dbf", 5);
  QDir d(data.path());
  ASSERT_TRUE(d.mkdir(".t.dbf.newAbc123"));
  ASSERT_TRUE(testdbf::write(d.filePath(".t.dbf.newAbc123/t.dbf"), QByteArray(4096, 'x')));
  ASSERT_TRUE(d.mkdir(".t.dbf.newHeld12"));
  const QStringList stale = {".t.cdx.newAbc123.cdx", ".t.dbf.tmpAbc123", "..t.cdx.newAbc123.cdx.tmpXyz789"};
  const QStringList kept = {".t.dbf.tmpAbc123.old", ".other.dbf.tmpAbc123", ".t.xlsx.tmpAbc123"};
  for (const QString& n : stale + kept) ASSERT_TRUE(testdbf::write(d.filePath(n), "x"));
  const QStringList everything = d.entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot);
  {
    // A command at work on the table holds its folder: nothing of the
    // table's goes meanwhile.
    const int held = ::open(QFile::encodeName(d.filePath(".t.dbf.newHeld12")).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    dbf::leftovers::holdInUse(held);
    DialogRecorder rec;
    TForm1 f({p});
    EXPECT_TRUE(rec.shown.empty());
    EXPECT_EQ(d.entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot), everything);
    ::close(held);
  }
  DialogRecorder rec;
  TForm1 f({p});
  EXPECT_TRUE(rec.shown.empty());
  ASSERT_TRUE(f.T1->Active());
  QStringList left = d.entryList(QDir::Hidden | QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
  left.removeAll("t.dbf");
  left.sort();
  QStringList want = kept;
  want.sort();
  EXPECT_EQ(left, want);
}

// Whole-table commands of the main window driven offscreen: pack and empty,
// append, row copy and paste, Save As, the display switch, the column sum,
// account keying and the code-page conversion dialog.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

#include "components/QStrings.h"
#include "components/zProgress.h"
#include "editor/AppFiles.h"
#include "editor_fixture.h"
#include "editor/Modal.h"
#include "editor/Unit1.h"
#include "editor/Unit12.h"
#include "engine/fileio.h"
#include "engine/index.h"
#include "engine/ops.h"
#include "engine/table.h"
#include "platform/AdsTable.h"
#include "platform/DBGridEh.h"
#include "platform/Dialogs.h"
#include "platform/Registry.h"
#include "tests/disk_limit.h"
#include "tests/engine/test_table_util.h"

namespace {

using tabletest::field;

// Drives main windows (TForm1) through their named actions and keyboard shortcuts, with no one at
// the screen, and checks both the messages shown and the files left on disk. Each test builds its
// tables with makeTable in the fixture's data folder and opens them with open. It answers file or
// conversion dialogs through orv::SetModalHook and catches message boxes with a DialogRecorder. It
// then fires an action with run, closes the window by resetting it, and reads the results back
// with column or bytes. Full disks and failing renames come from the global dbf::fileio hooks,
// which TearDown clears after each test. Returns the whole file as raw bytes, so a command that
// should change nothing can be checked byte for byte.
std::string bytes(const QString& p) { return dbf::fileio::readFile(QFile::encodeName(p).toStdString()); }

class TableCommands : public orvtest::EditorTest {
 protected:
  // The base teardown runs first, then the fileio failure hook and full-disk limit are cleared.
  // Both are global, so without this a later test would inherit an injected failure.
  void TearDown() override {
    EditorTest::TearDown();
    dbf::fileio::setFailureHook({});
    dbf::fileio::setFullDisk(-1, false);
  }

  // Every table a test makes sits in the fixture's data folder, so a relative name here never
  // lands in the current folder.
  QString path(const char* name) const { return data.filePath(QString::fromUtf8(name)); }

  // The next file dialogs answer with this file; any other dialog is refused.
  static void answerFileDialogWith(const QString& file) {
    orv::SetModalHook([file](QDialog& d) {
      auto* fdlg = qobject_cast<QFileDialog*>(&d);
      if (!fdlg) return int(QDialog::Rejected);
      fdlg->selectFile(file);
      return int(QDialog::Accepted);
    });
  }

  // A table of the given fields; each row is one value per field (a memo's
  // contents for memo fields); a row starting with "*" is marked deleted.
  QString makeTable(const char* name, dbf::TableKind kind, const dbf::FieldList& fields,
                    const std::vector<std::vector<std::string>>& rows, dbf::CharType ct = dbf::CharType::OEM) {
    const QString p = path(name);
    const std::string sp = QFile::encodeName(p).toStdString();
    dbf::Table::create(sp, kind, fields, ct);
    // The table is reopened right after it is created so that rows can be added.
    auto t = dbf::Table::open(sp, {kind, ct, true, false});
    for (const auto& row : rows) {
      t->appendBlank();
      bool del = false;
      for (size_t i = 0; i < row.size(); ++i) {
        std::string v = row[i];
        // Only the first value of a row is checked for the '*' mark. It is stripped before
        // writing, so a deleted row stores "B" for "*B".
        if (i == 0 && !v.empty() && v[0] == '*') {
          del = true;
          v.erase(0, 1);
        }
        // Memo fields take the whole string as memo contents; every other type goes through
        // setString.
        if (t->fields()[i].isMemo()) t->setMemo(i, v);
        else t->setString(i, v);
      }
      // The record is posted before it is deleted, so the delete mark falls on a record that is
      // already written.
      t->post();
      if (del) t->deleteCurrent();
    }
    t->close();
    return p;
  }

  std::unique_ptr<TForm1> open(const QString& p) {
    // The window opens the table given on its command line. EXPECT rather than ASSERT lets the
    // caller go on and report what else went wrong.
    auto f = std::make_unique<TForm1>(QStringList{p});
    EXPECT_TRUE(f->T1->Active());
    return f;
  }

  // Values of one field in physical order, deleted records included.
  static std::vector<std::string> column(const QString& p, size_t field) {
    // The table is opened read-only and without a kind. Record numbers run from 1 to
    // recordCount(), and a deleted record is read like any other.
    dbf::OpenOptions o;
    o.readOnly = true;
    auto t = dbf::Table::open(QFile::encodeName(p).toStdString(), o);
    std::vector<std::string> out;
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      t->goTo(r);
      out.push_back(t->getString(field));
    }
    return out;
  }

  void run(TForm1& f, const char* action) {
    // Actions are looked up by object name. A missing action fails the test, but the ASSERT only
    // returns from this helper.
    QAction* a = f.action(QString::fromUtf8(action));
    ASSERT_NE(a, nullptr) << action;
    a->trigger();
  }

  // Only used to list every dialog's text in a failure message.
  static QStringList texts(const DialogRecorder& rec) {
    QStringList out;
    for (const auto& d : rec.shown) out << d.text;
    return out;
  }
};

// ---- Pack and empty ---------------------------------------------------------

// The disk fills while the index is rebuilt on the packed records: nothing
// is put in place, the message says what failed, and the table, its memos
// and its index stay as they were, the deleted records still there.
TEST_F(TableCommands, PackWhoseIndexCannotBeWrittenChangesNothingAndSaysWhy) {
  // Lives outside the loop: the first pass fills it, and the second pass reads it.
  long writes = 0;
  // Both passes build the same table with memos. The first only counts the writes a pack makes;
  // the second makes that pack fail.
  for (const char* name : {"dry", "memo"}) {
    const QString p = makeTable((std::string(name) + ".dbf").c_str(), dbf::TableKind::NTX,
                                {field("NAME", 'C', 10), field("NOTE", 'M', 10)},
                                {{"A", "первый"}, {"*B", "второй"}, {"C", "третий"}, {"*D", "четвёртый"}, {"E", "пятый"}});
    const QString ntx = path((std::string(name) + ".ntx").c_str());
    {
      auto t = dbf::Table::open(QFile::encodeName(p).toStdString());
      dbf::IndexSet set(*t);
      set.createNtx(QFile::encodeName(ntx).toStdString(), "NAME", "", false, false);
    }
    // A snapshot of table and index before the pack, compared after the window is closed.
    const std::string table = bytes(p), index = bytes(ntx);
    auto f = open(p);
    // Attaching the NTX makes the pack rebuild it on the packed records.
    f->T1->IndexFiles().Add(ntx);
    DialogRecorder rec(mrYes);
    const bool dry = writes == 0;
    // The first table counts the writes of a pack; the second meets the full
    // disk at the last of them, the index written on the packed records.
    dbf::fileio::setFullDisk(dry ? 1 << 30 : writes - 1, true);
    run(*f, "ePackTable");
    if (dry) writes = dbf::fileio::writesSeen();
    dbf::fileio::setFullDisk(-1, false);
    // The dry pass only measures, so there is nothing to check.
    if (dry) continue;
    // The first dialog is the question answered with mrYes; the second is the report checked
    // below.
    ASSERT_EQ(rec.shown.size(), 2u) << texts(rec).join(" | ").toStdString();
    EXPECT_EQ(rec.shown[1].icon, TMsgDlgType::mtError);
    EXPECT_TRUE(rec.shown[1].text.startsWith("Ошибка упаковки БД!!! ")) << rec.shown[1].text.toStdString();
    EXPECT_TRUE(rec.shown[1].text.contains("«" + ntx + "»: нет места на диске")) << rec.shown[1].text.toStdString();
    EXPECT_TRUE(rec.shown[1].text.endsWith("Файлы таблицы не изменены.")) << rec.shown[1].text.toStdString();
    EXPECT_TRUE(f->T1->Active());
    // After the failure the window is back on a shared open, not left exclusive.
    EXPECT_FALSE(f->T1->Exclusive());
    f->close();
    f.reset();
    EXPECT_EQ(bytes(p), table);
    EXPECT_EQ(bytes(ntx), index);
    // All five names are still there, including the deleted B and D, so no record was removed.
    EXPECT_EQ(column(p, 0), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
    auto t = dbf::Table::open(QFile::encodeName(p).toStdString());
    // Record 4 is the deleted D; its memo still reads back after the failed pack.
    t->goTo(4);
    EXPECT_EQ(t->getMemo(1), "четвёртый");
    dbf::IndexSet set(*t);
    set.open(QFile::encodeName(ntx).toStdString());
    // An empty string from verify means the NTX agrees with the table.
    EXPECT_EQ(set.verify(), "");
  }
  // The pack must leave no temp.tmp in the current folder.
  EXPECT_FALSE(QFile::exists(QDir::current().filePath("temp.tmp")));
}

// A structural index that does not open (damaged; the table opened without
// it) cannot be rebuilt on the packed records: it leaves its name, the
// table no longer claims it, the warning says where it went, and the
// window keeps the packed table.
TEST_F(TableCommands, PackWithAStructuralIndexThatDoesNotOpenSetsItAsideAndSaysWhere) {
  const QString p = makeTable("t.dbf", dbf::TableKind::CDX, {field("NAME", 'C', 10)}, {{"A"}, {"*B"}, {"C"}});
  const QString cdx = path("t.cdx");
  {
    auto t = dbf::Table::open(QFile::encodeName(p).toStdString());
    dbf::IndexSet set(*t);
    set.createCdxTag(QFile::encodeName(cdx).toStdString(), "NAME", "NAME", "", false, false);
  }
  // 2048 bytes of 0x7f overwrite the CDX, so it no longer opens and the table opens without it.
  tabletest::writeAll(QFile::encodeName(cdx).toStdString(), std::string(2048, '\x7f'));
  DialogRecorder rec(mrYes);
  auto f = open(p);
  run(*f, "ePackTable");
  const auto warning = std::find_if(rec.shown.begin(), rec.shown.end(),
                                    [](const DialogRequest& d) { return d.text.startsWith("Таблица упакована"); });
  ASSERT_NE(warning, rec.shown.end()) << texts(rec).join(" | ").toStdString();
  EXPECT_EQ(warning->icon, TMsgDlgType::mtWarning);
  EXPECT_TRUE(warning->text.startsWith("Таблица упакована, но индекс «" + cdx + "» не перестроен"))
      << warning->text.toStdString();
  EXPECT_TRUE(warning->text.contains("«" + cdx + ".bak»")) << warning->text.toStdString();
  EXPECT_FALSE(QFile::exists(cdx));
  EXPECT_TRUE(QFile::exists(cdx + ".bak"));
  ASSERT_TRUE(f->T1->Active()) << "the window keeps its table";
  // Three records minus the deleted B leaves 2.
  EXPECT_EQ(f->T1->RecordCount(), 2);
  f.reset();
  auto t = dbf::Table::open(QFile::encodeName(p).toStdString());
  EXPECT_EQ(t->header().flags & 0x01, 0) << "the table no longer claims a structural index";
}

TEST_F(TableCommands, PackAndEmptyWhileAnotherProgramHoldsTheTable) {
  const QString p = makeTable("held.dbf", dbf::TableKind::CDX, {field("NAME", 'C', 10)}, {{"A"}, {"*B"}});
  auto f = open(p);
  const std::string before = bytes(p);
  // A second shared open holds the file the way another program would, so neither command can get
  // the table exclusively.
  auto other = dbf::Table::open(QFile::encodeName(p).toStdString());  // shared, as another program would
  for (const char* cmd : {"ePackTable", "actEmpty"}) {
    DialogRecorder rec(mrYes);
    run(*f, cmd);
    ASSERT_EQ(rec.shown.size(), 2u) << cmd;
    // Pack and empty report the refusal with different wording.
    EXPECT_TRUE(rec.shown[1].text.startsWith(QString(cmd) == "ePackTable" ? "Не могу получить монопольный"
                                                                           : "Не могу получить эксклюзивный"))
        << rec.shown[1].text.toStdString();
    // After each refusal the window reopens the table shared.
    EXPECT_TRUE(f->T1->Active()) << cmd << ": the table is open shared again";
    EXPECT_FALSE(f->T1->Exclusive()) << cmd;
  }
  // Once the other holder lets go, emptying succeeds and leaves zero records.
  other.reset();
  EXPECT_EQ(bytes(p), before);
  DialogRecorder rec(mrYes);
  run(*f, "actEmpty");
  EXPECT_TRUE(f->T1->Active());
  EXPECT_FALSE(f->T1->Exclusive());
  EXPECT_EQ(f->T1->RecordCount(), 0);
}

// ---- Append -------------------------------------------------------------------

TEST_F(TableCommands, AppendChecksBeforeWriting) {
  const QString p = makeTable("base.dbf", dbf::TableKind::CDX, {field("ID", 'N', 5), field("NAME", 'C', 10), field("CITY", 'C', 10)},
                              {{"1", "A", "X"}});
  const QString renamed =
      makeTable("renamed.dbf", dbf::TableKind::CDX, {field("ID", 'N', 5), field("TITLE", 'C', 10), field("CITY", 'C', 10)}, {{"2", "B", "Y"}});
  const QString retyped =
      makeTable("retyped.dbf", dbf::TableKind::CDX, {field("ID", 'N', 5), field("NAME", 'C', 10), field("CITY", 'N', 10)}, {{"2", "B", "3"}});
  const QString link = path("alias.dbf");
  // The table under another name, through a symlink, must still be recognized as the open table
  // itself.
  ASSERT_EQ(::symlink(QFile::encodeName(p).constData(), QFile::encodeName(link).constData()), 0);
  auto f = open(p);
  const std::string before = bytes(p);
  // Each source is refused with a message in the second dialog, and the open table stays
  // byte-for-byte the same.
  const struct { QString file; QString message; } cases[] = {
      {link, "Нельзя добавлять записи в себя же!!!"},
      {renamed, " Не совпадают поля №2. В одной базе это TITLE, а в другой - NAME!"},
      {retyped, " Не совпадают типы полей №3. В одной базе это NUMERIC, а в другой - CHARACTER!"},
  };
  for (const auto& c : cases) {
    answerFileDialogWith(c.file);
    DialogRecorder rec(mrYes);
    run(*f, "AppendToBase");
    ASSERT_EQ(rec.shown.size(), 2u) << c.file.toStdString();
    EXPECT_EQ(rec.shown[1].text, c.message);
    EXPECT_EQ(bytes(p), before) << c.file.toStdString();
  }
}

TEST_F(TableCommands, AppendAddsEveryRecordAndEndsOnTheFirst) {
  const dbf::FieldList fields = {field("ID", 'N', 5), field("NAME", 'C', 10), field("NOTE", 'M', 10)};
  const QString p = makeTable("base.dbf", dbf::TableKind::CDX, fields, {{"1", "A", "m1"}});
  // The third source row has an empty memo; it must come through as empty rather than as another
  // row's memo.
  const QString src = makeTable("more.dbf", dbf::TableKind::CDX, fields, {{"2", "B", "m2"}, {"3", "C", ""}, {"4", "D", "m4"}});
  auto f = open(p);
  answerFileDialogWith(src);
  DialogRecorder rec(mrYes);
  run(*f, "AppendToBase");
  ASSERT_EQ(rec.shown.size(), 2u);
  EXPECT_EQ(rec.shown[1].text, " Добавление записей завершено!!! Добавлено записей - 3");
  // After the append the cursor is on record 1, not on the last record added.
  EXPECT_EQ(f->T1->RecNo(), 1);
  EXPECT_EQ(f->T1->RecordCount(), 4);
  f.reset();
  EXPECT_EQ(column(p, 1), (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(column(p, 2), (std::vector<std::string>{"m1", "m2", "", "m4"}));
}

TEST_F(TableCommands, AppendStopsAtAValueTheFieldCannotTake) {
  const QString p = makeTable("base.dbf", dbf::TableKind::CDX, {field("ID", 'N', 3), field("AMOUNT", 'N', 10, 2)},
                              {{"1", "10.50"}});
  const QString src = makeTable("wide.dbf", dbf::TableKind::CDX, {field("ID", 'N', 3), field("AMOUNT", 'N', 15, 2)},
                                {{"2", "1234567.89"}, {"3", "123456789012.34"}, {"4", "7.00"}});
  auto f = open(p);
  answerFileDialogWith(src);
  DialogRecorder rec(mrYes);
  run(*f, "AppendToBase");
  ASSERT_EQ(rec.shown.size(), 2u) << texts(rec).join(" | ").toStdString();
  EXPECT_EQ(rec.shown[1].text, "Ошибка записи значения поля AMOUNT в поле AMOUNT.");
  EXPECT_EQ(rec.shown[1].icon, TMsgDlgType::mtError);
  EXPECT_TRUE(f->gridVisible());
  EXPECT_FALSE(f->ledBusy());
  EXPECT_FALSE(f->T1->ControlsDisabled());
  // The 1 base record plus the one source row accepted before the refusal gives 2.
  EXPECT_EQ(f->T1->RecordCount(), 2);
  f.reset();
  // The record before the refused one stays; nothing is blanked.
  EXPECT_EQ(column(p, 0), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(column(p, 1), (std::vector<std::string>{"10.50", "1234567.89"}));
}

// Ctrl+Alt+I from a copy of the table and Ctrl+Alt+V of its rows, on a disk
// that fills at the n-th write, with space set aside ahead or where it
// cannot be (a network share): for every n until the command gets through,
// the message says what failed and how many records were appended, the
// window keeps its table (shown, shared again, the LED free, the grid
// refreshing), and the table, its memo and both tags agree, with no space
// held past the end of the table. A command that appended nothing leaves
// every file as it was, byte for byte: the last-update date, the memo
// file's free block and the index too.
TEST_F(TableCommands, AppendAndPasteOnAFullDiskSayWhatHappenedAndKeepTheTableInStep) {
  // The guard lives for the whole test.
  const orvtest::DiskGuard off;
  const dbf::FieldList fields = {field("ID", 'N', 5), field("NAME", 'C', 30), field("NOTES", 'M', 10)};
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 12; ++i)
    rows.push_back({std::to_string(i), "name " + std::to_string(i * 7919 % 1009), i % 3 ? "" : std::string(300, 'a' + i)});
  const QString base = makeTable("base.dbf", dbf::TableKind::CDX, fields, rows);
  {
    auto t = dbf::Table::open(QFile::encodeName(base).toStdString());
    dbf::IndexSet set(*t);
    set.createCdxTag(QFile::encodeName(path("base.cdx")).toStdString(), "NAME", "NAME", "", false, false);
    // The ID tag holds only keys with ID > 5, so the 12 base rows give it 6 keys, for IDs 6 to 11.
    set.createCdxTag(QFile::encodeName(path("base.cdx")).toStdString(), "ID", "ID", "ID > 5", false, true);
  }
  const QString src = path("copy.dbf");
  // The copy is taken before base's header is edited below, so only base carries the old date.
  dbf::copyTable(QFile::encodeName(base).toStdString(), QFile::encodeName(src).toStdString(), false);
  {
    // Last changed on 3 February 2001, not today.
    QFile head(base);
    ASSERT_TRUE(head.open(QIODevice::ReadWrite));
    head.seek(1);
    head.write(QByteArray("\x65\x02\x03", 3));
  }
  const QString p = path("t.dbf");
  // Every attempt starts from a fresh copy of base's three files as t.*, so earlier partial
  // appends never carry over.
  auto fresh = [&] {
    for (const char* ext : {".dbf", ".cdx", ".fpt"}) {
      QFile::remove(path("t") + ext);
      ASSERT_TRUE(QFile::copy(path("base") + ext, path("t") + ext));
    }
  };
  struct Command {
    const char* name;
    Qt::Key key;
  };
  for (const Command& c : {Command{"AppendToBase", Qt::Key_I}, Command{"pasteAll", Qt::Key_V}}) {
    for (bool noReserve : {false, true}) {
      bool failed = true;
      int n = 0;
      // n is the write at which the disk fills. The loop runs until a command gets through, capped
      // at 500 tries.
      for (; failed && n < 500; ++n) {
        SCOPED_TRACE(std::string(c.name) + (noReserve ? ", no reserve" : ", reserve") + ", write " + std::to_string(n));
        fresh();
        std::unique_ptr<TForm1> f;
        if (QString(c.name) == "pasteAll") {
          // The rows of the copy, copied before the disk fills, pasted into the table.
          f = open(src);
          f->Grid->SelectedRows().SelectAll();
          run(*f, "copyAll");
          CurrentFileName = p;
          f->OpenFileExecute();
        } else {
          f = open(p);
          answerFileDialogWith(src);
        }
        // Both ways of setting up must leave t.dbf as the open table.
        ASSERT_TRUE(f->T1->FullPath().endsWith("t.dbf"));
        f->show();
        QApplication::setActiveWindow(f.get());
        QElapsedTimer waited;
        waited.start();
        // The shortcut only reaches the grid once it has the keyboard focus, so focus is requested
        // and events pumped for up to 5 seconds.
        while (QApplication::focusWidget() != f->Grid && waited.elapsed() < 5000) {
          f->Grid->setFocus();
          QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        ASSERT_EQ(QApplication::focusWidget(), f->Grid) << "the keyboard is not on the grid";
        DialogRecorder rec(mrYes);
        // The disk fills at write n only while the key is pressed; the limit is lifted right
        // after.
        dbf::fileio::setFullDisk(n, noReserve);
        QTest::keyClick(f->Grid, c.key, Qt::ControlModifier | Qt::AltModifier);
        dbf::fileio::setFullDisk(-1, false);
        QApplication::processEvents();
        const QStringList said = texts(rec);
        const QString last = said.isEmpty() ? QString() : said.last();
        const int count = f->T1->RecordCount();
        // A paste that went through says nothing; an append says it is done.
        failed = !said.isEmpty() && rec.shown.back().icon == TMsgDlgType::mtError;
        // 24 is the 12 base rows plus the 12 rows of the copy.
        EXPECT_TRUE(failed || count == 24) << count << ": " << said.join(" | ").toStdString();
        if (failed) {
          EXPECT_TRUE(last.contains("нет места на диске")) << last.toStdString();
          // The count reported as appended is the record count minus the 12 base records.
          EXPECT_TRUE(last.endsWith(QStringLiteral("Добавлено записей - %1").arg(count - 12))) << last.toStdString();
          if (last.startsWith("Не удалось записать значение поля")) {
            EXPECT_TRUE(last.startsWith("Не удалось записать значение поля NOTES в поле NOTES: ")) << last.toStdString();
            EXPECT_TRUE(last.contains("t.fpt")) << last.toStdString();
          } else {
            EXPECT_TRUE(last.startsWith("Добавление записей прервано: ")) << last.toStdString();
          }
        } else {
          EXPECT_EQ(count, 24) << said.join(" | ").toStdString();
        }
        // The window keeps its table.
        EXPECT_TRUE(f->T1->Active());
        EXPECT_FALSE(f->T1->Exclusive());
        EXPECT_TRUE(f->gridVisible());
        EXPECT_FALSE(f->ledBusy());
        EXPECT_FALSE(f->T1->ControlsDisabled());
        // When the grid is hidden the left side becomes -1, so a hidden grid always fails this
        // check.
        EXPECT_EQ(f->Grid->isVisible() ? int(f->T1->RowCount()) : -1, count);
        run(*f, "MyRefresh");
        EXPECT_EQ(f->T1->RecordCount(), count);
        // The window is closed before the files are read back, so nothing it still holds hides a
        // difference.
        f.reset();
        // Read back: a prefix of the rows, each with its memo and keys.
        auto t = dbf::Table::open(QFile::encodeName(p).toStdString());
        ASSERT_EQ(int(t->recordCount()), count);
        // Record 13 onward must match the copy's rows in order, from row 0, so a failed command
        // leaves a prefix of them.
        for (uint32_t r = 13; r <= t->recordCount(); ++r) {
          t->goTo(r);
          EXPECT_EQ(t->getString(0), rows[r - 13][0]);
          EXPECT_EQ(t->getMemo(2), rows[r - 13][2]);
        }
        auto set = dbf::openStructuralIndex(*t);
        ASSERT_TRUE(set);
        EXPECT_EQ(set->verify(), "");
        EXPECT_EQ(int(set->findTag("NAME")->keyCount()), count);
        // Of k = count - 12 appended rows, IDs 0 to 5 come first, so only max(0, k - 6) of them
        // pass ID > 5. Worked example: count 20 gives k = 8, so 6 + 2 = 8 keys.
        EXPECT_EQ(int(set->findTag("ID")->keyCount()), count - 12 > 0 ? 6 + std::max(0, count - 12 - 6) : 6);
        set.reset();
        t.reset();
        // No space may stay allocated past the table's logical end.
        EXPECT_LE(tabletest::heldPastEnd(QFile::encodeName(p).toStdString()), 0);
        // When nothing was appended (12 records), all three files must equal base's exactly.
        if (count == 12) {
          for (const char* ext : {".dbf", ".cdx", ".fpt"})
            EXPECT_EQ(bytes(path("t") + ext), bytes(path("base") + ext)) << ext << " changed";
        }
        // The first failure stops the test rather than repeating it for up to 500 writes.
        if (::testing::Test::HasFailure()) return;
      }
      EXPECT_FALSE(failed) << "the command never got through";
      // n also counts the try that got through, so n > 3 means at least three runs hit the full
      // disk before success.
      EXPECT_GT(n, 3);
    }
  }
}

// ---- Row copy and paste -----------------------------------------------------------

TEST_F(TableCommands, RowCopyAndPasteUsePrivateScratchTable) {
  const dbf::FieldList fields = {field("NAME", 'C', 10), field("PIC", 'P', 10)};
  // The picture contains a zero byte and bytes above 0x7F, so it only survives a copy that keeps
  // raw bytes.
  const std::string picture("\x89PNG\r\n\x1A\n\x00\xFF\x80", 11);
  const QString p = makeTable("from.dbf", dbf::TableKind::CDX, fields, {{"A", picture}, {"B", ""}, {"C", "x"}});
  const QString q = makeTable("to.dbf", dbf::TableKind::CDX, fields, {{"Z", ""}});
  // A user's own table of that name in the current folder.
  const QString mine = makeTable("copyall.dbf", dbf::TableKind::CDX, {field("KEEP", 'C', 4)}, {{"mine"}});
  const std::string mineBytes = bytes(mine);
  const QString cwd = QDir::currentPath();
  // The data folder becomes the current folder so that the user's copyall.dbf sits right where a
  // scratch file of that name would go.
  QDir::setCurrent(data.path());

  auto f = open(p);
  f->T1->First();
  // Only the first and last rows are selected, so A and C are copied and B is not.
  f->Grid->SelectedRows().SetCurrentRowSelected(true);
  f->T1->Last();
  f->Grid->SelectedRows().SetCurrentRowSelected(true);
  run(*f, "copyAll");
  // Copying clears the grid's selection.
  EXPECT_EQ(f->Grid->SelectedRows().Count(), 0);
  EXPECT_TRUE(f->controlEnabled("N4"));
  // Pasted into another table opened later in the same run.
  CurrentFileName = q;
  f->OpenFileExecute();
  ASSERT_TRUE(f->T1->FullPath().endsWith("to.dbf"));
  run(*f, "pasteAll");
  EXPECT_EQ(f->T1->RecordCount(), 3);
  f.reset();
  // The current folder is restored before the results are checked.
  QDir::setCurrent(cwd);
  EXPECT_EQ(column(q, 0), (std::vector<std::string>{"Z", "A", "C"}));
  auto t = dbf::Table::open(QFile::encodeName(q).toStdString());
  t->goTo(2);
  EXPECT_EQ(t->getMemo(1), picture) << "picture bytes copied as they are";
  EXPECT_EQ(bytes(mine), mineBytes);
}

TEST_F(TableCommands, PasteIntoNarrowerFieldsStopsAtTheFirstTextThatDoesNotFit) {
  // "abcdefgh" is 8 characters and cannot fit the 4-character NAME of to.dbf, while "ab" can.
  const QString p = makeTable("from.dbf", dbf::TableKind::CDX, {field("NAME", 'C', 10)}, {{"ab"}, {"abcdefgh"}, {"c"}});
  const QString q = makeTable("to.dbf", dbf::TableKind::CDX, {field("NAME", 'C', 4)}, {{"Z"}});
  auto f = open(p);
  f->Grid->SelectedRows().SelectAll();
  run(*f, "copyAll");
  CurrentFileName = q;
  f->OpenFileExecute();
  ASSERT_TRUE(f->T1->FullPath().endsWith("to.dbf"));
  // The recorder has no answer set; the paste must raise exactly one message, the error.
  DialogRecorder rec;
  run(*f, "pasteAll");
  ASSERT_EQ(rec.shown.size(), 1u) << texts(rec).join(" | ").toStdString();
  EXPECT_EQ(rec.shown[0].text, "Ошибка записи значения поля NAME в поле NAME.");
  EXPECT_FALSE(f->T1->ControlsDisabled());
  f.reset();
  // Nothing cut to "abcd"; the row before it is pasted, those after it are not.
  EXPECT_EQ(column(q, 0), (std::vector<std::string>{"Z", "ab"}));
}

TEST_F(TableCommands, CopyOfNothingPastesNothing) {
  const QString p = makeTable("t.dbf", dbf::TableKind::CDX, {field("NAME", 'C', 10)}, {{"A"}, {"B"}});
  auto f = open(p);
  // Nothing is selected, so copyAll copies no rows, and the paste that follows adds none.
  run(*f, "copyAll");
  run(*f, "pasteAll");
  EXPECT_EQ(f->T1->RecordCount(), 2);
  run(*f, "pasteAll");  // the scratch table is gone: nothing happens
  EXPECT_EQ(f->T1->RecordCount(), 2);
}

TEST_F(TableCommands, ACopyOfNothingKeepsTheLastCopyForPasting) {
  const QString p = makeTable("k.dbf", dbf::TableKind::CDX, {field("NAME", 'C', 10)}, {{"A"}, {"B"}});
  auto f = open(p);
  f->T1->First();
  f->Grid->SelectedRows().SetCurrentRowSelected(true);
  run(*f, "copyAll");
  // The second copy has no rows and must not replace the first copy's single row A.
  run(*f, "copyAll");  // nothing selected now
  run(*f, "pasteAll");
  EXPECT_EQ(f->T1->RecordCount(), 3);
  f.reset();
  // A is pasted once, after A and B.
  EXPECT_EQ(column(p, 0), (std::vector<std::string>{"A", "B", "A"}));
}

// ---- Save As ---------------------------------------------------------------------

TEST_F(TableCommands, SaveAsFilteredOverAnExistingTable) {
  const QString p = makeTable("src.dbf", dbf::TableKind::CDX, {field("ID", 'N', 5), field("NAME", 'C', 10)},
                              {{"1", "A"}, {"2", "B"}, {"3", "C"}});
  const QString old = makeTable("old.dbf", dbf::TableKind::CDX, {field("X", 'C', 3), field("NOTE", 'M', 10)}, {{"x", "memo"}});
  {
    auto t = dbf::Table::open(QFile::encodeName(old).toStdString());
    dbf::IndexSet set(*t);
    set.createCdxTag(QFile::encodeName(path("old.cdx")).toStdString(), "X", "X", "", false, false);
  }
  ASSERT_TRUE(QFile::exists(path("old.cdx")));
  ASSERT_TRUE(QFile::exists(path("old.fpt")));
  auto f = open(p);
  // The filter leaves records 2 and 3, so only B and C are saved.
  f->T1->SetFilter("ID >= 2");
  f->T1->SetFiltered(true);
  // The hook also checks that the dialog shown is the one named SaveDialog2.
  orv::SetModalHook([&](QDialog& d) {
    auto* fdlg = qobject_cast<QFileDialog*>(&d);
    if (!fdlg) return int(QDialog::Rejected);
    EXPECT_EQ(fdlg->objectName(), "SaveDialog2");
    fdlg->selectFile(old);
    return int(QDialog::Accepted);
  });
  DialogRecorder rec;
  run(*f, "actSaveAs");
  EXPECT_TRUE(rec.shown.empty()) << texts(rec).join(" | ").toStdString();
  // After saving, the window still shows the filtered source, with 2 records.
  EXPECT_EQ(f->T1->RecordCount(), 2) << "the count follows the filter afterwards";
  EXPECT_EQ(column(old, 1), (std::vector<std::string>{"B", "C"}));
  {
    // Right after the last record the end-of-file mark other programs look for.
    const std::string saved = bytes(old);
    // In a dBASE header, bytes 8-9 hold the header length and bytes 10-11 the record length, both
    // low byte first.
    const size_t header = uint8_t(saved[8]) | (uint8_t(saved[9]) << 8);
    const size_t recLen = uint8_t(saved[10]) | (uint8_t(saved[11]) << 8);
    // Worked example: the 2 saved records, plus the header, plus one end-of-file byte.
    ASSERT_EQ(saved.size(), header + 2 * recLen + 1);
    EXPECT_EQ(saved.back(), '\x1A');
  }
  EXPECT_FALSE(QFile::exists(path("old.cdx"))) << "no index of the old table stays paired with the new one";
  EXPECT_FALSE(QFile::exists(path("old.fpt"))) << "nor its memo file";

  // Onto itself: refused with the engine's reason; nothing changes.
  const std::string before = bytes(p);
  // Saving over the file that is open must be refused and leave the source file untouched.
  orv::SetModalHook([&](QDialog& d) {
    qobject_cast<QFileDialog*>(&d)->selectFile(p);
    return int(QDialog::Accepted);
  });
  DialogRecorder rec2;
  run(*f, "actSaveAs");
  ASSERT_EQ(rec2.shown.size(), 1u);
  EXPECT_EQ(rec2.shown[0].caption, "Ошибка");
  EXPECT_TRUE(rec2.shown[0].text.startsWith("Извините. Не могу создать dbf-файл."));
  EXPECT_EQ(bytes(p), before);
}

// A name the system refuses is refused in Russian words, with its reason.
TEST_F(TableCommands, SaveAsUnderANameTooLongSaysSo) {
  const QString p = makeTable("src.dbf", dbf::TableKind::CDX, {field("NAME", 'C', 10)}, {{"A"}});
  auto f = open(p);
  // At 400 bytes the name is too long for the file system to accept.
  const QString longName = path("") + QString(200, QChar(0x0416)) + ".dbf";  // 200 Ж: 400 bytes
  answerFileDialogWith(longName);
  DialogRecorder rec;
  run(*f, "actSaveAs");
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_TRUE(rec.shown[0].text.startsWith("Извините. Не могу создать dbf-файл. ")) << rec.shown[0].text.toStdString();
  EXPECT_TRUE(rec.shown[0].text.contains("слишком длинное имя файла")) << rec.shown[0].text.toStdString();
  // Nothing else may be left in the folder, hidden files included: no part of the new table, no
  // memo and no index.
  EXPECT_EQ(QDir(data.path()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot),
            QStringList({"src.dbf"}));
}

// ---- DOS<>WIN ---------------------------------------------------------------------

TEST_F(TableCommands, DisplaySwitchChangesNoByte) {
  const QString p = makeTable("cyr.dbf", dbf::TableKind::CDX, {field("NAME", 'C', 10)}, {{"\x8F\xE0\xA8"}, {"B"}});
  auto f = open(p);
  const std::string before = bytes(p);
  // The character type the window picked when it opened the table, restored by the second switch.
  const auto start = f->T1->AdsTableOptions.AdsCharType;
  const QString shown = f->T1->Fields(0)->Text();
  f->T1->Last();
  run(*f, "Trans");
  EXPECT_NE(f->T1->AdsTableOptions.AdsCharType, start);
  // After the switch the cursor is on record 1, even though it was on the last one.
  EXPECT_EQ(f->T1->RecNo(), 1);
  run(*f, "Trans");
  EXPECT_EQ(f->T1->AdsTableOptions.AdsCharType, start);
  EXPECT_EQ(f->T1->Fields(0)->Text(), shown);
  // Switching the display twice leaves the file's bytes as they were.
  EXPECT_EQ(bytes(p), before);
}

// ---- Column sum ---------------------------------------------------------------------

TEST_F(TableCommands, ColumnSum) {
  const QString p = makeTable("sum.dbf", dbf::TableKind::CDX, {field("NAME", 'C', 10), field("AMT", 'N', 20, 2)},
                              {{"one", "1.5"}, {"two", "2.25"}, {"*gone", "100"}});
  auto f = open(p);
  {
    TRegistry reg;
    // The decimal separator in the registry is set to a comma before the sum is taken.
    reg.RootKey = HKEY_CURRENT_USER;
    ASSERT_TRUE(reg.OpenKey("\\Control Panel\\International", true));
    reg.WriteString("sDecimal", ",");
  }
  // Column 2 is AMT; column 1 is NAME.
  f->Grid->SetCol(2);
  // With deleted records hidden, the sum is 1.5 + 2.25 = 3.75, and the deleted 100 is left out.
  f->AdsSet->SetShowDeleted(false);
  {
    DialogRecorder rec;
    run(*f, "aSum");
    ASSERT_EQ(rec.shown.size(), 1u);
    // The decimal point in the message follows the current Qt locale.
    EXPECT_EQ(rec.shown[0].text, "Сумма по полю AMT = 3" + QLocale().decimalPoint() + "75");
  }
  {
    TRegistry reg;
    reg.RootKey = HKEY_CURRENT_USER;
    ASSERT_TRUE(reg.OpenKey("\\Control Panel\\International", false));
    // aSum must leave the registry setting as it found it.
    EXPECT_EQ(reg.ReadString("sDecimal"), ",") << "the user's separator comes back";
  }
  EXPECT_FALSE(f->ledBusy());
  f->Grid->SetCol(1);  // text that is no number
  DialogRecorder rec;
  run(*f, "aSum");
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_TRUE(rec.shown[0].text.startsWith("Ой-ой-ой! \r\nВозможно")) << rec.shown[0].text.toStdString();
  // After the failed sum the cursor is back on record 1 and the busy light is off.
  EXPECT_EQ(f->T1->RecNo(), 1);
  EXPECT_FALSE(f->ledBusy());
}

TEST_F(TableCommands, ColumnSumOfAFieldWithACyrillicName) {
  const QString p = makeTable("sumcyr.dbf", dbf::TableKind::CDX, {field("NAME", 'C', 10), field("AMT", 'N', 20, 2)},
                              {{"one", "1.5"}, {"two", "2.25"}});
  {
    // The second field's name becomes "СУМ" in code page 866, as DOS programs wrote it.
    QFile file(p);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Field descriptors start at byte 32, 32 bytes each, so the second field's 11-byte name starts
    // at byte 64.
    ASSERT_TRUE(file.seek(64));
    ASSERT_EQ(file.write(QByteArray("\x91\x93\x8C\0\0\0\0\0\0\0\0", 11)), 11);
  }
  auto f = open(p);
  f->Grid->SetCol(2);
  DialogRecorder rec;
  run(*f, "aSum");
  ASSERT_EQ(rec.shown.size(), 1u);
  // The expected text uses the name as the window decodes it, whatever characters those are.
  const QString name = f->T1->Fields(1)->FieldName();  // as the table's code page reads it
  EXPECT_EQ(name.size(), 3);
  EXPECT_EQ(rec.shown[0].text, "Сумма по полю " + name + " = 3" + QLocale().decimalPoint() + "75");
}

// ---- Account keying -----------------------------------------------------------------

TEST_F(TableCommands, KeyingUnderAnOrderOnTheKeyedColumnKeysEachRecordOnce) {
  // Keying changes the ninth digit, so each record moves in the order of the
  // account column as it is keyed.
  const QString p = makeTable("acc.dbf", dbf::TableKind::CDX, {field("ACC", 'C', 25)},
                              {{"40702810900000000003"}, {"40702810000000000001"}, {""}, {"1234567890"},
                               {"4070281000000000000255"}, {"40702810500000000002"}});
  auto f = open(p);
  // An index on ACC becomes the current order. Each keyed record then moves within that order, so
  // a walk along the order could meet a record again or pass one by.
  f->T1->AddIndex("ACC", "ACC");
  f->T1->SetIndexName("ACC");
  f->Grid->SetCol(1);
  DialogRecorder rec;
  // The next input dialog answers OK with this BIC.
  rec.answer(mrOk, "049805609");
  run(*f, "aKey");
  // The only dialog is the BIC prompt: the empty value and the short one raise no refusal and stay
  // as they were.
  EXPECT_EQ(rec.shown.size(), 1u) << texts(rec).join(" | ").toStdString();
  EXPECT_TRUE(f->gridVisible());
  EXPECT_FALSE(f->ledBusy());
  f.reset();
  const std::vector<std::string> want = {"40702810200000000003", "40702810600000000001", "", "1234567890",
                                         "4070281090000000000255", "40702810900000000002"};
  EXPECT_EQ(column(p, 0), want);
}

TEST_F(TableCommands, KeyingRefusals) {
  const QString p = makeTable("acc.dbf", dbf::TableKind::CDX, {field("ACC", 'C', 25)},
                              {{"40702810000000000001"}, {"ABC"}, {"40702810000000000002"}});
  auto f = open(p);
  f->Grid->SetCol(1);
  const struct { const char* bic; const char* message; } bad[] = {
      {"04980560", "БИК должен быть не меньше 9-ти знаков!!!"},
      {"04980560X", "В БИКе могут быть только цифры!!!"},
  };
  for (const auto& b : bad) {
    DialogRecorder rec;
    rec.answer(mrOk, b.bic);
    run(*f, "aKey");
    // The first dialog asks for the BIC; the second is the refusal.
    ASSERT_EQ(rec.shown.size(), 2u) << b.bic;
    EXPECT_EQ(rec.shown[1].text, b.message);
  }
  EXPECT_EQ(column(p, 0)[0], "40702810000000000001") << "nothing keyed after a refused BIC";
  DialogRecorder rec;
  rec.answer(mrOk, "049805609");
  run(*f, "aKey");
  ASSERT_EQ(rec.shown.size(), 2u);
  // "ABC" is not an account, so keying stops when it reaches that record.
  EXPECT_EQ(rec.shown[1].text, "Нельзя ключевать не счета!");
  EXPECT_TRUE(f->gridVisible());
  EXPECT_FALSE(f->ledBusy());
  f.reset();
  EXPECT_EQ(column(p, 0), (std::vector<std::string>{"40702810600000000001", "ABC", "40702810000000000002"}))
      << "records before the refused one stay keyed, the rest untouched";
}

TEST_F(TableCommands, KeyingStopsWhenTheProgressWindowIsCancelled) {
  const QString p = makeTable("acc.dbf", dbf::TableKind::CDX, {field("ACC", 'C', 20)},
                              {{"40702810000000000001"}, {"40702810000000000001"}, {"40702810000000000001"}});
  auto f = open(p);
  f->Grid->SetCol(1);
  // The window's own AfterPost handler is kept and still called first.
  const auto showModified = f->T1->AfterPost;
  f->T1->AfterPost = [&](TAdsTable* t) {
    if (showModified) showModified(t);
    // The progress window is cancelled right after the first record is posted.
    if (f->zProgress1->ProgForm()) f->zProgress1->ProgForm()->CancelClick();  // the user gives up after one
  };
  DialogRecorder rec;
  rec.answer(mrOk, "049805609");
  run(*f, "aKey");
  EXPECT_TRUE(f->gridVisible());
  EXPECT_FALSE(f->ledBusy());
  f.reset();
  // Only the first record is keyed; the cancel stops the other two.
  EXPECT_EQ(column(p, 0), (std::vector<std::string>{"40702810600000000001", "40702810000000000001", "40702810000000000001"}));
}

// ---- Code-page conversion -------------------------------------------------------------

class Conversion : public TableCommands {
 protected:
  // Presses "Ок" in the conversion dialog once it shows.
  void pressOk(bool* sawDwin = nullptr) {
    // The hook notes whether the DOS-to-WIN button is checked when the dialog opens. It clicks
    // RbButton3 and returns whatever result the dialog sets for itself.
    orv::SetModalHook([sawDwin](QDialog& d) {
      auto* dlg = qobject_cast<TForm12*>(&d);
      if (!dlg) return int(QDialog::Rejected);
      if (sawDwin) *sawDwin = dlg->Dwin->isChecked();
      dlg->RbButton3->click();
      return dlg->result();
    });
  }
};

TEST_F(Conversion, UnderAFilterAndAnIndexEveryRecordOnce) {
  // "Б", "а", "Я" in 866; the filter leaves out the first two.
  const QString p = makeTable("cp.dbf", dbf::TableKind::CDX, {field("N", 'N', 3), field("NAME", 'C', 4), field("NOTE", 'M', 10)},
                              {{"1", "\x81", "\x81\xA0"}, {"*2", "\xA0", ""}, {"3", "\x9F", "x"}});
  auto f = open(p);
  if (f->T1->AdsTableOptions.AdsCharType != OEM) run(*f, "Trans");  // too little text to tell the page
  ASSERT_EQ(f->T1->AdsTableOptions.AdsCharType, OEM);
  f->T1->AddIndex("NAME", "NAME");
  f->T1->SetIndexName("NAME");
  f->T1->SetFilter("N > 2");
  f->T1->SetFiltered(true);
  // Deleted records are hidden before the conversion, to check that they are shown again
  // afterwards.
  f->AdsSet->SetShowDeleted(false);
  bool dwin = false;
  pressOk(&dwin);
  run(*f, "aPerecod");
  EXPECT_TRUE(dwin) << "a DOS table preselects DOS to WIN";
  EXPECT_EQ(f->T1->AdsTableOptions.AdsCharType, ANSI);
  EXPECT_EQ(f->panelText(3), " WIN-кодировка");
  EXPECT_TRUE(f->gridVisible());
  EXPECT_FALSE(f->ledBusy());
  EXPECT_TRUE(f->AdsSet->ShowDeleted()) << "deleted records are shown after the conversion";
  EXPECT_EQ(f->T1->IndexName(), "NAME") << "the order comes back";
  EXPECT_TRUE(f->T1->Filtered()) << "the filter comes back";
  EXPECT_FALSE(f->T1->ControlsDisabled());
  f.reset();
  // All three records hold converted bytes, including the deleted one and the two outside the
  // filter, each converted exactly once.
  EXPECT_EQ(column(p, 1), (std::vector<std::string>{"\xC1", "\xE0", "\xDF"}));
  EXPECT_EQ(column(p, 2), (std::vector<std::string>{"\xC1\xE0", "", "x"}));
}

TEST_F(Conversion, AFailureLeavesTheTableAsItWas) {
  const QString p = makeTable("cp.dbf", dbf::TableKind::CDX, {field("NAME", 'C', 4)}, {{"\x81"}, {"\xA0"}});
  auto f = open(p);
  if (f->T1->AdsTableOptions.AdsCharType != OEM) run(*f, "Trans");
  const std::string before = bytes(p);
  // Every rename the engine tries throws an engine error with this text, so the conversion fails
  // at its first rename.
  dbf::fileio::setFailureHook([](dbf::fileio::IoOp op) {
    if (op == dbf::fileio::IoOp::Rename) throw dbf::EngineError(dbf::ErrIo, "диск отказал");
  });
  pressOk();
  DialogRecorder rec;
  run(*f, "aPerecod");
  dbf::fileio::setFailureHook({});
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_TRUE(rec.shown[0].text.contains("диск отказал")) << rec.shown[0].text.toStdString();
  EXPECT_EQ(bytes(p), before);
  EXPECT_TRUE(f->T1->Active());
  // After the failure the table is still read as OEM.
  EXPECT_EQ(f->T1->AdsTableOptions.AdsCharType, OEM);
  EXPECT_TRUE(f->gridVisible());
  EXPECT_FALSE(f->ledBusy());
}

// A direction against the page the program reads the table in, or characters
// the way back cannot restore: nothing is written unless the user says Да to a
// question that gives the count and answers Нет to a bare Enter.
TEST_F(Conversion, AConversionThatWouldDestroyTextAsksFirst) {
  // Each text goes into two records: the counts are of both.
  const std::string nii = "\xCD\xC8\xC8";  // "НИИ" in 1251; ═╚╚ read as 866
  const std::string dosBox = "\x80\xCD\xA0";  // "А═а" in 866: the double line has no 1251 form
  struct Case {
    const char* what;
    dbf::CharType page;  // as the table is created and marked
    std::string text;
    bool dosToWin;
    int answer;  // to the question, when one is asked
    const char* asks;  // a part of the question; nullptr: none asked
    std::string after;
  };
  // Each row gives the table's page, the direction chosen, the answer to the question, a part of
  // the question's text, and the text expected afterwards.
  const Case cases[] = {
      {"1251 table, DOS to WIN, Нет", dbf::CharType::ANSI, nii, true, mrNo,
       "Программа читает текст этой таблицы как WIN-кодировку", nii},
      {"1251 table, DOS to WIN, Да", dbf::CharType::ANSI, nii, true, mrYes, "(обратная перекодировка их не вернёт): 6.",
       "=LL"},
      {"866 table, WIN to DOS, Нет", dbf::CharType::OEM, "\x80\xA0", false, mrNo,
       "Программа читает текст этой таблицы как DOS-кодировку", "\x80\xA0"},
      {"866 table with a double line, DOS to WIN, Нет", dbf::CharType::OEM, dosBox, true, mrNo,
       "Знаков, которые будут заменены другими (обратная перекодировка их не вернёт): 2.", dosBox},
      {"866 table with a double line, DOS to WIN, Да", dbf::CharType::OEM, dosBox, true, mrYes, "", "\xC0=\xE0"},
      {"866 letters, DOS to WIN: nothing to ask", dbf::CharType::OEM, "\x80\xA0", true, mrNo, nullptr, "\xC0\xE0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh table in the case's page is made for each case and removed at the end, so cases do
    // not see each other's results.
    const QString p = makeTable("ask.dbf", dbf::TableKind::CDX, {field("NAME", 'C', 4)}, {{c.text}, {c.text}}, c.page);
    auto f = open(p);
    // The window reads the table in the page it was marked with.
    ASSERT_EQ(f->T1->AdsTableOptions.AdsCharType, c.page == dbf::CharType::OEM ? OEM : ANSI);
    orv::SetModalHook([&c](QDialog& d) {
      auto* dlg = qobject_cast<TForm12*>(&d);
      if (!dlg) return int(QDialog::Rejected);
      (c.dosToWin ? dlg->Dwin : dlg->WDos)->setChecked(true);
      dlg->RbButton3->click();
      return dlg->result();
    });
    DialogRecorder rec;
    // The answer given to the question, if one is asked.
    rec.answer(c.answer);
    run(*f, "aPerecod");
    if (c.asks) {
      ASSERT_EQ(rec.shown.size(), 1u);
      EXPECT_TRUE(rec.shown[0].text.contains(QString::fromUtf8(c.asks))) << rec.shown[0].text.toStdString();
      EXPECT_TRUE(rec.shown[0].text.endsWith("Перекодировать всё равно?"));
      // The question offers Yes and No, with No as the default.
      EXPECT_EQ(rec.shown[0].buttons, mbYesNo);
      EXPECT_EQ(rec.shown[0].defaultButton, mbNo);
    } else {
      EXPECT_TRUE(rec.shown.empty());
    }
    EXPECT_TRUE(f->T1->Active());
    EXPECT_TRUE(f->gridVisible());
    EXPECT_FALSE(f->ledBusy());
    EXPECT_FALSE(f->T1->ControlsDisabled());
    f.reset();
    // Both records show the same result: every record is converted, or none is.
    EXPECT_EQ(column(p, 0), (std::vector<std::string>{c.after, c.after}));
    QFile::remove(p);
    QFile::remove(path("ask.cdx"));
  }
}

TEST_F(Conversion, CancelAndEscChangeNothing) {
  const QString p = makeTable("cp.dbf", dbf::TableKind::CDX, {field("NAME", 'C', 4)}, {{"\x81"}});
  auto f = open(p);
  const std::string before = bytes(p);
  orv::SetModalHook([](QDialog& d) {
    auto* dlg = qobject_cast<TForm12*>(&d);
    // One of the two directions must be preselected when the dialog opens.
    EXPECT_TRUE(dlg->WDos->isChecked() || dlg->Dwin->isChecked());
    // RbButton1 closes the dialog without converting anything.
    dlg->RbButton1->click();
    return dlg->result();
  });
  run(*f, "aPerecod");
  EXPECT_EQ(bytes(p), before);
  EXPECT_FALSE(f->T1->ControlsDisabled()) << "the grid follows the table again";
}

}  // namespace

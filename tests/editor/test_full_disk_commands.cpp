// The commands that write a whole table, driven offscreen through their
// menus and dialogs on a disk that fills up: a rewrite (pack, empty, code-page
// conversion, structure change, Save As, a new index) that fails at its
// index write leaves every file as it was and says what failed; a record run
// (constant, numbering, replace) says what failed and how many records it
// changed, with the indexes in step. The window keeps its table either way.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>

#include <functional>
#include <string>
#include <vector>

#include "editor/Modal.h"
#include "editor/Unit1.h"
#include "editor/Unit10.h"
#include "editor/Unit12.h"
#include "editor/Unit17.h"
#include "editor/Unit19.h"
#include "editor/Unit21.h"
#include "editor/Unit5.h"
#include "editor/Unit6.h"
#include "editor/Unit7.h"
#include "editor/Unit8.h"
#include "editor_fixture.h"
#include "engine/fileio.h"
#include "platform/AdsTable.h"
#include "platform/ColumnGrid.h"
#include "platform/DBGridEh.h"
#include "platform/Dialogs.h"
#include "tests/engine/full_disk_table.h"

namespace {

using namespace fulldisk;

using orvtest::Dialogs;

struct Command {
  const char* name;
  const char* action;
  // Queues the answers of the command's dialogs; the folder holds the table.
  std::function<void(Dialogs&, const QString& folder)> dialogs;
  const char* failure;  // what its error message begins with
  // The disk fills at the command's last write, the index it writes last;
  // or (Save As, which ends writing inside its new file) at the first.
  bool atLastWrite = true;
};

void pickField(QComboBox* box, const char* name) {
  box->setCurrentIndex(box->findText(QString::fromLatin1(name)));
  box->setEditText(QString::fromLatin1(name));
}

const std::vector<Command>& rewrites() {
  static const std::vector<Command> all = {
      {"pack", "ePackTable", {}, "Ошибка упаковки БД!!! "},
      {"empty", "actEmpty", {}, "Записи не удалены! "},
      {"code-page conversion", "aPerecod",
       [](Dialogs& s, const QString&) { s.then<TForm12>([](TForm12& d) { d.RbButton3->click(); }); },
       "Перекодировка не выполнена. "},
      {"structure: AMOUNT 10 to 12", "aStrukt",
       [](Dialogs& s, const QString&) {
         s.then<TForm7>([&s](TForm7& d) {
           s.then<TForm10>([](TForm10& e) {
             e.eLen->setValue(12);
             e.bOk->click();
           });
           d.T2->SetRow(2);
           d.actEdit->trigger();
           d.Struct->trigger();
         });
       },
       "Ошибка при изменении полей!\n"},
      {"Save As", "actSaveAs",
       [](Dialogs& s, const QString& folder) {
         s.then<QFileDialog>([folder](QFileDialog& d) {
           d.selectFile(folder + "/copy.dbf");
           d.setResult(QDialog::Accepted);
         });
       },
       "Извините. Не могу создать dbf-файл.", false},
      {"new index", "aIndex",
       [](Dialogs& s, const QString& folder) {
         s.then<TForm5>([&s, folder](TForm5& list) {
           s.then<TForm6>([folder](TForm6& d) {
             d.IndNam->setText(folder + "/t.cdx");
             d.eTag->setText("UNAME");
             d.Exp->setText("UPPER(NAME)");
             d.RbButton5->click();
           });
           list.bNew->click();
         });
       },
       "Индекс не создан! "},
  };
  return all;
}

class FullDiskCommands : public orvtest::EditorTest {
 protected:
  // A copy of the model table (300 records, structural CDX with NAME FOR
  // ACTIVE and AMTD) in a folder of its own.
  QString folder(const char* name) {
    const QString dir = data.filePath(QString::fromLatin1(name));
    fs::remove_all(dir.toStdString());
    fs::create_directories(dir.toStdString());
    buildTable(dir.toStdString(), TableKind::CDX, 300);
    return dir;
  }

  // Runs a command on its own table; returns how many writes it made.
  long writesOf(const Command& c) {
    const QString dir = folder("dry");
    TForm1 f({dir + "/t.dbf"});
    EXPECT_TRUE(f.T1->Active());
    Dialogs scripts;
    if (c.dialogs) c.dialogs(scripts, dir);
    DialogRecorder rec(mrYes);
    long writes = 0;
    runOnFullDisk(f, c.action, 1 << 30, &writes);
    EXPECT_EQ(errors(rec), "") << "the command went through where the disk has room";
    return writes;
  }

  // Runs the window's command (a tool or a menu entry) on a disk that fills
  // after `writesBefore` writes, with no space to set aside; the disk has
  // room again afterwards. `writes` gets the writes the command made.
  static void runOnFullDisk(TForm1& f, const char* action, long writesBefore, long* writes = nullptr) {
    DiskGuard guard;
    fileio::setFullDisk(writesBefore, true);
    QAction* a = f.action(QString::fromLatin1(action));
    if (!a) a = f.menuEntry(QString::fromLatin1(action));
    ASSERT_NE(a, nullptr) << action;
    a->trigger();
    if (writes) *writes = fileio::writesSeen();
  }

  static void expectUsable(TForm1& f) {
    EXPECT_TRUE(f.T1->Active());
    EXPECT_TRUE(f.gridVisible());
    EXPECT_FALSE(f.ledBusy());
    EXPECT_FALSE(f.T1->ControlsDisabled());
    EXPECT_FALSE(f.T1->Exclusive());
  }

  static QString errors(const DialogRecorder& rec) {
    QString out;
    for (const DialogRequest& d : rec.shown)
      if (d.icon == TMsgDlgType::mtError || d.caption == QStringLiteral("Ай-ай-ай") ||
          d.caption == QStringLiteral("Ошибка"))
        out += d.text + "\n";
    return out;
  }
};

}  // namespace

// Each rewrite with the disk filling up at its last write, the index it
// writes last: every file as it was, every tag walking, and a message that
// names the operation, the file and the full disk.
TEST_F(FullDiskCommands, ARewriteThatFailsAtItsIndexWriteLeavesEveryFileAndSaysWhy) {
  for (const Command& c : rewrites()) {
    SCOPED_TRACE(c.name);
    const long writes = writesOf(c);
    ASSERT_GT(writes, 0);
    const QString dir = folder("real");
    const auto before = snapshot(dir.toStdString());
    const auto tags = walkTags(dir.toStdString(), TableKind::CDX);
    ASSERT_EQ(tags.size(), 2u);
    {
      TForm1 f({dir + "/t.dbf"});
      Dialogs scripts;
      if (c.dialogs) c.dialogs(scripts, dir);
      DialogRecorder rec(mrYes);
      runOnFullDisk(f, c.action, c.atLastWrite ? writes - 1 : 0);
      const QString shown = errors(rec);
      EXPECT_TRUE(shown.startsWith(QString::fromUtf8(c.failure))) << shown.toStdString();
      EXPECT_TRUE(shown.contains("нет места на диске")) << shown.toStdString();
      EXPECT_TRUE(shown.contains("«" + dir + "/")) << "the file is named: " << shown.toStdString();
      EXPECT_FALSE(shown.contains("/.")) << "no temporary file is named: " << shown.toStdString();
      EXPECT_FALSE(shown.contains("Возможно")) << "no guess at another cause: " << shown.toStdString();
      expectUsable(f);
      EXPECT_EQ(f.T1->RecordCount(), 300);
    }
    EXPECT_EQ(differences(snapshot(dir.toStdString()), before), "");
    EXPECT_EQ(walkTags(dir.toStdString(), TableKind::CDX), tags);
  }
}

namespace {

struct RecordRun {
  const char* name;
  const char* action;
  std::function<void(Dialogs&)> dialogs;
};

const std::vector<RecordRun>& runs() {
  static const std::vector<RecordRun> all = {
      {"constant into AMOUNT", "actZam",
       [](Dialogs& s) {
         s.then<TForm17>([](TForm17& d) {
           pickField(d.ePole, "AMOUNT");
           d.eMen->setText("123.45");
           d.btnFind->click();
         });
       }},
      {"numbering of AMOUNT", "MenuInc",
       [](Dialogs& s) {
         s.then<TForm21>([](TForm21& d) {
           pickField(d.ePole, "AMOUNT");
           d.eMen->setText("1");
           d.btnFind->click();
         });
       }},
      {"replace in NAME", "Replace",
       [](Dialogs& s) {
         s.then<TForm8>([](TForm8& d) {
           pickField(d.Pole, "NAME");
           d.P1->setEditText(QStringLiteral("ов"));
           d.P2->setEditText(QStringLiteral("овскаяова"));
           d.RbButton3->click();
         });
       }},
  };
  return all;
}

}  // namespace

// Each record run with the disk already full: it stops at the first record
// whose keys need a new index page. The message says the disk is full, which
// file, and how many records were changed; those records carry the new value,
// the others the old one, and every tag walks with them.
TEST_F(FullDiskCommands, ARecordRunStoppedByAFullDiskSaysHowManyRecordsItChanged) {
  for (const RecordRun& c : runs()) {
    SCOPED_TRACE(c.name);
    const QString dir = folder("run");
    const auto records = dump((dir + "/t.dbf").toStdString(), TableKind::CDX);
    const auto tags = walkTags(dir.toStdString(), TableKind::CDX);
    QString shown;
    {
      TForm1 f({dir + "/t.dbf"});
      Dialogs scripts;
      c.dialogs(scripts);
      DialogRecorder rec(mrOk);
      runOnFullDisk(f, c.action, 0);
      if (::testing::Test::HasFatalFailure()) return;
      for (const DialogRequest& d : rec.shown) shown += d.text + "\n";
      expectUsable(f);
    }
    const auto now = dump((dir + "/t.dbf").toStdString(), TableKind::CDX);
    ASSERT_EQ(now.size(), records.size());
    // A prefix of the records changed.
    size_t changed = 0;
    while (changed < now.size() && now[changed] != records[changed]) ++changed;
    for (size_t r = changed; r < now.size(); ++r) EXPECT_EQ(now[r], records[r]) << "record " << r + 1;
    EXPECT_LT(changed, now.size()) << "the disk never stopped the run";
    EXPECT_TRUE(shown.contains("нет места на диске")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("«" + dir + "/t.cdx»")) << shown.toStdString();
    EXPECT_FALSE(shown.contains("несоответствие типов")) << shown.toStdString();
    if (std::string(c.action) == "Replace") {
      EXPECT_TRUE(shown.contains(QStringLiteral("Всего замен произведено - %1").arg(changed))) << shown.toStdString();
    } else {
      EXPECT_TRUE(shown.contains(QStringLiteral("Изменено записей до ошибки: %1.").arg(changed))) << shown.toStdString();
    }
    EXPECT_EQ(walkTags(dir.toStdString(), TableKind::CDX), tags);
  }
}

// A sort whose temporary index meets a full disk says so, not that the
// fields chosen cannot be sorted together; the sort stays off.
TEST_F(FullDiskCommands, ASortOnAFullDiskSaysWhatFailed) {
  const QString dir = folder("sort");
  TForm1 f({dir + "/t.dbf"});
  Dialogs scripts;
  scripts.then<TForm19>([](TForm19& d) {
    d.Polebd->item(0)->setSelected(true);
    d.btnFindClick();
    d.RbButton5Click();
  });
  DialogRecorder rec(mrYes);
  runOnFullDisk(f, "sortAsc", 0);
  const QString shown = errors(rec);
  EXPECT_TRUE(shown.startsWith("Не могу выполнить сортировку: ")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("нет места на диске")) << shown.toStdString();
  EXPECT_FALSE(shown.contains("разных типов")) << shown.toStdString();
  EXPECT_NE(f.toolButton("btnSort")->text(), "Убрать");
  expectUsable(f);
}

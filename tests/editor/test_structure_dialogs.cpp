// The structure and index dialogs driven as a user drives them, on real
// table files: what lands in the file is what the grid showed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QToolButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <functional>

#include "editor/AppFiles.h"
#include "editor_fixture.h"
#include "editor/Modal.h"
#include "editor/RecentFiles.h"
#include "editor/Unit1.h"
#include "editor/Unit10.h"
#include "editor/Unit19.h"
#include "editor/Unit2.h"
#include "editor/Unit5.h"
#include "editor/Unit6.h"
#include "editor/Unit7.h"
#include "engine/fileio.h"
#include "engine/index.h"
#include "engine/table.h"
#include "platform/AdsTable.h"
#include "platform/ColumnGrid.h"
#include "platform/Dialogs.h"
#include "window_keys.h"

namespace {

using orvtest::Dialogs;

// The field editor filled and confirmed.
std::function<int(TForm10&)> typeField(const QString& name, const QString& type, int len, int dec = 0) {
  // The returned script copies its arguments, so it stays valid after the caller's strings are
  // gone. setText alone does not emit textEdited, so the signal is sent by hand to reach any
  // handler that reacts to typing. Returning e.result() after the click passes on the editor's own
  // verdict: accepted if it took the values, 0 if it refused them and stayed open.
  return [=](TForm10& e) {
    e.eName->setText(name);
    emit e.eName->textEdited(name);
    e.eType->setCurrentText(type);
    e.eLen->setValue(len);
    e.eDes->setValue(dec);
    e.bOk->click();
    return e.result();
  };
}

// One field as makeTable creates it: a dBASE field type letter, a width and decimals. The decimals
// default to 0, so character fields need only three values.
struct Col {
  std::string name;
  char type;
  uint32_t len;
  uint8_t dec = 0;
};

class StructureDialogs : public orvtest::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    // ChosenIndexName is cleared before every test, so an index chosen in one test cannot leak
    // into the next.
    ChosenIndexName.clear();
  }

  // A table whose record r holds "<field letter in lower case><r>" in its
  // character fields and r in its numeric ones.
  QString makeTable(const char* file, dbf::TableKind kind, const std::vector<Col>& cols, int records = 3) {
    const QString p = data.filePath(QString::fromUtf8(file));
    dbf::FieldList fields;
    for (const Col& c : cols) {
      dbf::FieldDef f;
      f.name = c.name;
      f.type = c.type;
      f.length = c.len;
      f.decimals = c.dec;
      fields.push_back(f);
    }
    // The table is created empty with the OEM character type and then reopened to fill it. Records
    // are appended only through the opened table.
    dbf::Table::create(p.toStdString(), kind, fields, dbf::CharType::OEM);
    auto t = dbf::Table::open(p.toStdString());
    for (int r = 1; r <= records; ++r) {
      t->appendBlank();
      for (size_t i = 0; i < cols.size(); ++i) {
        if (cols[i].type == 'C') t->setString(i, std::string(1, char(std::tolower(cols[i].name[0]))) + std::to_string(r));
        if (cols[i].type == 'N') t->setString(i, std::to_string(r));
      }
      t->post();
    }
    // The handle is closed before the path is returned, so the editor under test can open the file
    // afterwards, including with exclusive use.
    t->close();
    return p;
  }
  static std::vector<std::string> fieldNames(const QString& p) {
    auto t = dbf::Table::open(p.toStdString());
    std::vector<std::string> out;
    // Only visibleFields are listed, in file order. Comparing this list checks the order the
    // structure dialog wrote, not just which names exist.
    for (size_t i : t->visibleFields()) out.push_back(t->fields()[i].name);
    return out;
  }
  static std::string text(const QString& p, uint32_t recno, const std::string& field) {
    auto t = dbf::Table::open(p.toStdString());
    t->goTo(recno);
    // fieldIndexOrThrow throws when the name is missing, so a dropped field shows up as a test
    // error rather than an empty string.
    return dbf::fieldText(*t, t->fieldIndexOrThrow(field));
  }
  // The raw file is read whole, for byte-for-byte comparisons before and after a dialog that
  // should leave the file alone.
  static std::string bytes(const QString& p) { return dbf::fileio::readFile(p.toStdString()); }

  // Runs the structure command with the script for its dialog.
  void structure(TForm1& f, Dialogs& d, std::function<void(TForm7&)> script) {
    // The script goes to the front of the queue, so the structure dialog takes it even when a test
    // has already queued TForm10 or QFileDialog scripts with then<>. Those queued scripts are then
    // used by the windows the structure dialog itself opens.
    d.scripts.push_front([script](QDialog& dlg) {
      auto* form = qobject_cast<TForm7*>(&dlg);
      EXPECT_NE(form, nullptr);
      // If a different dialog appears, the test records a failure and rejects that dialog, so the
      // command still ends instead of hanging.
      if (!form) return int(QDialog::Rejected);
      script(*form);
      // The script returns the dialog's own result, so it is the form's own buttons, through the
      // script, that decide whether the command sees an accept or a cancel.
      return form->result();
    });
    // Triggering the action runs the modal dialog within this call, so the script has finished and
    // the file is written by the time structure() returns.
    f.action("aStrukt")->trigger();
  }
  static void pick(TForm7& s, int row) { s.T2->SetRow(row); }
  // The next file dialog chooses `file`.
  static void chooseFile(Dialogs& d, const QString& file) {
    d.then<QFileDialog>([file](QFileDialog& fd) {
      fd.selectFile(file);
      return int(QDialog::Accepted);
    });
  }
  static QStringList gridNames(TAdvColumnGrid* g) {
    QStringList out;
    // Row 0 is the header and column 1 holds the names, so the loop starts at row 1.
    for (int r = 1; r < g->RowCount(); ++r) out << g->Cells(1, r);
    return out;
  }
};

// Four 4-character text fields. With makeTable, record r holds "ar", "br", "cr" and "dr", so a
// wrong move shows up in the values as well as in the names.
const std::vector<Col> kAbcd = {{"A", 'C', 4}, {"B", 'C', 4}, {"C", 'C', 4}, {"D", 'C', 4}};

}  // namespace

TEST_F(StructureDialogs, MovesLandInTheFileAsTheGridShowsThem) {
  const QString p = makeTable("t.dbf", dbf::TableKind::NTX, kAbcd);
  TForm1 f({p});
  ASSERT_TRUE(f.T1->Active());
  Dialogs d;
  DialogRecorder msgs;
  structure(f, d, [&](TForm7& s) {
    // The table must be closed while the dialog is open; the test checks it is active again once
    // the dialog closes.
    EXPECT_FALSE(f.T1->Active()) << "the dialog works on the closed table";
    pick(s, 3);
    s.Up->trigger();  // A C B D
    pick(s, 4);
    s.Up->trigger();  // A C D B
    pick(s, 2);
    s.Up->trigger();  // C A D B
    EXPECT_EQ(gridNames(s.T2), (QStringList{"C", "A", "D", "B"}));
    // Column 0 holds the row number. It must still read 4 for the last row after the moves, so the
    // numbers are renumbered and not carried along with the rows.
    EXPECT_EQ(s.T2->Cells(0, 4), "4");
    s.Struct->trigger();
  });
  // Streaming front() is evaluated only when the expectation fails, that is, when there is at
  // least one message.
  EXPECT_TRUE(msgs.shown.empty()) << msgs.shown.front().text.toStdString();
  EXPECT_TRUE(f.T1->Active());
  EXPECT_EQ(fieldNames(p), (std::vector<std::string>{"C", "A", "D", "B"}));
  // A single header byte is compared because HeaderBuffer is kept by the editor across the
  // rewrite. This catches a copy taken from the file before the structure changed.
  EXPECT_EQ(HeaderBuffer[8], uint8_t(bytes(p)[8])) << "the kept header is the new file's";
  // Values follow their field names, not their old positions: C was third and is now first, yet
  // record 2 still reads "c2", and B, now last, still reads "b3" in record 3.
  EXPECT_EQ(text(p, 2, "C"), "c2");
  EXPECT_EQ(text(p, 3, "B"), "b3");
}

TEST_F(StructureDialogs, SequencesOfEditsLandAsTheGridShowsThem) {
  struct Case {
    const char* what;
    std::vector<Col> fields;
    std::function<void(TForm7&, Dialogs&)> edit;
    std::vector<std::string> result;
    std::vector<std::string> row2;  // values of record 2
  };
  const std::vector<Case> cases = {
      {"add X then delete X", kAbcd,
       [](TForm7& s, Dialogs& d) {
         // The editor script is queued before Append, so the TForm10 that Append opens finds it. X
         // is added as row 5, after the four fields, which is why row 5 is selected for the
         // delete.
         d.then<TForm10>(typeField("X", "NUMERIC", 5));
         s.Append->trigger();
         s.T2->SetRow(5);
         s.aDelete->trigger();
       },
       {"A", "B", "C", "D"},
       {"a2", "b2", "c2", "d2"}},
      {"rename A to B then delete B", {{"A", 'C', 4}, {"C", 'C', 4}, {"D", 'C', 4}},
       [](TForm7& s, Dialogs& d) {
         // After the rename, row 1 holds B. Deleting that row must drop the renamed field, so
         // neither A nor B is left and only C and D remain with their values.
         s.T2->SetRow(1);
         d.then<TForm10>(typeField("B", "CHARACTER", 4));
         s.actEdit->trigger();
         s.aDelete->trigger();
       },
       {"C", "D"},
       {"c2", "d2"}},
      {"rename A to B then add A", {{"A", 'C', 4}, {"C", 'C', 4}},
       [](TForm7& s, Dialogs& d) {
         // A is renamed to B and then a new LOGICAL field takes the freed name A. B must keep A's
         // old data ("a2"), and the new A is blank (""), which shows the rename and the add are
         // not merged by name.
         s.T2->SetRow(1);
         d.then<TForm10>(typeField("B", "CHARACTER", 4));
         s.actEdit->trigger();
         d.then<TForm10>(typeField("A", "LOGICAL", 1));
         s.Append->trigger();
       },
       {"B", "C", "A"},
       {"a2", "c2", ""}},
      {"insert after the first, then move a name inside another", {{"NAME", 'C', 4}, {"NAME2", 'C', 4}},
       [](TForm7& s, Dialogs& d) {
         // Inserting after row 1 gives NAME, AM, NAME2. Moving row 3 up twice then gives NAME2,
         // NAME, AM. Both NAME fields start with 'n', so each reads "n2", and the new DATE field
         // AM is blank.
         s.T2->SetRow(1);
         d.then<TForm10>(typeField("AM", "DATE", 8));
         s.Insert->trigger();
         s.T2->SetRow(3);
         s.Up->trigger();
         s.Up->trigger();
       },
       {"NAME2", "NAME", "AM"},
       {"n2", "n2", ""}},
  };
  for (const Case& c : cases) {
    QTemporaryDir dir;
    const QString p = dir.filePath("t.dbf");
    // The table is built under data and copied into a fresh temporary directory. The source is
    // then removed so the next case can create "seq.dbf" again.
    QFile::copy(makeTable("seq.dbf", dbf::TableKind::NTX, c.fields), p);
    QFile::remove(data.filePath("seq.dbf"));
    TForm1 f({p});
    ASSERT_TRUE(f.T1->Active()) << c.what;
    Dialogs d;
    DialogRecorder msgs;
    structure(f, d, [&](TForm7& s) {
      c.edit(s, d);
      s.Struct->trigger();
    });
    for (const DialogRequest& m : msgs.shown) {
      // Messages captioned "Предупреждение" are allowed. Any other message during a case counts as
      // a failure for that case.
      if (m.caption != "Предупреждение") ADD_FAILURE() << c.what << ": " << m.text.toStdString();
    }
    EXPECT_EQ(fieldNames(p), c.result) << c.what;
    // Every kept field keeps its values.
    for (size_t i = 0; i < c.result.size() && i < c.row2.size(); ++i) {
      EXPECT_EQ(text(p, 2, c.result[i]), c.row2[i]) << c.what << " " << c.result[i];
    }
  }
}

TEST_F(StructureDialogs, AFailedApplyIsRetriedAsTheGridStands) {
  const QString p = makeTable("t.dbf", dbf::TableKind::NTX, {{"NAME", 'C', 6}});
  TForm1 f({p});
  Dialogs d;
  DialogRecorder msgs;
  structure(f, d, [&](TForm7& s) {
    // SUMMA is added as 20 digits with 12 decimals. The checks at the end prove that the grid's
    // row survived the failed attempt and was the one applied.
    d.then<TForm10>(typeField("SUMMA", "NUMERIC", 20, 12));
    s.Append->trigger();
    {
      // Another program holds the table: the first apply fails.
      dbf::OpenOptions o;
      o.exclusive = true;
      // The exclusive handle lives only inside this block, so the failing apply happens while it
      // is held and the retry below happens after the block ends.
      auto other = dbf::Table::open(p.toStdString(), o);
      s.Struct->trigger();
      ASSERT_EQ(msgs.shown.size(), 1u);
      EXPECT_EQ(msgs.shown[0].caption, "Ай-ай-ай");
      EXPECT_TRUE(msgs.shown[0].text.startsWith("Ошибка при добавлении полей!"));
      // A result of 0 means the dialog was not closed with a result, so the user can press the
      // button again with the grid as it was.
      EXPECT_TRUE(s.isVisible() || s.result() == 0) << "the dialog stays open";
    }
    s.Struct->trigger();
    // The retry adds no message, so the second apply succeeded with the same pending changes.
    EXPECT_EQ(msgs.shown.size(), 1u);
  });
  auto t = dbf::Table::open(p.toStdString());
  const dbf::FieldDef& fd = t->fields()[t->fieldIndexOrThrow("SUMMA")];
  EXPECT_EQ(fd.length, 20u);
  EXPECT_EQ(fd.decimals, 12u);
}

TEST_F(StructureDialogs, BackupIsTheOriginalOrGoneByTheOption) {
  for (bool keep : {true, false}) {
    QTemporaryDir dir;
    const QString p = dir.filePath("t.dbf");
    QFile::copy(makeTable("b.dbf", dbf::TableKind::NTX, {{"A", 'C', 4}, {"NOTE", 'M', 10}, {"C", 'N', 3}}), p);
    // The memo field makes makeTable write b.dbt next to b.dbf. It is copied under the new base
    // name so the memo file belongs to t.dbf.
    QFile::copy(data.filePath("b.dbt"), dir.filePath("t.dbt"));
    QFile::remove(data.filePath("b.dbf"));
    QFile::remove(data.filePath("b.dbt"));
    // The table and memo bytes are saved before the dialog opens, so each backup can be compared
    // with the original exactly.
    const std::string original = bytes(p), memo = bytes(dir.filePath("t.dbt"));
    TForm1 f({p});
    // The "bak1" menu entry switches whether backups are kept. Both states run in turn, with a
    // fresh directory for each.
    f.menuEntry("bak1")->setChecked(keep);
    Dialogs d;
    DialogRecorder msgs;
    structure(f, d, [&](TForm7& s) {
      s.T2->SetRow(1);
      s.aDelete->trigger();
      d.then<TForm10>(typeField("X", "DATE", 8));
      s.Append->trigger();
      s.Struct->trigger();
    });
    // Deleting row 1 (A) and appending X gives NOTE, C, X. This checks the memo field survives the
    // rewrite alongside the backup behaviour.
    EXPECT_EQ(fieldNames(p), (std::vector<std::string>{"NOTE", "C", "X"}));
    EXPECT_EQ(QFile::exists(p + ".bak"), keep);
    EXPECT_EQ(QFile::exists(dir.filePath("t.dbt.bak")), keep) << "the memo backup this change made";
    if (keep) {
      EXPECT_EQ(bytes(p + ".bak"), original);
      EXPECT_EQ(bytes(dir.filePath("t.dbt.bak")), memo);
    }
  }
}

// Without the backup option the table's own ".bak" goes after the dialog
// whatever it did; a memo backup goes only when this use of the dialog made
// it: "Выход" with nothing changed leaves one that was there before.
TEST_F(StructureDialogs, OnlyTheMemoBackupTheDialogMadeIsRemoved) {
  for (bool change : {false, true}) {
    SCOPED_TRACE(change ? "a field added" : "nothing changed");
    const QString p = makeTable("t.dbf", dbf::TableKind::CDX, {{"A", 'C', 4}, {"NOTE", 'M', 10}});
    const QString memoBackup = data.filePath("t.fpt.bak");
    // Both backup files exist before the dialog opens and contain a marker text. This makes it
    // possible to tell a file left untouched from one the dialog wrote or removed.
    for (const QString& f : {p + ".bak", memoBackup}) {
      QFile out(f);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
      out.write("kept by the user");
    }
    {
      TForm1 f({p});
      f.menuEntry("bak1")->setChecked(false);
      Dialogs d;
      DialogRecorder msgs;
      structure(f, d, [&](TForm7& s) {
        if (change) {
          d.then<TForm10>(typeField("X", "DATE", 8));
          s.Append->trigger();
          s.Struct->trigger();
        } else {
          // Leaving with ExitPr applies nothing, so this run made no memo backup of its own.
          s.ExitPr->trigger();
        }
      });
      for (const DialogRequest& m : msgs.shown) ADD_FAILURE() << m.text.toStdString();
    }
    EXPECT_FALSE(QFile::exists(p + ".bak"));
    // The memo backup must be gone when a field was added and must remain when nothing changed.
    // The table's own .bak is removed in both runs.
    EXPECT_EQ(QFile::exists(memoBackup), !change);
    if (!change) {
      EXPECT_EQ(bytes(memoBackup), "kept by the user");
    }
    // The data directory is emptied between runs because both runs use the same t.dbf, t.fpt and
    // backup names.
    for (const QString& f : QDir(data.path()).entryList(QDir::Files | QDir::Hidden)) QFile::remove(data.filePath(f));
  }
}

TEST_F(StructureDialogs, FieldOfAStructuralTagIsRefusedOrItsTagDropped) {
  const QString p = makeTable("t.dbf", dbf::TableKind::CDX, kAbcd);
  {
    auto t = dbf::Table::open(p.toStdString());
    dbf::IndexSet set(*t);
    // Two tags go into t.cdx: BYB on field B and BYA on A. Deleting B breaks only BYB, so the test
    // can tell a dropped tag from one that is kept.
    set.createCdxTag(data.filePath("t.cdx").toStdString(), "BYB", "B", "", false, false);
    set.createCdxTag(data.filePath("t.cdx").toStdString(), "BYA", "A", "", false, false);
  }
  const std::string before = bytes(p);
  TForm1 f({p});
  ASSERT_TRUE(f.T1->Active());
  Dialogs d;
  {
    // The recorder answers mrNo by default. The answer(mrOk) just before the delete is for the
    // delete confirmation; the later question about the index is the one the comments mark as
    // answered No.
    DialogRecorder msgs(mrNo);
    structure(f, d, [&](TForm7& s) {
      s.T2->SetRow(2);
      msgs.answer(mrOk);  // yes, delete B
      s.aDelete->trigger();
      s.Struct->trigger();  // no, keep the index
    });
    ASSERT_GE(msgs.shown.size(), 2u);
    // The second message is the one about the index, and it must name the affected tag.
    EXPECT_TRUE(msgs.shown[1].text.contains("BYB")) << msgs.shown[1].text.toStdString();
    // Refusing the index question leaves the table byte for byte as it was, even though B had
    // already been deleted in the grid.
    EXPECT_EQ(bytes(p), before);
    EXPECT_TRUE(f.T1->Active());
  }
  {
    DialogRecorder msgs(mrYes);
    structure(f, d, [&](TForm7& s) {
      s.T2->SetRow(2);
      msgs.answer(mrOk);
      s.aDelete->trigger();
      s.Struct->trigger();
    });
  }
  EXPECT_EQ(fieldNames(p), (std::vector<std::string>{"A", "C", "D"}));
  ASSERT_TRUE(f.T1->Active()) << "the table still opens";
  // The index list is refreshed before the lookups. A negative IndexOf means BYB is no longer in
  // the file, while BYA is still there.
  f.T1->IndexDefs().Update();
  EXPECT_LT(f.T1->IndexDefs().IndexOf("BYB"), 0);
  EXPECT_GE(f.T1->IndexDefs().IndexOf("BYA"), 0);
}

// The question names the part of each tag that breaks, and says where an
// index file that cannot stay goes; after Yes no index with keys of the old
// records is left under its own name.
TEST_F(StructureDialogs, TheQuestionNamesTheBrokenPartAndTheStaleFileLeavesItsName) {
  const QString p = makeTable("t.dbf", dbf::TableKind::NTX, kAbcd);
  const QString ntxB = data.filePath("byb.ntx"), ntxA = data.filePath("aforb.ntx");
  {
    auto t = dbf::Table::open(p.toStdString());
    dbf::IndexSet set(*t);
    set.createNtx(ntxB.toStdString(), "B", "", false, false);
    // Both files depend on B: byb.ntx through its key and aforb.ntx only through its FOR
    // condition. The question must name each by the part that breaks.
    set.createNtx(ntxA.toStdString(), "A", "B = 'b1'", false, false);
  }
  const std::string staleB = bytes(ntxB);
  TForm1 f({p});
  ASSERT_TRUE(f.T1->Active());
  // The two files are opened on the table and also listed in OpenedIndexFiles. This checks that
  // both records of open files are emptied after the change.
  f.T1->IndexFiles().Add(ntxB);
  f.T1->IndexFiles().Add(ntxA);
  OpenedIndexFiles = {ntxB, ntxA};
  Dialogs d;
  DialogRecorder msgs(mrYes);
  structure(f, d, [&](TForm7& s) {
    s.T2->SetRow(2);
    msgs.answer(mrOk);  // delete B
    s.aDelete->trigger();
    s.Struct->trigger();
  });
  ASSERT_GE(msgs.shown.size(), 2u);
  const QString question = msgs.shown[1].text;
  EXPECT_TRUE(question.contains("(FOR B = 'b1') - aforb.ntx")) << question.toStdString();
  EXPECT_TRUE(question.contains("(B) - byb.ntx")) << question.toStdString();
  EXPECT_TRUE(question.contains("byb.ntx -> byb.ntx.bak")) << question.toStdString();
  EXPECT_EQ(fieldNames(p), (std::vector<std::string>{"A", "C", "D"}));
  // Neither index file keeps its name after Yes. byb.ntx survives only as byb.ntx.bak, with its
  // exact old bytes, while for aforb.ntx the test only checks that it is gone.
  EXPECT_FALSE(QFile::exists(ntxB));
  EXPECT_FALSE(QFile::exists(ntxA));
  EXPECT_EQ(bytes(ntxB + ".bak"), staleB);
  EXPECT_TRUE(OpenedIndexFiles.isEmpty());
  ASSERT_TRUE(f.T1->Active());
  EXPECT_EQ(f.T1->IndexFiles().Count(), 0);
}

TEST_F(StructureDialogs, VisualFoxProTypesWithoutKeywordKeepTypesAndValues) {
  const QString p = makeTable("v.dbf", dbf::TableKind::VFP,
                              {{"NAME", 'C', 6}, {"QTY", 'I', 4}, {"PRICE", 'Y', 8, 4}, {"STAMP", 'T', 8}}, 0);
  {
    auto t = dbf::Table::open(p.toStdString());
    t->appendBlank();
    t->setString(0, "bolt");
    t->setInt(1, 77);
    t->setDouble(2, 1.5);
    t->setDateTime(3, 2451545, 0);
    t->post();
  }
  TForm1 f({p});
  ASSERT_TRUE(f.T1->Active());
  Dialogs d;
  DialogRecorder msgs;
  structure(f, d, [&](TForm7& s) {
    // Row 2 is QTY. Its type must read INTEGER, taken from its own field descriptor and not from
    // the descriptor of the field before it.
    EXPECT_EQ(s.T2->Cells(2, 2), "INTEGER") << "named by its own type, not the field before";
    s.T2->SetRow(1);
    // Three moves down take NAME from first to last, giving QTY, PRICE, STAMP, NAME. Index 0 is
    // then QTY (77), index 1 PRICE (1.5) and index 3 NAME ("bolt").
    s.Down->trigger();
    s.Down->trigger();
    s.Down->trigger();
    s.Struct->trigger();
  });
  auto t = dbf::Table::open(p.toStdString());
  std::vector<char> types;
  for (size_t i : t->visibleFields()) types.push_back(t->fields()[i].type);
  EXPECT_EQ(types, (std::vector<char>{'I', 'Y', 'T', 'C'}));
  t->goTo(1);
  EXPECT_EQ(t->getInt(0), 77);
  EXPECT_DOUBLE_EQ(t->getDouble(1), 1.5);
  EXPECT_EQ(t->getString(3), "bolt");
}

// A Visual FoxPro VARCHAR and FLOAT are shown by their own names and keep
// their types when only their width is changed in the field editor; a type
// the user does change does change.
TEST_F(StructureDialogs, VarcharAndFloatKeepTheirTypesThroughAWidthChange) {
  const QString p = makeTable("vf.dbf", dbf::TableKind::VFP, {{"NOTE", 'V', 10}, {"RATE", 'F', 10, 2}, {"CODE", 'V', 6}}, 0);
  {
    auto t = dbf::Table::open(p.toStdString());
    t->appendBlank();
    t->setString(0, "abc");
    t->setString(1, "12.50");
    t->setString(2, "xy");
    t->post();
  }
  TForm1 f({p});
  ASSERT_TRUE(f.T1->Active());
  Dialogs d;
  DialogRecorder msgs;
  // The editor as the user leaves it: only the width box changed, or the type.
  auto widen = [](int len, const QString& type = QString()) {
    return [=](TForm10& e) {
      // Only the width is set unless a type is given, so the editor keeps whatever type it showed
      // when it opened.
      if (!type.isEmpty()) e.eType->setCurrentText(type);
      e.eLen->setValue(len);
      e.bOk->click();
      return e.result();
    };
  };
  // The three editor scripts are used in order by the edits of rows 1, 2 and 3. The third one
  // turns CODE into CHARACTER with width 8.
  d.then<TForm10>(widen(20));
  d.then<TForm10>(widen(12));
  d.then<TForm10>(widen(8, QStringLiteral("CHARACTER")));
  structure(f, d, [&](TForm7& s) {
    EXPECT_EQ(s.T2->Cells(2, 1), "VARCHAR");
    EXPECT_EQ(s.T2->Cells(2, 2), "FLOAT");
    for (int row : {1, 2, 3}) {
      pick(s, row);
      s.actEdit->trigger();
    }
    EXPECT_EQ(s.T2->Cells(2, 1), "VARCHAR");
    EXPECT_EQ(s.T2->Cells(2, 2), "FLOAT");
    s.Struct->trigger();
  });
  EXPECT_TRUE(msgs.shown.empty()) << msgs.shown.front().text.toStdString();
  auto t = dbf::Table::open(p.toStdString());
  struct Kept {
    char type;
    uint32_t length;
    std::string value;
  };
  std::vector<Kept> got;
  t->goTo(1);
  // Type, width and text are read for every visible field of record 1, in order, so each entry
  // matches the grid row of the same number.
  for (size_t i : t->visibleFields()) got.push_back({t->fields()[i].type, t->fields()[i].length, dbf::fieldText(*t, i)});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].type, 'V');
  EXPECT_EQ(got[0].length, 20u);
  EXPECT_EQ(got[0].value, "abc") << "a varchar keeps no trailing blanks";
  EXPECT_EQ(got[1].type, 'F');
  EXPECT_EQ(got[1].length, 12u);
  // Only the presence of "12.5" is checked, because the text of a FLOAT field with two decimals
  // may carry trailing digits or padding.
  EXPECT_EQ(got[1].value.find("12.5") != std::string::npos, true) << got[1].value;
  EXPECT_EQ(got[2].type, 'C');
  EXPECT_EQ(got[2].length, 8u);
}

TEST_F(StructureDialogs, CyrillicFieldNameSurvivesAMoveByteForByte) {
  const QString p = makeTable("c.dbf", dbf::TableKind::NTX, {{"A", 'C', 4}, {"Z", 'C', 4}});
  std::string b = bytes(p);
  // With a 32-byte table header and 32-byte field descriptors, the dBASE layout puts the first
  // field's name at offset 32 and the second's at 64. These four bytes overwrite the start of Z's
  // name, and the zero bytes after "Z" stay as they were.
  const std::string cyr = "\x8f\x8e\x8b\x85";  // ПОЛЕ in code page 866
  b.replace(64, cyr.size(), cyr);
  QFile out(p);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(b.data(), qint64(b.size()));
  out.close();
  TForm1 f({p});
  ASSERT_TRUE(f.T1->Active());
  Dialogs d;
  DialogRecorder msgs;
  structure(f, d, [&](TForm7& s) {
    s.T2->SetRow(2);
    s.Up->trigger();
    s.Struct->trigger();
  });
  for (const DialogRequest& m : msgs.shown) ADD_FAILURE() << m.text.toStdString();
  b = bytes(p);
  // After the second field is moved up, its raw name bytes and the following NUL are the first
  // descriptor's name, and the second descriptor starts with 'A'. Record 1 reads "z1" because
  // makeTable filled it under the name Z.
  EXPECT_EQ(b.substr(32, 5), cyr + std::string(1, '\0'));
  EXPECT_EQ(b[64], 'A');
  EXPECT_EQ(text(p, 1, cyr), "z1");
}

TEST_F(StructureDialogs, FieldEditorRefusals) {
  const QString p = makeTable("t.dbf", dbf::TableKind::NTX, {{"NAME", 'C', 6}, {"SUMMA", 'N', 10, 2}});
  struct Case {
    const char* what;
    QString name, type;
    int len, dec;
    // When set, the edit goes to row 1 (NAME) instead of a new row, so a clash with an existing
    // name is checked on a rename too.
    bool change;  // edit row 1 instead of appending
    const char* message;  // part of the refusal
  };
  const std::vector<Case> cases = {
      {"empty name", "", "CHARACTER", 5, 0, false, "не указано имя"},
      {"comma", "A,B", "CHARACTER", 5, 0, false, ""},
      {"semicolon", "A;B", "CHARACTER", 5, 0, false, ""},
      {"parenthesis", "A(B", "CHARACTER", 5, 0, false, ""},
      {"digit first", "1A", "CHARACTER", 5, 0, false, ""},
      {"Cyrillic name", "ИМЯ", "CHARACTER", 5, 0, false, "«ИМЯ»"},
      {"Cyrillic letter inside", "NАМЕ", "CHARACTER", 5, 0, false, "«NАМЕ»"},
      {"existing name", "summa", "CHARACTER", 5, 0, false, "уже существует"},
      {"existing name when changing", "SUMMA", "CHARACTER", 5, 0, true, "уже существует"},
      {"unknown type", "X", "STRING", 5, 0, false, "тип"},
      {"zero length", "X", "CHARACTER", 0, 0, false, "длина"},
      {"too many decimals", "X", "NUMERIC", 5, 4, false, "десятичных"},
  };
  TForm1 f({p});
  for (const Case& c : cases) {
    Dialogs d;
    DialogRecorder msgs;
    structure(f, d, [&](TForm7& s) {
      int rows = s.T2->RowCount();
      // The editor must refuse and stay open (result 0). The script then rejects it, so the
      // command ends the edit as cancelled.
      d.then<TForm10>([&](TForm10& e) {
        e.eName->setText(c.name);
        emit e.eName->textEdited(c.name);
        e.eType->setCurrentText(c.type);
        e.eLen->setValue(c.len);
        e.eDes->setValue(c.dec);
        e.bOk->click();
        EXPECT_EQ(e.result(), 0) << c.what << ": the editor stays open";
        return int(QDialog::Rejected);
      });
      if (c.change) {
        s.T2->SetRow(1);
        s.actEdit->trigger();
        EXPECT_EQ(s.T2->Cells(1, 1), "NAME") << c.what;
      } else {
        s.Append->trigger();
        // After a refused and cancelled Append the row count is back to what it was: the empty row
        // the Append made is removed again.
        EXPECT_EQ(s.T2->RowCount(), rows) << c.what << ": the empty row goes again";
      }
      // No refused entry may reach the pending lists of added or changed fields.
      EXPECT_TRUE(AddedFields.isEmpty() && ChangedFields.isEmpty()) << c.what;
      s.ExitPr->trigger();
    });
    // Each case must show exactly one message, and the text given in the case must be part of it,
    // compared without regard to case.
    ASSERT_EQ(msgs.shown.size(), 1u) << c.what;
    EXPECT_TRUE(msgs.shown[0].text.contains(QString::fromUtf8(c.message), Qt::CaseInsensitive))
        << c.what << ": " << msgs.shown[0].text.toStdString();
  }
  EXPECT_EQ(fieldNames(p), (std::vector<std::string>{"NAME", "SUMMA"}));
}

TEST_F(StructureDialogs, FieldEditorWritesValuesNotDisplayText) {
  const QString p = makeTable("t.dbf", dbf::TableKind::NTX, {{"NAME", 'C', 6}});
  TForm1 f({p});
  Dialogs d;
  DialogRecorder msgs;
  structure(f, d, [&](TForm7& s) {
    d.then<TForm10>([](TForm10& e) {
      e.eName->setText("memo");
      emit e.eName->textEdited("memo");
      e.eType->setCurrentText("NUMERIC");
      e.eLen->setValue(1000);  // shown with a group separator
      e.eDes->setValue(3);
      // Switching the type from NUMERIC to CHARACTER must reset the width to 10 and the decimals
      // to 0 and disable the decimals box. This is why the row shows 10 and 0 and not 1000 and 3.
      e.eType->setCurrentText("CHARACTER");
      EXPECT_FALSE(e.cDes->isEnabled());
      e.bOk->click();
      return e.result();
    });
    s.Append->trigger();
    EXPECT_EQ(s.T2->Cells(1, 2), "MEMO");
    EXPECT_EQ(s.T2->Cells(3, 2), "10") << "CHARACTER brings length 10";
    EXPECT_EQ(s.T2->Cells(4, 2), "0") << "no decimals for text";
    // AddedFields is built as name, type, width and decimals followed by ';'. The name is stored
    // in upper case.
    EXPECT_EQ(AddedFields, "MEMO,CHARACTER,10,0;");
    d.then<TForm10>([](TForm10& e) {
      e.eLen->setValue(1200);
      e.bOk->click();
      return e.result();
    });
    s.T2->SetRow(2);
    s.actEdit->trigger();
    EXPECT_EQ(s.T2->Cells(3, 2), "1200");
    // ChangedFields adds the old name in front: old name, new name, type, width, decimals. The
    // width 1200 is the spin box value, not its display text with a group separator.
    EXPECT_EQ(ChangedFields, "MEMO,MEMO,CHARACTER,1200,0;");
    s.Struct->trigger();
  });
  auto t = dbf::Table::open(p.toStdString());
  EXPECT_EQ(t->fields()[t->fieldIndexOrThrow("MEMO")].length, 1200u);
}

TEST_F(StructureDialogs, ReadOnlyFileAppliesNothing) {
  const QString p = makeTable("t.dbf", dbf::TableKind::NTX, {{"NAME", 'C', 6}, {"B", 'C', 2}});
  // The probe reports the file as not writable only while the main form opens it. It is reset
  // right after, so only the form's opening state makes the dialog read-only.
  orv::SetWriteProbe([](const QString&) { return false; });
  DialogRecorder msgs;
  TForm1 f({p});
  orv::SetWriteProbe({});
  const std::string before = bytes(p);
  Dialogs d;
  structure(f, d, [&](TForm7& s) {
    EXPECT_FALSE(s.bStruct->isEnabled());
    EXPECT_FALSE(s.Panel2->isEnabled());
    EXPECT_TRUE(s.bExport->isEnabled());
    s.T2->SetRow(1);
    // The actions are triggered even though their buttons are disabled. The file must still not
    // change, so the guard cannot depend on the buttons alone.
    s.Down->trigger();
    s.Struct->trigger();
    s.ExitPr->trigger();
  });
  EXPECT_EQ(bytes(p), before);
}

TEST_F(StructureDialogs, ExportWritesOneHtmlFile) {
  const QString p = makeTable("t.dbf", dbf::TableKind::NTX, {{"NAME", 'C', 6}});
  TForm1 f({p});
  Dialogs d;
  // A name typed without an extension gets ".html" added, and a name that already ends in ".html"
  // gets no second one.
  for (const char* typed : {"strukt", "list.html"}) {
    structure(f, d, [&](TForm7& s) {
      d.then<QFileDialog>([&](QFileDialog& fd) {
        EXPECT_EQ(fd.nameFilters().size(), 2);
        fd.selectFile(data.filePath(typed));
        fd.selectNameFilter(fd.nameFilters().first());
        return int(QDialog::Accepted);
      });
      s.aExport->trigger();
      s.ExitPr->trigger();
    });
  }
  structure(f, d, [&](TForm7& s) {
    d.then<QFileDialog>([&](QFileDialog& fd) {
      fd.selectFile(data.filePath("printed"));
      // The last filter is the printer. It must open the print preview and write no file under
      // either name.
      fd.selectNameFilter(fd.nameFilters().last());
      return int(QDialog::Accepted);
    });
    d.then<QPrintPreviewDialog>([](QPrintPreviewDialog& pv) {
      EXPECT_EQ(pv.windowTitle(), "Предварительный просмотр");
      return int(QDialog::Rejected);
    });
    s.aExport->trigger();
    // An empty script queue means the preview script was used, so the preview really opened.
    EXPECT_TRUE(d.scripts.empty()) << "the printer choice shows the preview";
    s.ExitPr->trigger();
  });
  EXPECT_FALSE(QFile::exists(data.filePath("printed")));
  EXPECT_FALSE(QFile::exists(data.filePath("printed.html")));
  EXPECT_TRUE(QFile::exists(data.filePath("strukt.html")));
  EXPECT_TRUE(QFile::exists(data.filePath("list.html")));
  EXPECT_FALSE(QFile::exists(data.filePath("list.html.html")));
  QFile html(data.filePath("strukt.html"));
  ASSERT_TRUE(html.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(html.readAll()).contains("<td>NAME</td><td>CHARACTER</td><td>6</td>"));
}

// ---- Creating a table ----------------------------------------------------

TEST_F(StructureDialogs, CreateMakesOneBlankRecordAndOpensIt) {
  struct Case {
    int kind;  // dbTyp index
    int page;  // Codir index
    TAdsTableType type;
    TAdsCharType chars;
  };
  for (const Case& c : {Case{0, 0, ttAdsNTX, OEM}, Case{1, 1, ttAdsCDX, ANSI}}) {
    QTemporaryDir dir;
    const QString target = dir.filePath("new.dbf");
    TForm1 f;
    Dialogs d;
    DialogRecorder msgs;
    d.then<TForm2>([&](TForm2& dlg) {
      dlg.dbTyp->setCurrentIndex(c.kind);
      dlg.Codir->setCurrentIndex(c.page);
      // Typed through the grid's editors, as a user does.
      auto type = [&](int col, int row, const QString& v) {
        // The grid's model is 0-based and has no header row, so Cells column c, row r is model
        // index (r - 1, c - 1).
        dlg.T2->model()->setData(dlg.T2->model()->index(row - 1, col - 1), v);
      };
      type(1, 1, "NAME");
      type(2, 1, "CHARACTER");
      // Choosing CHARACTER fills in a default width of 10, which is then typed over with 12.
      EXPECT_EQ(dlg.T2->Cells(3, 1), "10");
      type(3, 1, "12");
      dlg.Append->trigger();
      type(1, 2, "NOTE");
      type(2, 2, "MEMO");
      // A MEMO field gets width 10 for the first kind and 4 for the second, with 0 decimals in
      // both.
      EXPECT_EQ(dlg.T2->Cells(3, 2), c.kind == 0 ? "10" : "4");
      EXPECT_EQ(dlg.T2->Cells(4, 2), "0");
      d.then<QFileDialog>([&](QFileDialog& fd) {
        fd.selectFile(target);
        return int(QDialog::Accepted);
      });
      dlg.ChangeStr->trigger();
      return dlg.result();
    });
    f.action("NewFile")->trigger();
    EXPECT_TRUE(msgs.shown.empty());
    ASSERT_TRUE(f.T1->Active());
    EXPECT_TRUE(f.gridVisible());
    EXPECT_EQ(f.T1->TableType(), c.type);
    EXPECT_EQ(f.T1->AdsTableOptions.AdsCharType, c.chars);
    EXPECT_EQ(TableTypeCode, c.kind == 0 ? 1 : 0);
    EXPECT_EQ(f.T1->RecordCount(), 1);
    EXPECT_EQ(f.T1->FieldByName("NAME")->AsString(), "");
    // The header copy kept by the editor must begin as the new file does, so it was taken after
    // creation.
    EXPECT_EQ(HeaderBuffer[0], uint8_t(bytes(target)[0]));
    // Opened again later, with only its blank record to sample, it comes back
    // in the code page it was created with.
    d.then<QFileDialog>([&](QFileDialog& fd) {
      fd.selectFile(target);
      return int(QDialog::Accepted);
    });
    // The file is reopened through the normal open command. With only one blank record to sample,
    // the character type must come back as it was created.
    f.action("OpenFile")->trigger();
    ASSERT_TRUE(f.T1->Active());
    EXPECT_EQ(f.T1->AdsTableOptions.AdsCharType, c.chars);
  }
}

TEST_F(StructureDialogs, CreateRefusalsLeaveTheDialogOpen) {
  QTemporaryDir dir;
  const QString target = dir.filePath("new.dbf");
  QFile existing(target);
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("keep me");
  existing.close();
  TForm1 f;
  Dialogs d;
  DialogRecorder msgs(mrNo);
  d.then<TForm2>([&](TForm2& dlg) {
    auto answerSave = [&] {
      d.then<QFileDialog>([&](QFileDialog& fd) {
        fd.selectFile(target);
        return int(QDialog::Accepted);
      });
    };
    // The IMAGE field has no width yet, so the first attempt is refused for the empty width before
    // any file question.
    dlg.T2->SetCells(1, 1, "PIC");
    dlg.T2->SetCells(2, 1, "IMAGE");
    answerSave();
    dlg.ChangeStr->trigger();
    EXPECT_EQ(msgs.shown.back().caption, "Ай-ай-ай") << "empty length";
    dlg.T2->SetCells(3, 1, "10");
    answerSave();
    // The target exists, so a question is shown and No is given. The next attempt answers Yes, and
    // the engine then refuses the IMAGE field.
    dlg.ChangeStr->trigger();  // the question about the existing file: No
    EXPECT_TRUE(msgs.shown.back().text.contains("уже существует"));
    msgs.answer(mrYes);
    answerSave();
    dlg.ChangeStr->trigger();  // Yes; the engine refuses a picture field in a Clipper table
    EXPECT_TRUE(msgs.shown.back().text.startsWith("Таблица не создана:")) << msgs.shown.back().text.toStdString();
    // After every refusal the dialog still has no result, so the user stays in it.
    EXPECT_EQ(dlg.result(), 0);
    dlg.ExitPr->trigger();
    return dlg.result();
  });
  f.action("NewFile")->trigger();
  EXPECT_FALSE(f.T1->Active());
  QFile kept(target);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  // The old file still holds "keep me" even after Yes, because the failed creation did not replace
  // it.
  EXPECT_EQ(kept.readAll(), "keep me");
}

TEST_F(StructureDialogs, BorrowFillsTheGridAndEscReopensThePreviousTable) {
  const QString p = makeTable("t.dbf", dbf::TableKind::NTX, {{"NAME", 'C', 6}, {"SUM", 'N', 10, 2}, {"D", 'D', 8}});
  TForm1 f({p});
  Dialogs d;
  d.then<TForm2>([&](TForm2& dlg) {
    // While the new-table dialog is open, the current table is closed. The Esc at the end must
    // bring it back.
    EXPECT_FALSE(f.T1->Active());
    d.then<QFileDialog>([&](QFileDialog& fd) {
      fd.selectFile(p);
      return int(QDialog::Accepted);
    });
    dlg.Export->trigger();
    // Borrowing fills one row per source field below the header: three fields give a row count of
    // 4, with width and decimals taken from each field.
    EXPECT_EQ(dlg.T2->RowCount(), 4);
    EXPECT_EQ(dlg.T2->Cells(1, 2), "SUM");
    EXPECT_EQ(dlg.T2->Cells(2, 2), "NUMERIC");
    EXPECT_EQ(dlg.T2->Cells(3, 2), "10");
    EXPECT_EQ(dlg.T2->Cells(4, 2), "2");
    EXPECT_EQ(dlg.T2->Cells(2, 3), "DATE");
    return int(QDialog::Rejected);  // Esc
  });
  f.action("NewFile")->trigger();
  EXPECT_TRUE(f.T1->Active());
  EXPECT_TRUE(f.gridVisible());
}

TEST_F(StructureDialogs, AfterTheNewTableDialogTheWindowShowsTheTableThatIsOpen) {
  // Ctrl+N over an open table: "Выход" leaves no table, and nothing of the
  // old one may stay on show or enabled; a created table is then the open
  // one, by its caption and in the recent list, as after any open.
  const QString old = makeTable("old.dbf", dbf::TableKind::NTX, {{"NAME", 'C', 6}});
  TForm1 f({old});
  f.show();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  ASSERT_TRUE(f.windowTitle().contains("old.dbf"));
  Dialogs d;
  DialogRecorder msgs;
  const QStringList tableCommands = {"btnFind", "btnReplace", "btnFiltr", "btnStruct", "btnIndex",
                                     "btnSort", "btnSumma", "N28", "N41", "N71"};

  d.then<TForm2>([&](TForm2& dlg) {
    dlg.bExit->click();  // "Выход"
    return dlg.result();
  });
  orvtest::key(Qt::Key_N, Qt::ControlModifier);
  EXPECT_FALSE(f.T1->Active());
  EXPECT_FALSE(f.gridVisible());
  EXPECT_FALSE(f.windowTitle().contains("old.dbf")) << f.windowTitle().toStdString();
  // The status panels 1, 3, 5 and 6 must be blank, and every command in tableCommands disabled,
  // while btnNew stays usable.
  for (int panel : {1, 3, 5, 6}) EXPECT_EQ(f.panelText(panel).toStdString(), "") << "panel " << panel;
  for (const QString& c : tableCommands) EXPECT_FALSE(f.controlEnabled(c)) << c.toStdString();
  EXPECT_TRUE(f.controlEnabled("btnNew"));

  QTemporaryDir dir;
  const QString made = dir.filePath("made.dbf");
  d.then<TForm2>([&](TForm2& dlg) {
    dlg.dbTyp->setCurrentIndex(1);  // FoxPro
    dlg.T2->model()->setData(dlg.T2->model()->index(0, 0), "CODE");
    // Only a name and NUMERIC are set. The width is left to the dialog's default for that type,
    // and the test expects no message.
    dlg.T2->model()->setData(dlg.T2->model()->index(0, 1), "NUMERIC");
    chooseFile(d, made);
    dlg.ChangeStr->trigger();
    return dlg.result();
  });
  orvtest::key(Qt::Key_N, Qt::ControlModifier);
  for (const DialogRequest& m : msgs.shown) ADD_FAILURE() << m.text.toStdString();
  ASSERT_TRUE(f.T1->Active());
  EXPECT_EQ(f.T1->FullPath(), made);
  EXPECT_EQ(f.windowTitle(), "Орвента - " + made);
  EXPECT_EQ(f.applicationTitle(), "Орвента - " + made);
  ASSERT_FALSE(f.recent().entries().isEmpty());
  EXPECT_EQ(f.recent().entries().front(), made);
  QStringList lines;
  ASSERT_TRUE(orv::ReadTextLines(orv::MenuCfgPath(), &lines));
  // The last line of the menu configuration file must be the created table, the same as for any
  // opened table.
  EXPECT_EQ(lines.value(lines.size() - 1), made);
  EXPECT_EQ(f.panelText(6), "База FoxPro/dBase (DBF/CDX)");
  for (const QString& c : tableCommands) EXPECT_TRUE(f.controlEnabled(c)) << c.toStdString();
}

TEST_F(StructureDialogs, ABorrowedStructureKeepsItsTypesAndItsKindOrSaysWhatCannotBeKept) {
  // Borrowed with the dialog on "Clipper" each time: the types as the source
  // has them, the kind the source's where the dialog makes it, and a Visual
  // FoxPro table's own types named at once; mended in the grid, they are
  // created.
  const struct {
    const char* file;
    dbf::TableKind kind;
    std::vector<Col> cols;
    QStringList types;
    QString kindShown;
    // Each name listed here must appear in the single message shown after borrowing, and every
    // other field name must not.
    QStringList refused;  // fields said not to be creatable
  } cases[] = {
      {"vfp.dbf", dbf::TableKind::VFP, {{"NAME", 'C', 6}, {"AMT", 'B', 8, 2}, {"QTY", 'I', 4}, {"NOTE", 'M', 4}},
       {"CHARACTER", "DOUBLE", "INTEGER", "MEMO"}, "FoxPro", {"AMT", "QTY"}},
      {"fox.dbf", dbf::TableKind::CDX, {{"NAME", 'C', 6}, {"RATE", 'F', 10, 3}, {"PIC", 'P', 10}},
       {"CHARACTER", "FLOAT", "IMAGE"}, "FoxPro", {}},
      {"clip.dbf", dbf::TableKind::NTX, {{"NAME", 'C', 6}, {"SUM", 'N', 10, 2}, {"D", 'D', 8}},
       {"CHARACTER", "NUMERIC", "DATE"}, "Clipper", {}},
  };
  for (const auto& c : cases) {
    const QString p = makeTable(c.file, c.kind, c.cols, 1);
    QTemporaryDir dir;
    const QString made = dir.filePath("made.dbf");
    TForm1 f;
    Dialogs d;
    DialogRecorder msgs;
    d.then<TForm2>([&](TForm2& dlg) {
      chooseFile(d, p);
      dlg.Export->trigger();
      QStringList types;
      // Column 2 of each row holds the type name the dialog shows for the borrowed field.
      for (int r = 1; r < dlg.T2->RowCount(); ++r) types << dlg.T2->Cells(2, r);
      EXPECT_EQ(types, c.types) << c.file;
      EXPECT_EQ(dlg.dbTyp->currentText(), c.kindShown) << c.file;
      EXPECT_EQ(msgs.shown.size(), c.refused.isEmpty() ? 0u : 1u) << c.file;
      const QString text = msgs.shown.empty() ? QString() : msgs.shown[0].text;
      for (int r = 1; r < dlg.T2->RowCount(); ++r) {
        const QString name = dlg.T2->Cells(1, r);
        const bool refused = c.refused.contains(name);
        // The name is looked for between an opening « and a comma, so a name that is part of a
        // longer one does not count as named.
        EXPECT_EQ(text.contains("«" + name + ","), refused) << name.toStdString() << "\n" << text.toStdString();
        // Refused fields are changed to NUMERIC in the grid so the table can still be created.
        // Their stored type is then expected to be 'N'.
        if (refused) dlg.T2->SetCells(2, r, "NUMERIC");
      }
      chooseFile(d, made);
      dlg.ChangeStr->trigger();
      return dlg.result();
    });
    f.action("NewFile")->trigger();
    EXPECT_EQ(msgs.shown.size(), c.refused.isEmpty() ? 0u : 1u) << c.file;
    ASSERT_TRUE(f.T1->Active()) << c.file;
    // A source of any kind other than NTX, including VFP, is expected to produce a CDX table.
    EXPECT_EQ(f.T1->TableType(), c.kind == dbf::TableKind::NTX ? ttAdsNTX : ttAdsCDX) << c.file;
    auto t = dbf::Table::open(made.toStdString());
    ASSERT_EQ(t->fields().size(), c.cols.size());
    for (size_t i = 0; i < c.cols.size(); ++i) {
      const bool refused = c.refused.contains(QString::fromStdString(c.cols[i].name));
      EXPECT_EQ(t->fields()[i].type, refused ? 'N' : c.cols[i].type) << c.cols[i].name;
      // Decimals are not compared for memo and picture fields.
      if (c.cols[i].type != 'M' && c.cols[i].type != 'P') {
        EXPECT_EQ(t->fields()[i].decimals, c.cols[i].dec) << c.cols[i].name;
      }
    }
  }
}

// ---- Indexes ------------------------------------------------------------------

TEST_F(StructureDialogs, NewNtxThenChooseOrdersTheMainTable) {
  const QString p = makeTable("t.dbf", dbf::TableKind::NTX, {{"NAME", 'C', 6}, {"N", 'N', 3}}, 0);
  {
    auto t = dbf::Table::open(p.toStdString());
    // The records are stored as pear, apple, fig. The NAME index must put apple first, which shows
    // the order really changed.
    for (const char* n : {"pear", "apple", "fig"}) {
      t->appendBlank();
      t->setString(0, n);
      t->post();
    }
  }
  TForm1 f({p});
  Dialogs d;
  DialogRecorder msgs;
  d.then<TForm5>([&](TForm5& x) {
    d.then<TForm6>([&](TForm6& n) {
      EXPECT_EQ(n.tInd->currentText(), "NTX");
      EXPECT_FALSE(n.eTag->isEnabled());
      n.IndNam->setText(data.filePath("byname.ntx"));
      n.Exp->setText("NAME");
      n.RbButton5->click();
      return n.result();
    });
    x.bNew->click();
    // The new file is added as the last grid row. Its file name is shown in upper case in column 1
    // and its tag name in column 2.
    const int row = x.Grid->RowCount() - 1;
    EXPECT_EQ(x.Grid->Cells(1, row), "BYNAME.NTX");
    EXPECT_EQ(x.Grid->Cells(2, row), "BYNAME");
    x.Grid->SetRow(row);
    x.RbButton1->click();
    return x.result();
  });
  f.action("aIndex")->trigger();
  for (const DialogRequest& m : msgs.shown) ADD_FAILURE() << m.text.toStdString();
  EXPECT_EQ(f.T1->IndexName(), "BYNAME");
  f.T1->First();
  EXPECT_EQ(f.T1->FieldByName("NAME")->AsString(), "apple");
  EXPECT_TRUE(QFile::exists(data.filePath("byname.ntx")));
}

// A refused expression is named with the engine's reason after the dialog's
// own words; the dialog stays open and no file is left.
TEST_F(StructureDialogs, AWrongIndexExpressionIsNamedWithItsFault) {
  const QString p = makeTable("t.dbf", dbf::TableKind::NTX, {{"NAME", 'C', 6}, {"N", 'N', 3}}, 0);
  TForm1 f({p});
  struct Case {
    const char* expr;
    const char* reason;
  } cases[] = {{"NAMEX", "нет поля «NAMEX»"}, {"NAME+N", "операция «+» не применима"}, {"UPPER(NAME", "ожидается «)»"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    Dialogs d;
    DialogRecorder msgs;
    bool stayed = false;
    d.then<TForm5>([&](TForm5& x) {
      d.then<TForm6>([&](TForm6& n) {
        n.IndNam->setText(data.filePath("bad.ntx"));
        n.Exp->setText(c.expr);
        n.RbButton5->click();
        // The creation dialog must not have accepted. The script then rejects it, so the index
        // dialog and then the command end.
        stayed = n.result() != QDialog::Accepted;
        return int(QDialog::Rejected);
      });
      x.bNew->click();
      return int(QDialog::Rejected);
    });
    f.action("aIndex")->trigger();
    ASSERT_EQ(msgs.shown.size(), 1u);
    const QString text = msgs.shown[0].text;
    EXPECT_TRUE(text.startsWith("Индекс не создан! Возможно, вы неверно указали один из параметров.\n"
                                "Индексное выражение «" +
                                QString::fromUtf8(c.expr) + "»: "))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8(c.reason))) << text.toStdString();
    EXPECT_TRUE(stayed);
    // A refused expression must not leave a partly written "bad.ntx" behind.
    EXPECT_FALSE(QFile::exists(data.filePath("bad.ntx")));
  }
}

TEST_F(StructureDialogs, AChosenIndexAndASortStayWithTheirTable) {
  // The first table ordered by an index of its own, then by a sort; the new
  // table (other fields) is created and opened without either.
  const QString p = makeTable("t.dbf", dbf::TableKind::NTX, {{"NAME", 'C', 6}, {"N", 'N', 3}}, 0);
  {
    auto t = dbf::Table::open(p.toStdString());
    for (const char* n : {"pear", "apple", "fig"}) {
      t->appendBlank();
      t->setString(0, n);
      t->post();
    }
  }
  const QString other = makeTable("other.dbf", dbf::TableKind::NTX, {{"CITY", 'C', 8}});
  TForm1 f({p});
  Dialogs d;
  DialogRecorder msgs;
  d.then<TForm5>([&](TForm5& x) {
    d.then<TForm6>([&](TForm6& n) {
      n.IndNam->setText(data.filePath("byname.ntx"));
      n.Exp->setText("NAME");
      n.RbButton5->click();
      return n.result();
    });
    x.bNew->click();
    x.Grid->SetRow(x.Grid->RowCount() - 1);
    x.RbButton1->click();
    return x.result();
  });
  f.action("aIndex")->trigger();
  ASSERT_EQ(f.T1->IndexName(), "BYNAME");
  // The next open takes CurrentFileName, so this opens the other table without a file dialog. The
  // index chosen for the first table must not carry over.
  CurrentFileName = other;
  f.action("OpenFile")->trigger();
  for (const DialogRequest& m : msgs.shown) ADD_FAILURE() << m.text.toStdString();
  ASSERT_TRUE(f.T1->Active());
  EXPECT_EQ(f.T1->IndexFiles().Count(), 0);
  EXPECT_TRUE(f.T1->IndexName().isEmpty());

  CurrentFileName = p;
  f.action("OpenFile")->trigger();
  ASSERT_TRUE(f.T1->Active());
  d.then<TForm19>([&](TForm19& s) {
    s.Polebd->item(0)->setSelected(true);
    s.btnFindClick();
    s.RbButton5Click();
    return s.result();
  });
  f.action("sortAsc")->trigger();
  // The sort button's text changes while a sort is in place. After the new table opens, the text
  // must go back to the other label.
  ASSERT_EQ(f.toolButton("btnSort")->text(), "Убрать");
  // A filter on the old table's fields, too: the new table has no NAME.
  f.T1->SetFilter("NAME = 'fig'");
  f.T1->SetFiltered(true);
  QTemporaryDir dir;
  const QString target = dir.filePath("new.dbf");
  d.then<TForm2>([&](TForm2& dlg) {
    dlg.dbTyp->setCurrentIndex(0);  // Clipper, as the sorted table
    dlg.T2->model()->setData(dlg.T2->model()->index(0, 0), "CODE");
    dlg.T2->model()->setData(dlg.T2->model()->index(0, 1), "NUMERIC");
    dlg.T2->model()->setData(dlg.T2->model()->index(0, 2), "4");
    d.then<QFileDialog>([&](QFileDialog& fd) {
      fd.selectFile(target);
      return int(QDialog::Accepted);
    });
    dlg.ChangeStr->trigger();
    return dlg.result();
  });
  f.action("NewFile")->trigger();
  for (const DialogRequest& m : msgs.shown) ADD_FAILURE() << m.text.toStdString();
  ASSERT_TRUE(f.T1->Active());
  EXPECT_EQ(f.T1->FullPath(), target);
  EXPECT_EQ(f.toolButton("btnSort")->text(), "Сортировка");
  EXPECT_TRUE(f.T1->IndexName().isEmpty());
  EXPECT_FALSE(f.T1->Filtered());
  // Nothing may remain in the editor's temporary directory after the new table opens.
  EXPECT_TRUE(QDir(f.tempDir()).entryList(QDir::Files).isEmpty());
}

TEST_F(StructureDialogs, IndexRowsComeFromTheirOwnFileAndCancelRestoresTheOrder) {
  const QString p = makeTable("t.dbf", dbf::TableKind::NTX, {{"A", 'C', 4}, {"B", 'C', 4}});
  {
    auto t = dbf::Table::open(p.toStdString());
    dbf::IndexSet set(*t);
    set.createNtx(data.filePath("bya.ntx").toStdString(), "A", "", false, false);
    set.createNtx(data.filePath("byb.ntx").toStdString(), "B", "", false, true);
  }
  TForm1 f({p});
  Dialogs d;
  DialogRecorder msgs;
  d.then<TForm5>([&](TForm5& x) {
    // Ind lists the two .ntx files. Opening bya.ntx a second time must not add a row, so there are
    // two index rows after row 1.
    EXPECT_EQ(x.Ind->count(), 2);
    x.openIndexFile("byb.ntx");
    x.openIndexFile("bya.ntx");
    x.openIndexFile("bya.ntx");  // already open
    EXPECT_EQ(x.Grid->RowCount(), 4);
    EXPECT_EQ(x.Grid->Cells(2, 2), "BYB");
    EXPECT_EQ(x.Grid->Cells(3, 2), "B");
    EXPECT_EQ(x.Grid->Cells(2, 3), "BYA");
    EXPECT_EQ(x.Grid->Cells(3, 3), "A");
    x.Grid->SetRow(2);
    x.RbButton1->click();
    return x.result();
  });
  f.action("aIndex")->trigger();
  // Exactly one message, with this caption, is expected during this run.
  ASSERT_EQ(msgs.shown.size(), 1u);
  EXPECT_EQ(msgs.shown[0].caption, "Ошибка в заголовке");
  EXPECT_EQ(f.T1->IndexName(), "BYB");
  f.T1->First();
  // byb.ntx was built with the last flag set. Its first record has the largest B, "b3", where
  // ascending order would give "b1".
  EXPECT_EQ(f.T1->FieldByName("B")->AsString(), "b3") << "descending by B";

  d.then<TForm5>([&](TForm5& x) {
    // Clicking the first row clears the order while the dialog is open. Cancel must then bring
    // back BYB.
    x.GridClickCell(1);
    EXPECT_EQ(f.T1->IndexName(), "");
    return int(QDialog::Rejected);
  });
  f.action("aIndex")->trigger();
  EXPECT_EQ(f.T1->IndexName(), "BYB") << "Отмена brings the order back";
  f.T1->First();
  EXPECT_EQ(f.T1->FieldByName("B")->AsString(), "b3");
}

// Index files that may not be written (no write bit: the superuser too is
// held to it) are not written over from the index dialog, whether the table
// itself is read-only or not: a new tag, a new file of the same name and a
// rebuild are refused with a message naming the file, which stays as it was.
TEST_F(StructureDialogs, ReadOnlyIndexFilesAreNotWrittenOver) {
  struct Case {
    const char* what;
    dbf::TableKind kind;
    const char* index;
    bool tableReadOnly;
    bool rebuild;  // "Переиндексировать" rather than "Новый"
  };
  const Case cases[] = {
      {"a tag into the read-only structural CDX of a read-only table", dbf::TableKind::CDX, "t.cdx", true, false},
      {"a new NTX over a read-only one", dbf::TableKind::NTX, "x.ntx", false, false},
      {"a rebuild of a read-only NTX", dbf::TableKind::NTX, "x.ntx", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString p = makeTable("t.dbf", c.kind, {{"NAME", 'C', 6}, {"N", 'N', 3}});
    const QString index = data.filePath(QString::fromLatin1(c.index));
    {
      auto t = dbf::Table::open(p.toStdString());
      dbf::IndexSet set(*t);
      if (c.kind == dbf::TableKind::CDX) set.createCdxTag(index.toStdString(), "BYN", "N", "", false, false);
      else set.createNtx(index.toStdString(), "N", "", false, false);
    }
    // Only read bits are set, so even an account that would ignore file modes is held to them by
    // the write check.
    const QFile::Permissions noWriteBit = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(index, noWriteBit));
    ASSERT_TRUE(QFile::setPermissions(p, c.tableReadOnly ? noWriteBit : QFile::ReadOwner | QFile::WriteOwner));
    const std::string before = bytes(index);
    orv::SetWriteProbe({});  // the files' own modes decide
    {
      DialogRecorder msgs;
      TForm1 f({p});
      ASSERT_TRUE(f.T1->Active());
      Dialogs d;
      d.then<TForm5>([&](TForm5& x) {
        if (c.rebuild) {
          // The rebuild case opens the existing file and rebuilds it at once. The other cases
          // create a tag or a file of the same name through the creation dialog.
          x.openIndexFile(QString::fromLatin1(c.index));
          x.bIndex->click();
          return int(QDialog::Rejected);
        }
        d.then<TForm6>([&](TForm6& n) {
          n.IndNam->setText(index);
          n.eTag->setText("BYNAME");
          n.Exp->setText("NAME");
          n.RbButton5->click();
          EXPECT_NE(n.result(), int(QDialog::Accepted)) << "the dialog stays open";
          return int(QDialog::Rejected);
        });
        x.bNew->click();
        return int(QDialog::Rejected);
      });
      f.action("aIndex")->trigger();
      const QString named = "Нельзя изменить файл «" + index + "»: он только для чтения.";
      bool refused = false;
      // The named message may appear among others, so every shown message is searched for it.
      for (const DialogRequest& m : msgs.shown) refused = refused || m.text.contains(named);
      EXPECT_TRUE(refused) << (msgs.shown.empty() ? std::string("no message") : msgs.shown.back().text.toStdString());
      EXPECT_TRUE(f.T1->Active());
    }
    EXPECT_TRUE(bytes(index) == before) << "the index file changed";
    // The fixture's own probe is restored and write bits are given back, so the files can be
    // removed before the next case.
    orv::SetWriteProbe([this](const QString& f) { return !readOnly.contains(f); });
    for (const QString& f : {p, index}) QFile::setPermissions(f, QFile::ReadOwner | QFile::WriteOwner);
    for (const QString& f : QDir(data.path()).entryList(QDir::Files | QDir::Hidden)) QFile::remove(data.filePath(f));
  }
}

TEST_F(StructureDialogs, NarrowingWarnsWithTheCountBeforeApplying) {
  const QString p = makeTable("t.dbf", dbf::TableKind::NTX, {{"NAME", 'C', 6}, {"N", 'N', 3}});
  const std::string before = bytes(p);
  TForm1 f({p});
  Dialogs d;
  for (int answer : {int(mrNo), int(mrYes)}) {
    DialogRecorder msgs(answer);
    structure(f, d, [&](TForm7& s) {
      s.T2->SetRow(1);
      // Narrowing NAME from 6 to 1 character cuts all three values "n1", "n2" and "n3". That is
      // why the warning must give the count 3.
      d.then<TForm10>(typeField("NAME", "CHARACTER", 1));
      s.actEdit->trigger();
      s.Struct->trigger();
      // After No the dialog stays open, so it is closed with ExitPr and the file must be
      // unchanged. After Yes record 2 reads "n".
      if (answer == mrNo) s.ExitPr->trigger();
    });
    ASSERT_EQ(msgs.shown.size(), 1u);
    EXPECT_TRUE(msgs.shown[0].text.contains("обрезано значений: 3")) << msgs.shown[0].text.toStdString();
    if (answer == mrNo) {
      EXPECT_EQ(bytes(p), before);
    }
  }
  EXPECT_EQ(text(p, 2, "NAME"), "n");
}

TEST_F(StructureDialogs, CompoundFilesListTheirOwnTagsAndTheChoiceStays) {
  const QString p = makeTable("t.dbf", dbf::TableKind::CDX, kAbcd);
  {
    auto t = dbf::Table::open(p.toStdString());
    dbf::IndexSet set(*t);
    set.createCdxTag(data.filePath("t.cdx").toStdString(), "BYA", "A", "", false, false);
    // BYB goes into a second, separate compound file. The grid must list only the tags of the file
    // it opens.
    set.createCdxTag(data.filePath("other.cdx").toStdString(), "BYB", "B", "", false, true);
  }
  TForm1 f({p});
  Dialogs d;
  DialogRecorder msgs;
  d.then<TForm5>([&](TForm5& x) {
    EXPECT_EQ(x.Ind->count(), 2);
    x.openIndexFile("other.cdx");
    EXPECT_EQ(x.Grid->RowCount(), 3) << "only the file's own tag";
    EXPECT_EQ(x.Grid->Cells(1, 2), "other.cdx");
    EXPECT_EQ(x.Grid->Cells(2, 2), "BYB");
    x.openIndexFile("t.cdx");
    EXPECT_EQ(x.Grid->RowCount(), 4);
    EXPECT_EQ(x.Grid->Cells(2, 3), "BYA");
    x.Grid->SetRow(2);
    x.RbButton1->click();
    return x.result();
  });
  f.action("aIndex")->trigger();
  for (const DialogRequest& m : msgs.shown) ADD_FAILURE() << m.text.toStdString();
  EXPECT_EQ(f.T1->IndexName(), "BYB");
  f.T1->First();
  EXPECT_EQ(f.T1->FieldByName("B")->AsString(), "b3");

  // A new tag goes into the file named in the creation dialog.
  d.then<TForm5>([&](TForm5& x) {
    d.then<TForm6>([&](TForm6& n) {
      EXPECT_EQ(n.tInd->currentText(), "CDX");
      EXPECT_TRUE(n.eTag->isEnabled());
      // The creation dialog offers the structural t.cdx by default. The test sends the new tag to
      // other.cdx instead.
      EXPECT_EQ(n.IndNam->text(), data.filePath("t.cdx"));
      n.IndNam->setText(data.filePath("other.cdx"));
      n.eTag->setText("byc");
      n.Exp->setText("C");
      n.cUnic->setChecked(true);
      n.RbButton5->click();
      return n.result();
    });
    x.bNew->click();
    EXPECT_EQ(x.Grid->Cells(2, x.Grid->RowCount() - 1), "BYC");
    return int(QDialog::Rejected);
  });
  f.action("aIndex")->trigger();
  auto t = dbf::Table::open(p.toStdString());
  dbf::IndexSet set(*t);
  dbf::IndexFile& other = set.open(data.filePath("other.cdx").toStdString());
  EXPECT_EQ(other.tagCount(), 2u);
  ASSERT_NE(other.findTag("BYC"), nullptr);
  // The tag name typed as "byc" is stored upper case, and the checked unique box is kept in the
  // tag's info.
  EXPECT_TRUE(other.findTag("BYC")->info().unique);
}

TEST_F(StructureDialogs, CreationGridRowKeys) {
  TForm1 f;
  Dialogs d;
  DialogRecorder msgs(mrYes);
  d.then<TForm2>([&](TForm2& dlg) {
    dlg.show();
    dlg.T2->SetCells(1, 1, "A");
    // Down on the last row asks to add a field. With the recorder answering Yes, the row count
    // goes to 3, the cursor moves to row 2, and the new row's decimals read 0.
    QTest::keyClick(dlg.T2, Qt::Key_Down);  // the last row: a new field is offered
    EXPECT_EQ(msgs.shown.size(), 1u);
    EXPECT_EQ(msgs.shown.back().text, "Добавить новое поле?");
    EXPECT_EQ(dlg.T2->RowCount(), 3);
    EXPECT_EQ(dlg.T2->Row(), 2);
    EXPECT_EQ(dlg.T2->Cells(4, 2), "0");
    dlg.T2->SetCells(1, 2, "B");
    QTest::keyClick(dlg.T2, Qt::Key_Up);  // moves up: nothing offered
    EXPECT_EQ(msgs.shown.size(), 1u);
    // The Down action on row 1 swaps A and B, and the row numbers in column 0 are rewritten. Down
    // on the last row and Up on the first do nothing, so two Ups leave A, B.
    dlg.Down->trigger();  // row 1 down
    EXPECT_EQ(dlg.T2->Cells(1, 1), "B");
    EXPECT_EQ(dlg.T2->Cells(0, 2), "2");
    dlg.Down->trigger();  // the last row: nothing
    dlg.Up->trigger();
    dlg.Up->trigger();    // the first row: nothing
    EXPECT_EQ(dlg.T2->Cells(1, 1), "A");
    EXPECT_EQ(dlg.T2->Cells(1, 2), "B");
    // With row 1 current, Insert puts a blank row below it and selects it, so B moves to row 3 and
    // its number becomes 3.
    dlg.Insert->trigger();
    EXPECT_EQ(dlg.T2->RowCount(), 4);
    EXPECT_EQ(dlg.T2->Row(), 2);
    EXPECT_EQ(dlg.T2->Cells(1, 3), "B");
    EXPECT_EQ(dlg.T2->Cells(0, 3), "3");
    return int(QDialog::Rejected);
  });
  f.action("NewFile")->trigger();
}

TEST_F(StructureDialogs, ANewRowTakesTheNextNameAndARefusedKeyIsSaid) {
  // Typed as a user types: name, Tab, type, Tab, length, Tab, decimals; a
  // new row by Down on the last row (answered Да) after Enter or with the
  // decimals still being typed, or by "Добавить"; then the next name.
  using orvtest::key;
  using orvtest::type;
  TForm1 f;
  Dialogs d;
  DialogRecorder msgs(mrYes);
  d.then<TForm2>([&](TForm2& dlg) {
    dlg.show();
    dlg.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dlg));
    dlg.T2->setFocus();
    auto fillRow = [&](const QString& name) {
      type(name);
      key(Qt::Key_Tab);
      type("C");  // CHARACTER
      key(Qt::Key_Tab);
      type("5");
      key(Qt::Key_Tab);
      type("0");
    };
    fillRow("AB");
    key(Qt::Key_Return);
    key(Qt::Key_Down);
    fillRow("CD");
    key(Qt::Key_Down);
    fillRow("EF");
    dlg.Append->trigger();  // "Добавить"
    fillRow("GH");
    key(Qt::Key_Tab);
    // Only the two Downs on the last row ask the question. "Добавить" adds a row without asking,
    // and the final Tab adds nothing.
    EXPECT_EQ(msgs.shown.size(), 2u);
    for (const DialogRequest& m : msgs.shown) EXPECT_EQ(m.text, "Добавить новое поле?");
    EXPECT_EQ(dlg.T2->RowCount(), 5);
    for (int r = 1; r < dlg.T2->RowCount(); ++r) {
      QStringList row;
      for (int c = 1; c <= 4; ++c) row << dlg.T2->Cells(c, r);
      // Row r expects two letters of "ABCDEFGH" from position 2·(r−1). For example, row 3 gives
      // mid(4, 2) = "EF".
      const QString name = QString("ABCDEFGH").mid(2 * (r - 1), 2);
      EXPECT_EQ(row, QStringList({name, "CHARACTER", "5", "0"})) << "row " << r;
    }

    // A letter among the decimals' digits: refused, and said beside the cell.
    dlg.T2->SetCurrentCell(4, 1);
    type("x");
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_TRUE(QToolTip::text().contains("только цифры")) << QToolTip::text().toStdString();
    // Escape drops the cell editor, so the cell keeps its old "0" after the refused letter.
    key(Qt::Key_Escape);  // the cell's editor
    EXPECT_EQ(dlg.T2->Cells(4, 1), "0");
    // The eleventh letter of a name.
    QToolTip::hideText();
    dlg.T2->SetCurrentCell(1, 2);
    // Ten characters are accepted, and the eleventh brings the tooltip about the length limit.
    type("ABCDEFGHIJK");
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_TRUE(QToolTip::text().contains("не больше 10 знаков")) << QToolTip::text().toStdString();
    key(Qt::Key_Escape);
    return int(QDialog::Rejected);
  });
  f.action("NewFile")->trigger();
}

// The main window: start-up, enabled-state groups, Esc, opening tables from
// the command line, the dialog and the recent list, and closing.
#include <gtest/gtest.h>

#include "fixture_guard.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTreeView>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <QToolButton>

#include "components/QStrings.h"
#include "dbf_builder.h"
#include "editor_fixture.h"
#include "editor/AppFiles.h"
#include "editor/Modal.h"
#include "editor/Unit1.h"
#include "editor/Unit18.h"
#include "editor/Unit25.h"
#include "platform/AdsTable.h"
#include "platform/DBGridEh.h"
#include "platform/Dialogs.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "components/mxStatusBar.h"

namespace {

// Each test builds its forms on top of orvtest::EditorTest, whose data folder, readOnly list and
// table helpers the tests use. These helpers add fixture copies, ini writes, reading the recent
// area of the File menu and scripted answers to the Open dialog.
class MainWindow : public orvtest::EditorTest {
 protected:
  // Copies a file from the fixtures folder into the test's data folder under the given name and
  // returns the path of the copy.
  QString fixtureCopy(const char* rel, const char* name) {
    const QString p = data.filePath(QString::fromUtf8(name));
    QFile::copy(QStringLiteral(ORV_FIXTURES_DIR "/") + QString::fromUtf8(rel), p);
    return p;
  }
  // Opens the program's ini file at its usual path and writes one value, so a form built
  // afterwards starts with that setting.
  void writeIni(const QString& section, const QString& key, const QString& value) {
    TIniFile ini(orv::IniFilePath());
    ini.WriteString(section, key, value);
  }
  // Captions of the recent entries, top first.
  static QStringList recentMenu(TForm1& f) {
    QStringList out;
    bool in = false;
    // The recent entries lie in the File menu between the actions named N23 and N24. Both markers
    // are skipped, and nothing after N24 is read.
    for (QAction* a : f.N10->actions()) {
      if (a->objectName() == "N23") { in = true; continue; }
      if (a->objectName() == "N24") break;
      if (in) out << a->text();
    }
    return out;
  }
  // Answers every Open dialog with the given file.
  void answerOpenWith(const QString& path, int* shown = nullptr) {
    // The hook stands in for every modal dialog. It counts each one shown, rejects any that is not
    // a file dialog, and treats an empty path as Cancel; otherwise it selects the file and
    // accepts. It stays installed until it is replaced or cleared with an empty hook.
    orv::SetModalHook([path, shown](QDialog& d) {
      if (shown) ++*shown;
      auto* fd = qobject_cast<QFileDialog*>(&d);
      if (!fd || path.isEmpty()) return int(QDialog::Rejected);
      fd->selectFile(path);
      return int(QDialog::Accepted);
    });
  }
};

// Controls enabled while no table is open. They are checked after start, after a cancelled Open
// and after a failed one.
const char* const kFormInitOn[] = {"N38", "N39", "N72", "btnNew", "btnOpen", "ToolButton18", "Sp2",
                                   "N47", "N37", "N7", "bak1", "N15", "N84", "btnExit"};
// Controls disabled while no table is open. Opening a writable table enables all of them; N2 is
// the only one that test leaves unchecked.
const char* const kFormInitOff[] = {"N41", "N43", "N44", "N28", "N22", "N50", "N51", "N29", "DOSWIN1",
                                    "N3", "N4", "N58", "MenuInc", "N59", "N61", "N62", "N64", "N65",
                                    "N66", "N67", "N71", "N8", "DBF2", "N78", "N2", "ToolButton4",
                                    "ToolButton5", "btnFind", "btnReplace", "btnFiltr", "btnIndex",
                                    "btnStruct", "btnHeader", "ToolButton14", "btnFilZn", "btnSort",
                                    "btnSumma", "btnKey", "btnExport", "btnImport"};
// Controls that a read-only table keeps disabled and that reopening a writable table enables
// again.
const char* const kReadOnlyOff[] = {"N44", "N51", "N3", "N4", "N58", "MenuInc", "N59", "N64",
                                    "N71", "N8", "N72", "btnReplace", "btnImport"};

}  // namespace

// With no argument the form finishes start-up and shows no grid and no panel texts.
TEST_F(MainWindow, StartWithoutArgument) {
  TForm1 f;
  EXPECT_TRUE(StartupDone);
  for (const char* n : kFormInitOn) EXPECT_TRUE(f.controlEnabled(n)) << n;
  for (const char* n : kFormInitOff) EXPECT_FALSE(f.controlEnabled(n)) << n;
  EXPECT_FALSE(f.gridVisible());
  EXPECT_EQ(f.panelText(1), "");
  EXPECT_EQ(f.panelText(2), "");
  EXPECT_EQ(f.windowTitle(), " Орвента");
  // Actions stay enabled: their shortcuts work in every state.
  EXPECT_TRUE(f.action("aIndex")->isEnabled());
  EXPECT_EQ(f.action("aIndex")->shortcut(), QKeySequence("F2"));
  EXPECT_FALSE(f.toolButtonShown("btnKey"));
  EXPECT_TRUE(f.toolButtonShown("btnOpen"));
  // The registry is read as the program leaves it after start: a non-empty Version and the
  // program's folder as Directory under the machine-wide key.
  TRegistry reg;
  reg.RootKey = HKEY_LOCAL_MACHINE;
  ASSERT_TRUE(reg.OpenKey("Software\\Korvinel\\Орвента", false));
  EXPECT_FALSE(reg.ReadString("Version").isEmpty());
  EXPECT_EQ(reg.ReadString("Directory"), ExeDir);
}

TEST_F(MainWindow, CommandCaptionsAndButtonCaptions) {
  TForm1 f;
  // The entry shows its command's shortcut after a tab; the shortcut itself is the action's only.
  EXPECT_EQ(f.menuEntry("N28")->text(), "Сохранить как ...\tCtrl+F2");
  EXPECT_TRUE(f.menuEntry("N28")->shortcut().isEmpty());
  EXPECT_EQ(f.menuEntry("N9")->text(), "\"Раскраска\" таблицы");
  EXPECT_EQ(f.action("Raskras")->text(), "Настройки \"раскраски\"");
  EXPECT_EQ(f.toolButton("btnFiltr")->text(), "Фильтр");
  EXPECT_EQ(f.toolButton("btnFilZn")->text(), "Фильтр по знач.");
  EXPECT_EQ(f.toolButton("btnSort")->text(), "Сортировка");
  EXPECT_EQ(f.toolButton("ToolButton14")->text(), "Заголовок");
  EXPECT_EQ(f.toolButton("btnHeader")->text(), "Столбцы");
  EXPECT_EQ(f.toolButton("btnOpen")->toolTip(), "Открыть dbf-файл с диска");
  EXPECT_EQ(f.toolButton("btnExit")->toolTip(), "Выход из программы");
  EXPECT_EQ(f.action("actSaveAs")->shortcut(), QKeySequence("Ctrl+F2"));
  EXPECT_EQ(f.action("copyAll")->shortcut(), QKeySequence("Ctrl+Alt+C"));
  // File menu: 9 fixed entries before the recent area.
  EXPECT_EQ(RecentInsertIndex, 9);
}

// Settings read at start: bank 5 shows the btnKey button, Paint_Checked 0 leaves N9 unticked, and
// the recent list file is shown whole.
TEST_F(MainWindow, StartUpSettings) {
  writeIni("OPTION", "bank", "5");
  writeIni("OPTIONS", "LastOpenFile", "10");
  writeIni("WINDOW", "Paint_Checked", "0");
  QStringList lines;
  // The file holds the oldest entry first, so t20, written last, heads the menu and t1 ends it.
  // All twenty show although LastOpenFile says 10.
  for (int i = 1; i <= 20; ++i) lines << QString("/data/t%1.dbf").arg(i);
  ASSERT_TRUE(orv::WriteTextLines(orv::MenuCfgPath(), lines));
  TForm1 f;
  EXPECT_TRUE(f.toolButtonShown("btnKey"));
  EXPECT_FALSE(f.menuEntry("N9")->isChecked());
  const QStringList menu = recentMenu(f);
  ASSERT_EQ(menu.size(), 20);
  EXPECT_EQ(menu.first(), "/data/t20.dbf");
  EXPECT_EQ(menu.last(), "/data/t1.dbf");
}

// A table named on the command line opens without any dialog. Its three records, code page, header
// date and kind fill panels 1, 3, 5 and 6.
TEST_F(MainWindow, OpenFromCommandLine) {
  const QString p = plainTable("clients.dbf");
  DialogRecorder rec;
  TForm1 f({p});
  EXPECT_TRUE(rec.shown.empty());
  ASSERT_TRUE(f.T1->Active());
  EXPECT_TRUE(f.gridVisible());
  EXPECT_EQ(f.windowTitle(), "Орвента - " + p);
  EXPECT_EQ(f.applicationTitle(), "Орвента - " + p);
  EXPECT_EQ(f.panelText(1), " Запись 1 из 3");
  EXPECT_EQ(f.panelText(3), " WIN-кодировка");
  EXPECT_EQ(f.panelText(5), " Дата последней модификации - 09.03.2024г.");
  EXPECT_EQ(f.panelText(6), "База FoxPro/dBase (DBF/CDX)");
  EXPECT_EQ(recentMenu(f), QStringList({p}));
  // A command-line open does not set CurrentFileName.
  EXPECT_TRUE(CurrentFileName.isEmpty());
  for (const char* n : kFormInitOff) {
    if (QString(n) != "N29" && QString(n) != "N2") {
      EXPECT_TRUE(f.controlEnabled(n)) << n;
    }
  }
  EXPECT_TRUE(f.controlEnabled("N29"));
  EXPECT_FALSE(f.gridReadOnly());
  // Closing writes the recent list to the menu file, here just the one path.
  f.close();
  QStringList lines;
  ASSERT_TRUE(orv::ReadTextLines(orv::MenuCfgPath(), &lines));
  EXPECT_EQ(lines, QStringList({p}));
}

TEST_F(MainWindow, QuotedAndRelativeCommandLineArguments) {
  const QString p = plainTable("q.dbf");
  {
    // Quotes around the argument are stripped before the open.
    TForm1 f({"\"" + p + "\""});
    EXPECT_TRUE(f.T1->Active());
    EXPECT_EQ(f.windowTitle(), "Орвента - " + p);
  }
  const QString old = QDir::currentPath();
  // A relative name is resolved against the current folder, and both the title and the recent list
  // carry the absolute path.
  ASSERT_TRUE(QDir::setCurrent(data.path()));
  {
    TForm1 f({"q.dbf"});
    EXPECT_TRUE(f.T1->Active());
    EXPECT_EQ(f.windowTitle(), "Орвента - " + QFileInfo(p).absoluteFilePath());
    EXPECT_EQ(recentMenu(f).first(), QFileInfo(p).absoluteFilePath());
  }
  // The current folder is restored before the next form, so that form resolves its argument
  // without it.
  QDir::setCurrent(old);
  {
    // A doubled separator inside the path is read as one.
    TForm1 f({data.path() + "//q.dbf"});
    EXPECT_TRUE(f.T1->Active());
    EXPECT_EQ(f.windowTitle(), "Орвента - " + p);
  }
}

TEST_F(MainWindow, StoredBackupOptionAppliesOnlyAfterTheCommandLineFile) {
  const QString p = plainTable("cmd.dbf");
  {
    TForm1 f;
    f.show();
    // Triggering the entry toggles the backup tick on, and closing the form stores it.
    f.menuEntry("bak1")->trigger();
    ASSERT_TRUE(f.menuEntry("bak1")->isChecked());
    f.close();
  }
  // The stored tick comes back but applies only after the command-line file has opened. So that
  // open makes no .bak, while the later open through the Open command does.
  TForm1 f({p});
  f.show();
  EXPECT_TRUE(f.T1->Active());
  EXPECT_FALSE(QFileInfo::exists(p + ".bak"));
  EXPECT_TRUE(f.menuEntry("bak1")->isChecked());
  answerOpenWith(p);
  f.action("OpenFile")->trigger();
  EXPECT_TRUE(QFileInfo::exists(p + ".bak"));
}

TEST_F(MainWindow, CodePageChoiceOfFixtures) {
  ORV_NEED_FIXTURES();
  const QString dos = fixtureCopy("peer/ntx_test.dbf", "ntx_test.dbf");
  // The .dbt file goes beside the table under the same base name.
  QFile::copy(QStringLiteral(ORV_FIXTURES_DIR "/peer/ntx_test.dbt"), data.filePath("ntx_test.dbt"));
  const QString win = fixtureCopy("realworld/cp1251.dbf", "cp1251.dbf");
  TForm1 f({dos});
  ASSERT_TRUE(f.T1->Active());
  // The Clipper fixture opens as OEM with the DOS panel, and the 1251 fixture as ANSI. Panel 6
  // names each table's kind.
  EXPECT_EQ(f.T1->AdsTableOptions.AdsCharType, OEM);
  EXPECT_EQ(f.panelText(3), " DOS-кодировка");
  EXPECT_EQ(f.panelText(6), "База Clipper (DBF/NTX/IDX)");
  answerOpenWith(win);
  f.action("OpenFile")->trigger();
  ASSERT_TRUE(f.T1->Active());
  EXPECT_EQ(f.T1->AdsTableOptions.AdsCharType, ANSI);
  EXPECT_EQ(f.panelText(3), " WIN-кодировка");
  EXPECT_EQ(f.panelText(6), "База Visual FoxPro (DBF/CDX)");
}

// Tables whose data area tells nothing about its text (too short, all Latin,
// cut by an early zero byte) open in the code page their header's mark names.
TEST_F(MainWindow, CodePageFromTheMarkWhenTheSampleTellsNothing) {
  const std::string dosName = "\x8F\xA5\xE2\xE0";  // "Петр" in 866
  struct Case {
    const char* name;
    unsigned char version;
    std::vector<testdbf::Field> fields;
    std::vector<std::string> records;
    int extraHeader;
    unsigned char mark;
    TAdsCharType expected;
  };
  // Four zero bytes fill the four-byte integer field that comes first in each of these records.
  const std::string zeros(4, '\0');
  // In each case the table is built and then header byte 29, the code-page mark, is overwritten.
  // The expected type follows the mark because none of these data areas decides. Marks 0x65 and
  // 0x26 both carry the 866 description in the header rows, and a zero mark with nothing to sample
  // falls back to ANSI.
  const std::vector<Case> cases = {
      // Two records: one sample only, the blank deletion flag.
      {"two866.dbf", 0x03, {{"NAME", 'C', 10}}, {dosName, dosName}, 0, 0x65, OEM},
      {"two26.dbf", 0x03, {{"NAME", 'C', 10}}, {dosName, dosName}, 0, 0x26, OEM},
      {"empty866.dbf", 0x03, {{"NAME", 'C', 10}}, {}, 0, 0x65, OEM},
      {"empty1251.dbf", 0x03, {{"NAME", 'C', 10}}, {}, 0, 0xC9, ANSI},
      {"emptyNoMark.dbf", 0x03, {{"NAME", 'C', 10}}, {}, 0, 0x00, ANSI},
      // Visual FoxPro with an integer first: its zero bytes end the sample.
      {"vfp866.dbf", 0x30, {{"ID", 'I', 4}, {"NAME", 'C', 40}},
       std::vector<std::string>(6, zeros + dosName), 263, 0x65, OEM},
      // Plain Latin text over many records: nothing to judge by either.
      {"latin866.dbf", 0x03, {{"NAME", 'C', 30}}, std::vector<std::string>(40, "Smith and sons"), 0, 0x65, OEM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testdbf::Layout s;
    s.version = c.version;
    s.fields = c.fields;
    s.records = c.records;
    // 263 extra header bytes make room for the area Visual FoxPro headers carry after the field
    // descriptors.
    s.extraHeader = c.extraHeader;
    QByteArray b = testdbf::build(s);
    b[29] = char(c.mark);
    const QString p = tableFile(c.name, b);
    TForm1 f({p});
    ASSERT_TRUE(f.T1->Active());
    EXPECT_EQ(f.T1->AdsTableOptions.AdsCharType, c.expected);
    // The Cyrillic names read back as they were written.
    if (!c.records.empty() && c.records[0].find(dosName) != std::string::npos) {
      EXPECT_EQ(f.T1->FieldByName(QStringLiteral("NAME"))->Text().trimmed(), QStringLiteral("Петр"));
    }
  }
}

// A sample with Cyrillic bytes still decides against the mark: a table that
// says 1251 but holds 866 text opens as DOS.
TEST_F(MainWindow, ASampleThatTellsOutweighsTheMark) {
  testdbf::Layout s;
  s.fields = {{"NAME", 'C', 40}};  // 41-byte records: the samples fall across the names
  for (int i = 0; i < 60; ++i) {
    std::string name;
    while (name.size() < 40) name += "\x8F\xA5\xE2\xE0\xAE\xA2\x88\xA2\xA0\xAD";  // "ПетровИван" in 866
    s.records.push_back(name.substr(0, 40));
  }
  QByteArray b = testdbf::build(s);
  // Header byte 29 gets the mark the descriptions name as 1251, yet the sixty records of 866 text
  // still open as OEM.
  b[29] = char(0xC9);
  TForm1 f({tableFile("says1251.dbf", b)});
  ASSERT_TRUE(f.T1->Active());
  EXPECT_EQ(f.T1->AdsTableOptions.AdsCharType, OEM);
}

// Spread over 41-byte records, the samples of these three 866 names hold one
// letter, ц (0xE6), which is ж in 1251: it tells nothing, and the 866 mark does.
TEST_F(MainWindow, ASampleThatReadsAlikeInBothPagesLeavesItToTheMark) {
  testdbf::Layout s;
  s.fields = {{"NAME", 'C', 40}};
  for (const char* name : {"Бухгалтерия", "Склад готовой продукции", "Отдел кадров"})
    s.records.push_back(QStringToBytes(QString::fromUtf8(name), QCodePage::Dos866));
  QByteArray b = testdbf::build(s);
  b[29] = char(0x65);
  TForm1 f({tableFile("names866.dbf", b)});
  ASSERT_TRUE(f.T1->Active());
  EXPECT_EQ(f.T1->AdsTableOptions.AdsCharType, OEM);
  EXPECT_EQ(f.panelText(3), " DOS-кодировка");
  EXPECT_EQ(f.T1->FieldByName(QStringLiteral("NAME"))->Text().trimmed(), QStringLiteral("Бухгалтерия"));
}

// A row typed into the grid of a small table marked 866 (too small for the
// sample to tell) is stored in 866, as the mark promises other programs.
TEST_F(MainWindow, TextTypedIntoASmallDosTableIsStoredIn866) {
  // Two short Latin records give no sample to judge by, so the 866 mark decides how typed Cyrillic
  // text is stored.
  testdbf::Layout s;
  s.fields = {{"NAME", 'C', 20}};
  s.records = {"Ivanov", "Petrov"};
  QByteArray b = testdbf::build(s);
  b[29] = char(0x65);
  const QString p = tableFile("new866.dbf", b);
  DialogRecorder rec;
  TForm1 f({p});
  ASSERT_TRUE(f.T1->Active());
  f.show();
  QApplication::setActiveWindow(&f);
  f.Grid->setFocus();
  // Each key goes as a press and a release to whatever widget has focus at that moment, so after
  // Insert the letters reach the cell editor. processEvents lets the grid act before the next key.
  auto type = [](Qt::Key k, const QString& text = QString()) {
    QWidget* w = QApplication::focusWidget();
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
    QApplication::processEvents();
  };
  type(Qt::Key_Insert);
  ASSERT_EQ(f.T1->State(), dsInsert);
  // Key_unknown carries no key meaning; the text of each letter is what gets typed.
  for (const QChar c : QStringLiteral("Проверка")) type(Qt::Key_unknown, QString(c));
  type(Qt::Key_Return);
  EXPECT_EQ(f.T1->State(), dsBrowse);
  EXPECT_TRUE(rec.shown.empty());
  // The table is closed first so that the file read below holds the posted record.
  f.T1->Close();
  QFile file(p);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray all = file.readAll();
  // Header offset 4 is the low byte of the little-endian record count: the two built records plus
  // the typed one make 3.
  ASSERT_EQ(uint8_t(all[4]), 3);
  // The third record's NAME starts after 32 header bytes, one 32-byte field descriptor, the 0x0D
  // terminator, two 21-byte records (flag plus 20 characters) and the third record's own flag.
  // That is 32+32+1+42+1 = 108, and the eight bytes there must be the word in 866.
  EXPECT_EQ(all.mid(32 + 32 + 1 + 2 * 21 + 1, 8), QByteArray("\x8F\xE0\xAE\xA2\xA5\xE0\xAA\xA0"));
}

TEST_F(MainWindow, MissingFileOrFolderOnCommandLineIsNotRetried) {
  const QString folder = data.filePath("folder.dbf");
  ASSERT_TRUE(QDir().mkdir(folder));
  const std::pair<QString, QString> cases[] = {{data.filePath("none.dbf"), "нет такого файла"},
                                               {folder, "это папка, а не файл"}};
  for (const auto& [path, reason] : cases) {
    // Nor may it be written: a file that cannot be read is said so once,
    // without the read-only notice first.
    readOnly << path;
    DialogRecorder rec;
    TForm1 f({path});
    // Exactly one message appears, its text naming the reason, and the table stays closed.
    ASSERT_EQ(rec.shown.size(), 1u) << reason.toStdString();
    EXPECT_EQ(rec.shown[0].text.toStdString(), ("Не могу открыть файл " + path + ": " + reason + ".").toStdString());
    EXPECT_EQ(rec.shown[0].caption, "Неизвестная ошибка");
    EXPECT_FALSE(f.T1->Active());
    EXPECT_TRUE(CurrentFileName.isEmpty());
    // After the failure the Open command shows its dialog once instead of reopening the failed
    // path.
    int dialogs = 0;
    answerOpenWith(QString(), &dialogs);
    f.action("OpenFile")->trigger();
    EXPECT_EQ(dialogs, 1);
    // The hook is cleared so the next case starts with no scripted answers.
    orv::SetModalHook({});
  }
}

// A cancelled Open dialog leaves the table it closed closed: the panels and
// the commands must not go on showing it.
TEST_F(MainWindow, CancelledOpenLeavesTheNoTableState) {
  const QString p = plainTable("t.dbf");
  TForm1 f({p});
  ASSERT_TRUE(f.T1->Active());
  ASSERT_FALSE(f.panelText(3).isEmpty());
  answerOpenWith(QString());
  f.action("OpenFile")->trigger();
  EXPECT_FALSE(f.T1->Active());
  EXPECT_FALSE(f.gridVisible());
  // Panels 1, 2, 3, 5 and 6 are all emptied; panel 4 is not checked here.
  for (int panel : {1, 2, 3, 5, 6}) EXPECT_EQ(f.panelText(panel), QString()) << panel;
  for (const char* n : kFormInitOff) EXPECT_FALSE(f.controlEnabled(n)) << n;
  for (const char* n : kFormInitOn) EXPECT_TRUE(f.controlEnabled(n)) << n;
}

TEST_F(MainWindow, ShortFileIsRefusedAndNotRetried) {
  const QString p = data.filePath("short.dbf");
  // Ten bytes cannot hold the 32-byte header, so the header reader refuses the file under its own
  // caption.
  testdbf::write(p, QByteArray(10, '\x03'));
  DialogRecorder rec;
  TForm1 f({p});
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_EQ(rec.shown[0].caption, "Ошибка в заголовке");
  EXPECT_FALSE(f.T1->Active());
  int dialogs = 0;
  answerOpenWith(QString(), &dialogs);
  f.action("OpenFile")->trigger();
  EXPECT_EQ(dialogs, 1);
}

TEST_F(MainWindow, DuplicateNamesRefuseTheOpen) {
  testdbf::Layout s;
  s.fields = {{"ID"}, {"NAME"}, {"ID"}};
  const QString p = table("dup.dbf", s);
  // Marking the file read-only produces two messages, so their order can be checked.
  readOnly << p;
  DialogRecorder rec;
  TForm1 f({p});
  ASSERT_EQ(rec.shown.size(), 2u);
  // The read-only notice comes first, the refusal after it.
  EXPECT_EQ(rec.shown[0].caption, "Файл только для чтения");
  EXPECT_EQ(rec.shown[1].caption, "Ошибка структуры");
  EXPECT_TRUE(rec.shown[1].text.contains("именами - ID !!! "));
  EXPECT_FALSE(f.T1->Active());
  // A refused table is not added to the recent list.
  EXPECT_TRUE(recentMenu(f).isEmpty());
}

TEST_F(MainWindow, ReadOnlyFileGivesTheReadOnlyGroup) {
  const QString ro = plainTable("ro.dbf");
  const QString rw = plainTable("rw.dbf");
  readOnly << ro;
  DialogRecorder rec;
  // The writable table opens first from the command line, then the read-only one through the Open
  // command. The switch between the two groups is seen in both directions.
  TForm1 f({rw});
  answerOpenWith(ro);
  f.action("OpenFile")->trigger();
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_EQ(rec.shown[0].text,
            "Этот файл имеет атрибут \"только для чтения\"! Операции редактирования будут недоступны!");
  ASSERT_TRUE(f.T1->Active());
  EXPECT_TRUE(ReadOnlyFile);
  EXPECT_TRUE(f.gridReadOnly());
  for (const char* n : kReadOnlyOff) EXPECT_FALSE(f.controlEnabled(n)) << n;
  // Searching, filtering and New stay enabled for a read-only table.
  for (const char* n : {"N41", "N43", "N50", "N65", "btnFind", "btnNew"}) EXPECT_TRUE(f.controlEnabled(n)) << n;

  answerOpenWith(rw);
  f.action("OpenFile")->trigger();
  EXPECT_FALSE(ReadOnlyFile);
  EXPECT_FALSE(f.gridReadOnly());
  for (const char* n : kReadOnlyOff) EXPECT_TRUE(f.controlEnabled(n)) << n;
}

TEST_F(MainWindow, UnknownVersionAsksForTheKind) {
  testdbf::Layout s;
  s.version = 0x02;
  s.fields = {{"NAME"}};
  s.records = {"A"};
  const QString p = table("k.dbf", s);
  int preselected = -1;
  // The hook records which kind TForm25 preselects, closes it with its close box and returns
  // Rejected. The close still takes that selection, so item 1 leads to NTX.
  orv::SetModalHook([&](QDialog& d) {
    auto* k = qobject_cast<TForm25*>(&d);
    if (!k) return int(QDialog::Rejected);
    preselected = k->itemIndex();
    k->show();
    k->close();  // the window's close box takes the selection as well
    return int(QDialog::Rejected);
  });
  TForm1 f({p});
  EXPECT_EQ(preselected, 1);
  EXPECT_EQ(TableTypeCode, 1);
  EXPECT_EQ(f.T1->TableType(), ttAdsNTX);

  // In the second pass item 0 is chosen and RbButton5 clicked, which yields CDX when the file is
  // reopened.
  orv::SetModalHook([&](QDialog& d) {
    auto* k = qobject_cast<TForm25*>(&d);
    if (!k) return int(QDialog::Rejected);
    k->setItemIndex(0);
    k->RbButton5->click();
    return int(QDialog::Accepted);
  });
  f.filetomenu(p);
  // The recent entry reopens the file, and the kind question is shown again, this time answered
  // with item 0.
  f.openRecent(p);
  EXPECT_EQ(TableTypeCode, 0);
  EXPECT_EQ(f.T1->TableType(), ttAdsCDX);
}

TEST_F(MainWindow, DbaseIITableIsRefusedByItsKindWithoutAskingIt) {
  // dBase II layout: count at 1, date at 3, record length at 6, 16-byte
  // descriptors from 8 ended by 0x0D, 521 header bytes.
  QByteArray b(521, '\0');
  b[0] = 0x02;
  b[1] = 1;
  b[6] = 11;
  b.replace(8, 4, "NAME");
  b[8 + 11] = 'C';
  b[8 + 12] = 10;
  b[24] = 0x0D;
  // One record: a blank deletion flag and ten characters, matching the record length of 11 set at
  // offset 6.
  b += " Ivanov    ";
  // The 0x1A byte ends the data area.
  b += '\x1A';
  const QString p = tableFile("d2.dbf", b);
  int kindAsked = 0;
  // Message boxes are answered with OK.
  DialogRecorder rec(mrOk);
  // Only kind questions are counted, to show that the kind dialog is never reached for this
  // version.
  orv::SetModalHook([&](QDialog& d) {
    if (qobject_cast<TForm25*>(&d)) ++kindAsked;
    return int(QDialog::Rejected);
  });
  TForm1 f({p});
  EXPECT_EQ(kindAsked, 0);
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_TRUE(rec.shown[0].text.contains("dBase II (версия 0x02) не поддерживаются")) << rec.shown[0].text.toStdString();
  EXPECT_FALSE(f.T1->Active());
  QFile back(p);
  ASSERT_TRUE(back.open(QIODevice::ReadOnly));
  // The refused file is left byte for byte as it was written.
  EXPECT_EQ(back.readAll(), b);
}

TEST_F(MainWindow, Version8BQuestion) {
  testdbf::Layout s;
  s.version = 0x8B;
  s.fields = {{"NAME"}};
  s.records = {"A"};
  const QString p = table("q.dbf", s);
  {
    // Answered No, the question comes once under its caption and no table opens.
    DialogRecorder rec(mrNo);
    TForm1 f({p});
    ASSERT_EQ(rec.shown.size(), 1u);
    EXPECT_EQ(rec.shown[0].caption, "Небольшая проблемка");
    EXPECT_FALSE(f.T1->Active());
  }
  {
    // Answered Yes, the table opens.
    DialogRecorder rec(mrYes);
    TForm1 f({p});
    ASSERT_TRUE(f.T1->Active());
    EXPECT_EQ(f.T1->TableType(), ttAdsNTX);  // the kind before the open
    EXPECT_EQ(f.panelText(6), "База Visual FoxPro (DBF/CDX)");
  }
}

TEST_F(MainWindow, EscRules) {
  {
    TForm1 f;
    f.show();
    // With no table, Esc closes the window at once.
    f.FormKeyDown(Qt::Key_Escape);  // no table: closes
    EXPECT_FALSE(f.isVisible());
  }
  const QString p = plainTable("e.dbf");
  {
    TForm1 f({p});
    f.show();
    // With a table open, Esc closes only when the Escape1 tick is on and no record is in edit.
    f.FormKeyDown(Qt::Key_Escape);  // browse, "Выход по Escape" off
    EXPECT_TRUE(f.isVisible());
    f.menuEntry("Escape1")->trigger();
    EXPECT_EQ(f.toolButton("btnExit")->toolTip(), "Выход из программы (Esc)");
    f.T1->Edit();
    f.FormKeyDown(Qt::Key_Escape);  // a record in edit: stays
    EXPECT_TRUE(f.isVisible());
    f.T1->Cancel();
    f.FormKeyDown(Qt::Key_Escape);
    EXPECT_FALSE(f.isVisible());
  }
}

TEST_F(MainWindow, CloseCommandKeepsCaptionAndEntries) {
  const QString p = plainTable("c.dbf");
  TForm1 f({p});
  f.action("CloseAll")->trigger();
  EXPECT_FALSE(f.T1->Active());
  EXPECT_FALSE(f.gridVisible());
  // The Close command closes the table and hides the grid but keeps the file in the title. N41
  // stays enabled and N4 is disabled.
  EXPECT_EQ(f.windowTitle(), "Орвента - " + p);
  EXPECT_TRUE(f.controlEnabled("N41"));
  EXPECT_FALSE(f.controlEnabled("N4"));
}

TEST_F(MainWindow, FailedOpenAfterATableLeavesTheNoTableState) {
  const QString good = plainTable("good.dbf");
  const QString shortFile = data.filePath("short.dbf");  // refused by the header reader
  testdbf::write(shortFile, QByteArray(10, '\x03'));
  testdbf::Layout s;  // refused by the engine
  s.fields = {{"NAME"}};
  s.records = {"A"};
  // The header-size field claims 4000 bytes, more than this small file holds.
  s.headerSizeOverride = 4000;
  const QString engineRefused = table("bad.dbf", s);
  // Two ways to fail are each tried through the Open command and through a recent entry: a header
  // too short for the reader, and a header size the engine rejects. Every time, a good table is
  // open before the attempt.
  const struct {
    const char* how;
    QString file;
  } cases[] = {
      {"Open command", shortFile}, {"Open command", engineRefused},
      {"recent entry", shortFile}, {"recent entry", engineRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.how) + " " + c.file.toStdString());
    DialogRecorder rec;
    TForm1 f({good});
    ASSERT_TRUE(f.T1->Active());
    ASSERT_FALSE(f.panelText(6).isEmpty());
    // The failing file is put in the recent area and its entry is triggered by matching caption.
    if (std::string(c.how) == "recent entry") {
      f.filetomenu(c.file);
      for (QAction* e : f.N10->actions())
        if (e->text() == c.file) e->trigger();
    } else {
      // The Open command is triggered with CurrentFileName naming the file and no dialog answer
      // installed.
      CurrentFileName = c.file;
      f.action("OpenFile")->trigger();
    }
    // Exactly one message appears, and the form must be back in the no-table state: both groups,
    // empty panels, and a title without the good table's path.
    EXPECT_EQ(rec.shown.size(), 1u);
    EXPECT_FALSE(f.T1->Active());
    for (const char* n : kFormInitOn) EXPECT_TRUE(f.controlEnabled(n)) << n;
    for (const char* n : kFormInitOff) EXPECT_FALSE(f.controlEnabled(n)) << n;
    for (int panel : {1, 2, 3, 5, 6}) EXPECT_EQ(f.panelText(panel), "") << panel;
    EXPECT_FALSE(f.windowTitle().contains(good));
    // and the good table opens again
    CurrentFileName = good;
    // The good table must still open after the failure, with its record count back in panel 1.
    f.action("OpenFile")->trigger();
    EXPECT_TRUE(f.T1->Active());
    EXPECT_EQ(f.panelText(1), " Запись 1 из 3");
  }
}

TEST_F(MainWindow, StatusPanelsShowTheirLongestTextsWholeOnA1366PixelScreen) {
  TForm1 f;
  int total = 0;
  // Every panel's width is summed for the screen check below and tested against the longest text
  // it can show, measured in its own font.
  for (int i = 0; i < f.Stat->Panels()->Count(); ++i) {
    TmxStatusPanel* p = f.Stat->Panels()->Items(i);
    total += p->Width();
    const QString longest = f.panelLongestText(i);
    if (longest.isEmpty()) continue;
    // The text is drawn from one pixel inside the bevel on each side.
    EXPECT_GE(p->Width(), QFontMetrics(f.panelFont(i)).horizontalAdvance(longest) + 6)
        << i << " " << longest.toStdString();
  }
  // The filtered count uses the largest 32-bit unsigned value, so the panel fits any count.
  EXPECT_EQ(f.panelLongestText(2), " Отфильтровано записей - 4294967295");  // the count is shown whole
  // Borders and the size grip of the bar, and the window frame, take the rest.
  EXPECT_LE(total + 60, 1366);
}

TEST_F(MainWindow, F10AndAltLettersOpenTheMenus) {
  TForm1 f({plainTable("m.dbf")});
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  f.Grid->setFocus();
  // F10 in the grid pops up the File menu N10.
  QTest::keyClick(f.Grid, Qt::Key_F10);
  EXPECT_EQ(QApplication::activePopupWidget(), f.N10);
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  const struct {
    int key;
    const char* menu;
  } letters[] = {{0x0424, "N10"}, {0x041F, "N11"}, {0x0414, "N12"}, {0x0421, "N13"}, {0x041D, "N14"}};
  for (const auto& l : letters) {
    f.Grid->setFocus();
    QTest::sendKeyEvent(QTest::Click, f.Grid, Qt::Key(l.key), QString(QChar(l.key).toLower()), Qt::AltModifier);
    QWidget* popup = QApplication::activePopupWidget();
    EXPECT_TRUE(popup && popup->objectName() == l.menu) << l.menu;
    while (QWidget* p = QApplication::activePopupWidget()) p->close();
  }
  // The shortcuts of the commands are as they were.
  EXPECT_EQ(f.action("aIndex")->shortcut(), QKeySequence("F2"));
  EXPECT_EQ(f.menuEntry("N28")->text(), "Сохранить как ...\tCtrl+F2");
}

TEST_F(MainWindow, CancelledDialogLeavesNoTable) {
  const QString p = plainTable("c.dbf");
  TForm1 f({p});
  answerOpenWith(QString());
  f.action("OpenFile")->trigger();
  EXPECT_FALSE(f.T1->Active());
  EXPECT_FALSE(f.gridVisible());
  // A cancelled Open leaves no table and no file name in the title.
  EXPECT_EQ(f.windowTitle(), "Орвента");
}

TEST_F(MainWindow, RecentListThroughTheWindow) {
  TForm1 f;
  f.filetomenu("/d/A.dbf");
  f.filetomenu("/d/B.dbf");
  f.filetomenu("/d/C.dbf");
  EXPECT_EQ(recentMenu(f), QStringList({"/d/C.dbf", "/d/B.dbf", "/d/A.dbf"}));
  // A name that differs only in letter case replaces the older entry and moves to the top. The
  // stored file keeps the oldest entry first.
  f.filetomenu("/d/b.DBF");
  EXPECT_EQ(recentMenu(f), QStringList({"/d/b.DBF", "/d/C.dbf", "/d/A.dbf"}));
  QStringList lines;
  ASSERT_TRUE(orv::ReadTextLines(orv::MenuCfgPath(), &lines));
  EXPECT_EQ(lines, QStringList({"/d/A.dbf", "/d/C.dbf", "/d/b.DBF"}));
}

TEST_F(MainWindow, RecentEntryOpensItsTableAndOpenAsksAgain) {
  const QString p = plainTable("r.dbf");
  TForm1 f;
  f.filetomenu(p);
  f.filetomenu("/d/other.dbf");
  QAction* entry = nullptr;
  for (QAction* a : f.N10->actions())
    if (a->text() == p) entry = a;
  ASSERT_NE(entry, nullptr);
  entry->trigger();
  EXPECT_TRUE(f.T1->Active());
  EXPECT_TRUE(f.gridVisible());
  // Opening from a recent entry leaves that entry in place, so the one added later stays first.
  EXPECT_EQ(recentMenu(f).first(), "/d/other.dbf");  // the entry does not move
  int dialogs = 0;
  // After that open, the Open command still shows its dialog.
  answerOpenWith(QString(), &dialogs);
  f.action("OpenFile")->trigger();
  EXPECT_EQ(dialogs, 1);
}

TEST_F(MainWindow, RecentCountDialog) {
  orv::WriteTextLines(orv::MenuCfgPath(), {"A", "B", "C", "D", "E"});
  TForm1 f;
  // runDialog scripts the count dialog: set the value, press OK and return the dialog's own
  // result. N9Click then shows the dialog modally through the hook.
  auto runDialog = [&](int value) {
    orv::SetModalHook([value](QDialog& d) {
      auto* dlg = qobject_cast<TForm18*>(&d);
      if (!dlg) return int(QDialog::Rejected);
      dlg->eColfile->setValue(value);
      dlg->bOk->click();
      return dlg->result();
    });
    f.N9Click();
  };
  runDialog(4);  // five lines, limit 4: nothing trimmed
  EXPECT_EQ(recentMenu(f), QStringList({"E", "D", "C", "B", "A"}));
  // Limit 3 drops the two newest names, D and E. The file keeps A, B, C oldest first, and the
  // limit is stored both in the ini file and in RecentMax.
  runDialog(3);
  EXPECT_EQ(recentMenu(f), QStringList({"C", "B", "A"}));
  QStringList lines;
  orv::ReadTextLines(orv::MenuCfgPath(), &lines);
  EXPECT_EQ(lines, QStringList({"A", "B", "C"}));
  EXPECT_EQ(TIniFile(orv::IniFilePath()).ReadInteger("OPTIONS", "LastOpenFile", 0), 3);
  EXPECT_EQ(RecentMax, 3);
}

TEST_F(MainWindow, BackupOnOpenWhenTicked) {
  const QString p = plainTable("b.dbf");
  TForm1 f;
  // With bak1 ticked directly, the next Open copies the table to a .bak file.
  f.menuEntry("bak1")->setChecked(true);
  answerOpenWith(p);
  f.action("OpenFile")->trigger();
  ASSERT_TRUE(f.T1->Active());
  EXPECT_TRUE(QFileInfo::exists(p + ".bak"));
  // Made again at the next open, over the older copy.
  f.T1->Append();
  f.T1->FieldByName("NAME")->SetText("DELTA");
  f.T1->Post();
  // After a record is appended the .bak is made again, and its size matches the grown table, so
  // the older copy was replaced.
  f.action("OpenFile")->trigger();
  EXPECT_EQ(QFileInfo(p + ".bak").size(), QFileInfo(p).size());
  // Once unticked, the Open makes no copy.
  f.menuEntry("bak1")->setChecked(false);
  QFile::remove(p + ".bak");
  f.action("OpenFile")->trigger();
  EXPECT_FALSE(QFileInfo::exists(p + ".bak"));
}

TEST_F(MainWindow, TempFolderIsPrivateAndRemoved) {
  QString tmp;
  // An index file placed in the program's folder is checked below to survive the temp cleanup.
  const QString exeNtx = orv::ExeDirPath() + "/keep_me.ntx";
  {
    QFile k(exeNtx);
    k.open(QIODevice::WriteOnly);
  }
  {
    TForm1 f;
    // The form's temp folder exists while it runs. A file left in it goes away with the folder
    // when the form closes.
    tmp = f.tempDir();
    ASSERT_FALSE(tmp.isEmpty());
    EXPECT_TRUE(QFileInfo(tmp).isDir());
    QFile t(tmp + "/sort.ntx");
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.close();
    f.close();
  }
  EXPECT_FALSE(QFileInfo::exists(tmp));
  EXPECT_TRUE(QFileInfo::exists(exeNtx));  // a user's index beside the program stays
  QFile::remove(exeNtx);
}

TEST_F(MainWindow, FileBrowserListsTablesWithoutRegardToCaseAndOpensThem) {
  const QString upper = plainTable("CLIENTS.DBF");
  plainTable("a.dbf");
  testdbf::write(data.filePath("notes.txt"), "x");
  TForm1 f;
  f.moveBrowserTo(data.path());
  QStringList shown;
  for (int i = 0; i < f.Sp2->count(); ++i) shown << f.Sp2->item(i)->text();
  // Only .dbf files are listed, whatever their letter case, in an order that ignores case: a.dbf
  // comes before CLIENTS.DBF, and notes.txt is left out.
  EXPECT_EQ(shown, QStringList({"a.dbf", "CLIENTS.DBF"}));
  f.Sp2->setCurrentRow(shown.indexOf("CLIENTS.DBF"));
  // Double-clicking the chosen name opens the table and adds its path to the recent list.
  f.Sp2DblClick();
  ASSERT_TRUE(f.T1->Active());
  EXPECT_TRUE(f.gridVisible());
  EXPECT_EQ(f.windowTitle(), "Орвента - " + upper);
  EXPECT_EQ(recentMenu(f), QStringList({upper}));
}

// The folder tree beside the grid shows the folder the file list shows, at
// start and after a move: its branch open, the folder in view with its name
// whole, however deep it lies.
TEST_F(MainWindow, FolderTreeShowsTheCurrentFolderWithItsNameWhole) {
  const QString deep = data.filePath("accounting/year2024/quarter3/branches/northwest");
  const QString other = data.filePath("accounting/year2024/quarter4/branches/southeast/archive");
  ASSERT_TRUE(QDir().mkpath(deep));
  ASSERT_TRUE(QDir().mkpath(other));
  const QString keep = QDir::currentPath();
  // The form is built while the deep folder is current, which makes it the folder the browser
  // starts in. The old folder is restored at once.
  QDir::setCurrent(deep);
  TForm1 f;
  QDir::setCurrent(keep);
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  auto* model = qobject_cast<QFileSystemModel*>(f.Sp1->model());
  ASSERT_NE(model, nullptr);
  // shownWhole checks that the folder is the tree's current index and that its name, as wide as
  // the view's size hint, lies wholly inside both the viewport and its cell.
  auto shownWhole = [&](const QString& folder) {
    const QModelIndex idx = model->index(folder);
    auto nameRect = [&] {
      const QRect cell = f.Sp1->visualRect(idx);
      return QRect(cell.topLeft(), QSize(f.Sp1->sizeHintForIndex(idx).width(), cell.height()));
    };
    // The tree is filled in as the folders are read, a moment later.
    orvtest::waitFor([&] { return f.Sp1->viewport()->rect().contains(nameRect()); });
    EXPECT_EQ(f.Sp1->currentIndex(), idx);
    const QRect cell = f.Sp1->visualRect(idx);
    const QRect name = nameRect();
    EXPECT_TRUE(f.Sp1->viewport()->rect().contains(name))
        << folder.toStdString() << ": name at " << name.x() << ".." << name.right() << ", tree "
        << f.Sp1->viewport()->width() << " wide";
    EXPECT_GE(cell.width(), name.width()) << "the name is cut short";
  };
  EXPECT_EQ(f.browserFolder(), QDir(deep).absolutePath());
  shownWhole(deep);
  // After a move to another deep folder, the same must hold.
  f.moveBrowserTo(other);
  shownWhole(other);
}

TEST_F(MainWindow, FolderTreeKeepsTheFolderOfATableNamedAtStartInView) {
  // Started in a folder that the tree lists above the table's and opens
  // too: its folders, read a moment later or made while the program runs,
  // push the table's folder down the tree.
  const QString start = data.filePath("aaa");
  // Forty folders are made under the start folder, with zero-padded three-digit names.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(QDir(start).mkpath(QString("f%1").arg(i, 3, 10, QChar('0'))));
  const QString folder = data.filePath("zzz");
  ASSERT_TRUE(QDir().mkpath(folder));
  testdbf::Layout s;
  s.fields = {{"NAME"}};
  s.records = {"A"};
  // The table lies in a folder whose name sorts after the start folder's.
  const QString named = folder + "/named.dbf";
  ASSERT_TRUE(testdbf::write(named, testdbf::build(s)));
  const QString keep = QDir::currentPath();
  QDir::setCurrent(start);
  TForm1 f({named});
  QDir::setCurrent(keep);
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  // The browser starts in the table's folder, not in the current one, and lists only that table.
  EXPECT_EQ(f.browserFolder(), folder);
  ASSERT_EQ(f.Sp2->count(), 1);
  EXPECT_EQ(f.Sp2->item(0)->text(), "named.dbf");
  auto* model = qobject_cast<QFileSystemModel*>(f.Sp1->model());
  ASSERT_NE(model, nullptr);
  // inView holds when the table's folder is current and its row intersects the viewport.
  const auto inView = [&] {
    return f.Sp1->currentIndex() == model->index(folder) &&
           f.Sp1->viewport()->rect().intersects(f.Sp1->visualRect(model->index(folder)));
  };
  // The check runs first with the forty existing folders, then with forty more made while the
  // program runs. Each round waits for the model to count them before checking the view.
  for (int more : {0, 40}) {
    for (int i = 0; i < more; ++i) ASSERT_TRUE(QDir(start).mkpath(QString("g%1").arg(i, 3, 10, QChar('0'))));
    ASSERT_TRUE(orvtest::waitFor([&] { return model->rowCount(model->index(start)) == 40 + more; }));
    EXPECT_TRUE(orvtest::waitFor(inView)) << "with " << 40 + more << " folders above";
  }
}

TEST_F(MainWindow, EngineRefusalShowsOneMessage) {
  // A header the reader accepts but whose sizes the engine cannot agree with.
  testdbf::Layout s;
  s.fields = {{"NAME"}};
  s.records = {"A"};
  s.headerSizeOverride = 4000;
  const QString p = table("bad.dbf", s);
  DialogRecorder rec;
  TForm1 f({p});
  ASSERT_EQ(rec.shown.size(), 1u);
  // The engine's refusal gives one message with its own caption. It leaves no table, no grid, no
  // connect path and no recent entry.
  EXPECT_TRUE(rec.shown[0].text.startsWith("Ошибка при открытии файла - ")) << rec.shown[0].text.toStdString();
  EXPECT_EQ(rec.shown[0].caption, "Ошибка");
  EXPECT_FALSE(f.T1->Active());
  EXPECT_FALSE(f.gridVisible());
  EXPECT_EQ(f.windowTitle(), "Орвента ");
  EXPECT_TRUE(f.Conn->ConnectPath().isEmpty());
  EXPECT_TRUE(recentMenu(f).isEmpty());
}

TEST_F(MainWindow, EmptyTableLongNamesAndTodaysDateAfterAPost) {
  testdbf::Layout s;
  // An eleven-character field name sits in a two-character column.
  s.fields = {{"LONGNAME_11", 'C', 2}, {"ID", 'N', 5}};
  const QString p = table("empty.dbf", s);
  TForm1 f({p});
  ASSERT_TRUE(f.T1->Active());
  // An empty table shows a count of 0 in panel 1.
  EXPECT_TRUE(f.panelText(1).endsWith(" из 0")) << f.panelText(1).toStdString();
  ASSERT_EQ(f.Grid->Columns().Count(), 2);
  // The column is wide enough for the long name, at least 131 pixels, though its field holds two
  // characters.
  EXPECT_GE(f.Grid->Columns()[0]->Width, 131);
  EXPECT_EQ(f.Grid->Columns()[1]->FieldName, "ID");
  // Posting a new record sets panel 5 to today's date.
  f.T1->Append();
  f.T1->FieldByName("ID")->SetText("7");
  f.T1->Post();
  EXPECT_EQ(f.panelText(5), " Дата последней модификации - " +
                                QDate::currentDate().toString("dd.MM.yyyy") + "г.");
  // The count shown is the one taken at the open, unless a record added
  // since would stand beyond it: then it is taken afresh.
  EXPECT_EQ(f.panelText(1), " Запись 1 из 1");
}

TEST_F(MainWindow, StoredTicksComeBackAtTheNextStart) {
  {
    TForm1 f;
    f.show();
    // Ticking Escape1 and closing the form stores the tick; the next form reads it back along with
    // the Esc tooltip.
    f.menuEntry("Escape1")->trigger();
    f.close();
  }
  TForm1 f;
  f.show();
  EXPECT_TRUE(f.menuEntry("Escape1")->isChecked());
  EXPECT_EQ(f.toolButton("btnExit")->toolTip(), "Выход из программы (Esc)");
}

TEST_F(MainWindow, SmallDialogsIgnoreEsc) {
  TForm1 f;
  // TForm25 and TForm18 both stay open when Esc reaches them.
  TForm25 kind(&f);
  TForm18 count(&f, &f);
  for (QDialog* d : {static_cast<QDialog*>(&kind), static_cast<QDialog*>(&count)}) {
    d->show();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(d, &esc);
    EXPECT_TRUE(d->isVisible()) << d->windowTitle().toStdString();
    d->hide();
  }
  // Cancel in the count dialog changes nothing.
  TIniFile(orv::IniFilePath()).WriteInteger("OPTIONS", "LastOpenFile", 7);
  // The count dialog starts from the stored LastOpenFile value. bClose leaves 7 stored although
  // the spin box was changed.
  TForm18 again(&f, &f);
  EXPECT_EQ(again.eColfile->value(), 7);
  again.eColfile->setValue(2);
  again.bClose->click();
  EXPECT_EQ(TIniFile(orv::IniFilePath()).ReadInteger("OPTIONS", "LastOpenFile", 0), 7);
}

TEST_F(MainWindow, CloseIsNeverRefusedWhileEditing) {
  const QString p = plainTable("w.dbf");
  TForm1 f({p});
  f.show();
  f.T1->Edit();
  f.T1->FieldByName("NAME")->SetText("CHANGED");
  // close() returns true even with an unposted change, and both the table and the connection end
  // up closed.
  EXPECT_TRUE(f.close());
  EXPECT_FALSE(f.T1->Active());
  EXPECT_FALSE(f.Conn->IsConnected());
}

TEST_F(MainWindow, StatusPanelsStayWhileAMenuEntryShowsItsTip) {
  const QString p = plainTable("s.dbf");
  TForm1 f({p});
  f.show();
  // A status tip sent to the form must not hide the status bar or change the record panel.
  QStatusTipEvent tip("Открыть dbf-файл с диска");
  QApplication::sendEvent(&f, &tip);
  QApplication::processEvents();
  EXPECT_TRUE(f.Stat->isVisible());
  EXPECT_EQ(f.panelText(1), " Запись 1 из 3");
}

TEST_F(MainWindow, EnterInTheFileListOpensTheTableOnce) {
  const QString p = plainTable("enter.dbf");
  readOnly << p;  // every open of it says so once
  TForm1 f;
  f.show();
  f.moveBrowserTo(data.path());
  f.Sp2->setCurrentRow(0);
  DialogRecorder rec;
  // The release of an Enter pressed elsewhere (the one that closed a message
  // box) opens nothing.
  QKeyEvent stray(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(f.Sp2, &stray);
  EXPECT_FALSE(f.T1->Active());
  EXPECT_TRUE(rec.shown.empty());
  // A press followed by its release opens the table, and the read-only notice, counted once, shows
  // exactly one open.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(f.Sp2, &press);
  QKeyEvent enter(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(f.Sp2, &enter);
  EXPECT_TRUE(f.T1->Active());
  EXPECT_EQ(rec.shown.size(), 1u);
  // The message box's Enter released over the list: no second open.
  QApplication::sendEvent(f.Sp2, &enter);
  EXPECT_EQ(rec.shown.size(), 1u);
}

TEST_F(MainWindow, EscInAnOpenCellEditorDoesNotCloseTheWindow) {
  const QString p = plainTable("cell.dbf");
  TForm1 f({p});
  f.show();
  QApplication::setActiveWindow(&f);
  f.menuEntry("Escape1")->trigger();
  f.Grid->setFocus();
  // An editor is opened on column 2 of the first row, which moves focus away from the grid.
  static_cast<QAbstractItemView*>(f.Grid)->edit(f.Grid->model()->index(0, 2));
  QWidget* editor = QApplication::focusWidget();
  ASSERT_NE(editor, nullptr);
  ASSERT_NE(editor, f.Grid);
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Esc goes to the editor: editing ends, and the window stays open although Escape1 is ticked.
  QApplication::sendEvent(editor, &esc);
  EXPECT_TRUE(f.isVisible());
  // With the editor gone, Esc in the grid closes as the tick says.
  QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(f.Grid, &again);
  EXPECT_FALSE(f.isVisible());
}

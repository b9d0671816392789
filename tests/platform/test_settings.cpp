// Ini file, registry stand-in, form-state store and the dialog hook.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCheckBox>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <QFile>
#include <QProcess>
#include <QSplitter>
#include <QTemporaryDir>
#include <QWidget>

#include <sys/stat.h>

#include "platform/Dialogs.h"
#include "platform/FormStorage.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "qt_app.h"

namespace {

// ASSERT_TRUE in a void helper returns only from this helper on failure, so the calling test
// carries on. The QFile closes when it leaves scope, which puts the bytes on disk before the
// caller reads them.
void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// A file that cannot be opened reads as an empty array, so a missing file compares as empty
// instead of stopping the test.
QByteArray readBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

}  // namespace

// The inner block ends the first TIniFile before the second opens the same path, so the second
// sees only what reached the file.
TEST(IniFile, DefaultsKeysAndCaseInsensitiveNames) {
  QTemporaryDir dir;
  const QString path = dir.filePath("orventa.ini");
  {
    TIniFile ini(path);  // no file yet: every read gives its default
    EXPECT_EQ(ini.ReadInteger("OPTION", "bank", 0), 0);
    EXPECT_EQ(ini.ReadInteger("OPTIONS", "LastOpenFile", 10), 10);
    EXPECT_TRUE(ini.ReadBool("WINDOW", "Paint_Checked", true));
    // Reads alone leave the file uncreated; the first write brings it into being.
    EXPECT_FALSE(QFile::exists(path));
    ini.WriteInteger("OPTION", "Color1", -16777211);
    ini.WriteBool("WINDOW", "Paint_Checked", false);
    ini.WriteString("FILTER", "Путь", "C:\\Данные\\клиенты.dbf");
  }
  TIniFile ini(path);
  // Section and key names are given in a different case from the writes, so the lookup has to
  // ignore case.
  EXPECT_EQ(ini.ReadInteger("option", "COLOR1", 0), -16777211);
  EXPECT_FALSE(ini.ReadBool("Window", "paint_checked", true));
  EXPECT_EQ(ini.ReadString("FILTER", "Путь", ""), QString("C:\\Данные\\клиенты.dbf"));
  // Sections come back in the order they were first written, spelled as first written.
  EXPECT_EQ(ini.ReadSections(), QStringList({"OPTION", "WINDOW", "FILTER"}));
  // A value written again replaces the key in place instead of adding a second one.
  ini.WriteInteger("OPTION", "color1", 5);
  // The key keeps its first spelling, Color1, although it was just written as color1.
  EXPECT_EQ(ini.ReadSection("OPTION"), QStringList({"Color1"}));
  EXPECT_EQ(ini.ReadInteger("OPTION", "Color1", 0), 5);
  // Writing the value the file already holds does not rewrite the file.
  struct stat st {};
  // The inode is taken before the same value is written again, and an unchanged inode afterwards
  // is the test's sign that the file was not replaced.
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  const ino_t inode = st.st_ino;
  ini.WriteInteger("OPTION", "Color1", 5);
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  EXPECT_EQ(st.st_ino, inode);
  // Malformed numbers give the default.
  ini.WriteString("OPTION", "bank", "abc");
  // "abc" is not a number, so the given default 7 comes back.
  EXPECT_EQ(ini.ReadInteger("OPTION", "bank", 7), 7);
  // Written as UTF-8.
  EXPECT_TRUE(readBytes(path).contains(QString("Путь").toUtf8()));
}

TEST(IniFile, Reads1251FileAndKeepsCommentsOnRewrite) {
  QTemporaryDir dir;
  const QString path = dir.filePath("orventa.ini");
  // "[FIND]\r\nsFind.Items.Item0=Иванов\r\n; заметка\r\n" in code page 1251, CRLF lines.
  QByteArray cp1251 = "[FIND]\r\nsFind.Items.Item0=\xC8\xE2\xE0\xED\xEE\xE2\r\n; \xE7\xE0\xEC\xE5\xF2\xEA\xE0\r\n[OPTION]\r\nbank=1\r\n";
  // The bytes carry no byte-order mark, so the reader has to decide on code page 1251 by itself.
  writeBytes(path, cp1251);
  TIniFile ini(path);
  EXPECT_TRUE(ini.readAs1251());
  EXPECT_EQ(ini.ReadString("FIND", "sFind.Items.Item0", ""), QString("Иванов"));
  EXPECT_EQ(ini.ReadInteger("OPTION", "bank", 0), 1);
  ini.WriteString("OPTION", "Color2", "15793151");
  // After one write the whole file reads as UTF-8, so the rewrite converted the old lines and kept
  // the comment line.
  QString text = QString::fromUtf8(readBytes(path));
  EXPECT_TRUE(text.contains("; заметка"));
  EXPECT_TRUE(text.contains("sFind.Items.Item0=Иванов"));
  EXPECT_TRUE(text.contains("Color2=15793151"));
  // A UTF-8 file with a byte-order mark reads as UTF-8.
  writeBytes(path, "\xEF\xBB\xBF[A]\nk=" + QString("ёлка").toUtf8() + "\n");
  TIniFile again(path);
  EXPECT_FALSE(again.readAs1251());
  EXPECT_EQ(again.ReadString("A", "k", ""), QString("ёлка"));
}

// Two objects on one path: b has to see a's write made after b was built, and a's later write has
// to keep b's key.
TEST(IniFile, SeesChangesMadeByAnotherWriter) {
  QTemporaryDir dir;
  const QString path = dir.filePath("x.ini");
  TIniFile a(path);
  TIniFile b(path);
  a.WriteString("S", "k", "first-value");
  EXPECT_EQ(b.ReadString("S", "k", ""), QString("first-value"));
  b.WriteString("S", "other", "2");
  a.WriteString("S", "k", "second");  // must not drop b's key
  // A fresh object checks what is actually on disk, not either writer's view of it.
  TIniFile c(path);
  EXPECT_EQ(c.ReadString("S", "other", ""), QString("2"));
  EXPECT_EQ(c.ReadString("S", "k", ""), QString("second"));
}

TEST(Registry, KeysValuesAndDeletion) {
  QTemporaryDir dir;
  qputenv("ORVENTA_REGISTRY_FILE", dir.filePath("registry.ini").toUtf8());
  {
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    // Opening with false fails on a missing key; opening with true creates it.
    EXPECT_FALSE(reg.OpenKey("Software\\Korvinel\\Орвента", false));
    ASSERT_TRUE(reg.OpenKey("Software\\Korvinel\\Орвента", true));
    // A value that was never written reads as an empty string.
    EXPECT_EQ(reg.ReadString("Version"), QString());
    reg.WriteString("Version", "1.0.0");
    reg.WriteString("Directory", "/opt/orventa");
    reg.CloseKey();
    reg.RootKey = HKEY_CLASSES_ROOT;
    ASSERT_TRUE(reg.OpenKey("APPLICATIONS\\orvt.exe\\shell", true));
    reg.CloseKey();
  }
  TRegistry reg;
  reg.RootKey = HKEY_LOCAL_MACHINE;
  // A leading backslash and a change of case still find the key created above.
  ASSERT_TRUE(reg.OpenKey("\\software\\korvinel\\орвента", false));
  EXPECT_EQ(reg.ReadString("Version"), QString("1.0.0"));
  EXPECT_EQ(reg.ReadString("Directory"), QString("/opt/orventa"));
  reg.CloseKey();
  reg.RootKey = HKEY_CLASSES_ROOT;
  // APPLICATIONS\orvt.exe was never opened itself; it exists only as the parent of shell.
  EXPECT_TRUE(reg.KeyExists("APPLICATIONS\\orvt.exe"));
  // A key present only as a parent opens for reading without touching the file.
  const QByteArray before = readBytes(dir.filePath("registry.ini"));
  ASSERT_TRUE(reg.OpenKey("APPLICATIONS\\orvt.exe", false));
  EXPECT_EQ(reg.ReadString("Version"), QString());
  EXPECT_EQ(readBytes(dir.filePath("registry.ini")), before);
  reg.CloseKey();
  EXPECT_TRUE(reg.DeleteKey("APPLICATIONS\\orvt.exe"));  // with its subkeys
  EXPECT_FALSE(reg.KeyExists("APPLICATIONS\\orvt.exe\\shell"));
  // Deleting a key that does not exist returns false.
  EXPECT_FALSE(reg.DeleteKey("dbf_auto_file"));
  qunsetenv("ORVENTA_REGISTRY_FILE");
}

TEST(Dialogs, HookAnswersAndRecordsEveryDialog) {
  ensureApp();
  // The three queued answers go to the first three dialogs in order, and every request is kept in
  // shown, the fourth included.
  DialogRecorder rec(mrOk);
  rec.answer(mrNo);
  rec.answer(mrOk, "42");
  rec.answer(mrCancel);
  EXPECT_EQ(MessageBox("Удалить?", "Ошибка", MB_YESNO | MB_ICONQUESTION), mrNo);
  QString v;
  EXPECT_TRUE(InputQuery("Переход к записи №", "Введите номер записи:", v));
  EXPECT_EQ(v, QString("42"));
  // The cancelled InputBox returns the default it was given.
  EXPECT_EQ(InputBox("БИК банка", "Введите БИК банка:", "049805609"), QString("049805609"));  // cancelled
  ShowErrorMessage("Вы ввели не целое число!");
  ASSERT_EQ(rec.shown.size(), 4u);
  // MB_YESNO is recorded as mbYesNo and MB_ICONQUESTION as mtConfirmation.
  EXPECT_EQ(rec.shown[0].buttons, mbYesNo);
  EXPECT_EQ(rec.shown[0].icon, TMsgDlgType::mtConfirmation);
  EXPECT_EQ(rec.shown[1].kind, DialogRequest::Input);
  EXPECT_EQ(rec.shown[2].value, QString("049805609"));
  EXPECT_EQ(rec.shown[3].icon, TMsgDlgType::mtError);
  EXPECT_EQ(rec.shown[3].buttons, mbOK);
  EXPECT_EQ(rec.shown[3].text, QString("Вы ввели не целое число!"));
}

// A question that may destroy data answers Нет to a bare Enter.
TEST(Dialogs, EnterTakesNoWhereNoIsTheDefault) {
  ensureApp();
  for (const int flags : {MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, MB_YESNO | MB_ICONWARNING}) {
    QString byDefault;
    // The zero-delay timer fires inside the modal box's event loop. It reads the default button's
    // caption and presses Return, so the answer is whatever that default gives.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      // With no default button, byDefault stays empty and both branches' expectations fail.
      if (box->defaultButton()) byDefault = box->defaultButton()->text();
      QTest::keyClick(box, Qt::Key_Return);
    });
    const int answer = MessageBox("Перекодировать всё равно?", "Перекодировка", flags);
    if (flags & MB_DEFBUTTON2) {
      EXPECT_EQ(byDefault, QString("Нет"));
      EXPECT_EQ(answer, mrNo);
    } else {
      EXPECT_EQ(byDefault, QString("Да"));
      EXPECT_EQ(answer, mrYes);
    }
  }
  DialogRecorder rec;
  // The recorder captures the default button along with the request; MB_DEFBUTTON2 is recorded as
  // mbNo.
  MessageBox("Перекодировать всё равно?", "Перекодировка", MB_YESNO | MB_DEFBUTTON2);
  ASSERT_EQ(rec.shown.size(), 1u);
  EXPECT_EQ(rec.shown[0].defaultButton, mbNo);
}

namespace {

// A form like the editor's dialogs: a history combo, a check action, a splitter.
struct TestForm {
  // Before the form: the form's destruction hides it, and the store then
  // reads this value through its getter.
  QString painter = "Office";
  // The form owns every widget below through Qt parenting, so the raw pointers need no deletion.
  QWidget form;
  QComboBox* combo;
  QCheckBox* check;
  QAction* action;
  QSplitter* splitter;
  TFormStorage* store;
  explicit TestForm(const QString& ini) {
    form.setObjectName("Form3");
    combo = new QComboBox(&form);
    combo->setObjectName("Str");
    combo->setEditable(true);
    check = new QCheckBox(&form);
    check->setObjectName("cReg");
    action = new QAction(&form);
    action->setObjectName("bak1");
    action->setCheckable(true);
    splitter = new QSplitter(&form);
    splitter->setObjectName("RzSplitter1");
    // The splitter takes ownership of the two added panes.
    splitter->addWidget(new QWidget);
    splitter->addWidget(new QWidget);
    splitter->resize(400, 100);
    // As a child of the form, the store is destroyed with it, before painter, which its getter
    // still reads then.
    store = new TFormStorage(&form);
    store->IniFileName = ini;
    store->IniSection = "FILTER";
    // Entries are Object.Property names. No object named JvMainMenu1 exists in the form, so the
    // registerProp call below supplies that property's getter and setter.
    store->StoredProps = {"Str.Items", "Str.ItemIndex", "cReg.Checked", "bak1.Checked", "JvMainMenu1.ItemPainter"};
    // Both lambdas capture this, and they are valid while the TestForm lives.
    store->registerProp("JvMainMenu1.ItemPainter", [this] { return painter; }, [this](const QString& v) { painter = v; });
  }
};

}  // namespace

// Child side of the two-process round trip: writes when the form closes.
TEST(FormStorageChild, WriteOnClose) {
  QByteArray ini = qgetenv("ORV_FORMSTORAGE_INI");
  // Without the variable the test skips, so an ordinary run of the suite writes nothing.
  if (ini.isEmpty()) GTEST_SKIP() << "run by FormStorage.RoundTripAcrossProcesses";
  ensureApp();
  TestForm f(QString::fromUtf8(ini));
  // SetActive comes before show and close, since an inactive store neither restores nor writes.
  f.store->SetActive(true);
  f.form.setGeometry(120, 130, 500, 300);
  f.form.show();
  f.combo->addItems({"NAME = 'Иванов'", "AMOUNT > 100"});
  f.combo->setCurrentIndex(1);
  f.check->setChecked(true);
  f.action->setChecked(true);
  f.painter = "XP";
  // Closing the form is what makes the store write its properties and geometry to the file.
  f.form.close();
}

TEST(FormStorage, RoundTripAcrossProcesses) {
  ensureApp();
  QTemporaryDir dir;
  const QString ini = dir.filePath("orventa.ini");
  // Other sections of the file must survive the store's writes.
  writeBytes(ini, "[OPTIONS]\nLastOpenFile=12\n");
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("ORV_FORMSTORAGE_INI", ini);
  // The offscreen platform lets the child show its form without a display.
  env.insert("QT_QPA_PLATFORM", "offscreen");
  child.setProcessEnvironment(env);
  // The child is this same test binary, filtered down to the writing test.
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=FormStorageChild.WriteOnClose"});
  ASSERT_TRUE(child.waitForFinished(60000));
  // Exit code 0 means the child's test passed; its output is printed when it did not.
  ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();

  TestForm f(ini);
  EXPECT_EQ(f.combo->count(), 0);  // nothing restored before the first show
  f.store->SetActive(true);
  f.form.show();
  EXPECT_EQ(f.combo->count(), 2);
  EXPECT_EQ(f.combo->itemText(0), QString("NAME = 'Иванов'"));
  EXPECT_EQ(f.combo->currentIndex(), 1);
  EXPECT_TRUE(f.check->isChecked());
  EXPECT_TRUE(f.action->isChecked());
  EXPECT_EQ(f.painter, QString("XP"));
  // Size and position are restored exactly as the child set them.
  EXPECT_EQ(f.form.width(), 500);
  EXPECT_EQ(f.form.height(), 300);
  EXPECT_EQ(f.form.geometry().topLeft(), QPoint(120, 130));  // no drift by the frame
  EXPECT_EQ(TIniFile(ini).ReadInteger("OPTIONS", "LastOpenFile", 0), 12);
}

// The store is never activated, so showing and closing the form leaves no file behind.
TEST(FormStorage, InactiveStoreNeitherRestoresNorWrites) {
  ensureApp();
  QTemporaryDir dir;
  const QString ini = dir.filePath("orventa.ini");
  {
    TestForm f(ini);
    f.form.show();
    f.check->setChecked(true);
    f.form.close();
  }
  EXPECT_FALSE(QFile::exists(ini));
}

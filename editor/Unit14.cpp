/*
 * Memo viewer dialog bound to the main window's data source. A rich edit shows one field, chosen
 * by SetField, either as plain text or as RTF. Buttons load the field from a file, save it to a
 * file, print it, clear it and close. Editing is allowed only when the main window permits writing
 * and the table's memo file is present; FormCreate disables the editing controls otherwise, and
 * the load and clear handlers check again. Load and clear open an edit on the table and post it or
 * cancel it on error. Every close passes through done, which posts or cancels whatever is still
 * pending.
 */
#include "editor/Unit14.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "editor/Modal.h"
#include "editor/Unit1.h"
#include "editor/ViewerPost.h"
#include "platform/AdsTable.h"
#include "platform/DBRichEdit.h"
#include "platform/Dialogs.h"
#include "platform/FileDialogs.h"

namespace {

// Auto-default is switched off for all of these buttons further down, so none of them becomes the
// default button when it gets focus.
QPushButton* button(QWidget* parent, const char* name, const QString& text, const QString& hint) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::fromLatin1(name));
  if (!hint.isEmpty()) b->setToolTip(hint);
  return b;
}

// The file a dialog returned, or "" when it was cancelled.
QString chosenFile(QFileDialog* d) {
  if (orv::ExecModal(*d) != QDialog::Accepted) return {};
  const QStringList files = d->selectedFiles();
  // A dialog accepted with no selection also gives an empty name.
  return files.isEmpty() ? QString() : files.first();
}

}  // namespace

// With no parent given, the main window owns the dialog.
TForm14::TForm14(TForm1* main, QWidget* parent) : QDialog(parent ? parent : main), main_(main) {
  setObjectName(QStringLiteral("Form14"));
  setWindowTitle(QStringLiteral("Просмотр/редактирование  BLOB-полей"));
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  resize(640, 480);

  auto* lay = new QVBoxLayout(this);
  Blob3 = new TDBRichEdit(this);
  Blob3->setObjectName(QStringLiteral("Blob3"));
  // Stretch factor 1 gives the editor all the height the bottom row does not need.
  lay->addWidget(Blob3, 1);

  auto* bottom = new QHBoxLayout;
  RzRadioGroup1 = new QGroupBox(QStringLiteral(" Вид: "), this);
  RzRadioGroup1->setObjectName(QStringLiteral("RzRadioGroup1"));
  auto* radios = new QHBoxLayout(RzRadioGroup1);
  asText = new QRadioButton(QStringLiteral("как текст"), RzRadioGroup1);
  asRtf = new QRadioButton(QStringLiteral("как RTF"), RzRadioGroup1);
  radios->addWidget(asText);
  radios->addWidget(asRtf);
  auto* group = new QButtonGroup(this);
  group->addButton(asText);
  group->addButton(asRtf);
  bottom->addWidget(RzRadioGroup1);
  RbButton4 = button(this, "RbButton4", QStringLiteral("Загрузить"), QStringLiteral("Изменить содержимое поля"));
  RbButton2 = button(this, "RbButton2", QStringLiteral("Сохранить"),
                     QStringLiteral("Сохранить содержимое поля в файл"));
  RbButton1 = button(this, "RbButton1", QStringLiteral("Печать"), QStringLiteral("Распечатать"));
  btnClear = button(this, "btnClear", QStringLiteral("Очистить"), QString());
  RbButton3 = button(this, "RbButton3", QStringLiteral("Ok"), QStringLiteral("Закрыть окно"));
  for (QPushButton* b : {RbButton4, RbButton2, RbButton1, btnClear}) bottom->addWidget(b);
  bottom->addStretch();
  bottom->addWidget(RbButton3);
  lay->addLayout(bottom);
  for (QPushButton* b : {RbButton4, RbButton2, RbButton1, btnClear, RbButton3}) b->setAutoDefault(false);

  Open1 = new QFileDialog(this);
  Open1->setObjectName(QStringLiteral("Open1"));
  orv::PrepareFileDialog(Open1);
  Open1->setAcceptMode(QFileDialog::AcceptOpen);
  Open1->setFileMode(QFileDialog::ExistingFile);
  // Adds "txt" to a name typed without an extension.
  Open1->setDefaultSuffix(QStringLiteral("txt"));
  Open1->setNameFilters({QStringLiteral("Текстовые файлы (*.txt)"), QStringLiteral("Файлы RTF (*.rtf)"),
                         QStringLiteral("Все файлы (*.*)")});
  Save1 = new QFileDialog(this);
  Save1->setObjectName(QStringLiteral("Save1"));
  orv::PrepareFileDialog(Save1);
  Save1->setAcceptMode(QFileDialog::AcceptSave);
  Save1->setFileMode(QFileDialog::AnyFile);
  // The name is used as typed: no extension is added.
  Save1->setDefaultSuffix(QString());
  Save1->setNameFilters({QStringLiteral("Текстовые файлы (*.txt)"), QStringLiteral("Файлы RTF (*.rtf)")});

  // A switch toggles both buttons, one off and one on. Only the button turning on acts, so the
  // view changes once.
  connect(asText, &QRadioButton::toggled, this, [this](bool on) {
    if (on) RzRadioGroup1Changing(true);
  });
  connect(asRtf, &QRadioButton::toggled, this, [this](bool on) {
    if (on) RzRadioGroup1Changing(false);
  });
  connect(RbButton4, &QPushButton::clicked, this, &TForm14::RzBitBtn2Click);
  connect(RbButton2, &QPushButton::clicked, this, &TForm14::RzBitBtn3Click);
  connect(RbButton1, &QPushButton::clicked, this, &TForm14::RzBitBtn4Click);
  connect(btnClear, &QPushButton::clicked, this, &TForm14::btnClearClick);
  connect(RbButton3, &QPushButton::clicked, this, &TForm14::RzBitBtn1Click);
  // Runs after the connections, so checking asText inside it already calls
  // RzRadioGroup1Changing(true).
  FormCreate();
}

void TForm14::FormCreate() {
  asText->setChecked(true);
  Blob3->SetPlainText(true);
  // With no main window there is no data source, and nothing below can be written.
  if (main_) Blob3->SetDataSource(main_->DataSource1);
  // A table this user may not write is shown, never edited: edits would be
  // lost at the post.
  // Without its memo file a memo shows nothing it holds: it is marked as
  // missing and cannot be written, or an empty value would replace it.
  const bool missing = main_ && main_->T1 && main_->T1->MemoFileMissing();
  const bool writable = main_ && main_->mayWrite() && !missing;
  if (missing) {
    setWindowTitle(windowTitle() + QStringLiteral(" - файл примечаний не найден"));
    Blob3->setPlaceholderText(QStringLiteral("(нет файла примечаний: содержимое поля недоступно)"));
  }
  Blob3->SetMemoReadOnly(!writable);
  RbButton4->setEnabled(writable);
  btnClear->setEnabled(writable);
}

void TForm14::SetField(const QString& name) { Blob3->SetDataField(name); }

void TForm14::RzRadioGroup1Changing(bool plainText) {
  Blob3->SetPlainText(plainText);
  // Repaints at once so the text is shown in the new mode.
  Blob3->viewport()->update();
}

void TForm14::RzBitBtn2Click() {
  // The same conditions as in FormCreate, checked again at the moment of the click.
  if (!main_ || !main_->mayWrite() || main_->T1->MemoFileMissing()) return;
  const QString path = chosenFile(Open1);
  if (path.isEmpty()) return;
  TAdsTable* t = main_->T1;
  try {
    // Edit, load and Post run in this order inside one try, so a failure at any step reaches the
    // cancel below.
    t->Edit();
    Blob3->LoadFromFile(path);
    t->Post();
  } catch (...) {
    // Nothing of the file reaches the record: the edit is dropped whole. The
    // failure names the file that failed, the one read or the table's, and why.
    const QString why = orv::CurrentErrorText();
    // The error text is taken first, then the edit is cancelled, then the text is shown.
    orv::CancelQuietly(t);
    ShowErrorMessage(QStringLiteral("Косяк!\n") + why, this);
  }
}

void TForm14::RzBitBtn3Click() {
  const QString path = chosenFile(Save1);
  if (path.isEmpty()) return;
  // Saving reads only the editor's content and does not touch the table, so it also works on a
  // read-only table.
  if (!Blob3->SaveToFile(path))
    ShowErrorMessage(QStringLiteral("Не удалось записать файл ") + path, this);
}

void TForm14::RzBitBtn4Click() {
  QPrinter printer;
  QPrintDialog dialog(&printer, this);
  if (orv::ExecModal(dialog) != QDialog::Accepted) return;
  printer.setDocName(QString());
  Blob3->Print(&printer);
}

void TForm14::btnClearClick() {
  if (!main_ || !main_->mayWrite() || main_->T1->MemoFileMissing()) return;
  TAdsTable* t = main_->T1;
  try {
    t->Edit();
    // Only opening the edit and clearing are guarded here. The post is left to PostOrCancel.
    Blob3->ClearMemo();
  } catch (...) {
    orv::CancelQuietly(t);
    ShowErrorMessage(orv::CurrentErrorText(), this);
    return;
  }
  orv::PostOrCancel(t, this);
}

void TForm14::RzBitBtn1Click() { accept(); }

bool TForm14::FormCloseQuery() {
  // Posts what was typed into the editor, or cancels it, before the dialog goes away.
  if (main_) orv::PostOrCancel(main_->T1, this);
  return true;  // the close is never refused
}

void TForm14::done(int r) {
  // Every close passes through here: Ok, Esc and the close box.
  FormCloseQuery();
  QDialog::done(r);
}

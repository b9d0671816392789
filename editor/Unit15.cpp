/*
 * Picture viewer dialog in a fixed 560 by 480 window. A TEDBImage control is connected through a
 * TDBImageLink to one field of the main window's data source, which SetDataField attaches. Buttons
 * load a picture file into the field, save the field to a file, clear it and close. Writing
 * follows the same rule as the memo viewer, needing mayWrite and the memo file; it is enforced at
 * construction through the link's read-only flag and disabled buttons, and checked again in the
 * handlers. Load and clear wrap an edit that is posted or cancelled. done posts or cancels what is
 * pending and unbinds the field; the destructor detaches the link from the control.
 */
#include "editor/Unit15.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "components/EDBImage.h"
#include "components/WholeFile.h"
#include "editor/Modal.h"
#include "editor/Unit1.h"
#include "editor/ViewerPost.h"
#include "platform/AdsTable.h"
#include "platform/DBImageLink.h"
#include "platform/Dialogs.h"
#include "platform/FileDialogs.h"

namespace {

QPushButton* button(QWidget* parent, const char* name, const QString& text, const QString& hint) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::fromLatin1(name));
  if (!hint.isEmpty()) b->setToolTip(hint);
  // Unlike the memo viewer, auto-default is switched off right here, for every button.
  b->setAutoDefault(false);
  return b;
}

QString chosenFile(QFileDialog* d) {
  if (orv::ExecModal(*d) != QDialog::Accepted) return {};
  const QStringList files = d->selectedFiles();
  return files.isEmpty() ? QString() : files.first();
}

// Loading and saving offer the same filters.
const QStringList kPictureFilters = {
    QStringLiteral("Все рисунки (*.tga *.tif *.tiff *.pcx *.png *.ppm *.pgm *.pbm *.psd *.rgb *.sgi *.bmp *.ico "
                   "*.jpg *.jpeg *.wmf *.emf)"),
    QStringLiteral("Все файлы (*)"),
};

}  // namespace

TForm15::TForm15(TForm1* main, QWidget* parent) : QDialog(parent ? parent : main), main_(main) {
  setObjectName(QStringLiteral("Form15"));
  setWindowTitle(QStringLiteral("Просмотр/редактирование  BLOB-полей"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  setFixedSize(560, 480);

  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(4, 4, 4, 4);
  EDBImage1 = new TEDBImage(this);
  EDBImage1->setObjectName(QStringLiteral("EDBImage1"));
  // The picture is scaled to fit the control.
  EDBImage1->setZoomToFit(true);
  EDBImage1->setVisible(false);
  lay->addWidget(EDBImage1, 1);
  Link = new TDBImageLink(this);

  auto* bottom = new QHBoxLayout;
  RbButton4 = button(this, "RbButton4", QStringLiteral("Загрузить"), QStringLiteral("Изменить содержимое поля"));
  RbButton2 = button(this, "RbButton2", QStringLiteral("Сохранить"),
                     QStringLiteral("Сохранить содержимое поля в файл"));
  btnClear = button(this, "btnClear", QStringLiteral("Очистить"), QString());
  RbButton3 = button(this, "RbButton3", QStringLiteral("Ok"), QStringLiteral("Закрыть окно"));
  for (QPushButton* b : {RbButton4, RbButton2, btnClear}) bottom->addWidget(b);
  bottom->addStretch();
  bottom->addWidget(RbButton3);
  lay->addLayout(bottom);

  Open = new QFileDialog(this);
  Open->setObjectName(QStringLiteral("Open"));
  orv::PrepareFileDialog(Open);
  Open->setAcceptMode(QFileDialog::AcceptOpen);
  Open->setFileMode(QFileDialog::ExistingFile);
  Open->setNameFilters(kPictureFilters);
  Save1 = new QFileDialog(this);
  Save1->setObjectName(QStringLiteral("Save1"));
  orv::PrepareFileDialog(Save1);
  Save1->setAcceptMode(QFileDialog::AcceptSave);
  Save1->setFileMode(QFileDialog::AnyFile);
  Save1->setNameFilters(kPictureFilters);

  connect(RbButton4, &QPushButton::clicked, this, &TForm15::RzBitBtn2Click);
  connect(RbButton2, &QPushButton::clicked, this, &TForm15::RzBitBtn3Click);
  connect(btnClear, &QPushButton::clicked, this, &TForm15::btnClearClick);
  connect(RbButton3, &QPushButton::clicked, this, &TForm15::dxButton1Click);

  // A picture kept in a memo file that is missing cannot be shown or replaced.
  const bool missing = main_ && main_->T1 && main_->T1->MemoFileMissing();
  if (missing) setWindowTitle(windowTitle() + QStringLiteral(" - файл примечаний не найден"));
  const bool writable = main_ && main_->mayWrite() && !missing;
  Link->SetReadOnly(!writable);
  RbButton4->setEnabled(writable);
  btnClear->setEnabled(writable);
}

// The control lets go of the link before the dialog's children are destroyed.
TForm15::~TForm15() { EDBImage1->setDataLink(nullptr); }

void TForm15::SetDataField(const QString& name) {
  // The link is attached to the control before the field name and data source are set on it.
  EDBImage1->setDataLink(Link);
  Link->SetFieldName(name);
  Link->SetDataSource(main_ ? main_->DataSource1 : nullptr);
}

void TForm15::RzBitBtn2Click() {
  if (!main_ || !main_->mayWrite() || main_->T1->MemoFileMissing()) return;
  const QString path = chosenFile(Open);
  if (path.isEmpty()) return;
  TAdsTable* t = main_->T1;
  try {
    t->Edit();
    EDBImage1->Picture.LoadFromFile(path);
    // Marks the field as changed so that Post writes the loaded picture.
    Link->Modified();
    t->Post();
  } catch (...) {
    // A file that is no readable picture changes nothing in the record.
    const QString text = orv::CurrentErrorText();
    orv::CancelQuietly(t);
    ShowErrorMessage(QStringLiteral("Рисунок не загружен: ") + text, this);
  }
}

void TForm15::RzBitBtn3Click() {
  const QString path = chosenFile(Save1);
  if (path.isEmpty()) return;
  bool saved = false;
  // A picture the control could show is saved through the control. Otherwise the field's stored
  // bytes are written as they are.
  if (EDBImage1->Picture.HasGraphic()) {
    saved = EDBImage1->Picture.SaveToFile(path);
  } else {
    // A picture this program cannot show is still the user's data: its
    // stored bytes are saved as they are.
    try {
      // A null field or a field with no bytes is reported as having no picture, and no file is
      // written.
      const QByteArray stored = Link->IsNull() ? QByteArray() : Link->Read();
      if (stored.isEmpty()) {
        ShowErrorMessage(QStringLiteral("В поле нет рисунка"), this);
        return;
      }
      saved = orv::WriteWholeFile(path, stored);
    } catch (...) {
      // A failed read or write ends in the same single message as a failed picture save.
      saved = false;
    }
  }
  if (!saved) ShowErrorMessage(QStringLiteral("Не удалось записать файл ") + path, this);
}

void TForm15::btnClearClick() {
  if (!main_ || !main_->mayWrite() || main_->T1->MemoFileMissing()) return;
  TAdsTable* t = main_->T1;
  try {
    t->Edit();
    EDBImage1->Picture.Clear();
    Link->Modified();  // also when the stored picture could not be shown
  } catch (...) {
    orv::CancelQuietly(t);
    ShowErrorMessage(orv::CurrentErrorText(), this);
    return;
  }
  orv::PostOrCancel(t, this);
}

void TForm15::dxButton1Click() { accept(); }

bool TForm15::FormCloseQuery() {
  if (main_) orv::PostOrCancel(main_->T1, this);
  // Clearing the field name releases the control's hold on the field when the dialog closes.
  Link->SetFieldName(QString());
  return true;
}

void TForm15::done(int r) {
  FormCloseQuery();
  QDialog::done(r);
}

/*
 * A dialog that converts the open table's text between code pages 866 and 1251, in the direction
 * chosen by its radio buttons. While it is up, the main grid stops following T1: FormCreate
 * disables the table's controls and FormClose enables them again, with controlsOff_ making sure
 * this happens once whether the dialog ends through done, closeEvent or the destructor. OK runs
 * convert() with running_ set, which blocks Escape, closing and done until the run ends. convert()
 * posts any pending edit and lets mayConvert scan the table and ask the user. It then closes T1,
 * has the engine recode the file and its index files with progress, switches the char type and the
 * filter, reopens the table and reports.
 */
#include "editor/Unit12.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "components/ProgressCyl.h"
#include "components/QStrings.h"
#include "components/mxStatusBar.h"
#include "editor/Commands.h"
#include "editor/RecordRun.h"
#include "editor/Unit1.h"
#include "engine/recode.h"
#include "engine/table.h"
#include "platform/AdsTable.h"
#include "platform/DBGridEh.h"
#include "platform/Dialogs.h"

// With no parent given, the dialog is parented to the main window, over which it is centred below.
TForm12::TForm12(TForm1* main, QWidget* parent) : QDialog(parent ? parent : main), main_(main) {
  setObjectName(QStringLiteral("Form12"));
  setWindowTitle(QStringLiteral(" Перекодировка"));
  QFont f(QStringLiteral("MS Sans Serif"));
  f.setPixelSize(11);
  setFont(f);

  auto* lay = new QVBoxLayout(this);
  GroupBox1 = new QGroupBox(QStringLiteral(" Направление: "), this);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  auto* gl = new QVBoxLayout(GroupBox1);
  Dwin = new QRadioButton(QStringLiteral("из DOS-кодировки в WIN-кодировку"), GroupBox1);
  Dwin->setObjectName(QStringLiteral("Dwin"));
  WDos = new QRadioButton(QStringLiteral("из WIN-кодировки в DOS-кодировку"), GroupBox1);
  WDos->setObjectName(QStringLiteral("WDos"));
  gl->addWidget(Dwin);
  gl->addWidget(WDos);
  lay->addWidget(GroupBox1);
  Pr1 = new orv::TProgressCyl(this);
  Pr1->setObjectName(QStringLiteral("Pr1"));
  Pr1->setTextDone(QStringLiteral("Все"));
  Pr1->model().setStep(1);
  Pr1->setMinimumHeight(22);
  lay->addWidget(Pr1);
  auto* buttons = new QHBoxLayout;
  RbButton3 = new QPushButton(QStringLiteral("Ок"), this);
  RbButton3->setObjectName(QStringLiteral("RbButton3"));
  RbButton3->setToolTip(QStringLiteral("Конвертировать"));
  RbButton1 = new QPushButton(QStringLiteral("Отмена"), this);
  RbButton1->setObjectName(QStringLiteral("RbButton1"));
  RbButton1->setToolTip(QStringLiteral("Отказаться от конвертирования и закрыть окно"));
  buttons->addStretch();
  buttons->addWidget(RbButton3);
  buttons->addWidget(RbButton1);
  lay->addLayout(buttons);
  connect(RbButton3, &QPushButton::clicked, this, &TForm12::sohoBitBtn1Click);
  connect(RbButton1, &QPushButton::clicked, this, &TForm12::sohoBitBtn2Click);
  setFixedSize(sizeHint().expandedTo(QSize(300, 160)));
  if (main_) {
    const QRect r = main_->geometry();
    move(r.center() - rect().center());
  }
  FormCreate();
}

TForm12::~TForm12() { FormClose(); }

void TForm12::FormCreate() {
  // The grid does not follow the table while the dialog is up.
  if (main_ && main_->T1) {
    main_->T1->DisableControls();
    controlsOff_ = true;
  }
}

void TForm12::FormClose() {
  // The flag makes only the first of the possible calls (done, closeEvent, destructor) enable
  // controls. Errors are swallowed because this also runs from the destructor.
  if (!controlsOff_) return;
  controlsOff_ = false;
  try {
    main_->T1->EnableControls();
  } catch (...) {
  }
}

void TForm12::done(int r) {
  // Ignored while a conversion runs, so nothing can close the dialog mid-run; sohoBitBtn1Click
  // clears running_ before its own accept.
  if (running_) return;
  FormClose();
  QDialog::done(r);
}

void TForm12::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    if (!running_) sohoBitBtn2Click();
    return;
  }
  QDialog::keyPressEvent(e);
}

void TForm12::closeEvent(QCloseEvent* e) {
  if (running_) {
    e->ignore();
    return;
  }
  FormClose();
  QDialog::closeEvent(e);
}

void TForm12::sohoBitBtn2Click() { reject(); }

void TForm12::sohoBitBtn1Click() {
  // processEvents during the run can deliver another click; this check and the disabled buttons
  // keep a second run from starting.
  if (running_) return;
  running_ = true;
  RbButton3->setEnabled(false);
  RbButton1->setEnabled(false);
  GroupBox1->setEnabled(false);
  try {
    convert();
  } catch (const std::exception& e) {
    // Nothing may leave a button's handler; what convert() did not report is said here.
    ShowErrorMessage(QString::fromUtf8(e.what()), this);
  } catch (...) {
  }
  // Cleared before accept(), which done() would otherwise refuse.
  running_ = false;
  accept();
}

void TForm12::convert() {
  TAdsTable* T1 = main_->T1;
  if (!T1->Active() || !T1->engineTable()) return;
  // A pending edit the table refuses is reported and nothing starts.
  if (!main_->postOrCancel()) return;
  const bool toWin = Dwin->isChecked();
  const dbf::Table& engine = *T1->engineTable();
  const std::string path = engine.path();
  dbf::OpenOptions options;
  options.kind = engine.kind();
  // On refusal or a failed check, nothing has been touched and the table stays open.
  if (!mayConvert(path, options, toWin)) return;
  // The grid and the LED come back however the run ends.
  orv::TRecordLoopGuard guard(main_);
  guard.hideGrid();
  guard.setLedBusy();
  // Deleted records are shown afterwards, as they are converted too.
  if (!main_->AdsSet->ShowDeleted()) {
    main_->AdsSet->SetShowDeleted(true);
    if (QAction* n78 = main_->menuEntry(QStringLiteral("N78"))) n78->setChecked(true);
  }
  const uint32_t total = engine.recordCount();
  std::vector<std::string> indexFiles;
  for (int i = 0; i < T1->IndexFiles().Count(); ++i) indexFiles.push_back(QFile::encodeName(T1->IndexFiles()[i]).toStdString());
  // The progress bar works in int, so counts above INT32_MAX are clamped.
  Pr1->setMax(int(std::min<uint32_t>(total, INT32_MAX)));
  Pr1->setPosition(0);

  const dbf::ByteMap& map = toWin ? QTable866To1251 : QTable1251To866;

  // The engine converts the closed table in physical order: a filter or an
  // index order of the view neither limits nor reorders the work.
  T1->Close();
  bool converted = false;
  QString error, warning;
  QElapsedTimer tick;
  tick.start();
  try {
    dbf::recodeTable(path, map, toWin ? dbf::CharType::ANSI : dbf::CharType::OEM, options, indexFiles,
                     [&](uint32_t done, uint32_t) {
                       Pr1->setPosition(int(std::min<uint32_t>(done, INT32_MAX)));
                       // Events are handled at most about every 30 ms, enough to keep the window
                       // painted without slowing the loop.
                       if (tick.elapsed() >= 30) {
                         QCoreApplication::processEvents();
                         tick.restart();
                       }
                     });
    converted = true;
  } catch (const dbf::AfterCommitError& e) {
    converted = true;
    warning = QString::fromStdString(e.text());
  } catch (const dbf::EngineError& e) {
    error = QString::fromStdString(e.text());
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  if (converted) {
    // The table is now read in the target page; a filter's bytes go through the same map so that
    // its literals still match the converted records.
    T1->AdsTableOptions.AdsCharType = toWin ? ANSI : OEM;
    // A filter's literals are table text as well: they follow the records.
    dbf::ByteString filter = T1->Filter();
    for (char& c : filter) c = char(map[uint8_t(c)]);
    T1->SetFilter(filter);
  }
  // If reopening fails, a second attempt is made without the filter and the index order.
  try {
    T1->Open();
  } catch (...) {
    // A filter or order that no longer applies must not keep the table shut.
    try {
      T1->SetFiltered(false);
      T1->SetIndexName(QString());
      T1->Open();
    } catch (...) {
    }
  }
  // Panel 3 is updated only when the conversion went through.
  if (converted)
    main_->setPanelText(3, toWin ? QStringLiteral(" WIN-кодировка") : QStringLiteral(" DOS-кодировка"));
  if (!error.isEmpty()) {
    ShowErrorMessage(QStringLiteral("Перекодировка не выполнена. ") + error, this);
  } else if (!warning.isEmpty()) {
    MessageDlg(warning, TMsgDlgType::mtWarning, mbOK, this);
  }
}

bool TForm12::mayConvert(const std::string& path, const dbf::OpenOptions& options, bool toWin) {
  // Text already in the target page, or characters the way back cannot
  // restore, would be lost for good: the table is read first and the user
  // asked, Нет being the answer Enter gives.
  const dbf::ByteMap& map = toWin ? QTable866To1251 : QTable1251To866;
  // `back` is the reverse map; checkRecode counts characters that would not survive a round trip
  // through map and back.
  const dbf::ByteMap& back = toWin ? QTable1251To866 : QTable866To1251;
  dbf::RecodeCheck check;
  QString error;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    orv::Breather breathe;
    check = dbf::checkRecode(path, map, back, toWin ? dbf::CharType::ANSI : dbf::CharType::OEM, options,
                             [&](uint32_t, uint32_t) { breathe(); });
  } catch (const dbf::EngineError& e) {
    error = QString::fromStdString(e.text());
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  }
  // Restored before any message box, on both success and failure.
  QApplication::restoreOverrideCursor();
  if (!error.isEmpty()) {
    ShowErrorMessage(QStringLiteral("Перекодировка не выполнена. ") + error, this);
    return false;
  }
  QString text;
  if (check.againstDecision)
    text = toWin ? QStringLiteral("Программа читает текст этой таблицы как WIN-кодировку. Перекодировка из DOS-кодировки "
                                  "в WIN-кодировку испортит его.")
                 : QStringLiteral("Программа читает текст этой таблицы как DOS-кодировку. Перекодировка из WIN-кодировки "
                                  "в DOS-кодировку испортит его.");
  if (check.replaced) {
    if (!text.isEmpty()) text += QLatin1Char('\n');
    text += QStringLiteral("Знаков, которые будут заменены другими (обратная перекодировка их не вернёт): %1.")
                .arg(check.replaced);
  }
  // Without a warning there is nothing to ask, and the conversion goes ahead.
  if (text.isEmpty()) return true;
  text += QStringLiteral("\n\nПерекодировать всё равно?");
  // MB_DEFBUTTON2 makes Нет the button Enter presses; only an explicit Да starts the conversion.
  return MessageBox(text, QStringLiteral(" Перекодировка"), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, this) == mrYes;
}

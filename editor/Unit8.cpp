/*
 * Replaces a text in one field of the main window's table across its view. The constructor builds
 * three editable combo boxes, a progress bar and three buttons. A click on "Заменить" checks the
 * chosen field and both texts, then passes the view's record numbers to orv::RunRecords with three
 * callbacks: one rewrites a record, one reports a failure, one shows the count. The running_ flag
 * locks the dialog for the whole run: the buttons swap their enabled states, and reject and
 * closeEvent refuse to close until it drops. "Прервать" sets BreakRequested, which the run reads
 * through its address.
 */
#include "editor/Unit8.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

#include "components/ProgressCyl.h"
#include "components/QStrings.h"
#include "editor/AppFiles.h"
#include "editor/FieldValues.h"
#include "editor/HistoryList.h"
#include "editor/RecordRun.h"
#include "editor/Unit1.h"
#include "engine/table.h"
#include "platform/AdsTable.h"
#include "platform/Dialogs.h"
#include "platform/FormStorage.h"

namespace {
// No completion: the text replaced and the text written are the ones typed,
// not a longer entry of the history that begins the same way.
QComboBox* editableCombo(const char* name, QWidget* parent) {
  auto* c = new QComboBox(parent);
  c->setObjectName(QString::fromLatin1(name));
  c->setEditable(true);
  // Enter does not add the typed text to the list; the histories grow only through
  // orv::AddComboHistory in BI_GradientButton1Click.
  c->setInsertPolicy(QComboBox::NoInsert);
  c->setCompleter(nullptr);
  return c;
}
}  // namespace

TForm8::TForm8(TForm1* main) : QDialog(main), main_(main) {
  setObjectName(QStringLiteral("Form8"));
  setWindowTitle(QStringLiteral(" Замена"));
  auto* lay = new QVBoxLayout(this);
  Pole = editableCombo("Pole", this);
  P1 = editableCombo("P1", this);
  P2 = editableCombo("P2", this);
  const std::pair<const char*, QComboBox*> boxes[] = {
      {" Поле поиска: ", Pole}, {" Строка поиска: ", P1}, {" Строка замены: ", P2}};
  for (const auto& [caption, c] : boxes) {
    auto* g = new QGroupBox(QString::fromUtf8(caption), this);
    (new QVBoxLayout(g))->addWidget(c);
    lay->addWidget(g);
  }
  Pr1 = new orv::TProgressCyl(this);
  Pr1->setObjectName(QStringLiteral("Pr1"));
  Pr1->setTextDone(QStringLiteral("Все"));  // in Russian, as the conversion dialog's bar
  Pr1->setVisible(false);
  {
    // Hidden until a run, but its room is kept: the dialog's fixed size is
    // taken below while the bar is hidden and would leave it no height.
    QSizePolicy sp = Pr1->sizePolicy();
    sp.setRetainSizeWhenHidden(true);
    Pr1->setSizePolicy(sp);
  }
  lay->addWidget(Pr1);
  Ch1 = new QCheckBox(QStringLiteral("без учета регистра"), this);
  Ch1->setObjectName(QStringLiteral("Ch1"));
  lay->addWidget(Ch1);
  eZam = new QLabel(QStringLiteral("Заменил записей - 0"), this);
  eZam->setObjectName(QStringLiteral("eZam"));
  eZam->setAlignment(Qt::AlignCenter);
  lay->addWidget(eZam);
  auto* buttons = new QHBoxLayout;
  RbButton3 = new QPushButton(QStringLiteral("Заменить"), this);
  RbButton3->setObjectName(QStringLiteral("RbButton3"));
  RbButton3->setToolTip(QStringLiteral("Заменить"));
  bCancel = new QPushButton(QStringLiteral("Отмена"), this);
  bCancel->setObjectName(QStringLiteral("bCancel"));
  bCancel->setToolTip(QStringLiteral("Закрыть окно"));
  bBreak = new QPushButton(QStringLiteral("Прервать"), this);
  bBreak->setObjectName(QStringLiteral("bBreak"));
  bBreak->setToolTip(QStringLiteral("прервать процесс замены"));
  bBreak->setEnabled(false);
  for (QPushButton* b : {RbButton3, bCancel, bBreak}) {
    // No button becomes the default when it gets focus, so Enter pressed in a combo box clicks
    // none of them.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  lay->addLayout(buttons);
  // The size is fixed at the layout's hint, widened to at least 320 by 300: a hint of 280 by 340
  // gives 320 by 340.
  setFixedSize(sizeHint().expandedTo(QSize(320, 300)));

  connect(RbButton3, &QPushButton::clicked, this, [this] { BI_GradientButton1Click(); });
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Only sets the flag; the running replace sees it through the pointer given to orv::RunRecords.
  connect(bBreak, &QPushButton::clicked, this, [this] { BreakRequested = true; });

  // The P1 and P2 item lists, the two histories, are kept in the ini file's REPLACE section; Pole
  // is filled from the main table with its current field chosen.
  PropStorage = new TFormStorage(this);
  PropStorage->IniFileName = orv::IniFilePath();
  PropStorage->IniSection = QStringLiteral("REPLACE");
  PropStorage->StoredProps = {QStringLiteral("P1.Items"), QStringLiteral("P2.Items")};
  PropStorage->SetActive(true);
  orv::FillFieldNames(Pole, main_->T1, main_->currentField());
}

void TForm8::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  P1->setFocus();
}

void TForm8::reject() {
  // Esc, "Отмена" and the close box wait for a running replace to end.
  if (running_) return;
  QDialog::reject();
}

void TForm8::closeEvent(QCloseEvent* e) {
  if (running_) {
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

void TForm8::BI_GradientButton1Click() {
  if (running_) return;
  try {
    TAdsTable* t = main_->T1;
    // An empty reference ends the click before any state has changed, so nothing has to be
    // restored.
    const orv::FieldRef f = orv::FieldToWrite(t, main_->mayWrite(), Pole->currentText(), this);
    if (!f) return;
    if (orv::KindOfField(f.typeCode) == orv::ValueKind::None) {
      ShowErrorMessage(QString::fromUtf8(orv::CannotWriteMessage(f.typeCode, *f.def)), this);
      return;
    }
    dbf::ByteString find, repl;
    // Both texts become table bytes first; if the search text fails, the replacement is not
    // converted, and neither text enters a history.
    if (!orv::TextToTable(t, P1->currentText(), find, this) || !orv::TextToTable(t, P2->currentText(), repl, this))
      return;
    orv::AddComboHistory(P1, P1->currentText(), orv::kReplaceHistoryMax);
    orv::AddComboHistory(P2, P2->currentText(), orv::kReplaceHistoryMax);
    // A record still being edited or inserted is posted before the run walks the records.
    if (t->State() != dsBrowse) t->Post();

    // From here the dialog is locked: another click, Отмена, Esc and the close box are refused
    // until the reset after the catch.
    running_ = true;
    bBreak->setEnabled(true);
    bCancel->setEnabled(false);
    RbButton3->setEnabled(false);
    BreakRequested = false;
    // The record list is taken once, before the run, from the table's current view.
    const std::vector<uint32_t> recs = orv::ViewRecords(t);
    Pr1->setPosition(0);
    // An empty view still gets a maximum of 1, so the bar never has a zero range.
    Pr1->setMax(std::max<int>(1, int(recs.size())));
    Pr1->setVisible(true);
    const QCodePage page = orv::TablePage(t);
    // Declared outside the callbacks, so the error callback can show the text that the change step
    // read last.
    dbf::ByteString old;
    const orv::RunOutcome out = orv::RunRecords(
        t, recs, Pr1, &BreakRequested,
        [&](dbf::Table& table, uint32_t) {
          old = orv::FieldText(table, f.index, f.typeCode);
          const dbf::ByteString now = Ch1->isChecked() ? QReplaceAllNoCase(old, find, repl, page)
                                                       : QReplaceAll(old, find, repl);
          // A record whose text comes out the same is not written and returns false, so it is not
          // counted.
          if (now == old) return false;
          orv::PutText(table, f.index, f.typeCode, now);
          return true;
        },
        [&](uint32_t recno, const QString& reason) {
          ShowErrorMessage(QStringLiteral("Не могу заменить данные в строке %1!!!\nЗапись %2: %3")
                               .arg(QBytesToString(old, page))
                               .arg(recno)
                               .arg(reason),
                           this);
        },
        [this](uint64_t n) { eZam->setText(QStringLiteral("Заменил записей - %1").arg(n)); });
    // out.changed counts only the records actually rewritten, which can be fewer than the records
    // walked.
    ShowMessage(QStringLiteral("Всего замен произведено - %1").arg(out.changed), this);
  } catch (const std::exception& e) {
    ShowErrorMessage(QString::fromUtf8(e.what()), this);
  }
  // Reached when the run ends, is interrupted or throws; accept then closes the dialog in each of
  // these cases.
  running_ = false;
  bBreak->setEnabled(false);
  bCancel->setEnabled(true);
  RbButton3->setEnabled(true);
  accept();
}

/*
 * Numbers one field of every record in the open table's view. The constructor fills the field
 * list, preselecting the main window's current field, and wires the Find button to btnFindClick.
 * That handler picks a writable field, parses the start value, posts any pending edit, collects
 * the view's records and has CheckNumbering validate the whole range, then FillField calls the
 * callback once per record to write the value and step it. Exceptions become error messages, and
 * the dialog accepts only when the run reports no failure.
 */
#include "editor/Unit21.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <exception>

#include "components/ProgressCyl.h"
#include "editor/FieldValues.h"
#include "editor/RecordRun.h"
#include "editor/Unit1.h"
#include "engine/table.h"
#include "platform/AdsTable.h"
#include "platform/Dialogs.h"

TForm21::TForm21(TForm1* main) : TFillDialog(main), main_(main) {
  setObjectName(QStringLiteral("Form21"));
  setWindowTitle(QStringLiteral(" Инкрементная замена"));
  auto* lay = new QVBoxLayout(this);
  auto* g1 = new QGroupBox(QStringLiteral(" Поле: "), this);
  ePole = new QComboBox(g1);
  ePole->setObjectName(QStringLiteral("ePole"));
  ePole->setEditable(true);
  ePole->setInsertPolicy(QComboBox::NoInsert);
  (new QVBoxLayout(g1))->addWidget(ePole);
  auto* g2 = new QGroupBox(QStringLiteral(" Начальное значение: "), this);
  eMen = new QLineEdit(QStringLiteral("0"), g2);
  eMen->setObjectName(QStringLiteral("eMen"));
  eMen->setAlignment(Qt::AlignRight);
  (new QVBoxLayout(g2))->addWidget(eMen);
  auto* g3 = new QGroupBox(QStringLiteral(" Параметры: "), this);
  auto* g3l = new QVBoxLayout(g3);
  cAsk = new QRadioButton(QStringLiteral("по возрастанию"), g3);
  cAsk->setObjectName(QStringLiteral("cAsk"));
  cAsk->setChecked(true);
  cDes = new QRadioButton(QStringLiteral("по убыванию"), g3);
  cDes->setObjectName(QStringLiteral("cDes"));
  g3l->addWidget(cAsk);
  g3l->addWidget(cDes);
  lay->addWidget(g1);
  lay->addWidget(g2);
  lay->addWidget(g3);
  addRunControls(lay);
  setFixedSize(sizeHint().expandedTo(QSize(300, 260)));

  connect(btnFind, &QPushButton::clicked, this, [this] { btnFindClick(); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  orv::FillFieldNames(ePole, main_->T1, main_->currentField());
}

void TForm21::keyPressEvent(QKeyEvent* e) {
  // Left with its buttons or the close box; Esc does nothing.
  if (e->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(e);
}

void TForm21::btnFindClick() {
  // running_ blocks a second start while a fill is in progress.
  if (running_) return;
  TAdsTable* t = main_->T1;
  bool done = false;
  try {
    const orv::FieldRef f = orv::FieldToWrite(t, main_->mayWrite(), ePole->currentText(), this);
    if (!f) return;
    // Grouping marks of any kind are blanks to the start value.
    QString typed = eMen->text();
    // Every whitespace character, a non-breaking space included, becomes a plain space before
    // ParseStartValue sees the text.
    for (QChar& c : typed)
      if (c.isSpace()) c = QLatin1Char(' ');
    const int64_t start = orv::ParseStartValue(typed.toStdString());
    // Posts a pending edit first, so the record list and the fill work on stored values.
    if (t->State() != dsBrowse) t->Post();
    const std::vector<uint32_t> recs = orv::ViewRecords(t);
    // The direction is taken once: the range was checked for it.
    const bool descending = cDes->isChecked();
    // Its result is not tested here, so the fill goes ahead after this call returns normally.
    orv::CheckNumbering(*f.def, f.typeCode, start, recs.size(), descending);

    setRunning(true);
    // v is captured by reference, so each callback call writes the next value: start 10 descending
    // over three records writes 10, 9, 8.
    int64_t v = start;
    const orv::RunOutcome out = orv::FillField(
        t, f, recs, Pr1,
        [&](dbf::Table& table) {
          orv::PutNumber(table, f.index, f.typeCode, v);
          if (descending) --v;
          else ++v;
        },
        this);
    done = !out.failed;
  } catch (const std::exception& e) {
    ShowErrorMessage(QString::fromUtf8(e.what()), this);
  }
  // Reached after both success and an exception, so the run controls are always released.
  setRunning(false);
  if (done) accept();
}

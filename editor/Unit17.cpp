/*
 * Fills one chosen field of every record in the table's view with a constant. The constructor
 * builds a field combo box and a value box on top of the run controls from TFillDialog, then fills
 * the combo with the table's field names. Choosing a field, or focusing the value box, recomputes
 * ChosenFieldType and shows it in the value group's title. Enter in the field combo moves focus to
 * the value box, and Enter in the value box starts btnFindClick. That method checks the field may
 * be written and converts the text once, by the field's type. It then posts any pending edit and
 * runs FillField with a writer that puts that same value into each record.
 */
#include "editor/Unit17.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

#include "components/ProgressCyl.h"
#include "editor/FieldKeyword.h"
#include "editor/FieldValues.h"
#include "editor/RecordRun.h"
#include "editor/Unit1.h"
#include "engine/dbf_value.h"
#include "engine/table.h"
#include "platform/AdsTable.h"
#include "platform/Dialogs.h"

TForm17::TForm17(TForm1* main) : TFillDialog(main), main_(main) {
  setObjectName(QStringLiteral("Form17"));
  setWindowTitle(QStringLiteral(" Замена на константу"));
  auto* lay = new QVBoxLayout(this);
  cPole = new QGroupBox(QStringLiteral(" Поле: "), this);
  cPole->setObjectName(QStringLiteral("cPole"));
  ePole = new QComboBox(cPole);
  ePole->setObjectName(QStringLiteral("ePole"));
  ePole->setEditable(true);
  // With NoInsert, a typed name that matches no field is not added to the list; setFieldType then
  // finds no field and leaves ChosenFieldType empty.
  ePole->setInsertPolicy(QComboBox::NoInsert);
  (new QVBoxLayout(cPole))->addWidget(ePole);
  men = new QGroupBox(QStringLiteral(" На что меняем: "), this);
  men->setObjectName(QStringLiteral("men"));
  eMen = new QLineEdit(men);
  eMen->setObjectName(QStringLiteral("eMen"));
  (new QVBoxLayout(men))->addWidget(eMen);
  lay->addWidget(cPole);
  lay->addWidget(men);
  addRunControls(lay);
  setFixedSize(sizeHint().expandedTo(QSize(320, 200)));

  connect(btnFind, &QPushButton::clicked, this, [this] { btnFindClick(); });
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(ePole, &QComboBox::activated, this, [this] {
    setFieldType();
    men->setTitle(QStringLiteral("Поле (тип данных - %1):").arg(QString::fromStdString(ChosenFieldType)));
    eMen->setFocus();
  });
  ePole->installEventFilter(this);
  // An editable combo box delivers its keys to its inner line edit, so the filter is installed on
  // both.
  if (ePole->lineEdit()) ePole->lineEdit()->installEventFilter(this);
  eMen->installEventFilter(this);

  // The list comes from T1, and the grid's current field is passed along with it.
  orv::FillFieldNames(ePole, main_->T1, main_->currentField());
  setFieldType();
  cPole->setTitle(QStringLiteral("Поле (тип данных - %1):").arg(QString::fromStdString(ChosenFieldType)));
}

void TForm17::setFieldType() {
  orv::FieldRef f = orv::FindTableField(main_->T1, ePole->currentText());
  ChosenFieldType = f ? orv::FieldTypeKeyword(f.typeCode) : std::string();
}

void TForm17::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  eMen->setFocus();
}

bool TForm17::eventFilter(QObject* watched, QEvent* event) {
  // Refreshing on focus also covers a field name that was typed rather than picked from the list.
  if (event->type() == QEvent::FocusIn && watched == eMen) {
    setFieldType();
    men->setTitle(QStringLiteral("Поле (тип данных - %1):").arg(QString::fromStdString(ChosenFieldType)));
  } else if (event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      if (watched == eMen) {
        btnFindClick();
        // Returning true consumes Enter, so the dialog does not handle the same key a second time.
        return true;
      }
      if (watched == ePole || watched == ePole->lineEdit()) {
        eMen->setFocus();
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TForm17::btnFindClick() {
  // Enter in the value box reaches here during a run too.
  if (running_) return;
  TAdsTable* t = main_->T1;
  bool done = false;
  try {
    const orv::FieldRef f = orv::FieldToWrite(t, main_->mayWrite(), ePole->currentText(), this);
    // An empty field reference ends the click before the run starts, so nothing is written.
    if (!f) return;
    dbf::ByteString text;
    if (!orv::TextToTable(t, eMen->text(), text, this)) return;
    // Converted once, by the field's type: what the check accepts is what is
    // written (a refusal names the field as the grid shows it).
    const orv::TypedValue value = [&] {
      const dbf::detail::MessageCodePage names(t->engineTable()->charType());
      return orv::ConvertConstant(*f.def, f.typeCode, text);
    }();
    // Any pending edit is posted before the run; if that post throws, the catch below shows the
    // error and no record is filled.
    if (t->State() != dsBrowse) t->Post();

    setRunning(true);
    const orv::RunOutcome out = orv::FillField(
        t, f, orv::ViewRecords(t), Pr1,
        [&](dbf::Table& table) { orv::PutValue(table, f.index, f.typeCode, value); }, this);
    // Only a run that did not fail closes the dialog; after an error it stays open so the values
    // can be changed.
    done = !out.failed;
  } catch (const std::exception& e) {  // a refused value (orv::ValueError) too
    ShowErrorMessage(QString::fromUtf8(e.what()), this);
  }
  // This line is reached after both success and a thrown error, so the run controls always come
  // back; the early returns above never set running_.
  setRunning(false);
  if (done) accept();
}

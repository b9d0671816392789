/*
 * Builds a filter condition for the main window's table and applies it. Choosing a field refills
 * the condition list for that field's type; "Добавить" turns field, condition and value into
 * condition text in the table's code page and joins it onto the filter line with the chosen
 * "и"/"или". "Фильтровать" applies the line and counts the matching records, removing the filter
 * when the condition fails or nothing matches. "Выход" clears any filter. TFormStorage keeps the
 * filter-line and value histories and the condition index in the FILTER section of the ini file.
 */
#include "editor/Unit3.h"

#include <QComboBox>
#include <QGroupBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

#include "components/zWait.h"
#include "editor/AppFiles.h"
#include "editor/FieldKeyword.h"
#include "editor/FilterText.h"
#include "editor/HistoryList.h"
#include "editor/RecordRun.h"
#include "editor/Unit1.h"
#include "platform/AdsTable.h"
#include "platform/Dialogs.h"
#include "platform/FormStorage.h"

namespace {

// What is typed stays as typed: a completer would turn ">" into ">=" or a
// field name into a longer one from the list, and the filter would test
// another condition than the user wrote.
QComboBox* combo(const char* name, QWidget* parent) {
  auto* c = new QComboBox(parent);
  c->setObjectName(QString::fromLatin1(name));
  c->setEditable(true);
  c->setInsertPolicy(QComboBox::NoInsert);
  c->setCompleter(nullptr);
  return c;
}

QGroupBox* box(const QString& caption, QWidget* inner, QWidget* parent) {
  auto* g = new QGroupBox(caption, parent);
  auto* l = new QVBoxLayout(g);
  l->addWidget(inner);
  return g;
}

}  // namespace

TForm3::TForm3(TForm1* main) : QDialog(main), main_(main) {
  setObjectName(QStringLiteral("Form3"));
  setWindowTitle(QStringLiteral("Фильтр по условию"));
  auto* lay = new QGridLayout(this);
  Pole = combo("Pole", this);
  Usl = combo("Usl", this);
  Znach = combo("Znach", this);
  Log = combo("Log", this);
  // The empty first entry is for the first condition, which is joined to nothing.
  Log->addItems({QString(), QStringLiteral("и"), QStringLiteral("или")});
  Str = combo("Str", this);
  lay->addWidget(box(QStringLiteral(" Поле: "), Pole, this), 0, 0);
  lay->addWidget(box(QStringLiteral(" Условие: "), Usl, this), 0, 1);
  lay->addWidget(box(QStringLiteral(" Значение: "), Znach, this), 0, 2);
  lay->addWidget(box(QStringLiteral(" и/или "), Log, this), 0, 3);
  lay->addWidget(box(QStringLiteral("Строка фильтрации: "), Str, this), 1, 0, 1, 4);
  auto* buttons = new QHBoxLayout;
  RbButton1 = new QPushButton(QStringLiteral("Добавить"), this);
  RbButton1->setObjectName(QStringLiteral("RbButton1"));
  RbButton1->setToolTip(QStringLiteral("Добавить условие фильтрации"));
  RbButton3 = new QPushButton(QStringLiteral("Фильтровать"), this);
  RbButton3->setObjectName(QStringLiteral("RbButton3"));
  RbButton3->setToolTip(QStringLiteral("Применить фильтр"));
  RbButton2 = new QPushButton(QStringLiteral("Выход"), this);
  RbButton2->setObjectName(QStringLiteral("RbButton2"));
  RbButton2->setToolTip(QStringLiteral("Отказаться и закрыть окно"));
  for (QPushButton* b : {RbButton1, RbButton3, RbButton2}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  lay->addLayout(buttons, 2, 0, 1, 4);
  setFixedSize(sizeHint().expandedTo(QSize(560, 170)));

  connect(RbButton1, &QPushButton::clicked, this, [this] { bDobClick(); });
  connect(RbButton3, &QPushButton::clicked, this, [this] { BI_GradientButton1Click(); });
  connect(RbButton2, &QPushButton::clicked, this, [this] { BI_GradientButton2Click(); });
  // The condition list depends on the field's type, so it is rebuilt on every field change.
  connect(Pole, &QComboBox::currentIndexChanged, this, [this] { InitPole(); });
  Znach->installEventFilter(this);
  // The filter sits on both the combo and its line edit, because key presses reach the line edit
  // when the combo is editable.
  if (Znach->lineEdit()) Znach->lineEdit()->installEventFilter(this);

  PropStorage = new TFormStorage(this);
  PropStorage->IniFileName = orv::IniFilePath();
  PropStorage->IniSection = QStringLiteral("FILTER");
  PropStorage->StoredProps = {QStringLiteral("Str.Items"), QStringLiteral("Znach.Items"),
                              QStringLiteral("Usl.ItemIndex")};
  // Activated only after the ini path, section and property list are set.
  PropStorage->SetActive(true);
  orv::FillFieldNames(Pole, main_->T1, main_->currentField());
  // Called once here because FillFieldNames may set the field without the index-change signal
  // firing.
  InitPole();
}

void TForm3::InitPole() {
  Usl->clear();
  orv::FieldRef f = orv::FindTableField(main_->T1, Pole->currentText());
  if (!f) return;
  for (const std::string& c : orv::ConditionsFor(orv::FieldTypeKeyword(f.typeCode)))
    Usl->addItem(QString::fromStdString(c));
}

void TForm3::bDobClick() {
  try {
    if (Pole->currentText().trimmed().isEmpty()) {
      ShowErrorMessage(QStringLiteral("Вы не выбрали поле фильтрации!"), this);
      // These two checks also clear the filter line; a missing field below leaves it unchanged.
      Str->setEditText(QString());
      return;
    }
    if (Usl->currentText().trimmed().isEmpty()) {
      ShowErrorMessage(QStringLiteral("Вы не выбрали условие"), this);
      Str->setEditText(QString());
      return;
    }
    // The field name written into the condition is the table's own.
    orv::FieldRef f = orv::FindTableField(main_->T1, Pole->currentText());
    if (!f) {
      ShowErrorMessage(QStringLiteral("В таблице нет поля \"%1\"").arg(Pole->currentText()), this);
      return;
    }
    dbf::ByteString value, line;
    // Both texts go into the table's code page first, so the condition is built from the same
    // bytes the engine will compare.
    if (!orv::TextToTable(main_->T1, Znach->currentText(), value, this)) return;
    if (!orv::TextToTable(main_->T1, Str->currentText(), line, this)) return;
    const dbf::ByteString cond = orv::ConditionText(*f.def, f.typeCode, Usl->currentText().trimmed().toStdString(), value);
    const dbf::ByteString joined = orv::JoinCondition(line, Log->currentText().trimmed().toStdString(), cond);
    Str->setEditText(QBytesToString(joined, orv::TablePage(main_->T1)));
  } catch (const std::exception& e) {
    ShowErrorMessage(QString::fromUtf8(e.what()), this);
  }
}

// Each step has its own try, so a failure to switch filtering off still lets the filter text be
// cleared.
void TForm3::filterOff() {
  try {
    main_->T1->SetFiltered(false);
  } catch (...) {
  }
  try {
    main_->T1->SetFilter(dbf::ByteString());
  } catch (...) {
  }
}

bool TForm3::applyFilter() {
  TAdsTable* t = main_->T1;
  const QString text = Str->currentText();
  // An empty line returns success without touching the table's filter, and the dialog then closes.
  if (text.trimmed().isEmpty()) return true;
  // Histories are recorded only when a value was typed.
  if (!Znach->currentText().isEmpty()) {
    orv::AddComboHistory(Znach, Znach->currentText(), orv::kFilterHistoryMax);
    orv::AddComboHistory(Str, text, orv::kFilterHistoryMax);
  }
  dbf::ByteString bytes;
  // This is the only false return; a bad condition or zero matches still return true, and the
  // dialog closes.
  if (!orv::TextToTable(t, text, bytes, this)) return false;
  ConditionFilterText = text;
  main_->zWait1->setTitle(QStringLiteral("Подождите, фильтрую записи ..."));
  main_->zWait1->Show(this);
  int count = -1;
  try {
    if (t->State() != dsBrowse) t->Post();
    t->SetFilter(bytes);
    t->SetFiltered(true);
    // Counted with the filter respected: this also runs the condition over
    // every record, so one that fails on some record is refused here
    // instead of breaking the grid later.
    t->AdsTableOptions.AdsFilterOptions = RESPECT_WHEN_COUNTING;
    count = t->RecordCount();
  } catch (...) {
    count = -1;
  }
  // Counting goes back to ignoring the filter after success and failure alike.
  t->AdsTableOptions.AdsFilterOptions = IGNORE_WHEN_COUNTING;
  main_->zWait1->Hide();
  // A negative count means an exception from posting, filtering or counting.
  if (count < 0) {
    filterOff();
    ShowErrorMessage(QStringLiteral("Неверное условие фильтра"), this);
    return true;
  }
  // With no matches the filter is removed, the toolbar's filter button is reset, and status panel
  // 2 is cleared.
  if (count == 0) {
    filterOff();
    MessageDlg(QStringLiteral("Нет записей, удовлетворяющих условиям фильтра"), TMsgDlgType::mtInformation, mbOK,
               this);
    if (QToolButton* b = main_->toolButton(QStringLiteral("btnFiltr"))) {
      b->setChecked(false);
      b->setText(QStringLiteral("Фильтр"));
    }
    main_->setPanelText(2, QString());
  }
  return true;
}

void TForm3::BI_GradientButton1Click() {
  try {
    // Exceptions are swallowed and the dialog is accepted anyway.
    if (!applyFilter()) return;
  } catch (...) {
  }
  accept();
}

void TForm3::BI_GradientButton2Click() {
  if (QToolButton* b = main_->toolButton(QStringLiteral("btnFiltr"))) {
    b->setChecked(false);
    b->setText(QStringLiteral("Фильтр"));
  }
  filterOff();
  try {
    main_->T1->Refresh();
  } catch (...) {
  }
  // Closes with mrNo, a result distinct from both accept and reject.
  done(mrNo);
}

void TForm3::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    reject();
    return;
  }
  // Enter presses the button that has the keyboard (the value's Enter
  // moves to "Добавить" for that), and never a default button from a box.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    // Only an enabled push button that has the focus responds; auto-repeated Enter is ignored, so
    // a held key clicks once.
    auto* button = qobject_cast<QPushButton*>(focusWidget());
    if (button && button->isEnabled() && !e->isAutoRepeat()) button->click();
    return;
  }
  QDialog::keyPressEvent(e);
}

bool TForm3::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && (watched == Znach || watched == Znach->lineEdit())) {
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      // The key is consumed even when "Добавить" is disabled, so Enter in the value field never
      // reaches the dialog.
      if (RbButton1->isEnabled()) RbButton1->setFocus();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

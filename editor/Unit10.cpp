/*
 * A modal editor for one field definition, used by the structure dialog TForm7 to append, insert
 * or change a row of its grid T2. The OK button's caption picks the mode. In change mode the
 * caller loads the row's texts through fill() first. A type chosen in the combo runs
 * orv::FieldEditorTypeRule, which may set the length and decimals and enable or disable their
 * boxes. On OK the entry is checked against the other field names in the grid, written into grid
 * columns 0–4, and its text is added to AddedFields or ChangedFields before the dialog accepts.
 */
#include "editor/Unit10.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "editor/StructFields.h"
#include "editor/Unit7.h"
#include "platform/ColumnGrid.h"
#include "platform/Dialogs.h"

namespace {

// Wraps one editor in a captioned group box with tight margins; the box is returned so the caller
// can name it and, for cLen and cDes, enable or disable it.
QGroupBox* group(const QString& caption, QWidget* inner, QWidget* parent) {
  auto* g = new QGroupBox(caption, parent);
  auto* l = new QVBoxLayout(g);
  l->setContentsMargins(6, 2, 6, 6);
  l->addWidget(inner);
  return g;
}

}  // namespace

TForm10::TForm10(TForm7* owner, const QString& caption, const QString& okCaption)
    : NoEscDialog(owner), owner_(owner) {
  setObjectName(QStringLiteral("Form10"));
  setWindowTitle(caption);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

  eName = new QLineEdit(QStringLiteral("NEWNAME"), this);
  eName->setObjectName(QStringLiteral("eName"));
  // At most ten characters can be typed into the name box.
  eName->setMaxLength(10);
  eType = new QComboBox(this);
  eType->setObjectName(QStringLiteral("eType"));
  // Editable, so a keyword outside the list can be typed; eTypeChange then finds no known rule and
  // leaves the other boxes as they are.
  eType->setEditable(true);
  eType->addItems({"CHARACTER", "NUMERIC", "DATE", "LOGICAL", "MEMO", "IMAGE"});
  eType->setCurrentText(QStringLiteral("CHARACTER"));
  eLen = new QSpinBox(this);
  eLen->setObjectName(QStringLiteral("eLen"));
  // Length is limited to 0–65000 and decimals to 0–99; bOkClick reads value(), so the group
  // separators shown never reach the entry.
  eLen->setRange(0, 65000);
  eLen->setGroupSeparatorShown(true);
  eDes = new QSpinBox(this);
  eDes->setObjectName(QStringLiteral("eDes"));
  eDes->setRange(0, 99);
  eDes->setGroupSeparatorShown(true);

  auto* lay = new QVBoxLayout(this);
  lay->addWidget(group(QStringLiteral(" Имя поля: "), eName, this));
  lay->addWidget(group(QStringLiteral(" Тип поля: "), eType, this));
  auto* nums = new QHBoxLayout;
  cLen = group(QStringLiteral(" Длина: "), eLen, this);
  cLen->setObjectName(QStringLiteral("cLen"));
  cDes = group(QStringLiteral(" Дес. знаков: "), eDes, this);
  cDes->setObjectName(QStringLiteral("cDes"));
  nums->addWidget(cLen);
  nums->addWidget(cDes);
  lay->addLayout(nums);
  auto* buttons = new QHBoxLayout;
  bClose = new QPushButton(QStringLiteral("Выход"), this);
  bClose->setObjectName(QStringLiteral("bClose"));
  bOk = new QPushButton(okCaption, this);
  bOk->setObjectName(QStringLiteral("bOk"));
  // No button is a default, so Enter in the name box only moves focus to the type box (see
  // returnPressed below) and never closes the dialog.
  bOk->setDefault(false);
  bOk->setAutoDefault(false);
  bClose->setAutoDefault(false);
  buttons->addWidget(bClose);
  buttons->addStretch();
  buttons->addWidget(bOk);
  lay->addLayout(buttons);
  setFixedSize(sizeHint().expandedTo(QSize(260, 0)));

  // Letters come out in upper case, as the table keeps field names.
  connect(eName, &QLineEdit::textEdited, this, [this](const QString& t) {
    nameTyped_ = true;
    const int pos = eName->cursorPosition();
    if (t != t.toUpper()) {
      eName->setText(t.toUpper());
      eName->setCursorPosition(pos);
    }
  });
  connect(eName, &QLineEdit::returnPressed, this, [this] { eType->setFocus(); });
  connect(eType, &QComboBox::currentTextChanged, this, [this] { eTypeChange(); });
  connect(bClose, &QPushButton::clicked, this, &QDialog::reject);
  connect(bOk, &QPushButton::clicked, this, [this] {
    try {
      bOkClick();
    } catch (const std::exception& e) {
      // The dialog stays usable; nothing was written.
      ShowErrorMessage(QString::fromUtf8(e.what()), this);
    }
  });
}

void TForm10::fill(const QString& name, const QString& type, const QString& length, const QString& decimals) {
  // The blocker keeps setCurrentText from running eTypeChange, which could overwrite the row's own
  // length and decimals with the type's defaults.
  const QSignalBlocker block(eType);
  eName->setText(name);
  eType->setCurrentText(type);
  eLen->setValue(length.toInt());
  eDes->setValue(decimals.toInt());
  // Clears the flag set by any typing before this call, so the loaded name counts as the row's own
  // until the user edits it.
  nameTyped_ = false;
}

void TForm10::eTypeChange() {
  const orv::TypeRule r = orv::FieldEditorTypeRule(eType->currentText().toStdString());
  if (!r.known) return;
  // Only the values the rule carries are set; a rule without a length or decimals leaves that
  // box's current value.
  if (r.length) eLen->setValue(*r.length);
  if (r.decimals) eDes->setValue(*r.decimals);
  cLen->setEnabled(r.lengthEnabled);
  eLen->setEnabled(r.lengthEnabled);
  cDes->setEnabled(r.decimalsEnabled);
}

void TForm10::bOkClick() {
  const QString ok = bOk->text();
  // The mode comes from the caption given to the constructor: "Добавить" appends, "Вставить"
  // inserts, any other caption changes.
  const bool append = ok == QStringLiteral("Добавить");
  const bool insert = ok == QStringLiteral("Вставить");
  TAdvColumnGrid* g = owner_->T2;
  const QString name = eName->text().trimmed().toUpper();
  const QString type = eType->currentText().trimmed().toUpper();
  // Only numbers with a fraction keep decimals; the boxes' values, never
  // their display text (which carries group separators).
  const int length = eLen->value();
  const int decimals = orv::KeywordHasDecimals(type.toStdString()) ? eDes->value() : 0;
  // Append writes to the grid's current row; insert writes one row below FieldEditRow; change
  // rewrites FieldEditRow itself. With FieldEditRow 3, for example, an insert writes row 4.
  const int target = append ? g->Row() : insert ? FieldEditRow + 1 : FieldEditRow;

  std::vector<std::string> others;
  // Non-empty names of every row from 1 on, except the target row, so a changed field is not
  // compared with its own old name.
  for (int r = 1; r < g->RowCount(); ++r) {
    if (r != target && !g->Cells(1, r).isEmpty()) others.push_back(g->Cells(1, r).toStdString());
  }
  const std::string problem = orv::CheckFieldDefinition(name.toStdString(), type.toStdString(), length, decimals,
                                                        owner_->tableKind(), others, target);
  // On a failed check the grid and the lists stay untouched and the dialog stays open for another
  // try.
  if (!problem.empty()) {
    ShowErrorMessage(QString::fromStdString(problem), this);
    return;
  }
  const QString len = QString::number(length), dec = QString::number(decimals);
  auto put = [&](int row) {
    // Column 0 holds the row's number.
    g->SetCells(0, row, QString::number(row));
    g->SetCells(1, row, name);
    g->SetCells(2, row, type);
    g->SetCells(3, row, len);
    g->SetCells(4, row, dec);
  };
  if (append) {
    put(target);
    AddedFields += QString::fromStdString(
        orv::CreateEntry(name.toStdString(), type.toStdString(), len.toStdString(), dec.toStdString()));
  } else if (insert) {
    put(target);
    AddedFields += QString::fromStdString(
        orv::AddEntryAt(name.toStdString(), type.toStdString(), len.toStdString(), dec.toStdString(), target));
  } else {
    // The old name must be read before put() overwrites column 1. When the name was typed, the
    // grid still holds the previous name; otherwise the loaded name is passed as both the old and
    // the new name.
    const QString present = nameTyped_ ? g->Cells(1, target) : name;
    ChangedFields += QString::fromStdString(orv::ChangeEntry(present.toStdString(), name.toStdString(),
                                                             type.toStdString(), len.toStdString(), dec.toStdString()));
    put(target);
  }
  accept();
}

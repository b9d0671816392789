/*
 * Search dialog over the main window's table. The user picks a field and a text, and each press of
 * the search button scans rows of the table's view until that field's text contains the search
 * text, then moves the table to that record. The scan starts at the top, or after the current row
 * while the button reads "Дальше". MatchCount and StartBookmark carry state between presses and
 * into done, which returns to the starting record only when nothing was ever found. The progress
 * bar adds up rows scanned across presses. The button caption goes "Искать", then "Дальше" on a
 * hit, then "Поиск" and disabled at the end; editing the text enables it again.
 */
#include "editor/Unit13.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>
#include <exception>
#include <vector>

#include "components/ProgressCyl.h"
#include "components/QStrings.h"
#include "editor/AppFiles.h"
#include "editor/FieldValues.h"
#include "editor/HistoryList.h"
#include "editor/RecordRun.h"
#include "editor/Unit1.h"
#include "engine/table.h"
#include "platform/Dialogs.h"
#include "platform/FormStorage.h"

TForm13::TForm13(TForm1* main) : QDialog(main), main_(main) {
  setObjectName(QStringLiteral("Form13"));
  setWindowTitle(QStringLiteral(" Поиск"));
  auto* lay = new QVBoxLayout(this);
  auto* g1 = new QGroupBox(QStringLiteral(" Поле поиска: "), this);
  FPole = new QComboBox(g1);
  FPole->setObjectName(QStringLiteral("FPole"));
  FPole->setEditable(true);
  FPole->setInsertPolicy(QComboBox::NoInsert);
  // Searched as typed: no completion from the field list or the history.
  FPole->setCompleter(nullptr);
  (new QVBoxLayout(g1))->addWidget(FPole);
  auto* g2 = new QGroupBox(QStringLiteral(" Строка поиска: "), this);
  sFind = new QComboBox(g2);
  sFind->setObjectName(QStringLiteral("sFind"));
  sFind->setEditable(true);
  sFind->setInsertPolicy(QComboBox::NoInsert);
  sFind->setCompleter(nullptr);
  (new QVBoxLayout(g2))->addWidget(sFind);
  cReg = new QCheckBox(QStringLiteral("с учетом регистра"), this);
  cReg->setObjectName(QStringLiteral("cReg"));
  Pr1 = new orv::TProgressCyl(this);
  Pr1->setObjectName(QStringLiteral("Pr1"));
  Pr1->setTextDone(QStringLiteral("Game Over"));
  Pr1->setVisible(false);
  {
    // Hidden until a run, but its room is kept: the dialog's fixed size is
    // taken below while the bar is hidden and would leave it no height.
    QSizePolicy sp = Pr1->sizePolicy();
    sp.setRetainSizeWhenHidden(true);
    Pr1->setSizePolicy(sp);
  }
  btnFind = new QPushButton(QStringLiteral("Искать"), this);
  btnFind->setObjectName(QStringLiteral("btnFind"));
  btnFind->setToolTip(QStringLiteral("Искать"));
  RbButton1 = new QPushButton(QStringLiteral("Отмена"), this);
  RbButton1->setObjectName(QStringLiteral("RbButton1"));
  RbButton1->setToolTip(QStringLiteral("Отказаться от поиска и закрыть окно"));
  for (QPushButton* b : {btnFind, RbButton1}) b->setAutoDefault(false);
  lay->addWidget(g1);
  lay->addWidget(g2);
  lay->addWidget(cReg);
  lay->addWidget(Pr1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnFind);
  buttons->addWidget(RbButton1);
  lay->addLayout(buttons);
  // The size is frozen here, after every widget is in the layout, at no less than 320 by 230.
  setFixedSize(sizeHint().expandedTo(QSize(320, 230)));

  connect(btnFind, &QPushButton::clicked, this, [this] { btnFindClick(); });
  connect(RbButton1, &QPushButton::clicked, this, &QDialog::reject);
  // Re-enables the button that the end of a search disables, as soon as the text changes.
  connect(sFind, &QComboBox::editTextChanged, this, [this] { btnFind->setEnabled(true); });
  sFind->installEventFilter(this);
  // While the combo is editable, keys go to its line edit, so Enter is caught on both objects.
  if (sFind->lineEdit()) sFind->lineEdit()->installEventFilter(this);

  PropStorage = new TFormStorage(this);
  PropStorage->IniFileName = orv::IniFilePath();
  PropStorage->IniSection = QStringLiteral("FIND");
  PropStorage->StoredProps = {QStringLiteral("sFind.Items")};
  PropStorage->SetActive(true);

  TAdsTable* t = main_->T1;
  // Kept so done can return here when the dialog closes without any match.
  StartBookmark = t->GetBookmark();
  orv::FillFieldNames(FPole, t, main_->currentField());
  Pr1->setPosition(0);
  bool ok = false;
  // The bar's range comes from the count text the main window shows. When that text is not a
  // positive number, the table's row count is used, but never less than 1. For example, " 1500 "
  // gives 1500, and an empty text over an empty table gives 1.
  const int max = main_->RecordCountText.trimmed().toInt(&ok);
  Pr1->setMax(ok && max > 0 ? max : std::max(1, int(t->RowCount())));
}

void TForm13::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  sFind->setFocus();
}

bool TForm13::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && (watched == sFind || watched == sFind->lineEdit())) {
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      // Enter searches even while the button is disabled after an end of search.
      btnFindClick();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TForm13::btnFindClick() {
  try {
    TAdsTable* t = main_->T1;
    Pr1->setVisible(true);
    // The text enters the history, capped at kFindHistoryMax, before the field is checked, so even
    // a failed search keeps it.
    orv::AddComboHistory(sFind, sFind->currentText(), orv::kFindHistoryMax);
    orv::FieldRef f = orv::FindTableField(t, FPole->currentText());
    if (!f) {
      ShowErrorMessage(QStringLiteral("В таблице нет поля \"%1\"").arg(FPole->currentText()), this);
      return;
    }
    dbf::ByteString pattern;
    // When the text cannot be turned into the table's bytes, nothing is searched.
    if (!orv::TextToTable(t, sFind->currentText(), pattern, this)) return;
    // An open edit is posted before the table is read and moved.
    if (t->State() != dsBrowse) t->Post();
    const bool exact = cReg->isChecked();
    const QCodePage page = orv::TablePage(t);
    dbf::Table& table = *t->engineTable();
    const dbf::FieldDef& def = *f.def;
    // A character field is read straight from the record image: the scan
    // goes through every record of a large table.
    const bool raw = def.type == 'C' && def.nullBit < 0;
    std::vector<uint8_t> buf(table.recordLength());

    uint64_t row = 0;
    if (btnFind->text() == QStringLiteral("Дальше")) {
      const int64_t cur = t->CurrentRow();
      // Continues at the row after the current one. A negative current row starts at row 0.
      row = cur < 0 ? 0 : uint64_t(cur) + 1;
    }
    uint32_t found = 0, lastSeen = 0;
    int steps = 0;
    if (!pattern.empty()) {
      for (;; ++row) {
        const uint32_t rec = t->RecordAtRow(row);
        // A zero record number means the rows are used up.
        if (rec == 0) break;
        lastSeen = rec;
        dbf::ByteView text;
        dbf::ByteString owned;
        if (raw) {
          table.readRecord(rec, buf.data());
          size_t len = def.length;
          const char* p = reinterpret_cast<const char*>(buf.data()) + def.offset;
          while (len > 0 && p[len - 1] == ' ') --len;
          text = dbf::ByteView(p, len);
        } else {
          table.goTo(rec);
          owned = orv::FieldText(table, f.index, f.typeCode);
          text = owned;
        }
        // Both finders return a position above 0 on a hit. The case-free one starts at position 1
        // and folds letters by the table's code page.
        const bool hit = exact ? QFindSubstr(pattern, text) > 0 : QFindSubstrNoCase(pattern, text, 1, page) > 0;
        if (hit) {
          found = rec;
          break;
        }
        // Only rows that did not match advance the bar.
        ++steps;
      }
    } else {
      // An empty text never matches: the scan would run to the end.
      const uint64_t n = t->RowCount();
      // Counts the remaining rows as scanned. With 100 rows and a start at row 40, that is 60
      // steps, and the table later moves to the last row's record.
      steps = int(n > row ? n - row : 0);
      lastSeen = n ? t->RecordAtRow(n - 1) : 0;
    }
    // Clamped to the maximum. Position 90 plus 20 steps with a maximum of 100 gives 100.
    Pr1->setPosition(std::min<int64_t>(int64_t(Pr1->Position()) + steps, Pr1->Max()));
    if (found) {
      // A nonzero MatchCount changes the final message and stops done from moving back to the
      // start.
      ++MatchCount;
      t->GotoBookmark(found);
      btnFind->setText(QStringLiteral("Дальше"));
      return;
    }
    // With no hit, the table is left on the last record scanned. The caption "Поиск" makes the
    // next press start again from the top.
    if (lastSeen) t->GotoBookmark(lastSeen);
    MessageBox(MatchCount > 0 ? QStringLiteral("Поиск завершен") : QStringLiteral("Поиск завершен. Совпадений не найдено."),
               QStringLiteral("Все"), MB_OK | MB_ICONWARNING, this);
    btnFind->setText(QStringLiteral("Поиск"));
    btnFind->setEnabled(false);
  } catch (const std::exception& e) {
    ShowErrorMessage(QString::fromUtf8(e.what()), this);
  }
}

void TForm13::done(int r) {
  try {
    TAdsTable* t = main_->T1;
    // Errors are swallowed so that closing never fails. The bookmark is used only while the table
    // is open and the bookmark is still valid.
    if (MatchCount == 0 && t->Active() && t->BookmarkValid(StartBookmark)) t->GotoBookmark(StartBookmark);
  } catch (...) {
  }
  StartBookmark = 0;
  QDialog::done(r);
}

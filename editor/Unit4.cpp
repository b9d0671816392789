/*
 * Shows the open table's fields as a two-column checkable list and keeps each field's visibility,
 * and the grid column at the same position, in step with its tick. Fill rebuilds the list with
 * filling_ raised, so the item-changed signals fired while items are created are ignored.
 * PokazChanging maps an item to a field only by its row, so the list order must match the table's
 * field order. The Ok button only accepts the dialog.
 */
#include "editor/Unit4.h"

#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "editor/Unit1.h"
#include "platform/AdsTable.h"
#include "platform/DBGridEh.h"

TForm4::TForm4(TForm1* main, QWidget* parent) : QDialog(parent ? parent : main), main_(main) {
  setObjectName(QStringLiteral("Form4"));
  setWindowTitle(QStringLiteral(" Видимые столбцы"));
  setFixedSize(360, 330);
  auto* lay = new QVBoxLayout(this);
  Pokaz = new QListWidget(this);
  Pokaz->setObjectName(QStringLiteral("Pokaz"));
  // Two columns of names, filled top to bottom.
  Pokaz->setFlow(QListView::TopToBottom);
  Pokaz->setWrapping(true);
  Pokaz->setResizeMode(QListView::Adjust);
  Pokaz->setGridSize(QSize(160, 20));
  Pokaz->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lay->addWidget(Pokaz, 1);
  RbButton5 = new QPushButton(QStringLiteral("Ok"), this);
  RbButton5->setObjectName(QStringLiteral("RbButton5"));
  RbButton5->setToolTip(QStringLiteral("Закрыть окно"));
  lay->addWidget(RbButton5, 0, Qt::AlignHCenter);
  connect(RbButton5, &QPushButton::clicked, this, &TForm4::Button1Click);
  // The item whose box changed is the one acted on, whichever row is current.
  connect(Pokaz, &QListWidget::itemChanged, this, &TForm4::PokazChanging);
}

void TForm4::Fill() {
  // Setting the check state of a new item emits itemChanged; without this flag every Fill would
  // write each field's visibility back to the table and refresh it.
  filling_ = true;
  Pokaz->clear();
  TAdsTable* t = main_ ? main_->T1 : nullptr;
  if (t && t->Active()) {
    for (int i = 0; i < t->FieldCount(); ++i) {
      auto* item = new QListWidgetItem(t->FieldDefs().at(size_t(i)).Name, Pokaz);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(t->Fields(i)->Visible() ? Qt::Checked : Qt::Unchecked);
    }
  }
  filling_ = false;
}

void TForm4::PokazChanging(QListWidgetItem* item) {
  if (filling_ || !item || !main_) return;
  const int i = Pokaz->row(item);
  const bool show = item->checkState() == Qt::Checked;
  // A slot: nothing may leave it; a column the table cannot change stays as it was.
  try {
    TAdsTable* t = main_->T1;
    // The row is used as a field index only while the table is open and the row lies below
    // FieldCount; a list left over from a closed table changes grid columns alone.
    const bool open = t && t->Active() && i >= 0 && i < t->FieldCount();
    TColumnsEh& cols = main_->Grid->Columns();
    const bool hasColumn = i >= 0 && i < cols.Count();
    // Showing turns the grid column on before the field, and hiding turns the field off before the
    // column.
    if (show) {
      if (hasColumn) cols[i]->SetVisible(true);
      if (open) t->Fields(i)->SetVisible(true);
    } else {
      if (open) t->Fields(i)->SetVisible(false);
      if (hasColumn) cols[i]->SetVisible(false);
    }
    main_->Grid->viewport()->update();
    // The table is refreshed only when a field of it was changed.
    if (open) t->Refresh();
  } catch (...) {
  }
}

void TForm4::Button1Click() { accept(); }

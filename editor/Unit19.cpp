/*
 * Lets the user pick the fields to sort by, in order, and the sort direction. The left list offers
 * only sortable fields and can only be dragged from. The right list accepts drops only from it,
 * and a drop runs the same handler as the → button: every selected field is copied over unless
 * already listed. ← removes the current sort field. Сортировать turns the sort fields, in list
 * order, into a key expression in the table's code page and stores it with the descending flag. If
 * building the key throws, the error is shown and the dialog stays open.
 */
#include "editor/Unit19.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

#include "editor/FilterText.h"
#include "editor/RecordRun.h"
#include "editor/Unit1.h"
#include "platform/AdsTable.h"
#include "platform/Dialogs.h"

TSortFieldList::TSortFieldList(QListWidget* source, QWidget* parent) : QListWidget(parent), source_(source) {
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
}

void TSortFieldList::dragEnterEvent(QDragEnterEvent* e) {
  // A drag is accepted only from the field list, and only while it has a current item.
  if (e->source() == source_ && source_->currentItem()) e->acceptProposedAction();
  else e->ignore();
}

void TSortFieldList::dragMoveEvent(QDragMoveEvent* e) {
  if (e->source() == source_ && source_->currentItem()) e->acceptProposedAction();
  else e->ignore();
}

void TSortFieldList::dropEvent(QDropEvent* e) {
  if (e->source() != source_) {
    e->ignore();
    return;
  }
  // Marking the drop as a copy keeps the source view from removing the dragged rows, as it does
  // after a move.
  e->setDropAction(Qt::CopyAction);
  e->accept();
  // The drop inserts nothing by itself; the callback adds all selected fields, so a drag with
  // three fields selected adds all three.
  if (onDropFromSource) onDropFromSource();
}

TForm19::TForm19(TAdsTable* table, QWidget* parent) : NoEscDialog(parent), table_(table) {
  setObjectName(QStringLiteral("Form19"));
  setWindowTitle(QStringLiteral(" Сортировка"));
  resize(420, 300);
  auto* lay = new QVBoxLayout(this);
  auto* lists = new QHBoxLayout;
  auto* g1 = new QGroupBox(QStringLiteral(" Поля базы данных: "), this);
  auto* g1l = new QVBoxLayout(g1);
  Polebd = new QListWidget(g1);
  Polebd->setObjectName(QStringLiteral("Polebd"));
  Polebd->setSelectionMode(QAbstractItemView::ExtendedSelection);
  Polebd->setDragEnabled(true);
  Polebd->setDragDropMode(QAbstractItemView::DragOnly);
  g1l->addWidget(Polebd);
  auto* mid = new QVBoxLayout;
  btnFind = new QPushButton(QStringLiteral("→"), this);
  btnFind->setObjectName(QStringLiteral("btnFind"));
  btnFind->setToolTip(QStringLiteral("Добавить выбранные поля"));
  RbButton1 = new QPushButton(QStringLiteral("←"), this);
  RbButton1->setObjectName(QStringLiteral("RbButton1"));
  RbButton1->setToolTip(QStringLiteral("Убрать поле из сортировки"));
  mid->addStretch();
  mid->addWidget(btnFind);
  mid->addWidget(RbButton1);
  mid->addStretch();
  auto* g2 = new QGroupBox(QStringLiteral(" Сортируемые поля: "), this);
  auto* g2l = new QVBoxLayout(g2);
  sPole = new TSortFieldList(Polebd, g2);
  sPole->setObjectName(QStringLiteral("sPole"));
  sPole->setSelectionMode(QAbstractItemView::ExtendedSelection);
  g2l->addWidget(sPole);
  lists->addWidget(g1);
  lists->addLayout(mid);
  lists->addWidget(g2);
  lay->addLayout(lists);
  prizSort = new QCheckBox(QStringLiteral("по убыванию"), this);
  prizSort->setObjectName(QStringLiteral("prizSort"));
  lay->addWidget(prizSort);
  auto* buttons = new QHBoxLayout;
  RbButton5 = new QPushButton(QStringLiteral("Сортировать"), this);
  RbButton5->setObjectName(QStringLiteral("RbButton5"));
  RbButton7 = new QPushButton(QStringLiteral("Отмена"), this);
  RbButton7->setObjectName(QStringLiteral("RbButton7"));
  buttons->addStretch();
  buttons->addWidget(RbButton5);
  buttons->addWidget(RbButton7);
  lay->addLayout(buttons);

  // Memo and picture fields cannot be part of a key: not offered.
  for (int i = 0; i < table_->FieldCount(); ++i) {
    const QString name = table_->Fields(i)->FieldName();
    orv::FieldRef f = orv::FindTableField(table_, name);
    // A name FindTableField cannot resolve is left out of the list.
    if (f && orv::SortableField(f.typeCode)) Polebd->addItem(name);
  }
  connect(btnFind, &QPushButton::clicked, this, [this] { btnFindClick(); });
  connect(RbButton1, &QPushButton::clicked, this, [this] { RbButton1Click(); });
  connect(RbButton5, &QPushButton::clicked, this, [this] { RbButton5Click(); });
  connect(RbButton7, &QPushButton::clicked, this, &QDialog::reject);
  sPole->onDropFromSource = [this] { btnFindClick(); };
}

void TForm19::btnFindClick() {
  for (int i = 0; i < Polebd->count(); ++i) {
    QListWidgetItem* it = Polebd->item(i);
    if (!it->isSelected()) continue;
    // The match is exact and case-sensitive, so a field dragged twice appears once; fields are
    // added in the field list's order, not the order they were selected in.
    if (sPole->findItems(it->text(), Qt::MatchFixedString | Qt::MatchCaseSensitive).isEmpty()) sPole->addItem(it->text());
  }
}

void TForm19::RbButton1Click() {
  // takeItem hands the item back without freeing it, so the item is deleted here.
  if (QListWidgetItem* it = sPole->currentItem()) delete sPole->takeItem(sPole->row(it));
}

void TForm19::RbButton5Click() {
  try {
    std::vector<orv::SortField> fields;
    for (int i = 0; i < sPole->count(); ++i) {
      orv::FieldRef f = orv::FindTableField(table_, sPole->item(i)->text());
      // The key follows the sort list from top to bottom; a name that no longer resolves is
      // skipped.
      if (f) fields.push_back({*f.def, f.typeCode});
    }
    const dbf::ByteString key = orv::SortKeyExpression(fields);
    // The key bytes become a QString through the table's code page.
    SortExpression = QBytesToString(key, orv::TablePage(table_));
    SortDescending = prizSort->isChecked();
    accept();
  } catch (const std::exception& e) {
    ShowErrorMessage(QString::fromUtf8(e.what()), this);
  }
}

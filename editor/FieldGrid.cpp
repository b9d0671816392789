/*
 * Small builders shared by the structure dialogs: QAction objects that carry the dialog's
 * shortcuts, and push buttons wired to trigger them. They also set the field grid's header row,
 * move rows within the grid and give the type text for a field of an open TAdsTable.
 */
#include "editor/FieldGrid.h"

#include <QAction>
#include <QPushButton>
#include <QWidget>

#include "editor/FieldKeyword.h"
#include "engine/fieldlist.h"
#include "platform/AdsTable.h"
#include "platform/ColumnGrid.h"

namespace orv {

QAction* MakeDialogAction(QWidget* owner, const char* name, const QString& caption, const QString& hint,
                          const QKeySequence& key) {
  auto* a = new QAction(caption, owner);
  a->setObjectName(QString::fromLatin1(name));
  a->setToolTip(hint);
  if (!key.isEmpty()) {
    a->setShortcut(key);
    // A window-wide shortcut fires whichever child of the dialog has focus. An empty key sets no
    // shortcut at all.
    a->setShortcutContext(Qt::WindowShortcut);
  }
  // Added to owner, so its shortcut works even when no button or menu shows the action.
  owner->addAction(a);
  return a;
}

QPushButton* ActionButton(QAction* a, QWidget* parent, const QString& caption) {
  auto* b = new QPushButton(caption.isEmpty() ? a->text() : caption, parent);
  b->setObjectName(QStringLiteral("b") + a->objectName());
  b->setToolTip(a->toolTip());
  b->setAutoDefault(false);
  QObject::connect(b, &QPushButton::clicked, a, &QAction::trigger);
  return b;
}

void SetupFieldGrid(TAdvColumnGrid* g) {
  g->SetColCount(5);
  g->SetCells(1, 0, QStringLiteral("Имя поля"));
  g->SetCells(2, 0, QStringLiteral("Тип поля"));
  g->SetCells(3, 0, QStringLiteral("Длина"));
  g->SetCells(4, 0, QStringLiteral("Дес."));
}

bool MoveFieldRow(TAdvColumnGrid* g, int step) {
  const int r = g->Row();
  // Row 0 holds the headings, so row 1 is a top that cannot move up and RowCount() - 1 a bottom
  // that cannot move down.
  if (step < 0 ? r <= 1 : r >= g->RowCount() - 1) return false;
  const int to = step < 0 ? r - 1 : r + 1;
  g->SwapRows(r, to);
  g->SetRow(to);
  g->RenumberRows();
  g->setFocus();
  return true;
}

dbf::TableKind TableKindOf(TAdsTable* t) {
  // Any table type other than NTX or VFP is treated as CDX.
  return t->TableType() == ttAdsNTX ? dbf::TableKind::NTX
         : t->TableType() == ttAdsVFP ? dbf::TableKind::VFP
                                      : dbf::TableKind::CDX;
}

std::string FieldTypeText(TAdsTable* t, int column, const dbf::FieldDef& f, dbf::TableKind kind) {
  std::string type = dbf::keywordOfField(f, kind);
  if (type.empty()) type = FieldTypeKeyword(t->Fields(column)->DataType());
  return type;
}

}  // namespace orv

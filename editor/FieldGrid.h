#pragma once
// What the structure creation and structure change dialogs share: their
// actions and the buttons that trigger them, the field grid's columns, moving
// a field row, and the type shown for a field of an open table.
#include <QKeySequence>
#include <QString>

#include <string>

#include "engine/table.h"

class QAction;
class QPushButton;
class QWidget;
class TAdsTable;
class TAdvColumnGrid;

namespace orv {

// An action of the dialog `owner` with its tool tip; the shortcut works
// anywhere in that window.
QAction* MakeDialogAction(QWidget* owner, const char* name, const QString& caption, const QString& hint,
                          const QKeySequence& key = {});

// A button ("b" + the action's name) that triggers `a`; it never takes Enter
// as the dialog's default. An empty caption takes the action's.
QPushButton* ActionButton(QAction* a, QWidget* parent, const QString& caption = QString());

// Row 0 names the columns: number, name, type, length, decimals.
void SetupFieldGrid(TAdvColumnGrid* grid);

// Moves the current field row one place up (step < 0) or down, keeping
// it current and the numbers in order; false when it is already at that end.
bool MoveFieldRow(TAdvColumnGrid* grid, int step);

// The kind of the open table's files, by its table type.
dbf::TableKind TableKindOf(TAdsTable* table);

// The type the grid shows for field `column` of the open table: the stored
// type by its own name (a Visual FoxPro VARCHAR or FLOAT is not a CHARACTER
// or NUMERIC: a change that only touches its width must keep it), the
// editor's keyword for a type the engine has no word for, never the keyword
// of the field before.
std::string FieldTypeText(TAdsTable* table, int column, const dbf::FieldDef& f, dbf::TableKind kind);

}  // namespace orv

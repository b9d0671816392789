#pragma once
// What the memo and picture viewers and their opener share: a record left in
// edit mode is posted, and a post that fails is reported and cancelled, so
// the table never keeps a half-made change and the window stays usable.
#include <QString>

class QWidget;
class TAdsTable;

namespace orv {

// Posts t when it is editing or inserting. On failure shows the error and
// cancels the edit; returns false then. Never throws.
bool PostOrCancel(TAdsTable* t, QWidget* parent);

// Cancels t's edit without letting an exception out.
void CancelQuietly(TAdsTable* t);

// The text of the exception being handled (for a message); call in a catch.
QString CurrentErrorText();

}  // namespace orv

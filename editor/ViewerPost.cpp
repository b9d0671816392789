/*
 * Posts a table's pending edit or insert; when the post throws, the edit is cancelled and the
 * error is reported. No exception leaves either function.
 */
#include "editor/ViewerPost.h"

#include <exception>

#include "platform/AdsTable.h"
#include "platform/Dialogs.h"

namespace orv {

// Rethrows the exception being handled to read its text; outside a catch handler the bare throw
// ends the program through std::terminate.
QString CurrentErrorText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Неизвестная ошибка");
  }
}

void CancelQuietly(TAdsTable* t) {
  try {
    if (t && t->Active() && (t->State() == dsEdit || t->State() == dsInsert)) t->Cancel();
  } catch (...) {
  }
}

bool PostOrCancel(TAdsTable* t, QWidget* parent) {
  // A missing, closed or browsing table has nothing to post and counts as success.
  if (!t || !t->Active() || (t->State() != dsEdit && t->State() != dsInsert)) return true;
  try {
    t->Post();
    return true;
  } catch (...) {
    const QString text = CurrentErrorText();
    CancelQuietly(t);
    ShowErrorMessage(QStringLiteral("Запись не сохранена: ") + text, parent);
    return false;
  }
}

}  // namespace orv

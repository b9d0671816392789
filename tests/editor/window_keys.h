#pragma once
// Keys as the window system delivers them: each one goes to the window that
// has the keyboard now, and inside it to the pop-up or control that takes
// it, so a pop-up left on screen or a control that kept the keyboard gets
// it as it would for a user.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWindow>

#include "editor_fixture.h"

namespace orvtest {

// The window the keyboard goes to; a window activated again gets it through
// the window system a moment later.
inline QWindow* keyWindow() {
  waitFor([] { return QGuiApplication::focusWindow() != nullptr; });
  return QGuiApplication::focusWindow();
}

inline void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
  QWindow* w = keyWindow();
  ASSERT_NE(w, nullptr) << "no window has the keyboard";
  QTest::keyClick(w, k, m);
  QApplication::processEvents();
}

inline void type(const QString& text) {
  for (QChar c : text) {
    QWindow* w = keyWindow();
    ASSERT_NE(w, nullptr) << "no window has the keyboard";
    const Qt::Key k = c.isLetterOrNumber() && c.unicode() < 128 ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown;
    QTest::sendKeyEvent(QTest::Click, w, k, QString(c), Qt::NoModifier);
    QApplication::processEvents();
  }
}

}  // namespace orvtest

#pragma once
// Keys as the window system delivers them: each one goes to the window that
// has the keyboard now, and inside it to the pop-up or control that takes
// it, so a pop-up left on screen or a control that kept the keyboard gets
// it as it would for a user.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWindow>

#include <functional>

namespace orvtest {

// Runs the event loop until `done` holds or five seconds have passed (longer
// work under the sanitizers still ends well within that).
inline bool waitFor(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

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

#pragma once
// The one application object of a widget test program (gtest_main owns
// main(); each test file is a program of its own). Never destroyed: widgets
// and Qt's test helpers must not outlive it at exit.
#include <QApplication>
#include <QString>

// Font lookup caches its configuration for the life of the process; the
// leak checker of the sanitizer build is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

inline QApplication* app() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = [] {
    auto* x = new QApplication(argc, argv);
    // The windows show the program's name where a caption is left empty.
    QApplication::setApplicationName(QStringLiteral("Орвента"));
    return x;
  }();
  return a;
}

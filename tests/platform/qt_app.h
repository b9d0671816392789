#pragma once
// One QApplication for a test program (gtest_main owns main()).
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QFile>
#include <QFileInfo>
#include <string>

inline QApplication* ensureApp() {
  static int argc = 1;
  static char arg0[] = "platform_test";
  static char* argv[] = {arg0, nullptr};
  if (!qApp) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    // Never destroyed: Qt's test helpers keep input devices that must not
    // outlive the application object at exit.
    new QApplication(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Орвента"));
  }
  return qobject_cast<QApplication*>(qApp);
}

inline QString fixturePath(const char* rel) { return QString::fromUtf8(ORV_FIXTURES_DIR) + QLatin1Char('/') + QString::fromUtf8(rel); }

// Copies fixture files (same stem, any listed extension) into dir; returns the path of the first.
inline QString copyFixture(const QTemporaryDir& dir, const char* rel, std::initializer_list<const char*> extraExt = {}) {
  QString src = fixturePath(rel);
  QString name = QFileInfo(src).fileName();
  QString dst = dir.path() + QLatin1Char('/') + name;
  QFile::copy(src, dst);
  QFile::setPermissions(dst, QFile::ReadOwner | QFile::WriteOwner);
  QString stemSrc = src.left(src.lastIndexOf(QLatin1Char('.')));
  QString stemDst = dst.left(dst.lastIndexOf(QLatin1Char('.')));
  for (const char* e : extraExt) {
    QFile::copy(stemSrc + QLatin1String(e), stemDst + QLatin1String(e));
    QFile::setPermissions(stemDst + QLatin1String(e), QFile::ReadOwner | QFile::WriteOwner);
  }
  return dst;
}

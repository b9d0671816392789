/*
 * Loads Qt's Russian catalogue from Qt's translation directory and installs it on the application.
 */
#include "editor/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace orv {

bool LoadQtTranslations(QCoreApplication& app) {
  auto* qt = new QTranslator(&app);
  if (!qt->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qt"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    // Parented to app, it is deleted at once when loading fails.
    delete qt;
    return false;
  }
  return QCoreApplication::installTranslator(qt);
}

}  // namespace orv

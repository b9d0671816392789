#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "editor/Unit1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("Орвента"));
  // Qt's own dialogs (files, colours, print preview, standard buttons) speak Russian too.
  QTranslator qtRu;
  if (qtRu.load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qt"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    app.installTranslator(&qtRu);
  QStringList args = app.arguments();
  args.removeFirst();
  TForm1 form(args.mid(0, 1));
  form.show();
  return app.exec();
}

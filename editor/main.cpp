#include <QApplication>

#include "editor/QtTranslations.h"
#include "editor/Unit1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("Орвента"));
  // Qt's own dialogs (files, colours, print preview, standard buttons) speak Russian too.
  orv::LoadQtTranslations(app);
  QStringList args = app.arguments();
  args.removeFirst();
  TForm1 form(args.mid(0, 1));
  form.show();
  return app.exec();
}

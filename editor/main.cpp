#include <QApplication>
#include <QTimer>

#include <cstdio>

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
  // A check of the first start (CI runs scripts/run this way) ends the program
  // as soon as its window is up, saying what the window shows.
  if (qEnvironmentVariableIsSet("ORV_QUIT_WHEN_SHOWN")) {
    QTimer::singleShot(0, &app, [&] {
      std::printf("%s\n", form.windowTitle().toUtf8().constData());
      std::fflush(stdout);
      app.quit();
    });
  }
  return app.exec();
}

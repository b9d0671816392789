#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("Орвента"));
  QMainWindow w;
  w.setWindowTitle(QStringLiteral(" Орвента"));
  w.resize(956, 922);
  w.show();
  return app.exec();
}

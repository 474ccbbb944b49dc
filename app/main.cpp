#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget w;
  w.setWindowTitle("Glide Scale");
  w.resize(707, 528);
  w.show();
  return app.exec();
}

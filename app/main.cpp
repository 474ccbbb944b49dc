// The viewer: one main window, and optionally a picture named on the command
// line, opened as the open command opens a chosen file.
#include <QApplication>
#include <QCommandLineParser>

#include "app/form1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Glidescale");

  QCommandLineParser parser;
  parser.setApplicationDescription("Glidescale picture viewer");
  parser.addHelpOption();
  parser.addPositionalArgument(
      "files", "The picture to open; with several, the pictures to browse.", "[file...]");
  parser.process(app);

  TForm1 form;
  form.show();
  const QStringList files = parser.positionalArguments();
  form.OpenStartFiles(files);
  return app.exec();
}

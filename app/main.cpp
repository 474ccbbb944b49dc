// The viewer: one main window, and optionally a picture named on the command
// line, opened as the open command opens a chosen file.
#include <QApplication>
#include <QCommandLineParser>

#include "app/asyncload.h"
#include "app/form1.h"
#include "view/glideview.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Glidescale");

  QCommandLineParser parser;
  parser.setApplicationDescription("Glidescale picture viewer");
  parser.addHelpOption();
  parser.addPositionalArgument(
      "files", "The picture to open; with several, the pictures to browse.", "[file...]");
  const QCommandLineOption exact("exact",
                                 "Draw the picture in exact pixels at every zoom: no smoothing "
                                 "of a picture shown smaller than its size.");
  parser.addOption(exact);
  parser.process(app);

  TForm1 form;
  // Every load on the worker: the window never waits for a reader.
  form.SetAsyncThreshold(0);
  if (parser.isSet(exact)) form.View()->SetQualityZoom(false);
  form.RestoreWindowGeometry();
  // The first picture is read while the window is made, and the window maps
  // with it.
  form.OpenStartFiles(parser.positionalArguments());
  form.ShowWhenReady();
  const int status = app.exec();
  // Loads still running (a neighbour read ahead) are cancelled with the
  // window; their readers get a moment to stop before the process ends.
  TAsyncLoad::WaitForReadersWhenDestroyed(500);
  return status;
}

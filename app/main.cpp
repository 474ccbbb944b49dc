// The viewer: one main window, and optionally a picture named on the command
// line, opened as the open command opens a chosen file.
#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTimer>

#include "app/asyncload.h"
#include "app/form1.h"
#include "app/settingskeys.h"
#include "view/glideview.h"

namespace {

// The one picture named on the command line starts decoding now, while Qt
// and the window are made, on the terms the window asked for at its last
// start. The window takes the decode over when it asks for the same (it does
// unless its size or the start zoom changed since); else it decodes anew.
// Options (Qt's own take values) and several files take the usual way.
void StartFirstDecode(int argc, char** argv) {
  QString file;
  for (int i = 1; i < argc; ++i) {
    const QByteArray a(argv[i]);
    if (a == "--exact") continue;
    if (a.startsWith('-') || !file.isEmpty()) return;
    file = QFile::decodeName(a);
  }
  const QFileInfo info(file);
  if (file.isEmpty() || !info.isFile()) return;
  const QSettings settings("Glidescale", "Glidescale");
  TAsyncLoad::TRequest r;
  r.Path = info.absoluteFilePath();
  r.FitWidth = settings.value(settingskeys::kStartLoadFitWidth, -1).toInt();
  r.FitHeight = settings.value(settingskeys::kStartLoadFitHeight, -1).toInt();
  r.ScaleDenominator = settings.value(settingskeys::kStartLoadScale, -1).toInt();
  if (r.FitWidth < 0 || r.FitHeight < 0 || r.ScaleDenominator < 1) return;
  TAsyncLoad::StartEarly(r);
}

}  // namespace

int main(int argc, char** argv) {
  StartFirstDecode(argc, argv);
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
  // After the start file's own load began (its timer is older): an early
  // decode it did not take is of no further use.
  QTimer::singleShot(0, [] { TAsyncLoad::DropEarly(); });
  form.ShowWhenReady();
  const int status = app.exec();
  // Loads still running (a neighbour read ahead) are cancelled with the
  // window; their readers get a moment to stop before the process ends.
  TAsyncLoad::WaitForReadersWhenDestroyed(500);
  return status;
}

// Test entry point for the window tests: one QApplication on Qt's offscreen
// platform for the whole run, so the tests need no display.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// Each test starts from settings nobody wrote: what one test chose (a zoom
// preset, a window size) must not decide how the next one's window opens.
class ClearSettings : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    QSettings("Glidescale", "Glidescale").clear();
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  // Settings the window keeps between runs go to a folder of this run, not
  // to the user's.
  QTemporaryDir settingsDir;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
  ::testing::UnitTest::GetInstance()->listeners().Append(new ClearSettings);
  return RUN_ALL_TESTS();
}

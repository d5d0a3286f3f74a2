// The installer, started from the folder of an installation set.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLockFile>
#include <QThread>
#include <cstdlib>

#include "dialogs.h"
#include "real_machine.h"

int main(int argc, char** argv) {
  // One installer at a time; a second start ends at once, silently.
  QLockFile lock(QDir::tempPath() + "/quorix_setup_xzc");
  if (!lock.tryLock(0)) return 0;
  // The programs it starts work on the installation's own hive.
  ::unsetenv("QEL_REGISTRY_DIR");
  QApplication app(argc, argv);
  app.setApplicationName("Application Installer");
  setuptools::SetupMachine machine = setuptools::ThisMachine();
  machine.pause = [](int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
      QApplication::processEvents(QEventLoop::AllEvents, 50);
      QThread::msleep(20);
    }
  };
  setuptools::WindowDialogs dialogs;
  const auto outcome = setuptools::RunSetup(QCoreApplication::applicationDirPath().toStdString(), dialogs, machine);
  return outcome.completed ? 0 : 1;
}

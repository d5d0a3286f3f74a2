// uninstall PREFIX: removes the installation in PREFIX after asking.
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include "real_machine.h"
#include "windows.h"

// The removal runs inside the event loop and leaves its exit code in rc, which main returns once
// the loop ends. A folder without readable texts ends the run before any removal, with 1.
int main(int argc, char** argv) {
  using namespace setuptools;
  QApplication app(argc, argv);
  const std::string folder = InstallFolderArgument(argc > 1 ? argv[1] : "");
  const auto texts = ReadUninstallTexts(folder);
  if (!texts) {
    QMessageBox::critical(nullptr, "uninstall",
                          QString::fromStdString("Aborting: File " + folder + "uninstall.ini not found!"));
    return 1;
  }
  UninstallMachine machine = ThisUninstallMachine(folder);
  TfrmMain main(*texts);
  main.Bind(machine);
  // Waiting for a started program keeps the windows painted.
  machine.pause = [](int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, ms - int(timer.elapsed()));
  };
  main.showFullScreen();
  int rc = 0;
  // The zero timer fires only once app.exec() runs, so the removal has an event loop to work with
  // and app.quit() has a loop to end.
  QTimer::singleShot(0, &main, [&] {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const UninstallResult result = RunUninstall(folder, machine);
    QApplication::restoreOverrideCursor();
    rc = result.outcome == UninstallOutcome::Done && result.refused.empty() && result.left.empty() &&
                 result.registrationFailure.empty()
             ? 0
             : 1;
    // Declining is the user's choice and gives 0; the other outcomes than Done keep the 1.
    if (result.outcome == UninstallOutcome::Declined) rc = 0;
    main.close();
    app.quit();
  });
  app.exec();
  return rc;
}

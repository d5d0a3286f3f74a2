// The fitting program.
#include <QApplication>

#include <cstdlib>
#include <exception>

#include "mainwindow/mainfrm.h"
#include "startup/program.h"
#include "ui/message_box.h"

using namespace fitting::screens;

int main(int argc, char** argv) {
  Globals().CompanyIdNo = kCompanyIdNo;
  // One instance per user session; a second start ends at once, silently.
  const auto lock = AcquireInstanceLock(RuntimeFolder());
  if (!lock) return 0;
  QApplication app(argc, argv);
  ApplyLocale(QLocale::system());
  app.setApplicationName("VELTARO Fitting System");

  CreationEnvironment env;
  env.exePath = ProgramFolderOf(QCoreApplication::applicationDirPath().toStdString());
  env.currentFolder = std::filesystem::current_path();
  env.binFolder = QCoreApplication::applicationDirPath().toStdString();
  env.activateOnShow = true;
  env.plainMessage = [](const std::string& text) {
    fitting::ui::MessDlg(QString::fromStdString(text), fitting::ui::DialogType::Information, fitting::ui::mbOK);
  };
  std::unique_ptr<TMainFrm> main;
  try {
    main = std::make_unique<TMainFrm>(env);
  } catch (const std::exception& e) {
    fitting::ui::MessDlg(QString::fromUtf8(e.what()), fitting::ui::DialogType::Error, fitting::ui::mbOK);
    fitting::ui::MessDlg("Application will now close as a default printer is required.", fitting::ui::DialogType::Error,
                         fitting::ui::mbOK);
    return 0;
  }
  try {
    if (!main->FormCreate()) return 0;
  } catch (const std::exception& e) {
    // A failed creation step: its own text, and no half-built window.
    fitting::ui::MessDlg(QString::fromUtf8(e.what()), fitting::ui::DialogType::Error, fitting::ui::mbOK);
    return 0;
  }
  if (std::getenv("QEL_FITSTATION_EXIT_AFTER_START")) return 0;
  main->show();
  return app.exec();
}

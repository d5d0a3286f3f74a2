// The fitting program.
#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <exception>

#include "dialogs/small_windows.h"
#include "fitting/ui_script_steps.h"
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
  auto* splash = new TSplashFrm(main->Texts(), main.get());
  splash->show();
  QTimer::singleShot(4000, splash, &QWidget::close);
  StartUiScriptFromEnvironment(*main);
  return app.exec();
}

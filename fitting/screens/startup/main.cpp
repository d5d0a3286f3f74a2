// The fitting program.
#include <QAction>
#include <QApplication>
#include <QLabel>

#include <cstdlib>
#include <exception>
#include <fstream>
#include <string_view>
#include <vector>

#include "fitting/ui_script_steps.h"
#include "mainwindow/mainfrm.h"
#include "startup/program.h"
#include "ui/message_box.h"

using namespace fitting::screens;

namespace {

// What an installation's start check needs: the window shown and both sides
// read, with what was found, and every message that came up, in the file.
void StartCheck(TMainFrm& main, const char* reportFile) {
  struct Recorder : fitting::ui::MessagePrompter {
    std::vector<std::string> texts;
    int Run(fitting::ui::TMessageForm_& box) override {
      const auto* label = box.findChild<QLabel*>("Message");
      texts.push_back(label ? label->text().toStdString() : std::string());
      return fitting::ui::mrCancel;
    }
  } recorder;
  fitting::ui::SetMessagePrompter(&recorder);
  main.FormShow();
  if (main.StartDeviceJob([&main] { main.Link->ReadDevices(-1); })) main.WaitForDevice();
  std::ofstream report(reportFile);
  for (int side = 0; side < 2; ++side)
    report << (side == 0 ? "left" : "right") << ": " << (main.State.SideState[side] > 0 ? "detected" : "no device")
           << "\n";
  report << "mnu_scopeview: " << (main.Action("mnu_scopeview")->isVisible() ? "shown" : "hidden") << "\n";
  for (const std::string& text : recorder.texts) report << "message: " << text << "\n";
  main.Screens.ProgramClosing = true;
  fitting::ui::SetMessagePrompter(nullptr);
}

}  // namespace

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
  if (const char* check = std::getenv("QEL_FITSTATION_EXIT_AFTER_START")) {
    if (std::string_view(check) != "1") StartCheck(*main, check);
    return 0;
  }
  main->show();
  StartUiScriptFromEnvironment(*main);
  return app.exec();
}

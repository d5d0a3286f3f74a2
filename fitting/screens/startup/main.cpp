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

// A start that did not reach the window: a launcher or script can tell.
constexpr int kFailedStart = 1;

// Answers every box of an installation's start check and keeps its text.
struct Recorder : fitting::ui::MessagePrompter {
  std::vector<std::string> texts;
  int Run(fitting::ui::TMessageForm_& box) override {
    const auto* label = box.findChild<QLabel*>("Message");
    texts.push_back(label ? label->text().toStdString() : std::string());
    return fitting::ui::mrCancel;
  }
};

void ReportMessages(std::ofstream& report, const Recorder& recorder) {
  for (const std::string& text : recorder.texts) report << "message: " << text << "\n";
}

// What an installation's start check needs: the window shown and both sides
// read, with what was found, and every message that came up, in the file.
void StartCheck(TMainFrm& main, const Recorder& recorder, const char* reportFile) {
  main.FormShow();
  if (main.StartDeviceJob([&main] { main.Link->ReadDevices(-1); })) main.WaitForDevice();
  std::ofstream report(reportFile);
  for (int side = 0; side < 2; ++side)
    report << (side == 0 ? "left" : "right") << ": " << (main.State.SideState[side] > 0 ? "detected" : "no device")
           << "\n";
  report << "mnu_scopeview: " << (main.Action("mnu_scopeview")->isVisible() ? "shown" : "hidden") << "\n";
  ReportMessages(report, recorder);
  main.Screens.ProgramClosing = true;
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

  // A start check answers the boxes from the first one on, failed starts too.
  const char* check = std::getenv("QEL_FITSTATION_EXIT_AFTER_START");
  Recorder recorder;
  if (check) fitting::ui::SetMessagePrompter(&recorder);
  auto failed = [&] {
    if (check && std::string_view(check) != "1") {
      std::ofstream report(check);
      report << "start: failed\n";
      ReportMessages(report, recorder);
    }
    fitting::ui::SetMessagePrompter(nullptr);
    return kFailedStart;
  };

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
    return failed();
  }
  try {
    if (!main->FormCreate()) return failed();
  } catch (const std::exception& e) {
    // A failed creation step: its own text, and no half-built window.
    fitting::ui::MessDlg(QString::fromUtf8(e.what()), fitting::ui::DialogType::Error, fitting::ui::mbOK);
    return failed();
  }
  if (check) {
    if (std::string_view(check) != "1") StartCheck(*main, recorder, check);
    fitting::ui::SetMessagePrompter(nullptr);
    return 0;
  }
  main->show();
  StartUiScriptFromEnvironment(*main);
  return app.exec();
}

// The main window from construction to the first frame painted with its
// first screen, offscreen: creation, showing and the first activation on the
// designed skin, with the splash window's timer ticked at once (goal under
// 300 ms warm). The side bar's opening animation goes on after that frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QTimer>

#include <chrono>
#include <optional>

#include <filesystem>

#include "mainwindow/mainfrm.h"
#include "patient_info.h"
#include "temp_registry.h"
#include "testing/offscreen_app.h"
#include "ui/message_box.h"

namespace {

namespace fs = std::filesystem;
using fitting::screens::CreationEnvironment;
using fitting::screens::TMainFrm;

struct Answers : fitting::ui::MessagePrompter {
  int Run(fitting::ui::TMessageForm_&) override { return fitting::ui::mrNo; }
};

struct Folder {
  fs::path root = fs::temp_directory_path() / ("shell-bench-" + std::to_string(::getpid()));
  Folder() {
    const fs::path bin(QEL_BUILD_BIN);
    fs::create_directories(root / "bin");
    for (const char* d : {"DataC17", "exclude"}) fs::copy(bin / d, root / "bin" / d, fs::copy_options::recursive);
    fs::copy_file(bin / "lang.ini", root / "bin" / "lang.ini");
  }
  ~Folder() { fs::remove_all(root); }
  CreationEnvironment Env() const {
    CreationEnvironment env;
    env.exePath = root / "bin";
    env.currentFolder = root;
    env.plainMessage = [](const std::string&) {};
    env.roots = [this](const fs::path& exePath) {
      fitting::store::FolderRoots r;
      r.exePath = exePath;
      r.commonAppData = root / "common";
      r.commonDocuments = root / "docs";
      r.userAppData = root / "appdata";
      return r;
    };
    return env;
  }
};

using Clock = std::chrono::steady_clock;

// Notes when the first screen has been painted for the first time.
struct FirstScreenPaint : QObject {
  TMainFrm* w = nullptr;
  std::optional<Clock::time_point> at;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (!at && e->type() == QEvent::Paint && w && w->ClientInfo() && o == w->ClientInfo()) at = Clock::now();
    return false;
  }
};

// Seconds from construction to the first screen's first paint.
double OpenWindow(const Folder& folder) {
  const auto start = Clock::now();
  FirstScreenPaint paint;
  qApp->installEventFilter(&paint);
  TMainFrm w(folder.Env());
  paint.w = &w;
  w.FormCreate();
  w.ExecDialog = [&w](QDialog& d) {
    if (d.objectName() != "SplashFrm") return 0;
    QTimer::singleShot(0, &w, [&w] { w.Timer1Timer(); });
    return d.exec();
  };
  w.show();
  w.FormShow();
  w.FormActivate();
  if (!paint.at) {
    QImage frame(w.size(), QImage::Format_ARGB32);
    w.render(&frame);
  }
  qApp->removeEventFilter(&paint);
  w.Screens.ProgramClosing = true;  // no closing question
  return std::chrono::duration<double>(paint.at.value_or(Clock::now()) - start).count();
}

void BM_MainWindowToFirstFrame(benchmark::State& st) {
  st.SetLabel("goal: time < 300 ms");
  charts::testing::OffscreenApp();
  com::testing::TempRegistry hives;
  Answers answers;
  fitting::ui::SetMessagePrompter(&answers);
  Folder folder;
  OpenWindow(folder);  // the first run makes the data folders
  for (auto _ : st) st.SetIterationTime(OpenWindow(folder));
  fitting::ui::SetMessagePrompter(nullptr);
}
BENCHMARK(BM_MainWindowToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

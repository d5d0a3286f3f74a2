// modreg_17 [-i|-u] ...: see modreg.h. Messages go to stderr, and into a
// message box when a display is present.
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QProcess>
#include <cstdio>
#include <cstdlib>

#include "modreg.h"

namespace {

bool HasDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && std::string_view(platform) == "offscreen") return false;
  return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

std::filesystem::path OwnFolder() {
  std::error_code ec;
  return std::filesystem::canonical("/proc/self/exe", ec).parent_path();
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<QCoreApplication> app;
  if (HasDisplay())
    app = std::make_unique<QApplication>(argc, argv);
  else
    app = std::make_unique<QCoreApplication>(argc, argv);

  setuptools::modreg::Environment env;
  env.ownFolder = OwnFolder();
  env.show = [&](const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    if (qobject_cast<QApplication*>(app.get()))
      QMessageBox::information(nullptr, QStringLiteral("modreg_17"), QString::fromStdString(text));
  };
  env.runAndWait = [](const std::filesystem::path& program) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QString::fromStdString(program.string()), {});
    if (!p.waitForStarted()) return -1;
    // Waits in short steps, so that a message box of ours still repaints.
    while (!p.waitForFinished(100)) QCoreApplication::processEvents();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  };
  return setuptools::modreg::Run(argc, argv, env);
}

// A race planted on purpose between a device job on the worker thread and a
// button's handler that the GUI thread runs from Qt's event loop. Built only
// under ThreadSanitizer: its test passes when the sanitizer, reading the
// project's suppressions, reports the race, so a suppression wide enough to
// hide the program's own races between the two threads fails it.
#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

#include "mainwindow/device_worker.h"

namespace {

volatile int plantedValue = 0;  // written by both threads with no lock
// Relaxed, so it orders nothing: the sanitizer sees the two writes unordered.
std::atomic<bool> handlerRan{false};

[[gnu::noinline]] void PlantedDeviceJob() { plantedValue = plantedValue + 1; }
[[gnu::noinline]] void PlantedGuiHandler() { plantedValue = plantedValue + 2; }

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QPushButton button("Planted");
  QObject::connect(&button, &QPushButton::clicked, [] {
    PlantedGuiHandler();
    handlerRan.store(true, std::memory_order_relaxed);
  });
  fitting::screens::DeviceWorker worker;
  worker.Start(
      [] {
        PlantedDeviceJob();
        while (!handlerRan.load(std::memory_order_relaxed)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      },
      [&app](std::exception_ptr) { app.quit(); });
  QTimer::singleShot(0, &button, &QPushButton::click);
  return app.exec();
}

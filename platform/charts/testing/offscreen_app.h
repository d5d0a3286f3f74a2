// The one QApplication of a test executable, on the offscreen platform.
#pragma once

#include <QApplication>

namespace charts::testing {

inline QApplication& OffscreenApp() {
  static int argc = 1;
  static char name[] = "offscreen-tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace charts::testing

// The font configuration library keeps its caches until exit; that is not ours.
// Weak, so that several test sources of one executable may include this.
extern "C" __attribute__((used, weak, visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n";
}

// The one QApplication of a test program, on the offscreen platform unless
// one is chosen. Kept for the whole run and never destroyed, so that no
// static outlives it.
#pragma once

#include <QApplication>

namespace fitting::testing {

inline QApplication& TestApp() {
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fitting_tests";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace fitting::testing

/*
 * Passes the charts tests' offscreen application on to the report tests.
 */
#include "testing/offscreen_app.h"

namespace fitting::report::testing {

QApplication& TestApp() { return charts::testing::OffscreenApp(); }

}  // namespace fitting::report::testing

/*
 * Gives the client screens' tests the shared offscreen application.
 */
#include "testing/offscreen_app.h"

namespace fitting::clients::testing {

QApplication& TestApp() { return charts::testing::OffscreenApp(); }

}  // namespace fitting::clients::testing

#include <gtest/gtest.h>

#include "report_fixture.h"

namespace fitting::report::testing {
namespace {}  // namespace
}  // namespace fitting::report::testing

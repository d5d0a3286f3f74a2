#include "store/testing/kill_loop.h"

#include <gtest/gtest.h>

#include "store_test_support.h"

namespace fitting::store {
namespace {

TEST(KillLoop, TablesSurviveTwoHundredKillsMidSave) {
  testing::TempFolder dir;
  const auto result = testing::RunKillLoop(dir.Path(), 200, 20261219);
  for (const auto& f : result.faults) ADD_FAILURE() << f;
  EXPECT_EQ(result.kills, 200);
  EXPECT_GT(result.savesReported, 200);
}

}  // namespace
}  // namespace fitting::store

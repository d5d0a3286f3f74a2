// What the resets set and what they leave alone.
#include <gtest/gtest.h>

#include "hx850_test_support.h"

namespace hx850::test {
namespace {

// Both objects are const and so cannot be filled later, which means these zeros come from
// construction alone. Construction and Reset do not agree: a fresh CalSection has D1 at 0.0, while
// StateResetSetsEveryField expects 1.0 after Reset.
TEST(Hx850Records, FreshRecordsAreZero) {
  const PalParamsHx850 record;
  const PalStateHx850 state;
  EXPECT_EQ(record.ChannelCount, 0);
  EXPECT_EQ(record.Channel[7].LowLevelGainLin, 0.0);
  EXPECT_EQ(record.RawPageImage[14][31], 0);
  EXPECT_EQ(state.ClockRate, 0.0f);
  EXPECT_EQ(state.CalSection[1].D1, 0.0);
}

// Derived values and raw images survive a reset; the decoded flags do not.
TEST(Hx850Records, RecordResetKeepsFieldsWithoutDefault) {
  // The values stored first differ from zero and from the defaults checked below, so a kept field
  // cannot be mistaken for a reset one.
  PalParamsHx850 r;
  r.Channel[2].LowLevelGainLin = 5.5;
  r.Channel[7].ChannelCodeA = 9;
  r.WidebandGainLin = 3.0;
  r.DelayCoefA = 77;
  r.TailCodeJ = 21;
  r.RawPageImage[3][7] = 0xA5;
  r.PageDecoded[12] = 1;
  r.FeedbackPredelay = 1;
  r.Section[4] = {1, 0.5, 0.5, 0.5, 0.5, 0.5};
  r.Reset();
  EXPECT_EQ(r.Channel[2].LowLevelGainLin, 5.5);
  EXPECT_EQ(r.Channel[7].ChannelCodeA, 9);
  EXPECT_EQ(r.WidebandGainLin, 3.0);
  EXPECT_EQ(r.DelayCoefA, 77);
  EXPECT_EQ(r.TailCodeJ, 21);
  EXPECT_EQ(r.RawPageImage[3][7], 0xA5);
  EXPECT_EQ(r.PageDecoded[12], 0);
  // The test never assigns RecordFlag, FeedbackMode, TailCodeJValue or SquelchThresholdDb.
  // TailCodeJValue becomes -54 although TailCodeJ keeps its 21.
  EXPECT_EQ(r.RecordFlag, 1);
  EXPECT_EQ(r.FeedbackPredelay, 8);
  EXPECT_EQ(r.FeedbackMode, 7);
  EXPECT_EQ(r.TailCodeJValue, -54);
  EXPECT_EQ(r.Channel[7].SquelchThresholdDb, -120.0);
  // The section was enabled with 0.5 throughout, so N0 at 1.0 and D2 at 0.0 show that Reset
  // rewrote it.
  EXPECT_EQ(r.Section[4].Enabled, 0);
  EXPECT_EQ(r.Section[4].N0, 1.0);
  EXPECT_EQ(r.Section[4].D2, 0.0);
}

TEST(Hx850Records, StateResetSetsEveryField) {
  PalStateHx850 s;
  s.StateFlagA = 1;
  s.MovableCodeA = 3;
  s.Page31EchoB = 1;
  s.ToneFrequency[4] = 2.0;
  s.Reset();
  EXPECT_EQ(s.StateFlagA, 0);
  EXPECT_EQ(s.MovableCodeA, 0);
  EXPECT_EQ(s.Page31EchoB, 0);
  EXPECT_EQ(s.ToneFrequency[4], 0.0);
  EXPECT_EQ(s.CalSection[0].N0, 1.0);
  EXPECT_EQ(s.CalSection[0].D1, 1.0);
  EXPECT_EQ(s.Page27WordA, 219);
  EXPECT_EQ(s.Page31LevelDbB, -2.0);
}

}  // namespace
}  // namespace hx850::test

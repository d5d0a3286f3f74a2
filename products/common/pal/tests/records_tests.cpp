/*
 * Checks which fields Reset rewrites in PalParams and PalState and which it leaves alone. Each
 * test first puts odd values into a few fields, then calls Reset and compares. For PalParams some
 * of those values must survive, while PalState must lose all three of them and take its defaults.
 */
#include <gtest/gtest.h>

#include "pal_records.h"

namespace pal {
namespace {

TEST(PalParams, ResetSetsDefaultsAndKeepsUndefaultedFields) {
  PalParams p;
  EXPECT_EQ(p.MainEnable, 0) << "a fresh record starts at zero";
  p.LevelReference = 3.5;
  p.WidebandGain = 2.0;
  p.Channel[0].Code7 = 9;
  p.Channel[8].CodeA = 1;
  p.Channel[15].LowGainDb = -3;
  p.ChannelSize[9] = 77;
  p.Section[4].Num2 = 0.5;
  p.PageDecoded[3] = 1;
  p.RawPage[14][0] = 0xAB;
  p.Reset();

  EXPECT_EQ(p.MainEnable, 1);
  EXPECT_EQ(p.InputScale, 0.999);
  EXPECT_EQ(p.FeedbackSetting, 8);
  EXPECT_EQ(p.ChannelCount, 4);
  EXPECT_EQ(p.ChannelSize[3], 103);
  // The 77 stored above is gone, so ChannelSize is cleared even at index 9, unlike the Channel
  // entries from 8 up, which keep what the test stored.
  EXPECT_EQ(p.ChannelSize[9], 0);
  EXPECT_EQ(p.Page3Code210, 7);
  EXPECT_EQ(p.Page3Spare2, -54);
  EXPECT_EQ(p.SkipConversion, 1);
  EXPECT_EQ(p.PageDecoded[3], 0);
  EXPECT_EQ(p.Section[4].Num0, 1.0);
  EXPECT_EQ(p.Section[4].Num2, 0.0);
  EXPECT_EQ(p.NoiseSection[3].Num0, 1.0);
  EXPECT_EQ(p.Channel[7].ChannelMode, 2);
  EXPECT_EQ(p.Channel[7].UpperThresholdDb, 90.0);
  EXPECT_EQ(p.Channel[7].FloorDb, -120.0);
  // No defaults: the caller fills these, and channels 8-15 belong to the 16-channel kind.
  EXPECT_EQ(p.LevelReference, 3.5);
  EXPECT_EQ(p.WidebandGain, 2.0);
  EXPECT_EQ(p.Channel[0].Code7, 9);
  EXPECT_EQ(p.Channel[8].CodeA, 1);
  EXPECT_EQ(p.Channel[15].LowGainDb, -3);
  // The test never writes this field. Its zero shows that the ChannelMode default of 2, seen at
  // channel 7, is not applied to channel 9.
  EXPECT_EQ(p.Channel[9].ChannelMode, 0);
  EXPECT_EQ(p.RawPage[14][0], 0xAB);
}

TEST(PalState, ResetSetsEveryField) {
  PalState s;
  s.CtlY66 = 99;
  s.RetainedBit = 1;
  s.StateFlag = 1;
  s.Reset();
  EXPECT_EQ(s.StateFlag, 0);
  EXPECT_EQ(s.CtlY66, 0);
  EXPECT_EQ(s.RetainedBit, 0);
  EXPECT_EQ(s.CtlW0, 3);
  EXPECT_EQ(s.CtlX0, 833.0 / 127.0);
  EXPECT_EQ(s.CtlY16, 331.0 / 127.0);
  EXPECT_EQ(s.ControlSection[1].Den1, 1.0);
  EXPECT_EQ(s.ClockRate, 2048000.0f);
  EXPECT_EQ(s.AttenuationDb, 42);
  EXPECT_EQ(s.DeviceSettings[4], 42457);
  EXPECT_EQ(s.CtlZ5, 219);
  EXPECT_EQ(s.CtlZ167, 6);
  EXPECT_EQ(s.CtlW236, 45);
}

}  // namespace
}  // namespace pal

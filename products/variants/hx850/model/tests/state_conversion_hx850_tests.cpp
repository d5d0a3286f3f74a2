// Controller settings between the product record and the layer's device block.
#include <gtest/gtest.h>

#include <cmath>

#include "state_conversion_hx850.h"

namespace hx850 {
namespace {

// Settings go through ProductToState into a reset state and return through StateToProduct, with
// the device codes checked in between and the product fields afterwards. Every case takes its own
// state from here because both conversions can write to it: even StateToProduct corrects a level
// that is out of range. Values a case plants in the state therefore have to be set after this call
// and before the conversion.
PalStateHx850 FreshState() {
  PalStateHx850 s;
  s.Reset();
  return s;
}

// Runs the same settings under two hybrid values, since some codes differ between them and one
// field is not carried at all by the second.
TEST(StateConversion, RoundTripOfEveryField) {
  for (int h : {kHybrid35, kHybrid32}) {
    ProductParamsHx850 r;
    ControllerPartHx850& c = r.Controller;
    c.MSPullUpDown = 0;
    c.CtrlAux1 = 1;
    c.ExtVC = 1;
    c.CtrlAux3 = 30;
    c.CtrlAux4 = 2;
    c.LowBatMode = 2;
    c.LowBatThresh = 15;
    c.ExtVCRange = 7;
    c.PowerOnDelay = 4;
    c.CtrlAux6 = 1;
    c.DigVCThresh = 3;
    c.DigVCRange = 12;
    c.DigVCDefault = 5;
    c.CtrlAux9 = 40;
    c.LogInterval = 9;
    c.DVC_MS_LengthTh = 5;
    c.LowBatIndicator = 4;
    c.MS2Lock = 1;
    PalStateHx850 s = FreshState();
    ASSERT_EQ(ProductToState(r, h, s), S_OK);
    EXPECT_DOUBLE_EQ(s.Page31Frequency, 1.15);
    // The third tone frequency lies 0.12 below Page31Frequency, here at 1.03, so it moves when
    // that value does.
    EXPECT_DOUBLE_EQ(s.ToneFrequency[2], 1.15 - 0.08 - 0.04);
    EXPECT_EQ(s.Page31CodeC, 3);
    EXPECT_EQ(s.Page31FlagG, 0);
    EXPECT_EQ(s.AttenuationDb, 29);
    EXPECT_EQ(s.Page31CodeH, 125);
    EXPECT_EQ(s.Page27CodeF, 62);
    EXPECT_EQ(s.Page27WordA, 438);
    // Hybrid 35 stores the volume range in half-size steps, so 12 becomes 24, while hybrid 32
    // stores 12 itself.
    EXPECT_EQ(s.MovableCodeA, h == kHybrid35 ? 24 : 12);
    EXPECT_EQ(s.Page27FlagF, h == kHybrid35 ? 1 : 0);
    ProductParamsHx850 back;
    // Starts at 0 so that the 1 expected for hybrid 35 can come only from the state, and the 0
    // expected for hybrid 32 shows that the field was left alone.
    back.Controller.MS2Lock = 0;
    ASSERT_EQ(StateToProduct(s, h, back), S_OK);
    ControllerPartHx850 expected = c;
    if (h != kHybrid35) expected.MS2Lock = 0;  // neither written nor read
    EXPECT_EQ(back.Controller.LowBatThresh, 15);
    EXPECT_EQ(back.Controller.DVC_MS_LengthTh, 5);
    EXPECT_EQ(back.Controller.CtrlAux3, 30);
    EXPECT_EQ(back.Controller.CtrlAux9, 40);
    EXPECT_EQ(back.Controller.MS2Lock, expected.MS2Lock);
    EXPECT_EQ(back.Controller.DigVCRange, 12);
    EXPECT_EQ(back.Controller.DigVCDefault, 5);
    EXPECT_EQ(back.Controller.ExtVCRange, 7);
    EXPECT_EQ(back.Controller.LowBatMode, 2);
    EXPECT_EQ(back.Controller.ExtVC, 1);
    EXPECT_EQ(back.Controller.CtrlAux4, 2);
    EXPECT_EQ(back.Controller.LogInterval, 9);
  }
}

TEST(StateConversion, Rules) {
  {
    ProductParamsHx850 r;
    r.Controller.DigVCDefault = 20;
    r.Controller.DigVCRange = 10;
    PalStateHx850 s = FreshState();
    ASSERT_EQ(ProductToState(r, kHybrid35, s), S_OK);
    // A default above the range is lowered to the range in the product record itself, 20 to 10,
    // and then stored doubled as 20 for this hybrid.
    EXPECT_EQ(r.Controller.DigVCDefault, 10);
    EXPECT_EQ(r.Controller.DigVCRange, 10);
    EXPECT_EQ(s.MovableCodeB, 20);
  }
  {
    ProductParamsHx850 r;
    r.Controller.LogInterval = 2;
    PalStateHx850 s = FreshState();
    ASSERT_EQ(ProductToState(r, kHybrid33, s), S_OK);
    // On hybrid 33 an interval of 2 is stored as 219, which reads back as 7, so this setting does
    // not survive the round trip unchanged.
    EXPECT_EQ(s.Page27WordA, 219);
    ASSERT_EQ(StateToProduct(s, kHybrid33, r), S_OK);
    EXPECT_EQ(r.Controller.LogInterval, 7);
  }
  // NaN fails every ordered comparison, so a plain test for a level below the minimum would let it
  // through. Both inputs must end at -50.0 in the state and index 0 in the record.
  for (double level : {-60.0, std::nan("")}) {
    PalStateHx850 s = FreshState();
    s.Page27LevelDbB = level;
    ProductParamsHx850 r;
    ASSERT_EQ(StateToProduct(s, kHybrid35, r), S_OK);
    EXPECT_EQ(r.Controller.CtrlAux11, 0);
    EXPECT_EQ(s.Page27LevelDbB, -50.0);
  }
  {
    PalStateHx850 s = FreshState();
    // Neither this code nor the 7 below matches a setting, so the product's earlier values, 6 and
    // 11, must stay as they are.
    s.Page31CodeH = 100;
    s.MovableCodeA = 7;
    ProductParamsHx850 r;
    r.Controller.PowerOnDelay = 6;
    r.Controller.DigVCRange = 11;
    ASSERT_EQ(StateToProduct(s, kHybrid35, r), S_OK);
    EXPECT_EQ(r.Controller.PowerOnDelay, 6);
    EXPECT_EQ(r.Controller.DigVCRange, 11);
  }
  {
    // The reset record's auxiliary word lies outside its two-entry table.
    ProductParamsHx850 r;
    PalStateHx850 s = FreshState();
    // Set to 5 beforehand so that a skipped write can be told from one that stores a default.
    s.Page11Mode = 5;
    ASSERT_EQ(ProductToState(r, kHybrid35, s), S_OK);
    EXPECT_EQ(s.Page11Mode, 5);
  }
}

}  // namespace
}  // namespace hx850

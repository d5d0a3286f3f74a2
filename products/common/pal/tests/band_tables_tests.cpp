// The filter-bank tables meet every value they are fixed by and stay smooth.
#include <gtest/gtest.h>

#include "internal/band_tables.h"

namespace pal {
namespace {

// Both shapes mirror about their centre: entries 10 and 90 of the prototype share 0.14617 around
// the peak at 50. The centre moves with the layout, to window index 39 in the wide eight-channel
// one and to prototype index 25 in the sixteen-channel one.
TEST(BandTablesTest, FixedValuesAndSymmetry) {
  const BandLayout& e = EightChannelLayout(0);
  EXPECT_DOUBLE_EQ(e.prototype.y[0], 1e-05);
  EXPECT_DOUBLE_EQ(e.prototype.y[100], 1e-05);
  EXPECT_DOUBLE_EQ(e.prototype.y[50], 1.0);
  EXPECT_NEAR(e.prototype.y[10], 0.14617, 1e-12);
  EXPECT_NEAR(e.prototype.y[20], 0.37269, 1e-12);
  EXPECT_NEAR(e.prototype.y[90], 0.14617, 1e-12);
  const double expected[] = {0.005931, 0.016069, 0.032083, 0.055264};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(e.window[i], expected[i], 1e-12) << i;
    // Index 38 - i mirrors i about tap 19, so 0 pairs with 38 and 3 with 35.
    EXPECT_NEAR(e.window[38 - i], expected[i], 1e-12) << i;
  }
  EXPECT_DOUBLE_EQ(e.window[19], 1.0);
  const BandLayout& wide = EightChannelLayout(1);
  EXPECT_DOUBLE_EQ(wide.window[0], 0.005931);
  EXPECT_DOUBLE_EQ(wide.window[39], 1.0);
  EXPECT_DOUBLE_EQ(SixteenChannelLayout(0).prototype.y[25], 1.0);
}

// The comparison is strict, so a flat stretch fails as well as a dip. The loops stop at the middle
// entry because the shapes fall again after it.
TEST(BandTablesTest, ShapesRiseMonotonicallyToTheCentre) {
  for (const BandLayout* l : {&EightChannelLayout(0), &SixteenChannelLayout(1)}) {
    for (const BandPrototype* p : {&l->prototype, &l->channelAnalysis})
      for (int i = 1; i <= p->count / 2; ++i) EXPECT_GT(p->y[i], p->y[i - 1]) << i;
  }
  const BandLayout& w = EightChannelLayout(1);
  for (int i = 1; i <= w.taps / 2; ++i) EXPECT_GT(w.window[i], w.window[i - 1]) << i;
}

TEST(BandTablesTest, EqualiserBandsCoverEveryAnalysisBand) {
  for (int wide : {0, 1}) {
    for (const BandLayout* l : {&EightChannelLayout(wide), &SixteenChannelLayout(wide)}) {
      // A negative result would leave an analysis band without an equaliser band, so zero is the
      // lowest answer allowed.
      for (int b = 0; b < l->bands; ++b) EXPECT_GE(EqualiserBandOf(*l, b), 0) << b;
    }
  }
  EXPECT_EQ(EqualiserBandOf(SixteenChannelLayout(0), 58), 15);
  EXPECT_EQ(EqualiserBandOf(EightChannelLayout(0), 27), 7);
}

}  // namespace
}  // namespace pal

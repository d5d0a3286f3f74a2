/*
 * Places crossover markers at known pixels, clicks on the chart and checks which crossover marker
 * or equaliser band FindChartHandle selects and which resize cursor it sets. The selection flags
 * and the cursor outlast a click, so Release clears them wherever an earlier hit would blur the
 * next result. CrossoverHandleCount acts as the highest marker index here, not as a number of
 * markers.
 */
#include "audiogram_chart.h"
#include "graphs_fixture.h"

namespace fitting::graphs::testing {
namespace {

class ChartHandlesTest : public GraphsTest {
 protected:
  // A marker whose first point lies at pixel `px` of the chart.
  void Marker(int i, double px) {
    auto& s = Series(SeriesKind::Crossover, i);
    s.clear();
    s.add(charts_[0][0].toValue({px, 100}, kRect).x(), -80);
  }
  double Left() const { return charts_[0][0].plotRect(kRect).left(); }
  // Returns the lowest marker flagged, or -1. The mouse position must come back in lastX and lastY
  // even when nothing is hit.
  int Click(int x) {
    int lastX = 0, lastY = 0;
    graphs_.FindChartHandle(0, 0, x, 50, lastX, lastY);
    EXPECT_EQ(lastX, x);
    EXPECT_EQ(lastY, 50);
    for (int i = 0; i < 15; ++i)
      if (graphs_.CrossoverDragSelected[i]) return i;
    return -1;
  }
  void Release() {
    graphs_.CrossoverDragSelected.fill(false);
    graphs_.EqBandSelected.fill(false);
    sink_.panels[0].cursor = ChartCursor::Default;
  }
};

TEST_F(ChartHandlesTest, MarkerWithinFivePixels) {
  Use(8);
  state_.CrossoverHandleCount[0] = 6;
  // At the axis' left end the pixel is exact.
  auto& s = Series(SeriesKind::Crossover, 2);
  s.add(charts_[0][0].xAxis.min, -80);
  const int p = static_cast<int>(Left());
  ASSERT_EQ(*sink_.FirstPointPixelX({0, 0, SeriesKind::Crossover, 2}), p);
  EXPECT_EQ(Click(p + 4), 2);
  EXPECT_EQ(sink_.panels[0].cursor, ChartCursor::HorizontalResize);
  Release();
  // The reach is strictly under 5 px: 4 px away still hits, 5 px on either side misses.
  EXPECT_EQ(Click(p + 5), -1);
  EXPECT_EQ(Click(p - 5), -1);

  Release();
  Marker(4, 300);
  Marker(5, 302);
  EXPECT_EQ(Click(303), 4) << "the lower index of two";
}

TEST_F(ChartHandlesTest, MarkersBeyondTheChannels) {
  Use(4);
  state_.CrossoverHandleCount[0] = 6;
  Marker(4, 300);
  // With 4 channels the count drops from 6 to 2, so only markers 0 to 2 can be hit and marker 4 is
  // ignored.
  EXPECT_EQ(Click(300), -1);
  EXPECT_EQ(state_.CrossoverHandleCount[0], 2) << "lowered to NumChannels - 2";

  // Two channels: only marker 0.
  Use(2);
  Release();
  state_.CrossoverHandleCount[0] = 0;
  Marker(1, 200);
  EXPECT_EQ(Click(200), -1);
  Marker(0, 200);
  EXPECT_EQ(Click(200), 0);
}

TEST_F(ChartHandlesTest, EqualiserBands) {
  Use(4);
  state_.CrossoverHandleCount[0] = -1;
  EXPECT_EQ(Click(300), -1);
  EXPECT_EQ(sink_.panels[0].cursor, ChartCursor::Default) << "band dragging not allowed yet";
  state_.EqDragAllowed[0] = true;
  const double at250 = sink_.AxisPixelX(0, 0, FreqToOctave(250));
  // Rounding up keeps the click at or right of 250 Hz, where band 1 takes over from band 0;
  // truncating could land on the wrong side.
  Click(static_cast<int>(std::ceil(at250)));
  EXPECT_FALSE(graphs_.EqBandSelected[0]);
  EXPECT_TRUE(graphs_.EqBandSelected[1]);
  EXPECT_EQ(sink_.panels[0].cursor, ChartCursor::VerticalResize);

  // Left of 100 Hz: every band cleared, the cursor still vertical.
  Release();
  // Set after Release, which would clear the flags again.
  graphs_.EqBandSelected.fill(true);
  Click(static_cast<int>(sink_.AxisPixelX(0, 0, FreqToOctave(100))) - 2);
  for (int k = 0; k < 16; ++k) EXPECT_FALSE(graphs_.EqBandSelected[k]) << k;
  EXPECT_TRUE(graphs_.EqBandSelected[16]) << "past the bands: left alone";
  EXPECT_EQ(sink_.panels[0].cursor, ChartCursor::VerticalResize);
}

}  // namespace
}  // namespace fitting::graphs::testing

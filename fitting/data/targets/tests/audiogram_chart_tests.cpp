/*
 * Tests the audiogram chart routines, from frequency mappings and curve completion to drawn
 * series, filled areas and the audiogram checks. The Source helper supplies a session with nothing
 * measured, and the tests add just the thresholds they need. Series are checked through their
 * points, while the area test also paints the chart into an image and reads pixels back, so it
 * covers position and colour together.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "audiogram_chart.h"
#include "testing/offscreen_app.h"

namespace fitting {
namespace {

constexpr int32_t N = kNoAudiogramValue;

// Positions count octaves from 125 Hz, so 4000 Hz, five doublings up, is at 5. Frequencies between
// octaves sit on the half: 750 Hz is at 2.5.
TEST(AudiogramMappings, Table) {
  EXPECT_DOUBLE_EQ(FreqToOctave(250), 1);
  EXPECT_DOUBLE_EQ(FreqToOctave(4000), 5);
  EXPECT_DOUBLE_EQ(FreqToOctave(0), 0);
  EXPECT_DOUBLE_EQ(FreqToOctave(-5), 0);
  const double positions[] = {0, 1, 2, 2.5, 3, 3.5, 4, 4.5, 5, 5.5, 6};
  for (int i = 0; i < 11; ++i) {
    EXPECT_DOUBLE_EQ(FreqIndexToAxis(i), positions[i]);
    // The positions are multiples of 0.5, which a double holds exactly, so the product with 10 is
    // whole and the cast loses nothing.
    EXPECT_EQ(AxisTenthsToFreqIndex(static_cast<int>(positions[i] * 10)), i);
    EXPECT_EQ(AxisToFreqIndex(positions[i] + 0.15), i);
    EXPECT_EQ(AxisToFreqIndex(positions[i] - 0.15), i);
  }
  EXPECT_DOUBLE_EQ(FreqIndexToAxis(11), -66);
  EXPECT_DOUBLE_EQ(FreqIndexToAxis(-1), -66);
  // Position 1.5 belongs to no audiometric frequency; the expected result is then the last index.
  EXPECT_EQ(AxisTenthsToFreqIndex(15), 10);

  // Quarter points move up to the next half: 2.25 gives 2.5 and 2.75 gives 3.
  const std::pair<double, double> halves[] = {{2.24, 2},  {2.25, 2.5},  {2.74, 2.5}, {2.75, 3},
                                              {-2.2, -2}, {-2.3, -2.5}, {0, 0}};
  for (auto [x, want] : halves) EXPECT_DOUBLE_EQ(RoundToHalf(x), want) << x;
  // -8 is expected at -5 although -10 is nearer, so rounding of negative numbers must not be
  // changed to plain nearest.
  const std::pair<int, int> fives[] = {{12, 10}, {13, 15}, {-7, -5}, {-8, -5}, {15, 15}, {0, 0}};
  for (auto [n, want] : fives) EXPECT_EQ(RoundToFive(n), want) << n;
}

// Between 20 and 50 the gap becomes 30 and 40, and the ends repeat the nearest known value.
// Negative values count as missing here, so -5 and -1 are replaced, while a curve with nothing
// known stays as it is.
TEST(AudiogramCurves, FillMissingPoints) {
  struct Case {
    std::vector<int32_t> in, out;
  } cases[] = {
      {{N, 20, N, N, 50, N}, {20, 20, 30, 40, 50, 50}},
      {{N, N, N}, {N, N, N}},
      {{-5, 10, -1, N}, {10, 10, 10, 10}},
      {{7}, {7}},
  };
  for (auto& c : cases) {
    FillMissingPoints(c.in.data(), static_cast<int>(c.in.size()) - 1);
    EXPECT_EQ(c.in, c.out);
  }
}

AudiogramSource Source(int company) {
  AudiogramSource s;
  s.companyId = company;
  for (auto& side : s.audiogram)
    for (auto& row : side) row.fill(N);
  // Without the fills the thresholds would be 0, which counts as measured.
  for (auto& row : s.ucl) row.fill(N);
  for (auto& c : s.colors) c = Qt::white;
  // Entries 4 and 6 differ from the white rest, so a test can tell which entry was used.
  s.colors[4] = QColor(0xFFFF80);
  s.colors[6] = QColor(0x80FFFF);
  return s;
}

TEST(AudiogramSeries, DrawsWhatIsMeasuredAndTheRange) {
  AudiogramSource src = Source(3);
  src.audiogram[1][0] = {-20, -19, 0, N, 30, N, N, N, N, N, 80};
  src.audiogram[1][1] = {N, 10, N, N, N, N, N, N, N, N, N};
  src.range = [](int m, int t, int c) -> std::optional<AudiogramSource::Range> {
    // Answers for one combination only, so swapped arguments would leave the minimum curve empty.
    if (m != 1 || t != 2 || c != 3) return std::nullopt;
    // Three characters per frequency: "---" leaves out 125 Hz, and the ten numbers run from 250 Hz
    // to 8000 Hz.
    return AudiogramSource::Range{"---" + std::string(" 10 20 30 40 50 60 70 80 90100"), ""};
  };
  charts::Series air, bone, mn, mx;
  // A point put in beforehand shows that the series is cleared.
  mx.add(0, 0);
  DrawAudiogramSeries(src, 1, 1, 2, 3, {nullptr, &air, nullptr, &bone, &mn, nullptr, &mx}, true);
  ASSERT_EQ(air.points.size(), 4u);  // -20 is not drawn, -19 is
  EXPECT_DOUBLE_EQ(air.points[0].x, 1);
  EXPECT_DOUBLE_EQ(air.points[3].x, 6);
  EXPECT_EQ(bone.points.size(), 1u);
  ASSERT_EQ(mn.points.size(), 10u);
  EXPECT_DOUBLE_EQ(mn.points[0].x, 1);
  EXPECT_DOUBLE_EQ(mn.points[9].y, 100);
  EXPECT_EQ(mn.points[0].color, QColor(0xFFFF80));
  EXPECT_TRUE(mx.points.empty());  // cleared, and its text is empty

  charts::Series six;
  // For brand 6 silver is expected in place of the red passed in.
  PlotRangeText("  5---", &six, Qt::red, 6);
  ASSERT_EQ(six.points.size(), 1u);
  EXPECT_EQ(six.points[0].color, kSilver);

  src.ucl[0] = {95, N, N, N, -19, N, N, N, N, N, 100};
  charts::Series uclLeft;
  DrawUclSeries(src, 0, nullptr, &uclLeft);
  EXPECT_EQ(uclLeft.points.size(), 3u);
}

TEST(AudiogramTests, HasAudiogram) {
  AudiogramSource src = Source(3);
  src.audiogram[0][0] = {10, 20, N, N, N, N, N, N, N, N, N};
  src.audiogram[1][0] = {10, N, N, N, N, N, N, N, N, N, N};
  EXPECT_TRUE(HasAudiogram(src, 0, 0, false));
  EXPECT_FALSE(HasAudiogram(src, 0, 1, false));  // one point is not an audiogram
  EXPECT_TRUE(HasAudiogram(src, 8, 1, false));   // single-sided: the other side
  EXPECT_FALSE(HasAudiogram(src, 0, 0, true));
  // Side 0 has two air values but an empty bone row, so the answer turns false with the brand
  // alone.
  src.companyId = 17;
  EXPECT_FALSE(HasAudiogram(src, 0, 0, false));  // brand 17 tests bone
  // Two values above -20 are enough here; -20 itself does not count.
  EXPECT_TRUE(HasWorkAudiogram({-19, -19, N, N, N, N, N, N, N, N, N}));
  EXPECT_FALSE(HasWorkAudiogram({-20, -19, N, N, N, N, N, N, N, N, N}));
}

TEST(AudiogramAreas, RangeAreaAndVentBandsAtTheirLevels) {
  charts::testing::OffscreenApp();
  charts::Chart chart;
  chart.xAxis = charts::Axis(-0.5, 6.5);
  chart.yAxis = charts::Axis(-10, 120, charts::AxisScale::Linear, true);
  AudiogramSource src = Source(3);
  charts::Series upper, lower, empty;
  for (int i = 0; i < 11; ++i) {
    upper.add(FreqIndexToAxis(i), 70);
    lower.add(FreqIndexToAxis(i), 100);
  }
  // With one of the two curves empty no area is added, not even the vent bands.
  DrawAudiogramAreas(chart, upper, empty, nullptr, src.colors, 0, true);
  EXPECT_TRUE(chart.areas.empty());
  DrawAudiogramAreas(chart, upper, lower, nullptr, src.colors, 1, true);
  ASSERT_EQ(chart.areas.size(), 4u);
  charts::Series below;
  below.add(0, -50);
  below.add(6, -50);
  FillBetweenSeries(chart, upper, below, Qt::red);
  // The lower curve at -50 lies outside the axis, so the polygon is expected to stop at the axis
  // minimum, -10.
  EXPECT_DOUBLE_EQ(chart.areas.back().polygon.back().y(), -10);

  // The red area would otherwise be painted over the bands sampled below.
  chart.areas.pop_back();
  QImage image(400, 300, QImage::Format_RGB32);
  image.fill(Qt::white);
  const QRectF rect(0, 0, 400, 300);
  {
    // The painter has its own block so that painting has ended before pixels are read.
    QPainter p(&image);
    chart.paint(p, rect);
  }
  auto at = [&](double x, double y) {
    const QPointF px = chart.toPixel({x, y}, rect);
    // The mask drops the alpha byte, leaving 0xRRGGBB to compare.
    return image.pixel(int(px.x()), int(px.y())) & 0xFFFFFF;
  };
  EXPECT_EQ(at(1, 27), 0xFFFF00u);
  EXPECT_EQ(at(1, 42), 0x00FF00u);
  EXPECT_EQ(at(1, 55), 0xE67C80u);
  EXPECT_EQ(at(4, 85), 0x80FFFFu);  // right side's colour (entry 6)
  // The vent bands do not reach position 5, so the background shows.
  EXPECT_EQ(at(5, 30), 0xFFFFFFu);
}

}  // namespace
}  // namespace fitting

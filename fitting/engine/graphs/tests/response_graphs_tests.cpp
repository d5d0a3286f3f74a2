/*
 * Runs the response graphs against a scripted product whose output is a simple formula, so that
 * expected curve values can be worked out by hand. PrepareResponseGraph fills the response,
 * input-output and crossover series, while DrawVolumeRange changes the product's volume for its
 * two curves and must restore it. The two report a refusing product differently: the first shows a
 * message and returns, the second throws ToolkitError. QelCheck is tested for its result and its
 * optional message.
 */
#include "audiogram_chart.h"
#include "graphs_fixture.h"

namespace fitting::graphs::testing {
namespace {

TEST_F(GraphsTest, CurvesHaveTheirPointsAndEnds) {
  Use();
  state_.FeatureSwitch = [](int n) { return n == 80; };
  sink_.panels[0].visible = false;  // the input-output curves show only then
  graphs_.OutputView[0] = true;
  graphs_.PrepareResponseGraph(0, 0);
  for (int k = 0; k < 3; ++k) {
    const auto& s = Series(SeriesKind::Response, k);
    // One point every 25 Hz from 125 to 8000 Hz: (8000 - 125) / 25 + 1 = 316.
    ASSERT_EQ(s.points.size(), 316u) << k;
    EXPECT_DOUBLE_EQ(s.points.front().x, FreqToOctave(125));
    EXPECT_DOUBLE_EQ(s.points.back().x, FreqToOctave(8000));
    EXPECT_DOUBLE_EQ(s.points.back().y, state_.TargetInputLevels[k] + 20 + 8.0);
  }
  for (int k = 0; k < 4; ++k) {
    const auto& s = Series(SeriesKind::InputOutput, k);
    // One point per dB of input level from 30 to 110, both ends included.
    ASSERT_EQ(s.points.size(), 81u) << k;
    EXPECT_EQ(s.points.front().x, 30);
    EXPECT_EQ(s.points.back().x, 110);
  }
  // Curve 1 belongs to the key frequency 1200 Hz, hence the 1.2 from f / 1000.
  EXPECT_DOUBLE_EQ(Series(SeriesKind::InputOutput, 1).points.front().y, 30 + 20 + 1.2);
  graphs_.DrawVolumeRange(0);
  const auto& high = Series(SeriesKind::VolumeMax, 0);
  // The same 25 Hz step, but starting at 225 Hz: (8000 - 225) / 25 + 1 = 312.
  ASSERT_EQ(high.points.size(), 312u);
  EXPECT_DOUBLE_EQ(high.points.front().x, FreqToOctave(225));
  EXPECT_DOUBLE_EQ(high.points.back().x, FreqToOctave(8000));

  // Shown again: cleared and refilled, not appended.
  graphs_.PrepareResponseGraph(0, 0);
  EXPECT_EQ(Series(SeriesKind::Response, 0).points.size(), 316u);
  EXPECT_EQ(Series(SeriesKind::InputOutput, 0).points.size(), 81u);
}

TEST_F(GraphsTest, VolumeControlAttenuationLowersTheResponse) {
  Use();
  state_.VCAttenuation[0] = 10;
  for (bool output : {true, false}) {
    graphs_.OutputView[0] = output;
    graphs_.PrepareResponseGraph(0, 0);
    const auto& s = Series(SeriesKind::Response, 1);
    const double level = state_.TargetInputLevels[1];
    // Index 35 is 125 + 35 * 25 = 1000 Hz. At input level 65 the output view shows 65 + 20 + 1 -
    // 10 = 76; the other view subtracts the input level and shows 11.
    EXPECT_DOUBLE_EQ(s.points[35].y, level + 20 + 1.0 - 10 - (output ? 0 : level)) << output;  // 1000 Hz
  }
}

TEST_F(GraphsTest, WhatPreparesTheDrawing) {
  auto& product = Use();
  // A point planted beforehand reveals whether the call cleared the series: it survives when the
  // side has no family, since the call returns before clearing.
  Series(SeriesKind::Response, 0).add(1, 1);
  state_.ProductFormCode[0] = 0;
  graphs_.PrepareResponseGraph(0, 0);
  EXPECT_EQ(product.prepares, 0) << "no family: nothing drawn";
  EXPECT_EQ(Series(SeriesKind::Response, 0).points.size(), 1u);

  // Four key levels: the key points are reset before drawing.
  state_.ProductFormCode[0] = 52;
  state_.TargetInputLevels = {40, 65, 80};
  auto& key = product.Graph(0);
  // Spoils both key lists, so the values expected below can come only from the reset.
  key.levels_->Add(100);
  key.frequencies_->Clear();
  key.frequencies_->Add(999);
  graphs_.PrepareResponseGraph(0, 0);
  std::vector<double> levels, frequencies;
  LONG n = 0;
  key.levels_->get_Count(&n);
  for (LONG i = 0; i < n; ++i)
    levels.push_back([&] {
      double v;
      key.levels_->get_Item(i, &v);
      return v;
    }());
  key.frequencies_->get_Count(&n);
  for (LONG i = 0; i < n; ++i)
    frequencies.push_back([&] {
      double v;
      key.frequencies_->get_Item(i, &v);
      return v;
    }());
  EXPECT_EQ(levels, (std::vector<double>{40, 65, 80}));
  EXPECT_EQ(frequencies, (std::vector<double>{350, 1200, 2500, 4500}));

  // A refusing product: the message, and the series stay cleared.
  product.refuse = [](ScriptedProduct&) { return true; };
  graphs_.PrepareResponseGraph(0, 0);
  EXPECT_EQ(messages_.plains, std::vector<std::string>{"Failed GraphPrepare 1"});
  EXPECT_TRUE(Series(SeriesKind::Response, 2).points.empty());

  graphs_.SuspendGraphUpdates = true;
  // The product would accept again, so the series can stay empty only because updates are
  // suspended.
  product.refuse = nullptr;
  graphs_.PrepareResponseGraph(0, 0);
  EXPECT_TRUE(Series(SeriesKind::Response, 2).points.empty());
}

TEST_F(GraphsTest, FailedPointRepeatsThePointBefore) {
  auto& product = Use();
  graphs_.OutputView[0] = true;
  // Fails the points at 125, 150 and 175 Hz, indexes 0 to 2, and the one at 1000 Hz. Index 3 is
  // 200 Hz, the first good point, with 40 + 20 + 0.2 = 60.2.
  product.failPoint = [](double, double f) { return f < 200 || f == 1000; };
  graphs_.PrepareResponseGraph(0, 0);
  const auto& s = Series(SeriesKind::Response, 0);
  EXPECT_EQ(s.points[0].y, 0) << "0 before the first good point";
  EXPECT_EQ(s.points[2].y, 0);
  EXPECT_DOUBLE_EQ(s.points[3].y, 40 + 20 + 0.2);
  EXPECT_DOUBLE_EQ(s.points[35].y, s.points[34].y);  // 1000 Hz takes 975 Hz
}

TEST_F(GraphsTest, CrossoverMarkers) {
  Use(4);
  state_.CrossoverHandleCount[0] = 6;  // lowered to NumChannels - 2 for the newer families
  graphs_.PrepareResponseGraph(0, 0);
  const double top = charts_[0][0].yAxis.max;
  for (int i = 0; i < 3; ++i) {
    const auto& m = Series(SeriesKind::Crossover, i);
    ASSERT_EQ(m.points.size(), 2u) << i;
    // The raw values of CF1 to CF3 are 0, 1 and 2 and index a list that starts at 1.0 kHz in steps
    // of 0.5, so the markers stand at 1000, 1500 and 2000 Hz.
    EXPECT_DOUBLE_EQ(m.points[0].x, FreqToOctave(1000 * (1.0 + 0.5 * i)));
    EXPECT_EQ(m.points[0].y, -80);
    EXPECT_EQ(m.points[1].y, top);
    // A colour set on the point takes precedence over that of the series.
    EXPECT_EQ(m.points[0].color.value_or(m.color), QColor(0, 0x80, 0));
  }
  EXPECT_TRUE(Series(SeriesKind::Crossover, 3).points.empty());

  // HX420: from the crossovers the panels last showed, whichever side.
  state_.ProductFormCode[0] = 3;
  state_.CrossoverHandleCount[0] = 2;
  // These are already in Hz and are used without the factor 1000 applied to the product's kHz
  // values.
  state_.CrossoverFrequencies = {750, 1500, 5000};
  graphs_.PrepareResponseGraph(0, 0);
  EXPECT_DOUBLE_EQ(Series(SeriesKind::Crossover, 2).points[0].x, FreqToOctave(5000));
}

TEST_F(GraphsTest, VolumeRangePutsTheVolumeBack) {
  auto& product = Use();
  state_.FeatureSwitch = [](int n) { return n == 80; };
  graphs_.OutputView[0] = true;
  std::vector<long> vcAtPoints;
  // Makes the output depend on the volume, so each curve reveals the VC setting it was drawn at.
  product.response = [&](ScriptedProduct& p, double level, double) {
    vcAtPoints.push_back(p.Value("VC"));
    return level + p.Value("VC");
  };
  graphs_.DrawVolumeRange(0);
  graphs_.DrawVolumeRange(0);
  EXPECT_EQ(product.Value("VC"), 7);
  EXPECT_EQ(product.Value("ExtVC"), 1);
  // The upper curve is drawn at the VC maximum of 20. ExtVCRange at 2 selects 16 dB, half of which
  // puts the lower curve at VC 12, so 65 + 12 = 77.
  EXPECT_EQ(Series(SeriesKind::VolumeMax, 0).points[0].y, 65 + 20);
  EXPECT_EQ(Series(SeriesKind::VolumeMin, 0).points[0].y, 65 + 20 - 8) << "Max - trunc(16 / 2)";
  EXPECT_EQ(top_[0].areas.size(), 1u) << "the fill replaces the one before";

  state_.UsesDigitalVC[0] = true;
  graphs_.DrawVolumeRange(0);
  // With DigVCRange at 10 the drop is 5, so the lower curve is drawn at VC 15.
  EXPECT_EQ(Series(SeriesKind::VolumeMin, 0).points[0].y, 65 + 20 - 5);

  // A failing drawing still gives the volume back.
  product.refuse = [](ScriptedProduct& p) { return p.Value("VC") == 15; };
  EXPECT_THROW(graphs_.DrawVolumeRange(0), ToolkitError);
  EXPECT_EQ(product.Value("VC"), 7);
}

TEST_F(GraphsTest, QelCheck) {
  auto& product = Use();
  EXPECT_TRUE(graphs_.QelCheck(0, true));
  product.refuse = [](ScriptedProduct&) { return true; };
  EXPECT_FALSE(graphs_.QelCheck(0, false));
  // Checked before the next call, which does add a message: the second argument controls only the
  // message, not the result.
  EXPECT_TRUE(messages_.plains.empty());
  EXPECT_FALSE(graphs_.QelCheck(0, true));
  EXPECT_EQ(messages_.plains, std::vector<std::string>{"QELcheck Failed"});
  EXPECT_FALSE(graphs_.QelCheck(1, true)) << "no product";
}

}  // namespace
}  // namespace fitting::graphs::testing

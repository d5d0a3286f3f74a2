// Graph models: creation, the frequency point cache, polar formulas, the
// system response's references, ceiling, floor and wideband gain.
#include <cmath>
#include <memory>
#include <vector>

#include "internal/graph_models.h"
#include "numerics_fixture.h"

namespace pal {
namespace {

using testing::FourChannelRecord;

class GraphModelsTest : public testing::NumericsTest {
 protected:
  // The helpers use EXPECT and not ASSERT because a fatal assertion can only be used in a function
  // that returns void. If creation fails, the test goes on with whatever the model pointer then
  // holds.
  std::unique_ptr<CGraphModel> Make(int type) {
    std::unique_ptr<CGraphModel> model;
    EXPECT_EQ(CreateGraphModel(numerics_, type, &model), S_OK);
    return model;
  }
  // The record has to be copied into Setup before Prepare runs, since Prepare works from the
  // model's own copy. Later changes to the caller's record do not reach the model.
  std::unique_ptr<CGraphModel> Prepared(int type, const PalParams& record) {
    auto model = Make(type);
    *model->Setup() = record;
    EXPECT_EQ(model->Prepare(), S_OK) << Reported();
    return model;
  }
};

// Both refusals share one error code, so only the text tells an unsupported type from an unknown
// one. The pointer must still be empty after both.
TEST_F(GraphModelsTest, CreationRefusesCrossoverAndUnknownTypes) {
  std::unique_ptr<CGraphModel> model;
  EXPECT_EQ(CreateGraphModel(numerics_, 1, &model), MakeHResult(0x800405E9));
  EXPECT_EQ(Reported(), "Crossover graphs are not supported. [TAVPL]");
  EXPECT_EQ(CreateGraphModel(numerics_, 5, &model), MakeHResult(0x800405E9));
  EXPECT_EQ(Reported(), "Bad graph number. [TAVPL]");
  EXPECT_FALSE(model);
  for (int type : {0, 2, 3, 4}) EXPECT_TRUE(Make(type)) << type;
}

// The work for a point is kept per frequency and not per level. Going from 60 to 80 at 1000 Hz
// reuses it and the count stays at 1, while 2000 Hz raises it to 2.
TEST_F(GraphModelsTest, OnePointComputationPerFrequency) {
  auto model = Prepared(kSystemGraph, FourChannelRecord());
  auto* common = static_cast<CGraphModelCommon*>(model.get());
  double a = 0, b = 0;
  ASSERT_EQ(model->CalcPoint(60.0, 1000.0, 0, &a), S_OK);
  ASSERT_EQ(model->CalcPoint(80.0, 1000.0, 0, &b), S_OK);
  EXPECT_EQ(common->PointComputations(), 1);
  ASSERT_EQ(model->CalcPoint(60.0, 2000.0, 0, &b), S_OK);
  EXPECT_EQ(common->PointComputations(), 2);
}

TEST_F(GraphModelsTest, FrequencyIndexMustLieInTheGraphList) {
  const double f[] = {250.0, 500.0};
  numerics_.SetGraphFrequencies(f, 2);
  auto model = Prepared(kSystemGraph, FourChannelRecord());
  double v = 0;
  EXPECT_EQ(model->CalcPointByFreqIndex(60.0, 1, 0, &v), S_OK);
  // These are the values just outside a list of two entries: index 2 equals the count and is
  // already refused.
  for (int index : {-1, 2}) {
    EXPECT_EQ(model->CalcPointByFreqIndex(60.0, index, 0, &v), MakeHResult(0x800405EC));
    EXPECT_EQ(Reported(),
              "Bad frequency index.  Was SetGraphFrequencies called with the correct frequency array? [TAVPL]");
  }
}

// For a polar graph the first argument of CalcPoint is an angle in radians, not a level. CtlX65 is
// a distance in mm and DirectionalDelay a time in microseconds, hence the factors 0.012 and 20e-6
// below. At 2000 Hz and angle 0, beta is 0.251 and phi 0.686, which gives about 0.663.
TEST_F(GraphModelsTest, PolarPointsFollowTheClosedFormula) {
  state_.CtlX65 = 12.0;
  for (int mode : {0, 2, 8, 15, 16, 17, 3}) {
    PalParams r = FourChannelRecord();
    r.Work.FrontEndMode = mode;
    r.DirectionalDelay = 20.0;
    auto model = Prepared(kPolarGraph, r);
    for (double theta : {0.0, 1.0, M_PI}) {
      // Starting from -1 shows that the modes without a directional pattern really write a zero.
      double v = -1;
      ASSERT_EQ(model->CalcPoint(theta, 2000.0, 0, &v), S_OK);
      const double w = 2 * M_PI * 2000.0, beta = w * 20e-6;
      const double phi = std::atan(beta) + std::cos(theta) * w * 0.012 / 343.0;
      // |1 - e^(-j phi) / sqrt(1 + beta^2)|
      const double expected =
          std::sqrt(1.0 + 1.0 / (1.0 + beta * beta) - 2.0 * std::cos(phi) / std::sqrt(1.0 + beta * beta));
      // Modes 0 and 3 are the two in the list that give a flat zero.
      const bool directional = mode == 2 || mode == 8 || mode >= 15;
      EXPECT_NEAR(v, directional ? expected : 0.0, 1e-6) << mode << " " << theta;
    }
  }
}

TEST_F(GraphModelsTest, LivePolarPointsUseTheDeviceValue) {
  numerics_.livePolarValue = 0.5;
  PalParams r = FourChannelRecord();
  r.Work.FrontEndMode = 16;
  auto model = Prepared(kLivePolarGraph, r);
  double v = 0;
  ASSERT_EQ(model->CalcPoint(M_PI / 3, 1000.0, 0, &v), S_OK);
  // The distance is 10 mm and the speed of sound is in mm/s. With cos(pi / 3) = 0.5 the two sines
  // take (1 + 0.5) q and (1 - 0.5) q, and the device value of 0.5 weights the second. Here q is
  // 0.183 and the result about 0.226.
  const double q = 2 * M_PI * 1000.0 * 10.0 / 343000.0;
  EXPECT_NEAR(v, std::abs(std::sin(1.5 * q) - std::sin(0.5 * q) * 0.5), 1e-9);
  // The device value changes without another Prepare and at the same frequency, yet the next point
  // must follow it, so it cannot be held in the frequency cache. At angle pi both terms vanish and
  // the result stops at 1e-6 instead of zero.
  numerics_.livePolarValue = 0.0;
  ASSERT_EQ(model->CalcPoint(M_PI, 1000.0, 0, &v), S_OK);  // the rear null
  EXPECT_EQ(v, 1e-6);
  // Mode 2 gives a pattern in the plain polar graph but zero in the live one.
  r.Work.FrontEndMode = 2;
  ASSERT_EQ(Prepared(kLivePolarGraph, r)->CalcPoint(1.0, 1000.0, 0, &v), S_OK);
  EXPECT_EQ(v, 0.0);
}

TEST_F(GraphModelsTest, NoiseShapingAddsTheNoiseLevel) {
  PalParams r = FourChannelRecord();
  r.Work.NoiseLevelDb = -30;
  // Only Num0 is set, so each section is a flat factor of 0.5 and the two multiply to 0.25. That
  // is -12.04 dB, and -42.04 with the noise level added.
  r.NoiseSection[0] = {.Enabled = 1, .Num0 = 0.5};
  r.NoiseSection[3] = {.Enabled = 1, .Num0 = 0.5};
  double v = 0;
  ASSERT_EQ(Prepared(kNoiseGraph, r)->CalcPoint(0.0, 1000.0, 0, &v), S_OK);
  EXPECT_NEAR(v, 20 * std::log10(0.25) - 30, 1e-9);
}

TEST_F(GraphModelsTest, SystemReferencesCeilingAndFloor) {
  state_.CtlX16 = 10.0;
  PalParams r = FourChannelRecord();
  r.Work.PowerControlDb = 20.0;
  auto model = Prepared(kSystemGraph, r);
  double other = 0, first = 0;
  ASSERT_EQ(model->CalcPoint(-60.0, 1000.0, 0, &other), S_OK);
  ASSERT_EQ(model->CalcPoint(-60.0, 1000.0, 1, &first), S_OK);
  // Channel 1 keeps the fixed output reference; the others take the prepared one.
  EXPECT_NEAR(other - first, 10.0 - 2.6062992126, 1e-9);

  // A curve array starts with its number of points, followed by pairs of frequency and value. This
  // one is a flat ceiling of -20 from 100 to 10000 Hz, which spans the three frequencies tested.
  const double ceiling[] = {2, 100.0, -20.0, 10000.0, -20.0};
  ASSERT_EQ(numerics_.SetupFrequencies(nullptr, nullptr, nullptr, nullptr, ceiling), S_OK);
  // The model is prepared again so that the new ceiling takes effect.
  ASSERT_EQ(model->Prepare(), S_OK);
  for (double f : {300.0, 1000.0, 4000.0}) {
    ASSERT_EQ(model->CalcPoint(-20.0, f, 0, &other), S_OK);
    EXPECT_LE(other, -20.0) << f;
  }

  // A zero in the output path floors the level instead of taking log 0.
  PalParams silent = r;
  silent.Section[7] = {.Enabled = 1, .Num0 = 0.0};
  // The ceiling is removed first, so that the level found is the floor alone.
  ASSERT_EQ(numerics_.SetupFrequencies(nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
  double floor = 0;
  ASSERT_EQ(Prepared(kSystemGraph, silent)->CalcPoint(-60.0, 1000.0, 0, &floor), S_OK);
  // The floor of -120 is applied before the output reference of 10 is added, which gives -110.
  EXPECT_NEAR(floor, -120.0 + 10.0, 1e-9);
}

// Below the lower threshold the predicted output follows the input one to
// one; above the upper one it is compressed by the ratio, in both layouts.
TEST_F(GraphModelsTest, SystemCurveFollowsTheCompressor) {
  for (int kind : {0, 4}) {
    Bind(kind);
    numerics_.sourceInputFlag = true;
    PalParams r = FourChannelRecord();
    for (auto& ch : r.Channel) {
      // The gain falls from 20 to 0 dB over the 40 dB between the thresholds, which matches the
      // slope of -0.5. Both levels tested lie below -80, where the gain is constant, so 10 dB more
      // input gives 10 dB more output.
      ch.LowerThresholdDb = -80.0;
      ch.UpperThresholdDb = -40.0;
      ch.SlopeWord = -0.5;
      ch.LowGainDb = 20.0;
      ch.HighGainDb = 0.0;
    }
    r.Work.PowerControlDb = 20.0;
    auto model = Prepared(kSystemGraph, r);
    double a = 0, b = 0;
    ASSERT_EQ(model->CalcPoint(-110.0, 2000.0, 0, &a), S_OK);
    ASSERT_EQ(model->CalcPoint(-100.0, 2000.0, 0, &b), S_OK);
    EXPECT_NEAR(b - a, 10.0, 0.5) << kind;
  }
}

// The response carries the wideband gain, and with it the largest channel
// gain that the normalisation moved there: the same total gains split
// otherwise give the same points. Channel 1 takes the gain before the output
// correction, which the other channels' output reference takes back.
TEST_F(GraphModelsTest, SystemCurveCarriesTheWidebandGain) {
  for (int kind : {0, 4}) {
    SCOPED_TRACE(kind);
    Bind(kind);
    numerics_.sourceInputFlag = true;
    state_.CtlX0 = 0.0;
    state_.CtlX16 = 10.0;
    auto record = [](double lowGain, double highGain, double wideband) {
      PalParams r = FourChannelRecord(-80.0, -40.0);
      for (auto& ch : r.Channel) {
        ch.LowGainDb = lowGain;
        ch.HighGainDb = highGain;
      }
      r.Work.WidebandGainDb = wideband;
      r.Work.PowerControlDb = 20.0;
      return r;
    };
    auto points = [&](const PalParams& r) {
      auto model = Prepared(kSystemGraph, r);
      std::vector<double> out;
      // The channel is the outermost loop, so the first six of the twelve points belong to channel
      // 0 and the last six to channel 1, in the same order of level and frequency.
      for (int chan : {0, 1})
        for (double level : {-110.0, -60.0})
          for (double f : {300.0, 2000.0, 5000.0}) {
            double v = 0;
            EXPECT_EQ(model->CalcPoint(level, f, chan, &v), S_OK) << Reported();
            out.push_back(v);
          }
      return out;
    };
    const std::vector<double> base = points(record(20.0, 10.0, 0.0));
    const std::vector<double> louder = points(record(20.0, 10.0, 6.0));
    // Normalising the base record takes its maximum of 10 out of both gains, leaving 10 and 0 with
    // 10 dB moved to the wideband gain. That is what this record states outright, so the points
    // must agree.
    const std::vector<double> split = points(record(10.0, 0.0, 10.0));
    for (std::size_t i = 0; i < base.size(); ++i) {
      EXPECT_NEAR(louder[i] - base[i], 6.0, 1e-9) << i;
      EXPECT_NEAR(split[i], base[i], 1e-9) << i;
    }
    // The offset is half the list, which pairs each channel 0 point with the channel 1 point of
    // the same level and frequency.
    for (std::size_t i = 0; i < base.size() / 2; ++i) EXPECT_NEAR(base[i + base.size() / 2], base[i], 1e-9) << i;
  }
}

}  // namespace
}  // namespace pal

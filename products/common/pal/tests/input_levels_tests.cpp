// Input spectra, transducer interpolation, channel centres and the
// configuration checks with their prefixes.
#include <cmath>

#include "numerics_fixture.h"

namespace pal {
namespace {

using testing::FourChannelRecord;
using SpectraTest = testing::NumericsTest;

// The flat value is 1 / sqrt(80) to fourteen decimals, so the squares of the 80 points add up to
// one. The comparison allows only four units in the last place, which means the constant must keep
// exactly these digits.
TEST_F(SpectraTest, FlatAndSpeechWeightedSpectraWithoutCurves) {
  ASSERT_EQ(numerics_.SetSourceInputType(1), S_OK);
  for (int s = 0; s < 3; ++s)
    for (int i = 0; i < kSpectrumPoints; ++i) ASSERT_DOUBLE_EQ(numerics_.Spectrum(s)[i], 0.11180339887499);
  ASSERT_EQ(numerics_.GraphPointCount(), 80);

  ASSERT_EQ(numerics_.SetSourceInputType(2), S_OK);
  // The speech spectrum is a weight for each point times one common scale. The first point has
  // weight 0.9939 and the last 0.0882.
  EXPECT_DOUBLE_EQ(numerics_.Spectrum(0)[0], 0.9939 * 0.28451297920255);
  EXPECT_DOUBLE_EQ(numerics_.Spectrum(2)[79], 0.0882 * 0.28451297920255);
}

TEST_F(SpectraTest, ToneTypeTouchesNeitherSpectraNorFrequencies) {
  const double f[] = {500.0, 1500.0};
  numerics_.SetGraphFrequencies(f, 2);
  ASSERT_EQ(numerics_.SetSourceInputType(2), S_OK);
  // The list is set again after the speech type was selected, so that the count of 2 checked below
  // depends on the switch to type 0 alone.
  numerics_.SetGraphFrequencies(f, 2);
  const double before = numerics_.Spectrum(1)[10];
  ASSERT_EQ(numerics_.SetSourceInputType(0), S_OK);
  EXPECT_EQ(numerics_.sourceInputType, 0);
  EXPECT_EQ(numerics_.GraphPointCount(), 2);
  EXPECT_EQ(numerics_.Spectrum(1)[10], before);
}

TEST_F(SpectraTest, TransducerCurveMustCoverTheSpectrum) {
  // The spectrum points lie 100 Hz apart, from 100 to 8000 Hz. A curve that starts at 125 Hz
  // leaves the first point uncovered and is refused, not extended.
  const double late[] = {2, 125.0, 0.0, 8000.0, 0.0};
  double v[kSpectrumPoints];
  EXPECT_EQ(numerics_.InterpolateTransducer(TransducerCurve(late), v), MakeHResult(0x800405EC));
  EXPECT_EQ(Reported(),
            "The frequency specified was out of the range of one of the transducer look-up tables. [TAVPL]");
  // A frequency that is not a number covers nothing.
  const double nan = std::nan("");
  // Every comparison with a NaN is false, so a check that only looks for a first frequency that is
  // too high, or a last one that is too low, would let these curves through.
  const double unknownFirst[] = {2, nan, 0.0, 8000.0, 0.0}, unknownLast[] = {2, 100.0, 0.0, nan, 0.0};
  EXPECT_EQ(numerics_.InterpolateTransducer(TransducerCurve(unknownFirst), v), MakeHResult(0x800405EC));
  EXPECT_EQ(numerics_.InterpolateTransducer(TransducerCurve(unknownLast), v), MakeHResult(0x800405EC));
  const double exact[] = {3, 100.0, -3.0, 1000.0, 7.0, 8000.0, 1.0};
  ASSERT_EQ(numerics_.InterpolateTransducer(TransducerCurve(exact), v), S_OK);
  EXPECT_EQ(v[0], -3.0);
  EXPECT_EQ(v[9], 7.0);
  EXPECT_EQ(v[79], 1.0);
  // Between two points the value is linear in the logarithm of the frequency. At 500 Hz this gives
  // -3 + 10 x log10(5) = 3.99, where a linear frequency scale would give about 1.44.
  EXPECT_NEAR(v[4], -3.0 + std::log(5.0) * 10.0 / std::log(10.0), 1e-12);

  // A curve feeds its spectrum as a level re full scale.
  ASSERT_EQ(numerics_.SetupFrequencies(exact, exact, nullptr, nullptr, nullptr), S_OK);
  ASSERT_EQ(numerics_.SetSourceInputType(1), S_OK);
  // The 7 dB at 1000 Hz becomes a factor of 2.239, is scaled by 10^6.5, which is 130 dB, and is
  // then shared over the 80 points. The result is about 7.9e5, hence the absolute tolerance of
  // 1e-3.
  EXPECT_NEAR(numerics_.Spectrum(0)[9], std::pow(10.0, 7.0 / 20) * 3162277.66 / std::sqrt(80.0), 1e-3);
}

TEST_F(SpectraTest, DefaultThirdCurveFollowsTheFirstAtTheReference) {
  // 1 kHz is halfway between 100 Hz and 10 kHz on a logarithmic scale, so the value there is the
  // mean of 4 and 14.
  const double a[] = {2, 100.0, 4.0, 10000.0, 14.0};  // 9 dB at 1 kHz
  ASSERT_EQ(numerics_.SetupFrequencies(a, a, nullptr, nullptr, nullptr), S_OK);
  const TransducerCurve& c = numerics_.Curve(2);
  ASSERT_EQ(c.Count(), 3);
  EXPECT_EQ(c.Frequency(0), 62.5);
  // 62.5 Hz is four octaves below 1 kHz, so being 24 dB lower means a slope of 6 dB per octave
  // through the 9 dB reference.
  EXPECT_NEAR(c.Value(0), 9.0 - 24.0, 1e-12);
  EXPECT_NEAR(c.Value(2), 9.0 + 24.0, 1e-12);
  EXPECT_NEAR(numerics_.T(0), 9.0, 1e-12);
  // A fourth curve that was not given has no default. Its reference reads as zero, while asking
  // for a value on it fails.
  EXPECT_EQ(numerics_.T(3), 0.0);
  double v = 0;
  EXPECT_EQ(numerics_.CurveAt(3, 1000.0, nullptr, &v), MakeHResult(0x800405EC));
}

TEST_F(SpectraTest, ChannelCentreFrequency) {
  state_.WideBandwidth = 0;
  // The layout is selected again after the bandwidth setting has changed, before any centre
  // frequency is asked for.
  numerics_.SelectLayout(false);
  EXPECT_DOUBLE_EQ(numerics_.ChannelCentreFrequency(0, 0), 125.0);
  // The centre is the geometric mean of the two edges, which lie half a band beside the multiples
  // of 125 Hz: 62.5 + 125 x 0 and 62.5 + 125 x 2. For bands 0 and 0 the lower edge would be
  // negative, and the result is 125 instead.
  EXPECT_NEAR(numerics_.ChannelCentreFrequency(1, 2), std::sqrt(62.5 * 312.5), 1e-12);
  EXPECT_NEAR(numerics_.ChannelCentreFrequency(1, 2), 139.75, 0.01);
  // The upper edge would be 62.5 + 125 x 65 = 8187.5 and is held at 8000 Hz.
  EXPECT_NEAR(numerics_.ChannelCentreFrequency(64, 65), std::sqrt((62.5 + 125 * 63) * 8000.0), 1e-9);
}

TEST_F(SpectraTest, UnitLevelFactorsWithoutTheSourceInputFlag) {
  PalParams r = FourChannelRecord();
  ASSERT_EQ(numerics_.ConfigureGains(false, r), S_OK);
  for (const auto& ch : r.Channel) {
    EXPECT_EQ(ch.ThresholdScale, 1.0);
    EXPECT_EQ(ch.SquelchScale, 1.0);
  }
}

TEST_F(SpectraTest, FlatLevelFactorsSplitTheSpectrumOverTheChannels) {
  PalParams r = FourChannelRecord();
  // The flag and the spectrum have to be in place before ConfigureGains, which derives the factors
  // from them.
  numerics_.sourceInputFlag = true;
  ASSERT_EQ(numerics_.SetSourceInputType(1), S_OK);
  ASSERT_EQ(numerics_.ConfigureGains(false, r), S_OK);
  // Wider channels see more of a flat spectrum; all together see it all.
  EXPECT_LT(r.Channel[0].ThresholdScale, r.Channel[3].ThresholdScale);
  double power = 0;
  for (int c = 0; c < 4; ++c) power += r.Channel[c].SquelchScale * r.Channel[c].SquelchScale;
  EXPECT_GT(power, 0.0);
  // Unused channels get 0 here, unlike the case without the flag, where all sixteen keep a factor
  // of 1.
  for (int c = 4; c < 16; ++c) EXPECT_EQ(r.Channel[c].ThresholdScale, 0.0);
}

TEST_F(SpectraTest, ToneLevelFactorsKeepTheCallersGraphFrequencies) {
  const double f[] = {250.0, 500.0, 1000.0};
  numerics_.SetGraphFrequencies(f, 3);
  numerics_.sourceInputFlag = true;
  PalParams r = FourChannelRecord();
  ASSERT_EQ(numerics_.ConfigureGains(true, r), S_OK);
  // The caller's three frequencies must survive the level set-up for a tone, so any frequencies it
  // needs for itself may not be left in the shared list.
  EXPECT_EQ(numerics_.GraphPointCount(), 3);
  for (int c = 0; c < 4; ++c) EXPECT_GT(r.Channel[c].ThresholdScale, 0.0) << c;
}

// Each row breaks one rule of a record that passes every check.
TEST_F(SpectraTest, CheckConfigurationReportsTheFirstFailureWithItsPrefix) {
  struct Case {
    const char* what;
    int kind;
    // The changes are made after ConfigureGains, to the derived values that the check reads. These
    // are linear: a gain of 128 is 42.1 dB and just above 42, 70000 is 96.9 dB and above 96, and a
    // volume level of 1.5 is above 0 dB. The lambdas capture nothing, which lets them convert to a
    // plain function pointer.
    void (*mutate)(PalParams&, PalNumerics&);
    const char* text;
  } const cases[] = {
      {"upper below lower", 0, [](PalParams& r, PalNumerics&) { r.Channel[0].UpperThreshold = 1.0; },
       "channel 1: The upper threshold must be greater than the lower threshold. [TAVPL]"},
      {"ratio", 0, [](PalParams& r, PalNumerics&) { r.Channel[1].SlopeWord = 0.1; },
       "channel 2: The compression ratio must be greater than 1. [TAVPL]"},
      {"low gain", 0, [](PalParams& r, PalNumerics&) { r.Channel[0].LowGain = 128.0; },
       "channel 1: The low level gain must be less than 42 dB and greater than the high level gain. [TAVPL]"},
      {"high gain", 0, [](PalParams& r, PalNumerics&) { r.Channel[0].HighGain = 128.0; },
       "channel 1: The high level gain must be less than 42 dB. [TAVPL]"},
      {"io curve", 0,
       [](PalParams& r, PalNumerics&) {
         // Equal thresholds pass the first rule, so the failure reported is that of the curve
         // itself: with no range between them the gain cannot jump from LowGain to twice that
         // value.
         r.Channel[0].UpperThreshold = r.Channel[0].LowerThreshold;
         r.Channel[0].KneeGain = r.Channel[0].LowGain * 2;
       },
       "channel 1: The I/O curve has been configured in an invalid way. [TAVPL]"},
      {"squelch above lower", 0,
       [](PalParams& r, PalNumerics&) {
         r.Channel[2].SquelchRatio = 1;
         r.Channel[2].SquelchThreshold = r.Channel[2].LowerThreshold * 2;
       },
       "channel 3: The lower threshold must be greater than the squelch threshold. [TAVPL]"},
      {"variant upper", 0,
       [](PalParams& r, PalNumerics& n) {
         // The rule applies to variant 1 only, and the variant belongs to the shared numerics
         // object, not to the record.
         n.modelVariant = 1;
         r.Channel[0].ThresholdScale = 0.05;
       },
       "channel 1: The upper threshold is set too high.  This is causing an invalid IO configuration.[TAVPL]"},
      {"variant squelch", 0,
       [](PalParams& r, PalNumerics& n) {
         n.modelVariant = 1;
         r.Channel[0].ThresholdScale = 1e-4;
         r.Channel[0].SquelchThreshold = 10.0;
         r.Channel[0].SquelchScale = 1.0;
       },
       "channel 1: The squelch threshold is set too high. This is causing an invalid IO configuration. [TAVPL]"},
      {"375 Hz", 0, [](PalParams& r, PalNumerics&) { r.ChannelSize[1] = 2; },
       "The crossover frequencies must be at least 375Hz apart. [TAVPL]"},
      {"250 Hz", 4, [](PalParams& r, PalNumerics&) { r.ChannelSize[1] = 0; },
       "The crossover frequencies must be at least 250Hz apart. [TAVPL]"},
      {"feedback and 1:3", 0,
       [](PalParams& r, PalNumerics&) {
         r.FeedbackCancellerOn = 1;
         r.Channel[3].SquelchRatio = 2;
         // The tiny threshold keeps the squelch below the lower threshold. Otherwise that rule
         // could be reported before the one on the feedback canceller.
         r.Channel[3].SquelchThreshold = 1e-6;
       },
       "channel 4: When the Feedback Canceller is enabled the Squelch Ratio cannot be 1:3. [TAVPL]"},
      {"wideband gain", 0, [](PalParams& r, PalNumerics&) { r.WidebandGain = 70000.0; },
       "The wideband gain values must be less than 96 dB. [TAVPL]"},
      {"noise reduction", 0, [](PalParams& r, PalNumerics&) { r.NoiseReductionMax = 0; },
       "The maximum NR must be greater than or equal to the minimum NR. [TAVPL]"},
      {"volume", 0, [](PalParams& r, PalNumerics&) { r.InternalVolumeLevel = 1.5; },
       "The internal volume control level must be less than 0 dB. [TAVPL]"},
      {"coefficient range", 0,
       [](PalParams& r, PalNumerics&) {
         r.Section[0].Enabled = 1;
         // The range is open, so exactly 2.0 is already refused. Coefficients are looked at for a
         // section that is enabled.
         r.Section[0].Num1 = 2.0;
       },
       "miccomp1: Filter has coefficients that are out of range (-2, 2). [TAVPL]"},
      {"stability", 0,
       [](PalParams& r, PalNumerics&) {
         r.Section[3].Enabled = 1;
         // 1.0 lies inside the range but puts the poles on the unit circle, so it is the stability
         // check that fails.
         r.Section[3].Den2 = 1.0;
       },
       "pre2: Filter failed stability check. [TAVPL]"},
      {"noise section", 0,
       [](PalParams& r, PalNumerics&) {
         r.NoiseSection[1].Enabled = 1;
         r.NoiseSection[1].Den1 = -2.5;
       },
       "noise2: Filter has coefficients that are out of range (-2, 2). [TAVPL]"},
      {"lowcut above highcut", 0,
       [](PalParams& r, PalNumerics&) {
         // Entry 0 is the lowcut filter and entry 2 the highcut. Both corners are set so that
         // their order is wrong whatever the record held.
         r.NoiseShape[0].Corner = 40;
         r.NoiseShape[2].Corner = 20;
       },
       "The corner frequency of the lowcut filter must be lower than that of the highcut filter. [TAVPL]"},
  };
  for (const auto& c : cases) {
    Bind(c.kind);
    // A row may have left the variant at 1, which would apply its extra rules to the rows that
    // follow.
    numerics_.modelVariant = 0;
    PalParams r = FourChannelRecord();
    ASSERT_EQ(numerics_.ConfigureGains(false, r), S_OK) << c.what;
    // The record must pass before it is changed, which ties the failure below to that one change.
    ASSERT_EQ(numerics_.CheckConfiguration(r), S_OK) << c.what << ": " << Reported();
    c.mutate(r, numerics_);
    EXPECT_EQ(numerics_.CheckConfiguration(r), MakeHResult(0x800405E8)) << c.what;
    EXPECT_EQ(Reported(), c.text) << c.what;
  }
}

TEST_F(SpectraTest, ChecksCoverEveryChannelInUseWithItsOwnPrefix) {
  PalParams r = FourChannelRecord();
  r.ChannelCount = 6;
  // Six channels need five edges. The two added ones are 32 and 38, which gives channels of six
  // bands and leaves 91 for the last.
  for (int i = 3; i < 5; ++i) r.Work.CrossoverEdge[i] = 26 + 6 * (i - 2);
  for (int c = 4; c < 6; ++c) r.Channel[c] = r.Channel[0];
  ASSERT_EQ(numerics_.ConfigureGains(false, r), S_OK);
  ASSERT_EQ(numerics_.CheckConfiguration(r), S_OK) << Reported();
  // The last channel in use is broken, so a check that stopped at four channels would miss it. The
  // prefix counts from one, hence channel 6 for index 5.
  r.Channel[5].SlopeWord = -1.5;
  EXPECT_TRUE(FAILED(numerics_.CheckConfiguration(r)));
  EXPECT_EQ(Reported(), "channel 6: The compression ratio must be greater than 1. [TAVPL]");
  // The same sizes that fail the 16-channel rule pass on the 8-channel kinds.
  Bind(4);
  PalParams eight = FourChannelRecord();
  // The first channel has only two bands. At 125 Hz each that makes 250 Hz, enough for the
  // 8-channel kinds but short of the 375 Hz asked for elsewhere.
  const int small[] = {2, 6, 14};
  for (int i = 0; i < 3; ++i) eight.Work.CrossoverEdge[i] = small[i];
  ASSERT_EQ(numerics_.ConfigureGains(false, eight), S_OK);
  EXPECT_EQ(numerics_.CheckConfiguration(eight), S_OK) << Reported();
}

// The third argument is the prefix that appears before the colon in the error text. The lower
// limit of -2.0 is excluded just like the upper one.
TEST(CoefficientPairTest, RangeAndStability) {
  EXPECT_EQ(CheckCoefficientPair(1.9, 0.9, "x"), S_OK);
  EXPECT_TRUE(FAILED(CheckCoefficientPair(-2.0, 0.0, "x")));
  EXPECT_EQ(com::TakeErrorDescription(), "x: Filter has coefficients that are out of range (-2, 2). [TAVPL]");
  EXPECT_TRUE(FAILED(CheckCoefficientPair(0.0, -0.1, "y")));  // a negative y codes as 0x8000 or more
  EXPECT_EQ(com::TakeErrorDescription(), "y: Filter failed stability check. [TAVPL]");
}

}  // namespace
}  // namespace pal

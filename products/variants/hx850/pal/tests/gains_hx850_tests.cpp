// Gain and channel configuration: the worked example, the delay coding, the
// channel layout of a decoded memory and the way back to physical values.
#include <cmath>

#include "layer_fixture_hx850.h"

namespace hx850::test {
namespace {

// Checks the gain configuration by handing ConfigureGains a record of physical values and reading
// back the codes and linear values it leaves in the same record. The delay tests call the encoder
// and decoder directly, without the layer object. The channel tests run ConfigureChannels, which
// settles sizes and count and turns codes back into physical values, so the round trip runs
// ConfigureGains first and then ConfigureChannels on the same record.
class GainsTest : public LayerTest {};

TEST_F(GainsTest, MovesTheLargestHighLevelGainIntoTheWidebandPath) {
  PalParamsHx850 r = Fitting();
  r.ChannelCount = 2;
  r.Channel[0].HighLevelGainDb = 30, r.Channel[0].LowLevelGainDb = 35;
  r.Channel[1].HighLevelGainDb = 25, r.Channel[1].LowLevelGainDb = 20;
  ASSERT_EQ(pal_->ConfigureGains(false, r), S_OK);
  // The larger high-level gain, 30 against 25, is taken out of both channels' low-level gains: 35
  // - 30 = 5 and 20 - 30 = -10.
  EXPECT_EQ(r.TailCodeA, 30);
  EXPECT_EQ(r.Channel[0].LowLevelGainDb, 5);
  EXPECT_EQ(r.Channel[1].LowLevelGainDb, -10);
  EXPECT_EQ(r.HeaderCodeC, 5);
  EXPECT_EQ(r.Channel[0].ChannelCodeA, 102);
  EXPECT_EQ(r.Channel[0].ChannelFlag, 0);
  // Channels the product does not use read as unity.
  EXPECT_EQ(r.Channel[2].LowLevelGainLin, 1.0);
  EXPECT_EQ(r.Channel[2].DeviceLevelA, 0.0);
}

TEST_F(GainsTest, NoPositiveHighLevelGainLeavesTheChannelsAlone) {
  PalParamsHx850 r = Fitting();
  for (auto& ch : r.Channel) ch.HighLevelGainDb = -3, ch.LowLevelGainDb = 12;
  ASSERT_EQ(pal_->ConfigureGains(false, r), S_OK);
  // With no positive gain to move, the shift is 0 and both gains of a channel keep their values,
  // negative ones included.
  EXPECT_EQ(r.TailCodeA, 0);
  EXPECT_EQ(r.Channel[0].LowLevelGainDb, 12);
  EXPECT_EQ(r.Channel[0].HighLevelGainDb, -3);
}

TEST_F(GainsTest, WithoutTheLevelFlagThresholdsAreUnscaled) {
  PalParamsHx850 r = Fitting();
  r.WidebandGainDb = 12;
  ASSERT_EQ(pal_->ConfigureGains(false, r), S_OK);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(r.Channel[c].InputLevel, 1.0);
  EXPECT_DOUBLE_EQ(r.FrontEndLevel, r.OutputThresholdLin);
  // The linear wideband gain holds the 12 dB asked for plus the gain moved out of the channels, so
  // the moved part has to be added before comparing.
  EXPECT_NEAR(20 * std::log10(r.WidebandGainLin), 12 + r.TailCodeA, 1e-9);
  EXPECT_EQ(r.Channel[0].SquelchThresholdScaled, 1.0);
  EXPECT_EQ(r.Channel[0].ExpansionExponent, 0.0);
}

TEST_F(GainsTest, DirectionalDelayCodes) {
  int a = 0, b = 0, whole = 0;
  // At 32 kHz a sample lasts 31.25 us, so 40 us is 1.28 samples: one whole sample, and 0.28 *
  // 32768 = 9175 for b. The pair a and b sums to 32767.
  EncodeDirectionalDelay(40.0, 1, kHybrid35, &a, &b, &whole);
  EXPECT_EQ(whole, 1);
  EXPECT_EQ(b, 9175);
  EXPECT_EQ(a, 32767 - 9175);

  // Other hybrids: one whole sample and the all-pass for the remaining 8.75 us.
  EncodeDirectionalDelay(40.0, 1, kHybrid32, &a, &b, &whole);
  int a2 = 0, b2 = 0, whole2 = 0;
  EncodeDirectionalDelay(8.75, 1, kHybrid32, &a2, &b2, &whole2);
  EXPECT_EQ(whole, 1);
  EXPECT_EQ(whole2, 0);
  EXPECT_EQ(a, a2);
  EXPECT_EQ(b, b2);

  // No delay is coded as the pair 0 and 1, not as two zeros, and the decoder must read that pair
  // as exactly 0.
  EncodeDirectionalDelay(0.0, 0, kHybrid32, &a, &b, &whole);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(DecodeDirectionalDelay(0, kHybrid32, 0, 1, 0), 0.0);
}

TEST_F(GainsTest, DelaysRoundTripWithinTheCoefficientResolution) {
  for (int hybrid : {kHybrid32, kHybrid35})
    for (int index : {0, 1})
      for (double d : {5.0, 20.0, 34.0, 40.0, 64.0, 80.0, 100.0}) {
        int a = 0, b = 0, whole = 0;
        EncodeDirectionalDelay(d, index, hybrid, &a, &b, &whole);
        const double back = DecodeDirectionalDelay(index, hybrid, a, b, whole);
        // One step of a 15-bit coefficient at the sample rate, a little more for the all-pass.
        EXPECT_NEAR(back, d, 0.05) << hybrid << " " << index << " " << d;
      }
}

TEST_F(GainsTest, ADecodedHybrid35MemoryGivesTheLastChannelTheRemainingBands) {
  pal_->SetHybridValue(kHybrid35);
  PalParamsHx850 r = Fitting();
  r.ChannelSize[3] = 0;
  ASSERT_EQ(pal_->ConfigureChannels(r), S_OK);
  // The 129 bands less 6 + 8 + 12 = 26 leave 103 for the last channel.
  EXPECT_EQ(r.ChannelSize[3], 103);
}

TEST_F(GainsTest, ChannelLayoutErrors) {
  // Sizes of 60 + 60 + 60 = 180 exceed the 129 bands for either hybrid. The first row has sizes
  // that fit, but its channel count of 0 is reported as a crossover error.
  const struct {
    int hybrid;
    int count;
    int sizes[4];
    const char* text;
  } cases[] = {
      {kHybrid35, 0, {6, 8, 12, 0}, "The crossover frequencies must be at least 375Hz apart. [BXNL]"},
      {kHybrid35, 4, {60, 60, 60, 0}, "The channel sizes exceed the allowable number of bands. [BXNL]"},
      {kHybrid32, 4, {60, 60, 60, 0}, "The channel sizes exceed the allowable number of bands. [BXNL]"},
  };
  for (const auto& c : cases) {
    pal_->SetHybridValue(c.hybrid);
    PalParamsHx850 r = Fitting();
    r.ChannelCount = c.count;
    for (int i = 0; i < 4; ++i) r.ChannelSize[i] = c.sizes[i];
    EXPECT_EQ(pal_->ConfigureChannels(r), kDeviceError) << c.text;
    EXPECT_EQ(Reported(), c.text);
  }
}

TEST_F(GainsTest, OtherHybridsCountTheChannelsFromTheSizes) {
  pal_->SetHybridValue(kHybrid32);
  PalParamsHx850 r = Fitting();
  r.ChannelSize[0] = 20, r.ChannelSize[1] = 0, r.ChannelSize[2] = 0;
  r.ChannelCount = 4;
  ASSERT_EQ(pal_->ConfigureChannels(r), S_OK);
  // 129 - 20 = 109 bands go to the last channel; the two empty sizes do not count, so the 4 passed
  // in becomes 2.
  EXPECT_EQ(r.ChannelSize[3], 109);
  EXPECT_EQ(r.ChannelCount, 2);
}

TEST_F(GainsTest, ConfigureChannelsGivesBackThePhysicalValues) {
  PalParamsHx850 r = Fitting();
  r.WidebandGainDb = 7;
  r.DirectionalDelay = 40;
  // The slope of -0.5 from -60 to -30 dB makes 15 dB, whereas the pairs in Fitting() differ by 10;
  // the gains must agree with the slope to come back.
  for (auto& ch : r.Channel) ch.HighLevelGainDb = ch.LowLevelGainDb - 15;  // the slope over 30 dB
  // ConfigureGains overwrites the gains in place, so the comparison needs a copy taken before it.
  const PalParamsHx850 given = r;
  ASSERT_EQ(pal_->ConfigureGains(false, r), S_OK);
  ASSERT_EQ(pal_->ConfigureChannels(r), S_OK);
  for (int c = 0; c < 4; ++c) {
    EXPECT_NEAR(r.Channel[c].LowLevelGainDb, given.Channel[c].LowLevelGainDb, 0.25) << c;
    EXPECT_NEAR(r.Channel[c].HighLevelGainDb, given.Channel[c].HighLevelGainDb, 0.25) << c;
    EXPECT_NEAR(r.Channel[c].LowerThresholdDb, -60, 1e-3) << c;
    EXPECT_NEAR(r.Channel[c].UpperThresholdDb, -30, 1e-3) << c;
  }
  EXPECT_NEAR(r.WidebandGainDb, 7, 0.15);  // the log code's resolution
  EXPECT_NEAR(r.VolumeLevelDb, -6, 0.15);
  EXPECT_NEAR(r.OutputThresholdDb, -10, 1e-9);
  EXPECT_NEAR(r.OutputLimitDb, -1, 1e-6);
  EXPECT_NEAR(r.DirectionalDelay, 40, 0.05);
  EXPECT_EQ(r.NoiseLevelDb, given.NoiseLevelDb);
  EXPECT_EQ(r.TailCodeJValue, given.TailCodeJValue);
}

TEST_F(GainsTest, ADecodedZeroLevelReadsAsMinus120Decibels) {
  PalParamsHx850 r = Fitting();
  // Zero and negative values have no logarithm and read as the -120 dB floor, while 1 reads as 0
  // dB.
  r.TailQ18A = 0, r.TailQ18B = -1, r.TailQ18C = 1, r.TailFraction = 0;
  ASSERT_EQ(pal_->ConfigureChannels(r), S_OK);
  EXPECT_EQ(r.TailQ18ADb, -120);
  EXPECT_EQ(r.TailQ18BDb, -120);
  EXPECT_EQ(r.TailQ18CDb, 0);
  EXPECT_EQ(r.TailFractionDb, -120);
}

}  // namespace
}  // namespace hx850::test

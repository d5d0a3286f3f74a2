// Gain and channel configuration: gain codes, shift and normalisation, the
// stored maximum, and channel decoding with its failures.
#include <cmath>

#include "numerics_fixture.h"

namespace pal {
namespace {

using testing::FourChannelRecord;
using GainsTest = testing::NumericsTest;

// The gain is coded in half dB steps. The value 201 splits into 2 x 100 + 1, so Code7 takes 100
// and ChannelFlag takes the odd half step.
TEST_F(GainsTest, GainCodeAndHalfDbBit) {
  PalParams r = FourChannelRecord();
  for (int c = 0; c < 4; ++c) {
    r.Channel[c].LowGainDb = 3.3;
    r.Channel[c].HighGainDb = 0.2;  // M = 0: no normalisation
  }
  ASSERT_EQ(numerics_.ConfigureGains(false, r), S_OK);
  EXPECT_EQ(r.Work.GainShift, 5);
  EXPECT_EQ(r.Channel[0].Code7, 100);  // v = trunc((3.3 + 127 - 30) * 2 + 0.5) = 201
  EXPECT_EQ(r.Channel[0].ChannelFlag, 1);
}

// The gains 6.0 and 25.0 both give shift 5, while 31.0 needs 6 and 45.0 needs 7, so the shift
// stays at 5 for small gains and grows only with large ones.
TEST_F(GainsTest, ShiftFollowsTheLargestLowLevelGain) {
  struct Case {
    double largest;
    int shift;
  } const cases[] = {{25.0, 5}, {45.0, 7}, {6.0, 5}, {31.0, 6}};
  for (const auto& c : cases) {
    PalParams r = FourChannelRecord();
    // The largest gain sits in channel 2, neither first nor last, so a search that kept only the
    // first or the last channel would find 1.0 instead.
    for (int ch = 0; ch < 4; ++ch) r.Channel[ch].LowGainDb = ch == 2 ? c.largest : 1.0;
    ASSERT_EQ(numerics_.ConfigureGains(false, r), S_OK);
    EXPECT_EQ(r.Work.GainShift, c.shift) << c.largest;
    EXPECT_EQ(numerics_.LastMaxChannelGain(), c.largest);
  }
}

TEST_F(GainsTest, MaximumGainNormalisesOrStaysZero) {
  PalParams r = FourChannelRecord();
  for (int c = 0; c < 4; ++c) r.Channel[c].HighGainDb = 0.4;  // M = trunc(0.9) = 0
  ASSERT_EQ(numerics_.ConfigureGains(false, r), S_OK);
  EXPECT_EQ(r.Work.MaxGainDb, 0.0);
  EXPECT_EQ(r.Channel[0].LowGainDb, 20.0);

  // The maximum is rounded to whole dB, trunc(12.6 + 0.5) = 13, and taken off both gains of every
  // channel, not just the loudest. Channel 0 therefore drops from 20 to 7 dB, and channel 1 ends
  // slightly below zero at -0.4.
  PalParams loud = FourChannelRecord();
  loud.Channel[1].HighGainDb = 12.6;  // M = 13
  ASSERT_EQ(numerics_.ConfigureGains(false, loud), S_OK);
  EXPECT_EQ(loud.Work.MaxGainDb, 13.0);
  EXPECT_EQ(loud.Channel[0].LowGainDb, 7.0);
  EXPECT_NEAR(loud.Channel[1].HighGainDb, -0.4, 1e-12);
}

TEST_F(GainsTest, StoredMaximumIsSharedAndOnlyRises) {
  PalParams ten = FourChannelRecord();
  ten.Channel[0].HighGainDb = 10.0;
  ASSERT_EQ(numerics_.SetMaximumWDRCGain(ten), S_OK);
  ASSERT_TRUE(numerics_.MaximumStored());
  EXPECT_EQ(numerics_.StoredMaximum(), 10.0);

  PalParams twenty = FourChannelRecord();
  twenty.Channel[0].HighGainDb = 20.0;
  // ConfigureGains rewrites the gains in the record it is given, so it gets a copy. The untouched
  // 20 dB record is needed again below to raise the stored value.
  PalParams normalised = twenty;
  ASSERT_EQ(numerics_.ConfigureGains(false, normalised), S_OK);
  // Once a maximum is stored it replaces the record's own: 10 is subtracted although this record
  // peaks at 20, which leaves 10 dB in the channel.
  EXPECT_EQ(normalised.Work.MaxGainDb, 10.0);
  EXPECT_EQ(normalised.Channel[0].HighGainDb, 10.0);
  EXPECT_EQ(normalised.Work.GainShift, 5);

  ASSERT_EQ(numerics_.SetMaximumWDRCGain(twenty), S_OK);
  EXPECT_EQ(numerics_.StoredMaximum(), 20.0);
  // Offering the smaller record again must not lower the value, so the order of the calls does not
  // matter to the final maximum.
  ASSERT_EQ(numerics_.SetMaximumWDRCGain(ten), S_OK);
  EXPECT_EQ(numerics_.StoredMaximum(), 20.0);

  // A record that fails its filter checks keeps the stored value and still succeeds.
  PalParams broken = twenty;
  // A gain of 30 would raise the stored 20 if the record were accepted. The enabled section with
  // Num0 = 5.0 is what makes its filter check fail.
  broken.Channel[0].HighGainDb = 30.0;
  broken.Section[4].Enabled = 1;
  broken.Section[4].Num0 = 5.0;
  EXPECT_EQ(numerics_.SetMaximumWDRCGain(broken), S_OK);
  EXPECT_EQ(numerics_.StoredMaximum(), 20.0);
  numerics_.ClearMaximumWDRCGain();
  EXPECT_FALSE(numerics_.MaximumStored());
}

TEST_F(GainsTest, ChannelSizesFromTheCrossoverEdges) {
  PalParams r = FourChannelRecord();
  ASSERT_EQ(numerics_.ConfigureGains(false, r), S_OK);
  // The edges are running totals of bands, 6, 14 and 26, so the sizes are their differences. The
  // last channel takes what is left of the 129 bands, 129 - 26 = 103, and the entry after it is
  // zero.
  const int expected[] = {6, 8, 12, 103, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r.ChannelSize[i], expected[i]) << i;
  PalParams one = FourChannelRecord();
  // With one channel the edges in the record play no part, and all 129 bands go to it.
  one.ChannelCount = 1;
  ASSERT_EQ(numerics_.ConfigureGains(false, one), S_OK);
  EXPECT_EQ(one.ChannelSize[0], 129);
  EXPECT_EQ(one.ChannelSize[1], 0);
}

// A channel count of zero is reported as a crossover error, with the minimum spacing that belongs
// to the kind. A first size of 200 fails by itself, since there are only 129 bands. ChannelSize is
// set directly because ConfigureGains is not run first.
TEST_F(GainsTest, ConfigureChannelsFailures) {
  struct Case {
    int kind;
    int count;
    int size0;
    const char* text;
  } const cases[] = {
      {0, 0, 6, "The crossover frequencies must be at least 375Hz apart. [TAVPL]"},
      {4, 0, 6, "The crossover frequencies must be at least 250Hz apart. [TAVPL]"},
      {6, 0, 6, "The crossover frequencies must be at least 375Hz apart. [TAVPL]"},
      {0, 4, 200, "The channel sizes exceed the allowable number of bands. [TAVPL]"},
  };
  for (const auto& c : cases) {
    Bind(c.kind);
    PalParams r = FourChannelRecord();
    r.ChannelCount = c.count;
    r.ChannelSize[0] = c.size0;
    EXPECT_EQ(numerics_.ConfigureChannels(r), MakeHResult(0x800405E9)) << c.kind << " " << c.count;
    EXPECT_EQ(Reported(), c.text);
  }
}

// What ConfigureGains derives, ConfigureChannels gives back: in both layouts,
// with and without the level set-up and with squelch on.
TEST_F(GainsTest, ChannelsDecodeBackToTheConfiguredCurve) {
  for (int kind : {0, 4}) {
    for (bool flag : {false, true}) {
      Bind(kind);
      numerics_.sourceInputFlag = flag;
      ASSERT_EQ(numerics_.SetSourceInputType(flag ? 1 : 0), S_OK);
      PalParams r = FourChannelRecord();
      // Without an input curve levels are re full scale.
      for (auto& ch : r.Channel) {
        ch.LowerThresholdDb = -70.0;
        ch.UpperThresholdDb = -30.0;
      }
      r.Channel[1].LowGainDb = 25.5;
      // The largest high gain of 5.5 rounds to 6, so normalisation moves 6 dB out of every channel
      // and the decoding has to add it again.
      r.Channel[1].HighGainDb = 5.5;
      r.Channel[2].SquelchRatio = 1;
      r.Channel[2].FloorDb = -100.0;
      r.Work.VolumeControlDb = -6.0;
      r.Work.WidebandGainDb = 10.0;
      r.Work.AgcoThresholdDb = -20.0;
      r.Work.PowerControlDb = -1.0;
      PalParams configured = r;
      ASSERT_EQ(numerics_.ConfigureGains(false, configured), S_OK);
      PalParams back = configured;
      ASSERT_EQ(numerics_.ConfigureChannels(back), S_OK) << Reported();
      for (int c = 0; c < 4; ++c) {
        const auto &a = configured.Channel[c], &b = back.Channel[c];
        SCOPED_TRACE(::testing::Message() << "kind " << kind << " flag " << flag << " channel " << c);
        // log2 goes through the chip's ln 2 of eight digits.
        EXPECT_NEAR(b.LowerThresholdDb, -70.0, 1e-6);
        EXPECT_NEAR(b.UpperThresholdDb, -30.0, 1e-6);
        // ConfigureChannels adds the maximum back: 25.5 was stored as 19.5 and returns as 25.5.
        // The tolerance is half of the half dB step in the gain code.
        EXPECT_NEAR(b.LowGainDb, a.LowGainDb + back.Work.MaxGainDb, 0.25);
        // Both gain pairs in use, 25.5 / 5.5 and 20 / 0, lie 20 dB apart, so one check serves all
        // four channels.
        EXPECT_NEAR(b.HighGainDb, b.LowGainDb - 20.0, 1e-6);
        // Only channel 2 has squelch on and keeps its own floor; the others decode to -120.
        EXPECT_NEAR(b.FloorDb, c == 2 ? -100.0 : -120.0, 1e-6);
      }
      EXPECT_NEAR(back.Work.AgcoThresholdDb, -20.0, 1e-6);
      EXPECT_NEAR(back.Work.VolumeControlDb, -6.0, 0.07);
      // The wideband gain returns as 10 and not 16, so the 6 dB of normalisation stays apart in
      // MaxGainDb.
      EXPECT_NEAR(back.Work.WidebandGainDb, 10.0, 0.07);
      EXPECT_NEAR(back.Work.PowerControlDb, -1.0, 1e-6);
    }
  }
}

}  // namespace
}  // namespace pal

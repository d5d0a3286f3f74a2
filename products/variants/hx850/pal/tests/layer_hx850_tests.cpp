// The layer object: creation, Init, layouts, added pages, source input and
// spectra, band power and channel centres.
#include <cmath>

#include "layer_fixture_hx850.h"

namespace hx850::test {
namespace {

// Exercises the layer object from creation onwards, each test starting with a fresh layer from the
// fixture. Work on memories is refused until Init has been given a core, and the page layout
// follows the hybrid value only when SelectPageLayout is called. The source input type chooses the
// spectra that InputSpectrum and ChannelLevels later work from, so it is set before either. The
// band tests compare the layer's sums with values worked out in the test.
TEST_F(LayerTest, CreatesALayerThatRefusesMemoryWorkUntilInit) {
  std::unique_ptr<CPalHx850Base> base;
  ASSERT_EQ(CreatePalHx850(&base), S_OK);
  ASSERT_NE(base, nullptr);
  PalStateHx850* state = nullptr;
  ASSERT_EQ(base->GetState(&state), S_OK);
  EXPECT_EQ(state->StateFlagA, 1);
  EXPECT_EQ(state->SampleRateIndex, 1);

  PalParamsHx850 r = Fitting();
  com::ComPtr<IMemory> memory;
  const std::string text = "The BXNL must be initialized before that method may be used. [BXNL]";
  EXPECT_EQ(base->GetFull(0, memory.Out()), kDeviceError);
  EXPECT_EQ(Reported(), text);
  EXPECT_EQ(base->GetControllerMemoryEx(1, 0, nullptr, r, memory.Out()), kDeviceError);
  EXPECT_EQ(Reported(), text);
  // The null memory is not what gets reported: the check for Init comes before any look at the
  // arguments.
  EXPECT_EQ(base->DecodeMemoryChecked(nullptr, r), kDeviceError);
  EXPECT_EQ(Reported(), text);
  EXPECT_EQ(base->ReadMemory(nullptr, r), kDeviceError);
  EXPECT_EQ(Reported(), text);
  EXPECT_EQ(base->ScratchToMemory(0, nullptr, memory.Out()), kDeviceError);
  EXPECT_EQ(Reported(), text);
}

TEST_F(LayerTest, InitNeedsACoreAndSelectsTheSevenPageLayoutUntilAskedOtherwise) {
  EXPECT_TRUE(FAILED(pal_->Init(nullptr)));
  EXPECT_FALSE(pal_->Initialised());
  pal_->SetHybridValue(kHybrid35);
  ASSERT_EQ(pal_->Init(core_.Get()), S_OK);
  EXPECT_TRUE(pal_->Initialised());
  // Hybrid 35 was set before Init, yet Init still selects seven pages; the eleven-page layout
  // takes a separate SelectPageLayout call, repeated after the hybrid value changes.
  EXPECT_EQ(pal_->Layout().Kind, PageLayoutKindHx850::SevenPage);
  pal_->SelectPageLayout();
  EXPECT_EQ(pal_->Layout().Kind, PageLayoutKindHx850::ElevenPage);
  pal_->SetHybridValue(kHybrid32);
  pal_->SelectPageLayout();
  EXPECT_EQ(pal_->Layout().Kind, PageLayoutKindHx850::SevenPage);
}

TEST_F(LayerTest, AddPageTakesPagesSevenToFourteenOnly) {
  // Numbers from 0 to 15 are real pages, of which 7 to 14 may be added; the others are reserved,
  // and anything outside 0 to 15 is invalid. The rows sit on both sides of each limit.
  const struct {
    int page;
    HRESULT hr;
    const char* text;
  } cases[] = {
      {7, S_OK, ""},
      {14, S_OK, ""},
      {6, kDeviceError, "That page is reserved. [BXNL]"},
      {0, kDeviceError, "That page is reserved. [BXNL]"},
      {15, kDeviceError, "That page is reserved. [BXNL]"},
      {16, kDeviceError, "An invalid page number was specified. [BXNL]"},
      {-1, kDeviceError, "An invalid page number was specified. [BXNL]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pal_->AddPage(c.page), c.hr) << c.page;
    EXPECT_EQ(Reported(), c.text) << c.page;
  }
  // Refused pages leave no trace, and accepted ones stay in the order they were added.
  EXPECT_EQ(pal_->ExtraPages(), (std::vector<int>{7, 14}));
}

TEST_F(LayerTest, ASeventeenthPageIsRefusedAndTheListKept) {
  // 7 + i % 8 runs through 7 to 14 twice, so duplicates are accepted and count towards the limit
  // of 16. Page 9 is a valid number and fails below only because the list is full.
  for (int i = 0; i < 16; ++i) ASSERT_EQ(pal_->AddPage(7 + i % 8), S_OK);
  EXPECT_EQ(pal_->AddPage(9), kDeviceError);
  EXPECT_EQ(Reported(), "An invalid page number was specified. [BXNL]");
  EXPECT_EQ(pal_->ExtraPages().size(), 16u);
}

TEST_F(LayerTest, SourceInputTypesBuildSpectraOnlyForOneAndTwo) {
  ASSERT_EQ(pal_->SetSourceInputType(3), S_OK);
  int type = 0;
  pal_->GetSourceInputType(&type);
  EXPECT_EQ(type, 3);
  // Type 3 is stored and read back without error, but the spectrum stays at zero.
  for (int i = 0; i < kGraphPointsHx850; ++i) EXPECT_EQ(pal_->Spectrum(0)[i], 0.0);

  ASSERT_EQ(pal_->SetSourceInputType(1), S_OK);
  // Type 1 is flat: each point of the three spectra has the same value, whereas type 2 falls from
  // 0.9939 to 0.0882 times a common factor.
  for (int s = 0; s < 3; ++s)
    for (int i = 0; i < kGraphPointsHx850; ++i) EXPECT_DOUBLE_EQ(pal_->Spectrum(s)[i], 0.11180339887499);

  ASSERT_EQ(pal_->SetSourceInputType(2), S_OK);
  EXPECT_DOUBLE_EQ(pal_->Spectrum(0)[0], 0.9939 * 0.28451297920255);
  EXPECT_DOUBLE_EQ(pal_->Spectrum(0)[79], 0.0882 * 0.28451297920255);
}

TEST_F(LayerTest, InputSpectrumReadsTheTableAtTheGraphPoints) {
  const double flat[] = {2, 50, 0, 10000, 0};
  const double narrow[] = {2, 200, 0, 10000, 0};
  // The result is scaled by the stored spectrum, so the type has to be set before InputSpectrum is
  // called.
  pal_->SetSourceInputType(1);
  double out[kGraphPointsHx850];
  ASSERT_EQ(pal_->InputSpectrum(flat, out), S_OK);
  EXPECT_NEAR(out[40], 3162277.66 * 0.11180339887499, 1e-6);
  // This table starts at 200 Hz, above the lowest graph points, and the lookup fails there instead
  // of extending the table.
  EXPECT_EQ(pal_->InputSpectrum(narrow, out), kRangeError);
  EXPECT_EQ(Reported(), "The frequency specified was out of the range of one of the transducer look-up tables. [BXNL]");
}

TEST_F(LayerTest, ChannelCentreIsTheGeometricMeanOfTheEdges) {
  pal_->State().SampleRateIndex = 0;
  // Bands 0 to 5 end at 5.5 * 125 = 687.5 Hz. The lower edge is taken as 125 because a mean with 0
  // would be 0.
  EXPECT_NEAR(pal_->ChannelCentre(0, 5), 125.0 * std::sqrt(687.5 / 125.0), 1e-9);
  EXPECT_NEAR(pal_->ChannelCentre(0, 5), 293.1, 0.1);
  // Band 65 would reach beyond half of the 16 kHz sample rate, so the upper edge is held at 8000
  // Hz.
  EXPECT_NEAR(pal_->ChannelCentre(6, 65), 687.5 * std::sqrt(8000.0 / 687.5), 1e-9);
}

TEST_F(LayerTest, SumBandPowerGathersEachChannelsBands) {
  PalParamsHx850 r = Fitting();  // sizes 6, 8, 12, 103
  GraphFrequencyRecord tone;
  tone.Frequency = 1000.0;  // band 8, in the second channel
  const double weight = 2.0;
  double out[kChannelsHx850];
  ASSERT_EQ(pal_->SumBandPower(r, &tone, &weight, 1, out), S_OK);
  // Channel 1 holds bands 6 to 13, so it receives the whole weight of 2; the tolerance covers the
  // small tails of the band shape in other bands.
  EXPECT_NEAR(out[1], 2.0, 1e-4);
  for (int c : {0, 2, 3, 4}) EXPECT_NEAR(out[c], 0.0, 1e-4) << c;

  // Tones whose bands straddle a channel edge, at either rate, against the
  // sum over every band.
  for (int rate : {0, 1}) {
    pal_->State().SampleRateIndex = rate;
    const int bands = pal_->BandCount();
    // 750 and 1750 Hz fall in bands 6 and 14 and 3300 Hz in band 26, the first bands of the
    // second, third and fourth channels, so their shapes spill into the channel before.
    for (double f : {750.0, 1750.0, 62.5, 3300.0, 7990.0}) {
      tone.Frequency = f;
      double shape[kMaxBandsHx850];
      ASSERT_EQ(pal_->BandShapeResponses(f, bands, shape), S_OK);
      ASSERT_EQ(pal_->SumBandPower(r, &tone, &weight, 1, out), S_OK);
      for (int c = 0, band = 0; c < kChannelsHx850; ++c) {
        double sum = 0.0;
        // The running band index carries over from channel to channel. At the lower rate the sizes
        // add up to 129 but there are fewer bands, so the second condition ends the last channel
        // early.
        for (int i = 0; i < r.ChannelSize[c] && band < bands; ++i, ++band)
          sum += (shape[band] * 2.0) * (shape[band] * 2.0);
        // The comparison is exact, so the layer has to agree with this plain sum down to the
        // rounding.
        EXPECT_EQ(out[c], std::sqrt(sum)) << rate << " " << f << " " << c;
      }
    }
  }
}

TEST_F(LayerTest, ChannelLevelsWithTheLevelFlagFollowTheSourceInputType) {
  PalParamsHx850 r = Fitting();
  pal_->SetTransducerTables(nullptr, nullptr, nullptr, nullptr, nullptr);
  // With the flag set the input levels are computed from the source spectrum; without it they are
  // simply 1.0.
  pal_->SetLevelFlag(VARIANT_TRUE);
  ASSERT_EQ(pal_->SetSourceInputType(0), S_OK);
  ASSERT_EQ(pal_->ChannelLevels(r), S_OK);
  for (int c = 0; c < 4; ++c) EXPECT_GT(r.Channel[c].InputLevel, 0.0) << c;
  EXPECT_EQ(r.Channel[4].InputLevel, 0.0);  // no bands

  ASSERT_EQ(pal_->SetSourceInputType(2), S_OK);
  // Levels are roots of summed squares and grow with the root of the band count, hence the
  // division by the roots of 6 and 103 to compare single bands.
  ASSERT_EQ(pal_->ChannelLevels(r), S_OK);
  // Speech falls with frequency: the low channel carries more than the high one per band.
  EXPECT_GT(r.Channel[0].InputLevel / std::sqrt(6.0), r.Channel[3].InputLevel / std::sqrt(103.0));
}

}  // namespace
}  // namespace hx850::test

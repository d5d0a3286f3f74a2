/*
 * Pins down with worked numbers and message texts how the chip layer checks a record, derives
 * device codes and physical values, and looks up transducer levels, bands and channels. The record
 * tests take a fresh record, change it, call the layer and compare fields, result codes and the
 * reported error text. DeriveCodes has to run before CheckParams, because the checks read the
 * linear values it computes. One test sends random fittings through the page images and back,
 * which holds encoding, decoding and both derivations to each other. The log code and the delay
 * codes are plain functions and are tested without a layer object.
 */
#include <cmath>
#include <cstring>
#include <functional>

#include "hx420_test_support.h"
#include "pal_bits.h"

namespace hx420::test {
namespace {

// The rules in the table below share this one failure code, so the message text is what tells them
// apart.
constexpr HRESULT kConfig = MakeHResult(0x800405E8);

// The derived record passes CheckParams as it stands, as the "reset" case shows, so a verdict in
// the table follows from that case's own change.
class Hx420Checks : public PalTest {
 protected:
  // A reset record derived, so its linear values follow its dB values.
  PalParamsHx420 Derived() {
    PalParamsHx420 p = Fresh();
    // EXPECT rather than ASSERT, because a fatal assertion returns from the function without a
    // value and this one has to return a record.
    EXPECT_EQ(pal_->DeriveCodes(0, &p), S_OK);
    return p;
  }
};

TEST_F(Hx420Checks, RecordRulesInOrderWithTheirPrefixes) {
  struct Case {
    const char* name;
    std::function<void(PalParamsHx420&)> change;
    HRESULT hr;
    std::string text;
  };
  const std::string qv = " [QV]";
  // The changes go straight to linear values, sizes and switches after the derivation, since
  // CheckParams does not derive again. Several cases sit on either side of a limit: a linear gain
  // of 127 (about 42.08 dB) passes and 127.0001 fails, a delay of 62.5 passes and 62.6 fails.
  const Case cases[] = {
      {"reset", [](PalParamsHx420&) {}, S_OK, ""},
      {"sizes 4x4", [](PalParamsHx420& p) { p.channelSize[3] = 4; }, kConfig,
       "Sum of channel sizes is larger than allowed number of bands. [QV]"},
      {"sizes 4x4 stacked",
       [](PalParamsHx420& p) {
         // The same 4 + 4 + 4 + 4 = 16 bands were refused in the case before; the stacking flag
         // alone makes them acceptable.
         p.channelSize[3] = 4;
         p.stacking = 1;
       },
       S_OK, ""},
      {"gain 127",
       [](PalParamsHx420& p) { p.channels[0].lowLevelGainLinear = 127.0, p.channels[0].highLevelGainLinear = 127.0; },
       S_OK, ""},
      {"gain 127.0001", [](PalParamsHx420& p) { p.channels[1].lowLevelGainLinear = 127.0001; }, kConfig,
       "channel 2: The low level gain must be less than 42 dB and greater than the high level gain. [QV]"},
      {"equal thresholds, unequal gains",
       [](PalParamsHx420& p) {
         // Equal thresholds leave no range in which the gain could change, so they are accepted
         // only together with equal gains, as the next case shows.
         p.channels[2].upperThresholdLinear = p.channels[2].lowerThresholdLinear;
         p.channels[2].lowLevelGainLinear = std::pow(10.0, 0.5);
       },
       kConfig, "channel 3: The I/O curve has been configured in an invalid way. [QV]"},
      {"equal thresholds, equal gains",
       [](PalParamsHx420& p) { p.channels[2].upperThresholdLinear = p.channels[2].lowerThresholdLinear; }, S_OK, ""},
      {"upper below lower", [](PalParamsHx420& p) { p.channels[3].upperThresholdLinear = 1.0; }, kConfig,
       "channel 4: The upper threshold must be greater than the lower threshold. [QV]"},
      {"slope", [](PalParamsHx420& p) { p.channels[0].compressionSlope = 0.1; }, kConfig,
       "channel 1: The compression ratio must be greater than 1. [QV]"},
      {"volume 0.5 dB", [](PalParamsHx420& p) { p.volumeLinear = std::pow(10.0, 0.5 / 20); }, kConfig,
       "The internal volume control level must be less than 0 dB. [QV]"},
      {"wideband", [](PalParamsHx420& p) { p.widebandGainLinear = 32.5; }, kConfig,
       "The wideband gain values must be less than 30 dB. [QV]"},
      {"shift",
       [](PalParamsHx420& p) {
         // Index 1 is the rear microphone, which gives the message its prefix.
         p.rearAttenuatorOn = 1;
         p.attenuatorShift[1] = 4;
       },
       kConfig, "rear attenuator: Invalid shift value. [QV]"},
      {"delay 62.5", [](PalParamsHx420& p) { p.delayA = 62.5; }, S_OK, ""},
      {"delay 62.6", [](PalParamsHx420& p) { p.delayB = 62.6; }, kConfig,
       "delay: The beta/microphone-port-spacing combination chosen calls for a delay that is beyond the maximum "
       "possible.  Please select a lower beta value or a smaller microphone port spacing. [QV]"},
      {"disabled section out of range", [](PalParamsHx420& p) { p.filters[2].b1 = 5.0; }, S_OK, ""},
      {"section out of range",
       [](PalParamsHx420& p) {
         // The same b1 = 5 passed while the section was disabled: the coefficient rule looks at
         // enabled sections only.
         p.filters[2].enabled = 1;
         p.filters[2].b1 = 5.0;
       },
       kConfig, "post1: Filter has coefficients that are out of range (-2, 2). [QV]"},
      {"unstable section",
       [](PalParamsHx420& p) {
         // With den1 at 0, a den2 of 1 puts both poles at magnitude 1. The stability check counts
         // the unit circle itself as unstable.
         p.filters[9].enabled = 1;
         p.filters[9].den2 = 1.0;
       },
       kConfig, "miccomp2: Filter failed stability check. [QV]"},
      {"den2 -1.5",
       [](PalParamsHx420& p) {
         p.filters[9].enabled = 1;
         p.filters[9].den2 = -1.5;
       },
       S_OK, ""},
      {"extra sections pass over",
       [](PalParamsHx420& p) {
         // Index 11 is kExtra2. Its b0 of 9 lies far outside the range enforced for post1, yet the
         // record passes.
         p.filters[11].enabled = 1;
         p.filters[11].b0 = 9.0;
       },
       S_OK, ""},
      {"hrx rear n3", [](PalParamsHx420& p) { p.hrxThreshold[2][1] = 0.5; }, kConfig,
       "rear n3: The HRX thresholds must be in the range 0-15. [QV]"},
      // Channels are checked before the sizes.
      {"channel before sizes",
       [](PalParamsHx420& p) {
         p.channelSize[0] = 9;
         p.channels[0].compressionSlope = -2;
       },
       kConfig, "channel 1: The compression ratio must be greater than 1. [QV]"},
  };
  for (const Case& c : cases) {
    // Each case starts from its own derived record, so one change cannot carry over into the next
    // case.
    PalParamsHx420 p = Derived();
    c.change(p);
    // Kept for the bytewise comparison after the call, which shows that checking alters nothing,
    // whether the record is accepted or refused.
    const PalParamsHx420 before = p;
    // The returned text is dropped on purpose: the call clears what an earlier case reported, so
    // that an accepted case can expect an empty text.
    ErrorText();
    EXPECT_EQ(pal_->CheckParams(&p), c.hr) << c.name;
    EXPECT_EQ(ErrorText(), c.text) << c.name;
    EXPECT_EQ(std::memcmp(&before, &p, sizeof p), 0) << c.name;
  }
}

TEST(Hx420LogCode, ExponentAboveAlignedMantissa) {
  // The exponent goes above bit 23 and the rest of the number is moved up to meet it. For 3 = 2 +
  // 1 the exponent is 1 and the remainder 1 moves up by 22 bits. For 524287 the exponent is 18 and
  // the remainder 262143 moves up by 5. Both 0 and 1 give code 0, so the code cannot tell them
  // apart.
  EXPECT_EQ(PalLogCode(1, 29, 23), 0);
  EXPECT_EQ(PalLogCode(3, 29, 23), (1 << 23) + (1 << 22));
  EXPECT_EQ(PalLogCode(524287, 29, 23), ((18 << 18) + (524287 - (1 << 18))) << 5);
  EXPECT_EQ(PalLogCode(0, 29, 23), 0);
}

TEST(Hx420Delay, CodesAndBack) {
  struct Case {
    double delay;
    int extra;
    double back;
  };
  // The way back is compared with a tolerance because the coefficient is rounded to a 16-bit code.
  // A delay of 0 would need a coefficient of exactly 1, which that code cannot hold, so it stops
  // at 0x7FFF.
  for (const Case& c : {Case{0, 0, 0}, Case{35, 0, 35}, Case{50, 1, 50}, Case{15, 0, 15}}) {
    int coef = 0, square = 0, extra = 0;
    CPalHx420::DelayCodes(c.delay, &coef, &square, &extra);
    EXPECT_EQ(extra, c.extra) << c.delay;
    EXPECT_NEAR(CPalHx420::DelayFromCodes(coef, square, extra), c.back, 0.01) << c.delay;
    if (c.delay == 0) {
      EXPECT_EQ(coef, 0x7FFF);
      EXPECT_EQ(square, 0x3FFF);
    }
  }
  // Beyond 35 the extra flag takes 35 off, so 50 and 15 share a coefficient. For 15 it is (1 -
  // 0.24) / (1 + 0.24), where 0.24 = 15 * 0.016. By the same scale the largest accepted delay,
  // 62.5, comes to exactly 1.
  int a50 = 0, s50 = 0, e50 = 0, a15 = 0, s15 = 0, e15 = 0;
  CPalHx420::DelayCodes(50, &a50, &s50, &e50);
  CPalHx420::DelayCodes(15, &a15, &s15, &e15);
  EXPECT_EQ(a50, a15);
  EXPECT_EQ(a15, pal::QuantizeFixed(0.76 / 1.24, 16, 15, true, -1));
}

TEST_F(Hx420Checks, DerivedCodes) {
  PalParamsHx420 p = Fresh();
  p.memoryToneFrequency = 1000;
  p.lowBatteryToneFrequency = 440;
  p.channels[0].compressionSlope = -0.5;
  p.clipLevelPositive = 1.3;
  p.clipLevelNegative = -0.4;
  ASSERT_EQ(pal_->DeriveCodes(0, &p), S_OK);
  // The period code is 32000 / frequency - 1 without its fraction: 32000 / 1000 - 1 = 31, and
  // 32000 / 440 - 1 = 71.7 gives 71.
  EXPECT_EQ(p.memoryTonePeriodCode, 31);
  EXPECT_EQ(p.lowBatteryTonePeriodCode, 71);
  EXPECT_EQ(p.channels[0].slopeCode, -128);
  // A positive clip level above 1 is held at 1, while -0.4 lies in range and is kept as it is.
  EXPECT_EQ(p.clipCodePositive, 1.0);
  EXPECT_EQ(p.clipCodeNegative, -0.4);
  EXPECT_EQ(p.configWord, 10000);
  EXPECT_EQ(p.configFlag, 1);
  EXPECT_EQ(p.derivationPending, 0);
  EXPECT_EQ(p.mainReversedNibble, 11);
  EXPECT_EQ(p.agcoThresholdLogCode, PalLogCode(524287, 29, 23));
  // The shift is the smallest power of two that holds the largest gain, kept between 4 and 7. 24
  // dB is 15.85, below 2^4; 30 dB is 31.6 and needs 2^5; 60 dB is 1000 and stops at 7; -10 dB
  // stays at 4.
  const std::pair<double, int> shifts[] = {{24, 4}, {30, 5}, {60, 7}, {-10, 4}};
  for (auto [gain, shift] : shifts) {
    PalParamsHx420 q = Fresh();
    q.channels[2].highLevelGain = gain;
    // The other gains are pushed down to -20 dB so that the one under test decides the shift
    // shared by all channels.
    q.channels[0].highLevelGain = q.channels[1].highLevelGain = q.channels[3].highLevelGain = -20;
    for (auto& ch : q.channels) ch.lowLevelGain = -20;
    pal_->DeriveCodes(0, &q);
    EXPECT_EQ(q.gainShift, shift) << gain;
  }
}

TEST_F(Hx420Checks, TinyToneFrequencyDerivesWithoutOverflow) {
  PalParamsHx420 p = Fresh();
  // The frequency is raised to 1e-6 before the division. 32000 / 1e-6 - 1 is 31999999999, too
  // large for 32 bits, and the code keeps the low 32 bits, 1935228927. A negative frequency must
  // not make the derivation fail either.
  p.memoryToneFrequency = 1e-9;
  p.lowBatteryToneFrequency = -5;
  ASSERT_EQ(pal_->DeriveCodes(0, &p), S_OK);
  EXPECT_EQ(p.memoryToneFrequency, 1e-6);
  EXPECT_EQ(p.memoryTonePeriodCode, int(std::uint32_t(32000000000LL - 1)));
}

TEST_F(Hx420Checks, SlopeMinusOneTakesTheFarKnee) {
  PalParamsHx420 p = Fresh();
  p.channels[0].compressionSlope = -1.0;
  p.channels[0].lowLevelGain = -60;
  p.channels[0].lowerThreshold = -80;
  p.channels[0].upperThreshold = -70;
  ASSERT_EQ(pal_->DeriveCodes(0, &p), S_OK);
  // Rebuilds the linear gain from the rounded code, as the part would apply it: shift 4 with code
  // 16384 gives 16 * 0.5 = 8. The expected knee then depends on this gain alone and has no
  // threshold term.
  const double h = std::ldexp(1.0, p.gainShift) * p.channels[0].highLevelGainCode / 32768.0;
  EXPECT_EQ(p.channels[0].kneeCode, CPalHx420::RoundCode(0.7 - std::log2(h)));
}

TEST_F(Hx420Checks, DeriveEncodeDecodeDeriveKeepsTheFitting) {
  // A fixed seed repeats the same fittings on each run with the same library, so a failing round
  // can be reproduced.
  std::srand(4201);
  auto uni = [](double lo, double hi) { return lo + (hi - lo) * (std::rand() / double(RAND_MAX)); };
  for (int round = 0; round < 20; ++round) {
    PalParamsHx420 p = Fresh();
    for (auto& ch : p.channels) {
      // The ranges stay inside the record rules: the upper threshold is at least 5 dB above the
      // lower, the slope keeps away from -1, which has a knee rule of its own, and the delays stay
      // under 62.5.
      ch.lowerThreshold = uni(-80, -40);
      ch.upperThreshold = ch.lowerThreshold + uni(5, 30);
      ch.compressionSlope = uni(-0.9, 0);
      ch.lowLevelGain = uni(-10, 30);
    }
    p.delayA = uni(0, 60);
    p.delayB = uni(0, 60);
    ASSERT_EQ(pal_->DeriveCodes(0, &p), S_OK);
    PalParamsHx420 back = Fresh();
    // A reference to the layer's own settings, not a copy: encoding reads them and decoding writes
    // to the same block.
    PalStateHx420& s = pal_->State();
    for (int page = 0; page <= 224; page += 32) {
      const Page image = Encode(page, p, s);
      DecodePage(page, back, s, image.data());
    }
    // The decoded pages bring back codes; the physical values compared below exist only after this
    // call.
    ASSERT_EQ(pal_->DerivePhysical(&back), S_OK);
    EXPECT_NEAR(back.delayA, p.delayA, 0.05);
    EXPECT_NEAR(back.delayB, p.delayB, 0.05);
    for (int c = 0; c < 4; ++c) {
      // One threshold code step is 1/255 of a doubling, about 0.024 dB, so rounding alone explains
      // 0.012 dB. For the slope, half a step of 1/255 is 0.00196, just inside its 0.0021.
      EXPECT_NEAR(back.channels[c].lowerThreshold, p.channels[c].lowerThreshold, 0.03) << c;
      EXPECT_NEAR(back.channels[c].upperThreshold, p.channels[c].upperThreshold, 0.03) << c;
      EXPECT_NEAR(back.channels[c].compressionSlope, p.channels[c].compressionSlope, 0.0021) << c;
      EXPECT_NEAR(back.channels[c].lowLevelGain, p.channels[c].lowLevelGain, 0.01) << c;
    }
    // Derived again, the codes are the ones that were written.
    PalParamsHx420 again = back;
    ASSERT_EQ(pal_->DeriveCodes(0, &again), S_OK);
    for (int c = 0; c < 4; ++c) {
      EXPECT_NEAR(again.channels[c].lowerThresholdCode, p.channels[c].lowerThresholdCode, 1) << c;
      EXPECT_NEAR(again.channels[c].lowLevelGainCode, p.channels[c].lowLevelGainCode, 2) << c;
      EXPECT_EQ(again.channels[c].slopeCode, p.channels[c].slopeCode) << c;
    }
  }
}

class Hx420Frequencies : public PalTest {};

TEST_F(Hx420Frequencies, TransducerLookupAndDefaultTable) {
  // The first number counts the points, then frequency and level alternate. Levels are
  // interpolated over the logarithm of frequency: 2000 lies midway in octaves between 1000 and
  // 4000 and gives 6, where a linear scale would give 4. Outside the table the end level holds.
  const double table[] = {3, 500, -6, 1000, 0, 4000, 12};
  const std::pair<double, double> cases[] = {{100, -6}, {500, -6}, {1000, 0}, {2000, 6}, {4000, 12}, {9000, 12}};
  for (auto [f, level] : cases) {
    double out = 0;
    ASSERT_EQ(CPalHx420::LookupTransducer(f, table, &out), S_OK);
    EXPECT_NEAR(out, level, 1e-9) << f;
  }
  double out = 0;
  EXPECT_EQ(CPalHx420::LookupTransducer(1000, nullptr, &out), MakeHResult(0x800405EC));
  EXPECT_EQ(ErrorText(), "The frequency specified was out of the range of one of the transducer look-up tables. [QV]");

  const double a[] = {2, 100, 10, 8000, 10};
  // Input C has no table and falls back on the default one, a line of 6 dB per octave through the
  // reference level 10 at 1000. Four octaves down, at 62.5, that is 10 - 24 = -14; four octaves
  // up, at 16000, it is 34.
  ASSERT_EQ(pal_->SetupFrequencies(a, a, nullptr, nullptr, nullptr), S_OK);
  const double expected[] = {3, 62.5, -14, 1000, 10, 16000, 34};
  for (int k = 0; k < 7; ++k) EXPECT_EQ(pal_->DefaultInputTable()[k], expected[k]);
  EXPECT_EQ(pal_->ReferenceLevel(2), 10);

  double levels[80];
  // Unlike the single lookup, this call does not extend a table past its ends: 500 to 4000 is too
  // narrow for the graph points, 100 to 8000 is enough.
  EXPECT_EQ(CPalHx420::TransducerAtGraphPoints(table, levels), MakeHResult(0x800405EC));
  ASSERT_EQ(CPalHx420::TransducerAtGraphPoints(a, levels), S_OK);
  EXPECT_EQ(levels[79], 10);
}

TEST_F(Hx420Frequencies, GraphFrequenciesFromASafeArray) {
  // The lower bound is 1, not 0, so a reader that assumed index 0 would go wrong here.
  SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 1, 3);
  double* values = nullptr;
  SafeArrayAccessData(array, reinterpret_cast<void**>(&values));
  values[0] = 250, values[1] = 500, values[2] = 8000;
  SafeArrayUnaccessData(array);
  // Asking for 4 of 3 elements is refused, whereas -1 below takes the array's own length.
  EXPECT_EQ(pal_->SetGraphFrequenciesSafe(&array, 4), MakeHResult(0x800A0005));
  EXPECT_EQ(ErrorText(), "The array must be as large as specified.");
  ASSERT_EQ(pal_->SetGraphFrequenciesSafe(&array, -1), S_OK);
  ASSERT_EQ(pal_->GraphFrequencies().size(), 3u);
  EXPECT_EQ(pal_->GraphFrequencies()[1].f, 500);
  // w = 2 pi f / 32000 at the default clock.
  EXPECT_NEAR(pal_->GraphFrequencies()[2].cosW, std::cos(2 * 3.141592653589793 * 8000 / 32000), 1e-12);
  EXPECT_NEAR(pal_->GraphFrequencies()[2].cos2W, std::cos(4 * 3.141592653589793 * 8000 / 32000), 1e-12);
  SafeArrayDestroy(array);
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
  array = SafeArrayCreate(VT_R8, 2, bounds);
  EXPECT_EQ(pal_->SetGraphFrequenciesSafe(&array, 1), MakeHResult(0x800A0005));
  EXPECT_EQ(ErrorText(), "The array must be one-dimensional.");
  SafeArrayDestroy(array);
  // A null array is accepted and changes nothing: the three frequencies set earlier are still
  // there.
  SAFEARRAY* none = nullptr;
  EXPECT_EQ(pal_->SetGraphFrequenciesSafe(&none, 3), S_OK);
  EXPECT_EQ(pal_->GraphFrequencies().size(), 3u);
}

TEST_F(Hx420Frequencies, SourceInputTypeOutsideTheSpectraBuildsNothing) {
  // Spectra exist for types 0 to 2. Type 3 is stored all the same and comes back as a positive
  // HRESULT, which SUCCEEDED treats as success, so a caller has to compare with S_OK to notice it.
  EXPECT_EQ(pal_->SetSourceInputType(3), HRESULT(3));
  EXPECT_EQ(pal_->SourceInputType(), 3);
  EXPECT_EQ(pal_->SetSourceInputType(0), S_OK);
}

TEST_F(Hx420Frequencies, FindBandAndChannel) {
  struct BandCase {
    double f;
    bool stacked;
    int band, side;
  };
  // Unstacked bands are centred on multiples of 500, and side tells whether f lies below (0), on
  // (1) or above (2) the centre. So 400 belongs to band 1 from below, and 9000 is held at the last
  // band, 16.
  for (const BandCase& c : {BandCase{600, false, 1, 2}, BandCase{400, false, 1, 0}, BandCase{100, false, 0, 2},
                            BandCase{100, true, 0, 1}, BandCase{9000, false, 16, 2}, BandCase{500, false, 1, 1}}) {
    int band = -1, side = -1;
    CPalHx420::FindBand(c.f, c.stacked, &band, &side);
    EXPECT_EQ(band, c.band) << c.f;
    EXPECT_EQ(side, c.side) << c.f;
  }
  const int sizes[4] = {4, 4, 4, 5};
  struct ChannelCase {
    int band, channel, position;
  };
  // Position 1 is the first band of a channel and 2 the last, but the outer ends, bands 0 and 16,
  // give 0 because no channel lies beyond them. A channel of a single band gives 3, as the next
  // check shows.
  for (const ChannelCase& c :
       {ChannelCase{3, 0, 2}, ChannelCase{4, 1, 1}, ChannelCase{16, 3, 0}, ChannelCase{0, 0, 0}}) {
    int channel = -1, position = -1;
    ASSERT_EQ(CPalHx420::FindChannel(c.band, sizes, &channel, &position), S_OK);
    EXPECT_EQ(channel, c.channel) << c.band;
    EXPECT_EQ(position, c.position) << c.band;
  }
  const int single[4] = {1, 5, 5, 6};
  int channel = -1, position = -1;
  ASSERT_EQ(CPalHx420::FindChannel(0, single, &channel, &position), S_OK);
  EXPECT_EQ(position, 3);
  EXPECT_EQ(CPalHx420::FindChannel(17, sizes, &channel, &position), MakeHResult(0x800405E9));
  EXPECT_EQ(ErrorText(), "Invalid band number. [QV]");
}

// Channel sizes beyond the band count and a stacked first channel whose centre
// lies below the tables stay inside them.
TEST_F(Hx420Frequencies, ChannelLevelsStayInsideTheirTables) {
  const double a[] = {2, 100, 0, 8000, 0};
  ASSERT_EQ(pal_->SetupFrequencies(a, a, nullptr, a, nullptr), S_OK);
  pal_->SetInputTypeActive(-1);
  for (int type : {0, 2}) {
    pal_->SetSourceInputType(type);
    PalParamsHx420 p = Fresh();
    // Four channels of 17 ask for 68 bands. The derivation runs before the check can refuse this,
    // so it must cope with sizes past the tables.
    for (int& s : p.channelSize) s = 17;
    ASSERT_EQ(pal_->DeriveCodes(0, &p), S_OK);
    EXPECT_EQ(pal_->CheckParams(&p), kConfig);
    EXPECT_EQ(ErrorText(), "Sum of channel sizes is larger than allowed number of bands. [QV]");

    PalParamsHx420 q = Fresh();
    // With one stacked band the first channel's centre is -250, which has no logarithm; the
    // offsets must still come out finite.
    q.stacking = 1;
    const int sizes[4] = {1, 5, 5, 5};
    std::copy(sizes, sizes + 4, q.channelSize);
    ASSERT_EQ(pal_->DeriveCodes(0, &q), S_OK);
    for (const auto& ch : q.channels) EXPECT_TRUE(std::isfinite(ch.logOffset)) << type;
    EXPECT_EQ(pal_->CheckParams(&q), S_OK) << ErrorText();
  }
  EXPECT_EQ(CPalHx420::ChannelCentreFrequency(0, 0, true), -250);
  // The centre is midway between the channel's outer edges, not its band centres: bands 0 to 3
  // span 0 to 1750, giving 875, and bands 13 to 16 span 6250 to 8000, giving 7125.
  EXPECT_EQ(CPalHx420::ChannelCentreFrequency(0, 3, false), 875);
  EXPECT_EQ(CPalHx420::ChannelCentreFrequency(13, 16, false), 7125);
}

TEST_F(Hx420Frequencies, InputLevelsRaiseTheThresholdCodes) {
  const double a[] = {2, 100, 0, 8000, 0};
  ASSERT_EQ(pal_->SetupFrequencies(a, a, nullptr, a, nullptr), S_OK);
  PalParamsHx420 off = Fresh();
  ASSERT_EQ(pal_->DeriveCodes(0, &off), S_OK);
  for (const auto& ch : off.channels) EXPECT_EQ(ch.logOffset, 0.0);
  pal_->SetInputTypeActive(-1);
  PalParamsHx420 on = Fresh();
  ASSERT_EQ(pal_->DeriveCodes(0, &on), S_OK);
  // The offset is added in the log domain before coding: a linear threshold of 4 with an offset of
  // 0.5 gives 2.5 * 255 = 637.5, rounded to 638.
  for (int c = 0; c < 4; ++c)
    EXPECT_EQ(on.channels[c].lowerThresholdCode,
              CPalHx420::RoundCode(std::log2(on.channels[c].lowerThresholdLinear) + on.channels[c].logOffset));
  // Without this, the loop above would also pass if the offsets had stayed at 0.
  EXPECT_NE(on.channels[0].logOffset, 0.0);
}

}  // namespace
}  // namespace hx420::test

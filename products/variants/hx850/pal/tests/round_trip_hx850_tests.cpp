// Encode then decode: every field a page carries comes back, for both
// layouts, the hybrid values that change the pages, and both input orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>

#include "hx850_test_support.h"
#include "pal_bits.h"

namespace hx850::test {
namespace {

constexpr int kResistorPages[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
// Control pages in the order a control memory lists them: the tone codes of
// page 31 need the calibration of page 63.
constexpr int kControlPages[] = {63, 47, 31, 27, 11};

// In-range values on each coding's grid, so that a decoded value equals the
// one encoded.
class Generator {
 public:
  // The seed fixes the whole sequence of draws, so a failing round can be repeated from the seed
  // in its trace. Adding, removing or reordering a draw changes the values that come after it.
  explicit Generator(unsigned seed) : rng_(seed) {}

  // The shift is done in 64 bits so that width 32 works and gives a top value of 4294967295. The
  // cast to int then turns the upper half of a 32-bit draw negative.
  int Bits(int width) { return int(std::uniform_int_distribution<std::uint32_t>(0, (1ull << width) - 1)(rng_)); }
  // Both ends are included, so Range(0, 3) can index a four-entry array without going past it.
  int Range(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  // A t-bit fixed-point value with f fraction bits.
  double Fix(int t, int f, int adjust) {
    // The integer covers the full two's complement range. An adjust of -1 makes the divisor 2^f -
    // 1: Fix(16, 15, -1) runs from -32768/32767 to exactly 1.0. An adjust of 0 keeps a power of
    // two: Fix(9, 8, 0) runs from -1.0 to 255/256.
    const int half = 1 << (t - 1);
    return Range(-half, half - 1) / double((1 << f) + adjust);
  }
  // A positive t-bit fixed-point level in dB.
  double DbFix(int t, int f) { return 20.0 * std::log10(Range(1, (1 << (t - 1)) - 1) / double((1 << f) - 1)); }
  // A six-bit mantissa step times a power of two, from 2^-16 up to (1 + 63/64) * 2^15 = 65024.
  // Zero cannot occur, so callers may take the logarithm.
  double Log() { return std::ldexp(1.0 + Range(0, 63) / 64.0, Range(-16, 15)); }
  // The result stays just inside -2 to 2, and -32768 is never drawn. Dividing by a power of two is
  // exact in a double, which lets the sections be compared with EXPECT_EQ.
  double Coefficient() { return Range(-32767, 32767) / 16384.0; }
  FilterSectionHx850 Section() {
    // A braced list is evaluated from left to right, so the order of the draws is fixed. Plain
    // function arguments would not promise that.
    return {Bits(1), Coefficient(), Coefficient(), Coefficient(), Coefficient(), Coefficient()};
  }
  FilterSpecHx850 Filter() {
    // About half the specs get the raw kind. RawCode and the four codes are filled in either case,
    // but ExpectSameSpec compares just the ones that belong to the kind.
    return {Bits(1) ? kRawFilterSpecKind : Bits(4), Bits(4), Bits(8), Bits(7), Bits(5), Bits(16)};
  }

 private:
  std::mt19937 rng_;
};

// Fills the fields that ExpectSameRecord compares, except FeedbackMode, which keeps its starting
// value. A field added to one of the two functions usually belongs in the other as well.
void FillRecord(Generator& g, PalParamsHx850& r, int hybridValue) {
  for (int i = 0; i < 2; ++i) {
    r.HrxFlag[i] = g.Bits(1);
    r.RoutingCodeA[i] = g.Bits(2), r.RoutingCodeB[i] = g.Bits(2);
    r.RoutingCodeC[i] = g.Bits(2), r.RoutingCodeD[i] = g.Bits(2);
    r.RoutingFlagB[i] = g.Bits(1), r.RoutingFlagC[i] = g.Bits(1);
  }
  r.FrontEndFraction = g.Fix(18, 17, -1);
  r.FrontEndLevel = g.Log();
  for (int& code : r.BandGainCode) code = g.Bits(5);
  r.HeaderFlagA = g.Bits(1), r.HeaderCodeA = g.Bits(5);
  r.FeatureFlagA = g.Bits(1), r.FeatureFlagB = g.Bits(1), r.FeatureFlagC = g.Bits(1), r.FeatureFlagD = g.Bits(1);
  r.FeatureCodeE = g.Bits(2);
  // Modes 0 and 5 swap the input pairs; others keep them.
  const int modes[] = {0, 5, 3, g.Bits(5)};
  // The fourth entry is drawn whether or not it is picked, so the number of draws does not depend
  // on the choice. Three of the four picks are fixed, which brings up the swapping modes 0 and 5
  // at least half the time on average.
  r.FrontEndMode = modes[g.Range(0, 3)];
  r.DelayWhole = g.Bits(1), r.DelayCoefA = g.Bits(16), r.DelayCoefB = g.Bits(16);
  r.FeedbackCancel = g.Bits(1), r.FeedbackPredelay = g.Bits(7);
  r.HeaderCodeB = g.Bits(3), r.HeaderCodeC = g.Bits(3);
  for (int& size : r.ChannelSize) size = g.Bits(8);
  // The count varies from 1 to 8, yet the loop below fills the whole Channel array, because the
  // comparison covers channels beyond the count too.
  r.ChannelCount = g.Range(1, 8);
  for (auto& ch : r.Channel) {
    ch.TimeCodeA = g.Bits(4), ch.TimeCodeB = g.Bits(4), ch.TimeCodeC = g.Bits(4);
    ch.TimeCodeD = g.Bits(4), ch.TimeCodeE = g.Bits(4), ch.TimeCodeF = g.Bits(4);
    ch.CompressionSlope = g.Fix(9, 8, 0);
    ch.ChannelCodeA = g.Bits(7);
    // With 19 bits and a divisor of 4095 these levels reach about 64.02 either way; the 20-bit
    // squelch threshold below reaches about 128.03.
    ch.DeviceLevelA = g.Fix(19, 12, -1), ch.DeviceLevelB = g.Fix(19, 12, -1);
    ch.SquelchThresholdScaledLog2 = g.Fix(20, 12, -1);
    ch.SquelchRatioCode = g.Bits(2);
    ch.ChannelFlag = g.Bits(1);
  }
  r.TailCodeA = g.Bits(6);
  r.TailCodeB = g.Bits(11), r.TailCodeG = g.Bits(11);
  r.TailCodeC = g.Bits(5), r.TailCodeD = g.Bits(5), r.TailCodeE = g.Bits(5), r.TailCodeF = g.Bits(5);
  r.TailFlagA = g.Bits(1);
  // TailCodeI takes the place of TailCodeH and TailFraction for kHybrid35. The fields of the other
  // branch stay as they were, and ExpectSameRecord skips them by the same test.
  if (hybridValue == kHybrid35)
    r.TailCodeI = g.Bits(3);
  else
    r.TailCodeH = g.Bits(6), r.TailFraction = g.Fix(16, 15, -1);
  // Truncated codings: only values on the grid come back unchanged.
  r.TailQ18A = g.Fix(20, 18, 0), r.TailQ18B = g.Fix(20, 18, 0), r.TailQ18C = g.Fix(20, 18, 0);
  r.TailCodeJ = g.Bits(6), r.TailCodeK = g.Bits(7), r.TailCodeL = g.Bits(3), r.TailCodeM = g.Bits(2);
  for (auto& s : r.Section) s = g.Section();
  for (auto& s : r.NoiseSection) s = g.Section();
  for (auto& s : r.FilterSpec) s = g.Filter();
  for (auto& s : r.NoiseSpec) s = g.Filter();
  r.NoiseReductionMin = g.Bits(3), r.NoiseReductionMax = g.Bits(3);
  r.NoiseCtlA = g.Bits(8), r.NoiseCtlB = g.Bits(8), r.NoiseCtlC = g.Bits(5);
  r.NoiseCtlD = g.Bits(4), r.NoiseCtlE = g.Bits(4), r.NoiseCtlF = g.Bits(4);
}

// The calibration codes must be drawn before the frequencies, which are computed from them. The
// caller supplies inputSwap so that both input orders are covered. Page31EchoA and Page31EchoB are
// not filled here.
void FillState(Generator& g, PalStateHx850& s, int inputSwap) {
  s.InputSwap = inputSwap;
  s.Page31ModeCode = g.Bits(2), s.Page31CodeA = g.Bits(2), s.Page31CodeB = g.Bits(6);
  s.Page31FlagA = g.Bits(1), s.Page31FlagB = g.Bits(1), s.Page31FlagC = g.Bits(1), s.Page31FlagD = g.Bits(1);
  s.Page31FlagE = g.Bits(1), s.Page31FlagF = g.Bits(1), s.Page31FlagG = g.Bits(1), s.Page31FlagH = g.Bits(1);
  s.Page31FlagI = g.Bits(1), s.Page31FlagJ = g.Bits(1);
  s.Page31CodeC = g.Bits(2), s.Page31CodeD = g.Bits(3), s.Page31CodeE = g.Bits(6), s.Page31CodeF = g.Bits(8);
  s.Page31CodeG = g.Bits(8), s.Page31CodeH = g.Bits(10), s.Page31CodeI = g.Bits(7), s.Page31CodeJ = g.Bits(2);
  s.SampleRateIndex = g.Bits(1);
  // DbFix starts at 1 because zero has no logarithm. With these widths the level lies between
  // about -114.4 dB, from 1/524287, and 0 dB, from 524287/524287.
  s.Page31LevelDbA = g.DbFix(20, 19);
  s.Page31LevelDbB = 20.0 * std::log10(g.Log());
  // The sign is the reverse of Page31LevelDbB: a drawn factor of 2.0 is stored here as about -6.02
  // dB.
  for (double& dB : s.ToneLevelDb) dB = -20.0 * std::log10(g.Log());
  // CalCodeB starts at 1 because it becomes a divisor on the next line when CalFlagB is set.
  s.CalFlagA = g.Bits(1), s.CalCodeA = g.Bits(8), s.CalFlagB = g.Bits(1), s.CalCodeB = g.Range(1, 255);
  const double n = s.CalFlagB ? s.CalCodeB : 255.0, d = s.CalFlagA ? (800.0 + s.CalCodeA) / 1000.0 : 0.9;
  // Frequencies are whole multiples of d / (n * 0.6). With both flags clear, n is 255 and d is
  // 0.9, so a step is 0.9 / 153, about 0.00588, and the highest code, 255, gives 1.5.
  s.Page31Frequency = g.Bits(8) * d / (n * 0.6);
  for (double& f : s.ToneFrequency) f = g.Bits(8) * d / (n * 0.6);
  // Attenuations the 8-bit code holds exactly.
  const int attenuations[] = {1, 6, 12, 20, 24, 30, 32, 38, 42};
  // The upper bound 8 is the last index of the nine attenuations and has to change with the list.
  s.AttenuationDb = attenuations[g.Range(0, 8)];
  s.MovableCodeA = g.Bits(3), s.MovableCodeB = g.Bits(3);  // the narrower of the two places

  s.CalLevelA = g.Fix(16, 7, -1), s.CalLevelB = g.Fix(16, 7, -1);
  s.CalWordA = g.Bits(16), s.CalWordB = g.Bits(32), s.CalWordC = g.Bits(32), s.CalCodeC = g.Bits(8);
  // The largest value, 16000000, is below 2^24, so a float holds each of these whole numbers
  // exactly and ClockRate can be compared for equality.
  s.ClockRate = float(g.Range(0, 16000) * 1000);
  s.ReferenceLevelA = g.Fix(16, 7, -1), s.ReferenceLevelB = g.Fix(16, 7, -1), s.ReferenceLevelC = g.Fix(16, 7, -1);
  s.ReferenceFrequency = g.Bits(16), s.ReferenceFlag = g.Bits(1), s.ReferenceValue = g.Bits(16);
  for (auto& section : s.CalSection) section = g.Section();

  s.Page11Mode = g.Bits(2), s.Page11WordA = g.Bits(16), s.Page11WordB = g.Bits(16), s.Page11WordC = g.Bits(13);
  s.Page11WordD = g.Bits(19), s.Page11WordE = g.Bits(19), s.Page11WordF = g.Bits(19), s.Page11WordG = g.Bits(19);
  s.Page11WordH = g.Bits(8), s.Page11WordI = g.Bits(13), s.Page11WordJ = g.Bits(13);
  s.Page11Fraction = g.Fix(20, 18, 0);

  s.Page27FlagA = g.Bits(1), s.Page27FlagB = g.Bits(1), s.Page27FlagC = g.Bits(1), s.Page27FlagD = g.Bits(1);
  s.Page27FlagE = g.Bits(1), s.Page27FlagF = g.Bits(1);
  s.Page27CodeA = g.Bits(3), s.Page27WordA = g.Bits(10), s.Page27CodeB = g.Bits(2), s.Page27CodeC = g.Bits(6);
  s.Page27CodeD = g.Bits(6), s.Page27CodeE = g.Bits(2), s.Page27CodeF = g.Bits(6);
  for (int& code : s.Page27CodeG) code = g.Bits(3);
  // Sixteen-bit levels, from about -90.3 dB for 1/32767 up to 0 dB.
  s.Page27LevelDbA = g.DbFix(16, 15), s.Page27LevelDbB = g.DbFix(16, 15);
}

// Exact equality is right for the coefficients: they are multiples of 1/16384, which a double
// holds without rounding.
void ExpectSameSection(const FilterSectionHx850& a, const FilterSectionHx850& b) {
  EXPECT_EQ(a.Enabled, b.Enabled);
  EXPECT_EQ(a.N0, b.N0);
  EXPECT_EQ(a.N1, b.N1);
  EXPECT_EQ(a.N2, b.N2);
  EXPECT_EQ(a.D1, b.D1);
  EXPECT_EQ(a.D2, b.D2);
}

void ExpectSameSpec(const FilterSpecHx850& a, const FilterSpecHx850& b) {
  EXPECT_EQ(a.Kind, b.Kind);
  // A raw spec is compared by its RawCode alone and another kind by its four codes. The generator
  // fills both groups, so the group that does not apply may differ after the round trip.
  if (a.Kind == kRawFilterSpecKind) {
    EXPECT_EQ(a.RawCode, b.RawCode);
  } else {
    EXPECT_EQ(a.CodeA, b.CodeA);
    EXPECT_EQ(a.CodeB, b.CodeB);
    EXPECT_EQ(a.CodeC, b.CodeC);
    EXPECT_EQ(a.CodeD, b.CodeD);
  }
}

// Both macros need two objects named a and b in scope. The field's source text is added to the
// message, so an indexed field prints its index variable, not the number.
#define EXPECT_SAME(field) EXPECT_EQ(a.field, b.field) << #field
// For levels that pass through a logarithm, where rounding may change the last bits.
#define EXPECT_CLOSE(field) EXPECT_NEAR(a.field, b.field, 1e-9) << #field

void ExpectSameRecord(const PalParamsHx850& a, const PalParamsHx850& b, int hybridValue) {
  for (int i = 0; i < 2; ++i) {
    EXPECT_SAME(HrxFlag[i]);
    EXPECT_SAME(RoutingCodeA[i]);
    EXPECT_SAME(RoutingCodeB[i]);
    EXPECT_SAME(RoutingCodeC[i]);
    EXPECT_SAME(RoutingCodeD[i]);
    EXPECT_SAME(RoutingFlagB[i]);
    EXPECT_SAME(RoutingFlagC[i]);
  }
  EXPECT_SAME(FrontEndFraction);
  EXPECT_SAME(FrontEndLevel);
  for (int i = 0; i < 16; ++i) EXPECT_SAME(BandGainCode[i]);
  EXPECT_SAME(HeaderFlagA);
  EXPECT_SAME(HeaderCodeA);
  EXPECT_SAME(FeatureFlagA);
  EXPECT_SAME(FeatureFlagB);
  EXPECT_SAME(FeatureFlagC);
  EXPECT_SAME(FeatureFlagD);
  EXPECT_SAME(FeatureCodeE);
  EXPECT_SAME(FrontEndMode);
  EXPECT_SAME(DelayCoefA);
  EXPECT_SAME(DelayCoefB);
  EXPECT_SAME(DelayWhole);
  EXPECT_SAME(FeedbackCancel);
  EXPECT_SAME(FeedbackPredelay);
  EXPECT_SAME(HeaderCodeB);
  EXPECT_SAME(HeaderCodeC);
  for (int i = 0; i < kChannelsHx850; ++i) EXPECT_SAME(ChannelSize[i]);
  EXPECT_SAME(ChannelCount);
  for (int c = 0; c < kChannelsHx850; ++c) {
    // EXPECT_SAME would print just Channel[c], so the trace supplies the channel number.
    SCOPED_TRACE(::testing::Message() << "channel " << c);
    EXPECT_SAME(Channel[c].TimeCodeA);
    EXPECT_SAME(Channel[c].TimeCodeB);
    EXPECT_SAME(Channel[c].TimeCodeC);
    EXPECT_SAME(Channel[c].TimeCodeD);
    EXPECT_SAME(Channel[c].TimeCodeE);
    EXPECT_SAME(Channel[c].TimeCodeF);
    EXPECT_SAME(Channel[c].CompressionSlope);
    EXPECT_SAME(Channel[c].ChannelCodeA);
    EXPECT_SAME(Channel[c].DeviceLevelA);
    EXPECT_SAME(Channel[c].DeviceLevelB);
    EXPECT_SAME(Channel[c].SquelchThresholdScaledLog2);
    EXPECT_SAME(Channel[c].SquelchRatioCode);
    EXPECT_SAME(Channel[c].ChannelFlag);
  }
  EXPECT_SAME(TailCodeA);
  EXPECT_SAME(TailCodeB);
  EXPECT_SAME(TailCodeC);
  EXPECT_SAME(TailCodeD);
  EXPECT_SAME(TailCodeE);
  EXPECT_SAME(TailCodeF);
  EXPECT_SAME(TailFlagA);
  EXPECT_SAME(TailCodeG);
  // Must branch as FillRecord does, so that the fields compared are the ones filled for this
  // hybrid value.
  if (hybridValue == kHybrid35) {
    EXPECT_SAME(TailCodeI);
  } else {
    EXPECT_SAME(TailCodeH);
    EXPECT_SAME(TailFraction);
  }
  EXPECT_SAME(TailQ18A);
  EXPECT_SAME(TailQ18B);
  EXPECT_SAME(TailQ18C);
  // FillRecord does not set FeedbackMode, so this checks that encoding and decoding leave the two
  // records with the same mode.
  EXPECT_SAME(FeedbackMode);
  EXPECT_SAME(TailCodeJ);
  EXPECT_SAME(TailCodeK);
  EXPECT_SAME(TailCodeL);
  EXPECT_SAME(TailCodeM);
  for (int i = 0; i < kSectionsHx850; ++i) ExpectSameSection(a.Section[i], b.Section[i]);
  for (int i = 0; i < kNoiseSectionsHx850; ++i) ExpectSameSection(a.NoiseSection[i], b.NoiseSection[i]);
  for (int i = 0; i < 2; ++i) ExpectSameSpec(a.FilterSpec[i], b.FilterSpec[i]);
  for (int i = 0; i < 4; ++i) ExpectSameSpec(a.NoiseSpec[i], b.NoiseSpec[i]);
  EXPECT_SAME(NoiseReductionMin);
  EXPECT_SAME(NoiseReductionMax);
  EXPECT_SAME(NoiseCtlA);
  EXPECT_SAME(NoiseCtlB);
  EXPECT_SAME(NoiseCtlC);
  EXPECT_SAME(NoiseCtlD);
  EXPECT_SAME(NoiseCtlE);
  EXPECT_SAME(NoiseCtlF);
}

void ExpectSameState(const PalStateHx850& a, const PalStateHx850& b) {
  EXPECT_SAME(Page31ModeCode);
  // FillState sets neither echo field, so the decoded ones must match the values that the original
  // state holds without it.
  EXPECT_SAME(Page31EchoA);
  EXPECT_SAME(Page31EchoB);
  EXPECT_SAME(Page31CodeA);
  EXPECT_SAME(Page31CodeB);
  EXPECT_SAME(Page31CodeC);
  EXPECT_SAME(Page31CodeD);
  EXPECT_SAME(Page31CodeE);
  EXPECT_SAME(Page31CodeF);
  EXPECT_SAME(Page31CodeG);
  EXPECT_SAME(Page31CodeH);
  EXPECT_SAME(Page31CodeI);
  EXPECT_SAME(Page31CodeJ);
  EXPECT_SAME(Page31FlagA);
  EXPECT_SAME(Page31FlagB);
  EXPECT_SAME(Page31FlagC);
  EXPECT_SAME(Page31FlagD);
  EXPECT_SAME(Page31FlagE);
  EXPECT_SAME(Page31FlagF);
  EXPECT_SAME(Page31FlagG);
  EXPECT_SAME(Page31FlagH);
  EXPECT_SAME(Page31FlagI);
  EXPECT_SAME(Page31FlagJ);
  EXPECT_SAME(SampleRateIndex);
  EXPECT_SAME(InputSwap);
  EXPECT_SAME(AttenuationDb);
  EXPECT_CLOSE(Page31LevelDbA);
  EXPECT_CLOSE(Page31LevelDbB);
  // The tone code reads back half a step above the frequency it was cut from.
  const double n = a.CalFlagB ? a.CalCodeB : 255.0, d = a.CalFlagA ? (800.0 + a.CalCodeA) / 1000.0 : 0.9;
  // Uses the same n and d as FillState, so the two formulas must change together. With both flags
  // clear the half step is about 0.00294: code 10 is encoded from about 0.0588 and is expected
  // back as 10.5 steps, about 0.0618.
  const double halfStep = 0.5 * d / (n * 0.6);
  EXPECT_NEAR(b.Page31Frequency, a.Page31Frequency + halfStep, 1e-9);
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(b.ToneFrequency[i], a.ToneFrequency[i] + halfStep, 1e-9) << i;
    EXPECT_CLOSE(ToneLevelDb[i]);
  }
  EXPECT_SAME(MovableCodeA);
  EXPECT_SAME(MovableCodeB);
  EXPECT_SAME(CalLevelA);
  EXPECT_SAME(CalLevelB);
  EXPECT_SAME(CalCodeA);
  EXPECT_SAME(CalFlagA);
  EXPECT_SAME(CalCodeB);
  EXPECT_SAME(CalFlagB);
  EXPECT_SAME(CalWordA);
  EXPECT_SAME(CalWordB);
  EXPECT_SAME(CalWordC);
  EXPECT_SAME(CalCodeC);
  EXPECT_SAME(ClockRate);
  EXPECT_SAME(ReferenceLevelA);
  EXPECT_SAME(ReferenceLevelB);
  EXPECT_SAME(ReferenceLevelC);
  EXPECT_SAME(ReferenceFrequency);
  EXPECT_SAME(ReferenceFlag);
  EXPECT_SAME(ReferenceValue);
  for (int i = 0; i < 2; ++i) ExpectSameSection(a.CalSection[i], b.CalSection[i]);
  EXPECT_SAME(Page11Mode);
  EXPECT_SAME(Page11WordA);
  EXPECT_SAME(Page11WordB);
  EXPECT_SAME(Page11WordC);
  EXPECT_SAME(Page11WordD);
  EXPECT_SAME(Page11WordE);
  EXPECT_SAME(Page11WordF);
  EXPECT_SAME(Page11WordG);
  EXPECT_SAME(Page11WordH);
  EXPECT_SAME(Page11WordI);
  EXPECT_SAME(Page11WordJ);
  EXPECT_SAME(Page11Fraction);
  EXPECT_SAME(Page27FlagA);
  EXPECT_SAME(Page27FlagB);
  EXPECT_SAME(Page27FlagC);
  EXPECT_SAME(Page27FlagD);
  EXPECT_SAME(Page27FlagE);
  EXPECT_SAME(Page27FlagF);
  EXPECT_SAME(Page27CodeA);
  EXPECT_SAME(Page27CodeB);
  EXPECT_SAME(Page27CodeC);
  EXPECT_SAME(Page27CodeD);
  EXPECT_SAME(Page27CodeE);
  EXPECT_SAME(Page27CodeF);
  for (int i = 0; i < 4; ++i) EXPECT_SAME(Page27CodeG[i]);
  EXPECT_SAME(Page27WordA);
  EXPECT_CLOSE(Page27LevelDbA);
  EXPECT_CLOSE(Page27LevelDbB);
}

// Runs 240 rounds: two layouts, three hybrid values, two input orders and 20 seeds for each
// combination. Only decoding is given the layout; Encode is called the same way for both.
TEST(Hx850RoundTrip, EveryCarriedFieldComesBack) {
  // The seed is never restarted, so each round has its own. Seeds 850 to 969 belong to SevenPage
  // and 970 to 1089 to ElevenPage, which tells the layout that the trace does not print.
  unsigned seed = 850;
  for (auto layout : {PageLayoutKindHx850::SevenPage, PageLayoutKindHx850::ElevenPage}) {
    for (int hybridValue : {kHybrid32, kHybrid33, kHybrid35}) {
      for (int inputSwap : {0, 1}) {
        for (int round = 0; round < 20; ++round, ++seed) {
          SCOPED_TRACE(::testing::Message() << "hybrid " << hybridValue << " swap " << inputSwap << " seed " << seed);
          Generator g(seed);
          Records original;
          FillRecord(g, original.record, hybridValue);
          FillState(g, original.state, inputSwap);

          // Indexed by page number. The pages in neither list stay zero and are not decoded.
          Page pages[64]{};
          for (int page : kControlPages) pages[page] = Encode(page, original, hybridValue);
          for (int page : kResistorPages) pages[page] = Encode(page, original, hybridValue);

          // The state comes first, as the device is read; page 0 follows the
          // mode the record already holds.
          Records decoded;
          decoded.record.FrontEndMode = original.record.FrontEndMode;
          for (int page : kControlPages)
            DecodePage(page, decoded.record, decoded.state, hybridValue, layout, pages[page]);
          for (int page : kResistorPages)
            DecodePage(page, decoded.record, decoded.state, hybridValue, layout, pages[page]);

          ExpectSameRecord(original.record, decoded.record, hybridValue);
          ExpectSameState(original.state, decoded.state);
          // PageDecodedFlag is used directly as an index, so pages 0 to 10 must have a flag in
          // both layouts.
          for (int page : kResistorPages)
            EXPECT_EQ(decoded.record.PageDecoded[PageDecodedFlag(page, layout)], 1) << page;
          // Stops at the first failing round, so that one broken field is not reported again for
          // the remaining seeds.
          if (HasFailure()) return;
        }
      }
    }
  }
}

// Decoding arbitrary bytes stays inside the records (the sanitizer build runs
// this too) and touches no flag but the page's own.
TEST(Hx850RoundTrip, RandomPagesDecodeInBounds) {
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int> byte(0, 255);
  for (auto layout : {PageLayoutKindHx850::SevenPage, PageLayoutKindHx850::ElevenPage}) {
    for (int hybridValue : {kHybrid32, kHybrid33, kHybrid35}) {
      // The records live through all eight rounds, so a page is decoded on top of whatever the
      // random pages before it left behind, and the flags add up.
      Records r;
      for (int round = 0; round < 8; ++round) {
        // Goes through all 64 page numbers, not just the sixteen that the round trip uses.
        for (int page = 0; page < 64; ++page) {
          Page bytes;
          for (auto& b : bytes) b = std::uint8_t(byte(rng));
          // A snapshot from before the decode. It is given the one change that is allowed and must
          // then equal the record's flags.
          std::uint8_t flags[kPageDecodedFlagsHx850];
          std::copy(std::begin(r.record.PageDecoded), std::end(r.record.PageDecoded), flags);
          DecodePage(page, r.record, r.state, hybridValue, layout, bytes);
          const int flag = PageDecodedFlag(page, layout);
          // A negative index means the page has no flag, in which case the decode must leave all
          // the flags as they were.
          if (flag >= 0) flags[flag] = 1;
          ASSERT_TRUE(std::equal(std::begin(flags), std::end(flags), r.record.PageDecoded)) << page;
          // What was decoded encodes again without fault.
          Encode(page, r, hybridValue);
        }
      }
    }
  }
}

}  // namespace
}  // namespace hx850::test

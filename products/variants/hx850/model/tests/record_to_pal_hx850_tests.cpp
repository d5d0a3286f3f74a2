// The product record to the memory record and its front-end page, and back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "com/errorinfo.h"
#include "hx850_model_support.h"
#include "pal_bits.h"
#include "record_to_pal_hx850.h"

namespace hx850 {
namespace {

using namespace hx850::testing;

// Each test alters the loaded record, calls ToPal and then inspects pal or turns it back with
// PalToProduct and the same context. The context holds a pointer to this object's own state, so a
// copied Fixture would still convert against the state of the one it was copied from. Since the
// constructor loads a full library fitting, a test sets just the fields it is about.
struct Fixture {
  PalStateHx850 state;
  ConversionContextHx850 context;
  ProductParamsHx850 record;
  PalParamsHx850 pal;

  explicit Fixture(int sampleRateIndex = 1) {
    state.Reset();
    state.SampleRateIndex = sampleRateIndex;
    context = {kHybrid35, sampleRateIndex ? 16000.0 : 8000.0, &state};
    ProductHx850 product(kVeltaroLibrary1Data);
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed load
    // marks the test as failed but lets it run on.
    EXPECT_EQ(ParamsToRecord(product.fitting.Get(), kVeltaroLibrary1Data, record), S_OK);
    pal.Reset();
  }
  // The record is passed as it stands and can be changed by the conversion: a CR of 0 comes back
  // raised to 0.000001.
  HRESULT ToPal() { return ProductToPal(record, context, pal); }
  // Unpacks the stored page bytes on each call, so it shows what the last ToPal left there. Both
  // bounds are inclusive, and a negative value reads as its unsigned bit pattern: -7 in eight bits
  // gives 249.
  int PageBits(int first, int last) {
    pal::BitImage page;
    page.FromBytes(pal.RawPageImage[kFrontEndPageHx850], kPageBytesHx850);
    return page.Range(first, last).Get();
  }
};

TEST(ProductToPal, Routing) {
  struct Case {
    int mode, hrx, m;
    int a[2], b[2], c[2], d[2];
    // The dB that ProductToPal adds to the wideband gain in this mode and PalToProduct takes off
    // again.
    double offset;
  } cases[] = {
      {3, 0, 0, {3, 0}, {3, 0}, {0, 3}, {0, 3}, 0},   {3, 1, 0, {3, 0}, {3, 0}, {0, 3}, {0, 3}, 0},
      {4, 0, 0, {0, 0}, {0, 0}, {3, 3}, {3, 3}, 0},   {4, 1, 1, {0, 0}, {0, 0}, {2, 3}, {2, 3}, 0},
      {4, 0, 2, {0, 0}, {0, 0}, {1, 3}, {1, 3}, 0},   {0, 0, 0, {0, 3}, {0, 3}, {3, 0}, {3, 0}, 0},
      {12, 0, 0, {0, 3}, {0, 3}, {3, 0}, {3, 0}, 0},  {1, 0, 0, {0, 0}, {0, 0}, {2, 2}, {2, 2}, 0},
      {14, 0, 0, {0, 0}, {0, 0}, {2, 2}, {2, 2}, 0},  {5, 0, 0, {3, 0}, {3, 0}, {0, 3}, {0, 3}, 0},
      {2, 0, 0, {0, 0}, {0, 0}, {3, 3}, {3, 3}, 0},   {7, 1, 0, {0, 3}, {3, 3}, {0, 0}, {3, 0}, 18},
      {9, 1, 0, {0, 0}, {3, 3}, {0, 0}, {3, 3}, 12},  {6, 1, 0, {3, 0}, {3, 3}, {0, 0}, {0, 3}, 18},
      {16, 1, 0, {0, 0}, {3, 3}, {0, 0}, {3, 3}, 18},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.record.FEMode = c.mode;
    f.record.HRX = c.hrx;
    f.record.MicAttenIndex = c.m;
    f.record.WidebandGain = 2.0;
    ASSERT_EQ(f.ToPal(), S_OK) << c.mode;
    // The codes are plain arrays, which decay to pointers, so == on them would compare addresses
    // instead of the two entries.
    const auto same = [](const int* x, const int* y) { return x[0] == y[0] && x[1] == y[1]; };
    EXPECT_TRUE(same(f.pal.RoutingCodeA, c.a)) << "mode " << c.mode << " hrx " << c.hrx;
    EXPECT_TRUE(same(f.pal.RoutingCodeB, c.b)) << "mode " << c.mode << " hrx " << c.hrx;
    EXPECT_TRUE(same(f.pal.RoutingCodeC, c.c)) << "mode " << c.mode << " hrx " << c.hrx;
    EXPECT_TRUE(same(f.pal.RoutingCodeD, c.d)) << "mode " << c.mode << " hrx " << c.hrx;
    // With mode 9 the 2.0 given is stored as 2.0 + 12 = 14.0. The read back below must give 2.0
    // again, so both directions have to use the same offset for a mode.
    EXPECT_EQ(f.pal.WidebandGainDb, 2.0 + c.offset) << c.mode;
    EXPECT_EQ(f.pal.HrxFlag[1], c.hrx);
    ProductParamsHx850 back;
    ASSERT_EQ(PalToProduct(f.pal, f.context, back), S_OK);
    EXPECT_EQ(back.WidebandGain, 2.0) << c.mode;
    // The attenuation index survives the round trip in mode 4, where it selects the first entry of
    // codes C and D: 3, 2 or 1 for index 0, 1 or 2.
    EXPECT_EQ(back.MicAttenIndex, c.mode == 4 ? c.m : 0) << c.mode;
  }
}

// Each block makes its own Fixture, so a refused record or a planted value does not reach the next
// check.
TEST(ProductToPal, Checks) {
  {
    Fixture f;
    f.record.FEMode = 2;
    f.record.Beta = 0.0;
    // A beta of exactly 0 passes in mode 2, while -0.01 is refused.
    EXPECT_EQ(f.ToPal(), S_OK);
    f.record.Beta = -0.01;
    EXPECT_EQ(f.ToPal(), kConversionErrorHx850);
    EXPECT_EQ(com::TakeErrorDescription(), "The value for beta must be greater than 0. [PAL]");
  }
  {
    Fixture f;
    f.record.MicAttenIndex = 3;
    // The value 77 is planted to show that the refusal comes before these codes are written. A
    // check moved behind the routing step would overwrite them and fail here.
    f.pal.RoutingCodeA[0] = f.pal.RoutingCodeC[1] = 77;
    EXPECT_EQ(f.ToPal(), kConversionErrorHx850);
    EXPECT_EQ(com::TakeErrorDescription(), "The mic attenuation can only be 0, -6, or -12 dB. [PAL]");
    EXPECT_EQ(f.pal.RoutingCodeA[0], 77);
    EXPECT_EQ(f.pal.RoutingCodeC[1], 77);
  }
  {
    Fixture f;
    f.record.Channel[5].SolveMode = 5;
    EXPECT_EQ(f.ToPal(), kConversionErrorHx850);
    EXPECT_EQ(com::TakeErrorDescription(), "Not enough I/O parameters were specified. [PAL]");
  }
}

// The slope is 1 / CR - 1, so a CR of 2 gives -0.5. CR 100 is a case of its own: the formula would
// give -0.99, but the stored slope is exactly -1.0. A CR of 0 is raised to 0.000001 first, which
// avoids the division by zero and gives 999999.
TEST(ProductToPal, CompressionSlope) {
  Fixture f;
  f.record.Channel[0].CR = 0.0;
  f.record.Channel[1].CR = 100.0;
  f.record.Channel[2].CR = 2.0;
  ASSERT_EQ(f.ToPal(), S_OK);
  EXPECT_EQ(f.record.Channel[0].CR, 0.000001) << "raised in the product's own record";
  EXPECT_NEAR(f.pal.Channel[0].CompressionSlope, 999999.0, 1e-6);
  EXPECT_EQ(f.pal.Channel[1].CompressionSlope, -1.0);
  EXPECT_EQ(f.pal.Channel[2].CompressionSlope, -0.5);
  // Solve mode 3: the high-level gain follows the curve.
  const ChannelRecordHx850& c = f.pal.Channel[2];
  // For instance, thresholds of 40 and 80 with a low-level gain of 20 would give 40 * -0.5 + 20 =
  // 0 dB.
  EXPECT_DOUBLE_EQ(c.HighLevelGainDb, (c.UpperThresholdDb - c.LowerThresholdDb) * -0.5 + c.LowLevelGainDb);
  ProductParamsHx850 back;
  ASSERT_EQ(PalToProduct(f.pal, f.context, back), S_OK);
  // Inverting the formula at slope -1.0 would divide by zero, so the way back needs the matching
  // special case.
  EXPECT_EQ(back.Channel[1].CR, 100.0);
  EXPECT_DOUBLE_EQ(back.Channel[2].CR, 2.0);
}

TEST(ProductToPal, ChannelLayout) {
  for (int rate : {0, 1}) {
    Fixture one(rate);
    one.record.ChannelCount = 1;
    ASSERT_EQ(one.ToPal(), S_OK);
    // A single channel takes the whole spectrum, whose size depends on the sample rate index, and
    // the other seven sizes must be cleared to 0.
    EXPECT_EQ(one.pal.ChannelSize[0], rate ? 129 : 65);
    for (int i = 1; i < 8; ++i) EXPECT_EQ(one.pal.ChannelSize[i], 0) << i;
  }
  Fixture f;
  ASSERT_EQ(f.ToPal(), S_OK);
  // The first seven sizes add up to 41 and the last channel takes the rest of the 129 points, 88.
  // A changed edge in the library fitting changes these numbers.
  const int sizes[8] = {4, 3, 4, 6, 5, 8, 11, 129 - 41};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(f.pal.ChannelSize[i], sizes[i]) << i;
  ProductParamsHx850 back;
  ASSERT_EQ(PalToProduct(f.pal, f.context, back), S_OK);
  // Eight channels have seven edges between them, which PalToProduct has to recover from the
  // sizes.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(back.ChannelEdge[i], f.record.ChannelEdge[i]) << i;
}

TEST(ProductToPal, FrontEndPage) {
  struct Case {
    double given;
    int stored;
  } cases[] = {{200, 127}, {-200, -128}, {-7.9, -7}};
  // The offset is limited to a signed byte and cut toward zero: 200 becomes 127, -200 becomes -128
  // and -7.9 becomes -7. What is lost stays lost, so the value read back is the stored one, not
  // the one given.
  for (const Case& c : cases) {
    Fixture f;
    // Without this flag the offset is not taken from MicOffset; the second half of the test sees
    // 20 in the same bits.
    f.record.MicOffsetGiven = 1;
    f.record.MicOffset = c.given;
    ASSERT_EQ(f.ToPal(), S_OK);
    EXPECT_EQ(f.PageBits(26, 33), c.stored & 0xFF) << c.given;
    ProductParamsHx850 back;
    ASSERT_EQ(PalToProduct(f.pal, f.context, back), S_OK);
    EXPECT_EQ(back.MicOffset, c.stored);
  }
  Fixture f;
  ASSERT_EQ(f.ToPal(), S_OK);
  EXPECT_EQ(f.PageBits(0, 7), 1);
  EXPECT_EQ(f.PageBits(8, 9), 1);
  EXPECT_EQ(f.PageBits(26, 33), 20) << "no offset given, no reference: 20 dB";
  EXPECT_EQ(f.PageBits(65, 72), f.record.LowFreqEQ);
  EXPECT_EQ(f.PageBits(74, 81), 80);
  EXPECT_EQ(f.PageBits(110, 113), 2) << "EQ3's kind";
}

TEST(ProductToPal, NoiseOnlyInsertionSwitchesBothInputsOff) {
  for (int insertion : {3, 4}) {
    Fixture f;
    f.record.FEMode = 1;
    f.record.NoiseInsertion = insertion;
    ASSERT_EQ(f.ToPal(), S_OK);
    // The flags are added up, so a result of 0 shows that all four are off as long as none is
    // negative.
    EXPECT_EQ(f.pal.RoutingFlagB[0] + f.pal.RoutingFlagB[1] + f.pal.RoutingFlagC[0] + f.pal.RoutingFlagC[1], 0);
  }
  Fixture f;
  f.record.FEMode = 1;
  ASSERT_EQ(f.ToPal(), S_OK);
  // The same mode with the fitting's own insertion has both B flags on, which shows that the zeros
  // above come from the insertion setting.
  EXPECT_EQ(f.pal.RoutingFlagB[0] + f.pal.RoutingFlagB[1], 2);
}

// Beta acts only in the directional mode, so only there does it read back.
TEST(PalToProduct, BetaReadsBackOnlyInModeTwo) {
  for (int mode : {2, 15}) {
    Fixture f;
    f.record.FEMode = mode;
    f.record.Beta = 0.57;
    ASSERT_EQ(f.ToPal(), S_OK);
    ProductParamsHx850 back;
    ASSERT_EQ(PalToProduct(f.pal, f.context, back), S_OK);
    // Mode 15 stands for a mode in which beta is not kept: the 0.57 given there reads back as 0.0.
    EXPECT_DOUBLE_EQ(back.Beta, mode == 2 ? 0.57 : 0.0) << mode;
    EXPECT_EQ(back.Blank, 0);
  }
}

TEST(PalToProduct, RecordFieldsComeBack) {
  Fixture f;
  f.record.Extra[0] = 3;
  f.record.RateValue[1] = 9;
  f.record.EcTransSpeed = 5;
  f.record.NoiseType = 1;
  f.record.NoiseInsertion = 1;
  f.record.NoiseLcOrder = 1;
  f.record.NoiseHcOrder = 0;
  ASSERT_EQ(f.ToPal(), S_OK);
  ProductParamsHx850 back;
  ASSERT_EQ(PalToProduct(f.pal, f.context, back), S_OK);
  // This refers to the record after ToPal, which may have adjusted it, so the fields below are
  // compared with the values as converted, not as loaded.
  const ProductParamsHx850& r = f.record;
  EXPECT_EQ(back.FEMode, r.FEMode);
  EXPECT_EQ(back.LowFreqEQ, r.LowFreqEQ);
  EXPECT_EQ(back.DAICompGain, r.DAICompGain);
  EXPECT_EQ(back.DAICompCF, r.DAICompCF);
  EXPECT_EQ(back.HRX, r.HRX);
  for (int n = 3; n <= 10; ++n) EXPECT_EQ(back.EqDef[n], r.EqDef[n]) << n;
  for (int b = 0; b < 16; ++b) EXPECT_EQ(back.BandGain[b], r.BandGain[b]);
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(back.Channel[c].LTH, r.Channel[c].LTH);
    EXPECT_EQ(back.Channel[c].FA, r.Channel[c].FA);
    EXPECT_EQ(back.Channel[c].SQR, r.Channel[c].SQR);
  }
  EXPECT_EQ(back.Extra[0], 3);
  EXPECT_EQ(back.RateValue[1], 9);
  EXPECT_EQ(back.EcTransSpeed, 5);
  EXPECT_EQ(back.SlowAttack, r.SlowAttack);
  EXPECT_EQ(back.NoiseLcCorner, r.NoiseLcCorner);
  EXPECT_EQ(back.NoiseHcCorner, r.NoiseHcCorner);
  EXPECT_EQ(back.NoiseLcOrder, 1);
  EXPECT_EQ(back.NoiseHcOrder, 0);
  EXPECT_EQ(back.NoiseReduction, r.NoiseReduction);
}

// Q2.14 truncated toward zero; a failed design gives 0 for a coefficient that
// is not a number and the int limit for a runaway one.
TEST(SectionToFixed, TruncatesAndKeepsFailedDesignsInRange) {
  // -0.50003 * 16384 is about -8192.49, so truncation gives -8192 where rounding down would give
  // -8193. Converting NaN or 1e300 straight to int is undefined in C++, so both have to be caught
  // before the cast.
  const FilterSectionHx850 s{.Enabled = 1, .N0 = 1.0, .N1 = -0.50003, .N2 = std::nan(""), .D1 = 1e300, .D2 = 0.25};
  RawSectionHx850 fixed{};
  SectionToFixed(s, fixed);
  EXPECT_EQ(fixed.Kind, 1);
  const int expected[5] = {16384, -8192, 0, INT32_MAX, 4096};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(fixed.Coef[k], expected[k]) << k;
}

TEST(CompletePal, RedesignsOnlyTheFrontEndAndFirstEqualisers) {
  Fixture f;
  ASSERT_EQ(f.ToPal(), S_OK);
  PalParamsHx850 decoded = f.pal;
  // Overwrites the sections with a recognisable design, so that a section CompletePal designs
  // again returns to ToPal's values and one it leaves alone still shows 0.25.
  for (FilterSectionHx850& s : decoded.Section) s = {1, 0.25, 0.25, 0.25, 0.25, 0.25};
  ASSERT_EQ(CompletePal(decoded, f.context), S_OK);
  for (int i = 3; i <= 5; ++i) {
    EXPECT_EQ(decoded.Section[i].Enabled, f.pal.Section[i].Enabled) << i;
    EXPECT_DOUBLE_EQ(decoded.Section[i].N0, f.pal.Section[i].N0) << i;
    EXPECT_DOUBLE_EQ(decoded.Section[i].D2, f.pal.Section[i].D2) << i;
  }
  // These sections must keep the decoded coefficients; designing them again would replace what was
  // read from the device.
  for (int i = 6; i <= 10; ++i) EXPECT_EQ(decoded.Section[i].N0, 0.25) << i;
  EXPECT_EQ(decoded.DirectionalDelay, f.pal.DirectionalDelay);
}

}  // namespace
}  // namespace hx850

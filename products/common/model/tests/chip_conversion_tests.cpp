// The product record to the chip records: filter design, fixed-point
// sections, the front-end block and the device-wide values.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <tuple>

#include "chip_conversion.h"
#include "com/errorinfo.h"
#include "model_test_support.h"
#include "product_model.h"

namespace model {
namespace {

using namespace model::testing;

// The design reproduces every coefficient the product's filters list.
TEST(FilterDesign, PrototypeReproducesListedConstants) {
  // Sized for the largest result asked for here: orders 1 and 2 come back as one section, orders 3
  // and 4 as two. The return value is that section count, so entries beyond it are not part of the
  // current result and p can be reused from one call to the next.
  PrototypeSection p[2];
  ASSERT_EQ(ButterworthPrototype(1, p), 1);
  EXPECT_NEAR(p[0].b[0], 0.165910681040351, 1e-9);
  // The listed constants carry the opposite sign to the stored coefficient, because a section's
  // denominator is 1 + a[0]z^-1 + a[1]z^-2. For order 1 the gain at DC is 2 * 0.16591 / (1 -
  // 0.66818) = 1.
  EXPECT_NEAR(-p[0].a[0], 0.66817863791929899, 1e-9);
  ASSERT_EQ(ButterworthPrototype(2, p), 1);
  EXPECT_NEAR(p[0].b[0], 0.0299545822080924, 1e-9);
  EXPECT_NEAR(p[0].b[1], 0.0599091644161849, 1e-9);
  EXPECT_NEAR(-p[0].a[0], 1.45424358625159, 1e-9);
  EXPECT_NEAR(p[0].a[1], 0.574061915083955, 1e-9);
  ASSERT_EQ(ButterworthPrototype(3, p), 2);
  // An odd order puts the first-order factor in p[0], with the same pole as the order 1 design,
  // and the second-order factor in p[1]. Swapping the two would break the products below as well
  // as these lines.
  EXPECT_NEAR(-p[0].a[0], 0.6681786379193, 1e-9);
  EXPECT_NEAR(-p[1].a[0], 1.55098998039237, 1e-9);
  EXPECT_NEAR(p[1].a[1], 0.6787794575083500037, 1e-9);
  // The listed third-order numerators split the gain between the factors.
  EXPECT_NEAR((2 * 0.0636223192296776 / (1 + p[0].a[0])) * (4 * 0.083310540368565 / (1 + p[1].a[0] + p[1].a[1])), 1.0,
              1e-5);
  ASSERT_EQ(ButterworthPrototype(4, p), 2);
  EXPECT_NEAR(-p[0].a[0], 1.36511723723929, 1e-9);
  EXPECT_NEAR(-p[1].a[0], 1.611727096457449937, 1e-9);
}

// At lambda 0 the corner is the prototype's own: a transformed section must
// equal the listed formulas at any corner.
TEST(FilterDesign, SectionsFollowTheListedFormulas) {
  const double fs = 16000.0;
  // The codes climb on a roughly logarithmic scale: about twelve steps double the frequency, as
  // from 25 to 37.
  for (int code : {25, 37, 50}) {  // 500 Hz, 1 kHz, 2 kHz
    const double fc = FrequencyOfCode(code);
    const double theta = 3.14159265358979 * fc / (fs / 2);
    // Both factors come from the bilinear-style substitution that moves a digital low-pass
    // prototype to a new corner. llp keeps it a low-pass and is 0 when theta equals
    // kPrototypeCorner; lhp also mirrors the spectrum, which turns it into a high-pass.
    const double lhp = -std::cos((theta + kPrototypeCorner) / 2) / std::cos((kPrototypeCorner - theta) / 2);
    const double llp = std::sin((kPrototypeCorner - theta) / 2) / std::sin((theta + kPrototypeCorner) / 2);
    pal::FilterSection s;
    // The first three fields of the spec are the filter type, its order and the corner code. Type
    // 1 is the low cut, so it is checked against lhp; type 3 further down is the high cut and uses
    // llp.
    ASSERT_EQ(DesignFilterSection({1, 1, code, 0, 0, 0}, fs, 8000, s), S_OK);
    const double u = 1 + 0.66817863791929899 * lhp;
    EXPECT_NEAR(s.Num0, 0.165910681040351 * (1 - lhp) / u, 1e-12);
    // Equal and opposite numerator terms put a zero at z = 1, so the first-order low cut stops DC
    // completely.
    EXPECT_NEAR(s.Num1, -s.Num0, 1e-12);
    EXPECT_NEAR(s.Den1, (lhp + 0.66817863791929899) / u, 1e-12);
    ASSERT_EQ(DesignFilterSection({1, 2, code, 0, 0, 0}, fs, 8000, s), S_OK);
    const double h = 1 + 1.45424358625159 * lhp + 0.574061915083955 * lhp * lhp;
    // Den1 is positive in this formula because the mirrored substitution flips the sign of the odd
    // prototype term. The tolerance is wider than for order 1 because the formula combines several
    // rounded constants.
    EXPECT_NEAR(s.Den1, (2 * 1.574061915083955 * lhp + 1.45424358625159 * (lhp * lhp + 1)) / h, 1e-9);
    ASSERT_EQ(DesignFilterSection({3, 2, code, 0, 0, 0}, fs, 8000, s), S_OK);
    const double H = 1 + 1.45424358625159 * llp + llp * 0.574061915083955 * llp;
    EXPECT_NEAR(s.Num1, ((llp * llp + 1) * 0.0599091644161849 - 4 * 0.0299545822080924 * llp) / H, 1e-9);
    EXPECT_NEAR(s.Den2, (llp * llp + 0.574061915083955 + 1.45424358625159 * llp) / H, 1e-9);
    EXPECT_EQ(s.Enabled, 1);
  }
}

TEST(FilterDesign, ErrorsAndIdentities) {
  pal::FilterSection s;
  struct Case {
    FilterSpec filt;
    HRESULT hr;
    const char* text;
  } cases[] = {
      {{7, 0, 0, 0, 0, 0}, kConversionError, "Unsupported filter type. [PAL]"},
      {{11, 0, 0, 0, 0, 0}, kConversionError, "Unsupported filter type. [PAL]"},
      {{3, 3, 30, 0, 0, 0}, kConversionError, "Unsupported filter order. [PAL]"},
      {{1, 5, 30, 0, 0, 0}, kConversionError, "Unsupported filter order. [PAL]"},
  };
  // Each case must fail with its own text. The order cases use types 3 and 1, which are accepted
  // elsewhere with other orders, so it is the order alone that is refused.
  for (const Case& c : cases) {
    EXPECT_EQ(DesignFilterSection(c.filt, 16000, 8000, s), c.hr);
    EXPECT_EQ(com::TakeErrorDescription(), c.text);
  }
  // At or above the band limit, a unity peak and a low cut at 10 Hz stay identity.
  for (FilterSpec filt :
       {FilterSpec{3, 1, 80, 0, 0, 0}, FilterSpec{2, 0, 40, 60, 3, 0}, FilterSpec{1, 2, 0, 0, 0, 0}}) {
    // S_OK with an identity section is a valid result: a filter that would have no effect is not
    // an error, so callers can't use the return code to tell whether anything was designed.
    ASSERT_EQ(DesignFilterSection(filt, 16000, 8000, s), S_OK);
    EXPECT_EQ(s, IdentitySection());
  }
  // Fourth-order low cut: the factors with the gain stage keep the cascade's passband gain.
  pal::FilterSection a, b, g;
  // Order 4 is spread over three specs with the same corner: type 1 and type 9 give the two
  // second-order factors and type 10 the remaining gain. Using only the first two would leave the
  // cascade with the wrong level.
  ASSERT_EQ(DesignFilterSection({1, 4, 25, 0, 0, 0}, 16000, 8000, a), S_OK);
  ASSERT_EQ(DesignFilterSection({9, 4, 25, 0, 0, 0}, 16000, 8000, b), S_OK);
  ASSERT_EQ(DesignFilterSection({10, 4, 25, 0, 0, 0}, 16000, 8000, g), S_OK);
  // At z = -1 the odd powers change sign, so each factor is (Num0 - Num1 + Num2) / (1 - Den1 +
  // Den2). That is the top of the band, well inside the passband of a 500 Hz low cut. The gain
  // stage contributes just Num0.
  const double atNyquist =
      (a.Num0 - a.Num1 + a.Num2) / (1 - a.Den1 + a.Den2) * (b.Num0 - b.Num1 + b.Num2) / (1 - b.Den1 + b.Den2) * g.Num0;
  // The absolute value is taken because the check is on the level, not on the polarity of the
  // cascade.
  EXPECT_NEAR(std::abs(atNyquist), 1.0, 1e-4);
}

TEST(FilterDesign, NoiseBandLimits) {
  // The array order matters: slots 0 and 1 belong to the low corner, slots 2 and 3 to the high
  // corner. Each pair shares a corner so that it can form a fourth-order filter when that is
  // requested.
  auto specs = [](int low, int high) {
    std::array<FilterSpec, 4> s{};
    s[0] = s[1] = FilterSpec{2, 0, low, 0, 0, 0};
    s[2] = s[3] = FilterSpec{2, 0, high, 0, 0, 0};
    return s;
  };
  pal::FilterSection out[4];
  // Low code 50 (2 kHz) lies above high code 30, so the pass band would be empty and the design is
  // refused instead of swapping the corners.
  EXPECT_EQ(DesignBandLimits(specs(50, 30).data(), 1, 1, 0, 0, 16000, 8000, out), kConversionError);
  EXPECT_EQ(com::TakeErrorDescription(),
            "The low frequency corner cannot be higher than the high frequency corner. [PAL]");
  // Second order: one section per corner; fourth order: two.
  ASSERT_EQ(DesignBandLimits(specs(13, 61).data(), 1, 1, 0, 1, 16000, 8000, out), S_OK);
  EXPECT_EQ(out[0].Enabled, 1);
  EXPECT_EQ(out[1], IdentitySection());
  EXPECT_EQ(out[2].Enabled, 1);
  EXPECT_EQ(out[3].Enabled, 1);
  // A low cut passes the top and stops DC; a high cut the other way round.
  EXPECT_NEAR((out[0].Num0 - out[0].Num1 + out[0].Num2) / (1 - out[0].Den1 + out[0].Den2), 1.0, 1e-9);
  // At DC, z = 1, the numerator is the plain sum of its terms; a sum of 0 means that nothing
  // passes, whatever the denominator is.
  EXPECT_NEAR(out[0].Num0 + out[0].Num1 + out[0].Num2, 0.0, 1e-12);
  EXPECT_NEAR((out[2].Num0 + out[2].Num1 + out[2].Num2) / (1 + out[2].Den1 + out[2].Den2), 1.0, 1e-9);
  // Off corners and flat noise leave all four alone.
  for (auto [low, high, type] : {std::tuple{0, 61, 1}, std::tuple{13, 61, 0}}) {
    // A low corner code of 0 also switches off the high corner, although 61 is a usable code, and
    // noise type 0 does the same with two usable corners. Both orders are set to fourth here, so
    // all four slots would otherwise be filled.
    ASSERT_EQ(DesignBandLimits(specs(low, high).data(), 1, type, 1, 1, 16000, 8000, out), S_OK);
    for (const auto& s : out) EXPECT_EQ(s, IdentitySection());
  }
}

TEST(FixedPoint, SectionsAndTableEntries) {
  // One unit is 1/16384, so 1.0 becomes 16384 and -0.5 becomes -8192. Den1 is 2 minus one unit,
  // negated, which gives -32767, next to the end of the signed 16-bit range.
  pal::FilterSection s{.Enabled = 7, .Num0 = 1.0, .Num1 = -0.5, .Num2 = 0.25, .Den1 = -1.99993896484375, .Den2 = 0.1};
  FilterSpec f;
  BiquadToFixed(s, f);
  // The FilterSpec serves here as a container of six integers in the order Enabled, Num0, Num1,
  // Num2, Den1, Den2. The last one shows the rounding: 0.1 * 16384 = 1638.4 is stored as 1638.
  EXPECT_EQ(f, (FilterSpec{7, 16384, -8192, 4096, -32767, 1638}));
  pal::FilterSection back;
  BiquadFromFixed(f, back);
  // Only values that are exact multiples of 1/16384 can be compared with equality after the round
  // trip. Den2 would come back as 1638 / 16384, about 0.09998.
  EXPECT_EQ(back.Num1, -0.5);
  EXPECT_EQ(back.Den1, -1.99993896484375);

  pal::BitImage image;
  // Type 7 is stored differently from the peak: its second field holds a full 16-bit value, which
  // has to survive the round trip unclipped.
  const FilterSpec peak{2, 1, 45, 100, 17, 0}, raw{7, 0xBEEF, 0, 0, 0, 0};
  EncodeTableEntry(image, 3, &peak);
  EncodeTableEntry(image, 4, &raw);
  FilterSpec e3, e4, e5;
  DecodeTableEntry(image, 3, e3);
  DecodeTableEntry(image, 4, e4);
  DecodeTableEntry(image, 5, e5);
  EXPECT_EQ(e3, peak);
  EXPECT_EQ(e4, raw);
  EXPECT_EQ(e5, (FilterSpec{0, 0, 85, 60, 16, 0})) << "an empty entry reads as the neutral fields";
  EXPECT_EQ(image.Range(82, 85).Get(), 2) << "entry 3 starts two bits before 84";
  // A null spec clears the entry. The range checked, bits 82 to 109, is the 28 bits of entry 3, so
  // a change in entry width has to be carried over to these numbers.
  EncodeTableEntry(image, 3, nullptr);
  EXPECT_EQ(image.Range(82, 109).Get(), 0);
}

// Gives each test a fresh model initialised for product 1 on a real core. core_ is declared before
// model_ so that it is destroyed after it.
class ChipConversion : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(model_.Init(core_.Get(), 1), S_OK); }
  // Returns the model's own state, not a copy: a test that writes through the reference changes
  // what later conversions on model_ use.
  pal::PalState& State() {
    pal::PalState* s = nullptr;
    model_.Pal()->GetPalState(&s);
    return *s;
  }
  com::ComPtr<ICore> core_ = MakeCore();
  CProductModel model_;
};

TEST_F(ChipConversion, FrontEndBlockAndDelay) {
  ProductParams r;
  r.FrontEndModeCode = 2;
  r.Beta = 0.355;
  r.FrontEndFlag = 1;
  // This state value acts as the port spacing in millimetres for the delay below, so the delay
  // depends on the state as well as on the record.
  State().CtlX65 = 10.0;
  pal::PalParams chip;
  chip.Reset();
  ASSERT_EQ(model_.ParamsToPalParams(r, chip), S_OK) << com::TakeErrorDescription();
  pal::BitImage page;
  page.FromBytes(chip.RawPage[14].data(), 32);
  // Beta 0.355 fits a code in hundredths: 35.5 goes to 36, so truncation would show up as 35.
  EXPECT_EQ(page.Range(74, 81).Get(), 36);
  EXPECT_EQ(page.Range(18, 25).Get(), 2);
  EXPECT_EQ(page.Range(0, 7).Get(), 1);

  r.Beta = 0.5;
  ASSERT_EQ(model_.ParamsToPalParams(r, chip), S_OK);
  // 10 mm is 0.01 m; divided by 343 m/s it takes 29.15 microseconds, and half of that is 14.58.
  // The next line repeats the result as a plain number, so that a slip in the formula itself is
  // noticed.
  EXPECT_NEAR(chip.DirectionalDelay, 10 * 0.001 / 343 * 0.5 * 1e6, 1e-9);
  EXPECT_NEAR(chip.DirectionalDelay, 14.58, 0.01);

  // Q: the override level, limited to a signed byte.
  for (auto [level, code] : {std::pair{200.0, 127}, std::pair{-200.0, -128}}) {
    r.Reserved6[1] = 1;
    r.FrontEndLevel = level;
    ASSERT_EQ(model_.ParamsToPalParams(r, chip), S_OK);
    page.FromBytes(chip.RawPage[14].data(), 32);
    // The field holds eight raw bits; the cast turns 0x80 back into -128 before the comparison.
    EXPECT_EQ(static_cast<int8_t>(page.Range(26, 33).Get()), code);
  }
}

TEST_F(ChipConversion, InvalidRecordsFail) {
  pal::PalParams chip;
  ProductParams r;
  r.MicAttenuation = -3.0;
  EXPECT_EQ(model_.ParamsToPalParams(r, chip), MakeHResult(0x800405E8));
  EXPECT_EQ(com::TakeErrorDescription(), "The mic attenuation can only be 0, -6, or -12 dB. [PAL]");
  // Starting from a default record leaves one invalid value per case. Otherwise the attenuation
  // error from above could be reported in place of the one being tested.
  r = ProductParams{};
  r.Beta = -0.1;
  EXPECT_EQ(model_.ParamsToPalParams(r, chip), kConversionError);
  EXPECT_EQ(com::TakeErrorDescription(), "The value for beta must be greater than 0. [PAL]");
  r = ProductParams{};
  r.Channels[0].CompressorMode = 5;
  EXPECT_EQ(model_.ParamsToPalParams(r, chip), kConversionError);
  EXPECT_EQ(com::TakeErrorDescription(), "Not enough I/O parameters were specified. [PAL]");
}

// In mode 3 the record gives no high-level gain; the conversion works it out from the low-level
// gain, the two thresholds and the ratio.
TEST_F(ChipConversion, ModeThreeCompletesTheHighLevelGain) {
  ProductParams r;
  r.ChannelCount = 2;
  for (int c = 0; c < 2; ++c) {
    r.Channels[c].CompressorMode = 3;
    r.Channels[c].LowerThreshold = 50;
    r.Channels[c].UpperThreshold = 110;
    r.Channels[c].LowLevelGain = 20;
  }
  r.Channels[0].CompressionRatio = 2.0;
  r.Channels[1].CompressionRatio = 1.0;
  pal::PalParams chip;
  chip.Reset();
  ASSERT_EQ(model_.ParamsToPalParams(r, chip), S_OK);
  // The slope is 1/ratio - 1, so ratio 2 gives -0.5. Over the 60 dB between thresholds 50 and 110
  // the gain falls by 30, from 20 to -10.
  EXPECT_DOUBLE_EQ(chip.Channel[0].HighGainDb, 20 + (0.5 - 1) * 60);
  EXPECT_DOUBLE_EQ(chip.Channel[0].SlopeWord, -0.5);
  EXPECT_DOUBLE_EQ(chip.Channel[1].HighGainDb, 20) << "ratio 1 gives a flat curve";
}

TEST_F(ChipConversion, DirectionalPoleOfShortPortSpacings) {
  // 16 kHz, a small Beta and ordinary spacings: the design stays finite.
  State().WideBandwidth = 0;
  for (double spacing : {4.0, 6.0, 10.0, 12.0}) {
    FrontEndArgs a{.Mode = 2,
                   .Kind = 1,
                   .Fs = 16000,
                   .BandLimit = 8000,
                   .FrontEndFlag = 1,
                   .LowFreqEqCode = 9,
                   .PortSpacingMm = spacing,
                   .Beta = 0.1};
    pal::FilterSection s[3];
    ASSERT_EQ(DesignFrontEndFilters(a, s), S_OK);
    EXPECT_TRUE(std::isfinite(s[2].Num0) && std::isfinite(s[2].Num1)) << spacing;
    EXPECT_EQ(s[2].Enabled, 1);
  }
  // Below the limit the pole is untouched: two spacings whose poles lie below
  // 10225 Hz design different sections.
  pal::FilterSection s20[3], s30[3];
  // If the limit applied to both spacings, the two designs would share a pole and the inequality
  // at the end would fail.
  FrontEndArgs a{.Mode = 15,
                 .Kind = 1,
                 .Fs = 32000,
                 .BandLimit = 16000,
                 .FrontEndFlag = 1,
                 .LowFreqEqCode = 9,
                 .PortSpacingMm = 20.0};
  ASSERT_EQ(DesignFrontEndFilters(a, s20), S_OK);
  a.PortSpacingMm = 30.0;
  ASSERT_EQ(DesignFrontEndFilters(a, s30), S_OK);
  EXPECT_NE(s20[2].Num0, s30[2].Num0);
}

// A read memory gets back the sections the conversion designed.
TEST_F(ChipConversion, CompletingADecodedRecordRedesignsItsSections) {
  ProductLists lists;
  ProductParams r;
  ASSERT_EQ(ParamsToRecord(lists.internal.Get(), r), S_OK);
  pal::PalParams chip;
  chip.Reset();
  ASSERT_EQ(model_.ParamsToPalParams(r, chip), S_OK) << com::TakeErrorDescription();
  pal::PalParams read = chip;
  // Wiping the sections ensures that matching values at the end come from CompletePalParams and
  // not from the copy.
  for (auto& s : read.Section) s = IdentitySection();
  ASSERT_EQ(model_.CompletePalParams(read), S_OK) << com::TakeErrorDescription();
  // Sections 1 to 10 are compared; section 0 is outside this check.
  for (int k = 1; k < 11; ++k) EXPECT_EQ(read.Section[k], chip.Section[k]) << k;
  // The delay was not wiped, so this checks that completing the record ends with the same value.
  EXPECT_EQ(read.DirectionalDelay, chip.DirectionalDelay);
}

TEST_F(ChipConversion, VolumeDefaultIsHeldInsideItsRange) {
  ProductParams r;
  r.DigVCRange = 20;
  r.DigVCDefault = 30;
  // The record is changed as well as the state: the default of 30 is lowered to the range of 20 in
  // r itself, so a caller sees the corrected value straight away.
  ASSERT_EQ(model_.ParamsToPalState(r), S_OK);
  EXPECT_EQ(r.DigVCDefault, 20);
  ProductParams back;
  ASSERT_EQ(model_.PalStateToParams(back), S_OK);
  EXPECT_EQ(back.DigVCDefault, 20);
  EXPECT_EQ(back.DigVCRange, 20);
}

}  // namespace
}  // namespace model

// The HX420 adaptor: the record's conversion into the chip layer's record and
// back, the configuration image and the filter design.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "com/errorinfo.h"
#include "hx420_model_support.h"
#include "pal_messages.h"
#include "paramaccess/paramaccess.h"
#include "product_model_hx420.h"

namespace hx420 {
namespace {

using namespace hx420::testing;

// Gives each test its own product, adaptor and record. The record starts from the fresh
// parameters, not from the struct's defaults, so it already has HRX on, a wideband gain of -12 and
// a low cut at 250 Hz.
class ProductModelHx420Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(model_.Init(product_.core.Get()), S_OK);
    ASSERT_EQ(ParamsToRecord(product_.fitting.Get(), record_), S_OK);
  }
  // Uses EXPECT because a function that returns a value cannot contain a gtest ASSERT; the error
  // text is printed with a failure to show which rule refused the record.
  PalParamsHx420 ToPal() {
    PalParamsHx420 pal;
    EXPECT_EQ(model_.ProductToPal(record_, pal), S_OK) << com::TakeErrorDescription();
    return pal;
  }
  // Takes a copy because PalToProduct wants a record it may change, while the tests often hold
  // theirs as const. The result starts from struct defaults, so values that differ from them must
  // have come out of the layer record.
  ProductParamsHx420 Back(PalParamsHx420 pal) {
    ProductParamsHx420 back;
    EXPECT_EQ(model_.PalToProduct(pal, back), S_OK);
    return back;
  }

  // Declared before the adaptor and so destroyed after it: the core handed to Init outlives the
  // layer built on it.
  ProductHx420 product_;
  CProductModelHx420 model_;
  ProductParamsHx420 record_;
};

// With microphone and telecoil together the two inputs get different modes and shifts, yet one
// attenuation code must be recovered from them.
TEST_F(ProductModelHx420Test, FrontEndRouting) {
  record_.frontEndMode = 4;
  record_.micAttenuationCode = 1;
  PalParamsHx420 pal = ToPal();
  EXPECT_EQ(pal.hrxModeD[0], 2);
  EXPECT_EQ(pal.attenuatorShift[0], 2);
  EXPECT_EQ(pal.hrxModeD[1], 3);
  EXPECT_EQ(pal.attenuatorShift[1], 3);
  EXPECT_EQ(pal.inputMode, 2);
  EXPECT_EQ(pal.filters[kMicComp1].enabled, 1);
  EXPECT_EQ(Back(pal).micAttenuationCode, 1);

  // Code 3 is the first one past the three permitted attenuations. The refusal carries 0x800405E8,
  // distinct from the 0x800405E9 of the parameter conversion.
  record_.frontEndMode = 0;
  record_.micAttenuationCode = 3;
  PalParamsHx420 refused;
  EXPECT_EQ(model_.ProductToPal(record_, refused), MakeHResult(0x800405E8));
  EXPECT_EQ(com::TakeErrorDescription(), "The mic attenuation can only be 0, -6, or -12 dB. [PAL]");
}

// With HRX on the layer's gain is 18 above the product's, -12 becoming 6, and the way back must
// take the 18 off again. With HRX off the gain passes unchanged.
TEST_F(ProductModelHx420Test, HrxGainRoundTrip) {
  record_.frontEndMode = 0;
  record_.hrxOn = 1;
  record_.widebandGain = -12;
  PalParamsHx420 pal = ToPal();
  EXPECT_EQ(pal.widebandGain, 6.0);
  EXPECT_EQ(pal.hrxModeA[0], 3);
  const ProductParamsHx420 back = Back(pal);
  EXPECT_EQ(back.widebandGain, -12.0);
  EXPECT_EQ(back.hrxOn, 1);
  // A new record starts with this flag at 1, so 0 shows that the conversion back cleared it.
  EXPECT_EQ(back.recordNotValid, 0);
  record_.hrxOn = 0;
  EXPECT_EQ(ToPal().widebandGain, -12.0);
}

// A filter that would do nothing is left disabled with b0 at 1. A depth code c means -30 + c / 2
// dB, so 60 is 0 dB and stays off, while 48 is -6 dB and needs a section.
TEST_F(ProductModelHx420Test, SectionsLeftOff) {
  struct Case {
    const char* what;
    int slot;
    FilterSpecHx420 filter;
    int enabled;
  } cases[] = {
      {"low cut 10 Hz", 0, {1, 1, 0, 0, 0}, 0},      {"low cut 250 Hz", 0, {1, 1, 13, 0, 0}, 1},
      {"low cut order 2", 0, {1, 2, 13, 0, 0}, 1},   {"high cut 8000 Hz", 2, {3, 1, 73, 0, 0}, 0},
      {"high cut 7500 Hz", 2, {3, 2, 72, 0, 0}, 1},  {"equaliser 0 dB", 3, {2, 0, 37, 60, 16}, 0},
      {"equaliser -6 dB", 3, {2, 0, 37, 48, 16}, 1}, {"type 5 passes through", 4, {5, 1, 37, 48, 16}, 0},
  };
  for (const Case& c : cases) {
    record_.filterSpecs[c.slot] = c.filter;
    const PalFilterSectionHx420 s = ToPal().filters[c.slot];
    EXPECT_EQ(s.enabled, c.enabled) << c.what;
    if (!c.enabled) {
      EXPECT_EQ(s.b0, 1.0) << c.what;
    }
    // Restores the whole record, so that a filter set by one case cannot affect the next.
    record_ = ProductParamsHx420{};
    ASSERT_EQ(ParamsToRecord(product_.fitting.Get(), record_), S_OK);
  }
  record_.filterSpecs[0].order = 3;
  PalParamsHx420 pal;
  EXPECT_EQ(model_.ProductToPal(record_, pal), pal::kPalDeviceError);
  EXPECT_EQ(com::TakeErrorDescription(), "Unsupported filter order. [PAL]");
}

TEST_F(ProductModelHx420Test, FiltersHaveTheirShape) {
  // Gain of a section at f: |b0 + b1 z^-1 + b2 z^-2| / |1 + den1 z^-1 + den2 z^-2|.
  auto gain = [](const PalFilterSectionHx420& s, double f) {
    // This z already stands for z^-1, a point on the unit circle at a sampling rate of 32000 Hz;
    // at 8000 Hz it is -j.
    const std::complex<double> z = std::polar(1.0, -2 * std::numbers::pi * f / 32000.0);
    return 20 * std::log10(std::abs((s.b0 + s.b1 * z + s.b2 * z * z) / (1.0 + s.den1 * z + s.den2 * z * z)));
  };
  record_.filterSpecs[3] = {2, 0, 37, 48, 16};  // 1000 Hz, -6 dB
  record_.filterSpecs[2] = {3, 2, 61, 0, 0};    // low-pass 4000 Hz
  const PalParamsHx420 pal = ToPal();
  EXPECT_NEAR(gain(pal.filters[3], 1000), -6.0, 0.05);
  EXPECT_NEAR(gain(pal.filters[3], 100), 0.0, 0.2);
  EXPECT_NEAR(gain(pal.filters[2], 100), 0.0, 0.1);
  EXPECT_LT(gain(pal.filters[2], 8000), -6.0);
  EXPECT_NEAR(gain(pal.filters[0], 4000), 0.0, 0.1);  // the fresh low cut at 250 Hz
  EXPECT_LT(gain(pal.filters[0], 100), -3.0);
}

// The slope is 1 / ratio - 1, so ratio 4 gives 0.25 - 1 = -0.75. Ratio 100 is the exception: it
// stands for full limiting and gives exactly -1 instead of -0.99, and -1 must read back as 100,
// since inverting the formula there would divide by zero.
TEST_F(ProductModelHx420Test, ChannelSlopes) {
  for (auto [ratio, slope] : {std::pair{1.0, 0.0}, std::pair{4.0, -0.75}, std::pair{100.0, -1.0}}) {
    record_.channels[1].compressionRatio = ratio;
    const PalParamsHx420 pal = ToPal();
    EXPECT_DOUBLE_EQ(pal.channels[1].compressionSlope, slope) << ratio;
    // At ratio 1 the channel is linear, so the derived low-level gain has to equal the high-level
    // one.
    if (ratio == 1.0) {
      EXPECT_EQ(pal.channels[1].lowLevelGain, pal.channels[1].highLevelGain);
    }
    EXPECT_DOUBLE_EQ(Back(pal).channels[1].compressionRatio, ratio);
  }
  record_.channels[0].deriveMode = 5;
  PalParamsHx420 pal;
  EXPECT_EQ(model_.ProductToPal(record_, pal), pal::kPalDeviceError);
  EXPECT_EQ(com::TakeErrorDescription(), "Not enough I/O parameters were specified. [PAL]");
}

TEST_F(ProductModelHx420Test, TelecoilCompensationIsLimited) {
  record_.frontEndMode = 3;
  record_.teleGainOverrideOn = 1;
  record_.teleGain = 40;  // g x 0.0468 would be about 13
  PalParamsHx420 pal = ToPal();
  EXPECT_EQ(pal.filters[kMicComp2].b0, 1.99);
  EXPECT_EQ(pal.filters[kMicComp2].b1, 1.99);
  // The coefficients were cut to 1.99, so 40 cannot be worked out from them; the gain has to
  // travel in the layer record separately.
  const ProductParamsHx420 back = Back(pal);
  EXPECT_EQ(back.teleGain, 40.0);
  EXPECT_EQ(back.frontEndMode, 3);
  record_.teleGain = -20;
  EXPECT_EQ(Back(ToPal()).teleGain, -20.0) << "signed 8 bits";
}

TEST_F(ProductModelHx420Test, ConfigurationImage) {
  PalParamsHx420 blank;
  const ProductParamsHx420 zero = Back(blank);
  for (const FilterSpecHx420& s : zero.filterSpecs) EXPECT_EQ(s, (FilterSpecHx420{0, 0, 73, 60, 16}));
  // 0xBEEF has its top bit set, so it would come back negative if the 16-bit word were read as
  // signed.
  record_.rawSections[7].word = 0xBEEF;
  record_.auxiliaryWord = 77;
  const ProductParamsHx420 back = Back(ToPal());
  // Empty slots are skipped because they do not return as written: all zeros go in and {0, 0, 73,
  // 60, 16} comes out.
  for (int k = 0; k < 10; ++k)
    if (record_.filterSpecs[k].type != 0) {
      EXPECT_EQ(back.filterSpecs[k], record_.filterSpecs[k]) << k;
    }
  EXPECT_EQ(back.rawSections[7].word, 0xBEEF);
  EXPECT_EQ(back.auxiliaryWord, 77);
  // Everything the parameters carry survives the two layer records.
  ProductHx420 other;
  ASSERT_EQ(RecordToParams(other.fitting.Get(), back), S_OK);
  for (int i = 0; i < kFittingRowCountHx420; ++i)
    EXPECT_EQ(qel::GetParamValue(other.fitting.Get(), kFittingRowsHx420[i].Name),
              qel::GetParamValue(product_.fitting.Get(), kFittingRowsHx420[i].Name))
        << com::ToUtf8(std::u16string_view(kFittingRowsHx420[i].Name));
}

TEST_F(ProductModelHx420Test, NoiseReductionTable) {
  // Each code adds a quarter of 12.041 to the table: code 2 gives 6.0205. Code 0 also switches the
  // function off.
  for (int code : {0, 1, 2, 3}) {
    record_.noiseReductionCode = code;
    const PalParamsHx420 pal = ToPal();
    EXPECT_EQ(pal.noiseReductionOn, code ? 1 : 0);
    EXPECT_DOUBLE_EQ(pal.noiseReductionTable[0], 12.041 * 0.25 * code);
    EXPECT_EQ(Back(pal).noiseReductionCode, code);
  }
  // A layer record may hold the full 12.041, which reads back as code 4, one more than the
  // parameter list offers.
  PalParamsHx420 full;
  full.noiseReductionOn = 1;
  full.noiseReductionTable[0] = 12.041;
  EXPECT_EQ(Back(full).noiseReductionCode, 4);
}

TEST_F(ProductModelHx420Test, Memories) {
  // Starts at 7 so that the 0 read below is known to have been written by the getter.
  INT compatibility = 7;
  EXPECT_EQ(model_.PutMemoryMapCompatibility(3), S_OK);
  EXPECT_EQ(model_.GetMemoryMapCompatibility(&compatibility), S_OK);
  EXPECT_EQ(compatibility, 0);
  EXPECT_EQ(model_.Layer()->AddedPageCount(), 1);
  for (MemoryConstants type : {fResistor, fControl}) {
    com::ComPtr<IMemory> memory;
    EXPECT_EQ(model_.GetControllerMemoryEx(fROM, type, nullptr, record_, memory.Out()), S_OK)
        << type << " " << com::TakeErrorDescription();
    EXPECT_TRUE(memory) << type;
  }
  // The same bad record serves twice: a fitting memory must refuse it and hand out nothing, while
  // type 2 must not notice it.
  ProductParamsHx420 bad = record_;
  bad.micAttenuationCode = 9;
  com::ComPtr<IMemory> none;
  EXPECT_EQ(model_.GetControllerMemoryEx(fROM, fResistor, nullptr, bad, none.Out()), MakeHResult(0x800405E8));
  EXPECT_FALSE(none);
  // Type 2 converts nothing: the layer answers alike whatever the record holds.
  com::ComPtr<IMemory> a, b;
  // The result is kept for comparison rather than expected to be S_OK, because the test is only
  // about the record having no influence.
  const HRESULT fresh = model_.GetControllerMemoryEx(fROM, MemoryConstants(2), nullptr, record_, a.Out());
  EXPECT_EQ(model_.GetControllerMemoryEx(fROM, MemoryConstants(2), nullptr, bad, b.Out()), fresh);
  com::TakeErrorDescription();
}

}  // namespace
}  // namespace hx420

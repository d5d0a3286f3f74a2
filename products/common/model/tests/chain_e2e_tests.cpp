// Parameter values through the product record and the chip record into a
// simulated processor's pages, read back and converted to values again.
#include <gtest/gtest.h>

#include <set>

#include "com/errorinfo.h"
#include "model_test_support.h"
#include "paramaccess/paramaccess.h"
#include "product_model.h"
#include "simulated_hipro.h"

namespace model {
namespace {

class ChainEndToEnd : public pal::testing::SimulatedHiProTest {
 protected:
  // Burns the values as one program memory and reads them back into params.
  void BurnAndReadBack(IParameters* params) {
    ProductParams record;
    ASSERT_EQ(ParamsToRecord(params, record), S_OK) << com::TakeErrorDescription();
    com::ComPtr<IMemory> memory;
    ASSERT_EQ(model_.GetControllerMemoryEx(fROM, fResistor, nullptr, record, memory.Out()), S_OK)
        << com::TakeErrorDescription();
    ASSERT_EQ(Programmer()->Burn(fLeft, 0, memory.Get(), VARIANT_FALSE), S_OK) << com::TakeErrorDescription();
    com::ComPtr<IMemory> read;
    ASSERT_EQ(model_.GetFull(fResistor, read.Out()), S_OK);
    IMemory* filled = read.Detach();
    ASSERT_EQ(Programmer()->ReadEx(fLeft, 0, &filled), S_OK) << com::TakeErrorDescription();
    read = com::ComPtr<IMemory>::Attach(filled);
    ProductParams back;
    ASSERT_EQ(ParamsToRecord(params, back), S_OK);  // the fields no page carries keep their values
    ASSERT_EQ(model_.SetControllerMemoryEx(read.Get(), back), S_OK) << com::TakeErrorDescription();
    ASSERT_EQ(RecordToParams(params, back), S_OK);
  }

  // The layer holds the core: it goes before the harness checks for leftovers.
  void TearDown() override {
    model_ = CProductModel();
    SimulatedHiProTest::TearDown();
  }

  CProductModel model_;
};

TEST_F(ChainEndToEnd, EveryCarriedParameterAtItsLimitsComesBack) {
  Attach(fLeft, {});
  Connect(fLeft);
  ASSERT_EQ(model_.Init(Core(), 1), S_OK) << com::TakeErrorDescription();
  ASSERT_EQ(model_.SetupFrequencies(kInputCurve, kOutputCurve1, kOutputCeilingCurve1), S_OK)
      << com::TakeErrorDescription();
  // Levels in dB SPL: the channel levels come from the input curve.
  ASSERT_EQ(model_.PutSourceInputType(fINPUT_SINE), S_OK);
  CListCache cache;
  ASSERT_EQ(BuildProductListCache(Core(), cache), S_OK);
  com::ComPtr<IParameters> params;
  ASSERT_EQ(BuildParameterList3(Core(), cache, kInternalParams1, kInternalParamCount, params.Out()), S_OK);

  // The noise level is a value of the graph models: no program page holds it.
  const std::set<std::u16string> notCarried = {u"Noise Level"};
  // The device refuses the feedback canceller with a 1:3 squelch ratio, so
  // the canceller takes the other limit from the rest in each pass; so does
  // the wideband gain, which must take up the channels' largest gain.
  auto opposite = [](const ParamDef& row) {
    const std::u16string_view name(row.Name);
    return name == u"FeedBackCanceller" || name == u"WidebandGain";
  };
  auto limit = [&](const ParamDef& row, bool atMax) { return (opposite(row) ? !atMax : atMax) ? row.Max : row.Min; };
  const double* lowGains = kProductValuesDefs[5].Values;
  const double* widebandGains = kProductValuesDefs[7].Values;
  for (bool atMax : {false, true}) {
    for (const ParamDef& row : kInternalParams1) qel::SetParamValue(params.Get(), row.Name, limit(row, atMax));
    BurnAndReadBack(params.Get());
    const LONG wideband = qel::GetParamValue(params.Get(), u"WidebandGain");
    for (const ParamDef& row : kInternalParams1) {
      if (notCarried.count(row.Name)) continue;
      const std::u16string_view name(row.Name);
      if (atMax && (name.starts_with(u"LLGAIN") || name == u"WidebandGain")) {
        // The pages keep the largest channel gain in the wideband gain: what
        // the channels lose on the way back, the wideband gain has gained.
        if (name == u"WidebandGain") continue;
        EXPECT_EQ(lowGains[qel::GetParamValue(params.Get(), row.Name)] + widebandGains[wideband],
                  lowGains[row.Max] + widebandGains[0])
            << model::testing::Utf8(row.Name);
        continue;
      }
      EXPECT_EQ(qel::GetParamValue(params.Get(), row.Name), limit(row, atMax))
          << model::testing::Utf8(row.Name) << (atMax ? " at its maximum" : " at its minimum");
    }
  }
}

}  // namespace
}  // namespace model

namespace model {
namespace {

// The pages hold each channel's gain net of the largest one, which the
// wideband gain takes up; a read must split them back so that every channel's
// total gain is what was burned, within what both lists can show.
TEST_F(ChainEndToEnd, ABurnedFittingReadsBackWithEveryChannelsTotalGain) {
  Attach(fLeft, {});
  Connect(fLeft);
  ASSERT_EQ(model_.Init(Core(), 1), S_OK) << com::TakeErrorDescription();
  ASSERT_EQ(model_.SetupFrequencies(kInputCurve, kOutputCurve1, kOutputCeilingCurve1), S_OK);
  ASSERT_EQ(model_.PutSourceInputType(fINPUT_SINE), S_OK);
  CListCache cache;
  ASSERT_EQ(BuildProductListCache(Core(), cache), S_OK);
  const double* lowGains = kProductValuesDefs[5].Values;
  const double* widebandGains = kProductValuesDefs[7].Values;
  struct Case {
    const char* what;
    std::array<LONG, 8> gains;  // LLGAIN1..8
    LONG lth, cr, wideband;
    bool exact;  // the device's split is the burned one
  };
  const Case cases[] = {
      // Largest high-level gain 9.3 dB: an odd normalisation, off the 2 dB steps.
      {"odd normalisation", {24, 24, 24, 24, 24, 24, 24, 24}, 4, 5, 21, false},
      // A channel at the bottom of its list and the others 38 dB above it.
      {"wide spread", {0, 19, 19, 19, 19, 19, 19, 19}, 0, 0, 18, true},
      {"already normalised", {9, 8, 7, 6, 5, 4, 3, 2}, 5, 5, 10, true},
  };
  for (const Case& c : cases) {
    com::ComPtr<IParameters> params;
    ASSERT_EQ(BuildParameterList3(Core(), cache, kInternalParams1, kInternalParamCount, params.Out()), S_OK);
    for (int ch = 0; ch < 8; ++ch) {
      const std::u16string n = std::u16string(u"LLGAIN") + char16_t(u'1' + ch);
      qel::SetParamValue(params.Get(), reinterpret_cast<const OLECHAR*>(n.c_str()), c.gains[ch]);
      const std::u16string l = std::u16string(u"LTH") + char16_t(u'1' + ch);
      qel::SetParamValue(params.Get(), reinterpret_cast<const OLECHAR*>(l.c_str()), c.lth);
      const std::u16string r = std::u16string(u"CR") + char16_t(u'1' + ch);
      qel::SetParamValue(params.Get(), reinterpret_cast<const OLECHAR*>(r.c_str()), c.cr);
    }
    qel::SetParamValue(params.Get(), u"WidebandGain", c.wideband);
    BurnAndReadBack(params.Get());
    const LONG wideband = qel::GetParamValue(params.Get(), u"WidebandGain");
    if (c.exact) {
      EXPECT_EQ(wideband, c.wideband) << c.what;
    }
    for (int ch = 0; ch < 8; ++ch) {
      const std::u16string n = std::u16string(u"LLGAIN") + char16_t(u'1' + ch);
      const LONG gain = qel::GetParamValue(params.Get(), reinterpret_cast<const OLECHAR*>(n.c_str()));
      EXPECT_EQ(lowGains[gain] + widebandGains[wideband], lowGains[c.gains[ch]] + widebandGains[c.wideband])
          << c.what << ", channel " << ch + 1;
      if (c.exact) {
        EXPECT_EQ(gain, c.gains[ch]) << c.what << ", channel " << ch + 1;
      }
    }
  }
}

}  // namespace
}  // namespace model

// Parameter values through the record conversion, the layer's gain set-up and
// the page codec to the device's pages, and back to the same values.
#include <gtest/gtest.h>

#include <cmath>

#include "com/errorinfo.h"
#include "hx850_model_support.h"
#include "page_codec_hx850.h"
#include "pal_messages_hx850.h"
#include "pal_object_hx850.h"
#include "paramaccess/paramaccess.h"
#include "record_to_pal_hx850.h"

namespace hx850 {
namespace {

using namespace hx850::testing;

// Sends a product record along the full path to device pages and back. ThroughDevice converts it
// to the chip layer's record, sets up the gains and encodes the pages, then decodes them into a
// blank record, completes that and converts it back. Both directions share the layer, its state
// block and the conversion context that SetUp prepares. The test starts from parameter indexes and
// ends by reading them back into a second product, with tolerances where levels are derived again.
constexpr double kInputCurve[] = {2, 50, -128.0, 16000, -128.0};
constexpr int kFittingPages[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

class ChainHx850 : public ::testing::Test {
 protected:
  void SetUp() override {
    // The swap comes before the first ASSERT because TearDown runs even when SetUp fails, and it
    // dereferences previous_ to put the former tables back for later tests.
    previous_ = &pal::PalUseMessageTables(Hx850MessageTables());
    ASSERT_EQ(layer_.Init(product_.core.Get()), S_OK);
    layer_.SetHybridValue(kHybrid35);
    layer_.SelectPageLayout();
    // Thresholds travel in dB SPL once the layer knows the input transducer.
    layer_.SetTransducerTables(kInputCurve, nullptr, nullptr, nullptr, nullptr);
    // As a product sets up its layer: speech input, levels in force.
    layer_.SetSourceInputType(2);
    layer_.SetLevelFlag(VARIANT_TRUE);
    ASSERT_EQ(layer_.GetState(&state_), S_OK);
    // Must follow GetState, as it reads the rate from state_ and keeps the pointer. A non-zero
    // SampleRateIndex gives 16000, zero gives 8000.
    context_ = {kHybrid35, state_->SampleRateIndex ? 16000.0 : 8000.0, state_};
  }
  void TearDown() override { pal::PalUseMessageTables(*previous_); }

  // The record as the device would give it back.
  ProductParamsHx850 ThroughDevice(ProductParamsHx850 record) {
    PalParamsHx850 pal;
    pal.Reset();
    // ProductToPal may raise a CR in place, but only in this by-value copy, so the caller's record
    // stays fit for comparison. EXPECT is used because ASSERT cannot return from a function that
    // has a result.
    EXPECT_EQ(ProductToPal(record, context_, pal), S_OK) << com::TakeErrorDescription();
    EXPECT_EQ(layer_.ConfigureGains(false, pal), S_OK) << com::TakeErrorDescription();
    std::uint8_t pages[16][kPageBytesHx850] = {};
    for (int p : kFittingPages) EncodePage(p, pal, *state_, kHybrid35, pages[p]);
    PalParamsHx850 decoded;
    decoded.Reset();
    for (int p : kFittingPages)
      DecodePage(p, decoded, *state_, kHybrid35, PageLayoutKindHx850::ElevenPage, ConstPageBytesHx850(pages[p]));
    // Page 14 is not among kFittingPages, so its image is carried over by hand. CompletePal needs
    // it in place to rebuild the front end and the first three equaliser sections.
    std::copy(std::begin(pal.RawPageImage[kFrontEndPageHx850]), std::end(pal.RawPageImage[kFrontEndPageHx850]),
              decoded.RawPageImage[kFrontEndPageHx850]);
    EXPECT_EQ(CompletePal(decoded, context_), S_OK);
    EXPECT_EQ(layer_.PrepareRecord(decoded), S_OK) << com::TakeErrorDescription();
    ProductParamsHx850 back;
    EXPECT_EQ(PalToProduct(decoded, context_, back), S_OK);
    return back;
  }

  ProductHx850 product_{kVeltaroLibrary1Data};
  CPalHx850 layer_;
  PalStateHx850* state_ = nullptr;
  ConversionContextHx850 context_;
  const pal::PalMessageTables* previous_ = nullptr;
};

TEST_F(ChainHx850, FittingValuesComeBackFromThePages) {
  IParameters* params = product_.fitting.Get();
  // Index 10 is 60 dB where the default index 5 is 50, so a path that merely gave back defaults
  // would fail.
  qel::SetParamValue(params, u"LTH3", 10);
  qel::SetParamValue(params, u"CR2", 12);
  qel::SetParamValue(params, u"FEMode", 2);
  qel::SetParamValue(params, u"EQ3Depth", 3);
  ProductParamsHx850 record;
  ASSERT_EQ(ParamsToRecord(params, kVeltaroLibrary1Data, record), S_OK);
  const ProductParamsHx850 back = ThroughDevice(record);

  EXPECT_EQ(back.FEMode, record.FEMode);
  EXPECT_NEAR(back.Beta, record.Beta, 1e-9);
  EXPECT_EQ(back.ChannelCount, 8);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(back.ChannelEdge[k], record.ChannelEdge[k]) << k;
  for (int b = 0; b < 16; ++b) EXPECT_EQ(back.BandGain[b], record.BandGain[b]) << b;
  for (int n = 3; n <= 10; ++n) EXPECT_EQ(back.EqDef[n], record.EqDef[n]) << n;
  for (int c = 0; c < 8; ++c) {
    SCOPED_TRACE(c);
    const ChannelParamsHx850 &a = record.Channel[c], &b = back.Channel[c];
    EXPECT_EQ(b.FA, a.FA);
    EXPECT_EQ(b.SR, a.SR);
    EXPECT_EQ(b.SQA, a.SQA);
    // The channel input level is derived again from the decoded gains.
    EXPECT_NEAR(b.LTH, a.LTH, 0.25);
    EXPECT_NEAR(b.UTH, a.UTH, 0.25);
    EXPECT_NEAR(b.LLGAIN, a.LLGAIN, 0.5);
    EXPECT_NEAR(b.CR, a.CR, 0.02);
  }
  EXPECT_NEAR(back.WidebandGain, record.WidebandGain, 0.5);
  EXPECT_NEAR(back.VC, record.VC, 0.5);
  EXPECT_EQ(back.SlowAttack, record.SlowAttack);
  EXPECT_EQ(back.SlowRelease, record.SlowRelease);
  EXPECT_EQ(back.EcTransSpeed, record.EcTransSpeed);
  EXPECT_EQ(back.NoiseLcCorner, record.NoiseLcCorner);
  EXPECT_EQ(back.HRX, record.HRX);

  // And the parameters read back to the indexes they were set to.
  ProductHx850 again(kVeltaroLibrary1Data);
  // Reading into a fresh product keeps the indexes set above from passing for converted ones. The
  // 0.25 tolerance on LTH is harmless here: 60.25 still lies nearest to 60, index 10, as the next
  // entry is 62.
  ASSERT_EQ(RecordToParams(again.fitting.Get(), kVeltaroLibrary1Data, back), S_OK);
  for (const char16_t* name : {u"LTH3", u"CR2", u"FEMode", u"EQ3Depth", u"UTH5", u"LLGAIN8", u"CF4", u"Beta"})
    EXPECT_EQ(qel::GetParamValue(again.fitting.Get(), name), qel::GetParamValue(params, name))
        << model::testing::Utf8(name);
}

}  // namespace
}  // namespace hx850

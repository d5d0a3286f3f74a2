// A layer on the real core with the HX850 texts in force, and a record whose
// channels form a valid I/O curve for the gain configuration.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "com/errorinfo.h"
#include "pal_messages_hx850.h"
#include "pal_object_hx850.h"
#include "qel/qel_core.h"

namespace hx850::test {

inline constexpr HRESULT kDeviceError = MakeHResult(0x800405E9);
inline constexpr HRESULT kRangeError = MakeHResult(0x800405EC);
inline constexpr HRESULT kBadArgument = MakeHResult(0x800A0005);

class LayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = &pal::PalUseMessageTables(Hx850MessageTables());
    ASSERT_EQ(qel::CreateCore2Object(IID_ICore, core_.OutVoid()), S_OK);
  }
  void TearDown() override {
    pal_.reset();
    core_.Reset();
    pal::PalUseMessageTables(*previous_);
    EXPECT_EQ(com::ThisModule().objects.load(), 0) << "objects left alive";
  }
  // Initialised, with a hybrid value and its layout selected.
  void InitAs(int hybrid) {
    ASSERT_EQ(pal_->Init(core_.Get()), S_OK);
    pal_->SetHybridValue(hybrid);
    pal_->SelectPageLayout();
  }
  static std::string Reported() { return com::TakeErrorDescription(); }

  // Four channels over the default sizes with a compressing curve.
  static PalParamsHx850 Fitting() {
    PalParamsHx850 r;
    r.Reset();
    const double low[4] = {20, 25, 30, 15}, high[4] = {10, 15, 20, 5};
    for (int c = 0; c < 4; ++c) {
      ChannelRecordHx850& ch = r.Channel[c];
      ch.LowLevelGainDb = low[c];
      ch.HighLevelGainDb = high[c];
      ch.LowerThresholdDb = -60;
      ch.UpperThresholdDb = -30;
      ch.CompressionSlope = -0.5;
    }
    r.OutputThresholdDb = -10;
    r.OutputLimitDb = -1;
    r.VolumeLevelDb = -6;
    return r;
  }

  com::ComPtr<ICore> core_;
  std::unique_ptr<CPalHx850> pal_ = std::make_unique<CPalHx850>();
  const pal::PalMessageTables* previous_ = nullptr;
};

}  // namespace hx850::test

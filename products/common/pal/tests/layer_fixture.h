// A layer object of a chosen device kind in front of the recording
// programmer, a manual clock for its waits, and pages built from fields.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "box/device_clock.h"
#include "pal_bits.h"
#include "pal_object.h"
#include "qel/qel_core.h"
#include "recording_programmer.h"

namespace pal::testing {

// One field of a page: bits first..last (first most significant) and its value.
struct PageField {
  int first;
  int last;
  int value;
};

inline std::vector<BYTE> PageOf(std::initializer_list<PageField> fields) {
  BitImage image;
  for (const PageField& f : fields) image.Range(f.first, f.last).Set(f.value);
  std::vector<BYTE> page(32);
  image.ToBytes(page.data(), 32);
  return page;
}

inline int FieldOf(const std::vector<BYTE>& bytes, int first, int last, std::size_t offset = 0) {
  BitImage image;
  image.FromBytes(bytes.data() + offset, 32);
  return image.Range(first, last).Get();
}

class LayerTest : public RecordingProgrammerTest {
 protected:
  void SetUp() override { ASSERT_EQ(qel::CreateCore2Object(IID_ICore, core_.OutVoid()), S_OK); }
  void TearDown() override {
    layer_.reset();
    core_.Reset();
    RecordingProgrammerTest::TearDown();
  }
  // A fresh layer of that kind, waiting on clock_.
  CPal& Layer(int kind, int sampleRateIndex = 0) {
    layer_ = std::make_unique<CPal>();
    EXPECT_EQ(layer_->Init(core_.Get(), kind), S_OK);
    layer_->SetDeviceClock(&clock_);
    // The sample rate comes with the product's device context.
    static constexpr int kProgram[14] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                         kControl[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(layer_->SetDeviceContext(kProgram, kControl, 0, sampleRateIndex, 0), S_OK);
    programmer_->ClearRecords();
    return *layer_;
  }
  // The transfers since the last call.
  std::vector<RecordedTransfer> Take() {
    std::vector<RecordedTransfer> t = programmer_->Transfers();
    programmer_->ClearRecords();
    return t;
  }

  com::ComPtr<ICore> core_;
  kwo::ManualDeviceClock clock_;
  std::unique_ptr<CPal> layer_;
};

}  // namespace pal::testing

// The HI-PRO programmer linked in, on a simulated wire that the test holds,
// with a manual device clock: the chip layer's device operations run end to
// end against simulated processors without ever waiting. Connect identifies
// and initialises an ear as the fitting program does (WhichChip, then Init),
// over I2C when asked.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "com/com.h"
#include "device_clock.h"
#include "drivers/simulated_hipro.h"
#include "hipro_programmer.h"
#include "kc101_chip.h"
#include "qel/qel_core.h"
#include "qel/testing/servers.h"
#include "simulated_wire.h"
#include "temp_registry.h"

namespace pal::testing {

class SimulatedHiProTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qel::testing::AllowAnyLocation();
    drivers::SimulatedHiPro::Instance().Reset();
    drivers::SimulatedHiPro::Instance().SetWire(wire_);
    ASSERT_EQ(qel::CreateCore2Object(IID_ICore, core_.OutVoid()), S_OK);
    hipro_ = com::Make<kwo::CKwoHiProProgrammer>(&clock_);
    ASSERT_TRUE(hipro_);
    ASSERT_EQ(hipro_->SetCoreConnection(core_.Get()), S_OK) << com::TakeErrorDescription();
    ASSERT_EQ(hipro_->Open(0), S_OK) << com::TakeErrorDescription();
  }
  void TearDown() override {
    if (hipro_) hipro_->Close();
    hipro_.Reset();
    core_.Reset();
    drivers::SimulatedHiPro::Instance().Reset();
    qel::testing::ExpectNoObjectsLeft();
  }

  // A KC101 of that description on the ear; the chip stays the wire's.
  sim::KC101Chip& Attach(EarConstants ear, const sim::ProcessorDescription& description) {
    auto chip = std::make_unique<sim::KC101Chip>(description);
    sim::KC101Chip& kept = *chip;
    wire_->Attach(ear, std::move(chip));
    return kept;
  }

  // WhichChip and Init, over I2C when asked (the part must speak it).
  void Connect(EarConstants ear, bool i2c = false) {
    if (i2c) {
      ASSERT_EQ(hipro_->SetProtocol(ear, fI2C), S_OK) << com::TakeErrorDescription();
    }
    com::ComPtr<IControllerInfo> info;
    ASSERT_EQ(hipro_->WhichChip(ear, nullptr, info.Out()), S_OK) << com::TakeErrorDescription();
    com::ComPtr<IMemory> control;
    LONG timing = 0;
    ASSERT_EQ(hipro_->Init(ear, control.Out(), &timing), S_OK) << com::TakeErrorDescription();
  }

  IProgrammer2* Programmer() { return hipro_.Get(); }
  ICore* Core() { return core_.Get(); }

  com::testing::TempRegistry registry_;
  com::testing::ScopedEnv simulated_{"QEL_SIMULATED_DRIVERS", "1"};
  std::shared_ptr<sim::SimulatedWire> wire_ = std::make_shared<sim::SimulatedWire>();
  kwo::ManualDeviceClock clock_;
  com::ComPtr<ICore> core_;
  com::ComPtr<kwo::CKwoHiProProgrammer> hipro_;
};

}  // namespace pal::testing

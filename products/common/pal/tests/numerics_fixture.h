// A layer's numeric state over a reset device block, with the record a
// product would hand it: four channels in the 16-channel layout.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "com/errorinfo.h"
#include "internal/numerics.h"

namespace pal::testing {

inline PalParams FourChannelRecord() {
  PalParams r;
  r.Reset();
  r.ChannelCount = 4;
  const int edges[] = {6, 14, 26};
  for (int i = 0; i < 3; ++i) r.Work.CrossoverEdge[i] = edges[i];
  for (int c = 0; c < 4; ++c) {
    ChannelRecord& ch = r.Channel[c];
    ch.LowGainDb = 20.0;
    ch.LowerThresholdDb = 40.0;
    ch.UpperThresholdDb = 80.0;
    ch.SlopeWord = -0.5;
    ch.HighGainDb = 0.0;
    ch.FloorDb = -120.0;
  }
  r.NoiseReductionMin = 1;
  r.NoiseReductionMax = 2;
  return r;
}

class NumericsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.Reset();
    Bind(0);
  }
  void Bind(int kind) { numerics_.Bind(&state_, kind); }

  // The text reported by the last failure, with its prefix.
  static std::string Reported() { return com::TakeErrorDescription(); }

  PalState state_;
  PalNumerics numerics_;
};

}  // namespace pal::testing

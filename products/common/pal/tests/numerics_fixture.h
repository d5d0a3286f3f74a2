// A layer's numeric state over a reset device block.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "chip_records.h"
#include "com/errorinfo.h"
#include "internal/numerics.h"

namespace pal::testing {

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

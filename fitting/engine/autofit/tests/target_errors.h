// How far a side's product is from its targets: the RMS of gain minus
// target over the audiometric frequencies from 125 Hz to 4 kHz, per level.
#pragma once

#include <array>
#include <cmath>

#include "fitting_state.h"
#include "product_calls.h"
#include "toolkit_call.h"

namespace fitting::autofit::testing {

// The fitted range: the audiometric frequencies from 125 Hz to 4 kHz.
constexpr int kFittedFrequencies = 9;

inline std::array<double, 3> TargetErrors(const FittingState& s, int side) {
  auto product = calls::ProductOf(s.SideProducts[side]);
  auto graph = calls::GraphAt(product.Get(), 0);
  std::array<double, 3> rms{};
  for (int r = 0; r < 3; ++r) {
    const int level = s.TargetInputLevels[r];
    double sum = 0;
    for (int i = 0; i < kFittedFrequencies; ++i) {
      Check(graph->Prepare());
      const double gain = calls::CalcPoint(graph.Get(), level, AudiometricFrequencies[i]) - level;
      sum += std::pow(gain - s.Targets[side][r][i], 2);
    }
    rms[r] = std::sqrt(sum / kFittedFrequencies);
  }
  return rms;
}

inline double Overall(const std::array<double, 3>& e) {
  return std::sqrt((e[0] * e[0] + e[1] * e[1] + e[2] * e[2]) / 3);
}

// Targets rising with frequency (L0/L1/L2 from 10/5/0 to 38/30/23 dB) or flat
// (20/15/10 dB).
inline void SetTargets(FittingState& s, int side, bool sloping) {
  static constexpr double kFlat[3] = {20, 15, 10}, kLow[3] = {10, 5, 0}, kHigh[3] = {38, 30, 23};
  for (int i = 0; i < kFrequencyCount; ++i)
    for (int r = 0; r < 3; ++r) s.Targets[side][r][i] = sloping ? kLow[r] + (kHigh[r] - kLow[r]) * i / 10.0 : kFlat[r];
}

}  // namespace fitting::autofit::testing

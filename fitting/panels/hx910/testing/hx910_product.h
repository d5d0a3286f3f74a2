// A scripted product of the HX910 family for the panel's tests and benchmark.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "channel_tables.h"
#include "scripted_param.h"

namespace fitting::panels::testing {

struct HX910Options {
  int channels = 8;
  int exts = 27;
  std::vector<long> without{};  // parameter ids the product lacks
  std::vector<std::string> modes = {"1 mic omni", "2 mic omni", "telecoil only", "mic plus telecoil"};
};

// Values 0..10 at 5, the gain from 0 to 30, the crossovers on a kHz list, the
// input mode on its texts, the on/off parameters at 0.
inline com::ComPtr<ScriptedProduct> MakeHX910Product(const HX910Options& o = {}) {
  std::vector<long> ids = {49,  64,  67,  70,  71,  200, 203, 204, 205, 206, 208, 209, 210, 212, 213,
                           214, 216, 217, 218, 220, 221, 222, 224, 225, 226, 228, 231, 236, 240, 241};
  for (long id = 90; id <= 105; ++id) ids.push_back(id);
  const int n = std::clamp(o.channels, 1, 8);
  for (const auto* table :
       {&channels::kCompressionRatio, &channels::kLowLevelGain, &channels::kHighLevelGain, &channels::kLowerThreshold,
        &channels::kUpperThreshold, &channels::kSquelchRatio, &channels::kSquelchThreshold})
    for (int k = 0; k < n; ++k) ids.push_back((*table)[static_cast<std::size_t>(k)]);
  for (const auto& row : channels::kDynamics)
    for (int k = 0; k < n; ++k) ids.push_back(row[static_cast<std::size_t>(k)]);
  for (int k = 0; k + 1 < n; ++k) ids.push_back(channels::kCrossovers[static_cast<std::size_t>(k)]);
  std::sort(ids.begin(), ids.end());
  std::vector<ScriptedParam> ints;
  for (long id : ids) {
    if (std::find(o.without.begin(), o.without.end(), id) != o.without.end()) continue;
    ScriptedParam p = P(id, 0, 10, 5);
    if (id == 49) p.max = 30, p.value = 20;
    if (id == 203 || id == 231 || id == 236 || id == 241) p.max = 1, p.value = 0;
    const auto slot = std::find(channels::kCrossovers.begin(), channels::kCrossovers.end(), id);
    if (slot != channels::kCrossovers.end()) {
      // Slot k's markers between 0.5 and 7.5 kHz, apart from the others'.
      const double base = 0.5 + static_cast<double>(slot - channels::kCrossovers.begin());
      for (int i = 0; i <= 10; ++i) p.values.push_back(base + 0.05 * i);
    }
    ints.push_back(p);
  }
  if (std::find(o.without.begin(), o.without.end(), 48) == o.without.end()) {
    ScriptedParam mode = P(48, 0, static_cast<long>(o.modes.size()) - 1, 0);
    mode.texts = o.modes;
    ints.push_back(mode);
  }
  std::vector<ScriptedParam> exts;
  for (int i = 0; i < o.exts; ++i) {
    exts.push_back(P(-1, 0, 8, 0));
    exts.back().name = "E" + std::to_string(i);
  }
  return com::Make<ScriptedProduct>(ints, exts, o.channels);
}

}  // namespace fitting::panels::testing

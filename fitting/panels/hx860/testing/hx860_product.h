// A scripted product of the HX860 family for the panel's tests and benchmark.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "scripted_param.h"

namespace fitting::panels::testing {

// An HX860-family product of n channels: the channel groups, crossovers, EQ
// bands, the dynamics of every channel in id order, the input mode and the
// feedback canceller.
inline com::ComPtr<ScriptedProduct> MakeProduct(int channels) {
  std::vector<ScriptedParam> ints;
  std::vector<long> ids = {1, 2, 3, 49, 241, 333};
  for (long id = 5; id <= 24; ++id) ids.push_back(id);
  for (long id = 30; id <= 45; ++id) ids.push_back(id);
  for (long id = 73; id <= 105; ++id) ids.push_back(id);
  for (long id : {260L, 261L, 262L, 263L})
    if (channels > 4) ids.push_back(id);
  if (channels > 4)
    for (long id = 264; id <= 319; ++id) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  for (long id : ids) ints.push_back(P(id, 0, 10, 5));
  ScriptedParam mode = P(48, 0, 3, 0);
  mode.texts = {"1 mic omni", "2 mic omni", "telecoil only", "something else"};
  ints.push_back(mode);
  for (auto& p : ints)
    if (p.id == 241) p.max = 1, p.value = 0;
  std::vector<ScriptedParam> exts;
  for (int i = 0; i <= 25; ++i) {
    exts.push_back(P(-1, 0, i == 22 ? 1 : 8, i == 5 ? 1 : 0));
    exts.back().name = "E" + std::to_string(i);
  }
  return com::Make<ScriptedProduct>(ints, exts, channels);
}

}  // namespace fitting::panels::testing

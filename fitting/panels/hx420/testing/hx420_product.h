// A scripted product of the HX420 family for the panel's tests and benchmark:
// the rows the panel addresses, with orvia_1's names for the channel widths,
// the stacking switch and the input mode's text list.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "scripted_response_product.h"

namespace fitting::panels::testing {

using fitting::testing::ScriptedParam;
using fitting::testing::ScriptedProduct;

struct Hx420Options {
  std::set<long> omit;         // ParamIDs the product lacks
  bool feedbackFirst = false;  // the feedback canceller at list index 0
  std::array<long, 4> widths = {2, 3, 4, 8};
  long stacking = 0;
  std::set<long> shortLists;  // rows whose value list stops after two entries
};

inline ScriptedParam Row(long id, long min, long max, long value, std::string name = {}) {
  ScriptedParam s;
  s.name = name.empty() ? "P" + std::to_string(id) : std::move(name);
  s.id = id;
  s.min = min;
  s.max = max;
  s.value = value;
  return s;
}

inline com::ComPtr<ScriptedProduct> MakeHx420Product(const Hx420Options& o = {}) {
  std::vector<ScriptedParam> ints;
  auto add = [&](ScriptedParam p) {
    if (o.shortLists.count(p.id)) p.values = {0, 1};
    if (!o.omit.count(p.id)) ints.push_back(std::move(p));
  };
  if (o.feedbackFirst) add(Row(226, 0, 1, 0));
  for (long id : {3L, 4L, 5L, 6L, 9L, 10L, 11L, 12L, 31L, 32L, 33L, 34L, 35L, 38L, 53L, 54L, 55L, 56L, 57L, 59L})
    add(Row(id, 0, 20, 10));
  for (long id = 61; id <= 72; ++id) add(Row(id, 0, 30, 12));
  for (long id : {90L, 91L, 94L, 95L, 96L, 97L, 98L, 99L, 110L, 214L, 215L, 216L}) add(Row(id, 0, 20, 6));
  for (long id = 186; id <= 202; ++id) add(Row(id, 0, 21, 21));
  for (int n = 1; n <= 4; ++n) {
    // Band counts 1..17 by list place.
    ScriptedParam ch = Row(219 + n, 0, 16, o.widths[n - 1] - 1, "ch" + std::to_string(n));
    for (int w = 1; w <= 17; ++w) ch.values.push_back(w);
    add(ch);
  }
  add(Row(224, 0, 1, o.stacking, "stacking"));
  add(Row(225, 0, 3, 1));
  if (!o.feedbackFirst) add(Row(226, 0, 1, 0));
  ScriptedParam mode = Row(48, 0, 2, 0, "FEMode");
  mode.texts = {"1 mic omni", "telecoil only", "mic plus telecoil"};
  add(mode);
  return com::Make<ScriptedProduct>(ints, std::vector<ScriptedParam>{}, 4);
}

}  // namespace fitting::panels::testing

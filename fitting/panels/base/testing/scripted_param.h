// A scripted parameter "P" + id of the panels' test products.
#pragma once

#include <string>

#include "scripted_response_product.h"

namespace fitting::panels::testing {

using fitting::testing::ScriptedParam;
using fitting::testing::ScriptedProduct;

inline ScriptedParam P(long id, long min, long max, long value) {
  ScriptedParam s;
  s.name = "P" + std::to_string(id);
  s.id = id;
  s.min = min;
  s.max = max;
  s.value = value;
  return s;
}

}  // namespace fitting::panels::testing

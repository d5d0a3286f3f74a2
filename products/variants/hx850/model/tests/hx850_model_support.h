// A core with one HX850 data set's lists and its two parameter collections.
#pragma once

#include "model_test_support.h"
#include "parameter_lists_hx850.h"

namespace hx850::testing {

// Builds the core, both list caches and both parameter collections for one data set. The order in
// the constructor matters, since each collection is built from its filled cache. Failures are
// recorded with EXPECT, because ASSERT cannot be used in a constructor.
struct ProductHx850 {
  com::ComPtr<ICore> core = model::testing::MakeCore();
  model::CListCache productCache, controllerCache;
  com::ComPtr<IParameters> fitting, controller;

  explicit ProductHx850(const DataSetHx850& data) {
    EXPECT_EQ(BuildProductListCacheHx850(core.Get(), data, productCache), S_OK);
    EXPECT_EQ(model::BuildControllerListCache(core.Get(), controllerCache), S_OK);
    EXPECT_EQ(BuildFittingParametersHx850(core.Get(), productCache, data, fitting.Out()), S_OK);
    EXPECT_EQ(BuildControllerParametersHx850(core.Get(), controllerCache, controller.Out()), S_OK);
  }
};

struct NamedDataSet {
  const char* Name;
  const DataSetHx850* Data;
};
// Tests that loop over the sets print Name on failure. The parameter table test pairs its expected
// row counts with this order.
inline const NamedDataSet kDataSets[] = {{"VeltaroLibrary1", &kVeltaroLibrary1Data},
                                         {"orvia2_q860LE", &kOrvia2Q860LEData}};

}  // namespace hx850::testing

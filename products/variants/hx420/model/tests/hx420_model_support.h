// A core with the HX420 product's lists and its two parameter collections.
#pragma once

#include "model_test_support.h"
#include "parameter_lists_hx420.h"

namespace hx420::testing {

struct ProductHx420 {
  com::ComPtr<ICore> core = model::testing::MakeCore();
  model::CListCache productCache, controllerCache;
  com::ComPtr<IParameters> fitting, features;

  ProductHx420() {
    EXPECT_EQ(BuildProductListCacheHx420(core.Get(), productCache), S_OK);
    EXPECT_EQ(model::BuildControllerListCache(core.Get(), controllerCache), S_OK);
    EXPECT_EQ(BuildFittingParametersHx420(core.Get(), productCache, fitting.Out()), S_OK);
    EXPECT_EQ(BuildFeatureParametersHx420(core.Get(), controllerCache, features.Out()), S_OK);
  }
};

}  // namespace hx420::testing

// The HX850 products' list cache and parameter collections, built through
// the shared parameter model from one data set.
#pragma once

#include "parameter_lists.h"
#include "tables_hx850.h"

namespace hx850 {

// The data set's value and text lists into a product list cache.
HRESULT BuildProductListCacheHx850(ICore* core, const DataSetHx850& data, model::CListCache& cache);
// IntParameters: one parameter per fitting row, lists from the product cache.
HRESULT BuildFittingParametersHx850(ICore* core, const model::CListCache& productCache, const DataSetHx850& data,
                                    IParameters** list);
// ExtParameters: the 28 controller rows over the shared controller lists.
HRESULT BuildControllerParametersHx850(ICore* core, const model::CListCache& controllerCache, IParameters** list);

}  // namespace hx850

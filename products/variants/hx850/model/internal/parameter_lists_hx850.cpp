/*
 * Passes the HX850 tables to the shared list builders. The product cache has to be filled before
 * the fitting parameters are built with it. Controller rows come from one fixed table, while
 * fitting rows belong to the data set.
 */
#include "parameter_lists_hx850.h"

namespace hx850 {

HRESULT BuildProductListCacheHx850(ICore* core, const DataSetHx850& data, model::CListCache& cache) {
  return cache.Build(core, data.ValueLists, data.ValueListCount, data.TextLists, data.TextListCount);
}

HRESULT BuildFittingParametersHx850(ICore* core, const model::CListCache& productCache, const DataSetHx850& data,
                                    IParameters** list) {
  return model::BuildParameterList3(core, productCache, data.FittingRows, data.FittingRowCount, list);
}

HRESULT BuildControllerParametersHx850(ICore* core, const model::CListCache& controllerCache, IParameters** list) {
  return model::BuildParameterList3(core, controllerCache, kControllerRowsHx850, kControllerRowCountHx850, list);
}

}  // namespace hx850

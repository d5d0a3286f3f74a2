#include "internal/graph_hx850.h"

#include "internal/product_hx850.h"

namespace hx850 {

HRESULT GraphsHx850::FillRecord(CProductHx850& product, ProductParamsHx850& record) {
  // An out-of-range parameter is reported, never drawn from a half-filled record.
  if (HRESULT hr = product.ParamsToRecord(record); FAILED(hr)) return hr;
  return product.FeaturesToRecord(record);
}

}  // namespace hx850

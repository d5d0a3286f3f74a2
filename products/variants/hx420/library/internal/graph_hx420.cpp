#include "internal/graph_hx420.h"

#include "internal/product_hx420.h"

namespace hx420 {

HRESULT GraphsHx420::FillRecord(CProductHx420& product, ProductParamsHx420& record) {
  // An out-of-range parameter is reported, never drawn from a half-filled record.
  return product.ParamsToRecord(record);
}

}  // namespace hx420

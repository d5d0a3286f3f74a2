#include "internal/graph.h"

#include "internal/product.h"

namespace veltaro3 {

HRESULT ProductBaseGraphs::FillRecord(CProductBase& product, model::ProductParams& record) {
  // What the parameters cannot give keeps the record's value; the
  // controller settings must convert.
  product.ParamsToRecord(record);
  return product.ControllerParamsToRecord(record);
}

}  // namespace veltaro3

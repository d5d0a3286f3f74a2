// The product's fitting parameters as the core's own parameter objects, for
// the fuzzer and its corpus.
#pragma once

#include "fuzzing/rows_as_parameters.h"
#include "product_params_hx420.h"

namespace hx420::fuzzing {

inline com::ComPtr<IParameters> MakeFittingParameters() {
  return model::fuzzing::RowsAsParameters(kFittingRowsHx420, kFittingRowCountHx420);
}

}  // namespace hx420::fuzzing

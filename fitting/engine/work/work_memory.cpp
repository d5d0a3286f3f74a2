/*
 * Zeroes as many leading values of one working row as the side's product has integer parameters.
 */
#include "work_memory.h"

#include <algorithm>

#include "qel/products.h"
#include "toolkit_call.h"

namespace fitting::work {

void ClearWorkMemory(FittingState& state, int side, int memory) {
  auto product = state.SideProducts.at(side).As<IProduct>();
  if (!product) return;
  com::ComPtr<IParameters> parameters;
  Check(product->get_IntParameters(parameters.Out()));
  LONG n = 0;
  Check(parameters->get_Count(&n));
  auto& row = state.WorkParams.at(side).at(memory);
  // The clamp keeps a larger count from running past the row's kRowValues values.
  std::fill_n(row.begin(), std::clamp<LONG>(n, 0, kRowValues), 0);
}

}  // namespace fitting::work

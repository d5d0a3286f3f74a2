// Panel support shared by the device link and the panels.
#pragma once

#include "fitting_state.h"

namespace fitting::work {

// Zeroes the values of the side's product parameters in one working row; the
// ext values and the rest of the row stay. Nothing without a product.
void ClearWorkMemory(FittingState& state, int side, int memory);

}  // namespace fitting::work

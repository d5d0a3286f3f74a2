// The fitting wizard's prepared settings put into the side's product: absolute
// values, steps from the current value, and input modes chosen by their text.
#pragma once

#include "fitting_state.h"
#include "store/dataset.h"
#include "ui/device_sinks.h"

namespace fitting::work {

// Applies the selected rows of "fwqelparams_" (from its first row) to the
// side's product; with modesOnly only the input-mode rows. The working table
// and the device are left alone. A row beyond the input-mode codes raises
// std::out_of_range naming it; the rows before it stay applied.
void ApplyWizardParams(FittingState& state, store::Dataset& rows, int side, bool modesOnly,
                       ui::IUserMessages* messages);

}  // namespace fitting::work

// Binds the fitting state to the data module: the program settings it reads
// come from the module's context, and its lookups from the module's tables.
#pragma once

#include "fitting_state.h"
#include "store/data_module.h"

namespace fitting {

// The data module must outlive the state's use of the bound lookups.
void BindDataModule(FittingState& st, store::Tdm& dm);
// Copies what the module's hooks read of the state into its context.
void SyncDataContext(const FittingState& st, store::DataContext& context);

}  // namespace fitting

// Every controller model the programming components offer, one row each.
#pragma once

#include <span>

#include "controller_factories.h"

namespace kwo {

// The rows a component hands its engine (EngineSetup::models).
std::span<const ControllerModelRow> StandardControllerModels();

}  // namespace kwo

// Every controller model the programming components offer, one row each.
#pragma once

#include <span>

#include "controller_factories.h"
#include "controller_models.h"

namespace kwo {

// The rows a component hands its engine (EngineSetup::models), in the order
// of the controller collection: KR02, KP22, KP23, KC150, KRP1, KC120, KRPFPGA,
// KC152, KC155, KC101.
std::span<const ControllerModelRow> StandardControllerModels();
// Their classes in the same order, and the class of an exact
// (case-sensitive) name or null; for the models and their tests.
std::span<const ControllerClass> ControllerClasses();
const ControllerClass* FindControllerClass(std::u16string_view name);

}  // namespace kwo

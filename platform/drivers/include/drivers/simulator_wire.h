// The wire the simulated drivers start with: the simulated processors.
#pragma once

#include <memory>

#include "drivers/wire.h"

namespace drivers {

// A KC101 on each side, answering as the simulated processor does.
std::shared_ptr<SimulatedWire> MakeSimulatorWire();

}  // namespace drivers

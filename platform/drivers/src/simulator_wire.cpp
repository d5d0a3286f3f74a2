#include "drivers/simulator_wire.h"

namespace drivers {

std::shared_ptr<SimulatedWire> MakeSimulatorWire() { return nullptr; }

}  // namespace drivers

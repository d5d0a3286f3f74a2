// The wire the simulated drivers start with: simulated processors on both
// sides. Each side holds the processor of a description file when the
// environment names one (QEL_SIMULATED_LEFT, QEL_SIMULATED_RIGHT: paths of
// processor description files, see processor_description.h), else a KC101 with
// the default description (serial 1 on the left, 2 on the right). A file that
// cannot be read leaves its side empty, with a line on stderr.
#pragma once

#include <memory>

#include "simulated_wire.h"

namespace drivers {

std::shared_ptr<sim::SimulatedWire> MakeSimulatorWire();

}  // namespace drivers

#include "drivers/simulator_wire.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "processor_description.h"

namespace drivers {
namespace {

std::unique_ptr<sim::SimulatedChip> MakeSide(int side) {
  sim::ProcessorDescription description;
  description.serial = static_cast<std::uint32_t>(side + 1);
  std::string error;
  if (const char* path = std::getenv(side == 0 ? "QEL_SIMULATED_LEFT" : "QEL_SIMULATED_RIGHT"); path && *path) {
    if (!sim::LoadProcessorDescription(path, &description, &error)) {
      std::fprintf(stderr, "simulated processor %s: %s\n", path, error.c_str());
      return nullptr;
    }
  }
  auto chip = sim::MakeSimulatedChip(description, &error);
  if (!chip) std::fprintf(stderr, "simulated processor: %s\n", error.c_str());
  return chip;
}

}  // namespace

std::shared_ptr<sim::SimulatedWire> MakeSimulatorWire() {
  auto wire = std::make_shared<sim::SimulatedWire>();
  for (int side = 0; side < 2; ++side) wire->Attach(side, MakeSide(side));
  return wire;
}

}  // namespace drivers

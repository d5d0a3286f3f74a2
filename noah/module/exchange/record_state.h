// A fitting record's fields into one side of the fitting state and back.
// Plain C++ over the state, without the host or widgets, so that the record
// fuzzer goes on through it.
#pragma once

#include <array>
#include <cstdint>

#include "fitting_state.h"
#include "noah_records.h"

namespace noah::module {

inline constexpr std::array<int, 2> kEarToSide = {0, 1};

// The module's own session fields: what only its builds of the screens read.
// Everything else of the module's session record lives in the fitting state
// and its session image, where the shared screens find it.
struct ModuleSessionFields {
  std::array<int16_t, fitting::kSides> SideSettingWord{};
  std::array<std::array<uint8_t, records::kSettingBytes>, fitting::kSides> SideSettingBytes{};
  // Elements 1..10 are used.
  std::array<std::array<int32_t, 11>, fitting::kSides> SideSettingRowA{}, SideSettingRowB{};
  // The marker code of each audiogram point.
  std::array<records::AudiogramRowValues, fitting::kSides> AirMarkerCodes{}, BoneMarkerCodes{};
};

void UnpackRecord(fitting::FittingState& st, ModuleSessionFields& f, int ear, const records::TNoahFittingRecord& rec);
records::TNoahFittingRecord PackRecord(fitting::FittingState& st, const ModuleSessionFields& f, int ear);

}  // namespace noah::module

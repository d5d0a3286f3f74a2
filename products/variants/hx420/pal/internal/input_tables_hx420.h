// The static tables of the acoustic model: the input-spectrum level, weight
// and phase at the 80 graph points 100..8000 Hz, and the two band shapes.
// Their first entries are the product's; what follows them is this layer's
// own completion (see input_tables_hx420.cpp).
#pragma once

#include <array>

namespace hx420 {

extern const std::array<double, 80> SpectrumLevel;
extern const double (&SpectrumWeight)[80];
extern const std::array<double, 80> SpectrumPhase;
extern const std::array<double, 160> BandShapeA;
extern const std::array<double, 160> BandShapeB;
// Indexed by release code - attack code + 15.
extern const std::array<double, 31> AgcFactorTable;

}  // namespace hx420

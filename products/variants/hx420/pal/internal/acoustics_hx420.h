// Pieces of the acoustic model that the derivation and the graph models share.
#pragma once

#include <complex>

#include "pal_hx420.h"

namespace hx420 {

// H(e^jw) of a section at the frequency record's w.
std::complex<double> SectionResponse(const PalFilterSectionHx420& s, const FrequencyRecordHx420& p);
// Band powers of a tone of the given level (linear) at f.
void BandShapePowers(double f, bool stacked, double level, double powers[kBandsHx420]);
// |x| times the AGC factor of the slow or fast time codes' difference
// (clamped to -15..15).
double ApplyAgcFactor(double x, const PalParamsHx420& r, bool slow);

}  // namespace hx420

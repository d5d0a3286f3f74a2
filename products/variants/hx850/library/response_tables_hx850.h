// The three response tables the HX850 and HX420 products hand their chip
// layers: inputs (396 points at -122 dB), the measured output and its
// ceiling (79 points each, 100 Hz to 8 kHz without 6400 Hz). Each starts with
// its point count, then frequency and level pairs.
#pragma once

namespace hx850 {

const double* ResponseTableHx850(int n);

}  // namespace hx850

// The HX850 records name the biquad coefficients N0..D2; the shared layer's
// section names them Num0..Den2. One conversion each way.
#pragma once

#include "../pal_records_hx850.h"
#include "pal_records.h"

namespace hx850::internal {

inline pal::FilterSection ToShared(const FilterSectionHx850& s) {
  return pal::FilterSection{s.Enabled, s.N0, s.N1, s.N2, s.D1, s.D2};
}

// Copies the coefficients only; Enabled travels in its own field.
inline void CopyCoefficients(const pal::FilterSection& from, FilterSectionHx850& to) {
  to.N0 = from.Num0;
  to.N1 = from.Num1;
  to.N2 = from.Num2;
  to.D1 = from.Den1;
  to.D2 = from.Den2;
}

}  // namespace hx850::internal

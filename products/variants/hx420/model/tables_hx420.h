// The static tables of the HX420 product: value and text lists, the fitting
// and memory-switch rows, and for each fitting row the record value (physical
// value or chip code) of every index. Written by tools/gen_tables_hx420.py.
#pragma once

#include "model_tables.h"

namespace hx420 {

// The record value of each index 0..Count-1 of one fitting row; Codes null:
// the field takes the index itself (single-bit rows).
struct RowConversionHx420 {
  const double* Codes;
  int Count;
};

inline constexpr int kValueListCountHx420 = 29;
inline constexpr int kTextListCountHx420 = 4;
inline constexpr int kFittingRowCountHx420 = 74;
inline constexpr int kFeatureRowCountHx420 = 5;

extern const model::ValueListDef kValueListsHx420[kValueListCountHx420];
extern const model::TextListDef kTextListsHx420[kTextListCountHx420];
extern const model::ParamDef kFittingRowsHx420[kFittingRowCountHx420];
extern const RowConversionHx420 kConversionsHx420[kFittingRowCountHx420];
// Over the shared controller lists (model::BuildControllerListCache).
extern const model::ParamDef kFeatureRowsHx420[kFeatureRowCountHx420];

// Filter centre codes index the frequencies, Q codes the Q table; a depth code
// c is -30 + c / 2 dB.
extern const double kFilterFrequenciesHx420[86];
extern const double kQTableHx420[44];
extern const double kRatiosHx420[22];

}  // namespace hx420

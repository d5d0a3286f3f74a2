// The static tables of the HX850 products: value and text lists, fitting and
// controller rows, and for each fitting row the chip code or physical value
// of every index. One data set per product set; the code over it is shared.
#pragma once

#include "model_tables.h"

namespace hx850 {

// The converted value of each index 0..Count-1 of one fitting row; Codes
// null: the field takes the index itself (single-bit rows).
struct RowConversionHx850 {
  const double* Codes;
  int Count;
};

struct DataSetHx850 {
  const model::ValueListDef* ValueLists;
  int ValueListCount;
  const model::TextListDef* TextLists;
  int TextListCount;
  const model::ParamDef* FittingRows;
  const RowConversionHx850* Conversions;  // parallel to FittingRows
  int FittingRowCount;
  // The second set: high-level gains in place of low-level ones, the
  // microphone attenuation row, eleven front-end modes.
  bool SecondSet;
};

extern const DataSetHx850 kVeltaroLibrary1Data;
extern const DataSetHx850 kOrvia2Q860LEData;

inline constexpr int kControllerRowCountHx850 = 28;
// Over the shared controller lists (model::BuildControllerListCache).
extern const model::ParamDef kControllerRowsHx850[kControllerRowCountHx850];

}  // namespace hx850

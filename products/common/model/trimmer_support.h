// What the product does for its trimmers: which look-up tables (LUTs) a
// parameter feeds, the LUT contents of the assigned parameters, and the
// trimmer records the chip layer builds its trimmer table from.
#pragma once

#include <cstdint>
#include <vector>

#include "com/com.h"
#include "pal_tables.h"
#include "product_model.h"
#include "qel/parameters.h"

namespace model {

// One LUT key: the parameter ids (0 for none) whose values feed it, and for a
// per-memory row the trimmer slot and memory it serves (memory -1 otherwise).
struct LutKeyRow {
  LONG Key;
  LONG ParamIds[5];
  uint32_t PerMemory;
  LONG TrimmerSlot;
  LONG Memory;
};
inline constexpr int kLutKeyRowCount = 132;
inline constexpr int kSharedLutParamCount = 35;
extern const LutKeyRow LutKeyTable[kLutKeyRowCount];
// A trimmer-assigned parameter of this list also brings in the per-memory rows.
extern const LONG SharedLutParamIds[kSharedLutParamCount];

// A trimmer group's positions are LUT entries; the layer takes at most 16.
inline constexpr LONG kMaxTrimmerPositions = 16;

// The keys of every row that names the parameter id, in key order.
std::vector<LONG> GetLutKeyRows(LONG paramId);
bool IsSharedLutParam(LONG paramId);

// Four records, one per trimmer, from the trimmer-compatible parameters of
// the list that are assigned to a trimmer; LUT indices come from the tables
// the adaptor holds. Returns the last adaptor call's result.
HRESULT BuildTrimmerRecords(IParameters* params, CProductModel& model, pal::TrimmerRecord (&records)[pal::kTrimmers]);

// Adds the LUTs of the assigned parameters to the adaptor's tables: memno < 0
// the parameter LUTs, 0 to 3 the per-memory LUTs of that memory. Parameter
// values are put back afterwards, also after a failure.
HRESULT AddLUTs(IParameters* params, CProductModel& model, SHORT memno);

}  // namespace model

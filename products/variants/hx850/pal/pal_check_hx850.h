// The record check run before a fitting memory goes to the device and before
// a graph is computed from it.
#pragma once

#include "com/base.h"
#include "pal_records_hx850.h"

namespace hx850 {

// Checks the record in a fixed order and reports the first failure
// (0x800405E8 with its message as error information); S_OK when it passes.
// `hybridValue` enables the feedback-canceller checks; a `secondValue` of 1
// adds the checks of the thresholds against the channel input levels. The
// record is never changed.
HRESULT CheckRecord(const PalParamsHx850& record, int hybridValue, int secondValue);

}  // namespace hx850

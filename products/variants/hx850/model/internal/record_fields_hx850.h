// Where each fitting row of a data set lands in the product record.
#pragma once

#include <cstddef>
#include <vector>

#include "tables_hx850.h"

namespace hx850 {

struct RecordFieldHx850 {
  std::ptrdiff_t Offset = 0;
  bool IsDouble = false;
  bool Known = false;  // a row without a field would be a table fault
};

// Parallel to data.FittingRows.
const std::vector<RecordFieldHx850>& RecordFieldsHx850(const DataSetHx850& data);

}  // namespace hx850

// The conversion rules between the internal parameters and the product
// record: which field each parameter fills and through which array.
#pragma once

#include <string>
#include <vector>

#include "data_set.h"
#include "product_params.h"

namespace model {

struct RecordRule {
  std::u16string Name;
  const double* Table = nullptr;  // null: the field takes the value itself
  int Size = 0;                   // entries in Table (the parameter's maximum + 1)
  int32_t* (*IntField)(ProductParams&, int) = nullptr;
  double* (*DoubleField)(ProductParams&, int) = nullptr;
  int Index = 0;                                 // channel, band or section the field functions take
  CodeTable CodeTables::*Replaceable = nullptr;  // a table a product may replace
};

// In conversion order: families by channel within each rule of the table.
const std::vector<RecordRule>& RecordRules();

}  // namespace model

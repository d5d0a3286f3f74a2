// The product's fitting parameters as the core's own parameter objects, for
// the fuzzer and its corpus: the record conversions look the parameters up by
// name and read and write their values only, so no lists are attached.
#pragma once

#include "com/bstr.h"
#include "product_params_hx420.h"
#include "values/values.h"

namespace hx420::fuzzing {

inline com::ComPtr<IParameters> MakeFittingParameters() {
  com::ComPtr<ICreateParameters> list;
  if (FAILED(qel::values::CreateParameterListObject(ICreateParameters::kIID, list.OutVoid()))) return {};
  for (int i = 0; i < kFittingRowCountHx420; ++i) {
    const model::ParamDef& row = kFittingRowsHx420[i];
    com::BStr name(row.Name), units(row.Units);
    com::ComPtr<IParameter> parameter;
    if (FAILED(qel::values::CreateParameterObject(name.Get(), row.Min, row.Max, row.Initial,
                                                  static_cast<ParameterConstants>(row.Type), units.Get(),
                                                  IParameter::kIID, parameter.OutVoid())) ||
        FAILED(list->Add(parameter.Get())))
      return {};
  }
  return list.As<IParameters>();
}

}  // namespace hx420::fuzzing

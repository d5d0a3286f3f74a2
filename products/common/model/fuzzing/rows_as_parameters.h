// A product's parameter rows as the core's own parameter objects, for the
// fuzzers and their corpora: the record conversions look the parameters up by
// name and read and write their values only, so no lists are attached.
#pragma once

#include "com/bstr.h"
#include "model_tables.h"
#include "values/values.h"

namespace model::fuzzing {

inline com::ComPtr<IParameters> RowsAsParameters(const ParamDef* rows, int count) {
  com::ComPtr<ICreateParameters> list;
  if (FAILED(qel::values::CreateParameterListObject(ICreateParameters::kIID, list.OutVoid()))) return {};
  for (int i = 0; i < count; ++i) {
    const ParamDef& row = rows[i];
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

}  // namespace model::fuzzing

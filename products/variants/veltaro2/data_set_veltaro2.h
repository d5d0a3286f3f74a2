// VeltaroLibrary2: VeltaroLibrary3's library built over the second product
// set. Only the data differ; the set is derived from the shared tables.
#pragma once

#include "com/com.h"
#include "data_set.h"

namespace veltaro2 {

inline constexpr GUID CLSID_VeltaroLibrary2 = com::Guid("{2B4CEBAF-C598-4FDD-9198-73EBFB61AFD0}");

const model::DataSet& VeltaroLibrary2Data();

}  // namespace veltaro2

// Parameter access over the core's parameter collections: read and write a
// parameter by name, and build a collection from a static table of rows.
// Linked into every programmer and product library.
#pragma once

#include "com/com.h"
#include "qel/typelib.h"

struct ICore;
struct IParameters;

namespace qel {

// One parameter of a controller memory, as the memory layouts list them.
struct MemParamDef {
  const OLECHAR* name;
  LONG min;
  LONG max;
  LONG initial;
  ParameterConstants kind;
  LONG valueCount;       // number of list values (fList rows only)
  const DOUBLE* values;  // valueCount doubles, or null
  const OLECHAR* units;  // u"" for rows without units
};

// The Value of the parameter named `name`; 0 when the collection has none.
LONG GetParamValue(IParameters* params, const OLECHAR* name);

// Puts Value of the parameter named `name`; nothing happens when there is none.
void SetParamValue(IParameters* params, const OLECHAR* name, LONG value);

// A new collection with one parameter per row, in row order; list rows get
// their values. The first failing core call ends the build and is returned,
// and *out stays null.
HRESULT BuildParameterList(ICore* core, const MemParamDef* rows, LONG rowCount, IParameters** out);

// S_OK when `params` has a parameter for every row's name, else E_FAIL at the
// first missing name (no error information is set).
HRESULT CheckParameterNames(const MemParamDef* rows, IParameters* params, LONG rowCount);

}  // namespace qel

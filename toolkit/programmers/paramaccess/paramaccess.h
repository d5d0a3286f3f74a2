// Parameter access over the core's parameter collections: read and write a
// parameter by name, and build a collection from a static table of rows.
// Linked into every programmer and product library.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "com/com.h"
#include "com/object.h"
#include "qel/parameters.h"
#include "qel/typelib.h"

struct ICore;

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

// The parameters of one collection by name and by position, each name asked
// of the collection once: a caller that reads the same names over and over
// (a graph prepared at every slider step) pays a look-up by name only once.
// A collection only grows (Add appends, and a name added again finds the
// newer parameter), so what was found holds while its count stays. One
// thread at a time.
class ParameterIndex {
 public:
  // Brings the index up to date with `params`: another collection, or one
  // whose count has changed, starts it again. The calls below read the
  // collection of the last Use.
  void Use(IParameters* params);
  // The parameter named `name`, as the collection finds it; null when none.
  IParameter* Find(std::u16string_view name);
  // As GetParamValue.
  LONG Value(std::u16string_view name);
  // The parameter at `position` (held by the index), or the collection's
  // failure to give it.
  HRESULT At(LONG position, IParameter** rval);
  // Its number of parameters, or its failure to count them.
  HRESULT Count(LONG* rval) const;

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>{}(s); }
  };
  com::ComPtr<IParameters> params_;
  HRESULT countResult_ = S_OK;
  LONG count_ = 0;
  std::unordered_map<std::u16string, com::ComPtr<IParameter>, NameHash, std::equal_to<>> named_;
  std::vector<com::ComPtr<IParameter>> positions_;
  com::ComPtr<IParameter> outside_;  // what a collection gave past its count
};

// A new collection with one parameter per row, in row order; list rows get
// their values. The first failing core call ends the build and is returned,
// and *out stays null.
HRESULT BuildParameterList(ICore* core, const MemParamDef* rows, LONG rowCount, IParameters** out);

// S_OK when `params` has a parameter for every row's name, else E_FAIL at the
// first missing name (no error information is set).
HRESULT CheckParameterNames(const MemParamDef* rows, IParameters* params, LONG rowCount);

}  // namespace qel

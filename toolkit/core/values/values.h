// The core's value objects: parameters and their collections, value and text
// lists, controller information, memories and requests, parameter groups and
// the data log. Each function makes one new object in the initial state that
// the core's factory of the same name promises and answers `iid` from it.
//
// Every function returns E_POINTER when `out` is null, E_OUTOFMEMORY when the
// object (or one of its strings or member lists) cannot be made, and stores
// its arguments unchecked unless said otherwise.
#pragma once

#include <cstddef>
#include <string>

#include "com/collection.h"
#include "com/com.h"
#include "qel/datalog.h"
#include "qel/lists.h"
#include "qel/memory.h"
#include "qel/parameters.h"
#include "qel/paramgroups.h"
#include "qel/typelib.h"

namespace qel::values {

// CreateMemory: a Memory that keeps `info` and `parameters` themselves (either
// may be null), with Type = `type` and an empty request queue.
HRESULT CreateMemoryObject(IControllerInfo* info, IParameters* parameters, MemoryConstants type, REFIID iid,
                           void** out);

// CreateControllerInfo: Name = copy of `name`, memory count = `nmemories`.
HRESULT CreateControllerInfoObject(BSTR name, INT nmemories, REFIID iid, void** out);

// CreateParameter: Value = DefaultValue = `initial`; Channel, Group and
// Subgroup 0; ParamID -1; TrimmerCompatible false; AssignedToTrimmer 0; a new
// empty growable value list and text list.
HRESULT CreateParameterObject(BSTR name, LONG min, LONG max, LONG initial, ParameterConstants type, BSTR units,
                              REFIID iid, void** out);

// CreateParameter2: as CreateParameter with the given channel, group and
// subgroup, and no lists.
HRESULT CreateParameter2Object(BSTR name, LONG min, LONG max, LONG initial, ParameterConstants type, BSTR units,
                               LONG chan, LONG group, LONG subgroup, REFIID iid, void** out);

// CreateParameter3: as CreateParameter2 with ParamID, TrimmerCompatible and
// AssignedToTrimmer given (the type library's defaults are -1, VARIANT_TRUE, -1).
HRESULT CreateParameter3Object(BSTR name, LONG min, LONG max, LONG initial, ParameterConstants type, BSTR units,
                               LONG chan, LONG group, LONG subgroup, LONG pid, VARIANT_BOOL trimmercomp,
                               LONG assignedToTrimmer, REFIID iid, void** out);

// CreateParameterList: an empty Parameters collection.
HRESULT CreateParameterListObject(REFIID iid, void** out);

// CreateValueList / CreateTextList: an empty growable list.
HRESULT CreateValueListObject(REFIID iid, void** out);
HRESULT CreateTextListObject(REFIID iid, void** out);

// CreateFastValueList / CreateFastTextList: a view of the caller's n elements
// at `data`, which must stay alive and unchanged while the list lives.
// E_INVALIDARG for n < 0, or for a null `data` with n > 0.
HRESULT CreateFastValueListObject(LONG n, DOUBLE* data, REFIID iid, void** out);
HRESULT CreateFastTextListObject(LONG n, BSTR* data, REFIID iid, void** out);

// CreateParamGroupList: an empty ParamGroups collection.
HRESULT CreateParamGroupListObject(REFIID iid, void** out);

// The classes made by ProgID (Qel.DataLog, Qel.DataLogEntry); the signature
// fits com::ClassFactory.
HRESULT CreateDataLogObject(REFIID iid, void** out);
HRESULT CreateDataLogEntryObject(REFIID iid, void** out);

// The keyed index of every collection (com/collection.h), under the names the
// core's code has used.
using KeyedIndex = com::KeyedIndex;
inline HRESULT ResolveKeyedIndex(const VARIANT& index, std::size_t count, KeyedIndex* out) {
  return com::ResolveKeyedIndex(&index, count, out);
}
inline HRESULT ElementNotFound() { return com::ElementNotFound(); }

}  // namespace qel::values

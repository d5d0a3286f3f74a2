/*
 * Builds the value objects behind the creation functions and hands each one out through the
 * interface the caller asks for. The functions check what must be checked before construction,
 * make the object, and pass it to Answer, which does the final query. The three parameter
 * factories differ only in the fields they fill and in whether lists are made; they share
 * BaseFields and MakeParameter. No state is kept between calls.
 */
#include "values/values.h"

#include "values/internal/datalog.h"
#include "values/internal/lists.h"
#include "values/internal/memory.h"
#include "values/internal/parameters.h"
#include "values/internal/paramgroups.h"

namespace qel::values {

namespace {

// The object may be null after a failed Make or Create. Callers pass it on untested, so the
// E_OUTOFMEMORY promised in values.h has to come from QueryNew.
template <class T>
HRESULT Answer(const com::ComPtr<T>& object, REFIID iid, void** out) {
  return com::QueryNew(object, iid, out);
}

// Makes the lists before the parameter, so a failure on the way returns early and the local
// pointers release what was already built.
HRESULT MakeParameter(const CParameter::Fields& fields, BSTR name, BSTR units, bool withLists, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  com::ComPtr<IValueList> list;
  com::ComPtr<ITextList> textList;
  if (withLists) {
    list = com::Make<CValueList>();
    if (!list) return E_OUTOFMEMORY;
    textList = com::Make<CTextList>();
    if (!textList) return E_OUTOFMEMORY;
  }
  // Without lists both pointers are null here, and the parameter later answers null for them. The
  // locals drop their references on return, so the parameter must hold its own.
  return Answer(CParameter::Create(fields, name, units, list.Get(), textList.Get()), iid, out);
}

// Leaves channel, group, subgroup, ParamID and both trimmer fields at the defaults declared in
// CParameter::Fields. CreateParameterObject relies on those defaults, so changing them changes
// what it returns.
CParameter::Fields BaseFields(LONG min, LONG max, LONG initial, ParameterConstants type) {
  CParameter::Fields f;
  f.value = f.defaultValue = initial;
  f.min = min;
  f.max = max;
  f.type = type;
  return f;
}

}  // namespace

HRESULT CreateMemoryObject(IControllerInfo* info, IParameters* parameters, MemoryConstants type, REFIID iid,
                           void** out) {
  // Tested before Create, so that no object is built when there is nowhere to put it.
  if (!out) return E_POINTER;
  return Answer(CMemory::Create(info, parameters, type), iid, out);
}

HRESULT CreateControllerInfoObject(BSTR name, INT nmemories, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  return Answer(CControllerInfo::Create(name, nmemories), iid, out);
}

HRESULT CreateParameterObject(BSTR name, LONG min, LONG max, LONG initial, ParameterConstants type, BSTR units,
                              REFIID iid, void** out) {
  return MakeParameter(BaseFields(min, max, initial, type), name, units, true, iid, out);
}

HRESULT CreateParameter2Object(BSTR name, LONG min, LONG max, LONG initial, ParameterConstants type, BSTR units,
                               LONG chan, LONG group, LONG subgroup, REFIID iid, void** out) {
  CParameter::Fields f = BaseFields(min, max, initial, type);
  f.channel = chan;
  f.group = group;
  f.subgroup = subgroup;
  // False means no lists whatever the type is, even for fList or fTextList; a client attaches them
  // later with SetList and SetTextList.
  return MakeParameter(f, name, units, false, iid, out);
}

HRESULT CreateParameter3Object(BSTR name, LONG min, LONG max, LONG initial, ParameterConstants type, BSTR units,
                               LONG chan, LONG group, LONG subgroup, LONG pid, VARIANT_BOOL trimmercomp,
                               LONG assignedToTrimmer, REFIID iid, void** out) {
  CParameter::Fields f = BaseFields(min, max, initial, type);
  f.channel = chan;
  f.group = group;
  f.subgroup = subgroup;
  f.paramId = pid;
  f.trimmerCompatible = trimmercomp;
  f.assignedToTrimmer = assignedToTrimmer;
  return MakeParameter(f, name, units, false, iid, out);
}

// No test of out here or in the other factories without arguments: it is left to QueryNew.
HRESULT CreateParameterListObject(REFIID iid, void** out) { return Answer(com::Make<CParameters>(), iid, out); }
HRESULT CreateValueListObject(REFIID iid, void** out) { return Answer(com::Make<CValueList>(), iid, out); }
HRESULT CreateTextListObject(REFIID iid, void** out) { return Answer(com::Make<CTextList>(), iid, out); }

HRESULT CreateFastValueListObject(LONG n, DOUBLE* data, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The list reads the array at every call: refuse one it cannot read safely.
  if (n < 0 || (n > 0 && !data)) return E_INVALIDARG;
  // An n of 0 with null data gets this far and gives an empty list. The list keeps the caller's
  // pointer, not the elements.
  return Answer(com::Make<CFastValueList>(n, data), iid, out);
}

HRESULT CreateFastTextListObject(LONG n, BSTR* data, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Same rule as for values: n = 2 with null data is refused, n = 0 with null data is accepted.
  if (n < 0 || (n > 0 && !data)) return E_INVALIDARG;
  return Answer(com::Make<CFastTextList>(n, data), iid, out);
}

HRESULT CreateParamGroupListObject(REFIID iid, void** out) { return Answer(com::Make<CParamGroups>(), iid, out); }
HRESULT CreateDataLogObject(REFIID iid, void** out) { return Answer(com::Make<CDataLog>(), iid, out); }
HRESULT CreateDataLogEntryObject(REFIID iid, void** out) { return Answer(com::Make<CDataLogEntry>(), iid, out); }

}  // namespace qel::values

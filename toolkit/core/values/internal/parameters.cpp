/*
 * Implements a parameter and the collection that finds parameters by index. A parameter keeps its
 * numbers in one Fields value, owns copies of its name and units, and shares its value and text
 * lists by reference. The getters go through three small helpers, one each for texts, plain fields
 * and interfaces, which refuse a null out pointer. Copy goes back through Create, so a new
 * parameter and a duplicate are built in the same way. The collection leaves storage and lookup to
 * items_ and only supplies the name on Add.
 */
#include "values/internal/parameters.h"

#include "values/internal/collection.h"

namespace qel::values {

namespace {

// The caller gets a new BSTR and must free it. An empty text still gives a real BSTR, so null can
// only mean that memory ran out.
HRESULT CopyOut(const com::BStr& text, BSTR* rval) {
  if (!rval) return E_POINTER;
  *rval = CopyBStr(text.Get());
  return *rval ? S_OK : E_OUTOFMEMORY;
}

template <class T>
HRESULT GetField(T value, T* rval) {
  if (!rval) return E_POINTER;
  *rval = value;
  return S_OK;
}

// A parameter without the list gives null and S_OK, so success alone does not prove there is a
// list.
template <class I>
HRESULT GetInterface(const com::ComPtr<I>& p, I** rval) {
  if (!rval) return E_POINTER;
  return HandOut(p, rval);
}

}  // namespace

com::ComPtr<CParameter> CParameter::Create(const Fields& fields, LPCOLESTR name, LPCOLESTR units, IValueList* list,
                                           ITextList* textList) {
  auto p = com::Make<CParameter>();
  if (!p) return nullptr;
  p->fields_ = fields;
  p->name_ = com::BStr::Attach(com::CopyToNul(name));
  p->units_ = com::BStr::Attach(com::CopyToNul(units));
  // Both texts must exist, since the getters copy them later. On failure p releases the unfinished
  // parameter as it goes out of scope.
  if (!p->name_ || !p->units_) return nullptr;
  // Either list may be null. The lists are referenced, not copied, so the creator and this
  // parameter see the same elements.
  p->list_ = list;
  p->textList_ = textList;
  return p;
}

HRESULT CParameter::get_Name(BSTR* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return CopyOut(name_, rval); });
}
HRESULT CParameter::get_Type(ParameterConstants* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return GetField(fields_.type, rval); });
}
HRESULT CParameter::get_Value(LONG* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return GetField(fields_.value, rval); });
}

HRESULT CParameter::put_Value(LONG value) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    // The value is stored even when it lies outside fields_.min and fields_.max.
    fields_.value = value;  // limits are the caller's business
    return S_OK;
  });
}

HRESULT CParameter::get_Min(LONG* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return GetField(fields_.min, rval); });
}
HRESULT CParameter::get_Max(LONG* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return GetField(fields_.max, rval); });
}
HRESULT CParameter::get_List(IValueList** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return GetInterface(list_, rval); });
}
HRESULT CParameter::get_Units(BSTR* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return CopyOut(units_, rval); });
}
HRESULT CParameter::get_DefaultValue(LONG* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return GetField(fields_.defaultValue, rval); });
}
HRESULT CParameter::get_Channel(LONG* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return GetField(fields_.channel, rval); });
}
HRESULT CParameter::get_Group(LONG* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return GetField(fields_.group, rval); });
}
HRESULT CParameter::get_Subgroup(LONG* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return GetField(fields_.subgroup, rval); });
}
HRESULT CParameter::get_TextList(ITextList** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return GetInterface(textList_, rval); });
}

// Duplicates the parameter, with the current value as the new default. A source with value 7 and
// default 3 gives a copy with 7 for both; the source keeps its 3.
HRESULT CParameter::Copy(IParameter2** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = nullptr;
    // Works on a local copy of the fields, so the change of default below does not reach this
    // parameter.
    Fields fields = fields_;
    fields.defaultValue = fields_.value;
    // The copy shares the lists: they describe the same choices.
    auto copy = Create(fields, name_.Get(), units_.Get(), list_.Get(), textList_.Get());
    if (!copy) return E_OUTOFMEMORY;
    *rval = copy.Detach();
    return S_OK;
  });
}

HRESULT CParameter::SetList(IValueList* valuelist) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    // Replaces the reference in this parameter only; copies made earlier keep the old list. Null
    // removes the list, and AddValue then has no effect.
    list_ = valuelist;
    return S_OK;
  });
}

HRESULT CParameter::SetTextList(ITextList* TextList) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    textList_ = TextList;
    return S_OK;
  });
}

HRESULT CParameter::get_ParamID(LONG* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return GetField(fields_.paramId, rval); });
}
HRESULT CParameter::get_TrimmerCompatible(VARIANT_BOOL* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return GetField(fields_.trimmerCompatible, rval); });
}
HRESULT CParameter::get_AssignedToTrimmer(LONG* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return GetField(fields_.assignedToTrimmer, rval); });
}

HRESULT CParameter::put_AssignedToTrimmer(LONG value) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    fields_.assignedToTrimmer = value;
    return S_OK;
  });
}

// Adds to the shared list, so the value also appears in copies that use the same list. The result
// of the list's Add is not passed on: a fast list refuses the value and this call still returns
// S_OK.
HRESULT CParameter::AddValue(DOUBLE Value) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    // Parameters made without lists have nowhere to keep the value; it is dropped.
    if (list_) list_->Add(Value);
    return S_OK;
  });
}

HRESULT CParameters::get_Count(LONG* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT { return items_.Count(rval); });
}

HRESULT CParameters::get_Item(VARIANT* index, IParameter** rval) {
  // The index is a VARIANT and not a LONG as in the other collections; CMemory::Copy passes a
  // VT_I4 counted from 0.
  return com::WithOwnErrorInfo([&]() -> HRESULT { return items_.Item(index, rval); });
}

HRESULT CParameters::get__NewEnum(IUnknown** rval) {
  // The collection passes itself as the owner for the enumerator, since items_ is only a member
  // and has no reference count to hold.
  return com::WithOwnErrorInfo([&]() -> HRESULT { return items_.NewEnum(static_cast<IParameters*>(this), rval); });
}

HRESULT CParameters::Add(IParameter* pparam) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!pparam) return E_POINTER;
    com::BStr name;
    // The name is read before anything is stored, so a parameter that cannot give its name leaves
    // the collection unchanged.
    if (HRESULT hr = pparam->get_Name(name.Out()); FAILED(hr)) return hr;
    // The collection stores the caller's parameter itself and not a duplicate; CMemory::Copy
    // therefore calls Copy on each one before adding it.
    return items_.Add(pparam, name.View());
  });
}

}  // namespace qel::values

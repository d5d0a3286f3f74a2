#include "values/internal/parameters.h"

#include "values/internal/collection.h"

namespace qel::values {

namespace {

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
  if (!p->name_ || !p->units_) return nullptr;
  p->list_ = list;
  p->textList_ = textList;
  return p;
}

HRESULT CParameter::get_Name(BSTR* rval) { return CopyOut(name_, rval); }
HRESULT CParameter::get_Type(ParameterConstants* rval) { return GetField(fields_.type, rval); }
HRESULT CParameter::get_Value(LONG* rval) { return GetField(fields_.value, rval); }

HRESULT CParameter::put_Value(LONG value) {
  fields_.value = value;  // limits are the caller's business
  return S_OK;
}

HRESULT CParameter::get_Min(LONG* rval) { return GetField(fields_.min, rval); }
HRESULT CParameter::get_Max(LONG* rval) { return GetField(fields_.max, rval); }
HRESULT CParameter::get_List(IValueList** rval) { return GetInterface(list_, rval); }
HRESULT CParameter::get_Units(BSTR* rval) { return CopyOut(units_, rval); }
HRESULT CParameter::get_DefaultValue(LONG* rval) { return GetField(fields_.defaultValue, rval); }
HRESULT CParameter::get_Channel(LONG* rval) { return GetField(fields_.channel, rval); }
HRESULT CParameter::get_Group(LONG* rval) { return GetField(fields_.group, rval); }
HRESULT CParameter::get_Subgroup(LONG* rval) { return GetField(fields_.subgroup, rval); }
HRESULT CParameter::get_TextList(ITextList** rval) { return GetInterface(textList_, rval); }

HRESULT CParameter::Copy(IParameter2** rval) {
  if (!rval) return E_POINTER;
  *rval = nullptr;
  Fields fields = fields_;
  fields.defaultValue = fields_.value;
  // The copy shares the lists: they describe the same choices.
  auto copy = Create(fields, name_.Get(), units_.Get(), list_.Get(), textList_.Get());
  if (!copy) return E_OUTOFMEMORY;
  *rval = copy.Detach();
  return S_OK;
}

HRESULT CParameter::SetList(IValueList* valuelist) {
  list_ = valuelist;
  return S_OK;
}

HRESULT CParameter::SetTextList(ITextList* TextList) {
  textList_ = TextList;
  return S_OK;
}

HRESULT CParameter::get_ParamID(LONG* rval) { return GetField(fields_.paramId, rval); }
HRESULT CParameter::get_TrimmerCompatible(VARIANT_BOOL* rval) { return GetField(fields_.trimmerCompatible, rval); }
HRESULT CParameter::get_AssignedToTrimmer(LONG* rval) { return GetField(fields_.assignedToTrimmer, rval); }

HRESULT CParameter::put_AssignedToTrimmer(LONG value) {
  fields_.assignedToTrimmer = value;
  return S_OK;
}

HRESULT CParameter::AddValue(DOUBLE Value) {
  // Parameters made without lists have nowhere to keep the value; it is dropped.
  if (list_) list_->Add(Value);
  return S_OK;
}

HRESULT CParameters::get_Count(LONG* rval) {
  if (!rval) return E_POINTER;
  *rval = static_cast<LONG>(ordered_.size());
  return S_OK;
}

HRESULT CParameters::get_Item(VARIANT* index, IParameter** rval) {
  if (!rval) return E_POINTER;
  *rval = nullptr;
  if (!index) return E_POINTER;
  KeyedIndex key;
  if (HRESULT hr = ResolveKeyedIndex(*index, ordered_.size(), &key); FAILED(hr)) return hr;
  if (!key.byName) return HandOut(ordered_[key.position], rval);
  const auto found = byName_.find(key.name);
  if (found == byName_.end()) return ElementNotFound();
  return HandOut(found->second, rval);
}

HRESULT CParameters::get__NewEnum(IUnknown** rval) {
  return NewLiveEnumerator(
      static_cast<IParameters*>(this), [this] { return static_cast<ULONG>(ordered_.size()); },
      [this](ULONG i, VARIANT* out) { return com::InterfaceToVariant(ordered_[i].Get(), out); }, rval);
}

HRESULT CParameters::Add(IParameter* pparam) {
  if (!pparam) return E_POINTER;
  com::BStr name;
  if (HRESULT hr = pparam->get_Name(name.Out()); FAILED(hr)) return hr;
  com::ComPtr<IParameter> param(pparam);
  try {
    ordered_.reserve(ordered_.size() + 1);
    byName_[std::u16string(name.View())] = param;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  ordered_.push_back(param);  // capacity reserved above
  return S_OK;
}

}  // namespace qel::values

/*
 * Builds parameter collections from definition tables and reads or writes their values by name.
 * The free functions search the collection on each call, while ParameterIndex remembers the
 * parameters it has found by name or position. Use must be called with the collection before
 * lookups, and again when it may have changed, since that is where the remembered entries are
 * dropped. Pointers from the index are borrowed from its cache.
 */
#include "paramaccess.h"

#include "qel/core.h"
#include "qel/lists.h"
#include "qel/parameters.h"

namespace qel {
namespace {

// The parameter of that name, or null when the collection has none.
com::ComPtr<IParameter> FindByName(IParameters* params, const OLECHAR* name) {
  com::ComPtr<IParameter> param;
  if (!params) return param;
  com::Variant index = com::Variant::Str(com::ViewToNul(name));
  // A null string means the name could not be allocated, which is treated like a name that isn't
  // there.
  if (!index.bstrVal) return param;
  if (FAILED(params->get_Item(&index, param.Out()))) param.Reset();
  return param;
}

// Fills the choices of a list parameter; a row of another kind, or one without values, succeeds
// untouched.
HRESULT AddListValues(IUnknown* created, const MemParamDef& row) {
  if (row.kind != fList || row.valueCount <= 0 || !row.values) return S_OK;
  com::ComPtr<IParameter> param;
  HRESULT hr = created->QueryInterface(IParameter::kIID, param.OutVoid());
  if (FAILED(hr)) return hr;
  com::ComPtr<IValueList> list;
  hr = param->get_List(list.Out());
  if (FAILED(hr)) return hr;
  if (!list) return E_POINTER;
  for (LONG i = 0; i < row.valueCount; ++i) {
    hr = list->Add(row.values[i]);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

// A missing parameter and a failed read both give 0, so the caller can't tell them from a stored
// 0.
LONG GetParamValue(IParameters* params, const OLECHAR* name) {
  LONG value = 0;
  if (auto param = FindByName(params, name))
    if (FAILED(param->get_Value(&value))) value = 0;
  return value;
}

void SetParamValue(IParameters* params, const OLECHAR* name, LONG value) {
  if (auto param = FindByName(params, name)) param->put_Value(value);
}

void ParameterIndex::Use(IParameters* params) {
  LONG count = 0;
  const HRESULT hr = params ? params->get_Count(&count) : S_OK;
  // The cache survives only for the same collection with an unchanged count. A failed count, now
  // or last time, forces a rebuild.
  if (params == params_.Get() && SUCCEEDED(hr) && SUCCEEDED(countResult_) && count == count_) return;
  params_ = com::ComPtr<IParameters>(params);
  countResult_ = hr;
  count_ = SUCCEEDED(hr) ? count : 0;
  named_.clear();
  positions_.assign(count_ > 0 ? count_ : 0, nullptr);
}

IParameter* ParameterIndex::Find(std::u16string_view name) {
  if (!params_) return nullptr;
  auto at = named_.find(name);
  if (at == named_.end()) {
    const std::u16string key(name);
    // A name that isn't found is stored as null too, so it is not searched again until Use clears
    // the cache. The copy in key supplies the terminating null that a string_view may lack.
    at = named_.emplace(key, FindByName(params_.Get(), key.c_str())).first;
  }
  return at->second.Get();
}

LONG ParameterIndex::Value(std::u16string_view name) {
  LONG value = 0;
  if (IParameter* param = Find(name))
    if (FAILED(param->get_Value(&value))) value = 0;
  return value;
}

// The pointer is handed out without an added reference. Positions outside the counted range still
// go to the collection, but share one slot: with a count of 5, asking for 7 and then 8 lets go of
// the entry for 7.
HRESULT ParameterIndex::At(LONG position, IParameter** rval) {
  if (!rval) return E_POINTER;
  *rval = nullptr;
  if (!params_) return E_POINTER;
  const bool inside = position >= 0 && position < static_cast<LONG>(positions_.size());
  if (inside && positions_[position]) {
    *rval = positions_[position].Get();
    return S_OK;
  }
  com::Variant index = com::Variant::I4(position);
  com::ComPtr<IParameter> p;
  if (HRESULT hr = params_->get_Item(&index, p.Out()); FAILED(hr)) return hr;
  *rval = p.Get();
  (inside ? positions_[position] : outside_) = std::move(p);
  return S_OK;
}

// After a failed count the value is 0 and the failure code is passed on.
HRESULT ParameterIndex::Count(LONG* rval) const {
  if (!rval) return E_POINTER;
  *rval = count_;
  return countResult_;
}

// Any failing row abandons the whole list and leaves the output null.
HRESULT BuildParameterList(ICore* core, const MemParamDef* rows, LONG rowCount, IParameters** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!core || (rowCount > 0 && !rows)) return E_POINTER;

  com::ComPtr<ICreateParameters> list;
  HRESULT hr = core->CreateParameterList(list.Out());
  if (FAILED(hr)) return hr;
  if (!list) return E_POINTER;

  for (LONG i = 0; i < rowCount; ++i) {
    const MemParamDef& row = rows[i];
    com::BStr name(com::ViewToNul(row.name));
    com::BStr units(com::ViewToNul(row.units));
    if (!name || !units) return E_OUTOFMEMORY;
    com::ComPtr<ICreateParameter> created;
    hr = core->CreateParameter(name.Get(), row.min, row.max, row.initial, row.kind, units.Get(), created.Out());
    if (FAILED(hr)) return hr;
    if (!created) return E_POINTER;
    hr = AddListValues(created.Get(), row);
    if (FAILED(hr)) return hr;
    com::ComPtr<IParameter> param;
    hr = created->QueryInterface(IParameter::kIID, param.OutVoid());
    if (FAILED(hr)) return hr;
    hr = list->Add(param.Get());
    if (FAILED(hr)) return hr;
  }
  return list->QueryInterface(IParameters::kIID, reinterpret_cast<void**>(out));
}

// A null collection fails as soon as there is one row to check; with no rows the answer is S_OK.
HRESULT CheckParameterNames(const MemParamDef* rows, IParameters* params, LONG rowCount) {
  if (rowCount > 0 && !rows) return E_POINTER;
  for (LONG i = 0; i < rowCount; ++i)
    if (!FindByName(params, rows[i].name)) return E_FAIL;
  return S_OK;
}

}  // namespace qel

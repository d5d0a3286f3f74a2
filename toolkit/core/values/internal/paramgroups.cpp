/*
 * Keeps parameter groups in the order they are added, each with its own name, its key and a
 * growable list of subgroup names that starts empty. Add builds a group completely before
 * appending it, and reads by index or enumerator hand out the stored group itself, so names put
 * into its subgroup list stay in the collection. The interface methods do their work inside
 * com::WithOwnErrorInfo and answer with an HRESULT.
 */
#include "values/internal/paramgroups.h"

#include "values/internal/collection.h"
#include "values/internal/lists.h"

namespace qel::values {

com::ComPtr<CParamGroup> CParamGroup::Create(LPCOLESTR name, LONG key) {
  auto group = com::Make<CParamGroup>();
  if (!group) return nullptr;
  group->name_ = com::BStr::Attach(com::CopyToNul(name));
  group->subgroups_ = com::Make<CTextList>();
  // A group lacking its name or its list is dropped here, so Add has nothing half-built to append.
  if (!group->name_ || !group->subgroups_) return nullptr;
  group->key_ = key;
  return group;
}

HRESULT CParamGroup::get_Name(BSTR* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = CopyBStr(name_.Get());
    return *rval ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT CParamGroup::get_Key(LONG* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = key_;
    return S_OK;
  });
}

HRESULT CParamGroup::get_Subgroups(ITextList** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    return HandOut(subgroups_, rval);
  });
}

HRESULT CParamGroups::Add(BSTR groupname, LONG groupkey) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    auto group = CParamGroup::Create(groupname, groupkey);
    if (!group) return E_OUTOFMEMORY;
    return TryAppend(groups_, com::ComPtr<IParamGroup>(group));
  });
}

HRESULT CParamGroups::get_Count(LONG* rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = static_cast<LONG>(groups_.size());
    return S_OK;
  });
}

HRESULT CParamGroups::get_Item(LONG index, IParamGroup** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    if (!rval) return E_POINTER;
    *rval = nullptr;
    std::size_t position = 0;
    // A negative index counts as 0: with three groups, -5 gives the first and 3 fails with *rval
    // already null.
    if (HRESULT hr = WalkedIndex(index, groups_.size(), &position); FAILED(hr)) return hr;
    return HandOut(groups_[position], rval);
  });
}

HRESULT CParamGroups::get__NewEnum(IUnknown** rval) {
  return com::WithOwnErrorInfo([&]() -> HRESULT {
    // The lambdas hold a bare this, so the enumerator needs the owner passed first to keep the
    // collection alive.
    return NewLiveEnumerator(
        static_cast<IParamGroups*>(this), [this] { return static_cast<ULONG>(groups_.size()); },
        [this](ULONG i, VARIANT* out) { return com::InterfaceToVariant(groups_[i].Get(), out); }, rval);
  });
}

}  // namespace qel::values

#include <map>
#include <mutex>
#include <vector>

#include "com/dispatch.h"
#include "com/object.h"

namespace {

// Members of the table and its bases, the bases' first, as a type would list them.
std::vector<const com::DispatchMember*> MembersOf(const com::DispatchTable& table) {
  std::vector<const com::DispatchTable*> chain;
  for (const com::DispatchTable* t = &table; t; t = t->base) chain.insert(chain.begin(), t);
  std::vector<const com::DispatchMember*> members;
  for (const com::DispatchTable* t : chain)
    for (std::size_t i = 0; i < t->count; ++i) members.push_back(&t->members[i]);
  return members;
}

char16_t Fold(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - u'a' + u'A') : c; }

bool SameName(const char16_t* a, LPCOLESTR b) {
  if (!a || !b) return false;
  while (*a && *b && Fold(*a) == Fold(*b)) ++a, ++b;
  return *a == 0 && *b == 0;
}

HRESULT IdsOfNames(const com::DispatchTable& table, LPOLESTR* names, UINT count, DISPID* dispids) {
  if (!names || !dispids || count == 0) return E_INVALIDARG;
  const auto members = MembersOf(table);
  DISPID found = DISPID_UNKNOWN;
  for (const auto* m : members)
    if (SameName(m->name, names[0])) {
      found = m->dispid;
      break;
    }
  dispids[0] = found;
  // Named arguments are not supported.
  for (UINT i = 1; i < count; ++i) dispids[i] = DISPID_UNKNOWN;
  if (found == DISPID_UNKNOWN || count > 1) return DISP_E_UNKNOWNNAME;
  return S_OK;
}

class TypeInfo final : public com::Object<TypeInfo, ITypeInfo> {
 public:
  explicit TypeInfo(const com::DispatchTable& table) : table_(table), members_(MembersOf(table)) {}
  HRESULT GetGuid(GUID* iid) override {
    if (!iid) return E_POINTER;
    *iid = *table_.iid;
    return S_OK;
  }
  HRESULT GetMemberCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<UINT>(members_.size());
    return S_OK;
  }
  HRESULT GetMember(UINT index, BSTR* name, DISPID* dispid, WORD* kind) override {
    if (index >= members_.size()) return TYPE_E_ELEMENTNOTFOUND;
    const auto* m = members_[index];
    if (name) {
      *name = SysAllocString(m->name);
      if (!*name) return E_OUTOFMEMORY;
    }
    if (dispid) *dispid = m->dispid;
    if (kind) *kind = m->kind;
    return S_OK;
  }
  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* dispids) override {
    return IdsOfNames(table_, names, count, dispids);
  }

 private:
  const com::DispatchTable& table_;
  std::vector<const com::DispatchMember*> members_;
};

std::mutex g_typeInfoLock;

}  // namespace

namespace com {

HRESULT DispatchGetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT DispatchGetTypeInfo(const DispatchTable& table, UINT index, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  // Made on first use and kept until the process ends, loaded once even when
  // two threads ask at the same time.
  static std::map<const DispatchTable*, ITypeInfo*>* cache = new std::map<const DispatchTable*, ITypeInfo*>();
  std::lock_guard<std::mutex> guard(g_typeInfoLock);
  auto it = cache->find(&table);
  if (it == cache->end()) {
    auto* t = new (std::nothrow) TypeInfo(table);
    if (!t) return E_OUTOFMEMORY;
    t->AddRef();
    it = cache->emplace(&table, t).first;
  }
  it->second->AddRef();
  *info = it->second;
  return S_OK;
}

HRESULT DispatchGetIDsOfNames(const DispatchTable& table, LPOLESTR* names, UINT count, DISPID* dispids) {
  return IdsOfNames(table, names, count, dispids);
}

HRESULT DispatchInvoke(const DispatchTable& table, void* iface, DISPID member, WORD flags, DISPPARAMS* params,
                       VARIANT* result, EXCEPINFO* exception, UINT* argError) {
  // Only what this call reports may reach the caller's exception information.
  ErrorInfoScope scope;
  if (params && params->cNamedArgs > 0) {
    // The only named argument understood is the value of a property put.
    if (!(flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) || params->cNamedArgs != 1 ||
        params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return DISP_E_NONAMEDARGS;
  }
  const auto members = MembersOf(table);
  const DispatchMember* chosen = nullptr;
  for (const auto* m : members) {
    if (m->dispid != member) continue;
    const WORD wanted =
        (m->kind == DISPATCH_PROPERTYPUT) ? WORD(DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF) : m->kind;
    if (flags & wanted) {
      // A property get asked as a method (or the reverse) is answered by the get first.
      if (!chosen || m->kind == DISPATCH_PROPERTYGET) chosen = m;
    }
  }
  // An unknown member and a known one asked the wrong way are both not found.
  if (!chosen) return DISP_E_MEMBERNOTFOUND;
  if (result) VariantInit(result);
  DISPPARAMS empty{nullptr, nullptr, 0, 0};
  HRESULT hr = chosen->invoke(iface, params ? params : &empty, result, argError);
  // The binder's own argument failures go back as they are.
  if (FAILED(hr) && exception && hr != DISP_E_BADPARAMCOUNT && hr != DISP_E_TYPEMISMATCH &&
      hr != DISP_E_PARAMNOTFOUND && hr != DISP_E_OVERFLOW) {
    // Hand the member's own failure and text to the caller, as automation does.
    *exception = EXCEPINFO{};
    exception->scode = hr;
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info) {
      info->GetDescription(&exception->bstrDescription);
      info->GetSource(&exception->bstrSource);
      SetErrorInfo(0, info);
      info->Release();
    }
    return scope.End(DISP_E_EXCEPTION);
  }
  return scope.End(hr);
}

}  // namespace com

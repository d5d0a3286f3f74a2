// Calls a member by name through IDispatch, as a script would: arguments in
// declaration order, a member's own failure unwrapped from DISP_E_EXCEPTION so
// that it compares with the direct call.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/com.h"

namespace qel::testing {

struct DispatchResult {
  HRESULT hr = E_FAIL;
  com::Variant value;
  std::string error;  // the description the member left, for DISP_E_EXCEPTION
};

// An omitted optional argument, as automation passes it.
inline com::Variant Missing() {
  com::Variant v;
  v.vt = VT_ERROR;
  v.scode = DISP_E_PARAMNOTFOUND;
  return v;
}

inline DispatchResult Call(IUnknown* object, const char16_t* name, WORD flags, std::vector<com::Variant> args = {}) {
  DispatchResult r;
  com::ComPtr<IDispatch> dispatch = com::ComPtr<IUnknown>(object).As<IDispatch>();
  if (!dispatch) return r;
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  r.hr = dispatch->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
  if (FAILED(r.hr)) return r;
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, UINT(reversed.size()), 0};
  if (flags & DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &put;
    params.cNamedArgs = 1;
  }
  EXCEPINFO exception{};
  UINT argError = 0;
  r.hr = dispatch->Invoke(id, GUID_NULL, 0, flags, &params, &r.value, &exception, &argError);
  if (r.hr == DISP_E_EXCEPTION) {
    r.hr = exception.scode;
    r.error = com::ToUtf8(exception.bstrDescription);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrSource);
  }
  // The by-reference arguments were the caller's: the reversed copies are
  // shallow, so nothing of them is freed here.
  return r;
}

inline DispatchResult Method(IUnknown* object, const char16_t* name, std::vector<com::Variant> args = {}) {
  return Call(object, name, DISPATCH_METHOD, std::move(args));
}
inline DispatchResult Get(IUnknown* object, const char16_t* name, std::vector<com::Variant> args = {}) {
  return Call(object, name, DISPATCH_PROPERTYGET, std::move(args));
}

}  // namespace qel::testing

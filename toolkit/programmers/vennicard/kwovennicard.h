// KwoVennicard's class and its own interface: the choice of an already loaded
// card driver.
#pragma once

#include "com/com.h"
#include "qel/programmers.h"

inline constexpr GUID CLSID_KwoVennicardProgrammer = com::Guid("{0EE45325-670C-11D4-8AEA-0050DA1BE4C1}");
inline constexpr GUID LIBID_KwoVennicard = com::Guid("{0EE45326-670C-11D4-8AEA-0050DA1BE4C1}");

struct IKwoVennicard : IProgrammer2 {
  static constexpr GUID kIID = com::Guid("{CCD6D76C-9C39-4C89-A1F3-933F3861C1B5}");
  using Base = IProgrammer2;
  // -1 when a card driver the process has already loaded may be used (the
  // default); otherwise the toolkit folder's own driver is loaded.
  virtual HRESULT get_UseExistingVncard32(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UseExistingVncard32(VARIANT_BOOL value) = 0;
};

inline constexpr const GUID& IID_IKwoVennicard = IKwoVennicard::kIID;

namespace qel::dispatch {

// UseExistingVncard32 travels as VT_BOOL.
inline HRESULT InvokeGetUseExistingVncard32(void* iface, DISPPARAMS* params, VARIANT* result, UINT*) {
  if (params && params->cArgs != 0) return DISP_E_BADPARAMCOUNT;
  VARIANT_BOOL value = VARIANT_FALSE;
  const HRESULT hr = static_cast<IKwoVennicard*>(iface)->get_UseExistingVncard32(&value);
  if (FAILED(hr)) return hr;
  if (result) {
    VariantClear(result);
    result->vt = VT_BOOL;
    result->boolVal = value;
  }
  return hr;
}

inline HRESULT InvokePutUseExistingVncard32(void* iface, DISPPARAMS* params, VARIANT*, UINT* argError) {
  if (!params || params->cArgs != 1 || !params->rgvarg) return DISP_E_BADPARAMCOUNT;
  VARIANT_BOOL value = VARIANT_FALSE;
  const HRESULT hr = ArgBool(params, 0, &value, argError);
  if (FAILED(hr)) return hr;
  return static_cast<IKwoVennicard*>(iface)->put_UseExistingVncard32(value);
}

}  // namespace qel::dispatch

COM_DISPATCH_TABLE(IKwoVennicard,
                   com::DispatchMember{u"UseExistingVncard32", 0x60050000, DISPATCH_PROPERTYGET,
                                       &qel::dispatch::InvokeGetUseExistingVncard32},
                   com::DispatchMember{u"UseExistingVncard32", 0x60050000, DISPATCH_PROPERTYPUT,
                                       &qel::dispatch::InvokePutUseExistingVncard32})

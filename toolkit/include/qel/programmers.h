// The programmer interfaces: what every programming-interface component
// (HI-PRO, card, USB) answers, and the collection of controllers it supports.
#pragma once

#include "com/com.h"
#include "qel/core.h"
#include "qel/memory.h"
#include "qel/typelib.h"

// The controller chips a programmer supports (name and memory count each).
struct IControllers : IDispatch {
  static constexpr GUID kIID = com::Guid("{490CEB9F-6737-4221-8750-818F231C5F63}");
  using Base = IDispatch;
  virtual HRESULT get_Count(LONG* rval) = 0;
  // index: a position (VT_I2, VT_I4, VT_R4, VT_R8, by value or by reference) or a name (VT_BSTR).
  virtual HRESULT get_Item(VARIANT* index, IControllerInfo** rval) = 0;
  virtual HRESULT get__NewEnum(IUnknown** rval) = 0;
};

// The programmer itself. SetCoreConnection comes first, from ISupportsCatalog.
struct IProgrammer : ISupportsCatalog {
  static constexpr GUID kIID = com::Guid("{3896E545-DE32-4F5D-B023-79AA86F1C546}");
  using Base = ISupportsCatalog;
  virtual HRESULT get_Name(BSTR* rval) = 0;
  virtual HRESULT get_Version(BSTR* rval) = 0;
  virtual HRESULT get_Title(BSTR* rval) = 0;
  virtual HRESULT Open(LONG hWnd) = 0;
  virtual HRESULT Close() = 0;
  // Through IDispatch forcecontroller is optional (default "").
  virtual HRESULT WhichChip(EarConstants ear, BSTR forcecontroller, IControllerInfo** rval) = 0;
  // Through IDispatch controllername is optional (default "").
  virtual HRESULT GetEmpty(EarConstants ear, SHORT memoryno, BSTR controllername, IMemory** rval) = 0;
  virtual HRESULT Init(EarConstants ear, IMemory** control, LONG* rval) = 0;
  virtual HRESULT Timing(EarConstants ear, LONG* rval) = 0;
  virtual HRESULT Read(EarConstants ear, SHORT memoryno, IMemory** rval) = 0;
  virtual HRESULT Write(EarConstants ear, SHORT memoryno, IMemory* values) = 0;
  // Through IDispatch verify is optional (default 0).
  virtual HRESULT Burn(EarConstants ear, SHORT memoryno, IMemory* values, VARIANT_BOOL verify) = 0;
  virtual HRESULT get_Controllers(IControllers** rval) = 0;
};

struct IProgrammer2 : IProgrammer {
  static constexpr GUID kIID = com::Guid("{10D26311-63C3-4C2A-8DEE-5C8D622FBA97}");
  using Base = IProgrammer;
  // control: in/out; the caller's control memory is used when it is not null.
  virtual HRESULT InitEx(EarConstants ear, IMemory** control, LONG* rval) = 0;
  // mem: in/out; the caller's memory (and its queued requests) is used when it is not null.
  virtual HRESULT ReadEx(EarConstants ear, SHORT memoryno, IMemory** mem) = 0;
  virtual HRESULT SwitchToMemory(EarConstants ear, SHORT memoryno) = 0;
};

// The options the controller models read.
struct IProgrammerOptions : IUnknown {
  static constexpr GUID kIID = com::Guid("{55A88210-7ED4-45A9-8F8A-8D9D5C186889}");
  using Base = IUnknown;
  virtual HRESULT get_CheckSerialID(VARIANT_BOOL* rval) = 0;
  virtual HRESULT put_CheckSerialID(VARIANT_BOOL value) = 0;
  virtual HRESULT get_EnableQuietMode(VARIANT_BOOL* rval) = 0;
  virtual HRESULT put_EnableQuietMode(VARIANT_BOOL value) = 0;
  virtual HRESULT get_EnableBypassDuringRead(VARIANT_BOOL* rval) = 0;
  virtual HRESULT put_EnableBypassDuringRead(VARIANT_BOOL value) = 0;
};

// The choice between the single-wire protocol and I2C per ear.
struct II2CProgrammer : IUnknown {
  static constexpr GUID kIID = com::Guid("{088FD79F-8976-4E5A-8779-99380CB04D1E}");
  using Base = IUnknown;
  virtual HRESULT get_IsI2CSupported(VARIANT_BOOL* rval) = 0;
  virtual HRESULT SetProtocol(EarConstants ear, CommProtocolConstants protocol) = 0;
  virtual HRESULT GetProtocol(EarConstants ear, CommProtocolConstants* protocol) = 0;
};

inline constexpr const GUID& IID_IControllers = IControllers::kIID;
inline constexpr const GUID& IID_IProgrammer = IProgrammer::kIID;
inline constexpr const GUID& IID_IProgrammer2 = IProgrammer2::kIID;
inline constexpr const GUID& IID_IProgrammerOptions = IProgrammerOptions::kIID;
inline constexpr const GUID& IID_II2CProgrammer = II2CProgrammer::kIID;

// Invokers for the members the generic binder cannot bind: optional
// arguments and in/out interface arguments.
namespace qel::dispatch {

namespace detail {
// An optional text argument at position k; empty when absent.
inline HRESULT OptionalText(DISPPARAMS* params, UINT k, com::Variant* holder, BSTR* out, UINT* argError) {
  *out = nullptr;
  if (k >= params->cArgs || IsMissing(ArgAt(params, k))) return S_OK;
  const HRESULT hr = ArgAs(params, k, VT_BSTR, holder, argError);
  if (SUCCEEDED(hr)) *out = holder->bstrVal;
  return hr;
}

// Writes an interface result into a by-reference argument (VT_BYREF of
// VT_DISPATCH, VT_UNKNOWN or VT_VARIANT); releases it when there is no slot.
inline void StoreInterfaceByRef(VARIANT* target, IDispatch* p) {
  if (target->vt == (VT_BYREF | VT_DISPATCH) && target->ppdispVal) {
    if (*target->ppdispVal) (*target->ppdispVal)->Release();
    *target->ppdispVal = p;
  } else if (target->vt == (VT_BYREF | VT_UNKNOWN) && target->ppunkVal) {
    if (*target->ppunkVal) (*target->ppunkVal)->Release();
    *target->ppunkVal = p;
  } else if (target->vt == (VT_BYREF | VT_VARIANT) && target->pvarVal) {
    VariantClear(target->pvarVal);
    target->pvarVal->vt = VT_DISPATCH;
    target->pvarVal->pdispVal = p;
  } else if (p) {
    p->Release();
  }
}

// The memory held by a by-reference argument, as a new IMemory reference (or null).
inline HRESULT LoadMemoryByRef(VARIANT* target, IMemory** out) {
  *out = nullptr;
  IUnknown* unk = nullptr;
  if (target->vt == (VT_BYREF | VT_DISPATCH) && target->ppdispVal)
    unk = *target->ppdispVal;
  else if (target->vt == (VT_BYREF | VT_UNKNOWN) && target->ppunkVal)
    unk = *target->ppunkVal;
  else if (target->vt == (VT_BYREF | VT_VARIANT) && target->pvarVal) {
    const VARIANT* inner = target->pvarVal;
    if (inner->vt == VT_DISPATCH || inner->vt == VT_UNKNOWN)
      unk = inner->punkVal;
    else if (inner->vt != VT_EMPTY && inner->vt != VT_NULL)
      return DISP_E_TYPEMISMATCH;
  } else {
    return DISP_E_TYPEMISMATCH;
  }
  if (!unk) return S_OK;
  return unk->QueryInterface(IID_IMemory, reinterpret_cast<void**>(out));
}
}  // namespace detail

// WhichChip (ear, [forcecontroller = ""]) -> controller information.
inline HRESULT InvokeWhichChip(void* iface, DISPPARAMS* params, VARIANT* result, UINT* argError) {
  const UINT given = params ? params->cArgs : 0;
  if (given < 1 || given > 2) return DISP_E_BADPARAMCOUNT;
  LONG ear = 0;
  com::Variant holder;
  BSTR force = nullptr;
  HRESULT hr = ArgLong(params, 0, &ear, argError);
  if (SUCCEEDED(hr)) hr = detail::OptionalText(params, 1, &holder, &force, argError);
  if (FAILED(hr)) return hr;
  IControllerInfo* info = nullptr;
  hr = static_cast<IProgrammer*>(iface)->WhichChip(static_cast<EarConstants>(ear), force, &info);
  if (FAILED(hr)) return hr;
  ReturnDispatch(result, info);
  return hr;
}

// GetEmpty (ear, memoryno, [controllername = ""]) -> memory.
inline HRESULT InvokeGetEmpty(void* iface, DISPPARAMS* params, VARIANT* result, UINT* argError) {
  const UINT given = params ? params->cArgs : 0;
  if (given < 2 || given > 3) return DISP_E_BADPARAMCOUNT;
  LONG ear = 0, memoryno = 0;
  com::Variant holder;
  BSTR name = nullptr;
  HRESULT hr = ArgLong(params, 0, &ear, argError);
  if (SUCCEEDED(hr)) hr = ArgLong(params, 1, &memoryno, argError);
  if (SUCCEEDED(hr)) hr = detail::OptionalText(params, 2, &holder, &name, argError);
  if (FAILED(hr)) return hr;
  IMemory* memory = nullptr;
  hr = static_cast<IProgrammer*>(iface)->GetEmpty(static_cast<EarConstants>(ear), static_cast<SHORT>(memoryno), name,
                                                  &memory);
  if (FAILED(hr)) return hr;
  ReturnDispatch(result, memory);
  return hr;
}

// Burn (ear, memoryno, values, [verify = 0]).
inline HRESULT InvokeBurn(void* iface, DISPPARAMS* params, VARIANT* result, UINT* argError) {
  const UINT given = params ? params->cArgs : 0;
  if (given < 3 || given > 4) return DISP_E_BADPARAMCOUNT;
  LONG ear = 0, memoryno = 0;
  VARIANT_BOOL verify = VARIANT_FALSE;
  HRESULT hr = ArgLong(params, 0, &ear, argError);
  if (SUCCEEDED(hr)) hr = ArgLong(params, 1, &memoryno, argError);
  if (FAILED(hr)) return hr;
  com::Variant values;
  hr = VariantCopyInd(&values, ArgAt(params, 2));
  if (FAILED(hr)) return hr;
  com::ComPtr<IMemory> memory;
  if (values.vt == VT_DISPATCH || values.vt == VT_UNKNOWN) {
    if (values.punkVal && FAILED(values.punkVal->QueryInterface(IID_IMemory, memory.OutVoid()))) {
      if (argError) *argError = params->cArgs - 1 - 2;
      return DISP_E_TYPEMISMATCH;
    }
  } else if (values.vt != VT_EMPTY && values.vt != VT_NULL) {
    if (argError) *argError = params->cArgs - 1 - 2;
    return DISP_E_TYPEMISMATCH;
  }
  if (given == 4 && !IsMissing(ArgAt(params, 3))) hr = ArgBool(params, 3, &verify, argError);
  if (FAILED(hr)) return hr;
  return static_cast<IProgrammer*>(iface)->Burn(static_cast<EarConstants>(ear), static_cast<SHORT>(memoryno),
                                                memory.Get(), verify);
}

// InitEx (ear, in/out control) -> timing.
inline HRESULT InvokeInitEx(void* iface, DISPPARAMS* params, VARIANT* result, UINT* argError) {
  const UINT given = params ? params->cArgs : 0;
  if (given != 2) return DISP_E_BADPARAMCOUNT;
  LONG ear = 0;
  HRESULT hr = ArgLong(params, 0, &ear, argError);
  if (FAILED(hr)) return hr;
  VARIANT* slot = ArgAt(params, 1);
  IMemory* control = nullptr;
  hr = detail::LoadMemoryByRef(slot, &control);
  if (FAILED(hr)) {
    if (argError) *argError = 0;
    return hr;
  }
  LONG timing = 0;
  hr = static_cast<IProgrammer2*>(iface)->InitEx(static_cast<EarConstants>(ear), &control, &timing);
  detail::StoreInterfaceByRef(slot, control);
  if (FAILED(hr)) return hr;
  if (result) {
    VariantClear(result);
    result->vt = VT_I4;
    result->lVal = timing;
  }
  return hr;
}

// ReadEx (ear, memoryno, in/out memory).
inline HRESULT InvokeReadEx(void* iface, DISPPARAMS* params, VARIANT* result, UINT* argError) {
  const UINT given = params ? params->cArgs : 0;
  if (given != 3) return DISP_E_BADPARAMCOUNT;
  LONG ear = 0, memoryno = 0;
  HRESULT hr = ArgLong(params, 0, &ear, argError);
  if (SUCCEEDED(hr)) hr = ArgLong(params, 1, &memoryno, argError);
  if (FAILED(hr)) return hr;
  VARIANT* slot = ArgAt(params, 2);
  IMemory* memory = nullptr;
  hr = detail::LoadMemoryByRef(slot, &memory);
  if (FAILED(hr)) {
    if (argError) *argError = 0;
    return hr;
  }
  hr = static_cast<IProgrammer2*>(iface)->ReadEx(static_cast<EarConstants>(ear), static_cast<SHORT>(memoryno), &memory);
  detail::StoreInterfaceByRef(slot, memory);
  return hr;
}

}  // namespace qel::dispatch

COM_DISPATCH_TABLE(IControllers, com::DispGet<&IControllers::get_Count>(u"Count", 0x60020000),
                   com::DispGet<&IControllers::get_Item>(u"Item", 0),
                   com::DispGet<&IControllers::get__NewEnum>(u"_NewEnum", DISPID_NEWENUM))

COM_DISPATCH_TABLE(IProgrammer, com::DispGet<&IProgrammer::get_Name>(u"Name", 0x60030000),
                   com::DispGet<&IProgrammer::get_Version>(u"Version", 0x60030001),
                   com::DispGet<&IProgrammer::get_Title>(u"Title", 0x60030002),
                   com::DispMethod<&IProgrammer::Open>(u"Open", 0x60030003),
                   com::DispMethod<&IProgrammer::Close>(u"Close", 0x60030004),
                   com::DispatchMember{u"WhichChip", 0x60030005, DISPATCH_METHOD, &qel::dispatch::InvokeWhichChip},
                   com::DispatchMember{u"GetEmpty", 0x60030006, DISPATCH_METHOD, &qel::dispatch::InvokeGetEmpty},
                   com::DispMethod<&IProgrammer::Init>(u"Init", 0x60030007),
                   com::DispMethod<&IProgrammer::Timing>(u"Timing", 0x60030008),
                   com::DispMethod<&IProgrammer::Read>(u"Read", 0x60030009),
                   com::DispMethod<&IProgrammer::Write>(u"Write", 0x6003000A),
                   com::DispatchMember{u"Burn", 0x6003000B, DISPATCH_METHOD, &qel::dispatch::InvokeBurn},
                   com::DispGet<&IProgrammer::get_Controllers>(u"Controllers", 0x6003000C))

COM_DISPATCH_TABLE(IProgrammer2,
                   com::DispatchMember{u"InitEx", 0x60040000, DISPATCH_METHOD, &qel::dispatch::InvokeInitEx},
                   com::DispatchMember{u"ReadEx", 0x60040001, DISPATCH_METHOD, &qel::dispatch::InvokeReadEx},
                   com::DispMethod<&IProgrammer2::SwitchToMemory>(u"SwitchToMemory", 0x60040002))

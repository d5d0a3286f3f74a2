// Controller information, memories and their request queues: what carries a
// processor's memory between a product, a programmer and a fitting program.
#pragma once

#include "com/com.h"
#include "qel/parameters.h"
#include "qel/typelib.h"

struct IControllerInfo : IDispatch {
  static constexpr GUID kIID = com::Guid("{64409625-A36A-11D3-B796-00104B6EFA25}");
  using Base = IDispatch;
  virtual HRESULT get_Name(BSTR* rval) = 0;
  virtual HRESULT get_MemoryCount(SHORT* rval) = 0;
};

struct IRequest : IDispatch {
  static constexpr GUID kIID = com::Guid("{8D9C60B4-5847-4AC2-AB52-F03D6E7F7DEC}");
  using Base = IDispatch;
  virtual HRESULT get_Address(LONG* rval) = 0;
  virtual HRESULT get_SubAddress(LONG* rval) = 0;
  virtual HRESULT get_AbsoluteAddress(VARIANT_BOOL* rval) = 0;
  virtual HRESULT GetData(LONG Max, BYTE* data, LONG* actual) = 0;
  virtual HRESULT SetData(LONG n, BYTE* data) = 0;
  // data must point to a null array pointer; receives a new byte array.
  virtual HRESULT GetDataSafe(LONG Max, SAFEARRAY** data) = 0;
  // n = -1: every element of the array.
  virtual HRESULT SetDataSafe(SAFEARRAY** data, LONG n) = 0;
  virtual HRESULT Copy(IRequest** rval) = 0;
};

struct IRequests : IDispatch {
  static constexpr GUID kIID = com::Guid("{D6740C16-3902-4ACA-AF9F-FA6E4D1B8272}");
  using Base = IDispatch;
  virtual HRESULT Add(IRequest* req) = 0;
  virtual HRESULT AddRequest(LONG Address, LONG SubAddress, VARIANT_BOOL absolute, LONG n, BYTE* data) = 0;
  virtual HRESULT AddRequestSafe(LONG Address, LONG SubAddress, VARIANT_BOOL absolute, SAFEARRAY** data, LONG n) = 0;
  virtual HRESULT Clear() = 0;
  virtual HRESULT get_Count(LONG* rval) = 0;
  virtual HRESULT get_Item(LONG index, IRequest** rval) = 0;
  virtual HRESULT get__NewEnum(IUnknown** rval) = 0;
};

struct IMemory : IDispatch {
  static constexpr GUID kIID = com::Guid("{050EF674-A348-11D3-B796-00104B6EFA25}");
  using Base = IDispatch;
  virtual HRESULT get_Parameters(IParameters** rval) = 0;
  virtual HRESULT get_ControllerInfo(IControllerInfo** rval) = 0;
  virtual HRESULT get_Type(MemoryConstants* rval) = 0;
};

struct IMemory2 : IMemory {
  static constexpr GUID kIID = com::Guid("{399D7C4A-70A6-4135-975A-CD70BD3A2BD2}");
  using Base = IMemory;
  virtual HRESULT get_Requests(IRequests** rval) = 0;
  virtual HRESULT Copy(VARIANT_BOOL includerequests, IMemory** rval) = 0;
};

inline constexpr const GUID& IID_IControllerInfo = IControllerInfo::kIID;
inline constexpr const GUID& IID_IRequest = IRequest::kIID;
inline constexpr const GUID& IID_IRequests = IRequests::kIID;
inline constexpr const GUID& IID_IMemory = IMemory::kIID;
inline constexpr const GUID& IID_IMemory2 = IMemory2::kIID;

// Invokers for the members the generic binder cannot bind: optional arguments
// and byte arrays passed in.
namespace qel::dispatch {

inline bool IsMissing(const VARIANT* v) { return v->vt == VT_ERROR && v->scode == DISP_E_PARAMNOTFOUND; }

inline const VARIANT* Deref(const VARIANT* v) {
  return (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) ? v->pvarVal : v;
}

// Argument k in declaration order (DISPPARAMS holds them in reverse).
inline VARIANT* ArgAt(DISPPARAMS* params, UINT k) { return &params->rgvarg[params->cArgs - 1 - k]; }

inline HRESULT ArgAs(DISPPARAMS* params, UINT k, VARTYPE vt, com::Variant* out, UINT* argError) {
  const HRESULT hr = VariantChangeType(out, Deref(ArgAt(params, k)), 0, vt);
  if (FAILED(hr) && argError) *argError = params->cArgs - 1 - k;
  return hr;
}

inline HRESULT ArgLong(DISPPARAMS* params, UINT k, LONG* out, UINT* argError) {
  com::Variant v;
  const HRESULT hr = ArgAs(params, k, VT_I4, &v, argError);
  if (SUCCEEDED(hr)) *out = v.lVal;
  return hr;
}

inline HRESULT ArgBool(DISPPARAMS* params, UINT k, VARIANT_BOOL* out, UINT* argError) {
  com::Variant v;
  const HRESULT hr = ArgAs(params, k, VT_BOOL, &v, argError);
  if (SUCCEEDED(hr)) *out = v.boolVal;
  return hr;
}

// A byte array in: by value, by reference or inside a VARIANT; empty or null
// gives no array.
inline HRESULT ArgByteArray(DISPPARAMS* params, UINT k, SAFEARRAY** out, UINT* argError) {
  const VARIANT* v = Deref(ArgAt(params, k));
  *out = nullptr;
  if (v->vt == VT_EMPTY || v->vt == VT_NULL) return S_OK;
  if (v->vt == (VT_ARRAY | VT_UI1)) {
    *out = v->parray;
    return S_OK;
  }
  if (v->vt == (VT_BYREF | VT_ARRAY | VT_UI1)) {
    *out = v->pparray ? *v->pparray : nullptr;
    return S_OK;
  }
  if (argError) *argError = params->cArgs - 1 - k;
  return DISP_E_TYPEMISMATCH;
}

inline void ReturnDispatch(VARIANT* result, IDispatch* p) {
  if (!result) {
    if (p) p->Release();
    return;
  }
  VariantClear(result);
  result->vt = VT_DISPATCH;
  result->pdispVal = p;
}

inline HRESULT InvokeMemoryCopy(void* iface, DISPPARAMS* params, VARIANT* result, UINT* argError) {
  const UINT given = params ? params->cArgs : 0;
  if (given > 1) return DISP_E_BADPARAMCOUNT;
  VARIANT_BOOL include = VARIANT_TRUE;
  if (given == 1 && !IsMissing(ArgAt(params, 0))) {
    const HRESULT hr = ArgBool(params, 0, &include, argError);
    if (FAILED(hr)) return hr;
  }
  IMemory* copy = nullptr;
  const HRESULT hr = static_cast<IMemory2*>(iface)->Copy(include, &copy);
  if (FAILED(hr)) return hr;
  ReturnDispatch(result, copy);
  return hr;
}

inline HRESULT InvokeRequestsAddRequestSafe(void* iface, DISPPARAMS* params, VARIANT* result, UINT* argError) {
  const UINT given = params ? params->cArgs : 0;
  if (given < 4 || given > 5) return DISP_E_BADPARAMCOUNT;
  LONG address = 0, subAddress = 0, n = -1;
  VARIANT_BOOL absolute = VARIANT_FALSE;
  SAFEARRAY* array = nullptr;
  HRESULT hr = ArgLong(params, 0, &address, argError);
  if (SUCCEEDED(hr)) hr = ArgLong(params, 1, &subAddress, argError);
  if (SUCCEEDED(hr)) hr = ArgBool(params, 2, &absolute, argError);
  if (SUCCEEDED(hr)) hr = ArgByteArray(params, 3, &array, argError);
  if (SUCCEEDED(hr) && given == 5 && !IsMissing(ArgAt(params, 4))) hr = ArgLong(params, 4, &n, argError);
  if (FAILED(hr)) return hr;
  return static_cast<IRequests*>(iface)->AddRequestSafe(address, subAddress, absolute, &array, n);
}

inline HRESULT InvokeRequestSetDataSafe(void* iface, DISPPARAMS* params, VARIANT* result, UINT* argError) {
  const UINT given = params ? params->cArgs : 0;
  if (given < 1 || given > 2) return DISP_E_BADPARAMCOUNT;
  LONG n = -1;
  SAFEARRAY* array = nullptr;
  HRESULT hr = ArgByteArray(params, 0, &array, argError);
  if (SUCCEEDED(hr) && given == 2 && !IsMissing(ArgAt(params, 1))) hr = ArgLong(params, 1, &n, argError);
  if (FAILED(hr)) return hr;
  return static_cast<IRequest*>(iface)->SetDataSafe(&array, n);
}

// The array comes back through a by-reference byte array or VARIANT.
inline HRESULT InvokeRequestGetDataSafe(void* iface, DISPPARAMS* params, VARIANT* result, UINT* argError) {
  if (!params || params->cArgs != 2) return DISP_E_BADPARAMCOUNT;
  LONG max = 0;
  HRESULT hr = ArgLong(params, 0, &max, argError);
  if (FAILED(hr)) return hr;
  auto* request = static_cast<IRequest*>(iface);
  VARIANT* target = ArgAt(params, 1);
  if (target->vt == (VT_BYREF | VT_ARRAY | VT_UI1) && target->pparray)
    return request->GetDataSafe(max, target->pparray);
  if (target->vt == (VT_BYREF | VT_VARIANT) && target->pvarVal) {
    VARIANT* inner = target->pvarVal;
    if (inner->vt == (VT_ARRAY | VT_UI1)) return request->GetDataSafe(max, &inner->parray);
    SAFEARRAY* array = nullptr;
    hr = request->GetDataSafe(max, &array);
    if (FAILED(hr)) return hr;
    VariantClear(inner);
    inner->vt = VT_ARRAY | VT_UI1;
    inner->parray = array;
    return hr;
  }
  if (argError) *argError = 0;
  return DISP_E_TYPEMISMATCH;
}

}  // namespace qel::dispatch

COM_DISPATCH_TABLE(IControllerInfo, com::DispGet<&IControllerInfo::get_Name>(u"Name", 0),
                   com::DispGet<&IControllerInfo::get_MemoryCount>(u"MemoryCount", 0x60020001))

// GetData and SetData take raw byte arrays and are not dispatchable.
COM_DISPATCH_TABLE(IRequest, com::DispGet<&IRequest::get_Address>(u"Address", 0x60020000),
                   com::DispGet<&IRequest::get_SubAddress>(u"SubAddress", 0x60020001),
                   qel::dispatch::DispGetBool<&IRequest::get_AbsoluteAddress>(u"AbsoluteAddress", 0x60020002),
                   com::DispatchMember{u"GetDataSafe", 0x60020005, DISPATCH_METHOD,
                                       &qel::dispatch::InvokeRequestGetDataSafe},
                   com::DispatchMember{u"SetDataSafe", 0x60020006, DISPATCH_METHOD,
                                       &qel::dispatch::InvokeRequestSetDataSafe},
                   com::DispMethod<&IRequest::Copy>(u"Copy", 0x60020007))

// AddRequest takes a raw byte array and is not dispatchable.
COM_DISPATCH_TABLE(
    IRequests, com::DispMethod<&IRequests::Add>(u"Add", 0x60020000),
    com::DispatchMember{u"AddRequestSafe", 0x60020002, DISPATCH_METHOD, &qel::dispatch::InvokeRequestsAddRequestSafe},
    com::DispMethod<&IRequests::Clear>(u"Clear", 0x60020003), com::DispGet<&IRequests::get_Count>(u"Count", 0x60020004),
    com::DispGet<&IRequests::get_Item>(u"Item", 0), com::DispGet<&IRequests::get__NewEnum>(u"_NewEnum", DISPID_NEWENUM))

COM_DISPATCH_TABLE(IMemory, com::DispGet<&IMemory::get_Parameters>(u"Parameters", 0),
                   com::DispGet<&IMemory::get_ControllerInfo>(u"ControllerInfo", 0x60020001),
                   com::DispGet<&IMemory::get_Type>(u"Type", 0x60020002))

COM_DISPATCH_TABLE(IMemory2, com::DispGet<&IMemory2::get_Requests>(u"Requests", 0x60030000),
                   com::DispatchMember{u"Copy", 0x60030001, DISPATCH_METHOD, &qel::dispatch::InvokeMemoryCopy})

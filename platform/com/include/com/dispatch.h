// Table-driven IDispatch. Each dual interface declares one table of its own
// members (name, dispid, kind, invoker); the runtime walks the table and the
// tables of the interface's bases. No binary type libraries.
//
//   COM_DISPATCH_TABLE(ICore,
//       com::DispGet<&ICore::get_Programmers>(u"Programmers", 0x60020000),
//       com::DispMethod<&ICore::CreateValueList>(u"CreateValueList", 0x60020007));
//
// Members whose arguments are raw arrays are not automation-compatible and are
// left out of the table.
#pragma once

#include <cstddef>
#include <iterator>
#include <tuple>
#include <type_traits>

#include "com/variant.h"

namespace com {

using DispatchInvoker = HRESULT (*)(void* iface, DISPPARAMS* params, VARIANT* result, UINT* argError);

struct DispatchMember {
  const char16_t* name;
  DISPID dispid;
  WORD kind;  // DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT
  DispatchInvoker invoke;
};

struct DispatchTable {
  const GUID* iid;
  const DispatchTable* base;
  const DispatchMember* members;
  std::size_t count;
};

// Specialised for each dual interface by COM_DISPATCH_TABLE.
template <class I>
const DispatchTable& DispatchTableOf();

template <class I>
const DispatchTable* BaseDispatchTableOf() {
  using B = typename I::Base;
  if constexpr (std::is_same_v<B, IDispatch> || std::is_same_v<B, IUnknown>) return nullptr;
  else return &DispatchTableOf<B>();
}

COM_API HRESULT DispatchGetTypeInfoCount(UINT* count);
COM_API HRESULT DispatchGetTypeInfo(const DispatchTable& table, UINT index, ITypeInfo** info);
COM_API HRESULT DispatchGetIDsOfNames(const DispatchTable& table, LPOLESTR* names, UINT count, DISPID* dispids);
COM_API HRESULT DispatchInvoke(const DispatchTable& table, void* iface, DISPID member, WORD flags,
                               DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argError);

namespace detail {

template <class T>
constexpr bool IsInterfacePtr = std::is_pointer_v<T> && std::is_base_of_v<IUnknown, std::remove_pointer_t<T>>;

template <class T>
constexpr VARTYPE ScalarVarType() {
  if constexpr (std::is_enum_v<T>) return VT_I4;
  else if constexpr (std::is_same_v<T, LONG>) return VT_I4;
  else if constexpr (std::is_same_v<T, ULONG>) return VT_UI4;
  else if constexpr (std::is_same_v<T, SHORT>) return VT_I2;
  else if constexpr (std::is_same_v<T, USHORT>) return VT_UI2;
  else if constexpr (std::is_same_v<T, BYTE>) return VT_UI1;
  else if constexpr (std::is_same_v<T, DOUBLE>) return VT_R8;
  else if constexpr (std::is_same_v<T, FLOAT>) return VT_R4;
  else if constexpr (std::is_same_v<T, LONGLONG>) return VT_I8;
  else if constexpr (std::is_same_v<T, BSTR>) return VT_BSTR;
  else if constexpr (std::is_same_v<T, SAFEARRAY*>) return VT_ARRAY | VT_VARIANT;
  else if constexpr (std::is_same_v<T, VARIANT>) return VT_VARIANT;
  else if constexpr (IsInterfacePtr<T>) return std::is_base_of_v<IDispatch, std::remove_pointer_t<T>> ? VT_DISPATCH : VT_UNKNOWN;
  else return VT_EMPTY;
}

template <class T>
constexpr bool IsOutPointer = std::is_pointer_v<T> && !std::is_same_v<T, BSTR> && !IsInterfacePtr<T> &&
                              ScalarVarType<std::remove_pointer_t<T>>() != VT_EMPTY;

template <class T>
constexpr bool IsInValue = !std::is_pointer_v<T> ? ScalarVarType<T>() != VT_EMPTY : (std::is_same_v<T, BSTR> || IsInterfacePtr<T>);

// Storage for one argument while the member runs.
template <class T, class = void>
struct Arg;

// Scalars, enums, BSTR and VARIANT passed in.
template <class T>
struct InScalar {
  Variant holder;
  T value{};
  HRESULT Load(const VARIANT* v) {
    constexpr VARTYPE vt = ScalarVarType<T>();
    if constexpr (vt == VT_VARIANT) {
      HRESULT hr = VariantCopyInd(&holder, v);
      value = holder;
      return hr;
    } else {
      HRESULT hr = VariantChangeType(&holder, v, 0, vt);
      if (FAILED(hr)) return hr;
      if constexpr (vt == VT_I4) value = static_cast<T>(holder.lVal);
      else if constexpr (vt == VT_UI4) value = static_cast<T>(holder.ulVal);
      else if constexpr (vt == VT_I2) value = holder.iVal;
      else if constexpr (vt == VT_UI2) value = holder.uiVal;
      else if constexpr (vt == VT_UI1) value = holder.bVal;
      else if constexpr (vt == VT_R8) value = holder.dblVal;
      else if constexpr (vt == VT_R4) value = holder.fltVal;
      else if constexpr (vt == VT_I8) value = holder.llVal;
      else if constexpr (vt == VT_BSTR) value = holder.bstrVal;
      return S_OK;
    }
  }
  T Get() { return value; }
};

template <class T>
struct InInterface {
  IUnknown* held = nullptr;
  T value = nullptr;
  ~InInterface() {
    if (held) held->Release();
  }
  HRESULT Load(const VARIANT* v) {
    Variant local;
    HRESULT hr = VariantCopyInd(&local, v);
    if (FAILED(hr)) return hr;
    if (local.vt == VT_EMPTY || local.vt == VT_NULL) return S_OK;
    if (local.vt != VT_UNKNOWN && local.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    IUnknown* unk = local.punkVal;
    if (!unk) return S_OK;
    void* p = nullptr;
    if (FAILED(unk->QueryInterface(std::remove_pointer_t<T>::kIID, &p))) return DISP_E_TYPEMISMATCH;
    held = static_cast<IUnknown*>(p);
    value = static_cast<T>(p);
    return S_OK;
  }
  T Get() { return value; }
};

// An out value: the retval slot, or a by-reference argument written back.
template <class P>
struct OutValue {
  using T = std::remove_pointer_t<P>;
  T value{};
  VARIANT* target = nullptr;  // by-reference argument, null for the retval
  ~OutValue() {
    if constexpr (std::is_same_v<T, BSTR>) SysFreeString(value);
    else if constexpr (std::is_same_v<T, VARIANT>) VariantClear(&value);
    else if constexpr (std::is_same_v<T, SAFEARRAY*>) {
      if (value) SafeArrayDestroy(value);
    } else if constexpr (IsInterfacePtr<T>) {
      if (value) value->Release();
    }
  }
  HRESULT Load(VARIANT* v) {
    if constexpr (std::is_same_v<T, VARIANT>) VariantInit(&value);
    if (!(v->vt & VT_BYREF)) return DISP_E_TYPEMISMATCH;
    target = v;
    return S_OK;
  }
  P Get() { return &value; }
  // Moves the value into a VARIANT (the retval or a by-reference VT_VARIANT).
  void MoveInto(VARIANT* out) {
    VariantClear(out);
    constexpr VARTYPE vt = ScalarVarType<T>();
    if constexpr (std::is_same_v<T, VARIANT>) {
      *out = value;
      VariantInit(&value);
      return;
    } else {
      out->vt = vt;
      if constexpr (vt == VT_I4) out->lVal = static_cast<LONG>(value);
      else if constexpr (vt == VT_UI4) out->ulVal = value;
      else if constexpr (vt == VT_I2) out->iVal = value;
      else if constexpr (vt == VT_UI2) out->uiVal = value;
      else if constexpr (vt == VT_UI1) out->bVal = value;
      else if constexpr (vt == VT_R8) out->dblVal = value;
      else if constexpr (vt == VT_R4) out->fltVal = value;
      else if constexpr (vt == VT_I8) out->llVal = value;
      else if constexpr (vt == VT_BSTR) out->bstrVal = std::exchange(value, nullptr);
      else if constexpr (vt == (VT_ARRAY | VT_VARIANT)) {
        VARTYPE elem = VT_VARIANT;
        if (value) SafeArrayGetVartype(value, &elem);
        out->vt = VARTYPE(VT_ARRAY | elem);
        out->parray = std::exchange(value, nullptr);
      } else if constexpr (IsInterfacePtr<T>) {
        out->punkVal = std::exchange(value, nullptr);
      }
    }
  }
  HRESULT Store(VARIANT* retval) {
    if (!target) {
      if (retval) MoveInto(retval);
      return S_OK;
    }
    if (target->vt == (VT_BYREF | VT_VARIANT)) {
      MoveInto(target->pvarVal);
      return S_OK;
    }
    Variant tmp;
    MoveInto(&tmp);
    Variant converted;
    HRESULT hr = VariantChangeType(&converted, &tmp, 0, VARTYPE(target->vt & ~VT_BYREF));
    if (FAILED(hr)) return hr;
    switch (target->vt & ~VT_BYREF) {
      case VT_I4: *target->plVal = converted.lVal; break;
      case VT_UI4: *target->pulVal = converted.ulVal; break;
      case VT_I2: *target->piVal = converted.iVal; break;
      case VT_BOOL: *target->pboolVal = converted.boolVal; break;
      case VT_UI1: *target->pbVal = converted.bVal; break;
      case VT_R8: *target->pdblVal = converted.dblVal; break;
      case VT_R4: *target->pfltVal = converted.fltVal; break;
      case VT_BSTR:
        SysFreeString(*target->pbstrVal);
        *target->pbstrVal = converted.bstrVal;
        converted.vt = VT_EMPTY;
        break;
      default: return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
  }
};

// A VARIANT* before the last argument is an [in] VARIANT passed by address
// (the index of Item): the member sees a copy with any VT_BYREF followed.
struct InVariantPtr {
  Variant holder;
  HRESULT Load(const VARIANT* v) { return VariantCopyInd(&holder, v); }
  VARIANT* Get() { return &holder; }
};

template <class T, bool Last>
using ArgFor = std::conditional_t<
    std::is_same_v<T, VARIANT*> && !Last, InVariantPtr,
    std::conditional_t<IsOutPointer<T>, OutValue<T>,
                       std::conditional_t<IsInterfacePtr<T>, InInterface<T>, InScalar<T>>>>;

template <auto Method>
struct Binder;

template <class I, class... A, HRESULT (I::*M)(A...)>
struct Binder<M> {
  static constexpr std::size_t N = sizeof...(A);
  using Last = std::tuple_element_t<N == 0 ? 0 : N - 1, std::tuple<A..., void>>;
  static constexpr bool kMayHaveRetval = N > 0 && IsOutPointer<Last>;
  static_assert(((IsOutPointer<A> || IsInValue<A>) && ...),
                "a member with raw array arguments cannot be dispatched: leave it out of the table");

  template <std::size_t... K>
  static auto MakeArgs(std::index_sequence<K...>) -> std::tuple<ArgFor<A, K + 1 == N>...>;
  using Args = decltype(MakeArgs(std::index_sequence_for<A...>{}));

  static HRESULT Invoke(void* iface, DISPPARAMS* params, VARIANT* result, UINT* argError) {
    const UINT given = params ? params->cArgs : 0;
    const bool retval = kMayHaveRetval && given + 1 == N;
    if (given != N && !retval) return DISP_E_BADPARAMCOUNT;
    Args args;
    HRESULT hr = Load(args, params, given, retval, argError, std::index_sequence_for<A...>{});
    if (FAILED(hr)) return hr;
    hr = std::apply([&](auto&... a) { return (static_cast<I*>(iface)->*M)(a.Get()...); }, args);
    if (FAILED(hr)) return hr;
    HRESULT stored = StoreAll(args, result, std::index_sequence_for<A...>{});
    return FAILED(stored) ? stored : hr;
  }

 private:
  template <std::size_t... K>
  static HRESULT Load(Args& args, DISPPARAMS* params, UINT given, bool retval, UINT* argError,
                      std::index_sequence<K...>) {
    HRESULT hr = S_OK;
    auto one = [&](auto& arg, std::size_t k) {
      if (FAILED(hr)) return;
      if (retval && k == N - 1) return;  // the retval slot
      VARIANT* v = &params->rgvarg[given - 1 - k];
      hr = arg.Load(v);
      if (FAILED(hr) && argError) *argError = static_cast<UINT>(given - 1 - k);
    };
    (one(std::get<K>(args), K), ...);
    (void)one;
    return hr;
  }
  template <std::size_t... K>
  static HRESULT StoreAll(Args& args, VARIANT* result, std::index_sequence<K...>) {
    HRESULT hr = S_OK;
    auto one = [&](auto& arg) {
      if constexpr (requires { arg.Store(result); }) {
        HRESULT h = arg.Store(result);
        if (FAILED(h) && SUCCEEDED(hr)) hr = h;
      }
    };
    (one(std::get<K>(args)), ...);
    (void)one;
    return hr;
  }
};

}  // namespace detail

template <auto Method>
constexpr DispatchMember DispMethod(const char16_t* name, DISPID dispid) {
  return {name, dispid, DISPATCH_METHOD, &detail::Binder<Method>::Invoke};
}
template <auto Method>
constexpr DispatchMember DispGet(const char16_t* name, DISPID dispid) {
  return {name, dispid, DISPATCH_PROPERTYGET, &detail::Binder<Method>::Invoke};
}
template <auto Method>
constexpr DispatchMember DispPut(const char16_t* name, DISPID dispid) {
  return {name, dispid, DISPATCH_PROPERTYPUT, &detail::Binder<Method>::Invoke};
}

}  // namespace com

// Declares the dispatch table of a dual interface; use at global scope.
#define COM_DISPATCH_TABLE(Interface, ...)                                                             \
  template <>                                                                                          \
  inline const ::com::DispatchTable& ::com::DispatchTableOf<Interface>() {                             \
    static const ::com::DispatchMember members[] = {__VA_ARGS__};                                      \
    static const ::com::DispatchTable table{&Interface::kIID, ::com::BaseDispatchTableOf<Interface>(), \
                                            members, std::size(members)};                              \
    return table;                                                                                      \
  }
// A dual interface with no dispatchable members of its own.
#define COM_DISPATCH_TABLE_EMPTY(Interface)                                                            \
  template <>                                                                                          \
  inline const ::com::DispatchTable& ::com::DispatchTableOf<Interface>() {                             \
    static const ::com::DispatchTable table{&Interface::kIID, ::com::BaseDispatchTableOf<Interface>(), \
                                            nullptr, 0};                                               \
    return table;                                                                                      \
  }

// Table-driven IDispatch. Each dual interface declares one table of its own
// members (name, dispid, kind, invoker); the runtime walks the table and the
// tables of the interface's bases. No binary type libraries.
//
//   COM_DISPATCH_TABLE(ICore,
//       com::DispGet<&ICore::get_Programmers>(u"Programmers", 0x60020000),
//       com::DispMethod<&ICore::CreateValueList>(u"CreateValueList", 0x60020007));
//
// The binder reads each argument by its declared type: integers, reals,
// enumerations (VT_I4), VARIANT_BOOL (VT_BOOL), BSTR, VARIANT, interfaces and
// SAFEARRAYs in; out pointers as the retval or as by-reference arguments. A
// number that does not fit its argument is DISP_E_OVERFLOW. Options follow
// the member:
//
//   com::DispMethod<&IProgrammer::Burn, com::Defaults<VARIANT_FALSE>>(...)
//       the last in-arguments may be omitted (or passed as missing) and take
//       these values; a BSTR default is written nullptr (the empty text).
//   com::DispMethod<&IProgrammer2::ReadEx, com::InOut<2>>(...)
//       the interface out-argument at that position is in/out: the member
//       sees the caller's object and the caller gets back what it leaves.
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
  if constexpr (std::is_same_v<B, IDispatch> || std::is_same_v<B, IUnknown>)
    return nullptr;
  else
    return &DispatchTableOf<B>();
}

COM_API HRESULT DispatchGetTypeInfoCount(UINT* count);
COM_API HRESULT DispatchGetTypeInfo(const DispatchTable& table, UINT index, ITypeInfo** info);
COM_API HRESULT DispatchGetIDsOfNames(const DispatchTable& table, LPOLESTR* names, UINT count, DISPID* dispids);
COM_API HRESULT DispatchInvoke(const DispatchTable& table, void* iface, DISPID member, WORD flags, DISPPARAMS* params,
                               VARIANT* result, EXCEPINFO* exception, UINT* argError);

// Options of a table row.
template <auto... Values>
struct Defaults {};
template <std::size_t... Positions>
struct InOut {};

// Arguments in declaration order (DISPPARAMS holds them in reverse), for the
// few invokers written by hand.
inline bool IsMissing(const VARIANT* v) { return v->vt == VT_ERROR && v->scode == DISP_E_PARAMNOTFOUND; }
inline const VARIANT* Deref(const VARIANT* v) {
  return (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) ? v->pvarVal : v;
}
inline VARIANT* ArgAt(DISPPARAMS* params, UINT k) { return &params->rgvarg[params->cArgs - 1 - k]; }
inline HRESULT ArgAs(DISPPARAMS* params, UINT k, VARTYPE vt, Variant* out, UINT* argError) {
  const HRESULT hr = VariantChangeType(out, Deref(ArgAt(params, k)), 0, vt);
  if (FAILED(hr) && argError) *argError = params->cArgs - 1 - k;
  return hr;
}
inline HRESULT ArgLong(DISPPARAMS* params, UINT k, LONG* out, UINT* argError) {
  Variant v;
  const HRESULT hr = ArgAs(params, k, VT_I4, &v, argError);
  if (SUCCEEDED(hr)) *out = v.lVal;
  return hr;
}
inline HRESULT ArgBool(DISPPARAMS* params, UINT k, VARIANT_BOOL* out, UINT* argError) {
  Variant v;
  const HRESULT hr = ArgAs(params, k, VT_BOOL, &v, argError);
  if (SUCCEEDED(hr)) *out = v.boolVal;
  return hr;
}
// Hands an interface result to the retval (released when there is none).
inline void ReturnDispatch(VARIANT* result, IDispatch* p) {
  if (!result) {
    if (p) p->Release();
    return;
  }
  VariantClear(result);
  result->vt = VT_DISPATCH;
  result->pdispVal = p;
}

namespace detail {

template <class T>
constexpr bool IsInterfacePtr = std::is_pointer_v<T>&& std::is_base_of_v<IUnknown, std::remove_pointer_t<T>>;

template <class T>
constexpr VARTYPE ScalarVarType() {
  if constexpr (std::is_enum_v<T>)
    return VT_I4;
  else if constexpr (std::is_same_v<T, LONG>)
    return VT_I4;
  else if constexpr (std::is_same_v<T, ULONG>)
    return VT_UI4;
  else if constexpr (std::is_same_v<T, SHORT>)
    return VT_I2;
  else if constexpr (std::is_same_v<T, USHORT>)
    return VT_UI2;
  else if constexpr (std::is_same_v<T, VARIANT_BOOL>)
    return VT_BOOL;
  else if constexpr (std::is_same_v<T, BYTE>)
    return VT_UI1;
  else if constexpr (std::is_same_v<T, DOUBLE>)
    return VT_R8;
  else if constexpr (std::is_same_v<T, FLOAT>)
    return VT_R4;
  else if constexpr (std::is_same_v<T, LONGLONG>)
    return VT_I8;
  else if constexpr (std::is_same_v<T, BSTR>)
    return VT_BSTR;
  else if constexpr (std::is_same_v<T, SAFEARRAY*>)
    return VT_ARRAY | VT_VARIANT;
  else if constexpr (std::is_same_v<T, VARIANT>)
    return VT_VARIANT;
  else if constexpr (IsInterfacePtr<T>)
    return std::is_base_of_v<IDispatch, std::remove_pointer_t<T>> ? VT_DISPATCH : VT_UNKNOWN;
  else
    return VT_EMPTY;
}

template <class T>
constexpr bool IsOutPointer = std::is_pointer_v<T> && !std::is_same_v<T, BSTR> && !IsInterfacePtr<T> &&
                              ScalarVarType<std::remove_pointer_t<T>>() != VT_EMPTY;

template <class T>
constexpr bool IsInValue =
    !std::is_pointer_v<T> ? ScalarVarType<T>() != VT_EMPTY
                          : (std::is_same_v<T, BSTR> || IsInterfacePtr<T> || std::is_same_v<T, SAFEARRAY*>);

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
      if constexpr (vt == VT_I4)
        value = static_cast<T>(holder.lVal);
      else if constexpr (vt == VT_UI4)
        value = static_cast<T>(holder.ulVal);
      else if constexpr (vt == VT_I2)
        value = holder.iVal;
      else if constexpr (vt == VT_UI2)
        value = holder.uiVal;
      else if constexpr (vt == VT_BOOL)
        value = holder.boolVal;
      else if constexpr (vt == VT_UI1)
        value = holder.bVal;
      else if constexpr (vt == VT_R8)
        value = holder.dblVal;
      else if constexpr (vt == VT_R4)
        value = holder.fltVal;
      else if constexpr (vt == VT_I8)
        value = holder.llVal;
      else if constexpr (vt == VT_BSTR)
        value = holder.bstrVal;
      return S_OK;
    }
  }
  void Default(T v) { value = v; }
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
  void Default(std::nullptr_t) {}
  T Get() { return value; }
};

// A SAFEARRAY passed in: by value, by reference or inside a VARIANT; empty or
// null gives no array. The member borrows it.
struct InArray {
  SAFEARRAY* value = nullptr;
  HRESULT Load(const VARIANT* v) {
    v = Deref(v);
    if (v->vt == VT_EMPTY || v->vt == VT_NULL) return S_OK;
    if (v->vt & VT_ARRAY) {
      value = (v->vt & VT_BYREF) ? (v->pparray ? *v->pparray : nullptr) : v->parray;
      return S_OK;
    }
    return DISP_E_TYPEMISMATCH;
  }
  void Default(std::nullptr_t) {}
  SAFEARRAY* Get() { return value; }
};

// A SAFEARRAY**: the caller's array slot, or the retval. The member may read
// the array or, when the slot is empty, fill it; a by-reference array is
// handed over as it is, any other form through a local slot whose new array
// goes back into the caller's VARIANT or the retval (or is freed).
struct ArraySlot {
  SAFEARRAY* local = nullptr;
  SAFEARRAY* given = nullptr;
  SAFEARRAY** slot = &local;
  bool loaded = false;
  VARIANT* variant = nullptr;  // a by-reference VARIANT to write a new array into
  ~ArraySlot() {
    if (local && local != given) SafeArrayDestroy(local);
  }
  HRESULT Load(VARIANT* v) {
    loaded = true;
    if (v->vt & VT_BYREF && (v->vt & VT_ARRAY)) {
      if (!v->pparray) return E_POINTER;
      slot = v->pparray;
      return S_OK;
    }
    if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) {
      VARIANT* inner = v->pvarVal;
      if (inner->vt & VT_ARRAY && !(inner->vt & VT_BYREF)) {
        slot = &inner->parray;
        return S_OK;
      }
      if (inner->vt != VT_EMPTY && inner->vt != VT_NULL) return DISP_E_TYPEMISMATCH;
      variant = inner;
      return S_OK;
    }
    if (v->vt == VT_EMPTY || v->vt == VT_NULL) return S_OK;
    if (v->vt & VT_ARRAY) {
      local = given = v->parray;
      return S_OK;
    }
    return DISP_E_TYPEMISMATCH;
  }
  SAFEARRAY** Get() { return slot; }
  HRESULT Store(VARIANT* retval) {
    if (!loaded && retval) variant = retval;
    if (variant && local && local != given) {
      VARTYPE elem = VT_VARIANT;
      SafeArrayGetVartype(local, &elem);
      VariantClear(variant);
      variant->vt = VARTYPE(VT_ARRAY | elem);
      variant->parray = std::exchange(local, nullptr);
    }
    return S_OK;
  }
};

// An out value: the retval slot, or a by-reference argument written back;
// with `InOut`, an interface that the caller's argument holds goes in first.
template <class P, bool InOutArg = false>
struct OutValue {
  using T = std::remove_pointer_t<P>;
  T value{};
  VARIANT* target = nullptr;  // by-reference argument, null for the retval
  ~OutValue() {
    if constexpr (std::is_same_v<T, BSTR>)
      SysFreeString(value);
    else if constexpr (std::is_same_v<T, VARIANT>)
      VariantClear(&value);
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
    if constexpr (InOutArg && IsInterfacePtr<T>) {
      IUnknown* unk = nullptr;
      if (v->vt == (VT_BYREF | VT_DISPATCH) || v->vt == (VT_BYREF | VT_UNKNOWN))
        unk = v->ppunkVal ? *v->ppunkVal : nullptr;
      else if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) {
        const VARIANT* inner = v->pvarVal;
        if (inner->vt == VT_DISPATCH || inner->vt == VT_UNKNOWN)
          unk = inner->punkVal;
        else if (inner->vt != VT_EMPTY && inner->vt != VT_NULL)
          return DISP_E_TYPEMISMATCH;
      } else {
        return DISP_E_TYPEMISMATCH;
      }
      if (unk) {
        void* p = nullptr;
        if (FAILED(unk->QueryInterface(std::remove_pointer_t<T>::kIID, &p))) return DISP_E_TYPEMISMATCH;
        value = static_cast<T>(p);
      }
    }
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
      if constexpr (vt == VT_I4)
        out->lVal = static_cast<LONG>(value);
      else if constexpr (vt == VT_UI4)
        out->ulVal = value;
      else if constexpr (vt == VT_I2)
        out->iVal = value;
      else if constexpr (vt == VT_UI2)
        out->uiVal = value;
      else if constexpr (vt == VT_BOOL)
        out->boolVal = value;
      else if constexpr (vt == VT_UI1)
        out->bVal = value;
      else if constexpr (vt == VT_R8)
        out->dblVal = value;
      else if constexpr (vt == VT_R4)
        out->fltVal = value;
      else if constexpr (vt == VT_I8)
        out->llVal = value;
      else if constexpr (vt == VT_BSTR)
        out->bstrVal = std::exchange(value, nullptr);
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
    if constexpr (IsInterfacePtr<T>) {
      if (target->vt == (VT_BYREF | VT_DISPATCH) || target->vt == (VT_BYREF | VT_UNKNOWN)) {
        if (!target->ppunkVal) return E_POINTER;
        IUnknown* out = nullptr;
        if (value && target->vt == (VT_BYREF | VT_DISPATCH) && !std::is_base_of_v<IDispatch, T>) {
          if (FAILED(value->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&out)))) return DISP_E_TYPEMISMATCH;
        } else {
          out = std::exchange(value, nullptr);
        }
        if (*target->ppunkVal) (*target->ppunkVal)->Release();
        *target->ppunkVal = out;
        return S_OK;
      }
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

template <class Option>
struct OptionTraits;
template <auto... V>
struct OptionTraits<Defaults<V...>> {
  static constexpr std::size_t kDefaults = sizeof...(V);
  static constexpr auto Values() { return std::tuple(V...); }
  template <std::size_t K>
  static constexpr bool InOutAt() {
    return false;
  }
};
template <std::size_t... P>
struct OptionTraits<InOut<P...>> {
  static constexpr std::size_t kDefaults = 0;
  static constexpr auto Values() { return std::tuple<>(); }
  template <std::size_t K>
  static constexpr bool InOutAt() {
    return ((K == P) || ...);
  }
};

template <class M>
struct MemberTraits;
template <class I, class... A>
struct MemberTraits<HRESULT (I::*)(A...)> {
  using Interface = I;
  using Args = std::tuple<A...>;
};

template <class T, bool Last, bool InOutArg>
using ArgFor = std::conditional_t<
    std::is_same_v<T, VARIANT*> && !Last, InVariantPtr,
    std::conditional_t<
        std::is_same_v<T, SAFEARRAY**>, ArraySlot,
        std::conditional_t<IsOutPointer<T>, OutValue<T, InOutArg>,
                           std::conditional_t<std::is_same_v<T, SAFEARRAY*>, InArray,
                                              std::conditional_t<IsInterfacePtr<T>, InInterface<T>, InScalar<T>>>>>>;

template <auto Method, class... Options>
struct Binder {
  using I = typename MemberTraits<decltype(Method)>::Interface;
  using Declared = typename MemberTraits<decltype(Method)>::Args;
  static constexpr std::size_t N = std::tuple_size_v<Declared>;
  template <std::size_t K>
  using At = std::tuple_element_t<K, Declared>;
  template <std::size_t K>
  static constexpr bool kInOutAt = (OptionTraits<Options>::template InOutAt<K>() || ... || false);
  static constexpr bool MayHaveRetval() {
    if constexpr (N == 0)
      return false;
    else
      return IsOutPointer<At<N - 1>> && !kInOutAt<N - 1>;
  }
  static constexpr bool kMayHaveRetval = MayHaveRetval();
  static constexpr std::size_t kDefaults = (OptionTraits<Options>::kDefaults + ... + 0);
  // The first in-argument that may be left out.
  static constexpr std::size_t kFirstOptional = N - (kMayHaveRetval ? 1 : 0) - kDefaults;
  static constexpr auto DefaultValues() { return std::tuple_cat(OptionTraits<Options>::Values()...); }

  template <std::size_t... K>
  static constexpr bool AllBindable(std::index_sequence<K...>) {
    return ((IsOutPointer<At<K>> || IsInValue<At<K>>)&&... && true);
  }
  static_assert(AllBindable(std::make_index_sequence<N>{}),
                "a member with raw array arguments cannot be dispatched: leave it out of the table");

  template <std::size_t... K>
  static auto MakeArgs(std::index_sequence<K...>) -> std::tuple<ArgFor<At<K>, K + 1 == N, kInOutAt<K>>...>;
  using Args = decltype(MakeArgs(std::make_index_sequence<N>{}));

  static HRESULT Invoke(void* iface, DISPPARAMS* params, VARIANT* result, UINT* argError) {
    const UINT given = params ? params->cArgs : 0;
    // The in-arguments are all but a retval; the last kDefaults of them may be left out.
    const bool retval = kMayHaveRetval && given < N;
    const std::size_t in = retval ? N - 1 : N;
    if (given > in || given + kDefaults < in) return DISP_E_BADPARAMCOUNT;
    if (given > 0 && !params->rgvarg) return DISP_E_BADPARAMCOUNT;
    Args args;
    HRESULT hr = Load(args, params, given, in, argError, std::make_index_sequence<N>{});
    if (FAILED(hr)) return hr;
    hr = std::apply([&](auto&... a) { return (static_cast<I*>(iface)->*Method)(a.Get()...); }, args);
    if (FAILED(hr)) return hr;
    HRESULT stored = StoreAll(args, result, std::make_index_sequence<N>{});
    return FAILED(stored) ? stored : hr;
  }

 private:
  template <std::size_t... K>
  static HRESULT Load(Args& args, DISPPARAMS* params, UINT given, std::size_t in, UINT* argError,
                      std::index_sequence<K...>) {
    HRESULT hr = S_OK;
    auto one = [&](auto& arg, auto k) {
      constexpr std::size_t kK = decltype(k)::value;
      if (FAILED(hr) || kK >= in) return;  // the retval slot
      VARIANT* v = kK < given ? &params->rgvarg[given - 1 - kK] : nullptr;
      if (!v || IsMissing(v)) {
        if constexpr (kK >= kFirstOptional && kK < kFirstOptional + kDefaults) {
          arg.Default(std::get<kK - kFirstOptional>(DefaultValues()));
        } else {
          hr = DISP_E_PARAMNOTFOUND;
          if (argError) *argError = static_cast<UINT>(given - 1 - kK);
        }
        return;
      }
      hr = arg.Load(v);
      if (FAILED(hr) && argError) *argError = static_cast<UINT>(given - 1 - kK);
    };
    (one(std::get<K>(args), std::integral_constant<std::size_t, K>{}), ...);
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

template <auto Method, class... Options>
constexpr DispatchMember DispMethod(const char16_t* name, DISPID dispid) {
  return {name, dispid, DISPATCH_METHOD, &detail::Binder<Method, Options...>::Invoke};
}
template <auto Method, class... Options>
constexpr DispatchMember DispGet(const char16_t* name, DISPID dispid) {
  return {name, dispid, DISPATCH_PROPERTYGET, &detail::Binder<Method, Options...>::Invoke};
}
template <auto Method>
constexpr DispatchMember DispPut(const char16_t* name, DISPID dispid) {
  return {name, dispid, DISPATCH_PROPERTYPUT, &detail::Binder<Method>::Invoke};
}

}  // namespace com

// Declares the dispatch table of a dual interface; use at global scope.
#define COM_DISPATCH_TABLE(Interface, ...)                                                                      \
  template <>                                                                                                   \
  inline const ::com::DispatchTable& ::com::DispatchTableOf<Interface>() {                                      \
    static const ::com::DispatchMember members[] = {__VA_ARGS__};                                               \
    static const ::com::DispatchTable table{&Interface::kIID, ::com::BaseDispatchTableOf<Interface>(), members, \
                                            std::size(members)};                                                \
    return table;                                                                                               \
  }
// A dual interface with no dispatchable members of its own.
#define COM_DISPATCH_TABLE_EMPTY(Interface)                                                                         \
  template <>                                                                                                       \
  inline const ::com::DispatchTable& ::com::DispatchTableOf<Interface>() {                                          \
    static const ::com::DispatchTable table{&Interface::kIID, ::com::BaseDispatchTableOf<Interface>(), nullptr, 0}; \
    return table;                                                                                                   \
  }

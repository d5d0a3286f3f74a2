// Reference-counted objects, smart pointers, module counts and class factories.
//
//   class CThing : public com::Object<CThing, IThing2, IInternal> { ... };
//   com::ComPtr<CThing> t = com::Make<CThing>(args);   // null when out of memory
//
// Object<> answers IUnknown, every interface listed and every base of each,
// ISupportErrorInfo (S_OK for its own interfaces but IUnknown and IDispatch),
// and IDispatch from the table of the first dual interface listed.
#pragma once

#include <atomic>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#include "com/dispatch.h"
#include "com/errorinfo.h"

namespace com {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComPtr(const ComPtr<U>& o) : ComPtr(static_cast<T*>(o.Get())) {}
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  static ComPtr Attach(T* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Releases the current pointer and hands out the slot for an out parameter.
  T** Out() {
    Reset();
    return &p_;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }
  T* Detach() { return std::exchange(p_, nullptr); }
  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  // A new reference for an out parameter; E_POINTER when out is null.
  HRESULT CopyTo(T** out) const {
    if (!out) return E_POINTER;
    *out = p_;
    if (p_) p_->AddRef();
    return S_OK;
  }
  template <class U>
  ComPtr<U> As() const {
    ComPtr<U> u;
    if (p_) p_->QueryInterface(U::kIID, u.OutVoid());
    return u;
  }

 private:
  T* p_ = nullptr;
};

// Per-server counts for DllCanUnloadNow. Servers are built with hidden
// visibility, so each shared library has its own instance.
struct ModuleState {
  std::atomic<long> objects{0};
  std::atomic<long> locks{0};
  std::recursive_mutex lock;  // type information and class objects
};
inline ModuleState& ThisModule() {
  static ModuleState state;
  return state;
}
inline HRESULT ModuleCanUnloadNow() {
  auto& m = ThisModule();
  return (m.objects.load() == 0 && m.locks.load() == 0) ? S_OK : S_FALSE;
}

namespace detail {
template <class I, class... Rest>
struct FirstDual {
  using type = std::conditional_t<std::is_base_of_v<IDispatch, I>, I, typename FirstDual<Rest...>::type>;
};
template <class I>
struct FirstDual<I> {
  using type = std::conditional_t<std::is_base_of_v<IDispatch, I>, I, void>;
};
}  // namespace detail

template <class Derived, class... Interfaces>
class Object : public Interfaces..., public ISupportErrorInfo {
  using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
  using Dual = typename detail::FirstDual<Interfaces...>::type;

 public:
  Object() { ThisModule().objects.fetch_add(1); }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    Derived* self = static_cast<Derived*>(this);
    if (iid == IID_IUnknown) {
      *object = static_cast<IUnknown*>(static_cast<First*>(self));
    } else if (iid == IID_ISupportErrorInfo) {
      *object = static_cast<ISupportErrorInfo*>(self);
    } else if constexpr (!std::is_void_v<Dual>) {
      if (iid == IID_IDispatch) *object = static_cast<IDispatch*>(static_cast<Dual*>(self));
    }
    if (!*object)
      (void)((!*object && InterfaceChainHas<Interfaces>(iid) ? (*object = static_cast<Interfaces*>(self), true)
                                                             : false) ||
             ...);
    if (!*object) *object = self->QueryExtraInterface(iid);
    if (!*object) return E_NOINTERFACE;
    static_cast<IUnknown*>(*object)->AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete static_cast<Derived*>(this);
    return n;
  }
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch) return S_FALSE;
    return (InterfaceChainHas<Interfaces>(iid) || ...) || static_cast<Derived*>(this)->SupportsErrorInfoExtra(iid)
               ? S_OK
               : S_FALSE;
  }

  // IDispatch of the first dual interface, served from its table.
  HRESULT GetTypeInfoCount(UINT* count) { return DispatchGetTypeInfoCount(count); }
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) {
    if constexpr (std::is_void_v<Dual>)
      return E_NOTIMPL;
    else
      return DispatchGetTypeInfo(DispatchTableOf<Dual>(), index, info);
  }
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* dispids) {
    if constexpr (std::is_void_v<Dual>)
      return E_NOTIMPL;
    else
      return DispatchGetIDsOfNames(DispatchTableOf<Dual>(), names, count, dispids);
  }
  HRESULT Invoke(DISPID member, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* argError) {
    if constexpr (std::is_void_v<Dual>)
      return E_NOTIMPL;
    else
      return DispatchInvoke(DispatchTableOf<Dual>(), static_cast<Dual*>(static_cast<Derived*>(this)), member, flags,
                            params, result, exception, argError);
  }

  ULONG RefCount() const { return refs_.load(); }
  // A new reference unless the count has already reached zero (the object is
  // on its way out); for holders of a pointer that does not keep the object.
  bool TryAddRef() {
    ULONG n = refs_.load();
    while (n != 0)
      if (refs_.compare_exchange_weak(n, n + 1)) return true;
    return false;
  }

 protected:
  virtual ~Object() { ThisModule().objects.fetch_sub(1); }
  // Hooks for a class that answers more than its listed interfaces.
  void* QueryExtraInterface(REFIID) { return nullptr; }
  bool SupportsErrorInfoExtra(REFIID) { return false; }

 private:
  std::atomic<ULONG> refs_{0};
};

// Creates an object holding one reference; null when it cannot be allocated.
template <class T, class... Args>
ComPtr<T> Make(Args&&... args) {
  if (AllocationShouldFail()) return nullptr;
  T* p = new (std::nothrow) T(std::forward<Args>(args)...);
  return ComPtr<T>(p);
}

// Answers `iid` from a freshly made object; E_OUTOFMEMORY when it cannot be made.
template <class T>
HRESULT QueryNew(const ComPtr<T>& p, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!p) return E_OUTOFMEMORY;
  return p->QueryInterface(iid, out);
}

// A class object that makes instances through a creation function and refuses
// aggregation. It lives as long as its server; every reference handed out
// counts as a living object, so DllCanUnloadNow says no while a client holds it.
class ClassFactory final : public IClassFactory {
 public:
  using CreateFn = HRESULT (*)(REFIID iid, void** object);
  constexpr explicit ClassFactory(CreateFn create) : create_(create) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override {
    ThisModule().objects.fetch_add(1);
    return ++refs_ + 1;
  }
  ULONG Release() override {
    ThisModule().objects.fetch_sub(1);
    return --refs_ + 1;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return create_(iid, object);
  }
  HRESULT LockServer(BOOL lock) override {
    if (lock)
      ThisModule().locks.fetch_add(1);
    else
      ThisModule().locks.fetch_sub(1);
    return S_OK;
  }

 private:
  CreateFn create_;
  std::atomic<ULONG> refs_{0};
};

// Creation function of a default-constructible class for a ClassFactory.
template <class T>
HRESULT CreateInstanceOf(REFIID iid, void** object) {
  return QueryNew(Make<T>(), iid, object);
}

struct ClassEntry {
  const CLSID* clsid;
  ClassFactory* factory;
};

// DllGetClassObject over a server's class table.
template <std::size_t N>
HRESULT GetClassObject(const ClassEntry (&classes)[N], REFCLSID clsid, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  for (const auto& entry : classes)
    if (*entry.clsid == clsid) return entry.factory->QueryInterface(iid, object);
  return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace com

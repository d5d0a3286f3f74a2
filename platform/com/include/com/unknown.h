// The root interfaces of the component runtime. Interfaces are plain C++
// abstract structs; each names its IID (kIID) and its base (Base) so that
// QueryInterface can answer every base of a chain.
#pragma once

#include "com/base.h"

struct IUnknown {
  static constexpr GUID kIID = com::Guid("{00000000-0000-0000-C000-000000000046}");
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
  static constexpr GUID kIID = com::Guid("{00000001-0000-0000-C000-000000000046}");
  using Base = IUnknown;
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;
};

struct IErrorInfo : IUnknown {
  static constexpr GUID kIID = com::Guid("{1CF2B120-547D-101B-8E65-08002B2BD119}");
  using Base = IUnknown;
  virtual HRESULT GetGUID(GUID* guid) = 0;
  virtual HRESULT GetSource(BSTR* source) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;
  virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
  virtual HRESULT GetHelpContext(DWORD* helpContext) = 0;
};

struct ICreateErrorInfo : IUnknown {
  static constexpr GUID kIID = com::Guid("{22F03340-547D-101B-8E65-08002B2BD119}");
  using Base = IUnknown;
  virtual HRESULT SetGUID(REFGUID guid) = 0;
  virtual HRESULT SetSource(LPCOLESTR source) = 0;
  virtual HRESULT SetDescription(LPCOLESTR description) = 0;
  virtual HRESULT SetHelpFile(LPCOLESTR helpFile) = 0;
  virtual HRESULT SetHelpContext(DWORD helpContext) = 0;
};

struct ISupportErrorInfo : IUnknown {
  static constexpr GUID kIID = com::Guid("{DF0B3D60-548F-101B-8E65-08002B2BD119}");
  using Base = IUnknown;
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;
};

inline constexpr const GUID& IID_IUnknown = IUnknown::kIID;
inline constexpr const GUID& IID_IClassFactory = IClassFactory::kIID;
inline constexpr const GUID& IID_IErrorInfo = IErrorInfo::kIID;
inline constexpr const GUID& IID_ISupportErrorInfo = ISupportErrorInfo::kIID;

namespace com {

// True when T declares a base interface (everything but IUnknown).
template <class T>
concept HasBaseInterface = requires { typename T::Base; };

// True when iid names T or one of T's bases.
template <class T>
constexpr bool InterfaceChainHas(REFIID iid) {
  if (iid == T::kIID) return true;
  if constexpr (HasBaseInterface<T>) return InterfaceChainHas<typename T::Base>(iid);
  return false;
}

}  // namespace com

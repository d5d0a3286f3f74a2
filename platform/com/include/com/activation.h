// Class activation over the registry, and the component-category manager.
//
// CoGetClassObject / CoCreateInstance find HKCR\CLSID\{clsid}\InprocServer32,
// whose default value is the full path of the server's shared library, load
// it once (it stays loaded until CoFreeUnusedLibraries finds it idle, or the
// process ends) and call its exported DllGetClassObject. Only in-process
// servers exist; a class without one is REGDB_E_CLASSNOTREG.
//
// The component-category manager (CLSID_StdComponentCategoriesMgr) is built
// into the runtime and answers ICatInformation and ICatRegister over the
// "Implemented Categories" / "Required Categories" keys of HKCR\CLSID\* and
// HKCR\Component Categories.
#pragma once

#include <cstddef>
#include <string>

#include "com/base.h"
#include "com/unknown.h"

// Server kinds of CoCreateInstance; only CLSCTX_INPROC_SERVER is served.
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr DWORD CLSCTX_ALL = CLSCTX_SERVER | CLSCTX_INPROC_HANDLER;

constexpr HRESULT CAT_E_CATIDNOEXIST = MakeHResult(0x80040160);
constexpr HRESULT CAT_E_NODESCRIPTION = MakeHResult(0x80040161);

// The memory of strings handed out by ProgIDFromCLSID and GetCategoryDesc.
COM_API void* CoTaskMemAlloc(std::size_t size);
COM_API void CoTaskMemFree(void* memory);

COM_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsctx, void* serverInfo, REFIID iid, void** object);
// The class object's CreateInstance(outer, iid, object).
COM_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsctx, REFIID iid, void** object);
// Unloads every loaded server whose DllCanUnloadNow answers S_OK; a server
// without that export stays loaded.
COM_API void CoFreeUnusedLibraries();

// HKCR\<progId>\CLSID default value; CO_E_CLASSSTRING when absent or malformed.
COM_API HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
// "{...}" text, or else a ProgID; CO_E_CLASSSTRING when neither. A null text
// gives GUID_NULL.
COM_API HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
// HKCR\CLSID\{clsid}\ProgID default value, freed with CoTaskMemFree;
// REGDB_E_CLASSNOTREG when the class has none.
COM_API HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);

namespace com {

// The full path of the loaded module (shared library or program) holding
// `address`; empty when none does. What registration writes as the module
// path, and what the install-location check compares.
COM_API std::string ModulePathOf(const void* address);

// The configured toolkit folder: the machine value
// HKLM\SOFTWARE\Dravik\QEL "ToolkitFolder" (REG_SZ), set by the build and by
// the installer; empty when absent. It stands where the original checks use
// the system folder.
COM_API std::string ToolkitFolder();
inline constexpr char16_t kToolkitFolderKey[] = u"SOFTWARE\\Dravik\\QEL";
inline constexpr char16_t kToolkitFolderValue[] = u"ToolkitFolder";

// Why the last activation on this thread failed to load or bind a server
// (the loader's message); empty after a success. For diagnostics.
COM_API std::string LastActivationError();

}  // namespace com

// ---- Component categories ---------------------------------------------------

using CATID = GUID;
using REFCATID = const GUID&;

inline constexpr CLSID CLSID_StdComponentCategoriesMgr = com::Guid("{0002E005-0000-0000-C000-000000000046}");

struct CATEGORYINFO {
  CATID catid;
  LCID lcid;
  OLECHAR szDescription[128];
};

struct IEnumGUID : IUnknown {
  static constexpr GUID kIID = com::Guid("{0002E000-0000-0000-C000-000000000046}");
  using Base = IUnknown;
  // S_FALSE when fewer than `count` were left.
  virtual HRESULT Next(ULONG count, GUID* items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumGUID** copy) = 0;
};
using IEnumCLSID = IEnumGUID;
using IEnumCATID = IEnumGUID;

struct IEnumCATEGORYINFO : IUnknown {
  static constexpr GUID kIID = com::Guid("{0002E011-0000-0000-C000-000000000046}");
  using Base = IUnknown;
  virtual HRESULT Next(ULONG count, CATEGORYINFO* items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumCATEGORYINFO** copy) = 0;
};

// A count of (ULONG)-1 means "no condition" for that list.
struct ICatInformation : IUnknown {
  static constexpr GUID kIID = com::Guid("{0002E013-0000-0000-C000-000000000046}");
  using Base = IUnknown;
  virtual HRESULT EnumCategories(LCID lcid, IEnumCATEGORYINFO** categories) = 0;
  // The description in language `lcid` (CoTaskMemFree).
  virtual HRESULT GetCategoryDesc(REFCATID catid, LCID lcid, LPOLESTR* description) = 0;
  // Classes implementing at least one of `implemented` whose required
  // categories are all among `required`.
  virtual HRESULT EnumClassesOfCategories(ULONG implementedCount, const CATID* implemented, ULONG requiredCount,
                                          const CATID* required, IEnumCLSID** classes) = 0;
  // S_OK when the class passes the same test, else S_FALSE.
  virtual HRESULT IsClassOfCategories(REFCLSID clsid, ULONG implementedCount, const CATID* implemented,
                                      ULONG requiredCount, const CATID* required) = 0;
  virtual HRESULT EnumImplCategoriesOfClass(REFCLSID clsid, IEnumCATID** categories) = 0;
  virtual HRESULT EnumReqCategoriesOfClass(REFCLSID clsid, IEnumCATID** categories) = 0;
};

struct ICatRegister : IUnknown {
  static constexpr GUID kIID = com::Guid("{0002E012-0000-0000-C000-000000000046}");
  using Base = IUnknown;
  virtual HRESULT RegisterCategories(ULONG count, CATEGORYINFO* categories) = 0;
  virtual HRESULT UnRegisterCategories(ULONG count, CATID* catids) = 0;
  virtual HRESULT RegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID* catids) = 0;
  virtual HRESULT UnRegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID* catids) = 0;
  virtual HRESULT RegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID* catids) = 0;
  virtual HRESULT UnRegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID* catids) = 0;
};

inline constexpr const GUID& IID_IEnumGUID = IEnumGUID::kIID;
inline constexpr const GUID& IID_IEnumCLSID = IEnumGUID::kIID;
inline constexpr const GUID& IID_ICatInformation = ICatInformation::kIID;
inline constexpr const GUID& IID_ICatRegister = ICatRegister::kIID;

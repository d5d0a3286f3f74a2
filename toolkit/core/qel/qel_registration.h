// The registration layout of the toolkit's servers, as data: each server's
// DllRegisterServer and DllUnregisterServer is one call over its own table.
//
//   COM_EXPORT HRESULT DllRegisterServer() {
//     return qel::RegisterComponent(qel::kKwoHiProRegistration, com::ModulePathOf(...));
//   }
//   COM_EXPORT HRESULT DllUnregisterServer() { return qel::UnregisterComponent(qel::kKwoHiProRegistration); }
//
// What one registration writes (HKCR is HKLM\SOFTWARE\Classes):
//   HKCR\AppID\{APPID}                     default = application title
//   HKCR\AppID\<file name>                 "AppID" = {APPID}
//   HKCR\Component Categories\{category}   "409" = description (the core only)
//   HKCR\TypeLib\{LIBID}\1.0               default = type library title; "0\linux" = module
//   per class:
//   HKCR\<ProgID>.1                        default = class title; "CLSID"
//   HKCR\<ProgID>                          default = class title; "CLSID"; "CurVer"
//   HKCR\CLSID\{CLSID} (replaced whole)    default = class title; "ProgID"; "VersionIndependentProgID";
//                                          "Programmable"; "InprocServer32" (module, "ThreadingModel" =
//                                          "Both"); "TypeLib" = {LIBID}
//   programmers and libraries also:
//   HKCR\CLSID\{CLSID}\Implemented Categories\{category}
//   HKCR\CLSID\{CLSID}\QEL Catalog Info    "Name", "Title" (libraries: "ManID", "LibraryID")
//   HKLM\SOFTWARE\Dravik\QEL\Programmers|Libraries\{CLSID} (replaced whole)
//                                          default = short name; "Title" (libraries: "ManID", "LibraryID")
// Unregistration removes all of it in the same order and keeps the shared keys
// (HKCR\AppID, HKCR\Component Categories, HKCR\CLSID, HKCR\TypeLib and
// HKLM\SOFTWARE\Dravik\QEL with "Programmers" and "Libraries").
#pragma once

#include <span>
#include <string_view>

#include "com/base.h"

namespace qel {

enum class CatalogKind { kNone, kProgrammer, kLibrary };

struct ClassRegistration {
  std::u16string_view progId;  // version-independent; the versioned one adds ".1"
  std::u16string_view clsid;   // with braces, exactly as the keys spell it
  std::u16string_view classTitle;
  std::u16string_view curVer = {};  // empty: the versioned ProgID
  CatalogKind kind = CatalogKind::kNone;
  std::u16string_view shortName = {};  // the catalog's Name
  std::u16string_view title = {};      // the catalog's Title
  DWORD manId = 0;                     // libraries only
  DWORD libraryId = 0;                 // libraries only
};

struct ComponentRegistration {
  std::u16string_view fileName;  // the module's file name, under HKCR\AppID
  std::u16string_view libid;
  std::u16string_view typeLibTitle;  // the type library's help string; may be empty
  std::u16string_view appId;
  std::u16string_view appTitle;
  bool writesCategories;  // the core also describes the two catalog categories
  std::span<const ClassRegistration> classes;
};

// Writes the component's keys; `modulePath` (made absolute) goes into every
// InprocServer32. The first registry failure is returned as an HRESULT.
HRESULT RegisterComponent(const ComponentRegistration& component, std::string_view modulePath);
// Removes the component's keys; keys already missing are no failure.
HRESULT UnregisterComponent(const ComponentRegistration& component);

// The toolkit's servers.
extern const ComponentRegistration kQelRegistration;
extern const ComponentRegistration kKwoHiProRegistration;
extern const ComponentRegistration kKwoUSBRegistration;
extern const ComponentRegistration kKwoVennicardRegistration;
extern const ComponentRegistration kVeltaroLibrary3Registration;
extern const ComponentRegistration kVeltaroLibrary2Registration;
extern const ComponentRegistration kVeltaroLibrary1Registration;
extern const ComponentRegistration kOrvia2Q860LERegistration;
extern const ComponentRegistration kOrvia1Registration;

}  // namespace qel

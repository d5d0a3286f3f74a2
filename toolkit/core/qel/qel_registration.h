// The registration layout of the toolkit's servers, as data: each server
// declares its classes in its own folder and gets its four exports from one
// macro.
//
//   constexpr qel::ClassRegistration kClassTable[] = {qel::ProgrammerClass(
//       u"KwoThing.Programmer", u"{...}", u"Standard Thing Component", u"KwoThing")};
//   const qel::ComponentRegistration kRegistration{.fileName = u"KwoThing.so", ..., .classes = kClassTable};
//   com::ClassFactory gFactory(&com::CreateInstanceOf<CKwoThingProgrammer>);
//   const com::ClassEntry kClasses[] = {{&CLSID_KwoThingProgrammer, &gFactory}};
//   QEL_SERVER_EXPORTS(kClasses, kRegistration)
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
#include <string>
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

// A class the programmers' catalog lists (its class title is its title).
constexpr ClassRegistration ProgrammerClass(std::u16string_view progId, std::u16string_view clsid,
                                            std::u16string_view title, std::u16string_view shortName) {
  return {.progId = progId,
          .clsid = clsid,
          .classTitle = title,
          .kind = CatalogKind::kProgrammer,
          .shortName = shortName,
          .title = title};
}
// A product library's "Library Class", listed in the libraries' catalog.
constexpr ClassRegistration LibraryClass(std::u16string_view progId, std::u16string_view clsid,
                                         std::u16string_view shortName, std::u16string_view title, DWORD libraryId,
                                         DWORD manId = 0) {
  return {.progId = progId,
          .clsid = clsid,
          .classTitle = u"Library Class",
          .kind = CatalogKind::kLibrary,
          .shortName = shortName,
          .title = title,
          .manId = manId,
          .libraryId = libraryId};
}

// The core's own table; every other server keeps its table in its folder.
extern const ComponentRegistration kQelRegistration;

// HKLM\SOFTWARE\Dravik\QEL "AnyLocation" read as 4 bytes (any type) is 1: the
// install-location checks of the core and the programmers are off.
bool AnyLocationAllowed();
// The folder of `modulePath` is `folder` (trailing slashes aside), the letters
// A to Z compared without case.
bool InFolder(std::string_view modulePath, std::string_view folder);

}  // namespace qel

// The four exports of a server over its class entries and its registration table.
#define QEL_SERVER_EXPORTS(classEntries, registration)                                                               \
  COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {                                  \
    return com::GetClassObject(classEntries, clsid, iid, object);                                                    \
  }                                                                                                                  \
  COM_EXPORT HRESULT DllCanUnloadNow() { return com::ModuleCanUnloadNow(); }                                         \
  COM_EXPORT HRESULT DllRegisterServer() {                                                                           \
    return qel::RegisterComponent(registration, com::ModulePathOf(reinterpret_cast<const void*>(&DllCanUnloadNow))); \
  }                                                                                                                  \
  COM_EXPORT HRESULT DllUnregisterServer() { return qel::UnregisterComponent(registration); }

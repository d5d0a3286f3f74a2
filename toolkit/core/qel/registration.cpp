#include <filesystem>
#include <string>

#include "com/bstr.h"
#include "com/registry.h"
#include "qel/qel_registration.h"

namespace qel {

namespace {

using std::u16string;
using std::u16string_view;

constexpr u16string_view kProgrammersCategory = u"{1BC285B1-A10E-11d3-B796-00104B6EFA25}";
constexpr u16string_view kLibrariesCategory = u"{1BC285B2-A10E-11d3-B796-00104B6EFA25}";
constexpr u16string_view kCatalogKey = u"SOFTWARE\\Dravik\\QEL";

u16string Join(u16string_view a, u16string_view b) {
  u16string path(a);
  path += u'\\';
  path += b;
  return path;
}

u16string VersionedProgId(const ClassRegistration& c) { return u16string(c.progId) + u".1"; }

u16string MachineCatalogKey(const ClassRegistration& c) {
  return Join(Join(kCatalogKey, c.kind == CatalogKind::kLibrary ? u"Libraries" : u"Programmers"), c.clsid);
}

// Collects the first failure of a run of registry calls.
class Writer {
 public:
  void String(HKEY root, u16string_view key, u16string_view name, u16string_view text) {
    Keep(com::reg::WriteString(root, key, name, text));
  }
  void Dword(HKEY root, u16string_view key, u16string_view name, DWORD value) {
    Keep(com::reg::WriteDword(root, key, name, value));
  }
  void Key(HKEY root, u16string_view key) { Keep(com::reg::CreateKey(root, key)); }
  void Remove(HKEY root, u16string_view key) { Keep(com::reg::DeleteTree(root, key)); }
  // Removes the key only when nothing is left below it.
  void RemoveIfEmpty(HKEY root, u16string_view key) {
    if (com::reg::KeyExists(root, key) && com::reg::SubKeyNames(root, key).empty()) Remove(root, key);
  }
  HRESULT Result() const { return com::HResultFromWin32(error_); }

 private:
  void Keep(LONG rc) {
    if (error_ == ERROR_SUCCESS) error_ = rc;
  }
  LONG error_ = ERROR_SUCCESS;
};

void WriteApplication(Writer& w, const ComponentRegistration& c) {
  w.String(HKEY_CLASSES_ROOT, Join(u"AppID", c.appId), u"", c.appTitle);
  w.String(HKEY_CLASSES_ROOT, Join(u"AppID", c.fileName), u"AppID", c.appId);
  if (c.writesCategories) {
    w.String(HKEY_CLASSES_ROOT, Join(u"Component Categories", kProgrammersCategory), u"409",
             u"QEL-compatible Controller Components");
    w.String(HKEY_CLASSES_ROOT, Join(u"Component Categories", kLibrariesCategory), u"409",
             u"QEL-compatible Product Component Libraries");
  }
}

u16string TypeLibVersionKey(const ComponentRegistration& c) { return Join(Join(u"TypeLib", c.libid), u"1.0"); }

void WriteTypeLib(Writer& w, const ComponentRegistration& c, u16string_view module) {
  const u16string key = TypeLibVersionKey(c);
  if (c.typeLibTitle.empty())
    w.Key(HKEY_CLASSES_ROOT, key);
  else
    w.String(HKEY_CLASSES_ROOT, key, u"", c.typeLibTitle);
  w.String(HKEY_CLASSES_ROOT, Join(key, u"0\\linux"), u"", module);
}

void WriteClass(Writer& w, const ComponentRegistration& component, const ClassRegistration& c, u16string_view module) {
  const u16string versioned = VersionedProgId(c);
  w.String(HKEY_CLASSES_ROOT, versioned, u"", c.classTitle);
  w.String(HKEY_CLASSES_ROOT, Join(versioned, u"CLSID"), u"", c.clsid);
  w.String(HKEY_CLASSES_ROOT, c.progId, u"", c.classTitle);
  w.String(HKEY_CLASSES_ROOT, Join(c.progId, u"CLSID"), u"", c.clsid);
  w.String(HKEY_CLASSES_ROOT, Join(c.progId, u"CurVer"), u"", c.curVer.empty() ? u16string_view(versioned) : c.curVer);

  const u16string classKey = Join(u"CLSID", c.clsid);
  w.Remove(HKEY_CLASSES_ROOT, classKey);
  w.String(HKEY_CLASSES_ROOT, classKey, u"", c.classTitle);
  w.String(HKEY_CLASSES_ROOT, Join(classKey, u"ProgID"), u"", versioned);
  w.String(HKEY_CLASSES_ROOT, Join(classKey, u"VersionIndependentProgID"), u"", c.progId);
  w.Key(HKEY_CLASSES_ROOT, Join(classKey, u"Programmable"));
  w.String(HKEY_CLASSES_ROOT, Join(classKey, u"InprocServer32"), u"", module);
  w.String(HKEY_CLASSES_ROOT, Join(classKey, u"InprocServer32"), u"ThreadingModel", u"Both");
  w.String(HKEY_CLASSES_ROOT, Join(classKey, u"TypeLib"), u"", component.libid);
  if (c.kind == CatalogKind::kNone) return;

  const bool library = c.kind == CatalogKind::kLibrary;
  w.Key(HKEY_CLASSES_ROOT,
        Join(Join(classKey, u"Implemented Categories"), library ? kLibrariesCategory : kProgrammersCategory));
  const u16string info = Join(classKey, u"QEL Catalog Info");
  w.String(HKEY_CLASSES_ROOT, info, u"Name", c.shortName);
  w.String(HKEY_CLASSES_ROOT, info, u"Title", c.title);
  if (library) {
    w.Dword(HKEY_CLASSES_ROOT, info, u"ManID", c.manId);
    w.Dword(HKEY_CLASSES_ROOT, info, u"LibraryID", c.libraryId);
  }

  const u16string catalogKey = MachineCatalogKey(c);
  w.Remove(HKEY_LOCAL_MACHINE, catalogKey);
  w.String(HKEY_LOCAL_MACHINE, catalogKey, u"", c.shortName);
  w.String(HKEY_LOCAL_MACHINE, catalogKey, u"Title", c.title);
  if (library) {
    w.Dword(HKEY_LOCAL_MACHINE, catalogKey, u"ManID", c.manId);
    w.Dword(HKEY_LOCAL_MACHINE, catalogKey, u"LibraryID", c.libraryId);
  }
}

void RemoveClass(Writer& w, const ClassRegistration& c) {
  w.Remove(HKEY_CLASSES_ROOT, VersionedProgId(c));
  w.Remove(HKEY_CLASSES_ROOT, c.progId);
  w.Remove(HKEY_CLASSES_ROOT, Join(u"CLSID", c.clsid));
  if (c.kind != CatalogKind::kNone) w.Remove(HKEY_LOCAL_MACHINE, MachineCatalogKey(c));
}

}  // namespace

HRESULT RegisterComponent(const ComponentRegistration& component, std::string_view modulePath) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(modulePath), error);
  if (error) path = std::filesystem::path(modulePath);
  const u16string module = com::FromUtf8(path.lexically_normal().string());

  Writer w;
  WriteApplication(w, component);
  WriteTypeLib(w, component, module);
  for (const ClassRegistration& c : component.classes) WriteClass(w, component, c, module);
  return w.Result();
}

HRESULT UnregisterComponent(const ComponentRegistration& component) {
  Writer w;
  w.Remove(HKEY_CLASSES_ROOT, Join(u"AppID", component.appId));
  w.Remove(HKEY_CLASSES_ROOT, Join(u"AppID", component.fileName));
  if (component.writesCategories) {
    w.Remove(HKEY_CLASSES_ROOT, Join(u"Component Categories", kProgrammersCategory));
    w.Remove(HKEY_CLASSES_ROOT, Join(u"Component Categories", kLibrariesCategory));
  }
  w.Remove(HKEY_CLASSES_ROOT, TypeLibVersionKey(component));
  w.RemoveIfEmpty(HKEY_CLASSES_ROOT, Join(u"TypeLib", component.libid));
  for (const ClassRegistration& c : component.classes) RemoveClass(w, c);
  return w.Result();
}

// --- The servers' tables -------------------------------------------------------

namespace {

constexpr ClassRegistration kQelClasses[] = {
    {.progId = u"Qel.Core", .clsid = u"{0E75C81D-9E96-11D3-B796-00104B6EFA25}", .classTitle = u"QEL Core Class"},
    {.progId = u"Qel.Core2",
     .clsid = u"{4689781D-6EFD-41bc-950B-E6983890FA5C}",
     .classTitle = u"QEL Core Class",
     .curVer = u"Qel.Core.2"},
    {.progId = u"Qel.DataLog",
     .clsid = u"{A01972BD-5543-42d4-889E-D137771E2E7D}",
     .classTitle = u"QEL DataLog Collection"},
    {.progId = u"Qel.DataLogEntry",
     .clsid = u"{250F729C-B002-4f60-82D6-79CF6A52DF25}",
     .classTitle = u"QEL Data Log Entry element"},
};

constexpr ClassRegistration Programmer(u16string_view progId, u16string_view clsid, u16string_view title,
                                       u16string_view shortName) {
  return {.progId = progId,
          .clsid = clsid,
          .classTitle = title,
          .kind = CatalogKind::kProgrammer,
          .shortName = shortName,
          .title = title};
}

constexpr ClassRegistration Library(u16string_view progId, u16string_view clsid, u16string_view shortName,
                                    u16string_view title, DWORD libraryId) {
  return {.progId = progId,
          .clsid = clsid,
          .classTitle = u"Library Class",
          .kind = CatalogKind::kLibrary,
          .shortName = shortName,
          .title = title,
          .manId = 0,
          .libraryId = libraryId};
}

constexpr ClassRegistration kKwoHiProClasses[] = {Programmer(
    u"KwoHiPro.Programmer", u"{D6C95BB1-C38B-11d3-B7A1-00104B6EFA25}", u"Standard HiPro Component", u"KwoHiPro")};
constexpr ClassRegistration kKwoUSBClasses[] = {
    Programmer(u"KwoUSB.Programmer", u"{9761E90A-6898-4c64-BF0E-DF310F725500}", u"Standard USB Component", u"KwoUSB")};
constexpr ClassRegistration kKwoVennicardClasses[] = {Programmer(u"KwoVennicard.Programmer",
                                                                 u"{0EE45325-670C-11d4-8AEA-0050DA1BE4C1}",
                                                                 u"Standard Vennicard Component", u"KwoVennicard")};
constexpr ClassRegistration kVeltaroLibrary3Classes[] = {Library(
    u"VeltaroLibrary3.Library", u"{f9860f67-03a2-4a01-934e-a4e2e18aebae}", u"VeltaroLibrary3", u"VeltaroLibrary3", 9)};
constexpr ClassRegistration kVeltaroLibrary2Classes[] = {Library(u"VeltaroLibrary2.Library",
                                                                 u"{2b4cebaf-c598-4fdd-9198-73ebfb61afd0}",
                                                                 u"VeltaroLibrary2", u"VeltaroLibrary2", 1031)};
constexpr ClassRegistration kVeltaroLibrary1Classes[] = {Library(u"VeltaroLibrary1.Library",
                                                                 u"{135b4cb4-e41c-45e9-989c-e156ccc3e1ca}",
                                                                 u"VeltaroLibrary1", u"VeltaroLibrary1", 5744)};
constexpr ClassRegistration kOrvia2Q860LEClasses[] = {Library(
    u"orvia2_q860LE.Library", u"{ede4af2e-2305-4671-a468-a1ef60f1fa56}", u"orvia2_q860LE", u"orvia2_q860LE", 8604)};
constexpr ClassRegistration kOrvia1Classes[] = {
    Library(u"orvia_1.Library", u"{f97a65a1-1a85-49c8-b42c-c3c84aee9f61}", u"orvia_1", u"orvia_1_vak", 12002)};

}  // namespace

const ComponentRegistration kQelRegistration{.fileName = u"Qel.so",
                                             .libid = u"{0E75C810-9E96-11D3-B796-00104B6EFA25}",
                                             .typeLibTitle = u"QEL 1.0 Type Library",
                                             .appId = u"{1BC285B0-A10E-11d3-B796-00104B6EFA25}",
                                             .appTitle = u"QEL Core",
                                             .writesCategories = true,
                                             .classes = kQelClasses};

const ComponentRegistration kKwoHiProRegistration{.fileName = u"KwoHiPro.so",
                                                  .libid = u"{7B0016C0-A347-11D3-B796-00104B6EFA25}",
                                                  .typeLibTitle = {},
                                                  .appId = u"{699406F0-A34A-11d3-B796-00104B6EFA25}",
                                                  .appTitle = u"Standard HiPro Component",
                                                  .writesCategories = false,
                                                  .classes = kKwoHiProClasses};

const ComponentRegistration kKwoUSBRegistration{.fileName = u"KwoUSB.so",
                                                .libid = u"{73A4DB1E-E1A9-41ce-9741-B4A7891C436E}",
                                                .typeLibTitle = u"Standard USB Component 1.0 Type Library",
                                                .appId = u"{D8DC7143-1CDD-420d-B325-D58AF8C43019}",
                                                .appTitle = u"Standard USB Component",
                                                .writesCategories = false,
                                                .classes = kKwoUSBClasses};

const ComponentRegistration kKwoVennicardRegistration{.fileName = u"KwoVennicard.so",
                                                      .libid = u"{0EE45326-670C-11d4-8AEA-0050DA1BE4C1}",
                                                      .typeLibTitle = {},
                                                      .appId = u"{0EE45324-670C-11d4-8AEA-0050DA1BE4C1}",
                                                      .appTitle = u"Standard Vennicard Component",
                                                      .writesCategories = false,
                                                      .classes = kKwoVennicardClasses};

const ComponentRegistration kVeltaroLibrary3Registration{.fileName = u"VeltaroLibrary3.so",
                                                         .libid = u"{506f46db-e5d5-4058-8dd8-0c11c22e5140}",
                                                         .typeLibTitle = u"VeltaroLibrary3 1.0 Type Library",
                                                         .appId = u"{375fa1a7-d248-4bfa-8bda-56285575fe6a}",
                                                         .appTitle = u"VeltaroLibrary3",
                                                         .writesCategories = false,
                                                         .classes = kVeltaroLibrary3Classes};

const ComponentRegistration kVeltaroLibrary2Registration{.fileName = u"VeltaroLibrary2.so",
                                                         .libid = u"{2fb85a6c-1d3b-4c39-a77c-8762ca6dc81d}",
                                                         .typeLibTitle = {},
                                                         .appId = u"{7cda2089-0550-4164-af46-d0a6f40e330b}",
                                                         .appTitle = u"VeltaroLibrary2",
                                                         .writesCategories = false,
                                                         .classes = kVeltaroLibrary2Classes};

const ComponentRegistration kVeltaroLibrary1Registration{.fileName = u"VeltaroLibrary1.so",
                                                         .libid = u"{fd79448a-a933-44c0-9737-66f151486d15}",
                                                         .typeLibTitle = {},
                                                         .appId = u"{260d9b82-d561-465d-99cb-679593ed22f9}",
                                                         .appTitle = u"VeltaroLibrary1",
                                                         .writesCategories = false,
                                                         .classes = kVeltaroLibrary1Classes};

const ComponentRegistration kOrvia2Q860LERegistration{.fileName = u"orvia2_q860LE.so",
                                                      .libid = u"{e53dae94-e167-448a-9949-87623812b591}",
                                                      .typeLibTitle = {},
                                                      .appId = u"{57b1f5eb-62a6-4c54-a228-c1d81a4fc5b0}",
                                                      .appTitle = u"orvia2_q860LE",
                                                      .writesCategories = false,
                                                      .classes = kOrvia2Q860LEClasses};

const ComponentRegistration kOrvia1Registration{.fileName = u"orvia_1.so",
                                                .libid = u"{f4263121-b5ec-4848-9f3d-bb29fddc1b09}",
                                                .typeLibTitle = {},
                                                .appId = u"{c7b3b033-8605-436e-a626-720760a79b86}",
                                                .appTitle = u"orvia_1_vak",
                                                .writesCategories = false,
                                                .classes = kOrvia1Classes};

}  // namespace qel

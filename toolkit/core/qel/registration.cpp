/*
 * Turns a server's registration table into registry keys, removes those keys again, and answers
 * the two questions the install-location checks ask. Registering first settles the module's path,
 * then passes one Writer through the application, type library and class steps; unregistering
 * passes a Writer through the matching removals. The Writer carries on after a failure and hands
 * back the first error at the end, so a failed run can leave part of the keys changed. Both
 * directions spell the keys separately in places, so a key added to one must be added to the
 * other.
 */
#include <filesystem>
#include <string>
#include <string_view>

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

// Puts exactly one backslash between the parts and checks nothing, so neither part should bring
// its own at the joint. A part may span several levels: joining a key with "0\linux" goes two
// levels down.
u16string Join(u16string_view a, u16string_view b) {
  u16string path(a);
  path += u'\\';
  path += b;
  return path;
}

u16string VersionedProgId(const ClassRegistration& c) { return u16string(c.progId) + u".1"; }

// Any kind but kLibrary lands under "Programmers", kNone included, so callers must rule out kNone
// first; WriteClass and RemoveClass both do.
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
    // Only subkeys hold the key back; values stored directly in it do not. The existence test
    // comes first, so a missing key is passed over without recording an error.
    if (com::reg::KeyExists(root, key) && com::reg::SubKeyNames(root, key).empty()) Remove(root, key);
  }
  HRESULT Result() const { return com::HResultFromWin32(error_); }

 private:
  void Keep(LONG rc) {
    // A later success or a second failure must not overwrite the first error, which is usually the
    // one that explains the rest. With results 0, 5, 0, 2 the stored error stays 5.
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
  // Without a title the key is still created, but its default value is not written.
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
  // An empty curVer falls back to the versioned name: Qel.Core has none, so its CurVer becomes
  // "Qel.Core.1".
  w.String(HKEY_CLASSES_ROOT, Join(c.progId, u"CurVer"), u"", c.curVer.empty() ? u16string_view(versioned) : c.curVer);

  const u16string classKey = Join(u"CLSID", c.clsid);
  // The writes below only add or overwrite, so a subkey from an earlier registration, such as a
  // category the class no longer has, would survive without this. It must stay ahead of them, or
  // it would delete what they wrote. The ProgID keys above are not cleared and are overwritten in
  // place.
  w.Remove(HKEY_CLASSES_ROOT, classKey);
  w.String(HKEY_CLASSES_ROOT, classKey, u"", c.classTitle);
  w.String(HKEY_CLASSES_ROOT, Join(classKey, u"ProgID"), u"", versioned);
  w.String(HKEY_CLASSES_ROOT, Join(classKey, u"VersionIndependentProgID"), u"", c.progId);
  w.Key(HKEY_CLASSES_ROOT, Join(classKey, u"Programmable"));
  w.String(HKEY_CLASSES_ROOT, Join(classKey, u"InprocServer32"), u"", module);
  w.String(HKEY_CLASSES_ROOT, Join(classKey, u"InprocServer32"), u"ThreadingModel", u"Both");
  w.String(HKEY_CLASSES_ROOT, Join(classKey, u"TypeLib"), u"", component.libid);
  // Classes of no catalog end here; all four of the core's own classes do.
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

  // The catalog data goes in a second time because the two cores look in different places: Core
  // goes by the component categories, Core2 by these machine keys. Both copies must say the same,
  // or a class would look different depending on the core that lists it.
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
  // On an error the call above returns an empty path, so the path is taken as it was given.
  if (error) path = std::filesystem::path(modulePath);
  // Normalising works on the text alone: "/opt/a/../qel/Qel.so" becomes "/opt/qel/Qel.so", and
  // symbolic links are not resolved.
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
  // Must follow the removal of "1.0", which would otherwise still count as a subkey and keep the
  // LIBID key. Another version registered under the same LIBID keeps it in place.
  w.RemoveIfEmpty(HKEY_CLASSES_ROOT, Join(u"TypeLib", component.libid));
  for (const ClassRegistration& c : component.classes) RemoveClass(w, c);
  return w.Result();
}

// --- The core's own table ------------------------------------------------------

namespace {

// Each class here also needs an entry in the class list of the server's exports, since these keys
// only lead activation to the module. The kind stays kNone, so no catalog lists them.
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

}  // namespace

// A const object at namespace scope is normally private to its file; the extern declaration in the
// included header makes this one visible to the server. Its span only points at kQelClasses, which
// lives as long as the module.
const ComponentRegistration kQelRegistration{.fileName = u"Qel.so",
                                             .libid = u"{0E75C810-9E96-11D3-B796-00104B6EFA25}",
                                             .typeLibTitle = u"QEL 1.0 Type Library",
                                             .appId = u"{1BC285B0-A10E-11d3-B796-00104B6EFA25}",
                                             .appTitle = u"QEL Core",
                                             .writesCategories = true,
                                             .classes = kQelClasses};

// --- What every server's location check reads ---------------------------------

bool AnyLocationAllowed() {
  const auto value = com::reg::ReadFourBytes(HKEY_LOCAL_MACHINE, kCatalogKey, u"AnyLocation");
  // An absent value, or any number other than 1, leaves the location checks on.
  return value && *value == 1;
}

// The folders must match as a whole, so a subfolder does not count. With folder "/opt/qel/", the
// module "/opt/QEL/Qel.so" matches after trimming and folding, while "/opt/qel/sub/Qel.so" does
// not. Bytes outside A to Z are compared exactly, whatever the locale.
bool InFolder(std::string_view modulePath, std::string_view folder) {
  auto fold = [](std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return folded;
  };
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  const std::size_t slash = modulePath.rfind('/');
  const std::string_view moduleFolder =
      slash == std::string_view::npos ? std::string_view() : modulePath.substr(0, slash);
  return fold(moduleFolder) == fold(folder);
}

}  // namespace qel

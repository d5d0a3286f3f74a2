// Loading in-process servers named by the registry and binding their classes.
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "category_manager.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/registry.h"

namespace {

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using CanUnloadNowFn = HRESULT (*)();

// Owns one dlopen reference to the library, given back when CoFreeUnusedLibraries erases the
// entry. The path is the spelling that first loaded it.
struct LoadedServer {
  std::string path;
  void* library;
  GetClassObjectFn getClassObject;
  CanUnloadNowFn canUnloadNow;  // null: stays loaded
};

// Held while a server is loaded, asked for a class object or unloaded, so a
// library is never closed under a call into it.
std::recursive_mutex serversLock;
// Callers hold serversLock. A pointer to an entry lasts only until the vector next grows or
// shrinks.
std::vector<LoadedServer>& Servers() {
  static std::vector<LoadedServer> servers;
  return servers;
}

// Kept per thread, so a failure on one thread does not overwrite the text another thread is about
// to read.
thread_local std::string lastError;

std::u16string ClassKey(REFCLSID clsid) { return u"CLSID\\" + com::FormatGuidW(clsid); }

HRESULT Fail(HRESULT hr, std::string why) {
  lastError = std::move(why);
  return hr;
}

// Looks for the path first, then loads it and looks again by handle, so one library has one entry
// however its path is spelled. The caller must hold serversLock while it uses the returned
// pointer.
HRESULT LoadServer(const std::string& path, LoadedServer** server) {
  for (auto& s : Servers()) {
    if (s.path == path) {
      *server = &s;
      return S_OK;
    }
  }
  // RTLD_NOW makes unresolved symbols fail here, with a dlerror text, instead of in the middle of
  // a later call.
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = ::dlerror();
    return Fail(CO_E_DLLNOTFOUND, why ? why : "cannot load " + path);
  }
  // The same library under another spelling of its path.
  for (auto& s : Servers()) {
    // dlopen returns the same handle for a library already open and counts another reference. The
    // extra one is closed so that a single dlclose at unload is enough.
    if (s.library == library) {
      ::dlclose(library);
      *server = &s;
      return S_OK;
    }
  }
  auto get = reinterpret_cast<GetClassObjectFn>(::dlsym(library, "DllGetClassObject"));
  if (!get) {
    ::dlclose(library);
    return Fail(CO_E_ERRORINDLL, path + " does not export DllGetClassObject");
  }
  auto canUnload = reinterpret_cast<CanUnloadNowFn>(::dlsym(library, "DllCanUnloadNow"));
  Servers().push_back(LoadedServer{path, library, get, canUnload});
  *server = &Servers().back();
  return S_OK;
}

}  // namespace

// malloc may return null for size 0; asking for at least one byte keeps null meaning out of
// memory.
void* CoTaskMemAlloc(std::size_t size) { return std::malloc(size ? size : 1); }
void CoTaskMemFree(void* memory) { std::free(memory); }

// Resolves the class through HKCR\CLSID\{clsid}\InprocServer32 to a library and asks that library
// for the class object. The error text is cleared first, so when the server itself refuses, only
// the HRESULT tells why.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsctx, void* serverInfo, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  lastError.clear();
  // The built-in manager is answered before the context and registry checks, so it needs no
  // registration.
  if (clsid == CLSID_StdComponentCategoriesMgr) return com::internal::CategoryManagerClassObject(iid, object);
  if (!(clsctx & CLSCTX_INPROC_SERVER)) return Fail(REGDB_E_CLASSNOTREG, "no in-process server was asked for");
  const std::u16string key = ClassKey(clsid);
  if (!com::reg::KeyExists(HKEY_CLASSES_ROOT, key))
    return Fail(REGDB_E_CLASSNOTREG, com::FormatGuid(clsid) + " is not registered");
  const auto path = com::reg::ReadString(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", u"");
  if (!path || path->empty()) return Fail(REGDB_E_CLASSNOTREG, com::FormatGuid(clsid) + " has no InprocServer32 path");

  // Stays held through getClassObject. Being recursive, it lets a server activate another class on
  // the same thread from inside that call.
  std::lock_guard guard(serversLock);
  LoadedServer* server = nullptr;
  if (HRESULT hr = LoadServer(com::ToUtf8(*path), &server); FAILED(hr)) return hr;
  return server->getClassObject(clsid, iid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsctx, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, clsctx, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(outer, iid, object);
  // The factory was needed for one call only; it is released whether or not CreateInstance
  // succeeded.
  factory->Release();
  return hr;
}

void CoFreeUnusedLibraries() {
  std::lock_guard guard(serversLock);
  auto& servers = Servers();
  for (auto it = servers.begin(); it != servers.end();) {
    // A server is closed only when it exports DllCanUnloadNow and answers S_OK; erase already
    // yields the next entry, so the iterator advances only in the other branch.
    if (it->canUnloadNow && it->canUnloadNow() == S_OK) {
      ::dlclose(it->library);
      it = servers.erase(it);
    } else {
      ++it;
    }
  }
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
  if (!progId || !clsid) return E_INVALIDARG;
  const std::u16string_view name = com::ViewToNul(progId);
  // A ProgID is one key name, never a path.
  if (name.empty() || name.find(u'\\') != std::u16string_view::npos) return CO_E_CLASSSTRING;
  const auto text = com::reg::ReadString(HKEY_CLASSES_ROOT, std::u16string(name) + u"\\CLSID", u"");
  if (!text || !com::TryParseGuid(com::ToUtf8(*text), clsid)) return CO_E_CLASSSTRING;
  return S_OK;
}

// Null text gives GUID_NULL with S_OK, text starting with '{' must be a GUID, and anything else is
// looked up as a ProgID.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  if (!clsid) return E_INVALIDARG;
  if (!text) {
    *clsid = GUID_NULL;
    return S_OK;
  }
  const std::u16string_view view = com::ViewToNul(text);
  if (!view.empty() && view.front() == u'{') {
    const std::string narrow = com::ToUtf8(view);
    // The braced form has exactly 38 characters: 32 hex digits, 4 hyphens and 2 braces.
    if (narrow.size() != 38 || !com::TryParseGuid(narrow, clsid)) return CO_E_CLASSSTRING;
    return S_OK;
  }
  return CLSIDFromProgID(text, clsid);
}

// On success the caller owns the text and frees it with CoTaskMemFree; on failure *progId is null.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
  if (!progId) return E_INVALIDARG;
  *progId = nullptr;
  const auto text = com::reg::ReadString(HKEY_CLASSES_ROOT, ClassKey(clsid) + u"\\ProgID", u"");
  if (!text || text->empty()) return REGDB_E_CLASSNOTREG;
  auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((text->size() + 1) * sizeof(OLECHAR)));
  if (!out) return E_OUTOFMEMORY;
  std::copy(text->begin(), text->end(), out);
  out[text->size()] = u'\0';
  *progId = out;
  return S_OK;
}

namespace com {

// Finds the loaded module that contains the address and returns its path with symbolic links
// resolved. An address in no module gives an empty string, and a path that realpath cannot resolve
// is returned as the loader has it.
std::string ModulePathOf(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (!::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map) return {};
  // The program itself has an empty name in the loader's list.
  const char* name = (map->l_name && map->l_name[0]) ? map->l_name : "/proc/self/exe";
  char resolved[PATH_MAX];
  if (::realpath(name, resolved)) return resolved;
  return map->l_name ? map->l_name : "";
}

std::string ToolkitFolder() {
  const auto folder = reg::ReadString(HKEY_LOCAL_MACHINE, kToolkitFolderKey, kToolkitFolderValue);
  return folder ? ToUtf8(*folder) : std::string();
}

std::string LastActivationError() { return lastError; }

}  // namespace com

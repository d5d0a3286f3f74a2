/*
 * Registers the fitting module through its own exported functions and describes it to the host
 * through COM objects, or undoes both. Run picks the direction from the first argument;
 * RegisterModule handles the module first and the host second, and UnregisterModule goes the other
 * way round. Failed steps throw Error, which unwinds to Run and becomes a shown message and exit
 * code 1. UpdateGlobalObjects is the exception: it catches failures of the version query and the
 * updater itself, so that registration continues.
 */
#include "modreg.h"

#include <dlfcn.h>

#include <cstdio>
#include <string_view>

#include "com/activation.h"
#include "com/com.h"
#include "install_server.h"

namespace setuptools::modreg {

namespace fs = std::filesystem;
namespace ni = noah::install;

namespace {

constexpr char kModuleFile[] = "fitmod_17.so";
constexpr char kModuleClass[] = "{3EA834B7-CA6C-4220-B596-E420629DA6B7}";
// Serves as module number and as manufacturer, so UnregisterModule passes it twice; the values
// given at registration and removal have to agree.
constexpr SHORT kMaker = 196;

std::string Hex(HRESULT hr) {
  char text[16];
  // The cast makes a negative HRESULT print as eight digits, E_POINTER for example as 0x80004003.
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

// A tested call: a failure ends the operation with its code and the host's text.
void Check(HRESULT hr) {
  // Success codes other than S_OK, such as S_FALSE, pass here, unlike in RunModuleExport.
  if (SUCCEEDED(hr)) return;
  std::string text = com::TakeErrorDescription();
  throw Error("The host's installation call failed (" + Hex(hr) + ")" + (text.empty() ? "" : ": " + text));
}

template <class I>
com::ComPtr<I> Create(const CLSID& clsid) {
  com::ComPtr<I> p;
  Check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, I::kIID, p.OutVoid()));
  return p;
}

std::string LoaderError() {
  const char* why = dlerror();
  return why ? why : "unknown loader error";
}

// Loads the module, runs one of its registration exports and unloads it.
void RunModuleExport(const fs::path& folder, const char* entry, const char* failure) {
  const fs::path path = folder / kModuleFile;
  // RTLD_NOW makes an unresolved symbol fail here with the loader's text instead of during the
  // export's call.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) throw Error(LoaderError());
  auto fn = reinterpret_cast<HRESULT (*)()>(dlsym(library, entry));
  if (!fn) {
    // The text is taken before dlclose, which can replace the loader's pending error.
    const std::string why = LoaderError();
    dlclose(library);
    throw Error(why);
  }
  const HRESULT hr = fn();
  // A failed unload is reported ahead of the export's own result.
  if (dlclose(library) != 0) throw Error(LoaderError());
  if (hr != S_OK) throw Error(failure);
}

com::BStr Text(std::string_view s) { return com::BStr::FromUtf8(s); }

// Folders end in "/", as the host keeps them.
std::string WithSlash(const fs::path& p) {
  std::string s = p.string();
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

// Any failure here, the version query among them, is shown and the
// registration goes on.
void UpdateGlobalObjects(const Environment& env, IVersion* version) {
  if (!fs::exists(env.ownFolder / "GlobOb.stg")) return;
  try {
    com::BStr a, b, c, d, e;
    Check(version->GetVersionTexts(a.Out(), b.Out(), c.Out(), d.Out(), e.Out()));
    const int major = std::atoi(a.Utf8().c_str()), minor = std::atoi(b.Utf8().c_str()),
              release = std::atoi(c.Utf8().c_str());
    // Compared as numbers, so 3.10.0 counts as newer than 3.6.1, while 3.6.0 is refused. atoi
    // turns a text without leading digits into 0.
    const bool recent = major > 3 || (major == 3 && minor > 6) || (major == 3 && minor == 6 && release >= 1);
    if (!recent) {
      env.show("Please upgrade your NOAH installation to version 3.6.1 or newer");
      return;
    }
    const fs::path updater = env.ownFolder / "UpdNOAH";
    if (fs::exists(updater)) {
      // Only -1 is reported; any other exit code of the updater is accepted.
      if (env.runAndWait(updater) == -1) env.show("UpdNOAH failed");
    } else {
      env.show("Could not find UpdNOAH");
    }
  } catch (const std::exception&) {
    env.show("GlobOb Update Failed");
  }
}

}  // namespace

void RegisterModule(const Environment& env) {
  // Comes before any host object is created, so a module that cannot register is never announced.
  RunModuleExport(env.ownFolder, "DllRegisterServer", "Cannot register OCX");

  auto server = Create<IModuleInstallationServer>(ni::CLSID_ModuleInstServer);
  auto version = Create<IVersion>(ni::CLSID_Version);
  Check(server->Open());
  UpdateGlobalObjects(env, version.Get());

  auto module = Create<IInstModule>(ni::CLSID_Module);
  auto dataTypes = Create<IInstDataTypes>(ni::CLSID_DataTypes);
  auto dataType = Create<IInstDataType>(ni::CLSID_DataType);
  auto protocols = Create<IInstProtocols>(ni::CLSID_Protocols);
  auto protocol = Create<IInstProtocol>(ni::CLSID_Protocol);
  auto subModule = Create<IInstSubModule>(ni::CLSID_SubModule);

  // The trailing slash matters below: for "/opt/x/lib/" the first parent_path only drops the slash
  // and the second gives "/opt/x".
  const std::string own = WithSlash(env.ownFolder);
  // The installation's prefix holds lib/ (this folder) and the uninstall folder.
  const std::string prefix = WithSlash(fs::path(own).parent_path().parent_path());
  // With that prefix the command is: /opt/x/Veltaro-Harvell/uninstall "/opt/x/". The quotes keep a
  // prefix with spaces in one argument.
  const std::string uninstall = prefix + kModuleName + "/uninstall \"" + prefix + "\"";

  // The objects are filled from the inside out. One dataTypes collection serves the protocol and
  // both the read and write lists of the module. The tests compare the host's call log line by
  // line, so reordering these calls breaks them.
  Check(dataType->put_Code(135));
  Check(dataType->put_Format(0));
  Check(dataTypes->Add(dataType.Get()));
  Check(protocol->put_DataTypes(dataTypes.Get()));
  Check(protocol->put_Number(1));
  Check(protocols->Add(protocol.Get()));
  Check(subModule->put_Number(1));
  Check(subModule->put_Manufacturer(kMaker));
  Check(module->put_ReadDataTypes(dataTypes.Get()));
  Check(module->put_WriteDataTypes(dataTypes.Get()));
  Check(module->put_ClassId(Text(kModuleClass).Get()));
  Check(module->put_Folder(Text(own).Get()));
  Check(module->put_Number(kMaker));
  Check(module->put_LogoFile(Text(own + "logo.so").Get()));
  Check(module->put_Manufacturer(kMaker));
  Check(module->put_Name(Text("Harvell (3.1.0)").Get()));
  Check(module->put_Protocols(protocols.Get()));
  Check(module->put_Listed(VARIANT_TRUE));
  Check(module->put_UninstallCommand(Text(uninstall).Get()));
  com::ComPtr<IInstCategories> categories;
  Check(server->get_Categories(categories.Out()));
  // A call can succeed and still leave the pointer null; E_POINTER turns that into an Error before
  // it is used.
  if (!categories) Check(E_POINTER);
  com::ComPtr<IUnknown> category;
  Check(categories->get_Item(1, category.Out()));
  Check(module->put_Category(category.Get()));
  com::ComPtr<IInstSubModules> subModules;
  Check(module->get_SubModules(subModules.Out()));
  if (!subModules) Check(E_POINTER);
  Check(subModules->Add(subModule.Get()));
  // Last, once the module description is complete.
  Check(server->RegisterModule(Text(kModuleName).Get(), module.Get()));
}

void UnregisterModule(const Environment& env) {
  {
    // The block ends the server pointer's life before the module's own export runs. If the host
    // refuses, the exception leaves the module registered.
    auto server = Create<IModuleInstallationServer>(ni::CLSID_ModuleInstServer);
    Check(server->Open());
    Check(server->UnregisterModule(kMaker, kMaker));
  }
  RunModuleExport(env.ownFolder, "DllUnregisterServer", "Cannot unregister OCX");
}

int Run(int argc, char** argv, const Environment& env) {
  // A missing argument counts as an empty one. The match is exact, so "-I" is refused with code 2.
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (first != "-i" && first != "-u") {
    env.show(kInstallerOnly);
    return 2;
  }
  try {
    if (first == "-i")
      RegisterModule(env);
    else
      UnregisterModule(env);
  } catch (const std::exception& e) {
    env.show(e.what());
    return 1;
  }
  return 0;
}

}  // namespace setuptools::modreg

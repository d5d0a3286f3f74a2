// Servers registered into the current registry for a benchmark, without a
// test framework: the first one's folder as the toolkit folder, the simulated
// drivers on, components loaded from wherever they were built.
#pragma once

#include <dlfcn.h>

#include <filesystem>
#include <initializer_list>

#include "com/bstr.h"
#include "com/registry.h"

namespace fitting::device::bench {

inline bool RegisterServers(std::initializer_list<const char*> paths) {
  constexpr char16_t kQelKey[] = u"SOFTWARE\\Dravik\\QEL";
  const auto folder = std::filesystem::path(*paths.begin()).parent_path().string();
  com::reg::WriteString(HKEY_LOCAL_MACHINE, kQelKey, u"ToolkitFolder", com::FromUtf8(folder));
  com::reg::WriteDword(HKEY_LOCAL_MACHINE, kQelKey, u"SimulatedDrivers", 1);
  com::reg::WriteDword(HKEY_LOCAL_MACHINE, kQelKey, u"AnyLocation", 1);
  for (const char* path : paths) {
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) return false;
    auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"));
    const bool ok = reg && reg() == S_OK;
    dlclose(module);
    if (!ok) return false;
  }
  return true;
}

}  // namespace fitting::device::bench

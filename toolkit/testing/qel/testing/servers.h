// Servers registered into the test's own registry (com::testing::TempRegistry
// points QEL_REGISTRY_DIR at a fresh folder) and taken from Qel.Core2's
// catalogs, and the object counts every fixture checks at its end.
//
//   class MyLibraryTest : public ::testing::Test {
//     void SetUp() override { qel::testing::RegisterServers({MYLIBRARY_SERVER_PATH, QEL_SERVER_PATH}); }
//     void TearDown() override { CoFreeUnusedLibraries(); qel::testing::ExpectNoObjectsLeft(); }
//     com::testing::TempRegistry registry_;
//   };
//   ...
//   com::ComPtr<ICore> core;
//   auto library = qel::testing::FromCatalog<ILibrary>(kLibraries, u"MyLibrary", &core);
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "com/activation.h"
#include "com/registry.h"
#include "qel/qel.h"
#include "temp_registry.h"

namespace qel::testing {

inline constexpr char16_t kQelKey[] = u"SOFTWARE\\Dravik\\QEL";

// Registers servers (by path) into the current registry, with the first one's
// folder as the toolkit folder and the simulated drivers switched on.
inline void RegisterServers(std::initializer_list<const char*> paths) {
  const std::string folder = std::filesystem::path(*paths.begin()).parent_path().string();
  ASSERT_EQ(com::reg::WriteString(HKEY_LOCAL_MACHINE, kQelKey, u"ToolkitFolder", com::FromUtf8(folder)), ERROR_SUCCESS);
  ASSERT_EQ(com::reg::WriteDword(HKEY_LOCAL_MACHINE, kQelKey, u"SimulatedDrivers", 1), ERROR_SUCCESS);
  for (const char* path : paths) {
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK) << path;
    dlclose(module);
  }
}

// "AnyLocation" = 1: components load from wherever the test found them.
inline void AllowAnyLocation() {
  ASSERT_EQ(com::reg::WriteDword(HKEY_LOCAL_MACHINE, kQelKey, u"AnyLocation", 1), ERROR_SUCCESS);
}

enum class Catalog { kProgrammers, kLibraries };

// A new object of the named component, made by a new Qel.Core2's catalog and
// answered as I (null, with a test failure, when any step fails).
template <class I>
com::ComPtr<I> FromCatalog(Catalog which, const char16_t* name, com::ComPtr<ICore>* core) {
  EXPECT_EQ(CoCreateInstance(CLSID_Core2, nullptr, CLSCTX_INPROC_SERVER, IID_ICore, core->OutVoid()), S_OK);
  if (!*core) return nullptr;
  com::ComPtr<ICatalog> catalog;
  EXPECT_EQ(
      which == Catalog::kProgrammers ? (*core)->get_Programmers(catalog.Out()) : (*core)->get_Libraries(catalog.Out()),
      S_OK);
  if (!catalog) return nullptr;
  com::Variant key = com::Variant::Str(name);
  com::ComPtr<ICatalogEntry> entry;
  EXPECT_EQ(catalog->get_Item(&key, entry.Out()), S_OK) << com::TakeErrorDescription();
  if (!entry) return nullptr;
  com::ComPtr<IDispatch> object;
  EXPECT_EQ(entry->CreateObject(object.Out()), S_OK) << com::TakeErrorDescription();
  return object.As<I>();
}

// The objects of the module this test is linked into are all gone.
inline void ExpectNoObjectsLeft() { EXPECT_EQ(com::ThisModule().objects.load(), 0) << "objects left alive"; }

}  // namespace qel::testing

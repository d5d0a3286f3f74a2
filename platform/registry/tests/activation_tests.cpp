/*
 * Drives class activation, ProgID translation and component categories against a real server
 * library, QEL_TEST_SERVER, with the registry redirected to a temporary folder. The Activation
 * fixture runs the library's own DllRegisterServer before a test body, so the lookups find what
 * the server itself wrote. Categories builds on that and adds a category manager object. Order
 * matters: the folder must be in place before registration, and object pointers must be released
 * before CoFreeUnusedLibraries can unload the server. The last two tests use neither fixture.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "com/activation.h"
#include "com/registry.h"
#include "temp_registry.h"
#include "test_server.h"

using namespace test_server;
using com::ComPtr;

namespace {

// Registration as the registration tool does it: load, call, let go.
HRESULT CallServerEntry(const char* entry) {
  void* library = ::dlopen(QEL_TEST_SERVER, RTLD_NOW | RTLD_LOCAL);
  if (!library) return E_FAIL;
  auto fn = reinterpret_cast<HRESULT (*)()>(::dlsym(library, entry));
  // The result is taken before dlclose, because the function's code lives in the library. A
  // library that cannot be loaded and an entry that is not exported both come back as E_FAIL.
  const HRESULT hr = fn ? fn() : E_FAIL;
  ::dlclose(library);
  return hr;
}

// The path is relative to HKEY_CLASSES_ROOT, with the GUID in braces as FormatGuidW writes it.
std::u16string ClassKey(const CLSID& clsid) { return u"CLSID\\" + com::FormatGuidW(clsid); }

// Resolves symbolic links and relative parts. A path that cannot be resolved gives an empty
// string.
std::string RealPath(const char* path) {
  char resolved[PATH_MAX];
  return ::realpath(path, resolved) ? resolved : "";
}

// Reads an enumerator from its current position to the end, 64 at a time. S_OK means a full batch,
// so the loop goes on. The short last batch comes with S_FALSE but is still appended before the
// loop ends, and fetched says how much of it is valid.
std::vector<GUID> Drain(IEnumGUID* e) {
  std::vector<GUID> all;
  GUID batch[64];
  ULONG fetched = 0;
  HRESULT hr;
  do {
    hr = e->Next(64, batch, &fetched);
    all.insert(all.end(), batch, batch + fetched);
  } while (hr == S_OK);
  return all;
}

// registry_ is a member, so the redirection is active before SetUp registers the server and lasts
// until after TearDown.
class Activation : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CallServerEntry("DllRegisterServer"), S_OK); }
  // Pointers local to a test body are already released here, so a server they kept busy can be
  // unloaded before the next test.
  void TearDown() override { CoFreeUnusedLibraries(); }

  com::testing::TempRegistry registry_;
};

TEST_F(Activation, CreatesRegisteredClassesFromTheirServer) {
  for (auto [clsid, value] : {std::pair{kThing, kThingValue}, std::pair{kOther, kOtherValue}}) {
    ComPtr<ITestThing> thing;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, ITestThing::kIID, thing.OutVoid()), S_OK);
    LONG got = 0;
    EXPECT_EQ(thing->get_Value(&got), S_OK);
    EXPECT_EQ(got, value);
  }
  // The server registers its resolved path, so the expected text goes through RealPath too.
  EXPECT_EQ(com::reg::ReadString(HKEY_CLASSES_ROOT, ClassKey(kThing) + u"\\InprocServer32", u""),
            com::FromUtf8(RealPath(QEL_TEST_SERVER)));
}

// The ids differ in how far activation gets: no key, a key without a server, a server file that is
// missing, a library that is no server, and a server that does not know the class.
TEST_F(Activation, ReportsWhyAClassCannotBeMade) {
  const CLSID unregistered = com::Guid("{00000000-1111-2222-3333-444444444444}");
  const CLSID noServer = com::Guid("{00000000-1111-2222-3333-444444444445}");
  const CLSID missingFile = com::Guid("{00000000-1111-2222-3333-444444444446}");
  const CLSID notAServer = com::Guid("{00000000-1111-2222-3333-444444444447}");
  const CLSID unknownToServer = com::Guid("{00000000-1111-2222-3333-444444444448}");
  ASSERT_EQ(com::reg::WriteString(HKEY_CLASSES_ROOT, ClassKey(noServer), u"", u"no server"), ERROR_SUCCESS);
  ASSERT_EQ(com::reg::WriteString(HKEY_CLASSES_ROOT, ClassKey(missingFile) + u"\\InprocServer32", u"",
                                  u"/nonexistent/Missing.so"),
            ERROR_SUCCESS);
  // The runtime library holding SysAllocString serves as a file that loads but has no
  // DllGetClassObject.
  const std::string runtime = com::ModulePathOf(reinterpret_cast<const void*>(&SysAllocString));
  ASSERT_EQ(
      com::reg::WriteString(HKEY_CLASSES_ROOT, ClassKey(notAServer) + u"\\InprocServer32", u"", com::FromUtf8(runtime)),
      ERROR_SUCCESS);
  ASSERT_EQ(com::reg::WriteString(HKEY_CLASSES_ROOT, ClassKey(unknownToServer) + u"\\InprocServer32", u"",
                                  com::FromUtf8(QEL_TEST_SERVER)),
            ERROR_SUCCESS);
  struct Case {
    const char* label;
    CLSID clsid;
    DWORD clsctx;
    // The last row uses a class that is registered and works in-process. Asking for an
    // out-of-process server alone must still report it as not registered.
    HRESULT expected;
  } cases[] = {
      {"not registered", unregistered, CLSCTX_ALL, REGDB_E_CLASSNOTREG},
      {"no InprocServer32", noServer, CLSCTX_ALL, REGDB_E_CLASSNOTREG},
      {"file missing", missingFile, CLSCTX_ALL, CO_E_DLLNOTFOUND},
      {"no DllGetClassObject", notAServer, CLSCTX_ALL, CO_E_ERRORINDLL},
      {"server lacks the class", unknownToServer, CLSCTX_ALL, CLASS_E_CLASSNOTAVAILABLE},
      {"only out-of-process asked", kThing, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
  };
  for (const auto& c : cases) {
    // The pointer starts as a non-null dummy, so the null check below proves that a failing call
    // clears it.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, c.clsctx, IID_IUnknown, &out), c.expected) << c.label;
    EXPECT_EQ(out, nullptr) << c.label;
  }
  // A null result pointer is reported ahead of the missing file.
  EXPECT_EQ(CoCreateInstance(missingFile, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
  // The failure is produced once more right before its text is read, and that text must name the
  // file that was not found.
  void* out = nullptr;
  EXPECT_EQ(CoCreateInstance(missingFile, nullptr, CLSCTX_ALL, IID_IUnknown, &out), CO_E_DLLNOTFOUND);
  EXPECT_NE(com::LastActivationError().find("Missing.so"), std::string::npos);
}

TEST_F(Activation, RefusesAggregationAndUnknownInterfaces) {
  // This object only supplies a non-null outer unknown for the aggregation attempt.
  ComPtr<IUnknown> outer;
  ASSERT_EQ(CoCreateInstance(kThing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, outer.OutVoid()), S_OK);
  void* out = nullptr;
  EXPECT_EQ(CoCreateInstance(kThing, outer.Get(), CLSCTX_INPROC_SERVER, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(CoCreateInstance(kThing, nullptr, CLSCTX_INPROC_SERVER, IID_ICatInformation, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

TEST_F(Activation, TranslatesProgIdsAndClassTexts) {
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(kProgId, &clsid), S_OK);
  EXPECT_EQ(clsid, kThing);
  // Cleared so that the second lookup cannot pass on the id left by the first.
  clsid = {};
  EXPECT_EQ(CLSIDFromProgID(kVersionedProgId, &clsid), S_OK);
  EXPECT_EQ(clsid, kThing);
  for (const char16_t* bad : {u"QelTest.Nothing", u"", u"CLSID\\{7C1E4A10-51B2-4C0D-9E11-0A1B2C3D4E10}"})
    EXPECT_EQ(CLSIDFromProgID(bad, &clsid), CO_E_CLASSSTRING);

  // Upper and lower case digits give the same id, and a ProgID is accepted in place of a GUID
  // text. The two malformed texts lack the hyphens and the last digit: the final group has 11
  // digits where 12 are needed.
  struct Case {
    const char16_t* text;
    HRESULT hr;
    CLSID clsid;
  } cases[] = {
      {u"{7c1e4a10-51b2-4c0d-9e11-0a1b2c3d4e11}", S_OK, kOther},
      {u"{7C1E4A10-51B2-4C0D-9E11-0A1B2C3D4E11}", S_OK, kOther},
      {u"QelTest.Thing", S_OK, kThing},
      {u"{7C1E4A1051B24C0D9E110A1B2C3D4E11}", CO_E_CLASSSTRING, {}},
      {u"{7C1E4A10-51B2-4C0D-9E11-0A1B2C3D4E1}", CO_E_CLASSSTRING, {}},
      {u"Nobody.Home", CO_E_CLASSSTRING, {}},
  };
  for (const auto& c : cases) {
    clsid = {};
    EXPECT_EQ(CLSIDFromString(c.text, &clsid), c.hr) << com::ToUtf8(c.text);
    if (c.hr == S_OK) {
      EXPECT_EQ(clsid, c.clsid) << com::ToUtf8(c.text);
    }
  }

  LPOLESTR progId = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(kThing, &progId), S_OK);
  // The versioned ProgID is returned, although both names lead to the class. The string belongs to
  // the caller, who frees it with CoTaskMemFree.
  EXPECT_EQ(std::u16string(progId), kVersionedProgId);
  CoTaskMemFree(progId);
  // kOther has no ProgID. progId still holds the freed address at this point, so the null check
  // shows that the call resets it on failure.
  EXPECT_EQ(ProgIDFromCLSID(kOther, &progId), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(progId, nullptr);
}

TEST_F(Activation, UnloadsIdleServersOnly) {
  ComPtr<ITestThing> thing;
  ASSERT_EQ(CoCreateInstance(kThing, nullptr, CLSCTX_ALL, ITestThing::kIID, thing.OutVoid()), S_OK);
  // RTLD_NOLOAD yields a handle only if the library is already in the process. That handle counts
  // as a reference, so it is closed at once; otherwise the probe itself would keep the server
  // loaded.
  const auto loaded = [] {
    void* h = ::dlopen(QEL_TEST_SERVER, RTLD_NOW | RTLD_NOLOAD);
    if (h) ::dlclose(h);
    return h != nullptr;
  };
  // The live object must hold the server in memory; after Reset the same call unloads it.
  CoFreeUnusedLibraries();
  EXPECT_TRUE(loaded());
  thing.Reset();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(loaded());
  // And it comes back on the next request.
  ASSERT_EQ(CoCreateInstance(kThing, nullptr, CLSCTX_ALL, ITestThing::kIID, thing.OutVoid()), S_OK);
  EXPECT_TRUE(loaded());
}

TEST_F(Activation, UnregisteringRemovesTheClasses) {
  ASSERT_EQ(CallServerEntry("DllUnregisterServer"), S_OK);
  void* out = nullptr;
  EXPECT_EQ(CoCreateInstance(kThing, nullptr, CLSCTX_ALL, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID(kProgId, &clsid), CO_E_CLASSSTRING);
  // Unregistering removes the server's own entries but leaves the shared parent key.
  EXPECT_TRUE(com::reg::KeyExists(HKEY_CLASSES_ROOT, u"CLSID"));
}

// info_ is declared in the derived class, so it is released before the temporary registry goes
// away.
class Categories : public Activation {
 protected:
  void SetUp() override {
    Activation::SetUp();
    ASSERT_EQ(
        CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, IID_ICatInformation, info_.OutVoid()),
        S_OK);
    // Keys under CLSID that are not class ids are passed over.
    ASSERT_EQ(com::reg::CreateKey(HKEY_CLASSES_ROOT,
                                  u"CLSID\\NotAClass\\Implemented Categories\\" + com::FormatGuidW(kCategoryA)),
              ERROR_SUCCESS);
  }
  ComPtr<ICatInformation> info_;
};

TEST_F(Categories, EnumeratesClassesByImplementedAndRequiredCategories) {
  // This count, 0xFFFFFFFF, switches a filter off. For the required categories it differs from 0,
  // which says that the caller offers none: kOther requires kCategoryC, so it is listed with the
  // filter off or with kCategoryC offered, but not with 0.
  const ULONG any = static_cast<ULONG>(-1);
  struct Case {
    const char* label;
    std::vector<CATID> implemented;
    ULONG implementedCount;
    std::vector<CATID> required;
    ULONG requiredCount;
    // The order counts as well. "either category" passes B before A, yet kThing comes first, so
    // the order of the arguments does not decide it.
    std::vector<CLSID> expected;
  } cases[] = {
      {"programmers, requirements ignored", {kCategoryA}, 1, {}, any, {kThing}},
      {"libraries, requirements ignored", {kCategoryB}, 1, {}, any, {kOther}},
      {"either category", {kCategoryB, kCategoryA}, 2, {}, any, {kThing, kOther}},
      {"caller meets no requirement", {kCategoryB}, 1, {}, 0, {}},
      {"caller meets the requirement", {kCategoryB}, 1, {kCategoryC}, 1, {kOther}},
      {"any class", {}, any, {}, any, {kThing, kOther}},
      {"category nobody implements", {kCategoryC}, 1, {}, any, {}},
  };
  for (const auto& c : cases) {
    ComPtr<IEnumCLSID> classes;
    ASSERT_EQ(info_->EnumClassesOfCategories(c.implementedCount, c.implemented.data(), c.requiredCount,
                                             c.required.data(), classes.Out()),
              S_OK)
        << c.label;
    EXPECT_EQ(Drain(classes.Get()), c.expected) << c.label;
    // The single-class query must agree with the enumeration for both classes, answering S_FALSE
    // for one that is left out.
    for (const CLSID& clsid : {kThing, kOther}) {
      const bool listed = std::find(c.expected.begin(), c.expected.end(), clsid) != c.expected.end();
      EXPECT_EQ(info_->IsClassOfCategories(clsid, c.implementedCount, c.implemented.data(), c.requiredCount,
                                           c.required.data()),
                listed ? S_OK : S_FALSE)
          << c.label;
    }
  }
}

// Two classes are registered. Next moves to position 1, where the clone is taken; Skip then moves
// the original to the end, while the clone still has kOther to give.
TEST_F(Categories, EnumeratorWalksSkipsResetsAndClones) {
  ComPtr<IEnumCLSID> classes;
  ASSERT_EQ(
      info_->EnumClassesOfCategories(static_cast<ULONG>(-1), nullptr, static_cast<ULONG>(-1), nullptr, classes.Out()),
      S_OK);
  GUID one;
  ASSERT_EQ(classes->Next(1, &one, nullptr), S_OK);
  EXPECT_EQ(one, kThing);
  ComPtr<IEnumCLSID> copy;
  ASSERT_EQ(classes->Clone(copy.Out()), S_OK);
  EXPECT_EQ(classes->Skip(1), S_OK);
  // Starts at 9 to show that an empty fetch writes 0.
  ULONG fetched = 9;
  EXPECT_EQ(classes->Next(1, &one, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(Drain(copy.Get()), std::vector<GUID>{kOther});
  EXPECT_EQ(classes->Reset(), S_OK);
  // Skipping 3 of 2 items runs past the end and gives S_FALSE.
  EXPECT_EQ(classes->Skip(3), S_FALSE);
  EXPECT_EQ(classes->Reset(), S_OK);
  EXPECT_EQ(Drain(classes.Get()), (std::vector<GUID>{kThing, kOther}));
  GUID two[2];
  // The fetched pointer may be left out for a single item, but not for two.
  EXPECT_EQ(classes->Next(2, two, nullptr), E_POINTER);
}

TEST_F(Categories, ListsTheCategoriesOfAClass) {
  ComPtr<IEnumCATID> ids;
  ASSERT_EQ(info_->EnumImplCategoriesOfClass(kOther, ids.Out()), S_OK);
  EXPECT_EQ(Drain(ids.Get()), std::vector<GUID>{kCategoryB});
  ASSERT_EQ(info_->EnumReqCategoriesOfClass(kOther, ids.Out()), S_OK);
  EXPECT_EQ(Drain(ids.Get()), std::vector<GUID>{kCategoryC});
  ASSERT_EQ(info_->EnumReqCategoriesOfClass(kThing, ids.Out()), S_OK);
  // A class without required categories gives an empty enumerator, not an error.
  EXPECT_TRUE(Drain(ids.Get()).empty());
}

TEST_F(Categories, RegistersAndDescribesCategories) {
  ComPtr<ICatRegister> reg = info_.As<ICatRegister>();
  ASSERT_TRUE(reg);
  // The description starts zeroed, so the copied text stays NUL-terminated.
  CATEGORYINFO infos[1] = {{kCategoryA, 0x409, {}}};
  const std::u16string text = u"QEL-compatible Controller Components";
  std::copy(text.begin(), text.end(), infos[0].szDescription);
  ASSERT_EQ(reg->RegisterCategories(1, infos), S_OK);
  EXPECT_EQ(
      com::reg::ReadString(HKEY_CLASSES_ROOT, u"Component Categories\\{1BC285B1-A10E-11D3-B796-00104B6EFA25}", u"409"),
      text);
  for (LCID lcid : {0x409u, 0x407u}) {  // another language falls back to the text there is
    LPOLESTR desc = nullptr;
    ASSERT_EQ(info_->GetCategoryDesc(kCategoryA, lcid, &desc), S_OK);
    EXPECT_EQ(std::u16string(desc), text);
    CoTaskMemFree(desc);
  }
  LPOLESTR desc = nullptr;
  // kCategoryC is required by a class but was not registered itself, so it has no description.
  EXPECT_EQ(info_->GetCategoryDesc(kCategoryC, 0x409, &desc), CAT_E_CATIDNOEXIST);

  ComPtr<IEnumCATEGORYINFO> all;
  ASSERT_EQ(info_->EnumCategories(0x409, all.Out()), S_OK);
  CATEGORYINFO got[4];
  ULONG fetched = 0;
  // Asking for 4 with one registered category gives S_FALSE and a count of 1.
  EXPECT_EQ(all->Next(4, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(got[0].catid, kCategoryA);
  EXPECT_EQ(std::u16string(got[0].szDescription), text);

  // kCategoryB is the one category kOther implements, so removing it must also remove the emptied
  // parent key.
  CATID ids[] = {kCategoryB};
  ASSERT_EQ(reg->UnRegisterClassImplCategories(kOther, 1, ids), S_OK);
  EXPECT_FALSE(com::reg::KeyExists(HKEY_CLASSES_ROOT, ClassKey(kOther) + u"\\Implemented Categories"));
  ASSERT_EQ(reg->UnRegisterCategories(1, infos[0].catid == kCategoryA ? &infos[0].catid : nullptr), S_OK);
  EXPECT_FALSE(com::reg::KeyExists(HKEY_CLASSES_ROOT, u"Component Categories\\{1BC285B1-A10E-11D3-B796-00104B6EFA25}"));
}

TEST(ModulePath, NamesTheFileHoldingAnAddress) {
  // Its address lies in the test program, whose file /proc/self/exe links to.
  static int inProgram = 0;
  EXPECT_EQ(com::ModulePathOf(&inProgram), RealPath("/proc/self/exe"));
  const std::string runtime = com::ModulePathOf(reinterpret_cast<const void*>(&SysAllocString));
  EXPECT_EQ(runtime.front(), '/');
  EXPECT_NE(runtime.find("libcomrt.so"), std::string::npos) << runtime;
  EXPECT_EQ(com::ModulePathOf(nullptr), "");
}

TEST(ToolkitFolder, ComesFromTheMachineHive) {
  com::testing::TempRegistry registry;
  EXPECT_EQ(com::ToolkitFolder(), "");
  ASSERT_EQ(com::reg::WriteString(HKEY_LOCAL_MACHINE, com::kToolkitFolderKey, com::kToolkitFolderValue, u"/opt/qel"),
            ERROR_SUCCESS);
  EXPECT_EQ(com::ToolkitFolder(), "/opt/qel");
  // Spelling out key and value name pins what the two constants address.
  EXPECT_EQ(com::reg::ReadString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dravik\\QEL", u"ToolkitFolder"), u"/opt/qel");
}

}  // namespace

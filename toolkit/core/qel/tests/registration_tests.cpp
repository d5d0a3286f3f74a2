#include <dlfcn.h>

#include "fixture.h"
#include "qel/qel_registration.h"
#include "test_component.h"

namespace qel::testing {
namespace {

using com::ComPtr;

// A server loaded by path, as the registration tool loads it.
class Server {
 public:
  // A constructor cannot use ASSERT, so a failed load is recorded and the handle stays null, which
  // Call and the destructor both allow for.
  explicit Server(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
    EXPECT_NE(handle_, nullptr) << dlerror();
  }
  ~Server() {
    if (handle_) dlclose(handle_);
  }
  HRESULT Call(const char* entry) {
    // A server that did not load and an entry point that is not exported both end as E_FAIL, so
    // the calling test reports a failure instead of jumping through a null pointer.
    auto fn = reinterpret_cast<HRESULT (*)()>(handle_ ? dlsym(handle_, entry) : nullptr);
    return fn ? fn() : E_FAIL;
  }

 private:
  void* handle_;
};

class RegistrationTest : public RegistryTest {
 protected:
  void SetUp() override {
    // The base class has to run first, because it points the registry at the new folder that the
    // next line writes to. Without the toolkit folder the server would refuse its class objects.
    RegistryTest::SetUp();
    SetToolkitFolder(std::filesystem::path(QEL_SERVER_PATH).parent_path().string());
  }

  static ComPtr<ICore> CreateCore(const char16_t* progId) {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
    ComPtr<ICore> core;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ICore, core.OutVoid()), S_OK);
    return core;
  }

  // Looks a component up by its short name, in the libraries or in the programmers. A null result
  // means it is not listed, which the tests also use as an expected answer.
  static ComPtr<ICatalogEntry2> Find(ICore* core, bool libraries, const char16_t* name) {
    ComPtr<ICatalog> catalog;
    EXPECT_EQ(libraries ? core->get_Libraries(catalog.Out()) : core->get_Programmers(catalog.Out()), S_OK);
    if (!catalog) return nullptr;
    com::Variant index = com::Variant::Str(name);
    ComPtr<ICatalogEntry> entry;
    catalog->get_Item(&index, entry.Out());
    // A lookup that finds nothing may leave an error description behind; taking it here keeps it
    // out of later checks.
    com::TakeErrorDescription();
    return entry.As<ICatalogEntry2>();
  }

  static std::string Title(ICatalogEntry* entry) {
    BSTR title = nullptr;
    EXPECT_EQ(entry->get_Title(&title), S_OK);
    return TakeText(&title);
  }

  static std::optional<std::u16string> Read(HKEY root, std::u16string_view key, std::u16string_view name = u"") {
    return com::reg::ReadString(root, key, name);
  }
};

TEST_F(RegistrationTest, TheCoreListsRegisteredComponentsAndConnectsWhatItCreates) {
  Server qel(QEL_SERVER_PATH), programmer(TEST_PROGRAMMER_PATH), library(TEST_LIBRARY_PATH);
  ASSERT_EQ(qel.Call("DllRegisterServer"), S_OK);
  ASSERT_EQ(programmer.Call("DllRegisterServer"), S_OK);
  ASSERT_EQ(library.Call("DllRegisterServer"), S_OK);

  // Both core classes must show the same catalogs and connect components in the same way.
  for (const char16_t* progId : {u"Qel.Core2", u"Qel.Core"}) {
    SCOPED_TRACE(com::ToUtf8(std::u16string_view(progId)));
    auto core = CreateCore(progId);
    ASSERT_TRUE(core);
    auto prog = Find(core.Get(), false, kTestProgrammerName);
    auto lib = Find(core.Get(), true, kTestLibraryName);
    ASSERT_TRUE(prog);
    ASSERT_TRUE(lib);
    EXPECT_EQ(Title(prog.Get()), com::ToUtf8(std::u16string_view(kTestProgrammerTitle)));
    EXPECT_EQ(Title(lib.Get()), com::ToUtf8(std::u16string_view(kTestLibraryTitle)));
    SHORT manId = -1, libraryId = -1;
    prog->get_ManID(&manId);
    prog->get_LibraryID(&libraryId);
    // The programmer's registration table names neither ID, and both then read back as 0.
    EXPECT_EQ(manId, 0);
    EXPECT_EQ(libraryId, 0);
    lib->get_ManID(&manId);
    lib->get_LibraryID(&libraryId);
    EXPECT_EQ(manId, 17);
    // The library registers 40000 as a DWORD, but the getter returns a signed 16-bit value: 40000
    // - 65536 = -25536.
    EXPECT_EQ(libraryId, -25536);

    // Each CreateObject makes a new component, connected once to this core.
    ComPtr<IDispatch> first, second;
    ASSERT_EQ(prog->CreateObject(first.Out()), S_OK);
    ASSERT_EQ(prog->CreateObject(second.Out()), S_OK);
    EXPECT_NE(first.Get(), second.Get());
    auto component = first.As<ITestComponent>();
    ASSERT_TRUE(component);
    ComPtr<ICore> connected;
    component->get_Core(connected.Out());
    // COM guarantees a stable pointer per object only for IUnknown, so both sides are converted
    // before they are compared.
    EXPECT_EQ(connected.As<IUnknown>().Get(), core.As<IUnknown>().Get());
    LONG connections = 0;
    component->get_Connections(&connections);
    // Each component counts for itself. Creating the second one must not connect the first one
    // again.
    EXPECT_EQ(connections, 1);
  }

  // Unregistering the library removes its keys and keeps the shared ones.
  const std::u16string libraryKey = u"SOFTWARE\\Dravik\\QEL\\Libraries\\{3c1d9a52-7e0b-4f6a-9b21-5d8e7f60a102}";
  ASSERT_TRUE(com::reg::KeyExists(HKEY_LOCAL_MACHINE, libraryKey));
  // This core is created while the library is still registered, to be compared further down with
  // one created afterwards.
  auto before = CreateCore(u"Qel.Core2");
  ASSERT_EQ(library.Call("DllUnregisterServer"), S_OK);
  EXPECT_FALSE(com::reg::KeyExists(HKEY_LOCAL_MACHINE, libraryKey));
  EXPECT_FALSE(com::reg::KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\{3c1d9a52-7e0b-4f6a-9b21-5d8e7f60a102}"));
  EXPECT_FALSE(com::reg::KeyExists(HKEY_CLASSES_ROOT, u"QelTest.Library"));
  EXPECT_FALSE(com::reg::KeyExists(HKEY_CLASSES_ROOT, u"QelTest.Library.1"));
  EXPECT_FALSE(com::reg::KeyExists(HKEY_CLASSES_ROOT, u"AppID\\{3c1d9a52-7e0b-4f6a-9b21-5d8e7f60a302}"));
  EXPECT_FALSE(com::reg::KeyExists(HKEY_CLASSES_ROOT, u"AppID\\QelTestLibrary.so"));
  // The parent keys also serve other components, so unregistering one of them must not remove
  // them.
  for (const char16_t* shared : {u"SOFTWARE\\Dravik\\QEL\\Libraries", u"SOFTWARE\\Dravik\\QEL\\Programmers"})
    EXPECT_TRUE(com::reg::KeyExists(HKEY_LOCAL_MACHINE, shared));
  for (const char16_t* shared : {u"AppID", u"CLSID", u"Component Categories"})
    EXPECT_TRUE(com::reg::KeyExists(HKEY_CLASSES_ROOT, shared));

  // Catalogs are read once: the core made before still lists the library.
  auto after = CreateCore(u"Qel.Core2");
  EXPECT_FALSE(Find(after.Get(), true, kTestLibraryName));
  EXPECT_TRUE(Find(after.Get(), false, kTestProgrammerName));
  EXPECT_TRUE(Find(before.Get(), true, kTestLibraryName));
  // The order matters: a core that is still referenced would keep the server in use. Both are
  // released, idle servers are let go, and only then can the server agree to be unloaded.
  before.Reset();
  after.Reset();
  CoFreeUnusedLibraries();
  EXPECT_EQ(qel.Call("DllCanUnloadNow"), S_OK);
}

TEST_F(RegistrationTest, TheCoreWritesItsClassesCategoriesAndTypeLibrary) {
  Server qel(QEL_SERVER_PATH);
  ASSERT_EQ(qel.Call("DllRegisterServer"), S_OK);
  // The InprocServer32 row holds a view of this string, so it has to outlive the table.
  const std::u16string module = com::FromUtf8(QEL_SERVER_PATH);
  struct Case {
    HKEY root;
    std::u16string_view key, name, value;
  };
  // An empty name stands for the key's default value. The expected values are compared letter by
  // letter, so the mixed case in some class IDs is part of what must be written.
  const Case cases[] = {
      {HKEY_CLASSES_ROOT, u"Qel.Core2", u"", u"QEL Core Class"},
      {HKEY_CLASSES_ROOT, u"Qel.Core2\\CurVer", u"", u"Qel.Core.2"},
      {HKEY_CLASSES_ROOT, u"Qel.Core2.1\\CLSID", u"", u"{4689781D-6EFD-41bc-950B-E6983890FA5C}"},
      {HKEY_CLASSES_ROOT, u"Qel.Core\\CurVer", u"", u"Qel.Core.1"},
      {HKEY_CLASSES_ROOT, u"Qel.DataLogEntry\\CLSID", u"", u"{250F729C-B002-4f60-82D6-79CF6A52DF25}"},
      {HKEY_CLASSES_ROOT, u"CLSID\\{4689781D-6EFD-41BC-950B-E6983890FA5C}\\ProgID", u"", u"Qel.Core2.1"},
      {HKEY_CLASSES_ROOT, u"CLSID\\{4689781D-6EFD-41BC-950B-E6983890FA5C}\\VersionIndependentProgID", u"",
       u"Qel.Core2"},
      {HKEY_CLASSES_ROOT, u"CLSID\\{A01972BD-5543-42D4-889E-D137771E2E7D}", u"", u"QEL DataLog Collection"},
      {HKEY_CLASSES_ROOT, u"CLSID\\{0E75C81D-9E96-11D3-B796-00104B6EFA25}\\InprocServer32", u"", module},
      {HKEY_CLASSES_ROOT, u"CLSID\\{0E75C81D-9E96-11D3-B796-00104B6EFA25}\\InprocServer32", u"ThreadingModel", u"Both"},
      {HKEY_CLASSES_ROOT, u"CLSID\\{0E75C81D-9E96-11D3-B796-00104B6EFA25}\\TypeLib", u"",
       u"{0E75C810-9E96-11D3-B796-00104B6EFA25}"},
      {HKEY_CLASSES_ROOT, u"AppID\\{1BC285B0-A10E-11d3-B796-00104B6EFA25}", u"", u"QEL Core"},
      {HKEY_CLASSES_ROOT, u"AppID\\Qel.so", u"AppID", u"{1BC285B0-A10E-11d3-B796-00104B6EFA25}"},
      {HKEY_CLASSES_ROOT, u"Component Categories\\{1BC285B1-A10E-11d3-B796-00104B6EFA25}", u"409",
       u"QEL-compatible Controller Components"},
      {HKEY_CLASSES_ROOT, u"Component Categories\\{1BC285B2-A10E-11d3-B796-00104B6EFA25}", u"409",
       u"QEL-compatible Product Component Libraries"},
      {HKEY_CLASSES_ROOT, u"TypeLib\\{0E75C810-9E96-11D3-B796-00104B6EFA25}\\1.0", u"", u"QEL 1.0 Type Library"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(com::ToUtf8(c.key));
    // Read returns an empty optional for a missing value, and that never equals the expected text,
    // so a missing key fails here as well.
    EXPECT_EQ(Read(c.root, c.key, c.name), std::u16string(c.value));
  }
  EXPECT_TRUE(com::reg::KeyExists(HKEY_CLASSES_ROOT, u"CLSID\\{0E75C81D-9E96-11D3-B796-00104B6EFA25}\\Programmable"));
  // The core is no catalog component.
  EXPECT_TRUE(com::reg::SubKeyNames(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Dravik\\QEL\\Programmers").empty());

  ASSERT_EQ(qel.Call("DllUnregisterServer"), S_OK);
  // The same table serves as the list of what must be gone, so a row added above is also checked
  // for removal.
  for (const auto& c : cases) EXPECT_FALSE(Read(c.root, c.key, c.name)) << com::ToUtf8(c.key);
  EXPECT_FALSE(com::reg::KeyExists(HKEY_CLASSES_ROOT, u"TypeLib\\{0E75C810-9E96-11D3-B796-00104B6EFA25}"));
  // By now there is nothing left to delete, and missing keys must not turn into an error code.
  EXPECT_EQ(qel.Call("DllUnregisterServer"), S_OK) << "unregistering twice is no failure";
}

}  // namespace
}  // namespace qel::testing

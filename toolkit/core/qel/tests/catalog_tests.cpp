/*
 * Checks how the libraries' catalog of a Core2 follows from the registry, and what a catalog entry
 * does once its core is gone. The tests that use a core first write catalog keys or register a
 * test server, then create the core and fetch entries by position or name. Two of them go on to
 * drop the core while still holding an entry, once in sequence and once against a second thread.
 * The class id parser is also tested directly, without a core.
 */
#include <dlfcn.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "fixture.h"
#include "qel/internal/catalog.h"
#include "qel/qel_core.h"
#include "test_component.h"

namespace qel::testing {
namespace {

using com::ComPtr;

class CatalogTest : public RegistryTest {
 protected:
  // A null name or title, or an empty id, leaves that value out of the key, which is how the cases
  // with missing values are made. The ASSERT needs a void return type and ends only this helper,
  // not the calling test.
  static void WriteCatalogKey(std::u16string_view kind, std::u16string_view keyName, const char16_t* name,
                              const char16_t* title, std::optional<DWORD> manId, std::optional<DWORD> libraryId) {
    const std::u16string key = std::u16string(kQelKey) + u"\\" + std::u16string(kind) + u"\\" + std::u16string(keyName);
    ASSERT_EQ(com::reg::CreateKey(HKEY_LOCAL_MACHINE, key), ERROR_SUCCESS);
    if (name) com::reg::WriteString(HKEY_LOCAL_MACHINE, key, u"", name);
    if (title) com::reg::WriteString(HKEY_LOCAL_MACHINE, key, u"Title", title);
    if (manId) com::reg::WriteDword(HKEY_LOCAL_MACHINE, key, u"ManID", *manId);
    if (libraryId) com::reg::WriteDword(HKEY_LOCAL_MACHINE, key, u"LibraryID", *libraryId);
  }

  // Without keepCore the only core pointer held here goes at the return, and the test carries on
  // with the catalog alone. Tests that must control the core's end pass keepCore.
  static ComPtr<ICatalog> Libraries(ComPtr<ICore>* keepCore = nullptr) {
    ComPtr<ICore> core;
    EXPECT_EQ(CreateCore2Object(IID_ICore, core.OutVoid()), S_OK);
    ComPtr<ICatalog> catalog;
    EXPECT_EQ(core->get_Libraries(catalog.Out()), S_OK);
    if (keepCore) *keepCore = core;
    return catalog;
  }

  // The index is a position or a name, depending on the Variant's type. If get_Item yields no
  // entry the result is null, so callers assert on it before use.
  static ComPtr<ICatalogEntry2> Item(ICatalog* catalog, com::Variant index, HRESULT expected = S_OK) {
    ComPtr<ICatalogEntry> entry;
    EXPECT_EQ(catalog->get_Item(&index, entry.Out()), expected);
    return entry.As<ICatalogEntry2>();
  }
};

struct KeyCase {
  const char16_t* keyName;
  const char16_t* name;
  const char16_t* title;
  std::optional<DWORD> manId;
  std::optional<DWORD> libraryId;
  // Expected entry, if any.
  std::optional<GUID> clsid;
  // Ids are stored as 4 bytes but read as a signed 16-bit SHORT, so 40000 comes back as 40000 -
  // 65536 = -25536. An id missing from the key reads as 0.
  SHORT readManId;
  SHORT readLibraryId;
};

// Rows in the registry's enumeration order (names compared without case).
const KeyCase kKeyCases[] = {
    {u"{0a0b0c0d-1111-2222-3333-444455556666}", u"First", u"Lower-case digits", 5, 40000,
     com::Guid("{0A0B0C0D-1111-2222-3333-444455556666}"), 5, -25536},
    {u"{0A0B0C0D1111222233334444555566667}", u"NoHyphens", u"Skipped", 1, 1, std::nullopt, 0, 0},
    {u"{1A2b3C4d-1111-2222-3333-444455556666}", u"Mixed", u"Mixed-case digits", 7, 9,
     com::Guid("{1A2B3C4D-1111-2222-3333-444455556666}"), 7, 9},
    {u"{2a0b0c0d-1111-2222-3333-444455556666}", u"NoTitle", nullptr, 1, 1, std::nullopt, 0, 0},
    {u"{3a0b0c0d-1111-2222-3333-444455556666}", u"NoManID", u"Without ManID", std::nullopt, 9,
     com::Guid("{3A0B0C0D-1111-2222-3333-444455556666}"), 0, 9},
    {u"{4a0b0c0d-1111-2222-3333-44445555666G}", u"NotHex", u"Skipped", 1, 1, std::nullopt, 0, 0},
    {u"{5a0b0c0d-1111-2222-3333-444455556666}", nullptr, u"No default value", 1, 1, std::nullopt, 0, 0},
    {u"{6a0b0c0d-1111-2222-3333-444455556666}", u"First", u"Same name, read later", std::nullopt, std::nullopt,
     com::Guid("{6A0B0C0D-1111-2222-3333-444455556666}"), 0, 0},
    {u"plain", u"NotAClassId", u"Skipped", 1, 1, std::nullopt, 0, 0},
};

// Four of the nine rows have a clsid and are expected, at positions 0 to 3 in table order; a new
// row must therefore be put where the registry would enumerate it. "First" stands at positions 0
// and 3, and the lookup by name must give the one at 3.
TEST_F(CatalogTest, KeyNamesAndValuesOfTheRegistryCatalog) {
  for (const auto& c : kKeyCases) WriteCatalogKey(u"Libraries", c.keyName, c.name, c.title, c.manId, c.libraryId);
  auto catalog = Libraries();
  std::vector<const KeyCase*> expected;
  for (const auto& c : kKeyCases)
    if (c.clsid) expected.push_back(&c);
  LONG count = -1;
  ASSERT_EQ(catalog->get_Count(&count), S_OK);
  ASSERT_EQ(count, LONG(expected.size()));
  for (LONG i = 0; i < count; ++i) {
    const KeyCase& c = *expected[i];
    SCOPED_TRACE(com::ToUtf8(std::u16string_view(c.keyName)));
    auto entry = Item(catalog.Get(), com::Variant::I4(i));
    ASSERT_TRUE(entry);
    BSTR text = nullptr;
    entry->get_Name(&text);
    EXPECT_EQ(TakeText(&text), com::ToUtf8(std::u16string_view(c.name)));
    entry->get_Title(&text);
    EXPECT_EQ(TakeText(&text), com::ToUtf8(std::u16string_view(c.title)));
    // Starts at 1 so that a get_ManID that writes nothing fails in the rows that expect 0.
    SHORT id = 1;
    entry->get_ManID(&id);
    EXPECT_EQ(id, c.readManId);
    entry->get_LibraryID(&id);
    EXPECT_EQ(id, c.readLibraryId);
    // The interface does not offer the class id, so the test casts down to the implementing class.
    // Nothing checks this at run time; it holds only while the catalog's entries really are
    // CCatalogEntry objects.
    EXPECT_EQ(static_cast<internal::CCatalogEntry*>(static_cast<ICatalogEntry*>(entry.Get()))->Clsid(), *c.clsid);
  }
  // A name read twice: both are counted, the later one answers the name.
  auto byName = Item(catalog.Get(), com::Variant::Str(u"First"));
  ASSERT_TRUE(byName);
  BSTR title = nullptr;
  byName->get_Title(&title);
  EXPECT_EQ(TakeText(&title), "Same name, read later");
}

TEST_F(CatalogTest, ClassIdKeyNamesMustHaveTheirExactShape) {
  struct Case {
    std::u16string_view text;
    bool parses;
  };
  const Case cases[] = {
      {u"{0E75C81D-9e96-11d3-B796-00104B6EFA25}", true},
      {u"0E75C81D-9E96-11D3-B796-00104B6EFA25", false},    // no braces
      {u"{0E75C81D-9E96-11D3-B796-00104B6EFA25", false},   // 37 characters
      {u"(0E75C81D-9E96-11D3-B796-00104B6EFA25)", false},  // other brackets
      {u"{0E75C81D-9E96-11D3+B796-00104B6EFA25}", false},  // hyphen out of place
      {u"{0E75C81D-9E96-11D3-B796-00104B6EFA2 }", false},  // not a digit
      {u"", false},
  };
  for (const auto& c : cases) {
    CLSID clsid{};
    EXPECT_EQ(internal::ParseClsidKeyName(c.text, &clsid), c.parses ? S_OK : E_FAIL) << com::ToUtf8(c.text);
    // The output is compared only after success. The accepted row mixes letter cases and must
    // still equal CLSID_Core.
    if (c.parses) {
      EXPECT_EQ(clsid, CLSID_Core);
    }
  }
}

TEST_F(CatalogTest, CreateObjectAfterTheCoreIsReleasedFailsCleanly) {
  WriteCatalogKey(u"Libraries", u"{0E75C81D-9E96-11D3-B796-00104B6EFA2F}", u"Unregistered", u"Not a class",
                  std::nullopt, std::nullopt);
  ComPtr<ICore> core;
  auto catalog = Libraries(&core);
  auto entry = Item(catalog.Get(), com::Variant::I4(0));
  ASSERT_TRUE(entry);
  // An address that is never dereferenced; finding it unchanged shows that a failed CreateObject
  // leaves the output alone.
  IDispatch* sentinel = reinterpret_cast<IDispatch*>(0x1234);
  IDispatch* made = sentinel;
  // While the core lives the entry asks activation, which knows no such class.
  EXPECT_EQ(entry->CreateObject(&made), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(made, sentinel);

  catalog.Reset();
  core.Reset();
  // Clears any text left by the first failure, so that the description read below must come from
  // the call after the release.
  com::TakeErrorDescription();
  EXPECT_EQ(entry->CreateObject(&made), E_FAIL);
  EXPECT_EQ(made, sentinel);
  EXPECT_EQ(com::TakeErrorDescription(), "The core of this catalog entry has been released.");
  // The core is already gone here, so E_POINTER shows that the null output is tested before the
  // core.
  EXPECT_EQ(entry->CreateObject(nullptr), E_POINTER);
}

// One thread keeps creating components through an entry while another drops
// the core's last reference: each CreateObject either connects the component
// to a living core or reports the core released, never a freed one.
TEST_F(CatalogTest, CreateObjectRacesTheCoresLastRelease) {
  void* server = dlopen(TEST_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(server, nullptr) << dlerror();
  auto registerServer = reinterpret_cast<HRESULT (*)()>(dlsym(server, "DllRegisterServer"));
  ASSERT_EQ(registerServer(), S_OK);
  ComPtr<ICore> core;
  auto catalog = Libraries(&core);
  auto entry = Item(catalog.Get(), com::Variant::Str(kTestLibraryName));
  ASSERT_TRUE(entry);
  catalog.Reset();
  std::atomic<int> made{0};
  HRESULT last = S_OK;
  // The creator thread writes this and `last` without a lock; that is sound because the main
  // thread reads them only after join.
  std::string text;
  std::thread creator([&] {
    for (;;) {
      ComPtr<IDispatch> object;
      last = entry->CreateObject(object.Out());
      if (FAILED(last)) {
        // Read on the thread that made the failing call, because COM keeps error information per
        // thread.
        text = com::TakeErrorDescription();
        return;
      }
      ++made;
    }
  });
  while (made.load() < 3) std::this_thread::yield();
  core.Reset();
  creator.join();
  EXPECT_EQ(last, E_FAIL);
  EXPECT_EQ(text, "The core of this catalog entry has been released.");
  entry.Reset();
  dlclose(server);
}

}  // namespace
}  // namespace qel::testing

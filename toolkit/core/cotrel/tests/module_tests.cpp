// The Cotrel server as a client sees it: loaded by path, created through its
// class objects, registered into a temporary registry.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "com/activation.h"
#include "com/com.h"
#include "com/registry.h"
#include "cotrel/cotrel.h"
#include "temp_registry.h"

namespace {

using com::BStr;
using com::ComPtr;

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using NoArgFn = HRESULT (*)();

// Every key below `path` as "path" and every value as "path|name=text".
void DumpTree(HKEY root, const std::u16string& path, std::vector<std::string>* out) {
  // A key's own line comes first, then its values, then its subkeys, so the result lists the tree
  // in preorder.
  out->push_back(com::ToUtf8(path));
  com::reg::Key key = com::reg::Key::Open(root, path);
  // There is no count to loop to; the first index past the last value makes the call fail and ends
  // the loop.
  for (DWORD i = 0;; ++i) {
    char16_t name[256];
    // The call overwrites both lengths, so they are set again for each value. On return this one
    // is the name's length in characters without the terminator, which the view below relies on.
    DWORD nameLength = 256;
    DWORD type = 0;
    BYTE data[1024];
    DWORD size = sizeof(data);
    if (RegEnumValue(key.Get(), i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
    // The data of a string value includes its terminator, so the text is cut at the first NUL.
    // Values of another type show as "?".
    std::string text = type == REG_SZ ? com::ToUtf8(com::ViewToNul(reinterpret_cast<const char16_t*>(data))) : "?";
    out->push_back(com::ToUtf8(path) + "|" + com::ToUtf8(std::u16string_view(name, nameLength)) + "=" + text);
  }
  // An empty path stands for the root itself, where a leading backslash would give a wrong subkey
  // path.
  for (const std::u16string& sub : com::reg::SubKeyNames(root, path))
    DumpTree(root, path.empty() ? sub : path + u"\\" + sub, out);
}

// Starts from the top-level keys instead of the root, so the dump has no line with an empty path.
std::vector<std::string> DumpClasses() {
  std::vector<std::string> all;
  for (const std::u16string& top : com::reg::SubKeyNames(HKEY_CLASSES_ROOT, u""))
    DumpTree(HKEY_CLASSES_ROOT, top, &all);
  return all;
}

// Loads the server for each test and finds its four exports by name, as a client without an import
// library would. Tests must drop their pointers before the body ends, because TearDown asks the
// server whether it can unload.
class CotrelModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves every symbol here, so a missing dependency fails this call and not a later
    // one. RTLD_LOCAL keeps the server's symbols out of the global scope.
    handle_ = dlopen(COTREL_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    getClassObject_ = reinterpret_cast<GetClassObjectFn>(dlsym(handle_, "DllGetClassObject"));
    canUnloadNow_ = reinterpret_cast<NoArgFn>(dlsym(handle_, "DllCanUnloadNow"));
    register_ = reinterpret_cast<NoArgFn>(dlsym(handle_, "DllRegisterServer"));
    unregister_ = reinterpret_cast<NoArgFn>(dlsym(handle_, "DllUnregisterServer"));
    ASSERT_TRUE(getClassObject_ && canUnloadNow_ && register_ && unregister_);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, in which case the pointer can still be null.
    if (canUnloadNow_) {
      EXPECT_EQ(canUnloadNow_(), S_OK) << "objects of the server left alive";
    }
    // Comes last: the function pointers above lead into the module, and so would the vtable of an
    // object still alive.
    if (handle_) dlclose(handle_);
  }

  // A failure is recorded but does not stop the test, so the caller then holds a null pointer.
  ComPtr<IClassFactory> Factory(REFCLSID clsid) {
    ComPtr<IClassFactory> f;
    EXPECT_EQ(getClassObject_(clsid, IID_IClassFactory, f.OutVoid()), S_OK);
    return f;
  }

  // As a member it is constructed before SetUp and destroyed after TearDown, so it spans the whole
  // life of the loaded server.
  com::testing::TempRegistry registry_;
  void* handle_ = nullptr;
  GetClassObjectFn getClassObject_ = nullptr;
  NoArgFn canUnloadNow_ = nullptr;
  NoArgFn register_ = nullptr;
  NoArgFn unregister_ = nullptr;
};

// The header declares class ids for all five classes, but only two have an entry in the server's
// table; the other three must be answered as unavailable, not as a missing interface.
TEST_F(CotrelModuleTest, OnlyConfigAndElementAreCreatableAndAggregationIsRefused) {
  const struct {
    GUID clsid;
    HRESULT hr;
  } kRows[] = {{CLSID_Config, S_OK},
               {CLSID_Element, S_OK},
               {CLSID_Elements, CLASS_E_CLASSNOTAVAILABLE},
               {CLSID_NameValuePairList, CLASS_E_CLASSNOTAVAILABLE},
               {CLSID_NameValuePair, CLASS_E_CLASSNOTAVAILABLE}};
  for (const auto& r : kRows) {
    ComPtr<IClassFactory> f;
    EXPECT_EQ(getClassObject_(r.clsid, IID_IClassFactory, f.OutVoid()), r.hr) << com::FormatGuid(r.clsid);
  }
  EXPECT_EQ(getClassObject_(CLSID_Config, IID_IClassFactory, nullptr), E_POINTER);

  ComPtr<IUnknown> outer;
  auto f = Factory(CLSID_Element);
  // Aggregation is refused only for a non-null outer object, so a real element is created first to
  // serve as one.
  ASSERT_EQ(f->CreateInstance(nullptr, IID_IUnknown, outer.OutVoid()), S_OK);
  ComPtr<IUnknown> inner;
  EXPECT_EQ(f->CreateInstance(outer.Get(), IID_IUnknown, inner.OutVoid()), CLASS_E_NOAGGREGATION);
  EXPECT_FALSE(inner);
}

// Checks each thing that can hold the server in memory: live objects, a server lock and a held
// class object.
TEST_F(CotrelModuleTest, ObjectCountAndLocksDecideUnloading) {
  {
    ComPtr<ICVConfig> config;
    ASSERT_EQ(Factory(CLSID_Config)->CreateInstance(nullptr, IID_ICVConfig, config.OutVoid()), S_OK);
    ComPtr<ICVElements> root;
    config->get_Contents(root.Out());
    // AddNewElement exists only on the extended interface, which the same collection object
    // answers for.
    ComPtr<ICVElementsEx> ex = root.As<ICVElementsEx>();
    ASSERT_TRUE(ex);
    BStr name(u"node"), key(u"k"), value(u"v");
    ComPtr<ICVElement> parent;
    ASSERT_EQ(ex->AddNewElement(name.Get(), parent.Out()), S_OK);
    ComPtr<ICVElements> children;
    parent->get_Contents(children.Out());
    ComPtr<ICVElement> child;
    ASSERT_EQ(config->CreateElement(name.Get(), child.Out()), S_OK);
    // The collections share this element by reference, so it must stay alive until both have
    // released it and be counted off once.
    children->Add(child.Get());
    root->Add(child.Get());  // one element in two collections
    ComPtr<ICVNameValuePairList> attrs;
    child->get_Attrs(attrs.Out());
    attrs->AddString(key.Get(), value.Get());
    ComPtr<IUnknown> enumerator;
    root->get__NewEnum(enumerator.Out());
    config.Reset();
    root.Reset();
    ex.Reset();
    EXPECT_EQ(canUnloadNow_(), S_FALSE);  // the enumerator still holds the tree
  }
  // The block's end released the remaining pointers in reverse order of declaration. A reference
  // cycle between elements and their collections would keep the count above zero here.
  EXPECT_EQ(canUnloadNow_(), S_OK);

  auto f = Factory(CLSID_Config);
  // From here two things hold the server: the lock and f itself. Unlocking takes away the first,
  // and only f.Reset() the second.
  f->LockServer(TRUE);
  EXPECT_EQ(canUnloadNow_(), S_FALSE);
  f->LockServer(FALSE);
  EXPECT_EQ(canUnloadNow_(), S_FALSE);  // the class object itself is still held
  f.Reset();
  EXPECT_EQ(canUnloadNow_(), S_OK);
}

// What the two scripts write, in the dump's order (keys sorted by name).
std::vector<std::string> ExpectedKeys(const std::string& module) {
  // The ids are literals and not formatted from the CLSID constants, so a changed constant shows
  // up as a mismatch.
  const std::string config = "CLSID\\{4F8CDEAC-83B3-40EB-AB53-2913CE5C1374}";
  const std::string element = "CLSID\\{CF3AD9D4-E037-4EC4-969F-B8ABDFA6997C}";
  // The lines follow DumpTree: the key, its default value (an empty name before the "="), then the
  // subkeys by name.
  auto classKey = [&](const std::string& key, const std::string& title, const std::string& progId) {
    return std::vector<std::string>{
        key,
        key + "|=" + title,
        key + "\\InprocServer32",
        key + "\\InprocServer32|=" + module,
        key + "\\InprocServer32|ThreadingModel=Both",
        key + "\\ProgID",
        key + "\\ProgID|=" + progId + ".1",
        key + "\\Programmable",
        key + "\\TypeLib",
        key + "\\TypeLib|={8D3568C3-B864-4BEE-A0F5-E92E2D6C0B04}",
        key + "\\VersionIndependentProgID",
        key + "\\VersionIndependentProgID|=" + progId,
    };
  };
  // Only the version-independent key has a CurVer line; its value is the same ProgID with ".1"
  // added.
  auto progIds = [](const std::string& progId, const std::string& title, const std::string& clsid) {
    return std::vector<std::string>{
        progId,
        progId + "|=" + title,
        progId + "\\CLSID",
        progId + "\\CLSID|=" + clsid,
        progId + "\\CurVer",
        progId + "\\CurVer|=" + progId + ".1",
        progId + ".1",
        progId + ".1|=" + title,
        progId + ".1\\CLSID",
        progId + ".1\\CLSID|=" + clsid,
    };
  };
  // The shared parent key is a single line of its own, however many classes lie below it.
  std::vector<std::string> all{"CLSID"};
  for (auto part :
       {classKey(config, "Dravik Configuration Storage Class", "Cotrel.Config"),
        classKey(element, "Dravik Configuration Storage Element", "Cotrel.Element"),
        progIds("Cotrel.Config", "Dravik Configuration Storage Class", "{4F8CDEAC-83B3-40EB-AB53-2913CE5C1374}"),
        progIds("Cotrel.Element", "Dravik Configuration Storage Element", "{CF3AD9D4-E037-4EC4-969F-B8ABDFA6997C}")})
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Compares the entire class tree after each direction, so a key too many fails the test just as a
// missing one does.
TEST_F(CotrelModuleTest, RegistrationWritesAndRemovesExactlyItsKeys) {
  // A neighbour's class under the shared key must survive both directions.
  ASSERT_EQ(com::reg::WriteString(HKEY_CLASSES_ROOT, u"CLSID\\{00000000-1111-2222-3333-444444444444}", u"", u"other"),
            ERROR_SUCCESS);
  // A stale subkey under the class key goes: the class key is replaced whole.
  ASSERT_EQ(com::reg::CreateKey(HKEY_CLASSES_ROOT, u"CLSID\\{4F8CDEAC-83B3-40EB-AB53-2913CE5C1374}\\Stale"),
            ERROR_SUCCESS);
  // One registry key gives two dump lines, the key and its default value.
  const std::vector<std::string> neighbour{"CLSID\\{00000000-1111-2222-3333-444444444444}",
                                           "CLSID\\{00000000-1111-2222-3333-444444444444}|=other"};

  ASSERT_EQ(register_(), S_OK);
  std::vector<std::string> expected = ExpectedKeys(COTREL_MODULE_PATH);
  expected.insert(expected.begin() + 1, neighbour.begin(), neighbour.end());
  std::vector<std::string> got = DumpClasses();
  // Plain string order differs from the dump's order: "." sorts before a backslash, so
  // "Cotrel.Config.1" moves ahead of the subkeys of "Cotrel.Config". Sorting both sides makes the
  // comparison depend on content alone.
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);

  // Registered, the classes are found by ProgID and created through activation.
  CLSID clsid{};
  // Resolves through the CLSID subkey of the versioned ProgID that registration has just written.
  ASSERT_EQ(CLSIDFromProgID(u"Cotrel.Element.1", &clsid), S_OK);
  EXPECT_TRUE(clsid == CLSID_Element);
  {
    ComPtr<ICVConfig> config;
    // Goes through the registered InprocServer32 path and not through handle_. The object is
    // released at the end of the block, before the keys are removed.
    ASSERT_EQ(CoCreateInstance(CLSID_Config, nullptr, CLSCTX_INPROC_SERVER, IID_ICVConfig, config.OutVoid()), S_OK)
        << com::LastActivationError();
  }

  ASSERT_EQ(unregister_(), S_OK);
  got = DumpClasses();
  std::vector<std::string> left{"CLSID"};
  left.insert(left.end(), neighbour.begin(), neighbour.end());
  // No sorting is needed: the parent, the neighbour's key and its value already stand in dump
  // order.
  EXPECT_EQ(got, left);
  // Unregistering again finds nothing to remove and still succeeds.
  EXPECT_EQ(unregister_(), S_OK);
}

}  // namespace

// Registers two classes the way the toolkit's servers do: ProgIDs, CLSID keys
// with the module path, and component categories through the category manager.
#include "test_server.h"

#include "com/activation.h"
#include "com/registry.h"

namespace {

using namespace test_server;

// Each kValue makes a separate class: CThing<42> and CThing<7> share their code but need a factory
// each, and a caller can tell from get_Value which one was activated.
template <LONG kValue>
class CThing final : public com::Object<CThing<kValue>, ITestThing> {
 public:
  HRESULT get_Value(LONG* value) override {
    if (!value) return E_POINTER;
    *value = kValue;
    return S_OK;
  }
};

com::ClassFactory thingFactory(&com::CreateInstanceOf<CThing<kThingValue>>);
com::ClassFactory otherFactory(&com::CreateInstanceOf<CThing<kOtherValue>>);
// DllGetClassObject looks classes up here, while registration and unregistration name kThing and
// kOther themselves, so a class added to this table must be added to those two functions as well.
const com::ClassEntry kClasses[] = {{&kThing, &thingFactory}, {&kOther, &otherFactory}};

std::u16string ClassKey(const CLSID& clsid) { return u"CLSID\\" + com::FormatGuidW(clsid); }

// Turns a registry LONG into an HRESULT so that callers can test every step with FAILED.
HRESULT Check(LONG rc) { return rc == ERROR_SUCCESS ? S_OK : com::HResultFromWin32(rc); }

// A null required means that the class demands no category of its container; implemented is always
// registered.
HRESULT RegisterClass(const CLSID& clsid, CATID implemented, const CATID* required) {
  const std::u16string key = ClassKey(clsid);
  // The address of a function in this module leads to the path of this server rather than that of
  // the program that loaded it.
  const std::u16string module = com::FromUtf8(com::ModulePathOf(reinterpret_cast<const void*>(&RegisterClass)));
  // Must come before the writes: it drops whatever an earlier registration left under the key. The
  // result is ignored, so registration goes on either way.
  com::reg::DeleteTree(HKEY_CLASSES_ROOT, key);
  if (HRESULT hr = Check(com::reg::WriteString(HKEY_CLASSES_ROOT, key, u"", u"Test Class")); FAILED(hr)) return hr;
  if (HRESULT hr = Check(com::reg::WriteString(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", u"", module)); FAILED(hr))
    return hr;
  if (HRESULT hr =
          Check(com::reg::WriteString(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", u"ThreadingModel", u"Both"));
      FAILED(hr))
    return hr;
  com::ComPtr<ICatRegister> categories;
  HRESULT hr = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ICatRegister,
                                categories.OutVoid());
  if (FAILED(hr)) return hr;
  hr = categories->RegisterClassImplCategories(clsid, 1, &implemented);
  // Runs only if the first call succeeded, so hr keeps the earliest failure. The cast is needed
  // because the interface takes a non-const pointer.
  if (SUCCEEDED(hr) && required) hr = categories->RegisterClassReqCategories(clsid, 1, const_cast<CATID*>(required));
  return hr;
}

}  // namespace

COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  return com::GetClassObject(kClasses, clsid, iid, object);
}

COM_EXPORT HRESULT DllCanUnloadNow() { return com::ModuleCanUnloadNow(); }

COM_EXPORT HRESULT DllRegisterServer() {
  const std::u16string clsid = com::FormatGuidW(kThing);
  for (const char16_t* progId : {kProgId, kVersionedProgId}) {
    const std::u16string key(progId);
    if (HRESULT hr = Check(com::reg::WriteString(HKEY_CLASSES_ROOT, key + u"\\CLSID", u"", clsid)); FAILED(hr))
      return hr;
  }
  if (HRESULT hr = RegisterClass(kThing, kCategoryA, nullptr); FAILED(hr)) return hr;
  // Has to follow RegisterClass, which deletes the whole class key and would take this value with
  // it.
  if (HRESULT hr =
          Check(com::reg::WriteString(HKEY_CLASSES_ROOT, ClassKey(kThing) + u"\\ProgID", u"", kVersionedProgId));
      FAILED(hr))
    return hr;
  // No ProgID leads to kOther, so it is reached by its CLSID alone.
  return RegisterClass(kOther, kCategoryB, &kCategoryC);
}

COM_EXPORT HRESULT DllUnregisterServer() {
  // Stops at the first failure, leaving the keys later in the list in place.
  for (const std::u16string& key :
       {std::u16string(kProgId), std::u16string(kVersionedProgId), ClassKey(kThing), ClassKey(kOther)}) {
    if (HRESULT hr = Check(com::reg::DeleteTree(HKEY_CLASSES_ROOT, key)); FAILED(hr)) return hr;
  }
  return S_OK;
}

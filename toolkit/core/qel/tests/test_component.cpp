// A stand-in catalog component: registers itself through the toolkit's
// registration layout and records the core it is connected to.
#include "test_component.h"
#include "qel/qel_registration.h"

#include "com/activation.h"

namespace {

// Takes the connection from the core through ISupportsCatalog and reports it to the tests through
// ITestComponent. The counter belongs to the object, so each created component starts at 0.
class CTestComponent final : public com::Object<CTestComponent, ISupportsCatalog, ITestComponent> {
 public:
  // Accepts each call, replaces the core held before and counts it. A core that connected twice
  // would therefore show up as 2 and not be hidden by the pointer being equal.
  HRESULT SetCoreConnection(ICore* coreitf) override {
    core_ = coreitf;
    ++connections_;
    return S_OK;
  }
  HRESULT get_Core(ICore** rval) override { return core_.CopyTo(rval); }
  HRESULT get_Connections(LONG* rval) override {
    if (!rval) return E_POINTER;
    *rval = connections_;
    return S_OK;
  }

 private:
  // Holds a reference, so the connected core stays alive at least as long as this component.
  com::ComPtr<ICore> core_;
  LONG connections_ = 0;
};

// One factory is enough because each build of this source offers a single class; the tables below
// decide under which class ID it is found.
com::ClassFactory gFactory(&com::CreateInstanceOf<CTestComponent>);

#if QEL_TEST_LIBRARY
// The class ID here and the clsid text in the table below must name the same class: registration
// writes the text, and activation then asks DllGetClassObject for that ID.
const com::ClassEntry kClasses[] = {{&CLSID_TestLibrary, &gFactory}};
constexpr qel::ClassRegistration kClassTable[] = {{.progId = u"QelTest.Library",
                                                   .clsid = u"{3c1d9a52-7e0b-4f6a-9b21-5d8e7f60a102}",
                                                   .classTitle = u"Library Class",
                                                   .kind = qel::CatalogKind::kLibrary,
                                                   .shortName = kTestLibraryName,
                                                   .title = kTestLibraryTitle,
                                                   .manId = kTestLibraryManId,
                                                   .libraryId = kTestLibraryId}};
// The fileName names the key under AppID, so the test looks for "AppID\\QelTestLibrary.so" after
// unregistering. The component leaves the category entries to others, since writesCategories is
// false.
const qel::ComponentRegistration kRegistration{.fileName = u"QelTestLibrary.so",
                                               .libid = u"{3c1d9a52-7e0b-4f6a-9b21-5d8e7f60a202}",
                                               .typeLibTitle = {},
                                               .appId = u"{3c1d9a52-7e0b-4f6a-9b21-5d8e7f60a302}",
                                               .appTitle = kTestLibraryTitle,
                                               .writesCategories = false,
                                               .classes = kClassTable};
#else
const com::ClassEntry kClasses[] = {{&CLSID_TestProgrammer, &gFactory}};
// manId and libraryId are left out, unlike in the library's table, and the catalog entry then
// reports 0 for both.
constexpr qel::ClassRegistration kClassTable[] = {{.progId = u"QelTest.Programmer",
                                                   .clsid = u"{3C1D9A52-7E0B-4F6A-9B21-5D8E7F60A101}",
                                                   .classTitle = kTestProgrammerTitle,
                                                   .kind = qel::CatalogKind::kProgrammer,
                                                   .shortName = kTestProgrammerName,
                                                   .title = kTestProgrammerTitle}};
const qel::ComponentRegistration kRegistration{.fileName = u"QelTestProgrammer.so",
                                               .libid = u"{3C1D9A52-7E0B-4F6A-9B21-5D8E7F60A201}",
                                               .typeLibTitle = {},
                                               .appId = u"{3C1D9A52-7E0B-4F6A-9B21-5D8E7F60A301}",
                                               .appTitle = kTestProgrammerTitle,
                                               .writesCategories = false,
                                               .classes = kClassTable};
#endif

// The function passes its own address, which lies inside this shared library. The path found is
// therefore that of the component and not of the test program that loaded it.
std::string ThisModulePath() { return com::ModulePathOf(reinterpret_cast<const void*>(&ThisModulePath)); }

}  // namespace

// Only the class table is consulted here. The install location check belongs to the core server,
// so a component can be created from its build folder.
COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  return com::GetClassObject(kClasses, clsid, iid, object);
}
COM_EXPORT HRESULT DllCanUnloadNow() { return com::ModuleCanUnloadNow(); }
// Registration needs the module path so that the class can be loaded later; unregistration below
// works from the table alone.
COM_EXPORT HRESULT DllRegisterServer() { return qel::RegisterComponent(kRegistration, ThisModulePath()); }
COM_EXPORT HRESULT DllUnregisterServer() { return qel::UnregisterComponent(kRegistration); }

// KwoHiPro.so: the four entry points of the HI-PRO component.
#include "com/activation.h"
#include "hipro_programmer.h"
#include "qel/qel_registration.h"

namespace {
com::ClassFactory gProgrammerFactory(&com::CreateInstanceOf<kwo::CKwoHiProProgrammer>);
const com::ClassEntry kClasses[] = {{&CLSID_KwoHiProProgrammer, &gProgrammerFactory}};
}  // namespace

COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  return com::GetClassObject(kClasses, clsid, iid, object);
}

COM_EXPORT HRESULT DllCanUnloadNow() { return com::ModuleCanUnloadNow(); }

COM_EXPORT HRESULT DllRegisterServer() {
  return qel::RegisterComponent(qel::kKwoHiProRegistration,
                                com::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)));
}

COM_EXPORT HRESULT DllUnregisterServer() { return qel::UnregisterComponent(qel::kKwoHiProRegistration); }

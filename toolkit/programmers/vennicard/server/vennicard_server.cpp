// KwoVennicard.so: the four entry points of the card component.
#include "com/activation.h"
#include "qel/qel_registration.h"
#include "vennicard_programmer.h"

namespace {
com::ClassFactory gProgrammerFactory(&com::CreateInstanceOf<kwo::CKwoVennicardProgrammer>);
const com::ClassEntry kClasses[] = {{&CLSID_KwoVennicardProgrammer, &gProgrammerFactory}};
}  // namespace

COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  return com::GetClassObject(kClasses, clsid, iid, object);
}

COM_EXPORT HRESULT DllCanUnloadNow() { return com::ModuleCanUnloadNow(); }

COM_EXPORT HRESULT DllRegisterServer() {
  return qel::RegisterComponent(qel::kKwoVennicardRegistration,
                                com::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)));
}

COM_EXPORT HRESULT DllUnregisterServer() { return qel::UnregisterComponent(qel::kKwoVennicardRegistration); }

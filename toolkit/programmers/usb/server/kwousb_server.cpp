// KwoUSB.so: the USB programming-interface component's four exports.
#include "com/activation.h"
#include "kwousb_programmer.h"
#include "qel/qel_registration.h"

namespace {

com::ClassFactory gProgrammerFactory(&com::CreateInstanceOf<kwo::CKwoUSBProgrammer>);

const com::ClassEntry kClasses[] = {
    {&CLSID_KwoUSBProgrammer, &gProgrammerFactory},
};

std::string ThisModulePath() { return com::ModulePathOf(reinterpret_cast<const void*>(&ThisModulePath)); }

}  // namespace

COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  return com::GetClassObject(kClasses, clsid, iid, object);
}

COM_EXPORT HRESULT DllCanUnloadNow() { return com::ModuleCanUnloadNow(); }

COM_EXPORT HRESULT DllRegisterServer() { return qel::RegisterComponent(qel::kKwoUSBRegistration, ThisModulePath()); }

COM_EXPORT HRESULT DllUnregisterServer() { return qel::UnregisterComponent(qel::kKwoUSBRegistration); }

// The exports of fitmod_17.
#include "com/activation.h"
#include "module_main_form.h"
#include "pax.h"

namespace {
// Must stand before kStarted, since objects in one file are initialised in order and SetForms
// keeps this address.
noah::module::MainForms gForms;
// The comma expression runs both calls while the library loads; the value itself is just true.
const bool kStarted = (noah::module::RegisterModuleClasses(), noah::module::SetForms(&gForms), true);
}  // namespace

COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  return noah::module::GetClassObject(clsid, iid, object);
}
COM_EXPORT HRESULT DllCanUnloadNow() { return noah::module::CanUnloadNow(); }
COM_EXPORT HRESULT DllRegisterServer() {
  // The address of a function in this library tells which module's path to register.
  return noah::module::UpdateComRegistration(true, com::ModulePathOf(reinterpret_cast<const void*>(&DllCanUnloadNow)));
}
COM_EXPORT HRESULT DllUnregisterServer() {
  return noah::module::UpdateComRegistration(false, com::ModulePathOf(reinterpret_cast<const void*>(&DllCanUnloadNow)));
}

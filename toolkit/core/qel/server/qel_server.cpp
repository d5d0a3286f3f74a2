// Qel.so: the toolkit core's four exports.
#include "com/activation.h"
#include "qel/qel_core.h"
#include "qel/qel_registration.h"
#include "values/values.h"

namespace {

com::ClassFactory gCoreFactory(&qel::CreateCoreObject);
com::ClassFactory gCore2Factory(&qel::CreateCore2Object);
com::ClassFactory gDataLogFactory(&qel::values::CreateDataLogObject);
com::ClassFactory gDataLogEntryFactory(&qel::values::CreateDataLogEntryObject);

const com::ClassEntry kClasses[] = {
    {&CLSID_Core, &gCoreFactory},
    {&CLSID_Core2, &gCore2Factory},
    {&CLSID_DataLog, &gDataLogFactory},
    {&CLSID_DataLogEntry, &gDataLogEntryFactory},
};

// Its own address tells the loader which module is meant, so it has to be a function of this
// library; internal linkage keeps the address from resolving to a namesake in another one.
std::string ThisModulePath() { return com::ModulePathOf(reinterpret_cast<const void*>(&ThisModulePath)); }

}  // namespace

// The location check comes before the class lookup, so from a wrong folder even an unknown class
// id gets the check's E_FAIL.
COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  // Every component of a machine shares the one core in the toolkit folder.
  const HRESULT hr = qel::RunInstallLocationCheck(ThisModulePath());
  if (FAILED(hr)) return hr;
  return com::GetClassObject(kClasses, clsid, iid, object);
}

COM_EXPORT HRESULT DllCanUnloadNow() { return com::ModuleCanUnloadNow(); }

// Registration does not run the location check, so it works from a folder the check would refuse.
COM_EXPORT HRESULT DllRegisterServer() { return qel::RegisterComponent(qel::kQelRegistration, ThisModulePath()); }

COM_EXPORT HRESULT DllUnregisterServer() { return qel::UnregisterComponent(qel::kQelRegistration); }

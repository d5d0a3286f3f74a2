// The four entry points of the Cotrel server.
#include "com/activation.h"
#include "com/com.h"
#include "internal/objects.h"
#include "internal/registration.h"

namespace {

com::ClassFactory g_configFactory(&cotrel::CreateConfig);
com::ClassFactory g_elementFactory(&cotrel::CreateElement);

// Only Config and Element are created by class; the others come from them.
const com::ClassEntry kClasses[] = {
    {&CLSID_Config, &g_configFactory},
    {&CLSID_Element, &g_elementFactory},
};

}  // namespace

COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  return com::GetClassObject(kClasses, clsid, iid, object);
}

COM_EXPORT HRESULT DllCanUnloadNow() { return com::ModuleCanUnloadNow(); }

COM_EXPORT HRESULT DllRegisterServer() {
  const std::string path = com::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer));
  if (path.empty()) return E_UNEXPECTED;
  return cotrel::RegisterClasses(com::FromUtf8(path));
}

COM_EXPORT HRESULT DllUnregisterServer() { return cotrel::UnregisterClasses(); }

#include "programmer_object.h"

#include "com/activation.h"

namespace kwo {

HRESULT ComponentLocations(std::string* requiredFolder, std::string* modulePath) {
  *requiredFolder = com::ToolkitFolder();
  // Any address of this library names the module it is linked into.
  *modulePath = com::ModulePathOf(reinterpret_cast<const void*>(&ComponentLocations));
  return S_OK;
}

HRESULT CopyText(const char16_t* text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocString(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace kwo

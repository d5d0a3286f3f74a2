// The component's registry scripts: one per creatable class (101 Config,
// 102 Element). Only class keys are written: no catalog entries, no AppID.
#pragma once

#include <string_view>

#include "cotrel/cotrel.h"

namespace cotrel {

struct ClassScript {
  const char16_t* progId;           // version-independent
  const char16_t* versionedProgId;  // progId followed by ".1"
  const char16_t* title;
  GUID clsid;
};

inline constexpr ClassScript kClassScripts[] = {
    {u"Cotrel.Config", u"Cotrel.Config.1", u"Dravik Configuration Storage Class", CLSID_Config},
    {u"Cotrel.Element", u"Cotrel.Element.1", u"Dravik Configuration Storage Element", CLSID_Element},
};

// Writes every script with `modulePath` as the in-process server.
HRESULT RegisterClasses(std::u16string_view modulePath);
// Removes every key the scripts write; the shared HKCR\CLSID stays.
HRESULT UnregisterClasses();

}  // namespace cotrel

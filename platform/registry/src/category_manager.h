// The runtime's built-in component-category manager.
#pragma once

#include "com/activation.h"

namespace com::internal {

// The class object of CLSID_StdComponentCategoriesMgr.
HRESULT CategoryManagerClassObject(REFIID iid, void** object);

}  // namespace com::internal

// The layer's closing steps keep the first failure's error information.
#pragma once

#include "com/errorinfo.h"

namespace pal {
using com::KeepErrorInfo;
}  // namespace pal

// The one-time-programmable writes. Still to be built: answers E_NOTIMPL.
#include "pal_object.h"

namespace pal {

HRESULT CPal::EnableOTPWrites(IProgrammer2* programmer, EarConstants ear) { return E_NOTIMPL; }

}  // namespace pal

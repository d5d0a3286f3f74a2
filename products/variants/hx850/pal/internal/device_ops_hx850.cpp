// Device operations on the running processor, still to be built: each answers
// E_NOTIMPL with a text, so a caller sees why nothing happened.
#include "../pal_object_hx850.h"
#include "device_requests.h"

namespace hx850 {
namespace {

// The common answer of the operations below. Their parameters are unnamed because nothing reads
// them: the programmer is not called and output arguments keep the values the caller put there, so
// results must not be used without testing the HRESULT.
HRESULT NotBuilt() { return pal::PalReportText("This device operation is not available yet.", E_NOTIMPL); }

}  // namespace

HRESULT CPalHx850::EnableToneGenerator(IProgrammer2*, EarConstants, VARIANT_BOOL) { return NotBuilt(); }
HRESULT CPalHx850::EnableADMFreeze(IProgrammer2*, EarConstants, int) { return NotBuilt(); }
HRESULT CPalHx850::ReadVCLevel(IProgrammer2*, EarConstants, double*) { return NotBuilt(); }
HRESULT CPalHx850::ReadLevelDetectors(IProgrammer2*, EarConstants, LONG, double*, LONG*) { return NotBuilt(); }
// No array is created, so the caller's SAFEARRAY pointer stays as it was passed and there is
// nothing new to destroy.
HRESULT CPalHx850::ReadLevelDetectorsSafe(IProgrammer2*, EarConstants, LONG, SAFEARRAY**) { return NotBuilt(); }
HRESULT CPalHx850::ReadDeviceValue(IProgrammer2*, EarConstants, double*) { return NotBuilt(); }
HRESULT CPalHx850::WriteDeviceValue(IProgrammer2*, EarConstants, double) { return NotBuilt(); }
// The log interface pointer is not written either, so the caller receives no reference to release.
HRESULT CPalHx850::ReadLog(IProgrammer2*, EarConstants, LONG, LONG*, LONG*, VARIANT_BOOL*, IDataLog**) {
  return NotBuilt();
}
HRESULT CPalHx850::ReadLogSafe(IProgrammer2*, EarConstants, LONG, SAFEARRAY**, VARIANT_BOOL*, IDataLog**) {
  return NotBuilt();
}
HRESULT CPalHx850::ResetLog(IProgrammer2*, EarConstants) { return NotBuilt(); }
// The length is not stored, and GetLogLength does not write its argument.
HRESULT CPalHx850::SetLogLength(LONG) { return NotBuilt(); }
HRESULT CPalHx850::GetLogLength(LONG*) { return NotBuilt(); }
HRESULT CPalHx850::StimulateNoise(IProgrammer2*, EarConstants, int, int, int) { return NotBuilt(); }
HRESULT CPalHx850::StimulateNoiseMultiple(IProgrammer2*, EarConstants, LONG, const int*, const int*, int) {
  return NotBuilt();
}
// The in arrays are not examined, so missing or mismatched arrays also get E_NOTIMPL instead of a
// bad argument error.
HRESULT CPalHx850::StimulateNoiseMultipleSafe(IProgrammer2*, EarConstants, SAFEARRAY**, SAFEARRAY**, int, LONG) {
  return NotBuilt();
}
// No string is allocated for the caller to free.
HRESULT CPalHx850::ReadFirmwareID(IProgrammer2*, EarConstants, BSTR*) { return NotBuilt(); }
HRESULT CPalHx850::ReadFBPath(IProgrammer2*, EarConstants, int, LONG, LONG*, LONG*) { return NotBuilt(); }
HRESULT CPalHx850::ReadFBPathSafe(IProgrammer2*, EarConstants, int, LONG, SAFEARRAY**) { return NotBuilt(); }
HRESULT CPalHx850::GetIndicator(IProgrammer2*, EarConstants, int, LONG, double*, LONG*, LONG*, LONG*, LONG*, LONG*,
                                VARIANT_BOOL*, int*) {
  return NotBuilt();
}
HRESULT CPalHx850::GetIndicatorSafe(IProgrammer2*, EarConstants, int, LONG, SAFEARRAY**, SAFEARRAY**, SAFEARRAY**,
                                    SAFEARRAY**, SAFEARRAY**, VARIANT_BOOL*, int*) {
  return NotBuilt();
}
HRESULT CPalHx850::SetIndicator(IProgrammer2*, EarConstants, int, LONG, const double*, const int*, const int*,
                                const int*, const int*, VARIANT_BOOL, int) {
  return NotBuilt();
}
// As with the plain form, the arguments are not checked and no request reaches the programmer.
HRESULT CPalHx850::SetIndicatorSafe(IProgrammer2*, EarConstants, int, SAFEARRAY**, SAFEARRAY**, SAFEARRAY**,
                                    SAFEARRAY**, SAFEARRAY**, VARIANT_BOOL, int, LONG) {
  return NotBuilt();
}
HRESULT CPalHx850::PlayIndicator(IProgrammer2*, EarConstants, int) { return NotBuilt(); }
HRESULT CPalHx850::FadeOutAudio(IProgrammer2*, EarConstants, VARIANT_BOOL) { return NotBuilt(); }
HRESULT CPalHx850::ReadAlgVersion(IProgrammer2*, EarConstants, int*, int*) { return NotBuilt(); }
HRESULT CPalHx850::ReadMemNo(IProgrammer2*, EarConstants, int*) { return NotBuilt(); }
HRESULT CPalHx850::ReadPrivacyCode(IProgrammer2*, EarConstants) { return NotBuilt(); }
HRESULT CPalHx850::BurnPrivacyCode(IProgrammer2*, EarConstants) { return NotBuilt(); }
// Returns before any transfer, so the call leaves the device's state as it is.
HRESULT CPalHx850::Mute(IProgrammer2*, EarConstants, VARIANT_BOOL) { return NotBuilt(); }

}  // namespace hx850

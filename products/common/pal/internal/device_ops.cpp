// Device requests: identity and versions, program words, the live value,
// parameter spaces, reset and the directional-microphone freeze.
// Still to be built: each answers E_NOTIMPL.
#include "pal_object.h"

namespace pal {

HRESULT CPal::ReadDeviceValue(IProgrammer2* programmer, EarConstants ear, double* value) { return E_NOTIMPL; }
HRESULT CPal::WriteDeviceValue(IProgrammer2* programmer, EarConstants ear, double value) { return E_NOTIMPL; }
HRESULT CPal::ReadChipVersion(IProgrammer2* programmer, EarConstants ear, char* name, int length, int* major,
                              int* minor, int* revision) {
  return E_NOTIMPL;
}
HRESULT CPal::ReadFirmwareID(IProgrammer2* programmer, EarConstants ear, BSTR* id) { return E_NOTIMPL; }
HRESULT CPal::ReadSWIntVersion(IProgrammer2* programmer, EarConstants ear, int* version) { return E_NOTIMPL; }
HRESULT CPal::ResetDevice(IProgrammer2* programmer, EarConstants ear) { return E_NOTIMPL; }
HRESULT CPal::ReadAlgVersion(IProgrammer2* programmer, EarConstants ear, int* major, int* minor) { return E_NOTIMPL; }
HRESULT CPal::ReadMemNo(IProgrammer2* programmer, EarConstants ear, int* memory) { return E_NOTIMPL; }
HRESULT CPal::ReadPrivacyCode(IProgrammer2* programmer, EarConstants ear) { return E_NOTIMPL; }
HRESULT CPal::BurnPrivacyCode(IProgrammer2* programmer, EarConstants ear) { return E_NOTIMPL; }
HRESULT CPal::EnableADMFreeze(IProgrammer2* programmer, EarConstants ear, int enable) { return E_NOTIMPL; }
HRESULT CPal::MoveParameterSpace(IProgrammer2* programmer, EarConstants ear, SHORT space) { return E_NOTIMPL; }
HRESULT CPal::GetParameterSpaceStatus(IProgrammer2* programmer, EarConstants ear, SHORT* spaces, SHORT* current,
                                      SHORT* changesRemaining) {
  return E_NOTIMPL;
}
HRESULT CPal::ReadSpaceByte(IProgrammer2* programmer, EarConstants ear, int* value) { return E_NOTIMPL; }

}  // namespace pal

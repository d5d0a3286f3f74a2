// Device requests: identity and versions, program words, the live value,
// parameter spaces, reset and the directional-microphone freeze. The work is
// done by the device operations of pal_device.h; the layer adds its own
// initialised flag and device kind.
#include "pal_device.h"
#include "pal_object.h"

namespace pal {

HRESULT CPal::WriteProgramWords(IProgrammer2* programmer, EarConstants ear, SHORT header, LONG start, const LONG* words,
                                LONG count) {
  return pal::WriteProgramWords(initialised_, programmer, ear, header, start, words, count);
}

HRESULT CPal::ReadDeviceValue(IProgrammer2* programmer, EarConstants ear, double* value) {
  return ReadLiveValue(programmer, ear, value);
}
HRESULT CPal::WriteDeviceValue(IProgrammer2* programmer, EarConstants ear, double value) {
  return WriteLiveValue(programmer, ear, value);
}
HRESULT CPal::ReadChipVersion(IProgrammer2* programmer, EarConstants ear, char* name, int length, int* major,
                              int* minor, int* revision) {
  return ReadChipIdentity(programmer, ear, name, length, major, minor, revision);
}
HRESULT CPal::ReadFirmwareID(IProgrammer2* programmer, EarConstants ear, BSTR* id) {
  return pal::ReadFirmwareID(programmer, ear, id);
}
HRESULT CPal::ReadSWIntVersion(IProgrammer2* programmer, EarConstants ear, int* version) {
  return pal::ReadSWIntVersion(programmer, ear, version);
}
HRESULT CPal::ResetDevice(IProgrammer2* programmer, EarConstants ear) { return pal::ResetDevice(programmer, ear); }
HRESULT CPal::ReadMemNo(IProgrammer2* programmer, EarConstants ear, int* memory) {
  return pal::ReadMemNo(programmer, ear, memory);
}
HRESULT CPal::EnableADMFreeze(IProgrammer2* programmer, EarConstants ear, int enable) {
  return pal::EnableADMFreeze(kind_, programmer, ear, SHORT(enable != 0 ? -1 : 0));
}
HRESULT CPal::MoveParameterSpace(IProgrammer2* programmer, EarConstants ear, SHORT space) {
  return pal::MoveParameterSpace(programmer, ear, space);
}
HRESULT CPal::GetParameterSpaceStatus(IProgrammer2* programmer, EarConstants ear, SHORT* spaces, SHORT* current,
                                      SHORT* changesRemaining) {
  return pal::GetParameterSpaceStatus(kind_, programmer, ear, spaces, current, changesRemaining);
}
HRESULT CPal::ReadSpaceByte(IProgrammer2* programmer, EarConstants ear, int* value) {
  return pal::ReadSpaceByte(kind_, programmer, ear, value);
}

// Answered without the device: this chip keeps no algorithm version or privacy code.
HRESULT CPal::ReadAlgVersion(IProgrammer2*, EarConstants, int*, int*) { return S_OK; }
HRESULT CPal::ReadPrivacyCode(IProgrammer2*, EarConstants) { return S_OK; }
HRESULT CPal::BurnPrivacyCode(IProgrammer2*, EarConstants) { return S_OK; }

}  // namespace pal

// Trimmer configuration on the device, switches, the digital volume-control level and
// the one-time-programmable writes (the trimmer levels are in trimmer_levels.cpp).
// Still to be built: each answers E_NOTIMPL.
#include "pal_object.h"

namespace pal {

HRESULT CPal::ProgramTrimmerAssignments(IProgrammer2* programmer, EarConstants ear, int verify, LONG count,
                                        const TrimmerRecord* records) {
  return E_NOTIMPL;
}
HRESULT CPal::VerifyTrimmerAssignments(IProgrammer2* programmer, EarConstants ear, LONG count,
                                       const TrimmerRecord* records) {
  return E_NOTIMPL;
}
HRESULT CPal::IsConfigured(IProgrammer2* programmer, EarConstants ear, VARIANT_BOOL* configured) { return E_NOTIMPL; }
HRESULT CPal::ReadTrimmerAssignments(IProgrammer2* programmer, EarConstants ear, int readValues, LONG count,
                                     TrimmerAssignmentRecord* records) {
  return E_NOTIMPL;
}
HRESULT CPal::CalculateTableUpdates(IProgrammer2* programmer, EarConstants ear) { return E_NOTIMPL; }
HRESULT CPal::ClearTrimmerAssignments(IProgrammer2* programmer, EarConstants ear) { return E_NOTIMPL; }
HRESULT CPal::IsParameterSpaceBlank(IProgrammer2* programmer, EarConstants ear, VARIANT_BOOL* blank) {
  return E_NOTIMPL;
}
HRESULT CPal::EnableMMI(IProgrammer2* programmer, EarConstants ear, int enable, int second) { return E_NOTIMPL; }
HRESULT CPal::ReadDVCLevel(IProgrammer2* programmer, EarConstants ear, LONG* value) { return E_NOTIMPL; }
HRESULT CPal::WriteDVCLevel(IProgrammer2* programmer, EarConstants ear, const LONG* value) { return E_NOTIMPL; }
HRESULT CPal::EnableOTPWrites(IProgrammer2* programmer, EarConstants ear) { return E_NOTIMPL; }

}  // namespace pal

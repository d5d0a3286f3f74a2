// The privacy code that pairs a transmitter with a hearing instrument: read
// from the transmitter, kept in the layer, burnt into the instrument.
#include "../pal_object_hx850.h"
#include "com/bstr.h"
#include "device_frame_hx850.h"
#include "pal_messages.h"
#include "paramaccess/paramaccess.h"

namespace hx850 {

using internal::DeviceFrameHx850;

namespace {

constexpr int kNotThisDeviceMessage = 54;
constexpr int kNoCodeMessage = 55;
constexpr DWORD kSettle = 192;
constexpr int kMovedCode = 31906;  // kept in the next 16 bits of the page
constexpr LONG kReceiverPage = 360;

// The part behind the controller must be a KC155; its "HybridID" says what it is.
HRESULT CheckDevice(IProgrammer2* programmer, EarConstants ear, LONG* hybridId) {
  if (!programmer) return E_POINTER;
  const com::BStr none(u"");
  com::ComPtr<IControllerInfo> info;
  HRESULT hr = programmer->WhichChip(ear, none.Get(), info.Out());
  if (FAILED(hr)) return hr;
  com::BStr name;
  if (!info || FAILED(info->get_Name(name.Out())) || !name.Get() || std::u16string_view(name.Get()) != u"KC155")
    return pal::PalRaiseMessage(kNotThisDeviceMessage, pal::kPalDeviceError);
  com::ComPtr<IMemory> control;
  LONG timing = 0;
  if (FAILED(hr = programmer->Init(ear, control.Out(), &timing))) return hr;
  com::ComPtr<IParameters> parameters;
  if (!control || FAILED(hr = control->get_Parameters(parameters.Out())) || !parameters)
    return FAILED(hr) ? hr : E_POINTER;
  *hybridId = qel::GetParamValue(parameters.Get(), u"HybridID");
  return S_OK;
}

}  // namespace

HRESULT CPalHx850::ReadPrivacyCode(IProgrammer2* programmer, EarConstants ear) {
  LONG hybridId = 0;
  HRESULT hr = CheckDevice(programmer, ear, &hybridId);
  if (FAILED(hr)) return hr;
  if (hybridId != 11 && hybridId != 17) return pal::PalRaiseMessage(kNotThisDeviceMessage, pal::kPalDeviceError);
  DeviceFrameHx850 frame;
  if (FAILED(hr = frame.Open(programmer, ear)) || FAILED(hr = frame.AddRead(CommandWord{228, 16})) ||
      FAILED(hr = frame.ReadEx(kCommandMemoryNumber)))
    return hr;
  Pause(kSettle);
  pal::BitImage answer;
  if (FAILED(hr = frame.CommandAnswer(1, &answer))) return hr;
  privacyCode_ = answer.Range(4, 19).Get();
  return S_OK;
}

HRESULT CPalHx850::BurnPrivacyCode(IProgrammer2* programmer, EarConstants ear) {
  if (privacyCode_ == 0) return pal::PalRaiseMessage(kNoCodeMessage, pal::kPalDeviceError);
  LONG hybridId = 0;
  HRESULT hr = CheckDevice(programmer, ear, &hybridId);
  if (FAILED(hr)) return hr;
  if (hybridId != 12 && hybridId != 18) return pal::PalRaiseMessage(kNotThisDeviceMessage, pal::kPalDeviceError);
  DeviceFrameHx850 frame;
  if (FAILED(hr = frame.Open(programmer, ear)) || FAILED(hr = frame.AddAddressed(38, kReceiverPage)) ||
      FAILED(hr = frame.ReadEx(kRegisterMemoryNumber)))
    return hr;
  Pause(kSettle);
  pal::BitImage page;
  if (FAILED(hr = frame.AddressedAnswer(0, &page))) return hr;
  if (privacyCode_ == kMovedCode)
    page.Range(18, 33).Set(privacyCode_);
  else
    page.Range(2, 17).Set(privacyCode_);
  if (FAILED(hr = frame.Clear()) || FAILED(hr = frame.AddAddressed(6, kReceiverPage, internal::ToBlock(page))))
    return hr;
  // Burnt and read back: a code that did not take must not pass as paired.
  return frame.Burn(kRegisterMemoryNumber, true);
}

}  // namespace hx850

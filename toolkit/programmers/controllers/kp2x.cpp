// The programmable-resistor controllers KP23, KP22 and KR02.
// Not built yet: the factories report that the controller is not supported.
#include "controller_factories.h"

namespace kwo {

HRESULT CreateKP23Controller(LONG ear, ModelHost& host, std::unique_ptr<CControllerModel>* out) {
  out->reset();
  return host.ReportText(kModelNotSupportedText, E_NOTIMPL);
}

HRESULT CreateKP22Controller(LONG ear, ModelHost& host, std::unique_ptr<CControllerModel>* out) {
  out->reset();
  return host.ReportText(kModelNotSupportedText, E_NOTIMPL);
}

HRESULT CreateKR02Controller(LONG ear, ModelHost& host, std::unique_ptr<CControllerModel>* out) {
  out->reset();
  return host.ReportText(kModelNotSupportedText, E_NOTIMPL);
}

}  // namespace kwo

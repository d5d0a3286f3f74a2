// The KRP1 controller model and the KC150 (the same operations under its own name).
// Not built yet: the factories report that the controller is not supported.
#include "controller_factories.h"

namespace kwo {

HRESULT CreateKRP1Controller(LONG ear, ModelHost& host, std::unique_ptr<CControllerModel>* out) {
  out->reset();
  return host.ReportText(kModelNotSupportedText, E_NOTIMPL);
}

HRESULT CreateKC150Controller(LONG ear, ModelHost& host, std::unique_ptr<CControllerModel>* out) {
  out->reset();
  return host.ReportText(kModelNotSupportedText, E_NOTIMPL);
}

HRESULT KC150PartIsKRP1(LONG ear, ModelHost& host, bool* isKRP1) {
  *isKRP1 = false;
  return S_OK;
}

}  // namespace kwo

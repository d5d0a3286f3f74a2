// The KC155 controller model.
// Not built yet: the factories report that the controller is not supported.
#include "controller_factories.h"

namespace kwo {

HRESULT CreateKC155Controller(LONG ear, ModelHost& host, std::unique_ptr<CControllerModel>* out) {
  out->reset();
  return host.ReportText(kModelNotSupportedText, E_NOTIMPL);
}

}  // namespace kwo

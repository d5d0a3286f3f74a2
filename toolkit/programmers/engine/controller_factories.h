// The factory of every controller model the engine creates in WhichChip. The
// KC101 model lives in the engine; the others in toolkit/programmers/controllers
// (static library kwo_controllers), one source per model group.
//
// A factory makes the model for `ear`, bound to the engine through `host`,
// and stores it in *out. A model that cannot be made reports its failure
// through host.ReportText / ReportMessage and returns the HRESULT; *out stays
// empty.
#pragma once

#include <memory>

#include "controller_model.h"

namespace kwo {

using ControllerFactory = HRESULT (*)(LONG ear, ModelHost& host, std::unique_ptr<CControllerModel>* out);

// The engine's own model; `usesI2C` tells whether the ear speaks I2C.
HRESULT CreateKC101Controller(LONG ear, ModelHost& host, bool usesI2C, std::unique_ptr<CControllerModel>* out);

HRESULT CreateKC155Controller(LONG ear, ModelHost& host, std::unique_ptr<CControllerModel>* out);    // kc155.cpp
HRESULT CreateKC120Controller(LONG ear, ModelHost& host, std::unique_ptr<CControllerModel>* out);    // kc120.cpp
HRESULT CreateKC152Controller(LONG ear, ModelHost& host, std::unique_ptr<CControllerModel>* out);    // kc152.cpp
HRESULT CreateKRP1Controller(LONG ear, ModelHost& host, std::unique_ptr<CControllerModel>* out);     // krp1.cpp
HRESULT CreateKC150Controller(LONG ear, ModelHost& host, std::unique_ptr<CControllerModel>* out);    // krp1.cpp
HRESULT CreateKP23Controller(LONG ear, ModelHost& host, std::unique_ptr<CControllerModel>* out);     // kp2x.cpp
HRESULT CreateKP22Controller(LONG ear, ModelHost& host, std::unique_ptr<CControllerModel>* out);     // kp2x.cpp
HRESULT CreateKR02Controller(LONG ear, ModelHost& host, std::unique_ptr<CControllerModel>* out);     // kp2x.cpp
HRESULT CreateKRPFPGAController(LONG ear, ModelHost& host, std::unique_ptr<CControllerModel>* out);  // krpfpga.cpp

// WhichChip's question for a part detected as KC150: is it a KRP1? Runs on the
// ear already prepared by the engine (krp1.cpp).
HRESULT KC150PartIsKRP1(LONG ear, ModelHost& host, bool* isKRP1);

// The text a factory of a model not built yet reports (with E_NOTIMPL).
inline constexpr const char16_t* kModelNotSupportedText = u"This controller is not supported yet.";

}  // namespace kwo

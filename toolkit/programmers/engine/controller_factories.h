// The factory of every controller model the engine creates in WhichChip. The
// KC101 model lives in the engine; the others in toolkit/programmers/controllers
// (static library kwo_controllers), one source per model group.
//
// A factory makes the model for `ear`, bound to the engine through `host`,
// and stores it in *out. A model that cannot be made reports its failure
// through host.ReportText / ReportMessage and returns the HRESULT; *out stays
// empty.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "controller_model.h"

namespace kwo {

using ControllerFactory = HRESULT (*)(LONG ear, ModelHost& host, std::unique_ptr<CControllerModel>* out);

// How WhichChip knows the part on the single wire: (first byte & mask) ==
// first, and, when `second` is not -1, the second byte of a 24-bit read.
// A mask of 0: the part is never named by its identity bytes.
struct SdaIdentity {
  std::uint8_t first = 0;
  std::uint8_t mask = 0;
  std::int16_t second = -1;
};

// One controller model, all the engine knows of it: its constants and
// memory layouts, how to make it, how WhichChip recognises it, and, for a part
// the wire names with this row's name, how to tell it from a look-alike (a
// KC150 row may answer "KRP1"). The rows come in through EngineSetup, in the
// order of the programmer's controller collection, so the engine links no model.
struct ControllerModelRow {
  const ControllerClass* cls;
  HRESULT (*create)
  (const ControllerClass& cls, LONG ear, ModelHost& host, bool usesI2C, std::unique_ptr<CControllerModel>* out);
  SdaIdentity identity = {};
  HRESULT (*refine)(LONG ear, ModelHost& host, std::u16string* name) = nullptr;
};

// A factory that finds its class itself, as a row's `create`.
template <ControllerFactory Make>
HRESULT RowFactory(const ControllerClass&, LONG ear, ModelHost& host, bool, std::unique_ptr<CControllerModel>* out) {
  return Make(ear, host, out);
}

// The engine's own model; `usesI2C` tells whether the ear speaks I2C.
HRESULT CreateKC101Controller(const ControllerClass& cls, LONG ear, ModelHost& host, bool usesI2C,
                              std::unique_ptr<CControllerModel>* out);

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

}  // namespace kwo

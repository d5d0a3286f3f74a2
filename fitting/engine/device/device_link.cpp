/*
 * Keeps one programmer object in the shared fitting state and makes a side usable before a device
 * operation. Opening runs from the core's catalog through an entry to the programmer and on to the
 * protocol of both sides. Preparing a side identifies and initialises its chip, then compares the
 * serial with the one recorded by the read. SideState 2 admits a side to this work, and 0 takes it
 * offline after a Cancel or a foreign processor. Toolkit failures travel as ToolkitError, which
 * opening turns into a cleared flag and side preparation into a retry dialog or a silent reopen.
 */
#include "device_link.h"
#include "internal/toolkit_helpers.h"

#include "com/activation.h"
#include "qel/qel.h"
#include "toolkit_call.h"

namespace fitting::device {

// Kind 1 has no case of its own and gets its name from the default, which the search in
// ConnectProgrammer relies on.
const char16_t* ProgrammerCatalogName(int kind) {
  switch (kind) {
    case 2: return u"KwoVennicard";
    case 3: return u"KwoNOAHlink";
    case 5: return u"KwoUSB";
    default: return u"KwoHiPro";
  }
}

com::ComPtr<IProgrammer2> DeviceLink::Programmer2() const { return s_.ActiveProgrammer.As<IProgrammer2>(); }

// The state owns the core, so the returned pointer is borrowed and must not be released by the
// caller.
ICore2* DeviceLink::Core() {
  if (!s_.CoreObject)
    Check(CoCreateInstance(CLSID_Core2, nullptr, CLSCTX_INPROC_SERVER, IID_ICore2, s_.CoreObject.OutVoid()));
  return s_.CoreObject.Get();
}

// Hold state 2, set by OpenProgrammer, keeps the object through a plain close; resetSides releases
// it regardless. The open flag drops in both cases, so a held programmer can exist while
// ProgrammerOpen is false.
void DeviceLink::CloseProgrammer(bool resetSides) {
  if (s_.ActiveProgrammer && (s_.ProgrammerHoldState != 2 || resetSides)) {
    s_.ActiveProgrammer->Close();  // a box that will not close is released all the same
    s_.ActiveProgrammer.Reset();
  }
  s_.ProgrammerOpen = false;
  if (resetSides) s_.SideState = {0, 0};
}

// Toolkit errors do not leave this method: callers must look at ProgrammerOpen afterwards. An
// object without IProgrammer returns early with the flag still false from the close above.
void DeviceLink::OpenProgrammer() {
  CloseProgrammer(false);
  try {
    const char16_t* name = ProgrammerCatalogName(s_.ProgrammerKind);
    com::ComPtr<ICatalog> catalog;
    Check(Core()->get_Programmers(catalog.Out()));
    com::Variant key = com::Variant::Str(name);
    com::ComPtr<ICatalogEntry> entry;
    Check(catalog->get_Item(&key, entry.Out()));
    com::ComPtr<IDispatch> object;
    Check(entry->CreateObject(object.Out()));
    auto programmer = object.As<IProgrammer>();
    if (!programmer) return;
    s_.ActiveProgrammer = programmer;
    // A box that fails to open twice still counts as open: the first side
    // operation reports it and offers a retry.
    if (FAILED(s_.ActiveProgrammer->Open(host_.windowHandle))) s_.ActiveProgrammer->Open(host_.windowHandle);
    com::TakeErrorDescription();
    s_.ProgrammerHoldState = 2;
    SetCommProtocol();
    s_.ProgrammerOpen = true;
  } catch (const ToolkitError&) {
    s_.ProgrammerOpen = false;
  }
}

// Kind 6 asks for a search. The loop stops at the first kind that sets the open flag and leaves
// ProgrammerKind on it, or on 5 when none does.
void DeviceLink::ConnectProgrammer() {
  s_.ProgrammerOpen = false;
  CloseProgrammer(false);
  if (s_.ProgrammerKind != 6) {
    OpenProgrammer();
    return;
  }
  s_.ProgrammerKind = 5;
  OpenProgrammer();
  for (int kind : {1, 2, 3, 5}) {
    s_.ProgrammerKind = kind;
    OpenProgrammer();
    if (s_.ProgrammerOpen) break;
  }
}

void DeviceLink::SetCommProtocol() {
  if (!s_.FeatureSwitch(74)) return;
  std::error_code ec;
  if (std::filesystem::exists(host_.programFolder / "skip.i2c", ec)) return;
  auto i2c = s_.ActiveProgrammer.As<II2CProgrammer>();
  if (!i2c) return;
  for (int side = 0; side < 2; ++side) {
    VARIANT_BOOL supported = VARIANT_FALSE;
    if (FAILED(i2c->get_IsI2CSupported(&supported))) return;
    const bool useI2C = supported != VARIANT_FALSE;
    if (FAILED(i2c->SetProtocol(static_cast<EarConstants>(side), useI2C ? fI2C : fSDA))) return;
    // Recorded after SetProtocol succeeded, so a failure leaves the previous value for this side
    // and any later one.
    s_.SideUsesI2C[side] = useI2C;
  }
}

com::ComPtr<IMemory> DeviceLink::IdentifyAndInit(int side) {
  const auto ear = static_cast<EarConstants>(side);
  com::ComPtr<IControllerInfo> info;
  Check(s_.ActiveProgrammer->WhichChip(ear, nullptr, info.Out()));
  com::ComPtr<IMemory> control;
  LONG second = 0;
  Check(s_.ActiveProgrammer->Init(ear, control.Out(), &second));
  return control;
}

bool DeviceLink::IsReadProcessor(int side, IMemory* control) const {
  const int64_t read = s_.ReadSerialIds[side];
  // A negative value means no serial is on record, so any processor passes. With 4711 on record, a
  // control memory reporting 4712, or none at all, fails.
  if (read < 0) return true;
  try {
    return control && ValueOf(control, u"SerialID") == read;
  } catch (const ToolkitError&) {
    return false;  // a serial that cannot be told is not the one read
  }
}

// Returns nothing to its callers; they recognise the refusal by SideState 0.
void DeviceLink::RefuseOtherProcessor(int side) {
  HideWait();
  s_.SideState[side] = 0;
  if (host_.messages) host_.messages->Message(kOtherProcessorMessage, ui::DialogType::Warning, ui::mbOK);
  if (host_.panels) host_.panels->ShowSimulationLabel(side);
}

void DeviceLink::EnsureSideInitialised(int side) {
  // A loop, not a call back into itself: any number of Retry answers keeps the
  // stack flat.
  for (;;) {
    // A held programmer counts as prepared. Work happens here just for a state 2 side whose
    // programmer is gone.
    if (s_.SideState[side] != 2 || s_.ActiveProgrammer) return;
    try {
      OpenProgrammer();
      if (s_.ProgrammerOpen) {
        auto control = IdentifyAndInit(side);
        if (!IsReadProcessor(side, control.Get())) return RefuseOtherProcessor(side);
        s_.InitMemoryImage(side) = control.As<IMemory2>();
      }
      // Also reached when the open failed, with the side still in state 2 but no image stored, so
      // callers check ActiveProgrammer themselves.
      return;
    } catch (const ToolkitError&) {
      if (!AskRetry(side)) {
        s_.SideState[side] = 0;
        return;
      }
      // The retry starts from a fresh box, as the first attempt did.
      s_.ActiveProgrammer->Close();
      // Without this reset the check at the top of the loop would see a programmer and return
      // before retrying.
      s_.ActiveProgrammer.Reset();
      com::TakeErrorDescription();
    }
  }
}

// SideInitialised is 0 while a side still needs WhichChip and Init, and -1 once that is done.
void DeviceLink::ActivateSide(int side) {
  s_.SideSelection = {side == 0, side == 1};
  EnsureSideInitialised(side);
  if (s_.SideState[side] == 2 && s_.SideInitialised[side] == 0 && s_.ActiveProgrammer) {
    ShowWait();
    try {
      if (s_.SideInitialised[side] == 0) {
        if (auto control = IdentifyAndInit(side); !IsReadProcessor(side, control.Get())) {
          RefuseOtherProcessor(side);
        } else {
          s_.SideInitialised[side] = -1;
        }
      }
      LONG timing = 0;
      // The timing value is discarded; the call probes the connection, and its failure leads to
      // the reopen below. A side just refused has state 0 and is not probed.
      if (s_.SideState[side] == 2) Check(s_.ActiveProgrammer->Timing(static_cast<EarConstants>(side), &timing));
    } catch (const ToolkitError&) {
      // Reopen once on the main window, silently.
      s_.ActiveProgrammer->Open(host_.windowHandle);
      SetCommProtocol();
      if (s_.SideInitialised[side] == 0) {
        try {
          if (auto control = IdentifyAndInit(side); !IsReadProcessor(side, control.Get())) RefuseOtherProcessor(side);
        } catch (const ToolkitError&) {
        }
      }
      com::TakeErrorDescription();
      s_.SideInitialised[side] = -1;
    }
    HideWait();
  }
  // An unusable side clears the other side's mark, so that side is identified again at its next
  // activation.
  if (s_.SideState[side] != 2) s_.SideInitialised[FittingState::OtherSide[side]] = 0;
  HideWait();
}

bool DeviceLink::AskRetry(int side) {
  HideWait();
  // With no message sink the answer is Cancel, which ends the retry loop in EnsureSideInitialised.
  if (!host_.messages) return false;
  return host_.messages->Message(37 + side, ui::DialogType::Confirmation, ui::mbRetryCancel) == ui::mrRetry;
}

void DeviceLink::ShowWait() {
  if (host_.waiter) host_.waiter->ShowWaitIndicator();
}
void DeviceLink::HideWait() {
  if (host_.waiter) host_.waiter->HideWaitIndicator();
}
void DeviceLink::Busy(bool busy) {
  if (host_.waiter) host_.waiter->BusyCursor(busy);
}
void DeviceLink::Pause(int milliseconds) {
  if (host_.pauser) host_.pauser->Pause(milliseconds);
}
void DeviceLink::ProcessMessages() {
  if (host_.pauser) host_.pauser->ProcessMessages();
}
void DeviceLink::Plain(const std::string& text) {
  if (host_.messages) host_.messages->Plain(text);
}

std::string DeviceLink::LabelText(int id) { return host_.messages ? host_.messages->LabelText(id) : std::string(); }

}  // namespace fitting::device

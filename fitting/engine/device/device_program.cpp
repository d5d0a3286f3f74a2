// Writing to the device's RAM and burning its memories, with one automatic
// retry after a pause and a dialog that can reopen the whole interface.
#include "device_link.h"
#include "internal/toolkit_helpers.h"

namespace fitting::device {
namespace {

void SetValid(IMemory* image, bool valid) {
  com::ComPtr<IParameters> parameters;
  Check(image->get_Parameters(parameters.Out()));
  Check(Item(parameters.Get(), com::Variant::Str(u"Valid"))->put_Value(valid ? 1 : 0));
}

}  // namespace

DeviceLink::Reopen DeviceLink::ReportProgramError(int side, bool showWait) {
  HideWait();
  const int answer = host_.messages
                         ? host_.messages->Message(37 + side, ui::DialogType::Confirmation, ui::mbRetryCancel)
                         : ui::mrCancel;
  if (answer == ui::mrRetry) {
    if (showWait) ShowWait();
    try {
      CloseProgrammer(false);
      OpenProgrammer();
      if (!s_.ActiveProgrammer) throw ToolkitError(E_POINTER, "");
      DetectChip(side);
      com::ComPtr<IMemory> control;
      LONG second = 0;
      Check(s_.ActiveProgrammer->Init(static_cast<EarConstants>(side), control.Out(), &second));
      // A refused hybrid or another serial: the program is not this processor's.
      if (s_.SideState[side] != 2 || !IsReadProcessor(side, control.Get())) {
        RefuseOtherProcessor(side);
        return Reopen::kRefused;
      }
      s_.InitMemoryImage(side) = control.As<IMemory2>();
      return Reopen::kReopened;
    } catch (const ToolkitError&) {
      return Reopen::kFailed;
    }
  }
  s_.SideState[side] = 0;
  if (host_.panels) host_.panels->ShowSimulationLabel(side);
  HideWait();
  return Reopen::kCancelled;
}

bool DeviceLink::ProgramMemory(int mode, int side, int memory, bool showWait) {
  const auto ear = static_cast<EarConstants>(side);
  const auto memoryNo = static_cast<SHORT>(memory);
  bool reopenFailedAtTiming = false;
  // Each Retry of the error dialog programs again from the top, in this loop.
  for (;;) {
    if (s_.SideState[side] == 0 || !s_.AutoProgram) return true;
    EnsureSideInitialised(side);
    // Cancelled, or another processor found: nothing is programmed.
    if (s_.SideState[side] == 0) return false;
    if (s_.CompanyIdNo != 23) {
      if (showWait) ShowWait();
      try {
        if (!s_.ActiveProgrammer) throw ToolkitError(E_POINTER, "");
        LONG timing = 0;
        Check(s_.ActiveProgrammer->Timing(ear, &timing));
      } catch (const ToolkitError&) {
        const Reopen reopen = ReportProgramError(side, showWait);
        // Nothing was programmed: a Cancel is a failure.
        if (reopen == Reopen::kCancelled || reopen == Reopen::kRefused) return false;
        if (reopen == Reopen::kFailed) reopenFailedAtTiming = true;
        showWait = true;
        continue;
      }
    }
    try {
      if (memory < 0 || memory >= kImageMemories) throw std::out_of_range("memory");
      if (!s_.ActiveProgrammer) throw ToolkitError(E_POINTER, "");
      if (FAILED(s_.ActiveProgrammer->Open(host_.windowHandle))) Check(s_.ActiveProgrammer->Open(host_.windowHandle));
      SetCommProtocol();
      if (showWait) Busy(true);
      s_.SideSelection = {side == 0, side == 1};
      auto product = Product(side);
      if (!product) throw ToolkitError(E_POINTER, "");
      if (mode == 0) {
        s_.UnburnedChanges[side] = 1;
        auto since = CopyOf(s_.WrittenMemoryImage(side, memory).Get());
        auto image = ImageOf(product.Get(), fRegisters, 0, &since);
        if (FAILED(s_.ActiveProgrammer->Write(ear, memoryNo, image.Get()))) {
          com::TakeErrorDescription();
          ActivateSide(side);
          if (s_.SideState[side] == 0) throw ToolkitError(E_ABORT, "");
          Pause(2500);
          Check(s_.ActiveProgrammer->Write(ear, memoryNo, image.Get()));
        }
        s_.WrittenMemoryImage(side, memory) = ImageOf(product.Get(), fROM, 0).As<IMemory2>();
      } else if (mode == 1) {
        const auto& info = s_.SessionImage.SideDeviceInfo[side];
        const bool inUse = memory <= info[0] - 1 || (memory == 3 && info[1] + info[2] > 0);
        const LocationConstants location = inUse && memory == s_.CurrentMemory[side] ? fROMandRegisters : fROM;
        auto since = CopyOf(s_.BurnedMemoryImage(side, memory).Get());
        auto image = ImageOf(product.Get(), location, 0, &since);
        if (ControllerName(product.Get()) != "KC120") SetValid(image.Get(), inUse);
        // Memories burn without verify; the common settings with it.
        if (FAILED(s_.ActiveProgrammer->Burn(ear, memoryNo, image.Get(), VARIANT_FALSE))) {
          com::TakeErrorDescription();
          Pause(1000);
          Check(s_.ActiveProgrammer->Burn(ear, memoryNo, image.Get(), VARIANT_FALSE));
        }
        auto burned = ImageOf(product.Get(), fROM, 0).As<IMemory2>();
        s_.BurnedMemoryImage(side, memory) = burned;
        s_.WrittenMemoryImage(side, memory) = CopyOf(burned.Get()).As<IMemory2>();
        if (s_.CommonSettingsPending[side]) BurnCommonSettings(side);
      }
      if (showWait) {
        HideWait();
        Busy(false);
      }
      return true;
    } catch (const std::out_of_range&) {
      if (showWait) {
        HideWait();
        Busy(false);
      }
      Plain("Memory index out of range.");
      return false;
    } catch (const ToolkitError&) {
      if (s_.SideState[side] == 0) {
        // Another processor was found while the side was prepared again.
        if (showWait) Busy(false);
        return false;
      }
      const Reopen reopen = ReportProgramError(side, showWait);
      if (reopen == Reopen::kRefused) return false;
      if (reopen == Reopen::kCancelled) return reopenFailedAtTiming;
      showWait = true;
    }
  }
}

std::string DeviceLink::Refusal(int side) {
  auto product = Product(side);
  if (!product) return {};
  try {
    // Graph preparation runs the memory write's own checks, so the write's
    // lay-out need not be made twice to learn it would fail.
    Prepare(product.Get());
  } catch (const ToolkitError& e) {
    return ErrorText(e);
  }
  return {};
}

void DeviceLink::WriteSideToDevice(int side, bool readBack) {
  ProcessMessages();
  // A change the product refuses is not accepted: it reaches neither the
  // processor nor the working values, and the product takes those back.
  if (const std::string refusal = Refusal(side); !refusal.empty()) {
    TransferSessionParams(side, s_.CurrentMemory[side], true, false, false);
    Plain(refusal);
    return;
  }
  if (s_.SideState[side] > 0) {
    try {
      ProgramMemory(1, side, s_.CurrentMemory[side], readBack);
    } catch (const ToolkitError&) {
      // Shown by the error dialog already.
    }
  }
  if (readBack) TransferSessionParams(side, s_.CurrentMemory[side], false, true);
}

void DeviceLink::StoreCommonSettings(int side) {
  s_.UnburnedChanges[side] = 1;
  TransferSessionParams(side, s_.CurrentMemory[side], false, true);
  if (s_.SideState[side] == 0) return;
  s_.SideSelection = {side == 0, side == 1};
  ShowWait();
  BurnCommonSettings(side);
  HideWait();
}

void DeviceLink::BurnCommonSettings(int side) {
  if (s_.SideState[side] != 2) return;
  const auto ear = static_cast<EarConstants>(side);
  auto product = Product(side);
  if (!product || !s_.ActiveProgrammer) throw ToolkitError(E_POINTER, "");
  auto since = CopyOf(s_.InitMemoryImage(side).Get());
  auto image = ImageOf(product.Get(), fROMandRegisters, 1, &since);
  if (FAILED(s_.ActiveProgrammer->Burn(ear, 4, image.Get(), VARIANT_TRUE)))
    Check(s_.ActiveProgrammer->Burn(ear, 4, image.Get(), VARIANT_TRUE));
  // Only a burn that succeeded clears the mark, so a failed one is tried again.
  s_.CommonSettingsPending[side] = false;
  s_.InitMemoryImage(side) = since.As<IMemory2>();
  com::ComPtr<IMemory> control;
  LONG second = 0;
  Check(s_.ActiveProgrammer->Init(ear, control.Out(), &second));
}

void DeviceLink::ProgramOneMemory(int side, int memory) {
  Busy(true);
  auto product = Product(side);
  if (product && ControllerName(product.Get()) == "KC120" && memory < kImageMemories)
    Check(product->SetControllerMemoryEx(s_.ReadMemoryImage(side, memory).Get()));
  TransferSessionParams(side, memory, true, true);
  ProcessMessages();
  if (s_.BurnFlag)
    ProgramMemory(1, side, memory, true);
  else if (memory == s_.CurrentMemory[side])
    ProgramMemory(0, side, memory, true);
}

void DeviceLink::ProgramSide(int side) {
  // A wizard entry repeated for the linked side programs once it is done.
  if (s_.DeviceCommandBusy || s_.LinkedApplyInProgress) return;
  s_.UpdatingControls = true;
  Busy(true);
  try {
    if (s_.SideState[side] > 0) {
      EnsureSideInitialised(side);
      const int form = s_.ProductFormCode[side];
      if (form >= 1 && form <= 59) {
        const int current = s_.CurrentMemory[side];
        if (s_.ProgramAllMemories && s_.BurnFlag) {
          // The current memory is burned last, so the device ends on it.
          for (int m = current + 1; m <= s_.SessionImage.SideDeviceInfo[side][0] - 1; ++m) ProgramOneMemory(side, m);
          ProcessMessages();
          for (int m = 0; m <= current; ++m) ProgramOneMemory(side, m);
        } else if (s_.ProgramAllMemories) {
          ProgramOneMemory(side, current);
        } else {
          ProgramMemory(s_.BurnFlag ? 1 : 0, side, current, true);
        }
      }
    }
  } catch (...) {
    Busy(false);
    s_.UpdatingControls = false;
    throw;
  }
  Busy(false);
  s_.UpdatingControls = false;
  if (host_.panels) host_.panels->ShowBurnIndicator(side, s_.UnburnedChanges[side]);
}

}  // namespace fitting::device

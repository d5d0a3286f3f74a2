// CKwoUSBProgrammer: the class behind KwoUSB.Programmer, the shared
// programmer object bound to the USB box.
//
// Which bus it drives: the one QEL_USB_TRANSPORT selects (libusb, or
// "simulated" for the simulated bus). On the simulated bus time is simulated
// too: the settling pauses advance a clock instead of waiting.
#pragma once

#include "kwousb.h"
#include "programmer_object.h"
#include "usb_box.h"

namespace kwo {

// The clock of a programmer made by the class factory: simulated time on the
// simulated bus, else null (the system clock).
DeviceClock* DefaultUsbClock();

class CKwoUSBProgrammer final : public ProgrammerObject<CKwoUSBProgrammer, CUsbBox, IKwoUSB> {
 public:
  static constexpr ProgrammerIdentity kIdentity = {u"KwoUSB", u"6.0.10 [08/22/2011]", u"Standard USB Component",
                                                   u"KwoUSB.Programmer", u"KWOUSB.DLL"};
  static constexpr GUID kErrorInfoInterfaces[] = {IProgrammer::kIID,        IProgrammer2::kIID, II2CProgrammer::kIID,
                                                  IProgrammerOptions::kIID, IKwoUSB::kIID,      ISupportsCatalog::kIID};

  CKwoUSBProgrammer() : CKwoUSBProgrammer(usb::SelectedTransport(), DefaultUsbClock()) {}
  CKwoUSBProgrammer(usb::Transport& transport, DeviceClock* clock)
      : ProgrammerObject(kIdentity, clock, transport, clock, kIdentity.progId) {}

  // IKwoUSB: the box's list and selection, without the object lock.
  HRESULT get_ConnectedProgrammers(IValueList** rval) override {
    return Own([&] { return box_.get_ConnectedProgrammers(rval); });
  }
  HRESULT get_SelectedProgrammer(INT* rval) override {
    return Own([&] { return box_.get_SelectedProgrammer(rval); });
  }
  HRESULT put_SelectedProgrammer(INT value) override {
    return Own([&] { return box_.put_SelectedProgrammer(value); });
  }
};

}  // namespace kwo

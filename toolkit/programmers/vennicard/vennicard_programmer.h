// CKwoVennicardProgrammer: the Programmer class of KwoVennicard, the shared
// programmer object on a CVennicardBox.
#pragma once

#include "drivers/driver_clock.h"
#include "kwovennicard.h"
#include "programmer_object.h"
#include "vennicard_box.h"

namespace kwo {

class CKwoVennicardProgrammer final : public ProgrammerObject<CKwoVennicardProgrammer, CVennicardBox, IKwoVennicard> {
 public:
  static constexpr ProgrammerIdentity kIdentity = {u"KwoVennicard", u"4.0.4 [08/22/2011]",
                                                   u"Standard Vennicard Component", u"KwoVennicard.Programmer",
                                                   u"KWOVENNICARD.DLL"};
  static constexpr GUID kErrorInfoInterfaces[] = {IProgrammer::kIID, IProgrammer2::kIID, IKwoVennicard::kIID,
                                                  ISupportsCatalog::kIID};

  // Made by the class factory: on the drivers' clock (drivers/driver_clock.h).
  CKwoVennicardProgrammer() : CKwoVennicardProgrammer(drivers::DriverClock()) {}
  // `clock` null: the system clock.
  explicit CKwoVennicardProgrammer(DeviceClock* clock)
      : ProgrammerObject(kIdentity, clock, clock ? *clock : SystemDeviceClock(), kIdentity.progId) {}

  HRESULT get_UseExistingVncard32(VARIANT_BOOL* value) override {
    return Own([&] { return box_.get_UseExistingVncard32(value); });
  }
  HRESULT put_UseExistingVncard32(VARIANT_BOOL value) override {
    return Own([&] { return box_.put_UseExistingVncard32(value); });
  }
};

}  // namespace kwo

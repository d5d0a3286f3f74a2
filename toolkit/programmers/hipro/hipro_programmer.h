// CKwoHiProProgrammer: the Programmer class of KwoHiPro, the shared programmer
// object on a CHiProBox.
#pragma once

#include "hipro_box.h"
#include "kwohipro.h"
#include "programmer_object.h"

namespace kwo {

class CKwoHiProProgrammer final : public ProgrammerObject<CKwoHiProProgrammer, CHiProBox, IKwoHiPro3> {
 public:
  static constexpr ProgrammerIdentity kIdentity = {u"KwoHiPro", u"6.3.0 [08/28/2012]", u"Standard HiPro Component",
                                                   u"KwoHiPro.Programmer", u"KWOHIPRO.DLL"};
  static constexpr GUID kErrorInfoInterfaces[] = {IProgrammer::kIID,    IProgrammer2::kIID,    IKwoHiPro::kIID,
                                                  IKwoHiPro2::kIID,     IKwoHiPro3::kIID,      IProgrammerOptions::kIID,
                                                  II2CProgrammer::kIID, ISupportsCatalog::kIID};

  // Made by the class factory: on the drivers' clock (drivers/driver_clock.h).
  CKwoHiProProgrammer();
  // `clock` null: the system clock.
  explicit CKwoHiProProgrammer(DeviceClock* clock);

  HRESULT SetPin5Voltage(SHORT voltage) override;
  HRESULT SetKR02ProgrammingVoltage(BYTE value) override {
    return Own([&] { return box_.SetKR02ProgrammingVoltage(value); });
  }
  HRESULT SetKP22ProgrammingVoltage(BYTE value) override {
    return Own([&] { return box_.SetKP22ProgrammingVoltage(value); });
  }
  HRESULT SetKP23ProgrammingVoltage(BYTE value) override {
    return Own([&] { return box_.SetKP23ProgrammingVoltage(value); });
  }
  HRESULT put_HiProDllName(BSTR name) override;
  HRESULT get_HiProDllName(BSTR* name) override;
};

}  // namespace kwo

// KwoHiPro's class and its own interfaces: the HI-PRO members after
// IProgrammer2 (pin 5 voltage, the programming voltages of the burn pulses and
// the driver file).
#pragma once

#include "com/com.h"
#include "qel/programmers.h"

inline constexpr GUID CLSID_KwoHiProProgrammer = com::Guid("{D6C95BB1-C38B-11D3-B7A1-00104B6EFA25}");
inline constexpr GUID LIBID_KwoHiPro = com::Guid("{7B0016C0-A347-11D3-B796-00104B6EFA25}");

struct IKwoHiPro : IProgrammer2 {
  static constexpr GUID kIID = com::Guid("{393D4B2C-6625-43AC-899C-6E831F3641C3}");
  using Base = IProgrammer2;
  // Only while the box is open.
  virtual HRESULT SetPin5Voltage(SHORT voltage) = 0;
};

struct IKwoHiPro2 : IKwoHiPro {
  static constexpr GUID kIID = com::Guid("{EB00C812-D5AF-43F2-89D7-3B5AA4025F51}");
  using Base = IKwoHiPro;
  // Voltages of the burn pulses, taught at the next Open.
  virtual HRESULT SetKR02ProgrammingVoltage(BYTE value) = 0;
  virtual HRESULT SetKP22ProgrammingVoltage(BYTE value) = 0;
  virtual HRESULT SetKP23ProgrammingVoltage(BYTE value) = 0;
};

struct IKwoHiPro3 : IKwoHiPro2 {
  static constexpr GUID kIID = com::Guid("{AB1610FF-7F4A-4F5C-8C45-F84B38E0E16F}");
  using Base = IKwoHiPro2;
  // The driver library loaded at the next Open: a bare file name is looked up
  // in the toolkit folder, an absolute path is taken as given.
  virtual HRESULT put_HiProDllName(BSTR name) = 0;
  virtual HRESULT get_HiProDllName(BSTR* name) = 0;
};

inline constexpr const GUID& IID_IKwoHiPro = IKwoHiPro::kIID;
inline constexpr const GUID& IID_IKwoHiPro2 = IKwoHiPro2::kIID;
inline constexpr const GUID& IID_IKwoHiPro3 = IKwoHiPro3::kIID;

COM_DISPATCH_TABLE(IKwoHiPro, com::DispMethod<&IKwoHiPro::SetPin5Voltage>(u"SetPin5Voltage", 0x60050000))
COM_DISPATCH_TABLE(IKwoHiPro2,
                   com::DispMethod<&IKwoHiPro2::SetKR02ProgrammingVoltage>(u"SetKR02ProgrammingVoltage", 0x60060000),
                   com::DispMethod<&IKwoHiPro2::SetKP22ProgrammingVoltage>(u"SetKP22ProgrammingVoltage", 0x60060001),
                   com::DispMethod<&IKwoHiPro2::SetKP23ProgrammingVoltage>(u"SetKP23ProgrammingVoltage", 0x60060002))
COM_DISPATCH_TABLE(IKwoHiPro3, com::DispPut<&IKwoHiPro3::put_HiProDllName>(u"HiProDllName", 0x60070000),
                   com::DispGet<&IKwoHiPro3::get_HiProDllName>(u"HiProDllName", 0x60070000))

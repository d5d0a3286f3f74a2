// KwoUSB: the programming-interface component for the USB programming box.
// Its class Programmer answers the toolkit's programmer interfaces and
// IKwoUSB, which adds the choice among several attached boxes.
#pragma once

#include "com/com.h"
#include "qel/lists.h"
#include "qel/programmers.h"

inline constexpr GUID LIBID_KwoUSB = com::Guid("{73A4DB1E-E1A9-41CE-9741-B4A7891C436E}");
inline constexpr GUID CLSID_KwoUSBProgrammer = com::Guid("{9761E90A-6898-4C64-BF0E-DF310F725500}");

struct IKwoUSB : IProgrammer2 {
  static constexpr GUID kIID = com::Guid("{3910B6C2-D366-49B0-8D49-A0E0B8C6310A}");
  using Base = IProgrammer2;
  // The serial numbers of the boxes found when the core was connected, in
  // discovery order; -1 for a box without one, or held by another process.
  virtual HRESULT get_ConnectedProgrammers(IValueList** rval) = 0;
  // The serial number of the box the next Open takes; -1 for the first box found.
  virtual HRESULT get_SelectedProgrammer(INT* rval) = 0;
  virtual HRESULT put_SelectedProgrammer(INT value) = 0;
};

inline constexpr const GUID& IID_IKwoUSB = IKwoUSB::kIID;

COM_DISPATCH_TABLE(IKwoUSB, com::DispGet<&IKwoUSB::get_ConnectedProgrammers>(u"ConnectedProgrammers", 0x60050000),
                   com::DispGet<&IKwoUSB::get_SelectedProgrammer>(u"SelectedProgrammer", 0x60050001),
                   com::DispPut<&IKwoUSB::put_SelectedProgrammer>(u"SelectedProgrammer", 0x60050001))

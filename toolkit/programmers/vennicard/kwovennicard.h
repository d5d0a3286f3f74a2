// KwoVennicard's class and its own interface: the choice of an already loaded
// card driver.
#pragma once

#include "com/com.h"
#include "qel/programmers.h"

inline constexpr GUID CLSID_KwoVennicardProgrammer = com::Guid("{0EE45325-670C-11D4-8AEA-0050DA1BE4C1}");
inline constexpr GUID LIBID_KwoVennicard = com::Guid("{0EE45326-670C-11D4-8AEA-0050DA1BE4C1}");

struct IKwoVennicard : IProgrammer2 {
  static constexpr GUID kIID = com::Guid("{CCD6D76C-9C39-4C89-A1F3-933F3861C1B5}");
  using Base = IProgrammer2;
  // -1 when a card driver the process has already loaded may be used (the
  // default); otherwise the toolkit folder's own driver is loaded.
  virtual HRESULT get_UseExistingVncard32(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_UseExistingVncard32(VARIANT_BOOL value) = 0;
};

inline constexpr const GUID& IID_IKwoVennicard = IKwoVennicard::kIID;

COM_DISPATCH_TABLE(IKwoVennicard,
                   com::DispGet<&IKwoVennicard::get_UseExistingVncard32>(u"UseExistingVncard32", 0x60050000),
                   com::DispPut<&IKwoVennicard::put_UseExistingVncard32>(u"UseExistingVncard32", 0x60050000))

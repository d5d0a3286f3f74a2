// VeltaroLibrary3's class and the one product interface of its own: the
// parameter-space byte after ITempraProduct3.
#pragma once

#include "com/com.h"
#include "qel/products.h"

inline constexpr GUID CLSID_VeltaroLibrary3 = com::Guid("{F9860F67-03A2-4A01-934E-A4E2E18AEBAE}");
inline constexpr GUID LIBID_VeltaroLibrary3 = com::Guid("{506F46DB-E5D5-4058-8DD8-0C11C22E5140}");

struct ITempraProduct4 : ITempraProduct3 {
  static constexpr GUID kIID = com::Guid("{7FCB92D6-5549-49A6-BEF4-EDC741860932}");
  using Base = ITempraProduct3;
  virtual HRESULT ReadSpaceByte(IProgrammer2* prg, EarConstants ear, INT* value) = 0;
};

inline constexpr const GUID& IID_ITempraProduct4 = ITempraProduct4::kIID;

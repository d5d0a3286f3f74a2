// The tiny in-process server the activation tests load by path.
#pragma once

#include "com/activation.h"
#include "com/com.h"

struct ITestThing : IUnknown {
  static constexpr GUID kIID = com::Guid("{7C1E4A10-51B2-4C0D-9E11-0A1B2C3D4E01}");
  using Base = IUnknown;
  // Yields 42 from a kThing object and 7 from a kOther object; a null pointer gives E_POINTER.
  virtual HRESULT get_Value(LONG* value) = 0;
};

namespace test_server {

inline constexpr CLSID kThing = com::Guid("{7C1E4A10-51B2-4C0D-9E11-0A1B2C3D4E10}");
inline constexpr CLSID kOther = com::Guid("{7C1E4A10-51B2-4C0D-9E11-0A1B2C3D4E11}");
// kThing implements A. kOther implements B and requires C, so both kinds of category registration
// are exercised.
inline constexpr CATID kCategoryA = com::Guid("{1BC285B1-A10E-11d3-B796-00104B6EFA25}");
inline constexpr CATID kCategoryB = com::Guid("{1BC285B2-A10E-11d3-B796-00104B6EFA25}");
inline constexpr CATID kCategoryC = com::Guid("{1BC285B3-A10E-11d3-B796-00104B6EFA25}");
inline constexpr char16_t kProgId[] = u"QelTest.Thing";
// Both ProgIDs map to kThing, but the class key names only this one as its ProgID.
inline constexpr char16_t kVersionedProgId[] = u"QelTest.Thing.1";
inline constexpr LONG kThingValue = 42;
inline constexpr LONG kOtherValue = 7;

}  // namespace test_server

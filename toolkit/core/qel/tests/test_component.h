// The two stand-in catalog components of the tests (a programmer and a
// product library, one source built twice) and what they tell the tests.
#pragma once

#include "qel/core.h"

// Answered by the stand-ins: the core they were connected to and how often.
struct ITestComponent : IUnknown {
  static constexpr GUID kIID = com::Guid("{3C1D9A52-7E0B-4F6A-9B21-5D8E7F60A1FF}");
  using Base = IUnknown;
  virtual HRESULT get_Core(ICore** rval) = 0;
  virtual HRESULT get_Connections(LONG* rval) = 0;
};

inline constexpr GUID CLSID_TestProgrammer = com::Guid("{3C1D9A52-7E0B-4F6A-9B21-5D8E7F60A101}");
inline constexpr GUID CLSID_TestLibrary = com::Guid("{3c1d9a52-7e0b-4f6a-9b21-5d8e7f60a102}");
inline constexpr char16_t kTestProgrammerName[] = u"QelTestProgrammer";
inline constexpr char16_t kTestProgrammerTitle[] = u"Test Programmer Component";
inline constexpr char16_t kTestLibraryName[] = u"QelTestLibrary";
inline constexpr char16_t kTestLibraryTitle[] = u"Test Library Component";
inline constexpr DWORD kTestLibraryManId = 17;
inline constexpr DWORD kTestLibraryId = 40000;  // reads back as -25536

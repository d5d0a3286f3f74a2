// Identity of the toolkit's type library: its id, the class ids of every
// coclass and the enumerations shared by the core, the programmers and the
// product libraries.
#pragma once

#include "com/com.h"

inline constexpr GUID LIBID_QEL = com::Guid("{0E75C810-9E96-11D3-B796-00104B6EFA25}");

namespace qel {
inline constexpr const char16_t* kTypeLibName = u"QEL";
inline constexpr const char16_t* kTypeLibHelpString = u"QEL 1.0 Type Library";
inline constexpr WORD kTypeLibMajorVersion = 1;
inline constexpr WORD kTypeLibMinorVersion = 0;
inline constexpr LCID kTypeLibLocale = 1033;
}  // namespace qel

// The argument helpers of hand-written invokers live in com/dispatch.h; these
// names stay for code that used them from here. VARIANT_BOOL is a type of its
// own, so a plain DispGet answers VT_BOOL.
namespace qel::dispatch {
using com::ArgAs;
using com::ArgAt;
using com::ArgBool;
using com::ArgLong;
using com::Deref;
using com::IsMissing;
using com::ReturnDispatch;
template <auto Getter>
constexpr com::DispatchMember DispGetBool(const char16_t* name, DISPID dispid) {
  return com::DispGet<Getter>(name, dispid);
}
}  // namespace qel::dispatch

// Coclasses.
inline constexpr GUID CLSID_Core = com::Guid("{0E75C81D-9E96-11D3-B796-00104B6EFA25}");
inline constexpr GUID CLSID_Core2 = com::Guid("{4689781D-6EFD-41BC-950B-E6983890FA5C}");
inline constexpr GUID CLSID_CatalogEntry = com::Guid("{E89CDBF4-E350-11D3-B7A8-00104B6EFA25}");
inline constexpr GUID CLSID_Catalog = com::Guid("{E89CDBF5-E350-11D3-B7A8-00104B6EFA25}");
inline constexpr GUID CLSID_Catalog2 = com::Guid("{A1082635-8A4E-4E9E-997C-7ABE6CF2A5E5}");
inline constexpr GUID CLSID_Request = com::Guid("{B83FF029-D22A-4EA2-8153-22435DE90F65}");
inline constexpr GUID CLSID_Requests = com::Guid("{425AB208-90F2-4E94-8DDA-1E5237F049DB}");
inline constexpr GUID CLSID_Memory = com::Guid("{050EF675-A348-11D3-B796-00104B6EFA25}");
inline constexpr GUID CLSID_DataLogEntry = com::Guid("{250F729C-B002-4F60-82D6-79CF6A52DF25}");
inline constexpr GUID CLSID_DataLog = com::Guid("{A01972BD-5543-42D4-889E-D137771E2E7D}");
inline constexpr GUID CLSID_ControllerInfo = com::Guid("{64409626-A36A-11D3-B796-00104B6EFA25}");
inline constexpr GUID CLSID_valuelist = com::Guid("{6440962A-A36A-11D3-B796-00104B6EFA25}");
inline constexpr GUID CLSID_FastValueList = com::Guid("{1E73E1AF-9DBA-40E9-BE4F-93D772846E46}");
inline constexpr GUID CLSID_TextList = com::Guid("{79E76260-2D3A-4520-A64C-F7EE2BAE9619}");
inline constexpr GUID CLSID_FastTextList = com::Guid("{88609218-C9F9-43FC-BCDF-495A27CB64AB}");
inline constexpr GUID CLSID_Parameter = com::Guid("{6440962E-A36A-11D3-B796-00104B6EFA25}");
inline constexpr GUID CLSID_Parameters = com::Guid("{64409630-A36A-11D3-B796-00104B6EFA25}");
inline constexpr GUID CLSID_ParamGroup = com::Guid("{5AFC1C61-5BB9-4DDD-8FD8-E4D66EE03C25}");
inline constexpr GUID CLSID_ParamGroups = com::Guid("{1B8CE7E7-A73F-4572-8DA1-ADB5087A39FE}");

// Enumerations: 32-bit signed; the core stores them unchanged.
enum ParameterConstants : LONG {
  fSingleBit = 0,
  fList = 1,
  fData = 2,
  fTextList = 3,
  fDiscrete = 4,
};

enum MemoryConstants : LONG {
  fResistor = 0,
  fControl = 1,
  fStorage = 2,
  fScratch = 3,
};

enum EarConstants : LONG {
  fLeft = 0,
  fRight = 1,
};

enum CommProtocolConstants : LONG {
  fSDA = 0,
  fI2C = 1,
};

enum LocationConstants : LONG {
  fRAM = 0,
  fROM = 1,
  fRegisters = 2,
  fROMandRegisters = 3,
};

enum InputTypeConstants : LONG {
  fINPUT_SINE = 0,
  fINPUT_FLAT = 1,
  fINPUT_SPEECHWEIGHTED = 2,
};

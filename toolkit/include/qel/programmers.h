// The programmer interfaces: what every programming-interface component
// (HI-PRO, card, USB) answers, and the collection of controllers it supports.
#pragma once

#include "com/com.h"
#include "qel/core.h"
#include "qel/memory.h"
#include "qel/typelib.h"

// The controller chips a programmer supports (name and memory count each).
struct IControllers : IDispatch {
  static constexpr GUID kIID = com::Guid("{490CEB9F-6737-4221-8750-818F231C5F63}");
  using Base = IDispatch;
  virtual HRESULT get_Count(LONG* rval) = 0;
  // index: a position (VT_I2, VT_I4, VT_R4, VT_R8, by value or by reference) or a name (VT_BSTR).
  virtual HRESULT get_Item(VARIANT* index, IControllerInfo** rval) = 0;
  virtual HRESULT get__NewEnum(IUnknown** rval) = 0;
};

// The programmer itself. SetCoreConnection comes first, from ISupportsCatalog.
struct IProgrammer : ISupportsCatalog {
  static constexpr GUID kIID = com::Guid("{3896E545-DE32-4F5D-B023-79AA86F1C546}");
  using Base = ISupportsCatalog;
  virtual HRESULT get_Name(BSTR* rval) = 0;
  virtual HRESULT get_Version(BSTR* rval) = 0;
  virtual HRESULT get_Title(BSTR* rval) = 0;
  virtual HRESULT Open(LONG hWnd) = 0;
  virtual HRESULT Close() = 0;
  // Through IDispatch forcecontroller is optional (default "").
  virtual HRESULT WhichChip(EarConstants ear, BSTR forcecontroller, IControllerInfo** rval) = 0;
  // Through IDispatch controllername is optional (default "").
  virtual HRESULT GetEmpty(EarConstants ear, SHORT memoryno, BSTR controllername, IMemory** rval) = 0;
  virtual HRESULT Init(EarConstants ear, IMemory** control, LONG* rval) = 0;
  virtual HRESULT Timing(EarConstants ear, LONG* rval) = 0;
  virtual HRESULT Read(EarConstants ear, SHORT memoryno, IMemory** rval) = 0;
  virtual HRESULT Write(EarConstants ear, SHORT memoryno, IMemory* values) = 0;
  // Through IDispatch verify is optional (default 0).
  virtual HRESULT Burn(EarConstants ear, SHORT memoryno, IMemory* values, VARIANT_BOOL verify) = 0;
  virtual HRESULT get_Controllers(IControllers** rval) = 0;
};

struct IProgrammer2 : IProgrammer {
  static constexpr GUID kIID = com::Guid("{10D26311-63C3-4C2A-8DEE-5C8D622FBA97}");
  using Base = IProgrammer;
  // control: in/out; the caller's control memory is used when it is not null.
  virtual HRESULT InitEx(EarConstants ear, IMemory** control, LONG* rval) = 0;
  // mem: in/out; the caller's memory (and its queued requests) is used when it is not null.
  virtual HRESULT ReadEx(EarConstants ear, SHORT memoryno, IMemory** mem) = 0;
  virtual HRESULT SwitchToMemory(EarConstants ear, SHORT memoryno) = 0;
};

// The options the controller models read.
struct IProgrammerOptions : IUnknown {
  static constexpr GUID kIID = com::Guid("{55A88210-7ED4-45A9-8F8A-8D9D5C186889}");
  using Base = IUnknown;
  virtual HRESULT get_CheckSerialID(VARIANT_BOOL* rval) = 0;
  virtual HRESULT put_CheckSerialID(VARIANT_BOOL value) = 0;
  virtual HRESULT get_EnableQuietMode(VARIANT_BOOL* rval) = 0;
  virtual HRESULT put_EnableQuietMode(VARIANT_BOOL value) = 0;
  virtual HRESULT get_EnableBypassDuringRead(VARIANT_BOOL* rval) = 0;
  virtual HRESULT put_EnableBypassDuringRead(VARIANT_BOOL value) = 0;
};

// The choice between the single-wire protocol and I2C per ear.
struct II2CProgrammer : IUnknown {
  static constexpr GUID kIID = com::Guid("{088FD79F-8976-4E5A-8779-99380CB04D1E}");
  using Base = IUnknown;
  virtual HRESULT get_IsI2CSupported(VARIANT_BOOL* rval) = 0;
  virtual HRESULT SetProtocol(EarConstants ear, CommProtocolConstants protocol) = 0;
  virtual HRESULT GetProtocol(EarConstants ear, CommProtocolConstants* protocol) = 0;
};

inline constexpr const GUID& IID_IControllers = IControllers::kIID;
inline constexpr const GUID& IID_IProgrammer = IProgrammer::kIID;
inline constexpr const GUID& IID_IProgrammer2 = IProgrammer2::kIID;
inline constexpr const GUID& IID_IProgrammerOptions = IProgrammerOptions::kIID;
inline constexpr const GUID& IID_II2CProgrammer = II2CProgrammer::kIID;

COM_DISPATCH_TABLE(IControllers, com::DispGet<&IControllers::get_Count>(u"Count", 0x60020000),
                   com::DispGet<&IControllers::get_Item>(u"Item", 0),
                   com::DispGet<&IControllers::get__NewEnum>(u"_NewEnum", DISPID_NEWENUM))

COM_DISPATCH_TABLE(IProgrammer, com::DispGet<&IProgrammer::get_Name>(u"Name", 0x60030000),
                   com::DispGet<&IProgrammer::get_Version>(u"Version", 0x60030001),
                   com::DispGet<&IProgrammer::get_Title>(u"Title", 0x60030002),
                   com::DispMethod<&IProgrammer::Open>(u"Open", 0x60030003),
                   com::DispMethod<&IProgrammer::Close>(u"Close", 0x60030004),
                   com::DispMethod<&IProgrammer::WhichChip, com::Defaults<nullptr>>(u"WhichChip", 0x60030005),
                   com::DispMethod<&IProgrammer::GetEmpty, com::Defaults<nullptr>>(u"GetEmpty", 0x60030006),
                   com::DispMethod<&IProgrammer::Init>(u"Init", 0x60030007),
                   com::DispMethod<&IProgrammer::Timing>(u"Timing", 0x60030008),
                   com::DispMethod<&IProgrammer::Read>(u"Read", 0x60030009),
                   com::DispMethod<&IProgrammer::Write>(u"Write", 0x6003000A),
                   com::DispMethod<&IProgrammer::Burn, com::Defaults<VARIANT_FALSE>>(u"Burn", 0x6003000B),
                   com::DispGet<&IProgrammer::get_Controllers>(u"Controllers", 0x6003000C))

COM_DISPATCH_TABLE(IProgrammer2, com::DispMethod<&IProgrammer2::InitEx, com::InOut<1>>(u"InitEx", 0x60040000),
                   com::DispMethod<&IProgrammer2::ReadEx, com::InOut<2>>(u"ReadEx", 0x60040001),
                   com::DispMethod<&IProgrammer2::SwitchToMemory>(u"SwitchToMemory", 0x60040002))

// Controller information, memories and their request queues: what carries a
// processor's memory between a product, a programmer and a fitting program.
#pragma once

#include "com/com.h"
#include "qel/parameters.h"
#include "qel/typelib.h"

// Declares how the contents of a processor's memory are passed between components. IMemory ties a
// parameter collection to controller information and a memory type, the three things
// ICore::CreateMemory takes; IMemory2 adds a queue of requests, each with an address and bytes.
// Products give memories out and take them back through the ControllerMemory members of IProduct
// and IProduct2. Those calls are typed IMemory, so code that needs the queue asks for IMemory2 by
// QueryInterface.
struct IControllerInfo : IDispatch {
  static constexpr GUID kIID = com::Guid("{64409625-A36A-11D3-B796-00104B6EFA25}");
  using Base = IDispatch;
  virtual HRESULT get_Name(BSTR* rval) = 0;
  virtual HRESULT get_MemoryCount(SHORT* rval) = 0;
};

struct IRequest : IDispatch {
  static constexpr GUID kIID = com::Guid("{8D9C60B4-5847-4AC2-AB52-F03D6E7F7DEC}");
  using Base = IDispatch;
  // The three address members have no setters: the address is given when a request is queued with
  // AddRequest or AddRequestSafe, and through this interface just the data can be replaced later.
  virtual HRESULT get_Address(LONG* rval) = 0;
  virtual HRESULT get_SubAddress(LONG* rval) = 0;
  virtual HRESULT get_AbsoluteAddress(VARIANT_BOOL* rval) = 0;
  // A raw pointer carries no length, so the caller states the room in its buffer with Max and
  // learns the count from actual. GetDataSafe needs no actual, because a SAFEARRAY knows its own
  // bounds.
  virtual HRESULT GetData(LONG Max, BYTE* data, LONG* actual) = 0;
  virtual HRESULT SetData(LONG n, BYTE* data) = 0;
  // data must point to a null array pointer; receives a new byte array.
  virtual HRESULT GetDataSafe(LONG Max, SAFEARRAY** data) = 0;
  // n = -1: every element of the array.
  virtual HRESULT SetDataSafe(SAFEARRAY** data, LONG n) = 0;
  virtual HRESULT Copy(IRequest** rval) = 0;
};

struct IRequests : IDispatch {
  static constexpr GUID kIID = com::Guid("{D6740C16-3902-4ACA-AF9F-FA6E4D1B8272}");
  using Base = IDispatch;
  // Takes a request object that already exists, such as one returned by IRequest::Copy; the two
  // AddRequest methods take the address and bytes instead.
  virtual HRESULT Add(IRequest* req) = 0;
  virtual HRESULT AddRequest(LONG Address, LONG SubAddress, VARIANT_BOOL absolute, LONG n, BYTE* data) = 0;
  virtual HRESULT AddRequestSafe(LONG Address, LONG SubAddress, VARIANT_BOOL absolute, SAFEARRAY** data, LONG n) = 0;
  virtual HRESULT Clear() = 0;
  virtual HRESULT get_Count(LONG* rval) = 0;
  virtual HRESULT get_Item(LONG index, IRequest** rval) = 0;
  virtual HRESULT get__NewEnum(IUnknown** rval) = 0;
};

struct IMemory : IDispatch {
  static constexpr GUID kIID = com::Guid("{050EF674-A348-11D3-B796-00104B6EFA25}");
  using Base = IDispatch;
  virtual HRESULT get_Parameters(IParameters** rval) = 0;
  virtual HRESULT get_ControllerInfo(IControllerInfo** rval) = 0;
  virtual HRESULT get_Type(MemoryConstants* rval) = 0;
};

struct IMemory2 : IMemory {
  static constexpr GUID kIID = com::Guid("{399D7C4A-70A6-4135-975A-CD70BD3A2BD2}");
  using Base = IMemory;
  virtual HRESULT get_Requests(IRequests** rval) = 0;
  // Through IDispatch includerequests may be left out and is then true. The copy comes back as
  // IMemory, so its requests are reached after another QueryInterface for IMemory2.
  virtual HRESULT Copy(VARIANT_BOOL includerequests, IMemory** rval) = 0;
};

inline constexpr const GUID& IID_IControllerInfo = IControllerInfo::kIID;
inline constexpr const GUID& IID_IRequest = IRequest::kIID;
inline constexpr const GUID& IID_IRequests = IRequests::kIID;
inline constexpr const GUID& IID_IMemory = IMemory::kIID;
inline constexpr const GUID& IID_IMemory2 = IMemory2::kIID;

// Ids count the slots of an interface, and a method without dispatch access leaves a gap. In
// IRequest, AbsoluteAddress is slot 2 and GetDataSafe has 0x60020005, because GetData and SetData
// hold slots 3 and 4.
COM_DISPATCH_TABLE(IControllerInfo, com::DispGet<&IControllerInfo::get_Name>(u"Name", 0),
                   com::DispGet<&IControllerInfo::get_MemoryCount>(u"MemoryCount", 0x60020001))

// GetData and SetData take raw byte arrays and are not dispatchable.
COM_DISPATCH_TABLE(IRequest, com::DispGet<&IRequest::get_Address>(u"Address", 0x60020000),
                   com::DispGet<&IRequest::get_SubAddress>(u"SubAddress", 0x60020001),
                   com::DispGet<&IRequest::get_AbsoluteAddress>(u"AbsoluteAddress", 0x60020002),
                   com::DispMethod<&IRequest::GetDataSafe>(u"GetDataSafe", 0x60020005),
                   com::DispMethod<&IRequest::SetDataSafe, com::Defaults<-1>>(u"SetDataSafe", 0x60020006),
                   com::DispMethod<&IRequest::Copy>(u"Copy", 0x60020007))

// AddRequest takes a raw byte array and is not dispatchable.
COM_DISPATCH_TABLE(IRequests, com::DispMethod<&IRequests::Add>(u"Add", 0x60020000),
                   com::DispMethod<&IRequests::AddRequestSafe, com::Defaults<-1>>(u"AddRequestSafe", 0x60020002),
                   com::DispMethod<&IRequests::Clear>(u"Clear", 0x60020003),
                   com::DispGet<&IRequests::get_Count>(u"Count", 0x60020004),
                   com::DispGet<&IRequests::get_Item>(u"Item", 0),
                   com::DispGet<&IRequests::get__NewEnum>(u"_NewEnum", DISPID_NEWENUM))

COM_DISPATCH_TABLE(IMemory, com::DispGet<&IMemory::get_Parameters>(u"Parameters", 0),
                   com::DispGet<&IMemory::get_ControllerInfo>(u"ControllerInfo", 0x60020001),
                   com::DispGet<&IMemory::get_Type>(u"Type", 0x60020002))

COM_DISPATCH_TABLE(IMemory2, com::DispGet<&IMemory2::get_Requests>(u"Requests", 0x60030000),
                   com::DispMethod<&IMemory2::Copy, com::Defaults<VARIANT_TRUE>>(u"Copy", 0x60030001))

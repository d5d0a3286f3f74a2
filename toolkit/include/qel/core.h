// The core object (the factory of every shared value object), its catalogs of
// installed programmers and product libraries, and the connection interface
// that every catalog component implements.
#pragma once

#include "com/com.h"
#include "qel/lists.h"
#include "qel/memory.h"
#include "qel/parameters.h"
#include "qel/paramgroups.h"
#include "qel/typelib.h"

// The core's application id and the two component categories of the catalog.
inline constexpr GUID APPID_QelCore = com::Guid("{1BC285B0-A10E-11D3-B796-00104B6EFA25}");
inline constexpr GUID CATID_QelControllerComponents = com::Guid("{1BC285B1-A10E-11D3-B796-00104B6EFA25}");
inline constexpr GUID CATID_QelProductLibraries = com::Guid("{1BC285B2-A10E-11D3-B796-00104B6EFA25}");

struct ICatalogEntry : IDispatch {
  static constexpr GUID kIID = com::Guid("{E89CDBF6-E350-11D3-B7A8-00104B6EFA25}");
  using Base = IDispatch;
  virtual HRESULT get_Name(BSTR* rval) = 0;
  virtual HRESULT get_Title(BSTR* rval) = 0;
  // A new instance of the component, already connected to the core.
  virtual HRESULT CreateObject(IDispatch** rval) = 0;
};

struct ICatalogEntry2 : ICatalogEntry {
  static constexpr GUID kIID = com::Guid("{E8933F22-E704-4B32-859A-F56B41747BFE}");
  using Base = ICatalogEntry;
  virtual HRESULT get_ManID(SHORT* rval) = 0;
  virtual HRESULT get_LibraryID(SHORT* rval) = 0;
};

struct ICatalog : IDispatch {
  static constexpr GUID kIID = com::Guid("{E89CDBF7-E350-11D3-B7A8-00104B6EFA25}");
  using Base = IDispatch;
  virtual HRESULT get_Count(LONG* rval) = 0;
  // index: a position (VT_I2, VT_I4, VT_R4, VT_R8, by value or by reference) or a name (VT_BSTR).
  virtual HRESULT get_Item(VARIANT* index, ICatalogEntry** rval) = 0;
  virtual HRESULT get__NewEnum(IUnknown** rval) = 0;
};

struct ICore : IDispatch {
  static constexpr GUID kIID = com::Guid("{0E75C81C-9E96-11D3-B796-00104B6EFA25}");
  using Base = IDispatch;
  virtual HRESULT get_Programmers(ICatalog** rval) = 0;
  virtual HRESULT get_Libraries(ICatalog** rval) = 0;
  virtual HRESULT get_Version(BSTR* rval) = 0;
  virtual HRESULT CreateMemory(IControllerInfo* ControllerInfo, IParameters* Parameters, MemoryConstants memtype,
                               IMemory** rval) = 0;
  virtual HRESULT CreateControllerInfo(BSTR Name, INT nmemories, IControllerInfo** rval) = 0;
  virtual HRESULT CreateParameter(BSTR Name, LONG Min, LONG Max, LONG initial, ParameterConstants Type, BSTR Units,
                                  ICreateParameter** rval) = 0;
  virtual HRESULT CreateParameterList(ICreateParameters** rval) = 0;
  virtual HRESULT CreateValueList(IValueList** rval) = 0;
};

struct ICore2 : ICore {
  static constexpr GUID kIID = com::Guid("{2F8AC901-C3F2-4B10-A829-260799DAB8ED}");
  using Base = ICore;
  virtual HRESULT CreateParameter2(BSTR Name, LONG Min, LONG Max, LONG initial, ParameterConstants Type, BSTR Units,
                                   LONG chan, LONG Group, LONG Subgroup, IParameter2** rval) = 0;
  virtual HRESULT CreateParamGroupList(IParamGroups** rval) = 0;
  virtual HRESULT CreateTextList(ITextList** rval) = 0;
  // The fast lists are views of the caller's arrays; the arrays are not copied.
  virtual HRESULT CreateFastValueList(LONG n, DOUBLE* data, IValueList** rval) = 0;
  virtual HRESULT CreateFastTextList(LONG n, BSTR* data, ITextList** rval) = 0;
};

struct ICore3 : ICore2 {
  static constexpr GUID kIID = com::Guid("{95CCA285-C5BB-46BC-A3F5-9B65DDABD059}");
  using Base = ICore2;
  // Through IDispatch the last three arguments are optional: -1, true (-1) and -1.
  virtual HRESULT CreateParameter3(BSTR Name, LONG Min, LONG Max, LONG initial, ParameterConstants Type, BSTR Units,
                                   LONG chan, LONG Group, LONG Subgroup, LONG pid, VARIANT_BOOL trimmercomp,
                                   LONG AssignedToTrimmer, IParameter3** rval) = 0;
};

// Implemented by every programmer and product library: the catalog entry hands
// the component its core once, right after creating it.
struct ISupportsCatalog : IDispatch {
  static constexpr GUID kIID = com::Guid("{E89CDBF8-E350-11D3-B7A8-00104B6EFA25}");
  using Base = IDispatch;
  virtual HRESULT SetCoreConnection(ICore* coreitf) = 0;
};

inline constexpr const GUID& IID_ICatalogEntry = ICatalogEntry::kIID;
inline constexpr const GUID& IID_ICatalogEntry2 = ICatalogEntry2::kIID;
inline constexpr const GUID& IID_ICatalog = ICatalog::kIID;
inline constexpr const GUID& IID_ICore = ICore::kIID;
inline constexpr const GUID& IID_ICore2 = ICore2::kIID;
inline constexpr const GUID& IID_ICore3 = ICore3::kIID;
inline constexpr const GUID& IID_ISupportsCatalog = ISupportsCatalog::kIID;

COM_DISPATCH_TABLE(ICatalogEntry, com::DispGet<&ICatalogEntry::get_Name>(u"Name", 0),
                   com::DispGet<&ICatalogEntry::get_Title>(u"Title", 0x60020001),
                   com::DispMethod<&ICatalogEntry::CreateObject>(u"CreateObject", 0x60020002))

COM_DISPATCH_TABLE(ICatalogEntry2, com::DispGet<&ICatalogEntry2::get_ManID>(u"ManID", 0x60030000),
                   com::DispGet<&ICatalogEntry2::get_LibraryID>(u"LibraryID", 0x60030001))

COM_DISPATCH_TABLE(ICatalog, com::DispGet<&ICatalog::get_Count>(u"Count", 0x60020000),
                   com::DispGet<&ICatalog::get_Item>(u"Item", 0),
                   com::DispGet<&ICatalog::get__NewEnum>(u"_NewEnum", DISPID_NEWENUM))

COM_DISPATCH_TABLE(ICore, com::DispGet<&ICore::get_Programmers>(u"Programmers", 0x60020000),
                   com::DispGet<&ICore::get_Libraries>(u"Libraries", 0x60020001),
                   com::DispGet<&ICore::get_Version>(u"Version", 0x60020002),
                   com::DispMethod<&ICore::CreateMemory>(u"CreateMemory", 0x60020003),
                   com::DispMethod<&ICore::CreateControllerInfo>(u"CreateControllerInfo", 0x60020004),
                   com::DispMethod<&ICore::CreateParameter>(u"CreateParameter", 0x60020005),
                   com::DispMethod<&ICore::CreateParameterList>(u"CreateParameterList", 0x60020006),
                   com::DispMethod<&ICore::CreateValueList>(u"CreateValueList", 0x60020007))

// CreateFastValueList and CreateFastTextList take raw arrays: not dispatchable.
COM_DISPATCH_TABLE(ICore2, com::DispMethod<&ICore2::CreateParameter2>(u"CreateParameter2", 0x60030000),
                   com::DispMethod<&ICore2::CreateParamGroupList>(u"CreateParamGroupList", 0x60030001),
                   com::DispMethod<&ICore2::CreateTextList>(u"CreateTextList", 0x60030002))

// The last three arguments may be left out: -1, true and -1.
COM_DISPATCH_TABLE(ICore3,
                   com::DispMethod<&ICore3::CreateParameter3, com::Defaults<-1, VARIANT_TRUE, -1>>(u"CreateParameter3",
                                                                                                   0x60040000))

COM_DISPATCH_TABLE(ISupportsCatalog,
                   com::DispMethod<&ISupportsCatalog::SetCoreConnection>(u"SetCoreConnection", 0x60020000))

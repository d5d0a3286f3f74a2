// Parameter groups: how a product groups its parameters on screen.
#pragma once

#include "com/com.h"
#include "qel/lists.h"
#include "qel/typelib.h"

// Declares a collection of named, keyed groups, each with a text list of its subgroups.
// ICore2::CreateParamGroupList creates such a collection and IProduct2::get_ParamGroups returns a
// product's own.
struct IParamGroup : IDispatch {
  static constexpr GUID kIID = com::Guid("{9BD17B2A-2DFA-45BD-8AA1-F851078476AA}");
  using Base = IDispatch;
  virtual HRESULT get_Name(BSTR* rval) = 0;
  virtual HRESULT get_Key(LONG* rval) = 0;
  virtual HRESULT get_Subgroups(ITextList** rval) = 0;
};

struct IParamGroups : IDispatch {
  static constexpr GUID kIID = com::Guid("{81CBCDB5-36EA-43C8-B432-67CBD103995D}");
  using Base = IDispatch;
  // Nothing is returned for the new group, so a caller that wants its Subgroups list fetches the
  // group afterwards through Item.
  virtual HRESULT Add(BSTR groupname, LONG groupkey) = 0;
  virtual HRESULT get_Count(LONG* rval) = 0;
  // The index is a plain LONG and not the VARIANT that IParameters takes, so a group can't be
  // asked for by name.
  virtual HRESULT get_Item(LONG index, IParamGroup** rval) = 0;
  virtual HRESULT get__NewEnum(IUnknown** rval) = 0;
};

inline constexpr const GUID& IID_IParamGroup = IParamGroup::kIID;
inline constexpr const GUID& IID_IParamGroups = IParamGroups::kIID;

COM_DISPATCH_TABLE(IParamGroup, com::DispGet<&IParamGroup::get_Name>(u"Name", 0),
                   com::DispGet<&IParamGroup::get_Key>(u"Key", 0x60020001),
                   com::DispGet<&IParamGroup::get_Subgroups>(u"Subgroups", 0x60020002))

COM_DISPATCH_TABLE(IParamGroups, com::DispMethod<&IParamGroups::Add>(u"Add", 0x60020000),
                   com::DispGet<&IParamGroups::get_Count>(u"Count", 0x60020001),
                   com::DispGet<&IParamGroups::get_Item>(u"Item", 0),
                   com::DispGet<&IParamGroups::get__NewEnum>(u"_NewEnum", DISPID_NEWENUM))

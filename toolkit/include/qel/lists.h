// Value lists (doubles) and text lists: growable lists that own their
// elements, and fast lists that view an array their creator keeps.
#pragma once

#include "com/com.h"
#include "qel/typelib.h"

// Declares two parallel COM collections, one of doubles and one of strings, with the same five
// operations in the same order. ICore::CreateValueList and ICore2::CreateTextList return them, and
// the two fast variants in ICore2 return the same interfaces over an array of the caller's. The
// type therefore does not tell which kind a list is, and the array behind a fast list must live at
// least as long as the list.
struct IValueList : IDispatch {
  static constexpr GUID kIID = com::Guid("{197F8739-2329-4004-B80E-55435CED9095}");
  using Base = IDispatch;
  virtual HRESULT Add(DOUBLE Value) = 0;
  virtual HRESULT Clear() = 0;
  virtual HRESULT get_Count(LONG* rval) = 0;
  virtual HRESULT get_Item(LONG index, DOUBLE* rval) = 0;
  virtual HRESULT get__NewEnum(IUnknown** rval) = 0;
};

struct ITextList : IDispatch {
  static constexpr GUID kIID = com::Guid("{64409629-A36A-11D3-B796-00104B6EFA25}");
  using Base = IDispatch;
  virtual HRESULT Add(BSTR Value) = 0;
  virtual HRESULT Clear() = 0;
  virtual HRESULT get_Count(LONG* rval) = 0;
  // By the COM rule for returned strings, the caller owns the BSTR and frees it with
  // SysFreeString.
  virtual HRESULT get_Item(LONG index, BSTR* rval) = 0;
  virtual HRESULT get__NewEnum(IUnknown** rval) = 0;
};

inline constexpr const GUID& IID_IValueList = IValueList::kIID;
inline constexpr const GUID& IID_ITextList = ITextList::kIID;

COM_DISPATCH_TABLE(IValueList, com::DispMethod<&IValueList::Add>(u"Add", 0x60020000),
                   com::DispMethod<&IValueList::Clear>(u"Clear", 0x60020001),
                   com::DispGet<&IValueList::get_Count>(u"Count", 0x60020002),
                   com::DispGet<&IValueList::get_Item>(u"Item", 0),
                   com::DispGet<&IValueList::get__NewEnum>(u"_NewEnum", DISPID_NEWENUM))

COM_DISPATCH_TABLE(ITextList, com::DispMethod<&ITextList::Add>(u"Add", 0x60020000),
                   com::DispMethod<&ITextList::Clear>(u"Clear", 0x60020001),
                   com::DispGet<&ITextList::get_Count>(u"Count", 0x60020002),
                   com::DispGet<&ITextList::get_Item>(u"Item", 0),
                   com::DispGet<&ITextList::get__NewEnum>(u"_NewEnum", DISPID_NEWENUM))

// The configuration tree: a root Config, collections of named elements, each
// element with one typed value, attributes (name/value pairs) and children.
// The tree lives in memory only, as long as its client holds it.
#pragma once

#include "com/com.h"

// Identifies the type library to registration and to clients. Like the class and interface ids
// below, it is a published identity: a changed id makes existing clients fail to find what they
// ask for.
inline constexpr GUID LIBID_Cotrel = com::Guid("{8D3568C3-B864-4BEE-A0F5-E92E2D6C0B04}");

namespace cotrel {
inline constexpr const char16_t* kTypeLibName = u"Cotrel";
inline constexpr const char16_t* kTypeLibHelpString = u"Dravik Cotrel 1.0 Type Library";
// Major and minor together are the 1.0 that the help string spells out, so the three must change
// together. kVersion below is a separate number.
inline constexpr WORD kTypeLibMajorVersion = 1;
inline constexpr WORD kTypeLibMinorVersion = 0;
inline constexpr const char* kComponentName = "Cotrel";
inline constexpr const char* kVersion = "2.2.4";
}  // namespace cotrel

// Class ids name the objects, while each interface carries its own kIID. The two are not
// interchangeable: one class may answer several interfaces, as Elements does with ICVElements and
// ICVElementsEx.
inline constexpr GUID CLSID_Config = com::Guid("{4F8CDEAC-83B3-40EB-AB53-2913CE5C1374}");
inline constexpr GUID CLSID_Elements = com::Guid("{6F2E0A2F-4C71-4258-B5C1-1860A20255E0}");
inline constexpr GUID CLSID_Element = com::Guid("{CF3AD9D4-E037-4EC4-969F-B8ABDFA6997C}");
inline constexpr GUID CLSID_NameValuePairList = com::Guid("{2B8F653C-E4FC-468B-9461-25E4E2A62B84}");
inline constexpr GUID CLSID_NameValuePair = com::Guid("{A0276154-EC39-4900-AD33-882284660AC1}");

// Tells which kind of value an element or a pair holds. The base type is fixed to LONG so that a
// pointer to it has a known size across the binary interface. Clients see the bare numbers, so
// existing ones must keep their meaning and new kinds need new numbers.
enum CVVariantTypeConstants : LONG {
  cvEmpty = 0,  // no value assigned
  cvString = 1,
  cvInt = 2,
  cvDouble = 3,
};

// Declared ahead because the interfaces refer to one another: ICVConfig returns elements before
// they are defined, and elements and their collections name each other.
struct ICVElement;
struct ICVElements;
struct ICVNameValuePair;
struct ICVNameValuePairList;

// Root of the tree; clients reach the top-level elements through Contents. In this and the
// following interfaces the order of the virtual methods is the binary layout that compiled clients
// call by position, so inserting or reordering methods breaks them.
struct ICVConfig : IDispatch {
  static constexpr GUID kIID = com::Guid("{3CE8C57A-ED76-4428-B50C-BEB8AB58C287}");
  using Base = IDispatch;
  virtual HRESULT get_Contents(ICVElements** rval) = 0;
  virtual HRESULT CreateElement(BSTR Name, ICVElement** rval) = 0;
  // Protect takes no argument and has no counterpart: no interface here offers a call to undo it
  // or to ask whether it was made.
  virtual HRESULT Protect() = 0;
};

struct ICVElements : IDispatch {
  static constexpr GUID kIID = com::Guid("{6B4142B6-7C4D-46D8-8D1D-8B5ACB5071FD}");
  using Base = IDispatch;
  virtual HRESULT get_Count(LONG* rval) = 0;
  // The index is a VARIANT, so the caller's own type reaches the collection, which decides from it
  // how to look the element up.
  virtual HRESULT get_Item(VARIANT* index, ICVElement** rval) = 0;
  virtual HRESULT get__NewEnum(IUnknown** rval) = 0;
  // FindNext takes neither a key nor a position, so the search it continues has to be remembered
  // by the collection. Call FindFirst first, and do not expect two interleaved searches on one
  // collection to stay independent.
  virtual HRESULT FindFirst(BSTR key, ICVElement** rval) = 0;
  virtual HRESULT FindNext(ICVElement** rval) = 0;
  virtual HRESULT Add(ICVElement* elt) = 0;
  virtual HRESULT Protect() = 0;
};

// Answered by Elements only; not part of the type library.
struct ICVElementsEx : ICVElements {
  // Has its own id, so a client holding ICVElements must query for it. Deriving from ICVElements
  // keeps the inherited methods in their places and puts AddNewElement after them, which leaves
  // the layout of the base untouched.
  static constexpr GUID kIID = com::Guid("{4AE3A575-B4AC-45A4-AFF5-6CE407D5B5AE}");
  using Base = ICVElements;
  virtual HRESULT AddNewElement(BSTR Name, ICVElement** rval) = 0;
};

// One named node. The value can be written as string, integer or double, and DataType has no
// setter: a client influences the type only through the value properties and IsEmpty.
struct ICVElement : IDispatch {
  static constexpr GUID kIID = com::Guid("{67AF3241-5042-4ACD-AF5F-8943CE652880}");
  using Base = IDispatch;
  virtual HRESULT get_Name(BSTR* rval) = 0;
  virtual HRESULT put_Name(BSTR value) = 0;
  // Attrs and Contents can only be read here. Attributes and children are added through the list
  // objects they return, not by assigning a new list.
  virtual HRESULT get_Attrs(ICVNameValuePairList** rval) = 0;
  virtual HRESULT get_StringData(BSTR* rval) = 0;
  virtual HRESULT put_StringData(BSTR value) = 0;
  virtual HRESULT get_IntData(LONG* rval) = 0;
  virtual HRESULT put_IntData(LONG value) = 0;
  virtual HRESULT get_DoubleData(DOUBLE* rval) = 0;
  virtual HRESULT put_DoubleData(DOUBLE value) = 0;
  virtual HRESULT get_DataType(CVVariantTypeConstants* rval) = 0;
  virtual HRESULT get_Contents(ICVElements** rval) = 0;
  // A VARIANT_BOOL is -1 for true, not 1, so compare with VARIANT_FALSE and do not test for
  // equality with 1.
  virtual HRESULT get_IsEmpty(VARIANT_BOOL* rval) = 0;
  virtual HRESULT put_IsEmpty(VARIANT_BOOL value) = 0;
  virtual HRESULT Protect() = 0;
};

// The attributes of an element. Pairs are made by the list itself from a key and a typed value;
// unlike ICVElements, it has no method that takes a finished object.
struct ICVNameValuePairList : IDispatch {
  static constexpr GUID kIID = com::Guid("{BDA357DC-3D40-49F8-AFF9-0F647BE2C65E}");
  using Base = IDispatch;
  virtual HRESULT get_Count(LONG* rval) = 0;
  virtual HRESULT get_Item(VARIANT* index, ICVNameValuePair** rval) = 0;
  virtual HRESULT get__NewEnum(IUnknown** rval) = 0;
  virtual HRESULT AddString(BSTR key, BSTR value) = 0;
  virtual HRESULT AddInt(BSTR key, LONG value) = 0;
  virtual HRESULT AddDouble(BSTR key, DOUBLE value) = 0;
  // Gives back a single pair, and there is no call to continue the search as ICVElements has.
  virtual HRESULT Find(BSTR key, ICVNameValuePair** rval) = 0;
  virtual HRESULT Protect() = 0;
};

// One attribute. As with an element, the type can be read but not set directly. This interface has
// neither Protect nor IsEmpty.
struct ICVNameValuePair : IDispatch {
  static constexpr GUID kIID = com::Guid("{B81E0C8B-60CC-4435-90C0-A1CF4E4F2913}");
  using Base = IDispatch;
  virtual HRESULT get_Name(BSTR* rval) = 0;
  virtual HRESULT put_Name(BSTR value) = 0;
  virtual HRESULT get_StringValue(BSTR* rval) = 0;
  virtual HRESULT put_StringValue(BSTR value) = 0;
  virtual HRESULT get_IntValue(LONG* rval) = 0;
  virtual HRESULT put_IntValue(LONG value) = 0;
  virtual HRESULT get_DoubleValue(DOUBLE* rval) = 0;
  virtual HRESULT put_DoubleValue(DOUBLE value) = 0;
  virtual HRESULT get_ValueType(CVVariantTypeConstants* rval) = 0;
};

// The customary IID_ names, as references to the kIID constants, so that each id is written down
// only once.
inline constexpr const GUID& IID_ICVConfig = ICVConfig::kIID;
inline constexpr const GUID& IID_ICVElements = ICVElements::kIID;
inline constexpr const GUID& IID_ICVElementsEx = ICVElementsEx::kIID;
inline constexpr const GUID& IID_ICVElement = ICVElement::kIID;
inline constexpr const GUID& IID_ICVNameValuePairList = ICVNameValuePairList::kIID;
inline constexpr const GUID& IID_ICVNameValuePair = ICVNameValuePair::kIID;

// The tables from here on tie names and dispatch ids to methods for clients that call through
// IDispatch. A getter and its setter share name and id, as Name does with 1 in ICVElement, and the
// kind of call picks between them. DISPID_VALUE makes Item the default member, and DISPID_NEWENUM
// is what For Each loops look for. Scripts and compiled clients may hold on to the ids, so keep
// them stable and give a new member an unused one. A method added to an interface needs its own
// entry to be reachable this way.
COM_DISPATCH_TABLE(ICVConfig, com::DispGet<&ICVConfig::get_Contents>(u"Contents", 1),
                   com::DispMethod<&ICVConfig::CreateElement>(u"CreateElement", 2),
                   com::DispMethod<&ICVConfig::Protect>(u"Protect", 3))

COM_DISPATCH_TABLE(ICVElements, com::DispGet<&ICVElements::get_Count>(u"Count", 1),
                   com::DispGet<&ICVElements::get_Item>(u"Item", DISPID_VALUE),
                   com::DispGet<&ICVElements::get__NewEnum>(u"_NewEnum", DISPID_NEWENUM),
                   com::DispMethod<&ICVElements::FindFirst>(u"FindFirst", 2),
                   com::DispMethod<&ICVElements::FindNext>(u"FindNext", 3),
                   com::DispMethod<&ICVElements::Add>(u"Add", 4), com::DispMethod<&ICVElements::Protect>(u"Protect", 5))

// The extension is not described for automation: dispatch shows ICVElements.
COM_DISPATCH_TABLE_EMPTY(ICVElementsEx)

COM_DISPATCH_TABLE(
    ICVElement, com::DispGet<&ICVElement::get_Name>(u"Name", 1), com::DispPut<&ICVElement::put_Name>(u"Name", 1),
    com::DispGet<&ICVElement::get_Attrs>(u"Attrs", 2), com::DispGet<&ICVElement::get_StringData>(u"StringData", 3),
    com::DispPut<&ICVElement::put_StringData>(u"StringData", 3), com::DispGet<&ICVElement::get_IntData>(u"IntData", 4),
    com::DispPut<&ICVElement::put_IntData>(u"IntData", 4), com::DispGet<&ICVElement::get_DoubleData>(u"DoubleData", 5),
    com::DispPut<&ICVElement::put_DoubleData>(u"DoubleData", 5),
    com::DispGet<&ICVElement::get_DataType>(u"DataType", 6), com::DispGet<&ICVElement::get_Contents>(u"Contents", 7),
    com::DispGet<&ICVElement::get_IsEmpty>(u"IsEmpty", 8), com::DispPut<&ICVElement::put_IsEmpty>(u"IsEmpty", 8),
    com::DispMethod<&ICVElement::Protect>(u"Protect", 9))

COM_DISPATCH_TABLE(ICVNameValuePairList, com::DispGet<&ICVNameValuePairList::get_Count>(u"Count", 1),
                   com::DispGet<&ICVNameValuePairList::get_Item>(u"Item", DISPID_VALUE),
                   com::DispGet<&ICVNameValuePairList::get__NewEnum>(u"_NewEnum", DISPID_NEWENUM),
                   com::DispMethod<&ICVNameValuePairList::AddString>(u"AddString", 2),
                   com::DispMethod<&ICVNameValuePairList::AddInt>(u"AddInt", 3),
                   com::DispMethod<&ICVNameValuePairList::AddDouble>(u"AddDouble", 4),
                   com::DispMethod<&ICVNameValuePairList::Find>(u"Find", 5),
                   com::DispMethod<&ICVNameValuePairList::Protect>(u"Protect", 6))

COM_DISPATCH_TABLE(ICVNameValuePair, com::DispGet<&ICVNameValuePair::get_Name>(u"Name", 1),
                   com::DispPut<&ICVNameValuePair::put_Name>(u"Name", 1),
                   com::DispGet<&ICVNameValuePair::get_StringValue>(u"StringValue", 2),
                   com::DispPut<&ICVNameValuePair::put_StringValue>(u"StringValue", 2),
                   com::DispGet<&ICVNameValuePair::get_IntValue>(u"IntValue", 3),
                   com::DispPut<&ICVNameValuePair::put_IntValue>(u"IntValue", 3),
                   com::DispGet<&ICVNameValuePair::get_DoubleValue>(u"DoubleValue", 4),
                   com::DispPut<&ICVNameValuePair::put_DoubleValue>(u"DoubleValue", 4),
                   com::DispGet<&ICVNameValuePair::get_ValueType>(u"ValueType", 5))

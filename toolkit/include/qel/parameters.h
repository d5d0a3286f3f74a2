// Parameters (named integer settings with limits, lists and trimmer fields)
// and parameter collections.
#pragma once

#include "com/com.h"
#include "qel/lists.h"
#include "qel/typelib.h"

// Declares the settings a product exposes and the collections that hold them. A setting is a LONG
// with limits, units and a value list; the derived interfaces add a default, grouping, a text
// list, copying and trimmer fields. ICreateParameter and ICreateParameters are the filling side,
// returned by the core's CreateParameter and CreateParameterList, while IParameter and IParameters
// are the reading side. Going from one side to the other takes a QueryInterface.
struct IParameter : IDispatch {
  static constexpr GUID kIID = com::Guid("{6440962D-A36A-11D3-B796-00104B6EFA25}");
  using Base = IDispatch;
  virtual HRESULT get_Name(BSTR* rval) = 0;
  virtual HRESULT get_Type(ParameterConstants* rval) = 0;
  virtual HRESULT get_Value(LONG* rval) = 0;
  virtual HRESULT put_Value(LONG value) = 0;
  virtual HRESULT get_Min(LONG* rval) = 0;
  virtual HRESULT get_Max(LONG* rval) = 0;
  // The list holds doubles while Value, Min and Max are LONG, so a list entry can carry a fraction
  // that the setting itself cannot.
  virtual HRESULT get_List(IValueList** rval) = 0;
  virtual HRESULT get_Units(BSTR* rval) = 0;
};

struct IParameter2 : IParameter {
  static constexpr GUID kIID = com::Guid("{2C355FFA-B9BE-4167-82DC-D970A0FDAFF2}");
  using Base = IParameter;
  virtual HRESULT get_DefaultValue(LONG* rval) = 0;
  // Channel, Group and Subgroup can't be changed through this interface; they are given as chan,
  // Group and Subgroup when ICore2::CreateParameter2 makes the parameter.
  virtual HRESULT get_Channel(LONG* rval) = 0;
  virtual HRESULT get_Group(LONG* rval) = 0;
  virtual HRESULT get_Subgroup(LONG* rval) = 0;
  virtual HRESULT get_TextList(ITextList** rval) = 0;
  virtual HRESULT Copy(IParameter2** rval) = 0;
  // Hands over a whole list in one call, where ICreateParameter::AddValue passes a single number.
  virtual HRESULT SetList(IValueList* valuelist) = 0;
  virtual HRESULT SetTextList(ITextList* TextList) = 0;
};

struct IParameter3 : IParameter2 {
  static constexpr GUID kIID = com::Guid("{1777717E-C82B-4338-BC8C-8E5666ED6512}");
  using Base = IParameter2;
  virtual HRESULT get_ParamID(LONG* rval) = 0;
  // In a VARIANT_BOOL true is -1, so compare with VARIANT_FALSE; a comparison with 1 fails for a
  // true value.
  virtual HRESULT get_TrimmerCompatible(VARIANT_BOOL* rval) = 0;
  // When an IDispatch caller leaves this field out of CreateParameter3, -1 is passed for it.
  virtual HRESULT get_AssignedToTrimmer(LONG* rval) = 0;
  virtual HRESULT put_AssignedToTrimmer(LONG value) = 0;
};

// Lets the maker of a parameter fill its value list.
struct ICreateParameter : IUnknown {
  static constexpr GUID kIID = com::Guid("{699406F3-A34A-11D3-B796-00104B6EFA25}");
  using Base = IUnknown;
  virtual HRESULT AddValue(DOUBLE Value) = 0;
};

struct IParameters : IDispatch {
  static constexpr GUID kIID = com::Guid("{6440962F-A36A-11D3-B796-00104B6EFA25}");
  using Base = IDispatch;
  virtual HRESULT get_Count(LONG* rval) = 0;
  // index: a position (VT_I2, VT_I4, VT_R4, VT_R8, by value or by reference) or a name (VT_BSTR).
  virtual HRESULT get_Item(VARIANT* index, IParameter** rval) = 0;
  virtual HRESULT get__NewEnum(IUnknown** rval) = 0;
};

// Lets the maker of a collection fill it.
struct ICreateParameters : IUnknown {
  static constexpr GUID kIID = com::Guid("{699406F5-A34A-11D3-B796-00104B6EFA25}");
  using Base = IUnknown;
  // Fill the collection here, then ask it for IParameters, which is the type ICore::CreateMemory
  // takes. A parameter made by ICore::CreateParameter arrives as ICreateParameter and must
  // likewise be asked for IParameter before it can be added.
  virtual HRESULT Add(IParameter* pparam) = 0;
};

inline constexpr const GUID& IID_IParameter = IParameter::kIID;
inline constexpr const GUID& IID_IParameter2 = IParameter2::kIID;
inline constexpr const GUID& IID_IParameter3 = IParameter3::kIID;
inline constexpr const GUID& IID_ICreateParameter = ICreateParameter::kIID;
inline constexpr const GUID& IID_IParameters = IParameters::kIID;
inline constexpr const GUID& IID_ICreateParameters = ICreateParameters::kIID;

// Value has id 0, the default member, so an Automation client may read or assign the parameter
// object itself. Its get and put hold slots 2 and 3, so Min follows with 0x60020004.
COM_DISPATCH_TABLE(IParameter, com::DispGet<&IParameter::get_Name>(u"Name", 0x60020000),
                   com::DispGet<&IParameter::get_Type>(u"Type", 0x60020001),
                   com::DispGet<&IParameter::get_Value>(u"Value", 0), com::DispPut<&IParameter::put_Value>(u"Value", 0),
                   com::DispGet<&IParameter::get_Min>(u"Min", 0x60020004),
                   com::DispGet<&IParameter::get_Max>(u"Max", 0x60020005),
                   com::DispGet<&IParameter::get_List>(u"List", 0x60020006),
                   com::DispGet<&IParameter::get_Units>(u"Units", 0x60020007))

COM_DISPATCH_TABLE(IParameter2, com::DispGet<&IParameter2::get_DefaultValue>(u"DefaultValue", 0x60030000),
                   com::DispGet<&IParameter2::get_Channel>(u"Channel", 0x60030001),
                   com::DispGet<&IParameter2::get_Group>(u"Group", 0x60030002),
                   com::DispGet<&IParameter2::get_Subgroup>(u"Subgroup", 0x60030003),
                   com::DispGet<&IParameter2::get_TextList>(u"TextList", 0x60030004),
                   com::DispMethod<&IParameter2::Copy>(u"Copy", 0x60030005),
                   com::DispMethod<&IParameter2::SetList>(u"SetList", 0x60030006),
                   com::DispMethod<&IParameter2::SetTextList>(u"SetTextList", 0x60030007))

COM_DISPATCH_TABLE(IParameter3, com::DispGet<&IParameter3::get_ParamID>(u"ParamID", 0x60040000),
                   com::DispGet<&IParameter3::get_TrimmerCompatible>(u"TrimmerCompatible", 0x60040001),
                   com::DispGet<&IParameter3::get_AssignedToTrimmer>(u"AssignedToTrimmer", 0x60040002),
                   com::DispPut<&IParameter3::put_AssignedToTrimmer>(u"AssignedToTrimmer", 0x60040002))

COM_DISPATCH_TABLE(IParameters, com::DispGet<&IParameters::get_Count>(u"Count", 0x60020000),
                   com::DispGet<&IParameters::get_Item>(u"Item", 0),
                   com::DispGet<&IParameters::get__NewEnum>(u"_NewEnum", DISPID_NEWENUM))

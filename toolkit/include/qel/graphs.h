// The response graphs of a product: key points to plot at, Prepare once after
// the parameters changed, then one CalcPoint per point of the chart.
#pragma once

#include "com/com.h"
#include "qel/lists.h"
#include "qel/typelib.h"

struct IGraph : IDispatch {
  static constexpr GUID kIID = com::Guid("{E3A98CA3-C38C-11D3-B7A1-00104B6EFA25}");
  using Base = IDispatch;
  virtual HRESULT get_Name(BSTR* rval) = 0;
  virtual HRESULT get_Title(BSTR* rval) = 0;
  virtual HRESULT get_ChannelCount(SHORT* rval) = 0;
  virtual HRESULT get_KeyFrequencies(IValueList** rval) = 0;
  virtual HRESULT get_KeyInputLevels(IValueList** rval) = 0;
  virtual HRESULT Prepare() = 0;
  // Through IDispatch chan is optional (default 0).
  virtual HRESULT CalcPoint(DOUBLE inputlevel, DOUBLE freq, INT chan, DOUBLE* rval) = 0;
};

struct IGraph2 : IGraph {
  static constexpr GUID kIID = com::Guid("{40070146-99DB-49CB-BD33-F243F3743016}");
  using Base = IGraph;
  // freqindex: into the list given to the product's SetGraphFrequencies.
  virtual HRESULT CalcPointByFreqIndex(DOUBLE inputlevel, LONG freqindex, INT chan, DOUBLE* rval) = 0;
};

// A product's graphs; "System" (index 0) is the response graph.
struct IGraphs : IDispatch {
  static constexpr GUID kIID = com::Guid("{E3A98CA4-C38C-11D3-B7A1-00104B6EFA25}");
  using Base = IDispatch;
  virtual HRESULT get_Count(LONG* rval) = 0;
  // index: a position (VT_I2, VT_I4, VT_R4, VT_R8, by value or by reference) or a name (VT_BSTR).
  virtual HRESULT get_Item(VARIANT* index, IGraph** rval) = 0;
  virtual HRESULT get__NewEnum(IUnknown** rval) = 0;
};

inline constexpr const GUID& IID_IGraph = IGraph::kIID;
inline constexpr const GUID& IID_IGraph2 = IGraph2::kIID;
inline constexpr const GUID& IID_IGraphs = IGraphs::kIID;

COM_DISPATCH_TABLE(IGraph, com::DispGet<&IGraph::get_Name>(u"Name", 0),
                   com::DispGet<&IGraph::get_Title>(u"Title", 0x60020001),
                   com::DispGet<&IGraph::get_ChannelCount>(u"ChannelCount", 0x60020002),
                   com::DispGet<&IGraph::get_KeyFrequencies>(u"KeyFrequencies", 0x60020003),
                   com::DispGet<&IGraph::get_KeyInputLevels>(u"KeyInputLevels", 0x60020004),
                   com::DispMethod<&IGraph::Prepare>(u"Prepare", 0x60020005),
                   com::DispMethod<&IGraph::CalcPoint, com::Defaults<0>>(u"CalcPoint", 0x60020006))
COM_DISPATCH_TABLE(IGraph2, com::DispMethod<&IGraph2::CalcPointByFreqIndex, com::Defaults<0>>(u"CalcPointByFreqIndex",
                                                                                              0x60030000))
COM_DISPATCH_TABLE(IGraphs, com::DispGet<&IGraphs::get_Count>(u"Count", 0x60020000),
                   com::DispGet<&IGraphs::get_Item>(u"Item", 0),
                   com::DispGet<&IGraphs::get__NewEnum>(u"_NewEnum", DISPID_NEWENUM))

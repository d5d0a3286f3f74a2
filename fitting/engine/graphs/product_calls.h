// The product calls the graphs and the autofit repeat, each raising
// ToolkitError on a failed result.
#pragma once

#include <string>

#include "qel/products.h"
#include "toolkit_call.h"

namespace fitting::calls {

inline com::ComPtr<IParameters> IntParameters(IProduct* product) {
  com::ComPtr<IParameters> list;
  Check(product->get_IntParameters(list.Out()));
  return list;
}
inline com::ComPtr<IParameters> ExtParameters(IProduct* product) {
  com::ComPtr<IParameters> list;
  Check(product->get_ExtParameters(list.Out()));
  return list;
}
// The key is taken by value because get_Item wants the address of a variant; the copy lives until
// the call has returned.
inline com::ComPtr<IParameter> Item(IParameters* list, com::Variant key) {
  com::ComPtr<IParameter> item;
  Check(list->get_Item(&key, item.Out()));
  return item;
}
// An integer picks by position and a string by name; the argument's type chooses the overload.
inline com::ComPtr<IParameter> Item(IParameters* list, LONG position) { return Item(list, com::Variant::I4(position)); }
inline com::ComPtr<IParameter> Item(IParameters* list, const char16_t* name) {
  return Item(list, com::Variant::Str(name));
}
inline LONG ValueOf(IParameter* p) {
  LONG v = 0;
  Check(p->get_Value(&v));
  return v;
}
inline void SetValue(IParameter* p, LONG v) { Check(p->put_Value(v)); }
inline LONG MinOf(IParameter* p) {
  LONG v = 0;
  Check(p->get_Min(&v));
  return v;
}
inline LONG MaxOf(IParameter* p) {
  LONG v = 0;
  Check(p->get_Max(&v));
  return v;
}
// The default is read through IParameter2, so a null parameter and one without that interface both
// raise E_NOINTERFACE.
inline LONG DefaultOf(IParameter* p) {
  auto p2 = p ? com::ComPtr<IParameter>(p).As<IParameter2>() : nullptr;
  if (!p2) throw ToolkitError(E_NOINTERFACE, "");
  LONG v = 0;
  Check(p2->get_DefaultValue(&v));
  return v;
}
// The value-list entry at a position.
inline double ListEntry(IParameter* p, LONG position) {
  // The position is usually the parameter's own value: ListEntry(p, ValueOf(p)) turns a stored
  // step into the quantity it stands for.
  com::ComPtr<IValueList> list;
  Check(p->get_List(list.Out()));
  double v = 0;
  Check(list->get_Item(position, &v));
  return v;
}
inline LONG Count(IValueList* list) {
  LONG n = 0;
  Check(list->get_Count(&n));
  return n;
}
inline double Entry(IValueList* list, LONG i) {
  double v = 0;
  Check(list->get_Item(i, &v));
  return v;
}
inline LONG NumChannels(IProduct2* product) {
  LONG n = 0;
  Check(product->get_NumChannels(&n));
  return n;
}
inline com::ComPtr<IGraphs> Graphs(IProduct* product) {
  com::ComPtr<IGraphs> graphs;
  Check(product->get_Graphs(graphs.Out()));
  return graphs;
}
inline com::ComPtr<IGraph> Graph(IProduct* product, com::Variant key) {
  com::ComPtr<IGraph> graph;
  // The temporary graph collection lives to the end of this statement, so it outlasts the lookup.
  Check(Graphs(product)->get_Item(&key, graph.Out()));
  return graph;
}
inline com::ComPtr<IGraph> GraphAt(IProduct* product, int index) { return Graph(product, com::Variant::I4(index)); }
inline com::ComPtr<IGraph> GraphNamed(IProduct* product, const char16_t* name) {
  return Graph(product, com::Variant::Str(name));
}
// The meaning of the two arguments depends on the graph: input level and frequency for the
// response, angle in radians and frequency for a polar plot. The third argument is fixed at 0.
inline double CalcPoint(IGraph* graph, double first, double second) {
  double out = 0;
  Check(graph->CalcPoint(first, second, 0, &out));
  return out;
}
// PrepareResponseGraph also clears and refills the list it gets here, so this is used for more
// than reading.
inline com::ComPtr<IValueList> KeyInputLevels(IGraph* graph) {
  com::ComPtr<IValueList> list;
  Check(graph->get_KeyInputLevels(list.Out()));
  return list;
}
inline com::ComPtr<IValueList> KeyFrequencies(IGraph* graph) {
  com::ComPtr<IValueList> list;
  Check(graph->get_KeyFrequencies(list.Out()));
  return list;
}
// The side product as its second interface; null without one.
inline com::ComPtr<IProduct2> ProductOf(const com::ComPtr<IDispatch>& product) {
  // Callers decide what null means: the curve plots throw, while the crossover markers and the
  // volume range are left out quietly.
  return product ? product.As<IProduct2>() : nullptr;
}

}  // namespace fitting::calls

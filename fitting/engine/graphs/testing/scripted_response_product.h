// A product whose response is a function the test gives: parameters made of
// the toolkit's value objects, the response graph, "NoiseShaping",
// "PolarPlot" and "LivePolarPlot", and the live-plot calls of the platform
// family. Prepare can refuse chosen values; every call is counted.
#pragma once

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "com/com.h"
#include "com/object.h"
#include "qel/products.h"
#include "values/values.h"

namespace fitting::testing {

// Describes one parameter to be built by Make. Its place in the vector becomes its position in the
// product's list, and value is a step into the value list, not the quantity itself.
struct ScriptedParam {
  std::string name;
  long id = -1;
  long min = 0;
  long max = 0;
  long value = 0;
  long dflt = 0;
  std::vector<double> values;  // value list; 0..max when empty
  std::vector<std::string> texts;
};

// Declared ahead because the function types and ScriptedGraph refer to the product before its
// definition.
class ScriptedProduct;

// Output level in dB of the product at (level, frequency).
using ResponseFn = std::function<double(ScriptedProduct&, double level, double frequency)>;
// Linear sensitivity in a direction (radians) at a frequency.
using PolarFn = std::function<double(ScriptedProduct&, double angle, double frequency)>;

// Leaves every computation to the product that owns it and chooses the test function by its own
// name. The key lists are its only data, and they start empty.
class ScriptedGraph final : public com::Object<ScriptedGraph, IGraph> {
 public:
  ScriptedGraph(ScriptedProduct* product, std::u16string name) : product_(product), name_(std::move(name)) {
    qel::values::CreateValueListObject(IID_IValueList, levels_.OutVoid());
    qel::values::CreateValueListObject(IID_IValueList, frequencies_.OutVoid());
  }
  HRESULT get_Name(BSTR* r) override {
    *r = com::BStr(name_.c_str()).Detach();
    return S_OK;
  }
  HRESULT get_Title(BSTR* r) override { return get_Name(r); }
  HRESULT get_ChannelCount(SHORT* r) override {
    *r = 1;
    return S_OK;
  }
  // Hands out the graph's own list, so what PrepareResponseGraph clears or adds stays in effect
  // for later calls.
  HRESULT get_KeyFrequencies(IValueList** r) override { return frequencies_.CopyTo(r); }
  HRESULT get_KeyInputLevels(IValueList** r) override { return levels_.CopyTo(r); }
  // This and CalcPoint are defined at the end of the file, where the product's members are known.
  HRESULT Prepare() override;
  HRESULT CalcPoint(DOUBLE a, DOUBLE b, INT, DOUBLE* r) override;

  // Public so that the product can fill them and a test can replace the key values.
  com::ComPtr<IValueList> levels_, frequencies_;

 private:
  // A plain pointer: the product owns its graphs, and a counted reference back would keep both
  // alive forever. A graph must therefore not be used after its product is gone.
  ScriptedProduct* product_;
  std::u16string name_;
};

// Holds the graphs in a fixed order and finds them by position or by name, as GraphAt and
// GraphNamed ask for them.
class ScriptedGraphs final : public com::Object<ScriptedGraphs, IGraphs> {
 public:
  std::vector<com::ComPtr<ScriptedGraph>> graphs;
  HRESULT get_Count(LONG* r) override {
    *r = static_cast<LONG>(graphs.size());
    return S_OK;
  }
  HRESULT get_Item(VARIANT* index, IGraph** r) override {
    *r = nullptr;
    if (index->vt == VT_BSTR) {
      for (auto& g : graphs) {
        com::BStr name;
        g->get_Name(name.Out());
        // The whole name must match, including upper and lower case.
        if (std::u16string(name.Get()) == std::u16string(index->bstrVal))
          return g.CopyTo(reinterpret_cast<ScriptedGraph**>(r));
      }
      return com::ReportError(E_INVALIDARG, u"No such graph.", IID_IGraphs);
    }
    // A key that is neither a string nor a 16-bit integer is read as a 32-bit one, which fits the
    // I4 keys that GraphAt passes.
    const long i = index->vt == VT_I2 ? index->iVal : index->lVal;
    if (i < 0 || i >= static_cast<long>(graphs.size()))
      return com::ReportError(E_INVALIDARG, u"No such graph.", IID_IGraphs);
    *r = graphs[i].Get();
    (*r)->AddRef();
    return S_OK;
  }
  HRESULT get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
};

// Offers IProduct2 for the graphs and ICorsiveProduct4 for the live plot, so ProductOf and
// ShowLivePolarPlot both find their interface. Tests set the public functions and then read the
// counters and the call list.
class ScriptedProduct final : public com::Object<ScriptedProduct, IProduct2, ICorsiveProduct4> {
 public:
  ScriptedProduct(const std::vector<ScriptedParam>& ints, const std::vector<ScriptedParam>& exts, long channels)
      : channels_(channels) {
    ints_ = Make(ints);
    exts_ = Make(exts);
    graphs_ = com::Make<ScriptedGraphs>();
    // The order matters: the code under test takes the graph at position 0 as the response graph,
    // here "System", and looks the polar plots up by name.
    for (const char16_t* name : {u"System", u"PolarPlot", u"LivePolarPlot", u"NoiseShaping"})
      graphs_->graphs.push_back(com::Make<ScriptedGraph>(this, name));
    // Only the first graph gets key values. With exactly three levels PrepareResponseGraph keeps
    // them; a test that wants the refill has to change the list.
    auto& key = *graphs_->graphs[0];
    for (double l : {40.0, 65.0, 90.0}) key.levels_->Add(l);
    for (double f : {350.0, 1200.0, 2500.0, 4500.0}) key.frequencies_->Add(f);
  }

  // The response of the first graph and of "NoiseShaping"; output = level
  // when none is given.
  ResponseFn response;
  ResponseFn noiseResponse;
  // Without a function every direction answers 1.0, which makes the pattern a full circle.
  PolarFn polar;
  // Prepare raises while this answers true.
  std::function<bool(ScriptedProduct&)> refuse;
  // CalcPoint of the response graph raises while this answers true.
  std::function<bool(double level, double frequency)> failPoint;
  // Returned by both live-plot calls. A failing value makes ShowLivePolarPlot throw at the first
  // of them, with that call already in liveCalls.
  HRESULT liveResult = S_OK;
  // Both count attempts, so refused preparations and failed points are included.
  int prepares = 0, points = 0;
  std::vector<std::string> liveCalls;

  // The current value of a parameter by name (ints first, then exts).
  long Value(const std::string& name) {
    // An unknown name gives 0, the same as a parameter whose value is 0.
    IParameter* p = Find(name);
    LONG v = 0;
    if (p) p->get_Value(&v);
    return v;
  }
  // An unknown name is ignored, and so is the result of put_Value; read the value back where it
  // matters.
  void Set(const std::string& name, long v) {
    if (IParameter* p = Find(name)) p->put_Value(v);
  }
  // Looks in the cache first, then walks the internal and the external list, so an internal
  // parameter wins over an external one of the same name. The pointer is borrowed and the caller
  // must not release it; a name that is not found is searched again next time.
  IParameter* Find(const std::string& name) {
    if (auto at = byName_.find(name); at != byName_.end()) return at->second;
    for (auto* list : {&ints_, &exts_}) {
      LONG n = 0;
      (*list)->get_Count(&n);
      for (LONG i = 0; i < n; ++i) {
        com::Variant key = com::Variant::I4(i);
        com::ComPtr<IParameter> p;
        (*list)->get_Item(&key, p.Out());
        com::BStr nm;
        p->get_Name(nm.Out());
        if (com::ToUtf8(nm.Get()) == name) return byName_[name] = p.Get();  // the list keeps it alive
      }
    }
    return nullptr;
  }
  // The index is not checked; 0 to 3 follow the order of names in the constructor.
  ScriptedGraph& Graph(int i) { return *graphs_->graphs[i]; }

  // IProduct
  HRESULT get_Name(BSTR* r) override {
    *r = com::BStr(u"Scripted").Detach();
    return S_OK;
  }
  HRESULT get_Title(BSTR* r) override { return get_Name(r); }
  HRESULT get_IntParameters(IParameters** r) override { return ints_.CopyTo(r); }
  HRESULT get_ExtParameters(IParameters** r) override { return exts_.CopyTo(r); }
  // Calls that the tests do not need answer E_NOTIMPL, which Check turns into a ToolkitError if
  // code comes to depend on one.
  HRESULT get_ControllerMemory(IMemory**) override { return E_NOTIMPL; }
  HRESULT put_ControllerMemory(IMemory*) override { return E_NOTIMPL; }
  HRESULT get_ControllerInfo(IControllerInfo**) override { return E_NOTIMPL; }
  HRESULT get_Graphs(IGraphs** r) override { return graphs_.CopyTo(reinterpret_cast<ScriptedGraphs**>(r)); }
  HRESULT get_Hybrid(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_IsAcoustic(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT get_HasWDRC(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT get_MaxOutput(DOUBLE*) override { return E_NOTIMPL; }
  // IProduct2
  HRESULT GetFull(MemoryConstants, IMemory**) override { return E_NOTIMPL; }
  // No image: the starting settings keep none.
  HRESULT GetControllerMemoryEx(LocationConstants, MemoryConstants, IMemory**, IMemory** r) override {
    *r = nullptr;
    return S_OK;
  }
  HRESULT SetControllerMemoryEx(IMemory*) override { return E_NOTIMPL; }
  HRESULT get_MaxGain(DOUBLE*) override { return E_NOTIMPL; }
  HRESULT get_ParamGroups(IParamGroups**) override { return E_NOTIMPL; }
  HRESULT get_ChannelHeadings(ITextList**) override { return E_NOTIMPL; }
  // Set by the constructor; a product made with 4 channels lets the newer family show crossover
  // markers 0 to 2.
  HRESULT get_NumChannels(LONG* r) override {
    *r = channels_;
    return S_OK;
  }
  HRESULT get_ParameterMap(BSTR*) override { return E_NOTIMPL; }
  // ICorsiveProduct4
  HRESULT Mute(IProgrammer2*, EarConstants, VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT ReadAlgVersion(IProgrammer2*, EarConstants, INT*, INT*) override { return E_NOTIMPL; }
  HRESULT get_HybridVal(INT*) override { return E_NOTIMPL; }
  HRESULT get_SampFreqIndex(INT*) override { return E_NOTIMPL; }
  HRESULT get_ReadMemNo(IProgrammer2*, EarConstants, INT*) override { return E_NOTIMPL; }
  HRESULT IsFeatureCompatible(INT, IProgrammer2*, EarConstants, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT ReadPrivacyCode(IProgrammer2*, EarConstants) override { return E_NOTIMPL; }
  HRESULT BurnPrivacyCode(IProgrammer2*, EarConstants) override { return E_NOTIMPL; }
  // Recorded before the result is returned. A successful ShowLivePolarPlot leaves "freeze off" and
  // then "params", so tests can check the order.
  HRESULT EnableADMFreeze(IProgrammer2*, EarConstants, VARIANT_BOOL enabled) override {
    liveCalls.push_back(enabled ? "freeze on" : "freeze off");
    return liveResult;
  }
  HRESULT SetLivePolarPlotParams(IProgrammer2*, EarConstants) override {
    liveCalls.push_back("params");
    return liveResult;
  }

 private:
  // Builds a toolkit parameter list from the descriptions, in their order, each with its own value
  // and text lists. The list is created empty and filled through ICreateParameters, the interface
  // with the Add call.
  static com::ComPtr<IParameters> Make(const std::vector<ScriptedParam>& params) {
    com::ComPtr<IParameters> list;
    qel::values::CreateParameterListObject(IID_IParameters, list.OutVoid());
    const auto add = list.As<ICreateParameters>();
    for (const ScriptedParam& s : params) {
      com::BStr name = com::BStr::FromUtf8(s.name);
      com::BStr units(u"");
      com::ComPtr<IParameter3> p;
      qel::values::CreateParameter3Object(name.Get(), s.min, s.max, s.dflt, fList, units.Get(), 0, 0, 0, s.id,
                                          VARIANT_FALSE, 0, IID_IParameter3, p.OutVoid());
      p->put_Value(s.value);
      com::ComPtr<IValueList> values;
      qel::values::CreateValueListObject(IID_IValueList, values.OutVoid());
      // Without given values the list counts up from 0, so an entry equals its position: a max of
      // 3 gives 0, 1, 2, 3. The loop after it then has nothing to add.
      if (s.values.empty())
        for (long v = 0; v <= s.max; ++v) values->Add(static_cast<double>(v));
      for (double v : s.values) values->Add(v);
      com::ComPtr<ITextList> texts;
      qel::values::CreateTextListObject(IID_ITextList, texts.OutVoid());
      for (const std::string& t : s.texts) texts->Add(com::BStr::FromUtf8(t).Get());
      p->SetList(values.Get());
      p->SetTextList(texts.Get());
      add->Add(p.Get());
    }
    return list;
  }

  long channels_;
  // These lists own the parameters; byName_ only borrows from them, so they must stay in place as
  // long as the cache is used.
  com::ComPtr<IParameters> ints_, exts_;
  com::ComPtr<ScriptedGraphs> graphs_;
  std::map<std::string, IParameter*> byName_;
};

inline HRESULT ScriptedGraph::Prepare() {
  // Counted before refuse is asked, so a refused attempt shows up in the count. The function gets
  // the product and can judge by its current values.
  ++product_->prepares;
  if (product_->refuse && product_->refuse(*product_))
    return com::ReportError(static_cast<HRESULT>(0x800405E9), u"Values refused.", IID_IGraph);
  return S_OK;
}

inline HRESULT ScriptedGraph::CalcPoint(DOUBLE a, DOUBLE b, INT, DOUBLE* r) {
  ++product_->points;
  // For the polar graphs the first argument is the angle and the second the frequency. They return
  // before failPoint is asked, so it cannot make them fail.
  if (name_ == u"PolarPlot" || name_ == u"LivePolarPlot") {
    *r = product_->polar ? product_->polar(*product_, a, b) : 1.0;
    return S_OK;
  }
  // Asked for "NoiseShaping" as well as for the response graph, with the level first and the
  // frequency second.
  if (product_->failPoint && product_->failPoint(a, b))
    return com::ReportError(static_cast<HRESULT>(0x800405E9), u"No point.", IID_IGraph);
  // Without a function the output equals the input level, so a gain curve lies at 0 before any
  // attenuation.
  const ResponseFn& fn = name_ == u"NoiseShaping" ? product_->noiseResponse : product_->response;
  *r = fn ? fn(*product_, a, b) : a;
  return S_OK;
}

}  // namespace fitting::testing

// A response graph of a product: its key points and the chip layer's graph
// model for its type, prepared from the product's current parameters.
#pragma once

#include <memory>
#include <mutex>

#include "com/bstr.h"
#include "com/object.h"
#include "product_model.h"
#include "qel/core.h"
#include "qel/graphs.h"

namespace veltaro3 {

class CProductBase;

// The graph kinds a product offers, in the order of its graphs collection.
struct GraphKind {
  const char16_t* name;
  const char16_t* title;
  int type;
  bool directional;  // left out of products without a directional microphone (kinds 4 and 6)
};
inline constexpr GraphKind kGraphKinds[] = {
    {u"System", u"System Graph", 0, false},
    {u"PolarPlot", u"Polar Plot", 2, true},
    {u"LivePolarPlot", u"Live Polar Plot", 3, true},
    {u"NoiseShaping", u"Noise Shaping", 4, false},
};

// The failure of a graph whose model is missing or whose product is gone.
inline constexpr HRESULT kGraphError = MakeHResult(0x800405E9);

class CGraph final : public com::Object<CGraph, IGraph2> {
 public:
  explicit CGraph(const GraphKind& kind) : kind_(kind) {}

  // Remembers the product (without a reference: the product owns the graph)
  // and asks it for the model. A graph whose model cannot be made stays in
  // its place and answers Prepare and CalcPoint with an error.
  HRESULT InitGraph(ICore* core, CProductBase* product, bool acoustic);
  // The product's final release: the graph no longer reaches it or its model.
  void Detach();

  HRESULT get_Name(BSTR* rval) override;
  HRESULT get_Title(BSTR* rval) override;
  HRESULT get_ChannelCount(SHORT* rval) override;
  HRESULT get_KeyFrequencies(IValueList** rval) override { return keyFrequencies_.CopyTo(rval); }
  HRESULT get_KeyInputLevels(IValueList** rval) override { return keyInputLevels_.CopyTo(rval); }
  HRESULT Prepare() override;
  HRESULT CalcPoint(DOUBLE inputlevel, DOUBLE freq, INT chan, DOUBLE* rval) override;
  HRESULT CalcPointByFreqIndex(DOUBLE inputlevel, LONG freqindex, INT chan, DOUBLE* rval) override;

 private:
  HRESULT SetupGraph(ICore* core, bool acoustic, LONG channels);
  HRESULT SetKeyPoints(bool acoustic, LONG channels);
  HRESULT Unavailable() const;

  const GraphKind& kind_;
  std::mutex lock_;
  com::ComPtr<IValueList> keyFrequencies_;
  com::ComPtr<IValueList> keyInputLevels_;
  SHORT channelCount_ = 0;
  std::unique_ptr<model::CGraphModelRef> model_;
  HRESULT modelResult_ = S_OK;
  CProductBase* product_ = nullptr;
};

}  // namespace veltaro3

// A response graph of a product: its key points and the chip layer's graph
// model for its type, prepared from the product's current parameters.
#pragma once

#include <initializer_list>
#include <memory>
#include <mutex>

#include "com/bstr.h"
#include "com/errorinfo.h"
#include "com/object.h"
#include "internal/text.h"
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

// The graph of one product family. Family names its product, record and
// model handle, and what sets its graphs apart:
//   static constexpr double kPolarKeyFrequency;
//   static bool FourKeyFrequencies(LONG channels);  // 200, 500, 2000, 6000 Hz
//   static SHORT ChannelCount(LONG channels);
//   static HRESULT FillRecord(Product& product, Record& record);  // the current parameters
template <class Family>
class CModelGraph final : public com::Object<CModelGraph<Family>, IGraph2> {
 public:
  using Product = typename Family::Product;
  using Record = typename Family::Record;
  using ModelRef = typename Family::ModelRef;

  explicit CModelGraph(const GraphKind& kind) : kind_(kind) {}

  // Remembers the product (without a reference: the product owns the graph)
  // and asks it for the model. A graph whose model cannot be made stays in
  // its place and answers Prepare and CalcPoint with an error.
  HRESULT InitGraph(ICore* core, Product* product, bool acoustic) {
    product_ = product;
    LONG channels = 0;
    product->get_NumChannels(&channels);
    channelCount_ = Family::ChannelCount(channels);
    modelResult_ = SetKeyPoints(core, acoustic, channels);
    const HRESULT hr = product->CreateGraphModel(kind_.type, &model_);
    if (SUCCEEDED(modelResult_)) modelResult_ = hr;
    if (FAILED(modelResult_)) model_.reset();
    return S_OK;
  }
  // The product's final release: the graph no longer reaches it or its model.
  void Detach() {
    std::lock_guard guard(lock_);
    product_ = nullptr;
    model_.reset();
  }

  HRESULT get_Name(BSTR* rval) override { return CopyText(kind_.name, rval); }
  HRESULT get_Title(BSTR* rval) override { return CopyText(kind_.title, rval); }
  HRESULT get_ChannelCount(SHORT* rval) override {
    if (!rval) return E_POINTER;
    *rval = channelCount_;
    return S_OK;
  }
  HRESULT get_KeyFrequencies(IValueList** rval) override { return keyFrequencies_.CopyTo(rval); }
  HRESULT get_KeyInputLevels(IValueList** rval) override { return keyInputLevels_.CopyTo(rval); }
  HRESULT Prepare() override {
    std::lock_guard guard(lock_);
    if (!product_ || !model_) return Unavailable();
    Record record;
    if (HRESULT hr = Family::FillRecord(*product_, record); FAILED(hr)) return hr;
    return model_->Prepare(record);
  }
  HRESULT CalcPoint(DOUBLE inputlevel, DOUBLE freq, INT chan, DOUBLE* rval) override {
    if (!product_ || !model_) return Unavailable();
    return model_->CalcPoint(inputlevel, freq, chan, rval);
  }
  HRESULT CalcPointByFreqIndex(DOUBLE inputlevel, LONG freqindex, INT chan, DOUBLE* rval) override {
    if (!product_ || !model_) return Unavailable();
    return model_->CalcPointByFreqIndex(inputlevel, freqindex, chan, rval);
  }

 private:
  HRESULT SetKeyPoints(ICore* core, bool acoustic, LONG channels) {
    if (!core) return E_POINTER;
    if (HRESULT hr = core->CreateValueList(keyFrequencies_.Out()); FAILED(hr)) return hr;
    if (HRESULT hr = core->CreateValueList(keyInputLevels_.Out()); FAILED(hr)) return hr;
    auto add = [](IValueList* list, std::initializer_list<double> values) {
      for (double v : values)
        if (HRESULT hr = list->Add(v); FAILED(hr)) return hr;
      return S_OK;
    };
    if (kind_.type != 0) return add(keyFrequencies_.Get(), {Family::kPolarKeyFrequency});
    if (HRESULT hr =
            acoustic ? add(keyInputLevels_.Get(), {40, 60, 80, 100}) : add(keyInputLevels_.Get(), {-90, -70, -50, -30});
        FAILED(hr))
      return hr;
    if (channels == 1) return add(keyFrequencies_.Get(), {1000});
    if (channels == 2) return add(keyFrequencies_.Get(), {500, 4000});
    if (Family::FourKeyFrequencies(channels)) return add(keyFrequencies_.Get(), {200, 500, 2000, 6000});
    return S_OK;
  }
  HRESULT Unavailable() const {
    if (!product_) return com::ReportError(kGraphError, u"The graph's product has been released.", IID_IGraph);
    return com::ReportError(FAILED(modelResult_) ? modelResult_ : kGraphError,
                            u"The graph has no model for this product.", IID_IGraph);
  }

  const GraphKind& kind_;
  std::mutex lock_;
  com::ComPtr<IValueList> keyFrequencies_;
  com::ComPtr<IValueList> keyInputLevels_;
  SHORT channelCount_ = 0;
  std::unique_ptr<ModelRef> model_;
  HRESULT modelResult_ = S_OK;
  Product* product_ = nullptr;
};

// VeltaroLibrary3's products: one channel to the caller, the four key
// frequencies up to 16 channels.
struct ProductBaseGraphs {
  using Product = CProductBase;
  using Record = model::ProductParams;
  using ModelRef = model::CGraphModelRef;
  static constexpr double kPolarKeyFrequency = 1000;
  static bool FourKeyFrequencies(LONG channels) {
    return channels == 4 || channels == 6 || channels == 8 || channels == 16;
  }
  static SHORT ChannelCount(LONG) { return 1; }
  static HRESULT FillRecord(CProductBase& product, model::ProductParams& record);
};
using CGraph = CModelGraph<ProductBaseGraphs>;

}  // namespace veltaro3

#include "internal/graph.h"

#include "com/errorinfo.h"
#include "internal/product.h"
#include "internal/text.h"

namespace veltaro3 {

HRESULT CGraph::InitGraph(ICore* core, CProductBase* product, bool acoustic) {
  product_ = product;
  LONG channels = 0;
  product->get_NumChannels(&channels);
  if (HRESULT hr = SetupGraph(core, acoustic, channels); FAILED(hr)) modelResult_ = hr;
  HRESULT hr = product->CreateGraphModel(kind_.type, &model_);
  if (SUCCEEDED(modelResult_)) modelResult_ = hr;
  if (FAILED(modelResult_)) model_.reset();
  return S_OK;
}

void CGraph::Detach() {
  std::lock_guard guard(lock_);
  product_ = nullptr;
  model_.reset();
}

HRESULT CGraph::SetupGraph(ICore* core, bool acoustic, LONG channels) {
  if (!core) return E_POINTER;
  if (HRESULT hr = core->CreateValueList(keyFrequencies_.Out()); FAILED(hr)) return hr;
  if (HRESULT hr = core->CreateValueList(keyInputLevels_.Out()); FAILED(hr)) return hr;
  return SetKeyPoints(acoustic, channels);
}

HRESULT CGraph::SetKeyPoints(bool acoustic, LONG channels) {
  auto add = [](IValueList* list, std::initializer_list<double> values) {
    for (double v : values)
      if (HRESULT hr = list->Add(v); FAILED(hr)) return hr;
    return S_OK;
  };
  HRESULT hr = S_OK;
  if (kind_.type == 0) {
    hr = acoustic ? add(keyInputLevels_.Get(), {40, 60, 80, 100}) : add(keyInputLevels_.Get(), {-90, -70, -50, -30});
    if (SUCCEEDED(hr)) {
      switch (channels) {
        case 1: hr = add(keyFrequencies_.Get(), {1000}); break;
        case 2: hr = add(keyFrequencies_.Get(), {500, 4000}); break;
        case 4:
        case 6:
        case 8:
        case 16: hr = add(keyFrequencies_.Get(), {200, 500, 2000, 6000}); break;
        default: break;
      }
    }
  } else {
    hr = add(keyFrequencies_.Get(), {1000});
  }
  channelCount_ = 1;
  return hr;
}

HRESULT CGraph::Unavailable() const {
  if (!product_) return com::ReportError(kGraphError, u"The graph's product has been released.", IID_IGraph);
  return com::ReportError(FAILED(modelResult_) ? modelResult_ : kGraphError,
                          u"The graph has no model for this product.", IID_IGraph);
}

HRESULT CGraph::get_Name(BSTR* rval) { return CopyText(kind_.name, rval); }
HRESULT CGraph::get_Title(BSTR* rval) { return CopyText(kind_.title, rval); }
HRESULT CGraph::get_ChannelCount(SHORT* rval) {
  if (!rval) return E_POINTER;
  *rval = channelCount_;
  return S_OK;
}

HRESULT CGraph::Prepare() {
  std::lock_guard guard(lock_);
  if (!product_ || !model_) return Unavailable();
  model::ProductParams record;
  product_->ParamsToRecord(record);
  if (HRESULT hr = product_->ControllerParamsToRecord(record); FAILED(hr)) return hr;
  return model_->Prepare(record);
}

HRESULT CGraph::CalcPoint(DOUBLE inputlevel, DOUBLE freq, INT chan, DOUBLE* rval) {
  if (!product_ || !model_) return Unavailable();
  return model_->CalcPoint(inputlevel, freq, chan, rval);
}

HRESULT CGraph::CalcPointByFreqIndex(DOUBLE inputlevel, LONG freqindex, INT chan, DOUBLE* rval) {
  if (!product_ || !model_) return Unavailable();
  return model_->CalcPointByFreqIndex(inputlevel, freqindex, chan, rval);
}

}  // namespace veltaro3

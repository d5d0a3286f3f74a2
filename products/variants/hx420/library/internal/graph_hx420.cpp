#include "internal/graph_hx420.h"

#include "com/errorinfo.h"
#include "internal/product_hx420.h"
#include "internal/text.h"

namespace hx420 {

HRESULT CGraphHx420::InitGraph(ICore* core, CProductHx420* product, bool acoustic) {
  product_ = product;
  LONG channels = 0;
  product->get_NumChannels(&channels);
  channels_ = SHORT(channels);
  modelResult_ = SetKeyPoints(core, acoustic, channels);
  const HRESULT hr = product->CreateGraphModel(kind_.type, &model_);
  if (SUCCEEDED(modelResult_)) modelResult_ = hr;
  if (FAILED(modelResult_)) model_.reset();
  return S_OK;
}

void CGraphHx420::Detach() {
  std::lock_guard guard(lock_);
  product_ = nullptr;
  model_.reset();
}

HRESULT CGraphHx420::SetKeyPoints(ICore* core, bool acoustic, LONG channels) {
  if (!core) return E_POINTER;
  if (HRESULT hr = core->CreateValueList(keyFrequencies_.Out()); FAILED(hr)) return hr;
  if (HRESULT hr = core->CreateValueList(keyInputLevels_.Out()); FAILED(hr)) return hr;
  auto add = [](IValueList* list, std::initializer_list<double> values) {
    for (double v : values)
      if (HRESULT hr = list->Add(v); FAILED(hr)) return hr;
    return S_OK;
  };
  if (kind_.type != 0) return add(keyFrequencies_.Get(), {2000});
  if (HRESULT hr = add(keyInputLevels_.Get(), acoustic ? std::initializer_list<double>{40, 60, 80, 100}
                                                       : std::initializer_list<double>{-90, -70, -50, -30});
      FAILED(hr))
    return hr;
  switch (channels) {
    case 1: return add(keyFrequencies_.Get(), {1000});
    case 2: return add(keyFrequencies_.Get(), {500, 4000});
    case 4: return add(keyFrequencies_.Get(), {200, 500, 2000, 6000});
    default: return S_OK;
  }
}

HRESULT CGraphHx420::Unavailable() const {
  if (!product_) return com::ReportError(veltaro3::kGraphError, u"The graph's product has been released.", IID_IGraph);
  return com::ReportError(FAILED(modelResult_) ? modelResult_ : veltaro3::kGraphError,
                          u"The graph has no model for this product.", IID_IGraph);
}

HRESULT CGraphHx420::get_Name(BSTR* rval) { return veltaro3::CopyText(kind_.name, rval); }
HRESULT CGraphHx420::get_Title(BSTR* rval) { return veltaro3::CopyText(kind_.title, rval); }
HRESULT CGraphHx420::get_ChannelCount(SHORT* rval) {
  if (!rval) return E_POINTER;
  *rval = channels_;
  return S_OK;
}

HRESULT CGraphHx420::Prepare() {
  std::lock_guard guard(lock_);
  if (!product_ || !model_) return Unavailable();
  ProductParamsHx420 record;
  // An out-of-range parameter is reported, never drawn from a half-filled record.
  if (HRESULT hr = product_->ParamsToRecord(record); FAILED(hr)) return hr;
  return model_->Prepare(record);
}

HRESULT CGraphHx420::CalcPoint(DOUBLE inputlevel, DOUBLE freq, INT chan, DOUBLE* rval) {
  if (!product_ || !model_) return Unavailable();
  return model_->CalcPoint(inputlevel, freq, chan, rval);
}

HRESULT CGraphHx420::CalcPointByFreqIndex(DOUBLE inputlevel, LONG freqindex, INT chan, DOUBLE* rval) {
  if (!product_ || !model_) return Unavailable();
  return model_->CalcPointByFreqIndex(inputlevel, long(freqindex), chan, rval);
}

}  // namespace hx420

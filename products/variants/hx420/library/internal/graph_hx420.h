// A response graph of the HX420 product: its key points and the layer's
// graph model for its type, prepared from the product's current parameters.
#pragma once

#include <memory>
#include <mutex>

#include "com/object.h"
#include "internal/collections.h"
#include "product_model_hx420.h"
#include "qel/core.h"
#include "qel/graphs.h"

namespace hx420 {

class CProductHx420;

class CGraphHx420 final : public com::Object<CGraphHx420, IGraph2> {
 public:
  explicit CGraphHx420(const veltaro3::GraphKind& kind) : kind_(kind) {}

  // Remembers the product (without a reference: the product owns the graph)
  // and asks it for the model; a graph without one answers with the failure.
  HRESULT InitGraph(ICore* core, CProductHx420* product, bool acoustic);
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
  HRESULT SetKeyPoints(ICore* core, bool acoustic, LONG channels);
  HRESULT Unavailable() const;

  const veltaro3::GraphKind& kind_;
  std::mutex lock_;
  com::ComPtr<IValueList> keyFrequencies_;
  com::ComPtr<IValueList> keyInputLevels_;
  std::unique_ptr<CGraphModelRefHx420> model_;
  HRESULT modelResult_ = S_OK;
  SHORT channels_ = 0;
  CProductHx420* product_ = nullptr;
};

class CGraphsHx420 final : public veltaro3::CItemCollection<CGraphsHx420, IGraphs, CGraphHx420, IGraph> {};

}  // namespace hx420

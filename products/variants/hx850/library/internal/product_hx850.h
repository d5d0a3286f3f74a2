// The product object of the HX850 libraries: parameters, memories and graphs
// of one processor model, and its device operations through the adaptor.
#pragma once

#include <memory>
#include <mutex>

#include "com/object.h"
#include "internal/collections.h"
#include "internal/forwarders.h"
#include "internal/graph_hx850.h"
#include "library_data_hx850.h"
#include "parameter_lists.h"
#include "product_model_hx850.h"
#include "qel/core.h"
#include "qel/graphs.h"
#include "qel/products.h"
#include "response_tables_hx850.h"

namespace hx850 {

class CProductHx850 final
    : public veltaro3::CorsiveForwarders<CProductModelHx850,
                                         com::Object<CProductHx850, IProductWithUtilities5, ICorsiveProduct8>> {
 public:
  CProductHx850(const LibraryDataHx850& library, const ProductIdentityHx850& identity)
      : library_(library), identity_(identity) {}
  // The final release: the graphs let go of this product and its adaptor.
  ~CProductHx850() override;

  // Builds the adaptor, parameters, graphs, groups and headings; a step that
  // fails leaves its part out and the others are still built. S_OK.
  HRESULT SetLibraryContext(ICore* core, const model::CListCache& productLists,
                            const model::CListCache& controllerLists);

  // Used by the graphs.
  HRESULT ParamsToRecord(ProductParamsHx850& record);
  HRESULT FeaturesToRecord(ProductParamsHx850& record);
  HRESULT CreateGraphModel(int type, std::unique_ptr<CGraphModelRefHx850>* handle);
  CProductModelHx850* Model() const { return model_.get(); }

  // IProduct, IProduct2
  HRESULT get_Name(BSTR* rval) override;
  HRESULT get_Title(BSTR* rval) override;
  HRESULT get_IntParameters(IParameters** rval) override { return intParameters_.CopyTo(rval); }
  HRESULT get_ExtParameters(IParameters** rval) override { return extParameters_.CopyTo(rval); }
  HRESULT get_ControllerMemory(IMemory** rval) override;
  HRESULT put_ControllerMemory(IMemory* value) override { return SetControllerMemoryEx(value); }
  HRESULT get_ControllerInfo(IControllerInfo** rval) override { return controllerInfo_.CopyTo(rval); }
  HRESULT get_Graphs(IGraphs** rval) override;
  HRESULT get_Hybrid(BSTR* rval) override;
  HRESULT get_IsAcoustic(VARIANT_BOOL* rval) override { return Flag(rval, VARIANT_TRUE); }
  HRESULT get_HasWDRC(VARIANT_BOOL* rval) override { return Flag(rval, VARIANT_TRUE); }
  HRESULT get_MaxOutput(DOUBLE* rval) override { return Number(rval, identity_.MaxOutput); }
  HRESULT GetFull(MemoryConstants Type, IMemory** rval) override;
  HRESULT GetControllerMemoryEx(LocationConstants location, MemoryConstants Type, IMemory** since,
                                IMemory** rval) override;
  HRESULT SetControllerMemoryEx(IMemory* mem) override;
  HRESULT get_MaxGain(DOUBLE* rval) override { return Number(rval, identity_.MaxGain); }
  HRESULT get_ParamGroups(IParamGroups** rval) override { return paramGroups_.CopyTo(rval); }
  HRESULT get_ChannelHeadings(ITextList** rval) override { return channelHeadings_.CopyTo(rval); }
  HRESULT get_NumChannels(LONG* rval) override { return Number(rval, LONG{8}); }
  HRESULT get_ParameterMap(BSTR* rval) override;

  // ICorsiveProduct .. 8: the rest goes to the adaptor (internal/forwarders.h).
  HRESULT get_HybridVal(INT* rval) override { return Number(rval, INT{kKind}); }
  HRESULT get_SampFreqIndex(INT* rval) override { return Number(rval, INT{sampleRateIndex_}); }
  HRESULT IsFeatureCompatible(INT feature, IProgrammer2* prg, EarConstants ear, VARIANT_BOOL* rval) override;

 private:
  static constexpr int kKind = 35;

  HRESULT Initialise(const model::CListCache& productLists, const model::CListCache& controllerLists);
  HRESULT CreateModel();
  HRESULT CreateGraphs();
  HRESULT BuildParamGroups();
  // A device utility through the adaptor; layer message 0 before it exists.
  HRESULT WithModel(const std::function<HRESULT(CProductModelHx850&)>& call) override;
  template <class T, class V>
  static HRESULT Number(T* out, V value) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
  }
  static HRESULT Flag(VARIANT_BOOL* out, VARIANT_BOOL value) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
  }

  const LibraryDataHx850& library_;
  const ProductIdentityHx850& identity_;
  std::mutex lock_;
  com::ComPtr<ICore> core_;
  com::ComPtr<IParameters> intParameters_;
  com::ComPtr<IParameters> extParameters_;
  com::ComPtr<IControllerInfo> controllerInfo_;
  com::ComPtr<CGraphsHx850> graphs_;
  com::ComPtr<IParamGroups> paramGroups_;
  com::ComPtr<ITextList> channelHeadings_;
  std::unique_ptr<CProductModelHx850> model_;
  ProductParamsHx850 record_;
  int sampleRateIndex_ = 0;
};

}  // namespace hx850

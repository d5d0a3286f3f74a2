// The HX420 product object "orvia_d": parameters, memories and graphs of the
// KC152 processor, its device operations through the adaptor, and muting.
#pragma once

#include <memory>
#include <mutex>

#include "com/object.h"
#include "internal/collections.h"
#include "internal/forwarders.h"
#include "internal/graph_hx420.h"
#include "parameter_lists.h"
#include "product_model_hx420.h"
#include "qel/core.h"
#include "qel/graphs.h"
#include "qel/products.h"

namespace hx420 {

inline constexpr char16_t kProductNameHx420[] = u"orvia_d";
inline constexpr char16_t kProductTitleHx420[] = u"orvia_d_vak";

class CProductHx420 final
    : public veltaro3::UtilityForwarders<CProductModelHx420,
                                         com::Object<CProductHx420, IProductWithUtilities5, IBinelProduct>> {
 public:
  CProductHx420() = default;
  // The final release: the graphs let go of this product and its adaptor.
  ~CProductHx420() override;

  // Builds the adaptor, parameters, graphs, groups and headings. The first
  // failure is returned; what was not built answers with errors.
  HRESULT SetLibraryContext(ICore* core, const model::CListCache& productLists,
                            const model::CListCache& controllerLists);

  // Used by the graphs.
  HRESULT ParamsToRecord(ProductParamsHx420& record);
  HRESULT CreateGraphModel(int type, std::unique_ptr<CGraphModelRefHx420>* handle);
  CProductModelHx420* Model() const { return model_.get(); }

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
  HRESULT get_IsAcoustic(VARIANT_BOOL* rval) override { return Number(rval, VARIANT_BOOL(VARIANT_TRUE)); }
  HRESULT get_HasWDRC(VARIANT_BOOL* rval) override { return Number(rval, VARIANT_BOOL(VARIANT_TRUE)); }
  HRESULT get_MaxOutput(DOUBLE* rval) override { return Number(rval, 106.8); }
  HRESULT GetFull(MemoryConstants Type, IMemory** rval) override;
  HRESULT GetControllerMemoryEx(LocationConstants location, MemoryConstants Type, IMemory** since,
                                IMemory** rval) override;
  HRESULT SetControllerMemoryEx(IMemory* mem) override;
  HRESULT get_MaxGain(DOUBLE* rval) override { return Number(rval, 72.0); }
  HRESULT get_ParamGroups(IParamGroups** rval) override { return paramGroups_.CopyTo(rval); }
  HRESULT get_ChannelHeadings(ITextList** rval) override { return channelHeadings_.CopyTo(rval); }
  HRESULT get_NumChannels(LONG* rval) override { return Number(rval, LONG{4}); }
  HRESULT get_ParameterMap(BSTR* rval) override;

  // IBinelProduct: any non-zero flag mutes, the safe direction.
  HRESULT Mute(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enablemute) override;

 private:
  HRESULT Initialise(const model::CListCache& productLists, const model::CListCache& controllerLists);
  HRESULT CreateModel();
  HRESULT CreateGraphs();
  // A device utility through the adaptor; layer message 0 before it exists.
  HRESULT WithModel(const std::function<HRESULT(CProductModelHx420&)>& call) override;
  template <class T, class V>
  static HRESULT Number(T* out, V value) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
  }

  std::mutex lock_;
  com::ComPtr<ICore> core_;
  com::ComPtr<IParameters> intParameters_;
  com::ComPtr<IParameters> extParameters_;
  com::ComPtr<IControllerInfo> controllerInfo_;
  com::ComPtr<CGraphsHx420> graphs_;
  com::ComPtr<IParamGroups> paramGroups_;
  com::ComPtr<ITextList> channelHeadings_;
  std::unique_ptr<CProductModelHx420> model_;
  ProductParamsHx420 record_;
};

}  // namespace hx420

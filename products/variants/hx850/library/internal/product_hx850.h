// The product object of the HX850 libraries: parameters, memories and graphs
// of one processor model, and its device operations through the adaptor.
#pragma once

#include <memory>
#include <mutex>

#include "com/object.h"
#include "internal/collections.h"
#include "internal/graph_hx850.h"
#include "library_data_hx850.h"
#include "parameter_lists.h"
#include "product_model_hx850.h"
#include "qel/core.h"
#include "qel/graphs.h"
#include "qel/products.h"
#include "response_tables_hx850.h"

namespace hx850 {

class CProductHx850 final : public com::Object<CProductHx850, IProductWithUtilities5, ICorsiveProduct8> {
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

  // IProductWithUtilities .. 5
  HRESULT EnableToneGenerator(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enabled) override;
  HRESULT ReadLevelDetectors(IProgrammer2* prg, EarConstants ear, LONG Max, DOUBLE* data, LONG* actual) override;
  HRESULT ReadLevelDetectorsSafe(IProgrammer2* prg, EarConstants ear, LONG Max, SAFEARRAY** data) override;
  HRESULT InitScratch(LONG length) override;
  HRESULT ScratchArrayToMemory(LONG n, BYTE* data, IMemory** rval) override;
  HRESULT MemoryToScratchArray(IMemory* mem, LONG Max, BYTE* data, LONG* actual) override;
  HRESULT ScratchArrayToMemorySafe(SAFEARRAY** data, LONG n, IMemory** rval) override;
  HRESULT MemoryToScratchArraySafe(IMemory* mem, LONG Max, SAFEARRAY** data) override;
  HRESULT ReadVCLevel(IProgrammer2* prg, EarConstants ear, DOUBLE* Value) override;
  HRESULT SetGraphFrequencies(LONG n, DOUBLE* data) override;
  HRESULT SetGraphFrequenciesSafe(SAFEARRAY** data, LONG n) override;
  HRESULT get_MemoryMapCompatibility(INT* rval) override;
  HRESULT put_MemoryMapCompatibility(INT value) override;
  HRESULT get_SourceInputType(InputTypeConstants* rval) override;
  HRESULT put_SourceInputType(InputTypeConstants value) override;

  // ICorsiveProduct .. 8
  HRESULT Mute(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enablemute) override;
  HRESULT ReadAlgVersion(IProgrammer2* prg, EarConstants ear, INT* major, INT* minor) override;
  HRESULT get_HybridVal(INT* rval) override { return Number(rval, INT{kKind}); }
  HRESULT get_SampFreqIndex(INT* rval) override { return Number(rval, INT{sampleRateIndex_}); }
  HRESULT get_ReadMemNo(IProgrammer2* prg, EarConstants ear, INT* rval) override;
  HRESULT IsFeatureCompatible(INT feature, IProgrammer2* prg, EarConstants ear, VARIANT_BOOL* rval) override;
  HRESULT ReadPrivacyCode(IProgrammer2* prg, EarConstants ear) override;
  HRESULT BurnPrivacyCode(IProgrammer2* prg, EarConstants ear) override;
  HRESULT EnableADMFreeze(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enabled) override;
  HRESULT SetLivePolarPlotParams(IProgrammer2* prg, EarConstants ear) override;
  HRESULT ReadLog(IProgrammer2* prg, EarConstants ear, LONG Max, LONG* memcount, LONG* actual,
                  VARIANT_BOOL* corruptionerror, IDataLog** log) override;
  HRESULT ReadLogSafe(IProgrammer2* prg, EarConstants ear, LONG Max, SAFEARRAY** data, VARIANT_BOOL* corruptionerror,
                      IDataLog** log) override;
  HRESULT ResetLog(IProgrammer2* prg, EarConstants ear) override;
  HRESULT StimulateNoise(IProgrammer2* prg, EarConstants ear, INT centrefreq, INT noiselevel, INT duration) override;
  HRESULT StimulateNoiseMultiple(IProgrammer2* prg, EarConstants ear, LONG n, INT* centrefreq, INT* noiselevel,
                                 INT duration) override;
  HRESULT StimulateNoiseMultipleSafe(IProgrammer2* prg, EarConstants ear, SAFEARRAY** centrefreq,
                                     SAFEARRAY** noiselevel, INT duration, LONG n) override;
  HRESULT ReadFirmwareID(IProgrammer2* prg, EarConstants ear, BSTR* fwid) override;
  HRESULT ReadFBPath(IProgrammer2* prg, EarConstants ear, INT delay, LONG Max, LONG* fbpath, LONG* actual) override;
  HRESULT ReadFBPathSafe(IProgrammer2* prg, EarConstants ear, INT delay, LONG Max, SAFEARRAY** data) override;
  HRESULT SetLogLength(LONG loglength) override;
  HRESULT GetLogLength(LONG* loglength) override;
  HRESULT GetIndicator(IProgrammer2* prg, EarConstants ear, INT indicatorindex, LONG Max, DOUBLE* freq, LONG* amp,
                       LONG* starttime, LONG* endtime, LONG* decay, LONG* actual, VARIANT_BOOL* isfaded,
                       INT* totalduration) override;
  HRESULT GetIndicatorSafe(IProgrammer2* prg, EarConstants ear, INT indicatorindex, LONG Max, SAFEARRAY** freq,
                           SAFEARRAY** amp, SAFEARRAY** starttime, SAFEARRAY** endtime, SAFEARRAY** decay,
                           VARIANT_BOOL* isfaded, INT* totalduration) override;
  HRESULT SetIndicator(IProgrammer2* prg, EarConstants ear, INT indicatorindex, LONG n, DOUBLE* freq, INT* amp,
                       INT* starttime, INT* endtime, INT* decay, VARIANT_BOOL isfaded, INT totalduration) override;
  HRESULT SetIndicatorSafe(IProgrammer2* prg, EarConstants ear, INT indicatorindex, SAFEARRAY** freq, SAFEARRAY** amp,
                           SAFEARRAY** starttime, SAFEARRAY** endtime, SAFEARRAY** decay, VARIANT_BOOL isfaded,
                           INT totalduration, LONG n) override;
  HRESULT PlayIndicator(IProgrammer2* prg, EarConstants ear, INT indicatorindex) override;
  HRESULT FadeOutAudio(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enablefadeout) override;
  HRESULT SetiAmbitGraphType(INT Type) override;

 private:
  static constexpr int kKind = 35;

  HRESULT Initialise(const model::CListCache& productLists, const model::CListCache& controllerLists);
  HRESULT CreateModel();
  HRESULT CreateGraphs();
  HRESULT BuildParamGroups();
  template <class F>
  HRESULT Forward(F&& call);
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

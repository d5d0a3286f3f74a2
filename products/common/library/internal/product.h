// The product object: parameters, memories and graphs of one processor
// model, and every device utility forwarded to its product-model adaptor.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "com/bstr.h"
#include "com/object.h"
#include "data_set.h"
#include "internal/collections.h"
#include "internal/forwarders.h"
#include "internal/graph.h"
#include "model_tables.h"
#include "parameter_lists.h"
#include "product_model.h"
#include "product_params.h"
#include "qel/core.h"
#include "qel/products.h"
#include "veltaro3_library.h"

namespace veltaro3 {

// What tells the two products apart.
using ProductData = model::ProductDataSet;

class CProductBase
    : public CorsiveForwarders<model::CProductModel, com::Object<CProductBase, IProductWithUtilities5, ICorsiveProduct9,
                                                                 ITempraProduct4, IOrselProduct>> {
 public:
  // Core and lists come from the library; the product keeps the core and
  // uses the caches only while it builds its parameters. The first failing
  // step is returned: a product without its parameters is not offered.
  HRESULT SetLibraryContext(ICore* core, const model::CListCache& productLists,
                            const model::CListCache& controllerLists);
  // Appends one internal parameter whose minimum is `value`.
  HRESULT AddParameter(const model::ParamDef& row, LONG value, const model::CListCache& lists);

  // Used by the graphs.
  HRESULT ParamsToRecord(model::ProductParams& record) {
    std::lock_guard guard(indexLock_);
    return model::ParamsToRecord(intParameters_.Get(), intIndex_, record, data_.Codes);
  }
  HRESULT ControllerParamsToRecord(model::ProductParams& record) {
    std::lock_guard guard(indexLock_);
    return model::ControllerParamsToRecord(extParameters_.Get(), extIndex_, record);
  }
  HRESULT CreateGraphModel(int type, std::unique_ptr<model::CGraphModelRef>* result);
  const model::CProductModel* Model() const { return model_.get(); }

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
  HRESULT get_MaxOutput(DOUBLE* rval) override { return Number(rval, data_.MaxOutput); }
  HRESULT GetFull(MemoryConstants Type, IMemory** rval) override;
  HRESULT GetControllerMemoryEx(LocationConstants location, MemoryConstants Type, IMemory** since,
                                IMemory** rval) override;
  HRESULT SetControllerMemoryEx(IMemory* mem) override;
  HRESULT get_MaxGain(DOUBLE* rval) override { return Number(rval, data_.MaxGain); }
  HRESULT get_ParamGroups(IParamGroups** rval) override { return paramGroups_.CopyTo(rval); }
  HRESULT get_ChannelHeadings(ITextList** rval) override { return channelHeadings_.CopyTo(rval); }
  HRESULT get_NumChannels(LONG* rval) override { return Number(rval, LONG{8}); }
  HRESULT get_ParameterMap(BSTR* rval) override;

  // ICorsiveProduct .. 9: the rest goes to the adaptor (internal/forwarders.h).
  HRESULT get_HybridVal(INT* rval) override { return Number(rval, INT{kKind}); }
  HRESULT get_SampFreqIndex(INT* rval) override { return Number(rval, INT{sampleRateIndex_}); }
  HRESULT IsFeatureCompatible(INT feature, IProgrammer2* prg, EarConstants ear, VARIANT_BOOL* rval) override;
  HRESULT DisableVCCalibrationAdjustments(VARIANT_BOOL disabled) override;

  // ITempraProduct .. 4
  HRESULT InTrimmerMode(VARIANT_BOOL* rval) override { return Flag(rval, VARIANT_FALSE); }
  HRESULT InitializeLUTs() override;
  HRESULT AddLUTs(SHORT memno) override;
  HRESULT ProgramTrimmerAssignments(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL verify) override;
  HRESULT VerifyTrimmerAssignments(IProgrammer2* prg, EarConstants ear) override;
  HRESULT GetLUTDefinitions(LONG Max, LONG* data, LONG* actual) override;
  HRESULT GetLUTDefinitionsSafe(LONG Max, SAFEARRAY** data) override;
  HRESULT GetTrimmerDefinitions(LONG Max, LONG* data, LONG* actual) override;
  HRESULT GetTrimmerDefinitionsSafe(LONG Max, SAFEARRAY** data) override;
  HRESULT IsConfigured(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL* rval) override;
  HRESULT EnableMMI(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enable) override;
  HRESULT ReadTrimmerLevels(IProgrammer2* prg, EarConstants ear, LONG Max, LONG* data, LONG* actual) override;
  HRESULT ReadTrimmerLevelsSafe(IProgrammer2* prg, EarConstants ear, LONG Max, SAFEARRAY** data) override;
  HRESULT ReadTrimmerAssignments(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL readvalues) override;
  HRESULT ResetDevice(IProgrammer2* prg, EarConstants ear) override;
  HRESULT SetupToneGenerator(DOUBLE amp, DOUBLE freq) override;
  HRESULT CalculateTableUpdates(IProgrammer2* prg, EarConstants ear) override;
  HRESULT MoveParameterSpace(IProgrammer2* prg, EarConstants ear, SHORT space) override;
  HRESULT GetParameterSpaceStatus(IProgrammer2* prg, EarConstants ear, SHORT* num_spaces, SHORT* current_space,
                                  SHORT* num_changes_remaining) override;
  HRESULT SetExistingTableDefinitions(LONG lut_n, LONG* lut_data, LONG trimmer_n, LONG* trimmer_data) override;
  HRESULT SetExistingTableDefinitionsSafe(SAFEARRAY** lut_data, SAFEARRAY** trimmer_data, LONG lut_n,
                                          LONG trimmer_n) override;
  HRESULT ClearTrimmerAssignments(IProgrammer2* prg, EarConstants ear) override;
  HRESULT SetMaximumWDRCGain() override;
  HRESULT ClearMaximumWDRCGain() override;
  HRESULT IsParameterSpaceBlank(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL* rval) override;
  HRESULT EnableOTPWrites(IProgrammer2* prg, EarConstants ear) override;
  HRESULT GetIndicator2(IProgrammer2* prg, EarConstants ear, INT indicatorindex, LONG Max, DOUBLE* freq, INT* amp,
                        LONG* tonelength, LONG* silencelength, LONG* actual) override;
  HRESULT GetIndicator2Safe(IProgrammer2* prg, EarConstants ear, INT indicatorindex, LONG Max, SAFEARRAY** freq,
                            INT* amp, SAFEARRAY** tonelength, SAFEARRAY** silencelength) override;
  HRESULT SetIndicator2(IProgrammer2* prg, EarConstants ear, INT indicatorindex, LONG n, DOUBLE* freq, INT amp,
                        INT* tonelength, INT* silencelength) override;
  HRESULT SetIndicator2Safe(IProgrammer2* prg, EarConstants ear, INT indicatorindex, SAFEARRAY** freq, INT amp,
                            SAFEARRAY** tonelength, SAFEARRAY** silencelength, LONG n) override;
  HRESULT ReadDVCLevel(IProgrammer2* prg, EarConstants ear, LONG* Value) override;
  HRESULT WriteDVCLevel(IProgrammer2* prg, EarConstants ear, LONG* Value) override;
  HRESULT ReadSpaceByte(IProgrammer2* prg, EarConstants ear, INT* value) override;

  // IOrselProduct
  HRESULT ReadSWIntVersion(IProgrammer2* prg, EarConstants ear, INT* swintversion) override;

 protected:
  CProductBase(const model::DataSet& set, const ProductData& data) : set_(set), data_(data) {}

 public:
  // The final release: the graphs let go of this product and its model.
  ~CProductBase() override;

 private:
  // The product kind of this library's products: every graph, no input
  // switches of its own.
  static constexpr int kKind = 1;

  HRESULT Initialise(const model::CListCache& productLists, const model::CListCache& controllerLists);
  HRESULT CreateModel();
  HRESULT CreateGraphs();
  HRESULT InitFrequencies();
  HRESULT InitSourceInput();
  // A device utility through the adaptor; E_FAIL with a text before the
  // adaptor exists.
  template <class F>
  HRESULT Forward(F&& call);
  HRESULT WithModel(const std::function<HRESULT(model::CProductModel&)>& call) override;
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

  const model::DataSet& set_;
  const ProductData& data_;
  std::mutex lock_;
  com::ComPtr<ICore> core_;
  com::ComPtr<IParameters> intParameters_;
  com::ComPtr<IParameters> extParameters_;
  // The graphs read both collections at every Prepare; a graph's own lock
  // does not keep two graphs apart.
  std::mutex indexLock_;
  qel::ParameterIndex intIndex_, extIndex_;
  // The controller values as the last read of the control memory left them
  // (a fresh product's before any).
  std::vector<LONG> controlRead_;
  com::ComPtr<IControllerInfo> controllerInfo_;
  com::ComPtr<CGraphs> graphs_;
  com::ComPtr<IParamGroups> paramGroups_;
  com::ComPtr<ITextList> channelHeadings_;
  std::unique_ptr<model::CProductModel> model_;
  model::ProductParams record_;
  int sampleRateIndex_ = 0;
};

// The data set's first and second product.
class CProduct1 final : public CProductBase {
 public:
  explicit CProduct1(const model::DataSet& set = model::kVeltaroLibrary3Data);
};
class CProduct2 final : public CProductBase {
 public:
  explicit CProduct2(const model::DataSet& set = model::kVeltaroLibrary3Data);
};

}  // namespace veltaro3

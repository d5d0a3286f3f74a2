// The product-model adaptor of the HX850 products: owns the product's chip
// layer, forwards the device and utility operations to it and converts
// between the product record and the layer's records.
#pragma once

#include <cstdint>
#include <memory>

#include "filter_design_hx850.h"
#include "pal_object_hx850.h"
#include "product_params_hx850.h"
#include "qel/core.h"
#include "qel/programmers.h"

namespace hx850 {

// What every variant adaptor answers: the model a product is built on.
class CProductModelBase {
 public:
  virtual ~CProductModelBase() = default;
};

class CProductModelHx850;

// A graph model and the adaptor that fills its record from a product record.
class CGraphModelRefHx850 {
 public:
  CGraphModelRefHx850(CProductModelHx850& adaptor, std::unique_ptr<CGraphModelHx850> model)
      : adaptor_(adaptor), model_(std::move(model)) {}
  HRESULT Prepare(ProductParamsHx850& record);
  HRESULT CalcPoint(double level, double frequency, int curve, double* value) {
    return model_->CalcPoint(level, frequency, curve, value);
  }
  HRESULT CalcPointByFreqIndex(double level, int index, int curve, double* value) {
    return model_->CalcPointByFreqIndex(level, index, curve, value);
  }

 private:
  CProductModelHx850& adaptor_;
  std::unique_ptr<CGraphModelHx850> model_;
};

inline constexpr int kScratchPagesHx850[kScratchEntriesHx850] = {12, 13, 28, 29, 44, 45, 60, 61};

class CProductModelHx850 final : public CProductModelBase {
 public:
  // `layer` stands in for the layer Init would create (tests).
  explicit CProductModelHx850(std::unique_ptr<CPalHx850Base> layer = nullptr);

  // Creates the layer (unless one was given), initialises it and adds the
  // front-end page; the layer's Init result is not a condition.
  HRESULT Init(ICore* core);
  // Off in the second product set: an earlier image's page is then found only
  // at its own position.
  void SetEarlierImageSearch(bool on);
  HRESULT SelectMemoryMap();
  HRESULT ConfigureSampleRate(const ProductParamsHx850& record);
  HRESULT SetHybridValue(int value);
  HRESULT SetSecondValue(int value);
  HRESULT SetFrequencyTables(TransducerTable a, TransducerTable b, TransducerTable c);
  HRESULT SetSourceInputType(InputTypeConstants type);
  HRESULT SetSourceInputActive(VARIANT_BOOL flag);
  HRESULT GetSourceInputType(InputTypeConstants* type);
  // Always S_OK: the product reports no refusal of an input type.
  HRESULT PutSourceInputType(InputTypeConstants type);
  HRESULT GetMemoryMapCompatibility(INT*) { return S_OK; }
  HRESULT PutMemoryMapCompatibility(INT) { return S_OK; }

  HRESULT GetFull(MemoryConstants type, IMemory** memory);
  HRESULT GetControllerMemoryEx(LocationConstants location, MemoryConstants kind, IMemory** earlier,
                                ProductParamsHx850& record, IMemory** memory);
  HRESULT ReadMemoryInto(IMemory* memory, ProductParamsHx850& record);
  HRESULT CreateGraphModel(int type, std::unique_ptr<CGraphModelRefHx850>* handle);
  // The graph handle's preparation: the record into the model's own copy.
  HRESULT PrepareGraph(CGraphModelHx850& model, ProductParamsHx850& record);

  HRESULT InitScratch(LONG size);
  HRESULT ScratchArrayToMemory(LONG n, BYTE* data, IMemory** memory);
  HRESULT MemoryToScratchArray(IMemory* memory, LONG max, BYTE* data, LONG* actual);
  HRESULT ScratchArrayToMemorySafe(SAFEARRAY** data, LONG n, IMemory** memory);
  HRESULT MemoryToScratchArraySafe(IMemory* memory, LONG max, SAFEARRAY** data);
  HRESULT SetGraphFrequencies(LONG n, DOUBLE* data);
  HRESULT SetGraphFrequenciesSafe(SAFEARRAY** data, LONG n);
  HRESULT SetiAmbitGraphType(INT type);

  HRESULT EnableToneGenerator(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enabled);
  HRESULT ReadVCLevel(IProgrammer2* prg, EarConstants ear, DOUBLE* value);
  HRESULT ReadLevelDetectors(IProgrammer2* prg, EarConstants ear, LONG max, DOUBLE* data, LONG* actual);
  HRESULT ReadLevelDetectorsSafe(IProgrammer2* prg, EarConstants ear, LONG max, SAFEARRAY** data);
  HRESULT ReadAlgVersion(IProgrammer2* prg, EarConstants ear, INT* major, INT* minor);
  HRESULT ReadMemNo(IProgrammer2* prg, EarConstants ear, INT* memory);
  HRESULT ReadPrivacyCode(IProgrammer2* prg, EarConstants ear);
  HRESULT BurnPrivacyCode(IProgrammer2* prg, EarConstants ear);
  HRESULT Mute(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL mute);
  HRESULT EnableADMFreeze(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enabled);
  HRESULT SetLivePolarPlotParams(IProgrammer2* prg, EarConstants ear);
  HRESULT ReadLog(IProgrammer2* prg, EarConstants ear, LONG max, LONG* memcount, LONG* actual, VARIANT_BOOL* corrupted,
                  IDataLog** log);
  HRESULT ReadLogSafe(IProgrammer2* prg, EarConstants ear, LONG max, SAFEARRAY** data, VARIANT_BOOL* corrupted,
                      IDataLog** log);
  HRESULT ResetLog(IProgrammer2* prg, EarConstants ear);
  HRESULT SetLogLength(LONG length);
  HRESULT GetLogLength(LONG* length);
  HRESULT StimulateNoise(IProgrammer2* prg, EarConstants ear, INT centre, INT level, INT duration);
  HRESULT StimulateNoiseMultiple(IProgrammer2* prg, EarConstants ear, LONG n, INT* centres, INT* levels, INT duration);
  HRESULT StimulateNoiseMultipleSafe(IProgrammer2* prg, EarConstants ear, SAFEARRAY** centres, SAFEARRAY** levels,
                                     INT duration, LONG n);
  HRESULT ReadFirmwareID(IProgrammer2* prg, EarConstants ear, BSTR* id);
  HRESULT ReadFBPath(IProgrammer2* prg, EarConstants ear, INT delay, LONG max, LONG* path, LONG* actual);
  HRESULT ReadFBPathSafe(IProgrammer2* prg, EarConstants ear, INT delay, LONG max, SAFEARRAY** data);
  HRESULT GetIndicator(IProgrammer2* prg, EarConstants ear, INT index, LONG max, DOUBLE* freq, LONG* amp, LONG* start,
                       LONG* end, LONG* decay, LONG* actual, VARIANT_BOOL* faded, INT* total);
  HRESULT GetIndicatorSafe(IProgrammer2* prg, EarConstants ear, INT index, LONG max, SAFEARRAY** freq, SAFEARRAY** amp,
                           SAFEARRAY** start, SAFEARRAY** end, SAFEARRAY** decay, VARIANT_BOOL* faded, INT* total);
  HRESULT SetIndicator(IProgrammer2* prg, EarConstants ear, INT index, LONG n, DOUBLE* freq, INT* amp, INT* start,
                       INT* end, INT* decay, VARIANT_BOOL faded, INT total);
  HRESULT SetIndicatorSafe(IProgrammer2* prg, EarConstants ear, INT index, SAFEARRAY** freq, SAFEARRAY** amp,
                           SAFEARRAY** start, SAFEARRAY** end, SAFEARRAY** decay, VARIANT_BOOL faded, INT total,
                           LONG n);
  HRESULT PlayIndicator(IProgrammer2* prg, EarConstants ear, INT index);
  HRESULT FadeOutAudio(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enable);
  HRESULT ReadDeviceValue(IProgrammer2* prg, EarConstants ear, DOUBLE* value);
  HRESULT WriteDeviceValue(IProgrammer2* prg, EarConstants ear, DOUBLE value);

  double UpperLimit() const { return upperLimit_; }
  int HybridValue() const { return hybrid_; }
  int SecondValue() const { return second_; }
  CPalHx850Base* Layer() const { return layer_.get(); }

 private:
  ConversionContextHx850 Context();
  PalStateHx850* State();
  template <class F>
  HRESULT Forward(F&& call);

  std::unique_ptr<CPalHx850Base> layer_;
  double upperLimit_ = 0.0;
  int hybrid_ = 0;
  int second_ = 0;
};

// A new adaptor without a layer; E_OUTOFMEMORY when it cannot be allocated.
HRESULT CreateProductModelHx850(std::unique_ptr<CProductModelHx850>* out);

}  // namespace hx850

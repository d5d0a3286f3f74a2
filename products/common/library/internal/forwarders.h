// Product operations that go unchanged to the product's adaptor (its
// product-model object). Each layer sits between a product and its
// com::Object base; the product runs a call with its adaptor in WithModel,
// or answers the error it gives before there is one.
#pragma once

#include <functional>

#include "qel/products.h"

namespace veltaro3 {

// Gives the forwarding layers their one way to the model. A layer method packs its arguments into
// a lambda and hands it to WithModel, and the HRESULT that comes back is the method's result. The
// product implements WithModel, so the layers need not know how the model is held or what is
// answered when there is none. Model is a template parameter: a model type that lacks one of the
// called members fails to compile once a layer is instantiated for it.
template <class Model, class Base>
class ModelForwarding : public Base {
 protected:
  // Has to run the call before it returns. The lambdas capture the arguments by reference, so a
  // call stored for later would read parameters that no longer exist. CProductBase keeps to this
  // by calling straight through Forward. It takes a std::function because a virtual method cannot
  // be a template.
  virtual HRESULT WithModel(const std::function<HRESULT(Model&)>& call) = 0;
};

// IProductWithUtilities .. 5, but for what the product does itself.
template <class Model, class Base>
class UtilityForwarders : public ModelForwarding<Model, Base> {
 public:
  // The this-> is needed in these methods: WithModel comes from a base that depends on the
  // template parameters, and a bare name would not be looked up there.
  HRESULT EnableToneGenerator(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enabled) override {
    return this->WithModel([&](Model& m) { return m.EnableToneGenerator(prg, ear, enabled); });
  }
  // Pointers are neither checked nor preset in these layers. When the product has no model, the
  // lambda never runs and the caller's data and actual stay as they were.
  HRESULT ReadLevelDetectors(IProgrammer2* prg, EarConstants ear, LONG Max, DOUBLE* data, LONG* actual) override {
    return this->WithModel([&](Model& m) { return m.ReadLevelDetectors(prg, ear, Max, data, actual); });
  }
  // There is no actual here, because a SAFEARRAY carries its own bounds. The layer converts
  // nothing between the two forms; each has its own model method.
  HRESULT ReadLevelDetectorsSafe(IProgrammer2* prg, EarConstants ear, LONG Max, SAFEARRAY** data) override {
    return this->WithModel([&](Model& m) { return m.ReadLevelDetectorsSafe(prg, ear, Max, data); });
  }
  HRESULT InitScratch(LONG length) override {
    return this->WithModel([&](Model& m) { return m.InitScratch(length); });
  }
  HRESULT ScratchArrayToMemory(LONG n, BYTE* data, IMemory** rval) override {
    return this->WithModel([&](Model& m) { return m.ScratchArrayToMemory(n, data, rval); });
  }
  HRESULT MemoryToScratchArray(IMemory* mem, LONG Max, BYTE* data, LONG* actual) override {
    return this->WithModel([&](Model& m) { return m.MemoryToScratchArray(mem, Max, data, actual); });
  }
  // The array comes before n, the reverse of ScratchArrayToMemory. The model methods follow the
  // same two orders.
  HRESULT ScratchArrayToMemorySafe(SAFEARRAY** data, LONG n, IMemory** rval) override {
    return this->WithModel([&](Model& m) { return m.ScratchArrayToMemorySafe(data, n, rval); });
  }
  HRESULT MemoryToScratchArraySafe(IMemory* mem, LONG Max, SAFEARRAY** data) override {
    return this->WithModel([&](Model& m) { return m.MemoryToScratchArraySafe(mem, Max, data); });
  }
  HRESULT ReadVCLevel(IProgrammer2* prg, EarConstants ear, DOUBLE* Value) override {
    return this->WithModel([&](Model& m) { return m.ReadVCLevel(prg, ear, Value); });
  }
  HRESULT SetGraphFrequencies(LONG n, DOUBLE* data) override {
    return this->WithModel([&](Model& m) { return m.SetGraphFrequencies(n, data); });
  }
  HRESULT SetGraphFrequenciesSafe(SAFEARRAY** data, LONG n) override {
    return this->WithModel([&](Model& m) { return m.SetGraphFrequenciesSafe(data, n); });
  }
  // Properties reach the model under another name: get_ becomes Get and put_ becomes Put. The
  // layer keeps no copy, so the value read is whatever the model answers at that moment.
  HRESULT get_MemoryMapCompatibility(INT* rval) override {
    return this->WithModel([&](Model& m) { return m.GetMemoryMapCompatibility(rval); });
  }
  HRESULT put_MemoryMapCompatibility(INT value) override {
    return this->WithModel([&](Model& m) { return m.PutMemoryMapCompatibility(value); });
  }
  HRESULT get_SourceInputType(InputTypeConstants* rval) override {
    return this->WithModel([&](Model& m) { return m.GetSourceInputType(rval); });
  }
  // Ends in PutSourceInputType, a different model method from the SetSourceInputType that
  // CProductBase::InitSourceInput calls while the product is set up.
  HRESULT put_SourceInputType(InputTypeConstants value) override {
    return this->WithModel([&](Model& m) { return m.PutSourceInputType(value); });
  }
};

// ICorsiveProduct .. 8, but for what the product does itself.
template <class Model, class Base>
class CorsiveForwarders : public UtilityForwarders<Model, Base> {
 public:
  // This layer derives from UtilityForwarders, so a product built on it gets both groups of
  // methods through one WithModel.
  HRESULT Mute(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enablemute) override {
    return this->WithModel([&](Model& m) { return m.Mute(prg, ear, enablemute); });
  }
  HRESULT ReadAlgVersion(IProgrammer2* prg, EarConstants ear, INT* major, INT* minor) override {
    return this->WithModel([&](Model& m) { return m.ReadAlgVersion(prg, ear, major, minor); });
  }
  // A property that takes arguments. Its model method is plain ReadMemNo, without the Get that the
  // other properties gain.
  HRESULT get_ReadMemNo(IProgrammer2* prg, EarConstants ear, INT* rval) override {
    return this->WithModel([&](Model& m) { return m.ReadMemNo(prg, ear, rval); });
  }
  // There is no out parameter, so the HRESULT is all the caller gets back from this call.
  HRESULT ReadPrivacyCode(IProgrammer2* prg, EarConstants ear) override {
    return this->WithModel([&](Model& m) { return m.ReadPrivacyCode(prg, ear); });
  }
  HRESULT BurnPrivacyCode(IProgrammer2* prg, EarConstants ear) override {
    return this->WithModel([&](Model& m) { return m.BurnPrivacyCode(prg, ear); });
  }
  HRESULT EnableADMFreeze(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enabled) override {
    return this->WithModel([&](Model& m) { return m.EnableADMFreeze(prg, ear, enabled); });
  }
  HRESULT SetLivePolarPlotParams(IProgrammer2* prg, EarConstants ear) override {
    return this->WithModel([&](Model& m) { return m.SetLivePolarPlotParams(prg, ear); });
  }
  HRESULT ReadLog(IProgrammer2* prg, EarConstants ear, LONG Max, LONG* memcount, LONG* actual,
                  VARIANT_BOOL* corruptionerror, IDataLog** log) override {
    return this->WithModel([&](Model& m) { return m.ReadLog(prg, ear, Max, memcount, actual, corruptionerror, log); });
  }
  // The single data array stands where ReadLog has memcount and actual; the corruption flag and
  // the log object are returned the same way in both.
  HRESULT ReadLogSafe(IProgrammer2* prg, EarConstants ear, LONG Max, SAFEARRAY** data, VARIANT_BOOL* corruptionerror,
                      IDataLog** log) override {
    return this->WithModel([&](Model& m) { return m.ReadLogSafe(prg, ear, Max, data, corruptionerror, log); });
  }
  HRESULT ResetLog(IProgrammer2* prg, EarConstants ear) override {
    return this->WithModel([&](Model& m) { return m.ResetLog(prg, ear); });
  }
  HRESULT StimulateNoise(IProgrammer2* prg, EarConstants ear, INT centrefreq, INT noiselevel, INT duration) override {
    return this->WithModel([&](Model& m) { return m.StimulateNoise(prg, ear, centrefreq, noiselevel, duration); });
  }
  // One n is given for both arrays, and one duration for the whole set.
  HRESULT StimulateNoiseMultiple(IProgrammer2* prg, EarConstants ear, LONG n, INT* centrefreq, INT* noiselevel,
                                 INT duration) override {
    return this->WithModel(
        [&](Model& m) { return m.StimulateNoiseMultiple(prg, ear, n, centrefreq, noiselevel, duration); });
  }
  // Here n comes last, after duration, while the pointer form has it before the arrays. INT and
  // LONG convert silently, so swapping the two still compiles: n = 3 with duration = 500 would
  // arrive as 500 entries lasting 3.
  HRESULT StimulateNoiseMultipleSafe(IProgrammer2* prg, EarConstants ear, SAFEARRAY** centrefreq,
                                     SAFEARRAY** noiselevel, INT duration, LONG n) override {
    return this->WithModel(
        [&](Model& m) { return m.StimulateNoiseMultipleSafe(prg, ear, centrefreq, noiselevel, duration, n); });
  }
  // By COM convention the string returned in fwid is the caller's to free; the layer only passes
  // the pointer on.
  HRESULT ReadFirmwareID(IProgrammer2* prg, EarConstants ear, BSTR* fwid) override {
    return this->WithModel([&](Model& m) { return m.ReadFirmwareID(prg, ear, fwid); });
  }
  HRESULT ReadFBPath(IProgrammer2* prg, EarConstants ear, INT delay, LONG Max, LONG* fbpath, LONG* actual) override {
    return this->WithModel([&](Model& m) { return m.ReadFBPath(prg, ear, delay, Max, fbpath, actual); });
  }
  HRESULT ReadFBPathSafe(IProgrammer2* prg, EarConstants ear, INT delay, LONG Max, SAFEARRAY** data) override {
    return this->WithModel([&](Model& m) { return m.ReadFBPathSafe(prg, ear, delay, Max, data); });
  }
  HRESULT SetLogLength(LONG loglength) override {
    return this->WithModel([&](Model& m) { return m.SetLogLength(loglength); });
  }
  HRESULT GetLogLength(LONG* loglength) override {
    return this->WithModel([&](Model& m) { return m.GetLogLength(loglength); });
  }
  // The levels and times come back as LONG arrays, while SetIndicator takes INT arrays. Both are
  // 32 bits wide on Windows but are distinct types, so a buffer filled here cannot be handed to
  // SetIndicator without a conversion.
  HRESULT GetIndicator(IProgrammer2* prg, EarConstants ear, INT indicatorindex, LONG Max, DOUBLE* freq, LONG* amp,
                       LONG* starttime, LONG* endtime, LONG* decay, LONG* actual, VARIANT_BOOL* isfaded,
                       INT* totalduration) override {
    return this->WithModel([&](Model& m) {
      return m.GetIndicator(prg, ear, indicatorindex, Max, freq, amp, starttime, endtime, decay, actual, isfaded,
                            totalduration);
    });
  }
  // Only the per-entry values become SAFEARRAYs. isfaded and totalduration stay plain pointers
  // because each is one value for the whole indicator.
  HRESULT GetIndicatorSafe(IProgrammer2* prg, EarConstants ear, INT indicatorindex, LONG Max, SAFEARRAY** freq,
                           SAFEARRAY** amp, SAFEARRAY** starttime, SAFEARRAY** endtime, SAFEARRAY** decay,
                           VARIANT_BOOL* isfaded, INT* totalduration) override {
    return this->WithModel([&](Model& m) {
      return m.GetIndicatorSafe(prg, ear, indicatorindex, Max, freq, amp, starttime, endtime, decay, isfaded,
                                totalduration);
    });
  }
  HRESULT SetIndicator(IProgrammer2* prg, EarConstants ear, INT indicatorindex, LONG n, DOUBLE* freq, INT* amp,
                       INT* starttime, INT* endtime, INT* decay, VARIANT_BOOL isfaded, INT totalduration) override {
    return this->WithModel([&](Model& m) {
      return m.SetIndicator(prg, ear, indicatorindex, n, freq, amp, starttime, endtime, decay, isfaded, totalduration);
    });
  }
  // As in StimulateNoiseMultipleSafe, n moves to the end and now follows totalduration. The
  // compiler would accept the two integers in either order, so keep the order of this signature in
  // the model call.
  HRESULT SetIndicatorSafe(IProgrammer2* prg, EarConstants ear, INT indicatorindex, SAFEARRAY** freq, SAFEARRAY** amp,
                           SAFEARRAY** starttime, SAFEARRAY** endtime, SAFEARRAY** decay, VARIANT_BOOL isfaded,
                           INT totalduration, LONG n) override {
    return this->WithModel([&](Model& m) {
      return m.SetIndicatorSafe(prg, ear, indicatorindex, freq, amp, starttime, endtime, decay, isfaded, totalduration,
                                n);
    });
  }
  HRESULT PlayIndicator(IProgrammer2* prg, EarConstants ear, INT indicatorindex) override {
    return this->WithModel([&](Model& m) { return m.PlayIndicator(prg, ear, indicatorindex); });
  }
  HRESULT FadeOutAudio(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enablefadeout) override {
    return this->WithModel([&](Model& m) { return m.FadeOutAudio(prg, ear, enablefadeout); });
  }
  // Takes neither a programmer nor an ear, unlike PlayIndicator and FadeOutAudio; Type alone
  // reaches the model.
  HRESULT SetiAmbitGraphType(INT Type) override {
    return this->WithModel([&](Model& m) { return m.SetiAmbitGraphType(Type); });
  }
};

}  // namespace veltaro3

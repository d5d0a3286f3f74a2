// A scripted product that also reads the volume control and keeps indicator
// tones: the parameters and graphs of a ScriptedProduct, a volume-control
// level the test sets, six-entry indicators, and a log of every indicator
// write and fade the panels send. A write can be made to fail.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "scripted_response_product.h"

namespace fitting::panels::testing {

// Puts a settable volume level and an indicator store in front of a wrapped product: product
// queries pass through to the inner object, while indicator and fade calls work on the members
// here. Reads and writes of an indicator meet in `levels`, which Levels() fills on first use, so
// amplitudes written by SetIndicatorSafe come back from GetIndicatorSafe. Writes and fades are
// logged before their failure is decided, so failed attempts appear in `log` too. The ear is not
// looked at, so both ears share one state.
class ToneProduct final : public com::Object<ToneProduct, IProductWithUtilities2, ICorsiveProduct7> {
 public:
  // Keeps its own reference to the inner product, which must not be null: the forwarding methods
  // and Inner() dereference it unchecked.
  explicit ToneProduct(com::ComPtr<fitting::testing::ScriptedProduct> inner) : inner_(std::move(inner)) {}

  fitting::testing::ScriptedProduct& Inner() { return *inner_; }

  // What ReadVCLevel answers (0 to 256).
  double vcLevel = 0;
  // The six level entries of each indicator, as written last.
  std::map<int, std::vector<LONG>> levels;
  // "set N", "fade on", "fade off", in order.
  std::vector<std::string> log;
  // SetIndicatorSafe of this indicator fails.
  int failWrite = -1;
  // The next fades on and off that fail, and whether the output is faded now.
  int failFadeOn = 0, failFadeOff = 0;
  // A failed fade on still sets this, and a failed fade off leaves it as it was.
  bool faded = false;

  // The level byte of an indicator's first entry, as the device link reads it.
  int Level(int indicator) { return static_cast<int>(Levels(indicator)[0] & 0xFF); }

  // IProduct and IProduct2: the inner product's.
  HRESULT get_Name(BSTR* r) override { return inner_->get_Name(r); }
  HRESULT get_Title(BSTR* r) override { return inner_->get_Title(r); }
  // The lists come from the inner product, so values changed through them are the ones a test
  // finds through Inner().
  HRESULT get_IntParameters(IParameters** r) override { return inner_->get_IntParameters(r); }
  HRESULT get_ExtParameters(IParameters** r) override { return inner_->get_ExtParameters(r); }
  HRESULT get_ControllerMemory(IMemory** r) override { return inner_->get_ControllerMemory(r); }
  HRESULT put_ControllerMemory(IMemory* m) override { return inner_->put_ControllerMemory(m); }
  HRESULT get_ControllerInfo(IControllerInfo** r) override { return inner_->get_ControllerInfo(r); }
  HRESULT get_Graphs(IGraphs** r) override { return inner_->get_Graphs(r); }
  HRESULT get_Hybrid(BSTR* r) override { return inner_->get_Hybrid(r); }
  HRESULT get_IsAcoustic(VARIANT_BOOL* r) override { return inner_->get_IsAcoustic(r); }
  HRESULT get_HasWDRC(VARIANT_BOOL* r) override { return inner_->get_HasWDRC(r); }
  HRESULT get_MaxOutput(DOUBLE* r) override { return inner_->get_MaxOutput(r); }
  HRESULT GetFull(MemoryConstants t, IMemory** r) override { return inner_->GetFull(t, r); }
  HRESULT GetControllerMemoryEx(LocationConstants l, MemoryConstants t, IMemory** a, IMemory** r) override {
    return inner_->GetControllerMemoryEx(l, t, a, r);
  }
  HRESULT SetControllerMemoryEx(IMemory* m) override { return inner_->SetControllerMemoryEx(m); }
  HRESULT get_MaxGain(DOUBLE* r) override { return inner_->get_MaxGain(r); }
  HRESULT get_ParamGroups(IParamGroups** r) override { return inner_->get_ParamGroups(r); }
  HRESULT get_ChannelHeadings(ITextList** r) override { return inner_->get_ChannelHeadings(r); }
  HRESULT get_NumChannels(LONG* r) override { return inner_->get_NumChannels(r); }
  HRESULT get_ParameterMap(BSTR* r) override { return inner_->get_ParameterMap(r); }

  // IProductWithUtilities2
  HRESULT EnableToneGenerator(IProgrammer2*, EarConstants, VARIANT_BOOL) override { return E_NOTIMPL; }
  // The calls answered with E_NOTIMPL leave their out parameters untouched, so a caller must look
  // at the HRESULT before using a result.
  HRESULT ReadLevelDetectors(IProgrammer2*, EarConstants, LONG, DOUBLE*, LONG*) override { return E_NOTIMPL; }
  HRESULT ReadLevelDetectorsSafe(IProgrammer2*, EarConstants, LONG, SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT InitScratch(LONG) override { return E_NOTIMPL; }
  HRESULT ScratchArrayToMemory(LONG, BYTE*, IMemory**) override { return E_NOTIMPL; }
  HRESULT MemoryToScratchArray(IMemory*, LONG, BYTE*, LONG*) override { return E_NOTIMPL; }
  HRESULT ScratchArrayToMemorySafe(SAFEARRAY**, LONG, IMemory**) override { return E_NOTIMPL; }
  HRESULT MemoryToScratchArraySafe(IMemory*, LONG, SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT ReadVCLevel(IProgrammer2*, EarConstants, DOUBLE* r) override {
    *r = vcLevel;
    return S_OK;
  }

  // ICorsiveProduct7 and its bases
  HRESULT Mute(IProgrammer2*, EarConstants, VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT ReadAlgVersion(IProgrammer2*, EarConstants, INT*, INT*) override { return E_NOTIMPL; }
  HRESULT get_HybridVal(INT*) override { return E_NOTIMPL; }
  HRESULT get_SampFreqIndex(INT*) override { return E_NOTIMPL; }
  HRESULT get_ReadMemNo(IProgrammer2*, EarConstants, INT*) override { return E_NOTIMPL; }
  HRESULT IsFeatureCompatible(INT, IProgrammer2*, EarConstants, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT ReadPrivacyCode(IProgrammer2*, EarConstants) override { return E_NOTIMPL; }
  HRESULT BurnPrivacyCode(IProgrammer2*, EarConstants) override { return E_NOTIMPL; }
  HRESULT EnableADMFreeze(IProgrammer2*, EarConstants, VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT SetLivePolarPlotParams(IProgrammer2*, EarConstants) override { return E_NOTIMPL; }
  HRESULT ReadLog(IProgrammer2*, EarConstants, LONG, LONG*, LONG*, VARIANT_BOOL*, IDataLog**) override {
    return E_NOTIMPL;
  }
  HRESULT ReadLogSafe(IProgrammer2*, EarConstants, LONG, SAFEARRAY**, VARIANT_BOOL*, IDataLog**) override {
    return E_NOTIMPL;
  }
  HRESULT ResetLog(IProgrammer2*, EarConstants) override { return E_NOTIMPL; }
  HRESULT StimulateNoise(IProgrammer2*, EarConstants, INT, INT, INT) override { return E_NOTIMPL; }
  HRESULT StimulateNoiseMultiple(IProgrammer2*, EarConstants, LONG, INT*, INT*, INT) override { return E_NOTIMPL; }
  HRESULT StimulateNoiseMultipleSafe(IProgrammer2*, EarConstants, SAFEARRAY**, SAFEARRAY**, INT, LONG) override {
    return E_NOTIMPL;
  }
  HRESULT ReadFirmwareID(IProgrammer2*, EarConstants, BSTR*) override { return E_NOTIMPL; }
  HRESULT ReadFBPath(IProgrammer2*, EarConstants, INT, LONG, LONG*, LONG*) override { return E_NOTIMPL; }
  HRESULT ReadFBPathSafe(IProgrammer2*, EarConstants, INT, LONG, SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT SetLogLength(LONG) override { return E_NOTIMPL; }
  HRESULT GetLogLength(LONG*) override { return E_NOTIMPL; }
  HRESULT GetIndicator(IProgrammer2*, EarConstants, INT, LONG, DOUBLE*, LONG*, LONG*, LONG*, LONG*, LONG*,
                       VARIANT_BOOL*, INT*) override {
    return E_NOTIMPL;
  }
  // Six entries whose level bytes sit above other bits, so that a write
  // that keeps them shows.
  HRESULT GetIndicatorSafe(IProgrammer2*, EarConstants, INT indicator, LONG, SAFEARRAY** freq, SAFEARRAY** amp,
                           SAFEARRAY** start, SAFEARRAY** end, SAFEARRAY** decay, VARIANT_BOOL* faded,
                           INT* duration) override {
    const auto& stored = Levels(indicator);
    *amp = SafeArrayCreateVector(VT_I4, 0, 6);
    for (LONG i = 0; i < 6; ++i) {
      LONG v = stored[static_cast<std::size_t>(i)];
      SafeArrayPutElement(*amp, &i, &v);
    }
    *freq = SafeArrayCreateVector(VT_R8, 0, 6);
    // These arrays get no values from the store, because the times and decays passed to
    // SetIndicatorSafe are not kept. The caller receives the arrays and has to destroy them.
    for (SAFEARRAY** a : {start, end, decay}) *a = SafeArrayCreateVector(VT_I4, 0, 6);
    *faded = VARIANT_FALSE;
    *duration = 100;
    // Inside this method `faded` is the out parameter, which hides the member, so reading an
    // indicator leaves the recorded fade state alone.
    return S_OK;
  }
  HRESULT SetIndicator(IProgrammer2*, EarConstants, INT, LONG, DOUBLE*, INT*, INT*, INT*, INT*, VARIANT_BOOL,
                       INT) override {
    return E_NOTIMPL;
  }
  HRESULT SetIndicatorSafe(IProgrammer2*, EarConstants, INT indicator, SAFEARRAY**, SAFEARRAY** amp, SAFEARRAY**,
                           SAFEARRAY**, SAFEARRAY**, VARIANT_BOOL, INT, LONG n) override {
    log.push_back("set " + std::to_string(indicator));
    // The failure comes before the copy: with `failWrite` = 3, a write to indicator 3 logs "set 3"
    // and leaves its six entries as they were.
    if (indicator == failWrite)
      return com::ReportError(E_FAIL, u"The indicator was not written.", IID_ICorsiveProduct7);
    auto& stored = Levels(indicator);
    // The count is capped at the six stored entries, and a shorter write keeps the rest: n = 4
    // replaces entries 0 to 3 and leaves 4 and 5. Whole LONGs are stored, so a caller that drops
    // the bits above the level byte is noticed.
    for (LONG i = 0; i < n && i < 6; ++i) SafeArrayGetElement(*amp, &i, &stored[static_cast<std::size_t>(i)]);
    return S_OK;
  }
  // Adds "play N" to the same log, so its place among the writes and fades can be checked; it has
  // no failure switch.
  HRESULT PlayIndicator(IProgrammer2*, EarConstants, INT indicator) override {
    log.push_back("play " + std::to_string(indicator));
    return S_OK;
  }
  HRESULT FadeOutAudio(IProgrammer2*, EarConstants, VARIANT_BOOL on) override {
    log.push_back(on ? "fade on" : "fade off");
    if (on) faded = true;  // a fade that reports a failure may still have taken
    // One counter per direction, used up call by call: with failFadeOn = 2 the first two fades on
    // fail and the third succeeds, while fades off are unaffected.
    int& failing = on ? failFadeOn : failFadeOff;
    if (failing > 0) {
      --failing;
      return com::ReportError(E_FAIL, u"The fade did not answer.", IID_ICorsiveProduct7);
    }
    faded = on != VARIANT_FALSE;
    return S_OK;
  }

 private:
  // Adds an indicator that is not there yet, so even Level() on an unused one creates it in
  // `levels`. The reference stays valid as others are added, because std::map does not move its
  // elements.
  std::vector<LONG>& Levels(int indicator) {
    auto& stored = levels[indicator];
    // A list of another length, including an empty one, is replaced whole. The default is 0x1200 +
    // 30 = 0x121E, so Level() gives 0x121E & 0xFF = 30, and 0x12 lies above the level byte.
    if (stored.size() != 6) stored.assign(6, 0x1200 + 30);
    return stored;
  }

  com::ComPtr<fitting::testing::ScriptedProduct> inner_;
};

}  // namespace fitting::panels::testing

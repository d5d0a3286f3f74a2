// Memories, scratch memory and device context; input spectra, configuration
// checks, graph models and gain configuration: the layer object's side of
// the operations in memories.cpp, input_levels.cpp, gains.cpp and graph_models.cpp.
#include "graph_models.h"
#include "memories.h"
#include "pal_object.h"

namespace pal {

// State that has to outlive a single call: the curves, graph frequencies and stored maximum gain
// inside the numerics, and the scratch table. Reach it through Work(), which creates it on demand.
struct PalWorkState {
  PalNumerics numerics;
  ScratchTable scratch;
};

namespace {

constexpr int kMsgNotSupported = 60;

}  // namespace

// Gains are configured first and the filters are checked only if that succeeded, so CheckFilters
// sees the record as ConfigureGains left it. The false turns graph mode off.
HRESULT CPal::PrepareRecord(PalParams& record) {
  PalNumerics& numerics = Work().numerics;
  HRESULT hr = numerics.ConfigureGains(false, record);
  if (SUCCEEDED(hr)) hr = numerics.CheckFilters(record);
  return hr;
}

// Creates the state on first use and copies the layer's settings into it on every call. A setter
// therefore stores its member and calls Work() to bring the numerics up to date.
PalWorkState& CPal::Work() {
  if (!work_) {
    work_ = std::make_shared<PalWorkState>();
    // Flags the layer sets itself reach the numbers before every gain run.
    work_->numerics.refresh = [this](PalNumerics& n) {
      // Bind keeps the address of state_ and the lambda captures this, so both hold only while
      // this object lives at the same address.
      n.Bind(&state_, kind_);
      n.sourceInputFlag = sourceInputFlag_;
      n.vcCalibrationDisabled = vcCalibrationDisabled_;
      n.modelVariant = modelVariant_;
      n.iAmbitGraphType = iAmbitGraphType_;
      n.sourceInputType = sourceInputType_;
      n.noExternalVolumeControl = state_.NoExternalVolumeControl != 0;
    };
  }
  work_->numerics.refresh(work_->numerics);
  return *work_;
}

HRESULT CPal::SetupFrequencies(const double* curveA, const double* curveB, const double* curve2, const double* curve3,
                               const double* curve4) {
  return Work().numerics.SetupFrequencies(curveA, curveB, curve2, curve3, curve4);
}

HRESULT CPal::SetSourceInputType(InputTypeConstants type) {
  // Stored before Work() runs, because each refresh copies this member into the numerics. Without
  // it the next refresh would put the old type back.
  sourceInputType_ = type;
  return Work().numerics.SetSourceInputType(type);
}

HRESULT CPal::CreateGraphModel(int type, std::unique_ptr<CGraphModel>* model) {
  // The pal:: qualifier is needed here and in the similar calls below: unqualified, the name would
  // find this member function and not the free one.
  return pal::CreateGraphModel(Work().numerics, type, model);
}

HRESULT CPal::SetGraphFrequencies(LONG n, const double* frequencies) {
  if (n > 0 && !frequencies) return E_POINTER;
  Work().numerics.SetGraphFrequencies(frequencies, n);
  return S_OK;
}

HRESULT CPal::SetGraphFrequenciesSafe(SAFEARRAY** frequencies, LONG n) {
  SAFEARRAY* array = frequencies ? *frequencies : nullptr;
  // No array counts as success and leaves the current graph frequencies as they are.
  if (!array) return S_OK;
  LONG lower = 0;
  if (HRESULT hr = CheckArrayArgument(array, &n, &lower); FAILED(hr)) return hr;
  std::vector<double> f(n);
  for (LONG i = 0; i < n; ++i) {
    // The array need not start at 0: with a lower bound of 1 and n of 3, indices 1, 2 and 3 are
    // read into f[0] to f[2].
    const LONG index = lower + i;
    if (HRESULT hr = SafeArrayGetElement(array, &index, &f[i]); FAILED(hr)) return hr;
  }
  return SetGraphFrequencies(n, f.data());
}

HRESULT CPal::SetiAmbitGraphType(int type) {
  iAmbitGraphType_ = type;
  // Called only for its refresh, which carries the new type into the numerics at once.
  Work();
  return S_OK;
}

HRESULT CPal::GetControllerMemoryEx(LocationConstants location, MemoryConstants type, IMemory** tracking,
                                    PalParams& record, IMemory** memory) {
  PalWorkState& work = Work();
  return pal::GetControllerMemoryEx(Context(), work.numerics, location, type, tracking, record, memory);
}

HRESULT CPal::SetControllerMemoryEx(IMemory* memory, PalParams& record) {
  PalWorkState& work = Work();
  return pal::SetControllerMemoryEx(Context(), work.numerics, memory, record);
}

HRESULT CPal::DecodeControllerMemory(IMemory* memory, PalParams& record) {
  return pal::DecodeControllerMemory(Context(), memory, record);
}

HRESULT CPal::LayOutChannels(PalParams& record) { return Work().numerics.ConfigureChannels(record); }

HRESULT CPal::GetFull(MemoryConstants type, IMemory** memory) {
  return pal::GetFull(Context(), Work().scratch, type, memory);
}

// Only the directional products report a live polar value.
HRESULT CPal::SetLivePolarPlotParams(IProgrammer2* programmer, EarConstants ear) {
  if (kind_ != 1 && kind_ != 14) return PalRaiseMessage(kMsgNotSupported, kPalDeviceError);
  double value = 0.0;
  if (HRESULT hr = ReadDeviceValue(programmer, ear, &value); FAILED(hr)) return hr;
  // Reached only after a successful read, so a failed one keeps the previous polar value.
  Work().numerics.livePolarValue = value;
  return S_OK;
}

HRESULT CPal::SetMaximumWDRCGain(PalParams& record) { return Work().numerics.SetMaximumWDRCGain(record); }

HRESULT CPal::ClearMaximumWDRCGain() {
  Work().numerics.ClearMaximumWDRCGain();
  return S_OK;
}

HRESULT CPal::InitScratch(LONG length, int pageCount, const int* pages) {
  if (pageCount > 0 && !pages) return E_POINTER;
  return pal::InitScratch(Work().scratch, length, pageCount, pages);
}

HRESULT CPal::ScratchArrayToMemory(LONG n, const uint8_t* data, IMemory** memory) {
  if (n > 0 && !data) return E_POINTER;
  return pal::ScratchArrayToMemory(Context(), Work().scratch, n, data, memory);
}

HRESULT CPal::MemoryToScratchArray(IMemory* memory, LONG max, uint8_t* data, LONG* actual) {
  if (!actual || (max > 0 && !data)) return E_POINTER;
  // The count is handed back even when the copy fails, and is 0 if the call never set it.
  int count = 0;
  const HRESULT hr = pal::MemoryToScratchArray(Work().scratch, memory, max, data, &count);
  *actual = count;
  return hr;
}

HRESULT CPal::ScratchArrayToMemorySafe(SAFEARRAY** data, LONG n, IMemory** memory) {
  return pal::ScratchArrayToMemorySafe(Context(), Work().scratch, data ? *data : nullptr, n, memory);
}

HRESULT CPal::MemoryToScratchArraySafe(IMemory* memory, LONG max, SAFEARRAY** data) {
  return pal::MemoryToScratchArraySafe(Work().scratch, memory, max, data);
}

// The pages and state set here reach later memory calls through Context(), and the sample rate
// index picks the noise filters and the stimulus lead time.
HRESULT CPal::SetDeviceContext(const int* programPages, const int* controlPages, int reserved, int wideBandwidth,
                               int deviceOption) {
  if (!programPages || !controlPages) return E_POINTER;
  pal::SetDeviceContext(expectedPage_, state_, programPages, controlPages, wideBandwidth, deviceOption);
  // The product's sample rate: what the indicator, stimulus and tone codes are scaled to.
  sampleRateIndex_ = wideBandwidth != 0 ? 1 : 0;
  return S_OK;
}

HRESULT CPal::SetModelVariant(int variant) {
  modelVariant_ = variant;
  Work();
  return S_OK;
}

MemoryContext CPal::Context() {
  // Filled by position, so the order must match the struct. The addresses of storedKind_ and
  // state_ let the free functions write straight back into this object.
  return MemoryContext{core_.Get(), controllerInfo_.Get(), initialised_, kind_,          &storedKind_,
                       &state_,     expectedPage_,         addedPages_,  addedPageCount_};
}

}  // namespace pal

/*
 * Adapts the product object to the processor layer: it converts product records to the layer's
 * parameter and state records and back, and passes device operations on. Init creates the layer
 * unless one was handed to the constructor; without a layer, forwarded calls answer with the
 * layer's message instead of crashing. Fitting data travels in a local parameter record, but
 * control data lives in the layer's single state, which memory calls and graph preparation share.
 * Hybrid value and upper frequency limit are kept here because the conversions need them.
 */
#include "product_model_hx850.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "pal_messages.h"
#include "record_to_pal_hx850.h"
#include "state_conversion_hx850.h"

namespace hx850 {
namespace {

// The layer's "not initialised" message: a call that needs a layer there is none of.
constexpr int kNoLayerMessage = 0;

HRESULT NoLayer() { return pal::PalRaiseMessage(kNoLayerMessage, pal::kPalDeviceError); }

}  // namespace

HRESULT CreateProductModelHx850(std::unique_ptr<CProductModelHx850>* out) {
  if (!out) return E_POINTER;
  // With std::nothrow a failed allocation gives null and so E_OUTOFMEMORY, rather than an
  // exception that would cross the COM boundary.
  out->reset(new (std::nothrow) CProductModelHx850());
  return *out ? S_OK : E_OUTOFMEMORY;
}

// A layer given here is kept: Init makes one only when layer_ is empty.
CProductModelHx850::CProductModelHx850(std::unique_ptr<CPalHx850Base> layer) : layer_(std::move(layer)) {}

// Runs the call at once on the layer and returns its result unchanged, so callers may capture
// their arguments by reference.
template <class F>
HRESULT CProductModelHx850::Forward(F&& call) {
  return layer_ ? call(*layer_) : NoLayer();
}

HRESULT CProductModelHx850::Init(ICore* core) {
  if (!layer_)
    if (HRESULT hr = CreatePalHx850(&layer_); FAILED(hr)) return hr;
  // The front end page is added after the layer has its core; the result of that last step is the
  // result of Init.
  layer_->Init(core);
  return layer_->AddPage(kFrontEndPageHx850);
}

void CProductModelHx850::SetEarlierImageSearch(bool on) {
  // The switch exists on CPalHx850 but is not reached through the base class. For another layer
  // type, or none, the cast gives null and nothing happens.
  if (auto* layer = dynamic_cast<CPalHx850*>(layer_.get())) layer->SetEarlierImageSearch(on);
}

HRESULT CProductModelHx850::SelectMemoryMap() {
  return Forward([](CPalHx850Base& l) { return l.SelectPageLayout(); });
}

HRESULT CProductModelHx850::ConfigureSampleRate(const ProductParamsHx850& record) {
  // One read flag per layout entry: the resistor flags run on from SwitchA
  // into the four words after it (pages 7 to 10 of the 11-page layout), the
  // control flags from SwitchB into the model-created flag (page 27).
  const ControllerPartHx850& c = record.Controller;
  // The sizes must match the record's arrays, since std::copy checks no bounds: 7 flags fill 0 to
  // 6 and the 4 extra ones 7 to 10.
  int resistor[7 + 4];
  int control[3 + 1];
  std::copy(std::begin(c.SwitchA), std::end(c.SwitchA), resistor);
  std::copy(std::begin(c.SwitchAExtra), std::end(c.SwitchAExtra), resistor + 7);
  std::copy(std::begin(c.SwitchB), std::end(c.SwitchB), control);
  control[3] = c.ModelCreated;
  if (layer_) layer_->SetPageReadFlags(resistor, control, record.HighRate, c.V2);
  // Set even without a layer, because Context hands it to the conversions: a HighRate of 0 gives
  // 8000, any other value 16000.
  upperLimit_ = record.HighRate != 0 ? 16000.0 : 8000.0;
  return S_OK;
}

HRESULT CProductModelHx850::SetHybridValue(int value) {
  // Remembered here as well as in the layer, since the record conversions take it from this
  // member.
  hybrid_ = value;
  if (layer_) layer_->SetHybridValue(value);
  return S_OK;
}

HRESULT CProductModelHx850::SetSecondValue(int value) {
  second_ = value;
  if (layer_) layer_->SetSecondValue(value);
  return S_OK;
}

HRESULT CProductModelHx850::SetFrequencyTables(TransducerTable a, TransducerTable b, TransducerTable c) {
  return Forward([&](CPalHx850Base& l) { return l.SetFrequencyTables(a, b, c); });
}

HRESULT CProductModelHx850::SetSourceInputType(InputTypeConstants type) {
  return Forward([&](CPalHx850Base& l) { return l.SetSourceInputType(int(type)); });
}

HRESULT CProductModelHx850::SetSourceInputActive(VARIANT_BOOL flag) {
  return Forward([&](CPalHx850Base& l) { return l.SetLevelFlag(flag); });
}

HRESULT CProductModelHx850::GetSourceInputType(InputTypeConstants* type) {
  if (!type) return E_POINTER;
  int value = 0;
  const HRESULT hr = Forward([&](CPalHx850Base& l) { return l.GetSourceInputType(&value); });
  // The caller's value is written on success alone, so an error leaves it as it was.
  if (SUCCEEDED(hr)) *type = InputTypeConstants(value);
  return hr;
}

HRESULT CProductModelHx850::PutSourceInputType(InputTypeConstants type) {
  // Choosing a type also switches the source input on, the same pair of calls the product makes at
  // set-up.
  SetSourceInputType(type);
  SetSourceInputActive(VARIANT_TRUE);
  return S_OK;
}

// Built anew for each conversion so that it carries the current hybrid value and limit. Its state
// pointer is null when there is no layer.
ConversionContextHx850 CProductModelHx850::Context() { return {hybrid_, upperLimit_, State()}; }

// The state belongs to the layer: the pointer is borrowed, must not be freed and is no longer
// valid once the layer is gone.
PalStateHx850* CProductModelHx850::State() {
  PalStateHx850* state = nullptr;
  if (layer_) layer_->GetState(&state);
  return state;
}

HRESULT CProductModelHx850::GetFull(MemoryConstants type, IMemory** memory) {
  return Forward([&](CPalHx850Base& l) { return l.GetFull(int(type), memory); });
}

HRESULT CProductModelHx850::GetControllerMemoryEx(LocationConstants location, MemoryConstants kind, IMemory** earlier,
                                                  ProductParamsHx850& record, IMemory** memory) {
  if (!layer_) return NoLayer();
  // Fitting values are converted into this record. Control values go into the layer's state
  // instead and leave it as Reset made it, as do the other memory kinds.
  PalParamsHx850 local;
  local.Reset();
  HRESULT hr = S_OK;
  if (kind == fResistor)
    hr = ProductToPal(record, Context(), local);
  else if (kind == fControl)
    hr = State() ? ProductToState(record, hybrid_, *State()) : NoLayer();
  if (FAILED(hr)) return hr;
  return layer_->GetControllerMemoryEx(int(location), int(kind), earlier, local, memory);
}

HRESULT CProductModelHx850::ReadMemoryInto(IMemory* memory, ProductParamsHx850& record) {
  if (!layer_) return NoLayer();
  if (!memory) return E_POINTER;
  PalParamsHx850 local;
  local.Reset();
  MemoryConstants kind = fResistor;
  memory->get_Type(&kind);
  // Decoding comes before any conversion, so a memory that fails here has not changed the caller's
  // record.
  const HRESULT decoded = layer_->DecodeMemoryChecked(memory, local);
  if (FAILED(decoded)) return decoded;
  if (kind == fResistor) {
    // A memory that carried no page leaves the record blank.
    if (std::none_of(std::begin(local.PageDecoded), std::end(local.PageDecoded), [](auto f) { return f != 0; }))
      return S_OK;
    const ConversionContextHx850 context = Context();
    // The order counts: the decoded record is completed first, then prepared by the layer, and
    // only then converted, because each step works on what the one before left in local.
    CompletePal(local, context);
    if (HRESULT hr = layer_->PrepareRecord(local); FAILED(hr)) return hr;
    // A non-zero RecordFlag skips the conversion and still returns success, the same answer as for
    // a memory without pages; the caller tells by the record, not by the result.
    return local.RecordFlag == 0 ? PalToProduct(local, context, record) : S_OK;
  }
  // Control settings are taken from the layer's state, not from local. Any other kind falls
  // through with the result of the decoding and an unchanged record.
  if (kind == fControl) return State() ? StateToProduct(*State(), hybrid_, record) : NoLayer();
  return decoded;
}

HRESULT CProductModelHx850::CreateGraphModel(int type, std::unique_ptr<CGraphModelRefHx850>* handle) {
  if (!handle) return E_POINTER;
  if (!layer_) return NoLayer();
  std::unique_ptr<CGraphModelHx850> model;
  if (HRESULT hr = layer_->CreateGraphModel(type, &model); FAILED(hr)) return hr;
  // The handle owns the graph model but holds a reference to this adaptor, so it must not be used
  // after the adaptor is destroyed.
  handle->reset(new (std::nothrow) CGraphModelRefHx850(*this, std::move(model)));
  return *handle ? S_OK : E_OUTOFMEMORY;
}

HRESULT CProductModelHx850::PrepareGraph(CGraphModelHx850& model, ProductParamsHx850& record) {
  PalStateHx850* state = State();
  if (!state) return NoLayer();
  // This is the graph model's own parameter record; filling it in place is what hands the settings
  // to Prepare.
  PalParamsHx850* copy = model.Setup();
  // The state goes first because ProductToPal receives it through Context. This overwrites the
  // state shared with the memory calls, so GetControllerMemoryEx fills it again before it builds a
  // control memory.
  ProductToState(record, hybrid_, *state);
  if (HRESULT hr = ProductToPal(record, Context(), *copy); FAILED(hr)) return hr;
  return model.Prepare();
}

// Goes back through the adaptor, which holds the hybrid value, limit and state that the conversion
// needs.
HRESULT CGraphModelRefHx850::Prepare(ProductParamsHx850& record) { return adaptor_.PrepareGraph(*model_, record); }

HRESULT CProductModelHx850::InitScratch(LONG size) {
  // The caller chooses just the size; entries and pages are fixed for this processor.
  return Forward([&](CPalHx850Base& l) { return l.InitScratch(size, kScratchEntriesHx850, kScratchPagesHx850); });
}

// The rest reach the layer operation of the same role with their arguments unchanged.
#define FORWARD(call) return Forward([&](CPalHx850Base& l) { return l.call; })

// The macro supplies the whole return statement. Commas in the argument list do no harm, since the
// operation's own parentheses keep it one macro argument.
HRESULT CProductModelHx850::ScratchArrayToMemory(LONG n, BYTE* data, IMemory** memory) {
  FORWARD(ScratchToMemory(n, data, memory));
}
HRESULT CProductModelHx850::MemoryToScratchArray(IMemory* memory, LONG max, BYTE* data, LONG* actual) {
  FORWARD(MemoryToScratch(memory, max, data, actual));
}
// The names are shifted by one step here: the SAFEARRAY form calls the layer's
// ScratchArrayToMemory, while the plain form above calls ScratchToMemory. The opposite direction
// follows the same pattern.
HRESULT CProductModelHx850::ScratchArrayToMemorySafe(SAFEARRAY** data, LONG n, IMemory** memory) {
  FORWARD(ScratchArrayToMemory(data, n, memory));
}
HRESULT CProductModelHx850::MemoryToScratchArraySafe(IMemory* memory, LONG max, SAFEARRAY** data) {
  FORWARD(MemoryToScratchArray(memory, max, data));
}
HRESULT CProductModelHx850::SetGraphFrequencies(LONG n, DOUBLE* data) { FORWARD(SetGraphFrequencies(n, data)); }
HRESULT CProductModelHx850::SetGraphFrequenciesSafe(SAFEARRAY** data, LONG n) {
  FORWARD(SetGraphFrequenciesSafe(data, n));
}
HRESULT CProductModelHx850::SetiAmbitGraphType(INT type) { FORWARD(SetiAmbitGraphType(type)); }
HRESULT CProductModelHx850::EnableToneGenerator(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enabled) {
  FORWARD(EnableToneGenerator(prg, ear, enabled));
}
HRESULT CProductModelHx850::ReadVCLevel(IProgrammer2* prg, EarConstants ear, DOUBLE* value) {
  FORWARD(ReadVCLevel(prg, ear, value));
}
HRESULT CProductModelHx850::ReadLevelDetectors(IProgrammer2* prg, EarConstants ear, LONG max, DOUBLE* data,
                                               LONG* actual) {
  FORWARD(ReadLevelDetectors(prg, ear, max, data, actual));
}
HRESULT CProductModelHx850::ReadLevelDetectorsSafe(IProgrammer2* prg, EarConstants ear, LONG max, SAFEARRAY** data) {
  FORWARD(ReadLevelDetectorsSafe(prg, ear, max, data));
}
HRESULT CProductModelHx850::ReadAlgVersion(IProgrammer2* prg, EarConstants ear, INT* major, INT* minor) {
  FORWARD(ReadAlgVersion(prg, ear, major, minor));
}
HRESULT CProductModelHx850::ReadMemNo(IProgrammer2* prg, EarConstants ear, INT* memory) {
  FORWARD(ReadMemNo(prg, ear, memory));
}
HRESULT CProductModelHx850::ReadPrivacyCode(IProgrammer2* prg, EarConstants ear) { FORWARD(ReadPrivacyCode(prg, ear)); }
HRESULT CProductModelHx850::BurnPrivacyCode(IProgrammer2* prg, EarConstants ear) { FORWARD(BurnPrivacyCode(prg, ear)); }
HRESULT CProductModelHx850::Mute(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL mute) {
  FORWARD(Mute(prg, ear, mute));
}
HRESULT CProductModelHx850::EnableADMFreeze(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enabled) {
  FORWARD(EnableADMFreeze(prg, ear, enabled));
}
HRESULT CProductModelHx850::SetLivePolarPlotParams(IProgrammer2* prg, EarConstants ear) {
  FORWARD(SetLivePolarPlotParams(prg, ear));
}
HRESULT CProductModelHx850::ReadLog(IProgrammer2* prg, EarConstants ear, LONG max, LONG* memcount, LONG* actual,
                                    VARIANT_BOOL* corrupted, IDataLog** log) {
  FORWARD(ReadLog(prg, ear, max, memcount, actual, corrupted, log));
}
HRESULT CProductModelHx850::ReadLogSafe(IProgrammer2* prg, EarConstants ear, LONG max, SAFEARRAY** data,
                                        VARIANT_BOOL* corrupted, IDataLog** log) {
  FORWARD(ReadLogSafe(prg, ear, max, data, corrupted, log));
}
HRESULT CProductModelHx850::ResetLog(IProgrammer2* prg, EarConstants ear) { FORWARD(ResetLog(prg, ear)); }
HRESULT CProductModelHx850::SetLogLength(LONG length) { FORWARD(SetLogLength(length)); }
HRESULT CProductModelHx850::GetLogLength(LONG* length) { FORWARD(GetLogLength(length)); }
HRESULT CProductModelHx850::StimulateNoise(IProgrammer2* prg, EarConstants ear, INT centre, INT level, INT duration) {
  FORWARD(StimulateNoise(prg, ear, centre, level, duration));
}
HRESULT CProductModelHx850::StimulateNoiseMultiple(IProgrammer2* prg, EarConstants ear, LONG n, INT* centres,
                                                   INT* levels, INT duration) {
  FORWARD(StimulateNoiseMultiple(prg, ear, n, centres, levels, duration));
}
// The count comes last in this form, but before the arrays in the plain one.
HRESULT CProductModelHx850::StimulateNoiseMultipleSafe(IProgrammer2* prg, EarConstants ear, SAFEARRAY** centres,
                                                       SAFEARRAY** levels, INT duration, LONG n) {
  FORWARD(StimulateNoiseMultipleSafe(prg, ear, centres, levels, duration, n));
}
HRESULT CProductModelHx850::ReadFirmwareID(IProgrammer2* prg, EarConstants ear, BSTR* id) {
  FORWARD(ReadFirmwareID(prg, ear, id));
}
HRESULT CProductModelHx850::ReadFBPath(IProgrammer2* prg, EarConstants ear, INT delay, LONG max, LONG* path,
                                       LONG* actual) {
  FORWARD(ReadFBPath(prg, ear, delay, max, path, actual));
}
HRESULT CProductModelHx850::ReadFBPathSafe(IProgrammer2* prg, EarConstants ear, INT delay, LONG max, SAFEARRAY** data) {
  FORWARD(ReadFBPathSafe(prg, ear, delay, max, data));
}
// Several neighbouring arguments share the type LONG*, so the compiler would not notice two of
// them swapped; keep the order equal to the layer's.
HRESULT CProductModelHx850::GetIndicator(IProgrammer2* prg, EarConstants ear, INT index, LONG max, DOUBLE* freq,
                                         LONG* amp, LONG* start, LONG* end, LONG* decay, LONG* actual,
                                         VARIANT_BOOL* faded, INT* total) {
  FORWARD(GetIndicator(prg, ear, index, max, freq, amp, start, end, decay, actual, faded, total));
}
// Unlike the plain form there is no separate count of entries returned, as a SAFEARRAY carries its
// own bounds.
HRESULT CProductModelHx850::GetIndicatorSafe(IProgrammer2* prg, EarConstants ear, INT index, LONG max, SAFEARRAY** freq,
                                             SAFEARRAY** amp, SAFEARRAY** start, SAFEARRAY** end, SAFEARRAY** decay,
                                             VARIANT_BOOL* faded, INT* total) {
  FORWARD(GetIndicatorSafe(prg, ear, index, max, freq, amp, start, end, decay, faded, total));
}
HRESULT CProductModelHx850::SetIndicator(IProgrammer2* prg, EarConstants ear, INT index, LONG n, DOUBLE* freq, INT* amp,
                                         INT* start, INT* end, INT* decay, VARIANT_BOOL faded, INT total) {
  FORWARD(SetIndicator(prg, ear, index, n, freq, amp, start, end, decay, faded, total));
}
// Here n moves to the end, behind total, whereas the plain form has it straight after index. Both
// are integers, so a mix-up could compile.
HRESULT CProductModelHx850::SetIndicatorSafe(IProgrammer2* prg, EarConstants ear, INT index, SAFEARRAY** freq,
                                             SAFEARRAY** amp, SAFEARRAY** start, SAFEARRAY** end, SAFEARRAY** decay,
                                             VARIANT_BOOL faded, INT total, LONG n) {
  FORWARD(SetIndicatorSafe(prg, ear, index, freq, amp, start, end, decay, faded, total, n));
}
HRESULT CProductModelHx850::PlayIndicator(IProgrammer2* prg, EarConstants ear, INT index) {
  FORWARD(PlayIndicator(prg, ear, index));
}
HRESULT CProductModelHx850::FadeOutAudio(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enable) {
  FORWARD(FadeOutAudio(prg, ear, enable));
}
HRESULT CProductModelHx850::ReadDeviceValue(IProgrammer2* prg, EarConstants ear, DOUBLE* value) {
  FORWARD(ReadDeviceValue(prg, ear, value));
}
HRESULT CProductModelHx850::WriteDeviceValue(IProgrammer2* prg, EarConstants ear, DOUBLE value) {
  FORWARD(WriteDeviceValue(prg, ear, value));
}

#undef FORWARD

}  // namespace hx850

// The product-model adaptor: what a product calls instead of the chip layer.
// It forwards device operations unchanged and converts the product record
// into the chip records (and back) around the memory, graph and table
// operations. It owns its chip-layer object.
#pragma once

#include <memory>

#include "pal_graph_models.h"
#include "pal_object.h"
#include "product_params.h"

namespace model {

// Keeps one chip-layer object in pal_ and answers product calls through it, mostly by handing the
// same arguments on and returning the layer's HRESULT as it came. The forwarding methods
// dereference pal_ without a test, so Init, or the constructor that takes a layer, has to come
// first. To write a fitting, a caller sets the transducer curves and the source-input type, then
// turns a product record into a memory with GetControllerMemoryEx. To read one, it fills a memory
// from GetFull and converts it back with SetControllerMemoryEx. Graph objects refer back to the
// adaptor that they were given, so it must outlive them.
class CProductModel;

// What a graph object holds: one graph model of the chip layer, prepared
// from a product record.
class CGraphModelRef {
 public:
  // Takes over the graph model but only refers to the adaptor. The model must not be null, because
  // the calculation methods dereference it without a test.
  CGraphModelRef(CProductModel& owner, std::unique_ptr<pal::CGraphModel> model)
      : owner_(owner), model_(std::move(model)) {}
  // A conversion failure is returned, and the model is then not prepared.
  HRESULT Prepare(ProductParams& record);
  // Takes no record: the product's settings have to reach the model beforehand through Prepare, so
  // a changed record needs another Prepare before its points are calculated.
  HRESULT CalcPoint(double level, double frequency, int channel, double* result) {
    return model_->CalcPoint(level, frequency, channel, result);
  }
  // The same calculation with the frequency named by an index instead of a value. The index is not
  // range-checked here.
  HRESULT CalcPointByFreqIndex(double level, int index, int channel, double* result) {
    return model_->CalcPointByFreqIndex(level, index, channel, result);
  }
  // Every point the chip's way (the reference in tests).
  void UseChipWay() { pal::UseChipWay(*model_); }

 private:
  // A reference, so this object can be moved to a new one but not assigned, and the adaptor must
  // stay at the same address for as long as this object lives.
  CProductModel& owner_;
  // Sole owner of the graph model, which is destroyed with this object; this also makes the object
  // impossible to copy.
  std::unique_ptr<pal::CGraphModel> model_;
};

// Can be moved but not copied, because the layer has a single owner. Assigning a fresh
// CProductModel destroys the current layer and puts the kind, variant and band limit back to their
// initial values. A moved-from adaptor has no layer, though its plain numbers remain, so it must
// not be used for forwarding.
class CProductModel {
 public:
  // The chip layer is made by Init; one can be handed in instead (tests).
  CProductModel() = default;
  // Takes ownership of the layer but sets nothing else: the kind and variant stay 0 and the band
  // limit stays 8000.0.
  explicit CProductModel(std::unique_ptr<pal::CPalBase> pal) : pal_(std::move(pal)) {}

  // A borrowed pointer, null until there is a layer. It must not be deleted by the caller, nor
  // kept after the adaptor is destroyed or assigned to.
  pal::CPalBase* Pal() const { return pal_.get(); }
  int Kind() const { return kind_; }
  double BandLimit() const { return bandLimit_; }
  int ModelVariant() const { return variant_; }

  // Life cycle.
  HRESULT Init(ICore* core, int kind);
  // Needs the layer to exist, so it can only follow Init or the constructor that takes a layer.
  HRESULT AfterInit() { return pal_->AfterInit(); }
  HRESULT SetModelVariant(int variant);
  // The record is only read here; its Reserved790 word carries the device option that goes to the
  // layer.
  HRESULT SetDeviceContext(const ProductParams& record);

  // Memories.
  HRESULT GetControllerMemoryEx(LocationConstants location, MemoryConstants type, IMemory** since,
                                ProductParams& record, IMemory** memory);
  // The record is input as well as output: fields that no page carries keep the values they had.
  // Fill it from the current parameters before the call, as the end-to-end tests do with
  // ParamsToRecord, or those fields come back as record defaults.
  HRESULT SetControllerMemoryEx(IMemory* memory, ProductParams& record);
  // Gives a memory to read into: the end-to-end tests pass it to the programmer's ReadEx and then
  // convert the filled memory with SetControllerMemoryEx.
  HRESULT GetFull(MemoryConstants type, IMemory** memory) { return pal_->GetFull(type, memory); }
  // The scratch pages of this product kind.
  HRESULT InitScratch(LONG length);
  HRESULT ScratchArrayToMemory(LONG n, const uint8_t* data, IMemory** memory) {
    return pal_->ScratchArrayToMemory(n, data, memory);
  }
  // The caller provides the buffer: max is its capacity in bytes, and actual receives the count
  // separately.
  HRESULT MemoryToScratchArray(IMemory* memory, LONG max, uint8_t* data, LONG* actual) {
    return pal_->MemoryToScratchArray(memory, max, data, actual);
  }
  // The SAFEARRAY forms often order their arguments differently from the pointer forms: here the
  // array comes before the count, while ScratchArrayToMemory takes the count first.
  HRESULT ScratchArrayToMemorySafe(SAFEARRAY** data, LONG n, IMemory** memory) {
    return pal_->ScratchArrayToMemorySafe(data, n, memory);
  }
  // There is no actual argument, since a SAFEARRAY carries its own bounds.
  HRESULT MemoryToScratchArraySafe(IMemory* memory, LONG max, SAFEARRAY** data) {
    return pal_->MemoryToScratchArraySafe(memory, max, data);
  }
  // No memory-map variants exist: the get leaves its value, the put does nothing.
  HRESULT GetMemoryMapCompatibility(LONG*) { return S_OK; }
  // The value is dropped although the call succeeds, so S_OK does not mean that a later get will
  // return it.
  HRESULT PutMemoryMapCompatibility(LONG) { return S_OK; }

  // Input spectra and graphs.
  HRESULT SetSourceInputType(InputTypeConstants type) { return pal_->SetSourceInputType(type); }
  // Sets the flag alone. Use PutSourceInputType where the type and the flag must change together.
  HRESULT SetSourceInputFlag(int flag) { return pal_->SetSourceInputFlag(flag); }
  HRESULT GetSourceInputType(InputTypeConstants* type) { return pal_->GetSourceInputType(type); }
  // The source-input type as a property: sets the type, then the flag.
  HRESULT PutSourceInputType(InputTypeConstants type);
  // Accepts a fourth argument for callers that pass one and drops it, so both overloads do the
  // same. Only pointers are handed on, with no lengths, so each array must be complete. The
  // transducer curves state their own size in front: 80, then 80 pairs, which makes 1 + 2 * 80 =
  // 161 values.
  HRESULT SetupFrequencies(const double* input, const double* output, const double* ceiling, int /*ignored*/) {
    return pal_->SetupFrequenciesShort(input, output, ceiling);
  }
  HRESULT SetupFrequencies(const double* input, const double* output, const double* ceiling) {
    return pal_->SetupFrequenciesShort(input, output, ceiling);
  }
  HRESULT SetGraphFrequencies(LONG n, const double* frequencies) { return pal_->SetGraphFrequencies(n, frequencies); }
  // The count moves behind the array here, the reverse of SetGraphFrequencies.
  HRESULT SetGraphFrequenciesSafe(SAFEARRAY** frequencies, LONG n) {
    return pal_->SetGraphFrequenciesSafe(frequencies, n);
  }
  HRESULT SetiAmbitGraphType(int type) { return pal_->SetiAmbitGraphType(type); }
  // On success the caller owns the graph object and must let go of it before this adaptor goes
  // away.
  HRESULT CreateGraphModel(int type, std::unique_ptr<CGraphModelRef>* result);
  HRESULT DisableVCCalibrationAdjustments(int flag) { return pal_->DisableVCCalibrationAdjustments(flag); }

  // Look-up tables, trimmers and gain limits.
  HRESULT InitializeLUTs(LONG pairs) { return pal_->InitializeLUTs(pairs); }
  // records: count (at most 16) product records, one per memory.
  HRESULT AddLUT(LONG id, ProductParams* records, LONG count, ProductParams& base);
  HRESULT FindLUTIndex(LONG key, LONG* index) { return pal_->FindLUTIndex(key, index); }
  // max is the room in data, counted in LONGs, and actual is a separate output; the SAFEARRAY form
  // below needs neither a buffer nor that count.
  HRESULT GetLUTDefinitions(LONG max, LONG* data, LONG* actual) { return pal_->GetLUTDefinitions(max, data, actual); }
  HRESULT GetLUTDefinitionsSafe(LONG max, SAFEARRAY** data) { return pal_->GetLUTDefinitionsSafe(max, data); }
  HRESULT GetTrimmerDefinitions(LONG count, const pal::TrimmerRecord* records, LONG max, LONG* data, LONG* actual) {
    return pal_->GetTrimmerDefinitions(count, records, max, data, actual);
  }
  HRESULT GetTrimmerDefinitionsSafe(LONG count, const pal::TrimmerRecord* records, LONG max, SAFEARRAY** data) {
    return pal_->GetTrimmerDefinitionsSafe(count, records, max, data);
  }
  // Each count stands directly before its own array. The SAFEARRAY form takes both arrays first
  // and then both counts, so arguments cannot be carried over by position.
  HRESULT SetExistingTableDefinitions(LONG lutCount, const LONG* lutData, LONG trimmerCount, const LONG* trimmerData) {
    return pal_->SetExistingTableDefinitions(lutCount, lutData, trimmerCount, trimmerData);
  }
  HRESULT SetExistingTableDefinitionsSafe(SAFEARRAY** lutData, SAFEARRAY** trimmerData, LONG lutCount,
                                          LONG trimmerCount) {
    return pal_->SetExistingTableDefinitionsSafe(lutData, trimmerData, lutCount, trimmerCount);
  }
  // Takes the record by non-const reference, so a caller that needs its record unchanged should
  // pass a copy.
  HRESULT SetMaximumWDRCGain(ProductParams& record);
  HRESULT ClearMaximumWDRCGain() { return pal_->ClearMaximumWDRCGain(); }

  // Device operations, forwarded with the programmer and ear first.
  HRESULT ReadDeviceValue(IProgrammer2* p, EarConstants ear, double* value) {
    // The programmer pointer is only lent for the call: this class neither stores it nor takes a
    // reference on it. The same holds for the other device operations.
    return pal_->ReadDeviceValue(p, ear, value);
  }
  HRESULT WriteDeviceValue(IProgrammer2* p, EarConstants ear, double value) {
    return pal_->WriteDeviceValue(p, ear, value);
  }
  HRESULT EnableToneGenerator(IProgrammer2* p, EarConstants ear, VARIANT_BOOL on) {
    return pal_->EnableToneGenerator(p, ear, on);
  }
  // Names no programmer or ear, so it gives the layer only the tone's settings;
  // EnableToneGenerator is the call that names a device.
  HRESULT SetupToneGenerator(double amplitude, double frequency) {
    return pal_->SetupToneGenerator(amplitude, frequency);
  }
  HRESULT ReadVCLevel(IProgrammer2* p, EarConstants ear, double* value) { return pal_->ReadVCLevel(p, ear, value); }
  HRESULT ReadLevelDetectors(IProgrammer2* p, EarConstants ear, LONG max, double* data, LONG* actual) {
    return pal_->ReadLevelDetectors(p, ear, max, data, actual);
  }
  HRESULT ReadLevelDetectorsSafe(IProgrammer2* p, EarConstants ear, LONG max, SAFEARRAY** data) {
    return pal_->ReadLevelDetectorsSafe(p, ear, max, data);
  }
  // Corruption is reported through its own output, apart from the HRESULT, so a caller has to look
  // at both before using the log.
  HRESULT ReadLog(IProgrammer2* p, EarConstants ear, LONG max, LONG* memoryCount, LONG* actual, VARIANT_BOOL* corrupted,
                  IDataLog** log) {
    return pal_->ReadLog(p, ear, max, memoryCount, actual, corrupted, log);
  }
  HRESULT ReadLogSafe(IProgrammer2* p, EarConstants ear, LONG max, SAFEARRAY** data, VARIANT_BOOL* corrupted,
                      IDataLog** log) {
    return pal_->ReadLogSafe(p, ear, max, data, corrupted, log);
  }
  HRESULT ResetLog(IProgrammer2* p, EarConstants ear) { return pal_->ResetLog(p, ear); }
  HRESULT SetLogLength(LONG length) { return pal_->SetLogLength(length); }
  HRESULT GetLogLength(LONG* length) { return pal_->GetLogLength(length); }
  HRESULT StimulateNoise(IProgrammer2* p, EarConstants ear, int centre, int level, int duration) {
    return pal_->StimulateNoise(p, ear, centre, level, duration);
  }
  // One n covers both arrays, and one duration serves them all: n = 3 needs three centres, three
  // levels and a single duration.
  HRESULT StimulateNoiseMultiple(IProgrammer2* p, EarConstants ear, LONG n, const int* centres, const int* levels,
                                 int duration) {
    return pal_->StimulateNoiseMultiple(p, ear, n, centres, levels, duration);
  }
  HRESULT StimulateNoiseMultipleSafe(IProgrammer2* p, EarConstants ear, SAFEARRAY** centres, SAFEARRAY** levels,
                                     int duration, LONG n) {
    return pal_->StimulateNoiseMultipleSafe(p, ear, centres, levels, duration, n);
  }
  // name is the caller's buffer, and length tells the layer how much room it has.
  HRESULT ReadChipVersion(IProgrammer2* p, EarConstants ear, char* name, int length, int* major, int* minor,
                          int* revision) {
    return pal_->ReadChipVersion(p, ear, name, length, major, minor, revision);
  }
  // By the COM rule for returned strings, the caller frees the BSTR with SysFreeString.
  HRESULT ReadFirmwareID(IProgrammer2* p, EarConstants ear, BSTR* id) { return pal_->ReadFirmwareID(p, ear, id); }
  HRESULT ReadSWIntVersion(IProgrammer2* p, EarConstants ear, int* version) {
    return pal_->ReadSWIntVersion(p, ear, version);
  }
  HRESULT ReadAlgVersion(IProgrammer2* p, EarConstants ear, int* major, int* minor) {
    return pal_->ReadAlgVersion(p, ear, major, minor);
  }
  HRESULT ReadFBPath(IProgrammer2* p, EarConstants ear, int delay, LONG max, LONG* path, LONG* actual) {
    return pal_->ReadFBPath(p, ear, delay, max, path, actual);
  }
  HRESULT ReadFBPathSafe(IProgrammer2* p, EarConstants ear, int delay, LONG max, SAFEARRAY** path) {
    return pal_->ReadFBPathSafe(p, ear, delay, max, path);
  }
  // The five arrays run in parallel and share one capacity and one count: with max = 8, each needs
  // room for eight entries. faded and total are single values for the whole indicator.
  HRESULT GetIndicator(IProgrammer2* p, EarConstants ear, int index, LONG max, double* frequency, LONG* amplitude,
                       LONG* start, LONG* end, LONG* decay, LONG* actual, VARIANT_BOOL* faded, int* total) {
    return pal_->GetIndicator(p, ear, index, max, frequency, amplitude, start, end, decay, actual, faded, total);
  }
  HRESULT GetIndicatorSafe(IProgrammer2* p, EarConstants ear, int index, LONG max, SAFEARRAY** frequency,
                           SAFEARRAY** amplitude, SAFEARRAY** start, SAFEARRAY** end, SAFEARRAY** decay,
                           VARIANT_BOOL* faded, int* total) {
    return pal_->GetIndicatorSafe(p, ear, index, max, frequency, amplitude, start, end, decay, faded, total);
  }
  // The integer arrays are int here but LONG in GetIndicator. These are different pointer types,
  // so values that were read must be copied into int arrays before they can be written back.
  HRESULT SetIndicator(IProgrammer2* p, EarConstants ear, int index, LONG n, const double* frequency,
                       const int* amplitude, const int* start, const int* end, const int* decay, VARIANT_BOOL faded,
                       int total) {
    return pal_->SetIndicator(p, ear, index, n, frequency, amplitude, start, end, decay, faded, total);
  }
  HRESULT SetIndicatorSafe(IProgrammer2* p, EarConstants ear, int index, SAFEARRAY** frequency, SAFEARRAY** amplitude,
                           SAFEARRAY** start, SAFEARRAY** end, SAFEARRAY** decay, VARIANT_BOOL faded, int total,
                           LONG n) {
    return pal_->SetIndicatorSafe(p, ear, index, frequency, amplitude, start, end, decay, faded, total, n);
  }
  // Unlike GetIndicator, this form has one amplitude for the whole indicator, so only frequency,
  // tone and silence need room for max entries.
  HRESULT GetIndicator2(IProgrammer2* p, EarConstants ear, int index, LONG max, double* frequency, int* amplitude,
                        LONG* tone, LONG* silence, LONG* actual) {
    return pal_->GetIndicator2(p, ear, index, max, frequency, amplitude, tone, silence, actual);
  }
  HRESULT GetIndicator2Safe(IProgrammer2* p, EarConstants ear, int index, LONG max, SAFEARRAY** frequency,
                            int* amplitude, SAFEARRAY** tone, SAFEARRAY** silence) {
    return pal_->GetIndicator2Safe(p, ear, index, max, frequency, amplitude, tone, silence);
  }
  HRESULT SetIndicator2(IProgrammer2* p, EarConstants ear, int index, LONG n, const double* frequency, int amplitude,
                        const int* tone, const int* silence) {
    return pal_->SetIndicator2(p, ear, index, n, frequency, amplitude, tone, silence);
  }
  HRESULT SetIndicator2Safe(IProgrammer2* p, EarConstants ear, int index, SAFEARRAY** frequency, int amplitude,
                            SAFEARRAY** tone, SAFEARRAY** silence, LONG n) {
    return pal_->SetIndicator2Safe(p, ear, index, frequency, amplitude, tone, silence, n);
  }
  HRESULT PlayIndicator(IProgrammer2* p, EarConstants ear, int index) { return pal_->PlayIndicator(p, ear, index); }
  HRESULT FadeOutAudio(IProgrammer2* p, EarConstants ear, VARIANT_BOOL enable) {
    return pal_->FadeOutAudio(p, ear, enable);
  }
  HRESULT SetLivePolarPlotParams(IProgrammer2* p, EarConstants ear) { return pal_->SetLivePolarPlotParams(p, ear); }
  // verify stands before the count and is handed on as it is; VerifyTrimmerAssignments takes the
  // same records without that switch.
  HRESULT ProgramTrimmerAssignments(IProgrammer2* p, EarConstants ear, int verify, LONG count,
                                    const pal::TrimmerRecord* records) {
    return pal_->ProgramTrimmerAssignments(p, ear, verify, count, records);
  }
  HRESULT VerifyTrimmerAssignments(IProgrammer2* p, EarConstants ear, LONG count, const pal::TrimmerRecord* records) {
    return pal_->VerifyTrimmerAssignments(p, ear, count, records);
  }
  // Fills a different record type from the one used for programming, so its result cannot be
  // passed straight to ProgramTrimmerAssignments.
  HRESULT ReadTrimmerAssignments(IProgrammer2* p, EarConstants ear, int readValues, LONG count,
                                 pal::TrimmerAssignmentRecord* records) {
    return pal_->ReadTrimmerAssignments(p, ear, readValues, count, records);
  }
  HRESULT IsConfigured(IProgrammer2* p, EarConstants ear, VARIANT_BOOL* configured) {
    return pal_->IsConfigured(p, ear, configured);
  }
  HRESULT CalculateTableUpdates(IProgrammer2* p, EarConstants ear) { return pal_->CalculateTableUpdates(p, ear); }
  HRESULT ClearTrimmerAssignments(IProgrammer2* p, EarConstants ear) { return pal_->ClearTrimmerAssignments(p, ear); }
  HRESULT IsParameterSpaceBlank(IProgrammer2* p, EarConstants ear, VARIANT_BOOL* blank) {
    return pal_->IsParameterSpaceBlank(p, ear, blank);
  }
  // The layer takes a second switch that products always pass as 0.
  HRESULT EnableMMI(IProgrammer2* p, EarConstants ear, int enable) { return pal_->EnableMMI(p, ear, enable, 0); }
  HRESULT ReadTrimmerLevels(IProgrammer2* p, EarConstants ear, LONG max, LONG* levels, LONG* actual) {
    return pal_->ReadTrimmerLevels(p, ear, max, levels, actual);
  }
  HRESULT ReadTrimmerLevelsSafe(IProgrammer2* p, EarConstants ear, LONG max, SAFEARRAY** levels) {
    return pal_->ReadTrimmerLevelsSafe(p, ear, max, levels);
  }
  HRESULT ReadDVCLevel(IProgrammer2* p, EarConstants ear, LONG* value) { return pal_->ReadDVCLevel(p, ear, value); }
  // Takes the level by pointer, as ReadDVCLevel does, and hands the pointer on without reading it
  // here.
  HRESULT WriteDVCLevel(IProgrammer2* p, EarConstants ear, const LONG* value) {
    return pal_->WriteDVCLevel(p, ear, value);
  }
  HRESULT ResetDevice(IProgrammer2* p, EarConstants ear) { return pal_->ResetDevice(p, ear); }
  HRESULT EnableOTPWrites(IProgrammer2* p, EarConstants ear) { return pal_->EnableOTPWrites(p, ear); }
  HRESULT ReadMemNo(IProgrammer2* p, EarConstants ear, int* memory) { return pal_->ReadMemNo(p, ear, memory); }
  // Has no output argument, so the HRESULT is all that the caller gets back.
  HRESULT ReadPrivacyCode(IProgrammer2* p, EarConstants ear) { return pal_->ReadPrivacyCode(p, ear); }
  HRESULT BurnPrivacyCode(IProgrammer2* p, EarConstants ear) { return pal_->BurnPrivacyCode(p, ear); }
  HRESULT EnableADMFreeze(IProgrammer2* p, EarConstants ear, int enable) {
    return pal_->EnableADMFreeze(p, ear, enable);
  }
  HRESULT MoveParameterSpace(IProgrammer2* p, EarConstants ear, SHORT space) {
    return pal_->MoveParameterSpace(p, ear, space);
  }
  HRESULT GetParameterSpaceStatus(IProgrammer2* p, EarConstants ear, SHORT* spaces, SHORT* current, SHORT* remaining) {
    return pal_->GetParameterSpaceStatus(p, ear, spaces, current, remaining);
  }
  // The one operation of the fourth platform product interface.
  HRESULT ReadSpaceByte(IProgrammer2* p, EarConstants ear, int* value) { return pal_->ReadSpaceByte(p, ear, value); }
  HRESULT Mute(IProgrammer2* p, EarConstants ear, VARIANT_BOOL mute) { return pal_->Mute(p, ear, mute); }

  // Conversions between the product record and the chip records.
  HRESULT ParamsToPalParams(ProductParams& record, pal::PalParams& chip);
  // The pages keep channel gains net of the largest one, which the wideband gain takes up. A
  // fitting may therefore come back with a different split between channel and wideband gain,
  // while each channel's total stays the same within what both lists can show.
  HRESULT PalParamsToParams(const pal::PalParams& chip, ProductParams& record);
  HRESULT ParamsToPalState(ProductParams& record);
  HRESULT PalStateToParams(ProductParams& record);
  HRESULT CompletePalParams(pal::PalParams& chip);

 private:
  // Destroying the layer also releases the core it holds, which is why the end-to-end fixture
  // replaces its adaptor before the harness looks for leftovers.
  std::unique_ptr<pal::CPalBase> pal_;
  // Starts at the same figure as the 8 kHz end of the transducer curves.
  double bandLimit_ = 8000.0;
  // FrontEndPage picks a page from such a kind: 14 gives page 17, and any other value, the initial
  // 0 included, gives page 14.
  int kind_ = 0;
  int variant_ = 0;
};

// The page that carries the front-end block of a product kind.
constexpr int FrontEndPage(int kind) { return kind == 14 ? 17 : 14; }

}  // namespace model

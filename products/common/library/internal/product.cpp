/*
 * Runs a product as parameter lists in front of a chip model, with graphs that draw on both.
 * SetLibraryContext has to come first, since it makes the model, the lists and the graphs.
 * Producing a controller memory turns a list into a record for the model, and taking one in goes
 * the other way; most other calls pass straight through Forward, which answers with an error while
 * there is no model. The memory calls, AddLUTs, the trimmer definition calls and the destructor
 * hold lock_.
 */
#include "internal/product.h"

#include <algorithm>
#include <new>
#include <tuple>

#include "com/errorinfo.h"
#include "internal/graph.h"
#include "internal/text.h"
#include "trimmer_support.h"

namespace veltaro3 {
namespace {

constexpr char16_t kHybrid[] = u"HX912_S01_PAL";
// Chip versions (major, minor, build) from which a feature is available.
struct FeatureVersion {
  int major, minor, build;
};
// Indexed by the feature number passed to IsFeatureCompatible. Entries 0 to 3 accept any version
// without negative parts; entry 4 needs 1.0.5 or later. Callers pass positions, so a new feature
// belongs at the end, and the bounds check follows the array's size.
constexpr FeatureVersion kFeatureVersionTable[] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 5}};
constexpr int kChipNameLength = 7;
constexpr int kInputEnableDefault = 1;
constexpr int kModelVariant = 0;
// The lookup tables' directory size this product kind uses.
constexpr LONG kLutDirectoryPairs = 73;

}  // namespace

// The two products share all their code here and differ in the row of the data set they are built
// on.
CProduct1::CProduct1(const model::DataSet& set) : CProductBase(set, set.Products[0]) {}
CProduct2::CProduct2(const model::DataSet& set) : CProductBase(set, set.Products[1]) {}

// Graphs point back to the product without holding a reference, so they can outlive it. Detach
// also drops each graph's own model, which puts the graph models' release before that of the
// product model below.
CProductBase::~CProductBase() {
  std::lock_guard guard(lock_);
  // Graphs the caller still holds must not reach this product or its models.
  if (graphs_)
    for (std::size_t i = 0; i < graphs_->size(); ++i) graphs_->at(i)->Detach();
  model_.reset();
}

// Runs the call at once and returns its result. It takes no lock: callers that need lock_ take it
// first and keep it across both the list conversion and the model call.
template <class F>
HRESULT CProductBase::Forward(F&& call) {
  if (!model_) return com::ReportError(E_FAIL, u"The product has no device model.");
  return call(*model_);
}

// Gives the layers in forwarders.h, which cannot see the Forward template, the same path and the
// same error.
HRESULT CProductBase::WithModel(const std::function<HRESULT(model::CProductModel&)>& call) { return Forward(call); }

// The order matters. Initialise makes model_, which CreateGraphs needs for the graph models and
// which InitFrequencies and InitSourceInput use without a null check. The first failure ends the
// setup and leaves the later steps undone.
HRESULT CProductBase::SetLibraryContext(ICore* core, const model::CListCache& productLists,
                                        const model::CListCache& controllerLists) {
  core_ = core;
  if (HRESULT hr = Initialise(productLists, controllerLists); FAILED(hr)) return hr;
  if (HRESULT hr = CreateGraphs(); FAILED(hr)) return hr;
  if (HRESULT hr = InitFrequencies(); FAILED(hr)) return hr;
  if (HRESULT hr = InitSourceInput(); FAILED(hr)) return hr;
  if (HRESULT hr = model::BuildParamGroups(core_.Get(), paramGroups_.Out()); FAILED(hr)) return hr;
  return model::BuildChannelHeadings(core_.Get(), channelHeadings_.Out());
}

HRESULT CProductBase::Initialise(const model::CListCache& productLists, const model::CListCache& controllerLists) {
  if (HRESULT hr = CreateModel(); FAILED(hr)) return hr;
  if (HRESULT hr = model::BuildControllerParameters(core_.Get(), controllerLists, extParameters_.Out(), set_.Clsid,
                                                    IID_IProduct);
      FAILED(hr))
    return hr;
  // Taken straight after the list is built, so the first control memory asked for is checked
  // against the starting values.
  controlRead_ = model::ControllerValues(extParameters_.Get());
  return model::BuildInternalParameters(core_.Get(), productLists, data_.InternalRows, controllerInfo_.Out(),
                                        intParameters_.Out(), set_.Clsid, IID_IProduct);
}

// Prepares the model in a local pointer and moves it to model_ only when every step has succeeded.
// After a failure the half-prepared model is destroyed and Forward keeps answering with its error.
HRESULT CProductBase::CreateModel() {
  auto created = std::unique_ptr<model::CProductModel>(new (std::nothrow) model::CProductModel());
  if (!created) return E_OUTOFMEMORY;
  if (HRESULT hr = created->Init(core_.Get(), kKind); FAILED(hr)) return hr;
  model::ApplyFeatureDefaults(record_);
  sampleRateIndex_ = record_.SampleRateIndex;
  // Set after ApplyFeatureDefaults, so that the defaults cannot overwrite it, and before
  // SetDeviceContext, which receives the finished record.
  record_.InputEnable[3] = kInputEnableDefault;
  if (HRESULT hr = created->SetModelVariant(kModelVariant); FAILED(hr)) return hr;
  if (HRESULT hr = created->AfterInit(); FAILED(hr)) return hr;
  if (HRESULT hr = created->SetDeviceContext(record_); FAILED(hr)) return hr;
  model_ = std::move(created);
  return S_OK;
}

// Adds the graphs in the order of kGraphKinds. graphs_ is set only once all of them are in, so a
// failed Add leaves no partial collection behind.
HRESULT CProductBase::CreateGraphs() {
  auto graphs = com::Make<CGraphs>();
  if (!graphs) return E_OUTOFMEMORY;
  for (const GraphKind& kind : kGraphKinds) {
    auto graph = com::Make<CGraph>(kind);
    if (!graph) continue;
    // The result is not checked because InitGraph returns S_OK even without a model; the graph
    // keeps the error and reports it from Prepare or CalcPoint. Passing true selects the key input
    // levels 40, 60, 80 and 100 for the System graph.
    graph->InitGraph(core_.Get(), this, true);
    if (HRESULT hr = graphs->Add(graph.Get()); FAILED(hr)) return hr;
  }
  graphs_ = graphs;
  return S_OK;
}

HRESULT CProductBase::InitFrequencies() {
  return model_->SetupFrequencies(data_.InputCurve, data_.OutputCurve, data_.OutputCeilingCurve);
}

HRESULT CProductBase::InitSourceInput() {
  if (HRESULT hr = model_->SetSourceInputType(fINPUT_SPEECHWEIGHTED); FAILED(hr)) return hr;
  return model_->SetSourceInputFlag(-1);
}

// Called back by each graph's InitGraph during CreateGraphs, which is why the model has to exist
// by then.
HRESULT CProductBase::CreateGraphModel(int type, std::unique_ptr<model::CGraphModelRef>* result) {
  return Forward([&](model::CProductModel& m) { return m.CreateGraphModel(type, result); });
}

HRESULT CProductBase::AddParameter(const model::ParamDef& row, LONG value, const model::CListCache& lists) {
  model::ParamDef2 copy = row;
  copy.Min = value;
  copy.Initial = std::min(copy.Initial, value);
  // BuildParameterList2 takes the list by address and may hand back another pointer. Detach gives
  // up ownership without a release, and Attach takes back whatever came out, on failure too, so
  // the reference is neither lost nor released twice.
  IParameters* list = intParameters_.Detach();
  const HRESULT hr = model::BuildParameterList2(core_.Get(), lists, &copy, 1, &list);
  intParameters_ = com::ComPtr<IParameters>::Attach(list);
  return hr;
}

HRESULT CProductBase::get_Name(BSTR* rval) { return CopyText(data_.Name, rval); }
HRESULT CProductBase::get_Title(BSTR* rval) { return CopyText(data_.Name, rval); }
HRESULT CProductBase::get_Hybrid(BSTR* rval) { return CopyText(kHybrid, rval); }
HRESULT CProductBase::get_ParameterMap(BSTR* rval) { return CopyText(data_.ParameterMap, rval); }
HRESULT CProductBase::get_Graphs(IGraphs** rval) {
  // Before CreateGraphs has succeeded the caller gets null with S_OK. Otherwise the AddRef below
  // gives the caller a reference of its own.
  if (!rval) return E_POINTER;
  *rval = graphs_.Get();
  if (*rval) (*rval)->AddRef();
  return S_OK;
}

// Takes no lock itself, since GetControllerMemoryEx locks.
HRESULT CProductBase::get_ControllerMemory(IMemory** rval) {
  return GetControllerMemoryEx(fROM, fResistor, nullptr, rval);
}

HRESULT CProductBase::GetFull(MemoryConstants Type, IMemory** rval) {
  std::lock_guard guard(lock_);
  return Forward([&](model::CProductModel& m) { return m.GetFull(Type, rval); });
}

// Starts from a fresh record and fills only the part that belongs to Type: the internal parameters
// for fResistor, the controller parameters for fControl. For other types the record goes to the
// model as constructed. A failed conversion returns before the model is called.
HRESULT CProductBase::GetControllerMemoryEx(LocationConstants location, MemoryConstants Type, IMemory** since,
                                            IMemory** rval) {
  std::lock_guard guard(lock_);
  model::ProductParams record;
  if (Type == fResistor) {
    if (HRESULT hr = model::ParamsToRecord(intParameters_.Get(), record, data_.Codes); FAILED(hr)) return hr;
  } else if (Type == fControl) {
    if (HRESULT hr = model::ControllerParamsToRecord(extParameters_.Get(), record); FAILED(hr)) return hr;
    // Compares the list with controlRead_, the values held since setup or since the last control
    // memory was taken in. A failure here means that no memory is produced.
    if (HRESULT hr = model::CheckControllerValuesCarried(extParameters_.Get(), controlRead_); FAILED(hr)) return hr;
  }
  return Forward([&](model::CProductModel& m) { return m.GetControllerMemoryEx(location, Type, since, record, rval); });
}

// The reverse of GetControllerMemoryEx: the model turns the memory into a record, and the record
// then updates the list that matches the memory's type. Other types reach the model but change no
// list.
HRESULT CProductBase::SetControllerMemoryEx(IMemory* mem) {
  std::lock_guard guard(lock_);
  if (!mem) return E_POINTER;
  model::ProductParams record;
  MemoryConstants type = fResistor;
  // Read before the model sees the memory, so a memory that cannot tell its type changes nothing.
  if (HRESULT hr = mem->get_Type(&type); FAILED(hr)) return hr;
  if (HRESULT hr = Forward([&](model::CProductModel& m) { return m.SetControllerMemoryEx(mem, record); }); FAILED(hr))
    return hr;
  // The lists are updated only from a fully converted record. With Unconverted at 1, for example,
  // the parameters keep their earlier values and the call still returns S_OK.
  if (type == fResistor)
    return record.Unconverted == 0 ? model::RecordToParams(intParameters_.Get(), record, data_.Codes) : S_OK;
  if (type == fControl) {
    if (HRESULT hr = model::RecordToControllerParams(extParameters_.Get(), record); FAILED(hr)) return hr;
    // Refreshed after the list has changed, so the next control memory is checked against the
    // values just taken in.
    controlRead_ = model::ControllerValues(extParameters_.Get());
  }
  return S_OK;
}

// Reads the chip's version through the programmer and compares it with the feature's entry in the
// table. The answer is set to VARIANT_FALSE first, so it stays false when the read fails.
HRESULT CProductBase::IsFeatureCompatible(INT feature, IProgrammer2* prg, EarConstants ear, VARIANT_BOOL* rval) {
  if (!rval) return E_POINTER;
  *rval = VARIANT_FALSE;
  // An unknown number, such as -1 or 5, is answered with false and S_OK without touching the
  // device.
  if (feature < 0 || feature >= static_cast<INT>(std::size(kFeatureVersionTable))) return S_OK;
  char name[kChipNameLength] = {};
  int major = 0, minor = 0, build = 0;
  const HRESULT hr = Forward([&](model::CProductModel& m) {
    return m.ReadChipVersion(prg, ear, name, kChipNameLength, &major, &minor, &build);
  });
  // Unread values are never compared.
  if (FAILED(hr)) return hr;
  const FeatureVersion& need = kFeatureVersionTable[feature];
  // Tuples compare from the left, so a later part counts only when the earlier ones are equal. For
  // feature 4, 1.0.4 fails and 1.0.5 passes, and 1.1.0 passes although its build is below 5.
  const bool atLeast = std::tie(major, minor, build) >= std::tie(need.major, need.minor, need.build);
  *rval = atLeast ? VARIANT_TRUE : VARIANT_FALSE;
  return hr;
}

// The model works from the current internal parameters, so they are converted afresh on each call;
// controller settings are not put into this record.
HRESULT CProductBase::SetMaximumWDRCGain() {
  model::ProductParams record;
  if (HRESULT hr = model::ParamsToRecord(intParameters_.Get(), record, data_.Codes); FAILED(hr)) return hr;
  return Forward([&](model::CProductModel& m) { return m.SetMaximumWDRCGain(record); });
}

HRESULT CProductBase::InitializeLUTs() {
  return Forward([&](model::CProductModel& m) { return m.InitializeLUTs(kLutDirectoryPairs); });
}
// Holds lock_ while both the parameter list and the model are in use. The model:: prefix is
// needed, because a bare AddLUTs would find this method instead of the free function.
HRESULT CProductBase::AddLUTs(SHORT memno) {
  std::lock_guard guard(lock_);
  return Forward([&](model::CProductModel& m) { return model::AddLUTs(intParameters_.Get(), m, memno); });
}
HRESULT CProductBase::ProgramTrimmerAssignments(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL verify) {
  // The layer builds the trimmer table from the LUTs alone: no records.
  return Forward([&](model::CProductModel& m) { return m.ProgramTrimmerAssignments(prg, ear, verify, 0, nullptr); });
}
// The product is never in trimmer mode: there is nothing to verify or read.
HRESULT CProductBase::VerifyTrimmerAssignments(IProgrammer2*, EarConstants) { return S_OK; }
HRESULT CProductBase::ReadTrimmerAssignments(IProgrammer2*, EarConstants, VARIANT_BOOL) { return S_OK; }
// Builds the trimmer records from the current parameters on every call and keeps none of them.
// pal::kTrimmers is the number of records passed in, while Max belongs to the caller's output
// array. If the records cannot be built, data and actual are left untouched.
HRESULT CProductBase::GetTrimmerDefinitions(LONG Max, LONG* data, LONG* actual) {
  std::lock_guard guard(lock_);
  return Forward([&](model::CProductModel& m) {
    pal::TrimmerRecord records[pal::kTrimmers];
    if (HRESULT hr = model::BuildTrimmerRecords(intParameters_.Get(), m, records); FAILED(hr)) return hr;
    return m.GetTrimmerDefinitions(pal::kTrimmers, records, Max, data, actual);
  });
}
HRESULT CProductBase::GetTrimmerDefinitionsSafe(LONG Max, SAFEARRAY** data) {
  std::lock_guard guard(lock_);
  return Forward([&](model::CProductModel& m) {
    pal::TrimmerRecord records[pal::kTrimmers];
    if (HRESULT hr = model::BuildTrimmerRecords(intParameters_.Get(), m, records); FAILED(hr)) return hr;
    return m.GetTrimmerDefinitionsSafe(pal::kTrimmers, records, Max, data);
  });
}

// Forwarded unchanged to the adaptor operation of the same name.
#define FORWARD(call) return Forward([&](model::CProductModel& m) { return m.call; })

// FORWARD expands to a whole return statement, so nothing placed after it in a body would run.
// Commas inside the call are harmless because its own parentheses keep it one macro argument.
HRESULT CProductBase::DisableVCCalibrationAdjustments(VARIANT_BOOL disabled) {
  FORWARD(DisableVCCalibrationAdjustments(disabled));
}
HRESULT CProductBase::GetLUTDefinitions(LONG Max, LONG* data, LONG* actual) {
  FORWARD(GetLUTDefinitions(Max, data, actual));
}
HRESULT CProductBase::GetLUTDefinitionsSafe(LONG Max, SAFEARRAY** data) { FORWARD(GetLUTDefinitionsSafe(Max, data)); }
HRESULT CProductBase::IsConfigured(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL* rval) {
  FORWARD(IsConfigured(prg, ear, rval));
}
HRESULT CProductBase::EnableMMI(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enable) {
  FORWARD(EnableMMI(prg, ear, enable));
}
HRESULT CProductBase::ReadTrimmerLevels(IProgrammer2* prg, EarConstants ear, LONG Max, LONG* data, LONG* actual) {
  FORWARD(ReadTrimmerLevels(prg, ear, Max, data, actual));
}
HRESULT CProductBase::ReadTrimmerLevelsSafe(IProgrammer2* prg, EarConstants ear, LONG Max, SAFEARRAY** data) {
  FORWARD(ReadTrimmerLevelsSafe(prg, ear, Max, data));
}
HRESULT CProductBase::ResetDevice(IProgrammer2* prg, EarConstants ear) { FORWARD(ResetDevice(prg, ear)); }
HRESULT CProductBase::SetupToneGenerator(DOUBLE amp, DOUBLE freq) { FORWARD(SetupToneGenerator(amp, freq)); }
HRESULT CProductBase::CalculateTableUpdates(IProgrammer2* prg, EarConstants ear) {
  FORWARD(CalculateTableUpdates(prg, ear));
}
HRESULT CProductBase::MoveParameterSpace(IProgrammer2* prg, EarConstants ear, SHORT space) {
  FORWARD(MoveParameterSpace(prg, ear, space));
}
HRESULT CProductBase::GetParameterSpaceStatus(IProgrammer2* prg, EarConstants ear, SHORT* num_spaces,
                                              SHORT* current_space, SHORT* num_changes_remaining) {
  FORWARD(GetParameterSpaceStatus(prg, ear, num_spaces, current_space, num_changes_remaining));
}
HRESULT CProductBase::SetExistingTableDefinitions(LONG lut_n, LONG* lut_data, LONG trimmer_n, LONG* trimmer_data) {
  FORWARD(SetExistingTableDefinitions(lut_n, lut_data, trimmer_n, trimmer_data));
}
// The arrays come first and both counts last, unlike the pointer form, which puts each count
// before its array. Both counts are LONG, so the compiler would not notice if they were swapped.
HRESULT CProductBase::SetExistingTableDefinitionsSafe(SAFEARRAY** lut_data, SAFEARRAY** trimmer_data, LONG lut_n,
                                                      LONG trimmer_n) {
  FORWARD(SetExistingTableDefinitionsSafe(lut_data, trimmer_data, lut_n, trimmer_n));
}
HRESULT CProductBase::ClearTrimmerAssignments(IProgrammer2* prg, EarConstants ear) {
  FORWARD(ClearTrimmerAssignments(prg, ear));
}
HRESULT CProductBase::ClearMaximumWDRCGain() { FORWARD(ClearMaximumWDRCGain()); }
HRESULT CProductBase::IsParameterSpaceBlank(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL* rval) {
  FORWARD(IsParameterSpaceBlank(prg, ear, rval));
}
HRESULT CProductBase::EnableOTPWrites(IProgrammer2* prg, EarConstants ear) { FORWARD(EnableOTPWrites(prg, ear)); }
HRESULT CProductBase::GetIndicator2(IProgrammer2* prg, EarConstants ear, INT indicatorindex, LONG Max, DOUBLE* freq,
                                    INT* amp, LONG* tonelength, LONG* silencelength, LONG* actual) {
  FORWARD(GetIndicator2(prg, ear, indicatorindex, Max, freq, amp, tonelength, silencelength, actual));
}
HRESULT CProductBase::GetIndicator2Safe(IProgrammer2* prg, EarConstants ear, INT indicatorindex, LONG Max,
                                        SAFEARRAY** freq, INT* amp, SAFEARRAY** tonelength, SAFEARRAY** silencelength) {
  FORWARD(GetIndicator2Safe(prg, ear, indicatorindex, Max, freq, amp, tonelength, silencelength));
}
// amp is one value for all n entries, whereas SetIndicator in the forwarding layer takes an array
// of them.
HRESULT CProductBase::SetIndicator2(IProgrammer2* prg, EarConstants ear, INT indicatorindex, LONG n, DOUBLE* freq,
                                    INT amp, INT* tonelength, INT* silencelength) {
  FORWARD(SetIndicator2(prg, ear, indicatorindex, n, freq, amp, tonelength, silencelength));
}
HRESULT CProductBase::SetIndicator2Safe(IProgrammer2* prg, EarConstants ear, INT indicatorindex, SAFEARRAY** freq,
                                        INT amp, SAFEARRAY** tonelength, SAFEARRAY** silencelength, LONG n) {
  FORWARD(SetIndicator2Safe(prg, ear, indicatorindex, freq, amp, tonelength, silencelength, n));
}
HRESULT CProductBase::ReadDVCLevel(IProgrammer2* prg, EarConstants ear, LONG* Value) {
  FORWARD(ReadDVCLevel(prg, ear, Value));
}
// Value is passed as a pointer here too, as in ReadDVCLevel, so the model receives the address of
// the caller's variable and not a copy.
HRESULT CProductBase::WriteDVCLevel(IProgrammer2* prg, EarConstants ear, LONG* Value) {
  FORWARD(WriteDVCLevel(prg, ear, Value));
}
HRESULT CProductBase::ReadSpaceByte(IProgrammer2* prg, EarConstants ear, INT* value) {
  FORWARD(ReadSpaceByte(prg, ear, value));
}
HRESULT CProductBase::ReadSWIntVersion(IProgrammer2* prg, EarConstants ear, INT* swintversion) {
  FORWARD(ReadSWIntVersion(prg, ear, swintversion));
}

#undef FORWARD

}  // namespace veltaro3

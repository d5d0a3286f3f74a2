/*
 * Implements the product object, which joins parameter lists, graphs and the processor model
 * behind one COM interface. SetLibraryContext builds the parts once and has to run before the rest
 * is useful. Writing a memory goes from the parameter lists to a record and through the model to
 * an image; reading goes the same way back. The memory calls hold lock_, while the conversion
 * helpers take no lock, because they also run inside those calls.
 */
#include "internal/product_hx850.h"

#include <array>
#include <vector>

#include "internal/graph_hx850.h"
#include "internal/text.h"
#include "pal_messages.h"
#include "parameter_lists_hx850.h"

namespace hx850 {
namespace {

constexpr char16_t kHybrid[] = u"HX850_S01_PAL";
constexpr int kChannels = 8;
// The chip algorithm version (major, minor) from which a feature is available.
constexpr int kFeatureVersionTable[][2] = {{0, 0}, {0, 0}, {0, 0}, {1, 6}, {1, 8}};

// Only the system graph is drawn for every kind; the others need a
// directional front end (not kind 31), a live read (32, 33, 35) or the noise
// generator (33, 35).
bool HasGraph(int type, int kind) {
  switch (type) {
    case 0: return true;
    case 2: return kind != 31;
    case 3: return kind == 32 || kind == 33 || kind == 35;
    case 4: return kind == 33 || kind == 35;
    // For kKind 35 the types 0, 2, 3 and 4 pass, so type 1 is among those refused here.
    default: return false;
  }
}

// The key is handed on to the group list as it is; a group with no subgroups gets none added.
struct Group {
  const char16_t* name;
  LONG key;
  std::vector<const char16_t*> subgroups;
};

// The parameter groups; the rows' group and subgroup numbers are positions in them.
std::vector<Group> ParamGroupTable(bool secondSet) {
  // Reordering entries moves the parameters that refer to them. Position 1 of the first group is
  // Low Level Gain in one set and Upper Threshold in the other, so rows must belong to the same
  // set as this table.
  return {
      {u"Input/Output", 1,
       secondSet ? std::vector<const char16_t*>{u"Lower Threshold", u"Upper Threshold", u"High Level Gain",
                                                u"Compression Ratio", u"Expansion Threshold", u"Expansion Ratio"}
                 : std::vector<const char16_t*>{u"Lower Threshold", u"Low Level Gain", u"Upper Threshold",
                                                u"Compression Ratio", u"Expansion Threshold", u"Expansion Ratio"}},
      {u"Dynamics",
       3,
       {u"Fast Attack", u"Fast Release", u"Slow Attack", u"Slow Release", u"Expansion Attack", u"Expansion Release"}},
      {u"Frequency Shaping", 10, {}},
      {u"Pre EQ Filters", 0, {}},
      {u"Post EQ Filters", 0, {}},
      {u"VC", 0, {}},
      {u"Front End", 2, {u"Beta", u"MicDAI", u"", u""}},
      {u"Utilities", 5, {}},
      {u"Adv. Features", 2, {u""}},
      {u"Tinnitus", 2, {u"Filters", u"NoiseSpecs"}},
  };
}

}  // namespace

CProductHx850::~CProductHx850() {
  std::lock_guard guard(lock_);
  // Callers may still hold graphs after the product has gone. They are detached first, while the
  // model exists, because graph models refer back to it.
  if (graphs_)
    for (std::size_t i = 0; i < graphs_->size(); ++i) graphs_->at(i)->Detach();
  model_.reset();
}

// Takes no lock: GetFull and the memory calls already hold lock_, and a std::mutex must not be
// locked twice by one thread.
HRESULT CProductHx850::WithModel(const std::function<HRESULT(CProductModelHx850&)>& call) {
  if (!model_) return pal::PalRaiseMessage(0, pal::kPalDeviceError);
  return call(*model_);
}

HRESULT CProductHx850::SetLibraryContext(ICore* core, const model::CListCache& productLists,
                                         const model::CListCache& controllerLists) {
  core_ = core;
  Initialise(productLists, controllerLists);
  CreateGraphs();
  if (model_) {
    model_->SetFrequencyTables(ResponseTableHx850(0), ResponseTableHx850(1), ResponseTableHx850(2));
    model_->SetSourceInputType(fINPUT_SPEECHWEIGHTED);
    model_->SetSourceInputActive(VARIANT_TRUE);
  }
  BuildParamGroups();
  model::BuildChannelHeadings(core_.Get(), channelHeadings_.Out());
  return S_OK;
}

// Stops at the first failure, so the later members stay null: without controller info, for
// example, there are no fitting parameters either.
HRESULT CProductHx850::Initialise(const model::CListCache& productLists, const model::CListCache& controllerLists) {
  if (HRESULT hr = CreateModel(); FAILED(hr)) return hr;
  if (HRESULT hr = BuildControllerParametersHx850(core_.Get(), controllerLists, extParameters_.Out()); FAILED(hr))
    return hr;
  // From here on the core is dereferenced, so a null one has to end the set-up now.
  if (!core_) return E_POINTER;
  if (HRESULT hr = core_->CreateControllerInfo(com::BStr(kControllerNameHx850).Get(), kControllerMemoriesHx850,
                                               controllerInfo_.Out());
      FAILED(hr))
    return hr;
  return BuildFittingParametersHx850(core_.Get(), productLists, *library_.Data, intParameters_.Out());
}

HRESULT CProductHx850::CreateModel() {
  std::unique_ptr<CProductModelHx850> created;
  if (HRESULT hr = CreateProductModelHx850(&created); FAILED(hr)) return hr;
  // The model is kept before Init runs, so it stays in place when Init fails and later calls get
  // their error from the model itself.
  model_ = std::move(created);
  if (HRESULT hr = model_->Init(core_.Get()); FAILED(hr)) return hr;
  model_->SetEarlierImageSearch(!library_.Data->SecondSet);
  SetFeatureDefaults(record_);
  sampleRateIndex_ = record_.HighRate;
  // Must be set before ConfigureSampleRate below, which passes it on as the last of the control
  // page read flags.
  record_.Controller.ModelCreated = 1;
  model_->SetHybridValue(kKind);
  model_->SetSecondValue(0);
  model_->SelectMemoryMap();
  model_->ConfigureSampleRate(record_);
  return S_OK;
}

// A single graph that cannot be made is skipped. If the collection itself cannot be made, graphs_
// stays null and get_Graphs answers null with S_OK.
HRESULT CProductHx850::CreateGraphs() {
  auto graphs = com::Make<CGraphsHx850>();
  if (!graphs) return E_OUTOFMEMORY;
  for (const veltaro3::GraphKind& kind : veltaro3::kGraphKinds) {
    if (!HasGraph(kind.type, kKind)) continue;
    auto graph = com::Make<CGraphHx850>(kind);
    if (!graph) continue;
    graph->InitGraph(core_.Get(), this, true);
    graphs->Add(graph.Get());
  }
  graphs_ = graphs;
  return S_OK;
}

HRESULT CProductHx850::BuildParamGroups() {
  // A null core and a core without ICore2 end alike, with E_NOINTERFACE and no groups.
  com::ComPtr<ICore2> core2 = core_ ? core_.As<ICore2>() : nullptr;
  if (!core2) return E_NOINTERFACE;
  if (HRESULT hr = core2->CreateParamGroupList(paramGroups_.Out()); FAILED(hr)) return hr;
  const std::vector<Group> groups = ParamGroupTable(library_.Data->SecondSet);
  HRESULT last = S_OK;
  for (LONG i = 0; i < LONG(groups.size()); ++i) {
    last = paramGroups_->Add(com::BStr(groups[i].name).Get(), groups[i].key);
    if (groups[i].subgroups.empty()) continue;
    com::ComPtr<IParamGroup> group;
    // Looks the new group up by its loop index, which relies on the list starting empty and Add
    // appending in order.
    paramGroups_->get_Item(i, group.Out());
    com::ComPtr<ITextList> subgroups;
    if (group) group->get_Subgroups(subgroups.Out());
    if (subgroups)
      for (const char16_t* name : groups[i].subgroups) subgroups->Add(com::BStr(name).Get());
  }
  return last;
}

HRESULT CProductHx850::ParamsToRecord(ProductParamsHx850& record) {
  // The hx850:: prefix is needed: inside the class the plain name would find this member and hide
  // the free function.
  return hx850::ParamsToRecord(intParameters_.Get(), *library_.Data, record);
}
HRESULT CProductHx850::FeaturesToRecord(ProductParamsHx850& record) {
  return hx850::FeaturesToRecord(extParameters_.Get(), record);
}

HRESULT CProductHx850::CreateGraphModel(int type, std::unique_ptr<CGraphModelRefHx850>* handle) {
  return WithModel([&](CProductModelHx850& m) { return m.CreateGraphModel(type, handle); });
}

HRESULT CProductHx850::get_Name(BSTR* rval) { return veltaro3::CopyText(identity_.Name, rval); }
HRESULT CProductHx850::get_Title(BSTR* rval) { return veltaro3::CopyText(identity_.Title, rval); }
HRESULT CProductHx850::get_Hybrid(BSTR* rval) { return veltaro3::CopyText(kHybrid, rval); }
HRESULT CProductHx850::get_ParameterMap(BSTR* rval) { return veltaro3::CopyText(library_.ParameterMap, rval); }
HRESULT CProductHx850::get_Graphs(IGraphs** rval) {
  if (!rval) return E_POINTER;
  *rval = graphs_.Get();
  // The caller receives a reference of its own and has to release it.
  if (*rval) (*rval)->AddRef();
  return S_OK;
}

HRESULT CProductHx850::get_ControllerMemory(IMemory** rval) {
  return GetControllerMemoryEx(fROM, fResistor, nullptr, rval);
}

HRESULT CProductHx850::GetFull(MemoryConstants Type, IMemory** rval) {
  std::lock_guard guard(lock_);
  return WithModel([&](CProductModelHx850& m) { return m.GetFull(Type, rval); });
}

HRESULT CProductHx850::GetControllerMemoryEx(LocationConstants location, MemoryConstants Type, IMemory** since,
                                             IMemory** rval) {
  // A fresh record for each call: kinds other than fResistor and fControl pass it on with its
  // defaults.
  ProductParamsHx850 record;
  std::lock_guard guard(lock_);
  HRESULT hr = S_OK;
  if (Type == fResistor)
    hr = ParamsToRecord(record);
  else if (Type == fControl)
    hr = FeaturesToRecord(record);
  if (FAILED(hr)) return hr;
  return WithModel([&](CProductModelHx850& m) { return m.GetControllerMemoryEx(location, Type, since, record, rval); });
}

HRESULT CProductHx850::SetControllerMemoryEx(IMemory* mem) {
  if (!mem) return E_POINTER;
  // Decoding goes into a local record first, so a memory that fails to decode leaves the parameter
  // lists untouched.
  ProductParamsHx850 record;
  std::lock_guard guard(lock_);
  // Preset so that the type has a defined value, a fitting memory, if get_Type writes none.
  MemoryConstants type = fResistor;
  mem->get_Type(&type);
  if (HRESULT hr = WithModel([&](CProductModelHx850& m) { return m.ReadMemoryInto(mem, record); }); FAILED(hr))
    return hr;
  // A fitting memory that decoded to nothing leaves the parameters as they are.
  if (type == fResistor) return record.Blank == 0 ? RecordToParams(intParameters_.Get(), *library_.Data, record) : S_OK;
  if (type == fControl) return RecordToFeatures(extParameters_.Get(), record);
  return S_OK;
}

HRESULT CProductHx850::IsFeatureCompatible(INT feature, IProgrammer2* prg, EarConstants ear, VARIANT_BOOL* rval) {
  if (!rval) return E_POINTER;
  *rval = VARIANT_FALSE;
  // An unknown feature is answered with false and S_OK, without touching the device.
  if (feature < 0 || feature >= INT(std::size(kFeatureVersionTable))) return S_OK;
  INT major = 0, minor = 0;
  const HRESULT hr = ReadAlgVersion(prg, ear, &major, &minor);
  // Nothing was read: nothing is compared.
  if (FAILED(hr)) return hr;
  // The major number decides first and the minor only on a tie. Feature 3 needs 1.6: version 1.5
  // fails, 1.6 passes, and so does 2.0, although its minor is lower.
  const int* need = kFeatureVersionTable[feature];
  *rval = (major > need[0] || (major == need[0] && minor >= need[1])) ? VARIANT_TRUE : VARIANT_FALSE;
  return hr;
}

}  // namespace hx850

/*
 * Builds the product's parts in one set-up call, then converts between its parameter lists,
 * records and memories. SetLibraryContext has to run first, since it creates the model, the two
 * parameter lists and the graphs that later calls use. Going out, GetControllerMemoryEx turns
 * parameters into a record and the model turns that into a memory; SetControllerMemoryEx goes the
 * opposite way. The graphs reach the fitting parameters through ParamsToRecord and get their
 * models from CreateGraphModel. The memory calls and the destructor hold lock_, while Mute works
 * only on the programmer it is given.
 */
#include "internal/product_hx420.h"

#include "com/bstr.h"
#include "internal/text.h"
#include "pal_messages.h"
#include "parameter_lists_hx420.h"
#include "response_tables_hx850.h"

namespace hx420 {
namespace {

constexpr char16_t kHybrid[] = u"HX420_S01_PAL";
constexpr char16_t kController[] = u"KC152";
constexpr int kMemories = 5;
// The mute register words, sent in the sub-address of one request.
constexpr LONG kUnmuteWord = 0x2200;
// Differs from the unmute word only in bit 0x40.
constexpr LONG kMuteWord = 0x2240;

// The System and Polar Plot graphs of the shared kinds.
bool HasGraph(int type) { return type == 0 || type == 2; }

}  // namespace

// Callers may still hold graphs from get_Graphs when the product goes, so each is detached before
// the model is dropped.
CProductHx420::~CProductHx420() {
  std::lock_guard guard(lock_);
  if (graphs_)
    for (std::size_t i = 0; i < graphs_->size(); ++i) graphs_->at(i)->Detach();
  model_.reset();
}

// Takes no lock itself. Callers such as GetFull already hold lock_, which is not recursive, so
// locking here would deadlock them.
HRESULT CProductHx420::WithModel(const std::function<HRESULT(CProductModelHx420&)>& call) {
  if (!model_) return pal::PalRaiseMessage(0, pal::kPalDeviceError);
  return call(*model_);
}

HRESULT CProductHx420::SetLibraryContext(ICore* core, const model::CListCache& productLists,
                                         const model::CListCache& controllerLists) {
  core_ = core;
  // A failure here does not end the set-up: the status is kept for the return, and the graphs,
  // groups and headings are still attempted. The model may be absent by then, hence the test
  // below.
  const HRESULT status = Initialise(productLists, controllerLists);
  CreateGraphs();
  if (model_) {
    model_->SetFrequencyTables(hx850::ResponseTableHx850(0), hx850::ResponseTableHx850(1),
                               hx850::ResponseTableHx850(2));
    model_->SetSourceInputType(2);
    model_->SetInputTypeActive(-1);
  }
  BuildParamGroupsHx420(core_.Get(), paramGroups_.Out());
  BuildChannelHeadingsHx420(core_.Get(), channelHeadings_.Out());
  return status;
}

// Stops at the first failure, which leaves the members of the later steps null.
HRESULT CProductHx420::Initialise(const model::CListCache& productLists, const model::CListCache& controllerLists) {
  if (HRESULT hr = CreateModel(); FAILED(hr)) return hr;
  if (HRESULT hr = BuildFeatureParametersHx420(core_.Get(), controllerLists, extParameters_.Out()); FAILED(hr))
    return hr;
  if (!core_) return E_POINTER;
  if (HRESULT hr = core_->CreateControllerInfo(com::BStr(kController).Get(), kMemories, controllerInfo_.Out());
      FAILED(hr))
    return hr;
  return BuildFittingParametersHx420(core_.Get(), productLists, intParameters_.Out());
}

HRESULT CProductHx420::CreateModel() {
  auto created = std::unique_ptr<CProductModelHx420>(new (std::nothrow) CProductModelHx420);
  if (!created) return E_OUTOFMEMORY;
  model_ = std::move(created);
  // A model that fails Init is dropped again, so a non-null model_ always means an initialised one
  // and WithModel can rely on that test alone.
  if (HRESULT hr = model_->Init(core_.Get()); FAILED(hr)) {
    model_.reset();
    return hr;
  }
  // The layer starts with every page-requirement flag off.
  record_.readPage64 = record_.requirePage32 = record_.requirePage64 = 0;
  model_->SetPalOptions(record_);
  return S_OK;
}

HRESULT CProductHx420::CreateGraphs() {
  auto graphs = com::Make<CGraphsHx420>();
  if (!graphs) return E_OUTOFMEMORY;
  // The order of kGraphKinds sets the index a caller uses. A kind that cannot be allocated is left
  // out and the rest are still added.
  for (const veltaro3::GraphKind& kind : veltaro3::kGraphKinds) {
    if (!HasGraph(kind.type)) continue;
    auto graph = com::Make<CGraphHx420>(kind);
    if (!graph) continue;
    graph->InitGraph(core_.Get(), this, true);
    graphs->Add(graph.Get());
  }
  graphs_ = graphs;
  return S_OK;
}

HRESULT CProductHx420::ParamsToRecord(ProductParamsHx420& record) {
  // The hx420:: prefix is needed: the member of the same name hides the free function.
  return hx420::ParamsToRecord(intParameters_.Get(), record);
}

HRESULT CProductHx420::CreateGraphModel(int type, std::unique_ptr<CGraphModelRefHx420>* handle) {
  return WithModel([&](CProductModelHx420& m) { return m.CreateGraphModel(type, handle); });
}

HRESULT CProductHx420::get_Name(BSTR* rval) { return veltaro3::CopyText(kProductNameHx420, rval); }
HRESULT CProductHx420::get_Title(BSTR* rval) { return veltaro3::CopyText(kProductTitleHx420, rval); }
HRESULT CProductHx420::get_Hybrid(BSTR* rval) { return veltaro3::CopyText(kHybrid, rval); }
HRESULT CProductHx420::get_ParameterMap(BSTR* rval) { return veltaro3::CopyText(u"", rval); }
HRESULT CProductHx420::get_Graphs(IGraphs** rval) {
  if (!rval) return E_POINTER;
  *rval = graphs_.Get();
  if (*rval) (*rval)->AddRef();
  return S_OK;
}

HRESULT CProductHx420::get_ControllerMemory(IMemory** rval) {
  return GetControllerMemoryEx(fROM, fResistor, nullptr, rval);
}

HRESULT CProductHx420::GetFull(MemoryConstants Type, IMemory** rval) {
  std::lock_guard guard(lock_);
  return WithModel([&](CProductModelHx420& m) { return m.GetFull(Type, rval); });
}

HRESULT CProductHx420::GetControllerMemoryEx(LocationConstants location, MemoryConstants Type, IMemory** since,
                                             IMemory** rval) {
  ProductParamsHx420 record;
  std::lock_guard guard(lock_);
  HRESULT hr = S_OK;
  // Only the resistor and control types fill the record; other types pass it on as constructed. A
  // parameter outside its list fails here, before the model is asked for a memory.
  if (Type == fResistor)
    hr = hx420::ParamsToRecord(intParameters_.Get(), record);
  else if (Type == fControl)
    hr = FeaturesToRecord(extParameters_.Get(), record);
  if (FAILED(hr)) return hr;
  return WithModel([&](CProductModelHx420& m) { return m.GetControllerMemoryEx(location, Type, since, record, rval); });
}

HRESULT CProductHx420::SetControllerMemoryEx(IMemory* mem) {
  if (!mem) return E_POINTER;
  ProductParamsHx420 record;
  std::lock_guard guard(lock_);
  // The type is read first because it decides, after the model has decoded the memory, which
  // parameter list receives the record. A failed decode returns before either list is touched.
  MemoryConstants type = fResistor;
  if (HRESULT hr = mem->get_Type(&type); FAILED(hr)) return hr;
  if (HRESULT hr = WithModel([&](CProductModelHx420& m) { return m.SetControllerMemoryEx(mem, record); }); FAILED(hr))
    return hr;
  // A fitting record marked not valid leaves the parameters as they were and still returns S_OK.
  if (type == fResistor) return record.recordNotValid == 0 ? RecordToParams(intParameters_.Get(), record) : S_OK;
  if (type == fControl) return RecordToFeatures(extParameters_.Get(), record);
  return S_OK;
}

HRESULT CProductHx420::Mute(IProgrammer2* prg, EarConstants ear, VARIANT_BOOL enablemute) {
  if (!prg) return E_POINTER;
  com::ComPtr<IMemory> memory;
  // The programmer supplies an empty KC152 memory, which serves only as the carrier for the one
  // request written below.
  HRESULT hr = prg->GetEmpty(ear, 0, com::BStr(kController).Get(), memory.Out());
  if (FAILED(hr)) return hr;
  if (!memory) return E_POINTER;
  com::ComPtr<IMemory2> memory2;
  if (FAILED(hr = memory->QueryInterface(IID_IMemory2, memory2.OutVoid()))) return hr;
  com::ComPtr<IRequests> requests;
  if (FAILED(hr = memory2->get_Requests(requests.Out()))) return hr;
  if (!requests) return E_POINTER;
  // The register word travels in the sub-address; no data words follow.
  if (FAILED(hr = requests->AddRequest(1, enablemute ? kMuteWord : kUnmuteWord, VARIANT_TRUE, 0, nullptr))) return hr;
  return prg->Write(ear, -1, memory.Get());
}

}  // namespace hx420

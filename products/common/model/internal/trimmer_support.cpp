#include "trimmer_support.h"

#include <algorithm>
#include <map>

#include "com/errorinfo.h"
#include "com/variant.h"

namespace model {
namespace {

bool Names(const LutKeyRow& row, LONG paramId) {
  return std::find(std::begin(row.ParamIds), std::end(row.ParamIds), paramId) != std::end(row.ParamIds);
}

// One parameter of the collection with the fields the trimmer work reads.
struct Assigned {
  com::ComPtr<IParameter3> Param;
  LONG Id = 0;
  LONG Trimmer = -1;
  LONG Min = 0;
  LONG Max = 0;
  LONG Default = 0;
  LONG Value = 0;
  LONG Positions() const { return Max - Min + 1; }
};

// Walks the collection in order and calls `take` for each trimmer-compatible
// parameter assigned to a trimmer 0 to 3. Returns the result of the last
// collection call, or the first failure.
template <class F>
HRESULT ForEachAssigned(IParameters* params, F&& take) {
  if (!params) return E_POINTER;
  LONG count = 0;
  HRESULT hr = params->get_Count(&count);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < count; ++i) {
    com::ComPtr<IParameter> item;
    com::Variant index = com::Variant::I4(i);
    if (FAILED(hr = params->get_Item(&index, item.Out()))) return hr;
    com::ComPtr<IParameter3> p = item.As<IParameter3>();
    if (!p) continue;
    VARIANT_BOOL compatible = VARIANT_FALSE;
    Assigned a;
    a.Param = p;
    if (FAILED(hr = p->get_TrimmerCompatible(&compatible)) || compatible != VARIANT_TRUE) continue;
    if (FAILED(hr = p->get_AssignedToTrimmer(&a.Trimmer)) || a.Trimmer < 0 || a.Trimmer >= pal::kTrimmers) continue;
    if (FAILED(hr = p->get_ParamID(&a.Id)) || FAILED(hr = p->get_Min(&a.Min)) || FAILED(hr = p->get_Max(&a.Max)) ||
        FAILED(hr = p->get_DefaultValue(&a.Default)) || FAILED(hr = p->get_Value(&a.Value)))
      return hr;
    if (FAILED(hr = take(a))) return hr;
  }
  return hr;
}

}  // namespace

std::vector<LONG> GetLutKeyRows(LONG paramId) {
  std::vector<LONG> keys;
  // Id 0 marks an empty column, not a parameter.
  if (paramId == 0) return keys;
  for (const LutKeyRow& row : LutKeyTable)
    if (Names(row, paramId)) keys.push_back(row.Key);
  return keys;
}

bool IsSharedLutParam(LONG paramId) {
  return std::find(std::begin(SharedLutParamIds), std::end(SharedLutParamIds), paramId) != std::end(SharedLutParamIds);
}

HRESULT BuildTrimmerRecords(IParameters* params, CProductModel& model, pal::TrimmerRecord (&records)[pal::kTrimmers]) {
  for (int t = 0; t < pal::kTrimmers; ++t) records[t] = pal::TrimmerRecord{.Trimmer = t};
  HRESULT last = S_OK;
  // A key the tables do not hold (index -1) would send the device past its
  // LUT table, so only found indices go into a record.
  auto append = [](pal::TrimmerRecord& r, LONG index, bool unique) {
    if (index < 0 || r.IndexCount >= pal::kMaxLutIndices) return;
    if (unique && std::find(r.Indices, r.Indices + r.IndexCount, index) != r.Indices + r.IndexCount) return;
    r.Indices[r.IndexCount++] = index;
  };
  const HRESULT walked = ForEachAssigned(params, [&](const Assigned& a) {
    pal::TrimmerRecord& r = records[a.Trimmer];
    // Every parameter of one trimmer moves through the same positions.
    if (r.Positions != -1 && r.Positions != a.Positions()) return S_OK;
    r.Positions = a.Positions();
    for (LONG key : GetLutKeyRows(a.Id)) {
      LONG index = -1;
      last = model.FindLUTIndex(key, &index);
      if (FAILED(last)) return S_OK;
      append(r, index, true);
    }
    if (IsSharedLutParam(a.Id)) {
      for (const LutKeyRow& row : LutKeyTable) {
        if (!row.PerMemory) continue;
        LONG index = -1;
        last = model.FindLUTIndex(row.Key, &index);
        if (FAILED(last)) break;
        append(r, index, false);
      }
    }
    return S_OK;
  });
  if (FAILED(walked)) return walked;
  return last;
}

HRESULT AddLUTs(IParameters* params, CProductModel& model, SHORT memno) {
  std::vector<Assigned> assigned;
  HRESULT hr = ForEachAssigned(params, [&](const Assigned& a) {
    assigned.push_back(a);
    return S_OK;
  });
  if (FAILED(hr)) return hr;
  for (const Assigned& a : assigned)
    if (a.Positions() < 1 || a.Positions() > kMaxTrimmerPositions)
      return com::ReportError(E_INVALIDARG, u"A trimmer can move through at most 16 positions.");

  // Whatever happens below, every parameter gets its value back.
  struct Restore {
    std::vector<Assigned>& list;
    ~Restore() {
      // Putting back succeeds, and a success clears the thread's error
      // information: keep the failure's text for the caller.
      com::KeepErrorInfo keep;
      for (const Assigned& a : list) a.Param->put_Value(a.Value);
    }
  } restore{assigned};

  ProductParams base{};
  auto positions = std::make_unique<ProductParams[]>(kMaxTrimmerPositions);
  for (const Assigned& a : assigned)
    if (FAILED(hr = a.Param->put_Value(a.Default))) return hr;
  if (FAILED(hr = ParamsToRecord(params, base))) return hr;

  std::vector<LONG> added;
  const Assigned* shared = nullptr;
  for (std::size_t b = 0; b < assigned.size() && SUCCEEDED(hr); ++b) {
    const Assigned& p = assigned[b];
    const std::vector<LONG> keys = GetLutKeyRows(p.Id);
    bool conflict = false;
    // The first assigned parameter of the shared list drives the per-memory
    // LUTs; later ones would overwrite them, so they are taken off.
    if (IsSharedLutParam(p.Id)) {
      if (shared)
        conflict = true;
      else
        shared = &p;
    }
    // The parameters that move together with p across its positions.
    std::vector<const Assigned*> group{&p};
    if (memno < 0)
      for (const Assigned& other : assigned) {
        if (&other == &p || other.Trimmer != p.Trimmer) continue;
        const bool named =
            std::any_of(keys.begin(), keys.end(), [&](LONG key) { return Names(LutKeyTable[key], other.Id); });
        if (named) group.push_back(&other);
      }
    for (LONG j = 0; j < p.Positions() && SUCCEEDED(hr); ++j) {
      for (const Assigned* g : group)
        if (FAILED(hr = g->Param->put_Value(g->Min + j))) break;
      if (SUCCEEDED(hr)) hr = ParamsToRecord(params, positions[j]);
    }
    for (const Assigned* g : group) g->Param->put_Value(g->Default);
    if (FAILED(hr)) break;

    if (memno < 0) {
      if (keys.empty() || conflict) {
        p.Param->put_AssignedToTrimmer(-1);
        continue;
      }
      for (LONG key : keys) {
        if (std::find(added.begin(), added.end(), key) != added.end()) continue;
        added.push_back(key);
        if (FAILED(hr = model.AddLUT(key, positions.get(), p.Positions(), base))) break;
      }
    } else if (&p == shared) {
      for (const LutKeyRow& row : LutKeyTable) {
        if (!row.PerMemory || row.Memory != memno) continue;
        if (FAILED(hr = model.AddLUT(row.Key, positions.get(), p.Positions(), base))) break;
      }
    } else if (conflict) {
      p.Param->put_AssignedToTrimmer(-1);
    }
  }
  return hr;
}

}  // namespace model

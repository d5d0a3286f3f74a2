/*
 * Builds the COM lists that describe a library's parameters: value and text lists, parameter
 * lists, groups and headings. A CListCache is filled first by one of the cache builders; the
 * parameter builders then walk static row tables, create parameters through the core and attach
 * cached lists by id. New lists are assembled in local smart pointers and handed to the caller at
 * the end.
 */
#include "parameter_lists.h"

#include "com/errorinfo.h"
#include "com/variant.h"
#include "pal_messages.h"

namespace model {

// Must run before the lookups, which fall back on the two empty lists made here. A repeated id
// keeps the last row, and after a failure the lists made so far stay in the cache.
HRESULT CListCache::Build(ICore* core, const ValueListDef* values, int valueCount, const TextListDef* texts,
                          int textCount) {
  auto core2 = com::ComPtr<ICore>(core).As<ICore2>();
  if (!core2) return E_NOINTERFACE;
  HRESULT hr = core2->CreateValueList(emptyValues_.Out());
  if (FAILED(hr)) return hr;
  if (FAILED(hr = core2->CreateTextList(emptyTexts_.Out()))) return hr;
  for (int i = 0; i < valueCount; ++i) {
    com::ComPtr<IValueList> list;
    // A fast list is a view: the static arrays outlive every list.
    hr = core2->CreateFastValueList(values[i].Count, const_cast<double*>(values[i].Values), list.Out());
    if (FAILED(hr)) return hr;
    values_[values[i].Id] = list;
  }
  for (int i = 0; i < textCount; ++i) {
    com::ComPtr<ITextList> list;
    if (FAILED(hr = core2->CreateTextList(list.Out()))) return hr;
    for (int k = 0; k < texts[i].Count; ++k) {
      com::BStr text(texts[i].Texts[k]);
      if (FAILED(hr = list->Add(text.Get()))) return hr;
    }
    texts_[texts[i].Id] = list;
  }
  return S_OK;
}

// Returns a pointer the cache still owns, with no reference added for the caller. An id that is
// not in the map gives the shared empty list.
IValueList* CListCache::ValueList(int id) const {
  const auto it = values_.find(id);
  return it != values_.end() ? it->second.Get() : emptyValues_.Get();
}

ITextList* CListCache::TextList(int id) const {
  const auto it = texts_.find(id);
  return it != texts_.end() ? it->second.Get() : emptyTexts_.Get();
}

namespace {

// Rows of either generation share their leading fields.
template <class Row, class Create>
HRESULT BuildList(ICore* core, const CListCache& cache, const Row* rows, int n, IParameters** list, Create create) {
  // list is both input and output: a null *list asks for a new list, a non-null one is extended in
  // place. If a row fails, rows already added stay in an existing list, while a new one is dropped
  // and *list stays null.
  if (!list) return E_POINTER;
  com::ComPtr<ICreateParameters> creator;
  com::ComPtr<IParameters> existing(*list);
  if (existing) {
    creator = existing.As<ICreateParameters>();
    if (!creator) return E_NOINTERFACE;
  } else {
    const HRESULT hr = core->CreateParameterList(creator.Out());
    if (FAILED(hr)) return hr;
  }
  // A null Name ends the table even before n, so a table may be shorter than its stated count.
  for (int i = 0; i < n && rows && rows[i].Name; ++i) {
    const Row& row = rows[i];
    if (existing) {
      com::ComPtr<IParameter> present;
      com::Variant name = com::Variant::Str(row.Name);
      // A name already in the caller's list is skipped, which keeps its present parameter and
      // avoids a duplicate.
      if (SUCCEEDED(existing->get_Item(&name, present.Out())) && present) continue;
    }
    com::ComPtr<IParameter2> parameter;
    HRESULT hr = create(row, parameter);
    if (SUCCEEDED(hr) && !parameter) hr = E_POINTER;
    if (FAILED(hr)) return hr;
    // A negative id marks a row without a list; it gets the empty one.
    parameter->SetList(row.ValueList < 0 ? cache.EmptyValueList() : cache.ValueList(row.ValueList));
    parameter->SetTextList(row.TextList < 0 ? cache.EmptyTextList() : cache.TextList(row.TextList));
    if (FAILED(hr = creator->Add(parameter.Get()))) return hr;
  }
  com::ComPtr<IParameters> result = creator.As<IParameters>();
  if (!result) return E_NOINTERFACE;
  // result holds its own reference, so the caller's old one is released before the pointer is
  // overwritten.
  if (*list) (*list)->Release();
  *list = result.Detach();
  return S_OK;
}

}  // namespace

// Needs a core that offers ICore3; without it the error is reported under the library's own class
// and interface ids. The lambda passes each new IParameter3 on as the IParameter2 that BuildList
// works with.
HRESULT BuildParameterList3(ICore* core, const CListCache& cache, const ParamDef* rows, int n, IParameters** list,
                            REFCLSID libraryClass, REFIID libraryIid) {
  if (!core || !list) return E_POINTER;
  auto core3 = com::ComPtr<ICore>(core).As<ICore3>();
  if (!core3) {
    return pal::ReportComError(libraryClass, com::ToUtf8(std::u16string_view(kCore3RequiredText)), libraryIid,
                               kBadArgument);
  }
  return BuildList(core, cache, rows, n, list, [&](const ParamDef& row, com::ComPtr<IParameter2>& out) {
    com::BStr name(row.Name), units(row.Units);
    com::ComPtr<IParameter3> parameter;
    const HRESULT hr = core3->CreateParameter3(
        name.Get(), row.Min, row.Max, row.Initial, static_cast<ParameterConstants>(row.Type), units.Get(), row.Channel,
        row.Group, row.Subgroup, row.ParamId, row.TrimmerCompatible, row.AssignedTrimmer, parameter.Out());
    out = parameter;
    return hr;
  });
}

// Same path for rows created without a parameter id or trimmer settings, for which ICore2 is
// enough.
HRESULT BuildParameterList2(ICore* core, const CListCache& cache, const ParamDef2* rows, int n, IParameters** list) {
  if (!core || !list) return E_POINTER;
  auto core2 = com::ComPtr<ICore>(core).As<ICore2>();
  if (!core2) return E_NOINTERFACE;
  return BuildList(core, cache, rows, n, list, [&](const ParamDef2& row, com::ComPtr<IParameter2>& out) {
    com::BStr name(row.Name), units(row.Units);
    return core2->CreateParameter2(name.Get(), row.Min, row.Max, row.Initial, static_cast<ParameterConstants>(row.Type),
                                   units.Get(), row.Channel, row.Group, row.Subgroup, out.Out());
  });
}

HRESULT BuildProductListCache(ICore* core, CListCache& cache) {
  return BuildProductListCache(core, kVeltaroLibrary3Data, cache);
}

HRESULT BuildProductListCache(ICore* core, const DataSet& data, CListCache& cache) {
  return cache.Build(core, data.ProductValues, data.ProductValueCount, data.ProductTexts, data.ProductTextCount);
}

HRESULT BuildControllerListCache(ICore* core, CListCache& cache) {
  return cache.Build(core, kControllerValuesDefs, kControllerValuesCount, kControllerTextsDefs, kControllerTextsCount);
}

// rows must hold kInternalParamCount entries or end earlier with a null Name. The controller info
// is requested first, so it can be set even when building the list then fails.
HRESULT BuildInternalParameters(ICore* core, const CListCache& productCache, const ParamDef* rows,
                                IControllerInfo** controllerInfo, IParameters** list, REFCLSID libraryClass,
                                REFIID libraryIid) {
  if (!core || !controllerInfo || !list) return E_POINTER;
  com::BStr controller(u"KC101");
  core->CreateControllerInfo(controller.Get(), 7, controllerInfo);
  return BuildParameterList3(core, productCache, rows, kInternalParamCount, list, libraryClass, libraryIid);
}

HRESULT BuildControllerParameters(ICore* core, const CListCache& controllerCache, IParameters** list,
                                  REFCLSID libraryClass, REFIID libraryIid) {
  return BuildParameterList3(core, controllerCache, kControllerParams, kControllerParamCount, list, libraryClass,
                             libraryIid);
}

namespace {

// A row's place here becomes its position in the list. Empty subgroup texts are added too and keep
// their place, so Front End gets four subgroups.
const GroupDef kGroups[] = {
    {u"Input/Output",
     1,
     {u"Lower Threshold", u"Low Level Gain", u"Compression Ratio", u"Expansion Threshold", u"Expansion Ratio"}},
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

}  // namespace

// *groups is written on full success only, without releasing an old value, so the caller should
// pass an empty pointer.
HRESULT BuildParamGroups(ICore* core, std::span<const GroupDef> table, IParamGroups** groups) {
  if (!core || !groups) return E_POINTER;
  auto core2 = com::ComPtr<ICore>(core).As<ICore2>();
  if (!core2) return E_NOINTERFACE;
  com::ComPtr<IParamGroups> list;
  HRESULT hr = core2->CreateParamGroupList(list.Out());
  if (FAILED(hr)) return hr;
  for (LONG position = 0; position < LONG(table.size()); ++position) {
    const GroupDef& group = table[position];
    com::BStr name(group.Name);
    if (FAILED(hr = list->Add(name.Get(), group.Key))) return hr;
    if (group.Subgroups.size() == 0) continue;
    com::ComPtr<IParamGroup> added;
    com::ComPtr<ITextList> subgroups;
    // The new group is fetched back by position, which works because the list started empty and
    // each pass adds one group. Its subgroup list is then filled in place.
    if (FAILED(hr = list->get_Item(position, added.Out()))) return hr;
    if (FAILED(hr = added->get_Subgroups(subgroups.Out()))) return hr;
    for (const char16_t* text : group.Subgroups) {
      com::BStr subgroup(text);
      if (FAILED(hr = subgroups->Add(subgroup.Get()))) return hr;
    }
  }
  *groups = list.Detach();
  return S_OK;
}

HRESULT BuildParamGroups(ICore* core, IParamGroups** groups) { return BuildParamGroups(core, kGroups, groups); }

// Keeps the order of the texts; *out is set once they have all been added.
HRESULT BuildTextList(ICore* core, std::initializer_list<const char16_t*> texts, ITextList** out) {
  if (!core || !out) return E_POINTER;
  auto core2 = com::ComPtr<ICore>(core).As<ICore2>();
  if (!core2) return E_NOINTERFACE;
  com::ComPtr<ITextList> list;
  HRESULT hr = core2->CreateTextList(list.Out());
  if (FAILED(hr)) return hr;
  for (const char16_t* text : texts) {
    com::BStr item(text);
    if (FAILED(hr = list->Add(item.Get()))) return hr;
  }
  *out = list.Detach();
  return S_OK;
}

// AGCO follows the eight numbered channels, so it is the ninth heading.
HRESULT BuildChannelHeadings(ICore* core, ITextList** headings) {
  return BuildTextList(core,
                       {u"Channel 1", u"Channel 2", u"Channel 3", u"Channel 4", u"Channel 5", u"Channel 6",
                        u"Channel 7", u"Channel 8", u"AGCO"},
                       headings);
}

}  // namespace model

#include "parameter_lists_hx420.h"

#include <initializer_list>
#include <iterator>

#include "com/bstr.h"

namespace hx420 {

namespace {

struct GroupDef {
  const char16_t* Name;
  LONG Key;
  std::initializer_list<const char16_t*> Subgroups;
};

const GroupDef kGroups[] = {
    {u"Input/Output", 1, {u"Lower Threshold", u"Upper Threshold", u"High Level Gain", u"Compression Ratio"}},
    {u"Dynamics", 3, {u"Fast Attack", u"Fast Release", u"Slow Attack", u"Slow Release"}},
    {u"Frequency Shaping", 8, {}},
    {u"Filters", 2, {u"LoCutHiCut"}},
    {u"Post1 EQ Filters", 0, {}},
    {u"Post2 EQ Filters", 0, {}},
    {u"VC", 0, {}},
    {u"Front End", 2, {u"Beta"}},
    {u"Utilities", 5, {}},
    {u"Adv. Features", 2, {u""}},
};

}  // namespace

HRESULT BuildProductListCacheHx420(ICore* core, model::CListCache& cache) {
  return cache.Build(core, kValueListsHx420, kValueListCountHx420, kTextListsHx420, kTextListCountHx420);
}

HRESULT BuildFittingParametersHx420(ICore* core, const model::CListCache& productCache, IParameters** list,
                                    REFCLSID libraryClass, REFIID libraryIid) {
  return model::BuildParameterList3(core, productCache, kFittingRowsHx420, kFittingRowCountHx420, list, libraryClass,
                                    libraryIid);
}

HRESULT BuildFeatureParametersHx420(ICore* core, const model::CListCache& controllerCache, IParameters** list,
                                    REFCLSID libraryClass, REFIID libraryIid) {
  return model::BuildParameterList3(core, controllerCache, kFeatureRowsHx420, kFeatureRowCountHx420, list, libraryClass,
                                    libraryIid);
}

HRESULT BuildParamGroupsHx420(ICore* core, IParamGroups** groups) {
  if (!core || !groups) return E_POINTER;
  auto core2 = com::ComPtr<ICore>(core).As<ICore2>();
  if (!core2) return E_NOINTERFACE;
  com::ComPtr<IParamGroups> list;
  HRESULT hr = core2->CreateParamGroupList(list.Out());
  if (FAILED(hr)) return hr;
  for (LONG position = 0; position < LONG(std::size(kGroups)); ++position) {
    const GroupDef& group = kGroups[position];
    com::BStr name(group.Name);
    if (FAILED(hr = list->Add(name.Get(), group.Key))) return hr;
    if (group.Subgroups.size() == 0) continue;
    com::ComPtr<IParamGroup> added;
    com::ComPtr<ITextList> subgroups;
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

HRESULT BuildChannelHeadingsHx420(ICore* core, ITextList** headings) {
  if (!core || !headings) return E_POINTER;
  auto core2 = com::ComPtr<ICore>(core).As<ICore2>();
  if (!core2) return E_NOINTERFACE;
  com::ComPtr<ITextList> list;
  HRESULT hr = core2->CreateTextList(list.Out());
  if (FAILED(hr)) return hr;
  for (const char16_t* text : {u"Channel 1", u"Channel 2", u"Channel 3", u"Channel 4", u"AGCO"}) {
    com::BStr heading(text);
    if (FAILED(hr = list->Add(heading.Get()))) return hr;
  }
  *headings = list.Detach();
  return S_OK;
}

}  // namespace hx420

/*
 * Binds the hx420 tables of values, texts, parameter rows and groups to the shared builders in
 * model, so a function here just picks its tables and passes on the builder's HRESULT. The fitting
 * parameters are built with a product cache and the feature parameters with a controller cache,
 * both supplied by the caller.
 */
#include "parameter_lists_hx420.h"

namespace hx420 {

namespace {

// The number in a row is not the length of its label list: Input/Output has 1 with four labels,
// Frequency Shaping has 8 with none.
const model::GroupDef kGroups[] = {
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
  return model::BuildParamGroups(core, kGroups, groups);
}

HRESULT BuildChannelHeadingsHx420(ICore* core, ITextList** headings) {
  return model::BuildTextList(core, {u"Channel 1", u"Channel 2", u"Channel 3", u"Channel 4", u"AGCO"}, headings);
}

}  // namespace hx420

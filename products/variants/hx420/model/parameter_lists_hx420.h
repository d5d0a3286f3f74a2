// The HX420 product's list cache, parameter collections, parameter groups and
// channel headings, built through the shared parameter model.
#pragma once

#include "parameter_lists.h"
#include "tables_hx420.h"

namespace hx420 {

HRESULT BuildProductListCacheHx420(ICore* core, model::CListCache& cache);
// IntParameters: the 74 fitting rows over the product cache.
HRESULT BuildFittingParametersHx420(ICore* core, const model::CListCache& productCache, IParameters** list,
                                    REFCLSID libraryClass = GUID_NULL, REFIID libraryIid = GUID_NULL);
// ExtParameters: the five memory switches over the shared controller lists.
HRESULT BuildFeatureParametersHx420(ICore* core, const model::CListCache& controllerCache, IParameters** list,
                                    REFCLSID libraryClass = GUID_NULL, REFIID libraryIid = GUID_NULL);
// The ten groups with their subgroups; "Channel 1".."Channel 4", "AGCO".
HRESULT BuildParamGroupsHx420(ICore* core, IParamGroups** groups);
HRESULT BuildChannelHeadingsHx420(ICore* core, ITextList** headings);

}  // namespace hx420

// Parameter collections built by the core from the static rows, the list
// cache the rows' list ids select from, and the product's parameter groups
// and channel headings.
#pragma once

#include <initializer_list>
#include <map>
#include <span>

#include "com/object.h"
#include "data_set.h"
#include "model_tables.h"
#include "qel/core.h"
#include "qel/lists.h"
#include "qel/parameters.h"
#include "qel/paramgroups.h"

namespace model {

// The lists one table of rows selects by id, made once through the core and
// shared by every parameter that shows them.
class CListCache {
 public:
  // Fills the cache from the definitions; value lists are views of the static
  // arrays. Needs ICore2; the first failing core call is returned.
  HRESULT Build(ICore* core, const ValueListDef* values, int valueCount, const TextListDef* texts, int textCount);

  // The list of that id; the empty list for an id below 0 or one the cache
  // does not hold, so that a parameter never gets a null list.
  IValueList* ValueList(int id) const;
  ITextList* TextList(int id) const;
  IValueList* EmptyValueList() const { return emptyValues_.Get(); }
  ITextList* EmptyTextList() const { return emptyTexts_.Get(); }

 private:
  std::map<int, com::ComPtr<IValueList>> values_;
  std::map<int, com::ComPtr<ITextList>> texts_;
  com::ComPtr<IValueList> emptyValues_;
  com::ComPtr<ITextList> emptyTexts_;
};

// The message of a core without its third factory generation.
inline constexpr char16_t kCore3RequiredText[] = u"This library requires QEL Core Component version 3.0.0 or later.";
inline constexpr HRESULT kBadArgument = MakeHResult(0x800A0005);

// Creates one parameter per row (up to n rows, stopping at a row without a
// name) through ICore3::CreateParameter3 and collects them. *list null: a new
// collection; otherwise the collection is extended, rows whose name it holds
// are skipped, and *list is replaced by the extended collection. A row the
// core cannot create fails the build and leaves *list as it was. The error of
// a core without ICore3 names libraryClass and libraryIid.
HRESULT BuildParameterList3(ICore* core, const CListCache& cache, const ParamDef* rows, int n, IParameters** list,
                            REFCLSID libraryClass = GUID_NULL, REFIID libraryIid = GUID_NULL);
// The same through ICore2::CreateParameter2: no parameter id, no trimmer fields.
HRESULT BuildParameterList2(ICore* core, const CListCache& cache, const ParamDef2* rows, int n, IParameters** list);

// The product list cache of a data set (VeltaroLibrary3's unless given) and
// the controller list cache, which every data set shares.
HRESULT BuildProductListCache(ICore* core, CListCache& cache);
HRESULT BuildProductListCache(ICore* core, const DataSet& data, CListCache& cache);
HRESULT BuildControllerListCache(ICore* core, CListCache& cache);

// A product's internal parameters from one of the two internal tables, after
// the controller information of its "KC101" controller with seven memories
// (whose creation is not a condition), and its controller parameters.
HRESULT BuildInternalParameters(ICore* core, const CListCache& productCache, const ParamDef* rows,
                                IControllerInfo** controllerInfo, IParameters** list, REFCLSID libraryClass = GUID_NULL,
                                REFIID libraryIid = GUID_NULL);
HRESULT BuildControllerParameters(ICore* core, const CListCache& controllerCache, IParameters** list,
                                  REFCLSID libraryClass = GUID_NULL, REFIID libraryIid = GUID_NULL);

// One parameter group: its name, key and subgroup texts.
struct GroupDef {
  const char16_t* Name;
  LONG Key;
  std::initializer_list<const char16_t*> Subgroups;
};

// A group list from a table, in its order; the first failing call is returned.
HRESULT BuildParamGroups(ICore* core, std::span<const GroupDef> table, IParamGroups** groups);
// A text list of the texts, in order.
HRESULT BuildTextList(ICore* core, std::initializer_list<const char16_t*> texts, ITextList** out);

// The ten parameter groups with their subgroup texts, and the nine channel
// headings ("Channel 1" .. "Channel 8", "AGCO").
HRESULT BuildParamGroups(ICore* core, IParamGroups** groups);
HRESULT BuildChannelHeadings(ICore* core, ITextList** headings);

}  // namespace model

/*
 * Holds the constant description of one library: its identity, its product value and text lists,
 * and two products that use the same input curve and code tables but have their own parameters,
 * output curves and output ceiling curves.
 */
#include "data_set.h"

namespace model {

const CodeTables kSharedCodeTables{{conv::kEq3Centre, int(std::size(conv::kEq3Centre))}};

const DataSet kVeltaroLibrary3Data{
    .Name = u"VeltaroLibrary3",
    .Version = u"1.0.11 [2016-11-07 17:50:33]",
    .ManId = 0,
    .LibraryId = 9,
    .Clsid = com::Guid("{F9860F67-03A2-4A01-934E-A4E2E18AEBAE}"),
    .ProductValues = kProductValuesDefs,
    .ProductValueCount = kProductValuesCount,
    .ProductTexts = kProductTextsDefs,
    .ProductTextCount = kProductTextsCount,
    .Products = {{u"Orvia2_RCB_T1", u"", 129.0, 73.0, kInternalParams1, kInputCurve, kOutputCurve1,
                  kOutputCeilingCurve1, kSharedCodeTables},
                 {u"Orvia2_RCB_T2", u"", 133.16, 76.5, kInternalParams2, kInputCurve, kOutputCurve2,
                  kOutputCeilingCurve2, kSharedCodeTables}},
};

}  // namespace model

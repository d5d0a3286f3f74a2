/*
 * Connects the fitting state to the data module by copying the company number once and binding
 * lookups that read the module at each call.
 */
#include "data_binding.h"

namespace fitting {

namespace {
// Relation rows of a model: model item type, and no second item.
constexpr int kModelItemType = 1;
}  // namespace

void BindDataModule(FittingState& st, store::Tdm& dm) {
  st.CompanyIdNo = dm.context.companyIdNo;
  st.FeatureSwitch = [&dm](int n) { return dm.context.Switch(n); };
  st.TargetCorrectionText = [&dm](int model, int detailType) -> std::optional<std::string> {
    if (!dm.HasTable("tsrelate_")) return std::nullopt;
    store::Dataset& rel = dm.Table("tsrelate_");
    if (!rel.Active()) return std::nullopt;
    rel.SetIndexFieldNames("COMPANYIDNO;MT1;MI1;MT2;DT");
    // The values follow the order of the index fields above; the 0 for MT2 stands for no second
    // item.
    if (!rel.FindKey({dm.context.companyIdNo, kModelItemType, model, 0, detailType})) return std::nullopt;
    return rel["name"].AsString();
  };
  // Comes after CompanyIdNo is taken over, or the state's old number would overwrite the
  // context's.
  SyncDataContext(st, dm.context);
}

void SyncDataContext(const FittingState& st, store::DataContext& context) {
  context.companyIdNo = st.CompanyIdNo;
  context.updatingControls = st.UpdatingControls;
}

}  // namespace fitting

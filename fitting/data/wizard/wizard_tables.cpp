/*
 * Turns the rows on which the wizard page left the category, item and detail tables into ranges on
 * the parameter and correction tables, and runs one fit on altered targets. Both filters read the
 * choice through CurrentChoice. ApplyWizardTargets writes the chart's curves and the corrections
 * into the shared state, calls the screen's fit while they stand there, and then puts the saved
 * targets back.
 */
#include "wizard_tables.h"

#include <cmath>

#include "audiogram_chart.h"

namespace fitting::wizard {

namespace {

// Kept in ascending order, as the first and last serve as the ends of the correction range.
constexpr int kSoftTarget = 40, kMediumTarget = 65, kLoudTarget = 90;

int Code(store::Dataset& ds, std::string_view field) { return static_cast<int>(ds.Get(field).AsInt()); }

}  // namespace

// Details are read only when there are items. For category 2 without items the result is 2, -1, -1
// for the parameters and 2, 0, 0 for the corrections.
FittingWizard::Choice FittingWizard::CurrentChoice(int emptyLevel) {
  Choice c{Code(dm_.Table("fitwizcat_"), "Code"), emptyLevel, emptyLevel};
  auto& items = dm_.Table("fwitem_");
  if (items.IsEmpty()) return c;
  c.item = Code(items, "ItemCode");
  auto& details = dm_.Table("fwitmdetail_");
  if (!details.IsEmpty()) c.detail = Code(details, "detailcode");
  return c;
}

void FittingWizard::FilterWizardParams() {
  const Choice c = CurrentChoice(-1);
  auto& params = dm_.Table("fwqelparams_");
  params.SetIndexFieldNames("COMPANYIDNO;catcode;itemcode;detailcode;circcode;paramindex");
  params.SetRange({s_.CompanyIdNo, c.category, c.item, c.detail, s_.ProductFormCode.at(s_.CurrentSide)});
  params.First();
  FilterWizardTargetMods();
}

void FittingWizard::FilterWizardTargetMods() {
  const Choice c = CurrentChoice(0);
  auto& mods = dm_.Table("fwtargmod_");
  mods.SetIndexFieldNames("COMPANYIDNO;catcode;itemcode;detailcode;targetcode");
  mods.SetRange({s_.CompanyIdNo, c.category, c.item, c.detail, kSoftTarget},
                {s_.CompanyIdNo, c.category, c.item, c.detail, kLoudTarget});
  mods.First();
}

void FittingWizard::ApplyWizardTargets() {
  WizardTargetsChanged = false;
  const auto kept = s_.Targets;
  const int side = s_.CurrentSide;
  auto& targets = s_.Targets.at(side);

  // The targets start from what the chart shows.
  const bool form253 = s_.ProductFormCode.at(side) == 253;
  // Without a screen the stored targets are used as they are.
  for (int level = 0; screen_ && level < 3; ++level) {
    const auto curve = screen_->TargetCurve(side, level);
    if (curve.empty()) continue;
    for (int f = 0; f < kFrequencyCount; ++f) {
      const double x = FreqToOctave(form253 ? Form253Frequencies[f] : AudiometricFrequencies[f]);
      for (const auto& point : curve)
        if (std::abs(point.x - x) < 1e-6) {
          targets[level][f] = point.y;
          break;
        }
    }
  }

  FilterWizardTargetMods();
  auto& mods = dm_.Table("fwtargmod_");
  std::array<bool, 3> done{};
  for (mods.First(); !mods.Eof(); mods.Next()) {
    const int code = Code(mods, "targetcode");
    const int level = code == kSoftTarget ? 0 : code == kMediumTarget ? 1 : code == kLoudTarget ? 2 : -1;
    // Only the first row of a level counts; a second one would add its corrections on top.
    if (level < 0 || done[level]) continue;
    done[level] = true;
    for (int f = 0; f < kFrequencyCount; ++f) {
      const double correction = mods.Get("c" + std::to_string(f)).AsFloat();
      targets[level][f] += correction;
      if (correction != 0) WizardTargetsChanged = true;
    }
  }
  mods.CancelRange();

  // The targets come back whatever the fit did with them.
  struct Restore {
    FittingState& s;
    const decltype(kept)& targets;
    // Runs also when the fit throws, and puts back both sides' targets, not just the fitted
    // side's.
    ~Restore() { s.Targets = targets; }
  } restore{s_, kept};
  if (screen_) screen_->FitToTargets(1);
}

}  // namespace fitting::wizard

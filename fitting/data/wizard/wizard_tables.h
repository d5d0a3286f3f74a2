// The fitting wizard's rows for the current choice of category, item and
// detail: the parameter rows of the current side's circuit, and the target
// corrections added to the targets for one autofit run.
#pragma once

#include <array>

#include "fitting_state.h"
#include "store/data_module.h"
#include "ui/fitting_screen.h"

namespace fitting::wizard {

// Where the target curve points lie for a side of form code 253.
inline constexpr std::array<int, kFrequencyCount> Form253Frequencies = {200,  250,  500,  749,  1000, 1498,
                                                                        2000, 2997, 4000, 5993, 8000};

class FittingWizard {
 public:
  // The wizard page positions "fitwizcat_", "fwitem_" and "fwitmdetail_" on
  // the current choice.
  FittingWizard(store::Tdm& dm, FittingState& state, ui::IFittingScreen* screen)
      : dm_(dm), s_(state), screen_(screen) {}

  // Limits "fwqelparams_" to the choice and the current side's circuit, an
  // empty level counting as -1; then the target corrections.
  void FilterWizardParams();
  // Limits "fwtargmod_" to the choice, an empty level counting as 0.
  void FilterWizardTargetMods();
  // Fits the current side once to its shown targets with the corrections
  // added, then puts the targets back.
  void ApplyWizardTargets();

  // Some correction of the last run was not 0.
  bool WizardTargetsChanged = false;

 private:
  struct Choice {
    int category, item, detail;
  };
  Choice CurrentChoice(int emptyLevel);

  store::Tdm& dm_;
  FittingState& s_;
  ui::IFittingScreen* screen_;
};

}  // namespace fitting::wizard

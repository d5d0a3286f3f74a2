// What the engine needs of the fitting screen and its top panels: the undo
// button, the autofit-target box, the target curves of the response chart and
// the fit to targets. The fitting screen implements it; tests put a stand-in
// in its place.
#pragma once

#include <vector>

namespace fitting::ui {

struct CurvePoint {
  double x = 0;  // chart position (octaves)
  double y = 0;
};

class IFittingScreen {
 public:
  virtual ~IFittingScreen() = default;
  // Enables the current side's undo button by its undo position.
  virtual void UpdateUndoButton() = 0;
  // Shows the name of the autofit target with that id in the side's lookup
  // box; false when the box or its table does not exist.
  virtual bool ShowAutofitTarget(int side, int targetId) = 0;
  // The chart set the screen shows (0: one side per chart).
  virtual int ChartSet() = 0;
  // The points of the side's target curve for an input level (0 soft, 1
  // medium, 2 loud) in the shown chart set; empty when there is none.
  virtual std::vector<CurvePoint> TargetCurve(int side, int level) = 0;
  // Fits the current side to its targets; 1 marks a fitting-wizard run.
  virtual void FitToTargets(int argument) = 0;
};

}  // namespace fitting::ui

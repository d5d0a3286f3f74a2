// The program's own steps of a UI script (see ui/ui_script.h): answering a
// message box by its message id, waiting until device work has ended, and
// the controls of one side's forms on the fitting screen.
#pragma once

#include <functional>

#include "fitting_state.h"
#include "texts/texts.h"
#include "ui/ui_script.h"

namespace fitting::screens {

class TMainFrm;
class TFittingFrm;

// What the steps read of the window that holds the fitting screen: the
// program's main window, or the module's main form inside the host.
struct ScriptWindow {
  texts::Texts& texts;
  FittingState& state;
  std::function<TFittingFrm*()> screen;  // null while none is shown
  std::function<bool()> deviceBusy;
  std::function<int()> jobsEnded = {};  // device jobs ended so far; null where none run
};

// Adds to `script`:
//   answer <messageId> <button>   clicks the button ("Yes", "Retry", ...) of the
//                                 open message box; id 0 takes any box
//   press <objectName>            clicks or triggers it from the event loop, so
//                                 that later steps can answer a box it opens
//   idle [ms]                     waits until no device work runs (60 s at most)
//   started [ms]                  (the program) lets it run until its first
//                                 activation is over: the splash, the first
//                                 screen and its questions
//   wait-job [ms]                 lets the program run until a device job has
//                                 ended since the line before this began (the
//                                 read a click starts, the burn a box's answer
//                                 starts) and no device work runs
//   release <objectName>          releases the mouse over the control (a slider
//                                 gets the release alone, as after a drag)
//   side <L|R> click|set|step|release <objectName> [value]
//                                 the same within that side's top or chip panel
//   side <L|R> value <objectName> writes "value <side> <name> <position>
//                                 <memory> <row index> <working value>" of a
//                                 slider to stdout
void AddProgramSteps(ui::UiScript& script, ScriptWindow window);
void AddProgramSteps(ui::UiScript& script, TMainFrm& main);

// Runs the script that FITSTATION_UI_SCRIPT names, if it is set; a failing
// step is written to stderr and ends the program with code 1.
void StartUiScriptFromEnvironment(TMainFrm& main);

}  // namespace fitting::screens

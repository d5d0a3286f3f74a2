// Which commands the main window shows and enables, as tables of control and
// rule. Controls another part of the window has not made yet are skipped.
#include <QAction>
#include <QComboBox>
#include <QToolButton>

#include <cstdlib>

#include "mainwindow/mainfrm.h"
#include "patient_info.h"

namespace fitting::screens {

namespace {

// What the rules read, taken once per pass.
struct CommandFacts {
  int state = 0;
  bool modified = false;
  // Filled in by EnableCommands alone; the facts that UpdateScreenControls gathers leave it false,
  // so a toolbar or final rule must not depend on it.
  bool anyClient = false;
  std::array<bool, 88> sw{};
  // This field and the two below are filled in by UpdateScreenControls, not by EnableCommands, so
  // a rule in kMenuVisibility would see them as zero. Index 0 is the left side, index 1 the right.
  std::array<bool, 2> circuit{};  // the side has a circuit code
  std::array<uint16_t, 2> model{};
  int singleSide = 0;
  bool In(std::initializer_list<int> states) const {
    for (int s : states)
      if (state == s) return true;
    return false;
  }
};

using Rule = bool (*)(const CommandFacts&);

// The rule is a plain function pointer, so its lambda can capture nothing: whatever a new rule
// needs must first become a field of CommandFacts.
struct ControlRule {
  const char* name;
  Rule rule;
};

// Menu items shown by screen.
const ControlRule kMenuVisibility[] = {
    {"mnu_set_computeridno", [](const CommandFacts& f) { return f.sw[65] && f.state == 254; }},
    {"mnu_exportall", [](const CommandFacts& f) { return f.state == 254; }},
    {"mnu_importall", [](const CommandFacts& f) { return f.state == 254; }},
    {"mnu_delete_patient", [](const CommandFacts& f) { return f.state == 254 && f.anyClient; }},
    {"btn_AFL", [](const CommandFacts&) { return false; }},
    {"btn_AFR", [](const CommandFacts&) { return false; }},
    {"btn_find", [](const CommandFacts&) { return true; }},
    {"btn_add2", [](const CommandFacts&) { return false; }},
    {"mnu_fittingtools", [](const CommandFacts&) { return false; }},
    {"btn_Expand", [](const CommandFacts&) { return false; }},
    {"mnu_expcontrols", [](const CommandFacts&) { return true; }},
    {"mnu_readboth", [](const CommandFacts&) { return true; }},
    {"mnu_writeboth", [](const CommandFacts&) { return true; }},
    {"mnu_afboth", [](const CommandFacts&) { return false; }},
    {"mnu_settarg", [](const CommandFacts&) { return false; }},
    {"btn_delete",
     [](const CommandFacts& f) {
       return f.In({0, 2, 4, 5, 6, 254});
     }},
};

// The side bar takes the place of these.
const char* const kSideBarButtons[] = {"btn_PI2",   "btn_find2", "btn_add2", "btn_Journal2",    "btn_devsel",
                                       "btn_Read2", "btn_save2", "btn_fit2", "btn_printreport", "btn_tones"};

// ToolbarButtons by index: when each is shown by UpdateScreenControls.
struct ToolbarRule {
  int index;
  Rule visible;
};
// Indexes 7 to 11 have no row, so the pass leaves those buttons as they are. A button with a row
// is shown or hidden afresh on each pass, whatever other code did to it in between.
const ToolbarRule kToolbarVisibility[] = {
    {0, [](const CommandFacts& f) { return f.state == 3; }},
    {1, [](const CommandFacts& f) { return f.state == 3; }},
    {2, [](const CommandFacts& f) { return f.state == 3 && f.singleSide == 1 && f.circuit[0]; }},
    {3, [](const CommandFacts& f) { return f.state == 3 && f.singleSide == 1 && f.circuit[1]; }},
    {4, [](const CommandFacts& f) { return f.sw[13] && f.state == 3 && f.circuit[0] && f.circuit[1]; }},
    {5, [](const CommandFacts& f) { return f.state == 3; }},
    {6, [](const CommandFacts& f) { return f.sw[10] && f.state == 3; }},
    {12,
     [](const CommandFacts& f) {
       return f.sw[14] && f.In({0, 1});
     }},
    {13, [](const CommandFacts& f) { return f.sw[15] && f.state == 0; }},
    {14,
     [](const CommandFacts& f) {
       return (f.sw[14] || f.sw[15]) && f.In({2, 4, 5, 6});
     }},
    {15,
     [](const CommandFacts& f) {
       return f.In({1, 2});
     }},
    {16,
     [](const CommandFacts& f) {
       return f.In({1, 2});
     }},
    {17,
     [](const CommandFacts& f) {
       return f.In({1, 2});
     }},
    {18,
     [](const CommandFacts& f) {
       return f.sw[27] && f.In({1, 3});
     }},
    {19, [](const CommandFacts&) { return false; }},
    {20, [](const CommandFacts&) { return false; }},
    {21, [](const CommandFacts&) { return false; }},
    {22, [](const CommandFacts&) { return false; }},
};

// Shown after the table, by screen.
const ControlRule kFinalVisibility[] = {
    {"btn_muteR", [](const CommandFacts& f) { return f.state == 3; }},
    {"btn_PI", [](const CommandFacts& f) { return f.state != 0; }},
    {"btn_counsel",
     [](const CommandFacts& f) {
       // Written as an exclusion, so a newly added screen state shows btn_counsel unless it is
       // listed here.
       return !f.In({1, 4, 5, 6});
     }},
    {"btn_fit",
     [](const CommandFacts& f) {
       return f.In({0, 1});
     }},
};

// Holds the x coordinate alone; the control keeps its own y. A control with no row for the new
// state stays where the previous state put it.
struct Position {
  int state;
  const char* name;
  int left;
};
// The rows close the gap a hidden button would leave. In state 0 btn_counsel, btn_fit and
// btn_order sit at 266, 299 and 332; state 1 hides btn_counsel, so btn_fit moves to 266 and
// btn_order to 299.
const Position kPositions[] = {
    {1, "btn_fit", 266},     {1, "btn_order", 299}, {1, "btn_read", 200},  {0, "btn_counsel", 266},
    {0, "btn_fit", 299},     {0, "btn_order", 332}, {0, "btn_read", 500},  {3, "btn_PI", 200},
    {3, "btn_counsel", 233}, {3, "btn_fit", 299},   {3, "btn_order", 332},
};

}  // namespace

// Searches the whole child tree by object name. The result is null when no widget has the name,
// also when the name belongs to a menu item, so callers must test it.
QWidget* TMainFrm::Control(const char* name) const { return findChild<QWidget*>(name); }

namespace {

// A control is a widget or a menu item; the toolbar sits in a hidden panel,
// so a widget's own flag is what counts.
void SetShown(const QObject* owner, const char* name, bool on) {
  if (auto* w = owner->findChild<QWidget*>(name))
    w->setVisible(on);
  else if (auto* a = owner->findChild<QAction*>(name))
    a->setVisible(on);
}
void SetEnabled(const QObject* owner, const char* name, bool on) {
  if (auto* w = owner->findChild<QWidget*>(name)) {
    if (w->isEnabled() != on) w->setEnabled(on);
  } else if (auto* a = owner->findChild<QAction*>(name)) {
    a->setEnabled(on);
  }
}
bool Shown(const QObject* owner, const char* name) {
  if (auto* w = owner->findChild<QWidget*>(name)) return !w->isHidden();
  if (auto* a = owner->findChild<QAction*>(name)) return a->isVisible();
  return false;
}
// A control that does not exist counts as disabled. EnableCommands relies on this: without a
// btn_save, the save command reads as off and does not block deleting.
bool Enabled(const QObject* owner, const char* name) {
  if (auto* w = owner->findChild<QWidget*>(name)) return w->isEnabled();
  if (auto* a = owner->findChild<QAction*>(name)) return a->isEnabled();
  return false;
}

}  // namespace

// Works in two steps, visibility first and enabling second, because several enabling rules ask
// whether a control is shown. It gathers its own facts, so it can be called by itself after a
// change of side or of the modified flag.
void TMainFrm::EnableCommands() {
  CommandFacts f;
  f.state = Screens.ScreenState;
  f.modified = State.SessionModified;
  f.anyClient = dm_ && !dm_->Table("newclient_").IsEmpty();
  f.sw = FeatureSwitches;
  // Without switch 49 the import and export items keep their design state.
  if (f.sw[49])
    for (const char* n : {"mnu_export1", "mnu_import1"}) SetShown(this, n, f.state == 254);
  // Must run before btn_delete is judged below, which reads back the flag set here. In state 3,
  // for example, the table hides btn_delete and the later test then disables it.
  for (const ControlRule& r : kMenuVisibility) SetShown(this, r.name, r.rule(f));
  for (const char* n : {"btn_AFL", "btn_AFR", "mnu_fittingtools"}) SetEnabled(this, n, false);
  SetEnabled(this, "btn_save", f.modified);
  SetEnabled(this, "mnu_save", f.modified);
  SetEnabled(this, "btn_cancel", f.modified);
  SetEnabled(this, "btn_find", f.anyClient);
  SetEnabled(this, "btn_add", Shown(this, "btn_add") && !f.modified);
  const bool journal = f.anyClient && f.state != 254;
  for (const char* n : {"btn_journal", "btn_print", "mnu_Print"}) SetEnabled(this, n, journal);
  // A CurrentSide of 2 or more stands for neither single side, so there is no side to play tones
  // for.
  SetEnabled(this, "btn_tones", f.state == 3 && State.CurrentSide < 2);
  const bool deleteShown = Shown(this, "btn_delete");
  // Reads back what was set from the modified flag above, so this has to stay after the btn_save
  // line.
  const bool saveOff = !Enabled(this, "btn_save");
  bool deleteOn = deleteShown && saveOff;
  if (f.state == 0) deleteOn = deleteShown && saveOff && f.anyClient;
  // In state 254 unsaved changes do not block deleting; a client in the table is enough. In state
  // 0 both are required: a client and nothing left to save.
  if (f.state == 254) deleteOn = deleteShown && f.anyClient;
  SetEnabled(this, "btn_delete", deleteOn);
  if (f.state == 0 && infoForm_) {
    infoForm_->AudRightChart->setToolTipDuration(f.modified ? -1 : 0);
    infoForm_->AudLeftChart->setToolTipDuration(f.modified ? -1 : 0);
  }
  // This pass turns the three buttons on but has no branch that turns them off; with an empty
  // client table they keep the state they had.
  if (f.state == 0 && Enabled(this, "btn_find"))
    for (const char* n : {"btn_counsel", "btn_fit", "btn_order"}) SetEnabled(this, n, true);
  for (const char* n : kSideBarButtons) SetShown(this, n, false);
  SetShown(this, "cb_Exp", false);
  update();
}

// Copying between the sides needs all three leading codes to match. Codes 5, 1, 2 on both sides
// enable btn_copy; 5, 1, 2 against 5, 1, 3 disable it.
void TMainFrm::UpdateCounselSideButtons() {
  const auto& codes = State.SessionImage.DeviceCodes;
  SetEnabled(this, "btn_Rc", codes[1][0] != 0);
  SetEnabled(this, "btn_Lc", codes[0][0] != 0);
  SetEnabled(this, "btn_copy", codes[0][0] == codes[1][0] && codes[0][1] == codes[1][1] && codes[0][2] == codes[1][2]);
}

// Run after a change of screen. EnableCommands comes first, then the toolbar, the positions and
// the final table, so the later steps have the last word on a control that more than one of them
// touches.
void TMainFrm::UpdateScreenControls() {
  ++ScreenControlUpdates;
  CommandFacts f;
  f.state = Screens.ScreenState;
  f.modified = State.SessionModified;
  f.sw = FeatureSwitches;
  const auto& codes = State.SessionImage.DeviceCodes;
  for (int side = 0; side < 2; ++side) {
    f.circuit[side] = codes[side][2] != 0;
    f.model[side] = codes[side][0];
  }
  f.singleSide = State.SingleSideLayout;
  SetShown(this, "mnu_flip_sides", f.sw[72] && SignedScreenState(f.state) < 1);
  EnableCommands();
  for (const ToolbarRule& r : kToolbarVisibility) {
    // Used without a null test, unlike the controls found by name, so each index in the table must
    // already hold a button when this runs.
    QToolButton* b = ToolbarButtons[r.index];
    const bool on = r.visible(f);
    b->setVisible(on);
    // A hidden button keeps its old enabled flag; the rules below apply to shown buttons.
    if (!on) continue;
    // One side with a model is enough. The two 16-bit codes are added as int, so the sum cannot
    // wrap round to zero.
    if (r.index == 12) b->setEnabled(!f.modified && f.model[0] + f.model[1] > 0);
    if (r.index >= 15 && r.index <= 17) {
      if (f.state == 1) b->setEnabled(true);
      // The order is crossed: button 15 follows the right side's circuit and button 16 the left
      // side's. Button 17 is not touched in state 2.
      if (f.state == 2 && r.index == 15) b->setEnabled(f.circuit[1]);
      if (f.state == 2 && r.index == 16) b->setEnabled(f.circuit[0]);
    }
  }
  if (f.state == 2 && !ToolbarButtons[17]->isHidden()) {
    UpdateCounselSideButtons();
  }
  for (const Position& p : kPositions)
    if (p.state == f.state)
      if (QWidget* w = Control(p.name)) w->move(p.left, w->y());
  if (f.state == 3) {
    // Depends on the visibility loop above having run. It asks for the button's own hidden flag,
    // since isVisible would be false for all of them inside a hidden panel.
    for (int i = 2; i <= 5; ++i) ToolbarButtons[i]->setEnabled(!ToolbarButtons[i]->isHidden());
    lu_adaption_level->setVisible(FeatureSwitches[69]);
    if (FeatureSwitches[69]) {
      lu_adaption_level->move(ToolbarButtons[0]->x() + 40, lu_adaption_level->y());
      // A word that is no level (single-sided deafness) shows none.
      const int index = std::abs(int(State.SessionImage.ClientFlags) - 2);
      // The index is the distance from 2: a flag word of 2 selects entry 0, and 1 or 3 selects
      // entry 1. A word of 9 gives 7; with fewer than eight entries the box is set to -1 and shows
      // no selection.
      lu_adaption_level->setCurrentIndex(index < lu_adaption_level->count() ? index : -1);
    }
  }
  for (const ControlRule& r : kFinalVisibility) SetShown(this, r.name, r.rule(f));
  pnl_top->update();
}

}  // namespace fitting::screens

/*
 * Carries one side's parameter values between the working tables, the two view-set tables, the
 * product and the device, with all state held in the link's FittingState. A view-set switch first
 * swaps the tables, then passes the values to the product, reloads the panel and writes the
 * device, so each later stage sees the values chosen by the earlier ones. The calls that address
 * panels skip the ones that are null. The trimmer query stands apart and only reads the product.
 */
#include "panel_support.h"

#include "qel/products.h"
#include "toolkit_call.h"

namespace fitting::work {

namespace {

// Forms 1 to 59 count, both ends included: 52 passes, while 0 and 253 do not. A side out of range
// throws from at().
bool HasProductForm(const FittingState& s, int side) {
  const int form = s.ProductFormCode.at(side);
  return form >= 1 && form <= 59;
}

// Restores a flag to its earlier value when the scope ends, also on failure.
class KeepFlag {
 public:
  KeepFlag(bool& flag, bool during) : flag_(flag), before_(flag) { flag_ = during; }
  ~KeepFlag() { flag_ = before_; }

 private:
  bool& flag_;
  bool before_;
};

}  // namespace

void PanelSupport::InitSideParams(int side, int memory) {
  FittingState& s = State();
  // Any nonzero state takes this branch whatever memory was asked for: the transfer is for memory
  // 0.
  if (s.SideState.at(side) != 0) {
    if (HasProductForm(s, side)) link_.TransferSessionParams(side, 0, false, true);
    return;
  }
  if (s.MemoryInUse(side, memory)) {
    if (HasProductForm(s, side)) link_.TransferSessionParams(side, memory, true, true);
    return;
  }
  // The two numbers are the first and last memory to set up: memory 0 covers 0 to the last index,
  // memory 2 covers just 2 to 2.
  if (memory == 0)
    link_.SetupSideDefaults(side, 0, s.LastMemoryIndex[side], false);
  else
    link_.SetupSideDefaults(side, memory, memory, false);
  s.BaselineParams = s.WorkParams;
  if (s.SideHasDetail43[side] || s.ExtraMemoryValid[side]) {
    // Memory 3 is set up in addition to the requested one, so the baseline is copied again to take
    // it in.
    link_.SetupSideDefaults(side, 3, 3, false);
    s.BaselineParams = s.WorkParams;
  }
}

// The chip panel goes first; the HX910 panel is loaded only when the side has no chip panel.
void PanelSupport::ReloadPanel(int side) {
  FittingState& s = State();
  if (s.CtrlPanels[side])
    s.CtrlPanels[side]->LoadControls();
  else if (s.HX910Panels[side])
    s.HX910Panels[side]->LoadControls(true);
}

void PanelSupport::SwitchViewSet(int side, int set) {
  FittingState& s = State();
  // The mark comes before the early returns, so choosing the set that is already active still
  // marks the window as modified.
  if (auto* window = link_.Host().mainWindow) window->SetModified(true);
  const bool enterSecond = set == 2;
  if (s.ViewSet2Active.at(side) == enterSecond) return;
  const int m = s.CurrentMemory[side];
  // Only memories 0 to 4 have view sets; the others stay on the active one.
  if (m < 0 || m >= kViewSetMemories) return;
  s.ViewSet2Active[side] = enterSecond;

  // Indexes into the arrays below, 0 for set 1 and 1 for set 2: entering set 2 gives left 0 and
  // entered 1.
  const int left = enterSecond ? 0 : 1, entered = 1 - left;
  ParamTable* tables[] = {&s.ViewSet1Params, &s.ViewSet2Params};
  std::array<bool, kViewSetMemories>* stored[] = {&s.ViewSet1Stored[side], &s.ViewSet2Stored[side]};
  auto& work = s.WorkParams[side][m];
  auto& target = s.MemoryAutofitTargets[side][m];
  auto& savedTargets = s.ViewSetAutofitTargets[side][m];

  (*tables[left])[side][m] = work;
  savedTargets[left] = target;
  (*stored[left])[m] = true;
  // A set entered for the first time has nothing stored, so it starts as a copy of the current
  // values and the working row stays unchanged.
  if ((*stored[entered])[m]) {
    work = (*tables[entered])[side][m];
    target = savedTargets[entered];
  } else {
    (*tables[entered])[side][m] = work;
    savedTargets[entered] = target;
    (*stored[entered])[m] = true;
  }

  if (screen_) screen_->UpdateUndoButton();
  if (!HasProductForm(s, side)) return;
  link_.TransferSessionParams(side, m, true, true);
  if (!screen_ || screen_->ChartSet() == 0) ReloadPanel(side);
  // The flag is held during the device write and goes back to its earlier value even if the write
  // throws.
  KeepFlag updating(s.UpdatingControls, true);
  link_.WriteSideToDevice(side, true);
}

void PanelSupport::HidePanelTabs() {
  FittingState& s = State();
  for (int side = 0; side < kSides; ++side) {
    if (s.CtrlPanels[side]) s.CtrlPanels[side]->HideTabs();
    if (s.HX910Panels[side]) s.HX910Panels[side]->HideHX910Tabs();
  }
}

void PanelSupport::RetranslatePanels() {
  FittingState& s = State();
  for (int side = 0; side < kSides; ++side) {
    if (s.CtrlPanels[side]) s.CtrlPanels[side]->TranslateTexts();
    if (s.HX910Panels[side]) s.HX910Panels[side]->TranslateTexts();
  }
}

void PanelSupport::PositionSidePanels(int side, int top) {
  FittingState& s = State();
  ui::ISidePanelsHost* host = link_.Host().panels;
  if (!host) return;
  struct LayoutFlag {
    ui::ISidePanelsHost* host;
    bool before;
    // Puts back the host's earlier value instead of false, so a layout already in progress around
    // this call stays marked.
    ~LayoutFlag() { host->SetLayoutInProgress(before); }
  } layout{host, host->LayoutInProgress()};
  host->SetLayoutInProgress(true);
  const std::pair<bool, ui::PanelKind> panels[] = {{s.CtrlPanels.at(side) != nullptr, ui::PanelKind::kChip},
                                                   {s.HX910Panels.at(side) != nullptr, ui::PanelKind::kHX910}};
  for (auto [present, kind] : panels) {
    if (!present) continue;
    const int height = host->PanelParentHeight(side, kind) - top;
    KeepFlag suppressed(s.PanelResizeSuppressed, true);
    host->PlacePanel(side, kind, {top, height, host->SidePanelWidth()});
  }
}

KC120TrimmerFlags GetKC120TrimmerFlags(const FittingState& state, int side) {
  KC120TrimmerFlags flags;
  auto product = state.SideProducts.at(side).As<IProduct>();
  if (!product) return flags;
  com::ComPtr<IControllerInfo> info;
  Check(product->get_ControllerInfo(info.Out()));
  com::BStr name;
  Check(info->get_Name(name.Out()));
  if (com::ToUtf8(name.Get()) != "KC120") return flags;
  // The toolkit offers no field-product or trimmer-mode query for KC120
  // products: they count as trimmer products outside trimmer mode.
  flags.noTrimmerParams = true;
  com::ComPtr<IParameters> ints;
  Check(product->get_IntParameters(ints.Out()));
  LONG n = 0;
  Check(ints->get_Count(&n));
  for (LONG i = 0; i < n; ++i) {
    com::Variant key = com::Variant::I4(i);
    com::ComPtr<IParameter> item;
    Check(ints->get_Item(&key, item.Out()));
    auto third = item.As<IParameter3>();
    VARIANT_BOOL compatible = VARIANT_FALSE;
    // One compatible parameter is enough. A parameter without IParameter3, or whose query fails,
    // counts as incompatible instead of raising an error.
    if (third && SUCCEEDED(third->get_TrimmerCompatible(&compatible)) && compatible != VARIANT_FALSE) {
      flags.noTrimmerParams = false;
      break;
    }
  }
  flags.kc120Product = true;
  return flags;
}

}  // namespace fitting::work

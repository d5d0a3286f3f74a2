/*
 * Keeps a list of snapshots of the working values for each side, memory and view set. undoPos_
 * marks the snapshot last recorded or restored, and redoPos_ the one a redo would bring back; -1
 * means none. PushUndoStep cuts the list behind undoPos_ and appends, while UndoStep and RedoStep
 * move the positions and leave the copying to Restore. Nothing is recorded until CreateStore has
 * run.
 */
#include "undo_steps.h"

#include <algorithm>

namespace fitting::undo {

namespace {
constexpr int kDifferValues = 201;

// Clears the flag on every way out of the scope, exceptions included. It sets false rather than
// the earlier value, so two on the same flag must not be nested.
struct Flag {
  explicit Flag(bool& f) : f_(f) { f_ = true; }
  ~Flag() { f_ = false; }
  bool& f_;
};
}  // namespace

UndoSteps::UndoSteps(FittingState& state, device::DeviceLink* link, UndoHost host)
    : s_(state), link_(link), host_(host) {
  for (auto& side : undoPos_)
    for (auto& memory : side) memory.fill(-1);
  for (auto* table : {&redoPos_, &redoTop_})
    for (auto& side : *table)
      for (auto& memory : side) memory.fill(-1);
}

void UndoSteps::CreateStore() {
  created_ = true;
  ResetRedo();
}

void UndoSteps::ResetRedo() {
  for (auto* table : {&redoPos_, &redoTop_})
    for (auto& side : *table)
      for (auto& memory : side) memory.fill(-1);
}

// Callers check CurrentSide against kSides first, because the lookups here index by it.
UndoSteps::Where UndoSteps::Current() const {
  const int side = s_.CurrentSide;
  return {side, std::clamp<int>(s_.CurrentMemory.at(side), 0, kMemories - 1), s_.ViewSet2Active[side] ? 1 : 0};
}

UndoSteps::Step UndoSteps::CurrentValues(const Where& w) const {
  return {s_.WorkParams[w.side][w.memory], s_.MemoryAutofitTargets[w.side][w.memory]};
}

void UndoSteps::RefreshUndoButton() {
  if (host_.screen) host_.screen->UpdateUndoButton();
}

void UndoSteps::PushUndoStep() {
  if (s_.UpdatingControls || !created_ || s_.CurrentSide >= kSides) return;
  if (host_.mainWindow) host_.mainWindow->StartHintTimer();
  if (!s_.FeatureSwitch(12) && !s_.FeatureSwitch(2)) return;
  const Where w = Current();
  auto& list = steps_[w.side][w.memory][w.viewSet];
  auto& p = undoPos_[w.side][w.memory][w.viewSet];
  Step now = CurrentValues(w);
  // The comparison is with the step at the undo position, not the end of the list. After pushes of
  // 1, 2, 3 and one undo, pushing 2 again returns here and step 3 stays available.
  if (p >= 0 && p < static_cast<int>(list.size()) && list[p] == now) {
    RefreshUndoButton();
    return;
  }
  // With steps 1, 2, 3 and position 1, a push of 7 moves the position to 2, cuts the list to 1, 2
  // and appends 7. From -1 the first push lands on 0.
  ++p;
  list.resize(p);
  list.push_back(std::move(now));
  RefreshUndoButton();
}

void UndoSteps::PushFromTransfer(int) {
  if (!applying_) PushUndoStep();
}

void UndoSteps::Restore(const Where& w, int step) {
  const Step& kept = steps_[w.side][w.memory][w.viewSet].at(step);
  s_.WorkParams[w.side][w.memory] = kept.values;
  s_.MemoryAutofitTargets[w.side][w.memory] = kept.autofitTarget;
  ShowProgramName();
  const int form = s_.ProductFormCode[w.side];
  // Other form codes, such as 253, are restored in the working table only.
  if (link_ && form >= 1 && form <= 59) {
    Flag applying(applying_);
    link_->TransferSessionParams(w.side, w.memory, true, true);
  }
}

void UndoSteps::UndoStep() {
  if (s_.CurrentSide >= kSides) return;
  const Where w = Current();
  auto& p = undoPos_[w.side][w.memory][w.viewSet];
  // Before the first step there is nothing to go back to.
  if (p < 0) return;
  // The redo position is taken before the step back: from position 2, redo gets 2 and undo becomes
  // 1. At 0 the position stays and step 0 is copied again.
  redoPos_[w.side][w.memory][w.viewSet] = redoTop_[w.side][w.memory][w.viewSet] = p;
  if (p > 0) --p;
  Restore(w, p);
}

void UndoSteps::RedoStep() {
  if (s_.CurrentSide >= kSides) return;
  const Where w = Current();
  const int r = redoPos_[w.side][w.memory][w.viewSet];
  const auto& list = steps_[w.side][w.memory][w.viewSet];
  if (r < 0 || r >= static_cast<int>(list.size())) return;
  undoPos_[w.side][w.memory][w.viewSet] = static_cast<int16_t>(r);
  // With three steps, redoing 1 leaves 2 pending; redoing 2 leaves -1, so a further redo returns
  // early.
  const int next = r + 1 == static_cast<int>(list.size()) ? -1 : r + 1;
  redoPos_[w.side][w.memory][w.viewSet] = redoTop_[w.side][w.memory][w.viewSet] = next;
  Restore(w, r);
}

void UndoSteps::ShowProgramName() {
  const int side = s_.CurrentSide;
  if (side >= kSides || !host_.screen || !s_.FeatureSwitch(1)) return;
  // A negative memory is corrected in the shared state itself, since the lookup below would throw
  // on it.
  if (s_.CurrentMemory[side] < 0) s_.CurrentMemory[side] = 0;
  host_.screen->ShowAutofitTarget(side, s_.MemoryAutofitTargets[side].at(s_.CurrentMemory[side]));
}

bool ParamsDifferFromReference(const FittingState& state, int side) {
  const auto& row = state.WorkParams.at(side).at(std::clamp<int>(state.CurrentMemory.at(side), 0, kMemories - 1));
  return std::any_of(row.begin(), row.begin() + kDifferValues, [](int32_t v) { return v != 0; });
}

bool SameDeviceBothSides(const FittingState& state) {
  const auto& codes = state.SessionImage.DeviceCodes;
  return std::equal(codes[0].begin(), codes[0].begin() + 3, codes[1].begin());
}

void RefreshSideForms(FittingState& state) {
  const int side = state.CurrentSide;
  if (side >= kSides) return;
  if (state.HX910Panels[side]) state.HX910Panels[side]->LoadControls(true);
  if (state.CtrlPanels[side]) state.CtrlPanels[side]->LoadControls();
}

}  // namespace fitting::undo

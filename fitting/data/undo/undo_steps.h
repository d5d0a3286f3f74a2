// Undo and redo of the fitting screen: after every change of the current
// memory of the current side its working values are kept as a step, per side,
// memory and view set, for the running program only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "device_link.h"
#include "fitting_state.h"
#include "ui/fitting_screen.h"
#include "ui/main_window_services.h"

namespace fitting::undo {

inline constexpr int kViewSets = 2;

struct UndoHost {
  ui::IFittingScreen* screen = nullptr;
  ui::MainWindowServices* mainWindow = nullptr;
};

class UndoSteps {
 public:
  struct Step {
    ParamRow values{};
    int32_t autofitTarget = 0;
    bool operator==(const Step&) const = default;
  };

  // The link moves undone values into the side's product; null leaves them
  // in the working table only.
  UndoSteps(FittingState& state, device::DeviceLink* link, UndoHost host);

  // The fitting screen creates the store when it is shown; lists that exist
  // stay, pending redos are dropped.
  void CreateStore();
  bool StoreExists() const { return created_; }

  // Records the working values of the current memory of the current side
  // when they differ from its last step.
  void PushUndoStep();
  void UndoStep();
  void RedoStep();
  // The device link's hook after a transfer from the product: no step while
  // an undo or redo puts its values into the product.
  void PushFromTransfer(int side);
  // A new session baseline drops every pending redo.
  void ResetRedo();

  void ShowProgramName();

  int UndoPos(int side, int memory, int viewSet) const { return undoPos_.at(side).at(memory).at(viewSet); }
  // Puts the list's position back (the fitting wizard's cancel); the steps
  // after it stay for redo.
  void SetUndoPos(int side, int memory, int viewSet, int position) {
    undoPos_.at(side).at(memory).at(viewSet) = static_cast<int16_t>(position);
  }
  int RedoPos(int side, int memory, int viewSet) const { return redoPos_.at(side).at(memory).at(viewSet); }
  const std::vector<Step>& Steps(int side, int memory, int viewSet) const {
    return steps_.at(side).at(memory).at(viewSet);
  }

 private:
  template <class T>
  using PerList = std::array<std::array<std::array<T, kViewSets>, kMemories>, kSides>;
  struct Where {
    int side, memory, viewSet;
  };
  Where Current() const;
  Step CurrentValues(const Where& w) const;
  void Restore(const Where& w, int step);
  void RefreshUndoButton();

  FittingState& s_;
  device::DeviceLink* link_;
  UndoHost host_;
  bool created_ = false;
  bool applying_ = false;
  PerList<std::vector<Step>> steps_;
  PerList<int16_t> undoPos_;
  PerList<int32_t> redoPos_, redoTop_;
};

// Whether any of the first 201 working values of the side's current memory
// is not 0.
bool ParamsDifferFromReference(const FittingState& state, int side);
// Whether both sides carry the same model, technology and circuit.
bool SameDeviceBothSides(const FittingState& state);
// Reloads the panels of the current side.
void RefreshSideForms(FittingState& state);

}  // namespace fitting::undo

// The first fit of a side: a search that tries every allowed value of one
// parameter at a time, lets the side's product compute its response and keeps
// the value whose gain comes closest to the side's targets. The families
// differ in which parameters they preset, in what order they fit them and at
// which levels and frequencies. The HX910 family of brand 17 takes its values
// from the bone-conduction audiogram instead. GUI thread only.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device_link.h"
#include "fitting_state.h"
#include "qel/products.h"
#include "targets.h"

namespace fitting::autofit {

// The fitting screen's redraw of a side's response chart during a fit, after
// which pending window messages are processed, so the user can watch.
class IRedrawSink {
 public:
  virtual ~IRedrawSink() = default;
  virtual void RedrawResponse(int side) = 0;
};

struct AutofitHost {
  IRedrawSink* redraw = nullptr;
  // The folder "showme.rsf" is looked for in.
  std::filesystem::path currentFolder;
  // Transfer, starting settings, the common-settings burn and the value look-ups.
  device::DeviceLink* link = nullptr;
  std::function<void(int side)> pushUndoStep;
  // The microphone and receiver rows of the side's device.
  std::function<std::vector<MicRecRow>(int side)> micRecRows;
  std::function<void(const std::string&)> showMessage;
  // The relation detail of a circuit (FindRelationDetail of item type 3 and
  // the detail type); -1 when there is none.
  std::function<int(int circuit, int detailType)> circuitDetail;
};

inline constexpr std::array<int, 19> AudiogramGridFrequencies = {
    125, 250, 500, 750, 1000, 1500, 2000, 2500, 3000, 3500, 4000, 4500, 5000, 5500, 6000, 6500, 7000, 7500, 8000};

class Autofit {
 public:
  Autofit(FittingState& state, AutofitHost host);
  ~Autofit();
  Autofit(const Autofit&) = delete;
  Autofit& operator=(const Autofit&) = delete;

  // Set by the fitting screen while a fit is requested; every family routine
  // does nothing while it is clear.
  bool AutofitActive = false;
  // Set around the target calculation's fit: fitting parameters only, no
  // program choice and no device write.
  bool TargetOnlyFit = false;

  static int NearestAudiometricIndex(int frequency);
  double TargetAt(int level, int frequency, int side) const;
  void FitParamToTarget(int level, int frequency, int paramId, int side, bool show);
  void FitParamByVote(int level, int paramId, int side, bool show);
  void FitChannelParam(int level, int channel, int paramId, int side, bool show);

  void AutofitHX420(int side);
  void AutofitHX860(int side);
  void AutofitHX910(int side);
  void AutofitHX910FromAudiogram(int side);
  void ApplyQuickFitProgram(bool defaults);
  int AudiogramEqStep(int side, int frequency) const;
  static int NearestGridIndex(int frequency);
  bool DeviceUsesAltInputMode(int side) const;

  // Gives the target calculation the HX910 products' graph after a
  // target-only fit (FittingState::ProductResponseOf).
  void InstallTargetHook();

  FittingState& State() { return s_; }

 private:
  class TargetResponse;

  com::ComPtr<IProduct2> Product(int side) const;
  bool Present(int side, int paramId) const;
  // The parameter at the map's position; a missing one fails the toolkit call.
  com::ComPtr<IParameter> Param(int side, int paramId) const;
  com::ComPtr<IParameter> ParamIfPresent(int side, int paramId) const;
  void ShowStep(int side, bool show, bool withMarkerFile);
  int L(int i) const { return s_.TargetInputLevels[i]; }

  void HX860Fit(int side, bool company19);
  void AutofitHX910NoLowGain(int side);
  void AutofitHX910NoHighGain(int side);
  void HX910Presets(int side, bool eq5Defaults);
  void FitHX910Bands(int level, int side);
  std::array<int, 8> HX910Centres(int side, bool presenceTests) const;
  void Company6Defaults(int side);
  void RaiseTopBands(int side);
  int PeakIndex(int side, int row, int last) const;
  int TroughIndex(int side) const;

  FittingState& s_;
  AutofitHost host_;
  std::array<std::unique_ptr<TargetResponse>, kSides> responses_;
};

}  // namespace fitting::autofit

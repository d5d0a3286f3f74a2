// Brand 17's HX910 fit: no search; the equaliser follows the bone-conduction
// thresholds and the input mode the program chosen for the memory.
#include <algorithm>
#include <cmath>
#include <optional>

#include "audiogram_chart.h"
#include "autofit.h"
#include "product_calls.h"

namespace fitting::autofit {

using namespace calls;

namespace {

constexpr int kWidebandGain = 49;
constexpr int kInputMode = 48;
constexpr int kFirstBand = 90;
constexpr int kBands = 16;
constexpr int kSingleSidedDeafness = 8;  // client flag bit
// Indexed by program number; program 0 has no mode text, and the look-up is made for 1 to 4 alone.
constexpr const char* kProgramModes[] = {nullptr, "adaptive directional", "2 mic omni", "mic plus dai", "dai mode"};

}  // namespace

// The product graph after a target-only fit, for the target calculation.
class Autofit::TargetResponse final : public ProductResponse {
 public:
  // Keeps the side rather than its product, so each call works on the product the side holds at
  // that moment.
  TargetResponse(Autofit& fit, int side) : fit_(fit), side_(side) {}
  // Values are stored by position in the collection, not by ParamID, so they fit only a product
  // with the same parameter layout.
  std::vector<int32_t> SaveParameters() override {
    auto ints = IntParameters(fit_.Product(side_).Get());
    LONG n = 0;
    Check(ints->get_Count(&n));
    std::vector<int32_t> values;
    for (LONG i = 0; i < n; ++i) values.push_back(ValueOf(Item(ints.Get(), i).Get()));
    return values;
  }
  void RestoreParameters(const std::vector<int32_t>& values) override {
    auto ints = IntParameters(fit_.Product(side_).Get());
    for (std::size_t i = 0; i < values.size(); ++i) SetValue(Item(ints.Get(), static_cast<LONG>(i)).Get(), values[i]);
  }
  void AutofitFromAudiogram() override {
    // Puts the flag back to its earlier value even when the fit throws; otherwise later fits would
    // skip the program choice and the device write.
    struct Flag {
      bool& flag;
      bool was;
      ~Flag() { flag = was; }
    } flag{fit_.TargetOnlyFit, fit_.TargetOnlyFit};
    fit_.TargetOnlyFit = true;
    fit_.AutofitHX910FromAudiogram(side_);
  }
  // CalcPoint below does not prepare the graph, so this has to run after parameters change and
  // before points are read.
  void Prepare() override { Check(GraphAt(fit_.Product(side_).Get(), 0)->Prepare()); }
  double CalcPoint(double level, double frequency, int) override {
    return calls::CalcPoint(GraphAt(fit_.Product(side_).Get(), 0).Get(), level, frequency);
  }

 private:
  Autofit& fit_;
  int side_;
};

Autofit::Autofit(FittingState& state, AutofitHost host) : s_(state), host_(std::move(host)) {}
// Defined here because destroying the responses needs the complete TargetResponse, which the
// header only declares.
Autofit::~Autofit() = default;

// The hook captures this object, so the Autofit must live as long as the state may call it. It
// returns null for an unknown side or one without a product. Calling this again replaces the
// responses and ends the life of pointers handed out before.
void Autofit::InstallTargetHook() {
  for (int side = 0; side < kSides; ++side) responses_[side] = std::make_unique<TargetResponse>(*this, side);
  s_.ProductResponseOf = [this](int side) -> ProductResponse* {
    if (side < 0 || side >= kSides || !ProductOf(s_.SideProducts[side])) return nullptr;
    return responses_[side].get();
  };
}

// The result counts from 1, so callers subtract 1 to index the grid. On a tie the lower frequency
// wins: 1250 Hz lies midway between 1000 and 1500 and gives 5, the place of 1000.
int Autofit::NearestGridIndex(int f) {
  int best = 1;
  for (int i = 2; i <= static_cast<int>(AudiogramGridFrequencies.size()); ++i)
    if (std::abs(f - AudiogramGridFrequencies[i - 1]) < std::abs(f - AudiogramGridFrequencies[best - 1])) best = i;
  return best;
}

// Turns the bone-conduction threshold nearest to f into an equaliser step. Gaps are filled in
// local copies, so the session's audiogram stays as entered.
int Autofit::AudiogramEqStep(int side, int f) const {
  std::array<int32_t, kFrequencyCount> bone = s_.SessionImage.Audiogram.at(side)[1];
  FillMissingPoints(bone.data(), kFrequencyCount - 1);
  std::array<int32_t, AudiogramGridFrequencies.size()> grid;
  grid.fill(kNoAudiogramValue);
  for (std::size_t g = 0; g < grid.size(); ++g) {
    const int freq = AudiogramGridFrequencies[g];
    // Grid points up to 500 Hz share one bone value, so the lowest bands get the same step.
    if (freq <= 500) {
      grid[g] = bone[2];
      continue;
    }
    const auto at = std::find(AudiometricFrequencies.begin(), AudiometricFrequencies.end(), freq);
    if (at != AudiometricFrequencies.end()) grid[g] = bone[at - AudiometricFrequencies.begin()];
  }
  // Grid frequencies that are not audiometric ones are still empty here and are filled from their
  // neighbours' curve.
  FillMissingPoints(grid.data(), static_cast<int>(grid.size()) - 1);
  const int t = grid[NearestGridIndex(f) - 1];
  if (t >= 0 && t <= 10) return 6;
  // The step falls by one for each 5 dB of threshold: 20 gives 8 - 4 = 4, 40 gives 0, and higher
  // thresholds stay at 0. From 0 to 10 the step is held at 6.
  return std::clamp(8 + RoundHalfEven(-0.2 * t), 0, 24);
}

// Without the look-up callback the answer is false, as it is for a circuit that has no such detail
// and reports -1.
bool Autofit::DeviceUsesAltInputMode(int side) const {
  const int circuit = s_.SessionImage.DeviceCodes.at(side)[2];
  return host_.circuitDetail && host_.circuitDetail(circuit, 18) == 101;
}

// Works on the state's current side, so the caller must set CurrentSide first. A memory outside 0
// to 3 counts as program 0 and leaves the input mode alone.
void Autofit::ApplyQuickFitProgram(bool defaults) {
  if (TargetOnlyFit) return;
  const int side = s_.CurrentSide;
  const int mem = s_.CurrentMemory[side];
  const int program = mem >= 0 && mem < 4 ? s_.QuickFitPrograms[side][mem] : 0;
  if (program >= 1 && program <= 4 && host_.link) {
    // The mode is found by its text; when the side's list does not contain it, the present mode
    // stays.
    const int position = host_.link->IndexOfParamText(kProgramModes[program], side, kInputMode);
    if (position >= 0) SetValue(Param(side, kInputMode).Get(), position);
  }
  if (defaults) {
    auto gain = Param(side, kWidebandGain);
    SetValue(gain.Get(), MaxOf(gain.Get()) - 3);
    for (int k = 0; k < kBands; ++k) SetValue(Param(side, kFirstBand + k).Get(), 6);
  }
}

// Four outcomes: a target-only fit without an audiogram does nothing, program 0 loads microphone
// and receiver values, a program without an audiogram gets defaults, and the rest follows the
// audiogram.
void Autofit::AutofitHX910FromAudiogram(int side) {
  s_.CurrentSide = static_cast<uint8_t>(side);
  const int mem = s_.CurrentMemory[side];
  const int program = mem >= 0 && mem < 4 ? s_.QuickFitPrograms[side][mem] : 0;
  const bool audiogram =
      HasAudiogram(s_.SessionImage.Audiogram, s_.CompanyIdNo, s_.SessionImage.ClientFlags, side, true);
  auto undo = [&] {
    if (host_.pushUndoStep) host_.pushUndoStep(side);
  };
  if (TargetOnlyFit) {
    if (!audiogram) return;
  } else if (program == 0) {
    auto product = Product(side);
    const std::vector<MicRecRow> rows = host_.micRecRows ? host_.micRecRows(side) : std::vector<MicRecRow>{};
    MicRecInputs in;
    in.rows = rows;
    LONG count = 0;
    Check(IntParameters(product.Get())->get_Count(&count));
    in.secondBlockStart = ExtBase(count, NumChannels(product.Get()));
    in.extParamSlots = s_.ExtParamSlots[side];
    in.extIndexMapOn = s_.ExtIndexMapOn[side];
    in.hx910ExtKeyMap = s_.HX910ExtKeyMap;
    in.showMessage = host_.showMessage;
    LoadMicRecValues(in, s_.WorkParams[side][mem]);
    if (host_.link) host_.link->TransferSessionParams(side, mem, true, true);
    undo();
    return;
  } else if (!audiogram) {
    // The defaults go in first so that the mode, gain and bands set next stand; the transfer comes
    // last so that it follows these changes.
    if (host_.link) host_.link->SetupSideDefaults(side, mem, mem, true);
    ApplyQuickFitProgram(true);
    SetValue(Item(ExtParameters(Product(side).Get()).Get(), u"ExtVC").Get(), 1);
    if (host_.link) host_.link->TransferSessionParams(side, mem, false, true);
    undo();
    return;
  }

  auto product = Product(side);
  // An index map that was never built still holds 0 everywhere.
  if (s_.ParamIndexMap[side][kFirstBand] == 0) s_.RebuildParamIndexMap(side, IntParameters(product.Get()).Get());
  // A product that cannot program the three switches refuses their burn by
  // name; the memory is still fitted, and the refusal is reported after it.
  // A fault of the box still ends the fit.
  constexpr HRESULT kValuesRefused = static_cast<HRESULT>(0x800405E9);
  std::optional<ToolkitError> refused;
  if (!TargetOnlyFit) {
    auto ext = ExtParameters(product.Get());
    for (const char16_t* name : {u"ExtVC", u"LowBatMode", u"StartUpIndicatorEn"})
      SetValue(Item(ext.Get(), name).Get(), 1);
    try {
      if (host_.link) host_.link->StoreCommonSettings(side);
    } catch (const ToolkitError& e) {
      // Only this one refusal is held back; other toolkit errors leave at once, before the bands
      // are set.
      if (e.hr() != kValuesRefused) throw;
      refused = e;
    }
  }
  for (int id = 204; id <= 226; ++id)
    if (auto p = ParamIfPresent(side, id)) SetValue(p.Get(), DefaultOf(p.Get()));
  if (s_.SessionImage.ClientFlags & kSingleSidedDeafness) {
    for (int k = 0; k < kBands; ++k)
      if (auto p = ParamIfPresent(side, kFirstBand + k)) SetValue(p.Get(), MinOf(p.Get()));
  } else {
    // Here a missing band fails the fit, while the branch above skips it. Band 0 reads the
    // threshold at 125 Hz, band 3 at 1500 Hz.
    for (int k = 0; k < kBands; ++k)
      SetValue(Param(side, kFirstBand + k).Get(), AudiogramEqStep(side, k == 0 ? 125 : 500 * k));
  }
  auto gain = Param(side, kWidebandGain);
  SetValue(gain.Get(), MaxOf(gain.Get()) - 3);
  // Sets the input mode alone, so the gain and bands just written remain; in a target-only fit it
  // returns at once.
  ApplyQuickFitProgram(false);
  undo();
  // Thrown after the undo step, so the caller sees the error with the fit complete.
  if (refused) throw *refused;
}

}  // namespace fitting::autofit

// Target calculation: the gain a processor should give at the 11 audiometric
// frequencies for a soft, a medium and a loud input, from the air-conduction
// audiogram of one side, with the brand steps and the corrections of the
// reference tables. Everything the calculation reads besides the audiogram
// comes in through TargetInputs, so the arithmetic has no globals.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fitting {

inline constexpr int kFrequencyCount = 11;
inline constexpr std::array<int, kFrequencyCount> AudiometricFrequencies = {125,  250,  500,  750,  1000, 1500,
                                                                            2000, 3000, 4000, 6000, 8000};
inline constexpr std::array<double, 3> TargetInputLevels = {40, 65, 90};
// An audiogram value that was not measured.
inline constexpr int32_t kNoAudiogramValue = -66;

using AudiogramRow = std::array<int32_t, kFrequencyCount>;
using TargetRows = std::array<std::array<double, kFrequencyCount>, 3>;
using TargetShown = std::array<std::array<bool, kFrequencyCount>, 3>;

// Rounded as the fitting program rounds: to the nearest, halves to even.
int32_t RoundHalfEven(double value);

// Fills each run of missing values between the first and the last known one
// on the straight line between its neighbours (single precision, rounded).
void InterpolateGaps(std::span<int32_t> values);

// Whether a side has an audiogram: at least two values of 0 dB or more in its
// bone row when asked (always for brand 17), else its air row; for
// single-sided deafness (client flags 8 and 9) the other side is tested.
bool HasAudiogram(const std::array<std::array<AudiogramRow, 2>, 2>& audiogram, int companyId, uint16_t clientFlags,
                  int side, bool bone);

// Completes the air row in place on a half-octave grid (single precision),
// then replaces values below -20 by a neighbour of 0 dB or more.
void FillAudiogramGaps(AudiogramRow& air);

// Adds the numbers of one correction text ("prefix:n,n,n,") to all three rows
// from frequency index `k` on; advances k. Numbers past 8000 Hz are ignored.
void AddCorrectionText(std::string_view text, TargetRows& targets, int& k);

// The product's response model, for the families whose target comes from it.
class ProductResponse {
 public:
  virtual ~ProductResponse() = default;
  virtual std::vector<int32_t> SaveParameters() = 0;
  virtual void RestoreParameters(const std::vector<int32_t>& values) = 0;
  // The family autofit from the audiogram, changing fitting parameters only.
  virtual void AutofitFromAudiogram() = 0;
  virtual void Prepare() = 0;
  // Output level in dB for the input level and frequency.
  virtual double CalcPoint(double inputLevel, double frequency, int channel) = 0;
};

// Graph 0 of the product after a target-only autofit; the product keeps its
// values (restored even when a step fails).
void TargetsFromProductGraph(ProductResponse& product, TargetRows& targets, TargetShown& shown);

// The session word after the adaption level `level` (2 initial,
// 3 intermediate, 4 final) is chosen. The targets read the word by its
// value (2 and 3 the experience correction, 8 and 9 single-sided deafness),
// so one word holds one of them: final, which corrects nothing, keeps a word
// of 8 or 9; the others replace it.
uint16_t AdaptionLevelWord(uint16_t word, int level);

struct TargetInputs {
  int companyId = 0;
  bool featureSwitch69 = false;
  uint16_t clientFlags = 0;
  uint16_t modelCode = 0;
  uint16_t technologyCode = 0;
  uint16_t circuitCode = 0;
  int productFormCode = 0;
  int32_t sideDeviceInfo6 = 0;
  int8_t deviceTargetOffset = -1;
  bool assrcTargetRule = false;
  bool assrSwitchPending = false;
  // The "name" text of the model's relation row of detail type 29 or 31;
  // nothing when there is no such row.
  std::function<std::optional<std::string>(int detailType)> correctionText;
  // Families 50-59; without it their rows stay 0.
  ProductResponse* product = nullptr;
};

// Recomputes the three target rows of a side; completes `air` in place.
void CalcTargets(AudiogramRow& air, const TargetInputs& in, TargetRows& targets, TargetShown& shown);

// One row of the microphone and receiver reference table, in "index" order.
struct MicRecRow {
  int32_t index = 0;
  std::string value;  // as stored
};

struct MicRecInputs {
  std::span<const MicRecRow> rows;  // the rows of the set, in index order
  int secondBlockStart = 200;       // 200, or the IntParameters count with 9+ channels
  std::span<const int8_t> extParamSlots;
  bool extIndexMapOn = false;
  std::span<const int32_t> hx910ExtKeyMap;
  std::function<void(const std::string&)> showMessage;
};

// Fills one memory row (401 values) with the set's microphone and receiver values.
void LoadMicRecValues(const MicRecInputs& in, std::span<int32_t> row);

}  // namespace fitting

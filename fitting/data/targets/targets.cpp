/*
 * Computes the gains wanted at the audiometric frequencies for three input levels and, in a
 * separate routine, loads microphone and receiver values. CalcTargets drives the gain work: it
 * completes the air row in place, then takes the rows either from the product's response model or
 * from the built-in rules. The rule path goes on through brand steps, offsets and model correction
 * texts, which change the running values one after another, so their order affects the result. A
 * last clamp on that path keeps a louder input from getting more gain than a softer one.
 */
#include "targets.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace fitting {

namespace {

constexpr int kGridPoints = 13;
// Position of each audiometric frequency on the half-octave grid
// 125, (177), 250, (354), 500, 750, ... 8000 Hz.
constexpr std::array<int, kFrequencyCount> kGridIndex = {0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12};
constexpr int k4000Hz = 8;
// Correction texts keep at most this many characters after each cut.
constexpr std::size_t kCorrectionTextLimit = 100;
constexpr int kMicRecEndOfBlock = -9999;

void ForEachValue(TargetRows& t, double delta) {
  for (auto& row : t)
    for (double& v : row) v += delta;
}

// The built-in rule for one row and one hearing level H.
double Row40(double h) {
  if (h <= 20) return 0;
  if (h < 60) return h - 20;
  return (h - 20) - 0.5 * (h - 60);
}
// The slope is 0.6 below 60 and 0.8 from there on, so the result steps from just under 24 to 25 at
// H 60.
double Row65(double h) {
  if (h <= 20) return 0;
  if (h < 60) return 0.6 * (h - 20);
  return 0.8 * h - 23;
}
// The guard keeps the base of pow from going negative, where the fractional exponent would give
// NaN.
double Row90(double h) { return h < 40 ? 0 : 0.1 * std::pow(h - 40, 1.4); }

// At 6 and 8 kHz a better 4 kHz threshold caps the upper segment.
double HighFrequencyRule(int row, double h, double h4) {
  // With H 80 at 6 kHz and 50 at 4 kHz, rows 0 and 1 get their fixed 40 and 24, while row 2, whose
  // bound is 40, gets Row90(50), about 2.5.
  const double bound = row == 2 ? 40 : 60;
  const auto formula = row == 0 ? Row40 : row == 1 ? Row65 : Row90;
  if (h < bound || !(h4 < h)) return formula(h);
  if (h4 < bound) return row == 0 ? 40 : row == 1 ? 24 : 0;
  return formula(h4);
}

std::optional<double> ParseDecimal(std::string_view text) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Text left over after the number counts as a failure too, so "12x" or a leading space gives
  // nothing.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// A stored number as a whole int32, or nothing.
std::optional<int32_t> ParseWhole(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  const auto v = ParseDecimal(text);
  // The range is tested before the cast because converting an out-of-range double to int32_t is
  // undefined. "3.0" passes as 3, "3.5" gives nothing.
  if (!v || std::trunc(*v) != *v || *v < std::numeric_limits<int32_t>::min() ||
      *v > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(*v);
}

void ApplyModelTargetCorrections(const TargetInputs& in, TargetRows& targets) {
  if ((in.companyId == 8 || in.companyId == 88) && in.technologyCode != 55 && in.technologyCode != 72 &&
      in.technologyCode != 103 && (in.modelCode == 5 || in.modelCode == 9) && in.circuitCode == 9)
    return;
  if (!in.correctionText) return;
  // k runs on across both texts: when type 29 holds six numbers, type 31 starts at index 6, which
  // is 2000 Hz.
  int k = 0;
  for (int type : {29, 31}) {
    const auto text = in.correctionText(type);
    if (text && !text->empty()) AddCorrectionText(*text, targets, k);
  }
}

}  // namespace

int32_t RoundHalfEven(double value) { return static_cast<int32_t>(std::nearbyint(value)); }

bool HasAudiogram(const std::array<std::array<AudiogramRow, 2>, 2>& audiogram, int companyId, uint16_t clientFlags,
                  int side, bool bone) {
  if (clientFlags == 8 || clientFlags == 9) side = 1 - side;
  const AudiogramRow& row = audiogram.at(side)[bone || companyId == 17 ? 1 : 0];
  return std::count_if(row.begin(), row.end(), [](int32_t v) { return v >= 0; }) >= 2;
}

uint16_t AdaptionLevelWord(uint16_t word, int level) {
  if (level == 4 && (word == 8 || word == 9)) return word;
  return static_cast<uint16_t>(level);
}

void InterpolateGaps(std::span<int32_t> values) {
  const int n = static_cast<int>(values.size());
  int left = -1;
  for (int j = 0; j < n; ++j) {
    if (values[j] == kNoAudiogramValue) continue;
    if (left >= 0 && j - left > 1) {
      // With 30 at grid index 4 and 70 at index 10 the slope is 6.67, so index 5 becomes 37 and
      // index 7 becomes 50.
      const float slope = static_cast<float>(values[j] - values[left]) / static_cast<float>(j - left);
      const float intercept = static_cast<float>(values[left]) - static_cast<float>(left) * slope;
      for (int g = left + 1; g < j; ++g) values[g] = RoundHalfEven(slope * static_cast<float>(g) + intercept);
    }
    left = j;
  }
}

void FillAudiogramGaps(AudiogramRow& air) {
  std::array<int32_t, kGridPoints> grid;
  grid.fill(kNoAudiogramValue);
  for (int i = 0; i < kFrequencyCount; ++i) grid[kGridIndex[i]] = air[i];

  InterpolateGaps(grid);
  for (int i = 0; i < kFrequencyCount; ++i) air[i] = grid[kGridIndex[i]];

  // Carries the last value forward over entries below -20. A negative last value is not carried:
  // after 10, -30, -10, -66 the -30 becomes 10 but the -66 stays. The forward pass fills the tail
  // of the row, the reverse pass its start.
  auto pass = [&](auto begin, auto end) {
    int32_t lastValue = -1;
    for (auto it = begin; it != end; ++it) {
      if (*it >= -20 || lastValue < 0)
        lastValue = *it;
      else
        *it = lastValue;
    }
  };
  pass(air.begin(), air.end());
  pass(air.rbegin(), air.rend());
}

void AddCorrectionText(std::string_view text, TargetRows& targets, int& k) {
  std::string rest(text);
  if (const auto colon = rest.find(':'); colon != std::string::npos) rest.erase(0, colon + 1);
  // A number cut in two by the limit loses its comma and is then not read.
  if (rest.size() > kCorrectionTextLimit) rest.resize(kCorrectionTextLimit);
  for (int n = 0; n < kFrequencyCount; ++n) {
    // Text after the last "," is never read: authored data ends each number with one.
    const auto comma = rest.find(',');
    if (comma == std::string::npos) break;
    const std::string_view number(rest.data(), comma);
    if (!number.empty()) {
      if (const auto v = ParseDecimal(number)) {
        if (k < kFrequencyCount)
          for (auto& row : targets) row[k] += *v;
        // k also counts numbers past the last frequency, whereas an empty or unreadable field
        // leaves it unchanged, so the next number takes that place.
        ++k;
      }
    }
    rest.erase(0, comma + 1);
    if (rest.size() > kCorrectionTextLimit) rest.resize(kCorrectionTextLimit);
  }
}

void TargetsFromProductGraph(ProductResponse& product, TargetRows& targets, TargetShown& shown) {
  // The copy is declared before the guard and so outlives it. The guard's destructor puts the
  // values back on a normal return and when a later call throws.
  const std::vector<int32_t> saved = product.SaveParameters();
  struct Restore {
    ProductResponse& p;
    const std::vector<int32_t>& values;
    ~Restore() { p.RestoreParameters(values); }
  } restore{product, saved};
  product.AutofitFromAudiogram();
  product.Prepare();
  for (int i = 0; i < kFrequencyCount; ++i)
    for (int r = 0; r < 3; ++r) {
      const double out = product.CalcPoint(TargetInputLevels[r], AudiometricFrequencies[i], 0);
      targets[r][i] = RoundHalfEven(out - TargetInputLevels[r]);
      shown[r][i] = i != 0 && i != kFrequencyCount - 1;
    }
}

void CalcTargets(AudiogramRow& air, const TargetInputs& in, TargetRows& targets, TargetShown& shown) {
  for (auto& row : shown) row.fill(true);
  for (auto& row : targets) row.fill(0);
  // Gaps are filled before the brand 22 shift, because a shifted -66 would no longer be recognised
  // as missing.
  FillAudiogramGaps(air);
  if (in.companyId == 22) {
    if (!in.assrcTargetRule)
      for (int32_t& v : air) v -= 15;
    else if (in.assrSwitchPending)
      for (int32_t& v : air) v += 15;
  }
  // Takes off 8 dB for flags 2 and 4 dB for flags 3. Both the product path and the rule path call
  // it.
  auto experienceCorrection = [&] {
    if (in.featureSwitch69 && (in.clientFlags == 2 || in.clientFlags == 3))
      ForEachValue(targets, -(16.0 - 4.0 * in.clientFlags));
  };
  // These families return early, so the brand steps, model corrections and final clamp do not
  // apply to them.
  if (in.productFormCode >= 50 && in.productFormCode <= 59) {
    if (in.product) TargetsFromProductGraph(*in.product, targets, shown);
    experienceCorrection();
    return;
  }

  for (int i = 0; i < kFrequencyCount; ++i) {
    const double h = air[i];
    const bool high = AudiometricFrequencies[i] >= 6000;
    for (int r = 0; r < 3; ++r)
      targets[r][i] = high ? HighFrequencyRule(r, h, air[k4000Hz]) : r == 0 ? Row40(h) : r == 1 ? Row65(h) : Row90(h);
  }
  if (in.companyId == 1 || in.companyId == 9) {
    for (int i = 0; i < kFrequencyCount; ++i) {
      // Lowered first, since rows 0 and 2 are derived from row 1: at H 40 brand 1 gets 12 - 7 = 5,
      // then 11.5 and -2.5.
      if (in.companyId == 1) targets[1][i] -= 7;
      targets[0][i] = targets[1][i] + 6.5;
      targets[2][i] = targets[1][i] - 7.5;
    }
  }
  if (in.deviceTargetOffset > 0 && in.sideDeviceInfo6 == 1) ForEachValue(targets, in.deviceTargetOffset);
  if (in.modelCode > 0) ApplyModelTargetCorrections(in, targets);
  if (in.companyId == 4) ForEachValue(targets, -7.5);
  // The loud row rises by up to 18 dB but not above the medium row: at H 30 it goes from 0 to 6,
  // not 18.
  if (in.companyId == 6)
    for (int i = 0; i < kFrequencyCount; ++i) targets[2][i] = std::min(targets[2][i] + 18, targets[1][i]);
  experienceCorrection();
  if (in.companyId == 23 && in.clientFlags == 1) ForEachValue(targets, 3);
  if (in.companyId == 6) {
    for (int i = 0; i < kFrequencyCount; ++i) {
      if (in.clientFlags == 0) targets[0][i] -= 5;
      targets[0][i] -= 5;
      targets[1][i] -= 5;
      targets[2][i] -= 10;
    }
  }
  for (int i = 0; i < kFrequencyCount; ++i) {
    // Row 1 is clamped first so that row 2 is compared with its final value.
    targets[1][i] = std::min(targets[1][i], targets[0][i]);
    targets[2][i] = std::min(targets[2][i], targets[1][i]);
  }
}

void LoadMicRecValues(const MicRecInputs& in, std::span<int32_t> row) {
  std::size_t m = 0;
  // After the loop m is the number of rows before the end marker, or of all rows when there is
  // none. The second block's indexes count from it.
  for (; m < in.rows.size(); ++m) {
    const auto v = ParseWhole(in.rows[m].value);
    if (v && *v == kMicRecEndOfBlock) break;
    if (!v) {
      if (in.showMessage) in.showMessage("i= " + std::to_string(m) + " val= " + in.rows[m].value);
      continue;
    }
    if (m < row.size()) row[m] = *v;
  }
  std::size_t place = static_cast<std::size_t>(std::max(0, in.secondBlockStart));
  for (int8_t slot : in.extParamSlots) {
    int e = slot;
    if (e < 0) continue;
    if (in.extIndexMapOn) {
      if (e >= static_cast<int>(in.hx910ExtKeyMap.size())) continue;
      e = in.hx910ExtKeyMap[e];
    }
    // The + 1 steps over the end marker: with m = 3, slot 2 looks for index 6.
    const int32_t wanted = static_cast<int32_t>(m) + 1 + e;
    const auto found =
        std::find_if(in.rows.begin(), in.rows.end(), [&](const MicRecRow& r) { return r.index == wanted; });
    if (found == in.rows.end()) continue;
    if (const auto v = ParseWhole(found->value); v && place < row.size()) row[place] = *v;
    // A row that is found uses up its place even when its value is unreadable; a skipped slot or
    // an absent row does not.
    ++place;
  }
}

}  // namespace fitting

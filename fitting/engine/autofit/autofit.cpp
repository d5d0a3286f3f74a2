/*
 * Fits a side's parameters by exhaustive search: a parameter is set to one allowed value after
 * another, the product's graph is prepared and its gain is compared with the side's targets.
 * FitParamToTarget does this at a single frequency, FitParamByVote repeats it over the audiometric
 * frequencies and takes the commonest result, and FitChannelParam sums the error across a
 * channel's band. AutofitHX420 writes presets and then chains these searches. The product itself
 * carries the state between searches, so a later one sees what the earlier ones left, and the
 * order of calls shapes the result.
 */
#include "autofit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "product_calls.h"

namespace fitting::autofit {

using namespace calls;

namespace {

// Entry j - 1 is the crossover between channels j and j + 1, so these 15 ids serve up to 16
// channels.
constexpr int kCrossoverIds[] = {1, 2, 3, 260, 261, 262, 263, 407, 408, 409, 410, 411, 412, 413, 414};
constexpr int kFirstNoiseId = 320;
constexpr int kLastNoiseId = 326;
constexpr double kNoiseOffset = 130;

// ParamIDs of the HX420 family's library.
namespace hx420 {
constexpr int kWidebandGain = 38;
constexpr int kLowCutCorner = 57;
constexpr int kHighCutCorner = 59;
constexpr int kLTH[] = {3, 4, 90, 91};
constexpr int kHLGAIN[] = {9, 10, 96, 97};
constexpr int kCR[] = {11, 12, 98, 99};
constexpr int kFirstBand = 186;
}  // namespace hx420

constexpr int kBands = 16;

}  // namespace

// A side with no product throws here, so callers use the result without a null test.
com::ComPtr<IProduct2> Autofit::Product(int side) const {
  auto product = ProductOf(s_.SideProducts.at(side));
  if (!product) throw ToolkitError(E_POINTER, "The side has no product.");
  return product;
}

// The range test comes first so that an unknown id does not index the map, where -1 marks a
// parameter the product lacks.
bool Autofit::Present(int side, int paramId) const {
  return paramId >= 0 && paramId < kParamIdCount && s_.ParamIndexMap.at(side)[paramId] != -1;
}

com::ComPtr<IParameter> Autofit::Param(int side, int paramId) const {
  const LONG position = paramId >= 0 && paramId < kParamIdCount ? s_.ParamIndexMap.at(side)[paramId] : -1;
  return Item(IntParameters(Product(side).Get()).Get(), position);
}

com::ComPtr<IParameter> Autofit::ParamIfPresent(int side, int paramId) const {
  return Present(side, paramId) ? Param(side, paramId) : nullptr;
}

void Autofit::ShowStep(int side, bool show, bool withMarkerFile) {
  if (!host_.redraw) return;
  if (show || (withMarkerFile && std::filesystem::exists(host_.currentFolder / "showme.rsf")))
    host_.redraw->RedrawResponse(side);
}

// The strict comparison gives a frequency midway between two entries the lower of them.
int Autofit::NearestAudiometricIndex(int f) {
  if (f > 8000) return kFrequencyCount - 1;
  int best = 0;
  for (int i = 1; i < kFrequencyCount; ++i)
    if (std::abs(f - AudiometricFrequencies[i]) < std::abs(f - AudiometricFrequencies[best])) best = i;
  return best;
}

double Autofit::TargetAt(int level, int f, int side) const {
  // A level that matches neither of the first two input levels reads the third row.
  const int row = level == L(0) ? 0 : (level == L(1) || level == -1) ? 1 : 2;
  // Outside the audiometric range there is no neighbour to interpolate with;
  // the crossovers are 0 before any panel has shown them.
  f = std::clamp(f, AudiometricFrequencies.front(), AudiometricFrequencies.back());
  const int d = NearestAudiometricIndex(f);
  const auto& t = s_.Targets.at(side)[row];
  const double fd = AudiometricFrequencies[d];
  if (fd == f) return t[d];
  // Linear in Hz between the nearest point and its neighbour. With 10 dB at 750 Hz and 20 dB at
  // 1000 Hz, 900 Hz gives 20 - 10 * 100 / 250 = 16 dB. The clamp above keeps d - 1 and d + 1
  // inside the table, since f can lie below fd only when d is not the first point, and above it
  // only when d is not the last.
  if (f < fd) return t[d] - (t[d] - t[d - 1]) * (fd - f) / (fd - AudiometricFrequencies[d - 1]);
  return t[d] + (t[d + 1] - t[d]) * (f - fd) / (AudiometricFrequencies[d + 1] - fd);
}

void Autofit::FitParamToTarget(int level, int f, int paramId, int side, bool show) {
  if (level == -2) level = 90;
  if (level == -1) level = 65;
  // An absent parameter is skipped quietly, so callers can loop over ids a product may lack.
  if (!Present(side, paramId)) return;
  auto product = Product(side);
  auto p = Param(side, paramId);
  double target = TargetAt(level, f, side);
  const bool noise = paramId >= kFirstNoiseId && paramId <= kLastNoiseId;
  auto graph = noise ? GraphNamed(product.Get(), u"NoiseShaping") : GraphAt(product.Get(), 0);
  if (noise) target -= kNoiseOffset;
  double bestError = 999.0;
  const LONG current = ValueOf(p.Get());
  LONG best = current;
  LONG lastGood = best;
  // A parameter the response does not depend on at this point ties on every
  // value; it keeps its value so that what an earlier level fitted stands.
  std::optional<int64_t> firstError;
  bool allTie = true;
  const LONG lo = MinOf(p.Get()), hi = MaxOf(p.Get());
  for (LONG v = lo; v <= hi; ++v) {
    try {
      SetValue(p.Get(), v);
      Check(graph->Prepare());
      const double out = CalcPoint(graph.Get(), level, f);
      lastGood = v;
      const double error = std::abs(out - level - target);
      // In steps of 1/1000 dB, the lowest value of a tie kept.
      const auto steps = static_cast<int64_t>(error * 1000);
      if (!firstError) firstError = steps;
      allTie = allTie && steps == *firstError;
      // Errors of 2.0004 and 2.0001 dB both count as 2000 steps, so the earlier, lower value
      // stays.
      if (steps < static_cast<int64_t>(bestError * 1000)) {
        bestError = error;
        best = v;
      }
    } catch (const ToolkitError&) {
      // A value the toolkit refuses drops out of the search, and the parameter goes back to the
      // last value that computed.
      SetValue(p.Get(), lastGood);
    }
  }
  // If no value computed, allTie is still true and the starting value returns.
  SetValue(p.Get(), allTie ? current : best);
  ShowStep(side, show, true);
}

// Each search starts from the value the previous frequency left, so a frequency where all values
// tie votes for that value again.
void Autofit::FitParamByVote(int level, int paramId, int side, bool show) {
  auto p = Param(side, paramId);
  const LONG lo = MinOf(p.Get()), hi = MaxOf(p.Get());
  std::vector<int> counts(static_cast<std::size_t>(std::max<LONG>(hi - lo + 1, 0)), 0);
  for (int f : AudiometricFrequencies) {
    FitParamToTarget(level, f, paramId, side, false);
    const LONG v = ValueOf(p.Get());
    if (v >= lo && v <= hi) ++counts[v - lo];
  }
  LONG winner = lo;
  int most = -1;
  for (LONG v = lo; v <= hi; ++v)
    if (counts[v - lo] >= most) {  // the higher value of a tie wins
      most = counts[v - lo];
      winner = v;
    }
  SetValue(p.Get(), winner);
  ShowStep(side, show, false);
}

// Channels count from 1. The parameter gets the value with the smallest summed error over evenly
// spaced points in the channel.
void Autofit::FitChannelParam(int level, int c, int paramId, int side, bool show) {
  if (level == -2) level = 90;
  if (level == -1) level = 65;
  if (!Present(side, paramId)) return;
  auto product = Product(side);
  auto p = Param(side, paramId);
  const LONG n = NumChannels(product.Get());
  const int steps = n > 8 ? 20 : 10;
  // The list entries are in kHz; the result is cut to whole Hz.
  auto crossover = [&](int j) {  // between channels j and j + 1, in Hz
    if (j < 1 || j > static_cast<int>(std::size(kCrossoverIds))) throw ToolkitError(E_INVALIDARG, "No such crossover.");
    auto x = Param(side, kCrossoverIds[j - 1]);
    return static_cast<int>(std::trunc(1000 * ListEntry(x.Get(), ValueOf(x.Get()))));
  };
  const int lo = c == 1 ? 500 : crossover(c - 1);
  const int hi = c == n ? 5000 : crossover(c);
  // Integer division can leave the last point short of hi: from 1000 to 1755 Hz in 10 steps, the
  // step is 75 and the sweep ends at 1750.
  const int step = (hi - lo) / steps;
  auto graph = GraphAt(product.Get(), 0);
  const LONG vmin = MinOf(p.Get()), vmax = MaxOf(p.Get());
  const LONG current = ValueOf(p.Get());
  std::vector<double> scores;
  for (LONG v = vmin; v <= vmax; ++v) {
    SetValue(p.Get(), v);
    double score = 0;
    for (int k = 0; k <= steps; ++k) {
      const int f = std::min(lo + k * step, 8000);
      try {
        Check(graph->Prepare());
      } catch (const ToolkitError&) {
        // The penalty replaces what was summed so far and lies above the 999 limit below, so a
        // value whose graph cannot be prepared does not win.
        score = 10000.0;
      }
      const double out = CalcPoint(graph.Get(), level, f);
      score += std::abs(TargetAt(level, f, side) - (out - level));
    }
    scores.push_back(score);
  }
  // A response that does not depend on the parameter leaves it as it was.
  // Ties are judged to the 1/1000 dB the point searches work in, since a
  // limited output still differs in its last bits from value to value.
  const auto [lowest, highest] = std::minmax_element(scores.begin(), scores.end());
  // The empty test must come first, because both iterators are then end().
  if (!scores.empty() && *highest - *lowest < 0.001) {
    SetValue(p.Get(), current);
    ShowStep(side, show, true);
    return;
  }
  double best = 999.0;
  for (double score : scores)
    if (score < best) best = score;
  // Equal best scores are averaged: values 4, 5 and 6 give 5, while 4 and 5 give 4.5, which rounds
  // to the even 4.
  double sum = 0;
  int count = 0;
  for (std::size_t i = 0; i < scores.size(); ++i)
    if (scores[i] == best) {
      sum += vmin + static_cast<LONG>(i);
      ++count;
    }
  SetValue(p.Get(), count ? RoundHalfEven(sum / count) : 0);
  ShowStep(side, show, true);
}

void Autofit::AutofitHX420(int side) {
  using namespace hx420;
  if (!AutofitActive) return;
  auto product = Product(side);
  // The channel id tables hold four entries, hence the cap.
  const int n = std::min<LONG>(NumChannels(product.Get()), 4);
  auto set = [&](int id, LONG v) { SetValue(Param(side, id).Get(), v); };
  {
    auto gain = Param(side, kWidebandGain);
    // Two thirds of the range: a maximum of 40 gives 26.67, set as 27.
    SetValue(gain.Get(), RoundHalfEven(MaxOf(gain.Get()) / 3.0 * 2));
    auto low = Param(side, kLowCutCorner);
    SetValue(low.Get(), MinOf(low.Get()));
    auto high = Param(side, kHighCutCorner);
    SetValue(high.Get(), MaxOf(high.Get()));
  }
  const bool ratios = Present(side, kCR[0]);
  for (int i = 0; i < n; ++i) set(kHLGAIN[i], 9);
  if (ratios)
    for (int i = 0; i < n; ++i) set(kCR[i], 0);
  for (int i = 0; i < n; ++i) set(kLTH[i], 1);
  for (int k = 0; k < kBands; ++k) set(kFirstBand + k, 4);

  auto bandFrequency = [](int k) { return k == 0 ? 125 : 500 * k; };
  // The parameters influence one another's best value, so the whole sequence repeats. The gain is
  // voted once per pass, then two rounds fit bands and high-level gains at the third input level,
  // ratios at the second and lower thresholds at the first.
  for (int pass = 0; pass < 2; ++pass) {
    FitParamByVote(L(2), kWidebandGain, side, false);
    for (int inner = 0; inner < 2; ++inner) {
      for (int k = 0; k < kBands; ++k) FitParamToTarget(L(2), bandFrequency(k), kFirstBand + k, side, false);
      const auto& x = s_.CrossoverFrequencies;
      // Channel centres, with 8000 Hz as the upper end: crossovers of 1000, 2000 and 4000 give
      // 500, 1500, 3000 and 6000.
      const std::array<int, 4> cf = {RoundHalfEven(x[0] / 2.0), RoundHalfEven(x[0] + (x[1] - x[0]) / 2.0),
                                     RoundHalfEven(x[1] + (x[2] - x[1]) / 2.0),
                                     RoundHalfEven(x[2] + (8000 - x[2]) / 2.0)};
      for (int i = 0; i < n; ++i) FitParamToTarget(L(2), cf[i], kHLGAIN[i], side, false);
      if (ratios)
        for (int i = 0; i < n; ++i) FitParamToTarget(L(1), cf[i], kCR[i], side, false);
      for (int i = 0; i < n; ++i) FitParamToTarget(L(0), cf[i], kLTH[i], side, false);
    }
  }
  // The bands finish on the first input level, which replaces their earlier fit except where the
  // response ties on every value.
  for (int k = 0; k < kBands; ++k) FitParamToTarget(L(0), bandFrequency(k), kFirstBand + k, side, false);
}

}  // namespace fitting::autofit

// The HX860 and HX910 families' search routines: the newer libraries'
// parameter numbering.
#include <algorithm>
#include <cmath>

#include "autofit.h"
#include "channel_tables.h"
#include "product_calls.h"

namespace fitting::autofit {

using namespace calls;

namespace {

constexpr int kWidebandGain = 49;
constexpr int kVC = 50;
constexpr int kAGCO = 67;
constexpr int kEQ1Centre = 200;
constexpr int kEQ8Centre = 228;
constexpr int kEQ5[] = {216, 217, 218};
// These tables are indexed by channel from 0, while FitChannelParam counts channels from 1, hence
// the i + 1 in its calls.
constexpr const auto& kCF = channels::kCrossovers;
constexpr const auto& kLTH = channels::kLowerThreshold;
constexpr const auto& kUTH = channels::kUpperThreshold;
constexpr const auto& kLLGAIN = channels::kLowLevelGain;
constexpr const auto& kHLGAIN860 = channels::kHighLevelGain;
constexpr const auto& kCR = channels::kCompressionRatio;
constexpr int kSlowAttack = 70, kSlowRelease = 71;
constexpr int kFirstBand = 90;  // band k at 89 + k
constexpr int kBands = 16;
constexpr int kTopBandRaise[] = {1, 3, 4, 6, 8, 11};  // bands 11 to 16
// The frequency at which each band is searched, by band index from 0.
constexpr int kHX910Bands[kBands] = {250,  500,  1000, 1500, 2000, 2500, 3000, 3450,
                                     3800, 4400, 4900, 5300, 6000, 6500, 7000, 7500};
// Both newer families number the high-level gains alike.
constexpr const auto& kHLGAIN = kHLGAIN860;

// These two are positions in the extended parameter collection, not ParamIDs, and are passed
// straight to Item.
constexpr int kExtDigVCDefault = 13;
constexpr int kExtLowBatMode = 21;

int HX860BandFrequency(int k) { return k == 0 ? 250 : 500 * k; }

}  // namespace

// Searches entries 0 to last inclusive. The first of equal peaks wins, and a row with nothing
// above 0 gives index 0.
int Autofit::PeakIndex(int side, int row, int last) const {
  const auto& t = s_.Targets.at(side)[row];
  int m = 0;
  double best = 0.0;
  for (int i = 0; i <= last; ++i)
    if (t[i] > best) {
      best = t[i];
      m = i;
    }
  return m;
}

// Looks at the targets of the first input level over the full row; the first of equal minima wins.
int Autofit::TroughIndex(int side) const {
  const auto& t = s_.Targets.at(side)[0];
  int m = 0;
  double best = 999.0;
  for (int i = 0; i < kFrequencyCount; ++i)
    if (t[i] < best) {
      best = t[i];
      m = i;
    }
  return m;
}

// The id ranges may have gaps and are tested one by one, but the slow attack and release must
// exist, since they are looked up without a test.
void Autofit::Company6Defaults(int side) {
  auto toDefault = [&](int id) {
    auto p = Param(side, id);
    SetValue(p.Get(), DefaultOf(p.Get()));
  };
  auto presentToDefault = [&](int first, int last) {
    for (int id = first; id <= last; ++id)
      if (Present(side, id)) toDefault(id);
  };
  presentToDefault(30, 45);
  toDefault(kSlowAttack);
  toDefault(kSlowRelease);
  presentToDefault(77, 84);
  presentToDefault(288, 303);
  presentToDefault(308, 315);
}

// Adds a rising lift to bands 11 to 16, held within each parameter's limits: with a maximum of 24,
// band 16 at 20 ends at 24, not 31. It has to follow the last band search, which would otherwise
// overwrite the lift.
void Autofit::RaiseTopBands(int side) {
  for (int i = 0; i < 6; ++i) {
    auto p = Param(side, 100 + i);
    SetValue(p.Get(), std::clamp<LONG>(ValueOf(p.Get()) + kTopBandRaise[i], MinOf(p.Get()), MaxOf(p.Get())));
  }
}

void Autofit::AutofitHX860(int side) { HX860Fit(side, s_.CompanyIdNo == 19); }

// Presets first, then one wideband gain search, then two passes over channels and bands, then a
// finish that depends on the brand. Company 19 takes its peak from the second target row instead
// of the first and has its own finish.
void Autofit::HX860Fit(int side, bool company19) {
  if (!AutofitActive) return;
  const int brand = company19 ? 19 : s_.CompanyIdNo;
  auto product = Product(side);
  const int n = std::min<LONG>(NumChannels(product.Get()), 8);
  auto set = [&](int id, LONG v) { SetValue(Param(side, id).Get(), v); };
  {
    auto agco = Param(side, kAGCO);
    SetValue(agco.Get(), DefaultOf(agco.Get()));
  }
  if (brand == 6) Company6Defaults(side);
  {
    auto gain = Param(side, kWidebandGain);
    SetValue(gain.Get(), RoundHalfEven(MaxOf(gain.Get()) / 3.0 * 2));
    auto eq1 = Param(side, kEQ1Centre);
    SetValue(eq1.Get(), MinOf(eq1.Get()));
    auto eq8 = Param(side, kEQ8Centre);
    SetValue(eq8.Get(), MaxOf(eq8.Get()));
  }
  // The first channel's parameter stands for the whole group: when it is absent, the presets for
  // that group are skipped.
  const bool highGains = Present(side, kHLGAIN860[0]);
  const bool lowGains = Present(side, kLLGAIN[0]);
  const bool ratios = Present(side, kCR[0]);
  if (highGains)
    for (int i = 0; i < n; ++i) set(kHLGAIN860[i], 3);
  if (lowGains)
    for (int i = 0; i < n; ++i) {
      auto p = Param(side, kLLGAIN[i]);
      SetValue(p.Get(), brand == 6 ? MaxOf(p.Get()) : 9);
    }
  if (ratios)
    for (int i = 0; i < n; ++i) set(kCR[i], 0);
  for (int i = 0; i < n; ++i) set(kLTH[i], 1);
  for (int k = 0; k < kBands; ++k)
    if (Present(side, kFirstBand + k)) set(kFirstBand + k, 2);

  // The wideband gain is fitted where the target is largest among the first seven audiometric
  // points, so higher frequencies do not steer it.
  const int peak = PeakIndex(side, company19 ? 1 : 0, 6);
  FitParamToTarget(brand == 6 ? L(0) : L(2), AudiometricFrequencies[peak], kWidebandGain, side, false);

  // Channel gains, bands, ratios and thresholds share one response, so the second pass corrects
  // the early ones for what the later ones changed.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < n; ++i)
      if (Present(side, kHLGAIN860[i])) FitChannelParam(L(2), i + 1, kHLGAIN860[i], side, false);
    if (lowGains)
      for (int i = 0; i < n; ++i) FitChannelParam(L(0), i + 1, kLLGAIN[i], side, false);
    for (int k = 0; k < kBands; ++k) FitParamToTarget(L(2), HX860BandFrequency(k), kFirstBand + k, side, false);
    if (ratios)
      for (int i = 0; i < n; ++i) FitChannelParam(L(1), i + 1, kCR[i], side, false);
    // When low-level gains exist they are already fitted at the first input level, so the
    // thresholds move to the second.
    for (int i = 0; i < n; ++i) FitChannelParam(lowGains ? L(1) : L(0), i + 1, kLTH[i], side, false);
  }
  // Company 19 ends on the second input level: the gain is refitted at 2000 Hz, then the bands
  // around it, and the endings below are not reached.
  if (company19) {
    FitParamToTarget(L(1), 2000, kWidebandGain, side, false);
    for (int k = 0; k < kBands; ++k) FitParamToTarget(L(1), HX860BandFrequency(k), kFirstBand + k, side, false);
    return;
  }
  // Each search overwrites the one before, so the last level that is not negative decides the
  // gain, unless the response ties there and the earlier value stays.
  if (brand == 4)
    for (int level : {L(2), L(1), L(0)})
      if (level >= 0) FitParamToTarget(level, 2000, kWidebandGain, side, false);
  if (brand == 6) RaiseTopBands(side);
}

// Gives channel centres in Hz. Products without crossover parameters get fixed values, with zeros
// after the fourth when there are not eight channels. presenceTests tells whether crossovers 6 and
// 7 may be missing; without it both are read directly.
std::array<int, 8> Autofit::HX910Centres(int side, bool presenceTests) const {
  if (!Present(side, kCF[0])) {
    if (NumChannels(Product(side).Get()) == 8) return {250, 500, 750, 1250, 1750, 2500, 4000, 7000};
    return {500, 750, 2000, 4000, 0, 0, 0, 0};
  }
  auto khz = [&](int k) {  // CFk, k from 1
    auto p = Param(side, kCF[k - 1]);
    return ListEntry(p.Get(), ValueOf(p.Get()));
  };
  std::array<int, 8> cf{};
  std::array<double, 8> c{};  // c[k] = Ck
  for (int k = 1; k <= 5; ++k) c[k] = khz(k);
  // The first channel starts at 0 Hz and the others lie midway between crossovers: 0.5 and 1.0 kHz
  // give centres of 250 and 750 Hz.
  cf[0] = RoundHalfEven(c[1] * 1000 / 2);
  for (int k = 2; k <= 5; ++k) cf[k - 1] = RoundHalfEven((c[k - 1] + c[k]) * 1000 / 2);
  if (!presenceTests) {
    c[6] = khz(6);
    c[7] = khz(7);
    cf[5] = RoundHalfEven((c[5] + c[6]) * 1000 / 2);
    cf[6] = RoundHalfEven((c[6] + c[7]) * 1000 / 2);
    // 8.1 kHz serves as the upper end of the last channel, so a seventh crossover of 6.0 kHz gives
    // 7050 Hz.
    cf[7] = RoundHalfEven((c[7] + 8.1) * 1000 / 2);
    return cf;
  }
  const bool cf6 = Present(side, kCF[5]), cf7 = Present(side, kCF[6]);
  if (Present(side, kCF[4])) {
    // A missing sixth crossover is taken as 8 kHz; with the fifth at 4 kHz the sixth centre
    // becomes 6000 Hz. Centres that need a missing seventh crossover stay 0.
    c[6] = cf6 ? khz(6) : 8.0;
    cf[5] = RoundHalfEven((c[5] + c[6]) * 1000 / 2);
  }
  if (cf6 && cf7) {
    c[7] = khz(7);
    cf[6] = RoundHalfEven((c[6] + c[7]) * 1000 / 2);
  }
  if (cf7) cf[7] = RoundHalfEven((khz(7) + 8.1) * 1000 / 2);
  return cf;
}

// Absent bands are skipped inside FitParamToTarget. Bands are fitted one after another, each
// against the current setting of the others, which is why callers repeat this.
void Autofit::FitHX910Bands(int level, int side) {
  for (int k = 0; k < kBands; ++k) FitParamToTarget(level, kHX910Bands[k], kFirstBand + k, side, false);
}

// The common starting point of the three searching HX910 variants. Optional groups are recognised
// by their first channel, while the AGCO, wideband gain and first equaliser centre must exist.
void Autofit::HX910Presets(int side, bool eq5Defaults) {
  const int brand = s_.CompanyIdNo;
  const int n = std::min<LONG>(NumChannels(Product(side).Get()), 8);
  auto toDefault = [&](int id) {
    auto p = Param(side, id);
    SetValue(p.Get(), DefaultOf(p.Get()));
  };
  auto set = [&](int id, LONG v) { SetValue(Param(side, id).Get(), v); };
  if (eq5Defaults)
    for (int id : kEQ5)
      if (Present(side, id)) toDefault(id);
  toDefault(kAGCO);
  if (brand == 6) Company6Defaults(side);
  {
    auto gain = Param(side, kWidebandGain);
    SetValue(gain.Get(), RoundHalfEven(MaxOf(gain.Get()) / 3.0 * 2));
    auto eq1 = Param(side, kEQ1Centre);
    // Brand 6 starts one position above the minimum.
    SetValue(eq1.Get(), MinOf(eq1.Get()) + (brand == 6 ? 1 : 0));
  }
  if (auto eq8 = ParamIfPresent(side, kEQ8Centre)) SetValue(eq8.Get(), MaxOf(eq8.Get()));
  if (Present(side, kHLGAIN[0]))
    for (int i = 0; i < n; ++i) toDefault(kHLGAIN[i]);
  if (Present(side, kLLGAIN[0]))
    for (int i = 0; i < n; ++i) toDefault(kLLGAIN[i]);
  if (Present(side, kCR[0]))
    for (int i = 0; i < n; ++i) set(kCR[i], 0);
  if (Present(side, kLTH[0]))
    for (int i = 0; i < n; ++i) set(kLTH[i], 5);
  if (Present(side, kUTH[0]))
    for (int i = 0; i < n; ++i) set(kUTH[i], 10);
  for (int k = 0; k < kBands; ++k)
    if (Present(side, kFirstBand + k)) set(kFirstBand + k, 4);
}

// Chooses the variant by the parameters present. The low-level gains are tested first, so a
// product lacking both gain groups takes the AutofitHX910NoLowGain route.
void Autofit::AutofitHX910(int side) {
  if (!AutofitActive) return;
  if (s_.CompanyIdNo == 17) return AutofitHX910FromAudiogram(side);
  if (!Present(side, kLLGAIN[0])) return AutofitHX910NoLowGain(side);
  if (!Present(side, kHLGAIN[0])) return AutofitHX910NoHighGain(side);
  const int brand = s_.CompanyIdNo;

  // The fit runs against targets raised by the volume-control attenuation;
  // the screen's targets come back on every way out.
  struct Restore {
    std::array<TargetRows, kSides>& targets;
    std::optional<std::array<TargetRows, kSides>> saved;
    ~Restore() {
      if (saved) targets = *saved;
    }
  } restore{s_.Targets, std::nullopt};
  if (s_.FeatureSwitch(56)) {
    // The copy must be made before the targets are raised. With an attenuation of 6, a target of
    // 20 is searched as 26.
    restore.saved = s_.Targets;
    for (auto& row : s_.Targets[side])
      for (double& t : row) t += s_.VCAttenuation[side];
  }

  HX910Presets(side, true);
  FitParamToTarget(L(0), AudiometricFrequencies[PeakIndex(side, 0, kFrequencyCount - 1)], kWidebandGain, side, false);
  // A gain that ended at its maximum is backed off by 2 before the channel and band searches,
  // which then fit around the lower gain.
  if (brand == 23) {
    auto gain = Param(side, kWidebandGain);
    const LONG hi = MaxOf(gain.Get());
    if (ValueOf(gain.Get()) == hi) SetValue(gain.Get(), hi - 2);
  }
  const auto cf = HX910Centres(side, true);
  // High-level gains and bands are fitted at the third input level and low-level gains at the
  // first; three rounds let them settle against one another.
  for (int pass = 0; pass < 3; ++pass) {
    if (Present(side, kHLGAIN[0]))
      for (int i = 0; i < 8; ++i) FitParamToTarget(L(2), cf[i], kHLGAIN[i], side, false);
    FitHX910Bands(L(2), side);
    if (Present(side, kLLGAIN[0]))
      for (int i = 0; i < 8; ++i) FitParamToTarget(L(0), cf[i], kLLGAIN[i], side, false);
  }
  // The bands end on the first input level, replacing their fit at the third.
  for (int pass = 0; pass < 3; ++pass) FitHX910Bands(L(0), side);
  if (brand == 6) RaiseTopBands(side);
  if (restore.saved) {
    s_.Targets = *restore.saved;
    // Emptying the copy keeps the destructor from writing the targets a second time.
    restore.saved.reset();
  }
  if (brand == 23) {
    auto ext = ExtParameters(Product(side).Get());
    auto vc = Param(side, kVC);
    const LONG e13 = ValueOf(Item(ext.Get(), kExtDigVCDefault).Get());
    // The volume control sits half the extended value below its maximum, rounded to even: 5 gives
    // 2 below, 7 gives 4 below.
    SetValue(vc.Get(), MaxOf(vc.Get()) - RoundHalfEven(e13 / 2.0));
    SetValue(Item(ext.Get(), kExtLowBatMode).Get(), 1);
  }
}

// Without low-level gains the compression ratios are fitted at the first input level in their
// place. The wideband gain follows the smallest target instead of the largest, and the bands
// finish on the second level.
void Autofit::AutofitHX910NoLowGain(int side) {
  HX910Presets(side, false);
  FitParamToTarget(L(0), AudiometricFrequencies[TroughIndex(side)], kWidebandGain, side, false);
  const auto cf = HX910Centres(side, false);
  for (int pass = 0; pass < 3; ++pass) {
    if (Present(side, kHLGAIN[0]))
      for (int i = 0; i < 7; ++i) FitParamToTarget(L(2), cf[i], kHLGAIN[i], side, false);
    FitHX910Bands(L(2), side);
    if (Present(side, kCR[0]))
      for (int i = 0; i < 8; ++i) FitParamToTarget(L(0), cf[i], kCR[i], side, false);
  }
  for (int pass = 0; pass < 3; ++pass) FitHX910Bands(L(1), side);
  if (s_.CompanyIdNo == 6) RaiseTopBands(side);
}

// Without high-level gains the compression ratios do the work at the third input level, searched
// over whole channels, while low-level gains and bands are fitted at the first.
void Autofit::AutofitHX910NoHighGain(int side) {
  const int brand = s_.CompanyIdNo;
  const int k = brand == 23 ? 8 : 7;
  // The lower thresholds keep their values when no preset goes in.
  std::vector<LONG> thresholds;
  const int n = std::min<LONG>(NumChannels(Product(side).Get()), 8);
  const bool hasThresholds = Present(side, kLTH[0]);
  // Read before HX910Presets runs, since that sets the lower thresholds to 5.
  if (hasThresholds)
    for (int i = 0; i < n; ++i) thresholds.push_back(ValueOf(Param(side, kLTH[i]).Get()));
  HX910Presets(side, false);
  if (brand != 6) {
    auto eq1 = Param(side, kEQ1Centre);
    // The centre's list may run in either direction; comparing its first two entries shows which
    // end holds the lowest frequency. Brand 6 keeps the preset.
    const bool falling = ListEntry(eq1.Get(), 1) < ListEntry(eq1.Get(), 0);
    SetValue(eq1.Get(), falling ? MaxOf(eq1.Get()) : MinOf(eq1.Get()));
  }
  if (hasThresholds) {
    // The position of the value 50 is looked up on the first channel and used for the others too.
    // If it is not found, or there is no link, the saved thresholds replace the preset.
    const int at50 = host_.link ? host_.link->IndexOfParamValue(50, side, kLTH[0]) : -1;
    for (int i = 0; i < n; ++i) SetValue(Param(side, kLTH[i]).Get(), at50 >= 0 ? at50 : thresholds[i]);
  }
  // Brands 14 and 23 fit the gain at the largest target, the others at the smallest.
  const int m = brand == 14 || brand == 23 ? PeakIndex(side, 0, kFrequencyCount - 1) : TroughIndex(side);
  FitParamToTarget(L(0), AudiometricFrequencies[m], kWidebandGain, side, false);
  const auto cf = HX910Centres(side, false);
  for (int pass = 0; pass < 3; ++pass) {
    // Inner repeats let a group settle before the next one is fitted against it.
    for (int twice = 0; twice < 2; ++twice)
      if (Present(side, kLLGAIN[0]))
        for (int i = 0; i < k; ++i) FitParamToTarget(L(0), cf[i], kLLGAIN[i], side, false);
    for (int thrice = 0; thrice < 3; ++thrice) FitHX910Bands(L(0), side);
    for (int twice = 0; twice < 2; ++twice)
      if (Present(side, kCR[0]))
        for (int c = 1; c <= 8; ++c) FitChannelParam(L(2), c, kCR[c - 1], side, false);
  }
  // For brand 14 the bands finish on the second input level instead of the first.
  if (brand == 14)
    for (int thrice = 0; thrice < 3; ++thrice) FitHX910Bands(L(1), side);
  if (brand == 6) RaiseTopBands(side);
}

}  // namespace fitting::autofit

/*
 * Converts a product record into the PAL parameter block and back. ProductToPal packs the
 * front-end choices into a bit page, derives routing, delay, channel sizes and gain curves, and
 * has the filter sections designed; PalToProduct undoes those steps. CompletePal takes a decoded
 * block and rebuilds its delay and front-end sections from the same page, so it has to run before
 * PalToProduct copies the sections out. The three functions share the page layout, so a bit range
 * moved in one must move in the others. They read the device state through StateOf, which supplies
 * reset defaults when the context has none.
 */
#include "record_to_pal_hx850.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "chip_conversion.h"
#include "com/errorinfo.h"
#include "pal_bits.h"

namespace hx850 {

// Both tables are indexed by the transition speed, 0 to 7. Table A holds eight different values,
// so PalToProduct can find the speed again from it; table B repeats 11 and 12 and could not serve
// for that.
const int kTransSpeedTableA[8] = {120, 60, 39, 29, 23, 19, 16, 14};
const int kTransSpeedTableB[8] = {11, 11, 11, 11, 11, 12, 12, 12};

namespace {

const FilterSectionHx850 kIdentity{0, 1.0, 0, 0, 0, 0};

HRESULT Fail(const char* text) { return com::ReportErrorUtf8(kConversionErrorHx850, text); }

// The defaults are built once, on the first call, and live until the program ends, so the returned
// reference stays valid even when the context carries no state.
const PalStateHx850& StateOf(const ConversionContextHx850& context) {
  static const PalStateHx850 defaults = [] {
    PalStateHx850 s;
    s.Reset();
    return s;
  }();
  return context.State ? *context.State : defaults;
}

// Index 0 divides the clock by 128 and index 1 by 64, so index 1 doubles the rate. The index must
// be 0 or 1, as 2 would make the divisor zero.
double SampleRate(const PalStateHx850& s) { return s.ClockRate / ((2 - s.SampleRateIndex) * 64.0); }

bool InSet(int v, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), v) != set.end(); }

// The limit depends on the hybrid: kHybrid32 turns anything under 4 into 0, kHybrid33 and
// kHybrid35 only cap at 60, and the others raise small values to 4. A delay of 3 thus becomes 0, 3
// or 4.
double LimitDelay(double tau, int h) {
  if (h == kHybrid32) return tau < 4 ? 0 : tau;
  if (h == kHybrid33 || h == kHybrid35) return tau > 60 ? 60 : tau;
  return tau < 4 ? 4 : tau;
}

// The descriptor codec of the shared layer keeps a kind-7 raw value where
// the order goes.
model::FilterSpec ToShared(const FilterSpecHx850& s) {
  return {s.Kind, s.Kind == kRawFilterSpecKind ? s.RawCode : s.CodeA, s.CodeB, s.CodeC, s.CodeD, 0};
}
FilterSpecHx850 FromShared(const model::FilterSpec& s) {
  // Undoes ToShared: for the raw kind the order slot holds the raw code, so it moves to RawCode
  // and the other codes are cleared.
  if (s.Type == kRawFilterSpecKind) return {s.Type, 0, 0, 0, 0, s.Order};
  return {s.Type, s.Order, s.CentreCode, s.DepthCode, s.QCode, 0};
}
FilterSpecHx850 ToSpec(const EqDefHx850& d) { return {d.Kind, d.Order, d.Centre, d.Depth, d.Q, d.Raw}; }
EqDefHx850 ToDef(const FilterSpecHx850& s) { return {s.Kind, s.CodeA, s.CodeB, s.CodeC, s.CodeD, s.RawCode}; }

void EncodeEqRecord(pal::BitImage& image, int n, const FilterSpecHx850& filt) {
  const model::FilterSpec shared = ToShared(filt);
  model::EncodeTableEntry(image, n, &shared);
}
FilterSpecHx850 DecodeEqRecord(pal::BitImage& image, int n) {
  model::FilterSpec shared;
  model::DecodeTableEntry(image, n, shared);
  return FromShared(shared);
}

struct Routing {
  int A[2], B[2], C[2], D[2];
  double OffsetDb;
};

// Modes 3 and 4 return first, so they ignore hrx and add no offset. For mode 4, m must be 0 to 2:
// with m = 1 codes C and D become {2, 3}, and PalToProduct gets m back as 3 - 2.
Routing RoutingOf(int mode, int hrx, int m) {
  if (mode == 3) return {{3, 0}, {3, 0}, {0, 3}, {0, 3}, 0};
  if (mode == 4) return {{0, 0}, {0, 0}, {3 - m, 3}, {3 - m, 3}, 0};
  const int group = InSet(mode, {0, 7, 8, 10, 12})    ? 0
                    : InSet(mode, {1, 9, 11, 13, 14}) ? 1
                    : InSet(mode, {5, 6})             ? 2
                                                      : 3;
  // Rows follow the group number above; the last row also takes modes 2, 15, 16 and 17, which no
  // set names.
  static const Routing kPlain[4] = {{{0, 3}, {0, 3}, {3, 0}, {3, 0}, 0},
                                    {{0, 0}, {0, 0}, {2, 2}, {2, 2}, 0},
                                    {{3, 0}, {3, 0}, {0, 3}, {0, 3}, 0},
                                    {{0, 0}, {0, 0}, {3, 3}, {3, 3}, 0}};
  static const Routing kHrx[4] = {{{0, 3}, {3, 3}, {0, 0}, {3, 0}, 18},
                                  {{0, 0}, {3, 3}, {0, 0}, {3, 3}, 12},
                                  {{3, 0}, {3, 3}, {0, 0}, {0, 3}, 18},
                                  {{0, 0}, {3, 3}, {0, 0}, {3, 3}, 18}};
  return hrx ? kHrx[group] : kPlain[group];
}

// Gives the OffsetDb that RoutingOf added for the same mode and hrx, so PalToProduct can subtract
// it. A change to an offset in kHrx has to be repeated here.
double RoutingOffsetBack(int mode, int hrx) {
  if (!hrx) return 0;
  if (InSet(mode, {1, 9, 11, 13, 14})) return 12;
  if (InSet(mode, {0, 2, 5, 6, 7, 8, 10, 12, 15, 16, 17})) return 18;
  return 0;
}

template <size_t N>
void Copy2(int (&to)[N], const int (&from)[N]) {
  std::copy(std::begin(from), std::end(from), std::begin(to));
}

// The five values obey g2 - g1 = (u - l1) * s, and mode names the one to compute from the other
// four, overwriting it in the record. With l1 = 50, u = 90, g1 = 30 and s = -0.5, mode 3 gives g2
// = 40 * -0.5 + 30 = 10.
HRESULT SolveCurve(int mode, ChannelRecordHx850& c) {
  double& l1 = c.LowerThresholdDb;
  double& u = c.UpperThresholdDb;
  double& g1 = c.LowLevelGainDb;
  double& g2 = c.HighLevelGainDb;
  double& s = c.CompressionSlope;
  switch (mode) {
    // A flat curve has no slope to divide by, so both thresholds are made equal; mode 1 does the
    // same, and mode 4 takes slope 0 when the thresholds coincide.
    case 0: l1 = s == 0 ? u : u - (g2 - g1) / s; return S_OK;
    case 1: u = s == 0 ? l1 : (g2 - g1) / s + l1; return S_OK;
    case 2: g1 = g2 - (u - l1) * s; return S_OK;
    case 3: g2 = (u - l1) * s + g1; return S_OK;
    case 4: s = u == l1 ? 0 : (g2 - g1) / (u - l1); return S_OK;
    default: return Fail("Not enough I/O parameters were specified. [PAL]");
  }
}

}  // namespace

// Coefficients are stored with 14 fraction bits, so 1.0 becomes 16384 and -1.5 becomes -24576; a
// remainder below one step is cut toward zero.
void SectionToFixed(const FilterSectionHx850& s, RawSectionHx850& fixed) {
  fixed.Kind = s.Enabled;
  const double c[5] = {s.N0, s.N1, s.N2, s.D1, s.D2};
  // A design that failed gives 0 for a coefficient that is not a number and
  // the int limits for a runaway one, never what an undefined cast leaves.
  for (int k = 0; k < 5; ++k)
    fixed.Coef[k] =
        static_cast<int>(std::clamp<int64_t>(pal::TruncateTowardZero(c[k] * 16384.0), INT32_MIN, INT32_MAX));
}

// The scale is a power of two, so the division is exact and SectionToFixed returns the same
// integers afterwards.
void FixedToSection(const RawSectionHx850& fixed, FilterSectionHx850& s) {
  s.Enabled = fixed.Kind;
  const double k = 1.0 / 16384.0;
  s.N0 = fixed.Coef[0] * k;
  s.N1 = fixed.Coef[1] * k;
  s.N2 = fixed.Coef[2] * k;
  s.D1 = fixed.Coef[3] * k;
  s.D2 = fixed.Coef[4] * k;
}

// The record is not read-only here: a very small CR is raised, and the noise definitions are
// rewritten. On failure the block keeps what was filled in up to that point, so a caller must
// check the result before using it.
HRESULT ProductToPal(ProductParamsHx850& r, const ConversionContextHx850& context, PalParamsHx850& pal) {
  const PalStateHx850& state = StateOf(context);
  const double fs = SampleRate(state);
  const double d = DirectionalDelay(state.ReferenceValue);
  const int h = context.Hybrid;
  pal::BitImage page;

  // The record's own offset wins, then the difference of the two reference levels if the state
  // flags one, then 20. Bit 51 keeps whether the record gave the offset.
  double offset = r.MicOffsetGiven      ? r.MicOffset
                  : state.ReferenceFlag ? state.ReferenceLevelA - state.ReferenceLevelC
                                        : 20.0;
  // The page field is a signed byte, hence the range. The cast below drops the fraction, so 20.7
  // is stored as 20, while the front-end design in this function still gets 20.7.
  offset = std::clamp(offset, -128.0, 127.0);
  page.Range(0, 7).Set(1);
  page.Range(8, 9).Set(1);
  page.Range(10, 17).Set(r.DAICompCF);
  page.Range(18, 25).Set(r.FEMode);
  page.Range(26, 33).Set(static_cast<int>(offset));
  page.Range(34, 41).Set(r.FrontCornerIndex);
  page.Range(42, 49).Set(r.FrontNormIndex);
  page.Range(51, 51).Set(r.MicOffsetGiven);
  // Ranges include both ends, so each mode takes three bits: channel 2 uses 59 to 61, and channel
  // 3 ends at 64, just before the next field.
  for (int c = 0; c < 4; ++c) page.Range(53 + 3 * c, 55 + 3 * c).Set(r.Channel[c].SolveMode);
  page.Range(65, 72).Set(r.LowFreqEQ);
  page.Range(73, 73).Set(r.DirEnable);
  // Stored in hundredths. The added 0.5 rounds, since 0.29 * 100 comes out just under 29 and would
  // otherwise be cut to 28.
  page.Range(74, 81).Set(static_cast<int>(r.Beta * 100 + 0.5));
  page.Range(250, 255).Set(r.DAICompGain);

  pal.HrxFlag[0] = pal.HrxFlag[1] = r.HRX;
  // Mode 4 routing computes 3 minus this index, so the range is checked before RoutingOf is
  // called.
  if (r.MicAttenIndex < 0 || r.MicAttenIndex > 2)
    return Fail("The mic attenuation can only be 0, -6, or -12 dB. [PAL]");
  if (r.Beta < 0.0) return Fail("The value for beta must be greater than 0. [PAL]");

  const int mode = r.FEMode;
  const Routing routing = RoutingOf(mode, r.HRX, r.MicAttenIndex);
  Copy2(pal.RoutingCodeA, routing.A);
  Copy2(pal.RoutingCodeB, routing.B);
  Copy2(pal.RoutingCodeC, routing.C);
  Copy2(pal.RoutingCodeD, routing.D);

  Copy2(pal.BandGainCode, r.BandGain);
  pal.FrontEndMode = mode;
  pal.FeatureFlagD = 1;
  pal.FeatureCodeE = (mode == 3 || mode == 4) ? 1 : (mode == 6 || mode == 14) ? 0 : 2;
  const bool noiseOnly = r.NoiseInsertion == 3 || r.NoiseInsertion == 4;
  // One flag goes to slot 0 and the other to slot 1 of both arrays. Noise insertion 3 or 4 clears
  // both, whatever the mode.
  const int enableA = (InSet(mode, {3, 5, 6}) || noiseOnly) ? 0 : 1;
  const int enableB = (InSet(mode, {0, 7, 8, 10, 12}) || noiseOnly) ? 0 : 1;
  pal.RoutingFlagB[0] = pal.RoutingFlagC[0] = enableA;
  pal.RoutingFlagB[1] = pal.RoutingFlagC[1] = enableB;

  double tau = 0;
  if (InSet(mode, {1, 9, 11, 13, 15, 16, 17}))
    tau = d * 1e6;
  else if (mode == 2)
    tau = d * r.Beta * 1e6;
  // Other modes skip the limiter because their delay must stay 0; on a hybrid with a lower bound
  // of 4 it would turn that 0 into 4.
  if (InSet(mode, {1, 2, 9, 11, 13, 15, 16, 17})) tau = LimitDelay(tau, h);
  pal.DirectionalDelay = tau;

  // Slots that no step below designs must not keep coefficients from an earlier conversion.
  for (FilterSectionHx850& s : pal.Section) s = kIdentity;
  for (int i = 3; i <= 10; ++i) {
    // A raw section has no parameters to design from, so its stored coefficients are used
    // directly.
    if (r.EqDef[i].Kind == kRawFilterSpecKind) {
      FixedToSection(r.RawSection[i], pal.Section[i]);
      continue;
    }
    const HRESULT hr = DesignEqSection(ToSpec(r.EqDef[i]), fs, context, pal.Section[i]);
    if (FAILED(hr)) return hr;
  }
  FrontEndSettingsHx850 fe;
  fe.Mode = mode;
  fe.CornerIndex = r.FrontCornerIndex;
  fe.NormIndex = r.FrontNormIndex;
  fe.OffsetDb = offset;
  fe.CfIndex = r.DAICompCF;
  fe.GainIndex = r.DAICompGain;
  fe.Fs = fs;
  fe.DirEnable = r.DirEnable;
  fe.LowFreqIndex = r.LowFreqEQ;
  fe.SpacingMm = state.ReferenceValue;
  fe.Beta = r.Beta;
  fe.Compensation = state.CalSection[0];
  fe.FeedbackCanceller = r.FeedBackCanceller;
  HRESULT hr = DesignFrontEnd(fe, context, pal.Section);
  if (FAILED(hr)) return hr;

  // Definitions 3 to 8 fit in the page; 9 and 10 travel in FilterSpec instead. The page is a local
  // copy, so it is written out only after the last record is encoded.
  for (int n = 3; n <= 8; ++n) EncodeEqRecord(page, n, ToSpec(r.EqDef[n]));
  page.ToBytes(pal.RawPageImage[kFrontEndPageHx850], kPageBytesHx850);
  pal.FilterSpec[0] = ToSpec(r.EqDef[9]);
  pal.FilterSpec[1] = ToSpec(r.EqDef[10]);

  const int n = r.ChannelCount;
  const int t = state.SampleRateIndex ? 129 : 65;
  pal.ChannelCount = n;
  // Edges are cumulative and sizes are differences, with the last channel taking the rest of t.
  // Three channels with edges 10 and 30 and t = 65 give sizes 10, 20 and 35; a single channel gets
  // all 65, and unused slots get 0.
  pal.ChannelSize[0] = n < 2 ? t : r.ChannelEdge[0];
  for (int i = 1; i <= 6; ++i) pal.ChannelSize[i] = i > n - 2 ? 0 : r.ChannelEdge[i] - r.ChannelEdge[i - 1];
  if (n > 1 && n <= kChannelsHx850) pal.ChannelSize[n - 1] = t - r.ChannelEdge[n - 2];

  for (int c = 0; c < n && c < kChannelsHx850; ++c) {
    ChannelParamsHx850& from = r.Channel[c];
    ChannelRecordHx850& to = pal.Channel[c];
    to.TimeCodeA = from.FA;
    to.TimeCodeB = from.FR;
    to.TimeCodeC = from.SA;
    to.TimeCodeD = from.SR;
    to.LowerThresholdDb = from.LTH;
    to.UpperThresholdDb = from.UTH;
    to.LowLevelGainDb = from.LLGAIN;
    to.HighLevelGainDb = from.ULGAIN;
    to.SquelchThresholdDb = from.SQUELCH;
    // A threshold of -120 or lower counts as squelch off, so the ratio is stored as 0 and the
    // record's ratio does not come back.
    to.SquelchRatioCode = from.SQUELCH > -120.0 ? from.SQRATIO : 0;
    to.TimeCodeE = from.SQA;
    to.TimeCodeF = from.SQR;
    // The slope is the gain change per dB of input: ratio 1 gives 0, ratio 2 gives -0.5, and 100
    // or more counts as a full limiter at -1. The tiny lower bound keeps a zero or negative ratio
    // from reaching the division.
    if (from.CR < 100.0) {
      if (from.CR < 0.000001) from.CR = 0.000001;
      to.CompressionSlope = 1 / from.CR - 1;
    } else {
      to.CompressionSlope = -1.0;
    }
    // Runs last, because it needs both thresholds, both gains and the slope already in place.
    if (FAILED(hr = SolveCurve(from.SolveMode, to))) return hr;
  }

  pal.VolumeLevelDb = r.VC;
  // For example, mode 1 with HRX adds 12, so a gain of 10 is stored as 22 and PalToProduct takes
  // the 12 off again.
  pal.WidebandGainDb = r.WidebandGain + routing.OffsetDb;
  pal.OutputThresholdDb = r.AGCO;
  pal.TailCodeC = pal.TailCodeD = pal.TailCodeE = r.SlowAttack;
  pal.TailSlowRelease = r.SlowRelease;
  pal.TailFlagA = r.AgcoAdaptiveMode;
  pal.OutputLimitDb = r.PC;
  pal.FeedbackCancel = r.FeedBackCanceller;
  pal.FeedbackPredelay = r.FbcAcouDelay;
  // In modes 7 and 17 this slot carries the minimum instead of NoiseReduction, which is why
  // PalToProduct leaves NoiseReduction alone in those modes.
  pal.HeaderCodeB = (mode == 7 || mode == 17) ? r.EcNrMin : r.NoiseReduction;
  pal.TailCodeH = r.RateValue[state.SampleRateIndex ? 1 : 0];
  pal.TailFractionDb = r.Floor;
  pal.TailCodeI = r.MemoryMelodiesIndex;
  pal.HeaderFlagA = r.Extra[0];
  pal.HeaderCodeA = r.Extra[1];
  pal.TailQ18ADb = r.FrontEndValue[0];
  pal.TailQ18BDb = r.FrontEndValue[1];
  pal.TailQ18CDb = r.MDMicAtten;
  pal.NoiseLevelDb = r.NoiseLevel;
  pal.TailCodeL = r.NoiseInsertion;
  pal.TailCodeM = r.NoiseType;

  for (FilterSectionHx850& s : pal.NoiseSection) s = kIdentity;
  if (r.NoiseType == 2) {
    for (int j = 0; j < kNoiseSectionsHx850; ++j) FixedToSection(r.NoiseRawSection[j], pal.NoiseSection[j]);
  } else {
    FilterSpecHx850 specs[4];
    // The first pair shares the low corner and the second pair the high one. Only the kind of each
    // definition survives from the record.
    for (int j = 0; j < 4; ++j) {
      r.NoiseDef[j].Order = 2;
      r.NoiseDef[j].Centre = j < 2 ? r.NoiseLcCorner : r.NoiseHcCorner;
      r.NoiseDef[j].Depth = 0;
      r.NoiseDef[j].Q = 0;
      specs[j] = ToSpec(r.NoiseDef[j]);
    }
    hr = DesignNoiseFilters(specs, fs, r.NoiseInsertion, r.NoiseType, r.NoiseLcOrder, r.NoiseHcOrder, context,
                            pal.NoiseSection, pal.NoiseSpec);
    if (FAILED(hr)) return hr;
    // Copied back so that the record shows the definitions as the design step left them.
    for (int j = 0; j < 4; ++j) r.NoiseDef[j] = ToDef(specs[j]);
  }
  pal.TailCodeJValue = r.HRX ? -54 : -36;

  pal.NoiseReductionMin = r.EcNrMin;
  pal.NoiseReductionMax = r.EcNrMax;
  // The clamp keeps a speed outside 0 to 7 from indexing past the two tables.
  const int speed = std::clamp(r.EcTransSpeed, 0, 7);
  pal.NoiseCtlA = pal.NoiseCtlB = kTransSpeedTableA[speed];
  pal.NoiseCtlF = kTransSpeedTableB[speed];
  pal.NoiseCtlC = r.EcWbWeight;
  pal.NoiseCtlD = r.EcWbAttack;
  pal.NoiseCtlE = r.EcWbRelease;
  return S_OK;
}

namespace {

// Page fields read back as unsigned, so a stored -20 arrives as 236 and becomes 236 - 256 = -20.
int Signed8(int v) { return v >= 128 ? v - 256 : v; }

}  // namespace

// Works from the page image alone for the front-end settings, so RawPageImage and FrontEndMode
// must be filled in first. Beta returns in steps of 0.01 and the offset in whole dB.
HRESULT CompletePal(PalParamsHx850& pal, const ConversionContextHx850& context) {
  const PalStateHx850& state = StateOf(context);
  const double fs = SampleRate(state);
  const double d = DirectionalDelay(state.ReferenceValue);
  pal::BitImage page;
  page.FromBytes(pal.RawPageImage[kFrontEndPageHx850], kPageBytesHx850);
  FrontEndSettingsHx850 fe;
  fe.Mode = pal.FrontEndMode;
  fe.OffsetDb = Signed8(page.Range(26, 33).Get());
  fe.CornerIndex = page.Range(34, 41).Get();
  fe.NormIndex = page.Range(42, 49).Get();
  fe.LowFreqIndex = page.Range(65, 72).Get();
  fe.DirEnable = page.Range(73, 73).Get();
  fe.CfIndex = page.Range(10, 17).Get();
  fe.GainIndex = page.Range(250, 255).Get();
  fe.Beta = page.Range(74, 81).Get() * 0.01;
  fe.Fs = fs;
  fe.SpacingMm = state.ReferenceValue;
  fe.Compensation = state.CalSection[0];
  fe.FeedbackCanceller = pal.FeedbackCancel;

  const int mode = pal.FrontEndMode;
  if (mode == 2)
    pal.DirectionalDelay = LimitDelay(d * fe.Beta * 1e6, context.Hybrid);
  else if (InSet(mode, {15, 16, 17}))
    pal.DirectionalDelay = LimitDelay(d * 1e6, context.Hybrid);
  else if (InSet(mode, {1, 9, 11, 13}))
    pal.DirectionalDelay = d * 1e6;
  else
    pal.DirectionalDelay = 0;

  FilterSpecHx850 specs[3];
  for (int n = 3; n <= 5; ++n) specs[n - 3] = DecodeEqRecord(page, n);
  // The device keeps none of these sections; each is rebuilt from nothing.
  for (int i = 0; i < 3; ++i) pal.Section[i] = kIdentity;
  // Results of the design calls are not checked here: a failure leaves the section as the call
  // left it, and the function still returns S_OK.
  DesignFrontEnd(fe, context, pal.Section);
  for (int n = 3; n <= 5; ++n) {
    // The page holds only the kind and code of a raw section, not its coefficients, so the section
    // already in the block is kept.
    if (specs[n - 3].Kind == kRawFilterSpecKind) continue;
    pal.Section[n] = kIdentity;
    DesignEqSection(specs[n - 3], fs, context, pal.Section[n]);
  }
  SetErrorInfo(0, nullptr);  // a decoded memory reports nothing
  return S_OK;
}

// Channels past ChannelCount, the RateValue slot of the other sample rate and a few mode-dependent
// fields are not written, so they keep what the caller's record held.
HRESULT PalToProduct(const PalParamsHx850& pal, const ConversionContextHx850& context, ProductParamsHx850& r) {
  const PalStateHx850& state = StateOf(context);
  pal::BitImage page;
  page.FromBytes(pal.RawPageImage[kFrontEndPageHx850], kPageBytesHx850);
  r.FEMode = pal.FrontEndMode;
  r.MicOffset = Signed8(page.Range(26, 33).Get());
  r.FrontCornerIndex = page.Range(34, 41).Get();
  r.FrontNormIndex = page.Range(42, 49).Get();
  r.MicOffsetGiven = page.Range(51, 51).Get();
  for (int c = 0; c < 4; ++c) r.Channel[c].SolveMode = page.Range(53 + 3 * c, 55 + 3 * c).Get();
  r.LowFreqEQ = page.Range(65, 72).Get();
  r.DirEnable = page.Range(73, 73).Get();
  r.DAICompGain = page.Range(250, 255).Get();
  r.DAICompCF = page.Range(10, 17).Get();
  r.HRX = pal.HrxFlag[0];
  // Beta acts only in the directional mode; elsewhere it reads back as 0.
  r.Beta = r.FEMode == 2 ? page.Range(74, 81).Get() * 0.01 : 0.0;
  // A stored 0 is replaced in the record only; CompletePal hands the 0 to the design unchanged.
  if (r.FrontCornerIndex == 0) r.FrontCornerIndex = 25;
  if (r.FrontNormIndex == 0) r.FrontNormIndex = 37;

  for (int n = 3; n <= 8; ++n) r.EqDef[n] = ToDef(DecodeEqRecord(page, n));
  r.EqDef[9] = ToDef(pal.FilterSpec[0]);
  r.EqDef[10] = ToDef(pal.FilterSpec[1]);
  // Copied for every section, designed or raw, so raw definitions find their coefficients here on
  // the next ProductToPal.
  for (int i = 0; i < kSectionsHx850; ++i) SectionToFixed(pal.Section[i], r.RawSection[i]);

  const double offset = RoutingOffsetBack(r.FEMode, r.HRX);
  r.ChannelCount = pal.ChannelCount;
  for (int c = 0; c < r.ChannelCount && c < kChannelsHx850; ++c) {
    const ChannelRecordHx850& from = pal.Channel[c];
    ChannelParamsHx850& to = r.Channel[c];
    to.FA = from.TimeCodeA;
    to.FR = from.TimeCodeB;
    to.SA = from.TimeCodeC;
    to.SR = from.TimeCodeD;
    to.LTH = from.LowerThresholdDb;
    to.UTH = from.UpperThresholdDb;
    to.LLGAIN = from.LowLevelGainDb;
    to.ULGAIN = from.HighLevelGainDb;
    to.SQUELCH = from.SquelchThresholdDb;
    to.SQRATIO = from.SquelchRatioCode;
    to.SQA = from.TimeCodeE;
    to.SQR = from.TimeCodeF;
    // Slope -1 would divide by zero, and it stands for every ratio from 100 up, so a record with
    // 250 reads back as 100. A slope of -0.5 gives 1 / 0.5 = 2.
    to.CR = from.CompressionSlope == -1.0 ? 100.0 : 1 / (from.CompressionSlope + 1);
  }
  Copy2(r.BandGain, pal.BandGainCode);
  // Sums the sizes back into edges: 10 and 20 become 10 and 30. The last channel's size is not
  // added, since its end is implied by the sample rate.
  r.ChannelEdge[0] = pal.ChannelSize[0];
  for (int i = 1; i <= 6; ++i)
    r.ChannelEdge[i] = i > r.ChannelCount - 2 ? 0 : r.ChannelEdge[i - 1] + pal.ChannelSize[i];
  // Only mode 4 puts the attenuation into the routing, so in other modes it cannot be recovered
  // and reads 0.
  r.MicAttenIndex = r.FEMode == 4 ? 3 - pal.RoutingCodeD[0] : 0;

  r.VC = pal.VolumeLevelDb;
  r.WidebandGain = pal.WidebandGainDb - offset;
  r.SlowAttack = pal.TailCodeE;
  r.SlowRelease = pal.TailSlowRelease;
  r.AgcoAdaptiveMode = pal.TailFlagA;
  r.AGCO = pal.OutputThresholdDb;
  r.PC = pal.OutputLimitDb;
  r.FeedBackCanceller = pal.FeedbackCancel;
  r.FbcAcouDelay = pal.FeedbackPredelay;
  if (r.FEMode != 7 && r.FEMode != 17) r.NoiseReduction = pal.HeaderCodeB;
  r.RateValue[state.SampleRateIndex ? 1 : 0] = pal.TailCodeH;
  r.Floor = pal.TailFractionDb;
  r.MemoryMelodiesIndex = pal.TailCodeI;
  r.Extra[0] = pal.HeaderFlagA;
  r.Extra[1] = pal.HeaderCodeA;
  r.FrontEndValue[0] = pal.TailQ18ADb;
  r.FrontEndValue[1] = pal.TailQ18BDb;
  r.MDMicAtten = pal.TailQ18CDb;
  r.NoiseType = pal.TailCodeM;
  r.NoiseInsertion = pal.TailCodeL;
  r.NoiseLevel = pal.NoiseLevelDb;

  if (r.NoiseType == 2) {
    for (int j = 0; j < kNoiseSectionsHx850; ++j) SectionToFixed(pal.NoiseSection[j], r.NoiseRawSection[j]);
  } else {
    // The order is not stored, so it is inferred: 1 only if both sections of the pair have a
    // nonzero N2. Identity sections therefore read as 0.
    r.NoiseLcOrder = pal.NoiseSection[0].N2 != 0 && pal.NoiseSection[1].N2 != 0 ? 1 : 0;
    r.NoiseHcOrder = pal.NoiseSection[2].N2 != 0 && pal.NoiseSection[3].N2 != 0 ? 1 : 0;
    // Both definitions of a pair were given the same corner, so the first of each is enough.
    r.NoiseLcCorner = pal.NoiseSpec[0].CodeB;
    r.NoiseHcCorner = pal.NoiseSpec[2].CodeB;
  }
  r.EcNrMin = pal.NoiseReductionMin;
  r.EcNrMax = pal.NoiseReductionMax;
  // With no match, as for a value from another source, EcTransSpeed keeps its previous value.
  for (int i = 0; i < 8; ++i)
    if (kTransSpeedTableA[i] == pal.NoiseCtlA) {
      r.EcTransSpeed = i;
      break;
    }
  r.EcWbWeight = pal.NoiseCtlC;
  r.EcWbAttack = pal.NoiseCtlD;
  r.EcWbRelease = pal.NoiseCtlE;
  r.Blank = 0;
  return S_OK;
}

}  // namespace hx850

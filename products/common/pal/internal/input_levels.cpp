// Frequency set-up, input spectra, channel level factors, the input side of
// the response and the configuration checks.
#include <algorithm>
#include <cmath>

#include "numerics.h"
#include "pal_bits.h"

namespace pal {
namespace {

// Works out how strongly an input signal drives each channel and checks a parameter record against
// the results. SetupFrequencies installs the transducer curves, and SetSourceInputType then turns
// them into weighted spectra, so it has to run again after the curves change. ChannelLevelSetup
// sends a tone or a spectrum through InputCalibration, InputStageResponse and ChannelLevels and
// stores two scales per channel. CheckConfiguration multiplies thresholds by those scales, so the
// scales must be current before it runs.
constexpr int kMsgCompressionRatio = 8, kMsgLowGain = 9, kMsgHighGain = 10, kMsgIoCurve = 11, kMsgUpperBelowLower = 13;
constexpr int kMsgWidebandGain = 14, kMsgVolume = 15, kMsgTransducerRange = 18, kMsgCrossover375 = 19;
constexpr int kMsgUnstable = 26, kMsgCoefficientRange = 27, kMsgSquelchAboveLower = 44, kMsgFeedbackSquelch = 57;
constexpr int kMsgLowcutHighcut = 59, kMsgNoiseReduction = 64, kMsgUpperTooHigh = 66, kMsgLowerTooHigh = 67;
constexpr int kMsgSquelchTooHigh = 68, kMsgCrossover250 = 72;

// As an amplitude ratio this is 130 dB. InputSpectrum multiplies it in when a curve exists, and
// SpectrumChannelScales divides it out again.
constexpr double kFullScale = 3162277.66;  // 10^6.5
// This is 1 / sqrt(80): the squares of 80 equal weights add up to 1, giving the flat spectrum unit
// total power.
constexpr double kFlatWeight = 0.11180339887499;
// Brings the speech weights to the same total power as the flat spectrum: their squares sum to
// about 12.35, and 12.35 * 0.2845 * 0.2845 is about 1.
constexpr double kSpeechScale = 0.28451297920255;

// Names follow the index of PalParams::Section, not the signal path: pre1 is section 9 and post4
// is section 10. CheckFilters pairs them by position.
const char* const kSectionNames[11] = {"miccomp1", "miccomp2", "lowfeq", "pre2", "pre3", "pre4",
                                       "post1",    "post2",    "post3",  "pre1", "post4"};
const char* const kNoiseSectionNames[4] = {"noise1", "noise2", "noise3", "noise4"};

double Magnitude(const GraphPoint& p, const FilterSection& s) {
  return BiquadMagnitude(p, s.Num0, s.Num1, s.Num2, s.Den1, s.Den2);
}

// Mode 17 counts as directional only while iAmbit is 0; the other four modes do so regardless of
// it.
bool Directional(int mode, int iAmbit) {
  return (mode == 17 && iAmbit == 0) || mode == 15 || mode == 16 || mode == 2 || mode == 8;
}

}  // namespace

// Element i belongs to 100 * (i + 1) Hz, so 0.6687 at index 9 is the weight at 1000 Hz.
// InputSpectrum relies on this spacing.
const double kSpeechWeights[kSpectrumPoints] = {
    0.9939, 0.9763, 0.9489, 0.9141, 0.8745, 0.8324, 0.7897, 0.7476, 0.7071, 0.6687, 0.6327, 0.5992, 0.5681, 0.5393,
    0.5127, 0.4882, 0.4654, 0.4444, 0.4249, 0.4068, 0.39,   0.3744, 0.3598, 0.3462, 0.3334, 0.3215, 0.3102, 0.2997,
    0.2897, 0.2803, 0.2714, 0.263,  0.2551, 0.2475, 0.2403, 0.2335, 0.227,  0.2208, 0.2148, 0.2091, 0.2037, 0.1985,
    0.1935, 0.1887, 0.1841, 0.1797, 0.1754, 0.1713, 0.1673, 0.1635, 0.1598, 0.1562, 0.1528, 0.1494, 0.1462, 0.1431,
    0.14,   0.1371, 0.1342, 0.1314, 0.1287, 0.1261, 0.1235, 0.121,  0.1186, 0.1162, 0.1139, 0.1117, 0.1095, 0.1073,
    0.1052, 0.1032, 0.1012, 0.0992, 0.0973, 0.0954, 0.0936, 0.0917, 0.09,   0.0882};

bool EightChannelKind(int kind) { return kind == 4 || kind == 6 || kind == 8; }

// Flat spectra and layout 0 give the object usable values before SetSourceInputType is called.
PalNumerics::PalNumerics() : layout_(&SixteenChannelLayout(0)) {
  for (auto& s : spectra_) s.fill(kFlatWeight);
}

// The cache in the point is keyed by slot alone, so f must be the point's own frequency; another f
// would get the value of the first. A null point skips the cache.
HRESULT PalNumerics::CurveAt(int slot, double f, GraphPoint* point, double* value) const {
  if (point && point->cached[slot]) {
    *value = point->cachedValue[slot];
    return S_OK;
  }
  if (!curves_[slot]) return PalRaiseMessage(kMsgTransducerRange, kPalRangeError);
  *value = CurveValue(curves_[slot], f);
  if (point) {
    point->cachedValue[slot] = *value;
    point->cached[slot] = true;
  }
  return S_OK;
}

HRESULT PalNumerics::SetupFrequencies(const double* a, const double* b, const double* c2, const double* c3,
                                      const double* c4) {
  curves_[0] = TransducerCurve(a);
  curves_[1] = TransducerCurve(b);
  if (c2) {
    curves_[2] = TransducerCurve(c2);
  } else {
    const double v = curves_[0] ? CurveValue(curves_[0], 1000.0) : 0.0;
    // Without a third curve, one is made up from a count and three frequency and value pairs. It
    // passes through curve 0's value at 1000 Hz and rises 24 dB over the four octaves on either
    // side, which is 6 dB per octave.
    defaultCurve2_ = {3, 62.5, v - 24.0, 1000.0, v, 16000.0, v + 24.0};
    curves_[2] = TransducerCurve(defaultCurve2_.data());
  }
  curves_[3] = TransducerCurve(c3);
  curves_[4] = TransducerCurve(c4);
  ++curvesGeneration_;
  // Cached values came from the previous curves and would otherwise still be returned by CurveAt.
  for (auto& p : points_) std::fill(std::begin(p.cached), std::end(p.cached), false);
  for (auto& p : spectrumPoints_) std::fill(std::begin(p.cached), std::end(p.cached), false);
  const double ref = state_ ? state_->CtlX32 : 1000.0;
  for (int i = 0; i < 4; ++i) reference_[i] = curves_[i] ? CurveValue(curves_[i], ref) : 0.0;
  return S_OK;
}

void PalNumerics::SetGraphFrequencies(const double* f, int n) {
  points_.assign(std::max(n, 0), GraphPoint{});
  const int wide = state_ ? state_->WideBandwidth : 0;
  for (int i = 0; i < n; ++i) ComputeGraphPoint(points_[i], f[i], wide, layout_->taps);
}

// Fills v at 100, 200 up to 8000 Hz by interpolating linearly over the logarithm of frequency. The
// curve must cover that range and be in ascending order.
HRESULT PalNumerics::InterpolateTransducer(const TransducerCurve& curve, double* v) const {
  const int n = curve.Count();
  // Written so that a frequency that is not a number fails the check too.
  if (n < 1 || !(curve.Frequency(0) <= 100.0) || !(curve.Frequency(n - 1) >= 8000.0))
    return PalRaiseMessage(kMsgTransducerRange, kPalRangeError);
  // k moves only forward, as both sequences ascend. The range check keeps it inside the curve: the
  // last frequency stops the search, and when no exact match is found k is at least 1, so k - 1
  // exists.
  int k = 0;
  for (int i = 0; i < kSpectrumPoints; ++i) {
    const double f = 100.0 * (i + 1);
    while (curve.Frequency(k) < f) ++k;
    if (curve.Frequency(k) == f) {
      v[i] = curve.Value(k);
    } else {
      const double f0 = curve.Frequency(k - 1), g0 = curve.Value(k - 1);
      // Between 500 Hz at 0 dB and 2000 Hz at 12 dB, 1000 Hz is halfway on the log scale: ln 2 /
      // ln 4 = 0.5, giving 6 dB.
      v[i] = g0 + std::log(f / f0) * (curve.Value(k) - g0) / std::log(curve.Frequency(k) / f0);
    }
  }
  return S_OK;
}

HRESULT PalNumerics::InputSpectrum(const TransducerCurve& curve, double* v) const {
  double t[kSpectrumPoints];
  if (curve) {
    if (HRESULT hr = InterpolateTransducer(curve, t); FAILED(hr)) return hr;
    for (double& x : t) x = std::pow(10.0, x / 20.0) * kFullScale;
  } else {
    std::fill(std::begin(t), std::end(t), 1.0);
  }
  for (int i = 0; i < kSpectrumPoints; ++i)
    v[i] = (sourceInputType == 2 ? kSpeechWeights[i] * kSpeechScale : kFlatWeight) * t[i];
  return S_OK;
}

// The type is stored even when it is neither 1 nor 2, but the spectra then stay as they were. For
// types 1 and 2 the graph points are also replaced by the 100 Hz grid, so a caller with other
// graph frequencies has to set them again.
HRESULT PalNumerics::SetSourceInputType(int type) {
  sourceInputType = type;
  if (type != 1 && type != 2) return S_OK;
  for (int s = 0; s < 3; ++s)
    if (HRESULT hr = InputSpectrum(curves_[s], spectra_[s].data()); FAILED(hr)) return hr;
  double f[kSpectrumPoints];
  for (int i = 0; i < kSpectrumPoints; ++i) f[i] = 100.0 * (i + 1);
  SetGraphFrequencies(f, kSpectrumPoints);
  return S_OK;
}

// Adds the power of m components in each filter band, then gives consecutive bands to the channels
// according to ChannelSize. q is the channel's own level; for eight-channel kinds p also mixes in
// the level of all bands. With weight 0.25, own level 2 and whole level 4, p is 0.75 * 2 + 0.25 *
// 4 = 2.5.
void PalNumerics::ChannelLevels(const PalParams& r, GraphPoint* points, const double* a, int m, double* p,
                                double* q) const {
  const int bands = layout_->bands;
  double acc[kMaxBands] = {}, response[kMaxBands];
  for (int j = 0; j < m; ++j) {
    const BandSpan span =
        BandFilterResponses(points[j].frequency, bands, layout_->spacing, layout_->prototype, response);
    // Bands outside the span are skipped because response is not initialised here.
    for (int b = span.first; b <= span.last; ++b) {
      const double x = response[b] * a[j];
      acc[b] += x * x;
    }
  }
  double total = 0.0;
  for (int b = 0; b < bands; ++b) total += acc[b];
  const double whole = std::sqrt(std::max(total, 0.0));
  const double weight = EightChannelKind(kind_) ? r.WidebandWeight : 0.0;
  int band = 0;
  for (int c = 0; c < 16; ++c) {
    double sum = 0.0;
    // The band counter carries on from channel to channel. A channel of size 0, or one beyond the
    // last band, gets level 0.
    for (int k = 0; k < r.ChannelSize[c] && band < bands; ++k) sum += acc[band++];
    q[c] = std::sqrt(std::max(sum, 0.0));
    p[c] = EightChannelKind(kind_) ? (1.0 - weight) * q[c] + weight * whole : q[c];
  }
}

// Returns the geometric mean of the lower edge of band l and the upper edge of band h. With a
// spacing of 250 Hz, bands 1 to 3 run from 125 to 875 Hz and give about 331 Hz. The first band
// collapses to 125 Hz, and the top edge depends on the bandwidth setting.
double PalNumerics::ChannelCentreFrequency(int l, int h) const {
  const double d = layout_->spacing;
  const double x = l == 0 ? 125.0 : d / 2 + d * (l - 1);
  const double wideTop = state_ && state_->WideBandwidth ? 16000.0 : 8000.0;
  const double y = h == 0 ? 125.0 : h == layout_->bands ? wideTop : d / 2 + d * h;
  return x * std::sqrt(y / x);
}

// InputFlagA overrides InputFlagB: slots 1 and 2 need A clear and B set, and InputKind 1 then
// selects slot 2.
int PalNumerics::InputSlot(const PalParams& r) const {
  const PalWork& w = r.Work;
  if (!w.InputFlagA && w.InputFlagB && w.InputKind == 1) return 2;
  if (w.InputFlagA || !w.InputFlagB || w.InputKind == 1) return 0;
  return 1;
}

// Produces two dB offsets: b is added to the input level and c is subtracted afterwards. A control
// value of -50 or more is used directly; a lower one falls back to the curve's reference value or,
// without a curve, to a default. state_ must be set.
void PalNumerics::InputCalibration(const PalParams& r, double* bOut, double* cOut) const {
  const PalWork& w = r.Work;
  const double x = state_->CtlX0;
  double b = x >= -50 ? x : curves_[0] ? x - reference_[0] : kDefaultInputReference;
  const int s = InputSlot(r);
  double value = b;
  if (s == 2) {
    if (state_->CtlX64) {
      const double y = state_->CtlX48;
      value = y >= -50 ? y : curves_[0] ? y - reference_[2] : kDefaultInputReference;
    } else {
      // Without its own setting, slot 2 is taken as 20 dB below the slot 0 value.
      value = b - 20.0;
    }
  } else if (s == 1) {
    value = x >= -50 ? x : curves_[1] ? x - reference_[1] : kDefaultInputReference;
  }
  const int pick = s == 0 ? 0 : 1;
  b = value + 21.0 - 6.0 * w.InputGainStep[pick];
  const double c = 18.0 - 6.0 * w.HeadroomStep[pick];
  const int mode = w.FrontEndMode;
  if (mode == 1 || mode == 9 || mode == 11 || mode == 13 || mode == 14) b += 6.0;
  // Mode 14 appears in both tests and so receives the 6 dB as well as the attenuation.
  if (mode == 14 || mode == 4 || mode == 19) b += w.MicAttenuationDb;
  *bOut = b;
  *cOut = c;
}

// When limit is set, the level before c is held at -3 dB and the input is moved back to match.
// With b = -10, no curve and 20 dB in, the sum 10 becomes -3 and the reported input becomes 7 dB.
HRESULT PalNumerics::InputLevelDb(const PalParams& r, double levelDb, GraphPoint& point, double b, double c, bool limit,
                                  double* levelExponentDb, double* inputDb) const {
  const int slot = InputSlot(r);
  double g = 0.0;
  if (curves_[slot])
    if (HRESULT hr = CurveAt(slot, point.frequency, &point, &g); FAILED(hr)) return hr;
  double h = levelDb + b + g;
  if (limit && h > -3.0) {
    h = -3.0;
    levelDb = -b - 3.0 - g;
  }
  *levelExponentDb = h - c;
  *inputDb = levelDb;
  return S_OK;
}

HRESULT PalNumerics::InputLevel(const PalParams& r, double levelDb, GraphPoint& point, double b, double c, bool limit,
                                double* level, double* input) const {
  double levelExponentDb, inputDb;
  if (HRESULT hr = InputLevelDb(r, levelDb, point, b, c, limit, &levelExponentDb, &inputDb); FAILED(hr)) return hr;
  *level = std::pow(10.0, levelExponentDb / 20.0);
  *input = std::pow(10.0, inputDb / 20.0);
  return S_OK;
}

// Lists the gains in the order they are to be applied, at most seven: one or two from the front,
// four sections and section 2. The caller's array must hold them.
int PalNumerics::InputStageFactors(const GraphPoint& point, const PalParams& r, double* factors) const {
  int n = 0;
  const int mode = r.Work.FrontEndMode;
  if (Directional(mode, iAmbitGraphType)) {
    const double tau = r.DirectionalDelay, d = state_->CtlX65;
    // Magnitude of a signal minus its delayed copy: 0 for no delay and 2 when the delay is half a
    // period. tau is scaled from microseconds to seconds, and d becomes a travel time.
    factors[n++] = std::sqrt(2.0 * (1.0 - std::cos(kTwoPi * point.frequency * (tau / 1e6 + d / 1e3 / kSpeedOfSound))));
  } else if (!r.Work.InputFlagA && r.Work.InputFlagB) {
    for (int i : {0, 1})
      if (r.Section[i].Enabled) factors[n++] = Magnitude(point, r.Section[i]);
  }
  for (int i : {9, 3, 4, 5})
    if (r.Section[i].Enabled) factors[n++] = Magnitude(point, r.Section[i]);
  if (r.Section[2].Enabled && iAmbitGraphType == 0) factors[n++] = Magnitude(point, r.Section[2]);
  return n;
}

double PalNumerics::InputStageResponse(double x, const GraphPoint& point, const PalParams& r) const {
  double factors[kInputStageFactors];
  const int n = InputStageFactors(point, r, factors);
  return ScaleInOrder(x, factors, n);
}

HRESULT PalNumerics::SpectrumChannelScales(PalParams& r) {
  const int slot = (r.MicFlagC || r.MicFlagD != 1) ? 0 : r.Page1Code7 == 1 ? 2 : 1;
  double b, c;
  InputCalibration(r, &b, &c);
  const double k = std::pow(10.0, (b - c) / 20.0);
  {
    // A separate point list keeps the caller's graph frequencies untouched.
    spectrumPoints_.assign(kSpectrumPoints, GraphPoint{});
    for (int i = 0; i < kSpectrumPoints; ++i)
      ComputeGraphPoint(spectrumPoints_[i], 100.0 * (i + 1), state_->WideBandwidth, layout_->taps);
  }
  double a[kSpectrumPoints];
  for (int i = 0; i < kSpectrumPoints; ++i) a[i] = InputStageResponse(k * spectra_[slot][i], spectrumPoints_[i], r);
  double p[16], q[16];
  ChannelLevels(r, spectrumPoints_.data(), a, kSpectrumPoints, p, q);
  for (int ch = 0; ch < 16; ++ch) {
    if (curves_[0]) {
      p[ch] /= kFullScale;
      q[ch] /= kFullScale;
    }
    r.Channel[ch].ThresholdScale = p[ch];
    r.Channel[ch].SquelchScale = q[ch];
  }
  return S_OK;
}

// The centre frequency gets a point of its own: the caller's graph
// frequencies stay as they were.
HRESULT PalNumerics::ToneChannelScales(PalParams& r) {
  double b, c;
  InputCalibration(r, &b, &c);
  int first = 0;
  for (int ch = 0; ch < 16; ++ch) {
    // A channel of size 0 is treated as one band wide for its centre, so last never falls below
    // first, while first advances by the real size.
    const int last = first + std::max(r.ChannelSize[ch], 1) - 1;
    GraphPoint point;
    ComputeGraphPoint(point, ChannelCentreFrequency(first, last), state_->WideBandwidth, layout_->taps);
    first += r.ChannelSize[ch];
    double level, input;
    if (HRESULT hr = InputLevel(r, 0.0, point, b, c, false, &level, &input); FAILED(hr)) return hr;
    const double a = InputStageResponse(level, point, r);
    // The tone sits at the centre of channel ch, so just that element is used from each result;
    // the next pass starts with a new tone.
    double p[16], q[16];
    ChannelLevels(r, &point, &a, 1, p, q);
    r.Channel[ch].ThresholdScale = p[ch];
    r.Channel[ch].SquelchScale = q[ch];
  }
  return S_OK;
}

// With the source flag off, scales of 1 leave the thresholds unscaled in later comparisons.
HRESULT PalNumerics::ChannelLevelSetup(PalParams& r) {
  if (!sourceInputFlag) {
    for (auto& ch : r.Channel) ch.ThresholdScale = ch.SquelchScale = 1.0;
    return S_OK;
  }
  return sourceInputType == 0 ? ToneChannelScales(r) : SpectrumChannelScales(r);
}

HRESULT CheckFilterSection(const FilterSection& s, const char* name) {
  if (!s.Enabled) return S_OK;
  // Written as a negated range test so that a NaN is refused as well.
  for (double v : {s.Num0, s.Num1, s.Num2, s.Den1, s.Den2})
    if (!(v > -2.0 && v < 2.0)) return PalRaiseSectionMessage(kMsgCoefficientRange, name);
  // With 14 fraction bits 0x4000 stands for 1.0, so a Den2 from 1.0 up is reported as unstable.
  // The test uses the quantized code, the form in which rounding can reach that limit.
  const int code = QuantizeFixed(s.Den2, 16, 14, true, 0);
  if (code >= 0x4000 && code <= 0x7FFF) return PalRaiseSectionMessage(kMsgUnstable, name);
  return S_OK;
}

HRESULT CheckCoefficientPair(double x, double y, const char* name) {
  if (!(x > -2.0 && x < 2.0)) return PalRaiseSectionMessage(kMsgCoefficientRange, name);
  if (QuantizeFixed(y, 16, 14, true, 0) >= 0x4000) return PalRaiseSectionMessage(kMsgUnstable, name);
  return S_OK;
}

HRESULT PalNumerics::CheckFilters(const PalParams& r) const {
  for (int i = 0; i < 11; ++i)
    if (HRESULT hr = CheckFilterSection(r.Section[i], kSectionNames[i]); FAILED(hr)) return hr;
  for (int i = 0; i < 4; ++i)
    if (HRESULT hr = CheckFilterSection(r.NoiseSection[i], kNoiseSectionNames[i]); FAILED(hr)) return hr;
  return S_OK;
}

// Stops at the first problem, so the order of the tests decides which message the user sees.
// Channel rules come first, then channel widths, feedback, global limits and filters.
HRESULT PalNumerics::CheckConfiguration(const PalParams& r) const {
  const int count = std::clamp(r.ChannelCount, 0, 16);
  const bool eight = EightChannelKind(kind_);
  for (int i = 0; i < count; ++i) {
    const ChannelRecord& ch = r.Channel[i];
    // -1 means no problem. The chain below picks one message per channel, and the scale tests
    // apply to model variant 1 alone: a threshold of 0.5 with scale 2.5 gives 1.25 and is refused.
    int message = -1;
    if (ch.UpperThreshold < ch.LowerThreshold)
      message = kMsgUpperBelowLower;
    else if (ch.SlopeWord > 0.0 || ch.SlopeWord < -1.0)
      message = kMsgCompressionRatio;
    else if (ch.LowGain > 127.0)
      message = kMsgLowGain;
    else if (ch.HighGain > 127.0)
      message = kMsgHighGain;
    else if (ch.UpperThreshold == ch.LowerThreshold && ch.LowGain != ch.KneeGain)
      message = kMsgIoCurve;
    else if (ch.SquelchRatio != 0 && ch.LowerThreshold < ch.SquelchThreshold)
      message = kMsgSquelchAboveLower;
    else if (modelVariant == 1 && ch.UpperThreshold * ch.ThresholdScale > 1.0)
      message = kMsgUpperTooHigh;
    else if (modelVariant == 1 && ch.ThresholdScale * ch.LowerThreshold > 1.0)
      message = kMsgLowerTooHigh;
    else if (modelVariant == 1 && ch.SquelchThreshold * ch.SquelchScale > 1.0)
      message = kMsgSquelchTooHigh;
    else if (eight && lastMaxChannelGain_ > 42.0)
      message = kMsgLowGain;
    if (message >= 0) return PalRaiseMessageText(message, PalChannelPrefix(i), kPalConfigError);
  }
  for (int i = 0; i < count; ++i) {
    // Eight-channel kinds need one band per channel, the others at least three.
    if (eight && r.ChannelSize[i] < 1) return PalRaiseMessageDefault(kMsgCrossover250);
    if (!eight && r.ChannelSize[i] <= 2) return PalRaiseMessageDefault(kMsgCrossover375);
  }
  if (r.FeedbackCancellerOn == 1)
    for (int i = 0; i < count; ++i)
      if (r.Channel[i].SquelchRatio == 2)
        return PalRaiseMessageText(kMsgFeedbackSquelch, PalChannelPrefix(i), kPalConfigError);
  // 63095 as an amplitude ratio is about 96 dB.
  if (r.WidebandGain > 63095.0) return PalRaiseMessageDefault(kMsgWidebandGain);
  if (r.NoiseReductionMax < r.NoiseReductionMin) return PalRaiseMessageDefault(kMsgNoiseReduction);
  if (r.InternalVolumeLevel > 1.0) return PalRaiseMessageDefault(kMsgVolume);
  if (HRESULT hr = CheckFilters(r); FAILED(hr)) return hr;
  if (r.NoiseShape[2].Corner < r.NoiseShape[0].Corner) return PalRaiseMessageDefault(kMsgLowcutHighcut);
  return S_OK;
}

}  // namespace pal

// Transducer tables, frequency records, the filter bank and the curves the
// fitting program draws.
#include "graphs_hx850.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "device_requests.h"
#include "internal/memories.h"
#include "internal/response.h"
#include "pal_messages.h"

namespace hx850 {
namespace {

// Calculates the points of four kinds of graph from a device parameter record, transducer tables
// and a model of the filter bank. CreateGraphModel supplies a model, and its Prepare must succeed
// before points are requested, because it fills the record PointAt reads. Points are taken either
// at the model's own frequency record or at a shared one set by SetGraphFrequencies; both keep
// precomputed trigonometry and cached table readings. For the system graph, a level passes through
// input reference, front end, channel gains, smoothed band gains and output limits. Tables must be
// set before LookupReferenceLevels, which reads its offsets from them.
constexpr int kTransducerRangeMessage = 18;
constexpr int kBadGraphMessage = 33;
constexpr int kBadFrequencyIndexMessage = 43;
constexpr int kCrossoverGraphMessage = 51;

constexpr double kPi = 3.14159265358979;
constexpr double kSpeedOfSound = 343.0;
constexpr double kInputReference = 6.558;
constexpr double kOutputReference = 2.607;
constexpr double kFloor = 0.000001;
constexpr double kQ19 = 524288.0;

// Section positions in PalParamsHx850::Section.
enum Section { kMiccomp1, kMiccomp2, kLowfeq, kPre2, kPre3, kPre4, kPost1, kPost2, kPost3, kPre1, kPost4 };

// Evaluates the second-order section on the unit circle, with the leading denominator coefficient
// taken as 1. A disabled section gives 1.0, so callers can multiply it in without testing the
// flag.
double Magnitude(const FilterSectionHx850& s, const GraphFrequencyRecord& p) {
  if (!s.Enabled) return 1.0;
  const double nr = s.N0 + s.N1 * p.CosW + s.N2 * p.Cos2W;
  const double ni = -(s.N1 * p.SinW + s.N2 * p.Sin2W);
  const double dr = 1.0 + s.D1 * p.CosW + s.D2 * p.Cos2W;
  const double di = -(s.D1 * p.SinW + s.D2 * p.Sin2W);
  return std::sqrt((nr * nr + ni * ni) / (dr * dr + di * di));
}

// CPolarPlotModelHx850 draws these modes and gives zero for the others.
bool Directional(int mode) { return mode == 2 || mode == 15 || mode == 16 || mode == 17; }

// Only the second input, from its alternative source.
bool AlternativeSourceOnly(const PalParamsHx850& r) {
  return r.RoutingFlagC[0] == 0 && r.RoutingFlagC[1] != 0 && r.FeatureCodeE == 1;
}

// One curve serves two sets of thresholds. From low to high levels it has an expansion part, a
// flat low-level gain, a compression slope and a flat knee gain. On the slope, a level twice the
// lower threshold is one log2 step up, so a CompressionSlope of -0.5 multiplies the low-level gain
// by 2^-0.5, about 0.71.
template <bool Scaled>
double IoGain(double l, const ChannelRecordHx850& ch) {
  const double squelch = Scaled ? ch.SquelchThresholdScaled : ch.SquelchThreshold;
  const double scale = Scaled ? ch.SquelchScaleScaled : ch.SquelchScale;
  const double lower = Scaled ? ch.LowerThresholdScaled : ch.LowerThreshold;
  const double upper = Scaled ? ch.UpperThresholdScaled : ch.UpperThreshold;
  // Must be the log2 of the lower threshold in the same scaling, or the gain jumps where the slope
  // begins.
  const double lowerLog2 = Scaled ? ch.DeviceLevelA : ch.LowerThresholdLog2;
  // Tested before the lower threshold, since a level under the squelch point would otherwise get
  // the flat low-level gain. The exponent test also keeps the division below it defined.
  if (ch.SquelchRatioCode != 0 && l <= squelch && ch.ExpansionExponent > 0)
    return std::pow(l * scale * kQ19, 1.0 / ch.ExpansionExponent - 1.0) * ch.LowLevelGainLin;
  if (l <= lower) return ch.LowLevelGainLin;
  if (l >= upper) return ch.KneeGainLin;
  return std::pow(2.0, (std::log2(l) - lowerLog2) * ch.CompressionSlope) * ch.LowLevelGainLin;
}

// Each entry is the last band of its group, inclusive. In kGroupsOther, bands 0 to 2 form group 0,
// 3 to 5 group 1 and 6 to 9 group 2.
constexpr int kGroupsHybrid31[] = {2, 5, 9, 13, 17, 21, 25, 30, 35, 44, 52, 128};
constexpr int kGroupsHybrid33[] = {2, 5, 9, 13, 17, 21, 25, 29, 33, 37, 41, 45, 49, 53, 57, 128};
constexpr int kGroupsOther[] = {2, 5, 9, 14, 24, 39, 64, 128};

}  // namespace

double ChannelIoGain(double level, const ChannelRecordHx850& ch) { return IoGain<true>(level, ch); }
double WidebandIoGain(double level, const ChannelRecordHx850& ch) { return IoGain<false>(level, ch); }

// Slot 2 is never left empty: without t2 a three-point curve is built from t0. The other slots may
// stay null, and the readers of those slots then use a zero correction or a fixed reference.
HRESULT CPalHx850::SetTransducerTables(TransducerTable t0, TransducerTable t1, TransducerTable t2, TransducerTable t3,
                                       TransducerTable t4) {
  tables_[0] = t0;
  tables_[1] = t1;
  if (t2) {
    tables_[2] = t2;
    defaultTable2_ = false;
  } else {
    double m = 0.0;
    // Reads slot 0 through tables_, so the assignment above has to come first. Without t0 the
    // default curve is centred on 0.
    if (t0) TransducerLookup(1000.0, nullptr, 0, &m);
    // A point count, then pairs of frequency and value. The outer points lie four octaves either
    // side of 1000 Hz and 24 away in value, an average of 6 per octave. If t0 reads 10 at 1000 Hz,
    // the values are -14, 10 and 34.
    buffer_ = {3.0, 62.5, m - 24.0, 1000.0, m, 16000.0, m + 24.0};
    // Slot 2 now points into buffer_, so changing or resizing buffer_ elsewhere would alter or
    // break the curve.
    tables_[2] = buffer_.data();
    defaultTable2_ = true;
  }
  tables_[3] = t3;
  tables_[4] = t4;
  // Readings cached in the shared records came from the previous tables.
  for (GraphFrequencyRecord& r : graphFrequencies_) std::fill(std::begin(r.Cached), std::end(r.Cached), 0);
  return S_OK;
}

// Uses one input table for slots 0 and 1 and lets slot 2 fall back to the curve derived from it; b
// and c go to slots 3 and 4.
HRESULT CPalHx850::SetFrequencyTables(TransducerTable a, TransducerTable b, TransducerTable c) {
  return SetTransducerTables(a, a, nullptr, b, c);
}

// Fails for a slot out of range, a null table or one with no points, and then leaves *value
// untouched. Callers for which a table is optional test the slot first.
HRESULT CPalHx850::TransducerLookup(double f, GraphFrequencyRecord* record, int n, double* value) const {
  if (n < 0 || n >= kTransducerTablesHx850 || !tables_[n] || tables_[n][0] < 1)
    return pal::PalRaiseMessage(kTransducerRangeMessage, pal::kPalRangeError);
  // The cache is keyed by slot and not by frequency, so f must be the record's own frequency
  // whenever a record is passed.
  if (record && record->Cached[n]) {
    *value = record->CachedValue[n];
    return S_OK;
  }
  *value = pal::CurveValue(pal::TransducerCurve(tables_[n]), f);
  if (record) {
    record->Cached[n] = 1;
    record->CachedValue[n] = *value;
  }
  return S_OK;
}

// Stores each table's reading at the reference frequency, which InputReferenceLevels and the
// system graph's Prepare subtract from their levels. Run it again after the tables or
// ReferenceFrequency change. Slots 0, 1 and 3 may be missing and count as 0, while a missing slot
// 2 is an error.
HRESULT CPalHx850::LookupReferenceLevels() {
  const double f = state_.ReferenceFrequency;
  for (int n : {0, 1, 3}) {
    referenceOffsets_[n] = 0.0;
    if (tables_[n])
      if (HRESULT hr = TransducerLookup(f, nullptr, n, &referenceOffsets_[n]); FAILED(hr)) return hr;
  }
  return TransducerLookup(f, nullptr, 2, &referenceOffsets_[2]);
}

HRESULT CPalHx850::ComputeFrequencyRecords(int n, GraphFrequencyRecord* records) const {
  const int index = state_.SampleRateIndex;
  // Cycles per sample for one hertz. With a ClockRate of 2048000, index 0 gives 128/2048000 =
  // 1/16000 and index 1 gives 1/32000, so at index 0 a frequency of 8000 Hz comes to exactly 0.5.
  const double perHz = (2 - index) * 64.0 / state_.ClockRate;
  for (int i = 0; i < n; ++i) {
    GraphFrequencyRecord& r = records[i];
    // The Nyquist frequency itself would put every biquad on its pole-free edge.
    if (index == 0 && perHz * r.Frequency == 0.5) r.Frequency = 7999.0;
    const double w = 2.0 * kPi * r.Frequency * perHz;
    r.CosW = std::cos(w);
    r.SinW = std::sin(w);
    // The double-angle identities give the second-harmonic terms that Magnitude needs without two
    // more trigonometric calls.
    r.Sin2W = 2.0 * r.SinW * r.CosW;
    r.Cos2W = r.CosW * r.CosW - r.SinW * r.SinW;
    // The record may have a new frequency, so its old table readings no longer apply.
    std::fill(std::begin(r.Cached), std::end(r.Cached), 0);
  }
  return S_OK;
}

// Replaces the whole list, which invalidates references to the earlier records. A zero or negative
// count leaves it empty.
HRESULT CPalHx850::SetGraphFrequencies(LONG n, const double* frequencies) {
  graphFrequencies_.assign(std::max<LONG>(n, 0), GraphFrequencyRecord{});
  for (LONG i = 0; i < n; ++i) graphFrequencies_[i].Frequency = frequencies[i];
  return ComputeFrequencyRecords(static_cast<int>(graphFrequencies_.size()), graphFrequencies_.data());
}

// A null array is accepted and keeps the current frequencies.
HRESULT CPalHx850::SetGraphFrequenciesSafe(SAFEARRAY** frequencies, LONG n) {
  if (!frequencies || !*frequencies) return S_OK;
  LONG count = n, lower = 0;
  if (HRESULT hr = pal::CheckArrayArgument(*frequencies, &count, &lower); FAILED(hr)) return hr;
  void* raw = nullptr;
  if (HRESULT hr = SafeArrayAccessData(*frequencies, &raw); FAILED(hr)) return hr;
  // The data pointer addresses the first element whatever the array's lower bound, so lower is not
  // needed here. The values are copied into the records, and the result is held back so that the
  // array is released on failure too.
  const HRESULT hr = SetGraphFrequencies(count, static_cast<const double*>(raw));
  SafeArrayUnaccessData(*frequencies);
  return hr;
}

HRESULT CPalHx850::InputReferenceLevels(const PalParamsHx850& r, double* offset, double* headroom) const {
  const double a = state_.ReferenceLevelA;
  // A level of -50 or more is used as it is. A lower one is corrected by the table's reading at
  // the reference frequency, or replaced by the fixed reference when there is no table.
  const double r0 = a >= -50 ? a : tables_[0] ? a - referenceOffsets_[0] : kInputReference;
  double level = r0;
  int s = 0;
  if (AlternativeSourceOnly(r)) {
    const double c = state_.ReferenceLevelC;
    // Without ReferenceFlag, the alternative source is placed 20 dB below the first input's
    // reference.
    level = state_.ReferenceFlag ? (c >= -50 ? c : tables_[0] ? c - referenceOffsets_[2] : kInputReference) : r0 - 20;
    s = 1;
  } else if (r.RoutingFlagC[0] == 0 && r.RoutingFlagC[1] != 0 && r.FeatureCodeE != 1) {
    level = a >= -50 ? a : tables_[1] ? a - referenceOffsets_[1] : kInputReference;
    s = 1;
  }
  *offset = level + 21 - 6 * r.RoutingCodeB[s];
  *headroom = 18 - 6 * r.RoutingCodeD[s];
  const int mode = r.FrontEndMode;
  if (mode == 1 || mode == 9 || mode == 11 || mode == 13 || mode == 14) *offset += 6;
  // Mode 14 gets this on top of the 6 dB above. The floor turns a zero factor into -120 dB instead
  // of minus infinity.
  if (mode == 14) *offset += 20.0 * std::log10(std::max(r.TailQ18C, kFloor));
  return S_OK;
}

// Adds offset and table reading to the level, then converts to a linear amplitude. With limit set,
// level itself is rewritten so that both outputs describe the same clipped input: level -5, offset
// 10 and reading 2 sum to 7, so the sum becomes -3 and level -15.
HRESULT CPalHx850::InputLevelAtFrequency(const PalParamsHx850& r, double& level, GraphFrequencyRecord& point,
                                         double offset, double headroom, bool limit, double* amplitude,
                                         double* broadband) const {
  // -1 means no correction. Slot 2 is chosen without a null test because SetTransducerTables
  // always fills it.
  int table = -1;
  if (r.RoutingFlagC[0] == 0 && r.RoutingFlagC[1] == 1 && r.FeatureCodeE == 1)
    table = 2;
  else if (r.RoutingFlagC[0] != 0 || r.RoutingFlagC[1] != 1 || r.FeatureCodeE == 1)
    table = tables_[0] ? 0 : -1;
  else
    table = tables_[1] ? 1 : -1;
  double t = 0.0;
  if (table >= 0)
    if (HRESULT hr = TransducerLookup(point.Frequency, &point, table, &t); FAILED(hr)) return hr;
  double h = level + offset + t;
  if (limit && h > -3) {
    h = -3;
    level = -offset - 3 - t;
  }
  *amplitude = std::pow(10.0, (h - headroom) / 20.0);
  *broadband = std::pow(10.0, level / 20.0);
  return S_OK;
}

// Applies the front end to amplitude x. The directional modes replace the two Miccomp sections
// with a delay-and-subtract response; the four Pre sections apply in both cases.
HRESULT CPalHx850::FrontEndResponse(const PalParamsHx850& r, double x, const GraphFrequencyRecord& p,
                                    double* out) const {
  const int mode = r.FrontEndMode;
  if (mode == 2 || mode == 15 || mode == 16 || (mode == 17 && iAmbitGraphType_ == 0)) {
    // Sums two delays in seconds: DirectionalDelay is in microseconds, and ReferenceValue is a
    // distance in millimetres divided by the speed of sound. With 30 and 10 that is 30 + 29.2 =
    // 59.2 microseconds.
    const double tau = r.DirectionalDelay / 1e6 + state_.ReferenceValue / 1000.0 / kSpeedOfSound;
    // The magnitude of one minus a delayed copy, equal to 2|sin(pi f tau)|. It is 0 at 0 Hz and
    // about 0.37 at 1000 Hz for a delay of 59.2 microseconds.
    x *= std::sqrt(2.0 * (1.0 - std::cos(2.0 * kPi * p.Frequency * tau)));
  } else if (r.RoutingFlagC[0] == 0 && r.RoutingFlagC[1] != 0) {
    x *= Magnitude(r.Section[kMiccomp1], p) * Magnitude(r.Section[kMiccomp2], p);
  }
  x *= Magnitude(r.Section[kPre1], p) * Magnitude(r.Section[kPre2], p) * Magnitude(r.Section[kPre3], p) *
       Magnitude(r.Section[kPre4], p);
  if (iAmbitGraphType_ == 0) x *= Magnitude(r.Section[kLowfeq], p);
  *out = x;
  return S_OK;
}

// Fills out with each band's response at f, zero for bands that do not reach it. At 1000 Hz, bands
// 7, 8 and 9 are evaluated, at table points 50, 25 and 0.
HRESULT CPalHx850::BandShapeResponses(double f, int n, double* out, int* reachedFirst, int* reachedLast) const {
  const double* shape = BandShapeTable();
  std::fill(out, out + std::max(n, 0), 0.0);
  // Only the bands whose shape reaches f (at most three) are evaluated.
  const int first = std::max(0, static_cast<int>(std::ceil((f - 125.0) / 125.0)));
  const int last = std::min(n - 1, static_cast<int>(std::floor((f + 125.0) / 125.0)));
  if (reachedFirst) *reachedFirst = first;
  if (reachedLast) *reachedLast = last;
  for (int k = first; k <= last; ++k) {
    const double c = 125.0 * k;
    // Guards the table index against rounding in the band range computed above.
    if (f < c - 125.0 || f > c - 125.0 + 50 * 5) continue;
    const double d = (f - c + 125.0) / 5.0;
    const int i = static_cast<int>(d);
    // Interpolates between 5 Hz points: 1002 Hz in band 8 gives d = 25.4, four tenths of the way
    // from point 25 to 26. Point 50 is the last, so it is returned without reading a successor.
    out[k] = i < 50 ? shape[i] + (shape[i + 1] - shape[i]) * (d - i) : shape[50];
  }
  return S_OK;
}

// Finds the band holding f and which half of it f lies in, which decides the neighbour PointAt
// adds. Band 0 covers 0 to 62.5 Hz, and the last band is stretched or cut to end at the Nyquist
// frequency. 200 Hz falls in band 2, from 187.5 to 312.5, below its middle at 250, so upperHalf is
// false.
HRESULT CPalHx850::FindBand(double f, bool* upperHalf, int* band) const {
  const int last = BandCount() - 1;
  const double nyquist = state_.SampleRateIndex == 1 ? 16000.0 : 8000.0;
  auto lowerEdge = [](int k) { return k == 0 ? 0.0 : 125.0 * k - 62.5; };
  auto upperEdge = [&](int k) { return k == last ? nyquist : k == 0 ? 62.5 : 125.0 * k + 62.5; };
  // The first band whose upper edge is not below f: from the edges' spacing,
  // then settled against the edges themselves.
  int k = f > 62.5 ? static_cast<int>(std::min(std::ceil((f - 62.5) / 125.0), double(last))) : 0;
  while (k > 0 && !(upperEdge(k - 1) < f)) --k;
  while (k < last && upperEdge(k) < f) ++k;
  // Above the top edge the last band holds the frequency.
  *band = k;
  *upperHalf = f >= (lowerEdge(k) + upperEdge(k)) / 2.0;
  return S_OK;
}

// Returns the first group whose last band is not below m, or -1 when the groups in use end before
// it. With kGroupsOther, band 10 is in group 3, but with a groupCount_ of 3 it has none.
HRESULT CPalHx850::BandToGroup(int m, int* group) const {
  const int* table = hybrid_ == kHybrid31 || hybrid_ == kHybrid32   ? kGroupsHybrid31
                     : hybrid_ == kHybrid33 || hybrid_ == kHybrid35 ? kGroupsHybrid33
                                                                    : kGroupsOther;
  const int size = table == kGroupsHybrid31 ? 12 : table == kGroupsHybrid33 ? 16 : 8;
  *group = -1;
  for (int g = 0; g < std::min(groupCount_, size); ++g)
    if (table[g] >= m) {
      *group = g;
      break;
    }
  return S_OK;
}

// The new model keeps a reference to this object and must not outlive it. On failure *model keeps
// what it held.
HRESULT CPalHx850::CreateGraphModel(int type, std::unique_ptr<CGraphModelHx850>* model) {
  if (!model) return E_POINTER;
  CGraphModelHx850* m = nullptr;
  switch (type) {
    case kSystemGraphHx850: m = new (std::nothrow) CSystemGraphModelHx850(*this); break;
    case kPolarGraphHx850: m = new (std::nothrow) CPolarPlotModelHx850(*this); break;
    case kLivePolarGraphHx850: m = new (std::nothrow) CLivePolarPlotModelHx850(*this); break;
    case kNoiseGraphHx850: m = new (std::nothrow) CNoiseShapingModelHx850(*this); break;
    case kCrossoverGraphHx850: return pal::PalRaiseMessage(kCrossoverGraphMessage, pal::kPalDeviceError);
    default: return pal::PalRaiseMessage(kBadGraphMessage, pal::kPalDeviceError);
  }
  if (!m) return E_OUTOFMEMORY;
  model->reset(m);
  return S_OK;
}

CGraphModelCommonHx850::CGraphModelCommonHx850(CPalHx850& pal) : pal_(pal) {
  record_.Reset();
  // No real frequency matches -1, so the first CalcPoint computes the trigonometry.
  own_.Frequency = -1.0;
}

// Recomputes the own record only when the frequency changes, so sweeping level or angle at one
// frequency costs no new trigonometry. For the polar models, level carries the angle in radians.
HRESULT CGraphModelCommonHx850::CalcPoint(double level, double frequency, int curve, double* value) {
  if (!value) return E_POINTER;
  if (frequency != own_.Frequency) {
    own_.Frequency = frequency;
    pal_.ComputeFrequencyRecords(1, &own_);
    ++computations_;
  }
  return PointAt(level, own_, curve, value);
}

HRESULT CGraphModelCommonHx850::CalcPointByFreqIndex(double level, int index, int curve, double* value) {
  if (!value) return E_POINTER;
  if (index < 0 || index >= pal_.GraphFrequencyCount())
    return pal::PalRaiseMessage(kBadFrequencyIndexMessage, pal::kPalRangeError);
  // The shared record is passed by reference, so table readings cached here also serve later
  // points and other models.
  return PointAt(level, pal_.GraphFrequency(index), curve, value);
}

HRESULT CGraphModelCommonHx850::PrepareRecord() {
  if (HRESULT hr = pal_.ConfigureGains(true, record_); FAILED(hr)) return hr;
  return pal_.CheckRecord(record_);
}

HRESULT CSystemGraphModelHx850::Prepare() {
  if (HRESULT hr = PrepareRecord(); FAILED(hr)) return hr;
  if (HRESULT hr = pal_.InputReferenceLevels(record_, &inputOffset_, &inputHeadroom_); FAILED(hr)) return hr;
  const double b = pal_.State().ReferenceLevelB;
  // The output counterpart of the input rule, with the test reversed: values up to 50 are used
  // directly, larger ones are corrected or replaced.
  outputOffset_ = b <= 50 ? b : pal_.Table(3) ? b - pal_.ReferenceOffsets()[3] : kOutputReference;
  // The codes are attenuations in dB, so 6 gives a factor of about 0.5. Converting them here
  // spares PointAt a power per band.
  for (int g = 0; g < 16; ++g) groupFactor_[g] = std::pow(10.0, -record_.BandGainCode[g] / 20.0);
  return S_OK;
}

// Follows one tone through the device: limited input, front end, channel gains, band synthesis,
// volume and output limits, then decibels. Curve 1 uses the uncorrected wideband gain and the
// fixed output reference.
HRESULT CSystemGraphModelHx850::PointAt(double level, GraphFrequencyRecord& point, int curve, double* value) {
  const PalParamsHx850& r = record_;
  const PalStateHx850& state = pal_.State();
  double a = 0.0, b = 0.0, x = 0.0;
  if (HRESULT hr = pal_.InputLevelAtFrequency(r, level, point, inputOffset_, inputHeadroom_, true, &a, &b); FAILED(hr))
    return hr;
  if (HRESULT hr = pal_.FrontEndResponse(r, a, point, &x); FAILED(hr)) return hr;

  int sourceType = 0;
  pal_.GetSourceInputType(&sourceType);
  double levels[kChannelsHx850] = {};
  if (sourceType == 0)
    if (HRESULT hr = pal_.SumBandPower(r, &point, &x, 1, levels); FAILED(hr)) return hr;
  // Bounds the loops to the fixed-size channel arrays, whatever count the record holds.
  const int channels = std::clamp(r.ChannelCount, 0, kChannelsHx850);
  double gain[kChannelsHx850] = {};
  for (int i = 0; i < channels; ++i)
    gain[i] = sourceType == 0 ? ChannelIoGain(levels[i], r.Channel[i]) : WidebandIoGain(b, r.Channel[i]);

  const int bands = pal_.BandCount();
  double shape[kMaxBandsHx850];
  pal_.BandShapeResponses(point.Frequency, bands, shape);
  bool upper = false;
  int h = 0;
  pal_.FindBand(point.Frequency, &upper, &h);

  // The nine band gains around h; a band outside the bank, or one that no
  // group or channel covers, contributes nothing.
  double window[9];
  // Smoothing reaches three bands either way and is applied at h and one neighbour, hence four
  // bands on each side. For h = 10 the window holds bands 6 to 14.
  for (int j = 0; j < 9; ++j) {
    const int m = h + j - 4;
    window[j] = 0.0;
    if (m < 0 || m >= bands) continue;
    int group = -1;
    pal_.BandToGroup(m, &group);
    const int channel = pal::ChannelFromSizes(m, r.ChannelSize, channels);
    if (group < 0 || channel < 0) continue;
    window[j] = groupFactor_[group] * gain[channel];
  }
  auto smoothed = [&](int k) { return SmoothAcrossBands([&](int band) { return window[band - h + 4]; }, k, bands); };
  double g = 0.0;
  if (upper) {
    // In a 65-band bank, FindBand also returns band 64 for frequencies beyond the end of its shape
    // at 8125 Hz. The zero response there is replaced by 1.
    const double sh = h == 64 && shape[64] == 0.0 ? 1.0 : shape[h];
    g = smoothed(h) * sh;
    if (h < bands - 1) g += smoothed(h + 1) * shape[h + 1];
  } else {
    g = (h > 0 ? smoothed(h - 1) * shape[h - 1] : 0.0) + smoothed(h) * shape[h];
  }

  double y = x * g;
  y *= Magnitude(r.Section[kPost1], point) * Magnitude(r.Section[kPost2], point);
  const double t = y * (state.Page31FlagG ? r.VolumeLevelLin : 1.0) *
                   (curve == 1 ? r.WidebandGainUncorrectedLin : r.WidebandGainLin);
  // v serves the limit decision alone; the bandwidth factor does not enter the output.
  const double v = std::fabs(t) * pal::BandWidthFactor(std::max(r.TailCodeF, 4) - r.TailCodeE);
  // Scales t down by the ratio of v to the limit, worked in log2: a v four times FrontEndLevel
  // gives a factor of 1/4. The v > 0 test keeps zero out of the logarithm.
  double z = v > r.FrontEndLevel && v > 0 ? t * std::pow(2.0, r.FrontEndLevelLog2 - std::log2(v)) : t;
  z *= Magnitude(r.Section[kPost3], point) * Magnitude(r.Section[kPost4], point);
  // Applied after the last two sections so that their gain cannot lift the output past it. A
  // fraction of 1 caps z at 0.707, the rms value of a sine with peak 1.
  z = std::min(z, r.FrontEndFraction / pal::kSqrt2);
  // No output at all (0 Hz behind a directional front end, a band no channel
  // covers) reads as -120 dB rather than minus infinity.
  double p = 20.0 * std::log10(std::max(z, kFloor)) + (curve == 1 ? kOutputReference : outputOffset_);
  if (pal_.Table(3)) {
    double t3 = 0.0;
    if (HRESULT hr = pal_.TransducerLookup(point.Frequency, &point, 3, &t3); FAILED(hr)) return hr;
    p += t3;
    if (pal_.Table(4)) {
      double t4 = 0.0;
      if (HRESULT hr = pal_.TransducerLookup(point.Frequency, &point, 4, &t4); FAILED(hr)) return hr;
      // Table 4 is a ceiling on the finished level, not a correction, and is consulted only when
      // table 3 exists.
      p = std::min(p, t4);
    }
  }
  *value = p;
  return S_OK;
}

// Subtracts a low-pass filtered, delayed copy from 1 and returns the magnitude. The filter adds
// phase atan(q) and divides by sqrt(q*q + 1); the angle changes the travel time between the
// inputs. At 1000 Hz with DirectionalDelay 30 and ReferenceValue 10, the result is about 0.36 at
// angle 0 and 0.018 at 180 degrees.
HRESULT CPolarPlotModelHx850::PointAt(double theta, GraphFrequencyRecord& point, int, double* value) {
  if (!Directional(record_.FrontEndMode)) {
    *value = 0.0;
    return S_OK;
  }
  const double omega = 2.0 * kPi * point.Frequency;
  const double q = omega * record_.DirectionalDelay / 1e6;
  const double phi = std::atan(q) + std::cos(theta) * omega * pal_.State().ReferenceValue / kSpeedOfSound / 1000.0;
  const double r = std::sqrt(q * q + 1.0);
  const double re = 1.0 - std::cos(phi) / r, im = std::sin(phi) / r;
  *value = std::sqrt(re * re + im * im);
  return S_OK;
}

// Mixes two opposite-facing patterns. With weight 0 the null lies at 180 degrees, where 1 +
// cos(theta) is 0; with weight 1 the terms cancel at 90 degrees. An exact zero is returned as
// 0.000001. Unlike the other polar model, mode 2 is not drawn.
HRESULT CLivePolarPlotModelHx850::PointAt(double theta, GraphFrequencyRecord& point, int, double* value) {
  const int mode = record_.FrontEndMode;
  if (mode != 15 && mode != 16 && mode != 17) {
    *value = 0.0;
    return S_OK;
  }
  // 343000 is the speed of sound in millimetres per second, matching a ReferenceValue in
  // millimetres.
  const double k = 2.0 * kPi * point.Frequency * pal_.State().ReferenceValue / 343000.0;
  const double o =
      std::sin(k * (1.0 + std::cos(theta))) - pal_.LivePolarWeight() * std::sin(k * (1.0 - std::cos(theta)));
  *value = o == 0.0 ? kFloor : std::fabs(o);
  return S_OK;
}

// Level and curve have no effect here. With every section disabled the product is 1 and the curve
// is flat at NoiseLevelDb; a zero product returns 0 instead of minus infinity.
HRESULT CNoiseShapingModelHx850::PointAt(double, GraphFrequencyRecord& point, int, double* value) {
  double p = 1.0;
  for (const FilterSectionHx850& s : record_.NoiseSection) p *= Magnitude(s, point);
  *value = p > 0 ? 20.0 * std::log10(p) + record_.NoiseLevelDb : 0.0;
  return S_OK;
}

}  // namespace hx850

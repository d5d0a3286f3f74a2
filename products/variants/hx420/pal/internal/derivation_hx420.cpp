// Record checks, the acoustic model (transducers, spectra, channel input
// levels) and the derivation of device codes from physical values and back.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "acoustics_hx420.h"
#include "device_requests.h"
#include "input_tables_hx420.h"
#include "pal_bits.h"
#include "pal_hx420.h"
#include "pal_messages_hx420.h"

namespace hx420 {
namespace {

constexpr HRESULT kConfigError = MakeHResult(0x800405E8);
constexpr HRESULT kRangeError = MakeHResult(0x800405EC);
constexpr double kPi = std::numbers::pi;

// Failures that belong to a named section, channel or switch go through here, so they share one
// HRESULT and the prefix tells the caller which part of the record was refused.
HRESULT Prefixed(int message, const std::string& prefix) {
  return pal::PalRaiseMessageText(message, prefix, kConfigError);
}

// The order must follow the indices of the record's filters array, since CheckParams uses one
// index for both.
const char* const kSectionNames[10] = {"pre1",  "pre2",      "post1",     "post2",    "post3",
                                       "post4", "postagco1", "postagco2", "miccomp1", "miccomp2"};

int BandCount(bool stacked) { return stacked ? 16 : 17; }

// The remainder in C++ takes the sign of the dividend, so the second addition is needed: -3 gives
// 157, which is a valid table index.
int Mod160(int x) { return ((x % 160) + 160) % 160; }

bool Directional(const PalParamsHx420& r) { return r.micAttenuation == 1 && r.delayB > 0.11; }

// Magnitude of 1 - e^(-jwt), the difference of two equal signals t seconds apart. The spacing
// factor is 1/343 scaled by 1e-6, so the spacing counts in millimetres at 343 m/s, and delayB is
// in microseconds. A spacing of 10 with no delay gives t = 29.15 us and a gain of about 0.18 at
// 1000 Hz.
double DirectionalGain(const PalParamsHx420& r, const PalStateHx420& s, double f) {
  const double t = double(s.micSpacing) * 2.915451895043732e-6 + r.delayB * 1e-6;
  return std::sqrt(std::max(0.0, 2.0 * (1.0 - std::cos(t * 2.0 * kPi * f))));
}

// The input level correction of step 1 of both channel-level forms.
double InputCorrection(const CPalHx420& pal, const PalParamsHx420& r) {
  double x = pal.InputOffset(r, CPalHx420::InputOf(r));
  if (r.frontAttenuatorOn == 1 && r.rearAttenuatorOn == 1 && r.thirdSwitchOn == 0 && r.micAttenuation == 1 &&
      r.delayB < 0.11)
    x += 6.0;
  return x;
}

// Sum of channel c's band powers; the walk stops at the last band.
double ChannelSum(const PalParamsHx420& r, int c, const double* powers, int bands) {
  // Negative sizes count as zero here and in the loop below, so a record with odd sizes can't move
  // the start below band 0.
  int first = 0;
  for (int k = 0; k < c; ++k) first += std::max(r.channelSize[k], 0);
  double sum = 0.0;
  for (int b = first; b < first + std::max(r.channelSize[c], 0) && b < bands; ++b) sum += powers[b];
  return sum;
}

double Log2(double x) { return std::log2(x); }

// A channel that receives no power (its centre outside its bands' shapes)
// takes a floor instead of an infinite offset.
double ChannelOffset(double level) { return Log2(std::max(level, 1e-9)) + 2.0; }
// Converts decibels to a linear amplitude factor, not the other way round: 20 gives 10.
double Db(double x) { return std::pow(10.0, x / 20.0); }

// A 16-bit fraction of the full scale 2^shift: a gain of 1.0 with shift 4 gives 32768 / 16 = 2048.
// GainFromCode is the reverse.
int GainCode(double linear, int shift) {
  return int(pal::TruncateTowardZero(linear / std::ldexp(1.0, shift) * 32768.0));
}

int SignExtend16(int code) { return int(std::int16_t(std::uint16_t(code & 0xFFFF))); }

}  // namespace

// The record's cosines and sines must have been filled by ComputeFrequencyRecords; setting f alone
// is not enough. The denominator terms are added, so den1 and den2 carry their own signs.
std::complex<double> SectionResponse(const PalFilterSectionHx420& s, const FrequencyRecordHx420& p) {
  const std::complex<double> z1(p.cosW, -p.sinW), z2(p.cos2W, -p.sin2W);
  return (s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.den1 * z1 + s.den2 * z2);
}

// Band powers of a tone of the given level at f.
void BandShapePowers(double f, bool stacked, double level, double powers[kBandsHx420]) {
  const double e = f / 100.0;
  const double fi = std::floor(e);
  // Clamped before the cast because converting a double outside the range of int is undefined. The
  // fraction further down still uses the unclamped floor.
  const int i = int(std::clamp(fi, -1e6, 1e6));
  // Mean square of a sine whose peak amplitude is level. Callers that sum these powers must not
  // halve them again.
  const double t = level * level / 2.0;
  const auto& shape = stacked ? BandShapeB : BandShapeA;
  // One less than the offset in ChannelInputLevelsFromSpectrum: here index 0 stands for 0 Hz,
  // there for 100 Hz.
  const int offset = stacked ? 85 : 80;
  const int bands = BandCount(stacked);
  std::fill(powers, powers + kBandsHx420, 0.0);
  for (int j = 0; j < bands; ++j) {
    // Neighbouring bands are five table entries, or 500 Hz, apart, and j runs from the highest
    // band down. Unstacked, 1000 Hz has i = 10; band 2 is j = 14, and 10 + 70 + 80 = 160 wraps to
    // entry 0, the one read for a tone at a band's nominal frequency.
    const double a = shape[Mod160(i + 5 * j + offset)], b = shape[Mod160(i + 5 * j + offset + 1)];
    const double v = a + (b - a) * (e - fi);
    powers[bands - 1 - j] = t * v * v;
  }
}

double ApplyAgcFactor(double x, const PalParamsHx420& r, bool slow) {
  const int d = slow ? r.slowReleaseCode - r.slowAttackCode : r.fastReleaseCode - r.fastAttackCode;
  // Equal release and attack codes read the middle entry, 15; the clamp keeps the index within
  // 0..30.
  return std::abs(x) * AgcFactorTable[std::clamp(d, -15, 15) + 15];
}

// Approximates log2(a) with m fractional bits, taking the bits below the leading one as a linear
// fraction. For a = 12 and m = 4, e is 3 and the mantissa 4, so v = 4 + 24 = 28, shifted left once
// to 56, which is 3.5 * 16; the exact logarithm is 3.585.
int PalLogCode(int a, int width, int m) {
  if (a < 1) return 0;
  int e = 0;
  while ((a >> (e + 1)) != 0) ++e;
  const std::int64_t mantissa = a & ~(1 << e);
  // At this point v is (e + fraction) * 2^e. With e up to 30 that does not fit in 32 bits, hence
  // the 64-bit type.
  std::int64_t v = mantissa + (std::int64_t(e) << e);
  v = e < m ? v << (m - e) : v >> (e - m);
  // Shifting by 63 or more would not give a usable mask, so such widths keep the whole value.
  const std::int64_t mask = width >= 63 ? -1 : (std::int64_t(1) << width) - 1;
  return int(v & mask);
}

// --- checks ---

HRESULT CPalHx420::CheckFilter(const PalFilterSectionHx420* s, const char* name) {
  if (!s) return E_POINTER;
  // The coefficients of a disabled section are not looked at, so they may hold anything.
  if (!s->enabled) return S_OK;
  // Written as a negated range so that a NaN coefficient is refused as well.
  for (double c : {s->b0, s->b1, s->b2, s->den1, s->den2})
    if (!(c > -2.0 && c < 2.0)) return Prefixed(kMsgCoefficientRange, name);
  // With 14 fractional bits 0x4000 is 1.0, so this refuses a den2 that rounds to 1.0 or more. The
  // test is made on the quantized value, so a den2 just below 1.0 that rounds up is refused too.
  const int q = pal::QuantizeFixed(s->den2, 16, 14, true, 0);
  if (q >= 0x4000 && q <= 0x7FFF) return Prefixed(kMsgStability, name);
  return S_OK;
}

// Works on the linear gains and thresholds, which DeriveCodes computes from the decibel values;
// run that first, or stale values are judged. The checks stop at the first failure.
HRESULT CPalHx420::CheckParams(const PalParamsHx420* p) const {
  if (!p) return E_POINTER;
  for (int c = 0; c < kChannelsHx420; ++c) {
    const PalChannelHx420& ch = p->channels[c];
    const std::string name = "channel " + std::to_string(c + 1);
    if (ch.upperThresholdLinear < ch.lowerThresholdLinear) return Prefixed(kMsgUpperThreshold, name);
    if (ch.compressionSlope > 0.0 || ch.compressionSlope < -1.0) return Prefixed(kMsgCompressionRatio, name);
    if (ch.lowLevelGainLinear > 127.0) return Prefixed(kMsgLowLevelGain, name);
    if (ch.highLevelGainLinear > 127.0) return Prefixed(kMsgHighLevelGain, name);
    // With both thresholds at the same level there is no segment in which the gain could change,
    // so the two gains must agree.
    if (ch.upperThresholdLinear == ch.lowerThresholdLinear && ch.lowLevelGainLinear != ch.highLevelGainLinear)
      return Prefixed(kMsgIoCurve, name);
  }
  // The channels together must cover exactly the bands that BandCount gives for the stacking mode.
  long sum = 0;
  for (int size : p->channelSize) sum += size;
  if (sum != (p->stacking ? 16 : 17)) return pal::PalRaiseMessage(kMsgChannelSizes, kConfigError);
  if (p->widebandGainLinear > 32.0) return pal::PalRaiseMessage(kMsgWidebandGain, kConfigError);
  if (p->volumeLinear > 1.0) return pal::PalRaiseMessage(kMsgVolume, kConfigError);
  if (p->frontAttenuatorOn && (p->attenuatorShift[0] < 0 || p->attenuatorShift[0] > 3))
    return Prefixed(kMsgShift, "front attenuator");
  if (p->rearAttenuatorOn && (p->attenuatorShift[1] < 0 || p->attenuatorShift[1] > 3))
    return Prefixed(kMsgShift, "rear attenuator");
  if (p->delayA > 62.5 || p->delayB > 62.5) return Prefixed(kMsgDelay, "delay");
  for (int k = 0; k < 10; ++k)
    if (HRESULT hr = CheckFilter(&p->filters[k], kSectionNames[k]); FAILED(hr)) return hr;
  for (int m = 0; m < 2; ++m)
    for (int n = 0; n < 6; ++n)
      if (p->hrxThreshold[n][m] > 0.0)
        return Prefixed(kMsgHrxThreshold, std::string(m == 0 ? "front n" : "rear n") + std::to_string(n + 1));
  return S_OK;
}

// --- transducers and frequencies ---

HRESULT CheckArrayExtent(SAFEARRAY* array, long* n, LONG* lower) {
  // A negative *n asks for the whole array and is replaced by its size. Otherwise the array may be
  // longer than *n but not shorter. The lower bound is handed back because element indices need
  // not start at 0.
  if (SafeArrayGetDim(array) != 1)
    return pal::PalReportText("The array must be one-dimensional.", pal::kPalBadArgument);
  LONG upper = -1;
  SafeArrayGetLBound(array, 1, lower);
  SafeArrayGetUBound(array, 1, &upper);
  const long size = long(upper) - long(*lower) + 1;
  if (*n < 0) *n = size;
  if (size < *n) return pal::PalReportText(pal::kArrayTooSmall, pal::kPalBadArgument);
  return S_OK;
}

// A table is its entry count followed by frequency and level pairs in ascending frequency. Outside
// its range the end level holds. Between entries the level is linear in the logarithm of
// frequency: 250 Hz lies halfway between 62.5 and 1000 Hz, as log 4 / log 16 = 0.5.
HRESULT CPalHx420::LookupTransducer(double f, const double* table, double* out) {
  if (!out) return E_POINTER;
  const int n = table ? int(table[0]) : 0;
  if (n < 1) return pal::PalRaiseMessage(kMsgTransducerRange, kRangeError);
  auto freq = [&](int k) { return table[1 + 2 * k]; };
  auto level = [&](int k) { return table[2 + 2 * k]; };
  if (f <= freq(0)) {
    *out = level(0);
    return S_OK;
  }
  if (f >= freq(n - 1)) {
    *out = level(n - 1);
    return S_OK;
  }
  int lo = 0, hi = n - 1;  // freq(lo) < f <= freq(hi)
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (f <= freq(mid))
      hi = mid;
    else
      lo = mid;
  }
  // An exact hit returns the stored level, free of the rounding the logarithms would add.
  if (f == freq(hi)) {
    *out = level(hi);
    return S_OK;
  }
  *out = level(lo) + std::log(f / freq(lo)) * (level(hi) - level(lo)) / std::log(freq(hi) / freq(lo));
  return S_OK;
}

HRESULT CPalHx420::TransducerAtGraphPoints(const double* table, double out[kGraphPointsHx420]) {
  const int n = table ? int(table[0]) : 0;
  // Stricter than LookupTransducer, which would quietly extend the end levels: the table itself
  // has to span 100 to 8000 Hz.
  if (n < 1 || table[1] > 100.0 || table[1 + 2 * (n - 1)] < 8000.0)
    return pal::PalRaiseMessage(kMsgTransducerRange, kRangeError);
  for (int k = 0; k < kGraphPointsHx420; ++k)
    if (HRESULT hr = LookupTransducer((k + 1) * 100.0, table, &out[k]); FAILED(hr)) return hr;
  return S_OK;
}

void CPalHx420::ComputeFrequencyRecords(int n, FrequencyRecordHx420* records) const {
  // A clock of zero means that none is set, and the default applies.
  const double clock = state_.clockFrequency != 0.0f ? double(state_.clockFrequency) : 2048000.0;
  for (int k = 0; k < n; ++k) {
    FrequencyRecordHx420& r = records[k];
    // The sample rate is the clock divided by 64, so the default gives 32000 Hz and a tone at 8000
    // Hz has w = pi / 2.
    const double w = 2.0 * kPi * r.f * 64.0 / clock;
    r.cosW = std::cos(w);
    r.sinW = std::sin(w);
    r.sin2W = 2.0 * r.sinW * r.cosW;
    r.cos2W = r.cosW * r.cosW - r.sinW * r.sinW;
  }
}

// The table pointers are kept, not the contents, so the caller's tables must outlive their use
// here. The spectra are not rebuilt; call SetSourceInputType afterwards when they are in use.
HRESULT CPalHx420::SetupFrequencies(const double* a, const double* b, const double* c, const double* d,
                                    const double* e) {
  inputTable_[0] = a;
  inputTable_[1] = b;
  if (c) {
    inputTable_[2] = c;
  } else {
    double x = 0.0;
    if (a) LookupTransducer(1000.0, a, &x);
    const double table[7] = {3, 62.5, x - 24.0, 1000.0, x, 16000.0, x + 24.0};
    std::copy(table, table + 7, defaultInputTable_);
    inputTable_[2] = defaultInputTable_;
  }
  outputTable_ = d;
  outputLimitTable_ = e;
  return RefreshTransducers();
}

HRESULT CPalHx420::RefreshTransducers() {
  const double f = state_.referenceFrequency;
  for (int k = 0; k < 4; ++k) {
    const double* table = k < 3 ? inputTable_[k] : outputTable_;
    referenceLevel_[k] = 0.0;
    // A missing table leaves its reference level at 0. Index 2 is let through on purpose of the
    // condition, so a null there fails in the lookup; SetupFrequencies fills that slot even when
    // the caller gives none.
    if (!table && k != 2) continue;
    if (HRESULT hr = LookupTransducer(f, table, &referenceLevel_[k]); FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CPalHx420::SetGraphFrequencies(long n, const double* frequencies) {
  if (n > 0 && !frequencies) return E_POINTER;
  // A zero or negative n clears the list, and then a null pointer is accepted.
  graphFrequencies_.assign(std::size_t(std::max(n, 0L)), {});
  for (long k = 0; k < n; ++k) graphFrequencies_[k].f = frequencies[k];
  ComputeFrequencyRecords(int(graphFrequencies_.size()), graphFrequencies_.data());
  return S_OK;
}

HRESULT CPalHx420::SetGraphFrequenciesSafe(SAFEARRAY** frequencies, long n) {
  SAFEARRAY* array = frequencies ? *frequencies : nullptr;
  // No array is not an error: the previous graph frequencies stay as they are.
  if (!array) return S_OK;
  LONG lower = 0;
  if (HRESULT hr = CheckArrayExtent(array, &n, &lower); FAILED(hr)) return hr;
  std::vector<double> f(static_cast<std::size_t>(n));
  for (long k = 0; k < n; ++k) {
    const LONG index = LONG(lower + k);
    if (HRESULT hr = SafeArrayGetElement(array, &index, &f[k]); FAILED(hr)) return hr;
  }
  return SetGraphFrequencies(n, f.data());
}

HRESULT CPalHx420::BuildInputSpectrum(const double* table, std::complex<double> out[kGraphPointsHx420]) const {
  double levels[kGraphPointsHx420];
  if (table)
    if (HRESULT hr = TransducerAtGraphPoints(table, levels); FAILED(hr)) return hr;
  for (int k = 0; k < kGraphPointsHx420; ++k) {
    // The factor 3162277.66 is 130 dB. ChannelInputLevelsFromSpectrum takes it off again after
    // summing, so the two constants have to change together.
    const double level = table ? Db(levels[k]) * SpectrumLevel[k] * 3162277.66 : SpectrumLevel[k];
    // The flat weight is the square root of 1/80: over 80 points the squared weights add up to
    // one. Type 2 weights each point by table instead.
    const double weight = sourceInputType_ == 2 ? SpectrumWeight[k] * 0.28451297920255 : 0.11180339887499;
    out[k] = level * weight * std::complex<double>(std::cos(SpectrumPhase[k]), std::sin(SpectrumPhase[k]));
  }
  return S_OK;
}

// The reference frequency and the clock live in the state, so the values computed from them are
// renewed here. The spectra depend on neither and are kept.
void CPalHx420::AfterControlPage() {
  RefreshTransducers();
  ComputeFrequencyRecords(int(graphFrequencies_.size()), graphFrequencies_.data());
  if (sourceInputType_ == 1 || sourceInputType_ == 2) ComputeFrequencyRecords(kGraphPointsHx420, graphPoints_.data());
}

HRESULT CPalHx420::SetSourceInputType(int type) {
  sourceInputType_ = type;
  // Any other type is still stored and comes back as the result code. Type 0 therefore returns
  // S_OK and makes SetupInputGains use tones at the channel centres instead of spectra.
  if (type != 1 && type != 2) return HRESULT(type);
  for (int k = 0; k < 3; ++k)
    if (HRESULT hr = BuildInputSpectrum(inputTable_[k], spectra_[k].data()); FAILED(hr)) return hr;
  for (int k = 0; k < kGraphPointsHx420; ++k) graphPoints_[k].f = (k + 1) * 100.0;
  ComputeFrequencyRecords(kGraphPointsHx420, graphPoints_.data());
  return S_OK;
}

// --- bands and channels ---

void CPalHx420::FindBand(double f, bool stacked, int* band, int* side) {
  const int bands = BandCount(stacked);
  // A frequency at or above the last decision edge stays in the top band.
  int c = bands - 1;
  for (int k = 0; k < bands; ++k) {
    // Upper edge of band k. Unstacked, 600 Hz passes 250 and stops at 750, so it is band 1 with
    // nominal 500 and side 2. A frequency exactly on an edge belongs to the band above.
    const double decision = stacked ? 500.0 * (k + 1) : 500.0 * k + 250.0;
    if (decision > f) {
      c = k;
      break;
    }
  }
  const double nominal = stacked ? 500.0 * c + 250.0 : 500.0 * c;
  int s = f > nominal ? 2 : f == nominal ? 1 : 0;
  // Nothing lies below the first band, so its lower side is reported as being on the nominal
  // frequency.
  if (c == 0 && s == 0) s = 1;
  if (band) *band = c;
  if (side) *side = s;
}

HRESULT CPalHx420::FindChannel(int band, const int sizes[4], int* channel, int* position) {
  int start = 0;
  for (int i = 0; i < kChannelsHx420; ++i) {
    // A channel of size 0 ends before it starts and is passed over.
    const int end = start + sizes[i] - 1;
    if (end >= band) {
      // Position is 0 inside a channel, 1 on its first band, 2 on its last and 3 when it has a
      // single band. The outer ends of the whole range count as inside. With sizes 4, 4, 4, 5,
      // band 3 gives 2, band 4 gives 1 and band 16 gives 0.
      int pos = 0;
      if (band == end && i != kChannelsHx420 - 1)
        pos = 2;
      else if (band == start && i != 0)
        pos = 1;
      if (sizes[i] == 1 && pos != 0) pos = 3;
      if (channel) *channel = i;
      if (position) *position = pos;
      return S_OK;
    }
    start += sizes[i];
  }
  return pal::PalRaiseMessage(kMsgInvalidBand, MakeHResult(0x800405E9));
}

double CPalHx420::ChannelCentreFrequency(int a, int b, bool stacked) {
  if (stacked) return (500.0 * a - 500.0 + 500.0 * b) / 2.0;
  // Unstacked, the first and last bands are half as wide, cut off at 0 and 8000 Hz. Bands 0 to 3
  // reach from 0 to 1750 Hz and centre on 875.
  const double lower = a == 0 ? 0.0 : 500.0 * a - 250.0;
  const double upper = b == 16 ? 8000.0 : 500.0 * b + 250.0;
  return (lower + upper) / 2.0;
}

// --- inputs and the front end ---

int CPalHx420::InputOf(const PalParamsHx420& r) {
  // The rear path is chosen only when the front attenuator is off and the rear one on; the third
  // switch then selects the telecoil. Any other combination, both on included, counts as input 0.
  if (r.frontAttenuatorOn == 0 && r.rearAttenuatorOn == 1) return r.thirdSwitchOn == 1 ? 2 : 1;
  return 0;
}

const double* CPalHx420::InputTable(int input) const { return inputTable_[input]; }

double CPalHx420::InputOffset(const PalParamsHx420& r, int input) const {
  auto microphone = [&](int k) {
    const double cal = state_.calibrationA;
    // From -50 up the calibration is used as the offset itself. Below that it is taken relative to
    // the table's level at the reference frequency.
    if (cal >= -50.0) return cal;
    return inputTable_[k] ? cal - referenceLevel_[k] : 6.558;
  };
  double x = 0.0;
  if (input == 2) {
    const double t = state_.telecoilCalibration;
    if (!state_.telecoilCalibrated) {
      // Without a telecoil calibration the offset is assumed to be 20 dB under that of input 0.
      x = microphone(0) - 20.0;
    } else if (t >= -50.0) {
      x = t;
    } else {
      const double* c = inputTable_[2];
      x = (c && int(c[0]) == 3 && c[1] == 62.5) ? 6.558 : t - referenceLevel_[2];
    }
  } else {
    x = microphone(input);
  }
  // The telecoil shares the rear path's hrx modes, so inputs 1 and 2 both read index 1.
  const int s = input == 0 ? 0 : 1;
  return x + 21.0 - 6.0 * r.hrxModeE[s] - 18.0 + 6.0 * r.hrxModeD[s];
}

std::complex<double> CPalHx420::FrontEndResponse(const PalParamsHx420& r, double x, std::complex<double> input,
                                                 const FrequencyRecordHx420& point) const {
  std::complex<double> v = input * x;
  // The directional gain takes the place of the microphone compensation filters, which apply just
  // to the rear path alone. FrontEndLevel makes the same choices on magnitudes, so a change here
  // belongs there too.
  if (Directional(r)) {
    v *= DirectionalGain(r, state_, point.f);
  } else if (r.frontAttenuatorOn == 0 && r.rearAttenuatorOn == 1) {
    for (int k : {kMicComp1, kMicComp2})
      if (r.filters[k].enabled) v *= SectionResponse(r.filters[k], point);
  }
  for (int k : {kPre1, kPre2})
    if (r.filters[k].enabled) v *= SectionResponse(r.filters[k], point);
  return v;
}

HRESULT CPalHx420::FrontEndLevel(const PalParamsHx420& r, double level, const FrequencyRecordHx420& point,
                                 double* out) const {
  const int input = InputOf(r);
  const double f = point.f;
  if (input == 2 || (inputTable_[0] && inputTable_[1])) {
    double t = 0.0;
    if (HRESULT hr = LookupTransducer(f, inputTable_[input], &t); FAILED(hr)) return hr;
    level += t;
  }
  // The table holds the graph points: a frequency outside them takes an end entry.
  const double e = f / 100.0;
  const double fi = std::floor(e);
  double h;
  // The negated comparison also sends NaN to the first entry, before anything is cast to an index.
  if (!(fi >= 0.0))
    h = SpectrumLevel[0];
  else if (fi >= 79.0)
    h = SpectrumLevel[79];
  else
    h = SpectrumLevel[int(fi)] + (SpectrumLevel[int(fi) + 1] - SpectrumLevel[int(fi)]) * (e - fi);
  double v = std::pow(10.0, h * level / 20.0);
  if (Directional(r)) v *= DirectionalGain(r, state_, f);
  if (r.frontAttenuatorOn == 0 && r.rearAttenuatorOn == 1)
    for (int k : {kMicComp1, kMicComp2})
      if (r.filters[k].enabled) v *= std::abs(SectionResponse(r.filters[k], point));
  for (int k : {kPre1, kPre2})
    if (r.filters[k].enabled) v *= std::abs(SectionResponse(r.filters[k], point));
  *out = v;
  return S_OK;
}

// Needs the spectra and graph points that SetSourceInputType prepares. It passes each point
// through the front end, sums the powers into bands by the shape table, then sums the bands into
// channels.
void CPalHx420::ChannelInputLevelsFromSpectrum(PalParamsHx420& r) const {
  const int input = InputOf(r);
  const double a = Db(InputCorrection(*this, r));
  double p[kGraphPointsHx420];
  for (int n = 0; n < kGraphPointsHx420; ++n)
    p[n] = std::norm(FrontEndResponse(r, a, spectra_[input][n], graphPoints_[n]));
  const bool stacked = r.stacking != 0;
  const int bands = BandCount(stacked);
  const auto& shape = stacked ? BandShapeB : BandShapeA;
  const int offset = stacked ? 86 : 81;
  double powers[kBandsHx420] = {};
  for (int j = 0; j < bands; ++j) {
    double sum = 0.0;
    for (int n = 0; n < kGraphPointsHx420; ++n) {
      const double s = shape[Mod160(offset + 5 * j + n)];
      sum += s * s * p[n];
    }
    powers[bands - 1 - j] = sum;
  }
  for (int c = 0; c < kChannelsHx420; ++c) {
    // The spectrum holds peak amplitudes, so the power is halved here. ChannelInputLevelsAtCentres
    // has no such factor because BandShapePowers already halves.
    double level = std::sqrt(ChannelSum(r, c, powers, bands) * 0.5) * 0.03125;
    if (inputTable_[0]) level *= 3.162277660336759e-7;
    r.channels[c].logOffset = ChannelOffset(level);
  }
}

void CPalHx420::ChannelInputLevelsAtCentres(PalParamsHx420& r) const {
  const double x = InputCorrection(*this, r);
  const bool stacked = r.stacking != 0;
  const int bands = BandCount(stacked);
  int first = 0;
  for (int c = 0; c < kChannelsHx420; ++c) {
    const int size = std::max(r.channelSize[c], 0);
    // Sizes that run past the last band are held to it. For an empty channel b falls below a,
    // which the max in the next call evens out.
    const int a = std::min(first, bands - 1), b = std::min(first + size - 1, bands - 1);
    FrequencyRecordHx420 point;
    point.f = ChannelCentreFrequency(a, std::max(a, b), stacked);
    ComputeFrequencyRecords(1, &point);
    // Stays 0 if the transducer lookup fails; ChannelOffset then turns it into its floor of about
    // -27.9.
    double level = 0.0;
    FrontEndLevel(r, x, point, &level);
    double powers[kBandsHx420];
    BandShapePowers(point.f, stacked, level, powers);
    r.channels[c].logOffset = ChannelOffset(std::sqrt(ChannelSum(r, c, powers, bands)) * 0.03125);
    first += size;
  }
}

HRESULT CPalHx420::SetupInputGains(PalParamsHx420* r) {
  if (!r) return E_POINTER;
  if (!inputTypeActive_) {
    for (PalChannelHx420& ch : r->channels) ch.logOffset = 0.0;
  } else if (sourceInputType_ != 0) {
    ChannelInputLevelsFromSpectrum(*r);
  } else {
    ChannelInputLevelsAtCentres(*r);
  }
  return S_OK;
}

// --- codes ---

int CPalHx420::RoundHalfAway(double x) {
  // NaN has no nearest integer and gives 0.
  if (!(x == x)) return 0;
  x = std::clamp(x, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max()));
  const double t = std::trunc(x);
  const double d = x - t;
  // The wider type lets the step of one at the limits of int happen without overflow; the result
  // is clamped afterwards. Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
  long long v = (long long)t;
  if (d >= 0.5) ++v;
  if (d <= -0.5) --v;
  return int(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The scale is 1/255 per step, on a signed 16-bit code: 0xFF01 is -255 and reads as -1.0.
double CPalHx420::CodeToLog(int code) { return SignExtend16(code) * 0.00392156862745098; }

double CPalHx420::GainFromCode(int code, int shift) {
  return std::ldexp(1.0, std::clamp(shift, -64, 64)) * SignExtend16(code) / 32768.0;
}

void CPalHx420::DelayCodes(double d, int* coefficient, int* square, int* extra) {
  *extra = d > 35.0 ? 1 : 0;
  // Beyond 35 us the extra flag stands for that much and just the rest is coded: 45 us is the flag
  // plus 10 us.
  if (*extra) d -= 35.0;
  if (d != 0.0) {
    // Half the delay in samples at 32000 Hz, from which the first-order coefficient follows. For
    // 10 us c is 0.16 and a = 0.84 / 1.16 = 0.724. No delay would need a = 1.0, just beyond a
    // 15-bit fraction, so the largest codes stand for it.
    const double c = d * 1e-6 * 32000.0 * 0.5;
    const double a = (1.0 - c) / (1.0 + c);
    *coefficient = pal::QuantizeFixed(a, 16, 15, true, -1);
    *square = pal::QuantizeFixed(a * a * 0.5, 16, 15, true, -1);
  } else {
    *coefficient = 0x7FFF;
    *square = 0x3FFF;
  }
}

double CPalHx420::DelayFromCodes(int coefficient, int square, int extra) {
  double d = 0.0;
  if (coefficient != 0x7FFF || square != 0x3FFF) {
    const double e = pal::DequantizeSigned(coefficient, 16, 15, -1);
    // Solves the coefficient formula of DelayCodes for the delay, with 0.00003125 s as the sample
    // period: 0.724 leads back to about 10 us.
    d = 1e6 * ((1.0 - e) * 2.0 / (e + 1.0)) * 0.00003125;
  }
  return extra == 1 ? d + 35.0 : d;
}

// The order inside matters: the gain shift must be known before the gain codes, and the channel
// offsets before the threshold codes. Inputs are partly corrected in place, and the derived fields
// are overwritten.
HRESULT CPalHx420::DeriveCodes(std::uint8_t flag, PalParamsHx420* p) {
  if (!p) return E_POINTER;
  PalParamsHx420& R = *p;
  DelayCodes(R.delayA, &R.delayCoefA, &R.delaySquareA, &R.delayExtraA);
  DelayCodes(R.delayB, &R.delayCoefB, &R.delaySquareB, &R.delayExtraB);
  // A period count beyond any int keeps its low bits, as the 9-bit field does.
  auto period = [](double& f) {
    // Zero, negative and NaN frequencies become 1e-6, and through the reference this is written
    // back into the record. A tone of 1000 Hz gives 32000 / 1000 - 1 = 31.
    if (!(f >= 1e-6)) f = 1e-6;
    return int(std::uint32_t(pal::TruncateTowardZero(32000.0 / f) - 1));
  };
  R.memoryTonePeriodCode = period(R.memoryToneFrequency);
  R.lowBatteryTonePeriodCode = period(R.lowBatteryToneFrequency);
  R.volumeLinear = Db(R.volumeLevel);

  double x = R.widebandGain;
  if (inputTypeActive_) {
    const double calA = state_.calibrationA, calB = state_.calibrationB;
    if (calA >= -50.0)
      x += 6.558 - calA;
    else if (inputTable_[0])
      x += referenceLevel_[0] + 6.558 - calA;
    // Taken before the output correction below is added, so it holds the input side's part of the
    // gain alone.
    R.widebandGainInputLinear = Db(x);
    if (calB <= 50.0)
      x += 2.607 - calB;
    else if (outputTable_)
      x += referenceLevel_[3] + 2.607 - calB;
  } else {
    R.widebandGainInputLinear = Db(x);
  }
  R.widebandGainLinear = std::min(Db(x), 32.0);
  // std::min lets a NaN through when it comes first, so this line catches it.
  if (!(R.widebandGainLinear <= 32.0)) R.widebandGainLinear = 32.0;
  R.mainReversedNibble = state_.controlNibble;

  double maxGain = -std::numeric_limits<double>::infinity();
  for (const PalChannelHx420& ch : R.channels) maxGain = std::max({maxGain, ch.lowLevelGain, ch.highLevelGain});
  // Each shift step is worth about 6 dB, and one shift serves the four gains' common scale. A
  // largest gain of 27 dB gives ceil(4.5) = 5, and 22.4 / 32 fits below 1. The result is held to
  // 4..7, with NaN falling to 4.
  const double shift = std::ceil(maxGain / 6.0);
  R.gainShift = !(shift >= 4.0) ? 4 : shift > 7.0 ? 7 : int(shift);

  // A nonzero flag with a source spectrum in use keeps the offsets already in the record;
  // otherwise they are computed anew.
  if (flag == 0 || sourceInputType_ == 0) SetupInputGains(p);

  const double scale = std::ldexp(1.0, R.gainShift);
  for (PalChannelHx420& ch : R.channels) {
    // The floor keeps the logarithms below finite.
    ch.lowLevelGainLinear = std::max(Db(ch.lowLevelGain), 1e-6);
    ch.lowLevelGainCode = GainCode(ch.lowLevelGainLinear, R.gainShift);
    ch.highLevelGainLinear = Db(ch.highLevelGain);
    ch.highLevelGainCode = GainCode(ch.highLevelGainLinear, R.gainShift);
    ch.slopeCode = RoundCode(ch.compressionSlope);
    ch.lowerThresholdLinear = std::max(Db(ch.lowerThreshold), 1e-6);
    ch.lowerThresholdLog = Log2(ch.lowerThresholdLinear) + ch.logOffset;
    ch.lowerThresholdCode = RoundCode(ch.lowerThresholdLog);
    ch.upperThresholdLinear = std::max(Db(ch.upperThreshold), 1e-6);
    ch.upperThresholdLog = Log2(ch.upperThresholdLinear) + ch.logOffset;
    ch.upperThresholdCode = RoundCode(ch.upperThresholdLog);
    const double k = Log2(ch.lowLevelGainLinear);
    const double s = ch.compressionSlope;
    // z is the input level, in log2 units, at which the compressed output reaches 0.7. With k = 2,
    // lower threshold -4 and slope -0.5, z = (2 - 2 + 0.7) / 0.5 = 1.4, and 2 - 0.5 * 5.4 + 1.4 is
    // 0.7 again. At slope -1 the output is flat and the division impossible, so z is put far above
    // the thresholds.
    const double z = s == -1.0 ? 10000.0 : (ch.lowerThresholdLog * s - k + 0.7) / (s + 1.0);
    // The output already passes 0.7 at the lower threshold, before compression begins, so the knee
    // follows from the low-level gain and that gain's code is used for both.
    if (k + ch.lowerThresholdLog > 0.7) {
      ch.kneeCode = RoundCode(0.7 - k);
      ch.highLevelGainCode = ch.lowLevelGainCode;
    } else if (z > ch.upperThresholdLog) {
      // Uses the gain as coded, truncation included, so the knee agrees with the code that goes
      // with it.
      const double h = std::max(scale * ch.highLevelGainCode / 32768.0, 1e-6);
      ch.kneeCode = RoundCode(0.7 - Log2(h));
    } else {
      ch.kneeCode = RoundCode(z);
      // The limit is met within the compressed segment, so the high-level code becomes the gain
      // that gives 0.7 at z, replacing the one from highLevelGain.
      ch.highLevelGainCode = int(pal::TruncateTowardZero(std::exp2(0.7 - z) / scale * 32768.0));
    }
    ch.lowerThresholdLog2 = Log2(ch.lowerThresholdLinear);
  }

  R.agcoThresholdLinear = Db(R.agcoThreshold);
  R.agcoThresholdLogCode = PalLogCode(pal::QuantizeFixed(R.agcoThresholdLinear, 20, 19, true, -1), 29, 23);
  if (R.mainFlag29 != 0) {
    double v = R.agcoThresholdLinear;
    // Turns the peak value into the effective value of a sine before the slow AGC factor is
    // applied.
    if (inputTypeActive_) v = ApplyAgcFactor(v * 0.707106781373095, R, true);
    v = std::clamp(v, 0.0, 1.0);
    // Catches zero and NaN, which the clamp above lets through, before the logarithm.
    if (!(v >= 1e-6)) v = 1e-6;
    R.agcoLimitLinear = v;
    R.agcoLimitLog2 = Log2(v);
  } else {
    R.agcoLimitLinear = 1.0;
    R.agcoLimitLog2 = 0.0;
  }
  R.clipCodeNegative = R.clipLevelNegative < -1.0 ? -1.0 : R.clipLevelNegative;
  R.clipCodePositive = R.clipLevelPositive > 1.0 ? 1.0 : R.clipLevelPositive;
  if (R.configWordOverride) {
    R.configWord = R.configWordSetting;
    R.configFlag = R.configFlagSetting;
  } else {
    // Without an override the state's word is used if it supplies one, and 10000 otherwise.
    R.configWord = state_.configWordFromState ? state_.configWordDefault : 10000;
    R.configFlag = 1;
  }
  R.derivationPending = 0;
  return S_OK;
}

HRESULT CPalHx420::DerivePhysical(PalParamsHx420* p) {
  if (!p) return E_POINTER;
  PalParamsHx420& R = *p;
  R.delayA = DelayFromCodes(R.delayCoefA, R.delaySquareA, R.delayExtraA);
  R.delayB = DelayFromCodes(R.delayCoefB, R.delaySquareB, R.delayExtraB);
  // Must follow the delays, since delayB decides whether the directional gain applies, and precede
  // the thresholds, which subtract the resulting offsets.
  SetupInputGains(p);
  constexpr double kDbPerOctave = 6.020599913279624;  // 20 log10(2)
  for (PalChannelHx420& ch : R.channels) {
    ch.lowerThreshold = kDbPerOctave * (CodeToLog(ch.lowerThresholdCode) - ch.logOffset);
    ch.upperThreshold = kDbPerOctave * (CodeToLog(ch.upperThresholdCode) - ch.logOffset);
    ch.lowLevelGainLinear = std::max(GainFromCode(ch.lowLevelGainCode, R.gainShift), 1e-6);
    ch.lowLevelGain = 20.0 * std::log10(ch.lowLevelGainLinear);
    ch.compressionSlope = CodeToLog(ch.slopeCode);
    // Computed from the slope rather than from highLevelGainCode, because DeriveCodes may have
    // replaced that code to fit the knee. A low-level gain of 20 dB, slope -0.5 and thresholds 20
    // dB apart give 10 dB.
    ch.highLevelGain = ch.compressionSlope * (ch.upperThreshold - ch.lowerThreshold) + ch.lowLevelGain;
    ch.highLevelGainLinear = Db(ch.highLevelGain);
  }
  // The words read become the settings, so a later DeriveCodes with the override set writes the
  // same ones back.
  R.configWordSetting = R.configWord;
  R.configFlagSetting = R.configFlag;
  R.clipLevelPositive = R.clipCodePositive;
  R.clipLevelNegative = R.clipCodeNegative;
  R.derivationPending = 0;
  return S_OK;
}

}  // namespace hx420

// The system response and polar plot models over the chip layer.
#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

#include "acoustics_hx420.h"
#include "pal_hx420.h"
#include "pal_messages.h"
#include "pal_messages_hx420.h"

namespace hx420 {
namespace {

constexpr HRESULT kModelError = MakeHResult(0x800405E9);
constexpr HRESULT kRangeError = MakeHResult(0x800405EC);
constexpr double kPi = std::numbers::pi;
constexpr double kSpacingSeconds = 2.915451895043732e-6;  // per millimetre at 343 m/s
constexpr int kMsgBadGraph = 33;
constexpr int kMsgCrossover = 34;

// The weight of the neighbouring band's gain at 10i Hz from its nominal frequency.
constexpr double kCrossoverWeight[51] = {
    0.9935, 0.9938, 0.9947, 0.9961, 0.9976, 0.9991, 1.0,    1.0,    0.9985, 0.9951, 0.9893, 0.9806, 0.9687,
    0.9532, 0.9339, 0.9106, 0.8834, 0.8521, 0.8171, 0.7785, 0.7368, 0.6924, 0.6459, 0.5977, 0.5486, 0.4991,
    0.4499, 0.4017, 0.3549, 0.3101, 0.2678, 0.2284, 0.1921, 0.1592, 0.1299, 0.1041, 0.0819, 0.063,  0.0474,
    0.0348, 0.0249, 0.0173, 0.0118, 0.0079, 0.0054, 0.003,  0.002,  0.001,  0.0,    0.0,    0.0};

// A disabled section counts as a factor of 1, so callers can multiply sections together without
// testing them.
double Magnitude(const PalFilterSectionHx420& s, const FrequencyRecordHx420& p) {
  return s.enabled ? std::abs(SectionResponse(s, p)) : 1.0;
}

// The delay is in microseconds; below 0.11 the pair of microphones is not treated as directional.
// Both models share this test.
bool IsDirectional(const PalParamsHx420& r) { return r.micAttenuation != 0 && r.delayB >= 0.11; }

// Gain of a channel at the base-2 log level x: constant below the lower and above the upper
// threshold, and a power law between. With lower threshold -6, slope -0.5 and low-level gain 8, x
// = -4 gives 2^-1 * 8 = 4.
double IoGainLog(double x, const PalChannelHx420& c) {
  // The negated comparison also sends a level that is not a number to the low-level gain; silence,
  // at minus infinity, ends there too.
  if (!(x > c.lowerThresholdLog)) return c.lowLevelGainLinear;
  if (x >= c.upperThresholdLog) return c.highLevelGainLinear;
  return std::exp2((x - c.lowerThresholdLog) * c.compressionSlope) * c.lowLevelGainLinear;
}

// The same curve for a linear amplitude, with thresholds of its own: the slope starts from
// lowerThresholdLog2, not from lowerThresholdLog.
double IoGainLinear(double a, const PalChannelHx420& c) {
  if (!(a > c.lowerThresholdLinear)) return c.lowLevelGainLinear;
  if (a >= c.upperThresholdLinear) return c.highLevelGainLinear;
  return std::exp2((std::log2(a) - c.lowerThresholdLog2) * c.compressionSlope) * c.lowLevelGainLinear;
}

// Adds the powers of the channel's bands, which follow those of the channels before it, and takes
// the log of the root. A sum of 64 gives log2(8 / 32) + 2 = 0, and a sum of zero gives minus
// infinity. Negative sizes count as empty.
double ChannelLogLevel(int k, const int sizes[4], const double powers[kBandsHx420]) {
  int first = 0;
  for (int i = 0; i < k; ++i) first += std::max(sizes[i], 0);
  double s = 0.0;
  for (int b = first; b < first + std::max(sizes[k], 0) && b < kBandsHx420; ++b) s += powers[b];
  return std::log2(std::sqrt(s) * 0.03125) + 2.0;
}

// Shared by both models: the layer, the model's own record and the frequency
// record of the last CalcPoint.
class CModelBase : public CGraphModelHx420 {
 public:
  // No real frequency equals -1, so the first CalcPoint computes its record.
  explicit CModelBase(CPalHx420& pal) : pal_(pal) { point_.f = -1.0; }

  // Hands out the model's own record for the caller to fill. Prepare must run after it is changed
  // and before any point is asked for, because PointAt relies on values derived there. The pointer
  // is good only while the model lives.
  HRESULT Setup(PalParamsHx420** record) override {
    if (!record) return E_POINTER;
    *record = &record_;
    return S_OK;
  }
  HRESULT CalcPoint(double level, double f, int chan, double* value) override {
    // A run of levels at one frequency computes the frequency record once.
    if (f != point_.f) {
      point_.f = f;
      pal_.ComputeFrequencyRecords(1, &point_);
    }
    return PointAt(level, point_, chan, value);
  }
  // Takes the record from the layer's prepared graph frequencies and leaves the one cached by
  // CalcPoint alone.
  HRESULT CalcPointByFreqIndex(double level, long index, int chan, double* value) override {
    const auto& points = pal_.GraphFrequencies();
    if (index < 0 || index >= long(points.size())) return pal::PalRaiseMessage(kMsgBadFrequencyIndex, kRangeError);
    return PointAt(level, points[index], chan, value);
  }

 protected:
  virtual HRESULT PointAt(double level, const FrequencyRecordHx420& point, int chan, double* value) = 0;
  // Codes are derived first so that the check sees them up to date with the record. The status of
  // the check is returned as it is, and Prepare passes on a success other than S_OK.
  HRESULT DeriveAndCheck() {
    if (HRESULT hr = pal_.DeriveCodes(1, &record_); FAILED(hr)) return hr;
    return pal_.CheckParams(&record_);
  }

  CPalHx420& pal_;
  PalParamsHx420 record_;
  FrequencyRecordHx420 point_;
};

// Gives the output level in dB for an input level and a frequency. Prepare settles what depends on
// neither, and PointAt then follows the signal: input table, saturation, microphones, pre-filters,
// band gain, post-filters, wideband gain, limiter, clipping and output table.
class CSystemGraphModelHx420 final : public CModelBase {
 public:
  using CModelBase::CModelBase;

  HRESULT Prepare() override {
    const HRESULT status = DeriveAndCheck();
    if (FAILED(status)) return status;
    const PalStateHx420& st = pal_.State();
    const PalParamsHx420& r = record_;
    // A calibration of at least -50 is the reference itself. Below that it is an offset from the
    // table's reference level: -60 with a reference level of -70 gives 10. Without a table the
    // fallback stands in.
    auto calibrated = [&](double cal, int input, double fallback) {
      if (cal >= -50.0) return cal;
      return pal_.InputTable(input) ? cal - pal_.ReferenceLevel(input) : fallback;
    };
    const double a = calibrated(st.calibrationA, 0, 6.558);
    input_ = CPalHx420::InputOf(r);
    // Settings kept in pairs have one slot for input 0 and one shared by inputs 1 and 2.
    const int s = input_ == 0 ? 0 : 1;
    double ref = a;
    if (input_ == 1) {
      ref = calibrated(st.calibrationA, 1, 6.558);
    } else if (input_ == 2) {
      if (r.modeSixFlag == 1) {
        ref = 6.558;
      } else if (st.telecoilCalibrated) {
        const double* c = pal_.InputTable(2);
        if (st.telecoilCalibration >= -50.0)
          ref = st.telecoilCalibration;
        else if (c && c[0] == 3 && c[1] == 62.5)
          ref = 6.558;
        else
          ref = st.telecoilCalibration - (c ? pal_.ReferenceLevel(2) : 0.0);
      } else {
        // Without a calibration of its own, input 2 is placed 20 dB below the reference of input
        // 0.
        ref = a - 20.0;
      }
    }
    // Each step of the mode or the shift moves its reference by 6 dB: 6.558 with mode 1 gives
    // 6.558 + 21 - 6 = 21.558.
    inputReference_ = ref + 21.0 - 6.0 * r.hrxModeF[s];
    gainReference_ = 18.0 - 6.0 * r.attenuatorShift[s];
    directional_ = IsDirectional(r);
    if (r.micAttenuation == 1 && r.delayB < 0.11 && r.thirdSwitchOn != 1) inputReference_ += 6.0;
    // Mirrors the input rule with the sign reversed: up to 50 the value is used directly, above it
    // the table's reference level is subtracted.
    if (st.calibrationB <= 50.0)
      outputReference_ = st.calibrationB;
    else
      outputReference_ = pal_.OutputTable() ? st.calibrationB - pal_.ReferenceLevel(3) : 2.607;
    return status;
  }

 protected:
  HRESULT PointAt(double level, const FrequencyRecordHx420& p, int chan, double* value) override {
    if (!value) return E_POINTER;
    const PalParamsHx420& r = record_;
    const PalStateHx420& st = pal_.State();
    const double f = p.f;
    double t = 0.0;
    // Here a fixed -130 dB replaces the table. Inputs 0 and 1 without a table keep t at 0, a flat
    // response.
    if (input_ == 2 && r.modeSixFlag == 1) {
      t = -130.0;
    } else if (input_ == 2 || pal_.InputTable(input_)) {
      if (HRESULT hr = CPalHx420::LookupTransducer(f, pal_.InputTable(input_), &t); FAILED(hr)) return hr;
    }
    double h = t + level + inputReference_;
    if (!(h <= -3.0)) {  // saturation, also for a level that is not a number
      h = -3.0;
      // The level is worked back from the limit so that the amplitude below saturates too. With a
      // reference of 21.558 and t = 0, a level of 0 becomes -24.558.
      level = -3.0 - inputReference_ - t;
    }
    const double amplitude = std::pow(10.0, level / 20.0);
    const double g = std::pow(10.0, (h - gainReference_) / 20.0);
    double x = g;
    if (directional_) {
      // Magnitude of a signal minus its delayed copy, the delay being the travel time between the
      // microphones plus delayB. For 10 mm, 20 microseconds and 1000 Hz the phase is 0.309 rad and
      // the factor about 0.308.
      x = g * std::sqrt(std::max(
                  0.0, 2.0 * (1.0 - std::cos((st.micSpacing * kSpacingSeconds + r.delayB * 1e-6) * 2.0 * kPi * f))));
    } else if (r.frontAttenuatorOn == 0 && r.rearAttenuatorOn != 0) {
      x *= Magnitude(r.filters[kMicComp1], p) * Magnitude(r.filters[kMicComp2], p);
    }
    x *= Magnitude(r.filters[kPre1], p) * Magnitude(r.filters[kPre2], p);

    double y = x;
    // Above 8000 Hz no band applies, and the signal passes with neither channel nor band gain.
    if (f <= 8000.0) {
      int band = 0, side = 0, c = 0, position = 0;
      CPalHx420::FindBand(f, r.stacking != 0, &band, &side);
      if (FAILED(CPalHx420::FindChannel(band, r.channelSize, &c, &position)) || c < 0 || c > 3)
        return pal::PalRaiseMessage(kMsgChannelSizes, kModelError);
      double powers[kBandsHx420] = {};
      const bool byLevel = pal_.SourceInputType() == 0;
      if (byLevel) BandShapePowers(f, r.stacking != 0, x, powers);
      // Input type 0 takes the gain from the channel's own summed band powers; other types read
      // each channel's curve at the same input amplitude.
      auto gain = [&](int k) {
        k = std::clamp(k, 0, 3);
        return byLevel ? IoGainLog(ChannelLogLevel(k, r.channelSize, powers), r.channels[k])
                       : IoGainLinear(amplitude, r.channels[k]);
      };
      auto bandGain = [&](int b) { return std::pow(10.0, r.bandGain[std::clamp(b, 0, kBandsHx420 - 1)] / 20.0); };
      const double own = gain(c) * bandGain(band);
      const int bands = r.stacking ? 16 : 17;
      // Side 0 blends with the band below, side 1 uses the own band alone, and other values blend
      // with the band above.
      const int neighbour = side == 0 ? band - 1 : band + 1;
      // At 8000 Hz, and above the last band's nominal frequency, the own band alone.
      if (side == 1 || f == 8000.0 || neighbour < 0 || neighbour >= bands) {
        y = own * x;
      } else {
        // The neighbour follows another channel's curve only if the band lies at that edge of its
        // channel: position 1 is the lower edge, 2 the upper, and 3 both.
        const bool other = side == 0 ? (position == 1 || position == 3) : (position == 2 || position == 3);
        const double gn = gain(other ? (side == 0 ? c - 1 : c + 1) : c) * bandGain(neighbour);
        const double nominal = r.stacking ? 500.0 * neighbour + 250.0 : 500.0 * neighbour;
        const double d = std::abs(f - nominal);
        // The table is indexed by distance from the neighbour's centre, so the weight falls from
        // near 1 there to 0 at the own centre. In the unstacked layout, neighbour 3 lies at 1500
        // Hz; at 1250 Hz the index is 25 and the entry 0.4991, about half each. The cap of 49
        // keeps entry i + 1 inside the table.
        const int i = std::clamp(int(d / 10.0), 0, 49);
        const double w = kCrossoverWeight[i] + (d / 500.0) * (kCrossoverWeight[i + 1] - kCrossoverWeight[i]);
        y = (w * gn + (1.0 - w) * own) * x;
      }
    }
    // Caps the band output at -3 dB, before the post-filters can raise it again.
    y = std::min(y, 0.7079);
    for (int s = kPost1; s <= kPost4; ++s) y *= Magnitude(r.filters[s], p);
    double w = (chan == 1 ? r.widebandGainInputLinear : r.widebandGainLinear) * r.volumeLinear * y;
    const double v = ApplyAgcFactor(w, r, true);
    // The AGC factor only serves to measure the level; the reduction is applied to w itself. With
    // a limit of 0.25 and v = 0.5, w is halved.
    if (r.mainFlag29 != 0 && v > r.agcoLimitLinear) w *= std::exp2(r.agcoLimitLog2 - std::log2(v));
    w *= Magnitude(r.filters[kPostAgco1], p) * Magnitude(r.filters[kPostAgco2], p);
    // The clip value is a peak, and 0.7071 turns it into the RMS of a sine.
    w = std::min(w, r.clipCodePositive * 0.707106781373095);
    const double out = 20.0 * std::log10(w);
    const double offset = chan == 1 ? 2.607 : outputReference_;
    if (!pal_.OutputTable()) {
      *value = out + offset;
      return S_OK;
    }
    double to = 0.0;
    if (HRESULT hr = CPalHx420::LookupTransducer(f, pal_.OutputTable(), &to); FAILED(hr)) return hr;
    *value = out + offset + to;
    // The limit applies only when an output table is present, since the return above comes first.
    if (pal_.OutputLimitTable()) {
      double limit = 0.0;
      if (HRESULT hr = CPalHx420::LookupTransducer(f, pal_.OutputLimitTable(), &limit); FAILED(hr)) return hr;
      *value = std::min(*value, limit);
    }
    return S_OK;
  }

 private:
  int input_ = 0;
  double inputReference_ = 0.0;
  double gainReference_ = 0.0;
  double outputReference_ = 0.0;
  bool directional_ = false;
};

// Takes the angle in radians where the system model takes a level, and returns a linear magnitude,
// not dB.
class CPolarPlotModelHx420 final : public CModelBase {
 public:
  using CModelBase::CModelBase;

  HRESULT Prepare() override {
    const HRESULT status = DeriveAndCheck();
    if (FAILED(status)) return status;
    directional_ = IsDirectional(record_);
    return status;
  }

 protected:
  HRESULT PointAt(double theta, const FrequencyRecordHx420& p, int, double* value) override {
    if (!value) return E_POINTER;
    // Without directional microphones every angle gives 0.
    if (!directional_) {
      *value = 0.0;
      return S_OK;
    }
    const double omega = 2.0 * kPi * p.f;
    // The delay acts as a one-pole low-pass on one signal: magnitude 1 / m and phase atan(q). The
    // result is the length of 1 minus that signal. With cos(theta) = 0 and q = 1, both parts are
    // 0.5 and the result is 0.707.
    const double q = omega * record_.delayB * 1e-6;
    const double phi = std::cos(theta) * pal_.State().micSpacing * omega * kSpacingSeconds + std::atan(q);
    const double m = std::sqrt(q * q + 1.0);
    *value = std::hypot(std::sin(phi) / m, 1.0 - std::cos(phi) / m);
    return S_OK;
  }

 private:
  bool directional_ = false;
};

}  // namespace

// Type 0 is the system response and type 2 the polar plot; type 1 is refused with a message of its
// own. On failure *out keeps its model. A new model refers to this object, which must outlive it.
HRESULT CPalHx420::CreateGraphModel(int type, std::unique_ptr<CGraphModelHx420>* out) {
  if (!out) return E_POINTER;
  if (type == 1) return pal::PalRaiseMessage(kMsgCrossover, kModelError);
  if (type != 0 && type != 2) return pal::PalRaiseMessage(kMsgBadGraph, kModelError);
  CGraphModelHx420* model = type == 0 ? static_cast<CGraphModelHx420*>(new (std::nothrow) CSystemGraphModelHx420(*this))
                                      : new (std::nothrow) CPolarPlotModelHx420(*this);
  if (!model) return E_OUTOFMEMORY;
  out->reset(model);
  return S_OK;
}

}  // namespace hx420

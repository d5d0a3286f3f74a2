#include "graph_models.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "real_fft.h"

namespace pal {
namespace {

constexpr int kMsgBadGraph = 33, kMsgBadFrequencyIndex = 43, kMsgNoCrossover = 51;

double Magnitude(const GraphPoint& p, const FilterSection& s) {
  return BiquadMagnitude(p, s.Num0, s.Num1, s.Num2, s.Den1, s.Den2);
}

double EnabledMagnitudes(const GraphPoint& p, const PalParams& r, std::initializer_list<int> sections) {
  double x = 1.0;
  for (int i : sections)
    if (r.Section[i].Enabled) x *= Magnitude(p, r.Section[i]);
  return x;
}

bool Directional(int mode) { return mode == 2 || mode == 8 || mode == 15 || mode == 16 || mode == 17; }

}  // namespace

HRESULT CreateGraphModel(PalNumerics& numerics, int type, std::unique_ptr<CGraphModel>* result) {
  if (!result) return E_POINTER;
  CGraphModel* model = nullptr;
  switch (type) {
    case kSystemGraph: model = new (std::nothrow) CSystemGraphModel(numerics); break;
    case kPolarGraph: model = new (std::nothrow) CPolarPlotModel(numerics); break;
    case kLivePolarGraph: model = new (std::nothrow) CLivePolarPlotModel(numerics); break;
    case kNoiseGraph: model = new (std::nothrow) CNoiseShapingModel(numerics); break;
    case kCrossoverGraph: return PalRaiseMessage(kMsgNoCrossover, kPalDeviceError);
    default: return PalRaiseMessage(kMsgBadGraph, kPalDeviceError);
  }
  if (!model) return E_OUTOFMEMORY;
  result->reset(model);
  return S_OK;
}

CGraphModelCommon::CGraphModelCommon(PalNumerics& numerics) : pal_(numerics) {}

HRESULT CGraphModelCommon::CalcPoint(double level, double frequency, int channel, double* result) {
  if (!result) return E_POINTER;
  if (frequency != lastFrequency_) {
    ComputeGraphPoint(point_, frequency, pal_.State().WideBandwidth, pal_.Layout().taps);
    lastFrequency_ = frequency;
    ++pointComputations_;
  }
  return PointAt(level, point_, channel, result);
}

HRESULT CGraphModelCommon::CalcPointByFreqIndex(double level, int index, int channel, double* result) {
  if (!result) return E_POINTER;
  if (index < 0 || index >= pal_.GraphPointCount()) return PalRaiseMessage(kMsgBadFrequencyIndex, kPalRangeError);
  return PointAt(level, pal_.Point(index), channel, result);
}

HRESULT CGraphModelCommon::PrepareRecord() {
  if (HRESULT hr = pal_.ConfigureGains(true, record_); FAILED(hr)) return hr;
  return pal_.CheckFilters(record_);
}

HRESULT CSystemGraphModel::Prepare() {
  if (HRESULT hr = PrepareRecord(); FAILED(hr)) return hr;
  pal_.InputCalibration(record_, &record_.Work.CalibrationB, &record_.Work.CalibrationC);
  const double x = pal_.State().CtlX16;
  outputReference_ = x <= 50 ? x : pal_.Curve(3) ? x - pal_.T(3) : kDefaultOutputReference;
  tapsCached_ = false;
  for (int c = 0; c < 16; ++c) {
    chipCurve_[c] = pal_.ChipCurve(record_, c);
    inputCurve_[c] = pal_.InputCurve(record_, c);
  }
  const BandLayout& layout = pal_.Layout();
  bandFactor_.resize(layout.bands);
  bandChannel_.resize(layout.bands);
  for (int b = 0; b < layout.bands; ++b) {
    const int eq = EqualiserBandOf(layout, b);
    int a = eq >= 0 ? record_.Work.EqBandGainCode[eq] : 0;
    const int kind = pal_.Kind();
    if (layout.fftBank && kind >= 6 && kind <= 9) a = 31 - a;
    bandFactor_[b] = std::pow(10.0, -a / 20.0);
    bandChannel_[b] = ChannelFromSizes(b, record_.ChannelSize, 16);
  }
  return S_OK;
}

double CSystemGraphModel::BandGain(int band, const double* channelGain) const {
  const int channel = bandChannel_[band];
  return bandFactor_[band] * (channel >= 0 ? channelGain[channel] : 0.0);
}

double CSystemGraphModel::FilterBankGain(const GraphPoint& point, const double* channelGain, double level) {
  const BandLayout& layout = pal_.Layout();
  const int bands = layout.bands;
  if (layout.fftBank) {
    if (!tapsCached_ || tapsLevel_ != level || pal_.sourceInputType == 0) {
      const int n = layout.fftLength;
      fft_.resize(n);
      for (int b = 0; b < bands; ++b) fft_[b] = BandGain(b, channelGain);
      for (int b = bands - 2, i = bands; b >= 1; --b, ++i) fft_[i] = fft_[b];
      RealFft(fft_.data(), 1, n);
      for (int k = 0; k < n / 2; ++k) fft_[k] /= n;
      for (int k = 1; k < n / 2; ++k) fft_[n - k] = fft_[k];
      taps_.resize(layout.taps);
      for (int i = 0, k = n - layout.delay; i < layout.taps; ++i, k = k + 1 == n ? 0 : k + 1)
        taps_[i] = fft_[k] * layout.window[i];
      tapsCached_ = true;
      tapsLevel_ = level;
    }
    // e^(j w i) by rotation: one complex multiply per tap.
    double re = 0.0, im = 0.0, c = 1.0, s = 0.0;
    for (int i = 0; i < layout.taps; ++i) {
      re += taps_[i] * c;
      im += taps_[i] * s;
      const double next = c * point.cosW - s * point.sinW;
      s = s * point.cosW + c * point.sinW;
      c = next;
    }
    return std::sqrt(re * re + im * im);
  }

  responses_.resize(bands);
  BandFilterResponses(point.frequency, bands, layout.spacing, layout.prototype, responses_.data());
  const BandPosition pos = LocateBand(point.frequency, layout.spacing, bands, pal_.State().WideBandwidth);
  const int h = pos.band;
  double window[9];
  for (int d = -4; d <= 4; ++d) {
    const int b = h + d;
    window[d + 4] = (b >= 0 && b < bands) ? BandGain(b, channelGain) : 0.0;
  }
  auto smooth = [&](int band) { return SmoothAcrossBands(&window[band - h + 1], band, bands); };
  const bool last = h >= bands - 1;
  if (pos.lowerHalf) {
    if (last) return responses_[h] == 0.0 ? 1.0 : smooth(h) * responses_[h];
    return smooth(h) * responses_[h] + smooth(h + 1) * responses_[h + 1];
  }
  if (last) return smooth(h) * responses_[h];
  return smooth(h - 1) * responses_[h - 1] + smooth(h) * responses_[h];
}

HRESULT CSystemGraphModel::PointAt(double levelDb, GraphPoint& point, int channel, double* result) {
  const PalWork& w = record_.Work;
  double level, input;
  if (HRESULT hr = pal_.InputLevel(record_, levelDb, point, w.CalibrationB, w.CalibrationC, true, &level, &input);
      FAILED(hr))
    return hr;
  const double r = pal_.InputStageResponse(level, point, record_);

  // Channels past the count hold no bands.
  double gains[16];
  const int count = std::clamp(record_.ChannelCount, 0, 16);
  std::fill(gains + count, gains + 16, 1.0);
  if (pal_.sourceInputType == 0) {
    double p[16], q[16];
    pal_.ChannelLevels(record_, &point, &r, 1, p, q);
    for (int c = 0; c < count; ++c) gains[c] = ChannelIoGain(p[c], q[c], chipCurve_[c]);
  } else {
    for (int c = 0; c < count; ++c) gains[c] = WidebandIoGain(input, inputCurve_[c]);
  }

  double e = r * FilterBankGain(point, gains, levelDb) * EnabledMagnitudes(point, record_, {6, 7});
  if (pal_.noExternalVolumeControl) e *= record_.InternalVolumeLevel;
  e *= w.OutputScale[channel == 1 ? 0 : 1];
  const double l = std::abs(e) * pal_.WidebandBandFactor(record_);
  if (l > w.AgcoThreshold && l > 0.0) e *= std::pow(2.0, w.AgcoLog2 - std::log(l) / kLn2);
  e *= EnabledMagnitudes(point, record_, {8, 10});
  e = std::min(e, w.PowerControlLimit / kSqrt2);

  // A null of the directional response or a filter zero leaves e at 0.
  double db = 20.0 * std::log10(std::max(e, 1e-6)) + (channel == 1 ? kDefaultOutputReference : outputReference_);
  if (pal_.Curve(3)) {
    double t3;
    if (HRESULT hr = pal_.CurveAt(3, point.frequency, &point, &t3); FAILED(hr)) return hr;
    db += t3;
  }
  if (pal_.Curve(4)) {
    double t4;
    if (HRESULT hr = pal_.CurveAt(4, point.frequency, &point, &t4); FAILED(hr)) return hr;
    db = std::min(db, t4);
  }
  *result = db;
  return S_OK;
}

HRESULT CPolarPlotModel::PointAt(double angle, GraphPoint& point, int, double* result) {
  if (!Directional(record_.Work.FrontEndMode)) {
    *result = 0.0;
    return S_OK;
  }
  const double w = kTwoPi * point.frequency;
  const double beta = w * record_.DirectionalDelay / 1e6;
  const double phi = std::atan(beta) + std::cos(angle) * w * pal_.State().CtlX65 / kSpeedOfSound / 1000.0;
  const double norm = std::sqrt(1.0 + beta * beta);
  const double u = 1.0 - std::cos(phi) / norm, v = std::sin(phi) / norm;
  *result = std::sqrt(u * u + v * v);
  return S_OK;
}

HRESULT CLivePolarPlotModel::PointAt(double angle, GraphPoint& point, int, double* result) {
  const int mode = record_.Work.FrontEndMode;
  if (mode != 15 && mode != 16 && mode != 17) {
    *result = 0.0;
    return S_OK;
  }
  const double q = kTwoPi * point.frequency * pal_.State().CtlX65 / 343000.0;
  const double c = std::cos(angle);
  const double x = std::abs(std::sin((c + 1.0) * q) - std::sin(q * (1.0 - c)) * pal_.livePolarValue);
  *result = x == 0.0 ? 1e-6 : x;
  return S_OK;
}

HRESULT CNoiseShapingModel::PointAt(double, GraphPoint& point, int, double* result) {
  double product = 1.0;
  for (const FilterSection& s : record_.NoiseSection)
    if (s.Enabled) product *= Magnitude(point, s);
  *result = product > 0.0 ? 20.0 * std::log10(product) + record_.Work.NoiseLevelDb : 0.0;
  return S_OK;
}

}  // namespace pal

/*
 * Evaluates filters, gain curves, band layouts and delay codes as plain functions of their
 * arguments, with constant tables as the only shared data. ComputeGraphPoint must fill a
 * GraphPoint before BiquadMagnitude reads it, and again when the frequency, bandwidth flag or tap
 * count changes. Band positions lead on to channels through ChannelOfBand or ChannelFromSizes.
 * Most preconditions, such as positive spacings and non-empty curves, are left to the caller.
 */
#include "response.h"

#include "pal_bits.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace pal {
namespace {

constexpr double kBandWidthFactors[17] = {0.890313893, 1.020452538, 1.128866441, 1.213610103, 1.277372889, 1.321318286,
                                          1.355555259, 1.374361752, 1.384222763, 1.396868509, 1.404593286, 1.408541505,
                                          1.410525151, 1.411536048, 1.41203196,  1.412279915, 1.412279915};

// Indexed by distance from the centre band; entry 0 is unused because the centre weighs 1. Both
// sides together with the centre add up to about 3.7076, and the final factor 0.2697734833 brings
// that to about 1, so a flat input passes almost unchanged.
constexpr double kSmoothWeights[4] = {0.0, 0.81643866627066, 0.4242774566474, 0.11306018668805};

// Signed 16-bit code with 14 fraction bits, rounded half away from zero.
int Q14(double v) { return QuantizeFixed(v, 16, 14, true, 0); }
double FromQ14(int code) { return DequantizeSigned(code, 16, 14, 0); }

}  // namespace

void ComputeGraphPoint(GraphPoint& point, double f, int wide, int taps) {
  const int decimation = 64 * (2 - (wide ? 1 : 0));
  // Exactly half the 16 kHz rate would put every biquad on its Nyquist null.
  if (!wide && f * 64.0 * 2.0 / kChipClock == 0.5) f = 7999.0;
  // Radians per sample: 1000 Hz without the wide flag gives 2 pi / 16.
  const double w = kTwoPi * f * decimation / kChipClock;
  point.frequency = f;
  point.cosW = std::cos(w);
  point.sinW = std::sin(w);
  point.sin2W = 2.0 * point.cosW * point.sinW;
  point.cos2W = point.cosW * point.cosW - point.sinW * point.sinW;
  // The cached values belong to the previous frequency, so they must not survive a refill.
  std::fill(std::begin(point.cached), std::end(point.cached), false);
  const double tapsW = (taps > 0 ? taps - 1 : 0) * w;
  point.cosTapsW = std::cos(tapsW);
  point.negSinTapsW = -std::sin(tapsW);
  point.norm = 1.0;
}

// Multiplies the numerator by the conjugate of the denominator and divides by the denominator's
// squared size. The denominator must not be zero at this point.
double BiquadMagnitude(const GraphPoint& p, double b0, double b1, double b2, double a1, double a2) {
  const double nr = b0 + b1 * p.cosW + b2 * p.cos2W;
  const double ni = -(b1 * p.sinW + b2 * p.sin2W);
  const double dr = 1.0 + a1 * p.cosW + a2 * p.cos2W;
  const double di = -(a1 * p.sinW + a2 * p.sin2W);
  const double re = nr * dr + ni * di;
  const double im = dr * ni - nr * di;
  return std::sqrt(re * re + im * im) / (dr * dr + di * di);
}

// Widths outside the table use its nearest end; the last two entries are equal.
double BandWidthFactor(int width) { return kBandWidthFactors[std::clamp(width, 0, 16)]; }

double ChannelIoGain(double a, double b, const CompressorCurve& c) {
  if (c.squelch && c.ER > 0.0 && b <= c.TE) return c.G0 * std::pow(b * c.k * 524288.0, 1.0 / c.ER - 1.0);
  if (a <= c.TL) return c.G0;
  if (a >= c.TU) return c.GH;
  return c.G0 * std::pow(2.0, (std::log(a) / kLn2 - c.L2) * c.s);
}

double WidebandIoGain(double a, const CompressorCurve& c) { return ChannelIoGain(a, a, c); }

// log2a must be computed with kLn2 to match the overload above, which divides by that shortened
// constant.
double WidebandIoGain(double a, double log2a, const CompressorCurve& c) {
  if (c.squelch && c.ER > 0.0 && a <= c.TE) return c.G0 * std::pow(a * c.k * 524288.0, 1.0 / c.ER - 1.0);
  if (a <= c.TL) return c.G0;
  if (a >= c.TU) return c.GH;
  return c.G0 * std::pow(2.0, (log2a - c.L2) * c.s);
}

// A missing neighbour's weight moves to the band at the same distance on the other side, keeping
// the total. For c = 0, weights[2] is 0 and weights[4] about 0.4405. SmoothAcrossBands has the
// same branches, so change both together.
void SmoothingWeights(int c, int bandCount, double weights[7]) {
  for (int i = 0; i < 7; ++i) weights[i] = 0.0;
  weights[3] = 1.0;
  for (int d = 1; d <= 3; ++d) {
    const double w = kSmoothWeights[d];
    if (c + d < bandCount) {
      if (c >= d) {
        weights[3 + d] += w;
        weights[3 - d] += w;
      } else {
        weights[3 + d] += 2.0 * w;
      }
    } else {
      weights[3 - d] += 2.0 * w;
    }
  }
  for (int i = 0; i < 7; ++i) weights[i] *= 0.2697734833;
}

double SmoothAcrossBands(const double v[7], int c, int bandCount) {
  double x = v[3];
  for (int d = 1; d <= 3; ++d) {
    const double w = kSmoothWeights[d];
    if (c + d < bandCount)
      x += c >= d ? w * (v[3 + d] + v[3 - d]) : 2.0 * w * v[3 + d];
    else
      x += 2.0 * w * v[3 - d];
  }
  return x * 0.2697734833;
}

BandPosition LocateBand(double f, double spacing, int bandCount, int wide) {
  const double limit = wide ? 16000.0 : 8000.0;
  if (f > limit) return {bandCount - 1, true};
  BandPosition pos;
  // With a spacing of 125, 960 Hz and 1000 Hz both give band 8. lowerHalf measures from the
  // multiple of the spacing below f: 85 Hz past 875 gives false, 0 Hz past 1000 gives true.
  pos.band = static_cast<int>((f - spacing / 2) / spacing) + 1;
  pos.lowerHalf = spacing / 2 > f - spacing * std::trunc(f / spacing);
  return pos;
}

int ChannelOfBand(int band, const int* lastBand, int channelCount) {
  for (int i = 0; i < channelCount; ++i)
    if (lastBand[i] >= band) return i;
  return -1;
}

// A channel of size 0 is passed over, since the running count does not grow. Sizes 6, 8, 12 put
// band 5 in channel 0 and band 6 in channel 1.
int ChannelFromSizes(int band, const int* sizes, int channelCount) {
  int running = 0;
  for (int i = 0; i < channelCount; ++i) {
    running += sizes[i];
    if (running > band) return i;
  }
  return -1;
}

int FindFrequencyInterval(const TransducerCurve& curve, double f) {
  int lo = 0, hi = curve.Count() - 1;
  // Keeps f(lo) < f <= f(hi); a point equal to f becomes hi, so an exact hit returns its own
  // index.
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (curve.Frequency(mid) < f)
      lo = mid;
    else
      hi = mid;
  }
  return hi;
}

double CurveValue(const TransducerCurve& curve, double f) {
  const int n = curve.Count();
  // One point holds for every frequency, whatever its own frequency reads.
  if (n == 1 || f <= curve.Frequency(0)) return curve.Value(0);
  if (f >= curve.Frequency(n - 1)) return curve.Value(n - 1);
  // The ends are handled above, so f lies strictly after point i - 1 and the logarithm below
  // cannot be zero. 2000 Hz between 1000 and 4000 Hz gets the mean of both values.
  const int i = FindFrequencyInterval(curve, f);
  if (f == curve.Frequency(i)) return curve.Value(i);
  const double f0 = curve.Frequency(i - 1), v0 = curve.Value(i - 1);
  return v0 + std::log(f / f0) * (curve.Value(i) - v0) / std::log(curve.Frequency(i) / f0);
}

// Only the few bands whose prototype reaches f are evaluated.
BandSpan BandFilterResponses(double f, int bandCount, double spacing, const BandPrototype& proto, double* out) {
  const double end = proto.start + (proto.count - 1) * proto.step;
  std::fill(out, out + bandCount, 0.0);
  // Solves start <= f - k * spacing <= end for k. A prototype from -200 to 200 Hz with spacing 125
  // gives bands 7 to 9 at 1000 Hz.
  const int first = std::max(0, static_cast<int>(std::ceil((f - end) / spacing)));
  const int last = std::min(bandCount - 1, static_cast<int>(std::floor((f - proto.start) / spacing)));
  for (int k = first; k <= last; ++k) {
    const double x = f - k * spacing;
    // Rounding in the divisions above can admit a band just outside; it keeps its zero.
    if (x < proto.start || x > end) continue;
    const double m = (x - proto.start) / proto.step;
    // The last sample has no successor to interpolate towards.
    const int i = std::min(static_cast<int>(std::floor(m)), proto.count - 1);
    out[k] = i == proto.count - 1 ? proto.y[i] : proto.y[i] + (proto.y[i + 1] - proto.y[i]) * (m - i);
  }
  return {first, last};
}

DelayCode FractionalDelayCode(double t, int wide, int kind) {
  const double rate = 16000.0 * (1 + (wide ? 1 : 0));
  DelayCode code;
  if (kind == 6 || kind == 8) {
    // Second-order allpass.
    const double d = std::max(1.0 + rate * t * 1e-6, 1.01);
    // d counts one sample more than the delay asked for. 62.5 us at 16000 Hz gives d = 2, where
    // both coefficients are 0 and the filter is a plain two-sample delay.
    code.c1 = Q14(-2.0 * (d - 2.0) / (d + 1.0));
    code.c2 = Q14((d - 2.0) * (d - 1.0) / ((d + 1.0) * (d + 2.0)));
    code.samples = static_cast<int>(d);
  } else {
    // Linear interpolation between two samples.
    const double e = t * 1e-6 * rate;
    code.samples = static_cast<int>(e);
    // The weights add up to 32767 because c1 is the remainder, not rounded by itself. 78.125 us at
    // 16000 Hz is 1.25 samples: samples 1, c2 8192, c1 24575.
    const int g = RoundHalfAway((e - code.samples) * 32767.0);
    code.c1 = 32767 - g;
    code.c2 = g;
  }
  return code;
}

double DelayFromCode(const DelayCode& code, int wide, int kind) {
  const double rate = 16000.0 * (1 + (wide ? 1 : 0));
  if (kind == 6 || kind == 8) {
    const double a = FromQ14(code.c1);
    // Solves the c1 formula for d and takes off the extra sample; c1 alone determines the delay.
    return 1e6 * ((4.0 - a) / (a + 2.0) - 1.0) / rate;
  }
  return (code.samples + code.c2 / 32767.0) / (1e-6 * rate);
}

void TransformLowpassDenominator(double theta, double phi, double& a1, double& a2) {
  // Equal corners give l = 0 and leave a1 and a2 unchanged. Both results are formed before either
  // is stored, as each needs both old values.
  const double l = std::sin((theta - phi) / 2) / std::sin((theta + phi) / 2);
  const double q = l * l * a2 - l * a1 + 1.0;
  const double n1 = (l * l * a1 + a1 - 2 * l * a2 - 2 * l) / q;
  const double n2 = (l * l + a2 - l * a1) / q;
  a1 = n1;
  a2 = n2;
}

bool AnalogToBiquad(const AnalogSection& s, double f, double fs, double out[5]) {
  const double c = std::tan(kPi * f / fs) / (kPi * f);
  // q scales the leading denominator coefficient to 1. It is tested before the first write, so a
  // failure leaves out alone. f must not be 0, as c divides by it.
  const double q = c * (c * s.Q2 + 2 * s.Q1) + 4;
  if (q == 0.0) return false;
  out[0] = (c * (c * s.P2 + 2 * s.P1) + 4 * s.P0) / q;
  out[1] = (2 * c * c * s.P2 - 8 * s.P0) / q;
  out[2] = (4 * s.P0 - 2 * c * s.P1 + c * c * s.P2) / q;
  out[3] = (2 * c * c * s.Q2 - 8) / q;
  out[4] = (4 - 2 * c * s.Q1 + c * c * s.Q2) / q;
  return true;
}

}  // namespace pal
